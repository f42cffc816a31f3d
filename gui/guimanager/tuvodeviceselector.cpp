/*
 * Shows a non-modal, fixed-size selector dialog with one row per serial from the device list,
 * showing name, serial, address, software version and board. The dialog follows the list element
 * and keeps a map of CTuvoDeviceSelectorDevice rows keyed by serial, rebuilding it on each list
 * change while reusing rows that stay listed. Each row follows its device's state element; once
 * the state allows, it follows the address, board and version elements and writes their leaf
 * values into its tree item. Choosing a row and pressing Ok writes the serial as the active
 * device, sets the selection to manual, asks for the Status widget and destroys the selector.
 */
#include "gui/guimanager/tuvodeviceselector.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "gui/common/tuvoguidefs.h"
#include "gui/common/tuvoguiwidgets.h"
#include "gui/guimanager/tuvodeviceincubator.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

namespace {

// Column indices in the same order as the header labels set in the dialog constructor and the
// texts a row item is built with.
enum Column { ColumnName = 0, ColumnSerial, ColumnAddress, ColumnVersion, ColumnBoard };
// Shown in any cell whose value is unknown, empty or not received yet.
const QString s_sNone = QStringLiteral("-");

// Suffixes that makeDcPath joins to the device's type and serial. Both WAN address paths end in
// the same ExternalIPAddress leaf, which updateAddress relies on.
const QString s_sLanAddress =
    QStringLiteral(".LANDevice.0.LANHostConfigManagement.LANDeviceIPAddress.0.LANDeviceIPAddress");
const QString s_sPppAddress = QStringLiteral(".WANDevice.WANConnectionDevice.0.WANPPPConnection.0.ExternalIPAddress");
const QString s_sIpAddress = QStringLiteral(".WANDevice.WANConnectionDevice.0.WANIPConnection.0.ExternalIPAddress");
const QString s_sConnectionService = QStringLiteral(".Layer3Forwarding.DefaultConnectionService");
const QString s_sVersion = QStringLiteral(".DeviceInfo.SoftwareRelease");
const QString s_sBoard = QStringLiteral(".DeviceInfo.BoardName");

// Builds a rectangle from inclusive corners, so the width is right - left + 1: rectangle(10, 10,
// 209, 29) is 200 by 20 pixels at (10, 10).
QRect rectangle(int iLeft, int iTop, int iRight, int iBottom)
{
    return QRect(QPoint(iLeft, iTop), QPoint(iRight, iBottom));
}

} // namespace

// ---- CTuvoDeviceSelectorDevice ----

CTuvoDeviceSelectorDevice::CTuvoDeviceSelectorDevice(CTuvoDeviceSelectorDialog *pDialog, const QString &rsSerial)
    : QObject(pDialog), m_pNgui(pDialog->ngui()), m_sSerial(rsSerial)
{
    // An unknown or empty type becomes "-", so the name column reads "Kestrel -" and dcPath uses
    // "-" as the type.
    m_sType = readNguiValue(QStringLiteral("Gui.Device.") + rsSerial + QStringLiteral(".Type"), m_pNgui);
    if (m_sType == TuvoGui::s_sUnknownValue || m_sType.isEmpty())
        m_sType = s_sNone;
    // The item is parented to the table and lives until this row is destroyed; address, version
    // and board start as "-".
    m_pItem = new QTreeWidgetItem(pDialog->deviceTable(),
                                  QStringList{deviceName(m_sType), rsSerial, s_sNone, s_sNone, s_sNone});
    // AtOnce hands the state element's current value to updateState straight away, without waiting
    // for hasValue.
    follow(m_pState, QStringLiteral("Gui.Device.") + rsSerial + QStringLiteral(".State"), &CTuvoDeviceSelectorDevice::updateState, SLOT(updateState(QString)),
           AtOnce);
}

// Releases the five elements this row may hold, then removes its item from the table.
CTuvoDeviceSelectorDevice::~CTuvoDeviceSelectorDevice()
{
    for (CTuvoNguiDataElement **ppElement : {&m_pState, &m_pAddress, &m_pService, &m_pVersion, &m_pBoard})
        releaseNguiValue(this, *ppElement);
    delete m_pItem;
}

QString CTuvoDeviceSelectorDevice::deviceName(const QString &rsType)
{
    // A type ending in a lowercase letter keeps one more character: "AB123" gives "Kestrel 123",
    // "AB123x" gives "Kestrel 123x".
    const bool bLowerEnd = !rsType.isEmpty() && rsType.back() >= QLatin1Char('a') && rsType.back() <= QLatin1Char('z');
    return QStringLiteral("Kestrel ") + rsType.right(bLowerEnd ? 4 : 3);
}

QString CTuvoDeviceSelectorDevice::dcPath(const QString &rsSuffix) const
{
    return makeDcPath(m_sType, m_sSerial, rsSuffix);
}

void CTuvoDeviceSelectorDevice::follow(CTuvoNguiDataElement *&rpElement, const QString &rsName, Slot slot,
                                       const char *pszSlot, When when)
{
    // A state that comes again must not stack a second reference.
    releaseNguiValue(this, rpElement);
    // A missing element leaves rpElement null and the slot is not called, so the cell keeps its
    // current text.
    rpElement = m_pNgui->findDataElement(rsName);
    if (!rpElement)
        return;
    followNguiValue(rpElement, this, pszSlot);
    // With WhenItHasAValue the slot waits for the element's first value signal unless the element
    // already holds a value.
    if (when == AtOnce || rpElement->hasValue())
        (this->*slot)(rpElement->getValue());
}

void CTuvoDeviceSelectorDevice::updateState(const QString &rsState)
{
    // An unknown state changes nothing, so the cells keep what they showed.
    if (rsState == TuvoGui::s_sUnknownValue)
        return;
    // A device that cannot be read drops all its detail elements and blanks the three detail
    // columns; name and serial stay.
    if (rsState == TuvoGui::s_sStateNotConnected || rsState == TuvoGui::s_sStatePasswordProtected) {
        for (CTuvoNguiDataElement **ppElement : {&m_pAddress, &m_pService, &m_pVersion, &m_pBoard})
            releaseNguiValue(this, *ppElement);
        for (int iColumn : {ColumnAddress, ColumnVersion, ColumnBoard})
            m_pItem->setText(iColumn, s_sNone);
        return;
    }
    // LAN devices always follow the LAN address; other devices do so only when the state mentions
    // neither "disconnected" nor "not found".
    if (isLanDevice(m_sSerial, m_pNgui)) {
        follow(m_pAddress, dcPath(s_sLanAddress), &CTuvoDeviceSelectorDevice::updateAddress, SLOT(updateAddress(QString)), WhenItHasAValue);
    } else if (!rsState.contains(QLatin1String("disconnected")) && !rsState.contains(QLatin1String("not found"))) {
        QString sAddress = dcPath(s_sPppAddress);
        // The PPP address is used unless it is unknown; then the default connection service
        // decides. If the service is unknown too, updateConnectionService is connected to pick the
        // path when the service arrives, and the PPP path is followed meanwhile.
        if (readNguiValue(sAddress, m_pNgui) == TuvoGui::s_sUnknownValue) {
            releaseNguiValue(this, m_pService);
            m_pService = m_pNgui->findDataElement(dcPath(s_sConnectionService));
            const QString sService = m_pService ? m_pService->getValue() : TuvoGui::s_sUnknownValue;
            // Exactly one "IP" in the service name picks the IP path: a service naming
            // WANIPConnection has one, a WANPPPConnection one has none.
            if (m_pService && sService == TuvoGui::s_sUnknownValue)
                connect(m_pService, SIGNAL(value(QString)), this, SLOT(updateConnectionService()));
            else if (sService.count(QLatin1String("IP")) == 1)
                sAddress = dcPath(s_sIpAddress);
        }
        follow(m_pAddress, sAddress, &CTuvoDeviceSelectorDevice::updateAddress, SLOT(updateAddress(QString)), WhenItHasAValue);
    }
    // Board and version are followed for every state that got past the checks above, including
    // disconnected ones.
    follow(m_pBoard, dcPath(s_sBoard), &CTuvoDeviceSelectorDevice::updateBoard, SLOT(updateBoard(QString)), WhenItHasAValue);
    follow(m_pVersion, dcPath(s_sVersion), &CTuvoDeviceSelectorDevice::updateVersion, SLOT(updateVersion(QString)), WhenItHasAValue);
}

void CTuvoDeviceSelectorDevice::showLeaf(int iColumn, const QString &rsLeaf, const QString &rsAnswer)
{
    QString sValue = TuvoGui::s_sUnknownValue;
    // A fault answer is treated as unknown, and unknown shows as "-".
    if (rsAnswer != CTuvoDcXMLInterfaceDefinitions::s_sFaultClient)
        sValue = getResponseValue(rsLeaf, rsAnswer);
    m_pItem->setText(iColumn, sValue == TuvoGui::s_sUnknownValue ? s_sNone : sValue);
}

void CTuvoDeviceSelectorDevice::updateAddress(const QString &rsAnswer)
{
    // The PPP and IP paths share their leaf, so any answer naming ExternalIPAddress reads that
    // leaf; all other answers read the LAN leaf.
    const QString &rsPath = rsAnswer.contains(QLatin1String("ExternalIPAddress")) ? s_sPppAddress : s_sLanAddress;
    showLeaf(ColumnAddress, lastNameComponent(rsPath), rsAnswer);
}

void CTuvoDeviceSelectorDevice::updateVersion(const QString &rsAnswer)
{
    showLeaf(ColumnVersion, lastNameComponent(s_sVersion), rsAnswer);
}

void CTuvoDeviceSelectorDevice::updateBoard(const QString &rsAnswer)
{
    showLeaf(ColumnBoard, lastNameComponent(s_sBoard), rsAnswer);
}

void CTuvoDeviceSelectorDevice::updateConnectionService()
{
    // The service names the connection once it is known; else a PPP address
    // the device does not have (the fault answer) means the IP one.
    const QString sService = m_pService ? m_pService->getValue() : TuvoGui::s_sUnknownValue;
    bool bIp = sService.count(QLatin1String("IP")) == 1;
    if (!bIp) {
        const QString sPpp = readNguiValue(dcPath(s_sPppAddress), m_pNgui);
        bIp = sPpp == CTuvoDcXMLInterfaceDefinitions::s_sFaultClient;
    }
    // Followed, not only read: an address not polled yet still shows when it comes.
    follow(m_pAddress, dcPath(bIp ? s_sIpAddress : s_sPppAddress), &CTuvoDeviceSelectorDevice::updateAddress,
           SLOT(updateAddress(QString)), WhenItHasAValue);
}

// ---- CTuvoDeviceSelectorDialog ----

CTuvoDeviceSelectorDialog::CTuvoDeviceSelectorDialog(const QString &rsId, CTuvoNguiItfc *pNgui)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      CTuvoWidget(rsId, pNgui)
{
    setObjectName(QStringLiteral("CTuvoDeviceSelectorDialog"));
    setModal(false);
    setWindowTitle(tr("Select Device - Tuvo Assistant"));
    // The size matches the hand-placed rectangles below; without resizing they stay in place.
    setFixedSize(469, 197);
    // The fixed layout is drawn for 8-point type.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    m_pTableHeader = new QLabel(tr("Available device(s)"), this);
    m_pTableHeader->setObjectName(QStringLiteral("m_pTableHeader"));
    m_pTableHeader->setGeometry(rectangle(10, 10, 209, 29));

    m_pDeviceTable = new QTreeWidget(this);
    m_pDeviceTable->setObjectName(QStringLiteral("m_pDeviceTable"));
    m_pDeviceTable->setGeometry(rectangle(10, 30, 459, 149));
    m_pDeviceTable->setHeaderLabels({tr("Name"), tr("Serial #"), tr("Address"), tr("Version"), tr("Board")});
    m_pDeviceTable->setRootIsDecorated(false);
    m_pDeviceTable->setAllColumnsShowFocus(true);
    m_pDeviceTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // Columns as wide as what they show: serials and addresses are never cut.
    m_pDeviceTable->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pDeviceTable->header()->setStretchLastSection(true);
    // The filter lets Space in the table act like a click (see eventFilter).
    m_pDeviceTable->installEventFilter(this);

    m_pOkButton = new CTuvoPushButton(tr("&Ok"), this);
    m_pOkButton->setObjectName(QStringLiteral("m_pOkButton"));
    m_pOkButton->setGeometry(rectangle(270, 160, 364, 184));
    // Return and Enter are handled in keyPressEvent rather than by a default button.
    m_pOkButton->setAutoDefault(false);
    // Ok stays disabled until setDevice receives a row.
    m_pOkButton->setEnabled(false);
    m_pCancelButton = new CTuvoPushButton(tr("&Cancel"), this);
    m_pCancelButton->setObjectName(QStringLiteral("m_pCancelButton"));
    m_pCancelButton->setGeometry(rectangle(365, 160, 459, 184));
    m_pCancelButton->setAutoDefault(false);
    m_pCancelButton->setFocus();

    connect(m_pOkButton, &QPushButton::clicked, this, &CTuvoDeviceSelectorDialog::pressed_Ok);
    connect(m_pCancelButton, &QPushButton::clicked, this, &CTuvoDeviceSelectorDialog::pressed_Cancel);
    // Clicks and keyboard moves both go through setDevice, so Ok tracks the current row.
    connect(m_pDeviceTable, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *pItem) { setDevice(pItem); });
    connect(m_pDeviceTable, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *pItem) { setDevice(pItem); });

    // Centres the dialog on the primary screen's available area; with no screen it stays where Qt
    // places it.
    if (QScreen *pScreen = QGuiApplication::primaryScreen())
        move(pScreen->availableGeometry().center() - rect().center());

    m_pList = m_pNgui->findDataElement(TuvoGui::s_sGuiDeviceList);
    if (m_pList) {
        followNguiValue(m_pList, this, SLOT(deviceList(QString)));
        // The list's current value fills the table at once; later values arrive through the
        // followed slot.
        deviceList(m_pList->getValue());
    }
}

CTuvoDeviceSelectorDialog::~CTuvoDeviceSelectorDialog()
{
    // Set before the rows go: deleting their items can change the current item, and setDevice must
    // then leave the buttons alone.
    m_bClosing = true;
    // Released first so no list value can rebuild rows during teardown.
    releaseNguiValue(this, m_pList);
    m_Rows.clear();
}

void CTuvoDeviceSelectorDialog::deviceList(const QString &rsList)
{
    QStringList serials;
    // Text that does not parse leaves the rows as they are.
    if (!parseDeviceListXml(rsList, serials))
        return;
    std::map<QString, std::unique_ptr<CTuvoDeviceSelectorDevice>> gone;
    // Every old row starts in gone and rows still listed move back, keeping their items, followed
    // elements and selection. Example: rows {A, B} and list {B, C} keep B, make C and delete A
    // with its item.
    gone.swap(m_Rows);
    for (const QString &rsSerial : qAsConst(serials)) {
        if (!isUsableSerial(rsSerial))
            continue; // it would name other elements
        auto it = gone.find(rsSerial);
        if (it != gone.end()) {
            m_Rows[rsSerial] = std::move(it->second);
            gone.erase(it);
        } else if (m_Rows.find(rsSerial) == m_Rows.end()) {
            m_Rows[rsSerial] = std::make_unique<CTuvoDeviceSelectorDevice>(this, rsSerial);
        }
    }
    gone.clear(); // the rows no longer listed go with their list rows
}

void CTuvoDeviceSelectorDialog::setDevice(QTreeWidgetItem *pItem)
{
    // Rows deleted during destruction must not touch the buttons.
    if (m_bClosing)
        return;
    // A null item, as currentItemChanged can send, disables Ok and moves focus to Cancel.
    if (!pItem) {
        m_pCancelButton->setFocus();
        m_pOkButton->setEnabled(false);
        return;
    }
    // Clicks and Space arrive here too, so the item is made current and selected explicitly.
    m_pDeviceTable->setCurrentItem(pItem);
    pItem->setSelected(true);
    m_pOkButton->setEnabled(true);
}

void CTuvoDeviceSelectorDialog::pressed_Ok()
{
    QTreeWidgetItem *pItem = m_pDeviceTable->currentItem();
    // Both the button and the Return key reach this method, so it checks for a current row and an
    // enabled Ok.
    if (!pItem || !m_pOkButton->isEnabled())
        return;
    writeNguiValue(TuvoGui::s_sGuiDeviceActive, pItem->text(ColumnSerial), m_pNgui);
    // The selection is written only when it is not already manual, and the reference from
    // findDataElement is released either way.
    if (CTuvoNguiDataElement *pSelection = m_pNgui->findDataElement(TuvoGui::s_sGuiDeviceSelection)) {
        if (pSelection->getValue() != TuvoGui::s_sSelectionMan)
            pSelection->setValue(TuvoGui::s_sSelectionMan);
        pSelection->release();
    }
    // Status is requested before the selector asks for its own destruction.
    requestWidgetCreate(QStringLiteral("Status"), TuvoGui::s_sShowStatus, sinkName(), m_pNgui);
    requestWidgetDestroy(m_sId, m_pNgui);
}

void CTuvoDeviceSelectorDialog::pressed_Cancel()
{
    requestWidgetDestroy(m_sId, m_pNgui);
}

void CTuvoDeviceSelectorDialog::keyPressEvent(QKeyEvent *pEvent)
{
    switch (pEvent->key()) {
    case Qt::Key_Escape:
        // Escape cancels like the Cancel button; Return and Enter press Ok only while it is
        // enabled.
        pressed_Cancel();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_pOkButton->isEnabled())
            pressed_Ok();
        break;
    case Qt::Key_F1:
        writeNguiValue(TuvoGui::s_sGuiHelpDisplayContext, QStringLiteral("<help><topic>selectdevdlg</topic></help>"),
                       m_pNgui);
        break;
    default:
        // Other keys go to QDialog and are not accepted here.
        QDialog::keyPressEvent(pEvent);
        return;
    }
    pEvent->accept();
}

void CTuvoDeviceSelectorDialog::closeEvent(QCloseEvent *pEvent)
{
    // The window's close button cancels: the selector is not kept hidden.
    pEvent->ignore();
    // Destruction goes through the widget request, the same as pressing Cancel.
    pressed_Cancel();
}

bool CTuvoDeviceSelectorDialog::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    // Space in the table chooses the current row like a click and is consumed, so the tree does
    // not also handle it.
    if (pWatched == m_pDeviceTable && pEvent->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(pEvent)->key() == Qt::Key_Space) {
        setDevice(m_pDeviceTable->currentItem());
        return true;
    }
    return QDialog::eventFilter(pWatched, pEvent);
}
