#pragma once
// File names and file searches. Paths use '/' as the folder separator.
#include <string>
#include <vector>

#include "platform/shell/shell.h" // FILE_ATTRIBUTE_*

namespace setupwiz {

class CFileSystem
{
public:
    CFileSystem();
    virtual ~CFileSystem();
    CFileSystem(const CFileSystem &) = delete;
    CFileSystem &operator=(const CFileSystem &) = delete;

    static bool Exists(const std::string &path);
    // Read-only, hidden (name beginning with '.'), directory, archive (any
    // other regular file) or normal.
    static bool GetAttributes(const std::string &path, unsigned &attributes);

    static std::string GetFileName(const std::string &path);
    static std::string GetDirectory(const std::string &path);
    static std::string GetExtension(const std::string &name);
    static std::string GetFileTitle(const std::string &path);

    // With a pattern (a folder and a name with '*' and '?'), starts a new
    // search; with "" goes on with the one in progress. Answers the next
    // name that passes the attribute filter, "" at the end.
    std::string FindFile(const std::string &pattern, int filter = 0);
    // Full paths of every match, "." and ".." left out; ends the search.
    std::vector<std::string> FindFiles(const std::string &pattern, int filter = 0);

    // Records the text and the current errno, only the first time.
    void SetError(const std::string &text);
    int GetErrorCode() const { return m_errorCode; }
    const std::string &GetErrorText() const { return m_errorText; }

private:
    struct Entry
    {
        std::string name;
        unsigned attributes;
    };
    void CloseSearch();

    std::vector<Entry> m_found;
    std::size_t m_next = 0;
    bool m_searching = false;
    int m_errorCode = 0;
    std::string m_errorText;
};

} // namespace setupwiz
