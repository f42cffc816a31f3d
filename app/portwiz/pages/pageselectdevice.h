#pragma once
// The router choice: the routers on the LAN, kept up to date by a finder of
// the page's own; Next (or a double click) goes on with the chosen router
// once it has accepted a log-in. CDevAuthHandler runs that log-in and asks
// the user for a user name and password, at most three times.
#include "lib/business/kestreldevfinder.h"
#include "lib/kernel/winkernel/cobject.h"
#include "lib/widgets/comwidgets/wizard.h"

#include <QPointer>
#include <QTimer>

#include <memory>

class QLabel;
class CDeviceView;
class CDeviceViewItem;
class CMyWizard;

class CDevAuthHandler : public CObject
{
    Q_OBJECT
public:
    static constexpr int kAttempts = 3;

    CDevAuthHandler(QWidget *parent, CKestrelDev *device);
    ~CDevAuthHandler() override;

    void authenticate();
    int attempts() const { return m_attempts; }

signals:
    void authenticated();
    void authenticationFailed();
    void authenticationCanceled();

private slots:
    void slotActionFinished(CKestrelDev::Action action, const QString &text, const QByteArray &bytes);
    void slotActionFailed(CKestrelDev::Action action, CKestrelDev::Error error, const QString &text);
    void retryTimeout();

private:
    void end();

    CKestrelDev *m_device;
    quint8 m_attempts = 0;
    QPointer<QWidget> m_parent;
    QTimer m_retryTimer;
};

class CPageSelectDevice : public CWizardPageInterior
{
    Q_OBJECT
public:
    explicit CPageSelectDevice(QWidget *parent = nullptr, const char *name = nullptr);

    QLabel *TextLabel3;
    CDeviceView *deviceView;

public slots:
    virtual void setActive();
    virtual void killActive();
    virtual void wizardBack();
    virtual void wizardNext();
    virtual void btnDetails_clicked();
    virtual void slotAuthenticationFailed();
    virtual void slotAuthenticated();
    virtual void languageChange();

protected:
    void setColumns();
};

class CPageSelectDeviceImpl : public CPageSelectDevice
{
    Q_OBJECT
public:
    explicit CPageSelectDeviceImpl(CMyWizard *wizard, const char *name = nullptr);
    ~CPageSelectDeviceImpl() override;

    bool validateNext() override;
    CKestrelDevFinder &finder() { return *m_finder; }
    // The router of the current row; null without one.
    CKestrelDev *currentDevice() const;

public slots:
    void setActive() override;
    void killActive() override;
    void wizardBack() override;
    void wizardNext() override;
    void slotAuthenticated() override;
    void slotAuthenticationFailed() override;
    void deviceView_selectionChanged(CDeviceViewItem *item);
    void deviceView_doubleClicked(CDeviceViewItem *item);
    void slotProcessUnknownVersion(QString &version);
    void slotFinderDeviceFound(const CKestrelDev &device);
    void slotFinderDeviceDied(const CKestrelDev &device);
    void pageNextTimeout();

private:
    void connectView();
    void updateNext();
    void tryNext();
    void startAuthentication();

    CMyWizard *m_wizard;
    std::unique_ptr<CKestrelDevFinder> m_finder;
    QTimer m_nextTimer;
    bool m_authenticating = false;
    QPointer<CDevAuthHandler> m_authHandler;
};
