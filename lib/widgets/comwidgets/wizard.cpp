/*
 * Runs a page-by-page wizard: CWizard keeps its pages in a QStackedWidget and in a list, shows one
 * at a time, and rebuilds its button row from the current page's flags. A page keeps its state in
 * CWizardPagePrivate, and its flag setters call back into the wizard's updateButtons. Next, Back
 * and Finish pass through the page's validate hooks and signals and through the wizard's
 * overridable nextPage, aboutToShowPage and queryClose. A page that is deleted or leaves the stack
 * drops out of the list through a ChildRemoved filter. Three page layouts are built by hand: an
 * interior page with a white header strip, and welcome and completion pages with a side picture.
 */
#include "lib/widgets/comwidgets/wizard.h"

#include "lib/widgets/comwidgets/images.h"

#include <QApplication>
#include <QBoxLayout>
#include <QChildEvent>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>

namespace {
// Writes a message in the form of a failed assertion but only warns; callers return right after
// it.
void assertWarning(const char *what, const char *file, int line)
{
    qWarning("ASSERT: \"%s\" in %s (%d)", what, file, line);
}
} // namespace

// ---- page ----

class CWizardPagePrivate
{
public:
    // A QPointer, so it turns null once the wizard is destroyed, and the flag setters and pageNext
    // then leave the wizard alone.
    QPointer<CWizard> wizard;
    // These layout widgets stay null on a bare CWizardPage, whose setters then only store values.
    QFrame *headerFrame = nullptr;
    QLabel *labelTitle = nullptr;
    QLabel *labelSubTitle = nullptr;
    QLabel *labelImage = nullptr;
    QLabel *labelIcon = nullptr;
    QString title, subTitle;
    QPixmap pixmap, pixmapIcon;
    QString textButtonBack, textButtonNext, textButtonCancel;
    // All flags are false on a bare page; each layout subclass switches on its own set.
    bool enabledBack = false, enabledNext = false, enabledFinish = false, enabledHelp = false, appropriate = false,
         enabledCancel = false;
};

CWizardPage::CWizardPage(QWidget *parent, const char *name, Qt::WindowFlags flags)
    : QWidget(parent, flags), d(std::make_unique<CWizardPagePrivate>())
{
    if (name)
        setObjectName(QLatin1String(name));
    setMinimumSize(500, 330);
    // The wizard is found only through the constructor's parent. A page made under another parent
    // and added later has none, so its flag setters refresh no buttons and pageNext only warns.
    d->wizard = qobject_cast<CWizard *>(parent);
}

CWizardPage::~CWizardPage() = default;

CWizard *CWizardPage::wizard() const { return d->wizard; }
QString CWizardPage::title() const { return d->title; }
QString CWizardPage::subTitle() const { return d->subTitle; }
QPixmap CWizardPage::pixmap() const { return d->pixmap; }
QString CWizardPage::textButtonBack() const { return d->textButtonBack; }
QString CWizardPage::textButtonNext() const { return d->textButtonNext; }
QString CWizardPage::textButtonCancel() const { return d->textButtonCancel; }
void CWizardPage::setTextButtonBack(const QString &text) { d->textButtonBack = text; }
void CWizardPage::setTextButtonNext(const QString &text) { d->textButtonNext = text; }
void CWizardPage::setTextButtonCancel(const QString &text) { d->textButtonCancel = text; }
bool CWizardPage::enabledBack() const { return d->enabledBack; }
bool CWizardPage::enabledNext() const { return d->enabledNext; }
bool CWizardPage::enabledFinish() const { return d->enabledFinish; }
bool CWizardPage::enabledHelp() const { return d->enabledHelp; }
bool CWizardPage::enabledCancel() const { return d->enabledCancel; }
bool CWizardPage::appropriate() const { return d->appropriate; }
QLabel *CWizardPage::titleLabel() const { return d->labelTitle; }
QLabel *CWizardPage::subTitleLabel() const { return d->labelSubTitle; }
QLabel *CWizardPage::imageLabel() const { return d->labelImage; }

// Each generated setter stores its flag and, when the page knows its wizard, brings the button row
// up to date at once.
#define KESTREL_PAGE_FLAG(setter, member)                                                                              \
    void CWizardPage::setter(bool on)                                                                                  \
    {                                                                                                                  \
        d->member = on;                                                                                                \
        if (d->wizard)                                                                                                 \
            d->wizard->updateButtons();                                                                                \
    }
KESTREL_PAGE_FLAG(setEnabledBack, enabledBack)
KESTREL_PAGE_FLAG(setEnabledNext, enabledNext)
KESTREL_PAGE_FLAG(setEnabledFinish, enabledFinish)
KESTREL_PAGE_FLAG(setEnabledHelp, enabledHelp)
KESTREL_PAGE_FLAG(setEnabledCancel, enabledCancel)
#undef KESTREL_PAGE_FLAG

void CWizardPage::setAppropriate(bool on) { d->appropriate = on; }

void CWizardPage::setTitle(const QString &title)
{
    d->title = title;
    if (d->labelTitle)
        d->labelTitle->setText(title);
}

void CWizardPage::setSubTitle(const QString &subTitle)
{
    d->subTitle = subTitle;
    if (d->labelSubTitle)
        d->labelSubTitle->setText(subTitle);
}

void CWizardPage::setPixmap(const QPixmap &image)
{
    d->pixmap = image;
    if (!d->labelImage)
        return;
    d->labelImage->setPixmap(image);
    // A null image hides the label rather than leaving an empty box.
    d->labelImage->setVisible(!image.isNull());
}

// By default these hooks let every move through; a page overrides them to hold itself.
bool CWizardPage::validateNext() { return true; }
bool CWizardPage::validateBack() { return true; }
bool CWizardPage::validateFinish() { return true; }

void CWizardPage::pageNext()
{
    if (!d->wizard) {
        assertWarning("wizard()", __FILE__, __LINE__);
        return;
    }
    // Takes the same path as a click on Next, so validation and signals apply.
    d->wizard->slotNext();
}

void CWizardPage::pageBack()
{
    if (!d->wizard) {
        assertWarning("wizard()", __FILE__, __LINE__);
        return;
    }
    d->wizard->slotBack();
}

// ---- layouts ----

namespace {
// Height of the white header strip, applied at construction and again on every resize.
const int kHeaderHeight = 60;
}

CWizardPageInterior::CWizardPageInterior(QWidget *parent, const char *name, Qt::WindowFlags flags)
    : CWizardPage(parent, name, flags)
{
    // An interior page starts appropriate, with Back, Next and Cancel enabled; Finish and Help
    // stay off.
    d->enabledBack = d->enabledNext = d->appropriate = d->enabledCancel = true;
    d->headerFrame = new QFrame(this);
    d->headerFrame->setObjectName(QStringLiteral("headerFrame"));
    d->headerFrame->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    d->headerFrame->setLineWidth(0);
    d->headerFrame->setAutoFillBackground(true);
    QPalette white = d->headerFrame->palette();
    white.setColor(QPalette::Window, Qt::white);
    d->headerFrame->setPalette(white);
    // The header is placed by hand, not by a layout, so resizeEvent repeats this geometry to
    // follow the page's width.
    d->headerFrame->setGeometry(0, 0, width(), kHeaderHeight);

    auto *row = new QHBoxLayout(d->headerFrame);
    row->setContentsMargins(0, 0, 6, 0);
    row->setSpacing(0);
    auto *titleFrame = new QFrame(d->headerFrame);
    titleFrame->setMinimumSize(100, kHeaderHeight);
    auto *column = new QVBoxLayout(titleFrame);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(0);
    d->labelTitle = new QLabel(titleFrame);
    d->labelTitle->setObjectName(QStringLiteral("labelTitle"));
    d->labelTitle->setFixedHeight(20);
    QFont bold = d->labelTitle->font();
    bold.setBold(true);
    d->labelTitle->setFont(bold);
    d->labelTitle->setIndent(5);
    d->labelTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A long title is cut at the image, never pushes the image out.
    d->labelTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(d->labelTitle);
    auto *subRow = new QHBoxLayout;
    subRow->addSpacing(20);
    d->labelSubTitle = new QLabel(titleFrame);
    d->labelSubTitle->setObjectName(QStringLiteral("labelSubTitle"));
    d->labelSubTitle->setFixedHeight(35);
    d->labelSubTitle->setWordWrap(true);
    d->labelSubTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    d->labelSubTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    subRow->addWidget(d->labelSubTitle);
    column->addLayout(subRow);
    row->addWidget(titleFrame, 1);
    d->labelImage = new QLabel(d->headerFrame);
    d->labelImage->setObjectName(QStringLiteral("labelImage"));
    d->labelImage->setAlignment(Qt::AlignCenter);
    // Keeps a column at least 56 pixels wide for the image.
    d->labelImage->setMinimumWidth(56);
    row->addWidget(d->labelImage);

    // Placeholder texts that stay until the page's owner sets its own.
    setTitle(tr("Sample Header Title"));
    setSubTitle(tr("Sample header subtitle will help a user complete a certain task in the Sample Wizard by "
                   "clarifying the task in some way."));
    setPixmap(embeddedImage(QStringLiteral("res/wizardicon.png")));
}

void CWizardPageInterior::resizeEvent(QResizeEvent *event)
{
    CWizardPage::resizeEvent(event);
    // Stretches the header across the new width.
    d->headerFrame->setGeometry(0, 0, width(), kHeaderHeight);
}

CWizardPageWelcome::CWizardPageWelcome(QWidget *parent, const char *name, Qt::WindowFlags flags)
    : CWizardPage(parent, name, flags)
{
    // A welcome page has no Back, and Finish and Help are off.
    d->enabledNext = d->appropriate = d->enabledCancel = true;
    d->labelImage = new QLabel(this);
    d->labelImage->setObjectName(QStringLiteral("labelImage"));
    d->labelImage->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // The side picture runs the page's full height, however tall the wizard.
    d->labelImage->setScaledContents(true);
    d->headerFrame = new QFrame(this);
    d->headerFrame->setObjectName(QStringLiteral("headerFrame"));
    d->headerFrame->setAutoFillBackground(true);
    QPalette white = d->headerFrame->palette();
    white.setColor(QPalette::Window, Qt::white);
    d->headerFrame->setPalette(white);
    // Capped at 100 pixels, the height resizeEvent gives the header.
    d->headerFrame->setMaximumHeight(100);
    auto *row = new QHBoxLayout(d->headerFrame);
    row->setContentsMargins(11, 11, 11, 11);
    row->setSpacing(6);
    auto *column = new QVBoxLayout;
    d->labelTitle = new QLabel(d->headerFrame);
    d->labelTitle->setObjectName(QStringLiteral("labelTitle"));
    QFont big = d->labelTitle->font();
    big.setPointSize(13);
    big.setBold(true);
    d->labelTitle->setFont(big);
    d->labelTitle->setWordWrap(true);
    d->labelTitle->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    column->addWidget(d->labelTitle);
    d->labelSubTitle = new QLabel(d->headerFrame);
    d->labelSubTitle->setObjectName(QStringLiteral("labelSubTitle"));
    d->labelSubTitle->setWordWrap(true);
    d->labelSubTitle->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    column->addWidget(d->labelSubTitle);
    row->addLayout(column, 1);
    d->labelIcon = new QLabel(d->headerFrame);
    d->labelIcon->setObjectName(QStringLiteral("labelIcon"));
    d->labelIcon->setScaledContents(true);
    d->labelIcon->setFixedSize(48, 48);
    row->addWidget(d->labelIcon, 0, Qt::AlignTop);

    setTitle(tr("Welcome to the Sample Setup Wizard"));
    setSubTitle(tr("This wizard will guide you through the installation/configuration of the Sample product."));
    setPixmap(embeddedImage(QStringLiteral("res/wizardwelcome.png")));
    setPixmapIcon(embeddedImage(QStringLiteral("res/wizardicon.png")));
}

QPixmap CWizardPageWelcome::pixmapIcon() const { return d->pixmapIcon; }
QLabel *CWizardPageWelcome::iconLabel() const { return d->labelIcon; }

void CWizardPageWelcome::setPixmap(const QPixmap &image)
{
    CWizardPage::setPixmap(image);
    d->labelImage->setGeometry(0, 0, image.width(), qMax(height(), image.height()));
    // A null event runs only the geometry part, placing the picture and header for the new image's
    // width.
    resizeEvent(nullptr);
}

void CWizardPageWelcome::setPixmapIcon(const QPixmap &image)
{
    d->pixmapIcon = image;
    d->labelIcon->setPixmap(image);
    d->labelIcon->setVisible(!image.isNull());
}

void CWizardPageWelcome::resizeEvent(QResizeEvent *event)
{
    if (event)
        CWizardPage::resizeEvent(event);
    // With a picture 164 pixels wide on a 500-pixel page, the picture takes 0 to 164 and the
    // header starts at x 174, 326 wide. With no picture the header starts at 10.
    const int side = d->pixmap.isNull() ? 0 : d->pixmap.width();
    d->labelImage->setGeometry(0, 0, side, height());
    // qMax keeps the width from going negative on a page narrower than the picture.
    d->headerFrame->setGeometry(side + 10, 0, qMax(0, width() - side - 10), 100);
}

CWizardPageCompletion::CWizardPageCompletion(QWidget *parent, const char *name, Qt::WindowFlags flags)
    : CWizardPageWelcome(parent, name, flags)
{
    // A completion page enables everything but Help, Finish included.
    d->enabledBack = d->enabledNext = d->enabledFinish = d->appropriate = d->enabledCancel = true;
    setTitle(tr("Completing the Sample Setup Wizard"));
    setSubTitle(tr("You have successfull completed the Sample Wizard."));
}

// ---- wizard ----

class CWizardPrivate
{
public:
    CWizard *wizard = nullptr;
    QVBoxLayout *topLayout = nullptr;
    // Null until the first page is shown, or after the shown page left the list with none
    // remaining.
    CWizardPage *current = nullptr;
    QStackedWidget *stack = nullptr;
    // The order Next and Back walk; it matches the stack's indexes, as addPage appends to both.
    QList<CWizardPage *> pages;
    bool layoutPending = true;
    QPushButton *backButton = nullptr, *nextButton = nullptr, *finishButton = nullptr, *cancelButton = nullptr,
                *helpButton = nullptr;
    QFrame *separator = nullptr;
    QShortcut *accelBack = nullptr, *accelNext = nullptr;
    QLabel *logoLabel = nullptr;
    // Wizard-wide button texts; a page's non-empty texts override them while that page is current.
    QString backText, nextText, finishText, cancelText, helpText;
    // Mirrors the current page's enabledCancel; closeEvent reads it.
    bool closeEnabled = true;
    // Set only while slotFinish closes, so a page with Cancel off can still close through Finish.
    bool finishing = false;
};

// No maximize button and the fixed-size hint, so CWidget freezes the size when the wizard is
// shown.
CWizard::CWizard(QWidget *parent, const char *name)
    : CWidget(parent, name,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      d(std::make_unique<CWizardPrivate>())
{
    d->wizard = this;
    d->stack = new QStackedWidget(this);
    d->stack->setObjectName(QStringLiteral("qt_widgetstack"));
    d->backText = tr("< &Back");
    d->nextText = tr("&Next >");
    d->finishText = tr("&Finish");
    d->cancelText = tr("&Cancel");
    d->helpText = tr("&Help");
    auto button = [this](const QString &text, const char *objectName) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(objectName));
        b->setMinimumSize(80, 25);
        b->setAutoDefault(true);
        return b;
    };
    d->backButton = button(d->backText, "backButton");
    d->nextButton = button(d->nextText, "nextButton");
    d->finishButton = button(d->finishText, "finishButton");
    d->cancelButton = button(d->cancelText, "cancelButton");
    d->helpButton = button(d->helpText, "helpButton");
    // Next starts as the default button; updateButtons moves the default with the page's flags.
    d->nextButton->setDefault(true);
    connect(d->nextButton, &QPushButton::clicked, this, &CWizard::slotNext);
    connect(d->finishButton, &QPushButton::clicked, this, &CWizard::slotFinish);
    connect(d->backButton, &QPushButton::clicked, this, &CWizard::slotBack);
    // Cancel goes through close, so closeEvent's checks and queryClose apply to it.
    connect(d->cancelButton, &QPushButton::clicked, this, &QWidget::close);
    connect(d->helpButton, &QPushButton::clicked, this, &CWizard::slotHelp);
    d->logoLabel = new QLabel(this);
    d->logoLabel->setObjectName(QStringLiteral("logoLabel"));
    d->logoLabel->setAlignment(Qt::AlignCenter);
    d->logoLabel->setPixmap(embeddedImage(QStringLiteral("res/ferrandLogo.png")));
    // Through this filter the wizard hears ChildRemoved from the stack when a page is deleted or
    // reparented.
    d->stack->installEventFilter(this);
    // Alt+Left and Alt+Right; showPage and updateButtons enable them together with Back and Next.
    d->accelBack = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this, this, &CWizard::slotBack);
    d->accelNext = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), this, this, &CWizard::slotNext);
}

CWizard::~CWizard()
{
    // Removed first, so no ChildRemoved event from the stack reaches the wizard while it is being
    // destroyed.
    d->stack->removeEventFilter(this);
}

QPushButton *CWizard::backButton() const { return d->backButton; }
QPushButton *CWizard::nextButton() const { return d->nextButton; }
QPushButton *CWizard::finishButton() const { return d->finishButton; }
QPushButton *CWizard::cancelButton() const { return d->cancelButton; }
QPushButton *CWizard::helpButton() const { return d->helpButton; }
bool CWizard::isCloseEnabled() const { return d->closeEnabled; }
int CWizard::pageCount() const { return d->pages.size(); }
// An out-of-range index gives null, so page(0) on an empty wizard is null.
CWizardPage *CWizard::page(int index) const { return index >= 0 && index < d->pages.size() ? d->pages.at(index) : nullptr; }
CWizardPage *CWizard::currentPage() const { return d->current; }

void CWizard::addPage(CWizardPage *page)
{
    if (!page)
        return;
    // A page already listed is warned about and left where it is.
    if (d->pages.contains(page)) {
        qWarning("CWizard::addPage(): already added %s/'%s' to %s/%s", page->metaObject()->className(),
                 qPrintable(page->title()), metaObject()->className(), qPrintable(objectName()));
        return;
    }
    // The page joins the end of both the stack and the list; the button row is not rebuilt here.
    d->stack->insertWidget(d->pages.size(), page);
    d->pages.append(page);
}

void CWizard::removePage(CWizardPage *page)
{
    const int index = d->pages.lastIndexOf(page);
    if (index < 0)
        return;
    d->pages.removeAt(index);
    // The stack drops the page without deleting it. The page stays the stack's child, so a later
    // delete reaches forget, which finds nothing.
    d->stack->removeWidget(page);
    if (d->current == page) {
        d->current = nullptr;
        // Shows the page before the removed one, or the new first page. Removing the current page
        // at index 2 shows index 1; at index 0 it shows the former second page.
        if (!d->pages.isEmpty())
            showPage(d->pages.at(qMax(0, index - 1)));
    }
}

// A page deleted or given another parent leaves the list; it is not
// touched, as it may be half destroyed.
void CWizard::forget(QObject *object)
{
    // The stack has already dropped the widget, so only the list and the current page change here.
    for (int i = d->pages.size() - 1; i >= 0; --i) {
        if (d->pages.at(i) != object)
            continue;
        d->pages.removeAt(i);
        if (d->current == object) {
            d->current = nullptr;
            if (!d->pages.isEmpty())
                showPage(d->pages.at(qMax(0, i - 1)));
        }
        return;
    }
}

bool CWizard::eventFilter(QObject *watched, QEvent *event)
{
    // Fires for every child of the stack; forget ignores objects that are not listed.
    if (watched == d->stack && event->type() == QEvent::ChildRemoved)
        forget(static_cast<QChildEvent *>(event)->child());
    return CWidget::eventFilter(watched, event);
}

void CWizard::setVisible(bool visible)
{
    // Only on a change from hidden to shown: the current page, or the first one on first show.
    // With no pages, showPage(nullptr) still builds the button row.
    if (visible && !isVisible())
        showPage(d->current ? d->current : page(0));
    CWidget::setVisible(visible);
}

bool CWizard::appropriateBefore(CWizardPage *page) const
{
    const int index = d->pages.indexOf(page);
    // A page not in the list has index -1 and gets false.
    for (int i = index - 1; i >= 0; --i)
        if (!d->pages.at(i) || d->pages.at(i)->appropriate())
            return true;
    return false;
}

void CWizard::showPage(CWizardPage *page)
{
    if (page) {
        const bool back = appropriateBefore(page);
        d->backButton->setEnabled(back);
        d->accelBack->setEnabled(back);
        // Next is switched on here whatever the page says; updateButtons, called at the end,
        // applies the page's own flags, including enabledBack.
        d->nextButton->setEnabled(true);
        d->accelNext->setEnabled(true);
        CWizardPage *previous = d->current;
        // killActive goes out only when the page changes, so showing the same page again emits
        // setActive alone.
        if (previous && previous != page)
            emit previous->killActive();
        d->stack->setCurrentWidget(page);
        d->current = page;
        emit page->setActive();
        page->adjustSize();
    }
    if (d->current)
        d->closeEnabled = d->current->enabledCancel();
    // relayout decides which buttons are in the row; updateButtons then sets their states and
    // texts.
    relayout();
    updateButtons();
    // The title is empty when there is no page.
    emit selected(page ? page->title() : QString());
}

void CWizard::slotNext()
{
    CWizardPage *current = d->current;
    if (!current) {
        // Nothing to leave: warn and stay.
        assertWarning("d->current", __FILE__, __LINE__);
        return;
    }
    if (!current->validateNext())
        return;
    // Emitted after validation and before the target is chosen.
    emit current->wizardNext();
    const int index = d->pages.indexOf(current);
    CWizardPage *candidate = page(index + 1);
    // nextPage may redirect. A null target, as past the last page, starts the search at the first
    // page, and so does a target not in the list.
    CWizardPage *target = nextPage(current, candidate);
    int from = target ? d->pages.indexOf(target) : 0;
    if (from < 0)
        from = 0;
    CWizardPage *show = nullptr;
    // The target itself is shown if appropriate, otherwise the first appropriate page after it.
    for (int i = from; i < d->pages.size(); ++i) {
        if (d->pages.at(i)->appropriate()) {
            show = d->pages.at(i);
            break;
        }
    }
    // With no appropriate page found, the last page is shown even if not appropriate, as the
    // wizard test expects.
    if (!show)
        show = d->pages.isEmpty() ? nullptr : d->pages.last();
    aboutToShowPage(show);
    showPage(show);
}

void CWizard::slotBack()
{
    CWizardPage *current = d->current;
    if (!current) {
        assertWarning("d->current", __FILE__, __LINE__);
        return;
    }
    if (!current->validateBack())
        return;
    emit current->wizardBack();
    // Goes to the nearest appropriate earlier page. With none, the page stays, though wizardBack
    // was already emitted.
    for (int i = d->pages.indexOf(current) - 1; i >= 0; --i) {
        if (d->pages.at(i)->appropriate()) {
            showPage(d->pages.at(i));
            return;
        }
    }
}

void CWizard::slotFinish()
{
    CWizardPage *current = d->current;
    if (!current) {
        assertWarning("d->current", __FILE__, __LINE__);
        return;
    }
    if (!current->validateFinish())
        return;
    emit current->wizardFinish();
    // finishing lets closeEvent pass a page that disables Cancel. Blocked input and queryClose can
    // still refuse, and the flag is cleared whatever close returned.
    d->finishing = true;
    close();
    d->finishing = false;
}

void CWizard::slotHelp()
{
    // The page's signal goes out first, then the wizard's.
    if (d->current)
        emit d->current->helpClicked();
    emit helpClicked();
}

// By default the next page in list order; an override may branch to any listed page.
CWizardPage *CWizard::nextPage(CWizardPage *, CWizardPage *candidate) { return candidate; }
void CWizard::aboutToShowPage(CWizardPage *) {}
// An override can veto every close, Cancel and Finish alike.
bool CWizard::queryClose() { return true; }

// Forwards to the page, whose setter refreshes the buttons; a null page is ignored.
void CWizard::setBackEnabled(CWizardPage *page, bool on) { if (page) page->setEnabledBack(on); }
void CWizard::setNextEnabled(CWizardPage *page, bool on) { if (page) page->setEnabledNext(on); }
void CWizard::setHelpEnabled(CWizardPage *page, bool on) { if (page) page->setEnabledHelp(on); }
void CWizard::setCancelEnabled(CWizardPage *page, bool on) { if (page) page->setEnabledCancel(on); }
void CWizard::setFinishEnabled(CWizardPage *page, bool on) { if (page) page->setEnabledFinish(on); }

void CWizard::setLogo(const QPixmap &image)
{
    d->logoLabel->setPixmap(image);
    // A null logo hides its label.
    d->logoLabel->setVisible(!image.isNull());
}

void CWizard::setButtonTexts(const QString &back, const QString &next, const QString &finish, const QString &cancel,
                             const QString &help)
{
    d->backText = back;
    d->nextText = next;
    d->finishText = finish;
    d->cancelText = cancel;
    d->helpText = help;
    d->backButton->setText(back);
    d->nextButton->setText(next);
    d->finishButton->setText(finish);
    d->cancelButton->setText(cancel);
    d->helpButton->setText(help);
    // Re-applies the current page's overrides on top of the new defaults.
    updateButtons();
}

void CWizard::updateButtons()
{
    CWizardPage *page = d->current;
    if (!page)
        return;
    // Back needs both the page's flag and an appropriate page before it.
    const bool back = page->enabledBack() && appropriateBefore(page);
    d->backButton->setEnabled(back);
    d->accelBack->setEnabled(back);

    // The default and focus move to Next only when Next turns on, so repeated updates do not pull
    // focus away from the page's fields.
    const bool wasNext = d->nextButton->isEnabled();
    d->nextButton->setEnabled(page->enabledNext());
    d->accelNext->setEnabled(page->enabledNext());
    if (page->enabledNext()) {
        if (!wasNext) {
            d->backButton->setDefault(false);
            d->nextButton->setDefault(true);
            d->nextButton->setFocus();
        }
    } else {
        // While Next is off, Back is the default button.
        d->nextButton->setDefault(false);
        d->backButton->setDefault(true);
    }

    d->cancelButton->setEnabled(page->enabledCancel());
    d->closeEnabled = page->enabledCancel();

    d->finishButton->setEnabled(page->enabledFinish());
    // Finish takes the default and focus on every update while the page enables it.
    if (page->enabledFinish()) {
        d->finishButton->setDefault(true);
        d->finishButton->setFocus();
    }
    d->helpButton->setEnabled(page->enabledHelp());

    // An empty page text means the wizard's default.
    d->cancelButton->setText(page->textButtonCancel().isEmpty() ? d->cancelText : page->textButtonCancel());
    d->nextButton->setText(page->textButtonNext().isEmpty() ? d->nextText : page->textButtonNext());
    d->backButton->setText(page->textButtonBack().isEmpty() ? d->backText : page->textButtonBack());

    // A button that is enabled but hidden is missing from the row, for example Finish enabled on a
    // middle page, so the row is rebuilt.
    const auto hiddenButEnabled = [](QPushButton *b) { return b->isEnabled() && b->isHidden(); };
    if (hiddenButEnabled(d->finishButton) || hiddenButEnabled(d->backButton) || hiddenButEnabled(d->helpButton)
        || hiddenButEnabled(d->nextButton))
        relayout();
}

void CWizard::relayout()
{
    // Deleting a layout leaves its widgets, all children of the wizard, alive, so the whole row is
    // rebuilt from scratch on each call.
    delete d->topLayout;
    d->topLayout = new QVBoxLayout(this);
    d->topLayout->setContentsMargins(0, 0, 0, 0);
    d->topLayout->setSpacing(0);
    d->topLayout->addWidget(d->stack, 10);
    // The separator is made once and reused by every rebuild.
    if (!d->separator) {
        d->separator = new QFrame(this);
        d->separator->setObjectName(QStringLiteral("<hr>"));
        d->separator->setFrameStyle(QFrame::HLine | QFrame::Sunken);
        d->separator->setFixedHeight(3);
    }
    d->topLayout->addWidget(d->separator);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(0);
    row->addSpacing(6);
    row->addWidget(d->logoLabel);
    row->addSpacing(60);
    bool anyHelp = false, finishBeforeLast = false;
    // Help appears on every page when any page enables it, so the row does not shift between
    // pages. Finish enabled on any page but the last puts Finish beside Next everywhere.
    for (int i = 0; i < d->pages.size(); ++i) {
        anyHelp = anyHelp || d->pages.at(i)->enabledHelp();
        if (i < d->pages.size() - 1 && d->pages.at(i)->enabledFinish())
            finishBeforeLast = true;
    }
    d->helpButton->setVisible(anyHelp);
    if (anyHelp)
        row->addWidget(d->helpButton);
    row->addStretch(1);
    row->addWidget(d->backButton);
    row->addSpacing(6);

    CWizardPage *current = d->current;
    CWizardPage *last = d->pages.isEmpty() ? nullptr : d->pages.last();
    bool showNext = true, showFinish = false;
    // Otherwise Finish replaces Next on a page that enables Finish, or on the last page when its
    // Next is off.
    if (finishBeforeLast) {
        showFinish = true;
    } else if (current && (current->enabledFinish() || (current == last && !current->enabledNext()))) {
        showNext = false;
        showFinish = true;
    }
    // The page before an inappropriate last page also gets Finish instead of Next: with three
    // pages and the third not appropriate, the second shows Finish.
    if (last && !last->appropriate() && current && d->pages.size() > 1
        && current == d->pages.at(d->pages.size() - 2)) {
        showNext = false;
        showFinish = true;
    }
    d->nextButton->setVisible(showNext);
    d->finishButton->setVisible(showFinish);
    if (showNext)
        row->addWidget(d->nextButton);
    if (showNext && showFinish)
        row->addSpacing(12);
    if (showFinish)
        row->addWidget(d->finishButton);
    row->addSpacing(10);
    row->addWidget(d->cancelButton);
    d->topLayout->addLayout(row);
    d->layoutPending = false;
}

void CWizard::keyPressEvent(QKeyEvent *event)
{
    // Escape takes the same path as Cancel and the title-bar close.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    CWidget::keyPressEvent(event);
}

void CWizard::closeEvent(QCloseEvent *event)
{
    // Blocked input, or a page that allows no cancelling, keeps the window.
    if (!isInputEnabled() || (!d->closeEnabled && !d->finishing) || !queryClose()) {
        event->ignore();
        return;
    }
    // Every page receives wizardCanceled on any accepted close, Finish included.
    for (CWizardPage *page : d->pages)
        emit page->wizardCanceled();
    event->accept();
}

void CWizard::resizeEvent(QResizeEvent *event)
{
    CWidget::resizeEvent(event);
    // The current page is brought to its size hint after each resize.
    if (d->current)
        d->current->adjustSize();
}

void CWizard::changeEvent(QEvent *event)
{
    // A posted LayoutRequest makes the layout recompute with the new font's metrics.
    if (event->type() == QEvent::FontChange)
        QApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    CWidget::changeEvent(event);
}
