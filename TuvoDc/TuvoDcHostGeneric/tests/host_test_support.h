#pragma once
// Helpers for the host collector's tests: the plug below a root "Dc" over
// injected WMI and IP layers, with the stand-in device-type plug-ins in the
// module folder, and reads and writes by dotted path as requests make them.
#include <QStringList>
#include <memory>

#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostdeviceplug.h"
#include "platform/ip/fake_ip.h"
#include "platform/wmi/fake_wmi.h"
#include "tests/support/temp_root.h"

namespace host_test {

class RecordingSink : public CTuvoDcErrorSink
{
public:
    void ReportError(const QString &rsError) override { m_Reports << rsError; }
    QStringList m_Reports;
};

// One Ethernet adapter (02-00-00-00-00-22, 192.0.2.10/24 and 192.0.2.11/16,
// gateway 192.0.2.254, DNS 198.51.100.53, DHCP on) and the loopback.
std::shared_ptr<FakeIpBackend> OneAdapter();

// The value at the dotted path below the root after bringing it up to date;
// empty when nothing is there. The tree is released afterwards, as after a request.
QString Read(CTuvoDcDataElement &rRoot, const QString &rsPath);
// Sets a parameter by path; false when there is none.
bool Write(CTuvoDcDataElement &rRoot, const QString &rsPath, const QString &rsValue);
// The IDs of the children of the node at the path, after bringing it up to date.
QStringList Children(CTuvoDcDataElement &rRoot, const QString &rsPath);

class HostFixture : public ::testing::Test
{
protected:
    HostFixture();
    ~HostFixture() override;
    // Hangs a new plug below the root.
    CTuvoDcHostDevicePlug &Plug();
    void DropPlug();

    kestrel_test::TempRoot m_TempRoot;
    std::shared_ptr<FakeWmiBackend> m_pWmi;
    std::shared_ptr<FakeIpBackend> m_pIp;
    RecordingSink m_Sink;
    CTuvoDcDataPackage m_Root;
    std::unique_ptr<CTuvoDcHostDevicePlug> m_pPlug;
};

} // namespace host_test
