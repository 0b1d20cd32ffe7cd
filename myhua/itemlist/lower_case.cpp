/*
 * Lower-casing for the item-list merge, handing the letter mapping to the platform and keeping
 * nulls.
 */
#include "myhua/itemlist/lower_case.h"

#include "myhua/frame/platform.h"

namespace garden {

std::string lowerCase(std::string_view utf8) {
    return platform::lowerCaseLetters(utf8);
}

Value lowerCase(const Value& v) {
    if (v.isNull()) {
        return v;
    }
    return Value::text(lowerCase(v.toText()));
}

}  // namespace garden
