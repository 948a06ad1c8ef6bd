#include "relay/DetachedSinks.h"

#include "relay/MacrovisionSinkList.h"

namespace orvantek {

void DetachedSinks::GiveBack()
{
    while (firstNode != nullptr) {
        SinkNode* node = firstNode;
        firstNode = node->nextNode;
        IKsPropertySet* const sink = node->reference != SinkReference::OuterPropertySet ? node->sink : nullptr;
        delete node;
        // After the node: the release may run anything, but never this chain.
        if (sink != nullptr) {
            sink->Release();
        }
    }
}

}  // namespace orvantek
