#pragma once

#include "common/CountedObject.h"
#include "common/Platform.h"
#include "module/FactoryTemplate.h"

namespace orvantek {

// LockServer(TRUE) calls less LockServer(FALSE) calls; no lower bound, and
// a count below 0 holds no lock.
extern LONG volatile g_serverLockCount;

// Makes the objects of one template row. Lives while referenced; every
// factory counts in g_activeObjectCount.
class ClassFactory final : public IClassFactory, public CountedObject {
public:
    explicit ClassFactory(const FactoryTemplate& row);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    ~ClassFactory() = default;  // only Release destroys a factory

    const FactoryTemplate* factoryTemplate;  // not owned
    LONG volatile referenceCount = 0;
};

// DllGetClassObject over `table`: a new factory, referenced once, for the
// first row of class `clsid`.
HRESULT GetClassObject(FactoryTemplateTable table, REFCLSID clsid, REFIID riid, void** object);

}  // namespace orvantek
