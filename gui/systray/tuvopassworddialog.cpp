/*
 * Asks for the log-in of one device and checks it on a CTuvoAuthenticationThread. The constructor
 * builds the fixed layout and follows the active device. updateActiveDevice binds the window to
 * the first known id, fills in any saved pair and follows that device's state. OK starts the
 * thread, which posts granted, denied and done events to customEvent. On the done event the window
 * closes, opens the status window, or unlocks the fields for another try. Every way of closing
 * goes through btnCancel_clicked, which only stops a running thread and waits for its done event.
 */
#include "gui/systray/tuvopassworddialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "gui/common/tuvoauthenticationthread.h"
#include "gui/common/tuvoguidefs.h"
#include "gui/systray/tuvostatusimages.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

namespace {
// Shared by every password window. A value of 0 or below leaves the thread's bound unchanged,
// because btnOK_clicked only passes values above 0.
int s_iRetryBoundMs = 0; // 0: the thread's own bound

// Type and serial come from the device.
QLabel *makeLabel(QWidget *pParent, const QRect &rGeometry, const QString &rsText)
{
    return makePlainLabel(pParent, nullptr, rGeometry, rsText);
}
} // namespace

void CTuvoPasswordDialog::setRetryBoundMs(int iMs)
{
    s_iRetryBoundMs = iMs;
}

CTuvoPasswordDialog::CTuvoPasswordDialog(const QString &rsId, CTuvoNguiItfc *pNgui)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint),
      CTuvoWidget(rsId, pNgui)
{
    setModal(false);
    resize(382, 212);
    setWindowTitle(tr("Enter Password - Tuvo Assistant"));
    setFont(dialogFont());
    auto *pPicture = new QLabel(this);
    pPicture->setGeometry(15, 15, 32, 32);
    pPicture->setPixmap(statusPixmap(QStringLiteral("password.png")));
    makeLabel(this, QRect(65, 15, 285, 16), tr("Please enter user name and password."));
    m_pTypeLabel = makeLabel(this, QRect(65, 45, 100, 16), tr("Unknown type"));
    m_pSerialLabel = makeLabel(this, QRect(170, 45, 180, 16), tr("Unknown serial"));
    makeLabel(this, QRect(65, 80, 100, 16), tr("User name:"));
    m_pUserEdit = new QLineEdit(this);
    m_pUserEdit->setGeometry(170, 79, 180, 20);
    makeLabel(this, QRect(65, 110, 100, 16), tr("Password:"));
    m_pPasswordEdit = new QLineEdit(this);
    m_pPasswordEdit->setGeometry(170, 110, 180, 20);
    m_pPasswordEdit->setEchoMode(QLineEdit::Password);
    m_pSaveBox = new QCheckBox(tr("Save this password in your password list"), this);
    m_pSaveBox->setGeometry(65, 140, 285, 18);
    m_pSaveBox->setChecked(true);
    m_pOkButton = new QPushButton(tr("&Ok"), this);
    m_pOkButton->setGeometry(180, 180, 95, 25);
    // OK stays disabled until either field has text; updateButtons turns it on.
    m_pOkButton->setEnabled(false);
    m_pCancelButton = new QPushButton(tr("&Cancel"), this);
    m_pCancelButton->setGeometry(280, 180, 95, 25);
    // With empty fields, Enter cancels.
    m_pCancelButton->setDefault(true);
    if (QScreen *pScreen = QGuiApplication::primaryScreen())
        move(pScreen->availableGeometry().center() - rect().center());

    connect(m_pCancelButton, &QPushButton::clicked, this, &CTuvoPasswordDialog::btnCancel_clicked);
    connect(m_pOkButton, &QPushButton::clicked, this, &CTuvoPasswordDialog::btnOK_clicked);
    connect(m_pUserEdit, &QLineEdit::textChanged, this, &CTuvoPasswordDialog::editUser_textChanged);
    connect(m_pPasswordEdit, &QLineEdit::textChanged, this, &CTuvoPasswordDialog::editPassword_textChanged);
    // The current value is applied at once, so a device that was already active is not missed.
    if (m_pNgui && (m_pActiveDevice = m_pNgui->findDataElement(TuvoGui::s_sGuiDeviceActive))) {
        followNguiValue(m_pActiveDevice, this, SLOT(updateActiveDevice(QString)));
        updateActiveDevice(m_pActiveDevice->getValue());
    }
}

CTuvoPasswordDialog::~CTuvoPasswordDialog()
{
    // A check still running posts to this window: it ends first.
    if (m_pThread) {
        m_pThread->stop();
        m_pThread->wait();
        delete m_pThread;
        m_pThread = nullptr;
    }
    releaseNguiValue(this, m_pActiveDevice);
    releaseNguiValue(this, m_pDeviceState);
}

void CTuvoPasswordDialog::updateButtons()
{
    // One non-empty field is enough. The default button follows it, so Enter goes to OK only when
    // something was typed.
    const bool bAny = !m_pUserEdit->text().isEmpty() || !m_pPasswordEdit->text().isEmpty();
    m_pOkButton->setEnabled(bAny);
    m_pOkButton->setDefault(bAny);
    m_pCancelButton->setDefault(!bAny);
}

void CTuvoPasswordDialog::editUser_textChanged(const QString &)
{
    updateButtons();
}

void CTuvoPasswordDialog::editPassword_textChanged(const QString &)
{
    updateButtons();
}

void CTuvoPasswordDialog::setChecking(bool bChecking)
{
    m_pUserEdit->setReadOnly(bChecking);
    m_pPasswordEdit->setReadOnly(bChecking);
    m_pUserEdit->setEnabled(!bChecking);
    m_pPasswordEdit->setEnabled(!bChecking);
    m_pSaveBox->setEnabled(!bChecking);
    m_pOkButton->setEnabled(!bChecking);
    // Cancel stays usable: the user is never trapped behind a slow check.
    m_pCancelButton->setEnabled(!bChecking || !m_bCancelled);
}

void CTuvoPasswordDialog::btnOK_clicked()
{
    // The fields lock before the guard, so a second click during a check only relocks them and
    // never starts a second thread.
    setChecking(true);
    if (m_pThread)
        return;
    // If the device type was never read, m_sDeviceType is empty in the path.
    m_pThread = new CTuvoAuthenticationThread(this, m_pNgui, m_pUserEdit->text(), m_pPasswordEdit->text(),
                                              makeDcPath(m_sDeviceType, m_sDeviceId, QStringLiteral(".Authentication.")));
    if (s_iRetryBoundMs > 0)
        m_pThread->setRetryBoundMs(s_iRetryBoundMs);
    m_pThread->start();
}

void CTuvoPasswordDialog::btnCancel_clicked()
{
    if (m_pThread) {
        // The window goes when the thread reports it is done.
        m_bCancelled = true;
        m_pCancelButton->setEnabled(false);
        m_pThread->stop();
        return;
    }
    // reject, closeEvent, a device change and the done event all end up here, so the flag makes
    // sure the destroy request goes out only once.
    if (m_bClosing)
        return;
    m_bClosing = true;
    requestWidgetDestroy(m_sId, m_pNgui);
}

void CTuvoPasswordDialog::reject()
{
    btnCancel_clicked();
}

void CTuvoPasswordDialog::closeEvent(QCloseEvent *pEvent)
{
    // The window never closes itself; it is destroyed through the destroy request.
    pEvent->ignore();
    btnCancel_clicked();
}

void CTuvoPasswordDialog::updateActiveDevice(const QString &rsId)
{
    // An unknown id is skipped so the window waits for a real one.
    if (rsId == TuvoGui::s_sUnknownValue)
        return;
    // Once bound, the window keeps its device; a different id cancels it.
    if (!m_sDeviceId.isEmpty()) {
        if (rsId != m_sDeviceId)
            btnCancel_clicked(); // the window belongs to one device
        return;
    }
    m_sDeviceId = rsId;
    m_pSerialLabel->setText(rsId);
    const QString sType = readNguiValue(QStringLiteral("Gui.Device.") + rsId + QStringLiteral(".Type"), m_pNgui);
    if (sType != TuvoGui::s_sUnknownValue) {
        m_sDeviceType = sType;
        m_pTypeLabel->setText(sType);
    }
    // Only later state changes reach updateState; the current state is not applied here.
    if (m_pNgui &&
        (m_pDeviceState = m_pNgui->findDataElement(QStringLiteral("Gui.Device.") + rsId + QStringLiteral(".State"))))
        followNguiValue(m_pDeviceState, this, SLOT(updateState(QString)));
    const QString sSaved = readNguiValue(TuvoGui::s_sSettingsPasswordList + rsId, m_pNgui);
    // Part 0 is the user and part 1 the password. A missing part becomes an empty string through
    // value().
    if (sSaved != TuvoGui::s_sUnknownValue && !sSaved.isEmpty() && m_pNgui) {
        const QStringList parts = m_pNgui->split(sSaved);
        m_pUserEdit->setText(parts.value(0));
        m_pPasswordEdit->setText(parts.value(1));
    }
}

void CTuvoPasswordDialog::updateState(const QString &rsState)
{
    using namespace TuvoGui;
    // In any of these states the device is reachable without this log-in. The check is counted as
    // granted and stopped, and its done event then opens the status window.
    if (rsState == s_sStateNotConnected || rsState == s_sStateDisconnected || rsState == s_sStateConnected ||
        rsState == s_sStatePppDisconnected || rsState == s_sStatePppConnected) {
        m_bGranted = true;
        if (m_pThread)
            m_pThread->stop();
    }
}

void CTuvoPasswordDialog::finishThread()
{
    // Returns early without a thread, so a repeated done event does nothing.
    if (!m_pThread)
        return;
    m_pThread->wait();
    delete m_pThread;
    m_pThread = nullptr;
}

void CTuvoPasswordDialog::customEvent(QEvent *pEvent)
{
    switch (int(pEvent->type())) {
    case CTuvoAccessGrantedEvent::s_iType: {
        if (m_pDeviceState)
            m_pDeviceState->setValue(TuvoGui::s_sStateDisconnected);
        const QString sSaved = TuvoGui::s_sSettingsPasswordList + m_sDeviceId;
        // The settings layer seals the pair; it is never written anywhere else.
        if (m_pSaveBox->isChecked() && m_pNgui)
            writeNguiValue(sSaved, m_pNgui->join({m_pUserEdit->text(), m_pPasswordEdit->text()}), m_pNgui);
        m_bGranted = true;
        break;
    }
    case CTuvoAccessDeniedEvent::s_iType:
        // Refusals add up across tries; the done event closes the window at the third.
        ++m_iRefusals;
        break;
    case CTuvoAuthenticationDoneEvent::s_iType:
        // The thread is joined and deleted first, so the btnCancel_clicked calls below see no
        // thread and request the window's destruction.
        finishThread();
        // Cancel wins over a grant, and a grant wins over the third refusal. A first or second
        // refusal falls to the last branch and lets the user try again.
        if (m_bCancelled) {
            btnCancel_clicked();
        } else if (m_bGranted) {
            requestWidgetCreate(QStringLiteral("Status"), TuvoGui::s_sShowStatusBypass, sinkName(), m_pNgui);
            btnCancel_clicked();
        } else if (m_iRefusals >= 3) {
            btnCancel_clicked();
        } else {
            // setChecking(false) enables OK even if the fields are empty. OK is then made the
            // default for the retry.
            setChecking(false);
            m_pUserEdit->setFocus();
            m_pOkButton->setDefault(true);
            m_pOkButton->setEnabled(true);
            m_pCancelButton->setEnabled(true);
            // Restores the window if it was minimized while the check ran.
            showNormal();
        }
        break;
    default:
        QDialog::customEvent(pEvent);
    }
}
