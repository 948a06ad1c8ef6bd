// Enumerates a filter's pins in their fixed order; each pin handed out
// carries one reference for the caller.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "common/Platform.h"
#include "testsupport/ComObject.h"

namespace testsupport::windows {

class PinEnumeratorDouble : public ComObject<IEnumPins> {
public:
    explicit PinEnumeratorDouble(std::vector<IPin*> pins);

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** enumerator) override;

private:
    const std::vector<IPin*> pins;
    std::mutex mutex;
    std::size_t position = 0;
};

}  // namespace testsupport::windows
