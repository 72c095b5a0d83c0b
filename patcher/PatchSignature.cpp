/*
 * Wraps OpenSSL's EVP calls for Ed25519: signing with a PEM private key, verifying with a raw
 * 32-byte public key, deriving that public key and making fresh keys. It also holds the SHA-256
 * helpers used for key ids and file digests. Each OpenSSL object is held by a unique_ptr whose
 * deleter calls the matching free function, so early returns release it. Sign and PublicKeyOf both
 * read the key through ReadPrivateKey, which refuses keys of other types.
 */
#include "PatchSignature.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

const auto* Bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

Key ReadPrivateKey(const QByteArray& pem, QString* error)
{
    // BIO_new_mem_buf reads the QByteArray's bytes in place, so `pem` must outlive the BIO, as it
    // does within this function.
    Bio bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) {
        *error = QStringLiteral("no PEM private key");
        return nullptr;
    }
    // A PEM can hold an RSA or EC key that parses without error. Only Ed25519 is accepted, so a
    // signature is the 64 bytes Verify expects.
    if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        *error = QStringLiteral("the private key is not an Ed25519 key");
        return nullptr;
    }
    return key;
}

} // namespace

bool PatchSignature::Sign(const QByteArray& private_key_pem, const QByteArray& message, QByteArray* signature,
                          QString* error)
{
    const Key key = ReadPrivateKey(private_key_pem, error);
    if (!key)
        return false;
    Context ctx(EVP_MD_CTX_new());
    // size is in and out: it enters as the buffer's capacity and leaves as the signature's length,
    // which must be exactly 64.
    size_t size = kSignatureSize;
    QByteArray out(kSignatureSize, Qt::Uninitialized);
    // Ed25519 hashes internally: no digest is named, and the message goes in whole.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, Bytes(message),
                       size_t(message.size())) != 1 ||
        size != size_t(kSignatureSize)) {
        *error = QStringLiteral("signing failed");
        return false;
    }
    *signature = out;
    return true;
}

bool PatchSignature::Verify(const QByteArray& public_key, const QByteArray& message, const QByteArray& signature)
{
    // Wrong lengths are refused before OpenSSL sees them, so a truncated key or signature is
    // simply false.
    if (public_key.size() != kPublicKeySize || signature.size() != kSignatureSize)
        return false;
    // The public key arrives as its raw bytes, not as PEM, the form in which public keys travel.
    const Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(public_key), size_t(public_key.size())));
    Context ctx(EVP_MD_CTX_new());
    return key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), Bytes(signature), size_t(signature.size()), Bytes(message),
                            size_t(message.size())) == 1;
}

bool PatchSignature::PublicKeyOf(const QByteArray& private_key_pem, QByteArray* public_key, QString* error)
{
    const Key key = ReadPrivateKey(private_key_pem, error);
    if (!key)
        return false;
    // Same in-and-out length as in Sign. A result other than 32 bytes is refused.
    size_t size = kPublicKeySize;
    QByteArray out(kPublicKeySize, Qt::Uninitialized);
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(out.data()), &size) != 1 ||
        size != size_t(kPublicKeySize)) {
        *error = QStringLiteral("cannot read the public key");
        return false;
    }
    *public_key = out;
    return true;
}

QByteArray PatchSignature::GeneratePrivateKeyPem()
{
    // EVP_PKEY_Q_keygen is the one-call key generator of OpenSSL 3. When any step fails, the
    // function returns an empty array.
    EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    const Key key(raw);
    Bio bio(BIO_new(BIO_s_mem()));
    // Written without a cipher, in the PKCS#8 form that ReadPrivateKey parses back.
    if (!key || !bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return QByteArray();
    char* data = nullptr;
    // The BIO still owns these bytes. The QByteArray constructor copies them before the BIO is
    // freed at return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(size));
}

QByteArray PatchSignature::KeyId(const QByteArray& public_key)
{
    // Example: the SHA-256 of the key is 32 bytes; left(8) keeps 8 of them, and toHex turns them
    // into 16 digits.
    return QCryptographicHash::hash(public_key, QCryptographicHash::Sha256).left(8).toHex();
}

QByteArray PatchSignature::Sha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray PatchSignature::FileSha256Hex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData on a device reads the file in pieces up to its end. A failed read gives the same
    // empty result as a file that cannot be opened.
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}
