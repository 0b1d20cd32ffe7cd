#include "com/registration.h"

#include <oleauto.h>

#include <cwchar>
#include <string>

#include "com/com_ref.h"
#include "com/mern.h"
#include "com/module_state.h"
#include "com/type_library.h"

namespace garden::com {

namespace {

// The class ids and the library's and interface's ids come from mern.idl (widl's mern.h); the
// library's version from the type library embedded in the DLL, compiled from the same file.
constexpr const wchar_t* kProgId = L"mern.myhua";

// A GUID as the registry names it: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::wstring guidText(REFGUID guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

// The embedded library's version, major and minor.
struct LibraryVersion {
    WORD major = 0;
    WORD minor = 0;
    // As the keys of the type library write it: "2.0" (hexadecimal numbers).
    std::wstring text() const {
        wchar_t buffer[16] = {};
        std::swprintf(buffer, 16, L"%x.%x", major, minor);
        return buffer;
    }
    // The ProgID of this version: mern.myhua.2.
    std::wstring progId() const { return std::wstring(kProgId) + L"." + std::to_wstring(major); }
};

HRESULT readVersion(ITypeLib* library, LibraryVersion& version) {
    TLIBATTR* attributes = nullptr;
    const HRESULT hr = library->GetLibAttr(&attributes);
    if (FAILED(hr)) {
        return hr;
    }
    version.major = attributes->wMajorVerNum;
    version.minor = attributes->wMinorVerNum;
    library->ReleaseTLibAttr(attributes);
    return S_OK;
}

// Sets a string value (the key's default when name is null), creating the key.
LSTATUS setText(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    LSTATUS rc =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    rc = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return rc;
}

// This DLL's platform, and the key of the other platform's entry in a library's registration.
#ifdef _WIN64
constexpr SYSKIND kThisSystem = SYS_WIN64;
constexpr const wchar_t* kThisSystemKey = L"win64";
constexpr const wchar_t* kOtherSystemKey = L"win32";
#else
constexpr SYSKIND kThisSystem = SYS_WIN32;
constexpr const wchar_t* kThisSystemKey = L"win32";
constexpr const wchar_t* kOtherSystemKey = L"win64";
#endif

bool keyExists(const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(handle);
    return true;
}

LSTATUS removeTree(const std::wstring& key) {
    const LSTATUS rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) {
        RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
        return ERROR_SUCCESS;
    }
    return rc;
}

}  // namespace

HRESULT registerServer() {
    const std::wstring path = modulePath();
    if (path.empty()) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    auto library = ComRef<ITypeLib>::adopt(loadEmbeddedTypeLibrary());
    if (!library) {
        return TYPE_E_CANTLOADLIBRARY;
    }
    LibraryVersion version;
    HRESULT hr = readVersion(library.get(), version);
    if (FAILED(hr)) {
        return hr;
    }
    // The plain module path: LoadTypeLibEx's own registration would record a \\?\ path under Wine.
    std::wstring mutablePath = path;
    hr = RegisterTypeLib(library.get(), mutablePath.data(), nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    const std::wstring classId = guidText(CLSID_myhua);
    const std::wstring classKey = L"CLSID\\" + classId;
    const std::wstring progKey = kProgId;
    const std::wstring versionedKey = version.progId();
    const struct {
        std::wstring key;
        const wchar_t* name;
        std::wstring value;
    } entries[] = {
        {classKey, nullptr, L"myhua"},
        {classKey + L"\\InprocServer32", nullptr, path},
        {classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {classKey + L"\\ProgID", nullptr, versionedKey},
        {classKey + L"\\VersionIndependentProgID", nullptr, kProgId},
        {classKey + L"\\TypeLib", nullptr, guidText(LIBID_mern)},
        {classKey + L"\\Version", nullptr, version.text()},
        {classKey + L"\\Programmable", nullptr, L""},
        {progKey, nullptr, L"myhua"},
        {progKey + L"\\CLSID", nullptr, classId},
        {progKey + L"\\CurVer", nullptr, versionedKey},
        {versionedKey, nullptr, L"myhua"},
        {versionedKey + L"\\CLSID", nullptr, classId},
    };
    for (const auto& e : entries) {
        const LSTATUS rc = setText(e.key, e.name, e.value);
        if (rc != ERROR_SUCCESS) {
            return HRESULT_FROM_WIN32(rc);
        }
    }
    return S_OK;
}

HRESULT unregisterServer() {
    HRESULT result = S_OK;
    LibraryVersion version;
    auto library = ComRef<ITypeLib>::adopt(loadEmbeddedTypeLibrary());
    const HRESULT loaded = library ? readVersion(library.get(), version) : TYPE_E_CANTLOADLIBRARY;
    if (FAILED(loaded)) {
        // Without the version the versioned ProgID is unknown; the rest is removed all the same.
        result = loaded;
    }
    // The class key is this platform's own (each registry view has one). The ProgIDs', the
    // library's and the interface's keys are shared by both views: while the DLL of the other
    // platform is registered (its entry in the library's key says so) they stay, and only this
    // platform's entry in the library's key goes.
    const LSTATUS classRemoved = removeTree(L"CLSID\\" + guidText(CLSID_myhua));
    if (classRemoved != ERROR_SUCCESS) {
        result = HRESULT_FROM_WIN32(classRemoved);
    }
    if (SUCCEEDED(loaded)) {
        const std::wstring versionKey =
            L"TypeLib\\" + guidText(LIBID_mern) + L"\\" + version.text() + L"\\0\\";
        if (keyExists(versionKey + kOtherSystemKey)) {
            removeTree(versionKey + kThisSystemKey);
            return result;
        }
    }
    const LSTATUS progIdRemoved = removeTree(kProgId);
    if (progIdRemoved != ERROR_SUCCESS) {
        result = HRESULT_FROM_WIN32(progIdRemoved);
    }
    if (SUCCEEDED(loaded)) {
        const LSTATUS rc = removeTree(version.progId());
        if (rc != ERROR_SUCCESS) {
            result = HRESULT_FROM_WIN32(rc);
        }
        // Removes the library's key and the keys of its interface.
        const HRESULT hr =
            UnRegisterTypeLib(LIBID_mern, version.major, version.minor, LOCALE_NEUTRAL, kThisSystem);
        if (FAILED(hr) && hr != TYPE_E_REGISTRYACCESS && hr != TYPE_E_CANTLOADLIBRARY) {
            result = hr;
        }
    }
    // What UnRegisterTypeLib leaves when the library was registered by another path.
    removeTree(L"TypeLib\\" + guidText(LIBID_mern));
    removeTree(L"Interface\\" + guidText(IID__myhua));
    return result;
}

}  // namespace garden::com
