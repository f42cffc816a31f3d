/*
 * Implements the discovery and not-found pages. CPageDiscover lays out a progress bar and two
 * labels, and connects the page's activation signals to slots that are empty in the base.
 * CPageDiscoverImpl gives those slots bodies that run a device finder and a tick timer while the
 * page is active. Each operational router the finder reports is copied into m_found, and one that
 * dies is removed. Each tick advances the bar, and the page calls pageNext after a full run or
 * earlier once a router is known. The wizard reads the result through foundDevices.
 */
#include "app/portwiz/pages/pagediscover.h"

#include "app/portwiz/pages/formutil.h"
#include "app/portwiz/pages/mywizard.h"
#include "app/portwiz/pages/startup.h"
#include "lib/widgets/comwidgets/images.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimerEvent>

CPageDiscover::CPageDiscover(QWidget *parent, const char *name)
    : CWizardPageInterior(parent, name ? name : "CPageDiscover")
{
    setPixmap(embeddedImage(QStringLiteral("portwizicon.png")));
    setEnabledNext(false);
    progressDiscover = placed(new QProgressBar(this), "progressDiscover", 20, 150, 445, 21);
    progressDiscover->setTextVisible(false);
    progressDiscover->setRange(0, 100);
    progressDiscover->setValue(0);
    TextLabel2 = placed(new QLabel(this), "TextLabel2", 20, 130, 450, 16);
    TextLabel1 = placed(new QLabel(this), "TextLabel1", 20, 80, 450, 16);
    connect(this, &CWizardPage::setActive, this, &CPageDiscover::setActive);
    connect(this, &CWizardPage::killActive, this, &CPageDiscover::killActive);
    connect(this, &CWizardPage::wizardBack, this, &CPageDiscover::wizardBack);
    languageChange();
}

void CPageDiscover::setActive() {}
void CPageDiscover::killActive() {}
void CPageDiscover::wizardBack() {}

void CPageDiscover::languageChange()
{
    setTitle(tr("Kestrel Detection"));
    setSubTitle(tr("The NAT Manager is searching for your Kestrel on the network."));
    TextLabel2->setText(tr("Searching for device(s)..."));
    TextLabel1->setText(tr("This detection process may take several seconds."));
}

// The finder has no Qt parent and is owned only by the unique_ptr. That is why the destructor
// disconnects and stops it itself.
CPageDiscoverImpl::CPageDiscoverImpl(CMyWizard *wizard, const char *name)
    : CPageDiscover(wizard, name), m_finder(std::make_unique<CKestrelDevFinder>(nullptr, "discover-finder")),
      m_wizard(wizard)
{
    connect(m_finder.get(), &CKestrelDevFinder::deviceFound, this, &CPageDiscoverImpl::slotFinderDeviceFound);
    connect(m_finder.get(), &CKestrelDevFinder::deviceDied, this, &CPageDiscoverImpl::slotFinderDeviceDied);
    // The bar counts timer ticks, from 0 to kSteps.
    progressDiscover->setRange(0, kSteps);
}

CPageDiscoverImpl::~CPageDiscoverImpl()
{
    // Signals from the finder to this page are cut before stopping it, so none arrives while the
    // page is being destroyed.
    if (m_timerId)
        killTimer(m_timerId);
    m_finder->disconnect(this);
    m_finder->stop();
}

// The raw pointers stay owned by m_found. They become invalid when the next activation clears the
// list or deviceDied removes their entry.
QList<CKestrelDev *> CPageDiscoverImpl::foundDevices() const
{
    QList<CKestrelDev *> list;
    for (const auto &device : m_found)
        list << device.get();
    return list;
}

void CPageDiscoverImpl::setActive()
{
    // The start-up check runs again each time the page is shown, before any search.
    if (!checkStartup(this, false)) {
        // A start-up check that fails ends the program as a failure.
        QCoreApplication::exit(1);
        return;
    }
    // Each activation starts over: empty list, counter at 1, bar at 0, and a new timer in place of
    // any left running.
    m_found.clear();
    m_counter = 1;
    progressDiscover->setValue(0);
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = startTimer(kTickMs);
    m_finder->setFilter(m_wizard->finderOption());
    m_finder->start(1000);
    // In GUI test mode Next is available at once, so the page can be left without waiting.
    if (isGuiTest())
        setEnabledNext(true);
}

void CPageDiscoverImpl::killActive()
{
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = 0;
    m_finder->stop();
}

void CPageDiscoverImpl::timerEvent(QTimerEvent *event)
{
    // Timers other than the tick timer go to the base class.
    if (event->timerId() != m_timerId) {
        CPageDiscover::timerEvent(event);
        return;
    }
    // The bar shows the counter capped at kSteps before the counter advances.
    progressDiscover->setValue(qMin(m_counter, kSteps));
    ++m_counter;
    // early means enough ticks for m_minimumSeconds have passed and a router is known. For
    // example, 2 seconds at 100 ms per tick is 20 ticks.
    const bool early = m_counter >= m_minimumSeconds * 1000 / kTickMs && !m_found.empty();
    // The timer is stopped and cleared before pageNext, so the page moves on only once per run.
    if (early || m_counter >= kSteps) {
        m_counter = 0;
        killTimer(m_timerId);
        m_timerId = 0;
        pageNext();
    }
}

void CPageDiscoverImpl::slotFinderDeviceFound(const CKestrelDev &device)
{
    // Only operational routers are kept. The copy is detached from any Qt parent so the unique_ptr
    // alone owns it, and getInfo is called on it before it is stored.
    if (!CMyWizard::isOperationalDevice(&device))
        return;
    auto copy = std::make_unique<CKestrelDev>(device);
    copy->setParent(nullptr);
    copy->getInfo();
    m_found.push_back(std::move(copy));
}

void CPageDiscoverImpl::slotFinderDeviceDied(const CKestrelDev &device)
{
    for (auto it = m_found.begin(); it != m_found.end(); ++it) {
        // Matches the stored copy with CKestrelDev's operator==. It is handed to deleteWhenSafe
        // and released from its unique_ptr before erase, so erasing does not delete it a second
        // time.
        if (**it == device) {
            (*it)->disconnect();
            (*it)->deleteWhenSafe();
            it->release();
            m_found.erase(it);
            return;
        }
    }
}

CPageNotFound::CPageNotFound(QWidget *parent, const char *name)
    : CWizardPageInterior(parent, name ? name : "CPageNotFound")
{
    setPixmap(embeddedImage(QStringLiteral("portwizicon.png")));
    setEnabledNext(false);
    PixmapLabel1 = placed(new QLabel(this), "PixmapLabel1", 10, 75, 32, 32);
    TextLabel2 = placed(new QLabel(this), "TextLabel2", 50, 90, 430, 210);
    TextLabel2->setWordWrap(true);
    TextLabel2->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    TextLabel5 = placed(new QLabel(this), "TextLabel5", 20, 300, 450, 16);
    TextLabel1 = placed(new QLabel(this), "TextLabel1", 30, 70, 460, 30);
    QFont bold = TextLabel1->font();
    bold.setBold(true);
    TextLabel1->setFont(bold);
    TextLabel1->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    connect(this, &CWizardPage::wizardBack, this, &CPageNotFound::wizardBack);
    languageChange();
}

void CPageNotFound::wizardBack() {}

void CPageNotFound::languageChange()
{
    setTitle(tr("Detected device(s)"));
    setSubTitle(tr("Status of detected Kestrel devices"));
    TextLabel2->setText(tr(
        "Please check the following:\n\n1.  That your device is correctly connected via the Ethernet cable.\n\n2. "
        "That your computer is directly connected to the device, i.e. check that no router or firewall is placed "
        "between your computer and the Kestrel. If any personal firewall software is running on your computer, "
        "please deactivate it during this upgrade.\n\n3. That your Kestrel is powered on and fully initialized. "
        "That your DSL line is connected correctly.\n\n4. That you have the Internet Protocol (TCP/IP) installed "
        "on your computer and that it is configured with a valid IP address."));
    TextLabel5->setText(tr("To retry, go back."));
    TextLabel1->setText(tr("The NAT Manager did not find any Kestrel device on your network."));
}

CPageNotFoundImpl::CPageNotFoundImpl(QWidget *parent, const char *name) : CPageNotFound(parent, name)
{
    // In GUI test mode Next is enabled so the walk can go past this page.
    if (isGuiTest())
        setEnabledNext(true);
}
