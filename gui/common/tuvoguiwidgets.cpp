/*
 * Two small widget behaviours. CTuvoPushButton ignores Return and Enter so the parent dialog
 * handles them. The action label emits doAction on any mouse press or on Space, and shows a plain
 * box only while it has focus.
 */
#include "gui/common/tuvoguiwidgets.h"

#include <QKeyEvent>

void CTuvoPushButton::keyPressEvent(QKeyEvent *pEvent)
{
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        pEvent->ignore(); // the dialog sees it
        return;
    }
    QPushButton::keyPressEvent(pEvent);
}

CTuvoGuiActionLabel::CTuvoGuiActionLabel(QWidget *pParent)
    : QLabel(pParent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void CTuvoGuiActionLabel::mousePressEvent(QMouseEvent *)
{
    emit doAction();
}

void CTuvoGuiActionLabel::keyPressEvent(QKeyEvent *pEvent)
{
    if (pEvent->key() == Qt::Key_Space) {
        pEvent->accept();
        emit doAction();
    } else {
        // Other keys are ignored, so the parent gets them.
        pEvent->ignore();
    }
}

void CTuvoGuiActionLabel::focusInEvent(QFocusEvent *pEvent)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    QLabel::focusInEvent(pEvent);
}

void CTuvoGuiActionLabel::focusOutEvent(QFocusEvent *pEvent)
{
    setFrameStyle(QFrame::NoFrame);
    QLabel::focusOutEvent(pEvent);
}
