#pragma once
// The licence page: the agreement in the program's language (a file beside
// the program, else the built-in English text), "&Yes" to go on and "&No"
// to leave. Once accepted for this program version it is not shown again.
#include "lib/widgets/comwidgets/wizard.h"

class QLabel;
class QTextBrowser;

class CPageLicense : public CWizardPageInterior
{
    Q_OBJECT
public:
    explicit CPageLicense(QWidget *parent = nullptr, const char *name = nullptr);

    QTextBrowser *editLicense;
    QLabel *TextLabel1;
    QLabel *TextLabel3;

public slots:
    virtual void wizardNext();
    virtual void setActive();
    virtual void languageChange();
};

class CPageLicenseImpl : public CPageLicense
{
    Q_OBJECT
public:
    explicit CPageLicenseImpl(QWidget *parent = nullptr, const char *name = nullptr);

    // The licence text for a language: the file ferrandLicense_<code>.txt of
    // the resource folder, else the built-in English text.
    static QString licenseText(const QString &resourceDir, const QString &language);
    // The settings key under which the accepted version is kept.
    static QString acceptanceKey();

public slots:
    void setActive() override;
    void wizardNext() override;

private:
    QString m_text1, m_text2; // kept empty
};
