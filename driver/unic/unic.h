#pragma once
// The service interface of corvudsl to the upper ATM driver: the service
// table that the modem hands out, the upper table that it takes back, the
// statistics and line-information records, and the ATM cell paths behind
// them (receive queues and delivery, sends).
//
// Promises to the upper driver:
// - every posted receive buffer comes back exactly once through the receive
//   indication: filled with whole cells (status 0), or empty with
//   STATUS_CANCELLED (abort, close, stop), or empty with the failure when it
//   could not be queued or is too small for what was to go in it;
// - every TVEXUNIC_Send is reported once through send-complete;
// - no upper callback is made unless a binding is in force
//   (TVEXUNIC_BindComplete with status 0 and a table that passes its checks).
//
// Tables are laid out in 32-bit words; the operations and callbacks in them
// are handles of the kernel layer's handle table (KeHandleInsert).
#include "driver/udsl/udsl.h"

constexpr ULONG TVEXUNIC_SERVICE_TAG = 0x97103102;
constexpr ULONG TVEXUNIC_SERVICE_SIZE = 96;
constexpr ULONG TVEXUNIC_SERVICE_END = 0x02130179;
constexpr ULONG TVEXUNIC_UPPER_TAG = 0x71120345;
constexpr ULONG TVEXUNIC_UPPER_SIZE = 32;
constexpr ULONG TVEXUNIC_UPPER_END = 0x54302117;
constexpr ULONG TVEXUNIC_OPERATION_COUNT = 21;
constexpr ULONG TVEXUNIC_CELL = 53;
constexpr ULONG TVEXUNIC_RX_TRANSFER = 64 * TVEXUNIC_CELL; // 3392
constexpr ULONG TVEXUNIC_TAG = KeMakeTag("KRun");

struct TVEXUNIC_ServiceTable {
    ULONG Tag;
    ULONG Size;
    ULONG Operations[TVEXUNIC_OPERATION_COUNT];
    ULONG End;
};
static_assert(sizeof(TVEXUNIC_ServiceTable) == TVEXUNIC_SERVICE_SIZE, "service table layout");

struct TVEXUNIC_UpperTable {
    ULONG Tag;
    ULONG Size;
    ULONG SendComplete;
    ULONG ReceiveIndication;
    ULONG LineState;
    ULONG OidQuery;
    ULONG OidSet;
    ULONG End;
};
static_assert(sizeof(TVEXUNIC_UpperTable) == TVEXUNIC_UPPER_SIZE, "upper table layout");

// Operation numbers of the service table.
enum TVEXUNIC_Operation : ULONG {
    UnicOpenDevice = 0, UnicCloseDevice = 1, UnicQueryInfo = 2, UnicSend = 3, UnicPostReceiveBuffer = 4,
    UnicAbort = 5, UnicCopyWords = 12, UnicReadRegistry = 13, UnicWriteRegistry = 14,
    UnicExchange = 16, UnicExchange2 = 17, UnicIncrement = 18, UnicDecrement = 19, UnicGetStatistics = 20
};

// The modem's completions: (upper handle, context, status, 1 from a work item / 0 in the caller).
using TVEXUNIC_Completion = void (*)(PVOID upper, PVOID context, NTSTATUS status, ULONG fromWorkItem);
// The upper driver's callbacks.
using TVEXUNIC_SendCompleteFn = void (*)(PVOID upper, PVOID data, ULONG bytes, NTSTATUS status);
using TVEXUNIC_ReceiveIndicationFn = void (*)(PVOID upper, PVOID bufferRef, ULONG filled, NTSTATUS status);
using TVEXUNIC_LineStateFn = void (*)(PVOID upper, ULONG one, ULONG up, ULONG, ULONG);
using TVEXUNIC_OidCompletion = void (*)(PVOID context, NTSTATUS status);
using TVEXUNIC_OidFn = NTSTATUS (*)(PVOID upper, ULONG oid, PVOID buffer, ULONG length, PULONG done,
                                    PULONG needed, TVEXUNIC_OidCompletion completion, PVOID context);

// The operations, as the table's handles resolve to them.
using TVEXUNIC_OpenCloseFn = NTSTATUS (*)(PVOID modem, ULONG flag, TVEXUNIC_Completion, PVOID context);
using TVEXUNIC_QueryInfoFn = NTSTATUS (*)(PVOID modem, PVOID record, TVEXUNIC_Completion, PVOID context);
using TVEXUNIC_SendFn = NTSTATUS (*)(PVOID modem, PVOID data, ULONG length, ULONG selector);
using TVEXUNIC_PostFn = NTSTATUS (*)(PVOID modem, PVOID bufferRef, ULONG size);
using TVEXUNIC_AbortFn = NTSTATUS (*)(PVOID modem);
using TVEXUNIC_NotOffered1Fn = NTSTATUS (*)(PVOID modem, ULONG_PTR, TVEXUNIC_Completion, PVOID context);
using TVEXUNIC_NotOffered2Fn = NTSTATUS (*)(PVOID modem, ULONG_PTR, ULONG_PTR, TVEXUNIC_Completion,
                                            PVOID context);
using TVEXUNIC_CopyWordsFn = NTSTATUS (*)(PVOID modem, const void *source, ULONG bytes, PVOID dest,
                                          PULONG destLength, ULONG_PTR, TVEXUNIC_Completion, PVOID context);
// The value path: "subkey\...\value" below the device's key of the given type
// (PLUGPLAY_REGKEY_DEVICE or _DRIVER), or an absolute "\Registry\..." path.
using TVEXUNIC_ReadRegistryFn = NTSTATUS (*)(PVOID modem, ULONG keyType, const char *valuePath,
                                             PVOID buffer, ULONG bufferSize, ULONG absolute,
                                             PULONG length, TVEXUNIC_Completion, PVOID context);
using TVEXUNIC_WriteRegistryFn = NTSTATUS (*)(PVOID modem, ULONG keyType, const char *valuePath,
                                              ULONG valueType, const void *data, ULONG length,
                                              TVEXUNIC_Completion, PVOID context);
using TVEXUNIC_ExchangeFn = LONG (*)(PVOID modem, volatile LONG *variable, LONG value);
using TVEXUNIC_CountFn = LONG (*)(PVOID modem, volatile LONG *variable);
using TVEXUNIC_GetStatisticsFn = NTSTATUS (*)(PVOID modem, TVEXUNIC_Statistics *out,
                                              TVEXUNIC_Completion, PVOID context, ULONG reset);

// Resolves operation n of a service table (null when the handle is stale).
template <typename Fn>
Fn TVEXUNIC_Op(const TVEXUNIC_ServiceTable *table, ULONG n)
{
    return reinterpret_cast<Fn>(KeHandleLookup(table->Operations[n]));
}

// A received buffer as posted, until it goes back to the upper driver.
struct TVEXUNIC_RxDescriptor {
    LIST_ENTRY Link;
    PVOID BufferRef;
    ULONG Size;
    ULONG Filled;
    NTSTATUS Status;
    BOOLEAN Cancelled;
};

struct TVEXUNIC_SendPipe {
    TVEXUSB_Pipe *Pipe;
    volatile LONG InFlight;
    KEVENT Idle; // set while nothing is in flight
};

// The service interface's per-device state (pool, TVEXUNIC_TAG).
struct TVEXUNIC_State {
    PDEVICE_OBJECT Fdo;
    TVEXUNIC_ServiceTable ServiceTable;
    // The binding. Callbacks are made only while Bound; the table words are
    // kept apart from it, as the binding routes keep them after an unbind.
    KSPIN_LOCK BindLock;
    BOOLEAN Bound;
    PVOID Upper;
    BOOLEAN TableKept;
    TVEXUNIC_SendCompleteFn SendComplete;
    TVEXUNIC_ReceiveIndicationFn ReceiveIndication;
    TVEXUNIC_LineStateFn LineState;
    TVEXUNIC_OidFn OidQuery;
    TVEXUNIC_OidFn OidSet;
    // Receive queues, gate, partial cell.
    KSPIN_LOCK FreeLock;
    LIST_ENTRY FreeQueue;
    BOOLEAN Gate;
    KSPIN_LOCK FilledLock;
    LIST_ENTRY FilledQueue;
    BOOLEAN Delivering;
    BOOLEAN RunAgain;
    KDPC ReceiveDpc;
    UCHAR Partial[TVEXUNIC_CELL - 1];
    ULONG PartialCount;
    volatile LONG RxRunning;
    volatile LONG RestartQueued; // a reader that gave up is being stopped
    KEVENT RxGuard;              // one start, stop or restart of the engine at a time
    UCHAR Hec[256];
    // Sends: 0 is endpoint 0x07, 1 is 0x06 (the selector's order).
    KSPIN_LOCK SendLock;
    LIST_ENTRY SendsInFlight;
    TVEXUNIC_SendPipe SendPipes[2];
    // Counts for the simulator's comparisons and the benchmarks.
    volatile LONG CellsUp;
    volatile LONG BlocksDropped;
};

// Per-device life: made with the device state, freed with it (after stop).
TVEXUNIC_State *TVEXUNIC_Create(PDEVICE_OBJECT fdo);
void TVEXUNIC_Destroy(TVEXUNIC_State *state);
inline TVEXUNIC_State *TVEXUNIC_Of(PDEVICE_OBJECT fdo) { return TVEXUDSL_State(fdo)->Unic; }

// The service table of this device (operation handles filled in).
const TVEXUNIC_ServiceTable *TVEXUNIC_GetServiceTable(PDEVICE_OBJECT fdo);

// Where both binding routes land. deviceState is the modem's TVEXUDSL_DeviceState.
void TVEXUNIC_BindComplete(PVOID unused, PVOID deviceState, NTSTATUS status, BOOLEAN removed,
                           PVOID registration, PVOID upper, const TVEXUNIC_UpperTable *table);
// The upper driver's callback in member, or null unless a binding with a
// kept table is in force; taken under the bind lock with the upper handle.
template <typename Fn>
Fn TVEXUNIC_BoundCallback(TVEXUNIC_State *u, Fn TVEXUNIC_State::*member, PVOID *upper)
{
    KIRQL irql;
    KeAcquireSpinLock(&u->BindLock, &irql);
    Fn fn = u->Bound && u->TableKept ? u->*member : nullptr;
    *upper = u->Upper;
    KeReleaseSpinLock(&u->BindLock, irql);
    return fn;
}
// Whether a table passes the three checks.
BOOLEAN TVEXUNIC_UpperTableValid(const TVEXUNIC_UpperTable *table);

// ---------------------------------------------------------------- operations
NTSTATUS TVEXUNIC_OpenDevice(PVOID modem, ULONG flag, TVEXUNIC_Completion completion, PVOID context);
NTSTATUS TVEXUNIC_CloseDevice(PVOID modem, ULONG flag, TVEXUNIC_Completion completion, PVOID context);
NTSTATUS TVEXUNIC_QueryInfo(PVOID modem, PVOID record, TVEXUNIC_Completion completion, PVOID context);
NTSTATUS TVEXUNIC_Send(PVOID modem, PVOID data, ULONG length, ULONG selector);
NTSTATUS TVEXUNIC_PostReceiveBuffer(PVOID modem, PVOID bufferRef, ULONG size);
NTSTATUS TVEXUNIC_Abort(PVOID modem);
NTSTATUS TVEXUNIC_CopyWords(PVOID modem, const void *source, ULONG bytes, PVOID dest, PULONG destLength,
                            ULONG_PTR ignored, TVEXUNIC_Completion completion, PVOID context);
NTSTATUS TVEXUNIC_ReadRegistry(PVOID modem, ULONG keyType, const char *valuePath, PVOID buffer,
                               ULONG bufferSize, ULONG absolute, PULONG length,
                               TVEXUNIC_Completion completion, PVOID context);
NTSTATUS TVEXUNIC_WriteRegistry(PVOID modem, ULONG keyType, const char *valuePath, ULONG valueType,
                                const void *data, ULONG length, TVEXUNIC_Completion completion,
                                PVOID context);
LONG TVEXUNIC_Exchange(PVOID modem, volatile LONG *variable, LONG value);
LONG TVEXUNIC_Increment(PVOID modem, volatile LONG *variable);
LONG TVEXUNIC_Decrement(PVOID modem, volatile LONG *variable);
NTSTATUS TVEXUNIC_GetStatistics(PVOID modem, TVEXUNIC_Statistics *out, TVEXUNIC_Completion completion,
                                PVOID context, ULONG reset);

// ---------------------------------------------------------------- cell paths
// Header error check (CRC-8, x^8 + x^2 + x + 1, XOR 0x55) over four header bytes.
void TVEXUNIC_BuildHecTable(UCHAR table[256]);
UCHAR TVEXUNIC_Hec(const UCHAR table[256], const UCHAR *header);

NTSTATUS TVEXUNIC_StartRx(PDEVICE_OBJECT fdo);
// Marks the data interface held while the engine runs or the interface is
// open, so that no pipe file takes its pipes.
void TVEXUNIC_UpdateHold(PDEVICE_OBJECT fdo);
void TVEXUNIC_StopRx(PDEVICE_OBJECT fdo);
// The two deliveries of a received block (DISPATCH_LEVEL, from the engines).
void TVEXUNIC_DeliverCells(PDEVICE_OBJECT fdo, PUCHAR block, ULONG length, PVOID context);
void TVEXUNIC_DeliverPlain(PDEVICE_OBJECT fdo, PUCHAR block, ULONG length, PVOID context);
void TVEXUNIC_ReceiveDpc(PKDPC dpc, PVOID context, PVOID, PVOID);
// Returns every queued receive buffer with 0 bytes and STATUS_CANCELLED.
void TVEXUNIC_FlushReceives(TVEXUNIC_State *state);
// Calls the upper driver's line state while bound (and the interface is open).
BOOLEAN TVEXUNIC_IndicateLineState(PDEVICE_OBJECT fdo, BOOLEAN up);

// ---------------------------------------------------------------- device control
constexpr ULONG TVEXUNIC_IOCTL_OID_QUERY = 0x172000;
constexpr ULONG TVEXUNIC_IOCTL_OID_SET = 0x172004;
constexpr ULONG TVEXUNIC_IOCTL_ALT_SETTING = 0x222434;
// The modem's handler: the OID codes (answered once the upper driver
// completes them; its status stands in the 16-byte header), the alternate
// setting, and every other code through the core's generic handler.
NTSTATUS TVEXUNIC_DispatchDeviceControl(PDEVICE_OBJECT fdo, PIRP irp);
