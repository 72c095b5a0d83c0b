/*
 * Moves the process's stderr descriptor onto a temporary file with dup2, keeping a duplicate of
 * the old descriptor so Restore can put it back; if the file cannot open, nothing is redirected
 * and both reads return empty text.
 */
#include "StderrCapture.h"

#include <QFile>

#include <cstdio>
#include <unistd.h>

StderrCapture::StderrCapture()
{
    if (!file_.open())
        return;
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_.handle(), STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    Restore();
}

QByteArray StderrCapture::Peek()
{
    std::fflush(stderr);
    QFile written(file_.fileName());
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

QByteArray StderrCapture::Restore()
{
    if (saved_ >= 0) {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        // Writes went through a descriptor sharing this file's offset, which now sits at the end,
        // so reading starts again from the beginning.
        file_.seek(0);
        text_ = file_.readAll();
    }
    return text_;
}
