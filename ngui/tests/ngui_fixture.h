/*
 * Gives each test its own run inside the temp root. SetUp points the config home into that root,
 * fixes the system language, records message texts in m_Messages and sets the module folder, all
 * before any test calls ngui(). ngui() passes its arguments to instance(), so a test that wants
 * its own command line calls it first with them. TearDown destroys the run, runs pending deferred
 * deletions, then clears the static hooks. value() and write() look an element up, use it and
 * release it in one step.
 */
#pragma once
// A run's central object in the test process: fresh registry and autostart
// folder, message boxes recorded instead of shown, GUI modules from the
// stand-in folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguingui.h"
#include "ngui/tuvonguiwidget.h"
#include "tests/support/temp_root.h"

namespace ngui_test {

class NguiTest : public kestrel_test::TempRootTest
{
protected:
    void SetUp() override
    {
        m_sConfig = m_root.filePath("config");
        // The autostart entry is written under this folder, which is why the settings tests look
        // for it below m_sConfig.
        qputenv("XDG_CONFIG_HOME", m_sConfig.toUtf8());
        CTuvoNguiNgui::setSystemLanguageForTesting(0x09);
        CTuvoNguiNgui::setMessagePresenter([this](const QString &, const QString &rsText) { m_Messages << rsText; });
        CTuvoNguiWidget::setModuleFolder(NGUI_TEST_MODULE_DIR);
    }
    void TearDown() override
    {
        CTuvoNguiNgui::destroyInstance();
        // Released elements are freed by deferred deletion, so these events must run while the
        // hooks are still set; otherwise the deletions would spill into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CTuvoNguiNgui::setMessagePresenter({});
        CTuvoNguiWidget::setModuleFolder(QString());
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The default gives a command line holding only the program word, so "Arg.0" is "tuvo" and no
    // switches are set.
    CTuvoNguiNgui *ngui(const QStringList &rArguments = {"tuvo"})
    {
        return CTuvoNguiNgui::instance(rArguments);
    }
    // The value of an element, released again.
    QString value(const QString &rsName)
    {
        CTuvoNguiDataElement *pElement = ngui()->findDataElement(rsName);
        // "NOELEMENT" lets a test tell a name that resolves to nothing apart from an element whose
        // value is empty.
        if (!pElement)
            return QStringLiteral("NOELEMENT");
        const QString sValue = pElement->getValue();
        pElement->release();
        return sValue;
    }
    void write(const QString &rsName, const QString &rsValue)
    {
        CTuvoNguiDataElement *pElement = ngui()->findDataElement(rsName);
        // A failing ASSERT here returns only from this helper, not from the test, and the value is
        // then not written.
        ASSERT_NE(pElement, nullptr) << rsName.toStdString();
        pElement->setValue(rsValue);
        pElement->release();
    }

    QString m_sConfig;
    QStringList m_Messages;
};

} // namespace ngui_test
