/*
 * Serves named values from a tree of repositories: a name is matched against this repository's
 * prefix, handed down to the child whose prefix it starts with, or looked up among this
 * repository's own elements. Elements are made on first use by createElement() and valued by
 * defaultValue(), which subclasses override. The polled kind turns element creation, removal,
 * writes and quit into requests on a queue that the worker serves. quit() blocks further lookups,
 * cascades to the children and dumps the whole tree once, from the root.
 */
#include "ngui/tuvonguirepository.h"

#include <QDir>
#include <QLoggingCategory>

#include "ngui/tuvonguidefs.h"
#include "ngui/tuvonguingui.h"
#include "ngui/tuvonguiwidget.h"
#include "ngui/tuvonguiworker.h"

// Dumps go out as debug messages in this category, which is off by default (warnings only), so
// they show only when the category is enabled.
Q_LOGGING_CATEGORY(lcNguiDump, "kestrel.ngui.dump", QtWarningMsg)

// ---- CTuvoNguiRepository ----

CTuvoNguiRepository::CTuvoNguiRepository(const QString &rsPrefix, CTuvoNguiRepository *pParent)
    : m_sPrefix(rsPrefix), m_pParent(pParent)
{
}

CTuvoNguiRepository::~CTuvoNguiRepository()
{
    // Elements still held elsewhere outlive the repository; each goes with
    // its last release.
    for (CTuvoNguiDataElement *pElement : qAsConst(m_Elements))
        pElement->detachFromOwner();
    m_Elements.clear();
}

// Removes one leading prefix only: in a "Dc." repository "Dc.Foo" gives "Foo", while "Foo" comes
// back unchanged.
QString CTuvoNguiRepository::stripPrefix(const QString &rsName) const
{
    return rsName.startsWith(m_sPrefix) ? rsName.mid(m_sPrefix.length()) : rsName;
}

// Setting the parent is what keeps the child's own quit() from dumping; only the root dumps.
void CTuvoNguiRepository::addChild(std::unique_ptr<CTuvoNguiRepository> pChild)
{
    pChild->m_pParent = this;
    m_Children.push_back(std::move(pChild));
}

// The first child whose prefix the local name starts with wins, so the order of addChild() calls
// matters when prefixes overlap.
CTuvoNguiRepository *CTuvoNguiRepository::childFor(const QString &rsLocalName) const
{
    for (const auto &pChild : m_Children)
        if (pChild->owns(rsLocalName))
            return pChild.get();
    return nullptr;
}

CTuvoNguiDataElement *CTuvoNguiRepository::findLocal(const QString &rsLocalName) const
{
    for (CTuvoNguiDataElement *pElement : m_Elements)
        if (pElement->getName() == rsLocalName)
            return pElement;
    return nullptr;
}

// Each level strips its own prefix before looking down: "Settings.Delete.Run" becomes "Delete.Run"
// here and "Run" in the "Delete." child. A found element gets an extra reference, but a new one is
// returned as created, so createElement() must hand it over already holding the caller's
// reference.
CTuvoNguiDataElement *CTuvoNguiRepository::getElement(const QString &rsName)
{
    if (m_bQuit)
        return nullptr;
    const QString sLocal = stripPrefix(rsName);
    if (CTuvoNguiRepository *pChild = childFor(sLocal))
        return pChild->getElement(sLocal);
    if (CTuvoNguiDataElement *pElement = findLocal(sLocal)) {
        pElement->addRef();
        return pElement;
    }
    CTuvoNguiDataElement *pElement = createElement(sLocal);
    // A null from createElement() is not recorded, so a later call for the same name asks again.
    if (pElement)
        m_Elements.append(pElement);
    return pElement;
}

void CTuvoNguiRepository::initialise()
{
}

void CTuvoNguiRepository::setValue(const QString &, const QString &)
{
}

// Only elements that already exist receive the value; an unknown name creates nothing and is
// dropped.
void CTuvoNguiRepository::updateValue(const QString &rsName, const QString &rsValue)
{
    const QString sLocal = stripPrefix(rsName);
    if (CTuvoNguiRepository *pChild = childFor(sLocal)) {
        pChild->updateValue(sLocal, rsValue);
        return;
    }
    if (CTuvoNguiDataElement *pElement = findLocal(sLocal))
        pElement->updateValue(rsValue);
}

// Routed down the same way as getElement().
void CTuvoNguiRepository::removeElement(const QString &rsName)
{
    const QString sLocal = stripPrefix(rsName);
    if (CTuvoNguiRepository *pChild = childFor(sLocal)) {
        pChild->removeElement(sLocal);
        return;
    }
    if (CTuvoNguiDataElement *pElement = findLocal(sLocal)) {
        m_Elements.removeOne(pElement);
        pElement->detachFromOwner();
        // The last release may come from a slot of the element's own signal.
        pElement->deleteLater();
    }
    // Called even when no element of that name was held, so a polled repository still posts its
    // unsubscribe.
    elementRemoved(sLocal);
}

// The flag is set before the children are told, so getElement() already returns nothing while the
// cascade runs.
void CTuvoNguiRepository::quit()
{
    m_bQuit = true;
    if (!m_pParent)
        dump();
    for (const auto &pChild : m_Children)
        pChild->quit();
}

bool CTuvoNguiRepository::quitRequested() const
{
    return m_bQuit;
}

QString CTuvoNguiRepository::defaultValue(const QString &)
{
    return TuvoNgui::s_sUnknownValue;
}

CTuvoNguiDataElement *CTuvoNguiRepository::createElement(const QString &rsName)
{
    return new CTuvoNguiDataElement(rsName, defaultValue(rsName), this);
}

void CTuvoNguiRepository::elementRemoved(const QString &)
{
}

// Child dumps write into the same buffer, so a whole tree becomes one debug message, logged only
// by the call that made the buffer.
void CTuvoNguiRepository::dump(const char *pszPrefix, CTuvoNguiTextBuffer *pBuffer)
{
    std::unique_ptr<CTuvoNguiTextBuffer> pOwn;
    if (!pBuffer) {
        pOwn = std::make_unique<CTuvoNguiTextBuffer>();
        pBuffer = pOwn.get();
    }
    pBuffer->append("%s===========================================", pszPrefix);
    pBuffer->append("%s             Repository dump", pszPrefix);
    pBuffer->append("%s===========================================", pszPrefix);
    dumpInfo(pszPrefix, *pBuffer);
    dumpContents(pszPrefix, *pBuffer);
    pBuffer->append("%s===========================================", pszPrefix);
    if (pOwn)
        qCDebug(lcNguiDump, "%s", pOwn->text());
}

void CTuvoNguiRepository::dumpInfo(const char *pszPrefix, CTuvoNguiTextBuffer &rBuffer)
{
    rBuffer.append("%sName:                %s", pszPrefix, qPrintable(m_sPrefix));
    rBuffer.append("%squitRequested:       %s", pszPrefix, m_bQuit ? "TRUE" : "FALSE");
    rBuffer.append("%snrDataElements:      %d", pszPrefix, int(m_Elements.count()));
    rBuffer.append("%snrChildRepositories: %d", pszPrefix, int(m_Children.size()));
}

void CTuvoNguiRepository::dumpContents(const char *pszPrefix, CTuvoNguiTextBuffer &rBuffer)
{
    rBuffer.append("%s         Elements in the repository", pszPrefix);
    // Each line shows a one-based position, the element's reference count and its local name.
    int iIndex = 0;
    for (CTuvoNguiDataElement *pElement : qAsConst(m_Elements))
        rBuffer.append("%s%3d. [%02d] %s", pszPrefix, ++iIndex, pElement->refCount(),
                       qPrintable(pElement->getName()));
    rBuffer.append("%s         Child Repositories", pszPrefix);
    // Each child level is indented four spaces more than its parent.
    const QByteArray childPrefix = QByteArray(pszPrefix) + "    ";
    for (const auto &pChild : m_Children)
        pChild->dump(childPrefix.constData(), &rBuffer);
}

// ---- CTuvoNguiRepPolled ----

CTuvoNguiRepPolled::CTuvoNguiRepPolled(const QString &rsPrefix, QueueFn queue)
    : CTuvoNguiRepository(rsPrefix), m_Queue(std::move(queue))
{
}

CTuvoNguiRepPolled::~CTuvoNguiRepPolled()
{
    delete m_pAccessor;
}

// The queue is fetched through the function on every call and may be absent; the accessor is then
// deleted here, so this call always takes ownership of it.
void CTuvoNguiRepPolled::post(int iType, const QString &rsName, const QString &rsValue,
                              CTuvoNguiDcAccessor *pAccessor)
{
    CTuvoNguiRequestQueue *pQueue = m_Queue ? m_Queue() : nullptr;
    if (pQueue)
        pQueue->post(iType, m_sPrefix, rsName, rsValue, pAccessor);
    else
        delete pAccessor;
}

// The base polled repository makes no accessor, so only subclasses that return one pass writes to
// the worker.
void CTuvoNguiRepPolled::setValue(const QString &rsName, const QString &rsValue)
{
    CTuvoNguiDcAccessor *pAccessor = createAccessor();
    if (!pAccessor)
        return; // no data source to write to
    post(CTuvoNguiRequest::Set, stripPrefix(rsName), rsValue, pAccessor);
}

// After the base quit, an unsubscribe is posted for every element still listed, so the worker
// drops its subscriptions even for elements held elsewhere.
void CTuvoNguiRepPolled::quit()
{
    CTuvoNguiRepository::quit();
    for (CTuvoNguiDataElement *pElement : qAsConst(m_Elements))
        elementRemoved(pElement->getName());
}

// Every new element also posts a subscribe request carrying a fresh accessor, which may be null.
CTuvoNguiDataElement *CTuvoNguiRepPolled::createElement(const QString &rsName)
{
    auto *pElement = new CTuvoNguiDataElementPolling(rsName, defaultValue(rsName), this);
    post(CTuvoNguiRequest::Subscribe, rsName, QString(), createAccessor());
    return pElement;
}

// Unsubscribing needs no data source, so no accessor travels with it.
void CTuvoNguiRepPolled::elementRemoved(const QString &rsName)
{
    post(CTuvoNguiRequest::Unsubscribe, rsName, QString(), nullptr);
}

void CTuvoNguiRepPolled::dumpInfo(const char *pszPrefix, CTuvoNguiTextBuffer &rBuffer)
{
    CTuvoNguiRepository::dumpInfo(pszPrefix, rBuffer);
    rBuffer.append("%sPolled:              Yes", pszPrefix);
}

CTuvoNguiDcAccessor *CTuvoNguiRepPolled::createAccessor()
{
    return nullptr;
}

// ---- CTuvoNguiRepNgui ----

CTuvoNguiRepNgui::CTuvoNguiRepNgui(CTuvoNguiNgui *pNgui)
    : CTuvoNguiRepository(QStringLiteral("Ngui.")), m_pNgui(pNgui)
{
}

CTuvoNguiRepNgui::~CTuvoNguiRepNgui()
{
    // The widget manager releases its elements while they still have a home.
    m_pWidget.reset();
}

void CTuvoNguiRepNgui::initialise()
{
    // Made once, on the first initialise(); later calls keep the existing widget manager.
    if (!m_pWidget)
        m_pWidget = std::make_unique<CTuvoNguiWidget>(m_pNgui);
}

// Worked example: "Dir.Work" matches nothing as a whole, so the loop splits off ".Work", leaving
// key "Dir" with rest ".Work", which returns the work directory. "Dir.Work.X" needs two rounds and
// ends with rest ".Work.X", which matches nothing, giving the unknown value.
QString CTuvoNguiRepNgui::defaultValue(const QString &rsName)
{
    // The key is the whole name, else the name less its last part (given to
    // the key's computation as the rest).
    QString sKey = rsName;
    QString sRest;
    for (;;) {
        if (sKey == QLatin1String("NrRepositories"))
            return QString::number(m_pNgui ? m_pNgui->repositoryCount() : 0);
        if (sKey == QLatin1String("Version") && sRest == QLatin1String(".Application"))
            return QStringLiteral(TUVO_PROGRAM_VERSION).replace(QLatin1String(", "), QLatin1String("."));
        if (sKey == QLatin1String("VersionNgui") && sRest == QLatin1String(".Ngui"))
            return QStringLiteral("2.2.0.b");
        if (sKey == QLatin1String("Dir") && m_pNgui) {
            if (sRest == QLatin1String(".Start"))
                return m_pNgui->directory(QStringLiteral("start"));
            if (sRest == QLatin1String(".Application"))
                return m_pNgui->directory(QStringLiteral("appl"));
            if (sRest == QLatin1String(".Work"))
                return m_pNgui->directory(QStringLiteral("work"));
        }
        // When no dot is left, every split has been tried and the name has no built-in value.
        const int iDot = sKey.lastIndexOf(QLatin1Char('.'));
        if (iDot < 0)
            return TuvoNgui::s_sUnknownValue;
        sRest = sKey.mid(iDot) + sRest;
        sKey = sKey.left(iDot);
    }
}

// ---- CTuvoNguiRepEnv ----

QString CTuvoNguiRepEnv::defaultValue(const QString &rsName)
{
    // An unset variable and an empty name give the unknown value; a variable that is set but empty
    // gives an empty string.
    const QByteArray name = rsName.toLocal8Bit();
    if (name.isEmpty() || !qEnvironmentVariableIsSet(name.constData()))
        return TuvoNgui::s_sUnknownValue;
    return qEnvironmentVariable(name.constData());
}

// ---- CTuvoNguiRepArg ----

CTuvoNguiRepArg::CTuvoNguiRepArg(const QStringList &rArguments, std::function<QString()> language)
    : CTuvoNguiRepository(QStringLiteral("Arg.")), m_Arguments(rArguments), m_Language(std::move(language))
{
}

void CTuvoNguiRepArg::initialise()
{
    // Names with a built-in value when the command line does not give them.
    m_DefaultNames = QStringList{QStringLiteral("AAA"), QStringLiteral("LOG")};
}

// With arguments {"prog", "-AAA", "x.xml", "-v"}: "1" gives "-AAA" by position, "AAA" gives
// "x.xml", and "v" gives an empty string because nothing follows it. A number inside the argument
// range is always taken as a position, so such a name never reaches the switch lookup.
QString CTuvoNguiRepArg::defaultValue(const QString &rsName)
{
    bool bNumber = false;
    const int iIndex = rsName.toInt(&bNumber, 10);
    if (bNumber && iIndex >= 0 && iIndex < m_Arguments.count())
        return m_Arguments.at(iIndex);
    const int iSwitch = m_Arguments.indexOf(QLatin1Char('-') + rsName);
    if (!rsName.isEmpty() && iSwitch >= 0) {
        if (iSwitch + 1 < m_Arguments.count() && !m_Arguments.at(iSwitch + 1).startsWith(QLatin1Char('-')))
            return m_Arguments.at(iSwitch + 1);
        return QString(QLatin1String(""));
    }
    if (m_DefaultNames.contains(rsName)) {
        if (rsName == QLatin1String("AAA")) {
            QString sLanguage = m_Language ? m_Language() : QString();
            // An absent or unknown language falls back to "en", so the file name always ends in a
            // language code.
            if (sLanguage.isEmpty() || sLanguage == TuvoNgui::s_sUnknownValue)
                sLanguage = QStringLiteral("en");
            return QStringLiteral("plugin/tuvo_aaa_%1.xml").arg(sLanguage);
        }
        return QStringLiteral("log/tuvo_log.xml");
    }
    return TuvoNgui::s_sUnknownValue;
}

// ---- CTuvoNguiRepDc ----

CTuvoNguiRepDc::CTuvoNguiRepDc(QueueFn queue, std::function<CTuvoDcMTProxy *()> client)
    : CTuvoNguiRepPolled(QStringLiteral("Dc."), std::move(queue)), m_Client(std::move(client))
{
}

// A new accessor on each call, holding the client getter rather than a client, so the worker reads
// the current client when it runs.
CTuvoNguiDcAccessor *CTuvoNguiRepDc::createAccessor()
{
    return new CTuvoNguiDcAccessor(m_Client);
}
