/*
 * Builds a dated entry, appends it to file 0 and echoes it, then rotates the files once file 0 is
 * large enough. write() holds the mutex from the append to the end of the rotation, which also
 * guards the flag that append() keeps. append() and rename() take no lock themselves and rely on
 * write() for it.
 */
#include "foundation/ZUVLog.h"

#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "foundation/Utilities.h"

ZUVLog::ZUVLog() : ZUVLog(subpath(SearchPathDirectory::state, QStringLiteral("Logs"))) {}

ZUVLog::ZUVLog(QString logHome, qint64 maxFileSize)
    : maxFileSize(maxFileSize), logHome(std::move(logHome)), dateLocale(QLocale()) {}

QString ZUVLog::logFile(int index) const {
    return logHome + QLatin1Char('/') + baseName + QString::asprintf("-%d.log", index);
}

void ZUVLog::write(const QString& text) {
    if (text.isEmpty()) return;
    const QString date = dateLocale.toString(QDateTime::currentDateTime(), dateFormat);
    const QString entry = QLatin1Char('[') + date + QLatin1String("]: ") + text + QLatin1Char('\n');

    std::lock_guard lock(mutex);
    append(entry);
    // Tested after the append, so the entry that reaches the limit stays in the old file, which
    // may exceed the limit by part of that entry.
    if (URL::contentSize(logFile(0)) < maxFileSize) return;
    rename(0);
    QFile::remove(logFile(maxFileCount));
}

void ZUVLog::append(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    // Only a regular file is written: a FIFO or device put in its place would
    // otherwise block every thread that logs, on this mutex.
    QString problem;
    const int fd = openRegularFile(logFile(0), O_WRONLY | O_APPEND | O_CREAT, &problem);
    if (fd >= 0) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            // A signal may interrupt the write before any byte is written; a short write continues
            // from done.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        ::close(fd);
    } else if (!skippedFile) {
        skippedFile = true;
        const QByteArray why =
            "Log not written to " + logFile(0).toUtf8() + ": " + problem.toUtf8() + "\n";
        std::fputs(why.constData(), stderr);
        std::fflush(stderr);
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Recurses up to the first free index, then renames on the way back. With files 0 to 3 present the
// moves are 3 to 4, 2 to 3, 1 to 2, 0 to 1.
void ZUVLog::rename(int index) {
    // QFile::rename refuses an existing destination, so the older files must
    // move up first.
    if (URL::exists(logFile(index + 1))) rename(index + 1);
    QFile::rename(logFile(index), logFile(index + 1));
}

ZUVLog& LOG() {
    static ZUVLog log;
    return log;
}

void log(const QString& message) { LOG().write(message); }
