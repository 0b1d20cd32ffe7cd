' The object's life on a page, with page objects written in VBScript (Session and Application
' answer their default member, Request has Form and QueryString, Response Write and Redirect):
' what works bound and what fails unbound, with the numbers and the source a page script sees.
' Usage: cscript lifecycle.vbs CONNECTION-STRING EXPECTED-VISIT-FILE DLL-PATH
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

Class ValueTable
    Private table
    Private Sub Class_Initialize()
        Set table = CreateObject("Scripting.Dictionary")
    End Sub
    Public Sub SetValue(key, value)
        table(key) = value
    End Sub
    Public Default Property Get Value(key)
        If table.Exists(key) Then Value = table(key) Else Value = Empty
    End Property
End Class

Class RequestStandIn
    Public FormFields
    Public QueryFields
    Private Sub Class_Initialize()
        Set FormFields = New ValueTable
        Set QueryFields = New ValueTable
    End Sub
    Public Function Form(key)
        Form = FormFields(key)
    End Function
    Public Function QueryString(key)
        QueryString = QueryFields(key)
    End Function
End Class

Class ResponseStandIn
    Public Body
    Public Location
    Public Ended
    Private Sub Class_Initialize()
        Ended = False
    End Sub
    Public Sub Write(text)
        If Not Ended Then Body = Body & text
    End Sub
    Public Sub Redirect(url)
        Location = url
        Body = ""
        Ended = True
    End Sub
End Class

Class ServerStandIn
End Class

Class ContextStandIn
    Public Application
    Public Session
    Public Request
    Public Response
    Public Server
End Class

Function NewPage(sessionName)
    Dim page
    Set page = New ContextStandIn
    Set page.Application = New ValueTable
    page.Application.SetValue "dova_usermdb", WScript.Arguments(0)
    Set page.Session = New ValueTable
    If sessionName <> "" Then page.Session.SetValue "dova_name", sessionName
    Set page.Request = New RequestStandIn
    Set page.Response = New ResponseStandIn
    Set page.Server = New ServerStandIn
    Set NewPage = page
End Function

' Calls an operation of the object and gives back Err's number, source and description.
Dim lastSource, lastDescription
Function Attempt(garden, operation)
    lastSource = ""
    lastDescription = ""
    On Error Resume Next
    Select Case operation
        Case "dud": garden.dud
        Case "show": garden.show
        Case "OnEndPage": garden.OnEndPage
    End Select
    Attempt = Err.Number
    lastSource = Err.Source
    lastDescription = Err.Description
    On Error GoTo 0
End Function

Dim fso, expectedVisit, garden, page, number, ctx
Set fso = CreateObject("Scripting.FileSystemObject")
expectedVisit = fso.OpenTextFile(WScript.Arguments(1), 1).ReadAll

' The module's version resource.
Check fso.GetFileVersion(WScript.Arguments(2)) = "1.0.0.0", "file version " & fso.GetFileVersion(WScript.Arguments(2))

' Unbound: dud and show fail at their first step with "object variable not set".
Set garden = CreateObject("mern.myhua")
Check Attempt(garden, "dud") = 91, "dud before OnStartPage"
Check lastSource = "mern.myhua", "source of the failure: '" & lastSource & "'"
Check InStr(lastDescription, "Session") > 0, "description names the Session object: '" & lastDescription & "'"
Check Attempt(garden, "show") = 91, "show before OnStartPage"
Check garden.add("x|1;", "x", 1) = "x|2;", "add needs no page unless it warns"

' An empty scripting context fails, and the object stays unbound.
Set ctx = Nothing
On Error Resume Next
garden.OnStartPage ctx
number = Err.Number
On Error GoTo 0
Check number = 91, "OnStartPage with an empty context gave " & number
Check Attempt(garden, "show") = 91, "show after an empty context"

' Bound to a page of VBScript objects: the visit draws the garden as the command line does.
Set page = NewPage("visitor")
page.Request.QueryFields.SetValue "toname", "O'Brien"
garden.OnStartPage page
Check Attempt(garden, "show") = 0, "show bound: " & lastDescription
Check page.Response.Body & vbLf = expectedVisit, "the visit's drawing: " & page.Response.Body

' Bound again to another page: a visitor without a session is sent to the error page.
Set page = NewPage("")
page.Request.QueryFields.SetValue "toname", "O'Brien"
garden.OnStartPage page
Check Attempt(garden, "show") = 0, "show without a session: " & lastDescription
Check page.Response.Location = "../error.asp?id=440", "redirect to '" & page.Response.Location & "'"
Check page.Response.Body = "", "nothing drawn for a visitor without a session"

' After OnEndPage every page object is gone.
Check Attempt(garden, "OnEndPage") = 0, "OnEndPage"
Check Attempt(garden, "show") = 91, "show after OnEndPage"
Check Attempt(garden, "dud") = 91, "dud after OnEndPage"

' Late binding by name, in any case, as a page script writes it.
Check garden.ADD("y|1;", "Y", 2) = "y|3;", "ADD in capitals"

WScript.Echo passed & " passed, " & failed & " failed"
WScript.Quit failed
