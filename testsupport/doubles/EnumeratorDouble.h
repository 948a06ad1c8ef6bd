// A DirectShow enumerator (IEnumFilters, IEnumPins) over a fixed list of
// items, which can be told to end the walk early.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "common/Platform.h"
#include "testsupport/doubles/ComObject.h"

namespace testsupport {

struct EnumerationScript {
    // Position of the item whose Next ends the walk before the list does.
    std::size_t endAt = std::numeric_limits<std::size_t>::max();
    // What that Next answers, with nothing fetched: S_FALSE as at the end, or
    // an error such as VFW_E_ENUM_OUT_OF_SYNC.
    HRESULT endResult = S_FALSE;
    // Instead: that Next answers S_OK with one item fetched, but the item is null.
    bool nullItem = false;
    // That Next answers `endResult` and yet fetches the item at that
    // position, with a reference, as a careless enumerator may.
    bool fetchesItem = false;
};

template <typename Enumerator, typename Item>
class EnumeratorDouble : public ComObject<Enumerator> {
public:
    EnumeratorDouble(std::string doubleName, std::vector<Item*> enumerated, EnumerationScript enumerationScript)
        : name(std::move(doubleName)), items(std::move(enumerated)), script(enumerationScript)
    {
        this->LogCallsAs(name);
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, Item** out, ULONG* fetched) override
    {
        this->Record("Next");
        if (out == nullptr || (count != 1 && fetched == nullptr)) {
            return out == nullptr ? E_POINTER : E_INVALIDARG;
        }
        ULONG served = 0;
        HRESULT result = S_OK;
        while (served < count) {
            if (position == script.endAt) {
                if (script.nullItem) {
                    out[served++] = nullptr;
                    ++position;
                    continue;
                }
                if (script.fetchesItem && position < items.size()) {
                    Item* item = items[position++];
                    item->AddRef();
                    out[served++] = item;
                }
                result = script.endResult;
                break;
            }
            if (position >= items.size()) {
                result = S_FALSE;
                break;
            }
            Item* item = items[position++];
            item->AddRef();
            out[served++] = item;
        }
        if (fetched != nullptr) {
            *fetched = served;
        }
        return result;
    }

    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        position += count;
        return position <= items.size() ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE Reset() override
    {
        ++resetCalls;
        position = 0;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Clone(Enumerator** clone) override
    {
        if (clone != nullptr) {
            *clone = nullptr;
        }
        return E_NOTIMPL;
    }

    const std::string& Name() const { return name; }
    int ResetCalls() const { return resetCalls; }

private:
    const std::string name;
    const std::vector<Item*> items;
    const EnumerationScript script;
    std::size_t position = 0;
    int resetCalls = 0;
};

using FilterEnumeratorDouble = EnumeratorDouble<IEnumFilters, IBaseFilter>;
using PinEnumeratorDouble = EnumeratorDouble<IEnumPins, IPin>;

}  // namespace testsupport
