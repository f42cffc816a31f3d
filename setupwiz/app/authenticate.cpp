/*
 * Logs in to a router through a password dialog. It returns at once when the device is already
 * authenticated, and otherwise prompts again after each refused Login. After a refusal it pauses
 * under a wait cursor and asks the device again, because a late answer may still mean success. It
 * gives up after four refusals, and a device error while checking ends it with a general failure
 * message. g_prompt and g_retryPauseMs are shared file state that the setters replace.
 */
#include "setupwiz/app/authenticate.h"

#include <QApplication>
#include <QThread>

#include "setupwiz/app/dialogs.h"
#include "setupwiz/util/localized.h"

namespace setupwiz {

namespace {

constexpr int kMaxAttempts = 4;
int g_retryPauseMs = 2000;
std::function<int(CPasswordDlg &)> g_prompt;

int Prompt(CPasswordDlg &dialog) { return g_prompt ? g_prompt(dialog) : dialog.DoModal(); }

void GeneralFailure(const CDeviceException &error)
{
    // Message 9004 is filled in with the device exception's text.
    std::string text = LoadLocalString(9004);
    FormatLocalString(text, 9004, error.GetText());
    MessageBoxText(text, MB_ICONEXCLAMATION);
}

} // namespace

void SetLoginPrompt(std::function<int(CPasswordDlg &)> prompt) { g_prompt = std::move(prompt); }
void SetLoginRetryPause(int milliseconds) { g_retryPauseMs = milliseconds; }

bool Authenticate(CWizDevice &device, QWidget *parent, const std::function<void()> &refreshed)
{
    try {
        if (device.IsAuthenticated())
            return true;
    } catch (const CDeviceException &error) {
        GeneralFailure(error);
        return false;
    }
    RegisterDialogForms();
    std::string userName;
    bool failed = false;
    for (int attempt = 1;; ++attempt) {
        // Each new dialog gets the last user name and whether a previous attempt was refused.
        CPasswordDlg dialog(device.GetId(), userName, failed, parent);
        if (Prompt(dialog) != QDialog::Accepted)
            return false;
        userName = dialog.GetUserName();
        try {
            // A refused Login throws. It is swallowed here, and control falls through to the
            // pause. On success, refreshed runs before the password is saved.
            device.Login(userName, dialog.GetPassword());
            if (refreshed)
                refreshed();
            dialog.SavePassword();
            return true;
        } catch (const CDeviceException &) {
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QThread::msleep(static_cast<unsigned long>(g_retryPauseMs));
        QApplication::restoreOverrideCursor();
        failed = true;
        bool authenticated = false;
        try {
            authenticated = device.IsAuthenticated();
        } catch (const CDeviceException &error) {
            GeneralFailure(error);
            return false;
        }
        // The router may have let us in after all (a late answer): that
        // is a success, not a refusal.
        if (authenticated) {
            if (refreshed)
                refreshed();
            return true;
        }
        // attempt runs from 1, so at most four dialogs are shown before message 10004.
        if (attempt >= kMaxAttempts) {
            LocalMessageBox(10004, MB_ICONEXCLAMATION);
            return false;
        }
    }
}

} // namespace setupwiz
