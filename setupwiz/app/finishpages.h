#pragma once
// The pages that end a wizard run or stop it with an explanation: success
// (204), success with PC settings to make by hand (221), restart (213),
// configuration error (217) and the general message page (216).
#include <string>

#include "setupwiz/app/wizarddlg.h"

namespace setupwiz {

class CWizApp;

// The page forms and their English texts; idempotent.
void RegisterFinishPageForms();

// The settings the user must make by hand: "unable:" and the PC settings
// the wizard could not apply, or "todo:  " and the router settings the PC
// must match. Empty without an active router.
std::string BuildIpConfigText(CWizApp &app);

class CPageFinish : public CWizardPage
{
    Q_OBJECT

public:
    explicit CPageFinish(CWizApp &app);
    void SetDevice(const std::string &address, const std::string &name);
    void SetRunAtEnd(const std::string &command) { m_runAtEnd = command; }
    void OnSetActive() override;
    bool OnWizardFinish() override;

protected:
    bool OnInitDialog() override;

private:
    CWizApp &m_app;
    bool m_openBrowser = true;
    bool m_shortcut = true;
    std::string m_address;
    std::string m_name;
    std::string m_runAtEnd;
    bool m_givenByCaller = false;
};

class CPageFinishError : public CWizardPage
{
    Q_OBJECT

public:
    CPageFinishError(CWizApp &app, bool buildText);
    void SetIpConfigText(const std::string &text) { m_text = text; }
    const std::string &GetIpConfigText() const { return m_text; }
    void SetDevice(const std::string &address, const std::string &name);
    void SetRunAtEnd(const std::string &command) { m_runAtEnd = command; }
    void OnSetActive() override;
    bool OnWizardFinish() override;

protected:
    bool OnInitDialog() override;

private:
    CWizApp &m_app;
    bool m_shortcut = false;
    bool m_openNetwork = true;
    std::string m_text;
    std::string m_address;
    std::string m_name;
    std::string m_runAtEnd;
};

class CPageReboot : public CWizardPage
{
    Q_OBJECT

public:
    explicit CPageReboot(CWizApp &app);
    void OnSetActive() override;

protected:
    bool OnInitDialog() override;

private:
    CWizApp &m_app;
};

class CPageError : public CWizardPage
{
    Q_OBJECT

public:
    CPageError(CWizApp &app, UINT titleId, UINT subtitleId);
    void SetError(const std::string &text);
    void SetDetails(const std::string &text);
    void SetFooter(const std::string &text);
    void SetFooter(UINT stringId) { SetFooter(LoadLocalString(stringId)); }
    void OnSetActive() override;

protected:
    bool OnInitDialog() override;

private:
    void Update();

    CWizApp &m_app;
    UINT m_titleId;
    UINT m_subtitleId;
    std::string m_error;
    std::string m_details;
    std::string m_footer;
};

class CPageMessage : public CWizardPage
{
    Q_OBJECT

public:
    CPageMessage(UINT titleId, UINT textId);
    void SetBody(UINT titleId, UINT textId);
    // index 0 to 2.
    void SetItem(int index, UINT stringId);
    void SetFooter(UINT stringId);
    void OnSetActive() override;

protected:
    bool OnInitDialog() override;

private:
    void Update();

    UINT m_titleId;
    UINT m_textId;
    UINT m_bodyTitleId = 0;
    UINT m_bodyTextId = 0;
    UINT m_items[3] = {0, 0, 0};
    std::string m_footer;
};

} // namespace setupwiz
