// Base of the test doubles: a COM object with an exact, readable reference
// count. Release never frees it; the test owns the object, so counts can be
// checked after every reference has been given back.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "common/InterfaceId.h"
#include "common/Platform.h"
#include "testsupport/CallLog.h"

namespace testsupport {

template <typename FirstInterface, typename... OtherInterfaces>
class ComObject : public FirstInterface, public OtherInterfaces... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        ++queryCount;
        {
            std::lock_guard<std::mutex> guard(queriedMutex);
            queried.push_back(iid);
        }
        Record("QueryInterface(" + InterfaceName(iid) + ")");
        if (!refuseAllQueries.load()) {
            if (IsEqualGUID(iid, IID_IUnknown)) {
                *object = static_cast<IUnknown*>(static_cast<FirstInterface*>(this));
            } else {
                (TryInterface<FirstInterface>(iid, object) || ... || TryInterface<OtherInterfaces>(iid, object));
            }
        }
        if (*object == nullptr) {
            return QueryOther(iid, object);
        }
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override
    {
        Record("AddRef");
        return static_cast<ULONG>(++referenceCount);
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        Record("Release");
        return static_cast<ULONG>(--referenceCount);
    }

    // References held on the object by others.
    long References() const { return referenceCount.load(); }
    int QueryInterfaceCalls() const { return queryCount.load(); }
    int QueriesFor(REFIID iid) const
    {
        std::lock_guard<std::mutex> guard(queriedMutex);
        int count = 0;
        for (const IID& asked : queried) {
            count += IsEqualGUID(asked, iid) ? 1 : 0;
        }
        return count;
    }
    IUnknown* Unknown() { return static_cast<IUnknown*>(static_cast<FirstInterface*>(this)); }

    // Every query then answers E_NOINTERFACE.
    std::atomic<bool> refuseAllQueries{false};

protected:
    // Calls on this object go to the call log under `name`, which must live
    // as long as the object; an object without a name records nothing.
    void LogCallsAs(const std::string& name) { logName = &name; }
    void Record(const std::string& operation) const
    {
        if (logName != nullptr) {
            RecordCall(*logName, operation);
        }
    }

    // Queries for interfaces not listed in the template arguments; the
    // default refuses them.
    virtual HRESULT QueryOther(REFIID, void** object)
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    template <typename Interface>
    bool TryInterface(REFIID iid, void** object)
    {
        if (IsEqualGUID(iid, orvantek::InterfaceId<Interface>::Get())) {
            *object = static_cast<Interface*>(this);
            return true;
        }
        return false;
    }

    std::atomic<long> referenceCount{0};
    std::atomic<int> queryCount{0};
    mutable std::mutex queriedMutex;
    std::vector<IID> queried;
    const std::string* logName = nullptr;
};

}  // namespace testsupport
