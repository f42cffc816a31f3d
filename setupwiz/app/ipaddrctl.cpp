/*
 * Implements the segmented IPv4 control. CIPAddrCtl lays out four CIPAddrEdit fields with painted
 * dots and a line-edit frame; each field filters its own keys and hands Tab, Enter and Escape back
 * to the control. When a field gets its third digit, FieldCompleted runs CheckOctet. On failure,
 * Refuse writes the corrected value, focuses the field and queues ShowMessage. Validate runs the
 * same check over all four fields in order. The range and loopback texts are shared by every
 * control in the process and are read or replaced under one mutex.
 */
#include "setupwiz/app/ipaddrctl.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMutex>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>

#include "setupwiz/util/localized.h"

namespace setupwiz {

namespace {

// One lock guards both message texts, which SetRangeMessage and SetLoopbackMessage can replace
// while a control is reading them.
QMutex g_messageLock;
QString g_rangeMessage = QStringLiteral("%d is not a valid entry. Please specify a value between %d and %d.");
QString g_loopbackMessage =
    QStringLiteral("IP addresses starting with 127 are not valid because they are reserved for loopback addresses.");

// With the default text, value 300, low 0 and high 255 give "300 is not a valid entry. Please
// specify a value between 0 and 255." Only the first three "%d" are replaced; any further "%" is
// copied unchanged.
QString RangeMessage(int value, int low, int high)
{
    QMutexLocker guard(&g_messageLock);
    // The numbers go in for each "%d" in turn; the text is never a format.
    QString out;
    const int numbers[] = {value, low, high};
    int next = 0;
    for (int i = 0; i < g_rangeMessage.size(); ++i) {
        if (g_rangeMessage[i] == QLatin1Char('%') && i + 1 < g_rangeMessage.size() &&
            g_rangeMessage[i + 1] == QLatin1Char('d') && next < 3) {
            out += QString::number(numbers[next++]);
            ++i;
        } else {
            out += g_rangeMessage[i];
        }
    }
    return out;
}

QString LoopbackMessage()
{
    QMutexLocker guard(&g_messageLock);
    return g_loopbackMessage;
}

void ReplaceMessage(QString &target, UINT stringId)
{
    // The string is loaded outside the lock, and an empty result leaves the old text in place.
    const std::string text = LoadLocalString(stringId);
    if (text.empty())
        return;
    QMutexLocker guard(&g_messageLock);
    target = QString::fromStdString(text);
}

// The number a field shows for a value it is given: as it is, so that a
// value above 255 is refused by the check, within the three digits a field
// holds.
QString FieldNumber(long value)
{
    // For example, 300 shows as "300" and is then refused with a range message, while -1 or 1000
    // show as "999".
    if (value < 0 || value > 999)
        value = 999;
    return QString::number(value);
}

} // namespace

void SetIPAddrRangeMessage(UINT stringId) { ReplaceMessage(g_rangeMessage, stringId); }
void SetIPAddrLoopbackMessage(UINT stringId) { ReplaceMessage(g_loopbackMessage, stringId); }
void CIPAddrCtl::SetRangeMessage(UINT stringId) { SetIPAddrRangeMessage(stringId); }
void CIPAddrCtl::SetLoopbackMessage(UINT stringId) { SetIPAddrLoopbackMessage(stringId); }

// ---- CIPAddrEdit ----

CIPAddrEdit::CIPAddrEdit(CIPAddrCtl *control, int position)
    : QLineEdit(control), m_control(control), m_position(position)
{
    // The object name is the field's position, 1 to 4.
    setObjectName(QString::number(position));
    setMaxLength(3);
    // Pasted text obeys the same rule as typed text: digits only.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this));
    setAlignment(Qt::AlignCenter);
    setFrame(false);
    // The control is the tab stop; its fields are reached by typing and clicks.
    setFocusPolicy(Qt::ClickFocus);
}

// Returning true tells Qt the focus move is handled; TabOut chooses the target outside the
// control.
bool CIPAddrEdit::focusNextPrevChild(bool next)
{
    m_control->TabOut(next);
    return true;
}

void CIPAddrEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const QString text = event->text();
    // Both tests require no selection, so a selected field is edited rather than left by the arrow
    // or Backspace keys.
    const bool atStart = cursorPosition() == 0 && !hasSelectedText();
    const bool atEnd = cursorPosition() == this->text().size() && !hasSelectedText();

    switch (key) {
    case Qt::Key_Tab:
        m_control->TabOut(true);
        return;
    case Qt::Key_Backtab:
        m_control->TabOut(false);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_control->PressDefaultButton();
        return;
    case Qt::Key_Escape:
        m_control->CancelOuterDialog();
        return;
    // Right at the end of a field enters the next field with the cursor at its start. Left and
    // Backspace at the start enter the previous field with the cursor at its end, and that
    // Backspace deletes nothing.
    case Qt::Key_Right:
        if (atEnd && m_position < 4) {
            m_control->FocusField(m_position + 1, false);
            return;
        }
        break;
    case Qt::Key_Left:
        if (atStart && m_position > 1) {
            m_control->FocusField(m_position - 1, false, true);
            return;
        }
        break;
    case Qt::Key_Backspace:
        if (atStart && m_position > 1) {
            m_control->FocusField(m_position - 1, false, true);
            return;
        }
        break;
    // "." and space are always swallowed. They move to the next field, selected, only when this
    // field has text and is not the fourth.
    case Qt::Key_Period:
    case Qt::Key_Space:
        if (!this->text().isEmpty() && m_position < 4)
            m_control->FocusField(m_position + 1, true);
        return;
    default:
        break;
    }

    const bool printable = !text.isEmpty() && text[0].isPrint();
    // Any other printable non-digit beeps and is dropped.
    if (printable && !text[0].isDigit()) {
        QApplication::beep();
        return;
    }
    const bool digitOrControl = printable || key == Qt::Key_Backspace || key == Qt::Key_Delete;
    // In a read-only field digits are dropped, while navigation and control keys still reach
    // QLineEdit.
    if (printable && isReadOnly())
        return;
    QLineEdit::keyPressEvent(event);
    // The third typed digit completes the field: typing "192" checks it and moves on to field 2.
    // Deleting keys never trigger the check.
    if (digitOrControl && printable && this->text().size() == 3)
        m_control->FieldCompleted(m_position);
}

// ---- CIPAddrCtl ----

CIPAddrCtl::CIPAddrCtl(unsigned style, int controlId, QWidget *parent)
    : QWidget(parent), m_noCheck(style & IPS_NOCHECK), m_host(style & IPS_HOST), m_mask(style & IPS_MASK),
      m_blankAllowed(style & IPS_BLANK), m_controlId(controlId)
{
    setObjectName(QString::number(controlId));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
    setAutoFillBackground(true);
    // Room for the edit frame around the fields.
    const int frame = QWidget::style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    setContentsMargins(frame, 0, frame, 0);
    for (int i = 0; i < 4; ++i) {
        auto *field = new CIPAddrEdit(this, i + 1);
        m_fields[size_t(i)] = field;
        // Every field change, including those made by SetText, emits IPN_CHANGE with the control's
        // id, so one SetText can raise up to four.
        connect(field, &QLineEdit::textChanged, this, [this] { emit notification(m_controlId, IPN_CHANGE); });
    }
    // Watching application-wide focus changes lets the control report focus for itself and its
    // four fields as one unit.
    connect(qApp, &QApplication::focusChanged, this, &CIPAddrCtl::OnFocusChanged);
    // The minimum width fits the longest address in the current font, plus 16 pixels.
    setMinimumSize(fontMetrics().horizontalAdvance(QStringLiteral("000.000.000.000")) + 16,
                   fontMetrics().height() + 6);
}

CIPAddrCtl *CIPAddrCtl::Create(unsigned style, const QRect &rect, QWidget *parent, int controlId)
{
    auto *control = new CIPAddrCtl(style, controlId, parent);
    control->setGeometry(rect);
    control->show();
    return control;
}

void CIPAddrCtl::resizeEvent(QResizeEvent *)
{
    // Each field gets a quarter of the width left after the three dots. For example, 160 pixels
    // with 4-pixel dots gives (160 − 12) / 4 = 37, fields at offsets 0, 41, 82 and 123, and the
    // leftover pixel unused on the right.
    const int dot = fontMetrics().horizontalAdvance(QLatin1Char('.'));
    const int edge = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QRect client = contentsRect();
    const int width = (client.width() - 3 * dot) / 4;
    int x = client.left();
    for (int i = 0; i < 4; ++i) {
        // Fields are inset by the frame width at top and bottom, so the frame drawn by paintEvent
        // stays visible.
        m_fields[size_t(i)]->setGeometry(x, client.top() + edge, width, client.height() - 2 * edge);
        x += width;
        if (i < 3) {
            m_dots[size_t(i)] = QRect(x, client.top(), dot, client.height());
            x += dot;
        }
    }
}

void CIPAddrCtl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Disabled and read-only controls paint the button colour, which SetReadOnly also gives the
    // fields, so the whole control looks alike.
    const bool grey = !isEnabled() || m_readOnly;
    painter.fillRect(rect(), palette().color(grey ? QPalette::Button : QPalette::Base));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    for (const QRect &dot : m_dots)
        painter.drawText(dot.adjusted(0, 0, 0, -3), Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("."));
    // The frame is drawn last, on top of the background and the dots.
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    style()->drawPrimitive(QStyle::PE_FrameLineEdit, &frame, &painter, this);
}

void CIPAddrCtl::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The control is the tab stop, so focus given to it goes on to the first field with its text
    // selected.
    FocusField(1, true);
}

void CIPAddrCtl::changeEvent(QEvent *event)
{
    // A change of font or enabled state is passed on to the fields, and the control repaints its
    // dots.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange) {
        for (auto *field : m_fields) {
            field->setFont(font());
            field->show();
        }
        update();
    }
    QWidget::changeEvent(event);
}

bool CIPAddrCtl::IsOwn(const QWidget *widget) const
{
    return widget == this || std::find(m_fields.begin(), m_fields.end(), widget) != m_fields.end();
}

void CIPAddrCtl::OnFocusChanged(QWidget *old, QWidget *now)
{
    // Moving between the fields, or between the control and a field, emits nothing; only entering
    // or leaving the group does.
    const bool wasOwn = old && IsOwn(old);
    const bool isOwn = now && IsOwn(now);
    if (wasOwn && !isOwn)
        emit notification(m_controlId, IPN_KILLFOCUS);
    else if (!wasOwn && isOwn)
        emit notification(m_controlId, IPN_SETFOCUS);
}

void CIPAddrCtl::FocusField(int position, bool select, bool atEnd)
{
    CIPAddrEdit *field = Field(position);
    field->setFocus(Qt::OtherFocusReason);
    if (select)
        field->selectAll();
    else
        field->setCursorPosition(atEnd ? field->text().size() : 0);
}

std::string CIPAddrCtl::GetText() const
{
    QStringList parts;
    if (m_fields[0]->text().isEmpty()) {
        for (auto *field : m_fields)
            parts << field->text();
    } else {
        for (auto *field : m_fields)
            parts << QString::number(field->text().toUInt());
    }
    const QString text = parts.join(QLatin1Char('.'));
    return text == QLatin1String("...") ? std::string() : text.toStdString();
}

void CIPAddrCtl::SetText(const std::string &text)
{
    if (text.empty()) {
        for (auto *field : m_fields)
            field->clear();
        return;
    }
    std::string rest = text;
    // The first three fields take the numbers before the first three dots. A missing dot gives 0
    // and leaves the rest for the last field, so "10.1" gives 10.0.0.1. Non-numeric text reads as
    // 0.
    for (int i = 0; i < 3; ++i) {
        const size_t dot = rest.find('.');
        long value = 0;
        if (dot != std::string::npos) {
            value = std::atol(rest.substr(0, dot).c_str());
            rest = rest.substr(dot + 1);
        }
        m_fields[size_t(i)]->setText(FieldNumber(value));
    }
    m_fields[3]->setText(FieldNumber(std::atol(rest.c_str())));
}

void CIPAddrCtl::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    QPalette fieldPalette = palette();
    if (readOnly)
        fieldPalette.setColor(QPalette::Base, fieldPalette.color(QPalette::Button));
    for (auto *field : m_fields) {
        field->setReadOnly(readOnly);
        field->setPalette(fieldPalette);
    }
    update();
}

void CIPAddrCtl::SetMode(int mode)
{
    // Modes only switch checks on; no mode switches them off, and other values do nothing.
    if (mode == 1)
        m_host = true;
    else if (mode == 2)
        m_mask = true;
}

bool CIPAddrCtl::CheckOctet(int position, bool &blankAllowed, QString &message, QString &corrected) const
{
    const QString text = Field(position)->text();
    if (blankAllowed && text.isEmpty())
        return true;
    // An empty field that is not allowed to stay blank reads as 0.
    const int n = text.toInt();
    auto refuse = [&](int low, int high) {
        message = RangeMessage(n, low, high);
        // The correction is the nearest bound. For example, 300 in field 2 becomes 255, and 0 in
        // field 1 of a host address becomes 1.
        corrected = QString::number(n < low ? low : high);
        return false;
    };
    // Host addresses allow 1–223 in the first octet, except 127, which is corrected to 128, and
    // 1–254 in the last. The middle octets use the general range.
    if (m_host && (position == 1 || position == 4)) {
        blankAllowed = false;
        if (position == 1) {
            if (n == 127) {
                message = LoopbackMessage();
                corrected = QStringLiteral("128");
                return false;
            }
            return (n >= 1 && n <= 223) ? true : refuse(1, 223);
        }
        return (n >= 1 && n <= 254) ? true : refuse(1, 254);
    }
    // For masks, only the first octet has its own range, 240–255.
    if (m_mask && position == 1) {
        blankAllowed = false;
        return (n >= 240 && n <= 255) ? true : refuse(240, 255);
    }
    // A good general octet keeps the blank allowance, so a later field may still stay empty. Host
    // or mask checks, and any failure, end the allowance.
    if (n >= 0 && n <= 255)
        return true;
    blankAllowed = false;
    return refuse(0, 255);
}

void CIPAddrCtl::Refuse(int position, const QString &message, const QString &corrected)
{
    CIPAddrEdit *field = Field(position);
    field->setText(corrected);
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    // The message is queued so that its box opens after the current key or focus event has
    // finished.
    QMetaObject::invokeMethod(this, "ShowMessage", Qt::QueuedConnection, Q_ARG(QString, message));
}

void CIPAddrCtl::FieldCompleted(int position)
{
    // With checks off, a full field still moves the cursor on.
    if (!m_noCheck) {
        bool blankAllowed = false;
        QString message, corrected;
        if (!CheckOctet(position, blankAllowed, message, corrected)) {
            Refuse(position, message, corrected);
            return;
        }
    }
    if (position < 4)
        FocusField(position + 1, true);
}

bool CIPAddrCtl::Validate()
{
    // The allowance starts from the IPS_BLANK style, so with IPS_BLANK four empty fields pass
    // every check.
    bool blankAllowed = m_blankAllowed;
    for (int position = 1; position <= 4; ++position) {
        QString message, corrected;
        if (!CheckOctet(position, blankAllowed, message, corrected)) {
            Refuse(position, message, corrected);
            return false;
        }
    }
    return true;
}

void CIPAddrCtl::ShowMessage(const QString &text)
{
    MessageBoxText(text.toStdString(), MB_OK | MB_ICONEXCLAMATION);
}

void CIPAddrCtl::TabOut(bool forward)
{
    // The next tab stop of the dialog that is not part of this control.
    QWidget *candidate = this;
    // The walk stops after 1000 steps or when it comes back to the control, so a chain with no
    // other tab stop leaves focus where it is.
    for (int guard = 0; guard < 1000; ++guard) {
        candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == this)
            return;
        // The walk skips the control's own fields and any widget that cannot take tab focus, is
        // hidden or is disabled.
        if (IsOwn(candidate) || !(candidate->focusPolicy() & Qt::TabFocus) || !candidate->isVisibleTo(window()) ||
            !candidate->isEnabled())
            continue;
        candidate->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return;
    }
}

static QDialog *EnclosingDialog(QWidget *widget)
{
    // The search starts at the parent, so a dialog is never its own enclosing dialog; this lets
    // callers step outward one dialog at a time.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *dialog = qobject_cast<QDialog *>(w))
            return dialog;
    return nullptr;
}

void CIPAddrCtl::PressDefaultButton()
{
    // Dialogs are searched from the innermost outward. The first enabled default button that
    // belongs directly to the dialog being searched, not to a nested one, is clicked.
    for (QDialog *dialog = EnclosingDialog(this); dialog; dialog = EnclosingDialog(dialog)) {
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->isDefault() && button->isEnabled() && EnclosingDialog(button) == dialog) {
                button->click();
                return;
            }
        }
    }
}

void CIPAddrCtl::CancelOuterDialog()
{
    // The nearest dialog is skipped and the one around it is rejected; with only one enclosing
    // dialog, nothing happens.
    QDialog *inner = EnclosingDialog(this);
    if (QDialog *outer = EnclosingDialog(inner))
        outer->reject();
}

} // namespace setupwiz
