// The wizard's English resources: the last language of every lookup but
// neutral, so each string the program shows has its text here.
#include "setupwiz/util/localized_p.h"

namespace setupwiz {

// Answers the string tables built into the program. This file fills one table, for LANGID_ENGLISH,
// and each of its entries pairs a numeric string id with its text. LoadLocalString,
// FormatLocalString2 and LocalMessageBox reach these texts by id: for example, 106 is the question
// shown on closing and 108 is the invalid-profile error.
const std::vector<BuiltInStringTable> &BuiltInStringTables()
{
    // The table is a function-local static, so it is built once on the first call and the
    // reference stays valid until the program ends. Texts use two placeholder styles, and a caller
    // must use the matching one. %1 and %2 are replaced by the FormatLocalString calls: 108, given
    // "/p/a.ini" and "bad line", yields the text checked in localized_test.cpp. In that style a
    // literal percent is written %%. The %s and %d entries, such as 109, 110 and 1000 to 1007, are
    // filled with one text as their group comment says.
    static const std::vector<BuiltInStringTable> tables = {
        {LANGID_ENGLISH,
         {
             // Start-up and general messages
             {100, "Kestrel Setup Wizard"},
             {103, "The Wizard found no LAN interface on this computer.\n\nConnect a network adapter and start the Wizard again."},
             {104, "You need administrator privileges to change the network settings of this computer.\n\nLog in as an administrator and start the Wizard again."},
             {105, "No network adapter of this computer has a valid IP address.\n\nCheck your network settings and start the Wizard again."},
             {106, "The Wizard has not finished setting up your Kestrel.\n\nAre you sure you want to close the Wizard?"},
             {107, "The Wizard was unable to open a browser to the Kestrel, because no Internet Browser was found on your system.\n\nFor Internet access and a more detailed configuration of your device you need to install a standard Internet Browser."},
             {108, "ERROR: Invalid profile: '%1'\r\n\r\nThis profile will not be applied.\r\n\r\nSystem error:\r\n%2"},
             {109, "ERROR: \"%s\" failed (undefined error: %d)"},
             {110, "ERROR: \"%s\" failed (timeout error)."},
             // Device errors, formatted with one text
             {1000, "An unexpected error occurred while accessing the Kestrel%s."},
             {1001, "The Kestrel could not be reached%s."},
             {1003, "The Kestrel did not answer in time%s."},
             {1004, "The Kestrel does not support this operation%s."},
             {1005, "Access to the Kestrel was denied: the user name or password is wrong%s."},
             {1006, "The Kestrel refused the command%s."},
             {1007, "The Kestrel could not transfer the file%s."},
             {8001, "Factory Defaults"},
             {8002, "Password Protected"},
             {9000, "Unable to get configuration from device: %1"},
             {9001, "The IP Address is already in use, please specify another"},
             {9002, "Unable to set IP address on Kestrel: %1"},
             {9003, "Unable to address the Kestrel."},
             {9004, "General failure accessing the Kestrel: %1"},
             {9500, "Not available"},
             {9501, "Not found or invalid"},
             {9502, "This service might not be compatible with your device, continue at your own risk!"},
             {9503, "No valid or compatible service available."},
             // Page texts
             {10002, "To retry, click Back."},
             {10003, "The passwords you typed do not match. Type the new passwords in both text boxes."},
             {10004, "Access to the device is denied !"},
             {10005, "The User name or old password is incorrect. Letters in passwords must be typed using the correct case. Make sure that Caps Lock is not accidentially on."},
             {10200, "Detected Device(s)"},
             {10201, "The Wizard has detected the following Kestrel device(s)."},
             {10202, "The Kestrel is switched on and its power light is lit."},
             {10203, "The Kestrel is connected to this computer's network adapter."},
             {10204, "The Wizard could not find a Kestrel on your network."},
             {10205, "Please check the following:"},
             {10206, "No firewall on this computer blocks the Wizard."},
             {10300, "Setup Failed"},
             {10301, "The Wizard could not complete the configuration."},
             {10303, "The Kestrel is not responding."},
             {10304, "The following error occurred:"},
             {10306, "To try again, click Back."},
             {11001, "%d is not a valid entry. Please specify a value between %d and %d."},
             {11004, "IP addresses starting with 127 are not valid because they are reserved for loopback addresses."},
             {11005, "Invalid IP or subnet mask address."},
             {12000, "Server"},
             {12001, "Client"},
             {12002, "Auto"},
             {12003, "None"},
             {12004, "Looking for server..."},
             {12101, "&Next >"},
             {12102, "&Finish"},
             {12103, "&Reboot"},
             {12105, "&Yes"},
             {12111, "Prerelease:"},
             {13000, "Backing up previous configuration."},
             {13001, "Updating Kestrel configuration."},
             {13002, "Rebooting the device (this may take one or two minutes)."},
             {13003, "Updating your computer's IP configuration."},
             {13004, "Updating the IP address of the device."},
             {13005, "Searching for reconfigured device."},
             {13012, "Fail to reboot the device: The Kestrel is not responding anymore."},
             {13022, "The Wizard is unable to update your computer LAN configuration. You must configure it manually.\r\n\r\nYou will be invited to change your IP configuration at the end of the Setup Wizard."},
             {13200, "Your configuration is up to date, no configuration is needed."},
             {13300, "Your computer must be restarted to complete the configuration.\n\nDo you want to restart your computer now?"},
             {13301, "You must restart your computer before you can use this program."},
             {13400, "The Wizard was unable to configure your computer's TCP/IP settings. You must enter the following settings manually. Please note them before finishing the Wizard."},
             {13500, "Remark: Waiting for TCP/IP initialization"},
             {14100, "Profile Files"},
             {14101, "All Files"},
             {14102, "Save File"},
             {14103, "Locate File"},
             {57344, "Kestrel Setup Wizard"},
         }},
    };
    // An id the program uses but that is missing here is found in no language before neutral.
    // LoadLocalStringEx then reports it as not found and yields an empty string, as the tests show
    // for 59999.
    return tables;
}

// Answers the long texts, each keyed by a language and an id of its own. 196 is the licence
// agreement. The tests find it even when the lookup starts from Danish, because English comes late
// in every lookup chain.
const std::vector<BuiltInText> &BuiltInTexts()
{
    // The text is one literal joined from adjacent pieces, with \r\n line breaks throughout.
    // LoadLocalText returns a text only up to its first zero byte, so an embedded zero would cut
    // off everything after it.
    static const std::vector<BuiltInText> texts = {
        {LANGID_ENGLISH, 196,
         "KESTREL SOFTWARE LICENCE AGREEMENT\r\n\r\n"
         "Please read this agreement carefully before you use the Kestrel Setup Wizard.\r\n\r\n"
         "1. Licence. You may install and use this software on computers that you use with your Kestrel "
         "device. You may make one copy for backup purposes.\r\n\r\n"
         "2. Restrictions. You may not rent, lease or sell the software, nor modify, translate or "
         "reverse-engineer it except where the law expressly allows it.\r\n\r\n"
         "3. No warranty. The software is provided \"as is\", without warranty of any kind. The whole "
         "risk as to its quality and performance lies with you.\r\n\r\n"
         "4. Limitation of liability. In no event shall the supplier be liable for any damages arising "
         "out of the use of, or inability to use, the software.\r\n\r\n"
         "By clicking \"I accept\" you agree to be bound by the terms of this agreement.\r\n"},
    };
    // Same lifetime as the string tables: created on first use and shared by every later call.
    return texts;
}

} // namespace setupwiz
