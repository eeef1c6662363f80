/*
 * Tests replacing a file's contents in one step, and reading a file under a size limit, against
 * real files, links, FIFOs and folders. The tables pair a function that builds the node at `out`
 * with the outcome expected of WriteFileAtomically. Each case gets a fresh folder, so listing it
 * afterwards shows leftovers of that case alone. ResolveWriteTarget and CheckWritePath are called
 * directly for the path they resolve or the reason they give.
 */
#include "AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "HostTestSupport.h"

namespace {

bool IsLink(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself, where stat would follow it and report the target. A missing
    // path gives false.
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsFifo(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Writing through a link replaces the file it names, and the link stays.
TEST(AtomicFile, LinksAreFollowedAndKept) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> make;  // makes dir/out, the path written
        const char* written;                       // where the contents land
    };
    const Case cases[] = {
        {"plain file", [](const TempDir& d) { WriteText(d.file("out"), "old"); }, "out"},
        {"link to a file",
         [](const TempDir& d) {
             WriteText(d.file("target"), "old");
             symlink("target", d.file("out").c_str());
         },
         "target"},
        {"chain of links into a subfolder",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("sub"));
             WriteText(d.file("sub/target"), "old");
             // A link's text is taken from the folder that holds the link, so this one names
             // sub/target. Joining it to the top folder instead would leave sub/target with its
             // old contents and fail the case.
             symlink("target", d.file("sub/link").c_str());
             symlink("sub/link", d.file("out").c_str());
         },
         "sub/target"},
        {"link to a file not yet there",
         [](const TempDir& d) { symlink(d.file("target").c_str(), d.file("out").c_str()); },
         "target"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.make(dir);
        // Noted before the write, which could turn the link into a plain file.
        const bool wasLink = IsLink(dir.file("out"));
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(dir.file("out"), "new", error)) << c.name << ": " << error;
        EXPECT_EQ(ReadText(dir.file(c.written)), "new") << c.name;
        EXPECT_EQ(IsLink(dir.file("out")), wasLink) << c.name;
        // Searches subfolders too, because a temporary file may be made beside the link's target,
        // as in sub.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << c.name;
    }
}

// Renaming over these would replace the node itself.
TEST(AtomicFile, TargetsThatAreNoRegularFileAreRefused) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> make;
        const char* says;
    };
    // The loop is a link that names itself. The last case differs from the accepted link to a file
    // not yet there: here the folder that would hold the file is missing as well.
    const Case cases[] = {
        {"FIFO", [](const TempDir& d) { mkfifo(d.file("out").c_str(), 0600); },
         "not a regular file"},
        {"link to a FIFO",
         [](const TempDir& d) {
             mkfifo(d.file("fifo").c_str(), 0600);
             symlink("fifo", d.file("out").c_str());
         },
         "not a regular file"},
        {"folder", [](const TempDir& d) { std::filesystem::create_directory(d.file("out")); },
         "is a folder"},
        {"link loop", [](const TempDir& d) { symlink("out", d.file("out").c_str()); },
         "too many levels"},
        {"link into a missing folder",
         [](const TempDir& d) { symlink("gone/x", d.file("out").c_str()); },
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.make(dir);
        // Compared after the refusal, so a stray temporary file or a newly made target shows up as
        // an extra name.
        const std::set<std::string> before = dir.names();
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(dir.file("out"), "new", error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(dir.names(), before) << c.name << ": nothing made or replaced";
    }
    TempDir dir;
    mkfifo(dir.file("fifo").c_str(), 0600);
    std::string resolved, detail;
    EXPECT_FALSE(ResolveWriteTarget(dir.file("fifo"), resolved, detail));
    // The node must still be a FIFO, not a regular file under the same name.
    EXPECT_TRUE(IsFifo(dir.file("fifo")));
    EXPECT_FALSE(CheckWritePath(dir.file("missing/out"), resolved, detail));
    EXPECT_NE(detail.find("missing does not exist"), std::string::npos) << detail;
    WriteText(dir.file("file"), "");
    // The parent exists here but is a regular file, so nothing can be created under it.
    EXPECT_FALSE(CheckWritePath(dir.file("file/out"), resolved, detail));
    // The link sits in an existing folder, so the check has to follow it to find that its target's
    // folder is missing.
    symlink("missing/out", dir.file("link").c_str());
    EXPECT_FALSE(CheckWritePath(dir.file("link"), resolved, detail));
    EXPECT_NE(detail.find("missing does not exist"), std::string::npos) << detail;
    // A path that does not exist yet is accepted when its folder does, and resolves to itself.
    EXPECT_TRUE(CheckWritePath(dir.file("new"), resolved, detail)) << detail;
    EXPECT_EQ(resolved, dir.file("new"));
}

TEST(AtomicFile, ReadsStopAtTheLimit) {
    TempDir dir;
    WriteText(dir.file("small"), "12345");
    WriteText(dir.file("large"), std::string(100, 'x'));
    std::string text, error;
    // Five bytes under a limit of five: the limit itself is still allowed.
    ASSERT_TRUE(ReadWholeFile(dir.file("small"), text, error, 5, "a test file")) << error;
    EXPECT_EQ(text, "12345");
    EXPECT_FALSE(ReadWholeFile(dir.file("large"), text, error, 5, "a test file"));
    EXPECT_NE(error.find("it is 100 bytes; a test file may hold at most 5 bytes"),
              std::string::npos)
        << error;
    EXPECT_EQ(text, "12345") << "a refused read changes nothing";
    // A pipe has no size to check first: the read stops past the limit.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "123456", 6), 6);
    // With the write end closed, a reader meets the end after six bytes instead of waiting for
    // more. The read end stays open until the read is done, since the /proc path goes through it.
    close(fds[1]);
    EXPECT_FALSE(
        ReadWholeFile("/proc/self/fd/" + std::to_string(fds[0]), text, error, 5, "a test file"));
    EXPECT_NE(error.find("it holds more than 5 bytes"), std::string::npos) << error;
    close(fds[0]);
    EXPECT_FALSE(ReadWholeFile(dir.path(), text, error));
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
}

}  // namespace
