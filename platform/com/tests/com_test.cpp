// GUID text, reference counting and loading of in-process servers.
#include "platform/com/com.h"
#include "tests/support/temp_root.h"

#include <QFile>

// Interfaces name their IIDs at namespace scope.
struct ICounter : IUnknown
{
    virtual int count() = 0;

protected:
    ~ICounter() = default;
};
// IID of the test interface, used by QueryInterface and ComPtr::as.
inline constexpr IID IID_ICounter = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
KESTREL_INTERFACE_IID(ICounter, IID_ICounter);

namespace {

// The same GUID as the example in the GuidToString declaration, so the expected text can be
// checked by eye.
constexpr GUID kNet = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

TEST(GuidText, RoundTripsInUpperCaseWithBraces)
{
    EXPECT_EQ(GuidToString(kNet), "{4D36E972-E325-11CE-BFC1-08002BE10318}");
    GUID parsed{};
    // Lower-case hex must parse to the same GUID.
    ASSERT_TRUE(GuidFromString("{4d36e972-e325-11ce-bfc1-08002be10318}", &parsed));
    EXPECT_EQ(parsed, kNet);
    const GUID fresh = NewGuid();
    ASSERT_TRUE(GuidFromString(GuidToString(fresh), &parsed));
    EXPECT_EQ(parsed, fresh);
    // Two fresh random GUIDs are expected to differ.
    EXPECT_NE(NewGuid(), fresh);
}

TEST(GuidText, RejectsEverythingElseAndLeavesTheGuidAlone)
{
    // Each entry breaks one rule: it is empty, has no braces, is one digit short or long, has a
    // wrong separator, or has a non-hex character.
    const char *bad[] = {
        "",
        "4D36E972-E325-11CE-BFC1-08002BE10318",   // no braces
        "{4D36E972-E325-11CE-BFC1-08002BE1031}",  // short
        "{4D36E972-E325-11CE-BFC1-08002BE103188}", // long
        "{4D36E972+E325-11CE-BFC1-08002BE10318}", // wrong separator
        "{4D36E97G-E325-11CE-BFC1-08002BE10318}", // not hex
        "{4D36E972-E325-11CE-BFC1-08002BE1031 }",
    };
    for (const char *text : bad) {
        // Pre-filled so the test can see that a failed parse leaves the GUID untouched.
        GUID g = kNet;
        EXPECT_FALSE(GuidFromString(text, &g)) << text;
        EXPECT_EQ(g, kNet) << text;
    }
}

// Counts live CCounter objects, showing when the last Release deletes one.
int g_alive = 0;

// Implements two interfaces, so QueryInterface must answer both. IUnknown resolves through
// ICounter, the first one listed.
class CCounter : public ComObject<ICounter, IClassFactory>
{
public:
    CCounter() { ++g_alive; }
    ~CCounter() override { --g_alive; }
    int count() override { return 7; }
    HRESULT CreateInstance(IUnknown *, REFIID, void **) override { return E_NOTIMPL; }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

TEST(ComObject, AnswersItsInterfacesAndDiesWithItsLastReference)
{
    {
        // attach takes the one initial reference without AddRef, so the count reaches zero once
        // every ComPtr is gone.
        auto counter = ComPtr<ICounter>::attach(new CCounter);
        EXPECT_EQ(g_alive, 1);
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(counter.as(&factory), S_OK);
        ComPtr<IUnknown> a, b;
        ASSERT_EQ(counter.as(&a), S_OK);
        ASSERT_EQ(factory.as(&b), S_OK);
        // a comes through ICounter and b through IClassFactory, yet both must give the same
        // IUnknown pointer.
        EXPECT_EQ(a.get(), b.get()) << "one identity for IUnknown";
        // A non-null sentinel shows that a failed QueryInterface clears its out pointer.
        void *other = reinterpret_cast<void *>(1);
        EXPECT_EQ(counter->QueryInterface(GUID_NULL, &other),
                  E_NOINTERFACE);
        EXPECT_EQ(other, nullptr);
    }
    // Leaving the scope released every reference, so the object is gone.
    EXPECT_EQ(g_alive, 0);
}

TEST(InprocServer, LoadsOnlyByAbsolutePathAndReportsWhatFailed)
{
    void *object = nullptr;
    // A bare file name is rejected before any loading is tried.
    EXPECT_EQ(CoGetClassObjectFromModule("libEthlinkd.so", GUID_NULL, IID_IClassFactory, &object), CO_E_DLLNOTFOUND);
    EXPECT_EQ(CoGetClassObjectFromModule("/nonexistent/libnothing.so", GUID_NULL, IID_IClassFactory, &object),
              CO_E_DLLNOTFOUND);
    EXPECT_EQ(object, nullptr);
}

class RegistryClassTest : public kestrel_test::TempRootTest
{
};

TEST_F(RegistryClassTest, AnUnregisteredClassIsNotFound)
{
    void *object = nullptr;
    // With no registration key the call fails before any module is loaded, and the out pointer
    // stays null.
    EXPECT_EQ(CoCreateInstance(kNet, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

} // namespace
