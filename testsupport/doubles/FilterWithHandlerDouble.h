// Another device's proxy in the graph: a filter with a handler of this module
// aggregated into it, which answers for the handler's interface.
#pragma once

#include "common/IMacrovisionBroadcast.h"
#include "common/MacrovisionBroadcast.h"
#include "common/Platform.h"
#include "testsupport/doubles/FilterDouble.h"

namespace testsupport {

class FilterWithHandlerDouble : public FilterDouble {
public:
    using FilterDouble::FilterDouble;

protected:
    HRESULT QueryOther(REFIID iid, void** object) override
    {
        if (IsEqualGUID(iid, orvantek::GUID_MacrovisionBroadcast)) {
            *object = static_cast<orvantek::IMacrovisionBroadcast*>(&handler);
            handler.AddRef();
            return S_OK;
        }
        return FilterDouble::QueryOther(iid, object);
    }

private:
    // Counts on the filter, as an aggregated object's interface does, so
    // that a reference kept on it shows in the filter's count.
    struct Handler : orvantek::IMacrovisionBroadcast {
        explicit Handler(FilterDouble& filter) : outer(filter) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
        {
            return outer.QueryInterface(iid, object);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return outer.AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return outer.Release(); }
        HRESULT STDMETHODCALLTYPE GetDriverState(ULONG*) override { return E_NOTIMPL; }
        FilterDouble& outer;
    } handler{*this};
};

}  // namespace testsupport
