#pragma once

#include "common/InterfaceHolder.h"
#include "common/Platform.h"

namespace orvantek {

// The next item of a DirectShow enumerator, or an empty holder when the walk
// ends: any answer but S_OK with one item fetched ends it. An item that was
// fetched is owned even when the answer ends the walk, so it is released.
template <typename Item, typename Enumerator>
InterfaceHolder<Item> NextItem(Enumerator& enumerator)
{
    Item* item = nullptr;
    ULONG fetched = 0;
    const HRESULT result = enumerator.Next(1, &item, &fetched);
    InterfaceHolder<Item> holder;
    if (fetched == 1) {
        holder.Reset(item);
    }
    if (result != S_OK) {
        holder.Reset();
    }
    return holder;
}

}  // namespace orvantek
