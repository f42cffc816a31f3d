// The mutation helper: replayable, each edit does what it says, and a NUL
// token is really inserted.
#include "tests/support/mutate.h"

#include <gtest/gtest.h>

using kestrel_test::Mutator;

namespace {

// Every case below compares its outputs against this one fixed input, which contains no NUL byte.
const QByteArray kSeed = "GET /index.html HTTP/1.0\r\nHost: x\r\n\r\n";

} // namespace

TEST(Mutator, TheSameSeedGivesTheSameInputs)
{
    // a and b share a seed and tokens, so their outputs must match on every call; c differs only
    // in its seed.
    Mutator a(99, Mutator::tokens("<", "\0")), b(99, Mutator::tokens("<", "\0")), c(100, Mutator::tokens("<", "\0"));
    bool differs = false;
    for (int i = 0; i < 200; ++i) {
        const QByteArray fromA = a(kSeed);
        ASSERT_EQ(fromA, b(kSeed));
        // Identical seeds are checked on every round, but a different seed only has to differ once
        // in 200 rounds.
        differs = differs || fromA != c(kSeed);
    }
    EXPECT_TRUE(differs) << "another seed should give other inputs";
}

TEST(Mutator, TokensAreTakenWholeWithTheirNul)
{
    const auto tokens = Mutator::tokens("\0", "a\0b", "\r\n");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0], QByteArray(1, '\0'));
    EXPECT_EQ(tokens[1], QByteArray("a\0b", 3));
    EXPECT_EQ(tokens[2], QByteArray("\r\n"));

    // With exactly one token insertion per call, each output must be the seed plus one NUL.
    // Removing that NUL must give the seed back, which shows the token went in whole and nothing
    // else changed.
    Mutator mutate(7, Mutator::tokens("\0"));
    mutate.setEdits(Mutator::InsertToken).setMaxEdits(1);
    for (int i = 0; i < 50; ++i) {
        const QByteArray out = mutate(kSeed);
        ASSERT_EQ(out.size(), kSeed.size() + 1);
        ASSERT_EQ(out.count('\0'), 1);
        QByteArray back = out;
        back.remove(out.indexOf('\0'), 1);
        ASSERT_EQ(back, kSeed);
    }
}

// One parameter of MutatorEdit: the edit mask to allow, and a predicate that accepts only outputs
// that this edit alone could make from kSeed.
struct EditCase
{
    const char *name;
    int edit;
    bool (*holds)(const QByteArray &out);
};

// What each single edit may do to the seed, and nothing more.
const EditCase kEditCases[] = {
    {"insert", Mutator::InsertToken,
     [](const QByteArray &out) {
         // Without tokens: one byte, anywhere, the rest unchanged.
         for (int i = 0; i < out.size(); ++i)
             if (QByteArray(out).remove(i, 1) == kSeed)
                 return out.size() == kSeed.size() + 1;
         return false;
     }},
    {"delete", Mutator::DeleteRun,
     [](const QByteArray &out) {
         // setMaxRun(3) caps a run at three bytes. A run starting near the end removes fewer
         // bytes, and one starting at the end removes none.
         const int removed = kSeed.size() - out.size();
         if (removed < 0 || removed > 3)
             return false;
         // The common prefix marks where the run began, and the rest of out must equal the seed
         // past the removed bytes. For example, deleting 2 bytes at 4 means out.mid(4) must equal
         // kSeed.mid(6).
         int prefix = 0;
         while (prefix < out.size() && out[prefix] == kSeed[prefix])
             ++prefix;
         // At the end of the seed nothing may be left to delete.
         return out.mid(prefix) == kSeed.mid(prefix + removed);
     }},
    {"overwrite", Mutator::OverwriteByte,
     [](const QByteArray &out) {
         if (out.size() != kSeed.size())
             return false;
         int changed = 0;
         for (int i = 0; i < out.size(); ++i)
             changed += out[i] != kSeed[i];
         // Zero changes also pass: the new byte may equal the old one, or the position may be the
         // end, where nothing is written.
         return changed <= 1;
     }},
    {"truncate", Mutator::Truncate, [](const QByteArray &out) { return kSeed.startsWith(out); }},
};

class MutatorEdit : public ::testing::TestWithParam<EditCase>
{
};

TEST_P(MutatorEdit, OneEditDoesOnlyWhatItSays)
{
    Mutator mutate(31337);
    // Each call then makes exactly one edit, which the predicates assume; changedOnce proves the
    // edit did something at least once in 500 rounds.
    mutate.setEdits(GetParam().edit).setMaxEdits(1).setMaxRun(3);
    bool changedOnce = false;
    for (int i = 0; i < 500; ++i) {
        const QByteArray out = mutate(kSeed);
        ASSERT_TRUE(GetParam().holds(out)) << out.toPercentEncoding().constData();
        changedOnce = changedOnce || out != kSeed;
    }
    EXPECT_TRUE(changedOnce);
}

// The name generator gives each instance its case's name, such as insert or truncate.
INSTANTIATE_TEST_SUITE_P(Edits, MutatorEdit, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase> &info) { return std::string(info.param.name); });

TEST(Mutator, AWindowKeepsEditsInsideIt)
{
    const QByteArray seed(64, 'x');
    Mutator mutate(5);
    // Overwrite keeps the size at 64, so positions come only from 40 to 47.
    mutate.setEdits(Mutator::OverwriteByte).setWindow(40, 48);
    QByteArray touched(64, 0);
    for (int i = 0; i < 2000; ++i) {
        const QByteArray out = mutate(seed);
        ASSERT_EQ(out.size(), seed.size());
        for (int at = 0; at < out.size(); ++at)
            if (out[at] != 'x')
                touched[at] = 1;
    }
    // Over 2000 rounds no byte outside the window may change, and each of its eight bytes is
    // expected to be hit at least once.
    EXPECT_EQ(touched.left(40), QByteArray(40, 0));
    EXPECT_EQ(touched.mid(48), QByteArray(16, 0));
    EXPECT_EQ(touched.mid(40, 8), QByteArray(8, 1)) << "every byte of the window gets hit";
}

TEST(Mutator, AnEmptyInputGrowsOnlyByItsTokens)
{
    Mutator mutate(1, Mutator::tokens("ab"));
    // Overwrite is left out, so every byte of any output can only come from an inserted "ab"
    // token.
    mutate.setEdits(Mutator::InsertToken | Mutator::DeleteRun | Mutator::Truncate);
    bool grew = false;
    for (int i = 0; i < 200; ++i) {
        const QByteArray out = mutate(QByteArray());
        for (char c : out)
            ASSERT_TRUE(c == 'a' || c == 'b') << out.constData();
        // Deletion and truncation may shrink the input back to empty, so only some round needs a
        // non-empty output.
        grew = grew || !out.isEmpty();
    }
    EXPECT_TRUE(grew);
}
