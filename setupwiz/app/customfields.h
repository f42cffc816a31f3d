#pragma once
// The custom fields pages: one page per "grp" or "radiogrp" declaration of
// the current profile, showing up to four of the group's variables as
// controls chosen by type, validating the entries and writing them into the
// current profile.
//
// The application keeps what was entered as CCustomField records; the page's
// own field (with its controls) is a CCustomFieldCtl.
#include <QPointer>
#include <array>
#include <string>
#include <vector>

#include "setupwiz/app/wizarddlg.h"
#include "setupwiz/profile/command.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace setupwiz {

class CIPAddrCtl;
class CProfile;
struct CCustomField;

constexpr UINT IDD_CUSTOM_FIELDS = 230;

// Registers the page form and the strings of its messages (idempotent).
void RegisterCustomFieldForms();

class CCustomFieldCtl
{
public:
    CCustomFieldCtl() = default;
    // A copy takes the values and ids, never the controls or the placeholder.
    CCustomFieldCtl(const CCustomFieldCtl &other);
    CCustomFieldCtl &operator=(const CCustomFieldCtl &other);

    void Init(const CEnvDef &def, const CEnvDef &group, int slot, const std::string &value, bool radioPage);
    // Creates and fills the controls in the page (nothing for a free slot).
    void Create(QWidget *page, const CProfile *profile);
    void CopyValue(const CCustomFieldCtl &other);

    bool IsUsed() const { return m_placeholderId >= 0; }
    int GetType() const { return m_def.GetType(); }
    const CEnvDef &GetDef() const { return m_def; }
    std::string GetDisplayName() const;
    std::string GetGroupDisplayName() const;
    std::string GetVarName() const;
    std::string GetValue() const;
    std::string GetDisplayValue() const;
    void SetText(const std::string &text);
    // The control that data exchange and focus use.
    QWidget *GetControl() const;
    CCustomField GetRecord() const;

    int m_index = 0;
    std::string m_value;
    const CCustomFieldCtl *m_chosen = nullptr;

private:
    friend class CPageCustomFields;

    CEnvDef m_def{std::string()};
    CEnvDef m_group{std::string()};
    bool m_radioPage = false;
    int m_nameId = 0;
    int m_descId = 0;
    int m_placeholderId = -1;
    int m_radioId = 0;
    QPointer<QLineEdit> m_edit;
    QPointer<CIPAddrCtl> m_ipControl;
    QPointer<QComboBox> m_combo;
    QPointer<QCheckBox> m_check;
    std::vector<QPointer<QRadioButton>> m_radios;
    QPointer<QLabel> m_label;
};

class CPageCustomFields : public CWizardPage
{
    Q_OBJECT

public:
    explicit CPageCustomFields(const CEnvDef &group);

    // Places the group's variables of the current profile; done when the
    // page is first built unless called before.
    void InitFields();
    void OnSetActive() override;
    int OnWizardNext() override;

    const CCustomFieldCtl &Field(int slot) const { return m_fields[size_t(slot)]; }
    bool IsLegacyRouter() const { return m_legacy; }

protected:
    bool OnInitDialog() override;

private:
    bool IsRadioPage() const { return m_group.GetType() == VarTypeRadioGrp; }
    // Saves and checks the entries; false (message shown, control focused) on
    // the first refusal.
    bool SaveFields();
    bool CheckText(CCustomFieldCtl &field, const std::string &text);
    bool Fail(CCustomFieldCtl &field, UINT message, UINT style = 0x30);
    std::string LinkedValue(const CCustomFieldCtl &field, bool *found) const;

    std::array<CCustomFieldCtl, 4> m_fields;
    CEnvDef m_group;
    bool m_initialised = false;
    bool m_legacy = false;
};

} // namespace setupwiz
