#pragma once
// Finding the TAPI lines of one network adapter and exchanging the device
// configuration with them: through the TAPI 3 addresses (named after the
// adapter's display name) and through the TAPI 2 lines (whose provider
// information names the adapter's description).
#include "platform/com/com.h"
#include "pppoe/notify/tapi_device_config.h"

#include <string>

// S_OK with *config replaced when a line of the adapter gave a configuration
// of at least 168 bytes with the signature; S_FALSE when none did (the
// caller's values stand); a failure of TAPI itself otherwise.
HRESULT loadTapi3Config(const std::string &displayName, TapiDeviceConfig *config);
// S_OK when a line of the adapter took the block, S_FALSE when it has none.
HRESULT saveTapi3Config(const std::string &displayName, const TapiDeviceConfig &config);

// The same over TAPI 2, matched by the adapter's description; a loaded
// configuration must also carry version 0.98.
HRESULT loadTapi2Config(const std::string &description, TapiDeviceConfig *config);
HRESULT saveTapi2Config(const std::string &description, const TapiDeviceConfig &config);

// The adapter part of a TAPI 3 address name: the name cut before a trailing
// " Line " and line number; the whole name when it has none.
std::string addressAdapterName(const std::string &addressName);
