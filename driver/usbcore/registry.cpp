// The device's registry values, in its driver key.
#include "driver/usbcore/corvwh.h"
#include "driver/usbcore/tvexusb.h"

#include <cstring>

namespace {

using OpenKey_t = NTSTATUS (*)(PDEVICE_OBJECT, ULONG, ACCESS_MASK, PHANDLE);

struct Text16 {
    std::u16string text;
    UNICODE_STRING u;
    // The UTF-16 text lives in the same object as the UNICODE_STRING that points into it, so the
    // string stays valid as long as the object does. A null input becomes an empty string.
    explicit Text16(const char *s) : text(KeUtf8ToUtf16(s ? s : ""))
    {
        RtlInitUnicodeString(&u, text.c_str());
    }
};

// Reads one value into a pool block (KRuz) holding the partial information.
NTSTATUS query(HANDLE key, const char *name, KEY_VALUE_PARTIAL_INFORMATION **info)
{
    Text16 n(name);
    ULONG needed = 0;
    KEY_VALUE_PARTIAL_INFORMATION probe;
    // The first call, with a header-sized buffer, only learns the needed size, so overflow
    // statuses are expected; any other failure is returned.
    NTSTATUS s = ZwQueryValueKey(key, &n.u, KeyValuePartialInformation, &probe, sizeof(probe), &needed);
    if (!NT_SUCCESS(s) && s != STATUS_BUFFER_OVERFLOW && s != STATUS_BUFFER_TOO_SMALL)
        return s;
    // The block is a header's size larger than needed, and the caller frees it with TVEXUSB_Free.
    auto *p = static_cast<KEY_VALUE_PARTIAL_INFORMATION *>(TVEXUSB_Alloc(needed + sizeof(probe)));
    if (!p)
        return STATUS_INSUFFICIENT_RESOURCES;
    s = ZwQueryValueKey(key, &n.u, KeyValuePartialInformation, p, needed + sizeof(probe), &needed);
    if (!NT_SUCCESS(s)) {
        TVEXUSB_Free(p);
        return s;
    }
    *info = p;
    return STATUS_SUCCESS;
}

// Reads one value of the driver key, as query does.
NTSTATUS queryDriverValue(PDEVICE_OBJECT fdo, const char *name, KEY_VALUE_PARTIAL_INFORMATION **info)
{
    HANDLE key;
    NTSTATUS s = TVEXUSB_OpenDriverKey(fdo, KEY_READ_NT, &key);
    if (!NT_SUCCESS(s))
        return s;
    // The key is closed before returning, whatever query reported.
    s = query(key, name, info);
    ZwClose(key);
    return s;
}

} // namespace

NTSTATUS TVEXUSB_OpenDriverKey(PDEVICE_OBJECT fdo, ACCESS_MASK access, PHANDLE key)
{
    PVOID routine = nullptr;
    NTSTATUS s = TVEXWH_FindIoOpenDeviceRegistryKey(&routine);
    if (!NT_SUCCESS(s))
        return s;
    // The open routine is reached through a looked-up pointer and always opens the driver key of
    // the extension's Pdo, so any device object whose extension holds a Pdo can be passed.
    return reinterpret_cast<OpenKey_t>(routine)(TVEXUSB_Ext(fdo)->Pdo, PLUGPLAY_REGKEY_DRIVER, access,
                                                key);
}

NTSTATUS TVEXUSB_ReadRegistryDword(PDEVICE_OBJECT fdo, const char *name, ULONG *out)
{
    KEY_VALUE_PARTIAL_INFORMATION *info = nullptr;
    NTSTATUS s = queryDriverValue(fdo, name, &info);
    if (!NT_SUCCESS(s))
        return s;
    s = STATUS_UNSUCCESSFUL;
    // A REG_DWORD needs at least four bytes and is read little-endian. A REG_BINARY of 1 to 4
    // bytes is zero-extended, so bytes 05 01 give 0x105. Any other type or size returns
    // STATUS_UNSUCCESSFUL.
    if (info->Type == REG_DWORD && info->DataLength >= 4) {
        *out = ULONG(info->Data[0]) | ULONG(info->Data[1]) << 8 | ULONG(info->Data[2]) << 16 |
               ULONG(info->Data[3]) << 24;
        s = STATUS_SUCCESS;
    } else if (info->Type == REG_BINARY && info->DataLength >= 1 && info->DataLength <= 4) {
        ULONG v = 0;
        for (ULONG i = 0; i < info->DataLength; ++i)
            v |= ULONG(info->Data[i]) << (8 * i);
        *out = v;
        s = STATUS_SUCCESS;
    }
    TVEXUSB_Free(info);
    return s;
}

NTSTATUS TVEXUSB_ReadRegistryString(PDEVICE_OBJECT fdo, const char *name, PWSTR *out, ULONG *bytes)
{
    KEY_VALUE_PARTIAL_INFORMATION *info = nullptr;
    NTSTATUS s = queryDriverValue(fdo, name, &info);
    if (!NT_SUCCESS(s))
        return s;
    if (info->Type != REG_SZ) {
        TVEXUSB_Free(info);
        return STATUS_UNSUCCESSFUL;
    }
    // The copy has two bytes beyond the data, and *bytes reports only the data length. The caller
    // frees the copy with TVEXUSB_Free.
    auto *copy = static_cast<PWSTR>(TVEXUSB_Alloc(info->DataLength + 2));
    if (!copy) {
        TVEXUSB_Free(info);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    std::memcpy(copy, info->Data, info->DataLength);
    if (bytes)
        *bytes = info->DataLength;
    TVEXUSB_Free(info);
    *out = copy;
    return STATUS_SUCCESS;
}

NTSTATUS TVEXUSB_WriteRegistryDword(PDEVICE_OBJECT fdo, const char *name, const ULONG *value)
{
    HANDLE key;
    NTSTATUS s = TVEXUSB_OpenDriverKey(fdo, KEY_ALL_ACCESS_NT, &key);
    if (!NT_SUCCESS(s))
        return s;
    Text16 n(name);
    // A null value deletes the named value instead of writing it.
    if (value) {
        ULONG v = *value;
        s = ZwSetValueKey(key, &n.u, 0, REG_DWORD, &v, sizeof(v));
    } else {
        s = ZwDeleteValueKey(key, &n.u);
    }
    ZwClose(key);
    return s;
}

NTSTATUS TVEXUSB_ReadRegistryRaw(PDEVICE_OBJECT fdo, const char *subkey, const char *name,
                                 void *dest, ULONG destLength)
{
    HANDLE driverKey;
    NTSTATUS s = TVEXUSB_OpenDriverKey(fdo, KEY_READ_NT, &driverKey);
    if (!NT_SUCCESS(s))
        return s;
    HANDLE key = driverKey;
    // A null or empty subkey reads from the driver key itself. Otherwise the subkey is opened
    // relative to the driver key, and both handles are closed after the query.
    if (subkey && *subkey) {
        Text16 sk(subkey);
        OBJECT_ATTRIBUTES oa;
        InitializeObjectAttributes(&oa, &sk.u, OBJ_CASE_INSENSITIVE, driverKey, nullptr);
        s = ZwOpenKey(&key, KEY_READ_NT, &oa);
        if (!NT_SUCCESS(s)) {
            ZwClose(driverKey);
            return s;
        }
    }
    KEY_VALUE_PARTIAL_INFORMATION *info = nullptr;
    s = query(key, name, &info);
    if (key != driverKey)
        ZwClose(key);
    ZwClose(driverKey);
    if (!NT_SUCCESS(s))
        return s;
    // At most four bytes are copied, or fewer when the value or the destination is shorter. The
    // rest of dest is left as it was.
    ULONG n = std::min<ULONG>(std::min<ULONG>(info->DataLength, 4), destLength);
    std::memcpy(dest, info->Data, n);
    TVEXUSB_Free(info);
    return STATUS_SUCCESS;
}
