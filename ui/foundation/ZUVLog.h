// The interface's one log: dated lines appended to zuvo-0.log in the user's
// Logs folder and echoed to standard output. The file is rotated by size:
// once file 0 has reached maxFileSize, every file moves up one index
// (zuvo-0.log becomes zuvo-1.log, ...) and zuvo-4.log is removed, which keeps
// files 1 to 3. Nothing reads the log back, and logging never fails towards
// its caller: when file 0 cannot be written (it is a FIFO, a device, in a
// folder that cannot be written...) the entry is only echoed, and the first
// such entry says why on standard error.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <mutex>

class ZUVLog {
public:
    static constexpr qint64 kMaxFileSize = 1048576;

    // The Logs folder in the user's state folder ($XDG_STATE_HOME/Logs),
    // made with its missing parents now; the home folder when it cannot be.
    ZUVLog();
    // A log in logHome, which must exist; a smaller size limit serves tests.
    explicit ZUVLog(QString logHome, qint64 maxFileSize = kMaxFileSize);
    ZUVLog(const ZUVLog&) = delete;
    ZUVLog& operator=(const ZUVLog&) = delete;

    // Appends "[date]: text\n" and rotates when file 0 has reached the limit;
    // an empty text does nothing at all.
    void write(const QString& text);

    const qint64 maxFileSize;
    const int maxFileCount = 4;
    const QString baseName = QStringLiteral("zuvo");
    const QString logHome;
    // Medium date and time in the locale in force when the log was made (the
    // user's, unless the application chose another), e.g. "18 Dec 2024, 20:03:12"; Qt has no medium
    // style of its own.
    const QLocale dateLocale;
    const QString dateFormat = QStringLiteral("d MMM yyyy, HH:mm:ss");

private:
    QString logFile(int index = 0) const;
    void append(const QString& line);
    void rename(int index = 0);

    std::mutex mutex;          // keeps a rotation whole when two threads log at once
    bool skippedFile = false;  // the line about an unwritable file was printed
};

// The process's log, made on first use.
ZUVLog& LOG();

// Writes message into LOG.
void log(const QString& message);
