/*
 * Stands in the data tree for a plug-in module. The proxy loads its library when SetParent hangs
 * it into the tree, resolves the module's entry point, and, once a plug exists, forwards ID,
 * visits, updates, parent changes and visited marks to it. It relays the plug's UpdateFinished as
 * its own. Without a plug it keeps the package's own behavior, and its Update finishes at once.
 * Unload detaches and deletes the plug, unloads the library and clears both flags.
 * CTuvoDcDeviceTypePlugProxy repeats the plug handling for its own device-type plug and passes
 * device requests on.
 */
#include "TuvoDc/TuvoDcFramework/tuvodcplugproxy.h"

#include <QCoreApplication>
#include <QDir>

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdevicetypeplug.h"
#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"

// ---- CTuvoDcDataPackagePlugProxy ---------------------------------------------

CTuvoDcDataPackagePlugProxy::CTuvoDcDataPackagePlugProxy(const QString &rsModuleName)
    : CTuvoDcDataPackage(rsModuleName, UPDATEMODE_BUILD_ONCE)
{
}

CTuvoDcDataPackagePlugProxy::~CTuvoDcDataPackagePlugProxy()
{
    // Inside this destructor the virtual calls reach only this class. That is why
    // CTuvoDcDeviceTypePlugProxy calls Unload in its own destructor, to release its plug. This
    // second call then finds m_bLoaded false and does nothing.
    Unload();
}

const QString &CTuvoDcDataPackagePlugProxy::GetID() const
{
    if (IsLibraryLoaded() && HasPlug())
        return GetPlug()->GetID();
    return CTuvoDcDataPackage::GetID();
}

void CTuvoDcDataPackagePlugProxy::Accept(CTuvoDcDataElementVisitor &rVisitor)
{
    if (IsLibraryLoaded() && HasPlug()) {
        // The proxy is marked visited and the visitor goes on to the plug, so the visitor sees the
        // plug's elements in the proxy's place.
        SetVisited();
        GetPlug()->Accept(rVisitor);
        return;
    }
    CTuvoDcDataNode::Accept(rVisitor);
}

void CTuvoDcDataPackagePlugProxy::Update()
{
    if (IsLibraryLoaded() && HasPlug()) {
        GetPlug()->Update();
        return;
    }
    // Without a plug the update finishes at once, so a visitor waiting on UpdateFinished moves on.
    emit UpdateFinished();
}

void CTuvoDcDataPackagePlugProxy::ReleaseVisited()
{
    CTuvoDcDataNode::ReleaseVisited();
    if (IsLibraryLoaded() && HasPlug())
        GetPlug()->ReleaseVisited();
}

void CTuvoDcDataPackagePlugProxy::SetParent(CTuvoDcDataElement *pParent)
{
    CTuvoDcDataElement::SetParent(pParent);
    // Being hung into the tree is what loads the module; the plug then gets the same parent.
    LoadLibrary();
    if (IsLibraryLoaded() && HasPlug())
        GetPlug()->SetParent(pParent);
}

void CTuvoDcDataPackagePlugProxy::ResetParent()
{
    CTuvoDcDataElement::ResetParent();
    if (IsLibraryLoaded() && HasPlug() && GetPlug()->HasParent())
        GetPlug()->ResetParent();
}

bool CTuvoDcDataPackagePlugProxy::ResolvePlug()
{
    TUVODC_ASSERT(0 == m_pPlug);
    auto pGetInstance = reinterpret_cast<TuvoDcGetPlugInstanceFn>(m_Library.resolve(s_pszGetDcPlugInstance));
    if (pGetInstance && !m_pPlug)
        m_pPlug = pGetInstance(GetDcErrorSink());
    return m_pPlug != nullptr;
}

CTuvoDcDataElement *CTuvoDcDataPackagePlugProxy::GetPlug() const
{
    TUVODC_ASSERT(0 != m_pPlug);
    return m_pPlug;
}

void CTuvoDcDataPackagePlugProxy::ReleasePlug()
{
    delete m_pPlug;
    m_pPlug = nullptr;
}

void CTuvoDcDataPackagePlugProxy::LoadLibrary()
{
    // Loading happens at most once. After a failure nothing is retried or reported again until
    // Unload clears both flags. A module that loads but yields no plug is marked failed without a
    // report.
    if (m_bLoaded || m_bFailed)
        return;
    const QString sModuleName = CTuvoDcDataPackage::GetID();
    // The package's own ID names the module file inside the module folder.
    m_Library.setFileName(QDir(GetDcModuleFolder()).filePath(sModuleName));
    m_bLoaded = m_Library.load();
    if (m_bLoaded) {
        m_bFailed = !ResolvePlug();
        // Visitors see the plug itself; whoever updates the proxy directly
        // hears the plug's completion through the proxy too.
        if (!m_bFailed)
            connect(GetPlug(), &CTuvoDcDataElement::UpdateFinished, this, &CTuvoDcDataElement::UpdateFinished);
        return;
    }
    m_bFailed = true;
    ReportDcError(QCoreApplication::translate("CTuvoDcDataPackagePlugProxy", "Unable to load library: ") +
                  sModuleName);
}

void CTuvoDcDataPackagePlugProxy::Unload()
{
    if (IsLibraryLoaded()) {
        // The plug is detached from its parent before it is deleted along with its library.
        if (HasPlug() && GetPlug()->HasParent())
            GetPlug()->ResetParent();
        UnloadLibrary();
    } else if (m_bLoaded) {
        // Loaded but the entry point gave no plug: let the module go all the same.
        ReleasePlug();
        m_Library.unload();
        m_bLoaded = false;
        // Clearing m_bFailed lets a later SetParent try the load again.
        m_bFailed = false;
    }
}

void CTuvoDcDataPackagePlugProxy::UnloadLibrary()
{
    TUVODC_ASSERT(IsLibraryLoaded());
    ReleasePlug();  // the plug goes before its code does
    m_Library.unload();
    m_bLoaded = false;
    m_bFailed = false;
}

// ---- CTuvoDcDeviceTypePlugProxy ----------------------------------------------

CTuvoDcDeviceTypePlugProxy::CTuvoDcDeviceTypePlugProxy(const QString &rsModuleName)
    : CTuvoDcDataPackagePlugProxy(rsModuleName)
{
}

CTuvoDcDeviceTypePlugProxy::~CTuvoDcDeviceTypePlugProxy()
{
    Unload();
}

bool CTuvoDcDeviceTypePlugProxy::ResolvePlug()
{
    TUVODC_ASSERT(0 == m_pPlug);
    auto pGetInstance = reinterpret_cast<TuvoDcGetDeviceTypePlugInstanceFn>(
        GetLibrary().resolve(s_pszGetDcDeviceTypePlugInstance));
    if (pGetInstance && !m_pPlug)
        m_pPlug = pGetInstance(GetDcErrorSink());
    return m_pPlug != nullptr;
}

CTuvoDcDataElement *CTuvoDcDeviceTypePlugProxy::GetPlug() const
{
    TUVODC_ASSERT(0 != m_pPlug);
    return m_pPlug;
}

void CTuvoDcDeviceTypePlugProxy::ReleasePlug()
{
    delete m_pPlug;
    m_pPlug = nullptr;
}

void CTuvoDcDeviceTypePlugProxy::RequestDevice(const QString &rsDeviceID)
{
    if (IsLibraryLoaded() && m_pPlug)
        m_pPlug->RequestDevice(rsDeviceID);
}
