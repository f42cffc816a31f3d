#pragma once
// The interface every GUI plug-in module offers the main program. A module
// exports `getGuiInstance` (its one object, made on first call) and
// `destroyGuiInstance`; the widget manager hands it the program's interface
// object and then creates and destroys widgets through it, in the GUI thread.
#include <QString>

class CTuvoNguiItfc;

class CTuvoGuiItfc
{
public:
    CTuvoGuiItfc() = default;
    virtual ~CTuvoGuiItfc() = default;
    CTuvoGuiItfc(const CTuvoGuiItfc &) = delete;
    CTuvoGuiItfc &operator=(const CTuvoGuiItfc &) = delete;

    virtual void setNgui(CTuvoNguiItfc *pNgui) = 0;
    virtual bool createWidget(const QString &rsId, const QString &rsName, const QString &rsArgumentList) = 0;
    virtual bool destroyWidget(const QString &rsId) = 0;
};

using TuvoGetGuiInstanceFn = CTuvoGuiItfc *(*)();
using TuvoDestroyGuiInstanceFn = void (*)();
