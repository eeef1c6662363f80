/*
 * Checks a key-to-descriptor registry by the file it leaves behind, by the error codes it returns
 * and by the warnings it writes to a stream. Each test works in its own temporary folder, and most
 * of them open a second registry on the same path or parse the file's text, so that a result
 * cannot come from memory alone. The suite test goes through a table of function pointers instead,
 * which acts on one process-wide current registry that has to be set first and cleared last. The
 * path test changes environment variables and puts them back for the tests that follow.
 */
#include "HostRegistry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "HostTestSupport.h"

namespace {

// Holds no space, which matters because a key has to fit on one line of the file; the erase test
// shows a key with a space being refused.
const char* kKey = "197a3e20-db4b-11e5-a837-0800200c9a66";

// The integer is the one part that varies, so Settings(12) and Settings(5) differ under a single
// key. The unit float makes a second value type pass through the file, and 2.5 is exact in binary,
// so equality is a fair test.
HostDescriptor Settings(int32_t intensity) {
    HostDescriptor d;
    d.put(FourCC("detI"), DescriptorValue::Integer(intensity));
    d.put(FourCC("zooM"), DescriptorValue::UnitFloat(FourCC("#Prc"), 2.5));
    return d;
}

TEST(HostRegistry, PersistentEntriesSurviveANewHost) {
    TempDir dir;
    const std::string path = dir.file("config/zuvo-host/registry.v1");  // folders made on demand
    {
        // The scope destroys this registry before the next one opens the path, so what the second
        // one finds has come from the file.
        HostRegistry registry(path, nullptr);
        ASSERT_EQ(registry.put(kKey, Settings(12), true), noErr);
        ASSERT_EQ(registry.put("session-only", Settings(3), false), noErr);
    }
    std::ostringstream warnings;
    HostRegistry again(path, &warnings);
    HostDescriptor d;
    ASSERT_EQ(again.get(kKey, d), noErr);
    EXPECT_EQ(d, Settings(12));
    EXPECT_EQ(again.get("session-only", d), errKeyNotFound);
    EXPECT_TRUE(warnings.str().empty());
}

TEST(HostRegistry, AnEntryPutAgainIsRewrittenOnlyWhenItChanged) {
    TempDir dir;
    const std::string path = dir.file("registry.v1");
    HostRegistry(path, nullptr).put(kKey, Settings(12), true);
    // Replacing a file by renaming a new one over it changes the inode number, so an equal number
    // after the second put means no new file took its place.
    const auto inode = [&] {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_ino;
    };
    const ino_t first = inode();
    HostRegistry registry(path, nullptr);
    ASSERT_EQ(registry.put(kKey, Settings(12), true), noErr);
    EXPECT_EQ(inode(), first) << "the same entry again leaves the file alone";
    ASSERT_EQ(registry.put(kKey, Settings(5), true), noErr);
    HostDescriptor d;
    // A fresh temporary registry reads the file, because the one that did the put would answer
    // from what it already holds.
    ASSERT_EQ(HostRegistry(path, nullptr).get(kKey, d), noErr);
    EXPECT_EQ(d, Settings(5));
}

TEST(HostRegistry, BrokenFileIsIgnoredWithAWarningAndRewritten) {
    const char* broken[] = {
        "garbage\n",
        "zuvo-registry 2\n",
        "zuvo-registry 1\nentry k\ndetI int 1\n",  // no end
        "zuvo-registry 1\nentry k\ndetI int x\nend\n",
        "zuvo-registry 1\nentry k\nend",  // cut short
        "",
    };
    for (const char* text : broken) {
        TempDir dir;
        const std::string path = dir.file("registry.v1");
        WriteText(path, text);
        std::ostringstream warnings;
        HostRegistry registry(path, &warnings);
        EXPECT_NE(warnings.str().find("warning: ignoring the broken registry file"),
                  std::string::npos)
            << text;
        HostDescriptor d;
        EXPECT_EQ(registry.get("k", d), errKeyNotFound) << text;
        ASSERT_EQ(registry.put(kKey, Settings(4), true), noErr);
        // Parsing the file directly shows that the put replaced the broken text: one entry is
        // left, the new one, and nothing of "k" was salvaged.
        std::map<std::string, HostDescriptor> entries;
        std::string error;
        ASSERT_TRUE(HostRegistry::Parse(ReadText(path), entries, error)) << error;
        EXPECT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[kKey], Settings(4));
    }
}

TEST(HostRegistry, FilesBeyondTheLimitsAreIgnored) {
    std::string many = "zuvo-registry 1\nentry k\n";
    char key[16];
    for (size_t i = 0; i < kMaxRegistryKeys; ++i) {
        // 0xa000 plus at most 9999 is 0xc70f, so each key is a distinct four-digit code that
        // begins with a letter.
        std::snprintf(key, sizeof key, "%04zx", i + 0xa000);
        many += std::string(key) + " int 1\n";
    }
    many += "end\n";
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {many, "line 10002: more than 10000 entries and keys"},
        {"zuvo-registry 1\n" + std::string(kMaxRegistryFileBytes, '\n'),
         "a registry file may hold at most 1048576 bytes"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteText(dir.file("registry.v1"), c.text);
        std::ostringstream warnings;
        HostRegistry registry(dir.file("registry.v1"), &warnings);
        EXPECT_NE(warnings.str().find(c.says), std::string::npos) << warnings.str();
        HostDescriptor d;
        EXPECT_EQ(registry.get("k", d), errKeyNotFound);
    }
}

// The registry shares the image files' writer: a link is followed, and a
// FIFO is neither read (that would wait for a writer) nor replaced.
TEST(HostRegistry, LinksAreFollowedAndFifosLeftAlone) {
    TempDir dir;
    const std::string link = dir.file("registry.v1");
    // The link dangles at first and is relative, so the put has to create stored.v1 in the link's
    // own folder.
    symlink("stored.v1", link.c_str());
    {
        HostRegistry registry(link, nullptr);
        ASSERT_EQ(registry.put(kKey, Settings(7), true), noErr);
    }
    std::map<std::string, HostDescriptor> entries;
    std::string error;
    ASSERT_TRUE(HostRegistry::Parse(ReadText(dir.file("stored.v1")), entries, error)) << error;
    EXPECT_EQ(entries[kKey], Settings(7));
    // Renaming a new file over the link's path would have turned the link into a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    const std::string fifo = dir.file("fifo.v1");
    mkfifo(fifo.c_str(), 0600);
    std::ostringstream warnings;
    HostRegistry registry(fifo, &warnings);
    EXPECT_NE(warnings.str().find("not a regular file"), std::string::npos) << warnings.str();
    EXPECT_EQ(registry.put(kKey, Settings(7), true), errHostGeneric);
    EXPECT_NE(warnings.str().find("the registry was not saved"), std::string::npos)
        << warnings.str();
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
}

TEST(HostRegistry, EraseRewritesAndMissingKeysAreReported) {
    TempDir dir;
    const std::string path = dir.file("registry.v1");
    HostRegistry registry(path, nullptr);
    ASSERT_EQ(registry.put(kKey, Settings(1), true), noErr);
    ASSERT_EQ(registry.erase(kKey), noErr);
    EXPECT_EQ(registry.erase(kKey), errKeyNotFound);
    // An empty registry is still a valid file: the header line and no entries.
    EXPECT_EQ(ReadText(path), "zuvo-registry 1\n");
    // A key that cannot be written on one line is refused for the file.
    EXPECT_NE(registry.put("two words", Settings(1), true), noErr);
}

TEST(HostRegistry, SuiteWorksOnTheCurrentRegistry) {
    TempDir dir;
    HostRegistry registry(dir.file("registry.v1"), nullptr);
    PSDescriptorRegistryProcs* suite = HostRegistrySuite();
    HostDescriptor settings = Settings(9);
    PIActionDescriptor out = nullptr;
    SetCurrentRegistry(nullptr);
    EXPECT_NE(suite->Register(kKey, &settings, 1), noErr);
    SetCurrentRegistry(&registry);
    // A failed Get must leave the output pointer null, so that a caller has nothing to free.
    EXPECT_EQ(suite->Get(kKey, &out), errKeyNotFound);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(suite->Register(kKey, &settings, 1), noErr);
    ASSERT_EQ(suite->Get(kKey, &out), noErr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(*out, settings);
    delete out;  // what the descriptor suite's Free does
    // The current registry is a plain pointer to a local of this test, so it is cleared before
    // that local is destroyed.
    SetCurrentRegistry(nullptr);
}

TEST(HostRegistry, DefaultPathFollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string keep = saved ? saved : "";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(HostRegistry::DefaultPath(), "/somewhere/config/zuvo-host/registry.v1");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(HostRegistry::DefaultPath(), "/home/someone/.config/zuvo-host/registry.v1");
    setenv("HOME", home.c_str(), 1);
    if (saved)
        setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
