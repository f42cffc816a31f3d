// Desktop entries: awkward argument lists must reach the program exactly as
// given. Each written entry is checked twice: desktop-file-validate must
// accept it, and an Exec parser written here from the Desktop Entry rules
// must give the argument list back.
#include "platform/shell/shell.h"
#include "platform/win32/win32.h"
#include "tests/support/temp_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <cctype>
#include <optional>
#include <ostream>

namespace {

// The string-value rule: \s, \n, \t, \r and \\ are the only escapes.
std::optional<QString> unescapeValue(const QString &value)
{
    // Copies plain characters as they are. A backslash must be followed by one of the five escape
    // letters, so a trailing lone backslash or an unknown escape such as \x returns nullopt
    // instead of passing through.
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        if (value.at(i) != QLatin1Char('\\')) {
            out += value.at(i);
            continue;
        }
        if (++i == value.size())
            return std::nullopt;
        switch (value.at(i).unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: return std::nullopt;
        }
    }
    return out;
}

// The Exec rules, applied to an unescaped value: arguments separated by
// spaces; a reserved character only inside double quotes, where '"', '`',
// '$' and '\' stand escaped by a backslash; "%%" is a percent sign and any
// other field code is refused (an entry written here must never have one).
std::optional<QStringList> parseExec(const QString &exec)
{
    // These characters may appear in an argument only inside double quotes; a bare argument
    // containing any of them is refused.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QStringList arguments;
    int i = 0;
    while (i < exec.size()) {
        if (exec.at(i) == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        QString argument;
        // Inside quotes, a backslash is allowed only before ", `, $ or \, and the character after
        // it is kept, so "a\"b" yields a"b.
        if (exec.at(i) == QLatin1Char('"')) {
            for (++i;; ++i) {
                if (i == exec.size())
                    return std::nullopt; // not closed
                const QChar c = exec.at(i);
                if (c == QLatin1Char('"'))
                    break;
                if (c == QLatin1Char('\\')) {
                    if (++i == exec.size() || !QStringLiteral("\"`$\\").contains(exec.at(i)))
                        return std::nullopt;
                }
                argument += exec.at(i);
            }
            // Steps past the closing quote, which must also end the argument: "x"y is refused, not
            // joined into one word.
            ++i;
            if (i < exec.size() && exec.at(i) != QLatin1Char(' '))
                return std::nullopt;
        } else {
            for (; i < exec.size() && exec.at(i) != QLatin1Char(' '); ++i) {
                if (reserved.contains(exec.at(i)))
                    return std::nullopt;
                argument += exec.at(i);
            }
        }
        // Percent signs are handled after unquoting, for quoted and bare arguments alike: %%f
        // yields %f, while %u or a trailing % returns nullopt.
        QString expanded;
        for (int j = 0; j < argument.size(); ++j) {
            if (argument.at(j) != QLatin1Char('%')) {
                expanded += argument.at(j);
                continue;
            }
            if (++j == argument.size() || argument.at(j) != QLatin1Char('%'))
                return std::nullopt;
            expanded += QLatin1Char('%');
        }
        arguments << expanded;
    }
    return arguments;
}

// The keys of a written entry, values unescaped; a key seen twice fails.
std::optional<QMap<QString, QString>> readEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Empty lines are skipped, so the final newline adds no key; the first remaining line must be
    // the group header.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.value(0) != QLatin1String("[Desktop Entry]"))
        return std::nullopt;
    QMap<QString, QString> keys;
    for (int i = 1; i < lines.size(); ++i) {
        const int equals = lines.at(i).indexOf(QLatin1Char('='));
        const QString key = lines.at(i).left(equals);
        const std::optional<QString> value = unescapeValue(lines.at(i).mid(equals + 1));
        // equals is -1 for a line without '=' and 0 for a line starting with one; both fail. A
        // repeated key also fails, so a line feed that reached the file unescaped and produced a
        // second Exec line would be caught here, as would a value with a bad escape.
        if (equals <= 0 || keys.contains(key) || !value)
            return std::nullopt;
        keys.insert(key, *value);
    }
    return keys;
}

// desktop-file-validate's verdict: empty when it accepts the file.
QString validatorComplaints(const QString &path)
{
    // Waits up to 30000 ms. Anything the validator prints on stdout counts as a complaint, even
    // when it exits with code 0.
    const ProcessResult result = runProcess(QStringLiteral("desktop-file-validate"), {path}, 30000);
    if (!result.started)
        return QStringLiteral("desktop-file-validate cannot be run (scripts/install-deps installs it)");
    if (result.finished && result.exitCode == 0 && result.standardOutput.trimmed().isEmpty())
        return QString();
    return QString::fromUtf8(result.standardOutput + result.standardError) + QStringLiteral(" (exit ") +
           QString::number(result.exitCode) + QLatin1Char(')');
}

struct AwkwardArgument
{
    const char *what;
    QString argument;
};

// Lets gtest print a case by its label instead of by its raw bytes.
void PrintTo(const AwkwardArgument &c, std::ostream *os)
{
    *os << c.what;
}

// Each argument is placed between a program path that contains a space and a plain -b, so each
// case also checks that neighbouring arguments are neither merged nor split.
const AwkwardArgument kAwkward[] = {
    {"plain", QStringLiteral("-b")},
    {"percent", QStringLiteral("100%")},
    {"field code", QStringLiteral("%u")},
    {"double percent", QStringLiteral("%%f")},
    {"double quotes", QStringLiteral("say \"hi\"")},
    {"lone double quote", QStringLiteral("\"")},
    {"backquotes", QStringLiteral("`id`")},
    {"dollar", QStringLiteral("$HOME")},
    {"command substitution", QStringLiteral("$(rm -rf ~)")},
    {"backslash", QStringLiteral("C:\\dir\\")},
    {"backslash before quote", QStringLiteral("a\\\"b")},
    {"two backslashes", QStringLiteral("\\\\server")},
    {"blanks", QStringLiteral("two words")},
    {"leading blank", QStringLiteral(" lead")},
    {"only blanks", QStringLiteral("   ")},
    {"tab", QStringLiteral("a\tb")},
    {"line feed", QStringLiteral("line\nExec=evil")},
    {"carriage return", QStringLiteral("cr\rlf")},
    {"non-ASCII", QStringLiteral("Grüße 日本")},
    {"empty", QString()},
    {"apostrophes", QStringLiteral("'single'")},
    {"shell operators", QStringLiteral("a;b|c&d>e<f")},
    {"globs and comment", QStringLiteral("*?#~")},
    {"parentheses", QStringLiteral("(x)")},
    {"equals", QStringLiteral("--level=2")},
};

class DesktopEntryTable : public ::testing::TestWithParam<AwkwardArgument>
{
protected:
    kestrel_test::TempRoot m_root;
};

TEST_P(DesktopEntryTable, TheValidatorAcceptsItAndTheLauncherGetsTheArgumentBack)
{
    const AwkwardArgument &c = GetParam();
    DesktopEntry entry;
    entry.name = QStringLiteral("Tuvo Assistant");
    // The comment gets the same awkward text, so value escaping is also checked on a key without
    // Exec quoting. Empty comments are not written, so "none" keeps a Comment line in the file.
    entry.comment = c.argument.isEmpty() ? QStringLiteral("none") : c.argument;
    entry.command = QStringList{QStringLiteral("/opt/kestrel tools/tuvo"), c.argument, QStringLiteral("-b")};
    entry.workingFolder = QStringLiteral("/opt/kestrel tools");
    const QString path = m_root.filePath(QStringLiteral("entry.desktop"));
    ASSERT_TRUE(writeDesktopEntry(path, entry));

    EXPECT_EQ(validatorComplaints(path), QString()) << c.what;
    const auto keys = readEntry(path);
    ASSERT_TRUE(keys) << c.what;
    // readEntry unescapes the Exec value and parseExec then splits it: the writer's two stages
    // undone in reverse order.
    const auto command = parseExec(keys->value(QStringLiteral("Exec")));
    ASSERT_TRUE(command) << c.what << ": " << keys->value(QStringLiteral("Exec")).toStdString();
    EXPECT_EQ(*command, entry.command) << c.what;
    EXPECT_EQ(keys->value(QStringLiteral("Comment")), entry.comment) << c.what;
    EXPECT_EQ(keys->value(QStringLiteral("Type")), QStringLiteral("Application"));
}

INSTANTIATE_TEST_SUITE_P(Arguments, DesktopEntryTable, ::testing::ValuesIn(kAwkward),
                         [](const ::testing::TestParamInfo<AwkwardArgument> &info) {
                             // Test names may hold only letters, digits and underscores, so every
                             // other character of the label becomes '_': "lone double quote"
                             // becomes lone_double_quote.
                             std::string name;
                             for (const char *c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(DesktopEntry, ControlCharactersThatNoEntryCanHoldAreLeftOut)
{
    // \x01 and \x7f are dropped. In the second case only the first blank becomes \s, and the
    // trailing backslash is doubled.
    EXPECT_EQ(desktopEntryValue(QStringLiteral("a\x01z\x7f")), QStringLiteral("az"));
    EXPECT_EQ(desktopEntryValue(QStringLiteral(" a b\\")), QStringLiteral("\\sa b\\\\"));
}

TEST(DesktopEntry, LinksAndExtraKeysAreWrittenInOrder)
{
    kestrel_test::TempRoot root;
    DesktopEntry link;
    link.type = DesktopEntry::Type::Link;
    link.name = QStringLiteral("Router");
    // The line feed in the URL must come out as the two characters \n, so no second Exec line
    // appears in the file.
    link.url = QStringLiteral("http://192.0.2.1\nExec=evil");
    link.icon = QStringLiteral("network-wired");
    link.extraKeys = {{QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")}};
    EXPECT_EQ(desktopEntryText(link), QStringLiteral("[Desktop Entry]\n"
                                                     "Version=1.0\n"
                                                     "Type=Link\n"
                                                     "Name=Router\n"
                                                     "URL=http://192.0.2.1\\nExec=evil\n"
                                                     "Icon=network-wired\n"
                                                     "X-GNOME-Autostart-enabled=true\n"));
    const QString path = root.filePath(QStringLiteral("router.desktop"));
    ASSERT_TRUE(writeDesktopEntry(path, link));
    EXPECT_EQ(validatorComplaints(path), QString());
    // Only the owner execute bit is checked here.
    EXPECT_TRUE(QFileInfo(path).permissions() & QFile::ExeOwner);

    // Written again: replaced whole, never appended to.
    link.url = QStringLiteral("http://192.0.2.2");
    // readEntry refuses a file that holds a second copy of the header or keys, so the old text
    // appended after the new would fail here instead of giving the new URL.
    ASSERT_TRUE(writeDesktopEntry(path, link));
    EXPECT_EQ(readEntry(path)->value(QStringLiteral("URL")), QStringLiteral("http://192.0.2.2"));

    // The parent folders do not exist and the writer does not create them, so it must return
    // false.
    EXPECT_FALSE(writeDesktopEntry(root.filePath(QStringLiteral("missing/folder/x.desktop")), link));
}

TEST(ShellFolder, FoldersFollowTheXdgVariables)
{
    kestrel_test::TempRoot root;
    // The variable is saved and restored afterwards so later tests see the same environment. A
    // null QByteArray means it was unset, and it is then unset again; the checks above are
    // EXPECTs, so the restore runs even when they fail.
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", root.path().toUtf8());
    EXPECT_EQ(shellFolderPath(CSIDL_STARTUP), root.path() + QStringLiteral("/autostart"));
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(shellFolderPath(CSIDL_STARTUP), QDir::homePath() + QStringLiteral("/.config/autostart"));
    if (previous.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previous);

    // These ids only need a non-empty path, since the real locations depend on the machine. The
    // shared desktop and an unknown id such as 0x7777 must give "".
    EXPECT_FALSE(shellFolderPath(CSIDL_DESKTOPDIRECTORY).isEmpty());
    EXPECT_FALSE(shellFolderPath(CSIDL_APPDATA).isEmpty());
    EXPECT_EQ(shellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY), QString());
    EXPECT_EQ(shellFolderPath(0x7777), QString());
}

} // namespace
