// The connection string forms of the application value dova_usermdb, through dud.dll: an ODBC
// string behind the bridge provider (Provider=MSDASQL;...) reaches the database as the plain
// ODBC string does; Access's provider goes to Access's ODBC driver (missing here); a provider of no
// known form, and an ODBC data source that does not exist, leave the
// garden unreadable, which a visit shows as a missing garden, as on Linux.
// Usage: cscript connection_strings.js DATABASE-PATH EXPECTED-FOLDER (UTF-16 answers of the
// command line, from differential.py prepare)

eval(new ActiveXObject("Scripting.FileSystemObject")
         .OpenTextFile(WScript.ScriptFullName.replace(/[^\\]*$/, "page_engine.js"), 1).ReadAll());

var database = WScript.Arguments(0);
var expected = WScript.Arguments(1);

function visit(connection, toname) {
    var page = new PageEngine({ dova_name: "visitor" }, { dova_usermdb: connection }, {}, { toname: toname });
    var garden = new ActiveXObject("mern.myhua");
    garden.OnStartPage(page.context);
    garden.show();
    garden.OnEndPage();
    return page.body + "\n";
}

var drawn = loadText(expected + "\\visit.txt", true);
// The command line visited the player 无名, who does not exist; the alert names the visited player.
var missing = loadText(expected + "\\visit-missing-player.txt", true).replace("\u65e0\u540d", "\u4e59");
var cases = [
    ["ODBC driver", "Driver=SQLite3;Database=" + database, drawn],
    ["ODBC driver, key in lower case", "driver={SQLite3};database=" + database, drawn],
    ["bridge provider", "Provider=MSDASQL;Driver=SQLite3;Database=" + database, drawn],
    ["versioned bridge provider", "Provider=MSDASQL.1;Driver=SQLite3;Database=" + database, drawn],
    // Access's provider becomes Access's ODBC driver, which this machine lacks.
    ["Access's provider", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\game\\users.mdb", missing],
    ["a provider of no form", "Provider=OraOLEDB.Oracle;Data Source=orcl;Password=secret", missing],
    ["a data source that does not exist", "DSN=no-such-garden", missing],
    ["no connection string", "", missing]
];
for (var i = 0; i < cases.length; i++) {
    var body;
    try {
        body = visit(cases[i][1], "\u4e59");
    } catch (e) {
        body = "failure: " + failureText(e);
    }
    check(body == cases[i][2], cases[i][0] + ": " + body.substring(0, 120));
}
report();
