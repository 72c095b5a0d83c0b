/*
 * Appends timestamped lines to a text file under a mutex, and can read the file back or empty it.
 * Each write reopens the file in append mode, so nothing stays open between calls, and
 * construction truncates the file.
 */
#include "LogManager.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>

LogManager::LogManager()
    : LogManager(QStringLiteral("log.txt"))
{
}

LogManager::LogManager(QString path)
    : file_path_(std::move(path))
{
    QFile file(file_path_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}

LogManager::~LogManager() = default;

void LogManager::ToFile(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ToFileV(format, args);
    va_end(args);
}

void LogManager::ToFileV(const char* format, va_list args)
{
    QMutexLocker locker(&lock_);
    if (!format)
        return;

    // vsnprintf consumes a va_list, so a copy measures the text and the original writes it.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    QByteArray text;
    // A negative length from a bad format leaves the text empty, but the timestamped line is still
    // written.
    if (length > 0) {
        text.resize(length);
        // length + 1 leaves room for the null that vsnprintf writes; QByteArray keeps a spare byte
        // past its size for it.
        std::vsnprintf(text.data(), size_t(length) + 1, format, args);
    }

    QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz: "));
    // The formatted bytes are read as local 8-bit text and stored as UTF-8.
    line += QString::fromLocal8Bit(text);
    line += QLatin1Char('\n');

    QFile file(file_path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return; // a lost line is not reported: the log has nowhere else to go
    file.write(line.toUtf8());
}

QString LogManager::Text()
{
    QMutexLocker locker(&lock_);
    QFile file(file_path_);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The file is decoded as UTF-8, the same encoding ToFileV writes.
    return QString::fromUtf8(file.readAll());
}

void LogManager::Clear()
{
    QMutexLocker locker(&lock_);
    QFile file(file_path_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}
