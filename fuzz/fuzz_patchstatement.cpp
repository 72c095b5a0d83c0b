// The updater's reading of what the update server sends before anything is trusted: the signature
// file beside a file list or installer, the statement inside it, and the trusted-keys setting.
//
// Input: the bytes as a signature file, as a bare statement and as a keys file. Checks: bytes nobody
// signed with the trusted key are always refused; a statement that reads back is written again to
// the same meaning; the keys file never yields a key of the wrong length.
#include "FuzzSupport.h"
#include "PatchKeys.h"
#include "PatchSignature.h"
#include "PatchStatement.h"
#include "PatchVerifier.h"

namespace {

bool SameFile(const SignedFile& a, const SignedFile& b)
{
    return a.name == b.name && a.origin_size == b.origin_size && a.compressed_size == b.compressed_size
           && a.md5 == b.md5 && a.sha256 == b.sha256 && a.resource_sha256 == b.resource_sha256;
}

// A verifier trusting one key whose private half the fuzzer never sees: generated once per process.
const PatchVerifier& Verifier()
{
    static const PatchVerifier verifier = [] {
        QByteArray public_key;
        QString error;
        PatchSignature::PublicKeyOf(PatchSignature::GeneratePrivateKeyPem(), &public_key, &error);
        FUZZ_CHECK(public_key.size() == 32);
        return PatchVerifier({TrustedKey{QStringLiteral("fuzz"), public_key}}, QStringLiteral("1.0.0"),
                             [] { return QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC); });
    }();
    return verifier;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (FuzzSupport::QuietProcess(), true);
    (void)quiet;
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));

    for (PatchStatement::Kind kind : {PatchStatement::Kind::Patch, PatchStatement::Kind::Installer}) {
        PatchStatement statement;
        TrustedKey signer;
        const PatchRefusal refusal = Verifier().Open(body, kind, &statement, &signer);
        FUZZ_CHECK(refusal.IsRefused());
    }

    QByteArray statement_json, key_id, signature;
    PatchEnvelope::Split(body, &statement_json, &key_id, &signature);

    PatchStatement statement;
    QString error;
    if (PatchStatement::FromJson(body, &statement, &error)) {
        FUZZ_CHECK(PatchStatement::IsVersion(statement.version));
        PatchStatement again;
        FUZZ_CHECK(PatchStatement::FromJson(statement.ToJson(), &again, &error));
        FUZZ_CHECK(again.kind == statement.kind && again.version == statement.version
                   && again.expires == statement.expires && again.list_name == statement.list_name
                   && again.list_size == statement.list_size && again.list_sha256 == statement.list_sha256
                   && again.files.size() == statement.files.size() && SameFile(again.installer, statement.installer));
        for (int i = 0; i < statement.files.size(); ++i)
            FUZZ_CHECK(SameFile(again.files[i], statement.files[i]));
        // Whatever the statement names, the list check never reads outside what it was given.
        QList<PatchEntry> entries;
        PatchVerifier::CheckList(statement, body, &entries);
    }

    QStringList problems;
    for (const TrustedKey& key : PatchKeys::Parse(QString::fromUtf8(body), &problems))
        FUZZ_CHECK(key.public_key.size() == 32);
    return 0;
}
