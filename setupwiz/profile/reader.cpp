/*
 * Reads lines one at a time, drops a trailing CR, and remembers the last line so PushBack can hand
 * it out again without counting it twice. IsEof peeks by reading ahead and then pushing that line
 * back.
 */
#include "setupwiz/profile/reader.h"

namespace setupwiz {

CReader::CReader(std::istream &in) : m_in(in)
{
}

bool CReader::ReadLine(std::string &line)
{
    if (m_pushedBack) {
        m_pushedBack = false;
        line = m_lastLine;
        return true;
    }
    std::string next;
    if (!std::getline(m_in, next))
        return false;
    // Dropping the CR lets CR LF and LF files give the same lines.
    if (!next.empty() && next.back() == '\r')
        next.pop_back();
    ++m_lineCount;
    m_lastLine = next;
    line = next;
    return true;
}

void CReader::PushBack()
{
    m_pushedBack = true;
}

bool CReader::IsEof()
{
    if (m_pushedBack)
        return false;
    std::string ahead;
    if (!ReadLine(ahead))
        return true;
    PushBack();
    return false;
}

} // namespace setupwiz
