// Saved router passwords: sealed for the user before they reach the
// registry, so neither the hive file nor a registry dump shows them.
#include <QByteArray>

#include "platform/protect/protect.h"
#include "platform/registry/registry_key.h"
#include "setupwiz/app/dialogs.h"
#include "setupwiz/app/wizapp.h"

namespace setupwiz {

namespace {

// Capacity of the read buffer: size carries it into readBinary and is afterwards used as the count
// of sealed bytes to unseal.
constexpr DWORD kMaxSealedBytes = 4096;

std::string PasswordsKey() { return std::string(kWizardKey) + "\\Passwords"; }

// With create, the key is opened or made; without it, an absent key stays absent, so the read and
// delete paths never create it. Callers test isOpen.
registry::KeyHolder OpenPasswords(bool create)
{
    registry::KeyHolder key;
    const std::string path = PasswordsKey();
    if (create)
        RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                       nullptr, key.put(), nullptr);
    else
        RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, key.put());
    return key;
}

void Log(const std::string &text)
{
    if (CWizApp *app = CWizApp::GetApp())
        app->Log(text);
}

} // namespace

// Each password is a binary value named by the serial under the Passwords key. *data is written
// only when the value is both read and unsealed.
bool ReadSavedPassword(const std::string &serial, std::string *data)
{
    registry::KeyHolder key = OpenPasswords(false);
    if (!key.isOpen())
        return false;
    std::string sealed(kMaxSealedBytes, '\0');
    DWORD size = kMaxSealedBytes;
    if (registry::readBinary(key.get(), serial.c_str(), &sealed[0], &size) != ERROR_SUCCESS)
        return false;
    QByteArray plain;
    // Only the first size bytes of the buffer belong to the sealed value.
    const ProtectStatus status = unprotectForUser(QByteArray(sealed.data(), int(size)), &plain);
    if (status != ProtectStatus::Ok) {
        // A value we cannot open is useless: drop it, the user types again.
        Log("Saved password of " + serial + " ignored: " + protectStatusText(status).toStdString());
        RegDeleteValue(key.get(), serial.c_str());
        return false;
    }
    *data = plain.toStdString();
    return true;
}

bool WriteSavedPassword(const std::string &serial, const std::string &data)
{
    // Sealing comes before opening the key, so a failed seal neither creates the key nor writes a
    // value.
    QByteArray sealed;
    const ProtectStatus status = protectForUser(QByteArray::fromStdString(data), &sealed);
    if (status != ProtectStatus::Ok) {
        Log("Password of " + serial + " not saved: " + protectStatusText(status).toStdString());
        return false;
    }
    registry::KeyHolder key = OpenPasswords(true);
    if (!key.isOpen())
        return false;
    return RegSetValueEx(key.get(), serial.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE *>(sealed.data()),
                         DWORD(sealed.size())) == ERROR_SUCCESS;
}

// A missing key or value makes this a silent no-op.
void DeleteSavedPassword(const std::string &serial)
{
    registry::KeyHolder key = OpenPasswords(false);
    if (key.isOpen())
        RegDeleteValue(key.get(), serial.c_str());
}

} // namespace setupwiz
