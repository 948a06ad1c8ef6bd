// How a renderer part answers the copy-protection property: whether it
// offers IKsPropertySet at all, what QuerySupported says, what Set returns.
// Every request is recorded in the graph's event log under the part's name.
#pragma once

#include <string>

#include "common/Platform.h"
#include "testsupport/windows/EventLog.h"

namespace testsupport::windows {

struct CopyProtectionSupport {
    bool offersPropertySet;
    HRESULT queryResult;
    DWORD supportBits;
    HRESULT setResult;

    // A sink: QuerySupported answers exactly S_OK with the set bit.
    static CopyProtectionSupport Accepting(HRESULT setResult = S_OK);
    // Offers IKsPropertySet but not the copy-protection property.
    static CopyProtectionSupport Refusing();
    // Can report the property, not set it.
    static CopyProtectionSupport GetOnly();
    // Has the set bit, but answers S_FALSE, which is no.
    static CopyProtectionSupport Undecided();
    // No IKsPropertySet at all.
    static CopyProtectionSupport Absent();
};

// The copy-protection half of one part's IKsPropertySet.
class CopyProtectionProperty {
public:
    CopyProtectionProperty(EventLog& log, std::string partName, CopyProtectionSupport support);

    bool Offered() const { return support.offersPropertySet; }
    const std::string& PartName() const { return partName; }

    HRESULT Set(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength, LPVOID data,
                DWORD dataLength);
    HRESULT QuerySupported(REFGUID propertySet, DWORD propertyId, DWORD* supportBits);

private:
    EventLog& log;
    const std::string partName;
    const CopyProtectionSupport support;
};

}  // namespace testsupport::windows
