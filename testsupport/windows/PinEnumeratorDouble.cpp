/*
 * Hands out a fixed list of pins through a cursor, position, that Next, Skip and Reset move under
 * one mutex. The cursor never passes the end of the list, and Clone is refused with a null result.
 */
#include "testsupport/windows/PinEnumeratorDouble.h"

#include <utility>

namespace testsupport::windows {

PinEnumeratorDouble::PinEnumeratorDouble(std::vector<IPin*> pinsInOrder) : pins(std::move(pinsInOrder)) {}

HRESULT STDMETHODCALLTYPE PinEnumeratorDouble::Next(ULONG count, IPin** out, ULONG* fetched)
{
    // The fetched count may be left out only when a single pin is asked for.
    if (out == nullptr || (fetched == nullptr && count != 1)) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> lock(mutex);
    ULONG given = 0;
    for (; given < count && position < pins.size(); ++given, ++position) {
        out[given] = pins[position];
        out[given]->AddRef();
    }
    if (fetched != nullptr) {
        *fetched = given;
    }
    // With three pins, Next(2) gives two and S_OK; a second Next(2) gives the last one and
    // S_FALSE.
    return given == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE PinEnumeratorDouble::Skip(ULONG count)
{
    std::lock_guard<std::mutex> lock(mutex);
    const std::size_t left = pins.size() - position;
    // Comparing with what is left, rather than adding first, keeps a huge count from wrapping the
    // cursor.
    if (count > left) {
        position = pins.size();
        return S_FALSE;
    }
    position += count;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumeratorDouble::Reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    position = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumeratorDouble::Clone(IEnumPins** enumerator)
{
    if (enumerator == nullptr) {
        return E_POINTER;
    }
    *enumerator = nullptr;
    return E_NOTIMPL;
}

}  // namespace testsupport::windows
