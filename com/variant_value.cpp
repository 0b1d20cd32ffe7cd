/*
 * Converts between automation VARIANTs and the component's Value, and between BSTRs and UTF-8
 * text. Incoming values are copied with any reference followed, then chosen by type: wide numeric
 * types go through a double, dates through text, and objects through defaultValueOf. Outgoing
 * values clear the target first and pick the narrowest fitting type. Unreadable input goes to fail
 * with an error code.
 */
#include "com/variant_value.h"

#include <limits>

#include "com/late_call.h"
#include "com/uint_count.h"
#include "myhua/frame/failure.h"
#include "store/odbc/wide_text.h"

namespace garden::com {

BSTR newBstr(std::string_view utf8) {
    const std::u16string wide = store::utf8ToUtf16(utf8);
    // The length is given in UTF-16 units, so embedded zero characters are kept; a null result can
    // only mean the allocation failed.
    BSTR text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), uintCount(wide.size()));
    if (text == nullptr) {
        fail(error::kOutOfMemory, "Out of memory");
    }
    return text;
}

std::string utf8Of(BSTR text) {
    if (text == nullptr) {
        return {};
    }
    // The length comes from SysStringLen, not from a terminator, so text holding zero characters
    // converts whole.
    return store::utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
}

Value valueOfVariant(const VARIANT& given) {
    // VariantCopyInd leaves v holding an owned copy with any VT_BYREF followed, so the switch
    // never sees a reference.
    VARIANT v;
    VariantInit(&v);
    if (FAILED(VariantCopyInd(&v, const_cast<VARIANT*>(&given)))) {  // it only reads the source
        fail(error::kTypeMismatch, "Type mismatch: a value the component cannot read");
    }
    // The guard clears the copy on every exit from the switch, including a fail inside it, so a
    // copied BSTR or object is never leaked.
    struct Clear {
        VARIANT& v;
        ~Clear() { VariantClear(&v); }
    } clear{v};
    switch (V_VT(&v)) {
        case VT_EMPTY:
            return Value::empty();
        case VT_NULL:
            return Value::null();
        case VT_BOOL:
            return Value::boolean(V_BOOL(&v) != VARIANT_FALSE);
        case VT_BSTR:
            return Value::text(utf8Of(V_BSTR(&v)));
        case VT_I1:
            return Value::integer(V_I1(&v));
        case VT_UI1:
            return Value::integer(V_UI1(&v));
        case VT_I2:
            return Value::integer(V_I2(&v));
        case VT_UI2:
            return Value::integer(V_UI2(&v));
        case VT_I4:
        case VT_INT:
            return Value::integer(V_I4(&v));
        case VT_UI4:
        case VT_UINT:
            return Value::integer(V_UI4(&v));
        case VT_I8:
            return Value::integer(V_I8(&v));
        case VT_R4:
            return Value::real(V_R4(&v));
        case VT_R8:
            return Value::real(V_R8(&v));
        // These can exceed a signed 64-bit whole number or carry a fraction, so they become a
        // double: an unsigned value of 18446744073709551615 reads as about 1.8e19 and loses its
        // last digits.
        case VT_CY:
        case VT_DECIMAL:
        case VT_UI8: {
            VARIANT d;
            VariantInit(&d);
            if (FAILED(VariantChangeType(&d, &v, 0, VT_R8))) {
                fail(error::kOverflow, "Overflow: a number beyond what the component reads");
            }
            return Value::real(V_R8(&d));
        }
        case VT_DATE: {
            // The text form of the date comes from VariantChangeType; t owns the new BSTR and is
            // cleared once the text has been copied.
            VARIANT t;
            VariantInit(&t);
            if (FAILED(VariantChangeType(&t, &v, 0, VT_BSTR))) {
                fail(error::kTypeMismatch, "Type mismatch: a date the component cannot read");
            }
            Value text = Value::text(utf8Of(V_BSTR(&t)));
            VariantClear(&t);
            return text;
        }
        case VT_DISPATCH:
            if (V_DISPATCH(&v) == nullptr) {
                fail(error::kObjectNotSet, "Object variable not set");
            }
            return defaultValueOf(V_DISPATCH(&v));
        default:
            fail(error::kTypeMismatch,
                 "Type mismatch: a value of automation type " + std::to_string(V_VT(&v)));
    }
}

void setVariant(VARIANT& v, const Value& value) {
    // Clearing first frees any BSTR or object v held; for an empty Value nothing more is set, so v
    // stays VT_EMPTY.
    VariantClear(&v);
    switch (value.kind()) {
        case Value::Kind::Empty:
            return;
        case Value::Kind::Null:
            V_VT(&v) = VT_NULL;
            return;
        case Value::Kind::Boolean:
            V_VT(&v) = VT_BOOL;
            V_BOOL(&v) = *value.toYesNo() ? VARIANT_TRUE : VARIANT_FALSE;
            return;
        case Value::Kind::Integer: {
            const std::int64_t n = *value.exactWhole64();
            // For example, -5 fits and is stored as VT_I4, while 3000000000 is beyond 2147483647
            // and becomes the double 3.0e9.
            if (n >= std::numeric_limits<std::int32_t>::min() &&
                n <= std::numeric_limits<std::int32_t>::max()) {
                V_VT(&v) = VT_I4;
                V_I4(&v) = static_cast<LONG>(n);
            } else {
                V_VT(&v) = VT_R8;
                V_R8(&v) = static_cast<double>(n);
            }
            return;
        }
        case Value::Kind::Real:
            V_VT(&v) = VT_R8;
            V_R8(&v) = value.toNumber();
            return;
        case Value::Kind::Text:
            // The pointer is stored before the type, so if newBstr fails v is still VT_EMPTY from
            // the clear and never claims a BSTR it does not hold.
            V_BSTR(&v) = newBstr(value.toText());
            V_VT(&v) = VT_BSTR;
            return;
    }
}

}  // namespace garden::com
