/*
 * Tests the text form of a recorded action: printing, parsing, the trip through a file, the limits
 * on size and the type check on known keys. The tests pass a built action or a short text through
 * FormatAction or ParseAction, then compare the result or look for a fragment in the error. Sample
 * serves both as the round-trip input and as the starting value that shows a refused parse left
 * its output alone. Tests that touch the disk work in a TempDir of their own, so none depends on
 * another.
 */
#include "ActionFile.h"

#include <gtest/gtest.h>

#include <limits>

#include "HostTestSupport.h"

namespace {

RecordedAction Sample() {
    RecordedAction a;
    a.playInfo = 1;
    a.descriptor.put(FourCC("darK"), DescriptorValue::Boolean(true));
    // The smallest 32-bit int, spelled as a subtraction because 2147483648 does not fit in an int
    // before the minus sign applies.
    a.descriptor.put(FourCC("detI"), DescriptorValue::Integer(-2147483647 - 1));
    a.descriptor.put(FourCC("defC"), DescriptorValue::Integers({32767, 0, 0, 32767}));
    // 0.1 has no exact binary form, so the printed digits must be enough to read back the same
    // double.
    a.descriptor.put(FourCC("zooM"), DescriptorValue::UnitFloat(FourCC("#Prc"), 0.1));
    a.descriptor.put(FourCC("#bad"), DescriptorValue::Integer(3));  // would read as a comment
    // Three of the key's four bytes are zero and the unit has no printable byte, so neither can be
    // written as four plain characters.
    a.descriptor.put(0x0000002A, DescriptorValue::UnitFloat(0x00000001, 1e-300));
    // Four printable characters that look like the start of a hex number; the empty list also
    // gives a line with nothing after its type.
    a.descriptor.put(FourCC("0x12"), DescriptorValue::Integers({}));
    return a;
}

TEST(ActionFile, PrintsTheDocumentedFormat) {
    RecordedAction a;
    a.descriptor.put(FourCC("darK"), DescriptorValue::Boolean(true));
    a.descriptor.put(FourCC("detI"), DescriptorValue::Integer(8));
    a.descriptor.put(FourCC("defC"), DescriptorValue::Integers({32767, 0, 0, 32767}));
    a.descriptor.put(FourCC("zooM"), DescriptorValue::UnitFloat(FourCC("#Prc"), 1.0));
    // The whole text is compared, so the order counts too: keys come out as they were put, with
    // detI before defC, not sorted.
    EXPECT_EQ(FormatAction(a),
              "zuvo-action 1\nplayInfo 0\ndarK bool 1\ndetI int 8\n"
              "defC ints 32767 0 0 32767\nzooM unitfloat #Prc 1\n");
}

TEST(ActionFile, RoundTripIsExact) {
    const RecordedAction a = Sample();
    RecordedAction back;
    std::string error;
    ASSERT_TRUE(ParseAction(FormatAction(a), back, error)) << error << "\n" << FormatAction(a);
    EXPECT_EQ(back, a);
}

TEST(ActionFile, CommentsBlankLinesAndCRLFAreRead) {
    RecordedAction a;
    std::string error;
    // The header may follow a comment, and the last line has leading, doubled and trailing spaces
    // that must not end up in the key or the number.
    ASSERT_TRUE(ParseAction(
        "# made by hand\r\nzuvo-action 1\r\n\r\nplayInfo 1\r\n  detI   int  -3 \r\n", a, error))
        << error;
    EXPECT_EQ(a.playInfo, 1);
    ASSERT_NE(a.descriptor.find(FourCC("detI")), nullptr);
    EXPECT_EQ(a.descriptor.find(FourCC("detI"))->integer, -3);
}

TEST(ActionFile, MalformedFilesNameTheLine) {
    struct Case {
        const char* text;
        const char* says;
    };
    const Case cases[] = {
        {"", "empty"},
        {"zuvo-action 2\nplayInfo 0\n", "line 1: unsupported action file version 2"},
        {"zuvo-registry 1\n", "line 1: not an action file"},
        {"zuvo-action 1\n", "no playInfo"},
        {"zuvo-action 1\nplayInfo 2\n", "line 2"},
        {"zuvo-action 1\ndetI int 8\n", "line 2"},
        {"zuvo-action 1\nplayInfo 0\ndetI int 8.5\n", "line 3: an int"},
        {"zuvo-action 1\nplayInfo 0\ndetI int 2147483648\n", "line 3: an int"},
        {"zuvo-action 1\nplayInfo 0\ndetI int\n", "line 3"},
        {"zuvo-action 1\nplayInfo 0\ndarK bool yes\n", "line 3: a bool"},
        {"zuvo-action 1\nplayInfo 0\ndefC ints 1 two 3\n", "line 3: ints"},
        {"zuvo-action 1\nplayInfo 0\nzooM unitfloat #Prc nan\n", "line 3: a unitfloat"},
        {"zuvo-action 1\nplayInfo 0\nzooM unitfloat Prc 1\n", "line 3: a unitfloat"},
        {"zuvo-action 1\nplayInfo 0\ndetII int 1\n", "line 3: bad key"},
        {"zuvo-action 1\nplayInfo 0\ndetI float 1\n", "line 3: unknown type"},
        {"zuvo-action 1\nplayInfo 0\ndetI int 1\ndetI int 2\n", "line 4: key detI given twice"},
        {"zuvo-action 1\nplayInfo 0\ndetI bool 1 0\n", "line 3: a bool"},
    };
    for (const Case& c : cases) {
        // Starts out filled, so that a parser which clears or partly fills its output before
        // failing is caught. The repeated key, for one, fails only after a good detI line was
        // read.
        RecordedAction a = Sample();
        std::string error;
        EXPECT_FALSE(ParseAction(c.text, a, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " -> " << error;
        EXPECT_EQ(a, Sample()) << "a refused file changes nothing";
    }
}

TEST(ActionFile, FilesAreWrittenWholeAndReadBack) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteActionFile(dir.file("a.action"), Sample(), error)) << error;
    RecordedAction back;
    ASSERT_TRUE(ReadActionFile(dir.file("a.action"), back, error)) << error;
    EXPECT_EQ(back, Sample());
    EXPECT_FALSE(ReadActionFile(dir.file("missing.action"), back, error));
    EXPECT_NE(error.find("missing.action"), std::string::npos);
    // No temporary file is left beside it.
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.is_regular_file();
    // The one file is a.action, so the failed read of missing.action created nothing either.
    EXPECT_EQ(files, 1);
}

// Keys named by number, each a distinct printable code.
std::string ManyKeys(size_t n) {
    // These two lines come first, so key number i, counted from 0, stands on line i + 3.
    std::string text = "zuvo-action 1\nplayInfo 0\n";
    char key[16];
    for (size_t i = 0; i < n; ++i) {
        // Three hex digits after the k make a four-character key: 0 gives k000 and 1000 gives
        // k3e8. From 4096 on the key would have five characters, so n must not exceed 4096.
        std::snprintf(key, sizeof key, "k%03zx", i);
        text += std::string(key) + " int 5\n";
    }
    return text;
}

TEST(ActionFile, FilesBeyondTheLimitsAreRefused) {
    RecordedAction a;
    std::string error;
    ASSERT_TRUE(ParseAction(ManyKeys(kMaxActionKeys), a, error)) << error;
    EXPECT_EQ(a.descriptor.size(), kMaxActionKeys);
    EXPECT_FALSE(ParseAction(ManyKeys(kMaxActionKeys + 1), a, error));
    EXPECT_NE(error.find("line 1003: more than 1000 keys"), std::string::npos) << error;

    TempDir dir;
    // The text before the padding ends with a line break, so the padding reads as one long
    // comment. Apart from its size the file is well formed, which leaves the byte limit as the
    // reason to refuse it.
    WriteText(dir.file("big.action"), ManyKeys(2) + std::string(kMaxActionFileBytes, '#'));
    EXPECT_FALSE(ReadActionFile(dir.file("big.action"), a, error));
    EXPECT_NE(error.find("an action file may hold at most 65536 bytes"), std::string::npos)
        << error;
}

TEST(ActionFile, KeysOfAnotherTypeAreNamed) {
    struct Case {
        const char* line;
        const char* says;  // empty: no message
    };
    const Case cases[] = {
        {"darK int 5", "key darK is an int, the plug-in reads a bool; it is ignored"},
        {"detI bool 1", "key detI is a bool, the plug-in reads an int"},
        {"zooM int 2", "key zooM is an int, the plug-in reads a unitfloat"},
        {"defC ints 1 2 3", "key defC holds 3 integers, the plug-in reads 4"},
        {"winF int 0", "key winF is an int, the plug-in reads ints"},
        {"darK bool 0", ""},
        {"defC ints 1 2 3 4", ""},
        {"zooM unitfloat #Pxl 2", ""},  // any unit is read
        {"othR int 5", ""},             // not one the plug-in reads
    };
    for (const Case& c : cases) {
        RecordedAction a;
        std::string error;
        // A known key with the wrong type still parses; the mismatch is found only by MistypedKeys
        // afterwards.
        ASSERT_TRUE(
            ParseAction(std::string("zuvo-action 1\nplayInfo 0\n") + c.line + "\n", a, error))
            << error;
        const std::vector<std::string> messages = MistypedKeys(a.descriptor);
        if (*c.says == 0) {
            EXPECT_TRUE(messages.empty()) << c.line << " -> " << messages[0];
        } else {
            // Stops the test here on a wrong count, since the next check reads messages[0].
            ASSERT_EQ(messages.size(), 1u) << c.line;
            EXPECT_NE(messages[0].find(c.says), std::string::npos)
                << c.line << " -> " << messages[0];
        }
    }
}

}  // namespace
