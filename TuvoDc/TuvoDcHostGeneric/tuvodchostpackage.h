#pragma once
// A package that owns its tree builder: the builder is made with the package
// and the given arguments and set as its builder.
#include <utility>

#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"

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
