#pragma once
// Helpers for the data-collector tests: captured assertion warnings, a
// command with scripted results that finishes at once or later, and a
// package whose builder adds its children at once or later.
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "TuvoDc/TuvoDcFramework/tuvodccommand.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"

namespace tuvodc_test {

// Collects the framework's assertion warnings while it lives.
class AssertCapture
{
public:
    AssertCapture();
    ~AssertCapture();
    QStringList Messages() const { return s_Messages; }
    int Count() const { return s_Messages.count(); }
    bool Contains(const QString &rsCondition) const;

private:
    static void Handler(QtMsgType type, const QMessageLogContext &context, const QString &rsMessage);
    static QStringList s_Messages;
    QtMessageHandler m_Previous;
};

// Each execution sets the scripted results (a function of the run number and
// the inputs) and finishes with the scripted outcome, at once or from the event loop.
class FakeCommand : public CTuvoDcCommand
{
    Q_OBJECT
public:
    using Script = std::function<TuvoDcParameterMap(int iRun, const TuvoDcParameterMap &rInputs)>;
    FakeCommand(bool bExpirable, Script script, bool bAsync = false, bool bOk = true)
        : CTuvoDcCommand(bExpirable), m_Script(std::move(script)), m_bAsync(bAsync), m_bOk(bOk)
    {
    }
    void ExecuteCommand() override;
    int Runs() const { return m_iRuns; }
    void SetOutcome(bool bOk) { m_bOk = bOk; }

private:
    void Complete();
    Script m_Script;
    bool m_bAsync;
    bool m_bOk;
    int m_iRuns = 0;
};

// A builder that runs a function to add children, and finishes at once or later.
class FunctionBuilder : public CTuvoDcDataTreeBuilder
{
    Q_OBJECT
public:
    using BuildFn = std::function<void(FunctionBuilder &rBuilder, bool bFirstBuild)>;
    FunctionBuilder(CTuvoDcDataPackage &rPackage, BuildFn build, int iDelayMs = -1)
        : CTuvoDcDataTreeBuilder(rPackage), m_Build(std::move(build)), m_iDelayMs(iDelayMs)
    {
    }
    void Build(bool bFirstBuild) override;
    QList<bool> Builds() const { return m_Builds; }
    // Adds an owned element below the package.
    void AddOwned(CTuvoDcDataElement *pElement)
    {
        AddDataElement(pElement);
        GetDataPackage().AddChild(*pElement);
    }

private:
    BuildFn m_Build;
    int m_iDelayMs;
    QList<bool> m_Builds;
};

// A package with its own function builder.
class FunctionPackage : public CTuvoDcDataPackage
{
public:
    FunctionPackage(const QString &rsID, int iMode, FunctionBuilder::BuildFn build, int iDelayMs = -1)
        : CTuvoDcDataPackage(rsID, iMode), m_Builder(*this, std::move(build), iDelayMs)
    {
        SetDataTreeBuilder(&m_Builder);
    }
    ~FunctionPackage() override { RemoveAllChildren(); }
    FunctionBuilder &Builder() { return m_Builder; }

private:
    FunctionBuilder m_Builder;
};

} // namespace tuvodc_test
