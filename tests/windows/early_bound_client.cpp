// An early-bound client of dud.dll: creates myhua by its class id and calls it through the function
// table of _myhua, first from a single-threaded apartment (the object lives in the caller's
// apartment), then from a multithreaded one (calls reach the apartment-model object through the
// type library's marshaller, which works only when the interface and its library are registered).
// Wine's marshaller does not carry error information back to the calling apartment, so the source
// and description of a failure are checked in the first run only; the numbers in both.
// Prints "N passed, N failed" last and exits with the number of failures.

#include <oaidl.h>
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "com/mern.h"

namespace {

// Totals shared by both runs; main prints them and returns the failure count as the exit code.
int passed = 0;
int failed = 0;
// Set by main before the second thread starts; read by the error checks and by runIn to skip what
// only the same-apartment run can verify.
bool marshalled = false;  // the second run: through the marshaller
// Prefixed to each failure message, so a failure shows which of the two runs it came from.
std::string run = "same apartment: ";

// Counts instead of stopping, so one failed check never hides the checks after it.
void check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s%s\n", run.c_str(), what.c_str());
    }
}

std::string hex(HRESULT hr) {
    char text[16];
    // Prints the HRESULT's bits as eight hexadecimal digits, so a failure code stays readable
    // rather than a negative number; "0x" plus eight digits plus the terminator needs 11 of the 16
    // characters.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// A BSTR variant.
VARIANT text(const wchar_t* s) {
    // The variant starts as VT_EMPTY before the type and string are set; the caller owns the BSTR
    // and must free it with VariantClear.
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(s);
    return v;
}

bool holdsText(const VARIANT& v, const wchar_t* s) {
    // Short-circuits on the type before touching V_BSTR, and measures with SysStringLen, so a
    // variant of another type simply compares false.
    return V_VT(&v) == VT_BSTR && std::wstring(V_BSTR(&v), SysStringLen(V_BSTR(&v))) == s;
}

// The source and description of the error information the last call left.
std::wstring lastError(std::wstring& source) {
    // GetErrorInfo hands over the thread's error object and clears it, so each call reads what the
    // last failing call set only once; with no error object the source and description both come
    // back empty.
    IErrorInfo* info = nullptr;
    std::wstring description;
    source.clear();
    if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
        BSTR s = nullptr;
        BSTR d = nullptr;
        info->GetSource(&s);
        info->GetDescription(&d);
        // A null BSTR from either getter counts as an empty string.
        source = s != nullptr ? s : L"";
        description = d != nullptr ? d : L"";
        SysFreeString(s);
        SysFreeString(d);
        info->Release();
    }
    return description;
}

void addWritesBackThroughTheInterface(_myhua* garden) {
    // Each case gives add's inputs and what it must leave in its by-reference arguments: the name
    // trimmed and lower-cased, the quantity rounded with ties to even (2.5 becomes 2, 3.5 becomes
    // 4), and the merged list adding to an existing item (1 + 2 = 3, 1 + 4 = 5) or appending a new
    // one.
    struct Case {
        const char* what;
        const wchar_t* list;
        const wchar_t* name;
        double quantity;
        const wchar_t* listAfter;
        const wchar_t* nameAfter;
        long quantityAfter;
        const wchar_t* merged;
    } cases[] = {
        {"lower case and blanks", L"Rose|1;", L"ROSE ", 2.5, L"rose|1;", L"rose", 2, L"rose|3;"},
        {"Chinese items", L"烈焰|2;冰雪|1;", L" 冰雪", 3.5, L"烈焰|2;冰雪|1;", L"冰雪", 4, L"烈焰|2;冰雪|5;"},
        {"a new item", L"", L"逸韵", 1, L"", L"逸韵", 1, L"逸韵|1;"},
    };
    for (const auto& c : cases) {
        // Fresh variants each case, since add may replace what they hold; all four are cleared
        // after the checks, freeing the BSTRs add wrote back.
        VARIANT list = text(c.list);
        VARIANT name = text(c.name);
        VARIANT quantity;
        VariantInit(&quantity);
        V_VT(&quantity) = VT_R8;
        V_R8(&quantity) = c.quantity;
        VARIANT result;
        VariantInit(&result);
        const HRESULT hr = garden->add(&list, &name, &quantity, &result);
        check(hr == S_OK, std::string(c.what) + ": add gave " + hex(hr));
        check(holdsText(list, c.listAfter), std::string(c.what) + ": the list written back");
        check(holdsText(name, c.nameAfter), std::string(c.what) + ": the name written back");
        // The quantity goes in as VT_R8 and must come back as VT_I4.
        check(V_VT(&quantity) == VT_I4 && V_I4(&quantity) == c.quantityAfter,
              std::string(c.what) + ": the quantity written back as a whole number");
        check(holdsText(result, c.merged), std::string(c.what) + ": the merged list");
        VariantClear(&list);
        VariantClear(&name);
        VariantClear(&quantity);
        VariantClear(&result);
    }
}

void failuresCarryTheirNumberAndErrorInformation(_myhua* garden) {
    VARIANT list = text(L"A|1;");
    VARIANT name = text(L"a");
    // A BSTR that is not a number as the quantity makes add fail after it has written the list
    // back.
    VARIANT quantity = text(L"abc");
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = garden->add(&list, &name, &quantity, &result);
    std::wstring source;
    // Read at once, before any other call can replace the thread's error object.
    std::wstring description = lastError(source);
    check(hr == static_cast<HRESULT>(0x800A000D), "add with quantity abc gave " + hex(hr));
    if (!marshalled) {
        check(source == L"mern.myhua", "the error's source");
        check(description == L"Type mismatch: 'abc' is not a number", "the error's description");
    }
    // The list "A|1;" was already written back lower-cased before the failure; the quantity is
    // left as the text it was.
    check(holdsText(list, L"a|1;") && holdsText(quantity, L"abc"),
          "what was written back before the failure stays");
    // The result stays VT_EMPTY, so it needs no VariantClear.
    check(V_VT(&result) == VT_EMPTY, "no result after a failure");
    VariantClear(&list);
    VariantClear(&name);
    VariantClear(&quantity);

    // With no context bound yet, dud fails with the same code that OnStartPage and show give
    // below.
    hr = garden->dud();
    check(hr == static_cast<HRESULT>(0x800A005B), "dud before OnStartPage gave " + hex(hr));
    description = lastError(source);
    if (!marshalled) {
        check(source == L"mern.myhua" && !description.empty(), "dud's failure has error information");
    }

    // A null IDispatch passed by reference stands for an empty context.
    IDispatch* none = nullptr;
    hr = garden->OnStartPage(&none);
    check(hr == static_cast<HRESULT>(0x800A005B), "OnStartPage with an empty context gave " + hex(hr));
    check(garden->show() == static_cast<HRESULT>(0x800A005B), "show stays unbound");
    // OnEndPage succeeds even though no context was ever bound.
    check(garden->OnEndPage() == S_OK, "OnEndPage");

    ISupportErrorInfo* support = nullptr;
    hr = garden->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support));
    check(hr == S_OK && support != nullptr, "ISupportErrorInfo: " + hex(hr));
    if (support != nullptr) {
        check(support->InterfaceSupportsErrorInfo(IID__myhua) == S_OK, "error information for _myhua");
        support->Release();
    }
}

void namesHaveTheirDispatchIds(_myhua* garden) {
    const struct {
        const wchar_t* name;
        DISPID id;
    } names[] = {{L"OnStartPage", 0x60030000},
                 {L"onendpage", 0x60030001},
                 {L"DUD", 0x60030002},
                 {L"add", 0x60030003},
                 {L"Show", 0x60030004}};
    for (const auto& n : names) {
        LPOLESTR name = const_cast<LPOLESTR>(n.name);
        DISPID id = 0;
        // One name per call; IDispatch requires IID_NULL as the interface argument.
        const HRESULT hr = garden->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
        check(hr == S_OK && id == n.id, "dispatch id of a name, case aside");
    }
    UINT count = 0;
    check(garden->GetTypeInfoCount(&count) == S_OK && count == 1, "one type information");
}

// The DLL's own entry points, called directly: DllCanUnloadNow says no while a class factory, an
// object or a server lock is alive, and yes again once all are gone.
void moduleCountsWhatIsAlive(const wchar_t* path) {
    // Runs before either apartment, so no object from those runs can hold the module's count when
    // it is checked.
    HMODULE dll = LoadLibraryW(path);
    check(dll != nullptr, "LoadLibrary of the DLL");
    if (dll == nullptr) {
        return;
    }
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
    auto getClassObject =
        reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    auto canUnloadNow =
        reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    check(getClassObject != nullptr && canUnloadNow != nullptr, "the DLL exports its entry points");
    if (getClassObject == nullptr || canUnloadNow == nullptr) {
        return;
    }
    // Must come before any factory exists, or the count is not zero.
    check(canUnloadNow() == S_OK, "nothing alive at first");
    IClassFactory* factory = nullptr;
    IUnknown* dummy = nullptr;
    // An interface id passed as a class id must be refused; dummy stays unused.
    check(getClassObject(IID__myhua, IID_IClassFactory, reinterpret_cast<void**>(&dummy)) ==
              CLASS_E_CLASSNOTAVAILABLE,
          "another class id is not available");
    check(getClassObject(CLSID_myhua, IID_IClassFactory, reinterpret_cast<void**>(&factory)) == S_OK,
          "the class factory");
    if (factory == nullptr) {
        return;
    }
    check(canUnloadNow() == S_FALSE, "a factory is alive");
    // Any non-null outer unknown asks for aggregation; the factory itself serves as one.
    IUnknown* outer = reinterpret_cast<IUnknown*>(factory);
    IUnknown* object = nullptr;
    check(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&object)) ==
              CLASS_E_NOAGGREGATION,
          "no aggregation");
    // Asked for as _myhua but kept as IUnknown, which is all Release needs.
    check(factory->CreateInstance(nullptr, IID__myhua, reinterpret_cast<void**>(&object)) == S_OK,
          "an object");
    // The lock is taken before the factory is released, so the count never drops to zero between
    // the two.
    factory->LockServer(TRUE);
    factory->Release();
    check(canUnloadNow() == S_FALSE, "an object and a lock are alive");
    if (object != nullptr) {
        object->Release();
    }
    check(canUnloadNow() == S_FALSE, "a lock is alive");
    // The factory is gone; a new one takes the unlock.
    if (getClassObject(CLSID_myhua, IID_IClassFactory, reinterpret_cast<void**>(&factory)) == S_OK) {
        factory->LockServer(FALSE);
        factory->Release();
    }
    // Only reaches S_OK once the second factory is released as well as unlocked.
    check(canUnloadNow() == S_OK, "nothing alive at the end");
    FreeLibrary(dll);
}

// The type information the object hands out: the library mern 2.0, the dual interface _myhua
// (hidden, not extensible, automation-compatible) and its five methods with their dispatch ids and
// parameters: OnStartPage's object by reference, add's three variants by reference and its result.
void typeInformationDescribesTheInterface(_myhua* garden) {
    ITypeInfo* info = nullptr;
    check(garden->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info) == S_OK && info != nullptr, "type information");
    if (info == nullptr) {
        return;
    }
    ITypeLib* library = nullptr;
    UINT index = 0;
    if (info->GetContainingTypeLib(&library, &index) == S_OK) {
        TLIBATTR* attributes = nullptr;
        library->GetLibAttr(&attributes);
        check(IsEqualGUID(attributes->guid, LIBID_mern) && attributes->wMajorVerNum == 2 &&
                  attributes->wMinorVerNum == 0,
              "the library mern 2.0");
        library->ReleaseTLibAttr(attributes);
        BSTR name = nullptr;
        // Index -1 asks for the library's own name rather than a type's.
        library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
        check(name != nullptr && std::wstring(name) == L"mern", "the library's name");
        SysFreeString(name);
        library->Release();
    }
    TYPEATTR* type = nullptr;
    info->GetTypeAttr(&type);
    // Only these three bits must be set; the check ignores any other flag.
    const WORD flags = TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE;
    check(IsEqualGUID(type->guid, IID__myhua) && (type->wTypeFlags & flags) == flags,
          "_myhua: dual, hidden, not extensible (flags " + std::to_string(type->wTypeFlags) + ")");
    info->ReleaseTypeAttr(type);
    // The function table's side of the dual interface.
    HREFTYPE reference = 0;
    ITypeInfo* table = nullptr;
    // Index -1 on a dual interface's dispatch side gives the function-table interface.
    if (info->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference) == S_OK) {
        info->GetRefTypeInfo(reference, &table);
    }
    check(table != nullptr, "the interface's function table");
    if (table != nullptr) {
        table->GetTypeAttr(&type);
        // cFuncs counts only the interface's own functions, not the seven inherited ones.
        check(type->typekind == TKIND_INTERFACE && type->cFuncs == 5, "five methods after IDispatch's");
        check((type->wTypeFlags & TYPEFLAG_FOLEAUTOMATION) != 0, "automation-compatible");
        table->ReleaseTypeAttr(type);
        const struct {
            MEMBERID id;
            const wchar_t* name;
            int parameters;
        } methods[] = {{0x60030000, L"OnStartPage", 1},
                       {0x60030001, L"OnEndPage", 0},
                       {0x60030002, L"dud", 0},
                       {0x60030003, L"add", 4},
                       {0x60030004, L"show", 0}};
        // Relies on the type information listing the functions in the same order as methods.
        for (UINT i = 0; i < 5; ++i) {
            FUNCDESC* f = nullptr;
            table->GetFuncDesc(i, &f);
            BSTR name = nullptr;
            table->GetDocumentation(f->memid, &name, nullptr, nullptr, nullptr);
            const std::string what = "slot " + std::to_string(i + 1);
            // The first seven table slots are IUnknown's three and IDispatch's four, so slot 1
            // sits at 7 × 8 = 56 bytes in a 64-bit build and slot 5 at 11 × 4 = 44 in a 32-bit
            // one.
            check(f->memid == methods[i].id && name != nullptr && std::wstring(name) == methods[i].name &&
                      f->cParams == methods[i].parameters && f->elemdescFunc.tdesc.vt == VT_HRESULT &&
                      f->oVft == static_cast<SHORT>((7 + i) * sizeof(void*)),
                  what + ": name, dispatch id, parameters and place in the table");
            for (int p = 0; p < f->cParams; ++p) {
                const ELEMDESC& e = f->lprgelemdescParam[p];
                const USHORT pflags = e.paramdesc.wParamFlags;
                // Only add's fourth parameter is the return value.
                const bool retval = i == 3 && p == 3;
                // A parameter that is not a pointer maps to VT_EMPTY, which fails whichever check
                // follows.
                const VARTYPE pointee = e.tdesc.vt == VT_PTR ? e.tdesc.lptdesc->vt : VARTYPE{VT_EMPTY};
                if (i == 0) {
                    // IDispatch** : a pointer to VT_DISPATCH, which is itself the object's pointer.
                    check(pointee == VT_DISPATCH && pflags == (PARAMFLAG_FIN | PARAMFLAG_FOUT),
                          "OnStartPage: the context, an object by reference (type " +
                              std::to_string(e.tdesc.vt) + "/" + std::to_string(pointee) + ", flags " +
                              std::to_string(pflags) + ")");
                } else if (retval) {
                    check(pointee == VT_VARIANT && pflags == (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL),
                          "add: the result, a variant");
                } else {
                    check(pointee == VT_VARIANT && pflags == (PARAMFLAG_FIN | PARAMFLAG_FOUT),
                          "add: parameter " + std::to_string(p + 1) + ", a variant by reference");
                }
            }
            SysFreeString(name);
            table->ReleaseFuncDesc(f);
        }
        table->Release();
    }
    info->Release();
}

// A scripting context that counts the calls it gets. Each named member (Request, Session, ...)
// answers with the context itself, and a default member (Session("dova_name"), ...) with nothing:
// a page without a player. A call shows that the object OnStartPage was given reached the
// component.
class CountingContext final : public IDispatch {
  public:
    // Answers IUnknown and IDispatch only, nulling the out pointer otherwise.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Counts references but never deletes: the object lives on the test's stack, so Release only
    // decrements.
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&references_));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        return static_cast<ULONG>(InterlockedDecrement(&references_));
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    // Every name maps to id 1, so any named member the component looks up leads back to Invoke's
    // id-1 branch.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
        ++calls;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = 1;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                     UINT*) override {
        // Id 1 returns the context itself with a reference added; any other id, such as a default
        // member, leaves the result VT_EMPTY.
        ++calls;
        if (result != nullptr) {
            VariantInit(result);
            if (id == 1) {
                V_VT(result) = VT_DISPATCH;
                V_DISPATCH(result) = this;
                AddRef();
            }
        }
        return S_OK;
    }
    // Public so the test can compare the count before and after show.
    int calls = 0;

  private:
    // Starts at 1 for the stack frame that owns the object.
    LONG references_ = 1;  // lives on the stack of the test
};

// OnStartPage takes the scripting context however a page engine passes it: through the function
// table, and through IDispatch::Invoke as the object by value or by reference, as IDispatch or
// IUnknown, or in a variant passed by reference. Each time the component then asks the context
// for what a page holds. A number is no context.
void onStartPageTakesTheContextInEveryForm() {
    enum class Form {
        Table,
        Dispatch,
        DispatchRef,
        Unknown,
        UnknownRef,
        VariantDispatch,
        VariantUnknown,
        Number
    };
    const struct {
        Form form;
        const char* what;
    } forms[] = {{Form::Table, "the function table's IDispatch**"},
                 {Form::Dispatch, "VT_DISPATCH"},
                 {Form::DispatchRef, "VT_BYREF | VT_DISPATCH"},
                 {Form::Unknown, "VT_UNKNOWN"},
                 {Form::UnknownRef, "VT_BYREF | VT_UNKNOWN"},
                 {Form::VariantDispatch, "VT_BYREF | VT_VARIANT holding VT_DISPATCH"},
                 {Form::VariantUnknown, "VT_BYREF | VT_VARIANT holding VT_UNKNOWN"},
                 {Form::Number, "VT_I4 (no object)"}};
    for (const auto& f : forms) {
        const std::string what = std::string("OnStartPage with ") + f.what;
        // A new object for each form, so a context bound by one form cannot carry over to the
        // next.
        _myhua* garden = nullptr;
        CoCreateInstance(CLSID_myhua, nullptr, CLSCTX_INPROC_SERVER, IID__myhua,
                         reinterpret_cast<void**>(&garden));
        if (garden == nullptr) {
            check(false, what + ": no object");
            continue;
        }
        // Declared inside the loop, so OnEndPage and Release at the end of the body must come
        // before it goes out of scope.
        CountingContext context;
        // Kept as variables so the by-reference forms can point at them and the test can later see
        // they were left unchanged.
        IDispatch* asDispatch = &context;
        IUnknown* asUnknown = &context;
        // Lives beside argument so the VT_BYREF | VT_VARIANT forms can point at it.
        VARIANT held;
        VariantInit(&held);
        VARIANT argument;
        VariantInit(&argument);
        switch (f.form) {
            case Form::Table:
                break;
            case Form::Dispatch:
                V_VT(&argument) = VT_DISPATCH;
                V_DISPATCH(&argument) = asDispatch;
                break;
            case Form::DispatchRef:
                V_VT(&argument) = VT_BYREF | VT_DISPATCH;
                V_DISPATCHREF(&argument) = &asDispatch;
                break;
            case Form::Unknown:
                V_VT(&argument) = VT_UNKNOWN;
                V_UNKNOWN(&argument) = asUnknown;
                break;
            case Form::UnknownRef:
                V_VT(&argument) = VT_BYREF | VT_UNKNOWN;
                V_UNKNOWNREF(&argument) = &asUnknown;
                break;
            case Form::VariantDispatch:
            // Both variant forms share one path, differing only in what the held variant contains.
            case Form::VariantUnknown:
                if (f.form == Form::VariantDispatch) {
                    V_VT(&held) = VT_DISPATCH;
                    V_DISPATCH(&held) = asDispatch;
                } else {
                    V_VT(&held) = VT_UNKNOWN;
                    V_UNKNOWN(&held) = asUnknown;
                }
                V_VT(&argument) = VT_BYREF | VT_VARIANT;
                V_VARIANTREF(&argument) = &held;
                break;
            case Form::Number:
                V_VT(&argument) = VT_I4;
                V_I4(&argument) = 7;
                break;
        }
        HRESULT hr = S_OK;
        if (f.form == Form::Table) {
            // Passes the address of asDispatch, the IDispatch** that the function table takes.
            hr = garden->OnStartPage(&asDispatch);
        } else {
            // One positional argument and no named ones.
            DISPPARAMS params{&argument, nullptr, 1, 0};
            // Preset to 99 so the check proves Invoke wrote 0, the index of the refused argument.
            UINT bad = 99;
            hr = garden->Invoke(0x60030000, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                                nullptr, &bad);
            // For the number only the refusal is checked; there is no context to query afterwards.
            if (f.form == Form::Number) {
                check(hr == DISP_E_TYPEMISMATCH && bad == 0,
                      what + " is refused as a type mismatch: " + hex(hr));
            }
        }
        if (f.form != Form::Number) {
            check(hr == S_OK, what + " is taken: " + hex(hr));
            const int before = context.calls;
            garden->show();  // fails: the context holds nothing; what matters is that it is asked
            // Any rise in the count shows the context the component holds is the one passed.
            check(context.calls > before, what + ": the component asks the context for the page");
            // The component must not write through the references it was given.
            check(asDispatch == &context && asUnknown == &context,
                  what + ": the caller's variable is unchanged");
        }
        garden->OnEndPage();
        garden->Release();
    }
}

// Each thread initialises COM itself; if that fails, the failure is counted and nothing else runs
// on that thread.
void runIn(DWORD apartment) {
    if (FAILED(CoInitializeEx(nullptr, apartment))) {
        check(false, "CoInitializeEx");
        return;
    }
    _myhua* garden = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_myhua, nullptr, CLSCTX_INPROC_SERVER, IID__myhua,
                                        reinterpret_cast<void**>(&garden));
    check(hr == S_OK && garden != nullptr, "CoCreateInstance of myhua: " + hex(hr));
    if (garden != nullptr) {
        addWritesBackThroughTheInterface(garden);
        failuresCarryTheirNumberAndErrorInformation(garden);
        namesHaveTheirDispatchIds(garden);
        typeInformationDescribesTheInterface(garden);
        garden->Release();
        // The garden is already released; the context test creates one object per form.
        if (!marshalled) {
            onStartPageTakesTheContextInEveryForm();
        }
    }
    // Runs even when no object could be created, since it needs only the registry.
    CLSID byProgId{};
    check(CLSIDFromProgID(L"mern.myhua", &byProgId) == S_OK && IsEqualCLSID(byProgId, CLSID_myhua),
          "the ProgID names the class");
    check(CLSIDFromProgID(L"mern.myhua.2", &byProgId) == S_OK && IsEqualCLSID(byProgId, CLSID_myhua),
          "the versioned ProgID names the class");
    // Pairs with the successful CoInitializeEx above.
    CoUninitialize();
}

// A thread's start in the platform's calling convention (stdcall in the 32-bit build, which a
// lambda cannot take).
DWORD WINAPI inMultithreadedApartment(void*) {
    runIn(COINIT_MULTITHREADED);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The module test runs only when a DLL path is given, widening each character of the path as
    // is.
    if (argc == 2) {
        const std::string narrow = argv[1];
        moduleCountsWhatIsAlive(std::wstring(narrow.begin(), narrow.end()).c_str());
    }
    runIn(COINIT_APARTMENTTHREADED);
    // A new thread for the second apartment: a thread keeps the kind of its first one.
    marshalled = true;
    run = "through the marshaller: ";
    HANDLE thread = CreateThread(nullptr, 0, inMultithreadedApartment, nullptr, 0, nullptr);
    // The totals include the second run only after the thread ends.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    std::printf("%d passed, %d failed\n", passed, failed);
    // Zero failures gives exit code 0.
    return failed;
}
