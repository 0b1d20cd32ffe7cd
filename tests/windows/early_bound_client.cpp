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

int passed = 0;
int failed = 0;
bool marshalled = false;  // the second run: through the marshaller
std::string run = "same apartment: ";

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
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// A BSTR variant.
VARIANT text(const wchar_t* s) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(s);
    return v;
}

bool holdsText(const VARIANT& v, const wchar_t* s) {
    return V_VT(&v) == VT_BSTR && std::wstring(V_BSTR(&v), SysStringLen(V_BSTR(&v))) == s;
}

// The source and description of the error information the last call left.
std::wstring lastError(std::wstring& source) {
    IErrorInfo* info = nullptr;
    std::wstring description;
    source.clear();
    if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
        BSTR s = nullptr;
        BSTR d = nullptr;
        info->GetSource(&s);
        info->GetDescription(&d);
        source = s != nullptr ? s : L"";
        description = d != nullptr ? d : L"";
        SysFreeString(s);
        SysFreeString(d);
        info->Release();
    }
    return description;
}

void addWritesBackThroughTheInterface(_myhua* garden) {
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
    VARIANT quantity = text(L"abc");
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = garden->add(&list, &name, &quantity, &result);
    std::wstring source;
    std::wstring description = lastError(source);
    check(hr == static_cast<HRESULT>(0x800A000D), "add with quantity abc gave " + hex(hr));
    if (!marshalled) {
        check(source == L"mern.myhua", "the error's source");
        check(description == L"Type mismatch: 'abc' is not a number", "the error's description");
    }
    check(holdsText(list, L"a|1;") && holdsText(quantity, L"abc"),
          "what was written back before the failure stays");
    check(V_VT(&result) == VT_EMPTY, "no result after a failure");
    VariantClear(&list);
    VariantClear(&name);
    VariantClear(&quantity);

    hr = garden->dud();
    check(hr == static_cast<HRESULT>(0x800A005B), "dud before OnStartPage gave " + hex(hr));
    description = lastError(source);
    if (!marshalled) {
        check(source == L"mern.myhua" && !description.empty(), "dud's failure has error information");
    }

    IDispatch* none = nullptr;
    hr = garden->OnStartPage(&none);
    check(hr == static_cast<HRESULT>(0x800A005B), "OnStartPage with an empty context gave " + hex(hr));
    check(garden->show() == static_cast<HRESULT>(0x800A005B), "show stays unbound");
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
        const HRESULT hr = garden->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
        check(hr == S_OK && id == n.id, "dispatch id of a name, case aside");
    }
    UINT count = 0;
    check(garden->GetTypeInfoCount(&count) == S_OK && count == 1, "one type information");
}

// The DLL's own entry points, called directly: DllCanUnloadNow says no while a class factory, an
// object or a server lock is alive, and yes again once all are gone.
void moduleCountsWhatIsAlive(const wchar_t* path) {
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
    check(canUnloadNow() == S_OK, "nothing alive at first");
    IClassFactory* factory = nullptr;
    IUnknown* dummy = nullptr;
    check(getClassObject(IID__myhua, IID_IClassFactory, reinterpret_cast<void**>(&dummy)) ==
              CLASS_E_CLASSNOTAVAILABLE,
          "another class id is not available");
    check(getClassObject(CLSID_myhua, IID_IClassFactory, reinterpret_cast<void**>(&factory)) == S_OK,
          "the class factory");
    if (factory == nullptr) {
        return;
    }
    check(canUnloadNow() == S_FALSE, "a factory is alive");
    IUnknown* outer = reinterpret_cast<IUnknown*>(factory);
    IUnknown* object = nullptr;
    check(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&object)) ==
              CLASS_E_NOAGGREGATION,
          "no aggregation");
    check(factory->CreateInstance(nullptr, IID__myhua, reinterpret_cast<void**>(&object)) == S_OK,
          "an object");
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
    check(canUnloadNow() == S_OK, "nothing alive at the end");
    FreeLibrary(dll);
}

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
        garden->Release();
    }
    CLSID byProgId{};
    check(CLSIDFromProgID(L"mern.myhua", &byProgId) == S_OK && IsEqualCLSID(byProgId, CLSID_myhua),
          "the ProgID names the class");
    check(CLSIDFromProgID(L"mern.myhua.2", &byProgId) == S_OK && IsEqualCLSID(byProgId, CLSID_myhua),
          "the versioned ProgID names the class");
    CoUninitialize();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) {
        const std::string narrow = argv[1];
        moduleCountsWhatIsAlive(std::wstring(narrow.begin(), narrow.end()).c_str());
    }
    runIn(COINIT_APARTMENTTHREADED);
    // A new thread for the second apartment: a thread keeps the kind of its first one.
    marshalled = true;
    run = "through the marshaller: ";
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            runIn(COINIT_MULTITHREADED);
            return 0;
        },
        nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed;
}
