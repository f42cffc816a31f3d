// Descriptors, the configuration tree, and configuration and interface selection.
#include "driver/usbcore/tvexusb.h"

#include <cstring>
#include <vector>

namespace {

// One alternate setting as the parser collects it: its interface descriptor plus the endpoint
// descriptors that follow it, in the order they appear, until the next interface descriptor.
struct ParsedSetting {
    USB_INTERFACE_DESCRIPTOR descriptor;
    std::vector<USB_ENDPOINT_DESCRIPTOR> endpoints;
};

// Groups the parsed settings by bInterfaceNumber; interfaces stay in the order their first
// descriptor appears, even if their settings are not next to each other in the bytes.
struct ParsedInterface {
    UCHAR number;
    std::vector<ParsedSetting> settings;
};

// Frees what a setting owns, its pipe array and its copy of the bus's interface information, and
// nulls both pointers so nothing is left pointing at freed memory.
void freeSetting(TVEXUSB_AltSetting *s)
{
    TVEXUSB_Free(s->Pipes);
    TVEXUSB_Free(s->BusInfo);
    s->Pipes = nullptr;
    s->BusInfo = nullptr;
}

// Offers the setting to each registered interface driver in table order; entries without a Match
// routine are skipped, and the first one that returns true accepts it; false when none does.
bool acceptedBy(PDEVICE_OBJECT fdo, TVEXUSB_Interface *iface, TVEXUSB_AltSetting *setting)
{
    auto *d = TVEXUSB_Ext(fdo)->Descriptor;
    for (ULONG i = 0; i < d->InterfaceDriverCount; ++i)
        if (d->InterfaceDrivers[i].Match && d->InterfaceDrivers[i].Match(fdo, iface, setting))
            return true;
    return false;
}

// Takes the bus's answer for one interface into the tree.
void adoptInterfaceInfo(TVEXUSB_Interface *iface, TVEXUSB_AltSetting *setting,
                        const USBD_INTERFACE_INFORMATION *info)
{
    // The bus's answer is copied at its own Length, so the stored copy has every pipe entry. If
    // the allocation fails, the setting ends up with no BusInfo, but its pipes still take the
    // bus's values.
    auto *copy = static_cast<USBD_INTERFACE_INFORMATION *>(TVEXUSB_Alloc(info->Length));
    if (copy)
        std::memcpy(copy, info, info->Length);
    // Only one setting per interface is live at the bus, so the bus info and pipe handles of every
    // setting are cleared first. That includes the target, so no stale handle of the previous
    // setting stays usable.
    for (ULONG k = 0; k < iface->SettingCount; ++k) {
        TVEXUSB_AltSetting &other = iface->Settings[k];
        TVEXUSB_Free(other.BusInfo);
        other.BusInfo = nullptr;
        for (ULONG p = 0; p < other.EndpointCount; ++p)
            other.Pipes[p].Info.PipeHandle = 0;
    }
    setting->BusInfo = copy;
    // Pipes are matched by index and bounded by both counts. MaximumTransferSize is kept from the
    // tree because it is the value the request asked for; the bus's copy would replace it.
    for (ULONG p = 0; p < setting->EndpointCount && p < info->NumberOfPipes; ++p) {
        TVEXUSB_Pipe &pipe = setting->Pipes[p];
        ULONG keepSize = pipe.Info.MaximumTransferSize;
        pipe.Info = info->Pipes[p];
        pipe.Info.MaximumTransferSize = keepSize;
    }
    // From here FindPipe and SelectInterface see this setting as the interface's current one.
    iface->Current = setting;
}

} // namespace

// Starts with the input length rounded up to a multiple of 64 plus 64 spare bytes, so made-up
// endpoints usually fit without growing. Example: length 32 gives 64 + 64 = 128.
NTSTATUS TVEXUSB_NormaliseConfiguration(const UCHAR *in, ULONG length, UCHAR **out, ULONG *outLength)
{
    ULONG capacity = (length + 63) / 64 * 64 + 64;
    auto *buf = static_cast<UCHAR *>(TVEXUSB_Alloc(capacity));
    if (!buf)
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG used = 0;
    // Grows the buffer to the next multiple of 64 that holds the new bytes. On an allocation
    // failure it returns false and leaves buf as it was, still owned here, so the fail path frees
    // it.
    auto append = [&](const UCHAR *p, ULONG n) -> bool {
        if (used + n > capacity) {
            ULONG bigger = (used + n + 63) / 64 * 64;
            auto *grown = static_cast<UCHAR *>(TVEXUSB_Alloc(bigger));
            if (!grown)
                return false;
            std::memcpy(grown, buf, used);
            TVEXUSB_Free(buf);
            buf = grown;
            capacity = bigger;
        }
        std::memcpy(buf + used, p, n);
        used += n;
        return true;
    };
    // A 7-byte bulk IN endpoint descriptor with maximum packet size 16, given to interfaces that
    // declare no endpoints.
    static const UCHAR madeUp[7] = {7, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x8F, USB_ENDPOINT_TYPE_BULK,
                                    16, 0, 0};
    // Set after an interface with zero endpoints. The made-up endpoint is appended just before the
    // next interface descriptor, or at the end, so it lands after any other descriptors of that
    // interface.
    bool owed = false; // an interface without endpoints waits for its made-up one
    ULONG pos = 0;
    // Copying stops at the first descriptor with a length below 2 or one that runs past the end.
    // Whatever follows is dropped without an error, unlike in ParseConfiguration. A UCHAR length
    // always fits the 256-byte d.
    while (pos + 2 <= length && in[pos] >= 2 && pos + in[pos] <= length) {
        UCHAR len = in[pos], type = in[pos + 1];
        UCHAR d[256];
        std::memcpy(d, in + pos, len);
        // bNumEndpoints (byte 4) of 0 is rewritten to 1 to match the endpoint that will be added.
        // Example: an interface with no endpoints followed by another interface becomes
        // interface(1 endpoint), made-up endpoint, next interface.
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE && len > 8) {
            if (owed && !append(madeUp, 7))
                goto fail;
            owed = d[4] == 0;
            if (owed)
                d[4] = 1;
        } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && len >= 7) {
            // An interrupt endpoint whose bInterval (byte 6) is 1 is raised to 2; every other
            // interval is left as is.
            if ((d[3] & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_INTERRUPT && d[6] == 1)
                d[6] = 2;
        }
        if (!append(d, len))
            goto fail;
        pos += len;
    }
    if (owed && !append(madeUp, 7))
        goto fail;
    // Bytes 2 and 3 of the first descriptor (wTotalLength, little-endian) are patched to the new
    // length, which grows by 7 for each made-up endpoint.
    if (used >= 4) {
        buf[2] = UCHAR(used & 0xFF);
        buf[3] = UCHAR(used >> 8);
    }
    *out = buf;
    *outLength = used;
    return STATUS_SUCCESS;
// Reached only when append could not grow the buffer; the partly built copy is freed and nothing
// is written to out.
fail:
    TVEXUSB_Free(buf);
    return STATUS_INSUFFICIENT_RESOURCES;
}

// out is zeroed first, so FreeConfiguration can run safely on every early failure path, even with
// half-built arrays.
NTSTATUS TVEXUSB_ParseConfiguration(const UCHAR *bytes, ULONG length, BOOLEAN normalise,
                                    TVEXUSB_Configuration *out)
{
    std::memset(out, 0, sizeof(*out));
    if (length < sizeof(USB_CONFIGURATION_DESCRIPTOR) || bytes[0] < 9 ||
        bytes[1] != USB_CONFIGURATION_DESCRIPTOR_TYPE)
        return STATUS_UNSUCCESSFUL;
    // wTotalLength must cover at least the configuration descriptor and fit in the bytes received;
    // any bytes past it are ignored. Example: bytes 2 and 3 of 0x20, 0x00 give 32.
    ULONG total = ULONG(bytes[2]) | ULONG(bytes[3]) << 8;
    if (total < 9 || total > length)
        return STATUS_UNSUCCESSFUL;
    UCHAR *copy = nullptr;
    ULONG copyLength = 0;
    // Either the normalised copy or a plain copy of total bytes. On success, out->Descriptor owns
    // that copy.
    if (normalise) {
        NTSTATUS s = TVEXUSB_NormaliseConfiguration(bytes, total, &copy, &copyLength);
        if (!NT_SUCCESS(s))
            return s;
    } else {
        copy = static_cast<UCHAR *>(TVEXUSB_Alloc(total));
        if (!copy)
            return STATUS_INSUFFICIENT_RESOURCES;
        std::memcpy(copy, bytes, total);
        copyLength = total;
    }
    std::vector<ParsedInterface> parsed;
    ParsedSetting *current = nullptr;
    // The walk starts after the configuration descriptor, skipping its own length.
    ULONG pos = copy[0];
    NTSTATUS status = STATUS_SUCCESS;
    while (pos < copyLength) {
        // A malformed descriptor here fails the whole parse instead of being cut off.
        if (pos + 2 > copyLength || copy[pos] < 2 || pos + copy[pos] > copyLength) {
            status = STATUS_UNSUCCESSFUL;
            break;
        }
        UCHAR len = copy[pos], type = copy[pos + 1];
        // Settings are grouped by interface number, and an interface entry is made on its first
        // appearance.
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE && len > 8) {
            USB_INTERFACE_DESCRIPTOR d;
            std::memcpy(&d, copy + pos, sizeof(d));
            ParsedInterface *iface = nullptr;
            for (auto &pi : parsed)
                if (pi.number == d.bInterfaceNumber)
                    iface = &pi;
            if (!iface) {
                parsed.push_back({d.bInterfaceNumber, {}});
                iface = &parsed.back();
            }
            // A duplicate alternate number only marks the result as failed. Parsing goes on, and
            // the copy is freed after the checks.
            for (auto &s : iface->settings)
                if (s.descriptor.bAlternateSetting == d.bAlternateSetting)
                    status = STATUS_UNSUCCESSFUL; // a duplicate alternate setting
            iface->settings.push_back({d, {}});
            current = &iface->settings.back();
        } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && len >= 7 && current) {
            USB_ENDPOINT_DESCRIPTOR e;
            std::memcpy(&e, copy + pos, sizeof(e));
            current->endpoints.push_back(e);
        }
        pos += len;
    }
    // Each setting must have exactly the endpoints it declares, and each interface must have
    // alternate setting 0. Normalised interfaces pass the first check because their count of 1
    // matches the made-up endpoint.
    for (auto &pi : parsed) {
        UCHAR lowest = 0xFF;
        for (auto &s : pi.settings) {
            if (s.endpoints.size() != s.descriptor.bNumEndpoints)
                status = STATUS_UNSUCCESSFUL;
            if (s.descriptor.bAlternateSetting < lowest)
                lowest = s.descriptor.bAlternateSetting;
        }
        if (lowest != 0)
            status = STATUS_UNSUCCESSFUL;
    }
    if (!NT_SUCCESS(status)) {
        TVEXUSB_Free(copy);
        return status;
    }
    // From here out owns the copy, and any later failure frees it through FreeConfiguration.
    out->Descriptor = reinterpret_cast<USB_CONFIGURATION_DESCRIPTOR *>(copy);
    out->Value = out->Descriptor->bConfigurationValue;
    out->InterfaceCount = ULONG(parsed.size());
    // With no interfaces, Interfaces stays null and InterfaceCount is 0.
    if (!parsed.empty()) {
        out->Interfaces = static_cast<TVEXUSB_Interface *>(
            TVEXUSB_Alloc(sizeof(TVEXUSB_Interface) * parsed.size()));
        if (!out->Interfaces) {
            TVEXUSB_FreeConfiguration(out);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    for (size_t i = 0; i < parsed.size(); ++i) {
        TVEXUSB_Interface &iface = out->Interfaces[i];
        iface.Number = parsed[i].number;
        iface.SettingCount = ULONG(parsed[i].settings.size());
        iface.Settings = static_cast<TVEXUSB_AltSetting *>(
            TVEXUSB_Alloc(sizeof(TVEXUSB_AltSetting) * iface.SettingCount));
        if (!iface.Settings) {
            TVEXUSB_FreeConfiguration(out);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        for (ULONG k = 0; k < iface.SettingCount; ++k) {
            ParsedSetting &ps = parsed[i].settings[k];
            TVEXUSB_AltSetting &s = iface.Settings[k];
            s.Descriptor = ps.descriptor;
            s.EndpointCount = ULONG(ps.endpoints.size());
            // A setting without endpoints keeps a null Pipes array.
            if (s.EndpointCount) {
                s.Pipes = static_cast<TVEXUSB_Pipe *>(TVEXUSB_Alloc(sizeof(TVEXUSB_Pipe) * s.EndpointCount));
                if (!s.Pipes) {
                    TVEXUSB_FreeConfiguration(out);
                    return STATUS_INSUFFICIENT_RESOURCES;
                }
            }
            // Pipe information is seeded from the descriptor. The pipe handle comes only from the
            // bus, through adoptInterfaceInfo, and MaximumTransferSize is the value later sent in
            // select requests.
            for (ULONG p = 0; p < s.EndpointCount; ++p) {
                TVEXUSB_Pipe &pipe = s.Pipes[p];
                pipe.Descriptor = ps.endpoints[p];
                pipe.Info.MaximumPacketSize = pipe.Descriptor.wMaxPacketSize;
                pipe.Info.EndpointAddress = pipe.Descriptor.bEndpointAddress;
                pipe.Info.Interval = pipe.Descriptor.bInterval;
                pipe.Info.PipeType = USBD_PIPE_TYPE(pipe.Descriptor.bmAttributes & USB_ENDPOINT_TYPE_MASK);
                pipe.Info.MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
                // These back pointers point into arrays that are never moved, so they stay valid
                // until FreeConfiguration.
                pipe.Interface = &iface;
                pipe.Setting = &s;
            }
        }
    }
    return STATUS_SUCCESS;
}

// Works on partly built trees: a null Interfaces or Settings array is skipped. The record is then
// zeroed.
void TVEXUSB_FreeConfiguration(TVEXUSB_Configuration *config)
{
    if (config->Interfaces) {
        for (ULONG i = 0; i < config->InterfaceCount; ++i) {
            TVEXUSB_Interface &iface = config->Interfaces[i];
            if (iface.Settings) {
                for (ULONG k = 0; k < iface.SettingCount; ++k)
                    freeSetting(&iface.Settings[k]);
                TVEXUSB_Free(iface.Settings);
            }
        }
        TVEXUSB_Free(config->Interfaces);
    }
    TVEXUSB_Free(config->Descriptor);
    std::memset(config, 0, sizeof(*config));
}

// Looks only in the selected configuration; returns null when none is selected or the number is
// absent.
TVEXUSB_Interface *TVEXUSB_FindInterface(PDEVICE_OBJECT fdo, UCHAR number)
{
    TVEXUSB_Configuration *c = TVEXUSB_Ext(fdo)->Selected;
    if (!c)
        return nullptr;
    for (ULONG i = 0; i < c->InterfaceCount; ++i)
        if (c->Interfaces[i].Number == number)
            return &c->Interfaces[i];
    return nullptr;
}

// Searches only the current setting of each interface and compares the full endpoint address,
// direction bit included, so 0x81 and 0x01 are different pipes.
TVEXUSB_Pipe *TVEXUSB_FindPipe(PDEVICE_OBJECT fdo, UCHAR endpoint)
{
    TVEXUSB_Configuration *c = TVEXUSB_Ext(fdo)->Selected;
    if (!c)
        return nullptr;
    for (ULONG i = 0; i < c->InterfaceCount; ++i) {
        TVEXUSB_AltSetting *s = c->Interfaces[i].Current;
        for (ULONG p = 0; s && p < s->EndpointCount; ++p)
            if (s->Pipes[p].Descriptor.bEndpointAddress == endpoint)
                return &s->Pipes[p];
    }
    return nullptr;
}

// The request has room for setting 0 of every interface. With a null config it deconfigures the
// device and reserves space for one interface with no pipes.
NTSTATUS TVEXUSB_SelectConfiguration(PDEVICE_OBJECT fdo, TVEXUSB_Configuration *config)
{
    auto *ext = TVEXUSB_Ext(fdo);
    ULONG size = ULONG(offsetof(_URB_SELECT_CONFIGURATION, Interface));
    if (config)
        for (ULONG i = 0; i < config->InterfaceCount; ++i)
            size += GET_USBD_INTERFACE_SIZE(config->Interfaces[i].Settings[0].EndpointCount);
    else
        size += GET_USBD_INTERFACE_SIZE(0);
    auto *urb = static_cast<PURB>(TVEXUSB_Alloc(size));
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    urb->UrbHeader.Length = USHORT(size);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = config ? config->Descriptor : nullptr;
    auto *base = reinterpret_cast<UCHAR *>(urb);
    ULONG offset = ULONG(offsetof(_URB_SELECT_CONFIGURATION, Interface));
    if (config) {
        for (ULONG i = 0; i < config->InterfaceCount; ++i) {
            TVEXUSB_AltSetting &s0 = config->Interfaces[i].Settings[0];
            auto *info = reinterpret_cast<USBD_INTERFACE_INFORMATION *>(base + offset);
            info->Length = USHORT(GET_USBD_INTERFACE_SIZE(s0.EndpointCount));
            info->InterfaceNumber = config->Interfaces[i].Number;
            info->AlternateSetting = s0.Descriptor.bAlternateSetting;
            info->NumberOfPipes = s0.EndpointCount;
            // Each pipe's requested MaximumTransferSize goes to the bus; adoptInterfaceInfo later
            // keeps this same value.
            for (ULONG p = 0; p < s0.EndpointCount; ++p)
                info->Pipes[p].MaximumTransferSize = s0.Pipes[p].Info.MaximumTransferSize;
            offset += info->Length;
        }
    }
    // On success it records the handle and the selected tree, then walks the answered interfaces
    // at the same offsets, using their Length, and makes setting 0 current for each.
    NTSTATUS s = TVEXUSB_CallUSBD(fdo, urb);
    if (NT_SUCCESS(s) && config) {
        ext->ConfigurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
        ext->Selected = config;
        offset = ULONG(offsetof(_URB_SELECT_CONFIGURATION, Interface));
        for (ULONG i = 0; i < config->InterfaceCount; ++i) {
            auto *info = reinterpret_cast<USBD_INTERFACE_INFORMATION *>(base + offset);
            adoptInterfaceInfo(&config->Interfaces[i], &config->Interfaces[i].Settings[0], info);
            offset += info->Length;
        }
    } else if (!config) {
        ext->ConfigurationHandle = 0;
        ext->Selected = nullptr;
    }
    // The URB can go because adoptInterfaceInfo kept its own copy of each interface's information.
    TVEXUSB_Free(urb);
    return s;
}

// Needs a selected configuration. The target is found by alternate number, and the last setting
// with that number wins.
NTSTATUS TVEXUSB_SelectInterface(PDEVICE_OBJECT fdo, TVEXUSB_Interface *iface, UCHAR alternate)
{
    auto *ext = TVEXUSB_Ext(fdo);
    if (!iface || !ext->Selected)
        return STATUS_INVALID_PARAMETER;
    TVEXUSB_AltSetting *target = nullptr;
    for (ULONG k = 0; k < iface->SettingCount; ++k)
        if (iface->Settings[k].Descriptor.bAlternateSetting == alternate)
            target = &iface->Settings[k];
    if (!target)
        return STATUS_INVALID_PARAMETER;
    if (iface->Current == target)
        return STATUS_SUCCESS;
    // Switching would clear the handles of the current setting's pipes, so it is refused while any
    // of them is open or streaming.
    if (iface->Current)
        for (ULONG p = 0; p < iface->Current->EndpointCount; ++p)
            if (iface->Current->Pipes[p].Open || iface->Current->Pipes[p].Streaming)
                return STATUS_DEVICE_BUSY;
    ULONG size = ULONG(offsetof(_URB_SELECT_INTERFACE, Interface)) +
                 GET_USBD_INTERFACE_SIZE(target->EndpointCount);
    auto *urb = static_cast<PURB>(TVEXUSB_Alloc(size));
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    urb->UrbHeader.Length = USHORT(size);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_INTERFACE;
    auto &si = urb->UrbSelectInterface;
    // The handle comes from the last successful TVEXUSB_SelectConfiguration.
    si.ConfigurationHandle = ext->ConfigurationHandle;
    si.Interface.Length = USHORT(GET_USBD_INTERFACE_SIZE(target->EndpointCount));
    si.Interface.InterfaceNumber = iface->Number;
    si.Interface.AlternateSetting = alternate;
    si.Interface.NumberOfPipes = target->EndpointCount;
    for (ULONG p = 0; p < target->EndpointCount; ++p)
        si.Interface.Pipes[p].MaximumTransferSize = target->Pipes[p].Info.MaximumTransferSize;
    NTSTATUS s = TVEXUSB_CallUSBD(fdo, urb);
    if (NT_SUCCESS(s))
        adoptInterfaceInfo(iface, target, &si.Interface);
    TVEXUSB_Free(urb);
    return s;
}

namespace {

// The device descriptor is stored in the extension before it is read, so StopDevice frees it on
// any failure.
NTSTATUS readDescriptors(PDEVICE_OBJECT fdo)
{
    auto *ext = TVEXUSB_Ext(fdo);
    auto *dd = static_cast<USB_DEVICE_DESCRIPTOR *>(TVEXUSB_Alloc(sizeof(USB_DEVICE_DESCRIPTOR)));
    if (!dd)
        return STATUS_INSUFFICIENT_RESOURCES;
    ext->DeviceDescriptor = dd;
    ULONG got = 0;
    NTSTATUS s = TVEXUSB_GetDescriptor(fdo, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, dd, sizeof(*dd), &got);
    if (!NT_SUCCESS(s))
        return s;
    if (got < sizeof(*dd))
        return STATUS_UNSUCCESSFUL;
    ULONG count = dd->bNumConfigurations;
    if (count == 0)
        return STATUS_UNSUCCESSFUL;
    ext->Configurations =
        static_cast<TVEXUSB_Configuration *>(TVEXUSB_Alloc(sizeof(TVEXUSB_Configuration) * count));
    if (!ext->Configurations)
        return STATUS_INSUFFICIENT_RESOURCES;
    ext->ConfigurationCount = count;
    // Configurations are normalised only when SystemVersion is 1.
    bool v1 = ext->Context->SystemVersion == 1;
    for (ULONG i = 0; i < count; ++i) {
        // A first read of 9 bytes gets wTotalLength, and a second read gets the whole tree when it
        // is longer. Example: a total of 39 means the buffer is reallocated at 39 bytes and read
        // again; a total of 9 or less parses the first read.
        ULONG size = 9;
        auto *buf = static_cast<UCHAR *>(TVEXUSB_Alloc(size));
        if (!buf)
            return STATUS_INSUFFICIENT_RESOURCES;
        s = TVEXUSB_GetDescriptor(fdo, USB_CONFIGURATION_DESCRIPTOR_TYPE, UCHAR(i), 0, buf, size, &got);
        // With fewer than 4 bytes back, total is 0 and the short buffer goes to the parser, which
        // rejects it.
        ULONG total = got >= 4 ? ULONG(buf[2]) | ULONG(buf[3]) << 8 : 0;
        if (NT_SUCCESS(s) && total > size) {
            TVEXUSB_Free(buf);
            size = total;
            buf = static_cast<UCHAR *>(TVEXUSB_Alloc(size));
            if (!buf)
                return STATUS_INSUFFICIENT_RESOURCES;
            s = TVEXUSB_GetDescriptor(fdo, USB_CONFIGURATION_DESCRIPTOR_TYPE, UCHAR(i), 0, buf, size, &got);
        }
        // The parser gets the byte count actually returned, not the size asked for.
        if (NT_SUCCESS(s))
            s = TVEXUSB_ParseConfiguration(buf, got, v1, &ext->Configurations[i]);
        TVEXUSB_Free(buf);
        if (!NT_SUCCESS(s))
            return s;
    }
    return STATUS_SUCCESS;
}

// Returns the first interface and setting, in tree order, that some interface driver accepts.
bool findAccepted(PDEVICE_OBJECT fdo, TVEXUSB_Configuration *c, TVEXUSB_Interface **iface,
                  TVEXUSB_AltSetting **setting)
{
    for (ULONG i = 0; i < c->InterfaceCount; ++i)
        for (ULONG k = 0; k < c->Interfaces[i].SettingCount; ++k)
            if (acceptedBy(fdo, &c->Interfaces[i], &c->Interfaces[i].Settings[k])) {
                *iface = &c->Interfaces[i];
                *setting = &c->Interfaces[i].Settings[k];
                return true;
            }
    return false;
}

// Selecting the configuration makes setting 0 current, and the accepted alternate is then selected
// on top of it.
NTSTATUS configure(PDEVICE_OBJECT fdo, TVEXUSB_Configuration *c, TVEXUSB_Interface *iface,
                   TVEXUSB_AltSetting *setting)
{
    auto *ext = TVEXUSB_Ext(fdo);
    NTSTATUS s = TVEXUSB_SelectConfiguration(fdo, c);
    if (!NT_SUCCESS(s))
        return s;
    s = TVEXUSB_SelectInterface(fdo, iface, setting->Descriptor.bAlternateSetting);
    if (!NT_SUCCESS(s))
        return s;
    ext->InPipe = ext->OutPipe = nullptr;
    TVEXUSB_Pipe *interruptIn = nullptr;
    // The pipes are the first bulk IN, or failing that the first interrupt IN, and the first OUT
    // endpoint of any type.
    for (ULONG p = 0; p < setting->EndpointCount; ++p) {
        TVEXUSB_Pipe *pipe = &setting->Pipes[p];
        bool in = pipe->Descriptor.bEndpointAddress & USB_ENDPOINT_DIRECTION_MASK;
        UCHAR type = pipe->Descriptor.bmAttributes & USB_ENDPOINT_TYPE_MASK;
        if (in && type == USB_ENDPOINT_TYPE_BULK && !ext->InPipe)
            ext->InPipe = pipe;
        if (in && type == USB_ENDPOINT_TYPE_INTERRUPT && !interruptIn)
            interruptIn = pipe;
        if (!in && !ext->OutPipe)
            ext->OutPipe = pipe;
    }
    if (!ext->InPipe)
        ext->InPipe = interruptIn;
    return STATUS_SUCCESS;
}

} // namespace

// A configuration whose value matches the registry "Configuration" value wins if it has an
// accepted interface. Otherwise values are tried in ascending order from 1 to ConfigurationCount.
// Example: with values 1 and 2, value 1 is tried first.
NTSTATUS TVEXUSB_StartDevice(PDEVICE_OBJECT fdo)
{
    auto *ext = TVEXUSB_Ext(fdo);
    NTSTATUS s = readDescriptors(fdo);
    if (NT_SUCCESS(s)) {
        TVEXUSB_Configuration *chosen = nullptr;
        TVEXUSB_Interface *iface = nullptr;
        TVEXUSB_AltSetting *setting = nullptr;
        ULONG wanted = 0;
        if (NT_SUCCESS(TVEXUSB_ReadRegistryDword(fdo, "Configuration", &wanted))) {
            for (ULONG i = 0; i < ext->ConfigurationCount; ++i)
                if (ext->Configurations[i].Value == wanted &&
                    findAccepted(fdo, &ext->Configurations[i], &iface, &setting))
                    chosen = &ext->Configurations[i];
        }
        for (ULONG v = 1; !chosen && v <= ext->ConfigurationCount; ++v)
            for (ULONG i = 0; !chosen && i < ext->ConfigurationCount; ++i)
                if (ext->Configurations[i].Value == v &&
                    findAccepted(fdo, &ext->Configurations[i], &iface, &setting))
                    chosen = &ext->Configurations[i];
        s = chosen ? configure(fdo, chosen, iface, setting) : STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    // The start hook runs only once the device is configured and its pipes are chosen.
    if (NT_SUCCESS(s) && ext->Descriptor->StartHook)
        s = ext->Descriptor->StartHook(fdo);
    // NotStarted is cleared only here, after the hook succeeds; StopDevice runs the stop hook only
    // while NotStarted is clear. Any failure undoes the start through StopDevice.
    if (NT_SUCCESS(s)) {
        ext->NotStarted = FALSE;
        return s;
    }
    TVEXUSB_StopDevice(fdo);
    return s;
}

// The whole list is detached under LeftLock and freed outside it, so nothing else can reach these
// trees while they are freed.
void TVEXUSB_FreeLeftTrees(TVEXUSB_DeviceExtension *ext)
{
    KIRQL irql;
    KeAcquireSpinLock(&ext->LeftLock, &irql);
    TVEXUSB_LeftTree *left = ext->LeftTrees;
    ext->LeftTrees = nullptr;
    KeReleaseSpinLock(&ext->LeftLock, irql);
    while (left) {
        TVEXUSB_LeftTree *next = left->Next;
        for (ULONG i = 0; i < left->ConfigurationCount; ++i)
            TVEXUSB_FreeConfiguration(&left->Configurations[i]);
        TVEXUSB_Free(left->Configurations);
        TVEXUSB_Free(left->DeviceDescriptor);
        TVEXUSB_Free(left);
        left = next;
    }
}

// Deconfiguring is skipped once the device is removed; the extension's selection and pipe pointers
// are cleared either way.
void TVEXUSB_StopDevice(PDEVICE_OBJECT fdo)
{
    auto *ext = TVEXUSB_Ext(fdo);
    if (!ext->NotStarted && ext->Descriptor->StopHook)
        ext->Descriptor->StopHook(fdo);
    ext->NotStarted = TRUE;
    if (ext->Selected && !ext->Removed)
        TVEXUSB_SelectConfiguration(fdo, nullptr);
    ext->Selected = nullptr;
    ext->ConfigurationHandle = 0;
    ext->InPipe = ext->OutPipe = nullptr;
    // No request may still point into the tree when it goes.
    LARGE_INTEGER bound;
    // A negative value is a relative timeout in 100-nanosecond units.
    bound.QuadPart = -TVEXUSB_DEFAULT_WAIT;
    // The wait happens only at PASSIVE_LEVEL. At a higher IRQL no wait is made and the tree is
    // freed below.
    if (KeGetCurrentIrql() == PASSIVE_LEVEL &&
        KeWaitForSingleObject(&ext->NoOutstanding, Executive, KernelMode, FALSE, &bound) != STATUS_SUCCESS) {
        // The bus kept requests beyond every bound: leave the tree to them
        // rather than free it under their feet; it goes with the last of them.
        ++ext->TreeGeneration;
        auto *left = static_cast<TVEXUSB_LeftTree *>(TVEXUSB_Alloc(sizeof(TVEXUSB_LeftTree)));
        if (left) {
            left->DeviceDescriptor = ext->DeviceDescriptor;
            left->ConfigurationCount = ext->ConfigurationCount;
            left->Configurations = ext->Configurations;
            KIRQL irql;
            KeAcquireSpinLock(&ext->LeftLock, &irql);
            left->Next = ext->LeftTrees;
            ext->LeftTrees = left;
            KeReleaseSpinLock(&ext->LeftLock, irql);
        }
        ext->Configurations = nullptr;
        ext->ConfigurationCount = 0;
        ext->DeviceDescriptor = nullptr;
        // The last request may have ended while the tree was being put aside.
        if (ext->Outstanding == 0)
            TVEXUSB_FreeLeftTrees(ext);
        return;
    }
    // Every outstanding request has finished, so the configurations, the tree and the device
    // descriptor are freed directly.
    if (ext->Configurations) {
        for (ULONG i = 0; i < ext->ConfigurationCount; ++i)
            TVEXUSB_FreeConfiguration(&ext->Configurations[i]);
        TVEXUSB_Free(ext->Configurations);
        ++ext->TreeGeneration;
    }
    ext->Configurations = nullptr;
    ext->ConfigurationCount = 0;
    TVEXUSB_Free(ext->DeviceDescriptor);
    ext->DeviceDescriptor = nullptr;
}
