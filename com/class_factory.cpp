/*
 * Implements the class factory for myhua objects. It counts itself among the module's live objects
 * while it exists, creates a MyhuaObject per CreateInstance call and answers with the interface
 * asked for, and forwards LockServer to the module's lock count.
 */
#include "com/class_factory.h"

#include "com/module_state.h"
#include "com/myhua_object.h"

namespace garden::com {

MyhuaClassFactory::MyhuaClassFactory() {
    objectCreated();
}

MyhuaClassFactory::~MyhuaClassFactory() {
    objectDestroyed();
}

HRESULT MyhuaClassFactory::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG MyhuaClassFactory::AddRef() {
    return ++references_;
}

// The last Release deletes the factory, whose destructor lowers the live-object count.
ULONG MyhuaClassFactory::Release() {
    const ULONG left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT MyhuaClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    HRESULT hr = S_OK;
    MyhuaObject* created = MyhuaObject::create(hr);
    if (created == nullptr) {
        return hr;
    }
    hr = created->QueryInterface(iid, object);
    // Drops the reference create gave; if QueryInterface failed, this destroys the object.
    created->Release();  // the caller's reference, if any, keeps it
    return hr;
}

HRESULT MyhuaClassFactory::LockServer(BOOL lock) {
    lockServer(lock != FALSE);
    return S_OK;
}

}  // namespace garden::com
