#pragma once
// CWidget and CDialog: windows whose input can be blocked without greying
// them (while a long operation runs, the window keeps its look but ignores
// the mouse and the keyboard), whose size is frozen when they are shown, and
// whose icon is set by name.
#include <QDialog>
#include <QPoint>
#include <QSize>
#include <QWidget>

#include <optional>

class CWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CWidget(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});

    bool isInputEnabled() const { return m_inputEnabled; }
    void setIconName(const QString &name);
    void setVisible(bool visible) override;

public slots:
    // false blocks mouse presses, releases, double clicks and keys on every
    // child (mouse moves pass); true lets them through again.
    void setEnabled(bool enabled);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_inputEnabled = true;
    std::optional<QSize> m_size;
    std::optional<QPoint> m_position;
};

class CDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CDialog(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                     Qt::WindowFlags flags = {});

    bool isInputEnabled() const { return m_inputEnabled; }
    void setIconName(const QString &name);
    void setVisible(bool visible) override;

public slots:
    // As CWidget, but mouse moves are blocked as well.
    void setEnabled(bool enabled);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_inputEnabled = true;
};

// Installs or removes the window as event filter on all its descendants.
void setInputFilter(QWidget *window, bool install);
// Whether an input event is one the blocked window swallows.
bool isBlockedInput(const QEvent *event, bool mouseMoves);
