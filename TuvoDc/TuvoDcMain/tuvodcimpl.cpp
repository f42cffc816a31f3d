/*
 * Builds the core's root package "Dc": the provider registers the host proxy under "tuvodchost",
 * the root tree builder hangs it below the root, and each request is queued on the XML request
 * handler.
 */
#include "TuvoDc/TuvoDcMain/tuvodcimpl.h"

const char *const s_pszHostModuleName = "tuvodchost";

CTuvoDcRootElementProvider::CTuvoDcRootElementProvider()
    : m_HostProxy(QString::fromLatin1(s_pszHostModuleName))
{
    RegisterElement(QString::fromLatin1(s_pszHostModuleName), m_HostProxy);
}

CTuvoDcRootTreeBuilder::CTuvoDcRootTreeBuilder(CTuvoDcDataPackage &rDataPackage,
                                               CTuvoDcDataElementProvider &rProvider)
    : CTuvoDcDataTreeBuilder(rDataPackage, rProvider)
{
    // Hanging the proxy loads the host collector now.
    if (CTuvoDcDataElement *pHost = rProvider.GetElement(QString::fromLatin1(s_pszHostModuleName)))
        rDataPackage.CTuvoDcDataNode::AddChild(*pHost);
}

CTuvoDcImpl::CTuvoDcImpl()
    : CTuvoDcDataPackage(QStringLiteral("Dc"), UPDATEMODE_BUILD_PER_USE),
      m_RootTreeBuilder(*this, m_Provider),
      m_RequestHandler(*this)
{
    // Members are built in declaration order, so the provider and the builder already exist when
    // the builder is installed on the package here.
    SetDataTreeBuilder(&m_RootTreeBuilder);
}

CTuvoDcImpl::~CTuvoDcImpl() = default;

void CTuvoDcImpl::HandleRequest(CTuvoDcClient &rClient, const QString &rsRequest)
{
    m_RequestHandler.Enqueue(rClient, rsRequest);
}
