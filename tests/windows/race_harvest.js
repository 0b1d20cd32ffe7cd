// One worker process of a web garden: harvests the ripe bed 4 of the players racer01, racer02, ...
// one after the other, each at a set moment, so that a second process started with the same
// moments harvests the same player's bed at the same time. Each request runs as the page engine
// runs one (OnStartPage, dud with actid=5 and flowerid=4, OnEndPage); one that fails is counted,
// and one whose page shows a harvest (no "not ripe" alert) prints "HARVESTED NAME".
// Usage: cscript race_harvest.js CONNECTION-STRING COUNT START-MS STEP-MS
// (START-MS: the first moment, milliseconds since 1970; round k starts at START-MS + k * STEP-MS)

eval(new ActiveXObject("Scripting.FileSystemObject")
         .OpenTextFile(WScript.ScriptFullName.replace(/[^\\]*$/, "page_engine.js"), 1).ReadAll());

var connection = WScript.Arguments(0);
var count = parseInt(WScript.Arguments(1), 10);
var start = parseFloat(WScript.Arguments(2));
var step = parseInt(WScript.Arguments(3), 10);

for (var k = 0; k < count; k++) {
    var player = "racer" + (k < 9 ? "0" : "") + (k + 1);
    var page = new PageEngine({ dova_name: player }, { dova_usermdb: connection }, { actid: "5", flowerid: "4" }, {});
    var garden = new ActiveXObject("mern.myhua");
    while (new Date().getTime() < start + k * step) {
        // the round's moment
    }
    var failure = null;
    try {
        garden.OnStartPage(page.context);
        garden.dud();
    } catch (e) {
        failure = failureText(e);
    }
    try {
        garden.OnEndPage();
    } catch (e) {
        failure = failure || failureText(e);
    }
    check(failure === null, player + ": the harvest failed: " + failure);
    // A request that found the bed empty says the flower is not ripe ("此花并没有成熟").
    if (failure === null && page.body.indexOf("\u6b64\u82b1\u5e76\u6ca1\u6709\u6210\u719f") < 0) {
        WScript.Echo("HARVESTED " + player);
    }
}
report();
