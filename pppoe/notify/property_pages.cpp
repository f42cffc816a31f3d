// The General and Advanced pages.
#include "pppoe/notify/property_pages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Looked up by id in findDialogTemplate; the page constructors pass 1 and 2, so these captions
// become the General and Advanced page titles.
const DialogTemplate kTemplates[] = {
    {1, "常规", 220, 200},
    {2, "高级", 220, 200},
    {3, "PPPOE协议属性", 233, 270},
};

// Explanatory paragraphs placed above each group of controls through wrappedText: T1 to T3 on the
// General page, T4 and T5 on the Advanced page.
const char kTextT1[] = "当使用ICS时，客户可能会感到延迟或停滞，下面这个选项使协议检查并限制它发送到网络上的带有TCP "
                       "MSS的数据包，从而解决这个问题。";
const char kTextT2[] = "你可以设置收发数据时所使用的最大网络传输单元的大小。一般情况下你不需要更改这个设置。但如果你需要接收某"
                       "些VPN软件发过来的数据包，或处理某些网络问题时，你可能需要更改这个设置。更改设置后，需要重启计算机使设"
                       "置生效。";
const char kTextT3[] = "如果你需要在这个适配器上同时建立多个连接，你可以修改下面的值，然后重启计算机。";
const char kTextT4[] = "你可以让协议报告当前所用适配器的连接速率，也可以指定适配器的速率，比如你的ADSL "
                       "MODEM下行速率，但这种设置仅仅是装饰性的，没有实际意义。";
const char kTextT5[] = "你可以指定某种日志让协议写入您的系统，默认设置为所有日志。";

// Word wrap lets a long UTF-8 paragraph fit the page width instead of widening the page.
QLabel *wrappedText(const char *text, QWidget *parent)
{
    auto *label = new QLabel(QString::fromUtf8(text), parent);
    label->setWordWrap(true);
    return label;
}

// An empty title gives an untitled box that only draws a frame around the controls laid out in it.
QGroupBox *frame(const QString &title, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    return box;
}

} // namespace

// Linear search of the static table, so the returned pointer stays valid for the program's whole
// run.
const DialogTemplate *findDialogTemplate(int id)
{
    for (const DialogTemplate &t : kTemplates)
        if (t.id == id)
            return &t;
    return nullptr;
}

// ---- CUpDownControl

CUpDownControl::CUpDownControl(QLineEdit *buddy, QWidget *parent) : QWidget(parent), m_buddy(buddy)
{
    // No margins or spacing, so the two arrow buttons stack into one narrow control beside the
    // buddy field.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_up = new QToolButton(this);
    m_up->setArrowType(Qt::UpArrow);
    m_down = new QToolButton(this);
    m_down->setArrowType(Qt::DownArrow);
    // With auto-repeat, holding a button keeps emitting clicked, so each repeat calls step once
    // more.
    for (QToolButton *b : {m_up, m_down}) {
        b->setAutoRepeat(true);
        b->setFixedSize(16, 11);
        layout->addWidget(b);
    }
    connect(m_up, &QToolButton::clicked, this, [this] { step(+1); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
}

// Only stores the bounds; the buddy's text is not clamped until the next step. The range is 0 to
// 100 until this is called.
void CUpDownControl::setRange(DWORD low, DWORD high)
{
    m_low = low;
    m_high = high;
}

// Clamps the buddy's number into the range, then moves it one unit toward the sign of by. For
// example, with range 576 to 1492, the text "1500" clamps to 1492 and an up step leaves 1492,
// while empty text becomes 576 and an up step gives 577.
void CUpDownControl::step(int by)
{
    bool ok = false;
    qulonglong value = m_buddy->text().toULongLong(&ok);
    // Text that does not parse, including an empty field, counts as the low end.
    if (!ok || value < m_low)
        value = m_low;
    if (value > m_high)
        value = m_high;
    if (by > 0 && value < m_high)
        ++value;
    if (by < 0 && value > m_low)
        --value;
    // Setting the text fires the buddy's textChanged, so a step by the user makes the page emit
    // changed().
    m_buddy->setText(QString::number(value));
}

// ---- CPropertyPage

CPropertyPage::CPropertyPage(int templateId, CAdapterSettings *settings, QWidget *parent)
    : QWidget(parent), m_settings(settings)
{
    // An id with no template leaves the window title empty.
    if (const DialogTemplate *t = findDialogTemplate(templateId))
        setWindowTitle(QString::fromUtf8(t->caption));
}

// Controls are found by their object name, which is the dialog id in decimal; labels added with id
// 0 have no name and cannot be found this way.
QWidget *CPropertyPage::item(int id) const
{
    return findChild<QWidget *>(QString::number(id));
}

// False when the id is missing or names a control that is not a check box.
bool CPropertyPage::isChecked(int id) const
{
    auto *box = qobject_cast<QCheckBox *>(item(id));
    return box && box->isChecked();
}

// Trims and parses as unsigned. A missing field, empty text or a value above 32 bits all read as
// 0; for example "4294967296" gives 0.
DWORD CPropertyPage::number(int id) const
{
    auto *field = qobject_cast<QLineEdit *>(item(id));
    if (!field)
        return 0;
    bool ok = false;
    const qulonglong value = field->text().trimmed().toULongLong(&ok);
    return ok && value <= 0xFFFFFFFFull ? DWORD(value) : 0;
}

void CPropertyPage::setNumber(int id, DWORD value)
{
    // Ids that do not name a line edit are ignored.
    if (auto *field = qobject_cast<QLineEdit *>(item(id)))
        field->setText(QString::number(value));
}

void CPropertyPage::setSettings(CAdapterSettings *settings)
{
    // Refills at once; fill raises m_filling, so the refill emits no changed().
    m_settings = settings;
    fill();
}

QCheckBox *CPropertyPage::addCheck(int id, const QString &text)
{
    auto *box = new QCheckBox(text, this);
    box->setObjectName(QString::number(id));
    // clicked comes only from the user, not from setChecked. onClicked runs first so dependent
    // controls are updated before listeners hear changed().
    connect(box, &QCheckBox::clicked, this, [this, id] {
        onClicked(id);
        if (!m_filling)
            emit changed();
    });
    return box;
}

QLineEdit *CPropertyPage::addNumberField(int id)
{
    auto *field = new QLineEdit(this);
    field->setObjectName(QString::number(id));
    // Only digits, with empty text allowed, so number() sees either nothing or a run of digits,
    // which can still be too large.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    field->setMaximumWidth(80);
    // textChanged also fires on setText, so m_filling is what keeps fill from reporting changes;
    // setNumber calls made outside fill still emit changed().
    connect(field, &QLineEdit::textChanged, this, [this] {
        if (!m_filling)
            emit changed();
    });
    return field;
}

QLabel *CPropertyPage::addLabel(int id, const QString &text)
{
    auto *label = new QLabel(text, this);
    // Id 0 is for fixed captions that nothing needs to find again.
    if (id)
        label->setObjectName(QString::number(id));
    return label;
}

void CPropertyPage::enableItems(std::initializer_list<int> ids, bool on)
{
    // Ids with no control are skipped without error.
    for (int id : ids)
        if (QWidget *w = item(id))
            w->setEnabled(on);
}

void CPropertyPage::showItems(std::initializer_list<int> ids, bool on)
{
    for (int id : ids)
        if (QWidget *w = item(id))
            w->setVisible(on);
}

void CPropertyPage::selectAndFocus(int id)
{
    // Selecting the whole text means the user's typing replaces the old value.
    if (auto *field = qobject_cast<QLineEdit *>(item(id))) {
        field->selectAll();
        field->setFocus();
    }
}

// ---- CGeneralPage

CGeneralPage::CGeneralPage(CAdapterSettings *settings, QWidget *parent) : CPropertyPage(1, settings, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(wrappedText(kTextT1, this));
    layout->addWidget(addCheck(IDC_LIMIT_TCP_MSS, QString::fromUtf8("限制TCP MSS")));
    layout->addWidget(wrappedText(kTextT2, this));

    // Row 0 holds the check box across five columns; row 1 holds label, field, spin, current label
    // and current field, and the stretch in column 5 keeps them packed to the left.
    QGroupBox *mtuFrame = frame(QString(), this);
    auto *mtuGrid = new QGridLayout(mtuFrame);
    QCheckBox *overrideMtu = addCheck(IDC_OVERRIDE_MTU, QString::fromUtf8("设置最大传输单元（MTU）"));
    mtuGrid->addWidget(overrideMtu, 0, 0, 1, 5);
    QLabel *mtuLabel = addLabel(IDC_MTU_LABEL, QString::fromUtf8("最大传输单元(MTU):"));
    QLineEdit *mtu = addNumberField(IDC_MTU);
    auto *mtuSpin = new CUpDownControl(mtu, this);
    mtuSpin->setObjectName(QString::number(IDC_MTU_SPIN));
    mtuSpin->setAccessibleName(QStringLiteral("MTU Spin Control"));
    QLabel *mtuCurrentLabel = addLabel(IDC_MTU_CURRENT_LABEL, QString::fromUtf8("当前:"));
    QLineEdit *mtuCurrent = addNumberField(IDC_MTU_CURRENT);
    // Shows the value in effect, not an editable one.
    mtuCurrent->setReadOnly(true);
    mtuGrid->addWidget(mtuLabel, 1, 0);
    mtuGrid->addWidget(mtu, 1, 1);
    mtuGrid->addWidget(mtuSpin, 1, 2);
    mtuGrid->addWidget(mtuCurrentLabel, 1, 3);
    mtuGrid->addWidget(mtuCurrent, 1, 4);
    mtuGrid->setColumnStretch(5, 1);
    layout->addWidget(mtuFrame);

    layout->addWidget(wrappedText(kTextT3, this));
    auto *linesRow = new QHBoxLayout;
    linesRow->addWidget(addLabel(0, QString::fromUtf8("连接线数 :")));
    QLineEdit *lines = addNumberField(IDC_WAN_ENDPOINTS);
    linesRow->addWidget(lines);
    auto *linesSpin = new CUpDownControl(lines, this);
    linesSpin->setObjectName(QString::number(IDC_WAN_ENDPOINTS_SPIN));
    linesSpin->setAccessibleName(QStringLiteral("WanEndPoints Spin Control"));
    linesRow->addWidget(linesSpin);
    linesRow->addWidget(addLabel(IDC_WAN_ENDPOINTS_CURRENT_LABEL, QString::fromUtf8("当前:")));
    QLineEdit *linesCurrent = addNumberField(IDC_WAN_ENDPOINTS_CURRENT);
    linesCurrent->setReadOnly(true);
    linesRow->addWidget(linesCurrent);
    linesRow->addStretch(1);
    layout->addLayout(linesRow);
    layout->addStretch(1);

    // Starting state before any settings: MTU entry disabled and the "current" pairs hidden; fill
    // sets them from real values.
    enableItems({IDC_MTU_LABEL, IDC_MTU, IDC_MTU_SPIN}, false);
    showItems({IDC_MTU_CURRENT_LABEL, IDC_MTU_CURRENT, IDC_WAN_ENDPOINTS_CURRENT_LABEL, IDC_WAN_ENDPOINTS_CURRENT}, false);
    // With null settings the page keeps this starting state until setSettings supplies some.
    if (m_settings)
        fill();
}

void CGeneralPage::fill()
{
    if (!m_settings)
        return;
    const CAdapterSettings &s = *m_settings;
    m_filling = true;
    qobject_cast<QCheckBox *>(item(IDC_LIMIT_TCP_MSS))->setChecked(s.block.limitTcpMss != 0);

    // A configured MTU of 0 means no override, and the field then shows 1492.
    const bool overridden = s.configuredMtu != 0;
    qobject_cast<QCheckBox *>(item(IDC_OVERRIDE_MTU))->setChecked(overridden);
    enableItems({IDC_MTU_LABEL, IDC_MTU, IDC_MTU_SPIN}, overridden);
    setNumber(IDC_MTU, overridden ? s.configuredMtu : kDefaultMtu);
    // The same bounds that mtuFromPage applies when reading back: 576 to 1492.
    static_cast<CUpDownControl *>(item(IDC_MTU_SPIN))->setRange(kMinMtu, kDefaultMtu);
    // The "current" pair appears only when the configured value differs from the one in effect,
    // that is, while a restart is pending. For example, configured 1400 with block.mtu 0 shows the
    // pair with 1492.
    const bool mtuPending = s.configuredMtu != s.block.mtu;
    showItems({IDC_MTU_CURRENT_LABEL, IDC_MTU_CURRENT}, mtuPending);
    setNumber(IDC_MTU_CURRENT, s.block.mtu ? s.block.mtu : kDefaultMtu);

    setNumber(IDC_WAN_ENDPOINTS, s.configuredWanEndPoints);
    // The spin range 1 to 10 matches wanEndPointsFromPage's limits.
    static_cast<CUpDownControl *>(item(IDC_WAN_ENDPOINTS_SPIN))->setRange(1, kMaxWanEndPoints);
    const bool linesPending = s.configuredWanEndPoints != s.block.wanEndPoints;
    showItems({IDC_WAN_ENDPOINTS_CURRENT_LABEL, IDC_WAN_ENDPOINTS_CURRENT}, linesPending);
    setNumber(IDC_WAN_ENDPOINTS_CURRENT, s.block.wanEndPoints);
    m_filling = false;
}

void CGeneralPage::onClicked(int id)
{
    // Only the override box has dependent controls on this page.
    if (id != IDC_OVERRIDE_MTU)
        return;
    const bool on = isChecked(IDC_OVERRIDE_MTU);
    enableItems({IDC_MTU_LABEL, IDC_MTU, IDC_MTU_SPIN}, on);
    if (on)
        selectAndFocus(IDC_MTU);
}

void CGeneralPage::readBack(CAdapterSettings *settings) const
{
    // Writes the configured values and the TCP MSS flag only; the MTU and endpoint count in effect
    // in the block are left as they are.
    settings->block.limitTcpMss = isChecked(IDC_LIMIT_TCP_MSS) ? 1 : 0;
    // For example, override ticked and 1500 typed stores 0, 400 stores 576 and 1400 stores 1400;
    // override unticked stores 0.
    settings->configuredMtu = mtuFromPage(isChecked(IDC_OVERRIDE_MTU), number(IDC_MTU));
    settings->configuredWanEndPoints = wanEndPointsFromPage(number(IDC_WAN_ENDPOINTS));
}

// ---- CAdvancedPage

CAdvancedPage::CAdvancedPage(CAdapterSettings *settings, QWidget *parent) : CPropertyPage(2, settings, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(wrappedText(kTextT4, this));
    // Untitled frame grouping the link speed check box, its label and its field.
    QGroupBox *speedFrame = frame(QString(), this);
    auto *speedGrid = new QGridLayout(speedFrame);
    QCheckBox *setSpeed = addCheck(IDC_SET_LINK_SPEED, QString::fromUtf8("指定连接速率"));
    speedGrid->addWidget(setSpeed, 0, 0, 1, 2);
    speedGrid->addWidget(addLabel(IDC_LINK_SPEED_LABEL, QString::fromUtf8("连接速率(kbps):")), 1, 0);
    speedGrid->addWidget(addNumberField(IDC_LINK_SPEED), 1, 1);
    speedGrid->setColumnStretch(2, 1);
    layout->addWidget(speedFrame);
    layout->addWidget(wrappedText(kTextT5, this));
    QGroupBox *logFrame = frame(QString::fromUtf8("日志事件选项"), this);
    auto *logLayout = new QVBoxLayout(logFrame);
    logLayout->addWidget(addCheck(IDC_LOG_INFORMATIONAL, QString::fromUtf8("事件信息")));
    logLayout->addWidget(addCheck(IDC_LOG_WARNINGS, QString::fromUtf8("警告")));
    logLayout->addWidget(addCheck(IDC_LOG_ERRORS, QString::fromUtf8("错误")));
    layout->addWidget(logFrame);
    layout->addStretch(1);

    // Speed entry starts disabled until fill or a click ticks the box.
    enableItems({IDC_LINK_SPEED_LABEL, IDC_LINK_SPEED}, false);
    if (m_settings)
        fill();
}

void CAdvancedPage::fill()
{
    if (!m_settings)
        return;
    const TapiDeviceConfig &b = m_settings->block;
    m_filling = true;
    // A stored speed of 0 means the adapter's own, so the field then shows the speed the protocol
    // reports instead.
    const bool given = b.linkSpeed != 0;
    qobject_cast<QCheckBox *>(item(IDC_SET_LINK_SPEED))->setChecked(given);
    enableItems({IDC_LINK_SPEED_LABEL, IDC_LINK_SPEED}, given);
    // Block speeds are in 100 bit/s units, so dividing by 10 gives kbit/s; for example 1000 shows
    // as 100.
    setNumber(IDC_LINK_SPEED, (given ? b.linkSpeed : b.currentLinkSpeed) / 10);
    // Each logging bit drives one check box.
    qobject_cast<QCheckBox *>(item(IDC_LOG_INFORMATIONAL))->setChecked(b.eventLogging & kLogInformational);
    qobject_cast<QCheckBox *>(item(IDC_LOG_WARNINGS))->setChecked(b.eventLogging & kLogWarnings);
    qobject_cast<QCheckBox *>(item(IDC_LOG_ERRORS))->setChecked(b.eventLogging & kLogErrors);
    m_filling = false;
}

void CAdvancedPage::onClicked(int id)
{
    // Without settings there is no speed to show, so the click only changes the box.
    if (id != IDC_SET_LINK_SPEED || !m_settings)
        return;
    const bool on = isChecked(IDC_SET_LINK_SPEED);
    enableItems({IDC_LINK_SPEED_LABEL, IDC_LINK_SPEED}, on);
    // Ticking shows the stored speed, which may be 0 when none was set; unticking shows the
    // reported one. This setNumber runs outside fill, so it emits changed() as well.
    setNumber(IDC_LINK_SPEED, (on ? m_settings->block.linkSpeed : m_settings->block.currentLinkSpeed) / 10);
    if (on)
        selectAndFocus(IDC_LINK_SPEED);
}

void CAdvancedPage::readBack(CAdapterSettings *settings) const
{
    // For example, 256 kbit/s typed with the box ticked stores 2560; with the box unticked, 0 is
    // stored.
    settings->block.linkSpeed = linkSpeedFromPage(isChecked(IDC_SET_LINK_SPEED), number(IDC_LINK_SPEED));
    settings->block.eventLogging = eventLoggingFromPage(isChecked(IDC_LOG_INFORMATIONAL),
                                                        isChecked(IDC_LOG_WARNINGS), isChecked(IDC_LOG_ERRORS));
}
