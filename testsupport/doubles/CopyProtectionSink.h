// Makes a property-set double answer the copy-protection support question,
// as a renderer's pin or filter that the relay takes as a sink does.
#pragma once

#include "common/Platform.h"
#include "relay/CopyProtection.h"
#include "testsupport/doubles/PropertySetDouble.h"

namespace testsupport {

// The double answers the copy-protection support question with `result` and `support`.
inline void AnswerCopyProtection(PropertySetDouble& propertySet, HRESULT result, DWORD support)
{
    propertySet.AnswerQuerySupported(orvantek::AM_KSPROPSETID_CopyProt, orvantek::AM_PROPERTY_COPY_MACROVISION, result,
                                     support);
}

// A sink: exactly S_OK with the set bit.
inline void MakeSink(PropertySetDouble& propertySet)
{
    AnswerCopyProtection(propertySet, S_OK, KSPROPERTY_SUPPORT_SET);
}

}  // namespace testsupport
