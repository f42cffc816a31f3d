// The test module `tuvotestgui` (the widget map's "TestGui" row names it):
// plain widgets that report "CREATED id name args" and "DESTROYED id" on
// standard output; the name "Refuse" is refused.
#include <QObject>

#include <cstdio>
#include <map>
#include <memory>

#include "gui/common/tuvoguiplugin.h"

namespace {

void say(const QString &rsLine)
{
    std::fprintf(stdout, "%s\n", rsLine.toUtf8().constData());
    std::fflush(stdout);
}

class PlainWidget : public QObject, public CTuvoWidget
{
public:
    PlainWidget(const QString &rsId, const QString &rsName, const QString &rsArgs, CTuvoNguiItfc *pNgui)
        : CTuvoWidget(rsId, pNgui)
    {
        say(QStringLiteral("CREATED %1 %2 %3").arg(rsId, rsName, rsArgs));
    }
    ~PlainWidget() override { say(QStringLiteral("DESTROYED ") + m_sId); }
};

class TestGuiFactory : public CTuvoGuiFactory
{
public:
    bool create(const QString &rsId, const QString &rsName, const QString &rsArgumentList) override
    {
        if (rsName == QLatin1String("Refuse"))
            return false;
        m_Widgets[rsId] = std::make_unique<PlainWidget>(rsId, rsName, rsArgumentList, tuvoNgui());
        return true;
    }
    bool destroy(const QString &rsId) override { return m_Widgets.erase(rsId) > 0; }

private:
    std::map<QString, std::unique_ptr<PlainWidget>> m_Widgets;
};

} // namespace

TUVO_GUI_MODULE_ENTRIES(TestGuiFactory)
