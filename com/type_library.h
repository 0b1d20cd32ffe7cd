#pragma once

#include <oaidl.h>

namespace garden::com {

// The type library embedded in the DLL (resource TYPELIB 1), loaded from the DLL itself without
// touching the registry. The caller releases what it gets. Null when it cannot be loaded.
ITypeLib* loadEmbeddedTypeLibrary();
// The type information of the interface _myhua; the caller releases it.
ITypeInfo* loadInterfaceTypeInfo();

}  // namespace garden::com
