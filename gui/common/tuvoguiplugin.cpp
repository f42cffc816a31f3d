/*
 * The module keeps two pieces of state at file scope: the singleton pointer and the GUI lock
 * count. getGuiInstance makes the singleton once through the factory maker; setNgui then gives it
 * the interface object, and createWidget refuses until both exist. Widgets live in holders that a
 * holder factory keeps by id, so deleting the singleton deletes the factory and, with it, every
 * holder and widget. destroyInstance then flushes pending deferred deletes. The free helpers look
 * an element up by name, use it and release it, and answer "<unknown/>" or false when the
 * interface object or the element is missing.
 */
#include "gui/common/tuvoguiplugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QWidget>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "gui/common/tuvoguidefs.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

namespace {
// Set only by getInstance; cleared by destroyInstance, or by the destructor of the object it
// points to.
CTuvoGuiItfcImpl *s_pImpl = nullptr;
// Never goes below zero, since unlockGui ignores an unlock that has no lock.
int s_iLockCount = 0;
} // namespace

// ---- CTuvoGuiItfcImpl ----

CTuvoGuiItfcImpl::CTuvoGuiItfcImpl(std::unique_ptr<CTuvoGuiFactory> pFactory)
    : m_pFactory(std::move(pFactory))
{
}

CTuvoGuiItfcImpl::~CTuvoGuiItfcImpl()
{
    m_pFactory.reset();
    m_pNgui = nullptr;
    // Cleared only when this is the singleton, so deleting another instance leaves the registered
    // one in place.
    if (s_pImpl == this)
        s_pImpl = nullptr;
}

void CTuvoGuiItfcImpl::setNgui(CTuvoNguiItfc *pNgui)
{
    m_pNgui = pNgui;
}

bool CTuvoGuiItfcImpl::createWidget(const QString &rsId, const QString &rsName, const QString &rsArgumentList)
{
    // Refuses before setNgui. destroyWidget has no such check, so widgets can still be removed
    // after that.
    if (!m_pNgui || !m_pFactory)
        return false;
    return m_pFactory->create(rsId, rsName, rsArgumentList);
}

bool CTuvoGuiItfcImpl::destroyWidget(const QString &rsId)
{
    return m_pFactory && m_pFactory->destroy(rsId);
}

CTuvoGuiItfcImpl *CTuvoGuiItfcImpl::instance()
{
    return s_pImpl;
}

CTuvoGuiItfcImpl *CTuvoGuiItfcImpl::getInstance(std::unique_ptr<CTuvoGuiFactory> (*makeFactory)())
{
    // With nothrow a failed allocation leaves the pointer null, so the call returns null and the
    // next call tries again.
    if (!s_pImpl)
        s_pImpl = new (std::nothrow) CTuvoGuiItfcImpl(makeFactory());
    return s_pImpl;
}

void CTuvoGuiItfcImpl::destroyInstance()
{
    CTuvoGuiItfcImpl *pImpl = s_pImpl;
    // Cleared before the delete, so code run during the deletion finds instance() and tuvoNgui()
    // null and never reaches the half-destroyed object.
    s_pImpl = nullptr;
    delete pImpl;
    // Objects the widgets gave to deleteLater run this module's code: they
    // go now, before the module can be unloaded.
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

CTuvoNguiItfc *tuvoNgui()
{
    return s_pImpl ? s_pImpl->ngui() : nullptr;
}

// ---- CTuvoGuiHolderFactory ----

CTuvoGuiHolderFactory::~CTuvoGuiHolderFactory()
{
    // Null matches no holder that keep stored, so every kept holder is deleted.
    destroyAllBut(nullptr);
}

bool CTuvoGuiHolderFactory::destroy(const QString &rsId)
{
    // take removes the entry and gives null for an unknown id. Deleting null does nothing, so the
    // result only says whether a holder was kept.
    CTuvoWidgetHolder *pHolder = m_Widgets.take(rsId);
    delete pHolder;
    return pHolder != nullptr;
}

void CTuvoGuiHolderFactory::keep(const QString &rsId, CTuvoWidgetHolder *pHolder)
{
    m_Widgets.insert(rsId, pHolder);
}

void CTuvoGuiHolderFactory::destroyAllBut(CTuvoWidgetHolder *pLast)
{
    // Taken out first: a widget that goes may ask for another to go.
    QMap<QString, CTuvoWidgetHolder *> widgets;
    // A holder that calls destroy on another id during the loop finds the map empty and gets
    // false; the loop still deletes that other holder. Holders that keep stores during the loop
    // stay in the new map.
    widgets.swap(m_Widgets);
    for (auto it = widgets.begin(); it != widgets.end(); ++it) {
        // The spared holder goes back into the emptied map under its key, so a later destroy or
        // the destructor still finds it.
        if (it.value() == pLast)
            m_Widgets.insert(it.key(), it.value());
        else
            delete it.value();
    }
}

// ---- CTuvoWidgetHolder ----

CTuvoWidgetHolder::CTuvoWidgetHolder(QObject *pWidget, CTuvoWidgetHolder **ppSingletonSlot)
    : m_pWidget(pWidget), m_ppSlot(ppSingletonSlot)
{
    // A newer holder given the same slot overwrites it.
    if (m_ppSlot)
        *m_ppSlot = this;
}

CTuvoWidgetHolder::~CTuvoWidgetHolder()
{
    // Cleared only when the slot still names this holder, so deleting an older holder leaves a
    // newer one registered.
    if (m_ppSlot && *m_ppSlot == this)
        *m_ppSlot = nullptr;
    // If the widget was already deleted elsewhere, the QPointer reads null and this delete does
    // nothing.
    delete m_pWidget.data();
}

void CTuvoWidgetHolder::show()
{
    // A holder of a QObject that is not a widget owns it but never shows it.
    if (auto *pWidget = qobject_cast<QWidget *>(m_pWidget.data())) {
        pWidget->show();
        pWidget->raise();
        pWidget->activateWindow();
    }
}

// ---- CTuvoWidget ----

CTuvoWidget::CTuvoWidget(const QString &rsId, CTuvoNguiItfc *pNgui)
    : m_sId(rsId), m_pNgui(pNgui)
{
    // E.g. id "7" looks up "Gui.Widget.7.State". The element stays held until the destructor
    // releases it.
    if (m_pNgui)
        m_pState = m_pNgui->findDataElement(QStringLiteral("Gui.Widget.") + rsId + QStringLiteral(".State"));
    if (m_pState)
        m_pState->setValue(TuvoGui::s_sWidgetCreated);
}

CTuvoWidget::~CTuvoWidget()
{
    if (m_pState) {
        m_pState->setValue(TuvoGui::s_sWidgetDestroyed);
        m_pState->release();
    }
}

QString CTuvoWidget::sinkName() const
{
    return QStringLiteral("Gui.Widget.") + m_sId + QStringLiteral(".Sink");
}

// ---- Helpers ----

bool writeNguiValue(const QString &rsName, const QString &rsValue, CTuvoNguiItfc *pNgui)
{
    // Without an interface object no lookup is made and the write reports false.
    CTuvoNguiDataElement *pElement = pNgui ? pNgui->findDataElement(rsName) : nullptr;
    if (!pElement)
        return false;
    pElement->setValue(rsValue);
    pElement->release();
    return true;
}

QString readNguiValue(const QString &rsName, CTuvoNguiItfc *pNgui)
{
    CTuvoNguiDataElement *pElement = pNgui ? pNgui->findDataElement(rsName) : nullptr;
    if (!pElement)
        return TuvoGui::s_sUnknownValue;
    // The value is read before the element is released.
    const QString sValue = pElement->getValue();
    pElement->release();
    return sValue;
}

void requestWidgetCreate(const QString &rsName, const QString &rsArgumentList, const QString &rsSink,
                         CTuvoNguiItfc *pNgui)
{
    if (pNgui)
        writeNguiValue(TuvoGui::s_sNguiGuiWidgetCreate, pNgui->createXml(rsName, rsArgumentList, rsSink), pNgui);
}

void requestWidgetDestroy(const QString &rsId, CTuvoNguiItfc *pNgui)
{
    if (pNgui)
        writeNguiValue(TuvoGui::s_sNguiGuiWidgetDestroy, pNgui->destroyXml(rsId, TuvoGui::s_sEmpty), pNgui);
}

void followNguiValue(CTuvoNguiDataElement *pElement, QObject *pReceiver, const char *pszSlot)
{
    QObject::connect(pElement, SIGNAL(value(QString)), pReceiver, pszSlot);
}

void releaseNguiValue(QObject *pReceiver, CTuvoNguiDataElement *&rpElement)
{
    if (!rpElement)
        return;
    // Removes every connection from the element to this receiver, not just the one followNguiValue
    // made.
    QObject::disconnect(rpElement, nullptr, pReceiver, nullptr);
    rpElement->release();
    rpElement = nullptr;
}

QString getArgValue(const QString &rsNames, CTuvoNguiItfc *pNgui)
{
    // E.g. "LOG,0" reads "Arg.LOG" and then "Arg.0", returning the first one found. Empty parts
    // such as in "LOG,,0" are skipped.
    for (const QString &rsName : rsNames.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString sValue = readNguiValue(QStringLiteral("Arg.") + rsName, pNgui);
        if (sValue != TuvoGui::s_sUnknownValue)
            return sValue;
    }
    return TuvoGui::s_sUnknownValue;
}

QString lastNameComponent(const QString &rsDottedName)
{
    const QStringList parts = rsDottedName.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // E.g. "a.b.c" gives "c"; "" or "..." gives an empty string.
    return parts.isEmpty() ? QString() : parts.last();
}

QString getResponseValue(const QString &rsPath, const QString &rsAnswerXml)
{
    // Each part is matched against the elements at the current level whose first child is a
    // DataElementID with that text; the walk then moves to the next sibling of that ID. E.g. "A.B"
    // matches
    // <X><DataElementID>A</DataElementID><Y><DataElementID>B</DataElementID><DataValue>v</DataValue></Y></X>
    // and returns "v".
    const QStringList parts = rsPath.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    QDomDocument document;
    // Text that does not parse, and any other root tag, give "<unknown/>".
    if (!document.setContent(rsAnswerXml))
        return TuvoGui::s_sUnknownValue;
    const QDomElement root = document.documentElement();
    if (root.isNull() || root.tagName() != QLatin1String("GetDataElementResponse"))
        return TuvoGui::s_sUnknownValue;
    QDomElement e = root.firstChildElement();
    for (const QString &rsPart : parts) {
        for (; !e.isNull(); e = e.nextSiblingElement()) {
            const QDomElement id = e.firstChildElement();
            // A candidate with no child element has a null id with an empty tag name, so it never
            // matches.
            if (id.tagName() == QLatin1String("DataElementID") && id.text() == rsPart) {
                e = id.nextSiblingElement();
                break;
            }
        }
        if (e.isNull())
            return TuvoGui::s_sUnknownValue;
    }
    // The walk must end on a DataValue with text; an empty value also gives "<unknown/>".
    if (e.tagName() == QLatin1String("DataValue")) {
        const QString sText = e.text();
        if (!sText.isEmpty())
            return sText;
    }
    return TuvoGui::s_sUnknownValue;
}

QString makeDcPath(const QString &rsModel, const QString &rsDeviceId, const QString &rsSuffix)
{
    QString sModel = rsModel;
    const QString sHead = rsModel.left(3);
    // E.g. "KRUSBISDN" maps to KR120 and "KR260" to KR240. "KR120" (head "KR1") and names shorter
    // than three characters stay as they are.
    if (sHead == QLatin1String("KRU"))
        sModel = TuvoGui::s_sKR120;
    else if (sHead == QLatin1String("KR2") || sHead == QLatin1String("KR3"))
        sModel = TuvoGui::s_sKR240;
    return TuvoGui::s_sDc + sModel + QLatin1Char('.') + rsDeviceId + rsSuffix;
}

bool isLanDevice(const QString &rsDeviceId, CTuvoNguiItfc *pNgui)
{
    // A missing element reads "<unknown/>", so the device is not treated as LAN.
    return readNguiValue(QStringLiteral("Gui.Device.") + rsDeviceId + QStringLiteral(".Itfc"), pNgui) ==
           QLatin1String("LAN");
}

void lockGui(CTuvoNguiItfc *pNgui)
{
    // Nested: lock, lock, unlock leaves the count at 1 and "Gui.Lock" still TRUE.
    if (++s_iLockCount == 1)
        writeNguiValue(TuvoGui::s_sGuiLock, TuvoGui::s_sTrue, pNgui);
}

void unlockGui(CTuvoNguiItfc *pNgui)
{
    if (s_iLockCount <= 0)
        return; // an unlock without its lock must not leave the count below zero
    if (--s_iLockCount == 0)
        writeNguiValue(TuvoGui::s_sGuiLock, TuvoGui::s_sFalse, pNgui);
}

int guiLockCount()
{
    return s_iLockCount;
}

bool requestExit(const QString &rsReason, CTuvoNguiItfc *pNgui)
{
    return writeNguiValue(TuvoGui::s_sNguiExit, rsReason, pNgui);
}

bool makePath(const QString &rsDir)
{
    const QFileInfo info(rsDir);
    // E.g. for "/a/b/c" when only "/a" exists, the recursion makes "/a/b" first and then "c"
    // inside it.
    if (QDir(rsDir).exists())
        return true;
    const QString sParent = info.absolutePath();
    // The root itself cannot be made: the recursion ends there.
    if (sParent == info.absoluteFilePath())
        return false;
    if (!makePath(sParent))
        return false;
    // mkdir of the last component inside the parent that now exists.
    return QDir(sParent).mkdir(info.fileName());
}

bool prepareLogFile(const QString &rsPath, CTuvoNguiItfc *pNgui)
{
    // Only a missing "Arg.0" element gives false.
    CTuvoNguiDataElement *pArg0 = pNgui ? pNgui->findDataElement(TuvoGui::s_sArg0) : nullptr;
    if (!pArg0)
        return false;
    const bool bKnown = pArg0->getValue() != TuvoGui::s_sUnknownValue;
    pArg0->release();
    // An empty or unknown path, or an unknown "Arg.0", returns true without touching folders. A
    // relative path is taken from the current directory, and a folder that cannot be made still
    // returns true.
    if (bKnown && !rsPath.isEmpty() && rsPath != TuvoGui::s_sUnknownValue) {
        const QString sPath = QFileInfo(rsPath).isRelative() ? QDir::currentPath() + QLatin1Char('/') + rsPath : rsPath;
        const QString sDir = QFileInfo(sPath).absolutePath();
        if (!QDir(sDir).exists())
            makePath(sDir);
    }
    return true;
}

QString xmlOpenTag(const QString &rsName)
{
    // Only xmlElement escapes, and only the content; tag names go in as given.
    return QLatin1Char('<') + rsName + QLatin1Char('>');
}

QString xmlCloseTag(const QString &rsName)
{
    return QStringLiteral("</") + rsName + QLatin1Char('>');
}

QString xmlElement(const QString &rsName, const QString &rsContent)
{
    return xmlOpenTag(rsName) + EscapeXML(rsContent) + xmlCloseTag(rsName);
}
