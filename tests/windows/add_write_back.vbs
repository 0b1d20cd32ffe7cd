' add's three by-reference parameters, from VBScript (JScript cannot pass a variable by reference):
' for each case the command line was given, the variables hold afterwards what it wrote back, the
' result is the same, and a failure has the same number and description, with the source mern.myhua.
' Usage: cscript add_write_back.vbs CASES-FILE (UTF-16, written by differential.py prepare)
Option Explicit

Dim passed, failed
passed = 0
failed = 0
Sub Check(ok, what)
    If ok Then
        passed = passed + 1
    Else
        failed = failed + 1
        WScript.Echo "FAILED: " & what
    End If
End Sub

Dim fso, file, lines, i, f, garden, list, name, qty, result, number, description, source
Set fso = CreateObject("Scripting.FileSystemObject")
Set file = fso.OpenTextFile(WScript.Arguments(0), 1, False, -1)
lines = Split(file.ReadAll, vbCrLf)
file.Close

For i = 0 To UBound(lines)
    If lines(i) <> "" Then
        f = Split(lines(i), vbTab)
        Set garden = CreateObject("mern.myhua")
        list = f(1)
        name = f(2)
        qty = f(3)
        result = "(none)"
        On Error Resume Next
        result = garden.add(list, name, qty)
        number = Err.Number
        description = Err.Description
        source = Err.Source
        On Error GoTo 0
        Check CStr(list) = f(4), f(0) & ": list written back as '" & list & "'"
        Check CStr(name) = f(5), f(0) & ": name written back as '" & name & "'"
        Check CStr(qty) = f(6), f(0) & ": quantity written back as '" & qty & "'"
        If f(8) = "" Then
            Check number = 0, f(0) & ": failed with " & number & " " & description
            Check result = f(7), f(0) & ": result '" & result & "'"
        Else
            Check CStr(number) = f(8), f(0) & ": error number " & number & ", expected " & f(8)
            Check description = f(9), f(0) & ": description '" & description & "'"
            Check source = "mern.myhua", f(0) & ": source '" & source & "'"
            Check result = "(none)", f(0) & ": a failing add gave a result"
        End If
        Set garden = Nothing
    End If
Next

' A literal argument has no variable to write back into: the call still works.
Set garden = CreateObject("mern.myhua")
Check garden.add("A|1;", "a", 2) = "a|3;", "add with literal arguments"

WScript.Echo passed & " passed, " & failed & " failed"
WScript.Quit failed
