// Stand-in host collector for the report and explorer tests: below
// "HostDevice" values a router or a PC may well hold (markup, entities,
// quotes, a CDATA end, accents, a control character, a long text), a
// self-test definition in AAA.Definition.Tree and a few levels of nodes;
// below the root, "KR240" with one router.
#include "TuvoDc/TuvoDcFramework/tests/lambda_package.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"
#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"

namespace {

const char *const s_pszDefinition =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE selftest SYSTEM \"selftest.dtd\">\n"
    "<selftest><selftestVersion>1.2</selftestVersion><selftestLanguage>en</selftestLanguage>"
    "<selftestAuthor>Kestrel &amp; Co &lt;lab&gt;</selftestAuthor><testList>"
    "<test><testID>1</testID><description>SECRET-TEST-LIST</description>"
    "<expectedResult><assignment>ret=TRUE</assignment></expectedResult></test>"
    "</testList></selftest>";

class ReportHostPlug : public CTuvoDcDataPackagePlug
{
public:
    ReportHostPlug()
        : CTuvoDcDataPackagePlug("HostDevice", UPDATEMODE_BUILD_ONCE),
          m_Builder(*this, [this](LambdaBuilder &b) { Build(b); })
    {
        SetDataTreeBuilder(&m_Builder);
    }

private:
    void Build(LambdaBuilder &b)
    {
        auto *pSystem = b.Add(*this, new CTuvoDcDataNode("System"));
        auto &rSystem = static_cast<CTuvoDcDataNode &>(*pSystem);
        b.Add(rSystem, new CTuvoDcParameter("Markup", "<b>bold</b>"));
        b.Add(rSystem, new CTuvoDcParameter("Entity", "&amp;"));
        b.Add(rSystem, new CTuvoDcParameter("Quotes", "say \"hi\" & 'bye'"));
        b.Add(rSystem, new CTuvoDcParameter("CdataEnd", "]]>"));
        b.Add(rSystem, new CTuvoDcParameter("Accent", QString::fromUtf8("caf\xc3\xa9 \xc3\xa9t\xc3\xa9")));
        b.Add(rSystem, new CTuvoDcParameter("Control", QStringLiteral("bell\x07here")));
        b.Add(rSystem, new CTuvoDcParameter("Long", QString(150, QLatin1Char('x'))));
        auto &rDeep = static_cast<CTuvoDcDataNode &>(*b.Add(rSystem, new CTuvoDcDataNode("Deep")));
        auto &rDeeper = static_cast<CTuvoDcDataNode &>(*b.Add(rDeep, new CTuvoDcDataNode("Deeper")));
        b.Add(rDeeper, new CTuvoDcParameter("Leaf", "bottom"));
        auto &rAaa = static_cast<CTuvoDcDataNode &>(*b.Add(*this, new CTuvoDcDataNode("AAA")));
        auto &rDefinition = static_cast<CTuvoDcDataNode &>(*b.Add(rAaa, new CTuvoDcDataNode("Definition")));
        b.Add(rDefinition, new CTuvoDcParameter("File", "plugin/tuvo_aaa_en.xml"));
        b.Add(rDefinition, new CTuvoDcParameter("Tree", QString::fromUtf8(s_pszDefinition)));
        if (!HasParent())
            return;
        // The router, below the root as the router plug-in puts it.
        auto &rKr240 = static_cast<CTuvoDcDataNode &>(*b.Add(static_cast<CTuvoDcDataNode &>(*GetParent()), new CTuvoDcDataNode("KR240")));
        auto &rRouter = static_cast<CTuvoDcDataNode &>(*b.Add(rKr240, new CTuvoDcDataNode("CP0123ABCD")));
        auto &rInfo = static_cast<CTuvoDcDataNode &>(*b.Add(rRouter, new CTuvoDcDataNode("DeviceInfo")));
        b.Add(rInfo, new CTuvoDcParameter("SoftwareRelease", "4.2.0 <beta>"));
        b.Add(rInfo, new CTuvoDcParameter("BoardName", "Board & Co"));
    }

    LambdaBuilder m_Builder;
};

} // namespace

extern "C" Q_DECL_EXPORT CTuvoDcDataPackagePlug *getDcPlugInstance(CTuvoDcErrorSink *pErrorSink)
{
    SetDcErrorSink(pErrorSink);
    return new ReportHostPlug;
}
