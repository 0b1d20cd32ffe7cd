/*
 * Keeps the module handle and two atomic counters, live objects and server locks, which canUnload
 * reads.
 */
#include "com/module_state.h"

#include <atomic>

namespace garden::com {

namespace {

HMODULE module = nullptr;
std::atomic<long> objects{0};
std::atomic<long> locks{0};

}  // namespace

HMODULE thisModule() {
    return module;
}

void setThisModule(HMODULE m) {
    module = m;
}

std::wstring modulePath() {
    // Starts at MAX_PATH and doubles while the name fills the buffer, since then it may be cut
    // off: 260, 520, 1040 characters.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return {};
        }
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

void objectCreated() {
    ++objects;
}

void objectDestroyed() {
    --objects;
}

void lockServer(bool lock) {
    if (lock) {
        ++locks;
    } else {
        --locks;
    }
}

bool canUnload() {
    return objects.load() == 0 && locks.load() == 0;
}

}  // namespace garden::com
