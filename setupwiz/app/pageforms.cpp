/*
 * Builds the parts the page forms share: a fixed-size page area, a header with title, subtitle and
 * icon labels, and word-wrapped labels at given coordinates, each named through ControlName by its
 * id. SetPageHeaderFonts and SetConfigImage later restyle controls of a built page.
 */
#include "setupwiz/app/pageforms.h"

#include <QLabel>
#include <QPixmap>

#include "setupwiz/app/wizapp.h"
#include "setupwiz/app/wizarddlg.h"

namespace setupwiz {

void PageFrame(QDialog &d) { d.setFixedSize(kPageFormWidth, kPageFormHeight); }

QLabel *PageText(QDialog &d, int id, const char *text, int x, int y, int w, int h)
{
    auto *label = new QLabel(QString::fromUtf8(text), &d);
    // A negative id leaves the label without an object name.
    if (id >= 0)
        label->setObjectName(ControlName(id));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(x, y, w, h);
    return label;
}

void PageHeader(QDialog &d, const char *title, const char *subtitle)
{
    PageText(d, IDC_HEADER_TITLE, title, 16, 8, 420, 20);
    PageText(d, IDC_HEADER_SUBTITLE, subtitle, 32, 28, 440, 28);
    auto *icon = new QLabel(&d);
    icon->setObjectName(ControlName(IDC_HEADER_ICON));
    icon->setGeometry(444, 4, 48, 48);
}

void SetPageHeaderFonts(CWizardPage &page)
{
    if (QWidget *title = page.GetDlgItem(IDC_HEADER_TITLE))
        title->setFont(page.GetSubtitleFont());
}

void SetConfigImage(CDialogLocal &page, int controlId, const char *configKey)
{
    CWizApp *app = CWizApp::GetApp();
    auto *label = qobject_cast<QLabel *>(page.GetDlgItem(controlId));
    // Does nothing without an app, a label under that id or a configured file name. A failed load
    // is logged and the form's picture stays.
    if (!app || !label)
        return;
    const std::string file = app->GetConfigString(configKey, "");
    if (file.empty())
        return;
    QPixmap image;
    if (!image.load(QString::fromStdString(app->GetProgramFolder() + file))) {
        app->Log("Image not loaded: " + file + "\r\n");
        return;
    }
    label->setStyleSheet(QString());
    label->setPixmap(image);
}

} // namespace setupwiz
