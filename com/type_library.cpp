/*
 * Loads the type library from this module's own file with REGKIND_NONE, so nothing is registered,
 * and looks up the interface's type information in it; both give null when a step fails.
 */
#include "com/type_library.h"

#include "com/com_ref.h"
#include "com/mern.h"
#include "com/module_state.h"

namespace garden::com {

ITypeLib* loadEmbeddedTypeLibrary() {
    ITypeLib* library = nullptr;
    if (FAILED(LoadTypeLibEx(modulePath().c_str(), REGKIND_NONE, &library))) {
        return nullptr;
    }
    return library;
}

ITypeInfo* loadInterfaceTypeInfo() {
    auto library = ComRef<ITypeLib>::adopt(loadEmbeddedTypeLibrary());
    if (!library) {
        return nullptr;
    }
    ITypeInfo* info = nullptr;
    if (FAILED(library->GetTypeInfoOfGuid(IID__myhua, &info))) {
        return nullptr;
    }
    return info;
}

}  // namespace garden::com
