// Stand-in plug-in modules for the tests, built into a folder of their own:
//   FAKE_HOST    a host collector (getDcPlugInstance) with a small tree,
//                a slow package and names and values that need escaping;
//   FAKE_DEVICE  a device-type plug-in (getDcDeviceTypePlugInstance) whose
//                plug shows each requested device once;
//   FAKE_NOENTRY a module without the entry point;
//   FAKE_NULLENTRY an entry point that answers null.
#include <memory>
#include <vector>

#include "TuvoDc/TuvoDcFramework/tuvodccommand.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdevicetypeplug.h"
#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"
#include "TuvoDc/TuvoDcFramework/tests/lambda_package.h"

#define FAKE_EXPORT extern "C" Q_DECL_EXPORT

#if defined(FAKE_HOST)
class FakeHostPlug : public CTuvoDcDataPackagePlug
{
public:
    FakeHostPlug()
        : CTuvoDcDataPackagePlug("HostDevice", UPDATEMODE_BUILD_PER_USE),
          m_Writable("initial"),
          m_Builder(*this, [this](LambdaBuilder &b) { BuildTree(b); })
    {
        SetDataTreeBuilder(&m_Builder);
    }

private:
    void BuildTree(LambdaBuilder &b)
    {
        auto *pSystem = static_cast<CTuvoDcDataNode *>(b.Add(*this, new CTuvoDcDataNode("System")));
        b.Add(*pSystem, new CTuvoDcParameter("Name", "Kestrel <PC> & \"co\" 'x'"));
        b.Add(*pSystem, new CTuvoDcParameter("Secret", &m_Secret, ACCESS_WRITE_ONLY));
        b.Add(*pSystem, new CTuvoDcParameter("Writable", &m_Writable, ACCESS_READ_WRITE));
        b.Add(*pSystem, new CTuvoDcParameter("ReadOnly", &m_Fixed, ACCESS_READ_ONLY));
        b.Add(*pSystem, new CTuvoDcParameter("SinkSet", GetDcErrorSink() ? s_sTrue : s_sFalse));

        auto *pDeep = static_cast<CTuvoDcDataNode *>(b.Add(*this, new CTuvoDcDataNode("Deep")));
        auto *pL2 = static_cast<CTuvoDcDataNode *>(b.Add(*pDeep, new CTuvoDcDataNode("L2")));
        auto *pL3 = static_cast<CTuvoDcDataNode *>(b.Add(*pL2, new CTuvoDcDataNode("L3")));
        b.Add(*pL3, new CTuvoDcParameter("Leaf", "deep"));

        // Named by a device on the network: the name must stay one text in every answer.
        auto *pOutside = static_cast<CTuvoDcDataNode *>(
            b.Add(*this, new CTuvoDcDataNode("Dev<b>&\"x\"</b>")));
        b.Add(*pOutside, new CTuvoDcParameter("Id", "1"));

        b.Add(*this, new LambdaPackage("Slow", [](LambdaBuilder &bs) {
                  bs.Add(bs.GetDataPackage(), new CTuvoDcParameter("Value", "late"));
              }, 20));
    }

    CTuvoDcValue m_Writable;
    CTuvoDcValue m_Secret{"hunter2"};
    CTuvoDcValue m_Fixed{"fixed"};
    LambdaBuilder m_Builder;
};

FAKE_EXPORT CTuvoDcDataPackagePlug *getDcPlugInstance(CTuvoDcErrorSink *pErrorSink)
{
    SetDcErrorSink(pErrorSink);
    return new FakeHostPlug;
}
#endif

#if defined(FAKE_DEVICE)
class FakeDevicePlug : public CTuvoDcDeviceTypePlug
{
public:
    FakeDevicePlug() : CTuvoDcDeviceTypePlug("FAKE", UPDATEMODE_BUILD_ONCE) {}
    ~FakeDevicePlug() override
    {
        ReportDcError("plug deleted");
        m_Devices.clear();
    }
    void RequestDevice(const QString &rsDeviceID) override
    {
        if (ChildPresent(rsDeviceID))
            return;
        m_Devices.push_back(std::make_unique<CTuvoDcParameter>(rsDeviceID, "present"));
        AddChild(*m_Devices.back());
    }

private:
    std::vector<std::unique_ptr<CTuvoDcParameter>> m_Devices;
};

struct UnloadReporter
{
    ~UnloadReporter() { ReportDcError("module unloaded"); }
} s_UnloadReporter;

FAKE_EXPORT CTuvoDcDeviceTypePlug *getDcDeviceTypePlugInstance(CTuvoDcErrorSink *pErrorSink)
{
    SetDcErrorSink(pErrorSink);
    return new FakeDevicePlug;
}
#endif

#if defined(FAKE_NOENTRY)
FAKE_EXPORT int fakeModuleWithoutEntry()
{
    return 1;
}
#endif

#if defined(FAKE_NULLENTRY)
FAKE_EXPORT CTuvoDcDataPackagePlug *getDcPlugInstance(CTuvoDcErrorSink *pErrorSink)
{
    SetDcErrorSink(pErrorSink);
    return nullptr;
}
#endif
