/*
 * A QMessageBox built from up to three standard-button values, where a zero value adds no button.
 * Its exec can be answered by one handler shared by every box in the process.
 */
#include "lib/widgets/comwidgets/messagebox.h"

#include "lib/widgets/comwidgets/images.h"

namespace {
CMessageBox::Handler &handler()
{
    // Function-local static: constructed on first use and empty until setHandler is called.
    static CMessageBox::Handler h;
    return h;
}
} // namespace

CMessageBox::CMessageBox(const QString &caption, const QString &text, Icon icon, int button0, int button1,
                         int button2, QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QMessageBox(icon, caption, text, QMessageBox::NoButton, parent, flags)
{
    if (name)
        setObjectName(QLatin1String(name));
    setModal(modal);
    for (int button : {button0, button1, button2})
        if (button)
            addButton(QMessageBox::StandardButton(button));
}

void CMessageBox::setIconName(const QString &name)
{
    setIconByName(this, name);
}

int CMessageBox::exec()
{
    // The handler gets the box without it being shown, and its return value stands for the button
    // that closed the box.
    if (handler())
        return handler()(*this);
    return QMessageBox::exec();
}

void CMessageBox::setHandler(Handler h)
{
    handler() = std::move(h);
}
