#pragma once
// Repositories: each owns one name prefix ("Ngui.", "Env.", "Arg.", "Dc.",
// "Gui.", "Settings.") and hands out the elements below it, creating them on
// first use. Names may be given with or without the prefix.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguitextbuffer.h"

class CTuvoNguiDcAccessor;
class CTuvoNguiRequestQueue;
class CTuvoNguiNgui;
class CTuvoNguiWidget;

class CTuvoNguiRepository : public QObject
{
    Q_OBJECT

public:
    explicit CTuvoNguiRepository(const QString &rsPrefix, CTuvoNguiRepository *pParent = nullptr);
    ~CTuvoNguiRepository() override;

    QString prefix() const { return m_sPrefix; }
    // Whether the full name lies in this repository.
    bool owns(const QString &rsName) const { return rsName.startsWith(m_sPrefix); }

    // An element with one reference for the caller; none after quit() or
    // when the repository makes no element of that name.
    virtual CTuvoNguiDataElement *getElement(const QString &rsName);
    virtual void initialise();
    virtual void setValue(const QString &rsName, const QString &rsValue);
    virtual void updateValue(const QString &rsName, const QString &rsValue);
    virtual void removeElement(const QString &rsName);
    virtual void quit();
    virtual bool quitRequested() const;
    virtual QString defaultValue(const QString &rsName);
    virtual CTuvoNguiDataElement *createElement(const QString &rsName);
    virtual void elementRemoved(const QString &rsName);
    // Diagnostic dump into the buffer (a new one, freed afterwards, when none is given).
    virtual void dump(const char *pszPrefix = "", CTuvoNguiTextBuffer *pBuffer = nullptr);
    virtual void dumpInfo(const char *pszPrefix, CTuvoNguiTextBuffer &rBuffer);
    virtual void dumpContents(const char *pszPrefix, CTuvoNguiTextBuffer &rBuffer);

    QString stripPrefix(const QString &rsName) const;
    void addChild(std::unique_ptr<CTuvoNguiRepository> pChild);
    int elementCount() const { return m_Elements.count(); }

protected:
    CTuvoNguiRepository *childFor(const QString &rsLocalName) const;
    CTuvoNguiDataElement *findLocal(const QString &rsLocalName) const;

    QString m_sPrefix;
    CTuvoNguiRepository *m_pParent;
    QList<CTuvoNguiDataElement *> m_Elements; // not owning: an element goes with its last reference
    std::vector<std::unique_ptr<CTuvoNguiRepository>> m_Children;
    bool m_bQuit = false;
};

// A repository whose values come from a data source through the worker.
class CTuvoNguiRepPolled : public CTuvoNguiRepository
{
public:
    using QueueFn = std::function<CTuvoNguiRequestQueue *()>;
    CTuvoNguiRepPolled(const QString &rsPrefix, QueueFn queue);
    ~CTuvoNguiRepPolled() override;

    void setValue(const QString &rsName, const QString &rsValue) override;
    void quit() override;
    CTuvoNguiDataElement *createElement(const QString &rsName) override;
    void elementRemoved(const QString &rsName) override;
    void dumpInfo(const char *pszPrefix, CTuvoNguiTextBuffer &rBuffer) override;
    // The object through which the worker reaches the data source (none here).
    virtual CTuvoNguiDcAccessor *createAccessor();

protected:
    void post(int iType, const QString &rsName, const QString &rsValue, CTuvoNguiDcAccessor *pAccessor);
    QueueFn m_Queue;
    CTuvoNguiDcAccessor *m_pAccessor = nullptr;
};

// "Ngui.": the program itself; owns the widget manager.
class CTuvoNguiRepNgui : public CTuvoNguiRepository
{
public:
    explicit CTuvoNguiRepNgui(CTuvoNguiNgui *pNgui);
    ~CTuvoNguiRepNgui() override;
    void initialise() override;
    QString defaultValue(const QString &rsName) override;
    CTuvoNguiWidget *widgetManager() const { return m_pWidget.get(); }

private:
    CTuvoNguiNgui *m_pNgui;
    std::unique_ptr<CTuvoNguiWidget> m_pWidget;
};

// "Env.": environment variables.
class CTuvoNguiRepEnv : public CTuvoNguiRepository
{
public:
    CTuvoNguiRepEnv() : CTuvoNguiRepository(QStringLiteral("Env.")) {}
    QString defaultValue(const QString &rsName) override;
};

// "Arg.": the command line, by position or by switch.
class CTuvoNguiRepArg : public CTuvoNguiRepository
{
public:
    // The language comes from "Ngui.Language" when asked for (may be empty).
    CTuvoNguiRepArg(const QStringList &rArguments, std::function<QString()> language);
    void initialise() override;
    QString defaultValue(const QString &rsName) override;

private:
    QStringList m_Arguments;
    std::function<QString()> m_Language;
    QStringList m_DefaultNames;
};

// "Dc.": values of the data collector, polled by the worker.
class CTuvoNguiRepDc : public CTuvoNguiRepPolled
{
public:
    CTuvoNguiRepDc(QueueFn queue, std::function<class CTuvoDcMTProxy *()> client);
    CTuvoNguiDcAccessor *createAccessor() override;

private:
    std::function<CTuvoDcMTProxy *()> m_Client;
};

// "Gui.": values the GUI plug-ins exchange.
class CTuvoNguiRepGui : public CTuvoNguiRepository
{
public:
    CTuvoNguiRepGui() : CTuvoNguiRepository(QStringLiteral("Gui.")) {}
};
