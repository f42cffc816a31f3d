// The adapter's TAPI lines.
#include "pppoe/notify/tapi_lines.h"
#include "platform/tapi/tapi.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr char kLineClass[] = "tapi/line";
// The device capabilities and the configuration answer are read into fixed buffers of these sizes;
// anything needing more is skipped.
constexpr DWORD kDevCapsBufferSize = 1024;
constexpr DWORD kDevConfigBufferSize = 320;

// Calls use(address) for each address of the adapter until it gives S_OK.
HRESULT forEachAdapterAddress(const std::string &displayName,
                              const std::function<HRESULT(ITLegacyAddressMediaControl *)> &use)
{
    // Returns S_OK when use returned S_OK, S_FALSE when no matching address did, and the TAPI
    // error when creation, initialization or enumeration failed.
    ComPtr<ITTAPI> tapi;
    HRESULT hr = TapiCreateObject(tapi.put());
    if (FAILED(hr))
        return hr;
    hr = tapi->Initialize();
    if (FAILED(hr))
        return hr;
    ComPtr<IEnumAddress> addresses;
    hr = tapi->EnumerateAddresses(addresses.put());
    HRESULT result = S_FALSE;
    if (SUCCEEDED(hr)) {
        for (;;) {
            ComPtr<ITAddress> address;
            // Any result other than S_OK ends the enumeration.
            if (addresses->Next(1, address.put(), nullptr) != S_OK)
                break;
            LPSTR name = nullptr;
            if (FAILED(address->get_AddressName(&name)) || !name)
                continue;
            // Address names are compared after the trailing " Line N" is stripped.
            const bool matches = addressAdapterName(name) == displayName;
            CoTaskMemFree(name);
            if (!matches)
                continue;
            ComPtr<ITLegacyAddressMediaControl> media;
            if (FAILED(address.as(&media)))
                continue;
            // A failure or S_FALSE from use moves on to the next matching address.
            if (use(media.get()) == S_OK) {
                result = S_OK;
                break;
            }
        }
    } else {
        result = hr;
    }
    tapi->Shutdown();
    return result;
}

// A TAPI 2 line application for the length of one search.
class LineSession
{
public:
    LineSession()
    {
        // Event notification needs no window or callback; m_devices receives the number of line
        // devices.
        LINEINITIALIZEEXPARAMS params{};
        params.dwTotalSize = sizeof params;
        params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
        DWORD version = TAPI_VERSION3_0;
        m_rc = lineInitializeEx(&m_app, nullptr, nullptr, "Ethlinkd", &m_devices, &version, &params);
    }
    ~LineSession()
    {
        // Shutdown only follows a successful initialization.
        if (m_rc == 0)
            lineShutdown(m_app);
    }
    LONG error() const { return m_rc; }

    // Device ids of the lines whose provider information names description.
    std::vector<DWORD> linesOf(const std::string &description) const
    {
        std::vector<DWORD> lines;
        for (DWORD id = 0; id < m_devices; ++id) {
            DWORD version = 0;
            LINEEXTENSIONID ext{};
            // Lines that cannot agree on a version between 1.0 and 3.0 are skipped.
            if (lineNegotiateAPIVersion(m_app, id, TAPI_VERSION1_0, TAPI_VERSION3_0, &version, &ext) != 0)
                continue;
            std::vector<BYTE> buffer(kDevCapsBufferSize);
            auto *caps = reinterpret_cast<LINEDEVCAPS *>(buffer.data());
            caps->dwTotalSize = kDevCapsBufferSize;
            if (lineGetDevCaps(m_app, id, version, 0, caps) != 0)
                continue;
            if (caps->dwNeededSize > caps->dwTotalSize || caps->dwProviderInfoSize == 0)
                continue;
            // The provider information must lie inside what was filled in.
            const DWORD offset = caps->dwProviderInfoOffset, size = caps->dwProviderInfoSize;
            // The provider information must lie within the bytes TAPI filled in and within the
            // buffer before it is read.
            if (offset > caps->dwUsedSize || size > caps->dwUsedSize - offset || caps->dwUsedSize > kDevCapsBufferSize)
                continue;
            const char *info = reinterpret_cast<const char *>(buffer.data() + offset);
            // The name compared is the text after the first zero byte, cut off at the end of the
            // provider information by strnlen.
            const void *zero = std::memchr(info, 0, size);
            if (!zero)
                continue;
            const char *after = static_cast<const char *>(zero) + 1;
            const size_t left = size - size_t(after - info);
            const std::string name(after, strnlen(after, left));
            if (name == description)
                lines.push_back(id);
        }
        return lines;
    }

private:
    HLINEAPP m_app = nullptr;
    DWORD m_devices = 0;
    LONG m_rc = 0;
};

HRESULT fromLineError(LONG rc)
{
    // Every nonzero line error becomes E_FAIL.
    return rc == 0 ? S_OK : E_FAIL;
}

} // namespace

std::string addressAdapterName(const std::string &addressName)
{
    const std::string marker = " Line ";
    const size_t at = addressName.rfind(marker);
    if (at == std::string::npos)
        return addressName;
    const std::string number = addressName.substr(at + marker.size());
    if (number.empty())
        return addressName;
    for (char c : number)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return addressName;
    return addressName.substr(0, at);
}

HRESULT loadTapi3Config(const std::string &displayName, TapiDeviceConfig *config)
{
    TapiDeviceConfig found;
    bool taken = false;
    // Returning S_OK after any successful GetDevConfig stops at the first such address, even when
    // its bytes lack the signature; taken then stays false and the result is S_FALSE.
    const HRESULT hr = forEachAdapterAddress(displayName, [&](ITLegacyAddressMediaControl *media) {
        DWORD size = 0;
        BYTE *data = nullptr;
        const HRESULT got = media->GetDevConfig(kLineClass, &size, &data);
        if (FAILED(got))
            return got;
        taken = found.fromBytes(data, size);
        CoTaskMemFree(data);
        return S_OK;
    });
    if (FAILED(hr))
        return hr;
    if (!taken)
        return S_FALSE;
    *config = found;
    return S_OK;
}

HRESULT saveTapi3Config(const std::string &displayName, const TapiDeviceConfig &config)
{
    auto bytes = config.toBytes();
    return forEachAdapterAddress(displayName, [&](ITLegacyAddressMediaControl *media) {
        // The same 168 bytes go to each matching address until one accepts them.
        return media->SetDevConfig(kLineClass, kTapiDeviceConfigSize, bytes.data());
    });
}

HRESULT loadTapi2Config(const std::string &description, TapiDeviceConfig *config)
{
    LineSession app;
    if (app.error() != 0)
        return fromLineError(app.error());
    for (DWORD id : app.linesOf(description)) {
        std::vector<BYTE> buffer(kDevConfigBufferSize);
        auto *answer = reinterpret_cast<VARSTRING *>(buffer.data());
        answer->dwTotalSize = kDevConfigBufferSize;
        if (lineGetDevConfigA(id, answer, kLineClass) != 0)
            continue;
        const DWORD offset = answer->dwStringOffset, size = answer->dwStringSize;
        // A usable answer is binary, fits the buffer and holds at least one whole block.
        if (answer->dwNeededSize > answer->dwTotalSize || answer->dwStringFormat != STRINGFORMAT_BINARY
            || size < kTapiDeviceConfigSize || offset > kDevConfigBufferSize || size > kDevConfigBufferSize - offset)
            continue;
        const BYTE *data = buffer.data() + offset;
        if (!TapiDeviceConfig::hasSignatureAndVersion(data, size))
            continue;
        // The first line with signature and version 0.98 wins; the others are not read.
        config->fromBytes(data, size);
        return S_OK;
    }
    return S_FALSE;
}

HRESULT saveTapi2Config(const std::string &description, const TapiDeviceConfig &config)
{
    LineSession app;
    if (app.error() != 0)
        return fromLineError(app.error());
    const auto bytes = config.toBytes();
    // Stops at the first line that accepts the block; S_FALSE when none does.
    for (DWORD id : app.linesOf(description))
        if (lineSetDevConfigA(id, bytes.data(), kTapiDeviceConfigSize, kLineClass) == 0)
            return S_OK;
    return S_FALSE;
}
