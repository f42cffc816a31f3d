/*
 * Maps POSIX file information onto the FILE_ATTRIBUTE flags and splits '/' paths into folder,
 * name, title and extension. A search reads every matching entry of one directory at once into
 * m_found, sorted by name. Later calls hand the names out one by one from m_next, each checked
 * against the filter given in that call. CloseSearch resets that state, and SetError keeps only
 * the first failure, so GetErrorCode and GetErrorText report what went wrong first.
 */
#include "setupwiz/util/file_system.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace setupwiz {

namespace {

// Sets exactly one of directory, system or archive. System means neither a directory nor a regular
// file. Read-only and hidden come on top, and "." and ".." are never hidden.
unsigned AttributesOf(const std::string &name, const struct stat &st, bool writable)
{
    unsigned attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(st.st_mode))
        attributes |= FILE_ATTRIBUTE_SYSTEM;
    else
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if (!writable)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

// A filter of -1 lets every entry through. A filter of 0 or FILE_ATTRIBUTE_NORMAL takes entries
// that have none of the 0x5E bits or that have the normal bit itself. Any other filter needs at
// least one of its bits.
bool Passes(unsigned attributes, int filter)
{
    if (filter == -1)
        return true;
    if (filter == 0 || filter == static_cast<int>(FILE_ATTRIBUTE_NORMAL))
        return (attributes & 0x5Eu) == 0 || (attributes & FILE_ATTRIBUTE_NORMAL) != 0;
    return (attributes & static_cast<unsigned>(filter)) != 0;
}

} // namespace

CFileSystem::CFileSystem() = default;

CFileSystem::~CFileSystem() = default;

bool CFileSystem::Exists(const std::string &path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool CFileSystem::GetAttributes(const std::string &path, unsigned &attributes)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    // Writable is judged by access() for the current user, not by the mode bits alone.
    attributes = AttributesOf(GetFileName(path), st, ::access(path.c_str(), W_OK) == 0);
    return true;
}

std::string CFileSystem::GetFileName(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CFileSystem::GetDirectory(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Gives the text after the last dot, so "a.tar.gz" gives "gz". A leading dot (".profile") or a
// trailing one ("a.") gives none.
std::string CFileSystem::GetExtension(const std::string &name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return std::string();
    return name.substr(dot + 1);
}

// Drops only the last extension, so "a.tar.gz" gives "a.tar". ".profile" stays whole because its
// only dot is the first character.
std::string CFileSystem::GetFileTitle(const std::string &path)
{
    const std::string name = GetFileName(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

void CFileSystem::CloseSearch()
{
    m_found.clear();
    m_next = 0;
    m_searching = false;
}

std::string CFileSystem::FindFile(const std::string &pattern, int filter)
{
    // A non-empty pattern throws away any earlier search and starts over; an empty one goes on
    // from m_next.
    if (!pattern.empty()) {
        CloseSearch();
        std::string folder = GetDirectory(pattern);
        const std::string mask = GetFileName(pattern);
        // A pattern without a folder searches the working directory. folder keeps its trailing
        // '/', so folder + name is a usable path.
        DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
        if (dir == nullptr) {
            SetError("FindFirstFile");
            return std::string();
        }
        while (const dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (::fnmatch(mask.c_str(), name.c_str(), 0) != 0)
                continue;
            struct stat st;
            const std::string full = folder + name;
            // Entries that cannot be stat'ed, for example because they vanished after readdir, are
            // skipped.
            if (::stat(full.c_str(), &st) != 0)
                continue;
            m_found.push_back({name, AttributesOf(name, st, ::access(full.c_str(), W_OK) == 0)});
        }
        ::closedir(dir);
        // A stable order, as the caller may show or load them one by one.
        std::sort(m_found.begin(), m_found.end(),
                  [](const Entry &a, const Entry &b) { return a.name < b.name; });
        m_searching = true;
        // An empty result still counts as a search in progress, so later calls with "" answer ""
        // instead of failing; ENOENT is recorded as the error.
        if (m_found.empty()) {
            errno = ENOENT;
            SetError("FindFirstFile");
        }
    }
    if (!m_searching)
        return std::string();
    // m_next also moves past rejected entries, so they are not offered again even if a later call
    // uses another filter.
    while (m_next < m_found.size()) {
        const Entry &entry = m_found[m_next++];
        if (Passes(entry.attributes, filter))
            return entry.name;
    }
    return std::string();
}

std::vector<std::string> CFileSystem::FindFiles(const std::string &pattern, int filter)
{
    std::vector<std::string> paths;
    const std::string folder = GetDirectory(pattern);
    // Every round after the first passes "" to go on with the search the first call started.
    for (std::string name = FindFile(pattern, filter); !name.empty(); name = FindFile(std::string(), filter)) {
        if (name != "." && name != "..")
            paths.push_back(folder + name);
    }
    CloseSearch();
    return paths;
}

void CFileSystem::SetError(const std::string &text)
{
    // Only the first error is kept; later ones are dropped.
    if (m_errorCode != 0 || !m_errorText.empty())
        return;
    m_errorCode = errno;
    m_errorText = text;
}

} // namespace setupwiz
