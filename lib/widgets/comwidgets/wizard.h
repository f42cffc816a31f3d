#pragma once
// CWizard: a wizard window with a stack of pages and a row of Back, Next,
// Finish, Cancel and Help buttons (Alt+Left and Alt+Right go back and on),
// whose states follow the flags of the page on screen. CWizardPage is the
// base of every page; CWizardPageInterior, CWizardPageWelcome and
// CWizardPageCompletion are the three ready-made layouts.
//
// Pages are made as children of the wizard and added in order. Next asks
// the page (validateNext), then the wizard (nextPage) which page follows,
// and shows the first appropriate page from there on, or the last page.
#include "lib/widgets/comwidgets/widget.h"

#include <QPixmap>

#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class CWizard;
class CWizardPrivate;
class CWizardPagePrivate;

class CWizardPage : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(QString subTitle READ subTitle WRITE setSubTitle)
    Q_PROPERTY(QString textButtonBack READ textButtonBack WRITE setTextButtonBack)
    Q_PROPERTY(QString textButtonNext READ textButtonNext WRITE setTextButtonNext)
    Q_PROPERTY(QString textButtonCancel READ textButtonCancel WRITE setTextButtonCancel)
    Q_PROPERTY(bool enabledBack READ enabledBack WRITE setEnabledBack)
    Q_PROPERTY(bool enabledNext READ enabledNext WRITE setEnabledNext)
    Q_PROPERTY(bool enabledFinish READ enabledFinish WRITE setEnabledFinish)
    Q_PROPERTY(bool enabledHelp READ enabledHelp WRITE setEnabledHelp)
    Q_PROPERTY(bool enabledCancel READ enabledCancel WRITE setEnabledCancel)
    Q_PROPERTY(bool appropriate READ appropriate WRITE setAppropriate)
    Q_PROPERTY(QPixmap pixmap READ pixmap WRITE setPixmap)

public:
    explicit CWizardPage(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});
    ~CWizardPage() override;

    CWizard *wizard() const;
    QString title() const;
    QString subTitle() const;
    QPixmap pixmap() const;
    QString textButtonBack() const;
    QString textButtonNext() const;
    QString textButtonCancel() const;
    void setTextButtonBack(const QString &text);
    void setTextButtonNext(const QString &text);
    void setTextButtonCancel(const QString &text);
    bool enabledBack() const;
    bool enabledNext() const;
    bool enabledFinish() const;
    bool enabledHelp() const;
    bool enabledCancel() const;
    bool appropriate() const;
    // Each flag setter updates the wizard's buttons; setAppropriate only stores.
    void setEnabledBack(bool on);
    void setEnabledNext(bool on);
    void setEnabledFinish(bool on);
    void setEnabledHelp(bool on);
    void setEnabledCancel(bool on);
    void setAppropriate(bool on);

    QLabel *titleLabel() const;
    QLabel *subTitleLabel() const;
    QLabel *imageLabel() const;

public slots:
    virtual void setTitle(const QString &title);
    virtual void setSubTitle(const QString &subTitle);
    // A null image hides the image label.
    virtual void setPixmap(const QPixmap &image);

public:
    // Asked before Next, Back and Finish leave the page; true lets them.
    virtual bool validateNext();
    virtual bool validateBack();
    virtual bool validateFinish();

public slots:
    void pageNext();
    void pageBack();

signals:
    void helpClicked();
    void wizardCanceled();
    void wizardNext();
    void wizardBack();
    void wizardFinish();
    void setActive();
    void killActive();

protected:
    friend class CWizardPageInterior;
    friend class CWizardPageWelcome;
    friend class CWizardPageCompletion;
    std::unique_ptr<CWizardPagePrivate> d;
};

// A white header band (title, subtitle, image) above the page body.
class CWizardPageInterior : public CWizardPage
{
    Q_OBJECT
public:
    explicit CWizardPageInterior(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// A tall image on the left, a large title and an icon.
class CWizardPageWelcome : public CWizardPage
{
    Q_OBJECT
    Q_PROPERTY(QPixmap pixmapIcon READ pixmapIcon WRITE setPixmapIcon)
public:
    explicit CWizardPageWelcome(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});

    QPixmap pixmapIcon() const;
    QLabel *iconLabel() const;

public slots:
    void setPixmap(const QPixmap &image) override;
    void setPixmapIcon(const QPixmap &image);

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// The welcome layout for the last page.
class CWizardPageCompletion : public CWizardPageWelcome
{
    Q_OBJECT
public:
    explicit CWizardPageCompletion(QWidget *parent = nullptr, const char *name = nullptr,
                                   Qt::WindowFlags flags = {});
};

class CWizard : public CWidget
{
    Q_OBJECT
public:
    explicit CWizard(QWidget *parent = nullptr, const char *name = nullptr);
    ~CWizard() override;

    void addPage(CWizardPage *page);
    void removePage(CWizardPage *page);
    void showPage(CWizardPage *page);
    int pageCount() const;
    CWizardPage *page(int index) const;
    CWizardPage *currentPage() const;
    void setButtonTexts(const QString &back, const QString &next, const QString &finish, const QString &cancel,
                        const QString &help);
    void updateButtons();
    void setVisible(bool visible) override;

    QPushButton *backButton() const;
    QPushButton *nextButton() const;
    QPushButton *finishButton() const;
    QPushButton *cancelButton() const;
    QPushButton *helpButton() const;
    // Whether the window's Close (title bar, Escape) is allowed now.
    bool isCloseEnabled() const;

public slots:
    virtual void setLogo(const QPixmap &image);

public:
    // Which page Next leads to: the candidate unless a derived wizard routes.
    virtual CWizardPage *nextPage(CWizardPage *current, CWizardPage *candidate);
    virtual void aboutToShowPage(CWizardPage *page);

public slots:
    virtual void setBackEnabled(CWizardPage *page, bool on);
    virtual void setNextEnabled(CWizardPage *page, bool on);
    virtual void setHelpEnabled(CWizardPage *page, bool on);
    virtual void setCancelEnabled(CWizardPage *page, bool on);

public:
    // Asked before the window closes; true lets it.
    virtual bool queryClose();

public slots:
    virtual void slotBack();
    virtual void slotNext();
    virtual void slotHelp();
    virtual void slotFinish();
    virtual void setFinishEnabled(CWizardPage *page, bool on);

signals:
    void selected(const QString &title);
    void helpClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout();
    bool appropriateBefore(CWizardPage *page) const;
    void forget(QObject *page);
    std::unique_ptr<CWizardPrivate> d;
};
