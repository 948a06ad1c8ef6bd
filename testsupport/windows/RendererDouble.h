// A renderer as the relay meets it: a filter whose pins, or the filter
// itself, may accept the copy-protection level.
#pragma once

#include <string>

#include "testsupport/windows/FilterDouble.h"

namespace testsupport::windows {

class RendererDouble : public FilterDouble {
public:
    RendererDouble(EventLog& log, std::string name, CopyProtectionSupport filterSupport);

    HRESULT STDMETHODCALLTYPE Set(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID data, DWORD dataLength) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID data, DWORD dataLength, DWORD* returned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID propertySet, DWORD propertyId, DWORD* support) override;

private:
    CopyProtectionProperty property;
};

}  // namespace testsupport::windows
