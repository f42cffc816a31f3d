// Device errors and the reading of the router's INFO text, without a network.
#include <gtest/gtest.h>

#include "setupwiz/device/device.h"
#include "setupwiz/device/deviceexception.h"
#include "tests/support/mutate.h"

using namespace setupwiz;

namespace {

TEST(DeviceException, MdapCausesMapToDeviceCodes)
{
    // Only code 201 is remapped by its cause. For example, 201/104 becomes 206 and 201/106 becomes
    // 208, but 207/104 keeps 207. Causes outside the listed ones fall to 200, or to 201 when the
    // cause is 0, and all of them get the undocumented description.
    struct Case { int code, cause, mapped; const char *description; };
    const Case cases[] = {
        {201, 100, 205, "205: Internal host error"}, {201, 101, 204, "204: Communication error"},
        {201, 102, 204, "204: Communication error"}, {201, 103, 205, "205: Internal host error"},
        {201, 104, 206, "206: Authentication failed"}, {201, 105, 205, "205: Internal host error"},
        {201, 106, 208, "208: Not Supported"},       {201, 114, 202, "202: File name raised error on target"},
        {201, 120, 202, "202: File name raised error on target"}, {201, 107, 203, "203: System error on target"},
        {201, 125, 203, "203: System error on target"}, {201, 126, 200, "xxx: Undocumented error condition"},
        {201, 99, 200, "xxx: Undocumented error condition"}, {201, 0, 201, "xxx: Undocumented error condition"},
        {207, 104, 207, "207: Command failed"},
    };
    for (const Case &c : cases) {
        const CDeviceException e(c.code, "text", c.cause);
        // The code/cause pair in the message names the failing row, because every row runs in one
        // test.
        EXPECT_EQ(e.GetCode(), c.mapped) << c.code << "/" << c.cause;
        EXPECT_EQ(e.GetDescription(), c.description) << c.code << "/" << c.cause;
        // Whatever the mapping does, the cause and text come back exactly as they were passed in.
        EXPECT_EQ(e.GetCause(), c.cause);
        EXPECT_EQ(e.GetText(), "text");
    }
}

TEST(DeviceInfo, KeysMatchWholeAtALineStart)
{
    // "X_PROD_NAME" holds "_PROD_NAME" inside it, and "_BUILDVARIANT" begins with "_BUILD", so a
    // lookup passes only if it matches a whole key at a line start. The body ends in "_UDN:" with
    // no line end.
    const std::string body = "_BUILDVARIANT:beta\r\n_BUILD:4.2.7\r\nX_PROD_NAME:wrong\r\n_PROD_NAME:Kestrel\r\n"
                             "IP_LIST:192.0.2.1;198.51.100.1;\r\n_UDN:";
    EXPECT_EQ(CDeviceImpl::InfoValue(body, "_BUILD"), "4.2.7");
    EXPECT_EQ(CDeviceImpl::InfoValue(body, "_PROD_NAME"), "Kestrel");
    // The value runs up to the CR LF and keeps its semicolons, including the trailing one.
    EXPECT_EQ(CDeviceImpl::InfoValue(body, "IP_LIST"), "192.0.2.1;198.51.100.1;");
    EXPECT_EQ(CDeviceImpl::InfoValue(body, "_UDN"), "") << "a key at the end without a line end";
    EXPECT_EQ(CDeviceImpl::InfoValue(body, "_COPYRIGHT"), "");
    // A line that holds only the key, with no colon, gives no value.
    EXPECT_EQ(CDeviceImpl::InfoValue("_BUILD\r\n", "_BUILD"), "") << "no colon";
}

// The INFO body is the router's: whatever it holds, a value is the rest of
// one line that begins with its key and a colon.
TEST(DeviceInfo, MutatedBodiesGiveWholeLinesOnly)
{
    const QByteArray seed = "_MACADDR:02:00:00:c0:ff:ee\r\n_BUILD:4.2.7\r\n_BUILDVARIANT:beta\r\n"
                            "IP_LIST:192.0.2.1;;198.51.100.1;\r\n_UDN:uuid\r\n";
    // The tokens are line ends, colons, a key, separators and a NUL byte. These pieces could make
    // a key appear inside a line or make a value span lines.
    kestrel_test::Mutator mutate(11104, kestrel_test::Mutator::tokens("\r\n", "\r", "\n", ":", "_BUILD", ";", "\0"));
    for (int round = 0; round < 20000; ++round) {
        const QByteArray bytes = mutate(seed);
        // Built with an explicit length, so NUL bytes the mutator inserts stay in the string
        // instead of cutting it short.
        const std::string body(bytes.constData(), std::size_t(bytes.size()));
        for (const char *key : {"_BUILD", "_MACADDR", "IP_LIST", "_UDN"}) {
            const std::string value = CDeviceImpl::InfoValue(body, key);
            EXPECT_EQ(value.find("\r\n"), std::string::npos) << "round " << round;
            if (value.empty())
                continue;
            // Every non-empty value must appear as "key:value" starting at offset 0 or right after
            // a CR LF somewhere in the body.
            const std::string line = std::string(key) + ":" + value;
            bool atLineStart = false;
            // Every occurrence is tried, because an earlier match can sit in the middle of a line
            // while a later one begins a line.
            for (auto at = body.find(line); at != std::string::npos && !atLineStart; at = body.find(line, at + 1))
                atLineStart = at == 0 || (at >= 2 && body.compare(at - 2, 2, "\r\n") == 0);
            EXPECT_TRUE(atLineStart) << "round " << round;
        }
    }
}

TEST(DeviceImpl, NeedsAFinder)
{
    try {
        // A null finder makes the constructor throw 205, so the FAIL line is reached only if
        // construction succeeds.
        CDeviceImpl device(nullptr, "CP1", "name", "", 11);
        FAIL() << "made without a finder";
    } catch (const CDeviceException &e) {
        EXPECT_EQ(e.GetCode(), 205);
        EXPECT_EQ(e.GetText(), "Direct contruct not allowed");
    }
}

} // namespace
