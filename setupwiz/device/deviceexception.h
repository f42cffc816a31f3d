#pragma once
// Router device errors as the wizard shows them: a code from 200 to 208, a
// text for the log, and the MDAP code behind it (0 when none).
#include <string>

#include "setupwiz/util/exception_base.h"

namespace setupwiz {

class CDeviceException : public CExceptionBase
{
public:
    enum Code {
        Undocumented = 200,
        MdapFailed = 201,   // mapped at construction when it has a cause
        FileName = 202,
        SystemError = 203,
        Communication = 204,
        InternalHost = 205,
        Authentication = 206,
        CommandFailed = 207,
        NotSupported = 208,
    };

    // Code 201 with an MDAP cause becomes the device code of that cause.
    CDeviceException(int code, const std::string &text, int cause = 0);
    CDeviceException(const CDeviceException &) = default;
    CDeviceException &operator=(const CDeviceException &) = default;

    // "204: Communication error" and so on; the text is not part of it.
    std::string GetDescription() const override;

    static int MapCause(int cause);
};

} // namespace setupwiz
