#pragma once
// Words the main program shares with its plug-ins.
#include <QString>

// The program's version as its version information writes it.
#define TUVO_PROGRAM_VERSION "1, 0, 0, 17"

namespace TuvoNgui {
inline const QString s_sUnknownValue = QStringLiteral("<unknown/>");
inline const QString s_sTrue = QStringLiteral("TRUE");
inline const QString s_sFalse = QStringLiteral("FALSE");
inline const QString s_sWidgetDestroyed = QStringLiteral("widgetDestroyed");
inline const QString s_sNoDll = QStringLiteral("NoDll");
inline const QString s_sNotCreated = QStringLiteral("NotCreated");
inline const QString s_sSeparator = QStringLiteral("\t");

// A text that may come from a plug-in module's constant data gets a copy of
// its own before it is kept: the module may be unloaded while it is kept.
inline QString ownedText(const QString &rsText)
{
    if (rsText.isNull() || !const_cast<QString &>(rsText).data_ptr()->ref.isStatic())
        return rsText;
    return QString(rsText.constData(), rsText.size());
}
} // namespace TuvoNgui
