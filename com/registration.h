#pragma once

#include <windows.h>

namespace garden::com {

// Writes the class (apartment threading), its ProgIDs mern.myhua and mern.myhua.2, the type
// library and its interface under HKEY_CLASSES_ROOT, naming this DLL.
HRESULT registerServer();
// Removes all of it; keys that are missing already are no failure.
HRESULT unregisterServer();

}  // namespace garden::com
