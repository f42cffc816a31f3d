#pragma once
// The vocabulary of the data collector's XML requests and answers.
//   <GetDataElement><DataElementID>a.b</DataElementID><DataNodeDepth>ALL_LEVELS</DataNodeDepth></GetDataElement>
//   <SetDataElement><DataElementID>a.b.c</DataElementID><DataValue>text</DataValue></SetDataElement>
// Answers: <GetDataElementResponse> with DataNode and Parameter elements,
// the empty <SetDataElementResponse></SetDataElementResponse>, or the fault
// answer s_sFaultClient, which clients recognise by comparing the whole text.
#include <QString>

// Escapes "&", "<", the double quote and ">" (in this order); the apostrophe
// stays. Used for request and answer texts and by the SOAP writer.
QString EscapeXML(const QString &rsText);

class CTuvoDcXMLInterfaceDefinitions
{
public:
    static const QString s_sElementNameGetDataElement;
    static const QString s_sElementNameSetDataElement;
    static const QString s_sElementNameResponse;
    static const QString s_sElementNameDataElementID;
    static const QString s_sElementNameDataLeaf;
    static const QString s_sElementNameParameter;
    static const QString s_sElementNameDataValue;
    static const QString s_sElementNameDataNode;
    static const QString s_sElementNameResult;
    static const QString s_sElementNameDataNodeDepth;
    static const QString s_sElementNameFault;
    static const QString s_sElementNameFaultCode;
    static const QString s_sFaultCodeClient;
    static const QString s_sFaultCodeServer;
    static const QString s_sDepthAllLevels;  // "ALL_LEVELS", stands for s_iDepthAllLevels
    static const int s_iDepthAllLevels = 999;
    static const QString s_sPathSeparator;

    static const QString s_sTagGetDataElementOpen, s_sTagGetDataElementClose;
    static const QString s_sTagSetDataElementOpen, s_sTagSetDataElementClose;
    static const QString s_sTagGetDataElementResponseOpen, s_sTagGetDataElementResponseClose;
    static const QString s_sTagSetDataElementResponseOpen, s_sTagSetDataElementResponseClose;
    static const QString s_sTagDataElementIDOpen, s_sTagDataElementIDClose;
    static const QString s_sTagDataLeafOpen, s_sTagDataLeafClose;
    static const QString s_sTagParameterOpen, s_sTagParameterClose;
    static const QString s_sTagDataValueOpen, s_sTagDataValueClose;
    static const QString s_sTagDataNodeOpen, s_sTagDataNodeClose;
    static const QString s_sTagResultOpen, s_sTagResultClose;
    static const QString s_sTagDataNodeDepthOpen, s_sTagDataNodeDepthClose;
    static const QString s_sTagFaultOpen, s_sTagFaultClose;
    static const QString s_sTagFaultCodeOpen, s_sTagFaultCodeClose;

    static const QString s_sFaultClient;  // "<unknown/><Fault><FaultCode>Client</FaultCode></Fault>"
    static const QString s_sFaultServer;  // the same with "Server"; sent by client proxies, never by the core

    // Request texts as the clients of this system write them.
    static QString MakeGetDataElementRequest(const QString &rsElementID, const QString &rsDepth = QString());
    static QString MakeSetDataElementRequest(const QString &rsElementID, const QString &rsValue);
};
