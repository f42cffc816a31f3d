/*
 * Builds the text of desktop entry files and writes them to disk. desktopEntryText lays out the
 * keys in a fixed order and sends each value through desktopEntryValue by way of addKey. For
 * applications, the argument list first passes through desktopExecLine, which quotes each argument
 * with execArgument, so an Exec value is quoted first and escaped second. writeDesktopEntry writes
 * that text through a save file and then sets the execute bits.
 */
#include "platform/shell/shell.h"

#include <QFile>
#include <QSaveFile>

namespace {

// Characters that no launcher reads specially: an argument made of these
// alone needs no quotes.
bool isPlain(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '/' || u == '.' ||
           u == '-' || u == '_' || u == ':' || u == '+' || u == ',' || u == '@' || u == '=';
}

// An argument stays bare only when it is non-empty and every character is plain. The empty
// argument therefore becomes "" and survives as its own word; two words becomes "two words", and
// $HOME becomes "\$HOME".
QString execArgument(const QString &argument)
{
    bool plain = !argument.isEmpty();
    for (const QChar c : argument)
        plain = plain && isPlain(c);
    QString quoted;
    if (!plain)
        quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('%')) {
            // Percent signs are doubled inside and outside quotes: 100% becomes 100%%, which the
            // Exec rules read as one percent sign.
            quoted += QStringLiteral("%%"); // never a field code
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    if (!plain)
        quoted += QLatin1Char('"');
    return quoted;
}

void addKey(QString *text, const char *key, const QString &value)
{
    *text += QLatin1String(key) + QLatin1Char('=') + desktopEntryValue(value) + QLatin1Char('\n');
}

} // namespace

QString desktopExecLine(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted << execArgument(argument);
    return quoted.join(QLatin1Char(' '));
}

QString desktopEntryValue(const QString &text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        // Only a blank at index 0 becomes \s, because a leading space would otherwise be lost when
        // the value is read back; later blanks stay as they are.
        case ' ': out += i == 0 ? QStringLiteral("\\s") : QStringLiteral(" "); break;
        default:
            // The remaining control characters below 0x20, and DEL, are dropped rather than
            // escaped.
            if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
                out += c;
            break;
        }
    }
    return out;
}

QString desktopEntryText(const DesktopEntry &entry)
{
    const bool link = entry.type == DesktopEntry::Type::Link;
    QString text = QStringLiteral("[Desktop Entry]\nVersion=1.0\n");
    text += link ? QStringLiteral("Type=Link\n") : QStringLiteral("Type=Application\n");
    addKey(&text, "Name", entry.name);
    if (!entry.comment.isEmpty())
        addKey(&text, "Comment", entry.comment);
    if (link) {
        addKey(&text, "URL", entry.url);
    } else {
        addKey(&text, "Exec", desktopExecLine(entry.command));
        if (!entry.workingFolder.isEmpty())
            addKey(&text, "Path", entry.workingFolder);
        text += QStringLiteral("Terminal=false\n");
    }
    if (!entry.icon.isEmpty())
        addKey(&text, "Icon", entry.icon);
    for (const auto &key : entry.extraKeys)
        addKey(&text, key.first.toUtf8().constData(), key.second);
    return text;
}

bool writeDesktopEntry(const QString &path, const DesktopEntry &entry)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // If open or commit fails, any earlier file at path stays as it was, because QSaveFile
    // replaces the target only on commit.
    file.write(desktopEntryText(entry).toUtf8());
    if (!file.commit())
        return false;
    // Sets mode 0755. The result of setPermissions is not checked, so true comes back as soon as
    // the commit succeeded.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return true;
}
