/*
 * Appends each entry to file 0 and to standard output under one lock and only then checks the
 * size, so the entry that reaches the limit stays in the file being rotated out. A file that
 * cannot be opened is skipped and the entry still reaches standard output.
 */
#include "ZUVLog.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>

#include "Utilities.h"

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
    if (URL::contentSize(logFile(0)) < maxFileSize) return;
    rename(0);
    QFile::remove(logFile(maxFileCount));
}

void ZUVLog::append(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    QFile file(logFile(0));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(bytes);
        file.close();
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void ZUVLog::rename(int index) {
    // QFile::rename refuses an existing destination, so the older files must
    // move up first.
    if (URL::exists(logFile(index + 1))) rename(index + 1);
    // With files 0 to 2 present, the calls go down to index 2 first, then rename 2 to 3, 1 to 2
    // and 0 to 1 on the way back.
    QFile::rename(logFile(index), logFile(index + 1));
}

ZUVLog& LOG() {
    static ZUVLog log;
    return log;
}

void log(const QString& message) {
    LOG().write(message);
}
