/*
 * Checks CByteStream's sizing rules. A fresh stream reserves 1024 bytes, and a stream made from
 * data reserves 1024 plus its data: 10 bytes give 1034, and "hello" gives 1030. A copy of that
 * text stream reserves 1029.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "setupwiz/util/byte_stream.h"

using setupwiz::CByteStream;

namespace {

TEST(ByteStream, ConstructorsSizeTheBuffer)
{
    CByteStream empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetCapacity(), 1024);

    CByteStream filled(0xAB, 10);
    EXPECT_EQ(filled.GetSize(), 10);
    EXPECT_EQ(filled.GetCapacity(), 1034);
    EXPECT_EQ(filled.GetBuffer()[9], 0xAB);

    CByteStream text(std::string("hello"));
    EXPECT_EQ(text.GetSize(), 5);
    EXPECT_EQ(text.GetCapacity(), 1030);
    EXPECT_STREQ(text.GetText(), "hello");

    CByteStream copy(text);
    EXPECT_EQ(copy.ToString(), "hello");
    EXPECT_EQ(copy.GetCapacity(), 1029);
}

TEST(ByteStream, AllocateKeepsALargerBufferAndEmptiesIt)
{
    CByteStream stream(std::string("data"));
    const unsigned char *before = stream.GetBuffer();
    // Asking for less than the buffer holds keeps the same buffer but empties it. Asking for more
    // gives exactly the size asked for.
    stream.Allocate(10);
    EXPECT_EQ(stream.GetBuffer(), before);
    EXPECT_EQ(stream.GetSize(), 0);
    stream.Allocate(5000);
    EXPECT_EQ(stream.GetCapacity(), 5000);
    EXPECT_EQ(stream.GetSize(), 0);
}

TEST(ByteStream, GetTextEndsBinaryDataWithAZero)
{
    const unsigned char bytes[] = {'a', 'b', 'c'};
    CByteStream stream;
    stream.SetData(bytes, 3);
    EXPECT_STREQ(stream.GetText(), "abc");
    // After Clear, GetText still answers a valid empty text.
    stream.Clear();
    EXPECT_STREQ(stream.GetText(), "");
}

TEST(ByteStream, AssignmentCopiesDataAndSelfAssignmentKeepsIt)
{
    CByteStream a(std::string("first"));
    CByteStream b;
    b = a;
    EXPECT_EQ(b.ToString(), "first");
    CByteStream &same = b;
    b = same;
    EXPECT_EQ(b.ToString(), "first");
}

} // namespace
