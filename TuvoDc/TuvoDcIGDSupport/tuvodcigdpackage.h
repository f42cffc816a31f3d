#pragma once
// The parts every gateway package is made of: the description reader, the
// packages of an embedded device and of a service, the tree builder that
// runs a service's extracters in turn, and the path extracter that turns a
// service reference the gateway reports into the dotted path of that service.
//
// A description comes from the gateway and is not trusted: a text over
// s_iMaxDescriptionSize characters or one with a document type declaration
// is refused, and every part of it is looked up by name, never assumed.
#include <QDomDocument>
#include <QDomNode>
#include <QList>
#include <memory>
#include <vector>

#include "TuvoDc/TuvoDcFramework/tuvodccommand.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"
#include "TuvoDc/TuvoDcFramework/tuvodcigddevice.h"
#include "TuvoDc/TuvoDcFramework/tuvodcsoapcommand.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"

using TuvoDcDomNodeList = QList<QDomNode>;

class CTuvoDcIGDDescriptionReader
{
public:
    static constexpr int s_iMaxDescriptionSize = 256 * 1024;

    // False (and an empty document) for an oversized text, a DTD or a parse error.
    static bool Load(const QString &rsText, QDomDocument &rDocument);
    // The node becomes its first child element "device"; false when there is none.
    static bool FindDevice(QDomNode &rNode);
    // The text of the first child element of that name; false when there is none.
    static bool GetChildText(const QDomNode &rNode, const QString &rChildName, QString &rValue);
    // The children of the device's "serviceList" and "deviceList" (the last of each wins).
    static void GetDeviceParts(const QDomNode &rDeviceNode, TuvoDcDomNodeList &rServices, TuvoDcDomNodeList &rDevices);
    static QString GetDeviceType(const QDomNode &rNode);
    static QString GetServiceType(const QDomNode &rNode);
    static QString GetControlURL(const QDomNode &rNode);
    static QString GetServiceId(const QDomNode &rNode);
    static QString GetUDN(const QDomNode &rNode);

private:
    static QString ChildText(const QDomNode &rNode, const QString &rChildName);
};

// Runs the extracters of a service in turn. An extraction that succeeded and
// cannot expire is dropped from the list for good; once the list is empty the
// package is built for good (update mode 0). A walk in which an extraction
// failed leaves the package to be built again at its next use, so the failed
// one is tried again. Clear expires the extracters; the elements they made stay.
class CTuvoDcIGDDataTreeBuilder : public CTuvoDcDataTreeBuilder
{
    Q_OBJECT
public:
    explicit CTuvoDcIGDDataTreeBuilder(CTuvoDcDataPackage &rPackage);

    void AddExtracter(CTuvoDcExtracter &rExtracter);
    void RemoveExtracter(CTuvoDcExtracter &rExtracter);
    int GetExtracterCount() const { return m_ExtracterList.count(); }

    void Build(bool bFirstBuild) override;
    void Clear() override;

public slots:
    void ExtractFinished(const bool bOk);

private:
    void Walk();

    QList<CTuvoDcExtracter *> m_ExtracterList;
    int m_iCurrent = -1;  // the extracter under way, -1 when none
    bool m_bWalkFailed = false;
    int m_iDefaultUpdateMode;
};

// Sets a parameter to the dotted path (below the gateway's package) of the
// service that a result names as "<device UDN>:WANConnectionDevice:1,<service ID>".
class CTuvoDcIGDPathExtracter : public CTuvoDcExtracter
{
    Q_OBJECT
public:
    CTuvoDcIGDPathExtracter(CTuvoDcDataNode &rNode, CTuvoDcDataNode &rRootOfPath, CTuvoDcCommand &rCommand,
                            const QString &rsResultName, const QString &rsElementID);
    ~CTuvoDcIGDPathExtracter() override;

    void Extract() override;
    bool IsExpired() const override { return m_bExpired; }
    bool IsExpirable() const override { return m_rCommand.IsExpirable(); }
    void Expire() override;
    QString GetPath() const { return m_Parameter.GetValue(); }

public slots:
    void ExecuteFinished(const bool bOk);

private:
    void ExtractPath();

    CTuvoDcParameter m_Parameter;
    QString m_sLastValue;
    QString m_sResultName;
    bool m_bExpired = true;
    CTuvoDcDataNode &m_rRootOfPath;
    CTuvoDcCommand &m_rCommand;
    QMetaObject::Connection m_Connection;
};

// A parameter whose value a command holds, with the retriever behind it.
class CTuvoDcIGDBoundParameter
{
public:
    CTuvoDcIGDBoundParameter(const QString &rsID, const QString &rsParameterName, CTuvoDcCommand &rCommand,
                             int iAccessMode, bool bExecuteOnSet = false)
        : m_Retriever(rsParameterName, rCommand, bExecuteOnSet), m_Parameter(rsID, &m_Retriever, iAccessMode)
    {
    }
    CTuvoDcParameter &Parameter() { return m_Parameter; }

private:
    CTuvoDcValueRetriever m_Retriever;
    CTuvoDcParameter m_Parameter;
};

// A package that owns what its constructor makes (nodes, commands, bound
// parameters, extracters) and a builder that runs the extracters. What it
// makes goes in reverse order, extracters first, so every element leaves its
// node before the node goes.
class CTuvoDcIGDPackage : public CTuvoDcDataPackage
{
public:
    CTuvoDcIGDPackage(const QString &rsID, int iUpdateMode);
    ~CTuvoDcIGDPackage() override;

    CTuvoDcIGDDataTreeBuilder &GetBuilder() { return m_Builder; }

protected:
    CTuvoDcDataNode &AddNode(CTuvoDcDataNode *pNode, CTuvoDcDataNode &rParent);
    CTuvoDcCommand &AddCommand(CTuvoDcCommand *pCommand);
    CTuvoDcParameter &AddBound(CTuvoDcDataNode &rParent, const QString &rsID, const QString &rsParameterName,
                               CTuvoDcCommand &rCommand, int iAccessMode, bool bExecuteOnSet = false);
    // Owned, and added to the builder's list in the order of these calls.
    void AddCommandExtracter(CTuvoDcDataNode &rNode, CTuvoDcCommand &rCommand);
    void AddTableExtracter(CTuvoDcDataNode &rNode, CTuvoDcCommand &rCommand, const QString &rsIndexName,
                           const QString &rsCountName);
    void AddPathExtracter(CTuvoDcDataNode &rRootOfPath, CTuvoDcCommand &rCommand, const QString &rsResultName,
                          const QString &rsElementID);

private:
    void AddExtracter(CTuvoDcExtracter *pExtracter);

    CTuvoDcIGDDataTreeBuilder m_Builder;
    std::vector<std::unique_ptr<CTuvoDcCommand>> m_Commands;
    std::vector<std::unique_ptr<CTuvoDcDataNode>> m_Nodes;
    std::vector<std::unique_ptr<CTuvoDcIGDBoundParameter>> m_Bound;
    std::vector<std::unique_ptr<CTuvoDcExtracter>> m_Extracters;
};

// A package for an embedded device of the description; its first child
// "deviceId" holds the device's UDN.
class CTuvoDcIGDDevicePackage : public CTuvoDcIGDPackage
{
public:
    CTuvoDcIGDDevicePackage(const QString &rsID, const QDomNode &rDevice, int iUpdateMode);
    ~CTuvoDcIGDDevicePackage() override;

private:
    CTuvoDcParameter m_DeviceId;
};

// A package for one service; its first child "serviceId" holds the service
// ID. Its SOAP commands go to the service's control URL.
class CTuvoDcIGDServicePackage : public CTuvoDcIGDPackage
{
public:
    CTuvoDcIGDServicePackage(const QString &rsID, const QDomNode &rService, int iUpdateMode,
                             CTuvoDcIGDDevice &rDevice);
    ~CTuvoDcIGDServicePackage() override;

protected:
    CTuvoDcCommand &AddSoapCommand(const QString &rsActionName, bool bExpirable);
    CTuvoDcIGDDevice &GetDevice() { return m_rDevice; }

private:
    CTuvoDcParameter m_ServiceId;
    QString m_sServiceType;
    QString m_sControlURL;
    CTuvoDcIGDDevice &m_rDevice;
};
