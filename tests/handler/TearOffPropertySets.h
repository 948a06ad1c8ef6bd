// IKsPropertySet as a tear-off: each query gives a new object, which lives
// only while it is referenced. Every one made is kept, so that a call through
// a pointer whose reference was given back is recorded, not undefined.
// Thread-safe: queries come from the handler's worker while the test reads.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Platform.h"
#include "testsupport/doubles/CopyProtectionSink.h"
#include "testsupport/doubles/PropertySetDouble.h"

namespace tests {

class TearOffPropertySets {
public:
    // The tear-offs are named "<name>#<n>", accept the copy-protection level
    // and pass the queries for other interfaces to `owner`.
    TearOffPropertySets(std::string name, IUnknown& owner) : baseName(std::move(name)), ownerObject(owner) {}

    // Answers a query for IKsPropertySet: a new tear-off with one reference.
    HRESULT Query(void** object)
    {
        testsupport::PropertySetDouble* tearOff = nullptr;
        {
            std::lock_guard<std::mutex> guard(mutex);
            made.push_back(
                std::make_unique<testsupport::PropertySetDouble>(baseName + "#" + std::to_string(made.size() + 1)));
            tearOff = made.back().get();
        }
        MakeSink(*tearOff);
        tearOff->ForwardQueriesTo(&ownerObject);
        tearOff->LiveOnlyWhileReferenced();
        return tearOff->QueryInterface(IID_IKsPropertySet, object);
    }

    // Over every tear-off made.
    int CallsWhileReleased() const
    {
        int calls = 0;
        for (const testsupport::PropertySetDouble* tearOff : All()) {
            calls += tearOff->CallsWhileReleased();
        }
        return calls;
    }
    long References() const
    {
        long references = 0;
        for (const testsupport::PropertySetDouble* tearOff : All()) {
            references += tearOff->References();
        }
        return references;
    }
    // The levels the tear-offs were sent, in the order of the calls.
    std::vector<ULONG> SentValues() const
    {
        std::vector<ULONG> values;
        for (const testsupport::SetCall& call : SetsInCallOrder(All())) {
            if (call.value) {
                values.push_back(*call.value);
            }
        }
        return values;
    }

private:
    std::vector<const testsupport::PropertySetDouble*> All() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<const testsupport::PropertySetDouble*> all;
        for (const auto& tearOff : made) {
            all.push_back(tearOff.get());
        }
        return all;
    }

    const std::string baseName;
    IUnknown& ownerObject;
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<testsupport::PropertySetDouble>> made;
};

}  // namespace tests
