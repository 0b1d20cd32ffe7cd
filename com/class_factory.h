/*
 * Declares the class factory of the myhua objects, a reference-counted IClassFactory.
 */
#pragma once

#include <unknwn.h>

#include <atomic>

namespace garden::com {

// Creates myhua objects for DllGetClassObject; aggregation is not supported.
class MyhuaClassFactory final : public IClassFactory {
  public:
    MyhuaClassFactory();
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

  private:
    // Private, so only Release deletes it; the count starts at 1 for the creator's reference.
    ~MyhuaClassFactory();
    std::atomic<ULONG> references_{1};
};

}  // namespace garden::com
