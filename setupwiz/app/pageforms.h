#pragma once
// Pieces the page forms share: the page area, the header (title 1022,
// subtitle 1023, icon 1180) and pictures named by the configuration file.
#include <QDialog>
#include <string>

#include "setupwiz/util/dialog_local.h"

class QLabel;

namespace setupwiz {

class CWizardPage;

constexpr int IDC_HEADER_TITLE = 1022;
constexpr int IDC_HEADER_SUBTITLE = 1023;
constexpr int IDC_HEADER_ICON = 1180;
constexpr int kPageFormWidth = 500;
constexpr int kPageFormHeight = 312;

void PageFrame(QDialog &d);
void PageHeader(QDialog &d, const char *title, const char *subtitle);
// A word-wrapped static; id -1 for none.
QLabel *PageText(QDialog &d, int id, const char *text, int x, int y, int w, int h);
// The page's fonts on the header title and subtitle.
void SetPageHeaderFonts(CWizardPage &page);
// The bitmap file named by the configuration value, from the program's
// folder, into the static; a missing value or file keeps the form's picture.
void SetConfigImage(CDialogLocal &page, int controlId, const char *configKey);

} // namespace setupwiz
