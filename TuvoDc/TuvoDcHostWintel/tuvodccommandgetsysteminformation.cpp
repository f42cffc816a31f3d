/*
 * Commands that report host facts: operating system name, version and maker, locale country,
 * current time and date, and processor, system model, system type and BIOS version. Most values
 * come from machine registry keys first and from WMI properties second. Model and BIOS text can
 * also fall back to a scan of the Root enumerator keys. Each command stores what it found with
 * SetResult and ends with FinishExecution, passing false when a value it needs is empty.
 */
#include "TuvoDc/TuvoDcHostWintel/tuvodccommandgetsysteminformation.h"

#include <QDateTime>

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostids.h"
#include "lib/kernel/winkernel/registrykey.h"
#include "platform/wmi/wmi.h"

namespace {
constexpr int kRootLocalMachine = 0;
constexpr int kFullAccess = 2;

// Opens a path under the root and with the access mode given by the two constants. Callers check
// isOpen and treat a closed key as having no value.
CRegistryKey OpenMachineKey(const QString &rsPath)
{
    return CRegistryKey::open(kRootLocalMachine, rsPath, kFullAccess);
}
} // namespace

// ---- OS information --------------------------------------------------------

CTuvoDcCommandGetOSInfo::CTuvoDcCommandGetOSInfo() : CTuvoDcCommand(false) {}

QString CTuvoDcCommandGetOSInfo::OSVersionText(const OSVERSIONINFOEXA &rInfo)
{
    // qstrnlen bounds the read to the 128-character field, so an unterminated buffer is not read
    // past its end.
    const QString sCsd = QString::fromLatin1(rInfo.szCSDVersion, int(qstrnlen(rInfo.szCSDVersion, 128)));
    QString sService = sCsd;
    DWORD dwBuild = rInfo.dwBuildNumber;
    if (rInfo.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        // On that platform only the low 16 bits of dwBuildNumber are used, so 0x040A08AE gives
        // 2222.
        dwBuild &= 0xFFFF;
        // The service text is replaced by a name chosen from the second CSD character: 4.0 with
        // 'C' gives OSR2 and 4.10 with 'A' gives SE. Otherwise the CSD text stays.
        if (rInfo.dwMajorVersion == 4 && rInfo.dwMinorVersion == 0 && sCsd.size() > 1 && sCsd.at(1) == 'C')
            sService = QStringLiteral("OSR2");
        else if (rInfo.dwMajorVersion == 4 && rInfo.dwMinorVersion == 10 && sCsd.size() > 1 && sCsd.at(1) == 'A')
            sService = QStringLiteral("SE");
    }
    // For example, version 4.10 with CSD " A" and build 0x040A08AE yields "4.10.2222 SE Build
    // 2222".
    return QStringLiteral("%1.%2.%3 %4 Build %5")
        .arg(rInfo.dwMajorVersion)
        .arg(rInfo.dwMinorVersion)
        .arg(dwBuild)
        .arg(sService)
        .arg(dwBuild);
}

QString CTuvoDcCommandGetOSInfo::OSNameText(const OSVERSIONINFOEXA &rInfo, bool bExtended)
{
    const DWORD dwMajor = rInfo.dwMajorVersion, dwMinor = rInfo.dwMinorVersion;
    // Used for versions that have no listed name; for example, NT 6.1 yields "Microsoft Windows NT
    // R6.1".
    const QString sNumbers = QStringLiteral("%1.%2").arg(dwMajor).arg(dwMinor);
    QString sName;
    switch (rInfo.dwPlatformId) {
    case 0:
        sName = QStringLiteral("Windows 32s");
        break;
    case VER_PLATFORM_WIN32_WINDOWS:
        if (dwMajor == 4 && dwMinor == 0)
            sName = QStringLiteral("Microsoft Windows 95");
        else if (dwMajor == 4 && dwMinor == 10)
            sName = QStringLiteral("Microsoft Windows 98");
        else if (dwMajor == 4 && dwMinor == 90)
            sName = QStringLiteral("Microsoft Windows ME");
        else
            sName = QStringLiteral("Microsoft Windows R") + sNumbers;
        break;
    case VER_PLATFORM_WIN32_NT:
        if (dwMajor == 5 && dwMinor == 0)
            sName = QStringLiteral("Microsoft Windows 2000");
        else if (dwMajor == 5 && dwMinor == 1)
            sName = QStringLiteral("Microsoft Windows XP");
        else
            sName = QStringLiteral("Microsoft Windows NT R") + sNumbers;
        break;
    default:
        sName = QStringLiteral("Unrecognizable");
        break;
    }

    QString sEdition;
    // With extended info, a workstation's edition comes from bit 0x0200 of the suite mask (Home,
    // else Professional). A server's edition checks bit 0x0080, then 0x0002, before falling back
    // to plain Server. Other product types leave the edition empty.
    if (bExtended) {
        if (rInfo.wProductType == VER_NT_WORKSTATION)
            sEdition = (rInfo.wSuiteMask & 0x0200) ? QStringLiteral("Home") : QStringLiteral("Professional");
        else if (rInfo.wProductType == VER_NT_SERVER)
            sEdition = (rInfo.wSuiteMask & 0x0080)   ? QStringLiteral("DataCenter Server")
                       : (rInfo.wSuiteMask & 0x0002) ? QStringLiteral("Advanced Server")
                                                     : QStringLiteral("Server");
    } else {
        // Without the extended fields, the edition comes from the registry's ProductType, cut to
        // 79 characters. A closed key or any other value gives no edition.
        const CRegistryKey key = OpenMachineKey(QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\ProductOptions"));
        const QString sType = key.isOpen() ? key.readString(QStringLiteral("ProductType"), QString()).left(79) : QString();
        if (sType == QLatin1String("WINNT"))
            sEdition = QStringLiteral(" Workstation ");
        else if (sType == QLatin1String("SERVERNT"))
            sEdition = QStringLiteral(" Server ");
    }
    // Name and edition are always joined with a space, so an empty edition leaves a trailing
    // space. For example, an XP workstation with 0x0200 set yields "Microsoft Windows XP Home".
    return sName + ' ' + sEdition;
}

void CTuvoDcCommandGetOSInfo::ExecuteCommand()
{
    // A live system (Linux) is described as it is; otherwise the Windows
    // version the programs run as.
    const WMI_OS_INFO live = WmiCurrentBackend()->OsInfo();
    if (live.Live) {
        SetResult(s_sIdOSName, live.Name);
        SetResult(s_sIdOSVersion, live.Version);
        SetResult(s_sIdOSManufacturer, live.Manufacturer);
    } else {
        const OSVERSIONINFOEXA &rInfo = m_OsVersionInfo.record();
        SetResult(s_sIdOSVersion, OSVersionText(rInfo));
        // The extended fields are used only when the record's size field shows that the extended
        // structure was filled.
        SetResult(s_sIdOSName, OSNameText(rInfo, rInfo.dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA)));
        SetResult(s_sIdOSManufacturer, QStringLiteral("Microsoft Corporation"));
    }
    FinishExecution(true);
}

// ---- Locale and time -------------------------------------------------------

CTuvoDcCommandGetLocale::CTuvoDcCommandGetLocale() : CTuvoDcCommand(false) {}

void CTuvoDcCommandGetLocale::ExecuteCommand()
{
    const QString sCountry = WmiCurrentBackend()->LocaleCountry();
    // When the country is empty, no result is set and the command reports failure.
    if (!sCountry.isEmpty())
        SetResult(s_sIdLocale, sCountry);
    FinishExecution(!sCountry.isEmpty());
}

CTuvoDcCommandGetCurrentTime::CTuvoDcCommandGetCurrentTime() : CTuvoDcCommand(true) {}

void CTuvoDcCommandGetCurrentTime::ExecuteCommand()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The time is 24-hour with milliseconds and the date is day.month.four-digit year. Both come
    // from one currentDateTime call, so they always agree.
    SetResult(s_sIdCurrentTime, now.time().toString(QStringLiteral("hh:mm:ss.zzz")));
    SetResult(s_sIdCurrentDate, now.date().toString(QStringLiteral("dd.MM.yyyy")));
    FinishExecution(true);
}

// ---- System information ----------------------------------------------------

CTuvoDcCommandGetSystemInformation::CTuvoDcCommandGetSystemInformation() : CTuvoDcCommand(false) {}

QString CTuvoDcCommandGetSystemInformation::Processor()
{
    const CRegistryKey key = OpenMachineKey(QStringLiteral("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"));
    // Registry values win only when both identifier and vendor are present. The clock suffix is
    // added only for a non-zero MHz value; for example, 2400 adds " ~2400 Mhz".
    if (key.isOpen()) {
        const QString sIdentifier = key.readString(QStringLiteral("Identifier"), QString());
        const QString sVendor = key.readString(QStringLiteral("VendorIdentifier"), QString());
        const DWORD dwMhz = key.readDword(QStringLiteral("~MHZ"), 0);
        if (!sIdentifier.isEmpty() && !sVendor.isEmpty())
            return sIdentifier + ' ' + sVendor + (dwMhz ? QStringLiteral(" ~%1 Mhz").arg(dwMhz) : QString());
    }
    const QString sDescription = m_WMIFacade.GetProperty(QStringLiteral("Win32_Processor"), QStringLiteral("Description"));
    const QString sMaker = m_WMIFacade.GetProperty(QStringLiteral("Win32_Processor"), QStringLiteral("Manufacturer"));
    const QString sClock = m_WMIFacade.GetProperty(QStringLiteral("Win32_Processor"), QStringLiteral("CurrentClockSpeed"));
    // The WMI fallback needs all three properties; otherwise the processor is reported as empty.
    if (!sDescription.isEmpty() && !sMaker.isEmpty() && !sClock.isEmpty())
        return QStringLiteral("%1 %2 ~%3 Mhz").arg(sDescription, sMaker, sClock);
    return QString();
}

QString CTuvoDcCommandGetSystemInformation::SystemModel()
{
    const CRegistryKey key = OpenMachineKey(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\OemInfo"));
    QString sModel = key.isOpen() ? key.readString(QStringLiteral("WbemProduct"), QString()) : QString();
    // Sources are tried in order and the first non-empty one wins: the OEM registry value, then
    // the WMI model, then the Root enumerator scan.
    if (sModel.isEmpty())
        sModel = m_WMIFacade.GetProperty(QStringLiteral("Win32_ComputerSystem"), QStringLiteral("Model"));
    if (sModel.isEmpty())
        SearchRootEnumerator(QStringLiteral("MachineType"), sModel);
    return sModel;
}

QString CTuvoDcCommandGetSystemInformation::SystemType()
{
    const QString sType = m_WMIFacade.GetProperty(QStringLiteral("Win32_ComputerSystem"), QStringLiteral("SystemType"));
    if (!sType.isEmpty())
        return sType;
    // Architecture codes without a case map to empty text, which makes ExecuteCommand report
    // failure.
    switch (WmiCurrentBackend()->ProcessorArchitecture()) {
    case 0:
        return QStringLiteral("X86-based PC");
    case 1:
        return QStringLiteral("MIPS");
    case 2:
        return QStringLiteral("Alpha");
    case 3:
        return QStringLiteral("PPC");
    case 6:
        return QStringLiteral("IA64");
    default:
        return QString();
    }
}

QString CTuvoDcCommandGetSystemInformation::BIOSVersion()
{
    const CRegistryKey key = OpenMachineKey(QStringLiteral("HARDWARE\\DESCRIPTION\\System"));
    QString sVersion = key.isOpen() ? key.readString(QStringLiteral("SystemBiosDate"), QString()) : QString();
    if (sVersion.isEmpty())
        sVersion = m_WMIFacade.GetProperty(QStringLiteral("Win32_BIOS"), QStringLiteral("Version"));
    if (sVersion.isEmpty())
        SearchRootEnumerator(QStringLiteral("BIOSDate"), sVersion);
    return sVersion;
}

void CTuvoDcCommandGetSystemInformation::SearchRootEnumerator(const QString &rsValueName, QString &rsItemValue)
{
    // Callers pass an empty string, and the scan leaves it empty when no item holds the value.
    TUVODC_ASSERT(rsItemValue.isEmpty());
    const CRegistryKey root = OpenMachineKey(QStringLiteral("Enum\\Root"));
    if (!root.isOpen())
        return;
    QString sSubKey;
    // Subkeys are enumerated by index until enumSubKey fails. In each one only the 0000 item is
    // read, and the first non-empty value ends the scan.
    for (DWORD i = 0; root.enumSubKey(i, sSubKey); ++i) {
        const QString sPath = QStringLiteral("Enum\\Root\\") + sSubKey;
        if (!OpenMachineKey(sPath).isOpen())
            continue;
        const CRegistryKey item = OpenMachineKey(sPath + QStringLiteral("\\0000"));
        if (!item.isOpen())
            continue;
        rsItemValue = item.readString(rsValueName, QString());
        if (!rsItemValue.isEmpty())
            return;
    }
}

void CTuvoDcCommandGetSystemInformation::ExecuteCommand()
{
    // All four lookups run, in this order, before any result is set.
    const QString sValues[] = {Processor(), SystemModel(), SystemType(), BIOSVersion()};
    const QString *pIds[] = {&s_sIdProcessor, &s_sIdSystemModel, &s_sIdSystemType, &s_sIdBIOSVersion};
    bool bAll = true;
    // Empty values are left unset while the others are still stored. For example, an empty system
    // type stores three results and finishes with false.
    for (int i = 0; i < 4; ++i) {
        if (sValues[i].isEmpty())
            bAll = false;
        else
            SetResult(*pIds[i], sValues[i]);
    }
    FinishExecution(bAll);
}
