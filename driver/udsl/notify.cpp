// The modem's notifications on the interrupt pipe: one transfer kept
// outstanding, pieces put together, and the values stored by type.
#include "driver/udsl/udsl.h"

#include <cstring>

namespace {

// Clears the assembly so the next piece is read as a fresh header, then counts one loss when a
// counter is given; the partial bytes already in Buffer are simply abandoned.
void drop(TVEXUDSL_NotifyAssembly *a, ULONG *dropped)
{
    a->Length = 0;
    if (dropped)
        ++*dropped;
}

// Reads two bytes low byte first, so {0x34, 0x12} gives 0x1234.
USHORT word(const UCHAR *p) { return USHORT(p[0] | p[1] << 8); }

// Completion routine handed to the plain reader. Each call brings one transfer's bytes, and the
// trailing context pointer is not used.
void received(PDEVICE_OBJECT fdo, PUCHAR buffer, ULONG length, PVOID)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    // Completions run at DISPATCH_LEVEL; the statistics lock guards both.
    KIRQL irql;
    KeAcquireSpinLock(&st->StatsLock, &irql);
    TVEXUDSL_NotifyAssembly *a = &st->NotifyAssembly;
    // Assembly and dispatch happen under the same lock, so a reader of Notified never sees a
    // message half applied.
    if (TVEXUDSL_NotifyPiece(a, buffer, length, &st->Notified.Dropped))
        TVEXUDSL_NotifyDispatch(a->Buffer, a->Total, &st->Notified);
    KeReleaseSpinLock(&st->StatsLock, irql);
}

} // namespace

// Joins transfers into one notification and returns TRUE when it is whole. A first piece starts
// with an 8-byte header whose bytes 6 and 7 give the number of bytes after it. Each later piece
// starts with a sequence byte that counts up from 0 and is not copied.
BOOLEAN TVEXUDSL_NotifyPiece(TVEXUDSL_NotifyAssembly *a, const UCHAR *piece, ULONG length, ULONG *dropped)
{
    if (a->Length == 0) {
        // No counter is touched here, unlike every other rejection.
        if (length < 8)
            return FALSE; // no header: ignored
        // Header bytes 6 and 7 of {0x10, 0x00} give 16 + 8 = 24 bytes in all.
        ULONG total = ULONG(word(piece + 6)) + 8;
        if (total > sizeof(a->Buffer) || length > total) {
            drop(a, dropped);
            return FALSE;
        }
        std::memcpy(a->Buffer, piece, length);
        a->Total = total;
        a->Length = length;
        a->NextSequence = 0;
    } else {
        // The length check comes first so that piece[0] is never read from an empty piece. A piece
        // that would run past Total also abandons the whole notification.
        if (length < 1 || piece[0] != a->NextSequence || a->Length + (length - 1) > a->Total) {
            drop(a, dropped);
            return FALSE;
        }
        std::memcpy(a->Buffer + a->Length, piece + 1, length - 1);
        a->Length += length - 1;
        ++a->NextSequence;
    }
    // With Total 24, a 16-byte first piece and then a 9-byte piece with sequence 0 reach 16 + 8 =
    // 24, and the notification is complete.
    if (a->Length < a->Total)
        return FALSE;
    a->Length = 0; // complete: Buffer[0..Total) holds it until the next piece
    return TRUE;
}

// Byte 1 of the header chooses the type. Types 0 and 1 carry fields after the 8-byte header and
// need that many bytes. Types 0x11 and 0x12 take header byte 3 only.
void TVEXUDSL_NotifyDispatch(const UCHAR *n, ULONG length, TVEXUDSL_Notifications *out)
{
    if (length < 8)
        return;
    switch (n[1]) {
    case 0:
        if (length < 9)
            break;
        out->LineState = n[8];
        return;
    case 1:
        if (length < 16)
            break;
        out->Type1Bytes[0] = n[8];
        out->Type1Bytes[1] = n[9];
        out->Type1Word = word(n + 10);
        // These two counts are added to rather than replaced, so they keep growing over successive
        // type-1 notifications.
        out->Type1Counts[0] += word(n + 12);
        out->Type1Counts[1] += word(n + 14);
        return;
    case 0x11:
        out->Type11 = n[3];
        return;
    case 0x12:
        out->Type12 = n[3];
        return;
    default:
        return; // other types are ignored
    }
    // Reached only through a break, that is, a known type whose fields run past length.
    ++out->Dropped; // too short for its type's fields
}

// Does nothing when a reader already exists. Otherwise it reads from the first pipe of interface
// 0's current setting, one maximum packet at a time.
NTSTATUS TVEXUDSL_StartNotificationProcessing(PDEVICE_OBJECT fdo)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    if (st->NotifyReader)
        return STATUS_SUCCESS;
    TVEXUSB_Interface *iface = TVEXUSB_FindInterface(fdo, 0);
    if (!iface || !iface->Current || iface->Current->EndpointCount < 1)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    TVEXUSB_Pipe *pipe = &iface->Current->Pipes[0];
    // Throws away any partial notification from an earlier run so the first piece is taken as a
    // header.
    st->NotifyAssembly.Length = 0;
    return TVEXUSB_StartPlainReader(fdo, pipe, received, pipe->Descriptor.wMaxPacketSize, st, &st->NotifyReader);
}

void TVEXUDSL_StopNotificationProcessing(PDEVICE_OBJECT fdo)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    if (!st->NotifyReader)
        return;
    // The pointer is cleared after the kill so that a later start creates a new reader instead of
    // returning early.
    TVEXUSB_KillActivity(st->NotifyReader);
    st->NotifyReader = nullptr;
}
