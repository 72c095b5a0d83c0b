#pragma once

#include "Singleton.h"
#include "velmar_utils_export.h"

#include <QMutex>
#include <QString>

#include <cstdarg>

/// The process's diagnostic log: one text file, one timestamped line per ToFile call.
/// The file is emptied when the logger is created and never rotated.
class VELMAR_UTILS_EXPORT LogManager : public Singleton<LogManager> {
public:
    LogManager();
    explicit LogManager(QString path);
    ~LogManager() override;

    /// printf-style; the format is text in the local 8-bit code page. Safe from any thread.
    void ToFile(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    /// ToFile for callers that forward their own variadic arguments.
    void ToFileV(const char* format, va_list args);

    /// The file written to.
    QString FilePath() const { return file_path_; }
    /// Everything logged so far, decoded the way the lines are written (UTF-8); empty when the
    /// file cannot be read. For tests and diagnostics screens.
    QString Text();
    /// Empties the file; lines logged afterwards start it again. Safe from any thread.
    void Clear();

private:
    QString file_path_;
    QMutex lock_;
};
