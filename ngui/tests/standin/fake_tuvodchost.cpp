// Stand-in host collector for the diagnostic tool's tests: a small tree below
// "HostDevice" with a fixed value, a writable value, many fixed values to
// subscribe to, and a package that answers only after a delay.
#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"
#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"
#include "TuvoDc/TuvoDcFramework/tests/lambda_package.h"

namespace {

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
