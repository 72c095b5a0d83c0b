#pragma once

// Inside a namespace of SimNamespace: the resolver that /etc/resolv.conf names (127.0.0.1:53),
// answering the probe names of the simulated first network with 127.0.0.1, and the web server the
// probes then reach there (port 80), so a test sees every probe both asked and fetched.

#include "SimDnsServer.h"
#include "SimSpeedNetworks.h"
#include "SimSpeedServer.h"

#include <memory>

struct SimProbeResolver {
    std::unique_ptr<SimDnsServer> dns;
    std::unique_ptr<SimSpeedServer> sink;

    /// Starts both on this thread (the DNS server answers from its event loop). False when a port
    /// is taken, which happens outside a namespace of the program's own.
    bool Start()
    {
        dns.reset(new SimDnsServer(SimSpeedNetworks::TestDomain(), QHostAddress(QStringLiteral("127.0.0.1"))));
        if (!dns->Listen(QHostAddress(QStringLiteral("127.0.0.1")), 53))
            return false;
        sink.reset(new SimSpeedServer);
        sink->get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("probe", "text/plain"); });
        return sink->listen("127.0.0.1", 80);
    }

    void Clear()
    {
        if (dns)
            dns->ClearAsked();
        if (sink)
            sink->clearRequests();
    }
};
