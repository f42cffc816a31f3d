#pragma once
// The save page: the router stores its configuration ("config save" over
// MDAP) under a three-second progress bar, then the wizard moves on by
// itself: to the completion page when the save succeeded in time, else to
// the failed page, from which Back saves again.
#include "lib/business/kestreldev.h"
#include "lib/widgets/comwidgets/wizard.h"

#include <QTimer>

class QLabel;
class QProgressBar;
class CMyWizard;

class CPageSave : public CWizardPageInterior
{
    Q_OBJECT
public:
    explicit CPageSave(QWidget *parent = nullptr, const char *name = nullptr);

    QProgressBar *progressSave;
    QLabel *TextLabel2;

public slots:
    virtual void setActive();
    virtual void killActive();
    virtual void languageChange();
};

class CPageSaveImpl : public CPageSave
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 3000;
    static constexpr int kTickMs = 250;

    explicit CPageSaveImpl(CMyWizard *wizard, const char *name = nullptr);

    bool isDone() const { return m_done; }
    bool isSuccess() const { return m_success; }

public slots:
    void setActive() override;
    void killActive() override;
    void progressTimeout();
    void finishedTimeout();
    void slotActionFinished(CKestrelDev::Action action, const QString &text, const QByteArray &bytes);
    void slotActionFailed(CKestrelDev::Action action, CKestrelDev::Error error, const QString &text);

private:
    QTimer m_progressTimer;
    QTimer m_finishedTimer;
    CMyWizard *m_wizard;
    bool m_done = false;
    bool m_success = false;
    quint16 m_elapsed = 0;
};

class CPageFailed : public CWizardPageInterior
{
    Q_OBJECT
public:
    explicit CPageFailed(QWidget *parent = nullptr, const char *name = nullptr);

    QLabel *PixmapLabel1;
    QLabel *TextLabel1;
    QLabel *TextLabel2;

public slots:
    virtual void languageChange();
};

class CPageFailedImpl : public CPageFailed
{
    Q_OBJECT
public:
    explicit CPageFailedImpl(QWidget *parent = nullptr, const char *name = nullptr);
};

class CPageCompletion : public CWizardPageCompletion
{
    Q_OBJECT
public:
    explicit CPageCompletion(QWidget *parent = nullptr, const char *name = nullptr);

    QLabel *labelContinue;

public slots:
    virtual void setActive();
    virtual void languageChange();
};
