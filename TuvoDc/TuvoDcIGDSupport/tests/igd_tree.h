#pragma once
// One scripted gateway below a root "Dc", asked through the core's handler.
#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcIGDSupport/tests/igd_test_support.h"
#include "TuvoDc/TuvoDcIGDSupport/tuvodcigdgateway.h"

namespace igd_test {

struct GatewayTree {
    // A gateway that needs a login shows so from the start.
    explicit GatewayTree(bool bLoginRequired = false, int iState = AUTHENTICATION_GRANTED,
                         const QString &rsPassword = QString())
    {
        gateway.SetLogin(bLoginRequired, iState, rsPassword);
        gateway.SetDescription(MakeDescription());
        pPackage = static_cast<CTuvoDcDataPackage *>(factory.AddDevice(gateway));
        root.AddChild(*pPackage);
    }
    ~GatewayTree() { root.RemoveAllChildren(); }

    // The element at the dotted path below the root, as the tree holds it now.
    CTuvoDcDataElement *Find(const QString &rsPath)
    {
        CTuvoDcDataElement *pElement = &root;
        for (const QString &sPart : TuvoDcSplitPath(rsPath)) {
            CTuvoDcDataElement *pChild = nullptr;
            if (!pElement->GetChild(sPart, pChild))
                return nullptr;
            pElement = pChild;
        }
        return pElement;
    }

    static constexpr const char *ID = "CP0123ABCD";
    CTuvoDcDataNode root{QStringLiteral("Dc")};
    ScriptedGateway gateway;
    CTuvoDcIGDDeviceFactory factory;
    CTuvoDcDataPackage *pPackage = nullptr;
    TreeClient client{root};
};

} // namespace igd_test
