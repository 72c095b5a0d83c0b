#pragma once

#include "velmar_utils_export.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QTimer>
#include <QUrl>

/// Watches one reply: collects its body, turns network errors and its own time-out into the error
/// record, and reports the end exactly once through Finished.
///
/// The time-out restarts with every progress report, so for a download it measures the silence since
/// the last progress, not the total time.
class VELMAR_UTILS_EXPORT OneHttpRequest : public QObject {
    Q_OBJECT
public:
    OneHttpRequest(QPointer<QNetworkReply> reply, int timeout_ms);
    ~OneHttpRequest() override;

    QByteArray GetResult();
    bool IsFinished();
    unsigned long long GetIndex();
    void SetIndex(unsigned long long index);

    /// {"error":n,"notice":"..."} for a QNetworkReply::NetworkError number n (4 is a time-out).
    static QByteArray ErrorRecord(int error);

signals:
    void Finished(QByteArray result);
    void ReadyRead(QByteArray data);
    void DownloadProgress(quint64 receive, quint64 total);

private slots:
    void ReciveErrorEvent(QNetworkReply::NetworkError error);
    void HandleDownloadProgress(qint64 receive, qint64 total);
    void HandleFinish();
    void TimeOutEvent();
    void HandleRedirected(const QUrl& url);
    void HandleSSLErrors(const QList<QSslError>& errors);
    void HandleReadyRead();

private:
    void finish(QByteArray result);
    void reserveFor(qint64 declared);
    void makeRoom(int needed);

    QPointer<QNetworkReply> reply_;
    bool finished_ = false;
    QByteArray result_;
    QTimer timer_;
    QString url_;
    unsigned long long index_ = 0;
};
