#pragma once
// CIPAddrCtl: the wizard's edit control for a dotted IPv4 address or mask.
//
// Four small octet fields (CIPAddrEdit) behave as one field: each octet is
// checked while it is typed (with the rules of host addresses and masks
// when the style asks), "." and the space bar move on, the arrows and
// backspace cross the dots. The control reports focus and change as an edit
// control does: notification(id, IPN_SETFOCUS / IPN_KILLFOCUS / IPN_CHANGE).
// A failed check shows its message after the event that caused it (queued),
// through the wizard's message-box service.
#include <QLineEdit>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>
#include <string>

#include "platform/win32/windef.h"

namespace setupwiz {

class CIPAddrCtl;

class CIPAddrEdit : public QLineEdit
{
    Q_OBJECT

public:
    CIPAddrEdit(CIPAddrCtl *control, int position);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Tab and Shift+Tab leave the control for the dialog's next tab stop.
    bool focusNextPrevChild(bool next) override;

private:
    CIPAddrCtl *m_control; // borrowed: the control owns its fields
    int m_position;        // 1 to 4
};

class CIPAddrCtl : public QWidget
{
    Q_OBJECT

public:
    // Style bits of the templates.
    static constexpr unsigned IPS_NOCHECK = 0x1;
    static constexpr unsigned IPS_HOST = 0x2;  // address fields
    static constexpr unsigned IPS_MASK = 0x4;  // mask fields
    static constexpr unsigned IPS_BLANK = 0x8; // may stay empty (DNS servers)
    // Notification codes.
    static constexpr int IPN_SETFOCUS = 0x100;
    static constexpr int IPN_KILLFOCUS = 0x200;
    static constexpr int IPN_CHANGE = 0x300;

    CIPAddrCtl(unsigned style, int controlId, QWidget *parent = nullptr);
    // Creates the control at a place of a page (the run-time fields).
    static CIPAddrCtl *Create(unsigned style, const QRect &rect, QWidget *parent, int controlId);

    // ---- What the pages send (messages 0x400 to 0x405) ----
    // The dotted address; "" when every field is empty.
    std::string GetText() const;
    // Fills the fields from a dotted text; "" clears them.
    void SetText(const std::string &text);
    void SetReadOnly(bool readOnly);
    // Checks all four octets; at the first failure focuses that field, shows
    // the message and answers false.
    bool Validate();
    // 1: host-address checks, 2: mask checks.
    void SetMode(int mode);
    // Shows the text with an exclamation icon (the control posts it to itself).
    Q_INVOKABLE void ShowMessage(const QString &text);

    int GetControlId() const { return m_controlId; }
    CIPAddrEdit *Field(int position) const { return m_fields[size_t(position - 1)]; }
    bool IsReadOnly() const { return m_readOnly; }

    // The process-wide message texts, from the wizard's strings; a missing
    // string keeps the text before.
    static void SetRangeMessage(UINT stringId);
    static void SetLoopbackMessage(UINT stringId);

signals:
    void notification(int controlId, int code);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class CIPAddrEdit;

    // One octet; on failure the message and the field's corrected text.
    // The blank allowance is carried from field to field.
    bool CheckOctet(int position, bool &blankAllowed, QString &message, QString &corrected) const;
    // Focuses and selects the field, posts the message.
    void Refuse(int position, const QString &message, const QString &corrected);
    void FocusField(int position, bool select, bool atEnd = false);
    void FieldCompleted(int position);
    bool IsOwn(const QWidget *widget) const;
    void OnFocusChanged(QWidget *old, QWidget *now);
    void TabOut(bool forward);
    void PressDefaultButton();
    void CancelOuterDialog();

    std::array<CIPAddrEdit *, 4> m_fields{};
    std::array<QRect, 3> m_dots;
    bool m_readOnly = false;
    bool m_noCheck;
    bool m_host;
    bool m_mask;
    bool m_blankAllowed;
    int m_controlId;
};

void SetIPAddrRangeMessage(UINT stringId);
void SetIPAddrLoopbackMessage(UINT stringId);

} // namespace setupwiz
