// What the relay's tests share: making a property-set double a sink, and
// reading the list back by the doubles' names.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/InterfaceHolder.h"
#include "common/Platform.h"
#include "relay/MacrovisionSinkList.h"
#include "testsupport/doubles/CopyProtectionSink.h"
#include "testsupport/doubles/FilterDouble.h"
#include "testsupport/doubles/PinDouble.h"
#include "testsupport/doubles/PropertySetDouble.h"

namespace tests {

using testsupport::AnswerCopyProtection;
using testsupport::MakeSink;

// A reference for the caller to hand over, as AddSink expects.
inline IKsPropertySet* NewReference(testsupport::PropertySetDouble& propertySet)
{
    propertySet.AddRef();
    return &propertySet;
}

// The sinks in list order, by name; every sink in these tests is a double.
// The outer's own set is held by no pointer of the node, and is named
// through the list's outer property set.
inline std::string SinkName(const orvantek::MacrovisionSinkList& list, const orvantek::SinkNode& node)
{
    const IKsPropertySet* sink =
        node.reference == orvantek::SinkReference::OuterPropertySet ? list.OuterPropertySet() : node.sink;
    return static_cast<const testsupport::PropertySetDouble*>(sink)->Name();
}

inline std::vector<std::string> SinkNames(const orvantek::MacrovisionSinkList& list)
{
    std::vector<std::string> names;
    for (const orvantek::SinkNode* node = list.FirstNode(); node != nullptr; node = node->nextNode) {
        names.push_back(SinkName(list, *node));
    }
    return names;
}

// The sinks the list holds a reference on, by name: all but the outer's own set.
inline std::vector<std::string> OwnedSinkNames(const orvantek::MacrovisionSinkList& list)
{
    std::vector<std::string> names;
    for (const orvantek::SinkNode* node = list.FirstNode(); node != nullptr; node = node->nextNode) {
        if (node->sink != nullptr) {
            names.push_back(static_cast<const testsupport::PropertySetDouble*>(node->sink)->Name());
        }
    }
    return names;
}

}  // namespace tests
