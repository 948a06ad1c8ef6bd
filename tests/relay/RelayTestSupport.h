// What the relay's tests share: making a property-set double a sink, and
// reading the list back by the doubles' names.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Platform.h"
#include "relay/MacrovisionSinkList.h"
#include "testsupport/CopyProtectionSink.h"
#include "testsupport/PropertySetDouble.h"

namespace relaytest {

using testsupport::AnswerCopyProtection;
using testsupport::MakeSink;

// A reference for the caller to hand over, as AddSink expects.
inline IKsPropertySet* NewReference(testsupport::PropertySetDouble& propertySet)
{
    propertySet.AddRef();
    return &propertySet;
}

// The sinks in list order, by name; every sink in these tests is a double.
inline std::vector<std::string> SinkNames(const orvantek::MacrovisionSinkList& list)
{
    std::vector<std::string> names;
    for (const orvantek::SinkNode* node = list.FirstNode(); node != nullptr; node = node->nextNode) {
        names.push_back(static_cast<const testsupport::PropertySetDouble*>(node->sink)->Name());
    }
    return names;
}

// The sinks the list holds a reference on, by name: all but the borrowed.
inline std::vector<std::string> OwnedSinkNames(const orvantek::MacrovisionSinkList& list)
{
    std::vector<std::string> names;
    for (const orvantek::SinkNode* node = list.FirstNode(); node != nullptr; node = node->nextNode) {
        if (node->reference == orvantek::SinkReference::Owned) {
            names.push_back(static_cast<const testsupport::PropertySetDouble*>(node->sink)->Name());
        }
    }
    return names;
}

}  // namespace relaytest
