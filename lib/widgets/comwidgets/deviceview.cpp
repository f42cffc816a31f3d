/*
 * Shows one tree row per device and keeps each row's text and icon in step with a heap copy of the
 * device that the row owns. The view finds rows by the ID in column 1, reuses them in addDevice
 * and detaches them in removeDevice. A row listens to its copy's actionFinished and actionFailed
 * and reports each outcome through devicePropertiesUpdated, which the view forwards and, for the
 * current row, also turns into selectionUpdated.
 */
#include "lib/widgets/comwidgets/deviceview.h"

#include "lib/widgets/comwidgets/images.h"

#include <QHeaderView>
#include <QMouseEvent>

// ---- item ----

CDeviceViewItem::CDeviceViewItem(CDeviceView *view, const CKestrelDev &device)
    : CObject(nullptr, nullptr), QTreeWidgetItem(view), m_view(view)
{
    setDevice(device);
    // The boot loader check comes first: a device that is not operational gets that icon whether
    // or not it is authenticated.
    const char *icon = !device.isOperational() ? "devicebootloader"
                       : device.isAuthenticated() ? "device"
                                                  : "devicepassw";
    setIcon(0, embeddedImage(QLatin1String(icon)));
}

CDeviceViewItem::~CDeviceViewItem()
{
    dropDevice();
}

void CDeviceViewItem::dropDevice()
{
    if (!m_device)
        return;
    m_device->disconnect(this);
    // The copy goes with its row: an action it still runs ends without a
    // word to anyone (its destroyed() still tells who holds it).
    m_device->blockSignals(true);
    delete m_device;
    m_device = nullptr;
}

CKestrelDev *CDeviceViewItem::takeDevice()
{
    CKestrelDev *device = m_device;
    // Only the links to this row are cut; the row no longer deletes the copy, so the caller must.
    if (device)
        device->disconnect(this);
    m_device = nullptr;
    return device;
}

void CDeviceViewItem::setDetails(const QString &text)
{
    for (int column = 2; column <= 4; ++column)
        setText(column, text);
}

void CDeviceViewItem::fillDetails()
{
    setText(2, m_device->ipAddress(0).isValid() ? m_device->ipAddress(0).toString() : QString());
    setText(3, m_device->buildText(false));
    setText(4, m_device->boardName());
}

void CDeviceViewItem::setDevice(const CKestrelDev &device)
{
    // Same ID: the copy is kept and columns 0 and 1 stay as they are. A snapshot that still needs
    // information makes the copy ask again, and the row waits for the answer slots instead of
    // updating now.
    if (m_device && m_device->id() == device.id()) {
        if (device.needsInfo()) {
            m_device->getInfo();
            return;
        }
        m_device->updateFrom(device);
        if (!device.isAuthenticated()) {
            setDetails(QStringLiteral("-"));
            return;
        }
        fillDetails();
        return;
    }
    dropDevice();
    m_device = new CKestrelDev(device);
    // The row alone owns the copy: it is deleted in dropDevice or handed out by takeDevice.
    m_device->setParent(nullptr);
    connect(m_device, &CKestrelDev::actionFinished, this, &CDeviceViewItem::slotDeviceActionFinished);
    connect(m_device, &CKestrelDev::actionFailed, this, &CDeviceViewItem::slotDeviceActionFailed);
    setText(0, m_device->deviceName());
    setText(1, m_device->id());
    if (m_device->needsInfo()) {
        m_device->getInfo();
        setDetails(QString());
        return;
    }
    fillDetails();
}

void CDeviceViewItem::slotDeviceActionFinished(CKestrelDev::Action action, const QString &, const QByteArray &)
{
    if ((action == CKestrelDev::ActionAuthenticate || action == CKestrelDev::ActionGetInfo) && m_device) {
        setText(2, m_device->ipAddress(0).isValid() ? m_device->ipAddress(0).toString() : QString());
        QString version = m_device->buildText(false);
        // The receivers of processUnknownVersion get a chance to replace this text before it is
        // shown.
        if (version == QLatin1String("Unknown"))
            version = m_view->versionText(version);
        setText(3, version);
        setText(4, m_device->boardName());
        if (m_device->isAuthenticated())
            setIcon(0, embeddedImage(QStringLiteral("device")));
        m_lastError = 0;
    }
    emit devicePropertiesUpdated(this);
}

void CDeviceViewItem::slotDeviceActionFailed(CKestrelDev::Action action, CKestrelDev::Error error, const QString &)
{
    // Only a failed information request changes the row: a refused log-in gives "-" and the
    // password icon, and any other error gives "?".
    if (action == CKestrelDev::ActionGetInfo && m_device) {
        if (error == CKestrelDev::ErrorAuthentication) {
            setDetails(QStringLiteral("-"));
            setIcon(0, embeddedImage(QStringLiteral("devicepassw")));
        } else {
            setDetails(QStringLiteral("?"));
        }
        m_lastError = error;
    }
    emit devicePropertiesUpdated(this);
}

// ---- view ----

CDeviceView::CDeviceView(QWidget *parent, const char *name, Qt::WindowFlags flags) : QTreeWidget(parent)
{
    if (name)
        setObjectName(QLatin1String(name));
    if (flags)
        setWindowFlags(flags);
    // The column order matches the indexes CDeviceViewItem writes: 0 name, 1 ID (the key findItem
    // compares), 2 address, 3 version, 4 board.
    setHeaderLabels({tr("Name"), tr("Serial #"), tr("IP Address"), tr("Version"), tr("Board")});
    setAllColumnsShowFocus(true);
    setRootIsDecorated(false);
    header()->setSortIndicatorShown(true);
    header()->setStretchLastSection(true);
    setColumnWidth(0, 110);
    setColumnWidth(1, 95);
    setColumnWidth(2, 90);
    setColumnWidth(3, 70);
    header()->setMinimumSectionSize(40);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { slotSelectionChanged(current); });
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item, int) { slotDoubleClicked(item); });
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int) { slotClicked(item); });
}

CDeviceViewItem *CDeviceView::findItem(const QString &antId) const
{
    // A linear scan that returns the first row whose column 1 equals the ID. Every top-level row
    // is taken to be a CDeviceViewItem, as addDevice creates them.
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->text(1) == antId)
            return static_cast<CDeviceViewItem *>(topLevelItem(i));
    return nullptr;
}

CDeviceViewItem *CDeviceView::selectedDevice() const
{
    return static_cast<CDeviceViewItem *>(currentItem());
}

CDeviceViewItem *CDeviceView::addDevice(const CKestrelDev &device)
{
    // A known ID refreshes the existing row rather than adding a duplicate, and that row's signal
    // is already connected.
    if (CDeviceViewItem *item = findItem(device.id())) {
        item->setDevice(device);
        return item;
    }
    auto *item = new CDeviceViewItem(this, device);
    connect(item, &CDeviceViewItem::devicePropertiesUpdated, this, &CDeviceView::slotDevicePropertiesUpdated);
    return item;
}

CKestrelDev *CDeviceView::removeDevice(const CKestrelDev &device)
{
    CDeviceViewItem *item = findItem(device.id());
    if (!item)
        return nullptr;
    // Listeners hear of the lost selection before the row goes, since the blocked signals below
    // would hide it.
    if (item == currentItem())
        emit selectionChanged(nullptr);
    // Taking the row out must not report a new current row in between.
    blockSignals(true);
    takeTopLevelItem(indexOfTopLevelItem(item));
    blockSignals(false);
    // The copy is taken before deleteWhenSafe, so the row's destructor finds none and the caller
    // receives it.
    CKestrelDev *copy = item->takeDevice();
    item->deleteWhenSafe();
    return copy;
}

QString CDeviceView::versionText(const QString &version)
{
    QString text = version;
    emit processUnknownVersion(text);
    return text;
}

void CDeviceView::slotSelectionChanged(QTreeWidgetItem *item)
{
    auto *device = static_cast<CDeviceViewItem *>(item);
    emit selectionChanged(device);
    // UniqueConnection keeps a row that becomes current again from being connected twice. Rows
    // stay connected after losing the selection, so slotSelectedDevicePropertiesUpdated filters by
    // the current item.
    if (device)
        connect(device, &CDeviceViewItem::devicePropertiesUpdated, this,
                &CDeviceView::slotSelectedDevicePropertiesUpdated, Qt::UniqueConnection);
}

void CDeviceView::slotDoubleClicked(QTreeWidgetItem *item)
{
    emit doubleClicked(static_cast<CDeviceViewItem *>(item));
}

void CDeviceView::slotClicked(QTreeWidgetItem *item)
{
    if (!item)
        emit selectionChanged(nullptr);
}

void CDeviceView::mousePressEvent(QMouseEvent *event)
{
    QTreeWidget::mousePressEvent(event);
    // A press on empty space, where no itemClicked arrives, tells listeners through slotClicked
    // that nothing is selected.
    if (!itemAt(event->pos()))
        slotClicked(nullptr);
}

void CDeviceView::slotDevicePropertiesUpdated(CDeviceViewItem *item)
{
    emit devicePropertiesUpdated(item);
}

void CDeviceView::slotSelectedDevicePropertiesUpdated(CDeviceViewItem *item)
{
    if (item == currentItem())
        emit selectionUpdated(item);
}
