#pragma once
// The plug-in side every GUI module shares: its one CTuvoGuiItfcImpl over a
// widget factory, the holders that own one widget each, the widget base
// CTuvoWidget and the helpers that read and write repository elements.
//
// Each module compiles this library in with hidden visibility, so it keeps
// its own singleton, lock count and vocabulary, and exports only its C entry
// points (TUVO_GUI_MODULE_ENTRIES). Everything runs in the GUI thread.
//
//   class CMyFactory : public CTuvoGuiFactory { ... };
//   TUVO_GUI_MODULE_ENTRIES(CMyFactory)
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "ngui/tuvoguiitfc.h"

class CTuvoNguiDataElement;
class CTuvoNguiItfc;

class CTuvoGuiFactory
{
public:
    virtual ~CTuvoGuiFactory() = default;
    virtual bool create(const QString &rsId, const QString &rsName, const QString &rsArgumentList) = 0;
    virtual bool destroy(const QString &rsId) = 0;
};

class CTuvoWidgetHolder;

// A factory that keeps the holder of each widget it made under the widget's id.
class CTuvoGuiHolderFactory : public CTuvoGuiFactory
{
public:
    // Deletes every holder still kept, and with it its widget.
    ~CTuvoGuiHolderFactory() override;
    // Deletes the holder of that id; false when none is kept.
    bool destroy(const QString &rsId) override;

protected:
    void keep(const QString &rsId, CTuvoWidgetHolder *pHolder);
    // Deletes every kept holder but the one given (which goes last).
    void destroyAllBut(CTuvoWidgetHolder *pLast);

private:
    QMap<QString, CTuvoWidgetHolder *> m_Widgets;
};

// The module's singleton: holds the program's interface object and the factory.
class CTuvoGuiItfcImpl : public CTuvoGuiItfc
{
public:
    explicit CTuvoGuiItfcImpl(std::unique_ptr<CTuvoGuiFactory> pFactory);
    // Deletes the factory (and with it every widget) and forgets the
    // interface object, so the module's pointer never outlives the object.
    ~CTuvoGuiItfcImpl() override;

    void setNgui(CTuvoNguiItfc *pNgui) override;
    bool createWidget(const QString &rsId, const QString &rsName, const QString &rsArgumentList) override;
    bool destroyWidget(const QString &rsId) override;

    CTuvoNguiItfc *ngui() const { return m_pNgui; }
    CTuvoGuiFactory *factory() const { return m_pFactory.get(); }

    // The module's singleton, or null; made by getGuiInstance.
    static CTuvoGuiItfcImpl *instance();
    static CTuvoGuiItfcImpl *getInstance(std::unique_ptr<CTuvoGuiFactory> (*makeFactory)());
    // Deletes the singleton and runs what it left to deleteLater, so nothing
    // of the module is left to run once this returns.
    static void destroyInstance();

private:
    CTuvoNguiItfc *m_pNgui = nullptr;
    std::unique_ptr<CTuvoGuiFactory> m_pFactory;
};

// The module's interface object, or null before setNgui and after the module goes.
CTuvoNguiItfc *tuvoNgui();

#define TUVO_GUI_MODULE_ENTRIES(FactoryClass)                                                               \
    extern "C" __attribute__((visibility("default"))) CTuvoGuiItfc *getGuiInstance()                        \
    {                                                                                                       \
        return CTuvoGuiItfcImpl::getInstance([]() -> std::unique_ptr<CTuvoGuiFactory> {                    \
            return std::make_unique<FactoryClass>();                                                        \
        });                                                                                                 \
    }                                                                                                       \
    extern "C" __attribute__((visibility("default"))) void destroyGuiInstance()                             \
    {                                                                                                       \
        CTuvoGuiItfcImpl::destroyInstance();                                                                \
    }

// Owns exactly one widget (any QObject). Deleting the holder deletes the
// widget and clears the singleton slot given to it, if any.
class CTuvoWidgetHolder : public QObject
{
public:
    CTuvoWidgetHolder(QObject *pWidget, CTuvoWidgetHolder **ppSingletonSlot = nullptr);
    ~CTuvoWidgetHolder() override;
    QObject *widget() const { return m_pWidget; }
    // Shows the owned widget, when it is one, and makes it the active window.
    void show();

private:
    QPointer<QObject> m_pWidget;
    CTuvoWidgetHolder **m_ppSlot;
};

// Second base of every plug-in widget: its id and its state element.
class CTuvoWidget
{
public:
    CTuvoWidget(const QString &rsId, CTuvoNguiItfc *pNgui);
    virtual ~CTuvoWidget();
    CTuvoWidget(const CTuvoWidget &) = delete;
    CTuvoWidget &operator=(const CTuvoWidget &) = delete;
    QString name() const { return m_sId; }
    CTuvoNguiItfc *ngui() const { return m_pNgui; }
    // "Gui.Widget." + id + ".Sink"
    QString sinkName() const;

protected:
    QString m_sId;
    CTuvoNguiItfc *m_pNgui;
    CTuvoNguiDataElement *m_pState = nullptr;
};

// ---- Helpers over the repositories ----
// Each element looked up is released after use unless said otherwise.

// Asks the main program for a widget; nothing happens without "Ngui.Gui.Widget.Create".
void requestWidgetCreate(const QString &rsName, const QString &rsArgumentList, const QString &rsSink,
                         CTuvoNguiItfc *pNgui);
// Asks the main program to destroy the widget of that id (a dialog's close request).
void requestWidgetDestroy(const QString &rsId, CTuvoNguiItfc *pNgui);
// Connects the element's change signal to a slot given by SLOT(...). By name
// on purpose: a connection holds no code of the module that made it, and
// elements outlive the modules that follow them.
void followNguiValue(CTuvoNguiDataElement *pElement, QObject *pReceiver, const char *pszSlot);
// Disconnects the element from the receiver, releases it and clears the pointer.
void releaseNguiValue(QObject *pReceiver, CTuvoNguiDataElement *&rpElement);
// The value of the first "Arg." + name of the comma list that is given, else "<unknown/>".
QString getArgValue(const QString &rsNames, CTuvoNguiItfc *pNgui);
QString lastNameComponent(const QString &rsDottedName);
// The value of the dotted path inside a data-collector answer, else "<unknown/>".
// Nothing in the answer is trusted.
QString getResponseValue(const QString &rsPath, const QString &rsAnswerXml);
// "Dc." + model mapped (KRU* -> KR120, KR2*/KR3* -> KR240) + "." + device + suffix.
QString makeDcPath(const QString &rsModel, const QString &rsDeviceId, const QString &rsSuffix);
bool isLanDevice(const QString &rsDeviceId, CTuvoNguiItfc *pNgui);
// One counter per module: only 0 -> 1 and 1 -> 0 write "Gui.Lock".
void lockGui(CTuvoNguiItfc *pNgui);
void unlockGui(CTuvoNguiItfc *pNgui);
int guiLockCount();
bool requestExit(const QString &rsReason, CTuvoNguiItfc *pNgui);
// Creates a folder and its missing parents; false when it cannot.
bool makePath(const QString &rsDir);
bool prepareLogFile(const QString &rsPath, CTuvoNguiItfc *pNgui);
// Writes the value only when the element exists; true when it did.
bool writeNguiValue(const QString &rsName, const QString &rsValue, CTuvoNguiItfc *pNgui);
// The value of an element, or "<unknown/>" when it does not exist.
QString readNguiValue(const QString &rsName, CTuvoNguiItfc *pNgui);

// Tag helpers of the device list; content is escaped for XML.
QString xmlOpenTag(const QString &rsName);
QString xmlCloseTag(const QString &rsName);
QString xmlElement(const QString &rsName, const QString &rsContent);
