#pragma once
// Line reader over one open text stream (borrowed): lines end with LF or
// CR LF and are handed out without their end; one line can be pushed back.
#include <istream>
#include <string>

namespace setupwiz {

class CReader
{
public:
    explicit CReader(std::istream &in);
    virtual ~CReader() = default;
    CReader(const CReader &) = delete;
    CReader &operator=(const CReader &) = delete;

    // The pushed-back line if there is one, else the next line of the
    // stream; false at its end.
    bool ReadLine(std::string &line);
    void PushBack();
    // Lines read from the stream so far (a pushed-back line counts once).
    int GetLineNumber() const { return m_lineCount; }
    bool IsEof();

private:
    std::istream &m_in;
    int m_lineCount = 0;
    bool m_pushedBack = false;
    std::string m_lastLine;
};

} // namespace setupwiz
