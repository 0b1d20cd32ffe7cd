#pragma once

#include <oaidl.h>

#include <string>
#include <string_view>

#include "myhua/frame/value.h"

namespace garden::com {

// A BSTR made from UTF-8 text; the caller frees it (SysFreeString), or hands it on.
BSTR newBstr(std::string_view utf8);
// The UTF-8 text of a BSTR; a null BSTR is the empty text.
std::string utf8Of(BSTR text);

// An automation value as the component's Value: empty, null, whole numbers, reals (currency,
// decimals and dates through a double), yes/no and text; a reference is followed. An object is
// read through its default member. Anything else is a type mismatch.
Value valueOfVariant(const VARIANT& v);

// Sets v (cleared first) to the value: empty, null, a 32-bit whole number when it fits (a double
// otherwise), a double, a yes/no value or a BSTR.
void setVariant(VARIANT& v, const Value& value);

}  // namespace garden::com
