#pragma once
// CLanguageSelectionDlg: the choice of the user-interface language among
// the codes the configuration offers, shown by their names.
#include "lib/widgets/comwidgets/widget.h"

class QComboBox;
class QLabel;
class QPushButton;

class CLanguageSelectionDlg : public CDialog
{
    Q_OBJECT
public:
    explicit CLanguageSelectionDlg(QWidget *parent = nullptr, const char *name = nullptr, bool modal = true);

    // Lists the codes by name; preselects the user's language, else English.
    void setLanguages(const QStringList &codes);
    QStringList languages() const { return m_languages; }
    QString language() const { return m_language; }
    void setIconPixmap(const QPixmap &image);
    QComboBox *languageList() const { return m_langList; }

public slots:
    void btnOK_clicked();

private:
    QString m_language;
    QStringList m_languages;
    QLabel *m_iconPixmap, *m_message;
    QComboBox *m_langList;
    QPushButton *m_btnOK, *m_btnCancel;
};
