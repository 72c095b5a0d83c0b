#pragma once

#include <QByteArray>
#include <QString>

// Ed25519 signatures and SHA-256 digests for update publications, through OpenSSL's EVP interface.
// Private keys are PEM files (PKCS#8, as `openssl genpkey -algorithm ed25519` writes them) that only
// the publishing side reads; public keys travel as their 32 raw bytes.
namespace PatchSignature {

constexpr int kPublicKeySize = 32;
constexpr int kSignatureSize = 64;

/// Signs `message` with the Ed25519 private key in `private_key_pem`. False with a reason in `error`
/// when the text holds no Ed25519 private key.
bool Sign(const QByteArray& private_key_pem, const QByteArray& message, QByteArray* signature, QString* error);

/// True when `signature` is a valid Ed25519 signature of `message` by the 32-byte `public_key`.
bool Verify(const QByteArray& public_key, const QByteArray& message, const QByteArray& signature);

/// The 32 raw bytes of the public half of a PEM private key.
bool PublicKeyOf(const QByteArray& private_key_pem, QByteArray* public_key, QString* error);

/// A fresh Ed25519 private key as PEM. For tests and the demo, which make their own keys at run time.
QByteArray GeneratePrivateKeyPem();

/// How a publication names the key that signed it: the first 8 bytes of the SHA-256 of the public
/// key, as 16 lowercase hex digits. It only finds the key; trust comes from the key itself.
QByteArray KeyId(const QByteArray& public_key);

/// SHA-256 as 64 lowercase hex digits.
QByteArray Sha256Hex(const QByteArray& data);

/// SHA-256 of a whole file as 64 lowercase hex digits, read in pieces; empty when it cannot be read.
QByteArray FileSha256Hex(const QString& path);

} // namespace PatchSignature
