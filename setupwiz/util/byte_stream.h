#pragma once
// Growable byte buffer for files sent to and fetched from the router. The
// buffer always has room for one byte after the data, so GetText() can end
// the data with a zero.
#include <cstddef>
#include <memory>
#include <string>

namespace setupwiz {

class CByteStream
{
public:
    CByteStream();
    CByteStream(unsigned char value, int count);
    explicit CByteStream(const std::string &text);
    CByteStream(const CByteStream &other);
    CByteStream &operator=(const CByteStream &other);
    virtual ~CByteStream();

    // When n is at least the capacity the buffer is replaced by one of n
    // bytes (contents dropped); the size becomes 0 in every case.
    void Allocate(int n);
    void Fill(unsigned char value, int count);
    void SetData(const void *data, int count);
    void SetText(const std::string &text);
    void Assign(const CByteStream &other);
    void Clear() { m_size = 0; }
    bool IsEmpty() const { return m_size == 0; }
    // The data followed by a zero byte, as text.
    const char *GetText();

    unsigned char *GetBuffer() { return m_buffer.get(); }
    const unsigned char *GetBuffer() const { return m_buffer.get(); }
    int GetSize() const { return m_size; }
    int GetCapacity() const { return m_capacity; }
    std::string ToString() const;

private:
    std::unique_ptr<unsigned char[]> m_buffer;
    int m_size = 0;
    int m_capacity = 0;
};

} // namespace setupwiz
