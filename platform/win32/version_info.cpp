// Version resources of the package's modules, made from the build's values.
#include "build_version.h"
#include "platform/win32/win32.h"

#include <QFileInfo>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The deliverables of the package: programs, modules loaded by name, drivers.
const char *const kModules[] = {
    "tuvo",        "setupwiz",       "portwiz",    "tuvodc",    "tuvodchost", "tuvodckrETH",
    "tuvodckrUSB", "tuvosystray",    "tuvodiag",   "tuvoguimanager", "tuvostatex", "tuvohelp",
    "Ethlinkd",    "corvudsl",       "vcorvcr",
};

// Reported through "\VarFileInfo\Translation" and also written into the StringFileInfo prefix that
// VerQueryValueA expects, as four hex digits each: "0409" and "04b0".
constexpr WORD kLanguage = 0x0409; // US English
constexpr WORD kCodePage = 0x04b0; // Unicode
// Marks a block as one built by makeBlock; VerQueryValueA refuses any block whose first eight
// bytes differ.
constexpr char kMagic[8] = {'K', 'V', 'E', 'R', 'B', 'L', 'K', 0};

// Layout of the block that GetFileVersionInfoA fills.
struct BlockHeader
{
    char magic[8];
    DWORD size; // whole block, header included
    VS_FIXEDFILEINFO fixed;
    WORD language;
    WORD codePage;
    // then "name\0value\0" pairs, ended by an empty name
};

// Strips folders for both separators and then one known extension, matched without case; a ".so"
// also loses a leading "lib". Example: "C:\Tools\TuvoDC.EXE" gives "TuvoDC",
// "/opt/k/libcorvudsl.so" gives "corvudsl", and "tuvo.dll.exe" loses only ".exe".
QString baseName(const QString &fileName)
{
    QString name = fileName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    const QString lower = name.toLower();
    for (const char *ext : {".exe", ".dll", ".sys", ".vxd", ".so"}) {
        if (lower.endsWith(QLatin1String(ext))) {
            name.chop(int(std::strlen(ext)));
            if (std::strcmp(ext, ".so") == 0 && name.startsWith(QLatin1String("lib")))
                name.remove(0, 3);
            break;
        }
    }
    return name;
}

// The module a file name stands for, or empty when it is not one of ours.
QString ownModule(LPCSTR fileName)
{
    if (!fileName || !*fileName) { // the running program, which this build made
        // The name is the base name of the link target of /proc/self/exe and is not checked
        // against kModules; it is "program" when the link cannot be read.
        const QString self = baseName(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
        return self.isEmpty() ? QStringLiteral("program") : self;
    }
    const QString name = baseName(QString::fromLocal8Bit(fileName));
    // Matching ignores case, but the spelling from kModules is returned, so "TUVODC" yields
    // "tuvodc" and every string in the block uses that spelling.
    for (const char *module : kModules) {
        if (name.compare(QLatin1String(module), Qt::CaseInsensitive) == 0)
            return QLatin1String(module);
    }
    return {};
}

std::vector<char> makeBlock(const QString &module)
{
    const std::string version = std::to_string(KESTREL_VERSION_MAJOR) + "." + std::to_string(KESTREL_VERSION_MINOR) +
                                "." + std::to_string(KESTREL_VERSION_PATCH) + "." +
                                std::to_string(KESTREL_VERSION_BUILD);
    const std::string name = module.toStdString();
    const std::vector<std::pair<std::string, std::string>> strings = {
        {"FileDescription", name},
        {"FileVersion", version},
        {"InternalName", name},
        {"OriginalFilename", name},
        {"ProductName", "Kestrel"},
        {"ProductVersion", version},
    };
    // Zero-filled, so each fixed field not set below (subtype, file dates, and the flags in a
    // release build) reads as 0.
    BlockHeader header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.fixed.dwSignature = 0xFEEF04BD;
    header.fixed.dwStrucVersion = 0x00010000;
    header.fixed.dwFileVersionMS = DWORD(KESTREL_VERSION_MAJOR) << 16 | DWORD(KESTREL_VERSION_MINOR);
    header.fixed.dwFileVersionLS = DWORD(KESTREL_VERSION_PATCH) << 16 | DWORD(KESTREL_VERSION_BUILD);
    header.fixed.dwProductVersionMS = header.fixed.dwFileVersionMS;
    header.fixed.dwProductVersionLS = header.fixed.dwFileVersionLS;
    header.fixed.dwFileFlagsMask = 0x3F;
#ifndef NDEBUG
    header.fixed.dwFileFlags |= VS_FF_DEBUG;
#endif
    if (KESTREL_PRERELEASE)
        header.fixed.dwFileFlags |= VS_FF_PRERELEASE;
    header.fixed.dwFileOS = 0x00040004; // VOS_NT_WINDOWS32
    header.fixed.dwFileType = 1;        // VFT_APP
    header.language = kLanguage;
    header.codePage = kCodePage;

    // The header's bytes are reserved first and copied in only at the end, because header.size is
    // known only after every pair is appended.
    std::vector<char> block(sizeof header);
    for (const auto &entry : strings) {
        block.insert(block.end(), entry.first.begin(), entry.first.end());
        block.push_back(0);
        block.insert(block.end(), entry.second.begin(), entry.second.end());
        block.push_back(0);
    }
    // This extra zero is the empty name that ends VerQueryValueA's walk.
    block.push_back(0);
    header.size = DWORD(block.size());
    std::memcpy(block.data(), &header, sizeof header);
    return block;
}

} // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle)
{
    if (handle)
        *handle = 0;
    // handle is always set to 0. The whole block is built only to measure it; makeBlock gives the
    // same bytes for a module each time, so this size is exactly what GetFileVersionInfoA needs.
    const QString module = ownModule(fileName);
    if (module.isEmpty()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return DWORD(makeBlock(module).size());
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD /*handle*/, DWORD size, void *data)
{
    const QString module = ownModule(fileName);
    if (module.isEmpty()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    const std::vector<char> block = makeBlock(module);
    // A larger buffer is accepted; only block.size() bytes are written and the rest stays as it
    // was. The handle argument is ignored.
    if (!data || size < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

BOOL VerQueryValueA(const void *block, LPCSTR subBlock, void **buffer, UINT *len)
{
    if (!block || !subBlock || !buffer || !len)
        return FALSE;
    // Copied out rather than read in place, so the caller's buffer need not be aligned for
    // BlockHeader. Failures in this function set no last error.
    BlockHeader header;
    std::memcpy(&header, block, sizeof header);
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.size < sizeof header)
        return FALSE;
    // Every result points into the caller's block, so it lives only as long as that buffer.
    auto *bytes = static_cast<char *>(const_cast<void *>(block));
    const QString path = QString::fromLatin1(subBlock);
    if (path == QLatin1String("\\")) {
        *buffer = bytes + offsetof(BlockHeader, fixed);
        *len = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    if (path.compare(QLatin1String("\\VarFileInfo\\Translation"), Qt::CaseInsensitive) == 0) {
        *buffer = bytes + offsetof(BlockHeader, language);
        *len = 2 * sizeof(WORD);
        return TRUE;
    }
    // With the default language and code page this is "\StringFileInfo\040904b0\"; the test below
    // ignores case, so "040904B0" also matches.
    const QString prefix = QStringLiteral("\\StringFileInfo\\%1%2\\")
                               .arg(header.language, 4, 16, QLatin1Char('0'))
                               .arg(header.codePage, 4, 16, QLatin1Char('0'));
    if (!path.startsWith(prefix, Qt::CaseInsensitive))
        return FALSE;
    const QByteArray wanted = path.mid(prefix.size()).toLatin1();
    // Walk the pairs, never past the block's recorded end.
    const char *at = bytes + sizeof header;
    const char *end = bytes + header.size;
    while (at < end && *at) {
        const char *name = at;
        // Each search is bounded by end, so a block missing a terminating zero fails instead of
        // being read past header.size.
        const char *nameEnd = static_cast<const char *>(std::memchr(name, 0, size_t(end - name)));
        if (!nameEnd)
            return FALSE;
        const char *value = nameEnd + 1;
        // A name that ends exactly at end leaves no room for a value and fails.
        const char *valueEnd = value < end ? static_cast<const char *>(std::memchr(value, 0, size_t(end - value))) : nullptr;
        if (!valueEnd)
            return FALSE;
        if (qstricmp(name, wanted.constData()) == 0) {
            *buffer = const_cast<char *>(value);
            *len = UINT(valueEnd - value + 1);
            return TRUE;
        }
        at = valueEnd + 1;
    }
    // Reached at the empty name or at end: an unknown name gives FALSE.
    return FALSE;
}
