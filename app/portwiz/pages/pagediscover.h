#pragma once
// The discovery page: searches the LAN for Kestrel routers for at least
// three and at most ten seconds under a progress bar, then moves on by
// itself; boot-loader devices are not counted. The not-found page follows
// when nothing answered.
#include "lib/business/kestreldevfinder.h"
#include "lib/widgets/comwidgets/wizard.h"

#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class CMyWizard;

class CPageDiscover : public CWizardPageInterior
{
    Q_OBJECT
public:
    explicit CPageDiscover(QWidget *parent = nullptr, const char *name = nullptr);

    QProgressBar *progressDiscover;
    QLabel *TextLabel2;
    QLabel *TextLabel1;

public slots:
    virtual void setActive();
    virtual void killActive();
    virtual void wizardBack();
    virtual void languageChange();
};

class CPageDiscoverImpl : public CPageDiscover
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 250;
    static constexpr int kSteps = 40;     // ten seconds
    static constexpr int kMinimumSeconds = 3;

    explicit CPageDiscoverImpl(CMyWizard *wizard, const char *name = nullptr);
    ~CPageDiscoverImpl() override;

    QList<CKestrelDev *> foundDevices() const;
    CKestrelDevFinder &finder() { return *m_finder; }

public slots:
    void setActive() override;
    void killActive() override;
    void slotFinderDeviceFound(const CKestrelDev &device);
    void slotFinderDeviceDied(const CKestrelDev &device);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    int m_counter = 0;
    int m_timerId = 0;
    std::unique_ptr<CKestrelDevFinder> m_finder;
    CMyWizard *m_wizard;
    int m_minimumSeconds = kMinimumSeconds;
    std::vector<std::unique_ptr<CKestrelDev>> m_found;
};

class CPageNotFound : public CWizardPageInterior
{
    Q_OBJECT
public:
    explicit CPageNotFound(QWidget *parent = nullptr, const char *name = nullptr);

    QLabel *PixmapLabel1;
    QLabel *TextLabel2;
    QLabel *TextLabel5;
    QLabel *TextLabel1;

public slots:
    virtual void wizardBack();
    virtual void languageChange();
};

class CPageNotFoundImpl : public CPageNotFound
{
    Q_OBJECT
public:
    explicit CPageNotFoundImpl(QWidget *parent = nullptr, const char *name = nullptr);
};
