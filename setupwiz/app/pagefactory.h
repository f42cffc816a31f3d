#pragma once
// Makes the wizard's pages of this folder for the page flow: the pages it
// adds while it runs (reconfiguration, custom fields) and, for the program's
// start, the fixed pages by id.
#include <memory>

#include "setupwiz/app/masterdlg.h"

namespace setupwiz {

// Registers the forms of every page and dialog (idempotent).
void RegisterPageForms();

// The page for the request; null for an id this folder has no page for.
// A custom fields page places its fields when it is first built.
std::unique_ptr<CWizardPage> CreateWizardPage(CMasterDlg &wizard, const CPageRequest &request);

} // namespace setupwiz
