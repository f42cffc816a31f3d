/*
 * Builds the add-port dialog at fixed positions and implements its add and set modes. frmAddPort
 * creates three tabs (Basic, Advanced, default inbound host) and routes every text or tab change
 * to virtual slots that do nothing in the base. It sets all captions in languageChange.
 * CFormAddPortImpl overrides those slots so that each change calls updateState, which picks the
 * button caption and enables the button only when the current tab's inputs are valid. Both
 * constructors fill the application combo and then call init, which prefills the three host fields
 * and runs updateState once.
 */
#include "app/portwiz/pages/formaddport.h"

#include "app/portwiz/pages/formutil.h"
#include "app/portwiz/pages/startup.h"
#include "app/portwiz/portmap/portmaps.h"
#include "lib/business/kestreldev.h"
#include "lib/framework/application.h"
#include "lib/widgets/comwidgets/images.h"
#include "lib/widgets/comwidgets/ipaddresscontrol.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

frmAddPort::frmAddPort(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    setObjectName(QLatin1String(name ? name : "frmAddPort"));
    setModal(modal);
    setMinimumSize(430, 215);
    resize(430, 215);
    btnCancel = placed(new QPushButton(this), "btnCancel", 340, 180, 80, 25);
    btnAdd = placed(new QPushButton(this), "btnAdd", 250, 180, 80, 25);
    btnAdd->setDefault(true);
    TabWidget = placed(new QTabWidget(this), "TabWidget", 10, 10, 410, 160);
    tabBasic = new QWidget(TabWidget);
    tabBasic->setObjectName(QStringLiteral("tabBasic"));
    edtServer = placed(new CIpAddressControl(tabBasic), "edtServer", 170, 50, 110, 20);
    cboApplication = placed(new QComboBox(tabBasic), "cboApplication", 170, 20, 230, 20);
    lblApplication = placed(new QLabel(tabBasic), "lblApplication", 30, 20, 130, 20);
    lblServer = placed(new QLabel(tabBasic), "lblServer", 30, 50, 130, 20);
    TabWidget->addTab(tabBasic, QString());
    tabAdvanced = new QWidget(TabWidget);
    tabAdvanced->setObjectName(QStringLiteral("tabAdvanced"));
    cboProtocol = placed(new QComboBox(tabAdvanced), "cboProtocol", 160, 20, 78, 20);
    cboProtocol->addItems({QStringLiteral("TCP"), QStringLiteral("UDP")});
    edtPort = placed(new QLineEdit(tabAdvanced), "edtPort", 160, 50, 60, 20);
    edtServer2 = placed(new CIpAddressControl(tabAdvanced), "edtServer2", 160, 80, 110, 20);
    lblProtocol = placed(new QLabel(tabAdvanced), "lblProtocol", 30, 20, 120, 20);
    lblPort = placed(new QLabel(tabAdvanced), "lblPort", 30, 50, 120, 20);
    lblServer2 = placed(new QLabel(tabAdvanced), "lblServer2", 30, 80, 120, 20);
    TabWidget->addTab(tabAdvanced, QString());
    tabDefInbServer = new QWidget(TabWidget);
    tabDefInbServer->setObjectName(QStringLiteral("tabDefInbServer"));
    edtServer3 = placed(new CIpAddressControl(tabDefInbServer), "edtServer3", 170, 20, 110, 20);
    lblServer_2 = placed(new QLabel(tabDefInbServer), "lblServer_2", 30, 20, 130, 20);
    TabWidget->addTab(tabDefInbServer, QString());

    connect(btnAdd, &QPushButton::clicked, this, &frmAddPort::btnAdd_clicked);
    connect(btnCancel, &QPushButton::clicked, this, &frmAddPort::btnCancel_clicked);
    connect(cboApplication, QOverload<int>::of(&QComboBox::highlighted), this, &frmAddPort::cboApplication_highlighted);
    // The static_casts only compile because CIpAddressControl derives from QLineEdit. Any edit to
    // the port or to one of the three hosts reaches textChanged.
    for (QLineEdit *edit : {edtPort, static_cast<QLineEdit *>(edtServer), static_cast<QLineEdit *>(edtServer2),
                            static_cast<QLineEdit *>(edtServer3)})
        connect(edit, &QLineEdit::textChanged, this, &frmAddPort::textChanged);
    connect(cboApplication, &QComboBox::currentTextChanged, this, &frmAddPort::textChanged);
    // textActivated fires even when the current entry is picked again, so the checks run again in
    // that case too.
    connect(cboApplication, &QComboBox::textActivated, this, &frmAddPort::textChanged);
    // currentChanged gives an index; the lambda turns it into the tab widget, which updateState
    // compares with tabBasic and tabAdvanced.
    connect(TabWidget, &QTabWidget::currentChanged, this,
            [this](int index) { tabCurrentChanged(TabWidget->widget(index)); });
    // The tabs were added with empty titles; this call gives them, and every label, their
    // translated text.
    languageChange();
}

void frmAddPort::btnAdd_clicked() { accept(); }
void frmAddPort::btnCancel_clicked() { reject(); }
void frmAddPort::cboApplication_highlighted(int) {}
void frmAddPort::textChanged(const QString &) {}
void frmAddPort::tabCurrentChanged(QWidget *) {}

void frmAddPort::languageChange()
{
    setWindowTitle(tr("Add port mapping"));
    btnCancel->setText(tr("&Cancel"));
    btnAdd->setText(tr("&Add"));
    lblApplication->setText(tr("Application"));
    lblServer->setText(tr("Host IP address"));
    TabWidget->setTabText(0, tr("&Basic"));
    lblProtocol->setText(tr("Protocol"));
    lblPort->setText(tr("Port"));
    lblServer2->setText(tr("Host IP address"));
    TabWidget->setTabText(1, tr("A&dvanced"));
    lblServer_2->setText(tr("Host IP address"));
    TabWidget->setTabText(2, tr("Default &inbound host"));
}

// Index 0 of the combo is the "<Select an application>" prompt. That is why the Basic tab needs
// currentIndex() > 0.
CFormAddPortImpl::CFormAddPortImpl(QWidget *parent, const CPortMaps &maps, const CKestrelDev *device)
    : frmAddPort(parent, nullptr, true, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                              | Qt::WindowCloseButtonHint),
      m_mode(ModeAdd)
{
    cboApplication->addItem(tr("<Select an application>"));
    cboApplication->addItems(maps.applications());
    init(device);
}

// Uses frmAddPort's default arguments (modal, no extra window flags). Only the Basic tab stays
// usable.
CFormAddPortImpl::CFormAddPortImpl(QWidget *parent, const QString &application, const CKestrelDev *device)
    : frmAddPort(parent), m_mode(ModeSet)
{
    cboApplication->addItem(application);
    TabWidget->setTabEnabled(1, false);
    TabWidget->setTabEnabled(2, false);
    init(device);
}

void CFormAddPortImpl::init(const CKestrelDev *device)
{
    // Both captions are translated once here, so updateState only has to switch between them.
    m_addText = tr("&Add");
    m_setText = tr("&Set");
    QString host;
    if (device) {
        const CIpAddress &first = device->hostInterface().address(0);
        host = first.isValid() ? first.toString() : QString();
    }
    if (host.isEmpty() || host == QLatin1String("0.0.0.0") || host == QLatin1String("127.0.0.1"))
        host = g_hostAddress;
    edtServer->setText(host);
    edtServer2->setText(host);
    edtServer3->setText(host);
    if (CApplication *app = CApplication::instance())
        setIconByName(this, app->iconName());
    // Runs the checks once so the button starts in the right state before any signal arrives.
    updateState();
}

bool CFormAddPortImpl::validAddress(const CIpAddressControl *edit)
{
    return edit->validate(false, false, false, false, false);
}

void CFormAddPortImpl::updateState()
{
    QWidget *tab = TabWidget->currentWidget();
    if (m_mode == ModeSet) {
        btnAdd->setText(m_setText);
        // Like the other tabs: only an address that can be a host.
        btnAdd->setEnabled(validAddress(edtServer));
        return;
    }
    // Add mode depends on the tab. Basic needs a chosen application and a valid host. Advanced
    // needs a port the 1..65535 validator accepts, so "0" or "70000" keeps the button off. The
    // default-host tab needs only a host and shows the Set caption.
    if (tab == tabBasic) {
        btnAdd->setText(m_addText);
        btnAdd->setEnabled(cboApplication->currentIndex() > 0 && validAddress(edtServer));
    } else if (tab == tabAdvanced) {
        btnAdd->setText(m_addText);
        QString port = edtPort->text();
        // QIntValidator::validate takes the text and cursor position by non-const reference, so
        // local copies are passed.
        int position = 0;
        btnAdd->setEnabled(!port.isEmpty() && m_portValidator.validate(port, position) == QValidator::Acceptable
                           && validAddress(edtServer2));
    } else {
        btnAdd->setText(m_setText);
        btnAdd->setEnabled(validAddress(edtServer3));
    }
}

// Every edit or tab switch re-evaluates the button's caption and enabled state.
void CFormAddPortImpl::textChanged(const QString &) { updateState(); }
void CFormAddPortImpl::tabCurrentChanged(QWidget *) { updateState(); }
