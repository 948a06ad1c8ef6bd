#pragma once

#include <string>
#include <utility>

#include "testsupport/doubles/FilterDouble.h"

namespace tests {

// A filter that is a sink itself: its IKsPropertySet is the given double, as
// a renderer's is.
class FilterWithSink : public testsupport::FilterDouble {
public:
    FilterWithSink(std::string filterName, IKsPropertySet& filterSink)
        : FilterDouble(std::move(filterName)), sink(filterSink)
    {
    }

protected:
    HRESULT QueryOther(REFIID iid, void** object) override
    {
        if (IsEqualGUID(iid, IID_IKsPropertySet)) {
            return sink.QueryInterface(iid, object);
        }
        return FilterDouble::QueryOther(iid, object);
    }

private:
    IKsPropertySet& sink;
};

}  // namespace tests
