#pragma once
// Seeded mutations of a parser's input, for the mutation loops of the tests.
//
//     kestrel_test::Mutator mutate(4711, kestrel_test::Mutator::tokens("\r\n", ":", "\0"));
//     for (int round = 0; round < 20000; ++round) {
//         const CMdapReply reply(mutate(seed));
//         ... assert what the reader promises for what it accepts ...
//     }
//
// Each call applies one to a few edits to a copy of its argument: insert a
// token, delete a run, overwrite a byte with any value, or cut the input short.
// The same seed gives the same inputs, so a failing round can be replayed.
// Tokens are bytes: tokens("\0") inserts a real NUL, which a list of C strings
// would silently drop. Without tokens an insertion is one random byte.
#include <QByteArray>
#include <QRandomGenerator>

#include <cstddef>
#include <utility>
#include <vector>

namespace kestrel_test {

class Mutator
{
public:
    enum Edit { InsertToken = 1, DeleteRun = 2, OverwriteByte = 4, Truncate = 8, AllEdits = 15 };

    explicit Mutator(quint32 seed, std::vector<QByteArray> tokens = {})
        : m_random(seed), m_tokens(std::move(tokens))
    {
    }

    // A token list from string literals, each taken whole with any NUL inside.
    template <std::size_t... N>
    static std::vector<QByteArray> tokens(const char (&...literals)[N])
    {
        return {QByteArray(literals, int(N - 1))...};
    }

    // Which edits are made (a mask of Edit), default all.
    Mutator &setEdits(int mask)
    {
        m_edits = (mask & AllEdits) ? (mask & AllEdits) : AllEdits;
        return *this;
    }
    // Each call makes 1 to maxEdits edits, default 4.
    Mutator &setMaxEdits(int maxEdits)
    {
        m_maxEdits = maxEdits < 1 ? 1 : maxEdits;
        return *this;
    }
    // A deleted run is 1 to maxRun bytes long, default 8.
    Mutator &setMaxRun(int maxRun)
    {
        m_maxRun = maxRun < 1 ? 1 : maxRun;
        return *this;
    }
    // Edits land at positions in [from, to) only (one field of a record, say);
    // positions past the end of a shorter input fall back to its end.
    Mutator &setWindow(int from, int to)
    {
        m_from = from < 0 ? 0 : from;
        m_to = to;
        return *this;
    }

    QByteArray operator()(QByteArray data)
    {
        const int edits = 1 + int(m_random.bounded(quint32(m_maxEdits)));
        for (int i = 0; i < edits; ++i)
            edit(data);
        return data;
    }

    // For choices of the loop itself (which seed, whether to fix a checksum).
    QRandomGenerator &random() { return m_random; }

private:
    void edit(QByteArray &data)
    {
        const int kind = pickEdit();
        const int at = position(data.size());
        switch (kind) {
        case InsertToken:
            if (m_tokens.empty())
                data.insert(at, char(m_random.bounded(256)));
            else
                data.insert(at, m_tokens[m_random.bounded(quint32(m_tokens.size()))]);
            break;
        case DeleteRun:
            data.remove(at, 1 + int(m_random.bounded(quint32(m_maxRun))));
            break;
        case OverwriteByte:
            if (at < data.size())
                data[at] = char(m_random.bounded(256));
            break;
        default:
            data.truncate(at);
            break;
        }
    }

    int pickEdit()
    {
        int kinds[4];
        int count = 0;
        for (int bit = InsertToken; bit <= Truncate; bit <<= 1)
            if (m_edits & bit)
                kinds[count++] = bit;
        return kinds[m_random.bounded(quint32(count))];
    }

    // A position in the window, or from 0 to size inclusive (an insertion may append).
    int position(int size)
    {
        const int from = m_from < size ? m_from : size;
        const int to = (m_to < 0 || m_to > size + 1) ? size + 1 : m_to;
        if (to <= from)
            return from;
        return from + int(m_random.bounded(quint32(to - from)));
    }

    QRandomGenerator m_random;
    std::vector<QByteArray> m_tokens;
    int m_edits = AllEdits;
    int m_maxEdits = 4;
    int m_maxRun = 8;
    int m_from = 0;
    int m_to = -1;
};

} // namespace kestrel_test
