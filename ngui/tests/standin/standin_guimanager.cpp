// Stand-in GUI manager module `tuvoguimanager` for the diagnostic tool's
// tests, until the real GUI plug-ins exist. Its widget "GuiMan" reads
// commands from standard input, one a line, and reports on standard output:
//   sub NAME / unsub NAME      follow an element ("VALUE NAME TEXT" on each change)
//   set NAME TEXT / get NAME   write / read an element ("GET NAME TEXT")
//   map NAME TYPE POLL DLL     a map request
//   create NAME ARGS           a create request ("SINK TEXT": the answer)
//   destroy ID / poll ID MS    a destroy / poll request
//   exit / restart             end or restart the run
// Any other widget name is a plain widget that reports "CREATED" and
// "DESTROYED"; the name "Refuse" is refused.
#include <QMap>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>

#include "ngui/tuvoguiitfc.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

namespace {

// Newlines are written as "\n" so that each report stays on one line; the flush lets the reading
// test see the line at once.
void say(const QString &rsLine)
{
    QString sLine = rsLine;
    sLine.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    std::fprintf(stdout, "%s\n", sLine.toUtf8().constData());
    std::fflush(stdout);
}

// The state element every widget keeps, as plug-in widgets do.
class StandinWidget : public QObject
{
public:
    // The state element "Gui.Widget.<id>.State" is held for the widget's whole life; if no element
    // is found the widget simply runs without one.
    StandinWidget(const QString &rsId, CTuvoNguiItfc *pNgui)
        : m_sId(rsId)
    {
        m_pState = pNgui->findDataElement(QStringLiteral("Gui.Widget.") + rsId + QStringLiteral(".State"));
        if (m_pState)
            m_pState->setValue(QStringLiteral("widgetCreated"));
    }
    ~StandinWidget() override
    {
        if (m_pState) {
            // The last state is written before the widget gives back its own reference.
            m_pState->setValue(QStringLiteral("widgetDestroyed"));
            m_pState->release();
        }
    }

protected:
    QString m_sId;
    CTuvoNguiDataElement *m_pState = nullptr;
};

class StandinManager : public StandinWidget
{
public:
    // The notifier calls readInput whenever standard input is readable. Gui.SetFocus is followed
    // from the start under the tag FOCUS, and the startup line reports the id, Arg.b and the
    // language.
    StandinManager(const QString &rsId, CTuvoNguiItfc *pNgui)
        : StandinWidget(rsId, pNgui), m_pNgui(pNgui), m_Notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_Notifier, &QSocketNotifier::activated, this, [this] { readInput(); });
        follow(QStringLiteral("Gui.SetFocus"), QStringLiteral("FOCUS"));
        say(QStringLiteral("STARTED %1 b=%2 lang=%3").arg(rsId, value("Arg.b"), value("Ngui.Language")));
    }
    ~StandinManager() override
    {
        // Each followed element is released here; the connections made with this object as context
        // end when it is destroyed.
        for (auto &rEntry : m_Followed)
            rEntry.second->release();
        say(QStringLiteral("STOPPED"));
    }

private:
    QString value(const char *pszName)
    {
        CTuvoNguiDataElement *pElement = m_pNgui->findDataElement(QString::fromLatin1(pszName));
        const QString sValue = pElement ? pElement->getValue() : QStringLiteral("NOELEMENT");
        if (pElement)
            pElement->release();
        return sValue;
    }

    void write(const QString &rsName, const QString &rsValue)
    {
        if (CTuvoNguiDataElement *pElement = m_pNgui->findDataElement(rsName)) {
            pElement->setValue(rsValue);
            pElement->release();
        } else {
            say(QStringLiteral("NOELEMENT ") + rsName);
        }
    }

    void follow(const QString &rsName, const QString &rsTag)
    {
        // A name is followed only once, so a later "sub" of Gui.SetFocus keeps its FOCUS tag and
        // still reports SUBSCRIBED.
        if (m_Followed.count(rsName))
            return;
        CTuvoNguiDataElement *pElement = m_pNgui->findDataElement(rsName);
        if (!pElement) {
            say(QStringLiteral("NOELEMENT ") + rsName);
            return;
        }
        // The reference is kept here until "unsub" or destruction releases it.
        m_Followed[rsName] = pElement;
        connect(pElement, &CTuvoNguiDataElement::value, this,
                [rsName, rsTag](const QString &rsValue) { say(rsTag + QLatin1Char(' ') + rsName + QLatin1Char(' ') + rsValue); });
    }

    void readInput()
    {
        char buffer[4096];
        // Input can arrive in pieces. Bytes wait in m_Pending until a newline completes a line;
        // for "get A\nse" the command "get A" runs and "se" waits.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_Notifier.setEnabled(false); // input closed: keep running
            return;
        }
        m_Pending += QByteArray(buffer, int(n));
        int iEnd;
        while ((iEnd = m_Pending.indexOf('\n')) >= 0) {
            const QString sLine = QString::fromUtf8(m_Pending.left(iEnd));
            m_Pending.remove(0, iEnd + 1);
            command(sLine);
        }
    }

    void command(const QString &rsLine)
    {
        // The rest holds everything after the second space, so "set X a b" writes "a b"; missing
        // parts are empty.
        const QString sVerb = rsLine.section(QLatin1Char(' '), 0, 0);
        const QString sName = rsLine.section(QLatin1Char(' '), 1, 1);
        const QString sRest = rsLine.section(QLatin1Char(' '), 2);
        if (sVerb == QLatin1String("sub")) {
            follow(sName, QStringLiteral("VALUE"));
            say(QStringLiteral("SUBSCRIBED ") + sName);
        } else if (sVerb == QLatin1String("unsub")) {
            auto it = m_Followed.find(sName);
            if (it != m_Followed.end()) {
                disconnect(it->second, nullptr, this, nullptr);
                it->second->release();
                m_Followed.erase(it);
            }
            say(QStringLiteral("UNSUBSCRIBED ") + sName);
        } else if (sVerb == QLatin1String("set")) {
            write(sName, sRest);
            say(QStringLiteral("DONE set"));
        } else if (sVerb == QLatin1String("get")) {
            say(QStringLiteral("GET ") + sName + QLatin1Char(' ') + value(sName.toLatin1().constData()));
        } else if (sVerb == QLatin1String("map")) {
            // The rest is split into type, poll and dll; value() gives an empty text for any
            // missing part.
            const QStringList parts = sRest.split(QLatin1Char(' '));
            write(QStringLiteral("Ngui.Gui.Map.Map"),
                  m_pNgui->mapXml(sName, parts.value(0), parts.value(1), parts.value(2)));
            say(QStringLiteral("DONE map"));
        } else if (sVerb == QLatin1String("create")) {
            // The sink is held while the request runs, as a plug-in does.
            const QString sSink = QStringLiteral("Gui.Standin.Sink");
            CTuvoNguiDataElement *pSink = m_pNgui->findDataElement(sSink);
            // The sink is cleared before the request, so the SINK line shows only what this create
            // left in it after the write returned.
            pSink->setValue(QString());
            write(QStringLiteral("Ngui.Gui.Widget.Create"), m_pNgui->createXml(sName, sRest, sSink));
            say(QStringLiteral("SINK ") + pSink->getValue());
            pSink->release();
        } else if (sVerb == QLatin1String("destroy")) {
            // An empty type is passed, so the destroy request carries no type element.
            write(QStringLiteral("Ngui.Gui.Widget.Destroy"), m_pNgui->destroyXml(sName, QString()));
            say(QStringLiteral("DONE destroy"));
        } else if (sVerb == QLatin1String("poll")) {
            write(QStringLiteral("Ngui.Gui.Widget.Poll"), m_pNgui->pollXml(sName, sRest));
            say(QStringLiteral("DONE poll"));
        } else if (sVerb == QLatin1String("exit")) {
            // Exit and restart print no DONE line.
            write(QStringLiteral("Ngui.Exit"), QStringLiteral("asked"));
        } else if (sVerb == QLatin1String("restart")) {
            write(QStringLiteral("Ngui.Restart"), QStringLiteral("asked"));
        } else {
            say(QStringLiteral("UNKNOWN ") + rsLine);
        }
    }

    CTuvoNguiItfc *m_pNgui;
    QSocketNotifier m_Notifier;
    QByteArray m_Pending;
    std::map<QString, CTuvoNguiDataElement *> m_Followed;
};

class PlainWidget : public StandinWidget
{
public:
    PlainWidget(const QString &rsId, const QString &rsName, const QString &rsArgs, CTuvoNguiItfc *pNgui)
        : StandinWidget(rsId, pNgui)
    {
        say(QStringLiteral("CREATED %1 %2 %3").arg(rsId, rsName, rsArgs));
    }
    ~PlainWidget() override { say(QStringLiteral("DESTROYED ") + m_sId); }
};

class StandinGuiItfc : public CTuvoGuiItfc
{
public:
    void setNgui(CTuvoNguiItfc *pNgui) override { m_pNgui = pNgui; }
    // Creation is refused when no interface has been set or the name is "Refuse". "GuiMan" becomes
    // a manager and every other name a plain widget; reusing an id replaces the earlier widget,
    // which is destroyed.
    bool createWidget(const QString &rsId, const QString &rsName, const QString &rsArgumentList) override
    {
        if (!m_pNgui || rsName == QLatin1String("Refuse"))
            return false;
        if (rsName == QLatin1String("GuiMan"))
            m_Widgets[rsId] = std::make_unique<StandinManager>(rsId, m_pNgui);
        else
            m_Widgets[rsId] = std::make_unique<PlainWidget>(rsId, rsName, rsArgumentList, m_pNgui);
        return true;
    }
    bool destroyWidget(const QString &rsId) override
    {
        auto it = m_Widgets.find(rsId);
        if (it == m_Widgets.end())
            return false;
        // The widget is moved out and erased from the map first, so its destructor, which writes
        // its state and reports, runs at the end of this scope when the map no longer holds it.
        std::unique_ptr<StandinWidget> pWidget = std::move(it->second);
        m_Widgets.erase(it);
        return true;
    }

private:
    CTuvoNguiItfc *m_pNgui = nullptr;
    std::map<QString, std::unique_ptr<StandinWidget>> m_Widgets;
};

// The one interface object shared by getGuiInstance and destroyGuiInstance.
StandinGuiItfc *s_pInstance = nullptr;

} // namespace

extern "C" Q_DECL_EXPORT CTuvoGuiItfc *getGuiInstance()
{
    // Made on the first call and returned again until destroyGuiInstance clears it; the next call
    // after that makes a new one.
    if (!s_pInstance)
        s_pInstance = new StandinGuiItfc;
    return s_pInstance;
}

extern "C" Q_DECL_EXPORT void destroyGuiInstance()
{
    delete s_pInstance;
    s_pInstance = nullptr;
}
