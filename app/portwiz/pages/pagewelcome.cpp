/*
 * Greets the user with a side picture, a large icon, the logo and a "continue" line. A bold label
 * shows the program's version, and only for a pre-release. CPageWelcomeImpl decides whether that
 * label shows, and filters out a title or subtitle given as "default".
 */
#include "app/portwiz/pages/pagewelcome.h"

#include "app/portwiz/pages/formutil.h"
#include "lib/framework/application.h"
#include "lib/widgets/comwidgets/images.h"

#include <QLabel>

CPageWelcome::CPageWelcome(QWidget *parent, const char *name) : CWizardPageWelcome(parent, name ? name : "CPageWelcome")
{
    setPixmap(embeddedImage(QStringLiteral("portwizleftwizard.png")));
    setPixmapIcon(embeddedImage(QStringLiteral("portwizbigicon.png")));
    labelContinue = placed(new QLabel(this), "labelContinue", 183, 120, 300, 20);
    labelPrerelease = placed(new QLabel(this), "labelPrerelease", 230, 150, 195, 20);
    // Bold 12-point text sets the pre-release line apart from the other labels.
    QFont font(QStringLiteral("Ms Sans Serif"), 12);
    font.setBold(true);
    labelPrerelease->setFont(font);
    PixmapLabel1 = placed(new QLabel(this), "PixmapLabel1", 180, 169, 310, 150);
    // The logo is drawn at 310 by 150 pixels, the label's own size, so it is shown unscaled.
    PixmapLabel1->setScaledContents(false);
    PixmapLabel1->setPixmap(embeddedImage(QStringLiteral("kestrellogo.png")));
    languageChange();
}

void CPageWelcome::languageChange()
{
    // The qualified calls bypass CPageWelcomeImpl's filters and always set the page's own texts.
    CWizardPageWelcome::setTitle(tr("Welcome to the Kestrel NAT Manager "));
    CWizardPageWelcome::setSubTitle(tr("This wizard will guide you to configure the NATsettings of the Kestrel."));
    labelContinue->setText(tr("To continue, click Next."));
    labelPrerelease->setText(tr("<dummy>"));
}

CPageWelcomeImpl::CPageWelcomeImpl(QWidget *parent, const char *name) : CPageWelcome(parent, name)
{
    CApplication *app = CApplication::instance();
    // Without an application instance, the pre-release label stays hidden.
    if (app && app->isPrerelease()) {
        labelPrerelease->setText(tr("Prerelease: R") + app->versionText());
        labelPrerelease->show();
    } else {
        labelPrerelease->hide();
    }
}

void CPageWelcomeImpl::setTitle(const QString &title)
{
    // The text "default" leaves the current title in place.
    if (title != QLatin1String("default"))
        CPageWelcome::setTitle(title);
}

void CPageWelcomeImpl::setSubTitle(const QString &subTitle)
{
    if (subTitle != QLatin1String("default"))
        CPageWelcome::setSubTitle(subTitle);
}

void CPageWelcomeImpl::setBitmap(const QPixmap &image)
{
    // Replaces the logo picture.
    PixmapLabel1->setPixmap(image);
}
