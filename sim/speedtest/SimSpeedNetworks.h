#pragma once

#include "SimSpeedServer.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

/// The two CDNs of the speed tests, simulated on loopback.
///
/// First network: the DNS-tools service on port 8080 (IP test and DNS test answers; it checks the
/// CNAME and the check codes) and three upload nodes on port 8989 (the ports are the network's, so
/// each simulated host gets a loopback address of its own, 127.x.y.z, picked where the port is
/// free). Second network: the node-query service (node addresses, one a line, with a trailing line
/// feed; it checks the upload domain and path it is asked about) and three upload nodes (they
/// check the test secret). Every node takes uploads at the same settable rate.
class SimSpeedNetworks {
public:
    static constexpr int kNodes = 3;

    SimSpeedNetworks();
    ~SimSpeedNetworks();

    /// Starts every service; uploads go at `bitsPerSecond` (0: unpaced).
    bool Start(double bitsPerSecond = 80e6);
    void Stop();

    /// The settings that point the speed tests here (SpeedTestSettings::Store's names).
    QJsonObject Settings() const;
    /// The domain the probe names are under (a resolver of the caller's may answer for it).
    static QString TestDomain() { return QStringLiteral("probe.velmar-sim.test"); }
    static QString Cname() { return QStringLiteral("upload.velmar-sim.test"); }
    static QString UploadDomain() { return QStringLiteral("push.velmar-sim.test"); }
    static QString UploadPath() { return QStringLiteral("/live/sim"); }
    /// The simulated network's test secret (a throw-away value of the same form as a real one).
    static QString Secret() { return QStringLiteral("0123456789abcdef0123456789abcdef"); }
    static QString WsTime() { return QStringLiteral("54577c90"); }

    void SetUploadRate(double bitsPerSecond);

    // First network.
    SimSpeedServer& DnTools() { return *dnTools_; }
    /// The IPTest, bakTest and DNSTest nodes, in that order.
    SimSpeedServer& DnNode(int i) { return *dnNodes_.at(size_t(i)); }
    /// The key the IP test hands out.
    QString Key() const { return key_; }
    /// Replaces the IP test's answer (default: UUKEY, and IPTest and bakTest each with its node
    /// and a spare address) or the DNS test's (default: DNSTest with its node and a spare).
    void SetIpTestAnswer(const QJsonObject& answer);
    void SetDnsTestAnswer(const QJsonObject& answer);

    // Second network.
    SimSpeedServer& WsQuery() { return *wsQuery_; }
    SimSpeedServer& WsNode(int i) { return *wsNodes_.at(size_t(i)); }
    /// Replaces the node-query answer (default: the nodes' "host:port", one a line, with a trailing
    /// line feed) and its status.
    void SetNodeListAnswer(const std::string& body, int status = 200);

    /// The default answers back.
    void ResetAnswers();
    /// Every node's requests forgotten.
    void ClearRequests();

private:
    void installRoutes();

    std::unique_ptr<SimSpeedServer> dnTools_;
    std::vector<std::unique_ptr<SimSpeedServer>> dnNodes_;
    std::unique_ptr<SimSpeedServer> wsQuery_;
    std::vector<std::unique_ptr<SimSpeedServer>> wsNodes_;
    QString key_;

    mutable std::mutex mutex_;
    QJsonObject ipAnswer_;
    QJsonObject dnsAnswer_;
    bool ipAnswerSet_ = false;
    bool dnsAnswerSet_ = false;
    std::string nodeList_;
    int nodeListStatus_ = 200;
    bool nodeListSet_ = false;
};
