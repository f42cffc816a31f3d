/*
 * Builds the licence page and fills it. The text comes from a per-language file in the resource
 * folder or, failing that, from the built-in resource. The page hides itself when the settings
 * already hold the running version as accepted. Pressing Next writes that version under
 * acceptanceKey, which is the value the constructor's check reads on the next start.
 */
#include "app/portwiz/pages/pagelicense.h"

#include "app/portwiz/pages/formutil.h"
#include "lib/framework/application.h"
#include "lib/framework/language.h"
#include "lib/framework/settings.h"

#include <QFile>
#include <QLabel>
#include <QTextBrowser>

// The built-in texts live in the pages' library; its resources are
// registered on first use.
static void initPortwizResources()
{
    // Q_INIT_RESOURCE has to be expanded outside any namespace, so it sits in a file-level
    // function rather than inline in licenseText.
    Q_INIT_RESOURCE(portwiz);
}

CPageLicense::CPageLicense(QWidget *parent, const char *name) : CWizardPageInterior(parent, name ? name : "CPageLicense")
{
    setPixmap(QPixmap());
    // Next and Cancel act as the Yes and No answers to the question shown in TextLabel3.
    setTextButtonNext(tr("&Yes"));
    setTextButtonCancel(tr("&No"));
    editLicense = placed(new QTextBrowser(this), "editLicense", 15, 90, 471, 191);
    TextLabel1 = placed(new QLabel(this), "TextLabel1", 15, 70, 470, 16);
    TextLabel3 = placed(new QLabel(this), "TextLabel3", 15, 285, 470, 40);
    TextLabel3->setWordWrap(true);
    TextLabel3->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    connect(this, &CWizardPage::wizardNext, this, &CPageLicense::wizardNext);
    connect(this, &CWizardPage::setActive, this, &CPageLicense::setActive);
    languageChange();
}

void CPageLicense::wizardNext() {}
void CPageLicense::setActive() {}

void CPageLicense::languageChange()
{
    setTitle(tr("Software License Agreement for Kestrel"));
    setSubTitle(QString());
    TextLabel1->setText(tr("Press the Page Down key to see the rest of the agreement."));
    TextLabel3->setText(tr("Do you accept all terms of the preceding License Agreement? If you choose No, the setup "
                           "will close. To run the application, you must accept this agreement."));
}

CPageLicenseImpl::CPageLicenseImpl(QWidget *parent, const char *name) : CPageLicense(parent, name)
{
    QPalette palette = editLicense->palette();
    // The text area takes the page's window colour as its base, so it reads as part of the page
    // rather than as an input field.
    palette.setColor(QPalette::Base, this->palette().color(QPalette::Window));
    editLicense->setPalette(palette);
    CApplication *app = CApplication::instance();
    editLicense->setPlainText(licenseText(app ? app->resourceDir() : QString(), app ? app->language() : QString()));
    // The page is hidden only when the stored value equals the running version text. A new
    // version, or no application object, shows the page again.
    if (app && CSettings().readEntry(acceptanceKey()) == app->versionText())
        setAppropriate(false);
}

QString CPageLicenseImpl::acceptanceKey()
{
    CApplication *app = CApplication::instance();
    // Without an application object, or with an empty settings key, the fixed prefix is used.
    const QString prefix = app && !app->settingsKey.isEmpty() ? app->settingsKey : QStringLiteral("/Kestrel/PortWiz/");
    return prefix + QStringLiteral("LicenseAccepted");
}

QString CPageLicenseImpl::licenseText(const QString &resourceDir, const QString &language)
{
    QString text;
    // Only a language code names the file.
    if (language != QLatin1String("en") && isLanguageCode(language)) {
        // For language "de" this opens the file ending in _de.txt inside resourceDir, and its
        // bytes are read as Latin-1.
        QFile file(resourceDir + QStringLiteral("/ferrandLicense_") + language + QStringLiteral(".txt"));
        if (file.open(QIODevice::ReadOnly))
            text = QString::fromLatin1(file.readAll());
    }
    // A missing, unreadable or empty file ends up here, and so does English, which never looks for
    // a file.
    if (text.isEmpty()) {
        // The function-local static runs the registration once, on the first fallback only.
        static const bool registered = (initPortwizResources(), true);
        (void)registered;
        QFile builtIn(QStringLiteral(":/ferrandLicense_en.txt"));
        // If even the built-in text cannot be opened, an empty string is returned.
        if (builtIn.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(builtIn.readAll());
    }
    return text;
}

void CPageLicenseImpl::setActive()
{
    // With focus in the browser, Page Down scrolls the agreement, as TextLabel1 tells the user.
    editLicense->setFocus();
}

void CPageLicenseImpl::wizardNext()
{
    CApplication *app = CApplication::instance();
    // Records the running version under the key. With no application object nothing is stored, so
    // the page shows again next time.
    if (app)
        CSettings().writeEntry(false, acceptanceKey(), app->versionText());
}
