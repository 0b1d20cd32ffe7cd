// The script host runs as the platform it was started for: its process's environment names the
// processor as a process of that platform sees it (x86 in the 32-bit half of a 64-bit system).
// Usage: cscript host_platform.js EXPECTED (AMD64 or x86)

var expected = WScript.Arguments(0);
var environment = new ActiveXObject("WScript.Shell").Environment("Process");
var architecture = environment("PROCESSOR_ARCHITECTURE");
var passed = 0, failed = 0;
if (architecture == expected) {
    passed++;
} else {
    failed++;
    WScript.Echo("FAILED: the script host's PROCESSOR_ARCHITECTURE is '" + architecture + "', not '" + expected + "'");
}
// A 32-bit process on a 64-bit system also sees the system's own processor.
if (expected == "x86") {
    if (environment("PROCESSOR_ARCHITEW6432") == "AMD64") {
        passed++;
    } else {
        failed++;
        WScript.Echo("FAILED: PROCESSOR_ARCHITEW6432 is '" + environment("PROCESSOR_ARCHITEW6432") + "', not 'AMD64'");
    }
}
WScript.Echo(passed + " passed, " + failed + " failed");
WScript.Quit(failed);
