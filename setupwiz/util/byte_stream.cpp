/*
 * CByteStream keeps its data in one owned array: every setter calls Allocate, which keeps the
 * array when it is larger than the request and otherwise replaces it, then sets the size to 0; the
 * setter then copies the data in and sets the size. Each request adds kSpare bytes beyond the
 * data, so the byte after the data that GetText writes is inside the array.
 */
#include "setupwiz/util/byte_stream.h"

#include <cstring>

namespace setupwiz {

namespace {
constexpr int kSpare = 1024;
}

CByteStream::CByteStream()
{
    Allocate(kSpare);
}

CByteStream::CByteStream(unsigned char value, int count)
{
    Fill(value, count);
}

CByteStream::CByteStream(const std::string &text)
{
    SetText(text);
}

CByteStream::CByteStream(const CByteStream &other)
{
    SetData(other.GetBuffer(), other.GetSize());
}

CByteStream &CByteStream::operator=(const CByteStream &other)
{
    Assign(other);
    return *this;
}

CByteStream::~CByteStream() = default;

void CByteStream::Allocate(int n)
{
    if (n < 0)
        n = 0;
    // Example: with capacity 1034, Allocate(1030) keeps the array and its old bytes, while
    // Allocate(1034) replaces it with 1034 zeroed bytes.
    if (!m_buffer || n >= m_capacity) {
        // Room for at least the trailing zero, whatever was asked.
        const int capacity = n > 0 ? n : 1;
        m_buffer.reset(new unsigned char[static_cast<std::size_t>(capacity)]());
        m_capacity = capacity;
    }
    m_size = 0;
}

void CByteStream::Fill(unsigned char value, int count)
{
    if (count < 0)
        count = 0;
    Allocate(count + kSpare);
    std::memset(m_buffer.get(), value, static_cast<std::size_t>(count));
    m_size = count;
}

void CByteStream::SetData(const void *data, int count)
{
    if (count < 0 || data == nullptr)
        count = 0;
    Allocate(count + kSpare);
    if (count > 0)
        std::memcpy(m_buffer.get(), data, static_cast<std::size_t>(count));
    m_size = count;
}

void CByteStream::SetText(const std::string &text)
{
    const int length = static_cast<int>(text.size());
    Allocate(length + kSpare + 1);
    // Copies the string's own terminating zero too, size + 1 bytes, which the extra byte asked of
    // Allocate leaves room for.
    std::memcpy(m_buffer.get(), text.c_str(), text.size() + 1);
    m_size = length;
}

void CByteStream::Assign(const CByteStream &other)
{
    // Without this, Allocate could replace the very array the copy reads from.
    if (&other == this)
        return;
    Allocate(other.m_size + kSpare + 1);
    std::memcpy(m_buffer.get(), other.m_buffer.get(), static_cast<std::size_t>(other.m_size) + 1);
    m_size = other.m_size;
}

const char *CByteStream::GetText()
{
    // The zero is written at each call, since Fill and SetData place none after the data.
    m_buffer[static_cast<std::size_t>(m_size)] = 0;
    return reinterpret_cast<const char *>(m_buffer.get());
}

std::string CByteStream::ToString() const
{
    // Uses m_size, so zero bytes inside the data are kept.
    return std::string(reinterpret_cast<const char *>(m_buffer.get()), static_cast<std::size_t>(m_size));
}

} // namespace setupwiz
