#pragma once
// Small widgets the plug-in dialogs share.
#include <QLabel>
#include <QPushButton>

// A push button that Return and Enter never click.
class CTuvoPushButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *pEvent) override;
};

// A label that acts on a mouse press or the Space key, framed while it has focus.
class CTuvoGuiActionLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CTuvoGuiActionLabel(QWidget *pParent);

signals:
    void doAction();

protected:
    void mousePressEvent(QMouseEvent *pEvent) override;
    void keyPressEvent(QKeyEvent *pEvent) override;
    void focusInEvent(QFocusEvent *pEvent) override;
    void focusOutEvent(QFocusEvent *pEvent) override;
};
