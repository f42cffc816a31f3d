/*
 * Runs the save of the router's configuration for a fixed time under a progress bar, then moves on
 * whatever happened. setActive starts the save and two single-shot timers: one steps the bar every
 * kTickMs, the other fires once after kDurationMs. The device's finished and failed signals only
 * record the outcome in m_done and m_success. finishedTimeout reads that outcome, sets the
 * wizard's "finished" flag on success and calls pageNext. The file also holds the failure page and
 * the completion page, which only set up text and buttons.
 */
#include "app/portwiz/pages/pagesave.h"

#include "app/portwiz/pages/formutil.h"
#include "app/portwiz/pages/mywizard.h"
#include "lib/widgets/comwidgets/images.h"

#include <QLabel>
#include <QProgressBar>

CPageSave::CPageSave(QWidget *parent, const char *name) : CWizardPageInterior(parent, name ? name : "CPageSave")
{
    setPixmap(embeddedImage(QStringLiteral("portwizicon.png")));
    setEnabledNext(false);
    progressSave = placed(new QProgressBar(this), "progressSave", 60, 170, 370, 21);
    progressSave->setTextVisible(false);
    progressSave->setValue(0);
    TextLabel2 = placed(new QLabel(this), "TextLabel2", 60, 150, 370, 20);
    connect(this, &CWizardPage::setActive, this, &CPageSave::setActive);
    connect(this, &CWizardPage::killActive, this, &CPageSave::killActive);
    languageChange();
}

void CPageSave::setActive() {}
void CPageSave::killActive() {}

void CPageSave::languageChange()
{
    setTitle(tr("Save status"));
    setSubTitle(tr("Status of saving the NAT configuration on your Kestrel."));
    TextLabel2->setText(tr("Saving the Kestrel configuration..."));
}

CPageSaveImpl::CPageSaveImpl(CMyWizard *wizard, const char *name) : CPageSave(wizard, name), m_wizard(wizard)
{
    m_progressTimer.setSingleShot(true);
    m_finishedTimer.setSingleShot(true);
    connect(&m_progressTimer, &QTimer::timeout, this, &CPageSaveImpl::progressTimeout);
    connect(&m_finishedTimer, &QTimer::timeout, this, &CPageSaveImpl::finishedTimeout);
}

void CPageSaveImpl::setActive()
{
    m_done = false;
    m_success = false;
    // Outside GUI test mode, Back and Next stay disabled for the whole save; the page leaves by
    // itself through finishedTimeout.
    setEnabledNext(false);
    setEnabledBack(false);
    CKestrelDev &device = m_wizard->device();
    connect(&device, &CKestrelDev::actionFinished, this, &CPageSaveImpl::slotActionFinished, Qt::UniqueConnection);
    connect(&device, &CKestrelDev::actionFailed, this, &CPageSaveImpl::slotActionFailed, Qt::UniqueConnection);
    // A copy taken while the router answered something else may still count
    // as busy: that answer is of no use here.
    if (device.state() != CKestrelDev::StateIdle)
        device.abort();
    if (!device.saveConfig()) {
        // Refused at once (busy router, no client): this save has failed.
        m_done = true;
        m_success = false;
    }
    // Both timers start even after an immediate refusal, so the bar still runs its full time
    // before the page moves on.
    m_progressTimer.start(kTickMs);
    m_finishedTimer.start(kDurationMs);
    m_elapsed = 0;
    // The bar spans 0 to kDurationMs and each tick adds kTickMs. After n ticks it shows n times
    // kTickMs out of kDurationMs, e.g. a tick of a quarter of the duration shows 25, 50 and 75 %.
    progressSave->setRange(0, kDurationMs);
    progressSave->setValue(0);
    if (isGuiTest()) {
        setEnabledNext(true);
        setEnabledBack(true);
    }
}

void CPageSaveImpl::progressTimeout()
{
    m_elapsed += kTickMs;
    progressSave->setValue(m_elapsed);
    // The timer is restarted by hand on each tick until finishedTimeout stops it.
    m_progressTimer.start(kTickMs);
}

void CPageSaveImpl::slotActionFinished(CKestrelDev::Action action, const QString &, const QByteArray &)
{
    // Only the save's own answer counts, not another action's.
    if (action != CKestrelDev::ActionSaveConfig || m_done)
        return;
    m_done = true;
    m_success = true;
}

void CPageSaveImpl::slotActionFailed(CKestrelDev::Action action, CKestrelDev::Error, const QString &)
{
    // Any failure of the save marks it done and failed, whatever was recorded before.
    if (action != CKestrelDev::ActionSaveConfig)
        return;
    m_success = false;
    m_done = true;
}

void CPageSaveImpl::finishedTimeout()
{
    m_progressTimer.stop();
    // Only a save confirmed by its own finished signal sets the flag; a pending, refused or failed
    // save leaves it unset.
    if (m_done && m_success)
        m_wizard->setAppFlag(QStringLiteral("finished"), 1);
    // The page moves on in every case, and the flag is the only trace of the outcome.
    pageNext();
}

void CPageSaveImpl::killActive()
{
    CKestrelDev &device = m_wizard->device();
    // Aborting and disconnecting keeps a late answer from changing the outcome after the page is
    // left.
    device.abort();
    device.disconnect(this);
    m_progressTimer.stop();
    m_finishedTimer.stop();
}

CPageFailed::CPageFailed(QWidget *parent, const char *name) : CWizardPageInterior(parent, name ? name : "CPageFailed")
{
    setPixmap(embeddedImage(QStringLiteral("portwizicon.png")));
    setEnabledNext(false);
    PixmapLabel1 = placed(new QLabel(this), "PixmapLabel1", 15, 80, 32, 32);
    TextLabel1 = placed(new QLabel(this), "TextLabel1", 15, 305, 475, 16);
    TextLabel2 = placed(new QLabel(this), "TextLabel2", 60, 80, 425, 100);
    QFont bold = TextLabel2->font();
    bold.setBold(true);
    TextLabel2->setFont(bold);
    TextLabel2->setWordWrap(true);
    TextLabel2->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    languageChange();
}

void CPageFailed::languageChange()
{
    setTitle(tr("Kestrel NAT config save"));
    setSubTitle(tr("Status of the Kestrel NAT config save "));
    TextLabel1->setText(tr("To retry, go back or restart the NAT manager."));
    TextLabel2->setText(tr("The NAT Manager was unable to save your NAT configuration.  It remains in memory until "
                           "the Kestrel has rebooted.  Please check the connection to your Kestrel and press 'Back' "
                           "to retry to save the current Kestrel configuration."));
}

CPageFailedImpl::CPageFailedImpl(QWidget *parent, const char *name) : CPageFailed(parent, name)
{
    // In GUI test mode Next stays usable so a test can move past the page.
    if (isGuiTest())
        setEnabledNext(true);
}

CPageCompletion::CPageCompletion(QWidget *parent, const char *name)
    : CWizardPageCompletion(parent, name ? name : "CPageCompletion")
{
    setIconByName(this, QStringLiteral("kestrelicon16x16.png"));
    // Back, Next and Cancel are all disabled on the completion page.
    setEnabledBack(false);
    setEnabledNext(false);
    setEnabledCancel(false);
    setPixmap(embeddedImage(QStringLiteral("portwizleftwizard.png")));
    setPixmapIcon(embeddedImage(QStringLiteral("portwizbigicon.png")));
    labelContinue = placed(new QLabel(this), "labelContinue", 190, 290, 300, 30);
    labelContinue->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    connect(this, &CWizardPage::setActive, this, &CPageCompletion::setActive);
    languageChange();
}

void CPageCompletion::setActive() {}

void CPageCompletion::languageChange()
{
    setTitle(tr("Completing the Kestrel NAT Manager"));
    setSubTitle(tr("You have successfully completed the NAT configuration of your Kestrel."));
    labelContinue->setText(tr("To close the NAT Manager, click Finish."));
}
