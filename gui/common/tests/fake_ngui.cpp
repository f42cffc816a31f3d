/*
 * Supports the in-process GUI tests with fakes: an interface object that makes and owns data
 * elements and records writes to them, a data-collector proxy whose reads come from a test
 * function and whose writes are recorded, a loader for a GUI module file, and helpers that find a
 * top-level widget and build a collector answer. FakeNgui::element() is where elements are made.
 * findDataElement(), set() and value() all use its map. Writes reach the public writes vector
 * either through FakePolledElement::setValue or through a connection to a plain element's value
 * signal. FakeDcProxy guards its function and its records with one mutex, so a worker thread and
 * the test thread can use it at the same time.
 */
#include "gui/common/tests/fake_ngui.h"

#include <QApplication>
#include <QWidget>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"

namespace gui_test {

namespace {
// Texts may come from a module's constant data: the fake keeps its own
// copies, as the module may be unloaded before the fake goes.
QString owned(const QString &rsText)
{
    // Building from the raw characters gives the copy its own buffer instead of sharing the
    // argument's.
    return QString(rsText.constData(), rsText.size());
}

// A polled element whose writes go nowhere but into the record.
class FakePolledElement : public CTuvoNguiDataElementPolling
{
public:
    FakePolledElement(const QString &rsName, std::vector<std::pair<QString, QString>> &rWrites)
        : CTuvoNguiDataElementPolling(rsName, QStringLiteral("<unknown/>"), nullptr), m_rWrites(rWrites)
    {
    }
    // Records the write under the element's name instead of passing it on, so a "Dc." write never
    // reaches a collector.
    void setValue(const QString &rsValue) override { m_rWrites.emplace_back(getName(), owned(rsValue)); }

private:
    // Points at FakeNgui::writes. The element never outlives that vector, because the fake's
    // destructor deletes every element.
    std::vector<std::pair<QString, QString>> &m_rWrites;
};
} // namespace

FakeNgui::FakeNgui()
    : CTuvoNguiItfc(nullptr)
{
}

FakeNgui::~FakeNgui()
{
    // Deletes each element outright, whatever references callers still hold.
    for (auto &rEntry : m_Elements)
        delete rEntry.second;
}

CTuvoNguiDataElement *FakeNgui::element(const QString &rsGivenName)
{
    const QString rsName = owned(rsGivenName);
    auto it = m_Elements.find(rsName);
    if (it != m_Elements.end())
        return it->second;
    CTuvoNguiDataElement *pElement;
    if (rsName.startsWith(QLatin1String("Dc."))) {
        // "Dc." names get the polled kind, which records its own writes. Other names get a plain
        // element whose value signal feeds the record; the element is the connection's context, so
        // the connection ends with it.
        pElement = new FakePolledElement(rsName, writes);
    } else {
        pElement = new CTuvoNguiDataElement(rsName, QStringLiteral("<unknown/>"), nullptr);
        QObject::connect(pElement, &CTuvoNguiDataElement::value, pElement,
                         [this, rsName](const QString &rsValue) { writes.emplace_back(rsName, owned(rsValue)); });
    }
    m_Elements[rsName] = pElement;
    return pElement;
}

CTuvoNguiDataElement *FakeNgui::findDataElement(const QString &rsName)
{
    if (m_Missing.contains(rsName))
        return nullptr;
    CTuvoNguiDataElement *pElement = element(rsName);
    // Each look-up adds a reference; outsideRefs() subtracts one from the count as the fake's own.
    pElement->addRef();
    return pElement;
}

QString FakeNgui::value(const QString &rsName) const
{
    auto it = m_Elements.find(rsName);
    return it == m_Elements.end() ? QStringLiteral("<unknown/>") : it->second->getValue();
}

void FakeNgui::set(const QString &rsName, const QString &rsValue)
{
    CTuvoNguiDataElement *pElement = element(rsName);
    // Poll results go through updateValue, which the header says signals only on change; plain
    // elements go through setValue.
    if (rsName.startsWith(QLatin1String("Dc.")))
        pElement->updateValue(rsValue);
    else
        pElement->setValue(rsValue);
}

int FakeNgui::outsideRefs(const QString &rsName) const
{
    auto it = m_Elements.find(rsName);
    return it == m_Elements.end() ? 0 : it->second->refCount() - 1;
}

std::vector<QString> FakeNgui::writesTo(const QString &rsName) const
{
    std::vector<QString> values;
    for (const auto &rWrite : writes)
        if (rWrite.first == rsName)
            values.push_back(rWrite.second);
    return values;
}

FakeDcProxy::FakeDcProxy()
    : CTuvoDcMTProxy(nullptr)
{
}

void FakeDcProxy::setGet(GetFn get)
{
    QMutexLocker lock(&m_Mutex);
    m_Get = std::move(get);
}

QString FakeDcProxy::getDataElement(const QString &rName)
{
    QMutexLocker lock(&m_Mutex);
    ++m_iGets;
    // With no function set, every read answers an empty string. The function runs while the lock
    // is held, so its calls never overlap.
    return m_Get ? m_Get(rName) : QString();
}

void FakeDcProxy::setDataElement(const QString &rName, const QString &rValue)
{
    QMutexLocker lock(&m_Mutex);
    m_Sets << rName + QLatin1Char('=') + rValue;
}

QStringList FakeDcProxy::setCalls()
{
    QMutexLocker lock(&m_Mutex);
    // Returns a copy taken under the lock, so the test thread can poll it while the worker keeps
    // writing.
    return m_Sets;
}

int FakeDcProxy::getCount()
{
    QMutexLocker lock(&m_Mutex);
    return m_iGets;
}

GuiModule::GuiModule(const QString &rsPath)
    : m_Library(rsPath)
{
    // If loading fails, both entry pointers stay null and ok() reports false; a missing symbol
    // also leaves its pointer null.
    if (!m_Library.load())
        return;
    m_pGet = reinterpret_cast<TuvoGetGuiInstanceFn>(m_Library.resolve("getGuiInstance"));
    m_pDestroy = reinterpret_cast<TuvoDestroyGuiInstanceFn>(m_Library.resolve("destroyGuiInstance"));
}

QWidget *topLevelWidget(const QString &rsObjectName)
{
    for (QWidget *pWidget : QApplication::topLevelWidgets())
        if (pWidget->objectName() == rsObjectName)
            return pWidget;
    return nullptr;
}

QString answer(const QString &rsLeaf, const QString &rsValue)
{
    // Only the value is escaped, so a value such as "<unknown/>" arrives as text; the leaf goes in
    // as given.
    return QStringLiteral("<GetDataElementResponse><Parameter><DataElementID>") + rsLeaf +
           QStringLiteral("</DataElementID><DataValue>") + EscapeXML(rsValue) +
           QStringLiteral("</DataValue></Parameter></GetDataElementResponse>");
}

} // namespace gui_test
