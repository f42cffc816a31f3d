/*
 * Maps MDAP cause numbers to the device codes the wizard shows, and gives each code a fixed
 * description. Construction maps only code 201 that has a cause; every other code is kept as
 * given.
 */
#include "setupwiz/device/deviceexception.h"

namespace setupwiz {

int CDeviceException::MapCause(int cause)
{
    switch (cause) {
    case 100:
    case 103:
    case 105:
        return InternalHost;
    case 101:
    case 102:
        return Communication;
    case 104:
        return Authentication;
    case 106:
        return NotSupported;
    case 114:
    case 120:
        return FileName;
    default:
        // Causes 100 to 125 with no case of their own become 203, so 107 gives 203; 99 or 126 give
        // 200.
        return cause >= 100 && cause <= 125 ? SystemError : Undocumented;
    }
}

// For example, (201, text, 104) stores 206. (201, text, 0) keeps 201, which GetDescription reports
// through its default text.
CDeviceException::CDeviceException(int code, const std::string &text, int cause)
    : CExceptionBase(code == MdapFailed && cause != 0 ? MapCause(cause) : code, text, cause)
{
}

std::string CDeviceException::GetDescription() const
{
    switch (GetCode()) {
    case FileName:
        return "202: File name raised error on target";
    case SystemError:
        return "203: System error on target";
    case Communication:
        return "204: Communication error";
    case InternalHost:
        return "205: Internal host error";
    case Authentication:
        return "206: Authentication failed";
    case CommandFailed:
        return "207: Command failed";
    case NotSupported:
        return "208: Not Supported";
    default:
        return "xxx: Undocumented error condition";
    }
}

} // namespace setupwiz
