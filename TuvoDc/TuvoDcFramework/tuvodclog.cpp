/*
 * Opens a named Win32 mutex for each named log object and keeps a small heap string for the log
 * module. CTuvoLogMutex creates or opens the mutex of its name in its constructor and closes its
 * handle in its destructor; CTuvoLogFile adds only a level. CTuvoCharString keeps a buffer of
 * length plus one bytes ending in zero. Insert always builds a new buffer before freeing the old
 * one, and Assign does so when the length changes.
 */
#include "TuvoDc/TuvoDcFramework/tuvodclog.h"

#include <cstring>

#include "platform/win32/win32.h"

// The mutex lives in the shared platform layer, so the log objects of every
// module of the program that use one name hold handles to one mutex.
CTuvoLogMutex::CTuvoLogMutex(const char *pszName)
    : m_pszName(pszName), m_hMutex(pszName ? CreateMutexA(nullptr, FALSE, pszName) : nullptr)
{
}

// Only a handle that was created is closed; a null name or a failed CreateMutexA leaves m_hMutex
// null.
CTuvoLogMutex::~CTuvoLogMutex()
{
    if (m_hMutex)
        CloseHandle(m_hMutex);
}

int CTuvoLogMutex::HandleCount(const char *pszName)
{
    return namedMutexHandleCount(pszName);
}

CTuvoLogFile::CTuvoLogFile(const char *pszName) : CTuvoLogMutex(pszName) {}

// Even an empty string owns a one-byte buffer holding the terminator, so Data() is never null.
CTuvoCharString::CTuvoCharString() : m_pData(new char[1]), m_nLength(0)
{
    m_pData[0] = '\0';
}

CTuvoCharString::CTuvoCharString(const CTuvoCharString &rOther)
    : m_pData(new char[rOther.m_nLength + 1]), m_nLength(rOther.m_nLength)
{
    std::memcpy(m_pData, rOther.m_pData, m_nLength + 1);
}

CTuvoCharString::~CTuvoCharString()
{
    delete[] m_pData;
}

void CTuvoCharString::Assign(const char *pszText)
{
    const std::size_t nLength = pszText ? std::strlen(pszText) : 0;
    // A null pointer counts as empty text, and Data() itself returns here unchanged. For "abcdef"
    // given Data()+2, the length 4 differs from 6, so "cdef" is copied into the new buffer before
    // the old one is freed.
    if (pszText == m_pData)
        return;
    if (nLength != m_nLength) {
        // The text may lie inside the old buffer: copy before freeing it.
        char *pNew = new char[nLength + 1];
        if (nLength)
            std::memcpy(pNew, pszText, nLength);
        delete[] m_pData;
        m_pData = pNew;
        m_nLength = nLength;
    } else if (nLength) {
        // With the same length the buffer is kept; memmove copes with text that overlaps it.
        std::memmove(m_pData, pszText, nLength);
    }
    m_pData[nLength] = '\0';
}

std::size_t CTuvoCharString::Insert(std::size_t nPosition, const char *pszText)
{
    if (!pszText || !*pszText)
        return m_nLength;
    if (nPosition > m_nLength)
        nPosition = m_nLength;
    const std::size_t nInsert = std::strlen(pszText);
    char *pNew = new char[m_nLength + nInsert + 1];
    std::memcpy(pNew, m_pData, nPosition);
    std::memcpy(pNew + nPosition, pszText, nInsert);
    // The tail is copied with its terminator: inserting "XY" at 2 into "held" copies 4 - 2 + 1 = 3
    // bytes, "ld" and the zero, after "heXY", giving "heXYld".
    std::memcpy(pNew + nPosition + nInsert, m_pData + nPosition, m_nLength - nPosition + 1);
    delete[] m_pData;
    m_pData = pNew;
    m_nLength += nInsert;
    return m_nLength;
}

std::size_t CTuvoCharString::Append(const char *pszText)
{
    return Insert(m_nLength, pszText);
}

CTuvoCharString CTuvoCharString::operator+(const char *pszText) const
{
    CTuvoCharString result(*this);
    result.Append(pszText);
    return result;
}

CTuvoCharString &CTuvoCharString::operator=(const char *pszText)
{
    Assign(pszText);
    return *this;
}

CTuvoCharString &CTuvoCharString::operator=(const CTuvoCharString &rOther)
{
    if (this != &rOther)
        Assign(rOther.m_pData);
    return *this;
}
