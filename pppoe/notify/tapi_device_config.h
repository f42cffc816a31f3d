#pragma once
// The device configuration that the PPP over Ethernet protocol exchanges as
// the configuration of each of its TAPI lines (class "tapi/line"), and the
// adapter settings that the pages edit next to it.
#include "platform/win32/windef.h"

#include <array>

constexpr DWORD kTapiDeviceConfigSize = 168;
constexpr DWORD kDefaultMtu = 1492; // what an MTU of 0 means
constexpr DWORD kMinMtu = 576;
constexpr DWORD kMaxWanEndPoints = 10;

// Event logging bits.
constexpr DWORD kLogInformational = 0x1;
constexpr DWORD kLogWarnings = 0x2;
constexpr DWORD kLogErrors = 0x4;

struct TapiDeviceConfig
{
    char signature[4] = {'N', 'X', 'P', 'E'};
    BYTE versionMajor = 0;
    BYTE versionMinor = 98;
    BYTE spare1[6] = {};
    DWORD eventLogging = kLogInformational | kLogWarnings | kLogErrors;
    DWORD limitTcpMss = 1;
    DWORD currentLinkSpeed = 0; // as the protocol reports it, 100 bit/s units
    DWORD linkSpeed = 0;        // 0: the adapter's own; else 100 bit/s units
    DWORD mtu = 0;              // in effect; 0 means 1492
    DWORD wanEndPoints = 1;     // in effect
    BYTE spare2[132] = {};

    // The block as it travels: little-endian, 168 bytes.
    std::array<BYTE, kTapiDeviceConfigSize> toBytes() const;
    // Takes the first 168 bytes of data; false (and nothing changed) when
    // there are fewer or the signature is missing.
    bool fromBytes(const BYTE *data, DWORD size);
    // The signature and version 0.98 at the start of data (size bytes).
    static bool hasSignature(const BYTE *data, DWORD size);
    static bool hasSignatureAndVersion(const BYTE *data, DWORD size);
};

// One adapter's settings: the block, and the MTU (0 means 1492) and number of
// WAN endpoints that the user configured, which take effect after a restart.
struct CAdapterSettings
{
    TapiDeviceConfig block;
    DWORD configuredMtu = 0;
    DWORD configuredWanEndPoints = 1;
};

// What the pages store for what the user typed or ticked.
DWORD mtuFromPage(bool overrideTicked, DWORD typed);
DWORD wanEndPointsFromPage(DWORD typed);
DWORD linkSpeedFromPage(bool ticked, DWORD typedKbps);
DWORD eventLoggingFromPage(bool informational, bool warnings, bool errors);
