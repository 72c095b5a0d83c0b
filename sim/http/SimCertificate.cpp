/*
 * Builds, in memory, a self-signed P-256 certificate authority and a server certificate it signs,
 * both valid from an hour ago for seven days. The constructor makes the two keys, then the CA,
 * then the server certificate; a failure at any step leaves the later handles null, which isValid
 * reports. The PEM accessors encode on every call. The raw handles stay owned by the object until
 * its destructor frees them.
 */
#include "SimCertificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

EVP_PKEY* makeKey()
{
    return EVP_EC_gen("P-256");
}

// The context names the issuer and the subject so that values such as "hash" for the key
// identifier can be computed. X509_add_ext stores its own copy, so the extension made here is
// freed either way.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

X509* makeCert(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey, bool ca)
{
    X509* cert = X509_new();
    // A version field of 2 means an X.509 v3 certificate, which the extensions below need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Velmar test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // With no issuer the certificate is self-signed: its issuer name is its own subject, and it is
    // signed with its own key.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* issuerCert = issuer ? issuer : cert;
    bool ok = true;
    if (ca) {
        ok &= addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        ok &= addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
        ok &= addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    } else {
        ok &= addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        ok &= addExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        ok &= addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
        ok &= addExtension(cert, issuerCert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // If any extension failed, ok is false; the half-built certificate is freed and null is
    // returned.
    if (!ok || X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) == 0) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

std::string toPem(X509* cert)
{
    // A null certificate, left by a failed construction, gives an empty string.
    if (!cert)
        return std::string();
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    std::string pem(data, size_t(len));
    BIO_free(bio);
    return pem;
}

} // namespace

struct SimCertificate::Impl {
    EVP_PKEY* caKey = nullptr;
    X509* ca = nullptr;
    EVP_PKEY* serverKey = nullptr;
    X509* server = nullptr;
};

SimCertificate::SimCertificate()
    : d(new Impl)
{
    d->caKey = makeKey();
    d->serverKey = makeKey();
    if (!d->caKey || !d->serverKey)
        return;
    d->ca = makeCert(d->caKey, "Velmar test CA", 1, nullptr, nullptr, true);
    if (d->ca)
        d->server = makeCert(d->serverKey, "127.0.0.1", 2, d->ca, d->caKey, false);
}

SimCertificate::~SimCertificate()
{
    X509_free(d->server);
    X509_free(d->ca);
    EVP_PKEY_free(d->serverKey);
    EVP_PKEY_free(d->caKey);
}

bool SimCertificate::isValid() const { return d->ca && d->server; }
std::string SimCertificate::caPem() const { return toPem(d->ca); }
std::string SimCertificate::serverCertPem() const { return toPem(d->server); }
X509* SimCertificate::serverCert() const { return d->server; }
EVP_PKEY* SimCertificate::serverKey() const { return d->serverKey; }
