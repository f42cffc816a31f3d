// Byte layout of the device configuration and the limits of the settings.
#include "pppoe/notify/tapi_device_config.h"

#include <cstring>

namespace {

void putDword(BYTE *at, DWORD value)
{
    // Little-endian whatever the host order; for example 1492 (0x5D4) becomes D4 05 00 00.
    for (int i = 0; i < 4; ++i)
        at[i] = BYTE(value >> (8 * i));
}

DWORD getDword(const BYTE *at)
{
    return DWORD(at[0]) | DWORD(at[1]) << 8 | DWORD(at[2]) << 16 | DWORD(at[3]) << 24;
}

} // namespace

std::array<BYTE, kTapiDeviceConfigSize> TapiDeviceConfig::toBytes() const
{
    // Offsets: signature at 0, version at 4 and 5, six spare bytes, six DWORDs from 12 to 35, then
    // 132 spare bytes, for 168 bytes in all.
    std::array<BYTE, kTapiDeviceConfigSize> b{};
    std::memcpy(&b[0], signature, 4);
    b[4] = versionMajor;
    b[5] = versionMinor;
    std::memcpy(&b[6], spare1, sizeof spare1);
    putDword(&b[12], eventLogging);
    putDword(&b[16], limitTcpMss);
    putDword(&b[20], currentLinkSpeed);
    putDword(&b[24], linkSpeed);
    putDword(&b[28], mtu);
    putDword(&b[32], wanEndPoints);
    std::memcpy(&b[36], spare2, sizeof spare2);
    return b;
}

bool TapiDeviceConfig::hasSignature(const BYTE *data, DWORD size)
{
    // Requires the whole 168 bytes but checks only the signature, not the version.
    return data && size >= kTapiDeviceConfigSize && std::memcmp(data, "NXPE", 4) == 0;
}

bool TapiDeviceConfig::hasSignatureAndVersion(const BYTE *data, DWORD size)
{
    return hasSignature(data, size) && data[4] == 0 && data[5] == 98;
}

bool TapiDeviceConfig::fromBytes(const BYTE *b, DWORD size)
{
    // The version is not checked here; callers that care use hasSignatureAndVersion first.
    if (!hasSignature(b, size))
        return false;
    std::memcpy(signature, &b[0], 4);
    versionMajor = b[4];
    versionMinor = b[5];
    std::memcpy(spare1, &b[6], sizeof spare1);
    eventLogging = getDword(&b[12]);
    limitTcpMss = getDword(&b[16]);
    currentLinkSpeed = getDword(&b[20]);
    linkSpeed = getDword(&b[24]);
    mtu = getDword(&b[28]);
    wanEndPoints = getDword(&b[32]);
    std::memcpy(spare2, &b[36], sizeof spare2);
    return true;
}

DWORD mtuFromPage(bool overrideTicked, DWORD typed)
{
    // Typed values of 1492 or more store 0, which already means 1492.
    if (!overrideTicked || typed >= kDefaultMtu)
        return 0;
    return typed < kMinMtu ? kMinMtu : typed;
}

DWORD wanEndPointsFromPage(DWORD typed)
{
    // For example, 0 becomes 1 and 25 becomes 10.
    if (typed == 0)
        return 1;
    return typed > kMaxWanEndPoints ? kMaxWanEndPoints : typed;
}

DWORD linkSpeedFromPage(bool ticked, DWORD typedKbps)
{
    if (!ticked)
        return 0;
    // kbit/s to 100 bit/s units; a number too large for the field stays at its top.
    return typedKbps > 0xFFFFFFFFu / 10 ? 0xFFFFFFFFu : typedKbps * 10;
}

DWORD eventLoggingFromPage(bool informational, bool warnings, bool errors)
{
    // For example, all three ticked gives 7.
    return (informational ? kLogInformational : 0) | (warnings ? kLogWarnings : 0) | (errors ? kLogErrors : 0);
}
