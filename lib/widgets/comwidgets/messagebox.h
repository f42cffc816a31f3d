#pragma once
// CMessageBox: the programs' message box. Buttons are QMessageBox standard
// buttons (Ok, Yes, No, ...), and exec returns the one that closed the box.
//
// Tests answer boxes without showing them: with a handler set, exec hands
// the box to the handler and returns its answer.
#include <QMessageBox>

#include <functional>

class CMessageBox : public QMessageBox
{
    Q_OBJECT
public:
    CMessageBox(const QString &caption, const QString &text, Icon icon, int button0, int button1, int button2,
                QWidget *parent = nullptr, const char *name = nullptr, bool modal = true,
                Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    void setIconName(const QString &name);
    int exec() override;

    using Handler = std::function<int(CMessageBox &box)>;
    // An empty handler shows the boxes again.
    static void setHandler(Handler handler);
};
