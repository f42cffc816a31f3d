/*
 * Builds the NAT list page and runs its exchange with the router through the wizard's CCliCommand.
 * A reading takes two commands in a row: the default-server query, then the entry list, sent after
 * a 100 ms single-shot timer. The second reply is appended to the first and handed to analyseNat,
 * whose result fills both tree views and the application-to-entries map. Every change is sent as a
 * command; its reply reports any refused entries and starts another 100 ms timer that triggers a
 * fresh reading. A busy flag and a communication-failure flag gate the buttons and the wizard's
 * Next through updateButtons.
 */
#include "app/portwiz/pages/pagelistnat.h"

#include "app/portwiz/pages/formaddport.h"
#include "app/portwiz/pages/formutil.h"
#include "app/portwiz/pages/mywizard.h"
#include "app/portwiz/portmap/portmaps.h"
#include "lib/framework/application.h"
#include "lib/widgets/comwidgets/images.h"
#include "lib/widgets/comwidgets/ipaddresscontrol.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace {
// Both tabs use the same list setup: a flat tree that selects whole rows, placed at the same spot
// inside its tab, with the sort indicator shown in the header.
QTreeWidget *listView(QWidget *parent, const char *name)
{
    auto *view = placed(new QTreeWidget(parent), name, 10, 10, 460, 150);
    view->setAllColumnsShowFocus(true);
    view->setRootIsDecorated(false);
    view->header()->setSortIndicatorShown(true);
    return view;
}
} // namespace

CPageListNat::CPageListNat(QWidget *parent, const char *name)
    : CWizardPageInterior(parent, name ? name : "CPageListNat")
{
    setPixmap(embeddedImage(QStringLiteral("portwizicon.png")));
    setMinimumSize(500, 400);
    btnRefresh = placed(new QPushButton(this), "btnRefresh", 10, 293, 80, 25);
    tabView = placed(new QTabWidget(this), "tabView", 10, 70, 480, 200);
    tabBasic = new QWidget(tabView);
    tabBasic->setObjectName(QStringLiteral("tabBasic"));
    lvApplications = listView(tabBasic, "lvApplications");
    // languageChange names the tabs by index, so Basic must be added first and Advanced second.
    tabView->addTab(tabBasic, QString());
    tabAdvanced = new QWidget(tabView);
    tabAdvanced->setObjectName(QStringLiteral("tabAdvanced"));
    lvPorts = listView(tabAdvanced, "lvPorts");
    tabView->addTab(tabAdvanced, QString());
    btnAdd = placed(new QPushButton(this), "btnAdd", 320, 293, 80, 25);
    btnDelete = placed(new QPushButton(this), "btnDelete", 410, 293, 80, 25);
    btnFix = placed(new QPushButton(this), "btnFix", 230, 293, 80, 25);
    chkShowAll = placed(new QCheckBox(this), "chkShowAll", 10, 270, 480, 20);

    connect(this, &CWizardPage::setActive, this, &CPageListNat::setActive);
    connect(this, &CWizardPage::killActive, this, &CPageListNat::killActive);
    connect(btnRefresh, &QPushButton::clicked, this, &CPageListNat::btnRefresh_clicked);
    connect(btnAdd, &QPushButton::clicked, this, &CPageListNat::btnAdd_clicked);
    connect(btnDelete, &QPushButton::clicked, this, &CPageListNat::btnDelete_clicked);
    connect(btnFix, &QPushButton::clicked, this, &CPageListNat::btnFix_clicked);
    for (QTreeWidget *view : {lvApplications, lvPorts}) {
        // The clicked column is dropped because lvClicked only refreshes the buttons.
        connect(view, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int) { lvClicked(item); });
        connect(view, &QTreeWidget::itemSelectionChanged, this, &CPageListNat::lvSelectionChanged);
    }
    // currentChanged gives an index, which is turned back into the tab widget for
    // tvcurrentChanged.
    connect(tabView, &QTabWidget::currentChanged, this, [this](int index) { tvcurrentChanged(tabView->widget(index)); });
    connect(chkShowAll, &QCheckBox::stateChanged, this, &CPageListNat::chkShowAll_stateChanged);
    languageChange();
}

// These base slots do nothing; CPageListNatImpl overrides them.
void CPageListNat::setActive() {}
void CPageListNat::btnRefresh_clicked() {}
void CPageListNat::btnAdd_clicked() {}
void CPageListNat::btnDelete_clicked() {}
void CPageListNat::lvClicked(QTreeWidgetItem *) {}
void CPageListNat::lvSelectionChanged() {}
void CPageListNat::tvcurrentChanged(QWidget *) {}
void CPageListNat::chkShowAll_stateChanged(int) {}
void CPageListNat::killActive() {}
void CPageListNat::btnCorrect_clicked() {}
void CPageListNat::btnFix_clicked() {}

void CPageListNat::languageChange()
{
    setTitle(tr("Currently configured application host(s)"));
    setSubTitle(tr("This page lists the application host(s)/server(s) configured to run behind the Kestrel gateway. "
                   "Press 'Next' to save the configuration on the Kestrel."));
    btnRefresh->setText(tr("&Refresh"));
    tabView->setTabText(0, tr("&Basic"));
    tabView->setTabText(1, tr("Ad&vanced"));
    btnAdd->setText(tr("&Add"));
    btnDelete->setText(tr("&Delete"));
    btnFix->setText(tr("&Fix"));
    chkShowAll->setText(tr("Show partial/incorrect configured application host(s)"));
}

// ---- page ----

CPageListNatImpl::CPageListNatImpl(CMyWizard *wizard, const char *name) : CPageListNat(wizard, name), m_wizard(wizard)
{
    // The plain title is kept so setActive can append the device id on every visit without
    // stacking suffixes. For example, "T" becomes "T (id)" each time, never "T (id) (id)".
    m_title = title();
    m_reloadTimer.setSingleShot(true);
    m_natListTimer.setSingleShot(true);
    connect(&m_reloadTimer, &QTimer::timeout, this, &CPageListNatImpl::reloadTimeout);
    connect(&m_natListTimer, &QTimer::timeout, this, &CPageListNatImpl::natListTimeout);
    // analyseNat receives these texts, and btnDelete and btnFix compare row texts with
    // defaultHost, notAllPorts and differentHosts. Both sides therefore rely on the same strings.
    m_texts.defaultHost = tr("Default inbound host");
    m_texts.differentHosts = tr("Warning: Ports configured to different hosts");
    m_texts.notAllPorts = tr("Warning: Not all ports configured");
    m_texts.placeholder = QStringLiteral("-");
    lvApplications->setHeaderLabels({tr("Application"), tr("Host"), tr("Remark")});
    lvApplications->setColumnWidth(0, 150);
    lvApplications->setColumnWidth(1, 100);
    lvPorts->setHeaderLabels({tr("Port"), tr("Protocol"), tr("Host"), tr("Application(s)")});
    lvPorts->setColumnWidth(0, 60);
    lvPorts->setColumnWidth(1, 70);
    lvPorts->setColumnWidth(2, 100);
    // Fix starts hidden; updateButtons shows it only for a selected Basic row that carries a
    // remark.
    btnFix->hide();
}

QString CPageListNatImpl::host() const
{
    // Every CLI command is addressed to the local address text of the wizard's current device.
    return m_wizard->device().localAddressText();
}

void CPageListNatImpl::setActive()
{
    CCliCommand &cli = m_wizard->cliCommand();
    // UniqueConnection keeps repeated visits from connecting the reply slots twice; killActive
    // removes these connections when the page is left.
    connect(&cli, &CCliCommand::commandReply, this, &CPageListNatImpl::slotCliCommandReply, Qt::UniqueConnection);
    connect(&cli, &CCliCommand::communicationFailed, this, &CPageListNatImpl::slotCommunicationFailed,
            Qt::UniqueConnection);
    setTitle(m_title + QStringLiteral(" (") + m_wizard->device().id() + QLatin1Char(')'));
    // Old results are dropped before the new reading, so Delete cannot act on a map from an
    // earlier visit.
    m_entries.clear();
    m_applicationMap.clear();
    // In GUI test mode the buttons are enabled and no command is sent.
    if (isGuiTest()) {
        btnDelete->setEnabled(true);
        btnRefresh->setEnabled(true);
        btnAdd->setEnabled(true);
        setEnabledNext(true);
        return;
    }
    btnRefresh_clicked();
}

void CPageListNatImpl::btnRefresh_clicked()
{
    // A refresh is also the retry after a failed exchange. Clearing the flag here lets Add, Delete
    // and Next come back once the reading succeeds.
    m_communicationFailed = false;
    lvApplications->clear();
    lvPorts->clear();
    CKestrelDev &device = m_wizard->device();
    // This sends only the first half of a reading; the reply handler queues the list command.
    m_wizard->cliCommand().getDefServer(host(), device.userId(), device.password());
    setBusy(true);
}

void CPageListNatImpl::reloadTimeout()
{
    btnRefresh_clicked();
}

void CPageListNatImpl::natListTimeout()
{
    CKestrelDev &device = m_wizard->device();
    m_wizard->cliCommand().list(host(), device.userId(), device.password());
}

void CPageListNatImpl::slotCliCommandReply(CCliCommand::eCliCommand command, const QString &, CPortDefExList &entries)
{
    switch (command) {
    case CCliCommand::eGetDefServer:
        // The default-server reply replaces the stored entries, and the list command follows 100
        // ms later through m_natListTimer.
        m_entries = entries;
        m_natListTimer.start(100);
        return;
    case CCliCommand::eList:
        // The list reply is appended to the default-server entries. Only now is the reading
        // complete and the page no longer busy.
        m_entries += entries;
        analyse();
        setBusy(false);
        return;
    case CCliCommand::eSetDefServer:
        // For change commands, a non-empty list holds the entries the router refused; the message
        // names the host of the first one.
        if (!entries.isEmpty())
            CApplication::messageBox(this,
                                     tr("The NAT Manager failed to set the default inbound host %1\n\nPossible "
                                        "reason: \n  - invalid IP address is specified\n\nPlease check the default "
                                        "inbound host IP address")
                                         .arg(entries.first().host()),
                                     QMessageBox::Warning, QMessageBox::Ok);
        break;
    case CCliCommand::eCreate:
    case CCliCommand::eDelete:
        if (!entries.isEmpty()) {
            QStringList ports;
            // Each refused entry is shown as protocol/port. For example, entries TCP 80 and UDP 53
            // give "TCP/80, UDP/53".
            for (const CPortDefEx &entry : entries)
                ports << entry.protocol() + QLatin1Char('/') + QString::number(entry.port());
            const QString text =
                command == CCliCommand::eCreate
                    ? tr("The NAT Manager failed to add following ports:\n%1\n\nPossible reasons: \n  - the port is "
                         "already assigned\n  - invalid parameters are specified\n\nPlease check the individual port "
                         "status in the 'Advanced' tab")
                    : tr("The NAT Manager failed to delete following ports:\n%1\n\nPlease check the individual port "
                         "status in the 'Advanced' tab");
            CApplication::messageBox(this, text.arg(ports.join(QStringLiteral(", "))), QMessageBox::Warning,
                                     QMessageBox::Ok);
        }
        break;
    // With no command to answer, no reload is scheduled.
    case CCliCommand::eNone:
        return;
    }
    // After any change reply, successful or not, a fresh reading follows. That reading's list
    // reply also clears the busy state.
    m_reloadTimer.start(100);
}

void CPageListNatImpl::slotCommunicationFailed(const QString &address)
{
    CApplication::messageBox(this,
                             tr("The NAT Manager fails to communicate to your Kestrel (%1, IP address = %2)\n\n"
                                "Please check\n + that your Kestrel is still powered and connected to this host\n"
                                " + that the password on your Kestrel hasn't changed\n + that this host TCP/IP "
                                "configuration is valid")
                                 .arg(m_wizard->device().id(), address),
                             QMessageBox::Warning, QMessageBox::Ok);
    // The flag keeps Add, Delete and Next disabled. Refresh stays enabled because busy is cleared
    // here, and a refresh resets the flag.
    m_communicationFailed = true;
    setBusy(false);
    updateButtons();
}

void CPageListNatImpl::analyse()
{
    // Without port maps the analysis is empty, so both lists stay empty. The check box decides
    // whether partial or inconsistent entries are included.
    const NatAnalysis result =
        g_portMaps ? analyseNat(m_entries, *g_portMaps, chkShowAll->isChecked(), m_texts) : NatAnalysis();
    m_applicationMap = result.applicationMap;
    fillNatLists(result, lvApplications, lvPorts);
    updateButtons();
}

void CPageListNatImpl::chkShowAll_stateChanged(int)
{
    // Toggling the check box only reanalyses the stored entries; nothing is asked of the router.
    analyse();
}

void CPageListNatImpl::btnAdd_clicked()
{
    if (!g_portMaps)
        return;
    // The dialog opens on its Advanced tab when the page itself is on its Advanced tab.
    CFormAddPortImpl dialog(this, *g_portMaps, &m_wizard->device());
    if (tabView->currentWidget() == tabAdvanced)
        dialog.TabWidget->setCurrentWidget(dialog.tabAdvanced);
    // In GUI test mode an accepted dialog sends nothing.
    if (dialog.exec() != QDialog::Accepted || isGuiTest())
        return;
    CKestrelDev &device = m_wizard->device();
    QWidget *tab = dialog.TabWidget->currentWidget();
    // The dialog's current tab picks the command. Basic creates what the application still lacks,
    // Advanced creates one entry from port, protocol and host, and any other tab sets the default
    // inbound host.
    if (tab == dialog.tabBasic) {
        fixApplication(dialog.cboApplication->currentText(), dialog.edtServer->text());
    } else if (tab == dialog.tabAdvanced) {
        const CPortDefEx entry(quint16(dialog.edtPort->text().toUInt()), dialog.cboProtocol->currentText(),
                               dialog.edtServer2->text());
        m_wizard->cliCommand().create(host(), device.userId(), device.password(), CPortDefExList{entry});
    } else {
        m_wizard->cliCommand().setDefServer(host(), device.userId(), device.password(), dialog.edtServer3->text());
    }
    setBusy(true);
}

void CPageListNatImpl::btnDelete_clicked()
{
    if (isGuiTest())
        return;
    // Nothing happens without a current row.
    QTreeWidgetItem *row = currentList()->currentItem();
    if (!row)
        return;
    CKestrelDev &device = m_wizard->device();
    CCliCommand &cli = m_wizard->cliCommand();
    if (tabView->currentWidget() == tabAdvanced) {
        // On the Advanced tab the default-host row shows "-" as its port, and deleting it sends
        // "0" as the default server. Any other row is removed as the entry rebuilt from its Port,
        // Protocol and Host columns.
        if (row->text(0) == QLatin1String("-"))
            cli.setDefServer(host(), device.userId(), device.password(), QStringLiteral("0"));
        else
            cli.remove(host(), device.userId(), device.password(),
                       CPortDefExList{CPortDefEx(quint16(row->text(0).toUInt()), row->text(1), row->text(2))});
    } else {
        const QString application = row->text(0);
        // On the Basic tab a row stands for an application. All entries the analysis grouped under
        // that name in m_applicationMap are removed in one command.
        if (application == m_texts.defaultHost) {
            cli.setDefServer(host(), device.userId(), device.password(), QStringLiteral("0"));
        } else {
            Q_ASSERT(m_applicationMap.contains(application));
            cli.remove(host(), device.userId(), device.password(), m_applicationMap.value(application));
        }
    }
    setBusy(true);
}

void CPageListNatImpl::btnFix_clicked()
{
    // Fix works only on the Basic tab, whose third column carries the remark.
    if (tabView->currentWidget() != tabBasic)
        return;
    QTreeWidgetItem *row = lvApplications->currentItem();
    if (!row)
        return;
    const QString application = row->text(0);
    const QString remark = row->text(2);
    // A row missing some ports is completed towards the host already shown in its Host column.
    if (remark == m_texts.notAllPorts) {
        fixApplication(application, row->text(1));
        setBusy(true);
    } else if (remark == m_texts.differentHosts) {
        CFormAddPortImpl dialog(this, application, &m_wizard->device());
        dialog.setWindowTitle(tr("Set port mapping"));
        if (dialog.exec() != QDialog::Accepted)
            return;
        fixApplication(application, dialog.edtServer->text());
        setBusy(true);
    }
}

void CPageListNatImpl::fixApplication(const QString &application, const QString &target)
{
    if (!g_portMaps)
        return;
    // fixApplicationTodo works out the entries to create from the port maps, the target host and
    // the entries the application already has.
    const CPortDefExList todo = fixApplicationTodo(*g_portMaps, application, target, m_applicationMap.value(application));
    CKestrelDev &device = m_wizard->device();
    m_wizard->cliCommand().create(host(), device.userId(), device.password(), todo);
}

void CPageListNatImpl::setBusy(bool busy)
{
    // In GUI test mode the busy state, the cursor and the buttons are left alone.
    if (isGuiTest())
        return;
    // The cursor changes only on a real transition, but the buttons are recomputed on every call.
    if (busy != m_busy) {
        m_busy = busy;
        setCursor(busy ? Qt::WaitCursor : Qt::ArrowCursor);
    }
    updateButtons();
}

QTreeWidget *CPageListNatImpl::currentList() const
{
    return tabView->currentWidget() == tabBasic ? lvApplications : lvPorts;
}

void CPageListNatImpl::updateButtons()
{
    const bool basic = tabView->currentWidget() == tabBasic;
    QTreeWidgetItem *basicRow = lvApplications->currentItem();
    // Fix is shown for a selected Basic row with a non-empty remark. While a command runs it stays
    // visible but disabled.
    btnFix->setVisible(basic && basicRow && basicRow->isSelected() && !basicRow->text(2).isEmpty());
    btnFix->setEnabled(!m_busy);
    QTreeWidgetItem *row = currentList()->currentItem();
    // Delete needs a selected current row in the visible list, no running command and no failed
    // exchange.
    btnDelete->setEnabled(!m_busy && !m_communicationFailed && row && row->isSelected());
    // Refresh only waits for a running command, so it stays the way out after a communication
    // failure.
    btnRefresh->setEnabled(!m_busy);
    btnAdd->setEnabled(!m_busy && !m_communicationFailed);
    setEnabledNext(!m_busy && !m_communicationFailed);
}

void CPageListNatImpl::lvClicked(QTreeWidgetItem *)
{
    updateButtons();
}

void CPageListNatImpl::lvSelectionChanged()
{
    updateButtons();
}

void CPageListNatImpl::tvcurrentChanged(QWidget *)
{
    // This is skipped in GUI test mode so the buttons enabled by setActive stay enabled.
    if (!isGuiTest())
        updateButtons();
}

void CPageListNatImpl::killActive()
{
    // All signals from the CLI object to this page are cut first, so the abort and any late reply
    // cannot reach a page that is no longer shown.
    m_wizard->cliCommand().disconnect(this);
    m_wizard->cliCommand().abort();
    // Stopping both timers keeps a queued list or reload from sending a command after the page is
    // left.
    m_reloadTimer.stop();
    m_natListTimer.stop();
    // The cursor is reset directly rather than through setBusy, so the buttons are not recomputed
    // on leaving.
    if (m_busy) {
        m_busy = false;
        setCursor(Qt::ArrowCursor);
    }
}
