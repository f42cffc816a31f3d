#pragma once
// The WDM helper that tells the driver which system it runs on and where the
// power and registry routines are. On this platform the routines are plain
// calls of the kernel layer; the system version code can be set for tests.
#include "platform/kernel/kernel.h"

NTSTATUS TVEXWH_QuerySystemVersion(ULONG *code);
NTSTATUS TVEXWH_FindPoCallDriver(PVOID *address);
NTSTATUS TVEXWH_FindPoStartNextPowerIrp(PVOID *address);
NTSTATUS TVEXWH_FindPoRequestPowerIrp(PVOID *address);
NTSTATUS TVEXWH_FindPoSetPowerState(PVOID *address);
NTSTATUS TVEXWH_FindIoOpenDeviceRegistryKey(PVOID *address);
NTSTATUS TVEXWH_FindIoGetAttachedDeviceReference(PVOID *address);

// 1: the older system family; 2 and 3: the newer ones (3 is the default, the
// newest). 0 makes the query fail, as when the helper is missing.
void TVEXWH_SetSystemVersion(ULONG code);
