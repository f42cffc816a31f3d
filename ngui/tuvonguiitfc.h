#pragma once
// CTuvoNguiItfc: the one handle the main program gives its plug-ins. It
// reaches the data-collector client and the repositories, shows an error
// message, joins and splits TAB lists and builds the widget request texts.
// GUI thread only.
#include <QString>
#include <QStringList>

class CTuvoDcClient;
class CTuvoNguiDataElement;
class CTuvoNguiNgui;

class CTuvoNguiItfc
{
public:
    // Stores the central object where every operation finds it.
    explicit CTuvoNguiItfc(CTuvoNguiNgui *pNgui);
    virtual ~CTuvoNguiItfc(); // forgets the central object

    virtual CTuvoDcClient *dcClient();
    // One reference for the caller, or none (no repository of that prefix,
    // the program is ending, or the repository makes no such element).
    virtual CTuvoNguiDataElement *findDataElement(const QString &rsName);
    virtual void showMessage(const QString &rsText);
    virtual QString join(const QStringList &rList);
    virtual QStringList split(const QString &rsText); // empty parts kept
    // Request texts; every argument is escaped for XML, so it stays one text.
    virtual QString mapXml(const QString &rsName, const QString &rsType, const QString &rsPoll,
                           const QString &rsModule);
    virtual QString createXml(const QString &rsName, const QString &rsArgumentList, const QString &rsSink);
    virtual QString destroyXml(const QString &rsId, const QString &rsType);
    virtual QString pollXml(const QString &rsId, const QString &rsPoll);

private:
    CTuvoNguiNgui *m_pNgui;
};
