// The rotating log: entry format, echo, the size limit and the rotation of the
// generations.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "FileOverrides.h"
#include "foundation/ZUVLog.h"

namespace {

// Runs ZUVLog on real files in a temporary folder and reads them back by generation, where index 0
// is the file being written and higher ones are older. A test usually prepares files, builds a log
// with a small size limit, writes, and compares what files() or read() finds. Writes are wrapped
// in a capture of standard output, because every entry is echoed there. GoogleTest allows only one
// such capture at a time, so entryLength(), which opens its own, has to be called before a test
// starts capturing.
class LogTest : public testing::Test {
protected:
    QString file(int index) const { return dir.filePath(QStringLiteral("zuvo-%1.log").arg(index)); }

    // A failed ASSERT only leaves this helper, not the test that called it. The file is flushed
    // and closed when f goes out of scope.
    void writeFile(int index, const QByteArray& content) const {
        QFile f(file(index));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // A missing file reads as empty, so tests that care whether a file exists ask files() instead.
    QByteArray read(int index) const {
        QFile f(file(index));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Index -> content of every file of the log folder.
    std::map<int, QByteArray> files() const {
        std::map<int, QByteArray> result;
        const QRegularExpression name(QStringLiteral("^zuvo-(\\d+)\\.log$"));
        for (const QString& entry : QDir(dir.path()).entryList(QDir::Files)) {
            const QRegularExpressionMatch match = name.match(entry);
            // An unexpected name, such as a leftover temporary file, fails the test but is then
            // skipped, so the numbered files are still compared.
            EXPECT_TRUE(match.hasMatch()) << entry.toStdString();
            if (match.hasMatch())
                result[match.captured(1).toInt()] = read(match.captured(1).toInt());
        }
        return result;
    }

    // The length of the entry that message makes, measured in a log of its own.
    qint64 entryLength(const QString& message) const {
        QTemporaryDir other;
        // A separate folder with the default limit, so measuring neither rotates nor adds to the
        // files under test. The result fits a later entry as long as its date has the same length.
        ZUVLog probe(other.path());
        testing::internal::CaptureStdout();
        probe.write(message);
        testing::internal::GetCapturedStdout();
        return QFileInfo(other.filePath("zuvo-0.log")).size();
    }

    QTemporaryDir dir;
};

TEST_F(LogTest, EntryIsDatedAndEchoed) {
    ZUVLog log(dir.path());
    testing::internal::CaptureStdout();
    log.write("Starting...");
    log.write("two\nlines");
    const std::string echoed = testing::internal::GetCapturedStdout();
    const QByteArray content = read(0);
    // File and echo must be the same bytes, dates included.
    EXPECT_EQ(QByteArray::fromStdString(echoed), content);
    // The date may be anything without a closing bracket or a line break. A line break inside a
    // message is kept as it is: the second line gets no date of its own.
    const QRegularExpression entries(
        QStringLiteral("^\\[[^\\]\\n]+\\]: Starting\\.\\.\\.\\n\\[[^\\]\\n]+\\]: two\\nlines\\n$"));
    EXPECT_TRUE(entries.match(QString::fromUtf8(content)).hasMatch()) << content.toStdString();
}

TEST_F(LogTest, EntryIsUtf8) {
    ZUVLog log(dir.path());
    testing::internal::CaptureStdout();
    log.write(QStringLiteral("Größe ✓"));
    testing::internal::GetCapturedStdout();
    // The literal is split because a hex escape takes every hex digit that follows, and the "e"
    // after \x9f is one.
    EXPECT_TRUE(
        read(0).endsWith("]: Gr\xc3\xb6\xc3\x9f"
                         "e \xe2\x9c\x93\n"));
}

// With a limit of 1 a single byte would already cause a rotation. Both a null and an empty QString
// must leave the folder without even an empty file.
TEST_F(LogTest, EmptyMessageWritesAndPrintsNothing) {
    ZUVLog log(dir.path(), 1);
    testing::internal::CaptureStdout();
    log.write(QString());
    log.write(QStringLiteral(""));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(files().empty());
}

TEST_F(LogTest, EntryReachingTheLimitStaysWholeInTheRotatedFile) {
    const QString message = QStringLiteral("Image size: (640.0, 480.0)");
    const qint64 entry = entryLength(message);
    const QByteArray before(100, 'x');
    struct Case {
        const char* name;
        qint64 limit;
        bool rotates;
    };
    // The size is compared after the entry is written, and reaching the limit is enough. With 100
    // bytes present, a limit of 100 + entry rotates and one byte more does not. With a limit of
    // 101 the old content is still below it, so the entry goes in whole and the file rotates
    // afterwards.
    const Case cases[] = {
        {"one byte short of the limit", 100 + entry + 1, false},
        {"exactly the limit", 100 + entry, true},
        {"far beyond the limit", 101, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so it is emptied and made again before each of them.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        writeFile(0, before);
        ZUVLog log(dir.path(), c.limit);
        testing::internal::CaptureStdout();
        log.write(message);
        testing::internal::GetCapturedStdout();
        const std::map<int, QByteArray> left = files();
        // After a rotation only file 1 is left, since a new file 0 appears with the next entry and
        // not before.
        const int index = c.rotates ? 1 : 0;
        ASSERT_EQ(left.size(), 1u);
        ASSERT_EQ(left.begin()->first, index);
        EXPECT_EQ(left.begin()->second.size(), 100 + entry);
        EXPECT_TRUE(left.begin()->second.startsWith(before));
        EXPECT_TRUE(left.begin()->second.endsWith(message.toUtf8() + "\n"));
    }
}

TEST_F(LogTest, RotationShiftsTheGenerations) {
    struct Case {
        const char* name;
        std::set<int> present;
        // Index after the rotating write -> index before it (-1: none, only the new entry).
        std::map<int, int> expected;
    };
    // The write goes to file 0 first, then every file moves up by one. With files 0 to 3, file 3
    // is dropped, 2 becomes 3, 1 becomes 2, and 0 with the new entry becomes 1. File 0 is
    // therefore absent from every expected result.
    const Case cases[] = {
        {"no file", {}, {{1, -1}}},
        {"file 0", {0}, {{1, 0}}},
        {"files 0 and 1", {0, 1}, {{1, 0}, {2, 1}}},
        {"files 0 to 3: the oldest goes", {0, 1, 2, 3}, {{1, 0}, {2, 1}, {3, 2}}},
        // A stray file beyond the count is pushed up, never removed.
        {"files 0 to 4", {0, 1, 2, 3, 4}, {{1, 0}, {2, 1}, {3, 2}, {5, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        for (int index : c.present)
            writeFile(index, "generation " + QByteArray::number(index) + "\n");
        // "generation 0" with its line break is 13 bytes and stays under the limit of 20, while
        // the message alone has 22 characters. So the write rotates in every case, even with no
        // file before it.
        ZUVLog log(dir.path(), 20);
        testing::internal::CaptureStdout();
        log.write(QStringLiteral("Closing with code 1..."));
        testing::internal::GetCapturedStdout();

        const std::map<int, QByteArray> left = files();
        ASSERT_EQ(left.size(), c.expected.size());
        for (const auto& [index, from] : c.expected) {
            // Checked before at(), which would throw for a missing index.
            ASSERT_TRUE(left.count(index)) << index;
            const QByteArray& content = left.at(index);
            // Index 0 and "none" both mean the file that received the new entry. For 0 the next
            // check applies too: old content at the start, new entry at the end.
            if (from <= 0) {
                EXPECT_TRUE(content.endsWith("]: Closing with code 1...\n"));
            }
            if (from >= 0) {
                EXPECT_TRUE(content.startsWith("generation " + QByteArray::number(from) + "\n"));
            }
        }
    }
}

TEST_F(LogTest, LaterEntriesStartANewFileZero) {
    const QString first = QStringLiteral("first, longer than the second");
    // The limit is exactly the length of the first entry, so that entry alone rotates the file.
    // The shorter second one stays below the limit in a new file 0.
    ZUVLog log(dir.path(), entryLength(first));
    testing::internal::CaptureStdout();
    log.write(first);
    log.write(QStringLiteral("second"));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(read(1).endsWith("]: first, longer than the second\n"));
    EXPECT_TRUE(read(0).endsWith("]: second\n"));
    EXPECT_EQ(files().size(), 2u);
}

// Only the echo is checked: it must not depend on whether the file could be written.
TEST_F(LogTest, MissingFolderCannotStopTheEcho) {
    ZUVLog log(dir.filePath("gone"));
    testing::internal::CaptureStdout();
    log.write(QStringLiteral("still printed"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("]: still printed\n"), std::string::npos);
}

// Only a regular file (or a link to one) is written. Anything else at the
// log's place is skipped without blocking, with one line on standard error
// for the first entry, and every entry is still echoed.
TEST_F(LogTest, AFileThatCannotBeWrittenIsSkippedWithOneLine) {
    // Set by the FIFO case that opens a reader, and -1 in the others. The loop uses it to look for
    // stray bytes, then closes it.
    int reader = -1;
    const struct {
        const char* name;
        // Puts the obstacle in place; answers the log's folder.
        std::function<QString(const QTemporaryDir&)> prepare;
        bool written;
    } cases[] = {
        {"a FIFO with no reader",
         [](const QTemporaryDir& d) {
             // Opening a FIFO for writing normally waits for a reader, so a log that opened it the
             // plain way would hang here.
             mkfifo(QFile::encodeName(d.filePath("zuvo-0.log")).constData(), 0644);
             return d.path();
         },
         false},
        {"a FIFO with a reader",
         [&reader](const QTemporaryDir& d) {
             mkfifo(QFile::encodeName(d.filePath("zuvo-0.log")).constData(), 0644);
             // With a reader, a writer's open succeeds at once.
             reader = ::open(QFile::encodeName(d.filePath("zuvo-0.log")).constData(),
                             O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             return d.path();
         },
         false},
        {"a link to a device",
         [](const QTemporaryDir& d) {
             // Writes to this device would succeed and vanish, so the log has to look at the kind
             // of file and not just at errors.
             QFile::link(QStringLiteral("/dev/null"), d.filePath("zuvo-0.log"));
             return d.path();
         },
         false},
        {"a folder under a file",
         [](const QTemporaryDir& d) {
             // A regular file stands where a parent folder is needed, so the folder "Logs" cannot
             // be made.
             QFile file(d.filePath("file"));
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return d.filePath("file/Logs");
         },
         false},
        {"a read-only folder",
         [](const QTemporaryDir& d) {
             // Without the write permission no new file can be created in the folder.
             QFile::setPermissions(d.path(), QFile::ReadOwner | QFile::ExeOwner);
             return d.path();
         },
         false},
        {"a link to a file",
         [](const QTemporaryDir& d) {
             // The link is made first and dangles until its target is created just below, so by
             // the time of the first entry it leads to a regular file.
             QFile::link(d.filePath("elsewhere.txt"), d.filePath("zuvo-0.log"));
             QFile target(d.filePath("elsewhere.txt"));
             EXPECT_TRUE(target.open(QIODevice::WriteOnly));
             return d.path();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        ZUVLog log(c.prepare(scratch));
        std::string out, err;
        {
            // The block ends asUser before the permissions are put back and the results are read.
            const WithoutFileOverrides asUser;
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            log.write(QStringLiteral("first"));
            log.write(QStringLiteral("second"));
            err = testing::internal::GetCapturedStderr();
            out = testing::internal::GetCapturedStdout();
        }
        // The read-only case took the write permission away, and scratch needs it to delete its
        // contents when it goes out of scope.
        QFile::setPermissions(scratch.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (reader >= 0) {
            char byte;
            // The descriptor does not block: 0 means that no writer has the FIFO open, -1 that
            // there is nothing to read or an error. A result of 1 would be a byte of an entry.
            EXPECT_LE(::read(reader, &byte, 1), 0) << "an entry went into the FIFO";
            ::close(reader);
            reader = -1;
        }
        EXPECT_NE(out.find("]: first\n"), std::string::npos) << out;
        EXPECT_NE(out.find("]: second\n"), std::string::npos) << out;
        if (c.written) {
            EXPECT_EQ(err, "");
            QFile target(scratch.filePath("elsewhere.txt"));
            ASSERT_TRUE(target.open(QIODevice::ReadOnly));
            // Both entries must be in the link's target, byte for byte as they were echoed.
            EXPECT_EQ(target.readAll(), QByteArray::fromStdString(out));
        } else {
            const std::string expected =
                "Log not written to " + log.logHome.toStdString() + "/zuvo-0.log: ";
            // Searching backwards from position 0 tests for a prefix; the reason after the colon
            // is left open.
            EXPECT_EQ(err.rfind(expected, 0), 0u) << err;
            // Two entries were written, so a single line break shows that the second failure was
            // not reported again.
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
}

TEST_F(LogTest, DefaultLogMakesTheLogsFolderUnderTheStateFolder) {
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", dir.filePath("deep/state").toUtf8());
    ZUVLog log;
    // Restored right after the constructor, so the write further down also shows that the log
    // keeps the folder it chose when it was made.
    qputenv("XDG_STATE_HOME", saved);
    EXPECT_EQ(log.logHome, dir.filePath("deep/state/Logs"));
    // Neither "deep" nor "state" existed, so the constructor has to create the missing parents as
    // well.
    EXPECT_TRUE(QFileInfo(log.logHome).isDir());
    EXPECT_EQ(log.maxFileSize, 1048576);
    // Four files are the indexes 0 to 3, which is why the rotation test loses file 3.
    EXPECT_EQ(log.maxFileCount, 4);
    EXPECT_EQ(log.baseName, QStringLiteral("zuvo"));
    testing::internal::CaptureStdout();
    log.write(QStringLiteral("x"));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(QFile::exists(dir.filePath("deep/state/Logs/zuvo-0.log")));
}

}  // namespace
