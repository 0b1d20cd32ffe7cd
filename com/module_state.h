#pragma once

#include <windows.h>

#include <string>

namespace garden::com {

// What the DLL keeps for its whole life: its own handle and path, and the counts that decide
// whether it may be unloaded.
HMODULE thisModule();
void setThisModule(HMODULE module);
// The DLL's full path, as registration writes it and as the type library is loaded from.
std::wstring modulePath();

// Live objects (components and class factories) and server locks (IClassFactory::LockServer).
void objectCreated();
void objectDestroyed();
void lockServer(bool lock);
bool canUnload();

}  // namespace garden::com
