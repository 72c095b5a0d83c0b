// The signature check on its own: Ed25519 against the RFC 8032 vectors, and the statement rules
// (key, kind, expiry by a clock handed in, version order) with literal inputs.
#include "PatchSignature.h"
#include "PatchVerifier.h"

#include <QtTest>

namespace {

// RFC 8032, 7.1, TEST 1: the secret key as PKCS#8 PEM (the 16-byte DER prefix of an Ed25519
// private key, then the 32-byte seed), its public key, and its signature of the empty message.
const QByteArray kSeed = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const QByteArray kPublic = QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const QByteArray kSignature = QByteArray::fromHex(
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");

QByteArray pem()
{
    const QByteArray der = QByteArray::fromHex("302e020100300506032b657004220420") + kSeed;
    return "-----BEGIN PRIVATE KEY-----\n" + der.toBase64() + "\n-----END PRIVATE KEY-----\n";
}

const QDateTime kNow = QDateTime(QDate(2025, 5, 1), QTime(12, 0), Qt::UTC);

PatchStatement statement(const QString& version, const QDateTime& expires)
{
    PatchStatement s;
    s.kind = PatchStatement::Kind::Patch;
    s.version = version;
    s.published = kNow.addDays(-1);
    s.expires = expires;
    s.list_name = QStringLiteral("filelist");
    s.list_size = 2;
    s.list_sha256 = PatchSignature::Sha256Hex("[]");
    return s;
}

} // namespace

class PatchVerifierTest : public QObject {
    Q_OBJECT
private slots:
    void ed25519MatchesRfc8032()
    {
        QByteArray signature, public_key;
        QString error;
        QVERIFY2(PatchSignature::PublicKeyOf(pem(), &public_key, &error), qPrintable(error));
        QCOMPARE(public_key.toHex(), kPublic.toHex());
        QVERIFY(PatchSignature::Sign(pem(), QByteArray(), &signature, &error));
        QCOMPARE(signature.toHex(), kSignature.toHex());
        QVERIFY(PatchSignature::Verify(kPublic, QByteArray(), kSignature));
        QByteArray flipped = kSignature;
        flipped[0] = char(flipped[0] ^ 1);
        QVERIFY(!PatchSignature::Verify(kPublic, QByteArray(), flipped));
        QVERIFY(!PatchSignature::Verify(kPublic, QByteArray("x"), kSignature));
    }

    void statementRules_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QDateTime>("expires");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<int>("kind"); // 0 patch expected, 1 installer expected
        QTest::addColumn<int>("code");
        QTest::newRow("newer, valid") << "2.0.0" << kNow.addSecs(1) << "1.9.9" << 0 << int(PatchRefusal::None);
        QTest::newRow("same version again") << "2.0.0" << kNow.addDays(3) << "2.0.0" << 0 << int(PatchRefusal::None);
        QTest::newRow("expires this second") << "2.0.0" << kNow << "1.0.0" << 0 << int(PatchRefusal::Expired);
        QTest::newRow("older") << "1.9.10" << kNow.addDays(3) << "1.10.0" << 0 << int(PatchRefusal::Rollback);
        // Numbers, not text and not the first digit: 10.0.0 follows 9.9.9.
        QTest::newRow("ten after nine") << "10.0.0" << kNow.addDays(3) << "9.9.9" << 0 << int(PatchRefusal::None);
        QTest::newRow("nine after ten") << "9.9.9" << kNow.addDays(3) << "10.0.0" << 0 << int(PatchRefusal::Rollback);
        QTest::newRow("a list's statement where an installer's is due")
            << "2.0.0" << kNow.addDays(3) << "1.0.0" << 1 << int(PatchRefusal::WrongKind);
    }
    void statementRules()
    {
        QFETCH(QString, version);
        QFETCH(QDateTime, expires);
        QFETCH(QString, installed);
        QFETCH(int, kind);
        QFETCH(int, code);
        QByteArray envelope;
        QString error;
        QVERIFY(PatchEnvelope::Seal(statement(version, expires), pem(), &envelope, &error));
        const PatchVerifier verifier({TrustedKey{QStringLiteral("rfc"), kPublic}}, installed, [] { return kNow; });
        PatchStatement opened;
        TrustedKey signer;
        const PatchRefusal refusal = verifier.Open(
            envelope, kind ? PatchStatement::Kind::Installer : PatchStatement::Kind::Patch, &opened, &signer);
        QCOMPARE(int(refusal.code), code);
        if (code == PatchRefusal::None) {
            QCOMPARE(signer.name, QStringLiteral("rfc"));
            QCOMPARE(opened.version, version);
        }
    }

    void envelopeDamage_data()
    {
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<int>("code");
        QTest::newRow("empty") << QByteArray() << int(PatchRefusal::Unsigned);
        QTest::newRow("an HTML error page") << QByteArray("<html>502</html>") << int(PatchRefusal::Unsigned);
        QTest::newRow("unknown key id")
            << QByteArray(R"({"statement": "e30=", "key_id": "0011223344556677", "signature": "AAAA"})")
            << int(PatchRefusal::UnknownKey);
    }
    void envelopeDamage()
    {
        QFETCH(QByteArray, envelope);
        QFETCH(int, code);
        const PatchVerifier verifier({TrustedKey{QStringLiteral("rfc"), kPublic}}, QStringLiteral("1.0.0"),
                                     [] { return kNow; });
        PatchStatement opened;
        TrustedKey signer;
        QCOMPARE(int(verifier.Open(envelope, PatchStatement::Kind::Patch, &opened, &signer).code), code);
    }

    void changedStatementBreaksSignature()
    {
        QByteArray envelope;
        QString error;
        QVERIFY(PatchEnvelope::Seal(statement("2.0.0", kNow.addDays(1)), pem(), &envelope, &error));
        QByteArray json, id, signature;
        QVERIFY(PatchEnvelope::Split(envelope, &json, &id, &signature));
        json.replace("\"2.0.0\"", "\"9.0.0\"");
        const QByteArray forged = "{\"statement\": \"" + json.toBase64() + "\", \"key_id\": \"" + id +
                                  "\", \"signature\": \"" + signature.toBase64() + "\"}";
        const PatchVerifier verifier({TrustedKey{QStringLiteral("rfc"), kPublic}}, QString(), [] { return kNow; });
        PatchStatement opened;
        TrustedKey signer;
        QCOMPARE(int(verifier.Open(forged, PatchStatement::Kind::Patch, &opened, &signer).code),
                 int(PatchRefusal::BadSignature));
    }
};

QTEST_GUILESS_MAIN(PatchVerifierTest)
#include "tst_patchverifier.moc"
