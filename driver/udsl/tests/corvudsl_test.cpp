// corvudsl hosted in-process on the simulated modem: start, names and saved
// instance numbers, registry parameters and the phone-book copy, files and
// pipes, bus time-outs on the test clock, stalls, the receive engines, stop,
// surprise removal while streaming; every test ends with no pool tag left.
#include "driver/udsl/tests/driver_fixture.h"

namespace {

using namespace driver_test;

// One modem plugged: it gets instance 0, the network device type, configuration 1 with interface 1
// in setting 1, and bulk pipes whose handles come from the bus.
TEST_F(CorvudslTest, StartNamesTheDeviceAndConfiguresTheModem)
{
    auto modem = plug();
    EXPECT_EQ(m_bus->lastStartStatus(), STATUS_SUCCESS);
    PDEVICE_OBJECT d = fdo(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(kernel::lookupDevice("\\Device\\corvudsl0"), d);
    auto *ext = TVEXUSB_Ext(d);
    EXPECT_EQ(ext->Instance, 0u);
    EXPECT_FALSE(ext->NotStarted);
    EXPECT_EQ(d->DeviceType, FILE_DEVICE_NETWORK);
    // The first setting with two endpoints or more: interface 1, setting 1.
    EXPECT_EQ(modem->configuration(), 1);
    EXPECT_EQ(modem->alternateSetting(1), 1);
    ASSERT_NE(ext->InPipe, nullptr);
    EXPECT_EQ(ext->InPipe->Descriptor.bEndpointAddress, sim::kEpRxBulk);
    EXPECT_EQ(ext->OutPipe->Descriptor.bEndpointAddress, sim::kEpSendA);
    // A nonzero handle shows the bus opened the pipe when the setting was selected.
    EXPECT_NE(ext->InPipe->Info.PipeHandle, 0u);
    // A lone modem keeps no saved number.
    DWORD saved;
    EXPECT_FALSE(getDword(driverKey(d), "SavedInstanceNumber", &saved));
}

// Two modems told apart by serial. Once there are two, each driver key stores its instance number,
// and a later plug in reverse order keeps serial-to-number pairs unchanged.
TEST_F(CorvudslTest, ASecondModemFixesBothInstanceNumbersForLaterPlugs)
{
    auto a = plug("0030A1B2C3D4");
    auto b = plug("0030A1B2C3D5");
    ASSERT_NE(fdo(1), nullptr);
    ASSERT_NE(fdo(2), nullptr);
    std::string keyA = driverKey(fdo(1)), keyB = driverKey(fdo(2));
    DWORD saved = 99;
    ASSERT_TRUE(getDword(keyA, "SavedInstanceNumber", &saved));
    EXPECT_EQ(saved, 0u);
    ASSERT_TRUE(getDword(keyB, "SavedInstanceNumber", &saved));
    EXPECT_EQ(saved, 1u);
    // Plugged again the other way round, each keeps its name.
    unplug(a);
    unplug(b);
    // With both unplugged no device carries the first default name.
    EXPECT_EQ(fdo(1), nullptr);
    // This modem is plugged first but still ends up as the second device, because its stored
    // number is 1.
    auto b2 = plug("0030A1B2C3D5");
    auto a2 = plug("0030A1B2C3D4");
    ASSERT_NE(fdo(2), nullptr);
    EXPECT_EQ(driverKey(fdo(2)), keyB);
    EXPECT_EQ(driverKey(fdo(1)), keyA);
}

// Driver keys are preset for two serials. One stores 0, which the first modem already holds; the
// other stores 5000. Both fall back to the lowest free number, but only the out-of-range value is
// overwritten.
TEST_F(CorvudslTest, SavedNumberTakenOrOutOfRangeFallsToTheLowestFree)
{
    std::string keyB = presetDriverKey("0030A1B2C3D5", 7);
    std::string keyC = presetDriverKey("0030A1B2C3D6", 8);
    setDword(keyB, "SavedInstanceNumber", 0); // taken by the first modem
    setDword(keyC, "SavedInstanceNumber", 5000);
    auto a = plug("0030A1B2C3D4");
    auto b = plug("0030A1B2C3D5");
    auto c = plug("0030A1B2C3D6");
    ASSERT_NE(fdo(2), nullptr);
    EXPECT_EQ(driverKey(fdo(2)), keyB);
    DWORD saved = 99;
    ASSERT_TRUE(getDword(keyB, "SavedInstanceNumber", &saved));
    EXPECT_EQ(saved, 0u); // left as it was
    // 5000 blocks nothing: the third modem is number 2 and saves it.
    ASSERT_NE(fdo(3), nullptr);
    EXPECT_EQ(driverKey(fdo(3)), keyC);
    ASSERT_TRUE(getDword(keyC, "SavedInstanceNumber", &saved));
    EXPECT_EQ(saved, 2u);
    // A fourth modem still gets a device, so 5000 reserved no slot.
    auto d = plug("0030A1B2C3D7");
    EXPECT_NE(fdo(4), nullptr);
}

TEST_F(CorvudslTest, PublishedDeviceNameReplacesTheTemplates)
{
    std::string key = presetDriverKey("0030A1B2C3D4", 3);
    const char name[] = "ABC#";
    // sizeof includes the terminating zero, so the stored string is terminated.
    setValue(key, "PublishedDeviceName", REG_SZ, std::vector<BYTE>(name, name + sizeof(name)));
    auto m = plug();
    EXPECT_NE(kernel::lookupDevice("\\DosDevices\\ABC1"), nullptr);
    EXPECT_NE(kernel::lookupDevice("\\Device\\ABC0"), nullptr);
    // fdo(1) finds nothing: the only device carries the published name, not the default one.
    EXPECT_EQ(fdo(1), nullptr);
}

// First every parameter in the table is checked at its default. Then values of mixed registry
// types are written to the driver key and its subkeys, to show which types and lengths replace a
// default and how much of each value is taken.
TEST_F(CorvudslTest, ParametersKeepTheirDefaultsUnlessSetWithAUsableType)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    HKEY k;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, driverKey(d).c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    RegDeleteValue(k, "StatusPollInterval"); // the fixture's, from the phone book
    RegCloseKey(k);
    TVEXUDSL_Settings s;
    TVEXUDSL_ReadSettings(d, &s);
    size_t count = 0;
    const TVEXUDSL_Parameter *table = TVEXUDSL_Parameters(&count);
    for (size_t i = 0; i < count; ++i) {
        const auto *field = reinterpret_cast<const UCHAR *>(&s) + table[i].offset;
        // RawByte fields are one byte wide, and all others are read as a ULONG at the same offset.
        ULONG value = table[i].kind == TVEXUDSL_Parameter::RawByte ? *field : *reinterpret_cast<const ULONG *>(field);
        EXPECT_EQ(value, table[i].defaultValue) << table[i].name;
    }
    EXPECT_FALSE(s.EnableRxBulkStreamPresent);
    EXPECT_EQ(s.nRxBulkStreamObjects, 0u); // and the plain reader

    std::string key = driverKey(d);
    setValue(key, "StatusPollInterval", REG_SZ, {'5', 0});           // wrong type: default stands
    // The two bytes read low first give 0x2710, which is 10000.
    setValue(key, "InitialStatusPollInterval", REG_BINARY, {0x10, 0x27}); // 1 to 4 bytes: a number
    setDword(key, "EnableRxBulkStream", 1);
    // 40 is above what the parameter allows and reads back as 31.
    setDword(key, "nRxBulkStreamObjects", 40);
    setValue(key + "\\USB", "BMaxDSL", REG_BINARY, {0x10});   // one byte replaces the low byte only
    // Only the first byte, 9, is taken. The Modem.ISDN value is never written and stays at 3.
    setValue(key + "\\Modem.POTS", "ModemMode", REG_DWORD, {9, 1, 0, 0}); // one byte used
    // The bytes '0', 0, 0, 0 read as a little-endian ULONG give 0x30.
    setValue(key + "\\Driver", "DslOpen", REG_SZ, {'0', 0, 0, 0});       // any type, 4 bytes
    TVEXUDSL_ReadSettings(d, &s);
    EXPECT_EQ(s.StatusPollInterval, 1000u);
    EXPECT_EQ(s.InitialStatusPollInterval, 10000u);
    EXPECT_EQ(s.EnableRxBulkStream, 1u);
    EXPECT_EQ(s.nRxBulkStreamObjects, 31u);
    EXPECT_EQ(s.BMaxDSL, 0x1F10u); // 8128 = 0x1FC0 with its low byte replaced
    EXPECT_EQ(s.ModemModePots, 9);
    EXPECT_EQ(s.ModemModeIsdn, 3);
    EXPECT_EQ(s.DslOpen, 0x30u);
}

// Values of the phone-book key and of its direct subkeys are copied into the driver key when the
// device starts. Keys two levels down are not copied, and a string value keeps its REG_SZ type.
TEST_F(CorvudslTest, PhoneBookIsCopiedOneLevelDeepWhenTheDeviceStarts)
{
    const std::string book = "Software\\Corvane\\KestrelUSB\\PhoneBook";
    setDword(book, "Top", 7);
    setDword(book + "\\0001", "EncapsulationMode", 2);
    setDword(book + "\\Driver", "DriverType", 5);
    setDword(book + "\\0001\\Deeper", "NotCopied", 1);
    const char text[] = "hello";
    setValue(book + "\\0001", "Text", REG_SZ, std::vector<BYTE>(text, text + sizeof(text)));
    auto m = plug();
    std::string key = driverKey(fdo(1));
    DWORD v = 0;
    EXPECT_TRUE(getDword(key, "Top", &v));
    EXPECT_EQ(v, 7u);
    EXPECT_TRUE(getDword(key + "\\0001", "EncapsulationMode", &v));
    EXPECT_EQ(v, 2u);
    EXPECT_TRUE(getDword(key + "\\Driver", "DriverType", &v));
    EXPECT_EQ(v, 5u);
    // The grandchild key did not come across.
    EXPECT_FALSE(getDword(key + "\\0001\\Deeper", "NotCopied", &v));
    HKEY k;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, (key + "\\0001").c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
    char got[16] = {};
    DWORD size = sizeof(got), type = 0;
    EXPECT_EQ(RegQueryValueEx(k, "Text", nullptr, &type, reinterpret_cast<BYTE *>(got), &size), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_STREQ(got, "hello");
}

// Opening the device name gives a file for the device itself. A longer path names a pipe and
// selects that pipe's setting. Each pipe takes one file at a time, and an interface with an open
// pipe cannot change setting.
TEST_F(CorvudslTest, FilesOpenTheDeviceOrAPipeAndUnknownControlCodesAreRefused)
{
    auto m = plug();
    NTSTATUS s;
    auto device = kernel::File::open("\\DosDevices\\CORVUDSL1", &s);
    ASSERT_TRUE(device) << std::hex << s;
    ULONG info = 1;
    UCHAR out[16];
    EXPECT_EQ(device->deviceControl(0x222400, nullptr, 0, out, 4, &info), STATUS_INVALID_PARAMETER);
    // A refused control request also reports zero bytes.
    EXPECT_EQ(info, 0u);
    EXPECT_EQ(device->read(out, 4, &info), STATUS_INVALID_DEVICE_REQUEST);

    // Interface 1, setting 2, its first endpoint.
    auto pipe = kernel::File::open("\\DosDevices\\CORVUDSL1\\1\\1\\2\\0", &s);
    ASSERT_TRUE(pipe) << std::hex << s;
    EXPECT_EQ(m->alternateSetting(1), 2);
    // A second file on the same pipe is refused while the first stays open.
    EXPECT_FALSE(kernel::File::open("\\DosDevices\\CORVUDSL1\\1\\1\\2\\0", &s));
    EXPECT_EQ(s, STATUS_DEVICE_BUSY);
    // The interface cannot change setting while one of its pipes is open.
    EXPECT_FALSE(kernel::File::open("\\DosDevices\\CORVUDSL1\\1\\1\\1\\2", &s));
    EXPECT_EQ(s, STATUS_DEVICE_BUSY);
    // Out-of-range components and a path that is not numeric are all refused the same way.
    for (const char *bad : {"\\1\\7\\0\\0", "\\1\\1\\2\\9", "\\1\\1\\9\\0", "\\x"}) {
        EXPECT_FALSE(kernel::File::open(std::string("\\DosDevices\\CORVUDSL1") + bad, &s)) << bad;
        EXPECT_EQ(s, STATUS_NO_SUCH_DEVICE) << bad;
    }
    // Closing the pipe file releases the interface, so opening a pipe in setting 1 switches it
    // back.
    pipe.reset();
    auto again = kernel::File::open("\\DosDevices\\CORVUDSL1\\1\\1\\1\\2", &s);
    EXPECT_TRUE(again);
    EXPECT_EQ(m->alternateSetting(1), 1);
}

// Writes on the out pipe arrive unchanged at the modem, and an empty write is refused with
// STATUS_NO_MEMORY. A read blocks on its own thread until the modem feeds data.
TEST_F(CorvudslTest, ReadsAndWritesMoveDataOnTheFilesPipe)
{
    auto m = plug();
    NTSTATUS s;
    auto in = kernel::File::open("\\DosDevices\\CORVUDSL1\\0\\1\\1\\2", &s); // 0x87
    auto out = kernel::File::open("\\DosDevices\\CORVUDSL1\\0\\1\\1\\1", &s); // 0x07
    ASSERT_TRUE(in && out);
    ULONG info = 0;
    const UCHAR cell[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(out->write(cell, 5, &info), STATUS_SUCCESS);
    EXPECT_EQ(info, 5u);
    EXPECT_EQ(m->written(sim::kEpSendB), std::vector<UCHAR>(cell, cell + 5));
    EXPECT_EQ(out->write(cell, 0, &info), STATUS_NO_MEMORY);

    UCHAR buf[64] = {};
    std::thread reader([&] { s = in->read(buf, sizeof(buf), &info); });
    // The feed waits until the read's transfer is queued at the modem, so the data has somewhere
    // to land.
    ASSERT_TRUE(eventually([&] { return m->pending(sim::kEpRxBulk) == 1; }));
    m->feed(sim::kEpRxBulk, {9, 8, 7});
    reader.join();
    EXPECT_EQ(s, STATUS_SUCCESS);
    EXPECT_EQ(info, 3u);
    EXPECT_EQ(buf[0], 9);

    // A stall is reported; the next read clears the halt first and then reads.
    m->injectFault(sim::kEpRxBulk, sim::SimModem::Fault::Stall);
    EXPECT_EQ(in->read(buf, sizeof(buf), &info), STATUS_UNSUCCESSFUL);
    // The count is taken before the next read, so any increase belongs to that read.
    int clears = m->haltClears(sim::kEpRxBulk);
    reader = std::thread([&] { s = in->read(buf, sizeof(buf), &info); });
    ASSERT_TRUE(eventually([&] { return m->pending(sim::kEpRxBulk) == 1; }));
    EXPECT_GT(m->haltClears(sim::kEpRxBulk), clears);
    m->feed(sim::kEpRxBulk, {1});
    reader.join();
    EXPECT_EQ(s, STATUS_SUCCESS);
}

// An isochronous read is split into packets of the pipe's maximum size, and the pipe is reset
// first because nothing is in flight on it.
TEST_F(CorvudslTest, AnIsochronousPipeReadsWholePacketsAfterAReset)
{
    auto m = plug();
    NTSTATUS s;
    auto in = kernel::File::open("\\DosDevices\\CORVUDSL1\\0\\1\\2\\2", &s); // 0x88, 256-byte packets
    ASSERT_TRUE(in) << std::hex << s;
    int resets = m->haltClears(sim::kEpRxIso);
    std::vector<UCHAR> buf(600);
    ULONG info = 0;
    std::thread reader([&] { s = in->read(buf.data(), ULONG(buf.size()), &info); });
    ASSERT_TRUE(eventually([&] { return m->pending(sim::kEpRxIso) == 1; }));
    // No transfer was in flight on the pipe: it was reset first.
    EXPECT_EQ(m->haltClears(sim::kEpRxIso), resets + 1);
    // ceil(600 / 256) = 3 packets of the maximum packet size.
    ASSERT_TRUE(m->feedIso(sim::kEpRxIso, {256, 256, 88}));
    reader.join();
    EXPECT_EQ(s, STATUS_SUCCESS);
    EXPECT_EQ(info, 600u);
    EXPECT_EQ(buf[256], 1); // the second packet's first byte
    EXPECT_EQ(buf[512], 2);
    // A request block above 65,535 bytes, or nothing to read, is refused.
    std::vector<UCHAR> huge(256 * 6000);
    EXPECT_EQ(in->read(huge.data(), ULONG(huge.size()), &info), STATUS_NO_MEMORY);
    EXPECT_EQ(in->read(buf.data(), 0, &info), STATUS_NO_MEMORY);
    // Neither refused read left a transfer queued at the modem.
    EXPECT_EQ(m->pending(sim::kEpRxIso), 0);
}

// The control pipe hangs. Synchronous calls then end at the device time-out, or at
// TVEXUSB_DEFAULT_WAIT when that is 0. An asynchronous call reports STATUS_IO_TIMEOUT through its
// callback exactly at its own bound.
TEST_F(CorvudslTest, BusRequestsTimeOutOnTheTestClock)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    auto *ext = TVEXUSB_Ext(d);
    m->injectFault(0, sim::SimModem::Fault::Hang);

    // 1 ms is used as 50 ms.
    ext->Timeout = 10000;
    UCHAR buf[18];
    ULONGLONG elapsed = 0;
    // whileClockRuns runs the call while the test clock moves and reports in elapsed how many
    // milliseconds went by.
    NTSTATUS s = whileClockRuns(
        [&] { return TVEXUSB_GetDescriptor(d, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, buf, 18, nullptr); },
        &elapsed);
    EXPECT_EQ(s, STATUS_IO_TIMEOUT);
    EXPECT_GE(elapsed, 50u);

    // Without a device time-out a synchronous request still ends at its bound.
    ext->Timeout = 0;
    s = whileClockRuns(
        [&] { return TVEXUSB_GetDescriptor(d, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, buf, 18, nullptr); },
        &elapsed);
    EXPECT_EQ(s, STATUS_IO_TIMEOUT);
    // TVEXUSB_DEFAULT_WAIT is in 100-ns units, so dividing by 10000 gives milliseconds.
    EXPECT_GE(elapsed, ULONGLONG(TVEXUSB_DEFAULT_WAIT / 10000));

    // The asynchronous form: nothing before the time-out, STATUS_IO_TIMEOUT at it.
    struct Result {
        std::atomic<NTSTATUS> status{STATUS_PENDING};
    } r;
    URB urb;
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_REQUEST), USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, buf, 18);
    TVEXUSB_SubmitUrb(d, &urb, 2000000, // 200 ms
                      [](PDEVICE_OBJECT, PURB, NTSTATUS st, ULONG_PTR, PVOID ctx) {
                          static_cast<Result *>(ctx)->status = st;
                      },
                      &r);
    // The manual clock makes the bound exact: 199 ms leaves the request pending, and the next
    // millisecond ends it.
    kernel::advanceClockMs(199);
    EXPECT_EQ(r.status, STATUS_PENDING);
    kernel::advanceClockMs(1);
    EXPECT_EQ(r.status, STATUS_IO_TIMEOUT);

    // At DISPATCH_LEVEL a synchronous request is refused at once.
    KIRQL old;
    // Waiting is not allowed at DISPATCH_LEVEL, so the synchronous call returns at once without
    // touching the bus.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_EQ(TVEXUSB_CallUSBD(d, &urb), STATUS_NONCONTINUABLE_EXCEPTION);
    KeLowerIrql(old);
    m->injectFault(0, sim::SimModem::Fault::None);
}

// The bus neither answers nor honours cancel. The caller times out with USBD_STATUS_TIMEOUT in its
// URB. When unplugging finally releases the request, neither the caller's URB nor its buffer,
// filled with 0xEE to show any write, has changed.
TEST_F(CorvudslTest, ASynchronousRequestTheBusGivesBackTooLateLeavesTheCallersMemoryAlone)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    m->injectFault(0, sim::SimModem::Fault::Hang);
    m->setCancelIgnored(true);
    URB urb;
    std::vector<UCHAR> buffer(18, 0xEE);
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_REQUEST), USB_DEVICE_DESCRIPTOR_TYPE, 0, 0,
                                 buffer.data(), ULONG(buffer.size()));
    // The clock runs only once the modem holds the control request, so the bound counts from a
    // request that really reached the bus.
    NTSTATUS s = whileClockRunsOnceReady([&] { return m->pending(0) > 0; },
                                         [&] { return TVEXUSB_CallUSBD(d, &urb); });
    EXPECT_EQ(s, STATUS_IO_TIMEOUT);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_TIMEOUT);
    // The waiter has given up; whatever the bus does with the request now
    // reaches only the driver's own copy of it.
    URB before = urb;
    m->setCancelIgnored(false);
    whileClockRuns([&] {
        unplug(m);
        return STATUS_SUCCESS;
    });
    EXPECT_EQ(std::memcmp(&urb, &before, sizeof(URB)), 0);
    EXPECT_EQ(buffer, std::vector<UCHAR>(18, 0xEE));
}

// A stalled vendor request sent through the unstall variant fails with USBD_STATUS_STALL_PID, and
// the halt on endpoint 0x80 is cleared exactly once.
TEST_F(CorvudslTest, StalledControlRequestClearsTheHaltOfEndpoint0x80)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    m->injectFault(0, sim::SimModem::Fault::Stall);
    URB urb;
    UCHAR buf[4];
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_REQUEST),
                          USBD_TRANSFER_DIRECTION_IN, 0, 0x12, 9, 0, buf, 4);
    int before = m->haltClears(0x80);
    EXPECT_FALSE(NT_SUCCESS(TVEXUSB_CallUSBD_UnStall(d, &urb)));
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_STALL_PID);
    EXPECT_EQ(m->haltClears(0x80), before + 1);
}

// A bulk stream with four transfers: each completion is delivered and sent again, so four stay
// queued. Ten feeds of 1 to 10 bytes give 10 buffers and 1 + 2 + ... + 10 = 55 bytes. Stopping
// cancels all four and returns the stream's pool.
TEST_F(CorvudslTest, BulkStreamDeliversInSlotOrderAndStopsCleanly)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    std::string key = driverKey(d);
    setDword(key, "EnableRxBulkStream", 1);
    setDword(key, "nRxBulkStreamObjects", 4);
    // The settings are read again into the device state because StartReceive chooses its engine
    // from those, not from the registry.
    TVEXUDSL_ReadSettings(d, &state(d)->Settings);
    ASSERT_EQ(TVEXUDSL_StartReceive(d), STATUS_SUCCESS);
    ASSERT_NE(state(d)->RxStream, nullptr);
    EXPECT_EQ(m->pending(sim::kEpRxBulk), 4);
    EXPECT_TRUE(state(d)->RxPipe->Streaming);
    for (UCHAR i = 1; i <= 10; ++i)
        ASSERT_TRUE(m->feed(sim::kEpRxBulk, std::vector<UCHAR>(i, i)));
    EXPECT_EQ(state(d)->RxBuffers, 10);
    EXPECT_EQ(state(d)->RxBytes, 55);
    EXPECT_EQ(m->pending(sim::kEpRxBulk), 4);
    TVEXUSB_StreamStats st = TVEXUSB_GetStreamStats(state(d)->RxStream);
    EXPECT_EQ(st.Resubmissions, 10u);
    EXPECT_EQ(st.Bytes, 55u);
    TVEXUSB_Pipe *pipe = state(d)->RxPipe;
    TVEXUDSL_StopReceive(d);
    EXPECT_EQ(m->pending(sim::kEpRxBulk), 0);
    EXPECT_FALSE(pipe->Streaming);
    EXPECT_EQ(kernel::outstandingBlocks(TVEXUSB_TAG_STREAM), 0);
}

// A stall on the stream is counted as a bus error, the halt is cleared and both transfers go out
// again. Data then flows normally. Six rounds of two errors each make the stream give up and set
// GaveUp.
TEST_F(CorvudslTest, AStreamThatMeetsABusErrorReportsItAndRecovers)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    state(d)->Settings.EnableRxBulkStream = 1;
    state(d)->Settings.nRxBulkStreamObjects = 2;
    ASSERT_EQ(TVEXUDSL_StartReceive(d), STATUS_SUCCESS);
    int clears = m->haltClears(sim::kEpRxBulk);
    m->injectFault(sim::kEpRxBulk, sim::SimModem::Fault::Stall);
    // drainQueues runs the deferred recovery work, so its effects can be checked here.
    kernel::drainQueues();
    EXPECT_GE(state(d)->RxBusErrors, 1);
    // The halt was cleared and both transfers are out again.
    EXPECT_GT(m->haltClears(sim::kEpRxBulk), clears);
    ASSERT_TRUE(eventually([&] { return m->pending(sim::kEpRxBulk) == 2; }));
    TVEXUSB_StreamStats st = TVEXUSB_GetStreamStats(state(d)->RxStream);
    EXPECT_EQ(st.Recoveries, 1u);
    EXPECT_FALSE(st.StoppedByError);
    ASSERT_TRUE(m->feed(sim::kEpRxBulk, {1, 2, 3}));
    EXPECT_EQ(state(d)->RxBytes, 3);

    // A bus that fails again and again is given up on, and said so.
    for (int i = 0; i < 6; ++i) {
        m->injectFault(sim::kEpRxBulk, sim::SimModem::Fault::Error);
        m->injectFault(sim::kEpRxBulk, sim::SimModem::Fault::Error);
        kernel::drainQueues();
    }
    st = TVEXUSB_GetStreamStats(state(d)->RxStream);
    EXPECT_TRUE(st.GaveUp);
    EXPECT_GE(state(d)->RxBusErrors, 4);
    TVEXUDSL_StopReceive(d);
}

// Each receive engine is started with the first n stream allocations allowed and the rest failed,
// for n = 0, 1, 2 and so on, until it starts. Every failed start must leave no stream pool, no
// queued transfer and no Streaming flag.
TEST_F(CorvudslTest, AnEngineThatRunsOutOfPoolWhileStartingLeavesNothingBehind)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    TVEXUSB_Pipe *bulk = TVEXUSB_FindPipe(d, sim::kEpRxBulk);
    auto deliver = [](PDEVICE_OBJECT, PUCHAR, ULONG, PVOID) {};
    struct Engine {
        const char *what;
        std::function<NTSTATUS()> start;
        std::function<void()> stop;
        UCHAR endpoint;
    };
    TVEXUSB_Stream *stream = nullptr;
    TVEXUSB_Reader *reader = nullptr;
    TVEXUSB_Pipe *iso = nullptr;
    const Engine engines[] = {
        {"bulk stream", [&] { return TVEXUSB_StartBulkStream(d, deliver, bulk, 64, 4, &stream); },
         [&] { TVEXUSB_StopBulkStream(d, stream); }, sim::kEpRxBulk},
        {"plain reader", [&] { return TVEXUSB_StartPlainReader(d, bulk, deliver, 64, nullptr, &reader); },
         [&] { TVEXUSB_KillActivity(reader); }, sim::kEpRxBulk},
        // Last: the interface changes to the setting with the isochronous pipe.
        {"isochronous stream", [&] { return TVEXUSB_StartIsoStream(d, deliver, iso, &stream); },
         [&] { TVEXUSB_StopIsoStream(d, stream); }, sim::kEpRxIso},
    };
    for (const Engine &e : engines) {
        if (e.endpoint == sim::kEpRxIso) {
            // The isochronous pipe exists only in setting 2 of interface 1, so that setting is
            // selected before its engine is tried.
            ASSERT_EQ(TVEXUSB_SelectInterface(d, TVEXUSB_FindInterface(d, 1), 2), STATUS_SUCCESS);
            iso = TVEXUSB_FindPipe(d, sim::kEpRxIso);
            ASSERT_NE(iso, nullptr);
        }
        // Every allocation in turn fails, until the engine starts.
        NTSTATUS s = STATUS_INSUFFICIENT_RESOURCES;
        int succeeding = 0;
        for (; s == STATUS_INSUFFICIENT_RESOURCES && succeeding < 64; ++succeeding) {
            kernel::failPoolAllocations(TVEXUSB_TAG_STREAM, succeeding);
            s = e.start();
            kernel::failPoolAllocations(TVEXUSB_TAG_STREAM, -1);
            if (s == STATUS_INSUFFICIENT_RESOURCES) {
                EXPECT_EQ(kernel::outstandingBlocks(TVEXUSB_TAG_STREAM), 0) << e.what << " " << succeeding;
                EXPECT_EQ(m->pending(e.endpoint), 0) << e.what << " " << succeeding;
                // Before the isochronous engine, iso is still null and the bulk pipe is checked.
                EXPECT_FALSE((iso ? iso : bulk)->Streaming) << e.what << " " << succeeding;
            }
        }
        EXPECT_EQ(s, STATUS_SUCCESS) << e.what;
        // succeeding has already been incremented past the count that worked, so a value of 1
        // would mean the engine needed no stream allocation at all.
        EXPECT_GT(succeeding, 1) << e.what;
        e.stop();
        EXPECT_EQ(kernel::outstandingBlocks(TVEXUSB_TAG_STREAM), 0) << e.what;
    }
}

// Without EnableRxBulkStream, receive uses the plain reader: one transfer at a time. Two feeds
// give 3 bytes, and stopping cancels that single transfer once.
TEST_F(CorvudslTest, PlainReaderIsTheDefaultAndStopsOnKill)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    ASSERT_EQ(TVEXUDSL_StartReceive(d), STATUS_SUCCESS);
    ASSERT_NE(state(d)->RxReader, nullptr);
    EXPECT_EQ(m->pending(sim::kEpRxBulk), 1);
    m->feed(sim::kEpRxBulk, {1, 2});
    m->feed(sim::kEpRxBulk, {3});
    EXPECT_EQ(state(d)->RxBytes, 3);
    TVEXUDSL_StopReceive(d);
    EXPECT_EQ(m->pending(sim::kEpRxBulk), 0);
    EXPECT_EQ(m->cancels(), 1);
}

// With setting 2 selected, StartReceive picks the isochronous stream with four transfers. Only the
// two non-empty packets, 53 + 106 = 159 bytes, are delivered; the empty and failed ones are not.
TEST_F(CorvudslTest, IsoStreamDeliversEveryNonEmptyPacket)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    ASSERT_EQ(TVEXUSB_SelectInterface(d, TVEXUSB_FindInterface(d, 1), 2), STATUS_SUCCESS);
    EXPECT_EQ(m->alternateSetting(1), 2);
    ASSERT_EQ(TVEXUDSL_StartReceive(d), STATUS_SUCCESS);
    ASSERT_NE(state(d)->RxStream, nullptr);
    EXPECT_EQ(m->pending(sim::kEpRxIso), 4);
    // 4096 / 256 = 16 packets per transfer; two with data, one in error.
    ASSERT_TRUE(m->feedIso(sim::kEpRxIso, {53, 0, -1, 106}));
    EXPECT_EQ(state(d)->RxBuffers, 2);
    EXPECT_EQ(state(d)->RxBytes, 159);
    TVEXUSB_StreamStats st = TVEXUSB_GetStreamStats(state(d)->RxStream);
    // Packets counts every packet of the transfer, not only those delivered.
    EXPECT_EQ(st.Packets, 16u);
    EXPECT_EQ(st.PacketErrors, 1u);
    EXPECT_EQ(m->pending(sim::kEpRxIso), 4);
    TVEXUDSL_StopReceive(d);
    EXPECT_EQ(m->pending(sim::kEpRxIso), 0);
}

// A Plug and Play stop cancels receive, unconfigures the modem and frees the configuration tree,
// and the device file is refused meanwhile. Start configures it again. A pipe file opened before a
// later stop points into the freed tree and is refused after the restart.
TEST_F(CorvudslTest, StopUnconfiguresAndStartConfiguresAgain)
{
    auto m = plug();
    PDEVICE_OBJECT pdo = TVEXUSB_Ext(fdo(1))->Pdo;
    ASSERT_EQ(TVEXUDSL_StartReceive(fdo(1)), STATUS_SUCCESS);
    EXPECT_EQ(kernel::pnpStop(pdo), STATUS_SUCCESS);
    EXPECT_EQ(m->configuration(), 0);
    EXPECT_EQ(m->pending(sim::kEpRxBulk), 0);
    EXPECT_TRUE(TVEXUSB_Ext(fdo(1))->NotStarted);
    EXPECT_EQ(TVEXUSB_Ext(fdo(1))->Configurations, nullptr);
    NTSTATUS s;
    EXPECT_FALSE(kernel::File::open("\\DosDevices\\CORVUDSL1", &s));
    EXPECT_EQ(s, STATUS_DEVICE_BUSY);
    EXPECT_EQ(whileClockRuns([&] { return kernel::pnpStart(pdo); }), STATUS_SUCCESS);
    EXPECT_EQ(m->configuration(), 1);
    EXPECT_TRUE(kernel::File::open("\\DosDevices\\CORVUDSL1", &s));
    // A pipe file from before the stop holds nothing in the new tree.
    auto pipe = kernel::File::open("\\DosDevices\\CORVUDSL1\\0\\2\\0\\0", &s); // the data interface is the engine's
    ASSERT_TRUE(pipe);
    EXPECT_EQ(kernel::pnpStop(pdo), STATUS_SUCCESS);
    EXPECT_EQ(whileClockRuns([&] { return kernel::pnpStart(pdo); }), STATUS_SUCCESS);
    ULONG info = 0;
    const UCHAR cell[1] = {1};
    EXPECT_EQ(pipe->write(cell, 1, &info), STATUS_DEVICE_BUSY);
    pipe.reset();
    // After the stale file is closed, a new pipe file opens in the rebuilt tree.
    EXPECT_TRUE(kernel::File::open("\\DosDevices\\CORVUDSL1\\0\\1\\1\\1", &s));
}

// Unplugging while a stream with eight transfers runs and two files are open. Afterwards the
// device and every symbolic link are gone, and both files get STATUS_DEVICE_BUSY until they are
// closed.
TEST_F(CorvudslTest, SurpriseRemovalWhileStreamingLeavesNothingBehind)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    state(d)->Settings.EnableRxBulkStream = 1;
    state(d)->Settings.nRxBulkStreamObjects = 8;
    ASSERT_EQ(TVEXUDSL_StartReceive(d), STATUS_SUCCESS);
    m->feed(sim::kEpRxBulk, {1});
    NTSTATUS s;
    auto file = kernel::File::open("\\DosDevices\\CORVUDSL1", &s);
    ASSERT_TRUE(file);
    auto pipe = kernel::File::open("\\DosDevices\\CORVUDSL1\\0\\2\\0\\0", &s); // the data interface is the engine's
    ASSERT_TRUE(pipe);
    unplug(m);
    // The pipe went with the device: the file holds nothing and closes cleanly.
    ULONG info = 0;
    const UCHAR cell[1] = {1};
    EXPECT_EQ(pipe->write(cell, 1, &info), STATUS_DEVICE_BUSY);
    pipe.reset();
    EXPECT_EQ(fdo(1), nullptr);
    EXPECT_TRUE(kernel::symbolicLinks().empty());
    // The open file only hears that the device is gone.
    EXPECT_EQ(file->deviceControl(0x222000, nullptr, 0, nullptr, 0, nullptr), STATUS_DEVICE_BUSY);
    file.reset();
}

// Removal finishes under the running clock even though the control pipe never answers.
TEST_F(CorvudslTest, RemovalDuringAHangingTransferIsBounded)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    ASSERT_EQ(TVEXUDSL_StartReceive(d), STATUS_SUCCESS);
    m->injectFault(0, sim::SimModem::Fault::Hang);
    PDEVICE_OBJECT pdo = TVEXUSB_Ext(d)->Pdo;
    // A hanging control pipe does not hold the removal up: a device being
    // removed is sent no unconfigure request.
    NTSTATUS s = whileClockRuns([&] { return kernel::pnpRemove(pdo); });
    EXPECT_EQ(s, STATUS_SUCCESS);
    EXPECT_EQ(fdo(1), nullptr);
    m->injectFault(0, sim::SimModem::Fault::None);
}

// The bus ignores cancel, so removal returns within its bounds while the configuration tree stays
// allocated for the held transfer.
TEST_F(CorvudslTest, RemovalWhileTheBusKeepsATransferEndsAtItsBoundAndFreesAllLater)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    ASSERT_EQ(TVEXUDSL_StartReceive(d), STATUS_SUCCESS);
    ASSERT_EQ(m->pending(sim::kEpRxBulk), 1);
    // The reader's transfer is not given back when cancelled: the reader's
    // stop and the wait for the device's requests both end at their bounds.
    m->setCancelIgnored(true);
    PDEVICE_OBJECT pdo = TVEXUSB_Ext(d)->Pdo;
    NTSTATUS s = whileClockRuns([&] { return kernel::pnpRemove(pdo); });
    EXPECT_EQ(s, STATUS_SUCCESS);
    EXPECT_EQ(fdo(1), nullptr);
    EXPECT_TRUE(kernel::symbolicLinks().empty());
    EXPECT_GT(kernel::outstandingBlocks(TVEXUSB_TAG_GENERAL), 0); // the tree waits for the transfer
    // When the bus at last hands it back, the reader and the tree go with it.
    m->setCancelIgnored(false);
    EXPECT_TRUE(m->feed(sim::kEpRxBulk, {1}));
    // The completion's cleanup runs from queued work, so the pool counts are read only after
    // drainQueues.
    kernel::drainQueues();
    EXPECT_EQ(kernel::outstandingBlocks(TVEXUSB_TAG_STREAM), 0);
    EXPECT_EQ(kernel::outstandingBlocks(TVEXUSB_TAG_GENERAL), 0);
}

// The modem's control pipe hangs from the moment it is plugged. Start fails with STATUS_IO_TIMEOUT
// after at least the default wait and leaves the modem unconfigured.
TEST_F(CorvudslTest, StartOnAControlPipeThatNeverAnswersFailsAtItsBound)
{
    auto m = std::make_shared<sim::SimModem>();
    m->injectFault(0, sim::SimModem::Fault::Hang);
    ULONGLONG elapsed = 0;
    whileClockRuns(
        [&] {
            m_backend.plug(m);
            m_bus->waitIdle();
            return STATUS_SUCCESS;
        },
        &elapsed);
    EXPECT_EQ(m_bus->lastStartStatus(), STATUS_IO_TIMEOUT);
    EXPECT_GE(elapsed, ULONGLONG(TVEXUSB_DEFAULT_WAIT / 10000));
    // The failed start ran the stop path: no tree, no configuration.
    EXPECT_EQ(m->configuration(), 0);
    // The test does not require the device object to survive a failed start; if it does, it must
    // show as stopped with no configuration tree.
    if (PDEVICE_OBJECT d = fdo(1)) {
        EXPECT_TRUE(TVEXUSB_Ext(d)->NotStarted);
        EXPECT_EQ(TVEXUSB_Ext(d)->Configurations, nullptr);
    }
    m->injectFault(0, sim::SimModem::Fault::None);
}

// A bus driver that keeps the capabilities request until the test answers it.
PIRP g_heldCapabilities = nullptr;

// Stands in for a bus driver's Plug and Play dispatch. It keeps the capabilities query pending and
// completes every other request at once with success.
NTSTATUS holdingBusPnp(PDEVICE_OBJECT, PIRP irp)
{
    if (IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_QUERY_CAPABILITIES) {
        IoMarkIrpPending(irp); // no cancel routine: a cancel changes nothing
        g_heldCapabilities = irp;
        return STATUS_PENDING;
    }
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

// AddDevice queries capabilities from a bus that holds the request. AddDevice fails with
// STATUS_IO_TIMEOUT and leaves no device or link. The capabilities record stays in pool until the
// bus completes the request, and the bus's late write lands in that record, which is then freed.
TEST_F(CorvudslTest, ABusThatAnswersCapabilitiesTooLateFailsAddDeviceAndWritesOnlyThePool)
{
    PDRIVER_OBJECT bus = kernel::createDriverObject("holdingbus");
    bus->MajorFunction[IRP_MJ_PNP] = holdingBusPnp;
    PDEVICE_OBJECT pdo = nullptr;
    ASSERT_EQ(IoCreateDevice(bus, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &pdo), STATUS_SUCCESS);
    // IoCreateDevice leaves DO_DEVICE_INITIALIZING set, and a device that others attach to must
    // have it cleared.
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    // This PDO does not come through plug(), so its driver key is set by hand.
    kernel::setDriverKeyPath(pdo, std::string(kClassKey) + kNetClass + "\\0042");
    g_heldCapabilities = nullptr;
    NTSTATUS s = whileClockRuns([&] { return kernel::pnpAddAndStart(m_driver, pdo); });
    EXPECT_EQ(s, STATUS_IO_TIMEOUT);
    EXPECT_EQ(m_driver->DeviceObject, nullptr);
    EXPECT_TRUE(kernel::symbolicLinks().empty());
    ASSERT_NE(g_heldCapabilities, nullptr);
    EXPECT_GT(kernel::outstandingBlocks(TVEXUSB_TAG_GENERAL), 0); // the record the bus still holds
    // The bus answers at last: into the driver's record, which then goes
    // with the request.
    PIO_STACK_LOCATION loc = IoGetCurrentIrpStackLocation(g_heldCapabilities);
    loc->Parameters.DeviceCapabilities.Capabilities->DeviceState[PowerSystemSleeping1] = PowerDeviceD2;
    g_heldCapabilities->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(g_heldCapabilities, IO_NO_INCREMENT);
    g_heldCapabilities = nullptr;
    EXPECT_EQ(kernel::outstandingBlocks(TVEXUSB_TAG_GENERAL), 0);
    IoDeleteDevice(pdo);
    kernel::deleteDriverObject(bus);
}

// The first general allocation fails. Start reports STATUS_INSUFFICIENT_RESOURCES and leaves no
// device, no link and no device object on the driver. A second modem then takes the first default
// name, since no instance number was used.
TEST_F(CorvudslTest, OutOfPoolAtAddDeviceLeavesNothingBehind)
{
    kernel::failPoolAllocations(TVEXUSB_TAG_GENERAL, 0);
    auto m = plug();
    kernel::failPoolAllocations(TVEXUSB_TAG_GENERAL, -1);
    EXPECT_EQ(m_bus->lastStartStatus(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(fdo(1), nullptr);
    EXPECT_TRUE(kernel::symbolicLinks().empty());
    EXPECT_EQ(m_driver->DeviceObject, nullptr);
    // The next plug works.
    auto m2 = plug("0030A1B2C3D9");
    EXPECT_NE(fdo(1), nullptr);
}

// The bus reports D2 for the sleeping states. Entering S3 takes the device to D2, and waking
// brings it back to D0, which needs the clock. Shutdown removes the device and unconfigures it,
// and later requests are refused.
TEST_F(CorvudslTest, SystemSleepTakesTheDeviceToItsSleepStateAndShutdownRemovesIt)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    auto *ext = TVEXUSB_Ext(d);
    // The bus reports D2 for S1 to S3; the last such one is the sleep state.
    EXPECT_EQ(ext->SleepPower, PowerDeviceD2);
    PDEVICE_OBJECT pdo = ext->Pdo;
    EXPECT_EQ(kernel::pnpSetSystemPower(pdo, PowerSystemSleeping3), STATUS_SUCCESS);
    kernel::drainQueues();
    EXPECT_EQ(ext->SystemPower, PowerSystemSleeping3);
    EXPECT_EQ(state(d)->PowerState, PowerDeviceD2);
    EXPECT_EQ(whileClockRuns([&] {
                  NTSTATUS s = kernel::pnpSetSystemPower(pdo, PowerSystemWorking);
                  kernel::drainQueues();
                  return s;
              }),
              STATUS_SUCCESS);
    EXPECT_EQ(state(d)->PowerState, PowerDeviceD0);
    EXPECT_EQ(kernel::pnpSetSystemPower(pdo, PowerSystemShutdown), STATUS_SUCCESS);
    kernel::drainQueues();
    EXPECT_TRUE(ext->Removed);
    EXPECT_EQ(m->configuration(), 0); // stopped: unconfigured; nothing is sent after
    UCHAR buf[18];
    EXPECT_EQ(TVEXUSB_GetDescriptor(d, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, buf, 18, nullptr), STATUS_DEVICE_BUSY);
}

// The capabilities the bus reports are changed on their way up: surprise removal is allowed, each
// sleeping state maps to D3, and the working state stays D0.
TEST_F(CorvudslTest, CapabilitiesGoingUpAllowSurpriseRemovalAndSleepInD3)
{
    auto m = plug();
    DEVICE_CAPABILITIES caps;
    std::memset(&caps, 0, sizeof(caps));
    caps.Size = USHORT(sizeof(caps));
    caps.Version = 1;
    EXPECT_EQ(kernel::pnpSendRequest(TVEXUSB_Ext(fdo(1))->Pdo, IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES,
                                     [&](PIO_STACK_LOCATION loc) {
                                         loc->Parameters.DeviceCapabilities.Capabilities = &caps;
                                     }),
              STATUS_SUCCESS);
    EXPECT_EQ(caps.SurpriseRemovalOK, 1u);
    for (int sys : {PowerSystemSleeping1, PowerSystemSleeping2, PowerSystemSleeping3})
        EXPECT_EQ(caps.DeviceState[sys], PowerDeviceD3) << sys; // the bus said D2
    EXPECT_EQ(caps.DeviceState[PowerSystemWorking], PowerDeviceD0);
}

// The asynchronous unstall clears the halt on endpoint 0x80 before calling back. The callback
// records the clear count at the moment it runs.
TEST_F(CorvudslTest, AsynchronousUnstallReportsAfterClearingTheHalt)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    m->injectFault(0, sim::SimModem::Fault::Stall);
    struct Result {
        std::atomic<NTSTATUS> status{STATUS_PENDING};
        std::atomic<int> clearsSeen{-1};
        sim::SimModem *modem;
    } r;
    r.modem = m.get();
    int before = m->haltClears(0x80);
    URB urb;
    UCHAR buf[4];
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_REQUEST),
                          USBD_TRANSFER_DIRECTION_IN, 0, 0x12, 9, 0, buf, 4);
    TVEXUSB_CallUSBD_UnStall_Async(
        d, &urb,
        [](PDEVICE_OBJECT, PURB, NTSTATUS st, ULONG_PTR, PVOID ctx) {
            auto *res = static_cast<Result *>(ctx);
            res->clearsSeen = res->modem->haltClears(0x80);
            res->status = st;
        },
        &r);
    kernel::drainQueues();
    EXPECT_FALSE(NT_SUCCESS(r.status.load()));
    EXPECT_EQ(r.clearsSeen, before + 1); // cleared before the report
}

// Stopping a two-transfer stream whose transfers the bus never returns ends with STATUS_IO_TIMEOUT
// after at least the default wait, and the stream's pool stays allocated. Once the transfers come
// back, nothing is delivered or sent again and the pool is freed.
TEST_F(CorvudslTest, StoppingAStreamTheBusNeverGivesBackEndsAtItsBound)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    TVEXUSB_Pipe *pipe = TVEXUSB_FindPipe(d, sim::kEpRxBulk);
    TVEXUSB_Stream *stream = nullptr;
    std::atomic<int> delivered{0};
    ASSERT_EQ(TVEXUSB_StartBulkStream(
                  d, [](PDEVICE_OBJECT, PUCHAR, ULONG, PVOID c) { ++*static_cast<std::atomic<int> *>(c); },
                  pipe, 64, 2, &stream, &delivered),
              STATUS_SUCCESS);
    m->setCancelIgnored(true);
    ULONGLONG elapsed = 0;
    NTSTATUS s = whileClockRuns([&] { return TVEXUSB_StopBulkStream(d, stream); }, &elapsed);
    EXPECT_EQ(s, STATUS_IO_TIMEOUT);
    EXPECT_GE(elapsed, ULONGLONG(TVEXUSB_DEFAULT_WAIT / 10000));
    EXPECT_GT(kernel::outstandingBlocks(TVEXUSB_TAG_STREAM), 0);
    // When the bus at last hands the transfers back, the stream frees itself
    // and delivers nothing more.
    m->setCancelIgnored(false);
    EXPECT_TRUE(m->feed(sim::kEpRxBulk, {1}));
    EXPECT_TRUE(m->feed(sim::kEpRxBulk, {2}));
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(kernel::outstandingBlocks(TVEXUSB_TAG_STREAM), 0);
    EXPECT_EQ(m->pending(sim::kEpRxBulk), 0);
}

// All 31 transfers complete while the first buffer is being delivered. The thirty that arrive
// during that delivery only mark their slots. The single walker then delivers them in slot order 0
// to 30 without entering the sink again, and sends every transfer out once more.
TEST_F(CorvudslTest, ThirtyOneTransfersCompletingTogetherAreDeliveredInSlotOrder)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    TVEXUSB_Pipe *pipe = TVEXUSB_FindPipe(d, sim::kEpRxBulk);
    struct Sink {
        sim::SimModem *modem;
        std::vector<UCHAR> order;
        bool fedRest = false;
        bool inside = false;
        int reentered = 0;
    } sink{m.get(), {}, false, false, 0};
    TVEXUSB_Stream *stream = nullptr;
    ASSERT_EQ(TVEXUSB_StartBulkStream(
                  d,
                  [](PDEVICE_OBJECT, PUCHAR buffer, ULONG, PVOID c) {
                      auto *k = static_cast<Sink *>(c);
                      if (k->inside)
                          ++k->reentered; // a second walker would deliver from in here
                      k->inside = true;
                      k->order.push_back(buffer[0]);
                      if (!k->fedRest) {
                          // While the first buffer is being delivered the other
                          // thirty transfers complete: they only mark their slots.
                          k->fedRest = true;
                          for (UCHAR i = 1; i < 31; ++i)
                              k->modem->feed(sim::kEpRxBulk, {i});
                      }
                      k->inside = false;
                  },
                  pipe, 64, 31, &stream, &sink),
              STATUS_SUCCESS);
    EXPECT_EQ(m->pending(sim::kEpRxBulk), 31);
    // Feeds fill the queued transfers in the order they were sent, so transfer i carries byte i.
    ASSERT_TRUE(m->feed(sim::kEpRxBulk, {0}));
    ASSERT_EQ(sink.order.size(), 31u);
    EXPECT_EQ(sink.reentered, 0);
    for (UCHAR i = 0; i < 31; ++i)
        EXPECT_EQ(sink.order[i], i);
    EXPECT_EQ(m->pending(sim::kEpRxBulk), 31);
    EXPECT_EQ(TVEXUSB_StopBulkStream(d, stream), STATUS_SUCCESS);
}

// 300 rounds each with one and with four transfers, with a thread feeding the pipe the whole time.
// Every stop must succeed with no transfer queued and Streaming cleared, and no stream pool may
// remain at the end.
TEST_F(CorvudslTest, StreamsStopCleanlyWhileTheirTransfersKeepCompleting)
{
    // A stop that meets a transfer between its completion and its next
    // sending must wait for it rather than free the stream under it.
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    TVEXUSB_Pipe *pipe = TVEXUSB_FindPipe(d, sim::kEpRxBulk);
    for (ULONG transfers : {1u, 4u}) {
        for (int round = 0; round < 300; ++round) {
            TVEXUSB_Stream *stream = nullptr;
            std::atomic<int> delivered{0};
            ASSERT_EQ(TVEXUSB_StartBulkStream(
                          d, [](PDEVICE_OBJECT, PUCHAR, ULONG, PVOID c) { ++*static_cast<std::atomic<int> *>(c); },
                          pipe, 64, transfers, &stream, &delivered),
                      STATUS_SUCCESS);
            std::atomic<bool> stopped{false};
            std::thread feeder([&] {
                while (!stopped)
                    m->feed(sim::kEpRxBulk, {1});
            });
            // More than three deliveries show the stream is cycling before the stop arrives.
            ASSERT_TRUE(eventually([&] { return delivered > 3; }));
            EXPECT_EQ(TVEXUSB_StopBulkStream(d, stream), STATUS_SUCCESS);
            stopped = true;
            feeder.join();
            ASSERT_EQ(m->pending(sim::kEpRxBulk), 0) << transfers << " transfers, round " << round;
            ASSERT_FALSE(pipe->Streaming);
        }
    }
    EXPECT_EQ(kernel::outstandingBlocks(TVEXUSB_TAG_STREAM), 0);
}

// Runs without the fixture, on its own manual-clock kernel. A class descriptor with a wrong
// CloseMagic or OpenMagic is refused with STATUS_OBJECT_TYPE_MISMATCH, and with the system version
// set to 0 the real DriverEntry fails to load.
TEST(CorvudslEntry, WrongMagicsOrAMissingHelperStopTheLoad)
{
    kestrel_test::TempRoot root;
    kernel::startup(std::make_unique<kernel::ManualClock>());
    TVEXUSB_ClassDescriptor bad = TVEXUDSL_ClassDescriptor;
    bad.CloseMagic = 0;
    PDRIVER_OBJECT drv = kernel::createDriverObject("bad");
    EXPECT_EQ(TVEXUSB_DriverEntry(&bad, drv, nullptr), STATUS_OBJECT_TYPE_MISMATCH);
    bad = TVEXUDSL_ClassDescriptor;
    bad.OpenMagic = 1;
    EXPECT_EQ(TVEXUSB_DriverEntry(&bad, drv, nullptr), STATUS_OBJECT_TYPE_MISMATCH);
    kernel::deleteDriverObject(drv);
    TVEXWH_SetSystemVersion(0);
    NTSTATUS s;
    EXPECT_EQ(kernel::loadDriver(DriverEntry, "corvudsl", &s), nullptr);
    EXPECT_FALSE(NT_SUCCESS(s));
    TVEXWH_SetSystemVersion(3);
    kernel::shutdown();
}

// Loaded as on an older system, the data interface's first setting shows a single endpoint at
// 0x8F. Interface 0's first pipe has bInterval 2, and the device object is not power-pageable.
TEST_F(CorvudslTest, OlderSystemsNormaliseTheConfigurationAndShowTheMadeUpEndpoint)
{
    reloadAsOlderSystem();
    if (HasFatalFailure())
        return;
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    ASSERT_NE(d, nullptr);
    TVEXUSB_Interface *data = TVEXUSB_FindInterface(d, 1);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->Settings[0].EndpointCount, 1u);
    EXPECT_EQ(data->Settings[0].Pipes[0].Descriptor.bEndpointAddress, 0x8F);
    EXPECT_EQ(TVEXUSB_FindInterface(d, 0)->Settings[0].Pipes[0].Descriptor.bInterval, 2);
    EXPECT_EQ(d->Flags & DO_POWER_PAGABLE, 0u);
}

// On an older system, Plug and Play minor 23 with a device state changes device power, and minor
// 24 is refused. System power requests map S1 and S2 to D2, S3 and hibernate to D3, and working to
// D0; an unspecified state is rejected and leaves the device state unchanged.
TEST_F(CorvudslTest, OlderSystemsTakeDevicePowerThroughPlugAndPlayAndMapSystemStates)
{
    reloadAsOlderSystem();
    if (HasFatalFailure())
        return;
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    ASSERT_NE(d, nullptr);
    auto *ext = TVEXUSB_Ext(d);
    PDEVICE_OBJECT pdo = ext->Pdo;
    auto devicePower = [&](DEVICE_POWER_STATE state) {
        return kernel::pnpSendRequest(pdo, IRP_MJ_PNP, 23, [&](PIO_STACK_LOCATION loc) {
            loc->Parameters.Power.Type = DevicePowerState;
            loc->Parameters.Power.State.DeviceState = state;
        });
    };
    // Plug and Play minor function 23 with a device state is a device power change.
    EXPECT_EQ(devicePower(PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_EQ(state(d)->PowerState, PowerDeviceD3);
    EXPECT_EQ(ext->DevicePower, PowerDeviceD3);
    // The return to D0 talks to the modem, so it runs under the clock.
    EXPECT_EQ(whileClockRuns([&] { return devicePower(PowerDeviceD0); }), STATUS_SUCCESS);
    EXPECT_EQ(state(d)->PowerState, PowerDeviceD0);
    EXPECT_EQ(kernel::pnpSendRequest(pdo, IRP_MJ_PNP, 24), STATUS_DEVICE_BUSY);

    // The simpler power handler: system states map to device states.
    auto systemPower = [&](UCHAR minor, SYSTEM_POWER_STATE sys) {
        return kernel::pnpSendRequest(pdo, IRP_MJ_POWER, minor, [&](PIO_STACK_LOCATION loc) {
            loc->Parameters.Power.Type = SystemPowerState;
            loc->Parameters.Power.State.SystemState = sys;
        });
    };
    struct Case {
        SYSTEM_POWER_STATE system;
        NTSTATUS status;
        DEVICE_POWER_STATE device;
    } cases[] = {
        {PowerSystemSleeping1, STATUS_SUCCESS, PowerDeviceD2},
        {PowerSystemSleeping2, STATUS_SUCCESS, PowerDeviceD2},
        {PowerSystemSleeping3, STATUS_SUCCESS, PowerDeviceD3},
        {PowerSystemHibernate, STATUS_SUCCESS, PowerDeviceD3},
        {PowerSystemWorking, STATUS_SUCCESS, PowerDeviceD0},
        {PowerSystemUnspecified, STATUS_INVALID_PARAMETER, PowerDeviceD0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(whileClockRuns([&] { return systemPower(IRP_MN_SET_POWER, c.system); }), c.status) << c.system;
        EXPECT_EQ(ext->DevicePower, c.device) << c.system;
    }
    // While a file is open only the working state is accepted.
    NTSTATUS s;
    auto file = kernel::File::open("\\DosDevices\\CORVUDSL1", &s);
    ASSERT_TRUE(file);
    EXPECT_EQ(systemPower(IRP_MN_QUERY_POWER, PowerSystemSleeping3), STATUS_DEVICE_BUSY);
    EXPECT_EQ(systemPower(IRP_MN_SET_POWER, PowerSystemSleeping1), STATUS_DEVICE_BUSY);
    EXPECT_EQ(ext->DevicePower, PowerDeviceD0);
    EXPECT_EQ(systemPower(IRP_MN_SET_POWER, PowerSystemWorking), STATUS_SUCCESS);
}

} // namespace
