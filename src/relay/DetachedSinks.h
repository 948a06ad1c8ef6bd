#pragma once

#include "common/Platform.h"

namespace orvantek {

struct SinkNode;

// A sink list's nodes taken out of it whole: the owned sinks with their
// references, and the spare nodes. Given back when this owner goes, which
// the poll loop's thread puts off until it is done with its handler: a
// renderer's last release may wait for a thread of its own to end, which
// needs the loader lock that the handler's releasing thread may hold while
// it waits for that thread.
class DetachedSinks {
public:
    DetachedSinks() = default;
    // Adopts a chain that Detach gave out.
    explicit DetachedSinks(SinkNode* chain) : firstNode(chain) {}
    ~DetachedSinks() { GiveBack(); }

    DetachedSinks(const DetachedSinks&) = delete;
    DetachedSinks& operator=(const DetachedSinks&) = delete;
    DetachedSinks(DetachedSinks&& other) noexcept : firstNode(other.Detach()) {}
    DetachedSinks& operator=(DetachedSinks&& other) noexcept
    {
        if (this != &other) {
            GiveBack();
            firstNode = other.Detach();
        }
        return *this;
    }

    // The chain, for an owner that cannot hold this object; linked through
    // each node's nextNode.
    SinkNode* Detach()
    {
        SinkNode* chain = firstNode;
        firstNode = nullptr;
        return chain;
    }
    // Releases every owned sink and frees every node; calls nothing else.
    void GiveBack();

    bool Empty() const { return firstNode == nullptr; }

private:
    SinkNode* firstNode = nullptr;
};

}  // namespace orvantek
