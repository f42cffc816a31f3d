/*
 * Reads a program file's version resource into a byte block, copies its fixed part, and serves the
 * four version parts and the pre-release flag from that copy. load resets all state before
 * reading, so a failed load leaves the object unloaded. setFixedFileInfo swaps in other fixed
 * values without touching the file name or the block.
 */
#include "lib/framework/modversioninfo.h"

#include <cstring>

CModVersionInfo::CModVersionInfo()
{
    load();
}

CModVersionInfo::~CModVersionInfo() = default;

bool CModVersionInfo::load(const QString &fileName, HMODULE)
{
    m_block.clear();
    m_fixed = VS_FIXEDFILEINFO{};
    m_loaded = false;
    m_fileName = fileName;
    const QByteArray name = fileName.toLocal8Bit();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(name.constData(), &handle);
    if (size == 0)
        return false;
    m_block.resize(size);
    if (!GetFileVersionInfoA(name.constData(), handle, size, m_block.data()))
        return false;
    void *fixed = nullptr;
    UINT length = 0;
    // The length check makes sure a whole VS_FIXEDFILEINFO is there before it is copied.
    if (!VerQueryValueA(m_block.data(), "\\", &fixed, &length) || length < sizeof m_fixed)
        return false;
    std::memcpy(&m_fixed, fixed, sizeof m_fixed);
    m_loaded = true;
    return true;
}

int CModVersionInfo::versionPart(int index) const
{
    if (!m_loaded)
        return 0;
    switch (index) {
    // The most significant word holds parts 0 and 1: dwFileVersionMS of (4 << 16) | 2 gives 4 and
    // 2.
    case 0: return int(m_fixed.dwFileVersionMS >> 16);
    case 1: return int(m_fixed.dwFileVersionMS & 0xffff);
    case 2: return int(m_fixed.dwFileVersionLS >> 16);
    case 3: return int(m_fixed.dwFileVersionLS & 0xffff);
    default: return 0;
    }
}

QString CModVersionInfo::versionText(const QString &fileName)
{
    // The file is read again only when nothing was ever held or a different name is given; after
    // setFixedFileInfo, or a failed read of the same name, the held state is shown as it is.
    if (fileName.isEmpty() && m_fileName.isEmpty() && m_block.empty() && !m_loaded)
        load();
    else if (!fileName.isEmpty() && fileName != m_fileName)
        load(fileName);
    if (!m_loaded)
        return QStringLiteral("Unknown");
    // Parts above 255 show whole: cutting them to a byte would show another version.
    return QStringLiteral("%1.%2.%3.%4").arg(versionPart(0)).arg(versionPart(1)).arg(versionPart(2)).arg(versionPart(3));
}

bool CModVersionInfo::isPrerelease() const
{
    return m_loaded && (m_fixed.dwFileFlags & VS_FF_PRERELEASE) != 0;
}

void CModVersionInfo::setFixedFileInfo(const VS_FIXEDFILEINFO &info)
{
    m_fixed = info;
    m_loaded = true;
}
