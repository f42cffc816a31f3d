// Device names and instance numbers.
#include "driver/usbcore/tvexusb.h"

#include <algorithm>
#include <cstring>

namespace {

bool endsWith(const std::string &s, const char *tail)
{
    // Strings shorter than tail never match.
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

} // namespace

std::string TVEXUSB_NumberName(const std::string &name, ULONG number)
{
    char digits[16];
    // The last three characters are replaced by the number. A "###" ending takes the plain number:
    // "Port###" with 7 gives "Port7". Any other ending is overwritten with three zero-padded
    // digits: "Portxxx" with 7 gives "Port007", and with 1234 gives "Port234".
    if (endsWith(name, "###")) {
        // The template holds at most three digits.
        if (number > 999)
            std::snprintf(digits, sizeof(digits), "%03u", number % 1000);
        else
            std::snprintf(digits, sizeof(digits), "%u", number);
        return name.substr(0, name.size() - 3) + digits;
    }
    std::snprintf(digits, sizeof(digits), "%03u", number % 1000);
    // A name shorter than three characters becomes just the digits.
    if (name.size() < 3)
        return digits;
    return name.substr(0, name.size() - 3) + digits;
}

TVEXUSB_Names TVEXUSB_BuildNames(const char *published, const char *dosTemplate,
                                 const char *deviceTemplate, ULONG instance)
{
    std::string dos, device;
    if (!published) {
        dos = dosTemplate;
        device = deviceTemplate;
    } else {
        std::string p = published, suffix;
        // A single trailing '#' gets "##" so the name ends in "###". A name already ending in
        // "###" is kept. Anything else gets "xxx", which numbering then overwrites with three
        // digits.
        if (endsWith(p, "###") && p.size() > 3)
            suffix = "";
        else if (p.size() >= 3 && endsWith(p, "#") && !endsWith(p, "##"))
            suffix = "##";
        else
            suffix = "xxx";
        dos = "\\DosDevices\\" + p + suffix;
        device = "\\Device\\" + p + suffix;
    }
    // The DOS name is numbered one higher: instance 0 with published "Port#" gives \Device\Port0
    // and \DosDevices\Port1.
    return {TVEXUSB_NumberName(device, instance), TVEXUSB_NumberName(dos, instance + 1)};
}

bool TVEXUSB_ChooseInstance(LONGLONG saved, const std::vector<ULONG> &inUse, ULONG *chosen)
{
    UCHAR bitmap[(TVEXUSB_MAX_INSTANCE + 1) / 8] = {};
    ULONG bound = 0;
    // Each used number sets its bit, and bound tracks one past the highest.
    for (ULONG n : inUse) {
        if (n > TVEXUSB_MAX_INSTANCE)
            return false;
        bitmap[n / 8] |= UCHAR(1u << (n % 8));
        bound = std::max(bound, n + 1);
    }
    // A saved number outside 0..1023 is no number at all: it would make every
    // later device fail its creation.
    ULONG wanted = saved < 0 || saved > LONGLONG(TVEXUSB_MAX_INSTANCE) ? 0 : ULONG(saved);
    bool taken = bitmap[wanted / 8] & (1u << (wanted % 8));
    // The saved number is kept unless it is above TVEXUSB_MAX_INSTANCE or already taken; otherwise
    // the lowest free number is chosen. With 0, 1 and 3 in use and 1 saved, the result is 2.
    if (saved > LONGLONG(TVEXUSB_MAX_INSTANCE) || (wanted < bound && taken)) {
        for (ULONG byte = 0; byte < sizeof(bitmap); ++byte) {
            if (bitmap[byte] == 0xFF)
                continue;
            for (ULONG bit = 0; bit < 8; ++bit) {
                if (!(bitmap[byte] & (1u << bit))) {
                    *chosen = byte * 8 + bit;
                    return true;
                }
            }
        }
        return false;
    }
    *chosen = wanted;
    return true;
}
