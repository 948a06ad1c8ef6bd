// The SDK's interface and class identifiers that the product uses, defined
// here from the SDK headers' own DEFINE_GUID lines: libuuid and libstrmiids,
// which define them elsewhere, exist for x86 and x64 only. Linked into the
// ARM64 DLL; each identifier is a selectany constant, so the linker keeps only
// those the code refers to. C, because in C++ the headers only declare some of
// them (IID_IUnknown).
#define INITGUID
#include "common/Platform.h"
