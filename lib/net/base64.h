#pragma once
// Base64 of file content (standard alphabet, "=" padding, no line breaks),
// on plain buffers so that every program can use it without Qt.
#include <cstddef>

// Buffer size Base64Encode needs for n bytes: the encoded text and its
// terminating zero. 0 when the size would not fit a size_t.
std::size_t Base64EncodedSize(std::size_t n);

// Clears the output, then writes the Base64 text of the n bytes and a
// terminating zero. False (output cleared) when data or output is missing or
// the output is smaller than Base64EncodedSize(n).
bool Base64Encode(const unsigned char *data, std::size_t n, char *output, std::size_t outputSize);

// Decodes a zero-terminated Base64 text. size: in, the output buffer's size;
// out, the decoded length. Carriage returns and line feeds are skipped; the
// text ends at the first "=". False (output cleared) for an empty text, any
// other character outside the alphabet, an "=" with fewer than two characters
// of its group before it, or a result larger than the buffer.
bool Base64Decode(const char *text, unsigned char *output, std::size_t *size);
