#pragma once

#include "common/IMacrovisionBroadcast.h"
#include "common/MacrovisionBroadcast.h"
#include "common/Platform.h"

namespace orvantek {

// The identifier an interface type is queried by. Specialised for each
// interface the product queries; a missing one is a compile error.
template <typename Interface>
struct InterfaceId;

template <>
struct InterfaceId<IUnknown> {
    static const IID& Get() { return IID_IUnknown; }
};
template <>
struct InterfaceId<IBaseFilter> {
    static const IID& Get() { return IID_IBaseFilter; }
};
template <>
struct InterfaceId<IKsPropertySet> {
    static const IID& Get() { return IID_IKsPropertySet; }
};
template <>
struct InterfaceId<IAMovieSetup> {
    static const IID& Get() { return IID_IAMovieSetup; }
};
template <>
struct InterfaceId<IClassFactory> {
    static const IID& Get() { return IID_IClassFactory; }
};
template <>
struct InterfaceId<IMacrovisionBroadcast> {
    static const IID& Get() { return GUID_MacrovisionBroadcast; }
};

}  // namespace orvantek
