// The service table, the binding and the operations that are not cell paths.
#include "driver/unic/unic.h"

#include <cstring>
#include <string>

namespace {

// The service table holds ULONG handles rather than pointers. handleOf stores a function's address
// with KeHandleInsert, and resolve turns a handle back into a typed function pointer.
template <typename Fn>
ULONG handleOf(Fn fn)
{
    return KeHandleInsert(reinterpret_cast<PVOID>(fn));
}

template <typename Fn>
Fn resolve(ULONG handle)
{
    return reinterpret_cast<Fn>(KeHandleLookup(handle));
}

// The opaque modem pointer that callers pass in is the FDO itself; these helpers reach its device
// and unic states.
PDEVICE_OBJECT fdoOf(PVOID modem) { return static_cast<PDEVICE_OBJECT>(modem); }
TVEXUDSL_DeviceState *deviceOf(PVOID modem) { return TVEXUDSL_State(fdoOf(modem)); }
TVEXUNIC_State *unicOf(PVOID modem) { return TVEXUNIC_Of(fdoOf(modem)); }

// A null completion is allowed and skipped. fromWorkItem is 1 only when the call comes from a work
// item.
void complete(TVEXUNIC_State *u, TVEXUNIC_Completion completion, PVOID context, NTSTATUS status,
              ULONG fromWorkItem)
{
    if (completion)
        completion(u->Upper, context, status, fromWorkItem);
}

// Operations 6 to 11 and 15 are not offered; they still complete.
NTSTATUS notOfferedBusy(PVOID modem, ULONG_PTR, TVEXUNIC_Completion completion, PVOID context)
{
    // A failed device answers busy, otherwise not supported. The completion runs before returning,
    // with the same status that is returned.
    NTSTATUS s = deviceOf(modem)->DeviceFailed ? STATUS_DEVICE_BUSY : STATUS_NOT_SUPPORTED;
    complete(unicOf(modem), completion, context, s, 0);
    return s;
}

// notOffered1 and notOffered2 differ only in how many arguments they take, so each table slot can
// match its callers' argument list.
NTSTATUS notOffered1(PVOID modem, ULONG_PTR, TVEXUNIC_Completion completion, PVOID context)
{
    complete(unicOf(modem), completion, context, STATUS_UNSUCCESSFUL, 0);
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS notOffered2(PVOID modem, ULONG_PTR, ULONG_PTR, TVEXUNIC_Completion completion, PVOID context)
{
    complete(unicOf(modem), completion, context, STATUS_UNSUCCESSFUL, 0);
    return STATUS_UNSUCCESSFUL;
}

// Work that needs PASSIVE_LEVEL: run here, or in a work item when asked or
// when the caller runs too high.
struct Work {
    // Set only on the deferred path of runPassive.
    PIO_WORKITEM Item;
    PDEVICE_OBJECT Fdo;
    // The passive-level body. Its status is what the completion receives.
    NTSTATUS (*Run)(Work *w);
    TVEXUNIC_Completion Completion;
    PVOID Context;
    // The fields from KeyType down are filled only by the registry operations. Flag is nonzero for
    // an absolute key path on reads.
    ULONG KeyType;
    const char *Path;
    PVOID Buffer;
    ULONG Size;
    ULONG Flag;
    ULONG ValueType;
    PULONG Length;
};

// Reports the status and then frees w, so nothing may touch w afterwards.
void finish(Work *w, NTSTATUS s, ULONG fromWorkItem)
{
    complete(TVEXUNIC_Of(w->Fdo), w->Completion, w->Context, s, fromWorkItem);
    ExFreePoolWithTag(w, TVEXUNIC_TAG);
}

// The item is saved first because finish frees w. The completion is told it came from a work item.
void workItem(PDEVICE_OBJECT, PVOID context)
{
    auto *w = static_cast<Work *>(context);
    PIO_WORKITEM item = w->Item;
    finish(w, w->Run(w), 1);
    IoFreeWorkItem(item);
}

// Inline, Run's status is both completed and returned. Deferred, the call returns STATUS_PENDING
// and the work item completes later. If no item can be had, the work is completed and freed with
// STATUS_INSUFFICIENT_RESOURCES.
NTSTATUS runPassive(Work *w, bool deferred)
{
    if (!deferred) {
        NTSTATUS s = w->Run(w);
        finish(w, s, 0);
        return s;
    }
    w->Item = IoAllocateWorkItem(w->Fdo);
    if (!w->Item) {
        finish(w, STATUS_INSUFFICIENT_RESOURCES, 0);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    IoQueueWorkItem(w->Item, workItem, DelayedWorkQueue, w);
    return STATUS_PENDING;
}

// On an allocation failure the completion has already been called, so callers only return. Item
// and the request fields are left unset here.
Work *newWork(PVOID modem, NTSTATUS (*run)(Work *), TVEXUNIC_Completion completion, PVOID context)
{
    auto *w = static_cast<Work *>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Work), TVEXUNIC_TAG));
    if (!w) {
        complete(unicOf(modem), completion, context, STATUS_INSUFFICIENT_RESOURCES, 0);
        return nullptr;
    }
    w->Fdo = fdoOf(modem);
    w->Run = run;
    w->Completion = completion;
    w->Context = context;
    return w;
}

// A receive start that fails becomes STATUS_UNSUCCESSFUL. InterfaceOpen is set only after
// receiving has started, and UpdateHold runs last.
NTSTATUS openRest(Work *w)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(w->Fdo);
    if (st->DeviceFailed)
        return STATUS_UNSUCCESSFUL;
    st->DeviceFailed = FALSE;
    NTSTATUS s = TVEXUNIC_StartRx(w->Fdo);
    if (!NT_SUCCESS(s))
        return STATUS_UNSUCCESSFUL;
    st->InterfaceOpen = TRUE;
    TVEXUNIC_UpdateHold(w->Fdo);
    return STATUS_SUCCESS;
}

// Receiving is stopped unless the data receive pipe is isochronous. Sends are then aborted and
// waited for before UpdateHold runs.
NTSTATUS closeRest(Work *w)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(w->Fdo);
    if (!st->DataRxPipe || (st->DataRxPipe->Descriptor.bmAttributes & USB_ENDPOINT_TYPE_MASK) !=
                               USB_ENDPOINT_TYPE_ISOCHRONOUS)
        TVEXUNIC_StopRx(w->Fdo);
    TVEXUDSL_AbortAndFlush(w->Fdo);
    TVEXUDSL_WaitForSends(w->Fdo);
    TVEXUNIC_UpdateHold(w->Fdo);
    return STATUS_SUCCESS;
}

// Splits "a\b\value" into the key part and the value name.
void splitPath(const char *path, std::string *key, std::string *value)
{
    // The cut is at the last backslash or slash. Example: "a\b\value" gives key "a\b" and value
    // "value". "value" alone gives an empty key, and a null path gives two empty strings.
    std::string p = path ? path : "";
    size_t cut = p.find_last_of("\\/");
    if (cut == std::string::npos) {
        key->clear();
        *value = p;
    } else {
        *key = p.substr(0, cut);
        *value = p.substr(cut + 1);
    }
}

// u points into text, so a Text16 must outlive every use of its u.
struct Text16 {
    std::u16string text;
    UNICODE_STRING u;
    explicit Text16(const std::string &s) : text(KeUtf8ToUtf16(s)) { RtlInitUnicodeString(&u, text.c_str()); }
};

// An absolute key is opened by its full name and keyType is ignored. A relative key needs the
// device or driver key type. An empty relative key returns the base key handle itself; otherwise
// the base key is closed once the subkey open has been tried.
NTSTATUS openKey(PDEVICE_OBJECT fdo, ULONG keyType, bool absolute, const std::string &key,
                 ACCESS_MASK access, PHANDLE out)
{
    OBJECT_ATTRIBUTES oa;
    if (absolute) {
        Text16 name(key);
        InitializeObjectAttributes(&oa, &name.u, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
        return ZwOpenKey(out, access, &oa);
    }
    if (keyType != PLUGPLAY_REGKEY_DEVICE && keyType != PLUGPLAY_REGKEY_DRIVER)
        return STATUS_INVALID_PARAMETER;
    HANDLE base;
    NTSTATUS s = IoOpenDeviceRegistryKey(TVEXUSB_Ext(fdo)->Pdo, keyType, access, &base);
    if (!NT_SUCCESS(s) || key.empty()) {
        *out = base;
        return s;
    }
    Text16 name(key);
    InitializeObjectAttributes(&oa, &name.u, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, base, nullptr);
    s = ZwOpenKey(out, access, &oa);
    ZwClose(base);
    return s;
}

// Size of the union that receives value information. A value whose information does not fit makes
// ZwQueryValueKey fail, and then nothing is copied.
constexpr ULONG kValueInformation = 256;

// Reads always honour the absolute flag, and *Length is written only on success.
NTSTATUS readRegistry(Work *w)
{
    std::string key, value;
    splitPath(w->Path, &key, &value);
    HANDLE k;
    NTSTATUS s = openKey(w->Fdo, w->KeyType, w->Flag != 0, key, KEY_READ_NT, &k);
    if (NT_SUCCESS(s)) {
        union {
            KEY_VALUE_PARTIAL_INFORMATION info;
            UCHAR raw[kValueInformation];
        } v;
        ULONG needed = 0;
        Text16 name(value);
        s = ZwQueryValueKey(k, &name.u, KeyValuePartialInformation, &v, sizeof(v), &needed);
        if (NT_SUCCESS(s)) {
            // n is the smallest of the value's length, the caller's buffer and the data room left
            // in the union. Example: a 10-byte value read into a 4-byte buffer copies 4 bytes and
            // reports 4.
            ULONG room = sizeof(v) - offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
            ULONG n = std::min({v.info.DataLength, w->Size, room});
            if (n)
                std::memcpy(w->Buffer, v.info.Data, n);
            if (w->Length)
                *w->Length = n;
        }
        ZwClose(k);
    }
    return s;
}

// Always opens the key relative to the device, with full access. A null Buffer deletes the value
// instead of setting it.
NTSTATUS writeRegistry(Work *w)
{
    std::string key, value;
    splitPath(w->Path, &key, &value);
    HANDLE k;
    NTSTATUS s = openKey(w->Fdo, w->KeyType, false, key, KEY_ALL_ACCESS_NT, &k);
    if (!NT_SUCCESS(s))
        return s;
    Text16 name(value);
    if (w->Buffer)
        s = ZwSetValueKey(k, &name.u, 0, w->ValueType, w->Buffer, w->Size);
    else
        s = ZwDeleteValueKey(k, &name.u);
    ZwClose(k);
    return s;
}

} // namespace

// The table is accepted only if it is non-null and its tag, size and end marker all match.
BOOLEAN TVEXUNIC_UpperTableValid(const TVEXUNIC_UpperTable *t)
{
    return t && t->Tag == TVEXUNIC_UPPER_TAG && t->Size == TVEXUNIC_UPPER_SIZE && t->End == TVEXUNIC_UPPER_END;
}

// The Idle events start signalled because no sends are in flight. RxGuard also starts signalled.
// Several operation slots share one handle.
TVEXUNIC_State *TVEXUNIC_Create(PDEVICE_OBJECT fdo)
{
    auto *u = static_cast<TVEXUNIC_State *>(ExAllocatePoolWithTag(NonPagedPool, sizeof(TVEXUNIC_State),
                                                                  TVEXUNIC_TAG));
    if (!u)
        return nullptr;
    u->Fdo = fdo;
    KeInitializeSpinLock(&u->BindLock);
    KeInitializeSpinLock(&u->FreeLock);
    KeInitializeSpinLock(&u->FilledLock);
    KeInitializeSpinLock(&u->SendLock);
    InitializeListHead(&u->FreeQueue);
    InitializeListHead(&u->FilledQueue);
    InitializeListHead(&u->SendsInFlight);
    for (TVEXUNIC_SendPipe &p : u->SendPipes)
        KeInitializeEvent(&p.Idle, NotificationEvent, TRUE);
    KeInitializeDpc(&u->ReceiveDpc, TVEXUNIC_ReceiveDpc, u);
    KeInitializeEvent(&u->RxGuard, SynchronizationEvent, TRUE);
    TVEXUNIC_BuildHecTable(u->Hec);

    TVEXUNIC_ServiceTable &t = u->ServiceTable;
    t.Tag = TVEXUNIC_SERVICE_TAG;
    t.Size = TVEXUNIC_SERVICE_SIZE;
    t.End = TVEXUNIC_SERVICE_END;
    ULONG *op = t.Operations;
    op[0] = handleOf(&TVEXUNIC_OpenDevice);
    op[1] = handleOf(&TVEXUNIC_CloseDevice);
    op[2] = handleOf(&TVEXUNIC_QueryInfo);
    op[3] = handleOf(&TVEXUNIC_Send);
    op[4] = handleOf(&TVEXUNIC_PostReceiveBuffer);
    op[5] = handleOf(&TVEXUNIC_Abort);
    op[6] = op[8] = op[9] = handleOf(&notOfferedBusy);
    op[7] = op[15] = handleOf(&notOffered1);
    op[10] = op[11] = handleOf(&notOffered2);
    op[12] = handleOf(&TVEXUNIC_CopyWords);
    op[13] = handleOf(&TVEXUNIC_ReadRegistry);
    op[14] = handleOf(&TVEXUNIC_WriteRegistry);
    // Slots 16 and 17 share one handle, like the not-offered groups above.
    op[16] = op[17] = handleOf(&TVEXUNIC_Exchange);
    op[18] = handleOf(&TVEXUNIC_Increment);
    op[19] = handleOf(&TVEXUNIC_Decrement);
    op[20] = handleOf(&TVEXUNIC_GetStatistics);
    return u;
}

// Receives are flushed and queued DPCs drained before the state is freed, so no ReceiveDpc runs on
// freed memory. seen removes each distinct handle once: the handle shared by slots 6, 8 and 9 is
// removed a single time.
void TVEXUNIC_Destroy(TVEXUNIC_State *u)
{
    if (!u)
        return;
    TVEXUNIC_FlushReceives(u);
    KeFlushQueuedDpcs();
    ULONG seen[TVEXUNIC_OPERATION_COUNT];
    ULONG n = 0;
    for (ULONG h : u->ServiceTable.Operations) {
        bool again = false;
        for (ULONG i = 0; i < n; ++i)
            again = again || seen[i] == h;
        if (!again) {
            KeHandleRemove(h);
            seen[n++] = h;
        }
    }
    ExFreePoolWithTag(u, TVEXUNIC_TAG);
}

const TVEXUNIC_ServiceTable *TVEXUNIC_GetServiceTable(PDEVICE_OBJECT fdo)
{
    return &TVEXUNIC_Of(fdo)->ServiceTable;
}

// Runs under BindLock. A removal unbinds whatever the status is. A success with an invalid table
// still binds but keeps no callbacks. Any other status only unbinds.
void TVEXUNIC_BindComplete(PVOID, PVOID deviceState, NTSTATUS status, BOOLEAN removed, PVOID,
                           PVOID upper, const TVEXUNIC_UpperTable *table)
{
    auto *st = static_cast<TVEXUDSL_DeviceState *>(deviceState);
    TVEXUNIC_State *u = st->Unic;
    if (!u)
        return;
    KIRQL irql;
    KeAcquireSpinLock(&u->BindLock, &irql);
    if (removed) {
        st->Registered = FALSE;
        u->Upper = nullptr;
        u->Bound = FALSE;
    } else if (status == STATUS_SUCCESS) {
        u->Upper = upper;
        u->Bound = TRUE;
        u->TableKept = TVEXUNIC_UpperTableValid(table);
        if (u->TableKept) {
            u->SendComplete = resolve<TVEXUNIC_SendCompleteFn>(table->SendComplete);
            u->ReceiveIndication = resolve<TVEXUNIC_ReceiveIndicationFn>(table->ReceiveIndication);
            u->LineState = resolve<TVEXUNIC_LineStateFn>(table->LineState);
            u->OidQuery = resolve<TVEXUNIC_OidFn>(table->OidQuery);
            u->OidSet = resolve<TVEXUNIC_OidFn>(table->OidSet);
        } else {
            u->SendComplete = nullptr;
            u->ReceiveIndication = nullptr;
            u->LineState = nullptr;
            u->OidQuery = u->OidSet = nullptr;
        }
    } else {
        u->Upper = nullptr;
        u->Bound = FALSE;
    }
    // The device layer's line-state call comes through here.
    st->Upper = u;
    // The lambda captures nothing, so it converts to a plain function pointer. IndicateLineState
    // makes its own checks before calling up.
    st->UpperLineState = [](PVOID unic, BOOLEAN up) {
        TVEXUNIC_IndicateLineState(static_cast<TVEXUNIC_State *>(unic)->Fdo, up);
    };
    KeReleaseSpinLock(&u->BindLock, irql);
}

// Returns FALSE unless the interface is open, the upper layer is bound, its table was kept and it
// gave a line-state callback. up is passed on as 1 or 0.
BOOLEAN TVEXUNIC_IndicateLineState(PDEVICE_OBJECT fdo, BOOLEAN up)
{
    TVEXUNIC_State *u = TVEXUNIC_Of(fdo);
    if (!u || !TVEXUDSL_State(fdo)->InterfaceOpen || !u->Bound || !u->TableKept || !u->LineState)
        return FALSE;
    u->LineState(u->Upper, 1, up ? 1 : 0, 0, 0);
    return TRUE;
}

// DeviceFailed is cleared before anything else; openRest still refuses if it is set again before
// it runs. A FindDataPipes failure completes with its own status. The work is deferred when flag
// is nonzero or IRQL is above APC_LEVEL.
NTSTATUS TVEXUNIC_OpenDevice(PVOID modem, ULONG flag, TVEXUNIC_Completion completion, PVOID context)
{
    TVEXUDSL_DeviceState *st = deviceOf(modem);
    st->DeviceFailed = FALSE;
    Work *w = newWork(modem, openRest, completion, context);
    if (!w)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS s = TVEXUDSL_FindDataPipes(fdoOf(modem));
    if (!NT_SUCCESS(s)) {
        finish(w, s, 0);
        return s;
    }
    return runPassive(w, flag != 0 || KeGetCurrentIrql() > APC_LEVEL);
}

// InterfaceOpen is cleared at once, so line-state indications stop before the teardown in
// closeRest runs.
NTSTATUS TVEXUNIC_CloseDevice(PVOID modem, ULONG flag, TVEXUNIC_Completion completion, PVOID context)
{
    deviceOf(modem)->InterfaceOpen = FALSE;
    Work *w = newWork(modem, closeRest, completion, context);
    if (!w)
        return STATUS_INSUFFICIENT_RESOURCES;
    return runPassive(w, flag != 0 || KeGetCurrentIrql() > APC_LEVEL);
}

// Writes 18 bytes into record: 12 zero bytes, then the 6-byte station address. The copy is made
// under StatsLock.
NTSTATUS TVEXUNIC_QueryInfo(PVOID modem, PVOID record, TVEXUNIC_Completion completion, PVOID context)
{
    TVEXUDSL_DeviceState *st = deviceOf(modem);
    NTSTATUS s = STATUS_DEVICE_BUSY;
    if (!st->DeviceFailed) {
        KIRQL irql;
        KeAcquireSpinLock(&st->StatsLock, &irql);
        auto *r = static_cast<UCHAR *>(record);
        std::memset(r, 0, 12);
        std::memcpy(r + 12, st->StationAddress, 6);
        KeReleaseSpinLock(&st->StatsLock, irql);
        s = STATUS_SUCCESS;
    }
    complete(unicOf(modem), completion, context, s, 0);
    return s;
}

// A reset zeroes 32-bit words 0, 1 and 5 to 11 of Stats and keeps words 2 to 4. The copy is taken
// after the reset, so a resetting call returns the zeroed counters.
NTSTATUS TVEXUNIC_GetStatistics(PVOID modem, TVEXUNIC_Statistics *out, TVEXUNIC_Completion completion,
                                PVOID context, ULONG reset)
{
    TVEXUDSL_DeviceState *st = deviceOf(modem);
    NTSTATUS s = STATUS_DEVICE_BUSY;
    if (!st->DeviceFailed) {
        KIRQL irql;
        KeAcquireSpinLock(&st->StatsLock, &irql);
        if (reset) {
            auto *w = reinterpret_cast<ULONG *>(&st->Stats);
            for (int i = 0; i <= 11; ++i)
                if (i < 2 || i > 4)
                    w[i] = 0;
        }
        std::memcpy(out, &st->Stats, sizeof(*out));
        KeReleaseSpinLock(&st->StatsLock, irql);
        s = STATUS_SUCCESS;
    }
    complete(unicOf(modem), completion, context, s, 0);
    return s;
}

// Needs *destLength of at least bytes, and copies bytes rounded down to a multiple of 4. Example:
// 10 bytes with room 12 copies 8 and reports 8. With room 9 it fails and reports 0.
NTSTATUS TVEXUNIC_CopyWords(PVOID modem, const void *source, ULONG bytes, PVOID dest, PULONG destLength,
                            ULONG_PTR, TVEXUNIC_Completion completion, PVOID context)
{
    NTSTATUS s = STATUS_SUCCESS;
    if (*destLength >= bytes) {
        ULONG n = bytes / 4 * 4;
        std::memcpy(dest, source, n);
        *destLength = n;
    } else {
        *destLength = 0;
        s = STATUS_UNSUCCESSFUL;
    }
    complete(unicOf(modem), completion, context, s, 0);
    return s;
}

// Stores the path and buffer pointers, not copies, so they must stay valid until the completion.
// Unlike open and close, it defers only at DISPATCH_LEVEL or above.
NTSTATUS TVEXUNIC_ReadRegistry(PVOID modem, ULONG keyType, const char *valuePath, PVOID buffer,
                               ULONG bufferSize, ULONG absolute, PULONG length,
                               TVEXUNIC_Completion completion, PVOID context)
{
    Work *w = newWork(modem, readRegistry, completion, context);
    if (!w)
        return STATUS_INSUFFICIENT_RESOURCES;
    w->KeyType = keyType;
    w->Path = valuePath;
    w->Buffer = buffer;
    w->Size = bufferSize;
    w->Flag = absolute;
    w->Length = length;
    if (length)
        *length = 0;
    return runPassive(w, KeGetCurrentIrql() >= DISPATCH_LEVEL);
}

// The data pointer is kept until the write runs. Writes take no absolute flag.
NTSTATUS TVEXUNIC_WriteRegistry(PVOID modem, ULONG keyType, const char *valuePath, ULONG valueType,
                                const void *data, ULONG length, TVEXUNIC_Completion completion,
                                PVOID context)
{
    Work *w = newWork(modem, writeRegistry, completion, context);
    if (!w)
        return STATUS_INSUFFICIENT_RESOURCES;
    w->KeyType = keyType;
    w->Path = valuePath;
    w->Buffer = const_cast<PVOID>(data);
    w->Size = length;
    w->ValueType = valueType;
    return runPassive(w, KeGetCurrentIrql() >= DISPATCH_LEVEL);
}

// Exchange returns the previous value; Increment and Decrement return the new one.
LONG TVEXUNIC_Exchange(PVOID, volatile LONG *variable, LONG value) { return InterlockedExchange(variable, value); }
LONG TVEXUNIC_Increment(PVOID, volatile LONG *variable) { return InterlockedIncrement(variable); }
LONG TVEXUNIC_Decrement(PVOID, volatile LONG *variable) { return InterlockedDecrement(variable); }
