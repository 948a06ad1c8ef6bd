// The identifiers of the device enumeration and graph building interfaces,
// which only code outside the DLL holds (mvbcheck, the Windows tests and
// their doubles). Windows only: the host layer does not declare them.
#pragma once

#include <dshow.h>

#include "common/InterfaceId.h"

namespace orvantek {

template <>
struct InterfaceId<ICreateDevEnum> {
    static const IID& Get() { return IID_ICreateDevEnum; }
};
template <>
struct InterfaceId<IEnumMoniker> {
    static const IID& Get() { return IID_IEnumMoniker; }
};
template <>
struct InterfaceId<IMoniker> {
    static const IID& Get() { return IID_IMoniker; }
};
template <>
struct InterfaceId<IPropertyBag> {
    static const IID& Get() { return IID_IPropertyBag; }
};
template <>
struct InterfaceId<IFilterMapper2> {
    static const IID& Get() { return IID_IFilterMapper2; }
};
template <>
struct InterfaceId<IGraphBuilder> {
    static const IID& Get() { return IID_IGraphBuilder; }
};
template <>
struct InterfaceId<ICaptureGraphBuilder2> {
    static const IID& Get() { return IID_ICaptureGraphBuilder2; }
};

}  // namespace orvantek
