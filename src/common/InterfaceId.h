#pragma once

#include "common/IMacrovisionBroadcast.h"
#include "common/MacrovisionBroadcast.h"
#include "common/Platform.h"

namespace orvantek {

// The identifier an interface type is queried by: one specialisation for each
// interface that the product, the tools or the tests hold in InterfaceHolder
// (those of device enumeration and graph building in
// DirectShowInterfaceIds.h); a missing one is a compile error.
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
template <>
struct InterfaceId<IPersist> {
    static const IID& Get() { return IID_IPersist; }
};
template <>
struct InterfaceId<IMediaFilter> {
    static const IID& Get() { return IID_IMediaFilter; }
};
template <>
struct InterfaceId<IFilterGraph> {
    static const IID& Get() { return IID_IFilterGraph; }
};
template <>
struct InterfaceId<IEnumFilters> {
    static const IID& Get() { return IID_IEnumFilters; }
};
template <>
struct InterfaceId<IEnumPins> {
    static const IID& Get() { return IID_IEnumPins; }
};
template <>
struct InterfaceId<IPin> {
    static const IID& Get() { return IID_IPin; }
};

}  // namespace orvantek
