#pragma once

#include "Speed_test_thread.h"

#include <QByteArray>
#include <QList>

/// Speed test of the second CDN: asks the network's node-query service for upload nodes (one
/// address a line), then times ten uploads to each node. The result is the best node's mean.
/// A full run with three nodes emits 31 `progress()` signals.
class VELMAR_WORK_EXPORT Speed_test_ws : public Speed_test_thread {
    Q_OBJECT
public:
    explicit Speed_test_ws(QObject* parent = nullptr);

    int payload_size = kPayloadSize;
    /// The node addresses as the service listed them (an empty entry for an empty line); empty
    /// unless every line is empty or an address ("host", "host:port", IPv6 literals in brackets).
    QList<QByteArray> nodes;

protected:
    void run() override;

    /// Asks for the nodes. A failed query (error record, or a reply that is not 2xx) or an answer
    /// with a line that is no address sets `failed` and `error_text` and adds no node.
    void getIp();
    /// One timed upload to the node at `ip` (a URL authority, "host[:port]"); elapsed ms. A failed
    /// upload sets `failed` and `error_text`.
    qint64 testIp(QString ip);

private:
    void runSteps();
};
