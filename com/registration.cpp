#include "com/registration.h"

#include <oleauto.h>

#include <string>

#include "com/com_ref.h"
#include "com/module_state.h"
#include "com/type_library.h"

namespace garden::com {

namespace {

constexpr const wchar_t* kClassKey = L"CLSID\\{93F17065-287C-41F1-8C8D-E5E2CDFA7CCC}";
constexpr const wchar_t* kClassId = L"{93F17065-287C-41F1-8C8D-E5E2CDFA7CCC}";
constexpr const wchar_t* kLibraryId = L"{D79FF82E-1AF4-4B84-A4EF-B2E5C9ECD2F6}";
constexpr const wchar_t* kProgId = L"mern.myhua";
constexpr const wchar_t* kVersionedProgId = L"mern.myhua.2";
constexpr GUID kLibraryGuid = {0xD79FF82E, 0x1AF4, 0x4B84, {0xA4, 0xEF, 0xB2, 0xE5, 0xC9, 0xEC, 0xD2, 0xF6}};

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

LSTATUS removeTree(const wchar_t* key) {
    const LSTATUS rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) {
        RegDeleteKeyW(HKEY_CLASSES_ROOT, key);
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
    // The plain module path: LoadTypeLibEx's own registration would record a \\?\ path under Wine.
    std::wstring mutablePath = path;
    HRESULT hr = RegisterTypeLib(library.get(), mutablePath.data(), nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    const std::wstring classKey = kClassKey;
    const std::wstring progKey = kProgId;
    const std::wstring versionedKey = kVersionedProgId;
    const struct {
        std::wstring key;
        const wchar_t* name;
        std::wstring value;
    } entries[] = {
        {classKey, nullptr, L"myhua"},
        {classKey + L"\\InprocServer32", nullptr, path},
        {classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {classKey + L"\\ProgID", nullptr, kVersionedProgId},
        {classKey + L"\\VersionIndependentProgID", nullptr, kProgId},
        {classKey + L"\\TypeLib", nullptr, kLibraryId},
        {classKey + L"\\Version", nullptr, L"2.0"},
        {classKey + L"\\Programmable", nullptr, L""},
        {progKey, nullptr, L"myhua"},
        {progKey + L"\\CLSID", nullptr, kClassId},
        {progKey + L"\\CurVer", nullptr, kVersionedProgId},
        {versionedKey, nullptr, L"myhua"},
        {versionedKey + L"\\CLSID", nullptr, kClassId},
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
    for (const wchar_t* key : {kClassKey, kProgId, kVersionedProgId}) {
        const LSTATUS rc = removeTree(key);
        if (rc != ERROR_SUCCESS) {
            result = HRESULT_FROM_WIN32(rc);
        }
    }
    // Removes the library's key and the keys of its interface.
    const HRESULT hr = UnRegisterTypeLib(kLibraryGuid, 2, 0, LOCALE_NEUTRAL, SYS_WIN64);
    if (FAILED(hr) && hr != TYPE_E_REGISTRYACCESS && hr != TYPE_E_CANTLOADLIBRARY) {
        result = hr;
    }
    // What UnRegisterTypeLib leaves when the library was registered by another path.
    removeTree(L"TypeLib\\{D79FF82E-1AF4-4B84-A4EF-B2E5C9ECD2F6}");
    removeTree(L"Interface\\{1CCB4830-0994-42AB-8FC8-F6A75956AD49}");
    return result;
}

}  // namespace garden::com
