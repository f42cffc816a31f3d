/*
 * Keeps a settable system version code, 3 until changed, and hands out the addresses of kernel
 * power and registry routines. Each Find call stores the routine's address, taken directly from
 * the kernel layer, and succeeds. The version query fails with STATUS_NOT_IMPLEMENTED while the
 * code is 0. The code is atomic so that setting and querying from different threads see a whole
 * value.
 */
#include "driver/usbcore/corvwh.h"

#include <atomic>

namespace {
std::atomic<ULONG> g_version{3};
}

void TVEXWH_SetSystemVersion(ULONG code) { g_version = code; }

NTSTATUS TVEXWH_QuerySystemVersion(ULONG *code)
{
    ULONG v = g_version;
    // The code is read once, so the zero check and the stored value agree even if the code changes
    // concurrently.
    if (v == 0)
        return STATUS_NOT_IMPLEMENTED;
    *code = v;
    return STATUS_SUCCESS;
}

NTSTATUS TVEXWH_FindPoCallDriver(PVOID *address)
{
    *address = reinterpret_cast<PVOID>(&PoCallDriver);
    return STATUS_SUCCESS;
}

NTSTATUS TVEXWH_FindPoStartNextPowerIrp(PVOID *address)
{
    *address = reinterpret_cast<PVOID>(&PoStartNextPowerIrp);
    return STATUS_SUCCESS;
}

NTSTATUS TVEXWH_FindPoRequestPowerIrp(PVOID *address)
{
    *address = reinterpret_cast<PVOID>(&PoRequestPowerIrp);
    return STATUS_SUCCESS;
}

NTSTATUS TVEXWH_FindPoSetPowerState(PVOID *address)
{
    *address = reinterpret_cast<PVOID>(&PoSetPowerState);
    return STATUS_SUCCESS;
}

NTSTATUS TVEXWH_FindIoOpenDeviceRegistryKey(PVOID *address)
{
    *address = reinterpret_cast<PVOID>(&IoOpenDeviceRegistryKey);
    return STATUS_SUCCESS;
}

NTSTATUS TVEXWH_FindIoGetAttachedDeviceReference(PVOID *address)
{
    *address = reinterpret_cast<PVOID>(&IoGetAttachedDeviceReference);
    return STATUS_SUCCESS;
}
