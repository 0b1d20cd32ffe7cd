// Plays page requests through dud.dll as the page engine would, one myhua object per request:
// OnStartPage with a page of the request's session, application value, form and query, the
// operation, OnEndPage. The requests come from a UTF-16 file, one a line, tab-separated:
//   NAME  dud|show|add  SESSION-NAME|-  KEY=VALUE...
// (dud and show: form:KEY=VALUE, query:KEY=VALUE; add: list=, name=, qty=). What each request gave
// goes to OUTPUT-FOLDER\NAME.txt (UTF-16) in the form the runner compares with the command line's.
// Usage: cscript play_requests.js REQUESTS-FILE CONNECTION-STRING OUTPUT-FOLDER

eval(new ActiveXObject("Scripting.FileSystemObject")
         .OpenTextFile(WScript.ScriptFullName.replace(/[^\\]*$/, "page_engine.js"), 1).ReadAll());

var requestsFile = WScript.Arguments(0);
var connection = WScript.Arguments(1);
var outputFolder = WScript.Arguments(2);

function play(fields) {
    var name = fields[0], op = fields[1], session = fields[2];
    var sessionValues = {}, form = {}, query = {}, args = {};
    if (session != "-") sessionValues["dova_name"] = session;
    for (var i = 3; i < fields.length; i++) {
        var eq = fields[i].indexOf("=");
        var key = fields[i].substring(0, eq), value = fields[i].substring(eq + 1);
        if (key.indexOf("form:") == 0) form[key.substring(5)] = value;
        else if (key.indexOf("query:") == 0) query[key.substring(6)] = value;
        else args[key] = value;
    }
    var page = new PageEngine(sessionValues, { dova_usermdb: connection }, form, query);
    var garden = new ActiveXObject("mern.myhua");
    var out = "";
    var failure = null;
    try {
        garden.OnStartPage(page.context);
        if (op == "dud") garden.dud();
        else if (op == "show") garden.show();
        else out += "result: " + garden.add(args["list"], args["name"], args["qty"]) + "\n";
    } catch (e) {
        failure = failureText(e);
    }
    // The page engine ends every page, whatever its script met.
    try {
        garden.OnEndPage();
    } catch (e) {
        check(false, name + ": OnEndPage failed: " + failureText(e));
    }
    if (op == "add") {
        if (page.allWrites != "") out += "response: " + page.allWrites + "\n";
        if (page.ended) out += "response ended\n";
    } else {
        out = page.body + "\n";
        if (page.location !== null) out += "Location: " + page.location + "\n";
    }
    if (failure !== null) out += "failure: " + failure + "\n";
    saveUnicode(outputFolder + "\\" + name + ".txt", out);
    // The object is bound to one page: after OnEndPage it holds no page objects any more.
    try {
        garden.dud();
        check(false, name + ": dud after OnEndPage succeeded");
    } catch (e) {
        check((e.number >>> 0) == 0x800A005B, name + ": dud after OnEndPage: " + failureText(e));
    }
}

var lines = loadText(requestsFile, true).split(/\r?\n/);
for (var n = 0; n < lines.length; n++) {
    if (lines[n] == "" || lines[n].charAt(0) == "#") continue;
    try {
        play(lines[n].split("\t"));
    } catch (e) {
        check(false, lines[n] + ": " + e.description);
    }
}
report();
