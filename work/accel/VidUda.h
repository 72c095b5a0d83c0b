#pragma once

#include "Singleton.h"
#include "velmar_work_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

/// The client of the outside acceleration (SDN) service. Given the RTMP address the host is about to
/// push to, it resolves the ingest host to an IPv4 address and asks the service for an accelerated
/// session from this computer (the login IP of VelmarBaseDataCenter) to that address on port 1935;
/// the answer names the access point the stream should be sent through.
///
/// Reached through Singleton<VidUda>. The service's address and the account's credentials come from
/// VidUdaSettings when the object is created; the request credentials (signature and authorization)
/// are computed once, from the creation time, and every later request reuses them.
///
/// GUI thread: each request blocks in the HTTP engine's nested event loop for up to 10,000 ms.
/// Neither the credentials nor the signature ever reach the log or the debug output.
class VELMAR_WORK_EXPORT VidUda : public QObject, public Singleton<VidUda> {
    Q_OBJECT
public:
    VidUda();
    ~VidUda() override;

    /// "address:port" of the access point for a stream pushed to `rtmpUrl` ("rtmp://host/path" or a
    /// bare host name), asking for the session `sessionId`; empty when the host does not resolve to
    /// an IPv4 address, the service answers with an error code, or the answer holds no usable route.
    QString GetFastIp(QString rtmpUrl, QString sessionId);

    /// The "sessionId" of the last session the service created; empty before the first.
    QString SessionId() const { return session_id_; }

private:
    /// The "/session/create" request from `srcIp` to `dstIp`:1935; the access point or empty.
    QString CreateSession(QString srcIp, QString dstIp, QString sessionId);
    /// POSTs `body` to the service path `path` with the signature and authorization; the answer
    /// parsed as a JSON object (the engine's error record when the transport failed).
    QJsonObject GetResult(QString path, QByteArray body);

    QString signature_;
    QByteArray authorization_;
    QString session_id_;

    QString address_;
    QString account_id_;
    QString app_id_;
};
