#pragma once

#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

/// A throw-away certificate authority and a server certificate for 127.0.0.1 / localhost signed by
/// it, made in memory when a test or the simulator starts. Clients trust the CA through their own
/// configuration; nothing switches verification off.
class SimCertificate {
public:
    SimCertificate();
    ~SimCertificate();
    SimCertificate(const SimCertificate&) = delete;
    SimCertificate& operator=(const SimCertificate&) = delete;

    bool isValid() const;
    std::string caPem() const;
    std::string serverCertPem() const;

    /// Borrowed handles for the TLS server.
    X509* serverCert() const;
    EVP_PKEY* serverKey() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
