// Checks what regsvr32 wrote against the type library dud.dll carries: the class, its two ProgIDs,
// the library and the interface are registered under exactly the GUIDs and the version of the
// embedded type library, and the object answers each name of the interface with the dispatch id
// the type library gives it. Every expected value is read from the DLL's own type library (nothing
// from widl's mern.h), so a GUID, version or dispatch id that registration or the object takes
// from anywhere else shows here.
//   registration_check.exe Z:\path\to\dud.dll     (after regsvr32, before regsvr32 /u)
// Prints "N passed, N failed" last and exits with the number of failures.

#include <oaidl.h>
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

std::string narrow(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

std::string hex(long value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

std::wstring guidText(REFGUID guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

std::wstring lower(std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return std::towlower(c); });
    return s;
}

std::wstring upper(std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return std::towupper(c); });
    return s;
}

std::wstring takeText(BSTR s) {
    std::wstring out = s != nullptr ? std::wstring(s, SysStringLen(s)) : L"";
    SysFreeString(s);
    return out;
}

// What the embedded type library says about the library, its one class and that class's default
// interface.
struct Method {
    std::wstring name;
    MEMBERID id;
};

struct TypeLibrary {
    GUID libraryId{};
    WORD major = 0;
    WORD minor = 0;
    LCID locale = 0;
    SYSKIND system = SYS_WIN64;
    std::wstring name;
    GUID classId{};
    std::wstring className;
    GUID interfaceId{};
    std::wstring interfaceName;
    std::vector<Method> methods;

    // As the registry writes a library version: "2.0", hexadecimal.
    std::wstring version() const {
        wchar_t text[16] = {};
        std::swprintf(text, 16, L"%x.%x", major, minor);
        return text;
    }
};

std::wstring nameOf(ITypeInfo* info, MEMBERID id) {
    BSTR name = nullptr;
    info->GetDocumentation(id, &name, nullptr, nullptr, nullptr);
    return takeText(name);
}

// The functions of a dual interface, from its function-table side (those after IDispatch's).
void readMethods(ITypeInfo* dispatchSide, TypeLibrary& library) {
    HREFTYPE reference = 0;
    ITypeInfo* table = nullptr;
    if (dispatchSide->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference) != S_OK ||
        dispatchSide->GetRefTypeInfo(reference, &table) != S_OK) {
        return;
    }
    TYPEATTR* attributes = nullptr;
    table->GetTypeAttr(&attributes);
    const WORD count = attributes->cFuncs;
    table->ReleaseTypeAttr(attributes);
    for (UINT i = 0; i < count; ++i) {
        FUNCDESC* f = nullptr;
        if (table->GetFuncDesc(i, &f) == S_OK) {
            library.methods.push_back({nameOf(table, f->memid), f->memid});
            table->ReleaseFuncDesc(f);
        }
    }
    table->Release();
}

bool readTypeLibrary(const std::wstring& dll, TypeLibrary& out) {
    ITypeLib* library = nullptr;
    const HRESULT hr = LoadTypeLibEx(dll.c_str(), REGKIND_NONE, &library);
    check(hr == S_OK && library != nullptr, "the type library embedded in the DLL: " + hex(hr));
    if (library == nullptr) {
        return false;
    }
    TLIBATTR* attributes = nullptr;
    library->GetLibAttr(&attributes);
    out.libraryId = attributes->guid;
    out.major = attributes->wMajorVerNum;
    out.minor = attributes->wMinorVerNum;
    out.locale = attributes->lcid;
    out.system = attributes->syskind;
    library->ReleaseTLibAttr(attributes);
    BSTR name = nullptr;
    library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
    out.name = takeText(name);

    int classes = 0;
    int defaults = 0;
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        TYPEKIND kind{};
        ITypeInfo* info = nullptr;
        if (library->GetTypeInfoType(i, &kind) != S_OK || kind != TKIND_COCLASS ||
            library->GetTypeInfo(i, &info) != S_OK) {
            continue;
        }
        ++classes;
        TYPEATTR* type = nullptr;
        info->GetTypeAttr(&type);
        out.classId = type->guid;
        const WORD implemented = type->cImplTypes;
        info->ReleaseTypeAttr(type);
        out.className = nameOf(info, MEMBERID_NIL);
        for (UINT j = 0; j < implemented; ++j) {
            INT flags = 0;
            HREFTYPE reference = 0;
            ITypeInfo* interfaceInfo = nullptr;
            if (info->GetImplTypeFlags(j, &flags) != S_OK || (flags & IMPLTYPEFLAG_FDEFAULT) == 0 ||
                info->GetRefTypeOfImplType(j, &reference) != S_OK ||
                info->GetRefTypeInfo(reference, &interfaceInfo) != S_OK) {
                continue;
            }
            ++defaults;
            interfaceInfo->GetTypeAttr(&type);
            out.interfaceId = type->guid;
            interfaceInfo->ReleaseTypeAttr(type);
            out.interfaceName = nameOf(interfaceInfo, MEMBERID_NIL);
            readMethods(interfaceInfo, out);
            interfaceInfo->Release();
        }
        info->Release();
    }
    library->Release();
    check(classes == 1 && defaults == 1, "the type library holds one class with one default interface (" +
                                             std::to_string(classes) + " classes, " +
                                             std::to_string(defaults) + " default interfaces)");
    check(!out.methods.empty(), "the default interface has methods");
    return classes == 1 && defaults == 1;
}

// A string value under HKEY_CLASSES_ROOT (the key's default value when name is null); none when
// the key or value is missing.
std::optional<std::wstring> registryText(const std::wstring& key, const wchar_t* name) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.resize(std::wcslen(value.c_str()));
    return value;
}

// The names of a key's subkeys.
std::vector<std::wstring> subkeys(const std::wstring& key) {
    std::vector<std::wstring> names;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return names;
    }
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = 256;
        if (RegEnumKeyExW(handle, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    RegCloseKey(handle);
    return names;
}

void expectText(const std::wstring& key, const wchar_t* name, const std::wstring& expected) {
    const auto value = registryText(key, name);
    const std::string where = "HKCR\\" + narrow(key) + (name != nullptr ? " " + narrow(name) : "");
    check(value.has_value(), where + " exists");
    if (value) {
        check(*value == expected,
              where + " is " + narrow(*value) + ", the type library says " + narrow(expected));
    }
}

// The class, its ProgIDs (library.class, and with the major version), the library and the
// interface, as the type library names them.
void registryNamesTheTypeLibrary(const TypeLibrary& library, const std::wstring& dll) {
    const std::wstring classId = guidText(library.classId);
    const std::wstring libraryId = guidText(library.libraryId);
    const std::wstring interfaceId = guidText(library.interfaceId);
    const std::wstring version = library.version();
    const std::wstring progId = library.name + L"." + library.className;
    const std::wstring versionedProgId = progId + L"." + std::to_wstring(library.major);

    const std::wstring classKey = L"CLSID\\" + classId;
    expectText(classKey, nullptr, library.className);
    expectText(classKey + L"\\TypeLib", nullptr, libraryId);
    expectText(classKey + L"\\Version", nullptr, version);
    expectText(classKey + L"\\VersionIndependentProgID", nullptr, progId);
    expectText(classKey + L"\\ProgID", nullptr, versionedProgId);
    expectText(progId + L"\\CLSID", nullptr, classId);
    expectText(progId + L"\\CurVer", nullptr, versionedProgId);
    expectText(versionedProgId + L"\\CLSID", nullptr, classId);

    CLSID byProgId{};
    check(CLSIDFromProgID(progId.c_str(), &byProgId) == S_OK && IsEqualCLSID(byProgId, library.classId),
          "CLSIDFromProgID(" + narrow(progId) + ") is the type library's class");
    LPOLESTR progIdOfClass = nullptr;
    check(ProgIDFromCLSID(library.classId, &progIdOfClass) == S_OK && progIdOfClass != nullptr &&
              versionedProgId == progIdOfClass,
          "ProgIDFromCLSID names the versioned ProgID " + narrow(versionedProgId));
    CoTaskMemFree(progIdOfClass);

    // The library: this version only, with this DLL for its locale and system.
    const std::wstring libraryKey = L"TypeLib\\" + libraryId;
    const std::vector<std::wstring> versions = subkeys(libraryKey);
    check(versions.size() == 1 && lower(versions[0]) == version,
          "HKCR\\" + narrow(libraryKey) + " holds the one version " + narrow(version) + " (" +
              std::to_string(versions.size()) + " versions" +
              (versions.empty() ? std::string() : ", the first " + narrow(versions[0])) + ")");
    wchar_t locale[16] = {};
    std::swprintf(locale, 16, L"%lx", static_cast<unsigned long>(library.locale));
    const std::wstring pathKey = libraryKey + L"\\" + version + L"\\" + locale +
                                 (library.system == SYS_WIN64 ? L"\\win64" : L"\\win32");
    const auto path = registryText(pathKey, nullptr);
    check(path && lower(*path) == lower(dll),
          "HKCR\\" + narrow(pathKey) + " is the DLL: " + narrow(path.value_or(L"(none)")));

    // The interface: its name, its library and version, and the type library's marshaller.
    const std::wstring interfaceKey = L"Interface\\" + interfaceId;
    expectText(interfaceKey, nullptr, library.interfaceName);
    expectText(interfaceKey + L"\\TypeLib", nullptr, libraryId);
    expectText(interfaceKey + L"\\TypeLib", L"Version", version);
    expectText(interfaceKey + L"\\ProxyStubClsid32", nullptr, L"{00020424-0000-0000-C000-000000000046}");
}

// The object created by the registered class answers every name of the interface, in any case,
// with the type library's dispatch id, and dispatches OnStartPage's reference by that id.
void objectAnswersTheTypeLibrarysIds(const TypeLibrary& library) {
    IDispatch* object = nullptr;
    HRESULT hr = CoCreateInstance(library.classId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(&object));
    check(hr == S_OK && object != nullptr, "CoCreateInstance of the type library's class: " + hex(hr));
    if (object == nullptr) {
        return;
    }
    IUnknown* asInterface = nullptr;
    check(object->QueryInterface(library.interfaceId, reinterpret_cast<void**>(&asInterface)) == S_OK,
          "the object has the type library's interface " + narrow(guidText(library.interfaceId)));
    if (asInterface != nullptr) {
        asInterface->Release();
    }
    ITypeInfo* info = nullptr;
    if (object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info) == S_OK && info != nullptr) {
        TYPEATTR* type = nullptr;
        info->GetTypeAttr(&type);
        check(IsEqualGUID(type->guid, library.interfaceId),
              "the object's type information is the interface's");
        info->ReleaseTypeAttr(type);
        info->Release();
    } else {
        check(false, "the object's type information");
    }

    for (const Method& m : library.methods) {
        for (const std::wstring& spelling : {m.name, lower(m.name), upper(m.name)}) {
            LPOLESTR name = const_cast<LPOLESTR>(spelling.c_str());
            DISPID id = DISPID_UNKNOWN;
            hr = object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
            check(hr == S_OK && id == m.id, "GetIDsOfNames(" + narrow(spelling) + ") is " + hex(id) + " (" +
                                                hex(hr) + "), the type library's id " + hex(m.id));
        }
    }
    for (const wchar_t* unknown : {L"shows", L""}) {
        LPOLESTR name = const_cast<LPOLESTR>(unknown);
        DISPID id = 0;
        hr = object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
        check(hr == DISP_E_UNKNOWNNAME && id == DISPID_UNKNOWN,
              "GetIDsOfNames(\"" + narrow(unknown) + "\") is an unknown name: " + hex(hr));
    }

    // Script callers pass OnStartPage's context as a reference to a variant, which the object hands
    // on by the id it knows for OnStartPage: with the type library's id, an empty context reaches the
    // component ("object variable not set") instead of failing dispatch with a type mismatch.
    const auto onStartPage = std::find_if(library.methods.begin(), library.methods.end(),
                                          [](const Method& m) { return m.name == L"OnStartPage"; });
    check(onStartPage != library.methods.end(), "the type library has OnStartPage");
    if (onStartPage != library.methods.end()) {
        VARIANT held;
        VariantInit(&held);
        VARIANT argument;
        VariantInit(&argument);
        V_VT(&argument) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&argument) = &held;
        DISPPARAMS params{&argument, nullptr, 1, 0};
        EXCEPINFO exception{};
        UINT badArgument = 0;
        hr = object->Invoke(onStartPage->id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                            &exception, &badArgument);
        const HRESULT code = exception.scode != 0 ? exception.scode : hr;
        check(code == static_cast<HRESULT>(0x800A005B),
              "OnStartPage by the type library's id with an empty context by reference: " + hex(hr) + "/" +
                  hex(exception.scode) + ", expected object variable not set (0x800A005B)");
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }
    object->Release();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: registration_check.exe PATH-OF-DUD.DLL\n0 passed, 1 failed\n");
        return 1;
    }
    const std::string path = argv[1];
    const std::wstring dll(path.begin(), path.end());
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        check(false, "CoInitializeEx");
    } else {
        TypeLibrary library;
        if (readTypeLibrary(dll, library)) {
            // The DLL is built for the platform of this process, which loads it.
            const SYSKIND thisSystem = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
            check(library.system == thisSystem, std::string("the type library is for this ") +
                                                    (sizeof(void*) == 8 ? "64" : "32") +
                                                    "-bit process's platform");
            registryNamesTheTypeLibrary(library, dll);
            objectAnswersTheTypeLibrarysIds(library);
        }
        CoUninitialize();
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed;
}
