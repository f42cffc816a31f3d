#pragma once
// Log module: every component holds named log objects. Each object holds a
// named mutex of its name while the module is loaded; nothing is written.
#include <cstddef>

// One handle to a mutex known by name. Objects of the same name share one
// mutex object; it exists while at least one handle to it is open.
class CTuvoLogMutex
{
public:
    explicit CTuvoLogMutex(const char *pszName);
    virtual ~CTuvoLogMutex();
    CTuvoLogMutex(const CTuvoLogMutex &) = delete;
    CTuvoLogMutex &operator=(const CTuvoLogMutex &) = delete;

    const char *GetName() const { return m_pszName; }
    // Number of open handles to the named mutex of that name (0: none exists).
    static int HandleCount(const char *pszName);

private:
    const char *m_pszName;  // not copied: points at the caller's constant text
    void *m_hMutex;         // null when the mutex could not be created
};

class CTuvoLogFile : public CTuvoLogMutex
{
public:
    explicit CTuvoLogFile(const char *pszName);
    int GetLevel() const { return m_iLevel; }

private:
    int m_iLevel = 2;
};

// Small heap text of the log module; always zero-terminated.
class CTuvoCharString
{
public:
    CTuvoCharString();
    CTuvoCharString(const CTuvoCharString &rOther);
    virtual ~CTuvoCharString();

    const char *Data() const { return m_pData; }
    std::size_t Length() const { return m_nLength; }
    void Assign(const char *pszText);
    std::size_t Insert(std::size_t nPosition, const char *pszText);
    std::size_t Append(const char *pszText);
    bool IsEmpty() const { return m_nLength == 0; }

    CTuvoCharString operator+(const char *pszText) const;
    CTuvoCharString &operator=(const char *pszText);
    CTuvoCharString &operator=(const CTuvoCharString &rOther);

private:
    char *m_pData;
    std::size_t m_nLength;
};

// The log objects of the data-collector modules.
#define TUVODC_LOGFILE_NAME "TuvoDc_logfile.txt"
