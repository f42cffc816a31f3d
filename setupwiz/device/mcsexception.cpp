/*
 * Turns the MDAP error codes 100 to 125 into fixed texts: TextOf looks a code up in a table
 * indexed from code 100, and GetDescription joins that text with the exception's detail text.
 */
#include "setupwiz/device/mcsexception.h"

namespace setupwiz {

namespace {

// One text per code, in code order starting at 100; entry i belongs to code 100 + i, so a new text
// can only go at the end, with the next code.
const char *const s_apTexts[] = {
    "Datagram max size exceeded",                   // 100
    "All retries failed",                           // 101
    "Stopped by other session",                     // 102
    "Other action in progress",                     // 103
    "Missing or wrong password",                    // 104
    "Undocumented error",                           // 105
    "Feature not supported by this version",        // 106
    "Kestrel read reply error",                     // 107
    "Kestrel info buffer is too small",             // 108
    "No more data available",                       // 109
    "Missing, invalid or wrong cli command",        // 110
    "Kestrel read reply error",                     // 111
    "No more data available",                       // 112
    "Failed to copy from tmp to final file",        // 113
    "Missing, invalid or wrong upload filename",    // 114
    "FileUpload error (Failed to open the file)",   // 115
    "FileUpload error (Failed to append to the file)", // 116
    "Directory access on modem denied",             // 117
    "File upload finished",                         // 118
    "Body decode failed",                           // 119
    "Missing, invalid or wrong download filename",  // 120
    "Failed to open the download file",             // 121
    "Failed to read from the download file",        // 122
    "Directory access on modem denied",             // 123
    "No more data available",                       // 124
    "Body encode failed",                           // 125
};

} // namespace

// The cause passed to the base is always 0.
CMcsException::CMcsException(int iCode, const std::string &sDetail)
    : CExceptionBase(iCode, sDetail, 0)
{
}

std::string CMcsException::TextOf(int iCode)
{
    const int iFirst = DatagramTooLong;
    const int iCount = int(sizeof s_apTexts / sizeof s_apTexts[0]);
    // With 26 entries the accepted range is 100 to 125; 99 and 126 both fall outside and get the
    // fallback text.
    if (iCode < iFirst || iCode >= iFirst + iCount)
        return "Undocumented error";
    return s_apTexts[iCode - iFirst];
}

std::string CMcsException::GetDescription() const
{
    std::string sDescription = TextOf(GetCode());
    // An empty detail adds nothing, so CMcsException(101) reads "All retries failed" and
    // CMcsException(101, "why") reads "All retries failed[why]".
    if (!GetText().empty())
        sDescription += "[" + GetText() + "]";
    return sDescription;
}

} // namespace setupwiz
