// Commands, extracters (leaves and tables) and the SOAP command.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "TuvoDc/TuvoDcFramework/tests/tuvodc_test_support.h"
#include "TuvoDc/TuvoDcFramework/tuvodccommand.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodcsoapcommand.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"
#include "tests/support/temp_root.h"

using namespace tuvodc_test;

// The same checks run on an expirable and a lasting command, and only the Expire call at the end
// of each pass sets the two apart, as the checks after the loop show.
TEST(Command, ExpiryAndParameterLookup)
{
    // The first argument decides whether Expire may clear the command; the function gets a run
    // number and the inputs and gives the results, here always R=r.
    FakeCommand expirable(true, [](int, const TuvoDcParameterMap &) { return TuvoDcParameterMap{{"R", "r"}}; });
    FakeCommand lasting(false, [](int, const TuvoDcParameterMap &) { return TuvoDcParameterMap{{"R", "r"}}; });
    for (FakeCommand *pCommand : {&expirable, &lasting}) {
        EXPECT_TRUE(pCommand->IsExpired()) << "a new command must run before it is read";
        // R is set as an input and also comes back as a result, so the lookups below can show
        // which direction a lookup without a direction prefers.
        pCommand->SetParameter("R", "input", DIRECTION_INPUT);
        pCommand->SetParameter("I", "only-input", DIRECTION_INPUT);
        pCommand->StartExecution();
        EXPECT_FALSE(pCommand->IsExpired());
        EXPECT_TRUE(pCommand->GetExecutionResult());
        // With DIRECTION_UNSPECIFIED the result R=r is found before the input R=input; naming
        // DIRECTION_INPUT still reaches the input.
        EXPECT_EQ(pCommand->GetParameter("R", DIRECTION_UNSPECIFIED), "r") << "results come first";
        EXPECT_EQ(pCommand->GetParameter("R", DIRECTION_INPUT), "input");
        EXPECT_EQ(pCommand->GetParameter("I", DIRECTION_UNSPECIFIED), "only-input");
        // The value starts as something other than s_sUnknownValue, so the check below shows that
        // a failed lookup overwrites it.
        QString sValue = "untouched";
        EXPECT_FALSE(pCommand->GetParameter("X", sValue, DIRECTION_RESULT));
        EXPECT_EQ(sValue, s_sUnknownValue);
        pCommand->Expire();
    }
    EXPECT_TRUE(expirable.IsExpired());
    EXPECT_TRUE(expirable.GetResults().isEmpty()) << "expiring clears the results";
    EXPECT_FALSE(lasting.IsExpired()) << "a lasting command keeps its results for its life";
    EXPECT_EQ(lasting.GetParameter("R", DIRECTION_RESULT), "r");
}

// Two starts and an Expire are issued before an asynchronous run ends, and the test checks that
// this gives one run, one signal and a command that is fresh afterwards.
TEST(Command, StartWhileExecutingSharesTheRunAndExpiryDuringRunEndsFresh)
{
    // The extra true makes the fake finish later rather than inside StartExecution, so the second
    // start and the Expire both land while the run is still going.
    FakeCommand command(true, [](int, const TuvoDcParameterMap &) { return TuvoDcParameterMap{{"R", "1"}}; },
                        /*async*/ true);
    QSignalSpy finished(&command, &CTuvoDcCommand::ExecuteFinished);
    command.StartExecution();
    command.StartExecution();
    command.Expire();
    ASSERT_TRUE(kestrel_test::waitFor([&] { return finished.count() == 1; }));
    // The condition never holds, so this only lets events run for a short while, long enough for a
    // second run or a second signal to show up if one had been started.
    kestrel_test::waitFor([] { return false; }, 30);
    EXPECT_EQ(command.Runs(), 1);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(command.IsExpired());
}

// Each result of a successful run becomes one leaf under the node, named without the New prefix.
TEST(CommandExtracter, MakesOneReadOnlyLeafPerResult)
{
    // The three results cover a New-prefixed name, a name that already has a child, and a name
    // with a dot in it.
    FakeCommand command(true, [](int, const TuvoDcParameterMap &) {
        return TuvoDcParameterMap{{"NewUptime", "42"}, {"Plain", "p"}, {"NewEvil.Path", "x"}};
    });
    CTuvoDcDataNode node("Service");
    // The child is added before Extract, so the extracter must leave it in place and not replace
    // it.
    CTuvoDcParameter existing("Plain", "mine");
    node.AddChild(existing);
    CTuvoDcCommandExtracter extracter(node, command);
    QSignalSpy extracted(&extracter, &CTuvoDcExtracter::ExtractFinished);
    extracter.Extract();
    ASSERT_EQ(extracted.count(), 1);
    // The first argument of ExtractFinished is the outcome of the extraction.
    EXPECT_TRUE(extracted.at(0).at(0).toBool());
    EXPECT_FALSE(extracter.IsExpired());

    CTuvoDcGetValueCommand get;
    EXPECT_EQ(get.GetValue("Uptime", node), "42") << "the New prefix goes";
    EXPECT_EQ(get.GetValue("Plain", node), "mine") << "an existing child is not replaced";
    // A name from outside cannot stand for a path below another element.
    EXPECT_EQ(get.GetValue("Evil_Path", node), "x");
    CTuvoDcDataElement *pChild = nullptr;
    EXPECT_FALSE(node.GetChild("Evil", pChild));

    ASSERT_TRUE(node.GetChild("Uptime", pChild));
    // The leaves made by the extracter are CTuvoDcParameter objects, so the cast holds for Uptime.
    auto *pUptime = static_cast<CTuvoDcParameter *>(pChild);
    pUptime->SetValue("0");
    EXPECT_EQ(pUptime->GetValue(), "42") << "extracted leaves are read-only";
    // Although the command is expirable, Expire leaves a successful command extracter unexpired,
    // so its leaves stay.
    extracter.Expire();
    EXPECT_FALSE(extracter.IsExpired()) << "a command extracter extracts once";
}

TEST(CommandExtracter, FailedRunMakesNoLeaves)
{
    // The last two arguments make the run synchronous and make it fail.
    FakeCommand command(true, [](int, const TuvoDcParameterMap &) { return TuvoDcParameterMap{{"NewA", "1"}}; },
                        false, /*ok*/ false);
    CTuvoDcDataNode node("Service");
    CTuvoDcCommandExtracter extracter(node, command);
    QSignalSpy extracted(&extracter, &CTuvoDcExtracter::ExtractFinished);
    extracter.Extract();
    ASSERT_EQ(extracted.count(), 1);
    EXPECT_FALSE(extracted.at(0).at(0).toBool());
    EXPECT_EQ(node.GetChildCount(), 0);
    EXPECT_TRUE(extracter.IsExpired()) << "a failed extraction is tried again at the next build";

    // SetOutcome(true) makes the next run succeed, and the same extracter then makes the single
    // leaf A.
    command.SetOutcome(true);
    extracter.Extract();
    ASSERT_EQ(extracted.count(), 2);
    EXPECT_TRUE(extracted.at(1).at(0).toBool());
    EXPECT_EQ(node.GetChildCount(), 1);
    EXPECT_FALSE(extracter.IsExpired());
}

TEST(CommandTableExtracter, RunsOncePerEntryAndShowsExactlyTheCount)
{
    // sCount is the count each answer gives, bOk the expected outcome, iRuns how often the command
    // runs, and iEntries how many rows the table shows.
    struct Case { QString sCount; bool bOk; int iRuns; int iEntries; };
    const Case cases[] = {
        {"3", true, 3, 3},
        {"1", true, 1, 1},
        {"0", true, 1, 0},     // entry 0 was fetched before the count was known: not shown
        {"abc", false, 1, 0},  // a count that is no number clears the table
        {"99999", true, 1024, 1024},  // a device's count is not trusted beyond 1024 entries
    };
    for (const Case &c : cases) {
        // Each run echoes the index it was asked for, so entry i gets Port 80i and Remote ri, and
        // every answer carries the same count.
        FakeCommand command(true, [&](int, const TuvoDcParameterMap &inputs) {
            const QString sIndex = inputs.value("NewForwardIndex");
            return TuvoDcParameterMap{{"NewPort", "80" + sIndex},
                                      {"NewForwardNumberOfEntries", c.sCount},
                                      {"Remote", "r" + sIndex}};
        });
        CTuvoDcDataNode node("ForwardingTable");
        // The last two arguments name the index input and the count result; the count turns into a
        // NumberOfEntries leaf and not into a column.
        CTuvoDcCommandTableExtracter extracter(node, command, "NewForwardIndex", "NewForwardNumberOfEntries");
        QSignalSpy extracted(&extracter, &CTuvoDcExtracter::ExtractFinished);
        extracter.Extract();
        ASSERT_EQ(extracted.count(), 1) << c.sCount.toStdString();
        EXPECT_EQ(extracted.at(0).at(0).toBool(), c.bOk);
        // For "3" the first run (index 0) learns the count and two more runs fetch indexes 1 and
        // 2; "0" and "abc" stop after the first run; "99999" stops at 1024 runs.
        EXPECT_EQ(command.Runs(), c.iRuns);
        CTuvoDcGetValueCommand get;
        EXPECT_EQ(get.GetValue("NumberOfEntries", node), QString::number(c.iEntries));
        // The children are one node per entry plus the NumberOfEntries leaf: 3 entries give 4
        // children, and "abc" gives 1.
        EXPECT_EQ(node.GetChildCount(), c.iEntries + 1);
        for (int i = 0; i < c.iEntries; ++i) {
            // Entry nodes are named by their index, so 0.Port reaches the Port leaf of entry 0.
            EXPECT_EQ(get.GetValue(QString("%1.Port").arg(i), node), QString("80%1").arg(i));
            EXPECT_EQ(get.GetValue(QString("%1.Remote").arg(i), node), QString("r%1").arg(i));
        }
        QString sCountColumn;
        // The three-argument GetValue reports a failed lookup by returning false.
        EXPECT_FALSE(get.GetValue("0.ForwardNumberOfEntries", node, sCountColumn)) << "the count is no column";
    }
}

TEST(CommandTableExtracter, EachEntryShowsOnlyWhatItsOwnAnswerHeld)
{
    // Entry 1 leaves the remote host out (an empty argument is no argument);
    // entry 2 comes without the count, which the first answer gave.
    FakeCommand command(false, [](int, const TuvoDcParameterMap &inputs) {
        const QString sIndex = inputs.value("NewForwardIndex");
        // A lasting command (false) whose answers differ by index, so each row can be checked
        // against its own answer.
        TuvoDcParameterMap results{{"NewPort", "80" + sIndex}};
        if (sIndex != "1")
            results.insert("NewRemoteHost", "192.0.2." + sIndex);
        if (sIndex != "2")
            results.insert("NewForwardNumberOfEntries", "3");
        return results;
    });
    CTuvoDcDataNode node("ForwardingTable");
    CTuvoDcCommandTableExtracter extracter(node, command, "NewForwardIndex", "NewForwardNumberOfEntries");
    QSignalSpy extracted(&extracter, &CTuvoDcExtracter::ExtractFinished);
    extracter.Extract();
    ASSERT_EQ(extracted.count(), 1);
    EXPECT_TRUE(extracted.at(0).at(0).toBool());
    // Three runs, one each for indexes 0, 1 and 2.
    EXPECT_EQ(command.Runs(), 3);
    CTuvoDcGetValueCommand get;
    // Each pair is a path below the table node and the value GetValue must give for it.
    const QString expected[][2] = {{"0.RemoteHost", "192.0.2.0"},
                                   {"1.RemoteHost", s_sUnknownValue},
                                   {"1.Port", "801"},
                                   {"2.RemoteHost", "192.0.2.2"},
                                   {"NumberOfEntries", "3"}};
    for (const auto &e : expected)
        EXPECT_EQ(get.GetValue(e[0], node), e[1]) << e[0].toStdString();
}

TEST(CommandTableExtracter, ExpiringAnExpirableTableClearsIt)
{
    FakeCommand command(true, [](int, const TuvoDcParameterMap &) {
        // The count of 2 gives two entries, each with leaf A, plus the count leaf: three children.
        return TuvoDcParameterMap{{"NewA", "a"}, {"NewCount", "2"}};
    });
    CTuvoDcDataNode node("T");
    CTuvoDcCommandTableExtracter extracter(node, command, "NewIndex", "NewCount");
    extracter.Extract();
    EXPECT_EQ(node.GetChildCount(), 3);
    extracter.Expire();
    EXPECT_TRUE(extracter.IsExpired());
    // Expiring the expirable table leaves a single child, and the next Extract builds both entries
    // again.
    EXPECT_EQ(node.GetChildCount(), 1);
    extracter.Extract();
    EXPECT_EQ(node.GetChildCount(), 3);
}

namespace {
// A gateway that answers each action with a scripted response message.
class FakeGateway : public CTuvoDcIGDDevice
{
public:
    // The reply handed back for every action.
    CTuvoDcSOAPMessage m_Response;
    // Passed to SOAPActionFinished as the transport outcome.
    bool m_bOk = true;
    QString m_sLastPath;
    QString m_sLastRequest;
    // Answers within the call itself, so ExecuteFinished has already fired when StartExecution
    // returns, which the test relies on.
    void InvokeAction(CTuvoDcIGDSOAPClient &rClient, const QString &rsActionPath,
                      const CTuvoDcSOAPMessage &rRequest) override
    {
        m_sLastPath = rsActionPath;
        // Serialize appends to the text it gets, so the text is cleared first to keep only the
        // latest request.
        m_sLastRequest.clear();
        rRequest.Serialize(m_sLastRequest);
        rClient.SOAPActionFinished(m_Response, m_bOk);
    }
    QString GetID() const override { return "KR240-1"; }
    // Any file request fails at once.
    void GetFile(CTuvoDcIGDDeviceClient &rClient, const QString &) override { rClient.ActionFinished(false, {}); }
};
} // namespace

TEST(SOAPCommand, InputsTravelAsArgumentsAndFaultsFail)
{
    FakeGateway gateway;
    // Service type, control path, action name, gateway, and true for an expirable command.
    CTuvoDcSOAPCommand command("urn:schemas-upnp-org:service:WANIPConnection:1", "/upnp/control/ip",
                               "X_GetGenericForwardingTableEntry", gateway, true);
    command.SetParameter("NewForwardIndex", "2", DIRECTION_INPUT);
    EXPECT_EQ(command.GetParameter("NewForwardIndex", DIRECTION_INPUT), "2");
    // The input can be read back through GetParameter while GetInputs stays empty; the request
    // still carries it as an argument, as the final check shows.
    EXPECT_TRUE(command.GetInputs().isEmpty());

    struct Case { bool bFault; bool bTransportOk; bool bExpected; int iResults; };
    // A clean answer succeeds with one result, NewPort; a fault fails with no results; a failed
    // transport fails with no results even though the body holds NewPort.
    const Case cases[] = {{false, true, true, 1}, {true, true, false, 0}, {false, false, false, 0}};
    for (const Case &c : cases) {
        gateway.m_Response.Clear();
        gateway.m_Response.GetBody().GetAction().SetArgument("NewPort", "8080");
        gateway.m_Response.GetBody().SetFault(c.bFault);
        gateway.m_bOk = c.bTransportOk;
        // Expiring the expirable command clears the previous case's results before the next run.
        command.Expire();
        QSignalSpy finished(&command, &CTuvoDcCommand::ExecuteFinished);
        command.StartExecution();
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toBool(), c.bExpected);
        EXPECT_EQ(command.GetResults().count(), c.iResults);
    }
    // The action path is the control path joined to the action name with a slash.
    EXPECT_EQ(gateway.m_sLastPath, "/upnp/control/ip/X_GetGenericForwardingTableEntry");
    EXPECT_TRUE(gateway.m_sLastRequest.contains("<NewForwardIndex>2</NewForwardIndex>"));
}
