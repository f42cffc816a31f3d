// Lines and their device configuration, seen through TAPI 2 and TAPI 3.
#include "platform/tapi/tapi.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_root.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class TapiTest : public kestrel_test::TempRootTest
{
protected:
    // Expects the provider call to succeed without stopping the test, and returns the new id, or 0
    // if the call failed.
    DWORD addLine(const std::string &name, const std::string &providerInfo)
    {
        DWORD id = 0;
        EXPECT_EQ(TapiProviderAddLine(name.c_str(), reinterpret_cast<const BYTE *>(providerInfo.data()),
                                      DWORD(providerInfo.size()), &id),
                  0);
        return id;
    }
};

TEST_F(TapiTest, DevCapsCarryTheProviderInformationOrSayHowMuchRoomIsNeeded)
{
    // The provider information contains a NUL, so its length is given explicitly and every byte
    // after the NUL must come back too.
    const std::string info("PPPoE\0Intel PRO/1000", 20);
    const DWORD id = addLine("Intel PRO/1000 Line 0", info);
    HLINEAPP app = nullptr;
    DWORD devices = 0, version = TAPI_VERSION3_0;
    ASSERT_EQ(lineInitializeEx(&app, nullptr, nullptr, "test", &devices, &version, nullptr), 0);
    // The reported device count is one past the highest id.
    EXPECT_EQ(devices, id + 1);
    DWORD negotiated = 0;
    // A range reaching past 3.0 is clipped down to 3.0.
    EXPECT_EQ(lineNegotiateAPIVersion(app, id, TAPI_VERSION1_0, 0x00040000, &negotiated, nullptr), 0);
    EXPECT_EQ(negotiated, TAPI_VERSION3_0);
    // A range that starts above 3.0 shares nothing with what the code offers.
    EXPECT_EQ(lineNegotiateAPIVersion(app, id, 0x00040000, 0x00050000, &negotiated, nullptr),
              LINEERR_INCOMPATIBLEAPIVERSION);
    // A line id that was never added is refused before versions are compared.
    EXPECT_EQ(lineNegotiateAPIVersion(app, id + 5, TAPI_VERSION1_0, TAPI_VERSION3_0, &negotiated, nullptr),
              LINEERR_BADDEVICEID);

    // A record with room for only the fixed part still succeeds. It reports the size it needs and
    // returns no provider information.
    LINEDEVCAPS small{};
    small.dwTotalSize = sizeof small;
    ASSERT_EQ(lineGetDevCaps(app, id, negotiated, 0, &small), 0);
    EXPECT_GT(small.dwNeededSize, small.dwTotalSize);
    EXPECT_EQ(small.dwProviderInfoSize, 0u);

    // The second call uses a buffer of exactly the reported size, which is enough to receive the
    // provider information.
    std::vector<BYTE> buffer(small.dwNeededSize);
    auto *caps = reinterpret_cast<LINEDEVCAPS *>(buffer.data());
    caps->dwTotalSize = DWORD(buffer.size());
    ASSERT_EQ(lineGetDevCaps(app, id, negotiated, 0, caps), 0);
    ASSERT_EQ(caps->dwProviderInfoSize, info.size());
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer.data() + caps->dwProviderInfoOffset), info.size()), info);
    EXPECT_EQ(lineShutdown(app), 0);
    // A shut-down handle is no longer known, so shutting it down again fails.
    EXPECT_EQ(lineShutdown(app), LINEERR_INVALAPPHANDLE);
}

TEST_F(TapiTest, ConfigurationWrittenThroughOneApiIsReadThroughTheOther)
{
    // Two lines are added; only the first gets a configuration, so the second shows the empty
    // case.
    const DWORD first = addLine("Adapter A Line 0", std::string("P\0Adapter A", 11));
    addLine("Adapter B Line 0", std::string("P\0Adapter B", 11));
    const std::vector<BYTE> config = {'N', 'X', 'P', 'E', 0, 98, 1, 2, 3};
    ASSERT_EQ(lineSetDevConfigA(first, config.data(), DWORD(config.size()), "tapi/line"), 0);
    // Any device class other than tapi/line is refused, even for a line that exists.
    EXPECT_EQ(lineSetDevConfigA(first, config.data(), DWORD(config.size()), "comm/datamodem"), LINEERR_INVALDEVICECLASS);

    ComPtr<ITTAPI> tapi;
    ASSERT_EQ(TapiCreateObject(tapi.put()), S_OK);
    ComPtr<IEnumAddress> addresses;
    // Enumeration before Initialize fails and leaves the output null.
    EXPECT_EQ(tapi->EnumerateAddresses(addresses.put()), E_UNEXPECTED) << "not initialized";
    ASSERT_EQ(tapi->Initialize(), S_OK);
    ASSERT_EQ(tapi->EnumerateAddresses(addresses.put()), S_OK);
    std::vector<std::string> names;
    for (;;) {
        ComPtr<ITAddress> address;
        // One address at a time; the loop ends at the first result other than S_OK.
        if (addresses->Next(1, address.put(), nullptr) != S_OK)
            break;
        LPSTR name = nullptr;
        ASSERT_EQ(address->get_AddressName(&name), S_OK);
        names.push_back(name);
        CoTaskMemFree(name);
        ComPtr<ITLegacyAddressMediaControl> media;
        ASSERT_EQ(address.as(&media), S_OK);
        DWORD size = 0;
        BYTE *data = nullptr;
        ASSERT_EQ(media->GetDevConfig("tapi/line", &size, &data), S_OK);
        if (names.back() == "Adapter A Line 0") {
            EXPECT_EQ(std::vector<BYTE>(data, data + size), config);
            // A 7-byte replacement is written through TAPI 3 here and read back through TAPI 2
            // after the loop.
            BYTE replacement[] = {'N', 'X', 'P', 'E', 0, 98, 9};
            EXPECT_EQ(media->SetDevConfig("tapi/line", sizeof replacement, replacement), S_OK);
        } else {
            EXPECT_EQ(size, 0u) << "no configuration yet";
        }
        CoTaskMemFree(data);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Adapter A Line 0", "Adapter B Line 0"}));
    tapi->Shutdown();

    // This buffer is 4 bytes past the fixed part, while the stored configuration is 7 bytes, so
    // the first call can only report the size it needs.
    std::vector<BYTE> buffer(sizeof(VARSTRING) + 4);
    auto *answer = reinterpret_cast<VARSTRING *>(buffer.data());
    answer->dwTotalSize = DWORD(buffer.size());
    ASSERT_EQ(lineGetDevConfigA(first, answer, "tapi/line"), 0);
    EXPECT_EQ(answer->dwNeededSize, sizeof(VARSTRING) + 7) << "too small: the needed size only";
    EXPECT_EQ(answer->dwStringSize, 0u);
    buffer.resize(answer->dwNeededSize);
    answer = reinterpret_cast<VARSTRING *>(buffer.data());
    answer->dwTotalSize = DWORD(buffer.size());
    ASSERT_EQ(lineGetDevConfigA(first, answer, "tapi/line"), 0);
    EXPECT_EQ(answer->dwStringFormat, STRINGFORMAT_BINARY);
    ASSERT_EQ(answer->dwStringSize, 7u);
    // The last byte of the replacement is 9, showing that the value written through TAPI 3 is the
    // one stored.
    EXPECT_EQ(buffer[answer->dwStringOffset + 6], 9);
}

TEST_F(TapiTest, RemovedLinesAreGone)
{
    // An empty provider information string still makes a valid line.
    const DWORD id = addLine("X Line 0", "");
    EXPECT_EQ(TapiProviderRemoveLine(id), 0);
    // After removal the id is unknown to both the provider side and the line functions.
    EXPECT_EQ(TapiProviderRemoveLine(id), LINEERR_BADDEVICEID);
    BYTE b = 0;
    EXPECT_EQ(lineSetDevConfigA(id, &b, 1, "tapi/line"), LINEERR_BADDEVICEID);
}

} // namespace
