#pragma once
// CTuvoNguiWidget: the widget manager. It keeps the widget map (which GUI
// module offers a widget name, with its type and poll period), creates
// widgets in their modules on request, keeps the list of created widgets,
// destroys them, loads and unloads the modules, and derives the poll period
// from the created widgets. It is driven by elements below "Ngui.Gui.".
//
// Modules are loaded only by the names that map requests give, only as plain
// names, and only from the program's folder.
#include <QEvent>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "ngui/tuvoguiitfc.h"

class CTuvoNguiDataElement;
class CTuvoNguiItfc;
class CTuvoNguiNgui;
class QLibrary;

struct CTuvoNguiMapEntry
{
    QString m_sDll;
    QString m_sName;
    QString m_sType;
    int m_iPoll = 65535;
    bool m_bMapped = false; // named by a map request, so its module may be loaded
};

struct CTuvoNguiWidgetEntry
{
    QString m_sName;
    QString m_sSink;
    QString m_sArgumentList;
    QString m_sType;
    int m_iPoll = 65535;
    QString m_sId;
};

class CTuvoNguiGuiModule
{
public:
    // Loads the module from the folder and asks it for its interface; shows
    // "Unable to load module <name>" when that fails.
    CTuvoNguiGuiModule(const QString &rsName, const QString &rsFolder, CTuvoNguiNgui *pNgui);
    ~CTuvoNguiGuiModule(); // the module's interface first, then the library
    bool usable() const { return m_pItfc != nullptr; }
    QString name() const { return m_sName; }
    int widgetCount() const { return m_iWidgets; }
    bool createWidget(const QString &rsId, const QString &rsName, const QString &rsArgumentList);
    bool destroyWidget(const QString &rsId);

private:
    QString m_sName;
    std::unique_ptr<QLibrary> m_pLibrary;
    CTuvoGuiItfc *m_pItfc = nullptr;
    CTuvoNguiNgui *m_pNgui;
    int m_iWidgets = 0;
};

class CTuvoNguiWidgetDestroyEvent : public QEvent
{
public:
    static constexpr int s_iType = 1002;
    explicit CTuvoNguiWidgetDestroyEvent(const QString &rsRequest)
        : QEvent(QEvent::Type(s_iType)), m_sRequest(rsRequest)
    {
    }
    QString m_sRequest;
};

class CTuvoNguiWidget : public QObject
{
    Q_OBJECT

public:
    explicit CTuvoNguiWidget(CTuvoNguiNgui *pNgui);
    ~CTuvoNguiWidget() override;

    const std::vector<CTuvoNguiMapEntry> &map() const { return m_Map; }
    const std::vector<CTuvoNguiWidgetEntry> &created() const { return m_Created; }
    int moduleCount() const { return int(m_Modules.size()); }

    // The folder modules are loaded from (the program's own unless a test sets one).
    static void setModuleFolder(const QString &rsFolder);
    static QString moduleFolder();

    void destroyNow(const QString &rsRequest);

public slots:
    void changeMap(const QString &rsRequest);
    void createWidget(const QString &rsRequest);
    void destroyWidget(const QString &rsRequest);
    void pollWidget(const QString &rsRequest);
    void destroyWidgetAll();
    void recalcPoll();
    void dumpMapList(const QString &rsFileName);
    void dumpCreatedList(const QString &rsFileName);
    void dumpDllList(const QString &rsFileName);

protected:
    void customEvent(QEvent *pEvent) override;

private:
    CTuvoNguiMapEntry *findMap(const QString &rsName);
    CTuvoNguiGuiModule *findModule(const QString &rsName);
    CTuvoNguiGuiModule *findOrLoadModule(const CTuvoNguiMapEntry &rEntry);
    void destroyEntry(std::size_t uIndex);
    void publishMap();
    void publishCreated();
    void publishDlls();
    static void publish(CTuvoNguiDataElement *pElement, const QString &rsText);
    static void dumpTo(const QString &rsFileName, CTuvoNguiDataElement *pElement);

    CTuvoNguiNgui *m_pNgui;
    std::vector<CTuvoNguiMapEntry> m_Map;
    std::vector<CTuvoNguiWidgetEntry> m_Created;
    std::vector<std::unique_ptr<CTuvoNguiGuiModule>> m_Modules;

    CTuvoNguiDataElement *m_pMapMap = nullptr;
    CTuvoNguiDataElement *m_pMapList = nullptr;
    CTuvoNguiDataElement *m_pMapListDump = nullptr;
    CTuvoNguiDataElement *m_pWidgetCreate = nullptr;
    CTuvoNguiDataElement *m_pWidgetDestroy = nullptr;
    CTuvoNguiDataElement *m_pWidgetPoll = nullptr;
    CTuvoNguiDataElement *m_pWidgetList = nullptr;
    CTuvoNguiDataElement *m_pWidgetListDump = nullptr;
    CTuvoNguiDataElement *m_pDllList = nullptr;
    CTuvoNguiDataElement *m_pDllListDump = nullptr;
    CTuvoNguiDataElement *m_pPoll = nullptr;
};
