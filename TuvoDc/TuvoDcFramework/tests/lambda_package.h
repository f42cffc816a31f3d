#pragma once
// For stand-in collector modules: a tree builder that builds its children
// through a function, at once or after a delay, and a package that uses one.
#include <QTimer>
#include <functional>
#include <utility>

#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"

class LambdaBuilder : public CTuvoDcDataTreeBuilder
{
public:
    using Fn = std::function<void(LambdaBuilder &)>;
    LambdaBuilder(CTuvoDcDataPackage &rPackage, Fn fn, int iDelayMs = -1)
        : CTuvoDcDataTreeBuilder(rPackage), m_Fn(std::move(fn)), m_iDelayMs(iDelayMs)
    {
        // A timer object of our own, not a queued functor: it goes with the
        // builder, so nothing of the module's code is called once it is unloaded.
        m_Timer.setSingleShot(true);
        QObject::connect(&m_Timer, &QTimer::timeout, this, [this] { Run(); });
    }
    void Build(bool) override
    {
        if (m_iDelayMs < 0) {
            Run();
            return;
        }
        m_Timer.start(m_iDelayMs);
    }
    CTuvoDcDataElement *Add(CTuvoDcDataNode &rParent, CTuvoDcDataElement *pElement)
    {
        AddDataElement(pElement);
        rParent.AddChild(*pElement);
        return pElement;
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
    LambdaPackage(const QString &rsID, LambdaBuilder::Fn fn, int iDelayMs = -1)
        : CTuvoDcDataPackage(rsID, UPDATEMODE_BUILD_PER_USE), m_Builder(*this, std::move(fn), iDelayMs)
    {
        SetDataTreeBuilder(&m_Builder);
    }

private:
    LambdaBuilder m_Builder;
};
