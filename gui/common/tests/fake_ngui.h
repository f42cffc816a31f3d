#pragma once
// A stand-in for the main program's interface object, for in-process widget
// tests: elements are made on first look-up (except names marked missing)
// and kept for the fake's life; "Dc." elements are polled ones, whose value
// the test brings with poll(). Every write is recorded in order.
#include <QLibrary>
#include <QWidget>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "TuvoDc/TuvoDcMTProxy/tuvodcmtproxy.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvoguiitfc.h"
#include "ngui/tuvonguiitfc.h"

#include <ostream>

// Readable failures.
inline void PrintTo(const QString &rsText, std::ostream *pStream)
{
    *pStream << '"' << rsText.toStdString() << '"';
}

namespace gui_test {

class FakeNgui : public CTuvoNguiItfc
{
public:
    FakeNgui();
    ~FakeNgui() override;

    CTuvoDcClient *dcClient() override { return m_pClient; }
    CTuvoNguiDataElement *findDataElement(const QString &rsName) override;
    void showMessage(const QString &rsText) override { m_Messages << rsText; }

    void setClient(CTuvoDcClient *pClient) { m_pClient = pClient; }
    // A name that no repository makes: look-ups answer null.
    void setMissing(const QString &rsName) { m_Missing.insert(rsName); }
    // The element's value ("<unknown/>" while it was never made).
    QString value(const QString &rsName) const;
    // Writes a plain element (signals every time), or brings a poll result
    // to a "Dc." element (signals only on change).
    void set(const QString &rsName, const QString &rsValue);
    void poll(const QString &rsName, const QString &rsValue) { set(rsName, rsValue); }
    // References held outside the fake.
    int outsideRefs(const QString &rsName) const;

    // Every write through an element, in order: (name, value).
    std::vector<std::pair<QString, QString>> writes;
    std::vector<QString> writesTo(const QString &rsName) const;
    QStringList m_Messages;

private:
    CTuvoNguiDataElement *element(const QString &rsName);
    std::map<QString, CTuvoNguiDataElement *> m_Elements;
    QSet<QString> m_Missing;
    CTuvoDcClient *m_pClient = nullptr;
};

// A data-collector proxy that answers from a function, in any thread.
class FakeDcProxy : public CTuvoDcMTProxy
{
public:
    using GetFn = std::function<QString(const QString &rsName)>;
    FakeDcProxy();
    void setGet(GetFn get);
    QString getDataElement(const QString &rName) override;
    void setDataElement(const QString &rName, const QString &rValue) override;
    QStringList setCalls();
    int getCount();

private:
    QMutex m_Mutex;
    GetFn m_Get;
    QStringList m_Sets;
    int m_iGets = 0;
};

// A GUI module loaded from its file as the main program loads it.
class GuiModule
{
public:
    explicit GuiModule(const QString &rsPath);
    // Loaded, with both entry points.
    bool ok() const { return m_pGet && m_pDestroy; }
    QString errorString() const { return m_Library.errorString(); }
    CTuvoGuiItfc *instance() { return m_pGet(); }
    void destroyInstance() { m_pDestroy(); }
    bool unload() { return m_Library.unload(); }

private:
    QLibrary m_Library;
    TuvoGetGuiInstanceFn m_pGet = nullptr;
    TuvoDestroyGuiInstanceFn m_pDestroy = nullptr;
};

// The top-level widget of that object name, or null.
QWidget *topLevelWidget(const QString &rsObjectName);

// An answer of the data collector with one parameter below the element.
QString answer(const QString &rsLeaf, const QString &rsValue);

} // namespace gui_test
