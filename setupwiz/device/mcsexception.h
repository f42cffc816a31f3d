#pragma once
// MDAP failures of the wizard's engine: codes 100 to 125 with fixed texts.
#include <string>

#include "setupwiz/util/exception_base.h"

namespace setupwiz {

class CMcsException : public CExceptionBase
{
public:
    enum Code {
        DatagramTooLong = 100,     // a request over 1470 characters
        AllRetriesFailed = 101,    // every pass of an action failed
        OtherSession = 102,
        ActionInProgress = 103,    // the endpoint runs another action
        WrongPassword = 104,
        Undocumented = 105,
        NotSupported = 106,
        InfoReadError = 107,
        InfoBufferTooSmall = 108,
        InfoNoMoreData = 109,
        BadCliCommand = 110,
        CliReadError = 111,
        CliNoMoreData = 112,
        UploadCopyFailed = 113,
        BadUploadFileName = 114,
        UploadOpenFailed = 115,
        UploadAppendFailed = 116,
        UploadDirectoryDenied = 117,
        UploadFinished = 118,
        BodyDecodeFailed = 119,
        BadDownloadFileName = 120,
        DownloadOpenFailed = 121,
        DownloadReadFailed = 122,
        DownloadDirectoryDenied = 123,
        DownloadNoMoreData = 124,
        BodyEncodeFailed = 125,
    };

    explicit CMcsException(int iCode, const std::string &sDetail = std::string());
    CMcsException(const CMcsException &) = default;

    // The code's text, followed by "[detail]" when there is a detail text.
    std::string GetDescription() const override;

    // The fixed text of a code ("Undocumented error" for unknown codes).
    static std::string TextOf(int iCode);
};

} // namespace setupwiz
