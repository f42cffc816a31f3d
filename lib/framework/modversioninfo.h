#pragma once
// CModVersionInfo: the version resource of a program file (the running
// program unless told otherwise): its four version parts and whether the
// build is marked as a pre-release. The values come from the build.
#include "platform/win32/win32.h"

#include <QString>

#include <vector>

class CModVersionInfo
{
public:
    CModVersionInfo(); // loads the running program's own file
    ~CModVersionInfo();

    // An empty file name means the running program (module is not used on
    // this system). False when the file has no version information.
    bool load(const QString &fileName = QString(), HMODULE module = nullptr);
    bool isLoaded() const { return m_loaded; }
    // Parts 0 to 3 of the file version; 0 when not loaded or out of range.
    int versionPart(int index) const;
    // "a.b.c.d", each part as it is; "Unknown" without version information.
    // With an empty name the running program's file is read again first.
    QString versionText(const QString &fileName = QString());
    // The pre-release flag of the file flags; false without version information.
    bool isPrerelease() const;
    // Replaces what was read, as another build would have made it.
    void setFixedFileInfo(const VS_FIXEDFILEINFO &info);

private:
    QString m_fileName;
    std::vector<char> m_block;
    VS_FIXEDFILEINFO m_fixed{};
    bool m_loaded = false;
};
