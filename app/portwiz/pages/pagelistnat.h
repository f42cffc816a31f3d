/*
 * CPageListNat only builds the widgets and declares the slots with empty bodies. CPageListNatImpl
 * overrides those slots, sends commands through the wizard's CCliCommand and keeps the last
 * reading and its grouping by application.
 */
#pragma once
// The NAT list page: the router's default inbound host and NAT entries,
// by application (Basic) and by entry (Advanced), with Add, Delete, Fix and
// Refresh. Every change goes to the router as CLI commands and ends in a
// fresh reading, so the lists show the router's state.
#include "app/portwiz/cli/clicommand.h"
#include "app/portwiz/pages/natanalysis.h"
#include "lib/widgets/comwidgets/wizard.h"

#include <QTimer>

class QCheckBox;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class CMyWizard;

class CPageListNat : public CWizardPageInterior
{
    Q_OBJECT
public:
    explicit CPageListNat(QWidget *parent = nullptr, const char *name = nullptr);

    QPushButton *btnRefresh;
    QTabWidget *tabView;
    QWidget *tabBasic;
    QTreeWidget *lvApplications;
    QWidget *tabAdvanced;
    QTreeWidget *lvPorts;
    QPushButton *btnAdd;
    QPushButton *btnDelete;
    QPushButton *btnFix;
    QCheckBox *chkShowAll;

public slots:
    virtual void setActive();
    virtual void btnRefresh_clicked();
    virtual void btnAdd_clicked();
    virtual void btnDelete_clicked();
    virtual void lvClicked(QTreeWidgetItem *item);
    virtual void lvSelectionChanged();
    virtual void tvcurrentChanged(QWidget *tab);
    virtual void chkShowAll_stateChanged(int state);
    virtual void killActive();
    virtual void btnCorrect_clicked();
    virtual void btnFix_clicked();
    virtual void languageChange();
};

class CPageListNatImpl : public CPageListNat
{
    Q_OBJECT
public:
    explicit CPageListNatImpl(CMyWizard *wizard, const char *name = nullptr);

    // This is true from sending a command until its reading completes. While it is set,
    // updateButtons disables Add, Delete, Refresh, Fix and Next.
    bool isBusy() const { return m_busy; }
    // Set by a failed exchange and cleared by the next refresh. While it is set, Add, Delete and
    // Next stay disabled.
    bool communicationFailed() const { return m_communicationFailed; }
    // Holds the default-server entries followed by the listed NAT entries of the last reading.
    const CPortDefExList &entries() const { return m_entries; }
    void analyse();
    void fixApplication(const QString &application, const QString &host);

public slots:
    void setActive() override;
    void btnRefresh_clicked() override;
    void btnAdd_clicked() override;
    void btnDelete_clicked() override;
    void lvClicked(QTreeWidgetItem *item) override;
    void lvSelectionChanged() override;
    void tvcurrentChanged(QWidget *tab) override;
    void chkShowAll_stateChanged(int state) override;
    void killActive() override;
    void btnFix_clicked() override;
    void slotCliCommandReply(CCliCommand::eCliCommand command, const QString &host, CPortDefExList &entries);
    void slotCommunicationFailed(const QString &host);
    void reloadTimeout();
    void natListTimeout();

private:
    void setBusy(bool busy);
    void updateButtons();
    QTreeWidget *currentList() const;
    QString host() const;

    CMyWizard *m_wizard;
    // The title as built by languageChange, without the device-id suffix that setActive adds.
    QString m_title;
    // Single-shot timer started 100 ms after a change reply; it starts a fresh reading.
    QTimer m_reloadTimer;
    // Single-shot timer started 100 ms after the default-server reply; it sends the list command.
    QTimer m_natListTimer;
    bool m_busy = false;
    bool m_communicationFailed = false;
    CPortDefExList m_entries;
    // Maps each application name, as shown in the Basic list, to the entries the analysis grouped
    // under it. Delete and Fix look rows up here.
    QMap<QString, CPortDefExList> m_applicationMap;
    // Remark and label strings shared with analyseNat and compared against row texts.
    NatTexts m_texts;
};
