/*
 * A fixed-layout dialog that lists language codes under their names in a combo box, preselects
 * one, and maps the chosen name back to a code on OK. setLanguages must be called before showing
 * it. language() stays empty until OK finds a matching name, and Cancel only rejects.
 */
#include "lib/widgets/comwidgets/languageselectiondlg.h"

#include "lib/framework/language.h"
#include "lib/widgets/comwidgets/images.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

CLanguageSelectionDlg::CLanguageSelectionDlg(QWidget *parent, const char *name, bool modal)
    : CDialog(parent, name ? name : "CLanguageSelectionDlg", modal,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    // Every child is placed at an absolute position inside this 321 x 142 area; no layout moves
    // them if the size changes.
    resize(321, 142);
    setWindowTitle(tr("Choose Language"));
    m_iconPixmap = new QLabel(this);
    m_iconPixmap->setObjectName(QStringLiteral("iconPixmap"));
    m_iconPixmap->setGeometry(16, 16, 32, 32);
    m_iconPixmap->setScaledContents(true);
    // When no image of that name is registered, the pixmap is null and the label stays empty.
    m_iconPixmap->setPixmap(embeddedImage(QStringLiteral("res/language.png")));
    m_message = new QLabel(tr("Select the language for this application from the list below."), this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setGeometry(70, 10, 240, 40);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    m_langList = new QComboBox(this);
    m_langList->setObjectName(QStringLiteral("langList"));
    m_langList->setGeometry(70, 70, 240, 20);
    m_btnOK = new QPushButton(tr("&OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setGeometry(140, 110, 80, 25);
    m_btnOK->setDefault(true);
    m_btnCancel = new QPushButton(tr("&Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setGeometry(230, 110, 80, 25);
    connect(m_btnOK, &QPushButton::clicked, this, &CLanguageSelectionDlg::btnOK_clicked);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CLanguageSelectionDlg::setLanguages(const QStringList &codes)
{
    m_languages = codes;
    m_langList->clear();
    const QString user = userLanguage();
    bool matched = false;
    for (const QString &code : codes) {
        // Items follow the order of codes, so a combo index equals the code's index in
        // m_languages.
        m_langList->addItem(languageName(code));
        if (code == user) {
            m_langList->setCurrentIndex(m_langList->count() - 1);
            matched = true;
        }
    }
    // English is preselected only when the user's own language is missing. With neither, the combo
    // keeps the first item it selected while filling, as the test with fr and de shows.
    const int english = codes.indexOf(QStringLiteral("en"));
    if (!matched && english >= 0)
        m_langList->setCurrentIndex(english);
}

void CLanguageSelectionDlg::setIconPixmap(const QPixmap &image)
{
    m_iconPixmap->setPixmap(image);
}

void CLanguageSelectionDlg::btnOK_clicked()
{
    const QString chosen = m_langList->currentText();
    // Matching is by shown name, not by index, and does not stop at the first hit, so two codes
    // with one name give the later code. With no match, m_language keeps its earlier value.
    for (const QString &code : m_languages)
        if (languageName(code) == chosen)
            m_language = code;
    // The dialog accepts even when no name matched.
    accept();
}
