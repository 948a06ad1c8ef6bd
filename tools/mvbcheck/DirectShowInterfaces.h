// The identifiers of the DirectShow interfaces that the live check holds in
// InterfaceHolder, beside the product's own.
#pragma once

#include <dshow.h>

#include "common/InterfaceHolder.h"

namespace orvantek {

// Ties an interface type to its IID at compile time. The reference names a global constant of the
// SDK, so it stays valid for the whole run.
template <>
struct InterfaceId<ICreateDevEnum> {
    static const IID& Get() { return IID_ICreateDevEnum; }
};
// A specialisation has to be declared before the first use that would instantiate the template for
// its type, so a new interface needs its entry ahead of such code.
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
struct InterfaceId<IGraphBuilder> {
    static const IID& Get() { return IID_IGraphBuilder; }
};
template <>
struct InterfaceId<ICaptureGraphBuilder2> {
    static const IID& Get() { return IID_ICaptureGraphBuilder2; }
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
