/*
 * Tests for CDllLoader's counted loading, against a small shared module named by TEST_MODULE whose
 * presence in the process is checked directly with dlopen. AnswerLoader shows the subclass
 * pattern: resolve entry points after the base load succeeds, and clear them in unload before
 * calling the base.
 */
#include "lib/kernel/winkernel/dllloader.h"
#include "message_capture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Whether the test module is mapped into the process right now.
bool resident()
{
    // RTLD_NOLOAD returns a handle only when the module is already mapped and never loads it; that
    // handle adds a reference, so it is closed at once to leave the count unchanged.
    void *handle = dlopen(TEST_MODULE, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

class AnswerLoader : public CDllLoader
{
public:
    AnswerLoader() : CDllLoader(TEST_MODULE) {}
    bool load(short traceId = 0) override
    {
        if (!CDllLoader::load(traceId))
            return false;
        // Resolved only after the base load succeeded; the test module exports this symbol and it
        // returns 42.
        m_answer = reinterpret_cast<int (*)()>(resolve("kestrel_test_answer"));
        return true;
    }
    void unload() override
    {
        m_answer = nullptr;
        CDllLoader::unload();
    }
    int (*m_answer)() = nullptr;
};

TEST(CDllLoaderTest, CountsLoadsAndFreesOnTheLastUnload)
{
    ASSERT_FALSE(resident());
    CDllLoader loader(TEST_MODULE);
    ASSERT_TRUE(loader.load());
    EXPECT_TRUE(resident());
    // While the module is loaded the name cannot be changed.
    EXPECT_FALSE(loader.setLibraryName("other.so"));
    EXPECT_STREQ(loader.libraryName(), TEST_MODULE);

    // A second load raises the count, so the first unload below leaves the module mapped.
    EXPECT_TRUE(loader.load());
    loader.unload();
    EXPECT_TRUE(loader.isLoaded());
    EXPECT_TRUE(resident());
    loader.unload();
    EXPECT_FALSE(loader.isLoaded());
    EXPECT_FALSE(resident());
    EXPECT_EQ(loader.libraryName(), nullptr); // the name goes with the module
    loader.unload();                          // more unloads than loads do nothing
    EXPECT_EQ(loader.loadCount(), 0u);

    EXPECT_TRUE(loader.setLibraryName(TEST_MODULE));
    EXPECT_TRUE(loader.load());
}

TEST(CDllLoaderTest, TheDestructorFreesWhateverTheCount)
{
    {
        AnswerLoader loader;
        ASSERT_TRUE(loader.load());
        ASSERT_TRUE(loader.load());
        ASSERT_NE(loader.m_answer, nullptr);
        EXPECT_EQ(loader.m_answer(), 42);
    }
    EXPECT_FALSE(resident());
}

TEST(CDllLoaderTest, AFailedLoadLeavesItUnloadedAndTracesOnlyWithAnId)
{
    MessageCapture capture;
    CDllLoader missing("/nonexistent/missing.so");
    EXPECT_FALSE(missing.load(7));
    EXPECT_FALSE(missing.isLoaded());
    // The failure is traced only because a nonzero trace id was given; the repeat with id 0 adds
    // no message.
    EXPECT_EQ(capture.messages(), QStringList{"Failed to load DLL: 7"});
    missing.unload();
    missing.setLibraryName("/nonexistent/missing.so");
    EXPECT_FALSE(missing.load(0));
    EXPECT_EQ(capture.messages().size(), 1);

    CDllLoader unnamed;
    EXPECT_FALSE(unnamed.load());
}

} // namespace
