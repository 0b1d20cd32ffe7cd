/*
 * Performs late-bound calls on IDispatch objects. memberId resolves a name to a DISPID, and invoke
 * packs the arguments into DISPPARAMS, calls Invoke and turns any failure into a thrown Failure
 * carrying a script-style error number. The public functions pick the dispatch flags and convert
 * the VARIANT result, clearing it once its value is taken.
 */
#include "com/late_call.h"

#include <dispex.h>

#include <cstdio>
#include <string>

#include "com/com_ref.h"
#include "com/uint_count.h"
#include "com/variant_value.h"
#include "myhua/frame/failure.h"
#include "store/odbc/wide_text.h"

namespace garden::com {

namespace {

// IDispatchEx, which the import libraries of mingw-w64 leave out.
constexpr IID kIDispatchEx = {0xA6EF9860, 0xC720, 0x11D0, {0x93, 0x37, 0x00, 0xA0, 0xC9, 0x0D, 0xCA, 0xA9}};

// An automation error number as the component numbers its failures: the control facility's
// numbers by their low word, other codes as they are.
int errorNumber(HRESULT hr) {
    const auto code = static_cast<std::uint32_t>(hr);
    // Facility-control codes keep only their low word, so 0x800A01A8 gives 424 (0x1A8); any other
    // code, such as 0x80004005, keeps all 32 bits.
    if ((code & 0xFFFF0000u) == 0x800A0000u) {
        return static_cast<int>(code & 0xFFFFu);
    }
    return static_cast<int>(code);
}

std::string hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

DISPID memberId(IDispatch* target, std::string_view name) {
    const std::u16string wide = store::utf8ToUtf16(name);
    // The name is copied into a BSTR because both lookups below take OLECHAR strings; it is freed
    // before any failure is thrown.
    BSTR bname = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), uintCount(wide.size()));
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = E_FAIL;
    ComRef<IDispatchEx> ex;
    // Checking ex as well guards against a call that reports success but hands back no pointer.
    if (SUCCEEDED(target->QueryInterface(kIDispatchEx, reinterpret_cast<void**>(ex.receive()))) && ex) {
        hr = ex->GetDispID(bname, fdexNameCaseInsensitive, &id);
    }
    // Objects without IDispatchEx, or whose GetDispID failed, are tried through GetIDsOfNames,
    // which matches case as the object itself decides.
    if (FAILED(hr)) {
        LPOLESTR names[] = {bname};
        hr = target->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    }
    SysFreeString(bname);
    if (FAILED(hr)) {
        fail(438, "Object doesn't support this property or method: '" + std::string(name) + "'");
    }
    return id;
}

// Invokes a member; result receives what it gives (cleared by the caller).
void invoke(IDispatch* target, DISPID id, WORD flags, const std::vector<Value>& arguments, VARIANT& result,
            std::string_view what) {
    if (target == nullptr) {
        fail(error::kObjectNotSet, "Object variable not set");
    }
    // The arguments go in reverse order.
    std::vector<VARIANT> args(arguments.size());
    for (auto& a : args) {
        VariantInit(&a);
    }
    // Clears every argument variant when invoke leaves, whether by return or by a thrown Failure.
    struct Clear {
        std::vector<VARIANT>& args;
        ~Clear() {
            for (auto& a : args) {
                VariantClear(&a);
            }
        }
    } clear{args};
    // Invoke wants the last argument first: for arguments {a, b}, args[0] holds b and args[1]
    // holds a.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        setVariant(args[arguments.size() - 1 - i], arguments[i]);
    }
    DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, uintCount(args.size()), 0};
    EXCEPINFO exception{};
    UINT badArgument = 0;
    const HRESULT hr =
        target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &exception, &badArgument);
    if (SUCCEEDED(hr)) {
        return;
    }
    // The callee filled EXCEPINFO; the deferred fill-in, if any, is run first so scode and the
    // description are present.
    if (hr == DISP_E_EXCEPTION) {
        if (exception.pfnDeferredFillIn != nullptr) {
            exception.pfnDeferredFillIn(&exception);
        }
        // scode wins; otherwise wCode is put into the control facility, so wCode 13 gives
        // 0x800A000D, which errorNumber turns back into 13.
        const HRESULT code = exception.scode != 0 ? exception.scode : MAKE_HRESULT(1, 0x0A, exception.wCode);
        std::string description = utf8Of(exception.bstrDescription);
        // The three strings are freed before fail throws; the description was copied into a
        // std::string first.
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        fail(errorNumber(code),
             description.empty() ? "'" + std::string(what) + "' failed (" + hex(code) + ")" : description);
    }
    if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME) {
        fail(438, "Object doesn't support this property or method: '" + std::string(what) + "'");
    }
    fail(errorNumber(hr), "Calling '" + std::string(what) + "' on a page object failed (" + hex(hr) + ")");
}

// Sent for reads and for calls with arguments alike, as a script sends them.
constexpr WORD kGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// Converts the result, then clears the variant when the guard leaves scope, after valueOfVariant
// has returned.
Value resultValue(VARIANT& result) {
    struct Clear {
        VARIANT& v;
        ~Clear() { VariantClear(&v); }
    } clear{result};
    return valueOfVariant(result);
}

}  // namespace

Value getMember(IDispatch* target, std::string_view name, const std::vector<Value>& arguments) {
    if (target == nullptr) {
        fail(error::kObjectNotSet, "Object variable not set");
    }
    VARIANT result;
    VariantInit(&result);
    invoke(target, memberId(target, name), kGet, arguments, result, name);
    return resultValue(result);
}

IDispatch* getObjectMember(IDispatch* target, std::string_view name) {
    if (target == nullptr) {
        fail(error::kObjectNotSet, "Object variable not set");
    }
    VARIANT result;
    VariantInit(&result);
    // A property read alone: a script's function held in the property comes back as the object it
    // is instead of being called. A member that is a method answers only a call.
    const DISPID id = memberId(target, name);
    // A property get that reports the member missing (438) is retried as a get-or-call; any other
    // failure goes to the caller.
    try {
        invoke(target, id, DISPATCH_PROPERTYGET, {}, result, name);
    } catch (const Failure& failure) {
        if (failure.code != 438) {
            throw;
        }
        VariantClear(&result);
        invoke(target, id, kGet, {}, result, name);
    }
    // Returned without VariantClear, so the reference the variant held now belongs to the caller.
    if (V_VT(&result) == VT_DISPATCH && V_DISPATCH(&result) != nullptr) {
        return V_DISPATCH(&result);  // the variant's reference goes to the caller
    }
    // A null dispatch pointer counts as no object, like Empty and Null; any other type is a type
    // mismatch.
    const bool empty = V_VT(&result) == VT_DISPATCH || V_VT(&result) == VT_EMPTY || V_VT(&result) == VT_NULL;
    VariantClear(&result);
    if (empty) {
        fail(error::kObjectNotSet,
             "Object variable not set: the page has no '" + std::string(name) + "' object");
    }
    fail(error::kTypeMismatch, "Type mismatch: the page's '" + std::string(name) + "' is not an object");
}

void callMethod(IDispatch* target, std::string_view name, const std::vector<Value>& arguments) {
    if (target == nullptr) {
        fail(error::kObjectNotSet, "Object variable not set");
    }
    VARIANT result;
    VariantInit(&result);
    invoke(target, memberId(target, name), DISPATCH_METHOD, arguments, result, name);
    VariantClear(&result);
}

Value getDefaultMember(IDispatch* target, const std::vector<Value>& arguments) {
    VARIANT result;
    VariantInit(&result);
    invoke(target, DISPID_VALUE, kGet, arguments, result, "default member");
    return resultValue(result);
}

Value defaultValueOf(IDispatch* target) {
    return getDefaultMember(target, {});
}

}  // namespace garden::com
