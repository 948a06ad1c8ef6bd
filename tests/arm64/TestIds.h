// The identifiers the black-box program uses: the SDK's, defined by TestIds.c
// (no libuuid for ARM64), and those of the handler's contract, written out
// here from its documentation rather than taken from the product's headers.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <strmif.h>
#include <vfwmsgs.h>

// {095016DF-E8C6-401E-907F-76776BB70AAD}: the handler's class, its interface
// and the driver's property set.
extern const GUID GUID_MacrovisionBroadcast;
extern const GUID AM_KSPROPSETID_CopyProt;
extern const CLSID CLSID_FilterGraph;
enum { AM_PROPERTY_COPY_MACROVISION = 5 };
