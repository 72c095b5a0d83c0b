#pragma once

#include "Speed_test_thread.h"

#include <QJsonObject>
#include <QString>

/// Speed test of the first CDN: asks the network's DNS-tools service for this computer's test
/// nodes (by its address and by the DNS resolver it uses, found through ten probe names), then
/// times five uploads to each of the three nodes. The result is the mean over the fifteen uploads.
/// A full run emits 28 `progress()` signals.
class VELMAR_WORK_EXPORT Speed_test_dn : public Speed_test_thread {
    Q_OBJECT
public:
    explicit Speed_test_dn(QObject* parent = nullptr);

    int payload_size = kPayloadSize;
    QString local_ip;
    /// The network's "UUKEY" for this test, from the IP test answer; empty unless it is one DNS
    /// label (it names the probes).
    QString test_key;
    QJsonObject ip_test_answer;
    QJsonObject dns_test_answer;

    /// The nodes' upload port.
    static constexpr int kNodePort = 8989;
    /// The DNS-tools service's port.
    static constexpr int kToolsPort = 8080;

protected:
    void run() override;

    /// The IP test. A failed query, or an answer whose key is missing or not one DNS label, sets
    /// `failed` and `error_text`.
    void getDnIp();
    /// The DNS test. A failed query sets `failed` and `error_text`.
    void getDnDNSIp();
    void dnsTry(int i);
    /// One timed upload to the node at `ip`, a host or IP literal (IPv6 in brackets) without a
    /// port; elapsed ms. A failed upload (error record, or a reply that is not 2xx) sets `failed`
    /// and `error_text`.
    qint64 testIp(QString ip);

private:
    void runSteps();
    /// The service's answer to `query`; when the query failed, an empty object with `failed` set
    /// and `error_text` made of `failure` with the reason for "%1".
    QJsonObject toolsQuery(const QString& query, const QString& failure);
};
