#pragma once
// Telephony line devices and their device configuration, as the TAPI 2 line
// functions and the TAPI 3 address objects offer them. The lines and each
// line's configuration of class "tapi/line" are kept in the registry layer
// (HKEY_LOCAL_MACHINE "SOFTWARE\Kestrel\Telephony\Lines\<device id>"), so
// the driver that provides the lines and the programs that configure them
// share them across processes.
#include "platform/com/com.h"

// ---- Line providers: the driver side announces its lines.

// Adds a line whose TAPI 3 address is addressName and whose TAPI 2 provider
// information is providerInfo (size bytes); gives its device id.
LONG TapiProviderAddLine(LPCSTR addressName, const BYTE *providerInfo, DWORD size, DWORD *deviceId);
LONG TapiProviderRemoveLine(DWORD deviceId);

// ---- TAPI 2 line functions.

constexpr LONG LINEERR_BADDEVICEID = LONG(0x80000002u);
constexpr LONG LINEERR_INCOMPATIBLEAPIVERSION = LONG(0x8000000Cu);
constexpr LONG LINEERR_INVALAPPHANDLE = LONG(0x80000015u);
constexpr LONG LINEERR_INVALDEVICECLASS = LONG(0x80000023u);
constexpr LONG LINEERR_INVALPOINTER = LONG(0x80000035u);
constexpr LONG LINEERR_NODEVICE = LONG(0x80000040u);
constexpr LONG LINEERR_NOMEM = LONG(0x80000044u);
constexpr LONG LINEERR_OPERATIONFAILED = LONG(0x80000048u);
constexpr LONG LINEERR_STRUCTURETOOSMALL = LONG(0x8000004Du);

constexpr DWORD STRINGFORMAT_ASCII = 1;
constexpr DWORD STRINGFORMAT_BINARY = 4;
constexpr DWORD LINEINITIALIZEEXOPTION_USEEVENT = 2;

constexpr DWORD TAPI_VERSION1_0 = 0x00010003;
constexpr DWORD TAPI_VERSION3_0 = 0x00030000;

struct LineApp;
using HLINEAPP = LineApp *;

struct LINEINITIALIZEEXPARAMS
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwOptions;
};

struct LINEEXTENSIONID
{
    DWORD dwExtensionID0, dwExtensionID1, dwExtensionID2, dwExtensionID3;
};

// A variable-sized record: the fixed part, then the variable part that the
// offsets point into (offsets count from the start of the record).
struct LINEDEVCAPS
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwProviderInfoSize;
    DWORD dwProviderInfoOffset;
    DWORD dwLineNameSize;
    DWORD dwLineNameOffset;
    DWORD dwPermanentLineID;
    DWORD dwStringFormat;
};

struct VARSTRING
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwStringFormat;
    DWORD dwStringSize;
    DWORD dwStringOffset;
};

using LINECALLBACK = void (*)(DWORD device, DWORD message, std::uintptr_t instance,
                              std::uintptr_t p1, std::uintptr_t p2, std::uintptr_t p3);

LONG lineInitializeEx(HLINEAPP *lineApp, void *instance, LINECALLBACK callback, LPCSTR appName,
                      DWORD *numDevs, DWORD *apiVersion, LINEINITIALIZEEXPARAMS *params);
LONG lineShutdown(HLINEAPP lineApp);
LONG lineNegotiateAPIVersion(HLINEAPP lineApp, DWORD deviceId, DWORD lowVersion, DWORD highVersion,
                             DWORD *apiVersion, LINEEXTENSIONID *extensionId);
LONG lineGetDevCaps(HLINEAPP lineApp, DWORD deviceId, DWORD apiVersion, DWORD extVersion,
                    LINEDEVCAPS *caps);
LONG lineGetDevConfigA(DWORD deviceId, VARSTRING *config, LPCSTR deviceClass);
LONG lineSetDevConfigA(DWORD deviceId, const void *config, DWORD size, LPCSTR deviceClass);

// ---- TAPI 3 objects.

struct ITAddress : IUnknown
{
    // The address's name in task memory.
    virtual HRESULT get_AddressName(LPSTR *name) = 0;

protected:
    ~ITAddress() = default;
};
inline constexpr IID IID_ITAddress = {0xB1EFC386, 0x9355, 0x11D0, {0x83, 0x5C, 0x00, 0xAA, 0x00, 0x3C, 0xCA, 0xBD}};
KESTREL_INTERFACE_IID(ITAddress, IID_ITAddress);

struct ITLegacyAddressMediaControl : IUnknown
{
    virtual HRESULT GetID(LPCSTR deviceClass, DWORD *size, BYTE **deviceId) = 0;
    // The configuration in task memory.
    virtual HRESULT GetDevConfig(LPCSTR deviceClass, DWORD *size, BYTE **config) = 0;
    virtual HRESULT SetDevConfig(LPCSTR deviceClass, DWORD size, BYTE *config) = 0;

protected:
    ~ITLegacyAddressMediaControl() = default;
};
inline constexpr IID IID_ITLegacyAddressMediaControl = {0xAB493640, 0x4C0B, 0x11D2, {0xA0, 0x46, 0x00, 0xC0, 0x4F, 0xB6, 0x80, 0x9F}};
KESTREL_INTERFACE_IID(ITLegacyAddressMediaControl, IID_ITLegacyAddressMediaControl);

struct IEnumAddress : IUnknown
{
    virtual HRESULT Next(ULONG count, ITAddress **addresses, ULONG *fetched) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Skip(ULONG count) = 0;

protected:
    ~IEnumAddress() = default;
};
inline constexpr IID IID_IEnumAddress = {0x1666FCA1, 0x9363, 0x11D0, {0x83, 0x5C, 0x00, 0xAA, 0x00, 0x3C, 0xCA, 0xBD}};
KESTREL_INTERFACE_IID(IEnumAddress, IID_IEnumAddress);

struct ITTAPI : IUnknown
{
    virtual HRESULT Initialize() = 0;
    virtual HRESULT Shutdown() = 0;
    virtual HRESULT EnumerateAddresses(IEnumAddress **addresses) = 0;

protected:
    ~ITTAPI() = default;
};
inline constexpr IID IID_ITTAPI = {0xB1EFC382, 0x9355, 0x11D0, {0x83, 0x5C, 0x00, 0xAA, 0x00, 0x3C, 0xCA, 0xBD}};
KESTREL_INTERFACE_IID(ITTAPI, IID_ITTAPI);

// The TAPI object (what CoCreateInstance of the TAPI class gives).
HRESULT TapiCreateObject(ITTAPI **tapi);
