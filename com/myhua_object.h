#pragma once

#include <atomic>

#include "com/com_ref.h"
#include "com/mern.h"
#include "myhua/myhua.h"

namespace garden::com {

// The COM object of the class myhua: the interface _myhua over the component, dispatch by name
// through the type information of the embedded type library, and rich error information for
// each failing call. Every method catches whatever is thrown: nothing crosses the interface.
class MyhuaObject final : public _myhua, public ISupportErrorInfo {
  public:
    // The new object with one reference, for the caller; null when the type library cannot be
    // loaded (hr says why).
    static MyhuaObject* create(HRESULT& hr);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* badArgument) override;

    // _myhua
    HRESULT STDMETHODCALLTYPE OnStartPage(IDispatch** PassedScriptingContext) override;
    HRESULT STDMETHODCALLTYPE OnEndPage() override;
    HRESULT STDMETHODCALLTYPE dud() override;
    HRESULT STDMETHODCALLTYPE add(VARIANT* dova_wpdata, VARIANT* dova_wpname, VARIANT* wpsl,
                                  VARIANT* result) override;
    HRESULT STDMETHODCALLTYPE show() override;

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

  private:
    MyhuaObject(ITypeInfo* info, DISPID onStartPage);
    ~MyhuaObject();
    MyhuaObject(const MyhuaObject&) = delete;
    MyhuaObject& operator=(const MyhuaObject&) = delete;

    // Runs one operation: its status as an HRESULT, with the error information set for a failure.
    template <class Operation>
    HRESULT guarded(Operation operation) noexcept;

    std::atomic<ULONG> references_{1};
    ComRef<ITypeInfo> typeInfo_;
    DISPID onStartPage_;  // the dispatch id of OnStartPage in the type information
    garden::myhua component_;
};

}  // namespace garden::com
