#pragma once
// Small owners the host collector's packages share: parameters bound to the
// results or inputs of commands, and a package that owns its tree builder.
#include <memory>
#include <utility>
#include <vector>

#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"

// Parameters bound by name to a command's results or inputs, owned together.
class CTuvoDcHostBoundParameters
{
public:
    CTuvoDcHostBoundParameters() = default;
    CTuvoDcHostBoundParameters(const CTuvoDcHostBoundParameters &) = delete;
    CTuvoDcHostBoundParameters &operator=(const CTuvoDcHostBoundParameters &) = delete;
    ~CTuvoDcHostBoundParameters()
    {
        m_Parameters.clear(); // before the values they show
        m_Values.clear();
    }
    CTuvoDcParameter &Add(const QString &rsName, CTuvoDcCommand &rCommand, int iAccessMode, bool bExecuteOnSet = false)
    {
        m_Values.push_back(std::make_unique<CTuvoDcValueRetriever>(rsName, rCommand, bExecuteOnSet));
        m_Parameters.push_back(std::make_unique<CTuvoDcParameter>(rsName, m_Values.back().get(), iAccessMode));
        return *m_Parameters.back();
    }

private:
    std::vector<std::unique_ptr<CTuvoDcValueRetriever>> m_Values;
    std::vector<std::unique_ptr<CTuvoDcParameter>> m_Parameters;
};

// A package that owns its tree builder: the builder is made with the package
// and the given arguments and set as its builder.
template <class TBuilder>
class CTuvoDcHostPackage : public CTuvoDcDataPackage
{
public:
    template <class... TArgs>
    CTuvoDcHostPackage(const QString &rsID, int iUpdateMode, TArgs &&...args)
        : CTuvoDcDataPackage(rsID, iUpdateMode), m_Builder(*this, std::forward<TArgs>(args)...)
    {
        SetDataTreeBuilder(&m_Builder);
    }
    TBuilder &Builder() { return m_Builder; }

private:
    TBuilder m_Builder;
};
