/*
 * Implements the scriptable myhua object. Its IDispatch runs on the loaded type information
 * through DispGetIDsOfNames and DispInvoke. Each scripted method goes through guarded, which calls
 * the matching method of component_ and turns its Status or exception into an HRESULT with error
 * information. create looks up OnStartPage's dispatch id so Invoke can recognise that call and
 * rewrite its argument. dud and show also report the database failures of skipped steps to the
 * debugger output.
 */
#include "com/myhua_object.h"

#include <memory>
#include <new>

#include "com/dispatch_page_objects.h"
#include "com/error_info.h"
#include "com/module_state.h"
#include "com/type_library.h"
#include "com/variant_value.h"
#include "store/engines.h"
#include "store/odbc/wide_text.h"

namespace garden::com {

namespace {

// Each object gets its own store engines in a new GardenStoreEngines.
ComponentServices services() {
    ComponentServices s;
    s.store = std::make_shared<store::GardenStoreEngines>();
    return s;
}

}  // namespace

// Reports why it failed through hr and returns null; no exception leaves it.
MyhuaObject* MyhuaObject::create(HRESULT& hr) {
    try {
        auto info = ComRef<ITypeInfo>::adopt(loadInterfaceTypeInfo());
        if (!info) {
            hr = TYPE_E_CANTLOADLIBRARY;
            return nullptr;
        }
        // OnStartPage's dispatch id, as mern.idl gives it.
        LPOLESTR name = const_cast<LPOLESTR>(L"OnStartPage");
        DISPID onStartPage = DISPID_UNKNOWN;
        hr = info->GetIDsOfNames(&name, 1, &onStartPage);
        if (FAILED(hr)) {
            return nullptr;
        }
        // The constructor takes a reference of its own; info's reference is released when this
        // function returns.
        return new MyhuaObject(info.get(), onStartPage);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    return nullptr;
}

MyhuaObject::MyhuaObject(ITypeInfo* info, DISPID onStartPage)
    : typeInfo_(ComRef<ITypeInfo>::borrow(info)), onStartPage_(onStartPage), component_(services()) {
    objectCreated();
}

MyhuaObject::~MyhuaObject() {
    objectDestroyed();
}

HRESULT MyhuaObject::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    // IUnknown, IDispatch and _myhua all go to the same base pointer, so identity comparisons
    // through IUnknown hold.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID__myhua)) {
        *object = static_cast<_myhua*>(this);
    } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
        *object = static_cast<ISupportErrorInfo*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG MyhuaObject::AddRef() {
    return ++references_;
}

ULONG MyhuaObject::Release() {
    const ULONG left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT MyhuaObject::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 1;
    return S_OK;
}

HRESULT MyhuaObject::GetTypeInfo(UINT index, LCID /*locale*/, ITypeInfo** info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    *info = nullptr;
    if (index != 0) {
        return DISP_E_BADINDEX;
    }
    // The caller gets a reference of its own.
    typeInfo_->AddRef();
    *info = typeInfo_.get();
    return S_OK;
}

HRESULT MyhuaObject::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID /*locale*/, DISPID* ids) {
    if (!IsEqualIID(iid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    return DispGetIDsOfNames(typeInfo_.get(), names, count, ids);
}

HRESULT MyhuaObject::Invoke(DISPID id, REFIID iid, LCID /*locale*/, WORD flags, DISPPARAMS* params,
                            VARIANT* result, EXCEPINFO* exception, UINT* badArgument) {
    if (!IsEqualIID(iid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    // OnStartPage takes the scripting context however a page engine passes it: the object by
    // value or by reference, as IDispatch or IUnknown, or a variant (by reference) holding one.
    // Wine's type-information dispatch takes only the declared form, a reference to an IDispatch,
    // so every other form is handed on as that; a variable the caller passed by reference is
    // handed on as the same variable.
    if (id == onStartPage_ && params != nullptr && params->cArgs == 1 && params->cNamedArgs == 0) {
        // object is the local copy used when the argument cannot be passed through; asked holds
        // the reference QueryInterface adds for an IUnknown argument until Invoke returns.
        IDispatch* object = nullptr;
        ComRef<IDispatch> asked;
        IDispatch** passed = &object;
        VARIANT* given = &params->rgvarg[0];
        // Follows variants that refer to other variants down to the one holding a value.
        while (V_VT(given) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(given) != nullptr) {
            given = V_VARIANTREF(given);
        }
        IUnknown* unknown = nullptr;
        switch (V_VT(given)) {
            case VT_DISPATCH:
                // An object passed by value points at the local copy, so the caller's array is
                // left alone; one reached through a variant reference points at that variable's
                // slot, so the variable itself is what is handed on by reference.
                passed = given == &params->rgvarg[0] ? &object : &V_DISPATCH(given);
                object = V_DISPATCH(given);
                break;
            case VT_BYREF | VT_DISPATCH:
                // A null reference pointer falls back to the local copy, which stays null.
                passed = V_DISPATCHREF(given) != nullptr ? V_DISPATCHREF(given) : &object;
                break;
            case VT_UNKNOWN:
                unknown = V_UNKNOWN(given);
                break;
            case VT_BYREF | VT_UNKNOWN:
                unknown = V_UNKNOWNREF(given) != nullptr ? *V_UNKNOWNREF(given) : nullptr;
                break;
            // Empty and Null pass a pointer to a null object, and OnStartPage then gives the
            // component no context.
            case VT_EMPTY:
            case VT_NULL:
                break;
            default:
                if (badArgument != nullptr) {
                    *badArgument = 0;
                }
                return DISP_E_TYPEMISMATCH;
        }
        if (unknown != nullptr) {
            IDispatch* dispatch = nullptr;
            if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
                if (badArgument != nullptr) {
                    *badArgument = 0;
                }
                return DISP_E_TYPEMISMATCH;  // an object without IDispatch is no scripting context
            }
            asked = ComRef<IDispatch>::adopt(dispatch);
            object = dispatch;
        }
        VARIANT argument;
        VariantInit(&argument);
        V_VT(&argument) = VT_BYREF | VT_DISPATCH;
        V_DISPATCHREF(&argument) = passed;
        // Only the one declared form, a reference to an IDispatch, reaches DispInvoke.
        DISPPARAMS byReference{&argument, nullptr, 1, 0};
        return DispInvoke(static_cast<_myhua*>(this), typeInfo_.get(), id, flags, &byReference, result,
                          exception, badArgument);
    }
    // Every other call, and OnStartPage with another argument count or with named arguments, goes
    // straight to DispInvoke.
    return DispInvoke(static_cast<_myhua*>(this), typeInfo_.get(), id, flags, params, result, exception,
                      badArgument);
}

HRESULT MyhuaObject::InterfaceSupportsErrorInfo(REFIID iid) {
    // Error information is promised only for _myhua, the interface guarded reports through.
    return IsEqualIID(iid, IID__myhua) ? S_OK : S_FALSE;
}

template <class Operation>
HRESULT MyhuaObject::guarded(Operation operation) noexcept {
    // Clears the thread's error information first, so a caller never sees one left by an earlier
    // call when this one succeeds.
    SetErrorInfo(0, nullptr);
    try {
        const Status status = operation();
        return status.ok() ? S_OK : reportFailure(status);
    } catch (...) {
        // An exception becomes a failing Status built from failureInFlight and is reported like
        // any other failure.
        return reportFailure(Status::failure(failureInFlight()));
    }
}

HRESULT MyhuaObject::OnStartPage(IDispatch** PassedScriptingContext) {
    return guarded([&] {
        std::shared_ptr<ScriptingContext> context;
        // A null pointer or a null object leaves context empty; the component is called either
        // way.
        if (PassedScriptingContext != nullptr && *PassedScriptingContext != nullptr) {
            context = std::make_shared<DispatchScriptingContext>(*PassedScriptingContext);
        }
        return component_.OnStartPage(std::move(context));
    });
}

HRESULT MyhuaObject::OnEndPage() {
    return guarded([&] { return component_.OnEndPage(); });
}

namespace {

// A database the operation could not use makes the page show what the skipped steps led to ("not
// enough silver", "no garden"), as the component's rules say; the site's operator reads why in the
// debugger output (DebugView; under Wine, WINEDEBUG=warn+seh prints it).
void tellOperator(const char* operation, const std::vector<SkippedStep>& skipped) {
    for (const SkippedStep& step : skipped) {
        // Only steps whose failure is a database failure are written; other skipped steps stay
        // silent.
        if (isDatabaseFailure(step.failure)) {
            const std::string text = std::string("mern.myhua: ") + operation +
                                     " could not use the database (step '" + step.step +
                                     "'): " + step.failure.description + "\n";
            std::u16string wide = store::utf8ToUtf16(text);
            OutputDebugStringW(reinterpret_cast<LPCWSTR>(wide.c_str()));
        }
    }
}

}  // namespace

HRESULT MyhuaObject::dud() {
    return guarded([&] {
        Status status = component_.dud();
        // Read after the call returns, whatever its status.
        tellOperator("dud", component_.skippedSteps());
        return status;
    });
}

HRESULT MyhuaObject::show() {
    return guarded([&] {
        Status status = component_.show();
        tellOperator("show", component_.skippedSteps());
        return status;
    });
}

HRESULT MyhuaObject::add(VARIANT* dova_wpdata, VARIANT* dova_wpname, VARIANT* wpsl, VARIANT* result) {
    if (dova_wpdata == nullptr || dova_wpname == nullptr || wpsl == nullptr || result == nullptr) {
        return E_POINTER;
    }
    // result is initialised before anything can fail, so the caller never receives an
    // uninitialised variant.
    VariantInit(result);
    return guarded([&] {
        const Value listIn = valueOfVariant(*dova_wpdata);
        const Value nameIn = valueOfVariant(*dova_wpname);
        const Value quantityIn = valueOfVariant(*wpsl);
        // The component works on copies; the untouched inputs show below which ones it changed.
        Value list = listIn;
        Value name = nameIn;
        Value quantity = quantityIn;
        Value merged;
        const Status status = component_.add(list, name, quantity, merged);
        // Whatever the merge wrote back reaches the caller's variables, on failure too.
        if (!(list == listIn)) {
            setVariant(*dova_wpdata, list);
        }
        if (!(name == nameIn)) {
            setVariant(*dova_wpname, name);
        }
        if (!(quantity == quantityIn)) {
            setVariant(*wpsl, quantity);
        }
        // result is set only on success; on failure it stays empty from VariantInit.
        if (status.ok()) {
            setVariant(*result, merged);
        }
        return status;
    });
}

}  // namespace garden::com
