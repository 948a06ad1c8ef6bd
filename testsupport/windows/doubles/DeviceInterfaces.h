// Identifiers of the device enumeration's interfaces, for the doubles and
// tests that hold them in InterfaceHolder.
#pragma once

#include <dshow.h>

#include "common/InterfaceHolder.h"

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
struct InterfaceId<IFilterMapper2> {
    static const IID& Get() { return IID_IFilterMapper2; }
};
template <>
struct InterfaceId<IMoniker> {
    static const IID& Get() { return IID_IMoniker; }
};
template <>
struct InterfaceId<IPropertyBag> {
    static const IID& Get() { return IID_IPropertyBag; }
};

}  // namespace orvantek
