#pragma once
// The commands behind HostDevice.OSInfo and HostDevice.SystemInfo: the
// operating system's name, version and maker, the locale's country, the time
// and date, and processor, model, system type and BIOS version. Each runs
// synchronously; a value that no source gives stays unset ("<unknown/>").
#include "TuvoDc/TuvoDcFramework/tuvodccommand.h"
#include "TuvoDc/TuvoDcHostWintel/tuvodcwmifacade.h"
#include "lib/kernel/winkernel/osversioninfo.h"

class CTuvoDcCommandGetOSInfo : public CTuvoDcCommand
{
    Q_OBJECT
public:
    CTuvoDcCommandGetOSInfo();
    void ExecuteCommand() override;

    // The texts the system gives for a Windows version record.
    static QString OSVersionText(const OSVERSIONINFOEXA &rInfo);
    static QString OSNameText(const OSVERSIONINFOEXA &rInfo, bool bExtended);

private:
    COsVersionInfo m_OsVersionInfo;
};

class CTuvoDcCommandGetLocale : public CTuvoDcCommand
{
    Q_OBJECT
public:
    CTuvoDcCommandGetLocale();
    void ExecuteCommand() override;
};

class CTuvoDcCommandGetCurrentTime : public CTuvoDcCommand
{
    Q_OBJECT
public:
    CTuvoDcCommandGetCurrentTime();
    void ExecuteCommand() override;
};

class CTuvoDcCommandGetSystemInformation : public CTuvoDcCommand
{
    Q_OBJECT
public:
    CTuvoDcCommandGetSystemInformation();
    void ExecuteCommand() override;

private:
    QString Processor();
    QString SystemModel();
    QString SystemType();
    QString BIOSVersion();
    // The first non-empty text value of the name below "Enum\Root\<key>\0000".
    static void SearchRootEnumerator(const QString &rsValueName, QString &rsItemValue);

    CTuvoDcWMIFacade m_WMIFacade;
};
