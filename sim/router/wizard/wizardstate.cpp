/*
 * Carries out the CLI commands that change the simulated router, editing the INFO, file and
 * environment maps the caller passes in, along with the state's own password and silence deadline.
 * Apply tries each command form in a fixed order and returns false for anything else. The helpers
 * above it read "name=" arguments, keep IP_LIST and IPMASK_LIST paired as semicolon-separated
 * lists, and collect the variables of a loaded configuration file.
 */
#include "sim/router/wizard/wizardstate.h"

#include <QList>

namespace simwizard {

namespace {

// The value of "name=" in a command line, up to the next blank; quoted
// values run to the closing quote.
QByteArray Argument(const QByteArray &command, const QByteArray &name)
{
    const QByteArray key = name + '=';
    int at = command.indexOf(' ' + key);
    if (at < 0)
        return QByteArray();
    at += key.size() + 1;
    if (at < command.size() && command[at] == '"') {
        // An unclosed quote yields the rest of the line.
        const int end = command.indexOf('"', at + 1);
        return command.mid(at + 1, end < 0 ? -1 : end - at - 1);
    }
    const int end = command.indexOf(' ', at);
    return command.mid(at, end < 0 ? -1 : end - at);
}

QList<QByteArray> SplitList(const QByteArray &text)
{
    // Splitting an empty text would give one empty element, so an empty value stands for an empty
    // list.
    return text.isEmpty() ? QList<QByteArray>() : text.split(';');
}

void SetList(CWizardRouterState::Map &info, const QByteArray &key, const QList<QByteArray> &list)
{
    info.insert(key, list.isEmpty() ? QByteArray() : QByteArray(list.join(';')));
}

// The address lists without the address.
void WithoutAddress(const CWizardRouterState::Map &info, const QByteArray &address, QList<QByteArray> &addresses,
                    QList<QByteArray> &masks)
{
    addresses = SplitList(info.value("IP_LIST"));
    masks = SplitList(info.value("IPMASK_LIST"));
    // Only the first match is removed, and the mask at the same index goes with it when the mask
    // list is long enough, so the two lists stay paired by position.
    const int known = addresses.indexOf(address);
    if (known >= 0) {
        addresses.removeAt(known);
        if (known < masks.size())
            masks.removeAt(known);
    }
}

void AddAddress(CWizardRouterState::Map &info, const QByteArray &address, const QByteArray &mask, bool main)
{
    QList<QByteArray> addresses, masks;
    WithoutAddress(info, address, addresses, masks);
    // Adding a known address again moves it to the front instead of listing it twice.
    addresses.prepend(address);
    masks.prepend(mask);
    SetList(info, "IP_LIST", addresses);
    SetList(info, "IPMASK_LIST", masks);
    if (main) {
        info.insert("IP_MAIN", address);
        info.insert("IPMASK_MAIN", mask);
    }
}

void DeleteAddress(CWizardRouterState::Map &info, const QByteArray &address)
{
    QList<QByteArray> addresses, masks;
    WithoutAddress(info, address, addresses, masks);
    SetList(info, "IP_LIST", addresses);
    SetList(info, "IPMASK_LIST", masks);
    if (info.value("IP_MAIN") == address) {
        info.insert("IP_MAIN", QByteArray());
        info.insert("IPMASK_MAIN", QByteArray());
    }
}

// The variables of a configuration file: "env set var=K value=V" lines and
// plain "K=V" lines alike.
CWizardRouterState::Map ConfigVariables(const QByteArray &text)
{
    CWizardRouterState::Map variables;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith("env set ")) {
            const int var = line.indexOf("var=");
            const int value = line.indexOf(" value=");
            if (var > 0 && value > var)
                variables.insert(line.mid(var + 4, value - var - 4), line.mid(value + 7));
            continue;
        }
        const int equals = line.indexOf('=');
        // Section headers in brackets, lines starting with a semicolon and lines beginning with
        // '=' are skipped. A later line for the same name replaces the earlier one.
        if (equals > 0 && !line.startsWith('[') && !line.startsWith(';'))
            variables.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return variables;
}

} // namespace

bool CWizardRouterState::Apply(const QByteArray &command, Map &info, Map &files, Map &env, QByteArray &output)
{
    using namespace std::chrono;
    // The prefix tests run in this order and the first match wins. Reboot and reset both move the
    // silence deadline forward, and IsSilent compares that deadline with now.
    if (command.startsWith("system reboot")) {
        silentUntil = steady_clock::now() + milliseconds(rebootSilenceMs);
        return true;
    }
    if (command.startsWith("system reset")) {
        // Reset restores the saved factory INFO and password, empties the environment and forgets
        // user.ini, so a later "config load" changes nothing.
        info = factoryInfo;
        env.clear();
        files.remove("user.ini");
        password = factoryPassword;
        silentUntil = steady_clock::now() + milliseconds(rebootSilenceMs);
        return true;
    }
    if (command.startsWith("system setpassword")) {
        // A missing password= argument sets an empty password.
        password = Argument(command, "password");
        return true;
    }
    if (command.startsWith("ip apadd")) {
        const QByteArray address = Argument(command, "addr");
        if (address.isEmpty()) {
            // Returning true with output set marks the command as handled but refused.
            output = "Invalid syntax";
            return true;
        }
        // Only type=1 makes the address the main one; any other or missing type just adds it to
        // the lists.
        AddAddress(info, address, Argument(command, "netmask"), Argument(command, "type") == "1");
        return true;
    }
    if (command.startsWith("ip apdelete")) {
        DeleteAddress(info, Argument(command, "addr"));
        return true;
    }
    if (command == "dhcp server start") {
        info.insert("DHCP_STATUS", "3");
        info.insert("DHCP_CONFIG", "1");
        return true;
    }
    if (command == "dhcp server stop") {
        info.insert("DHCP_STATUS", "0");
        info.insert("DHCP_CONFIG", "0");
        return true;
    }
    if (command.startsWith("config load")) {
        if (!files.contains("user.ini"))
            return true; // the configuration it holds stays
        // Only CONF_, KR_LAN_ and KR_DHCP_ variables reach INFO; other variables in the file are
        // ignored.
        const Map variables = ConfigVariables(files.value("user.ini"));
        for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
            if (it.key().startsWith("CONF_") || it.key().startsWith("KR_LAN_") || it.key().startsWith("KR_DHCP_"))
                info.insert(it.key(), it.value());
        }
        // The LAN address becomes the main address only when the command asks for it with
        // load_ip=yes.
        if (command.contains("load_ip=yes") && variables.contains("KR_LAN_IP_ADDR"))
            AddAddress(info, variables.value("KR_LAN_IP_ADDR"), variables.value("KR_LAN_NET_MASK"), true);
        if (variables.contains("KR_DHCP_SRV_ACTIVE")) {
            // The value is compared in lower case, so "Yes" or "ENABLED" also switch the server
            // on; any other value switches it off.
            const QByteArray active = variables.value("KR_DHCP_SRV_ACTIVE").toLower();
            const bool on = active == "1" || active == "yes" || active == "enabled";
            info.insert("DHCP_STATUS", on ? "3" : "0");
            info.insert("DHCP_CONFIG", on ? "1" : "0");
        }
        return true;
    }
    // False tells the caller that this command does not change router state.
    return false;
}

} // namespace simwizard
