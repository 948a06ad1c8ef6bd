#include "relay/MacrovisionSinkList.h"

#include "common/Allocation.h"
#include "common/InterfaceHolder.h"
#include "relay/CopyProtection.h"
#include "relay/RelayTrace.h"

namespace orvantek {

MacrovisionSinkList::MacrovisionSinkList(IBaseFilter* capture, const bool* captureFilterGone)
    : captureFilter(capture), captureIdentity(ComIdentity(capture)), captureGone(captureFilterGone)
{
}

MacrovisionSinkList::~MacrovisionSinkList()
{
    ReleaseAllSinks();
    while (firstSpare != nullptr) {
        SinkNode* spare = firstSpare;
        firstSpare = spare->nextNode;
        delete spare;
    }
    spareCount = 0;
}

bool MacrovisionSinkList::AddSink(IKsPropertySet* sink, SinkReference reference)
{
    SinkNode* node = firstSpare;
    if (node != nullptr) {
        firstSpare = node->nextNode;
        --spareCount;
    } else {
        node = NewNoThrow<SinkNode>();
        if (node == nullptr) {
            return false;
        }
    }
    node->nextNode = nullptr;
    node->sink = sink;
    node->reference = reference;
    node->prevNode = lastNode;
    if (lastNode == nullptr) {
        firstNode = node;
    } else {
        lastNode->nextNode = node;
    }
    ++nodeCount;
    lastNode = node;
    return true;
}

IKsPropertySet* MacrovisionSinkList::TakeFirstSink(SinkReference* reference)
{
    SinkNode* node = firstNode;
    if (node == nullptr) {
        return nullptr;
    }
    firstNode = node->nextNode;
    if (firstNode != nullptr) {
        firstNode->prevNode = nullptr;
    } else {
        lastNode = nullptr;
    }
    --nodeCount;

    IKsPropertySet* sink = node->sink;
    if (reference != nullptr) {
        *reference = node->reference;
    }
    if (spareCount < spareCapacity) {
        node->prevNode = nullptr;
        node->sink = nullptr;
        node->nextNode = firstSpare;
        firstSpare = node;
        ++spareCount;
    } else {
        delete node;
    }
    return sink;
}

HRESULT MacrovisionSinkList::ApplyLevel(ULONG level)
{
    if (level == currentLevel) {
        return S_OK;
    }
    if (CaptureFilterGone()) {
        return E_UNEXPECTED;  // no sink may be called any more
    }
    HRESULT result = S_OK;
    LONG place = 0;
    LONG reached = 0;
    for (SinkNode* node = firstNode; node != nullptr; node = node->nextNode) {
        ++place;
        // A fresh copy for each sink: the data buffer is not const, and one
        // sink's writing to it must not change what the next one is sent.
        ULONG data = level;
        const HRESULT sent =
            node->sink->Set(AM_KSPROPSETID_CopyProt, AM_PROPERTY_COPY_MACROVISION, nullptr, 0, &data, sizeof(data));
        if (FAILED(sent) && result == S_OK) {
            result = sent;
        }
        if (SUCCEEDED(sent)) {
            ++reached;
        } else if (trace != nullptr) {
            trace->SetFailed(place, level, sent);
        }
    }
    if (trace != nullptr) {
        trace->LevelSent(currentLevel, level, reached, nodeCount);
    }
    if (FAILED(result)) {
        return result;
    }
    currentLevel = level;
    return S_OK;
}

HRESULT MacrovisionSinkList::ReleaseAllSinks()
{
    SinkReference reference = SinkReference::Owned;
    while (IKsPropertySet* sink = TakeFirstSink(&reference)) {
        if (reference == SinkReference::Owned) {
            sink->Release();
        }
    }
    return S_OK;
}

}  // namespace orvantek
