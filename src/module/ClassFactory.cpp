/*
 * Turns a class identifier into a COM class factory, and that factory into objects. GetClassObject
 * finds the class's row in the given table and returns a new factory bound to it; CreateInstance
 * then runs the row's creation function and asks the result for the wanted interface. A factory
 * keeps a pointer to its row, not a copy, so the table must outlive it. Server locks go into one
 * count shared by the factories.
 */
#include "module/ClassFactory.h"

#include "common/Allocation.h"

namespace orvantek {

LONG volatile g_serverLockCount = 0;

namespace {

bool IsFactoryInterface(REFIID riid)
{
    return IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory);
}

}  // namespace

ClassFactory::ClassFactory(const FactoryTemplate& row) : factoryTemplate(&row) {}

HRESULT STDMETHODCALLTYPE ClassFactory::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!IsFactoryInterface(riid)) {
        return E_NOINTERFACE;
    }
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE ClassFactory::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&referenceCount));
}

ULONG STDMETHODCALLTYPE ClassFactory::Release()
{
    const LONG remaining = InterlockedDecrement(&referenceCount);
    if (remaining == 0) {
        delete this;
    }
    // The local copy is returned because the object, and its count, may be gone by now.
    return static_cast<ULONG>(remaining);
}

HRESULT STDMETHODCALLTYPE ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    // An aggregate's outer object may only ask for the inner IUnknown.
    if (outer != nullptr && !IsEqualGUID(riid, IID_IUnknown)) {
        return E_NOINTERFACE;
    }
    if (factoryTemplate->createFunction == nullptr) {
        return E_UNEXPECTED;
    }

    HRESULT result = S_OK;
    NonDelegatingUnknown* created = factoryTemplate->createFunction(outer, &result);
    if (created == nullptr) {
        // A creation function may return null with S_OK, as CreateHandlerInstance does when the
        // outer lacks IKsPropertySet; the caller must still see a failure.
        return FAILED(result) ? result : E_OUTOFMEMORY;
    }
    if (FAILED(result)) {
        // Never referenced, so Release would not be balanced: destroy it directly.
        delete created;
        return result;
    }

    // The reference held around the query destroys the object when the query fails.
    created->InnerAddRef();
    const HRESULT queried = created->InnerQueryInterface(riid, object);
    // For a handler asked for IID_IUnknown the count runs 1, 2 and back to 1, the caller's
    // reference; a refused query drops it from 1 to 0.
    created->InnerRelease();
    return queried;
}

HRESULT STDMETHODCALLTYPE ClassFactory::LockServer(BOOL lock)
{
    if (lock != FALSE) {
        InterlockedIncrement(&g_serverLockCount);
    } else {
        InterlockedDecrement(&g_serverLockCount);
    }
    return S_OK;
}

HRESULT GetClassObject(FactoryTemplateTable table, REFCLSID clsid, REFIID riid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    // The interface is checked before the class is looked up.
    if (!IsFactoryInterface(riid)) {
        return E_NOINTERFACE;
    }
    const FactoryTemplate* row = FindFactoryTemplate(table, clsid);
    if (row == nullptr) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    ClassFactory* factory = NewNoThrow<ClassFactory>(*row);
    if (factory == nullptr) {
        *object = nullptr;
        return E_OUTOFMEMORY;
    }
    factory->AddRef();
    *object = static_cast<IClassFactory*>(factory);
    return S_OK;
}

}  // namespace orvantek
