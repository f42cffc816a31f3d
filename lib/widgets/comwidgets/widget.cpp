/*
 * Shared behaviour of CWidget and CDialog. setEnabled(false) leaves the window enabled but
 * installs it as event filter on every descendant present at that call. Its eventFilter then
 * swallows presses, releases, double clicks and keys, and for a dialog mouse moves too; children
 * added later are not filtered. On showing, a window whose flags keep its size has that size
 * frozen: CWidget fixes it and restores a recorded geometry after each resize, while CDialog only
 * caps its maximum.
 */
#include "lib/widgets/comwidgets/widget.h"

#include "lib/widgets/comwidgets/images.h"

#include <QEvent>
#include <QResizeEvent>

namespace {
// One guard for the whole program: restoring a geometry resizes again.
bool g_inResize = false;

// True unless there is a maximize button without the fixed-size hint: maximize plus fixed-size
// keeps the size, maximize alone does not.
bool keepsItsSize(Qt::WindowFlags flags)
{
    return !((flags & Qt::WindowMaximizeButtonHint) && !(flags & Qt::MSWindowsFixedSizeDialogHint));
}
} // namespace

void setInputFilter(QWidget *window, bool install)
{
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (install)
            child->installEventFilter(window);
        else
            child->removeEventFilter(window);
    }
}

bool isBlockedInput(const QEvent *event, bool mouseMoves)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    case QEvent::MouseMove:
        return mouseMoves;
    default:
        return false;
    }
}

CWidget::CWidget(QWidget *parent, const char *name, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    if (name)
        setObjectName(QLatin1String(name));
    installEventFilter(this);
}

void CWidget::setIconName(const QString &name)
{
    setIconByName(this, name);
}

void CWidget::setEnabled(bool enabled)
{
    setInputFilter(this, !enabled);
    m_inputEnabled = enabled;
}

bool CWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Events addressed to the window itself pass; only those sent to its descendants are judged.
    if (!m_inputEnabled && watched != this && isBlockedInput(event, false))
        return true;
    return QWidget::eventFilter(watched, event);
}

void CWidget::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    // Only top-level windows are frozen, and only when shown.
    if (!visible || !isWindow() || !keepsItsSize(windowFlags()))
        return;
    setFixedSize(size());
    m_size = size();
    m_position = pos();
}

void CWidget::resizeEvent(QResizeEvent *event)
{
    // setGeometry inside resizeEvent resizes again, so the guard stops the nested call. Whenever
    // the size drifts, the window is put back at its recorded place and size.
    if (!g_inResize && m_size && m_position && size() != *m_size) {
        g_inResize = true;
        setGeometry(QRect(*m_position, *m_size));
        g_inResize = false;
    }
    QWidget::resizeEvent(event);
}

CDialog::CDialog(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    if (name)
        setObjectName(QLatin1String(name));
    setModal(modal);
}

void CDialog::setIconName(const QString &name)
{
    setIconByName(this, name);
}

void CDialog::setEnabled(bool enabled)
{
    setInputFilter(this, !enabled);
    m_inputEnabled = enabled;
}

bool CDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_inputEnabled && isBlockedInput(event, true))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CDialog::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    // Only the maximum is capped, so the dialog can still shrink.
    if (visible && keepsItsSize(windowFlags()))
        setMaximumSize(size());
}
