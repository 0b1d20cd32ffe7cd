// A stand-in for the page engine, in JScript: the scripting context that a page hands to
// OnStartPage, with Request (Form, QueryString), Response (Write, Redirect, End), Session and
// Application (answering their default member), and Server. The response keeps what a browser
// would get: nothing written after End reaches it, and a redirect drops the body.
// Test scripts load it with eval(loadText("page_engine.js")).

function PageEngine(sessionValues, applicationValues, formFields, queryFields) {
    var page = this;
    page.body = "";
    page.allWrites = "";
    page.ended = false;
    page.location = null;
    page.calls = [];
    function lookup(table) {
        return function (key) {
            page.calls.push(key);
            return table.hasOwnProperty(key) ? table[key] : undefined;
        };
    }
    var response = {
        Write: function (text) {
            page.allWrites += text;
            if (!page.ended) page.body += text;
        },
        End: function () { page.ended = true; },
        Redirect: function (url) { page.location = url; page.body = ""; page.ended = true; }
    };
    page.context = {
        Application: lookup(applicationValues),
        Session: lookup(sessionValues),
        Request: { Form: lookup(formFields), QueryString: lookup(queryFields) },
        Response: response,
        Server: {}
    };
}

var fso = new ActiveXObject("Scripting.FileSystemObject");
var scriptFolder = fso.GetParentFolderName(WScript.ScriptFullName);

// A text file: UTF-16 (with its byte-order mark) when unicode, the ANSI code page otherwise.
function loadText(path, unicode) {
    var file = fso.OpenTextFile(path, 1, false, unicode ? -1 : 0);
    var text = file.AtEndOfStream ? "" : file.ReadAll();
    file.Close();
    return text;
}

function saveUnicode(path, text) {
    var file = fso.CreateTextFile(path, true, true);
    file.Write(text);
    file.Close();
}

// An automation error number as the component numbers its failures, with its HRESULT.
function failureText(e) {
    var hr = e.number >>> 0;
    var code = ((hr & 0xFFFF0000) >>> 0) == 0x800A0000 ? (hr & 0xFFFF) : e.number;
    var hex = hr.toString(16).toUpperCase();
    while (hex.length < 8) hex = "0" + hex;
    return code + " (0x" + hex + "): " + e.description;
}

// Counting checks; every test script ends with report(), whose last line the runner reads.
var passed = 0, failed = 0;
function check(ok, what) {
    if (ok) {
        passed++;
    } else {
        failed++;
        WScript.Echo("FAILED: " + what);
    }
}
function report() {
    WScript.Echo(passed + " passed, " + failed + " failed");
    WScript.Quit(failed);
}
