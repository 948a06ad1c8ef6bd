#include "relay/DetachedSinks.h"

#include "relay/MacrovisionSinkList.h"

namespace orvantek {

void DetachedSinks::GiveBack()
{
    while (firstNode != nullptr) {
        SinkNode* node = firstNode;
        firstNode = node->nextNode;
        // Null for the outer's own set and for a spare node.
        IKsPropertySet* const sink = node->sink;
        delete node;
        // After the node: the release may run anything, but never this chain.
        if (sink != nullptr) {
            sink->Release();
        }
    }
}

}  // namespace orvantek
