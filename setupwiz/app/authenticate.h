#pragma once
// The router log-in loop of the pages that show routers: the log-in dialog
// until the router accepts, the user gives up, or four attempts failed.
#include <QWidget>
#include <functional>

#include "setupwiz/app/wizdevice.h"

namespace setupwiz {

class CPasswordDlg;

// True when the router is (now) authenticated. refreshed runs after a
// successful log-in, before the password is saved or forgotten.
bool Authenticate(CWizDevice &device, QWidget *parent, const std::function<void()> &refreshed = {});

// Runs the log-in dialog; the default is DoModal. Tests answer it.
void SetLoginPrompt(std::function<int(CPasswordDlg &)> prompt);
// The pause after a refused log-in (tests shorten it).
void SetLoginRetryPause(int milliseconds);

} // namespace setupwiz
