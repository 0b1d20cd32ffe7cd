#pragma once

#include <ostream>

#include "myhua/frame/value.h"

namespace garden {

// How a test's message shows a value: its kind and its text, e.g. Integer 9007199254740993.
inline void PrintTo(const Value& v, std::ostream* out) {
    static const char* const kinds[] = {"Empty", "Null", "Integer", "Real", "Boolean", "Text"};
    *out << kinds[static_cast<int>(v.kind())];
    if (!v.isEmpty() && !v.isNull()) {
        *out << (v.isText() ? " \"" : " ") << v.toText() << (v.isText() ? "\"" : "");
    }
}

}  // namespace garden
