/*
 * Loads GUI modules as shared libraries and keeps the widgets they create, all driven through Ngui
 * data elements. The constructor fetches the "Ngui.Gui." elements and connects their value signals
 * to the request slots. Each slot parses an XML request, changes the widget map, the created list
 * or the module list, and writes them back as XML text into the list elements. A module is loaded
 * on the first create for a mapped name and unloaded once its widget count drops to zero. Destroy
 * requests are posted as events and handled later by destroyNow; the poll element gets the
 * smallest nonzero poll period of the created widgets.
 */
#include "ngui/tuvonguiwidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLibrary>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguidefs.h"
#include "ngui/tuvonguiitfc.h"
#include "ngui/tuvonguingui.h"
#include "platform/win32/win32.h"

namespace {

// Tag and attribute names shared by the request parsers and by the published lists.
const QString s_sTagMap = QStringLiteral("map");
const QString s_sTagWidget = QStringLiteral("widget");
const QString s_sTagName = QStringLiteral("name");
const QString s_sTagType = QStringLiteral("type");
const QString s_sTagPoll = QStringLiteral("poll");
const QString s_sTagDll = QStringLiteral("dll");
const QString s_sTagMapList = QStringLiteral("map_list");
const QString s_sTagWidgetList = QStringLiteral("widget_list");
const QString s_sTagDllList = QStringLiteral("dll_list");
const QString s_sTagCreate = QStringLiteral("create");
const QString s_sTagArgumentList = QStringLiteral("argument_list");
const QString s_sTagArgument = QStringLiteral("argument");
const QString s_sTagSink = QStringLiteral("sink");
const QString s_sTagDestroy = QStringLiteral("destroy");
const QString s_sAttrId = QStringLiteral("id");

// Empty until setModuleFolder is called; moduleFolder then falls back to programFolder().
QString s_sModuleFolder;
// Shared by all instances; ids start at 1 and are never reused, including ids taken by create
// requests that later fail.
int s_iNextId = 1;

// A module name is a plain file name: no folder, no path of any kind.
bool isPlainModuleName(const QString &rsName)
{
    // Anchored at both ends, so empty names, dots and slashes fail: "gui_map" matches, while
    // "../x" and "a.so" do not.
    static const QRegularExpression s_Plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    return s_Plain.match(rsName).hasMatch();
}

// Finds the first element of that tag at any depth. The result is a null string when the tag is
// absent, and pbPresent tells an absent tag apart from an empty one.
QString onlyText(const QDomDocument &rDoc, const QString &rsTag, bool *pbPresent = nullptr)
{
    const QDomNodeList nodes = rDoc.elementsByTagName(rsTag);
    if (pbPresent)
        *pbPresent = !nodes.isEmpty();
    return nodes.isEmpty() ? QString() : nodes.at(0).toElement().text();
}

// The whole text of the first element of that name, blanks and TABs kept
// (a TAB-joined list of empty arguments is all whitespace).
QString exactText(const QString &rsXml, const QString &rsTag)
{
    // A stream reader over the raw request is used because DOM parsing discards whitespace-only
    // text.
    QXmlStreamReader reader(rsXml);
    while (!reader.atEnd()) {
        // IncludeChildElements joins the text of nested elements instead of failing on them.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == rsTag)
            return reader.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    return QString();
}

CTuvoNguiDataElement *fetch(CTuvoNguiNgui *pNgui, const char *pszName)
{
    // With no Ngui every element stays null, and each use below checks its pointer first.
    return pNgui ? pNgui->findDataElement(QString::fromLatin1(pszName)) : nullptr;
}

void drop(CTuvoNguiDataElement *&rpElement, QObject *pReceiver)
{
    if (!rpElement)
        return;
    // Cuts only this receiver's connections, then gives back the reference taken by fetch; nulling
    // the pointer makes a second drop do nothing.
    QObject::disconnect(rpElement, nullptr, pReceiver, nullptr);
    rpElement->release();
    rpElement = nullptr;
}

} // namespace

// ---- CTuvoNguiGuiModule ----

CTuvoNguiGuiModule::CTuvoNguiGuiModule(const QString &rsName, const QString &rsFolder, CTuvoNguiNgui *pNgui)
    : m_sName(rsName), m_pNgui(pNgui)
{
    // The path joins the folder and the plain module name; QLibrary adds the platform's prefix and
    // suffix when it looks for the file.
    m_pLibrary = std::make_unique<QLibrary>(QDir(rsFolder).filePath(rsName));
    if (m_pLibrary->load()) {
        if (auto getInstance = reinterpret_cast<TuvoGetGuiInstanceFn>(m_pLibrary->resolve("getGuiInstance")))
            m_pItfc = getInstance();
    }
    // The module receives the Ngui interface, or null, before any widget is created in it.
    if (m_pItfc) {
        m_pItfc->setNgui(pNgui ? pNgui->itfc() : nullptr);
    } else {
        // Unloads also when the library loaded but gave no interface; usable() then stays false.
        m_pLibrary->unload();
        if (pNgui)
            pNgui->showMessage(QCoreApplication::translate("CTuvoNguiWidget", "Unable to load module ") + rsName);
    }
}

CTuvoNguiGuiModule::~CTuvoNguiGuiModule()
{
    // Only a module with an interface still holds a loaded library. The interface is destroyed
    // through the module's own export when it has one, otherwise deleted here, and the library is
    // unloaded last.
    if (m_pItfc) {
        auto destroyInstance = reinterpret_cast<TuvoDestroyGuiInstanceFn>(m_pLibrary->resolve("destroyGuiInstance"));
        if (destroyInstance)
            destroyInstance();
        else
            delete m_pItfc;
        m_pItfc = nullptr;
        m_pLibrary->unload();
    }
}

bool CTuvoNguiGuiModule::createWidget(const QString &rsId, const QString &rsName, const QString &rsArgumentList)
{
    if (!m_pItfc)
        return false;
    const bool bCreated = m_pItfc->createWidget(rsId, rsName, rsArgumentList);
    // The interface is handed over again after every create, whatever the result.
    m_pItfc->setNgui(m_pNgui ? m_pNgui->itfc() : nullptr);
    // Only successful creates count; destroyEntry unloads the module when the count returns to
    // zero.
    if (bCreated)
        ++m_iWidgets;
    return bCreated;
}

bool CTuvoNguiGuiModule::destroyWidget(const QString &rsId)
{
    if (!m_pItfc)
        return false;
    const bool bDestroyed = m_pItfc->destroyWidget(rsId);
    // The count drops only when the module confirms the destruction.
    if (bDestroyed)
        --m_iWidgets;
    return bDestroyed;
}

// ---- CTuvoNguiWidget ----

void CTuvoNguiWidget::setModuleFolder(const QString &rsFolder)
{
    s_sModuleFolder = rsFolder;
}

QString CTuvoNguiWidget::moduleFolder()
{
    return s_sModuleFolder.isEmpty() ? programFolder() : s_sModuleFolder;
}

CTuvoNguiWidget::CTuvoNguiWidget(CTuvoNguiNgui *pNgui)
    : m_pNgui(pNgui)
{
    setObjectName(QStringLiteral("CTuvoNguiWidget"));
    // Each fetched element is held until the destructor drops it; a missing element stays null,
    // and its request or list is then not served.
    m_pMapMap = fetch(pNgui, "Ngui.Gui.Map.Map");
    m_pMapList = fetch(pNgui, "Ngui.Gui.Map.List");
    m_pMapListDump = fetch(pNgui, "Ngui.Gui.Map.List.Dump");
    m_pWidgetCreate = fetch(pNgui, "Ngui.Gui.Widget.Create");
    m_pWidgetDestroy = fetch(pNgui, "Ngui.Gui.Widget.Destroy");
    m_pWidgetPoll = fetch(pNgui, "Ngui.Gui.Widget.Poll");
    m_pWidgetList = fetch(pNgui, "Ngui.Gui.Widget.List");
    m_pWidgetListDump = fetch(pNgui, "Ngui.Gui.Widget.List.Dump");
    m_pDllList = fetch(pNgui, "Ngui.Gui.Dll.List");
    m_pDllListDump = fetch(pNgui, "Ngui.Gui.Dll.List.Dump");
    m_pPoll = fetch(pNgui, "Ngui.Gui.Poll");

    if (m_pMapMap)
        connect(m_pMapMap, &CTuvoNguiDataElement::value, this, &CTuvoNguiWidget::changeMap);
    if (m_pMapListDump)
        connect(m_pMapListDump, &CTuvoNguiDataElement::value, this, &CTuvoNguiWidget::dumpMapList);
    if (m_pWidgetCreate)
        connect(m_pWidgetCreate, &CTuvoNguiDataElement::value, this, &CTuvoNguiWidget::createWidget);
    if (m_pWidgetDestroy)
        connect(m_pWidgetDestroy, &CTuvoNguiDataElement::value, this, &CTuvoNguiWidget::destroyWidget);
    if (m_pWidgetPoll)
        connect(m_pWidgetPoll, &CTuvoNguiDataElement::value, this, &CTuvoNguiWidget::pollWidget);
    if (m_pWidgetListDump)
        connect(m_pWidgetListDump, &CTuvoNguiDataElement::value, this, &CTuvoNguiWidget::dumpCreatedList);
    if (m_pDllListDump)
        connect(m_pDllListDump, &CTuvoNguiDataElement::value, this, &CTuvoNguiWidget::dumpDllList);

    // Writes the initial, empty lists so the elements hold well-formed XML from the start.
    publishMap();
    publishCreated();
    publishDlls();
    if (m_pPoll) {
        // Runs once before the connection exists; with no created widgets it publishes 1000.
        recalcPoll();
        // recalcPoll is connected to the widget list's value signal.
        if (m_pWidgetList)
            connect(m_pWidgetList, &CTuvoNguiDataElement::value, this, &CTuvoNguiWidget::recalcPoll);
    }
}

CTuvoNguiWidget::~CTuvoNguiWidget()
{
    // Disconnects and releases every element before the modules, and with them their widgets, are
    // destroyed.
    for (CTuvoNguiDataElement **ppElement :
         {&m_pMapMap, &m_pMapList, &m_pMapListDump, &m_pWidgetCreate, &m_pWidgetDestroy, &m_pWidgetPoll,
          &m_pWidgetList, &m_pWidgetListDump, &m_pDllList, &m_pDllListDump, &m_pPoll})
        drop(*ppElement, this);
    // Unloading a module deletes its widgets with its interface.
    m_Modules.clear();
}

CTuvoNguiMapEntry *CTuvoNguiWidget::findMap(const QString &rsName)
{
    for (CTuvoNguiMapEntry &rEntry : m_Map)
        if (rEntry.m_sName == rsName)
            return &rEntry;
    return nullptr;
}

CTuvoNguiGuiModule *CTuvoNguiWidget::findModule(const QString &rsName)
{
    for (const auto &pModule : m_Modules)
        if (pModule->name() == rsName)
            return pModule.get();
    return nullptr;
}

CTuvoNguiGuiModule *CTuvoNguiWidget::findOrLoadModule(const CTuvoNguiMapEntry &rEntry)
{
    // A module already loaded is reused whether or not the row is mapped.
    if (CTuvoNguiGuiModule *pModule = findModule(rEntry.m_sDll))
        return pModule;
    if (!rEntry.m_bMapped || !isPlainModuleName(rEntry.m_sDll))
        return nullptr; // never a library named by a create request alone, nor a path
    // Pushed even when loading failed. The unusable module stays listed, and later creates that
    // reach it answer s_sNoDll without another load attempt.
    m_Modules.push_back(std::make_unique<CTuvoNguiGuiModule>(rEntry.m_sDll, moduleFolder(), m_pNgui));
    publishDlls();
    return m_Modules.back().get();
}

void CTuvoNguiWidget::changeMap(const QString &rsRequest)
{
    QDomDocument doc;
    // Needs exactly one name element; a request with two name elements is ignored.
    if (!doc.setContent(rsRequest) || doc.elementsByTagName(s_sTagName).count() != 1)
        return;
    bool bDll = false, bType = false, bPoll = false;
    // Tags are searched at any depth, so one map element shaped as publishMap writes it is
    // accepted as a request.
    const QString sName = onlyText(doc, s_sTagName);
    const QString sDll = onlyText(doc, s_sTagDll, &bDll);
    const QString sType = onlyText(doc, s_sTagType, &bType);
    const QString sPoll = onlyText(doc, s_sTagPoll, &bPoll);
    CTuvoNguiMapEntry *pEntry = findMap(sName);
    // A new row keeps the default poll of 65535 unless the request gives one.
    if (!pEntry) {
        m_Map.push_back(CTuvoNguiMapEntry());
        pEntry = &m_Map.back();
        pEntry->m_sName = sName;
    }
    // Only tags present overwrite: a later request with just a name and a poll of 5 keeps the
    // row's dll and type.
    if (bDll)
        pEntry->m_sDll = sDll;
    if (bType)
        pEntry->m_sType = sType;
    if (bPoll)
        pEntry->m_iPoll = sPoll.toInt();
    // Only a mapped row lets findOrLoadModule load its module; rows made by createWidget become
    // loadable when a map request names them.
    pEntry->m_bMapped = true;
    publishMap();
}

void CTuvoNguiWidget::createWidget(const QString &rsRequest)
{
    QDomDocument doc;
    if (!doc.setContent(rsRequest))
        return; // not a request: no id, no map row, no answer
    CTuvoNguiWidgetEntry entry;
    // The id is taken before the name and sink are checked.
    entry.m_sId = QString::number(s_iNextId++);
    entry.m_sName = onlyText(doc, s_sTagName);
    entry.m_sSink = onlyText(doc, s_sTagSink);
    // Taken from the raw text, so a TAB-joined list of empty arguments keeps its exact length.
    entry.m_sArgumentList = exactText(rsRequest, s_sTagArgumentList);

    CTuvoNguiMapEntry *pMap = findMap(entry.m_sName);
    // The placeholder stays unmapped, so findOrLoadModule refuses it; a later map request for the
    // same name updates this row.
    if (!pMap) {
        // Shown in the map as its own module, but never loaded by that name.
        CTuvoNguiMapEntry row;
        row.m_sName = entry.m_sName;
        row.m_sType = QStringLiteral("Unknown");
        row.m_iPoll = 0;
        row.m_sDll = entry.m_sName;
        m_Map.push_back(row);
        publishMap();
        // The pointer is taken after push_back, which may move the other rows.
        pMap = &m_Map.back();
    }
    entry.m_iPoll = pMap->m_iPoll;
    entry.m_sType = pMap->m_sType;
    // Loading happens before the sink is checked, so a request naming an unknown sink can still
    // load a module.
    CTuvoNguiGuiModule *pModule = findOrLoadModule(*pMap);

    CTuvoNguiDataElement *pSink = m_pNgui ? m_pNgui->findDataElement(entry.m_sSink) : nullptr;
    // Without a sink nothing is answered and no widget is created, but the map row and any loaded
    // module remain.
    if (!pSink)
        return;
    // The sink receives the new id, s_sNotCreated, or s_sNoDll when no usable module was found.
    if (pModule && pModule->usable()) {
        if (pModule->createWidget(entry.m_sId, entry.m_sName, entry.m_sArgumentList)) {
            m_Created.push_back(entry);
            pSink->setValue(entry.m_sId);
        } else {
            pSink->setValue(TuvoNgui::s_sNotCreated);
        }
    } else {
        pSink->setValue(TuvoNgui::s_sNoDll);
    }
    // Gives back the reference taken by findDataElement.
    pSink->release();
    publishCreated();
}

void CTuvoNguiWidget::destroyWidget(const QString &rsRequest)
{
    // Destruction runs later from the event loop through customEvent, not inside the signal that
    // delivered the request.
    QCoreApplication::postEvent(this, new CTuvoNguiWidgetDestroyEvent(rsRequest));
}

void CTuvoNguiWidget::customEvent(QEvent *pEvent)
{
    // Other custom event types are ignored.
    if (pEvent->type() == QEvent::Type(CTuvoNguiWidgetDestroyEvent::s_iType))
        destroyNow(static_cast<CTuvoNguiWidgetDestroyEvent *>(pEvent)->m_sRequest);
}

void CTuvoNguiWidget::destroyNow(const QString &rsRequest)
{
    QDomDocument doc;
    if (!doc.setContent(rsRequest))
        return;
    const QDomElement root = doc.documentElement();
    // Expected shape: a destroy root holding widget elements with an id attribute and an optional
    // type child; any other child tag aborts the whole request.
    if (root.tagName() != s_sTagDestroy)
        return;
    QString sId, sType;
    for (QDomElement widget = root.firstChildElement(); !widget.isNull(); widget = widget.nextSiblingElement()) {
        if (widget.tagName() != s_sTagWidget)
            return;
        sType.clear();
        for (QDomElement child = widget.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            if (child.tagName() != s_sTagType)
                return;
            sType = child.text();
        }
        // With several widget elements only the last one's id and type are used, since sType is
        // cleared for each widget.
        sId = widget.attribute(s_sAttrId);
    }
    if (sId.isEmpty() && sType.isEmpty())
        return;
    // Type only: destroys every created widget of that type. i advances only when no entry was
    // erased, because erase shifts the next entry into i; types [A,B,A] with A end as [B].
    if (sId.isEmpty()) {
        for (std::size_t i = 0; i < m_Created.size();) {
            const std::size_t uBefore = m_Created.size();
            if (m_Created[i].m_sType == sType)
                destroyEntry(i);
            if (m_Created.size() == uBefore)
                ++i;
        }
    } else {
        // The loop stops at the first entry with that id; a given type must also match, or nothing
        // is destroyed.
        for (std::size_t i = 0; i < m_Created.size(); ++i) {
            if (m_Created[i].m_sId != sId)
                continue;
            if (sType.isEmpty() || sType == m_Created[i].m_sType)
                destroyEntry(i);
            break;
        }
    }
    publishCreated();
}

void CTuvoNguiWidget::destroyEntry(std::size_t uIndex)
{
    // Copied because the erase below frees the entry.
    const CTuvoNguiWidgetEntry entry = m_Created[uIndex];
    CTuvoNguiMapEntry *pMap = findMap(entry.m_sName);
    CTuvoNguiGuiModule *pModule = pMap ? findModule(pMap->m_sDll) : nullptr;
    // The module is found through the map row of the widget's name and that row's current dll.
    if (!pModule)
        return; // stays in the list
    pModule->destroyWidget(entry.m_sId);
    m_Created.erase(m_Created.begin() + std::ptrdiff_t(uIndex));
    // Erasing the unique_ptr runs the module's destructor, which unloads its library.
    if (pModule->widgetCount() <= 0) {
        for (auto it = m_Modules.begin(); it != m_Modules.end(); ++it) {
            if (it->get() == pModule) {
                m_Modules.erase(it);
                break;
            }
        }
        publishDlls();
    }
}

void CTuvoNguiWidget::destroyWidgetAll()
{
    while (!m_Created.empty()) {
        const std::size_t uBefore = m_Created.size();
        // destroyEntry(0) leaves the entry in place when no module is found; erasing it here lets
        // the loop end.
        destroyEntry(0);
        if (m_Created.size() == uBefore)
            m_Created.erase(m_Created.begin()); // its module is gone: nothing left to ask
    }
    publishCreated();
}

void CTuvoNguiWidget::pollWidget(const QString &rsRequest)
{
    QDomDocument doc;
    if (!doc.setContent(rsRequest))
        return;
    const QDomElement root = doc.documentElement();
    // Expected shape: a widget element with an id attribute and poll children; any other child
    // aborts, and the last poll wins.
    const QString sId = root.attribute(s_sAttrId);
    if (root.tagName() != s_sTagWidget || sId.isEmpty())
        return;
    QString sPoll;
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() != s_sTagPoll)
            return;
        sPoll = child.text();
    }
    // An empty poll is ignored; a non-numeric one becomes 0 through toInt.
    if (sPoll.isEmpty())
        return;
    for (CTuvoNguiWidgetEntry &rEntry : m_Created) {
        if (rEntry.m_sId == sId) {
            // Only the created entry changes; the map row keeps its poll.
            rEntry.m_iPoll = sPoll.toInt();
            publishCreated();
            return;
        }
    }
}

void CTuvoNguiWidget::recalcPoll()
{
    // Takes the smallest nonzero poll: polls [0, 500, 250] give 250, while an empty list or all
    // zeros give 1000.
    int iPoll = 0;
    for (const CTuvoNguiWidgetEntry &rEntry : m_Created)
        if (rEntry.m_iPoll != 0 && (iPoll == 0 || rEntry.m_iPoll < iPoll))
            iPoll = rEntry.m_iPoll;
    publish(m_pPoll, QString::number(iPoll == 0 ? 1000 : iPoll));
}

void CTuvoNguiWidget::publish(CTuvoNguiDataElement *pElement, const QString &rsText)
{
    if (pElement)
        pElement->setValue(rsText);
}

void CTuvoNguiWidget::publishMap()
{
    QDomDocument doc;
    // Each row becomes a map element holding a widget (name, type, poll) followed by its dll.
    QDomElement list = doc.createElement(s_sTagMapList);
    doc.appendChild(list);
    auto add = [&doc](QDomElement &rParent, const QString &rsTag, const QString &rsText) {
        QDomElement element = doc.createElement(rsTag);
        element.appendChild(doc.createTextNode(rsText));
        rParent.appendChild(element);
    };
    for (const CTuvoNguiMapEntry &rEntry : m_Map) {
        QDomElement map = doc.createElement(s_sTagMap);
        QDomElement widget = doc.createElement(s_sTagWidget);
        add(widget, s_sTagName, rEntry.m_sName);
        add(widget, s_sTagType, rEntry.m_sType);
        add(widget, s_sTagPoll, QString::number(rEntry.m_iPoll));
        map.appendChild(widget);
        add(map, s_sTagDll, rEntry.m_sDll);
        list.appendChild(map);
    }
    publish(m_pMapList, doc.toString());
}

void CTuvoNguiWidget::publishCreated()
{
    QDomDocument doc;
    QDomElement list = doc.createElement(s_sTagWidgetList);
    doc.appendChild(list);
    for (const CTuvoNguiWidgetEntry &rEntry : m_Created) {
        QDomElement widget = doc.createElement(s_sTagWidget);
        widget.setAttribute(s_sAttrId, rEntry.m_sId);
        // Written in the fixed order name, type, poll, under a widget element carrying the id.
        for (const auto &[tag, text] : {std::pair{s_sTagName, rEntry.m_sName}, std::pair{s_sTagType, rEntry.m_sType},
                                        std::pair{s_sTagPoll, QString::number(rEntry.m_iPoll)}}) {
            QDomElement element = doc.createElement(tag);
            element.appendChild(doc.createTextNode(text));
            widget.appendChild(element);
        }
        list.appendChild(widget);
    }
    publish(m_pWidgetList, doc.toString());
}

void CTuvoNguiWidget::publishDlls()
{
    QDomDocument doc;
    QDomElement list = doc.createElement(s_sTagDllList);
    doc.appendChild(list);
    for (const auto &pModule : m_Modules)
        list.appendChild(doc.createTextNode(pModule->name()));
    publish(m_pDllList, doc.toString());
}

void CTuvoNguiWidget::dumpTo(const QString &rsFileName, CTuvoNguiDataElement *pElement)
{
    // A dump request's value is the target file name; an empty name or a missing list element
    // writes nothing.
    if (rsFileName.isEmpty() || !pElement)
        return;
    QFile file(rsFileName);
    // Truncates the file, then writes the current list text converted to Latin-1.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(pElement->getValue().toLatin1());
}

void CTuvoNguiWidget::dumpMapList(const QString &rsFileName)
{
    dumpTo(rsFileName, m_pMapList);
}

void CTuvoNguiWidget::dumpCreatedList(const QString &rsFileName)
{
    dumpTo(rsFileName, m_pWidgetList);
}

void CTuvoNguiWidget::dumpDllList(const QString &rsFileName)
{
    dumpTo(rsFileName, m_pDllList);
}
