#pragma once
// The welcome page: a greeting, and the version when this is a pre-release.
#include "lib/widgets/comwidgets/wizard.h"

class QLabel;

class CPageWelcome : public CWizardPageWelcome
{
    Q_OBJECT
public:
    explicit CPageWelcome(QWidget *parent = nullptr, const char *name = nullptr);

    QLabel *labelContinue;
    QLabel *labelPrerelease;
    QLabel *PixmapLabel1;

public slots:
    virtual void languageChange();
};

class CPageWelcomeImpl : public CPageWelcome
{
    Q_OBJECT
public:
    explicit CPageWelcomeImpl(QWidget *parent = nullptr, const char *name = nullptr);

    void setBitmap(const QPixmap &image);

public slots:
    // The configuration's "default" keeps the page's own text.
    void setTitle(const QString &title) override;
    void setSubTitle(const QString &subTitle) override;
};
