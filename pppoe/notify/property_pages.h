#pragma once
// The General and Advanced property pages of an adapter's PPP over Ethernet
// settings. Each control carries its dialog id as object name, so the
// pages and their users find controls the way dialog code does (item(id)).
// A page fills itself from the settings it is given and reads the user's
// values back into settings; every user edit emits changed().
#include "pppoe/notify/tapi_device_config.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

// Control ids of the pages.
enum : int {
    IDC_LIMIT_TCP_MSS = 4113,
    IDC_OVERRIDE_MTU = 4129,
    IDC_MTU_LABEL = 4130,
    IDC_MTU = 4131,
    IDC_MTU_SPIN = 4132,
    IDC_MTU_CURRENT_LABEL = 4133,
    IDC_MTU_CURRENT = 4134,
    IDC_WAN_ENDPOINTS = 4145,
    IDC_WAN_ENDPOINTS_SPIN = 4146,
    IDC_WAN_ENDPOINTS_CURRENT_LABEL = 4147,
    IDC_WAN_ENDPOINTS_CURRENT = 4148,
    IDC_SET_LINK_SPEED = 8209,
    IDC_LINK_SPEED_LABEL = 8210,
    IDC_LINK_SPEED = 8211,
    IDC_LOG_INFORMATIONAL = 8225,
    IDC_LOG_WARNINGS = 8226,
    IDC_LOG_ERRORS = 8227,
};

// Dialog templates of this module: 1 General page, 2 Advanced page,
// 3 the stand-alone sheet. Null for any other id.
struct DialogTemplate
{
    int id;
    const char *caption;
    int width, height; // dialog units
};
const DialogTemplate *findDialogTemplate(int id);

// An up-down control: steps the number in its buddy field within a range.
class CUpDownControl : public QWidget
{
    Q_OBJECT
public:
    CUpDownControl(QLineEdit *buddy, QWidget *parent);
    void setRange(DWORD low, DWORD high);
    DWORD low() const { return m_low; }
    DWORD high() const { return m_high; }
    void step(int by);

private:
    QLineEdit *m_buddy;
    QToolButton *m_up, *m_down;
    DWORD m_low = 0, m_high = 100;
};

class CPropertyPage : public QWidget
{
    Q_OBJECT
public:
    // The control with this dialog id (null when the page has none).
    QWidget *item(int id) const;
    bool isChecked(int id) const;
    // The number in a field: unsigned; anything else reads 0.
    DWORD number(int id) const;
    void setNumber(int id, DWORD value);

    // Shows settings; the page keeps the pointer for the commands that
    // put values back (it must outlive the page or be set anew).
    void setSettings(CAdapterSettings *settings);
    virtual void fill() = 0;
    virtual void readBack(CAdapterSettings *settings) const = 0;

signals:
    void changed();

protected:
    CPropertyPage(int templateId, CAdapterSettings *settings, QWidget *parent);
    // Dialog-style reactions: a click on a button, an edit of a field.
    virtual void onClicked(int id) { Q_UNUSED(id); }
    QCheckBox *addCheck(int id, const QString &text);
    QLineEdit *addNumberField(int id);
    QLabel *addLabel(int id, const QString &text);
    void enableItems(std::initializer_list<int> ids, bool on);
    void showItems(std::initializer_list<int> ids, bool on);
    void selectAndFocus(int id);

    CAdapterSettings *m_settings;
    bool m_filling = false;
};

class CGeneralPage : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CGeneralPage(CAdapterSettings *settings, QWidget *parent = nullptr);
    void fill() override;
    void readBack(CAdapterSettings *settings) const override;

protected:
    void onClicked(int id) override;
};

class CAdvancedPage : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CAdvancedPage(CAdapterSettings *settings, QWidget *parent = nullptr);
    void fill() override;
    void readBack(CAdapterSettings *settings) const override;

protected:
    void onClicked(int id) override;
};
