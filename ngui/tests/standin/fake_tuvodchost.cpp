// Stand-in host collector for the diagnostic tool's tests: a small tree below
// "HostDevice" with a fixed value, a writable value, many fixed values to
// subscribe to, and a package that answers only after a delay.
#include <QTimer>
#include <functional>

#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"
#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"

namespace {

class LambdaBuilder : public CTuvoDcDataTreeBuilder
{
public:
    using Fn = std::function<void(LambdaBuilder &)>;
    LambdaBuilder(CTuvoDcDataPackage &rPackage, Fn fn, int iDelayMs = -1)
        : CTuvoDcDataTreeBuilder(rPackage), m_Fn(std::move(fn)), m_iDelayMs(iDelayMs)
    {
        m_Timer.setSingleShot(true);
        QObject::connect(&m_Timer, &QTimer::timeout, this, [this] { Run(); });
    }
    void Build(bool) override
    {
        if (m_iDelayMs < 0)
            Run();
        else
            m_Timer.start(m_iDelayMs);
    }
    void Add(CTuvoDcDataNode &rParent, CTuvoDcDataElement *pElement)
    {
        AddDataElement(pElement);
        rParent.AddChild(*pElement);
    }

private:
    void Run()
    {
        m_Fn(*this);
        emit BuildFinished();
    }
    Fn m_Fn;
    int m_iDelayMs;
    QTimer m_Timer;
};

class LambdaPackage : public CTuvoDcDataPackage
{
public:
    LambdaPackage(const QString &rsID, LambdaBuilder::Fn fn, int iDelayMs)
        : CTuvoDcDataPackage(rsID, UPDATEMODE_BUILD_PER_USE), m_Builder(*this, std::move(fn), iDelayMs)
    {
        SetDataTreeBuilder(&m_Builder);
    }

private:
    LambdaBuilder m_Builder;
};

class StandinHostPlug : public CTuvoDcDataPackagePlug
{
public:
    StandinHostPlug()
        : CTuvoDcDataPackagePlug("HostDevice", UPDATEMODE_BUILD_ONCE),
          m_Writable("initial"),
          m_Builder(*this, [this](LambdaBuilder &b) { Build(b); })
    {
        SetDataTreeBuilder(&m_Builder);
    }

private:
    void Build(LambdaBuilder &b)
    {
        b.Add(*this, new CTuvoDcParameter("Static", "fixed"));
        b.Add(*this, new CTuvoDcParameter("Writable", &m_Writable, ACCESS_READ_WRITE));
        auto *pElements = new CTuvoDcDataNode("Elements");
        b.Add(*this, pElements);
        for (int i = 0; i < 64; ++i)
            b.Add(*pElements, new CTuvoDcParameter(QStringLiteral("E%1").arg(i), QStringLiteral("value %1").arg(i)));
        b.Add(*this, new LambdaPackage("Slow", [](LambdaBuilder &bs) {
                  bs.Add(bs.GetDataPackage(), new CTuvoDcParameter("Value", "late"));
              }, 1500));
    }

    CTuvoDcValue m_Writable;
    LambdaBuilder m_Builder;
};

} // namespace

extern "C" Q_DECL_EXPORT CTuvoDcDataPackagePlug *getDcPlugInstance(CTuvoDcErrorSink *pErrorSink)
{
    SetDcErrorSink(pErrorSink);
    return new StandinHostPlug;
}
