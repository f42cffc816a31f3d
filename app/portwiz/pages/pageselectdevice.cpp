/*
 * Shows the routers found on the LAN and lets the user go on with one of them once it has accepted
 * a log-in. CPageSelectDeviceImpl fills its CDeviceView from its own CKestrelDevFinder, or with
 * the single router the wizard already holds when that router still needs a log-in. Next or a
 * double click runs validateNext, which starts a CDevAuthHandler for a router that is not yet
 * logged in. While the handler runs, the page keeps a wait cursor and disables the wizard. Each
 * way the handler ends (authenticated, failed, canceled) gives both back, and only success moves
 * to the next page.
 */
#include "app/portwiz/pages/pageselectdevice.h"

#include "app/portwiz/pages/formutil.h"
#include "app/portwiz/pages/mywizard.h"
#include "lib/framework/application.h"
#include "lib/widgets/comwidgets/deviceview.h"
#include "lib/widgets/comwidgets/enterpassworddlg.h"
#include "lib/widgets/comwidgets/images.h"

#include <QApplication>
#include <QLabel>

// ---- log-in ----

CDevAuthHandler::CDevAuthHandler(QWidget *parent, CKestrelDev *device)
    : CObject(parent, "CDevAuthHandler"), m_device(device), m_parent(parent)
{
    // One refusal arms one retry; a second refusal before it fires restarts the same timer rather
    // than stacking a second retry.
    m_retryTimer.setSingleShot(true);
    connect(device, &CKestrelDev::actionFinished, this, &CDevAuthHandler::slotActionFinished);
    connect(device, &CKestrelDev::actionFailed, this, &CDevAuthHandler::slotActionFailed);
    connect(&m_retryTimer, &QTimer::timeout, this, &CDevAuthHandler::retryTimeout);
    // The router's row may go while the log-in runs (it stopped answering).
    connect(device, &QObject::destroyed, this, [this] {
        m_device = nullptr;
        emit authenticationFailed();
        m_retryTimer.stop();
        deleteWhenSafe();
    });
}

CDevAuthHandler::~CDevAuthHandler() = default;

void CDevAuthHandler::authenticate()
{
    // A row still fetching the router's information gives way: the log-in
    // reads the same information.
    if (m_device->state() != CKestrelDev::StateIdle)
        m_device->abort();
    // The first try uses the credentials the router already carries; the password dialog appears
    // only after a refusal.
    if (!m_device->authenticate(m_device->userId(), m_device->password())) {
        // The router is busy with something else: no answer would come.
        emit authenticationFailed();
        end();
    }
}

// Stops the retry and cuts the device's signals before deleteWhenSafe, so an answer arriving late
// cannot emit a second outcome.
void CDevAuthHandler::end()
{
    m_retryTimer.stop();
    if (m_device)
        m_device->disconnect(this);
    deleteWhenSafe();
}

void CDevAuthHandler::slotActionFinished(CKestrelDev::Action action, const QString &, const QByteArray &)
{
    // The device reports every action on the same signal, so answers to anything but the log-in
    // are ignored.
    if (action != CKestrelDev::ActionAuthenticate)
        return;
    emit authenticated();
    end();
}

void CDevAuthHandler::slotActionFailed(CKestrelDev::Action action, CKestrelDev::Error error, const QString &)
{
    // A refusal is tested before the action, so a refusal reported for any action leads to the
    // password dialog. The first retry waits 100 ms and each later one 2000 ms.
    if (error == CKestrelDev::ErrorAuthentication) {
        m_retryTimer.start(m_attempts == 0 ? 100 : 2000);
        return;
    }
    // Other errors of actions other than the log-in are left to their own receivers.
    if (action != CKestrelDev::ActionAuthenticate)
        return;
    // No answer at all (time-out, lost router): the user gets the window
    // back and the failure, instead of a wizard that stays disabled.
    CApplication::messageBox(m_parent, tr("Access to the device has failed !"), QMessageBox::Warning,
                             QMessageBox::Ok);
    emit authenticationFailed();
    end();
}

void CDevAuthHandler::retryTimeout()
{
    if (!m_device)
        return;
    // The count is raised before the test, so attempts 1 to 3 each show the dialog. After the
    // third dialog is refused, the next timeout makes it 4, which is above kAttempts, and ends
    // with the message.
    ++m_attempts;
    if (m_attempts > kAttempts) {
        CApplication::messageBox(m_parent, tr("Access to the device has failed !"), QMessageBox::Warning,
                                 QMessageBox::Ok);
        emit authenticationFailed();
        end();
        return;
    }
    // The modal dialog runs an event loop, so the router may vanish while it is open; the device
    // pointer is tested again after exec.
    CEnterPasswordDlg dialog(m_parent, "CEnterPasswordDlg", true);
    dialog.setTexts(tr("Enter Kestrel password"), tr("User name:"), tr("Password:"),
                    tr("Please enter user name and password."), m_device->id(), tr("Kestrel:"), QString(),
                    tr("&Cancel"), tr("&Ok"));
    dialog.setSaveOptionVisible(false);
    if (dialog.exec() != QDialog::Accepted) {
        // Cancel has its own signal; the page routes it to the same slot as a failure.
        emit authenticationCanceled();
        end();
        return;
    }
    if (!m_device || !m_device->authenticate(dialog.userName(), dialog.password())) {
        emit authenticationFailed();
        end();
    }
}

// ---- form ----

CPageSelectDevice::CPageSelectDevice(QWidget *parent, const char *name)
    : CWizardPageInterior(parent, name ? name : "CPageSelectDevice")
{
    // Each widget is placed at fixed pixel coordinates (x, y, width, height) on the page.
    setPixmap(embeddedImage(QStringLiteral("portwizicon.png")));
    TextLabel3 = placed(new QLabel(this), "TextLabel3", 15, 65, 450, 16);
    deviceView = placed(new CDeviceView(this), "deviceView", 15, 85, 465, 230);
    // The targets are virtual, so the CWizardPage signals reach CPageSelectDeviceImpl's overrides;
    // the empty bodies here serve only the bare form.
    connect(this, &CWizardPage::setActive, this, &CPageSelectDevice::setActive);
    connect(this, &CWizardPage::killActive, this, &CPageSelectDevice::killActive);
    connect(this, &CWizardPage::wizardBack, this, &CPageSelectDevice::wizardBack);
    connect(this, &CWizardPage::wizardNext, this, &CPageSelectDevice::wizardNext);
    languageChange();
}

void CPageSelectDevice::setActive() {}
void CPageSelectDevice::killActive() {}
void CPageSelectDevice::wizardBack() {}
void CPageSelectDevice::wizardNext() {}
void CPageSelectDevice::btnDetails_clicked() {}
void CPageSelectDevice::slotAuthenticationFailed() {}
void CPageSelectDevice::slotAuthenticated() {}

void CPageSelectDevice::setColumns()
{
    // Column order 0 to 4 is what CDeviceView rows fill: name, serial, address, version, board.
    deviceView->setHeaderLabels({tr("Name"), tr("Serial #"), tr("IP Address"), tr("Version"), tr("Board")});
}

void CPageSelectDevice::languageChange()
{
    setTitle(tr("Detected devices"));
    setSubTitle(tr("The NAT Manager has detected the following Kestrel devices."));
    TextLabel3->setText(tr("Select a Kestrel device and continue."));
    // The headers are translated texts too, so a language change sets them again.
    setColumns();
}

// ---- page ----

CPageSelectDeviceImpl::CPageSelectDeviceImpl(CMyWizard *wizard, const char *name)
    : CPageSelectDevice(wizard, name), m_wizard(wizard),
      m_finder(std::make_unique<CKestrelDevFinder>(nullptr, "select-finder"))
{
    m_nextTimer.setSingleShot(true);
    connect(&m_nextTimer, &QTimer::timeout, this, &CPageSelectDeviceImpl::pageNextTimeout);
    connect(m_finder.get(), &CKestrelDevFinder::deviceFound, this, &CPageSelectDeviceImpl::slotFinderDeviceFound);
    connect(m_finder.get(), &CKestrelDevFinder::deviceDied, this, &CPageSelectDeviceImpl::slotFinderDeviceDied);
    connectView();
}

CPageSelectDeviceImpl::~CPageSelectDeviceImpl()
{
    // Disconnecting first keeps anything the finder emits while stopping from reaching a page that
    // is being destroyed.
    m_finder->disconnect(this);
    m_finder->stop();
    // A log-in under way ends with the page, before the rows go.
    if (m_authHandler) {
        m_authHandler->disconnect(this);
        delete m_authHandler;
        QApplication::restoreOverrideCursor();
    }
}

// Kept apart because wizardBack builds a new view that needs the same connections.
void CPageSelectDeviceImpl::connectView()
{
    connect(deviceView, &CDeviceView::selectionChanged, this, &CPageSelectDeviceImpl::deviceView_selectionChanged);
    connect(deviceView, &CDeviceView::doubleClicked, this, &CPageSelectDeviceImpl::deviceView_doubleClicked);
    connect(deviceView, &CDeviceView::processUnknownVersion, this, &CPageSelectDeviceImpl::slotProcessUnknownVersion);
}

CKestrelDev *CPageSelectDeviceImpl::currentDevice() const
{
    CDeviceViewItem *item = deviceView->selectedDevice();
    return item ? item->device() : nullptr;
}

void CPageSelectDeviceImpl::setActive()
{
    // A router that still needs a log-in is shown alone and tried at once; otherwise the finder
    // fills the list.
    if (m_wizard->needsAuthentication()) {
        CDeviceViewItem *item = deviceView->addDevice(m_wizard->device());
        deviceView->setCurrentItem(item);
        tryNext();
    } else {
        m_finder->setFilter(m_wizard->finderOption());
        m_finder->start(1000);
    }
    // The finder case starts with Next disabled, because no row exists yet.
    updateNext();
    if (isGuiTest())
        setEnabledNext(true);
}

void CPageSelectDeviceImpl::killActive()
{
    m_finder->stop();
}

void CPageSelectDeviceImpl::slotFinderDeviceFound(const CKestrelDev &device)
{
    CDeviceViewItem *item = deviceView->addDevice(device);
    // A router matching the one the wizard already holds is selected again as soon as the finder
    // reports it.
    if (device.id() == m_wizard->device().id())
        deviceView->setCurrentItem(item);
    updateNext();
}

void CPageSelectDeviceImpl::slotFinderDeviceDied(const CKestrelDev &device)
{
    // removeDevice hands back a copy that the caller owns, or null for an unknown router; deleting
    // null does nothing.
    delete deviceView->removeDevice(device);
    updateNext();
}

void CPageSelectDeviceImpl::deviceView_selectionChanged(CDeviceViewItem *)
{
    updateNext();
}

void CPageSelectDeviceImpl::deviceView_doubleClicked(CDeviceViewItem *)
{
    tryNext();
    updateNext();
}

void CPageSelectDeviceImpl::slotProcessUnknownVersion(QString &version)
{
    version = tr("Unknown");
}

void CPageSelectDeviceImpl::updateNext()
{
    if (isGuiTest()) {
        setEnabledNext(true);
        return;
    }
    // Next stays disabled while the wizard still demands a log-in or one is running, and whenever
    // the current row holds no operational router.
    setEnabledNext(!m_wizard->needsAuthentication() && !m_authenticating
                   && CMyWizard::isOperationalDevice(currentDevice()));
}

bool CPageSelectDeviceImpl::validateNext()
{
    if (isGuiTest())
        return true;
    CKestrelDev *device = currentDevice();
    if (!CMyWizard::isOperationalDevice(device))
        return false;
    // False with a log-in started: on success, slotAuthenticated moves on by itself.
    if (device->isAuthenticated())
        return true;
    startAuthentication();
    return false;
}

void CPageSelectDeviceImpl::tryNext()
{
    // Moving on goes through a 100 ms single-shot timer instead of calling pageNext directly.
    if (validateNext())
        m_nextTimer.start(100);
}

void CPageSelectDeviceImpl::pageNextTimeout()
{
    if (!isGuiTest())
        pageNext();
}

void CPageSelectDeviceImpl::startAuthentication()
{
    // A second Next or double click during a log-in starts no second handler.
    if (m_authenticating)
        return;
    CKestrelDev *device = currentDevice();
    if (!device)
        return;
    m_authenticating = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The wizard stays disabled until one of the handler's signals arrives, and each of those
    // signals enables it again.
    m_wizard->setEnabled(false);
    // The page is the handler's parent; m_authHandler is a QPointer, so it turns null when the
    // handler deletes itself in end().
    auto *handler = new CDevAuthHandler(this, device);
    m_authHandler = handler;
    connect(handler, &CDevAuthHandler::authenticated, this, &CPageSelectDeviceImpl::slotAuthenticated);
    connect(handler, &CDevAuthHandler::authenticationFailed, this, &CPageSelectDeviceImpl::slotAuthenticationFailed);
    connect(handler, &CDevAuthHandler::authenticationCanceled, this,
            &CPageSelectDeviceImpl::slotAuthenticationFailed);
    handler->authenticate();
}

void CPageSelectDeviceImpl::slotAuthenticated()
{
    m_authenticating = false;
    QApplication::restoreOverrideCursor();
    m_wizard->setEnabled(true);
    // The log-in is what was missing: the router may be chosen now.
    m_wizard->setNeedsAuthentication(false);
    updateNext();
    // The router is now logged in, so the page moves on at once without going through validateNext
    // again.
    pageNext();
}

void CPageSelectDeviceImpl::slotAuthenticationFailed()
{
    m_authenticating = false;
    QApplication::restoreOverrideCursor();
    m_wizard->setEnabled(true);
    // Next (or a double click) tries again.
    m_wizard->setNeedsAuthentication(false);
    updateNext();
}

void CPageSelectDeviceImpl::wizardNext()
{
    if (isGuiTest()) {
        // The GUI test hands the wizard a fixed made-up router with false as the second argument;
        // a real choice passes true.
        m_wizard->setDevice(CKestrelDev(tr("Kestrel (test)"), QStringLiteral("012345678"), false), false);
        return;
    }
    if (CKestrelDev *device = currentDevice())
        m_wizard->setDevice(*device, true);
}

void CPageSelectDeviceImpl::wizardBack()
{
    // Going back empties the list by replacing the whole view at the old geometry. The new view
    // has neither headers nor connections, so both are set again before it is shown.
    const QRect place = deviceView->geometry();
    delete deviceView;
    deviceView = placed(new CDeviceView(this), "deviceView", place.x(), place.y(), place.width(), place.height());
    setColumns();
    connectView();
    deviceView->show();
}
