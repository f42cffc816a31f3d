#pragma once
// The core's implementation: the root package "Dc" with its one built-in
// child, the plug proxy of the host collector `tuvodchost`, and the XML
// request handler that serves requests on the tree.
#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"
#include "TuvoDc/TuvoDcFramework/tuvodcplugproxy.h"
#include "TuvoDc/TuvoDcMain/tuvodcxmlrequesthandler.h"

class CTuvoDcClient;

extern const char *const s_pszHostModuleName;  // "tuvodchost"

class CTuvoDcRootElementProvider : public CTuvoDcDataElementProvider
{
public:
    CTuvoDcRootElementProvider();

private:
    CTuvoDcDataPackagePlugProxy m_HostProxy;
};

// Hangs the provider's host proxy below the root; builds nothing else.
class CTuvoDcRootTreeBuilder : public CTuvoDcDataTreeBuilder
{
public:
    CTuvoDcRootTreeBuilder(CTuvoDcDataPackage &rDataPackage, CTuvoDcDataElementProvider &rProvider);
};

class CTuvoDcImpl : public CTuvoDcDataPackage
{
public:
    CTuvoDcImpl();
    ~CTuvoDcImpl() override;

    virtual void HandleRequest(CTuvoDcClient &rClient, const QString &rsRequest);
    CTuvoDcXMLRequestHandler &GetRequestHandler() { return m_RequestHandler; }

private:
    // Construction order matters: the proxy exists before the builder hangs it,
    // and the handler goes first at destruction (answering what is queued).
    CTuvoDcRootElementProvider m_Provider;
    CTuvoDcRootTreeBuilder m_RootTreeBuilder;
    CTuvoDcXMLRequestHandler m_RequestHandler;
};
