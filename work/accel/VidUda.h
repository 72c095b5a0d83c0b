#pragma once

#include "Singleton.h"
#include "VelmarRequest.h"
#include "velmar_work_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

/// The client of the outside acceleration (SDN) service. Given the RTMP address the host is about to
/// push to, it resolves the ingest host to an IPv4 address and asks the service for an accelerated
/// session from this computer (the login IP of VelmarBaseDataCenter) to that address on port 1935;
/// the answer names the access point the stream should be sent through.
///
/// Reached through Singleton<VidUda>. The service's address and the account's credentials come from
/// VidUdaSettings when the object is created; the request credentials (signature and authorization)
/// are computed once, from the creation time, and every later request reuses them.
///
/// GUI thread. GetFastIp resolves the name and then waits for the service in the HTTP engine's
/// nested event loop (up to 10,000 ms): for callers outside the hosts. The hosts use RequestFastIp,
/// which waits for neither. Both build the same request and read the answer the same way.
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

    /// What RequestFastIp hands over: the access point, or empty, as GetFastIp returns it.
    using FastIpDone = std::function<void(const QString& accessPoint)>;
    /// GetFastIp without waiting: the ingest's name is resolved off the calling thread (QHostInfo),
    /// then the service is asked with VelmarHttpManager::Send. `done` runs exactly once, from
    /// `context`'s event loop (never inside this call), unless the returned call object is deleted
    /// first, which cancels the lookup and the request, or `context` is destroyed (the call is its
    /// child). The call deletes itself once `done` has run. Safe to use after this object has been
    /// released: a call that outlives it ends with "".
    QPointer<QObject> RequestFastIp(const QString& rtmpUrl, const QString& sessionId, QObject* context,
                                    FastIpDone done);

    /// The "sessionId" of the last session the service created; empty before the first.
    QString SessionId() const { return session_id_; }

private:
    friend class VidUdaFastIpCall;

    /// The host of an RTMP address ("rtmp://host/path") or of a bare "host/path".
    static QString IngestHost(const QString& rtmpUrl);
    /// The "/session/create" request from `srcIp` to `dstIp`:1935; the access point or empty.
    QString CreateSession(QString srcIp, QString dstIp, QString sessionId);
    /// The "/session/create" request as sent.
    VelmarRequest SessionRequest(const QString& srcIp, const QString& dstIp, const QString& sessionId) const;
    /// The access point named by a "/session/create" answer, or empty; notes its session id and
    /// logs a service error code.
    QString ReadSession(const QJsonObject& answer);
    /// The POST of `body` to the service path `path` with the signature and authorization; its
    /// answer is parsed as a JSON object (the engine's error record when the transport failed).
    VelmarRequest Request(const QString& path, const QByteArray& body) const;

    QString signature_;
    QByteArray authorization_;
    QString session_id_;

    QString address_;
    QString account_id_;
    QString app_id_;
};
