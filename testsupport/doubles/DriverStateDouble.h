// An IMacrovisionBroadcast whose GetDriverState follows a script of answers,
// as the capture driver's state word seen through the proxy filter.
#pragma once

#include <mutex>
#include <vector>

#include "common/IMacrovisionBroadcast.h"
#include "common/Platform.h"
#include "testsupport/ReferenceCounts.h"
#include "testsupport/doubles/ComObject.h"

namespace testsupport {

struct DriverStateAnswer {
    HRESULT result;
    ULONG word;  // written even when `result` fails, to show it is not read then
};

class DriverStateDouble : public ComObject<orvantek::IMacrovisionBroadcast> {
public:
    // The answers of the next reads, in order; the last one repeats.
    void Script(std::vector<DriverStateAnswer> answers);
    int Reads() const;
    void CollectReferences(ReferenceCounts& counts) const { counts["driver"] = References(); }

    HRESULT STDMETHODCALLTYPE GetDriverState(ULONG* stateWord) override;

private:
    mutable std::mutex mutex;
    std::vector<DriverStateAnswer> script{{E_FAIL, 0}};
    std::size_t next = 0;
    int reads = 0;
};

}  // namespace testsupport
