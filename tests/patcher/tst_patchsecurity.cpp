// Attacks on the update, each made by a server (or whoever stands between it and the streamer)
// against the real worker on loopback HTTP. Every attack must be refused, say why in the log and to
// the window, and leave the installation exactly as it was, byte for byte.
#include "LogManager.h"
#include "PatchSignature.h"
#include "Patcher.h"
#include "PatcherFixture.h"
#include "SignalWaits.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using pt::Fixture;

namespace {

struct Outcome {
    QList<bool> results;
    QStringList refusals;
    QStringList sources; ///< "version by signer"
};

bool runWorker(const PatchSettings& settings, Outcome* out)
{
    Patcher worker(settings);
    QObject receiver;
    QObject::connect(&worker, &Patcher::PatchResult, &receiver, [out](bool ok) { out->results.append(ok); },
                     Qt::QueuedConnection);
    QObject::connect(&worker, &Patcher::PatchRefused, &receiver, [out](QString why) { out->refusals.append(why); },
                     Qt::QueuedConnection);
    QObject::connect(&worker, &Patcher::PatchSource, &receiver,
                     [out](QString version, QString signer) { out->sources.append(version + " by " + signer); },
                     Qt::QueuedConnection);
    worker.start();
    const bool ended = VelmarTest::WaitForThread(worker, 60000);
    QCoreApplication::processEvents();
    return ended;
}

QJsonArray listOf(const Fixture& fx)
{
    return QJsonDocument::fromJson(pt::readFile(fx.tree->folder() + QStringLiteral("filelist"))).array();
}

const QByteArray kNewMain = pt::noise(40000, 21);
const QByteArray kNewData = pt::noise(9000, 22);

} // namespace

class PatchSecurityTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VelmarTest::UsePrivateEnvironment(); }
    void init() { VelmarTest::ClearLog(); }

    void attacksAreRefused_data();
    void attacksAreRefused();
    void endlessAnswersAreCutOff_data();
    void endlessAnswersAreCutOff();
    void installerAttacksAreRefused_data();
    void installerAttacksAreRefused();
    void newKeyIsAcceptedOnceInstalled();
    void keysFileLines();
};

void PatchSecurityTest::attacksAreRefused_data()
{
    QTest::addColumn<QString>("attack");
    QTest::addColumn<QString>("logged"); // the refusal's code in the log
    QTest::newRow("unsigned list") << "unsigned" << "unsigned";
    QTest::newRow("forged signature") << "forged" << "bad-signature";
    QTest::newRow("signature by an unknown key") << "unknown key" << "unknown-key";
    QTest::newRow("older list replayed") << "replay" << "rollback";
    QTest::newRow("older than the updater's own kit") << "below kit" << "rollback";
    QTest::newRow("expired list") << "expired" << "expired";
    QTest::newRow("resource swapped, same size") << "swap resource" << "file-mismatch";
    QTest::newRow("resource swapped, list digest changed") << "swap resource and list" << "file-mismatch";
    QTest::newRow("name with ..") << "dotdot" << "unsafe-name";
    QTest::newRow("entry without a digest") << "no digest" << "no-digest";
    QTest::newRow("installer statement for a list") << "wrong kind" << "wrong-kind";
}

void PatchSecurityTest::attacksAreRefused()
{
    QFETCH(QString, attack);
    QFETCH(QString, logged);
    Fixture fx;
    QVERIFY(fx.init({{QStringLiteral("bin/main"), kNewMain}, {QStringLiteral("share/data.pak"), kNewData}},
                    {{QStringLiteral("bin/main"), "old main"}, {QStringLiteral("share/data.pak"), "old data"},
                     {QStringLiteral(".velmar-update/installed"), "{\"version\": \"45.0.0\"}"}}));
    const QString sig = fx.tree->folder() + QStringLiteral("filelist.sig");
    const pt::TestKey attacker;

    if (attack == QLatin1String("unsigned")) {
        QVERIFY(QFile::remove(sig));
    } else if (attack == QLatin1String("forged")) {
        // Signed by the attacker, claiming the trusted key.
        QVERIFY(fx.tree->publishAs(fx.fresh, attacker.signing(pt::defaultVersion())));
        QJsonObject envelope = QJsonDocument::fromJson(pt::readFile(sig)).object();
        envelope.insert(QStringLiteral("key_id"),
                        QString::fromLatin1(PatchSignature::KeyId(fx.tree->key.trusted().public_key)));
        QVERIFY(pt::writeFile(sig, QJsonDocument(envelope).toJson()));
    } else if (attack == QLatin1String("unknown key")) {
        QVERIFY(fx.tree->publishAs(fx.fresh, attacker.signing(pt::defaultVersion())));
    } else if (attack == QLatin1String("replay")) {
        // A genuine, still valid publication of an older version than the installed 45.0.0.
        QVERIFY(fx.tree->publishAs(fx.fresh, fx.tree->key.signing(QStringLiteral("44.9.9"))));
    } else if (attack == QLatin1String("below kit")) {
        QVERIFY(QFile::remove(fx.install + QStringLiteral(".velmar-update/installed")));
        QVERIFY(fx.tree->publishAs(fx.fresh, fx.tree->key.signing(QStringLiteral("0.0.1"))));
    } else if (attack == QLatin1String("expired")) {
        QVERIFY(fx.tree->publishAs(fx.fresh, fx.tree->key.signing(pt::defaultVersion(), true)));
    } else if (attack == QLatin1String("swap resource")) {
        // Other bytes of the same length, on the server only.
        const QString path = fx.tree->folder() + QStringLiteral("bin/main.qcompress");
        QByteArray resource = pt::readFile(path);
        resource[resource.size() / 2] = char(resource[resource.size() / 2] ^ 0x5a);
        QVERIFY(pt::writeFile(path, resource));
    } else if (attack == QLatin1String("swap resource and list")) {
        // Another program with a list that describes it well: sizes and MD5 fit, the signature not.
        const QByteArray evil = pt::noise(40000, 99);
        const QByteArray packed = qCompress(evil);
        QVERIFY(pt::writeFile(fx.tree->folder() + QStringLiteral("bin/main.qcompress"), packed));
        QJsonArray list = listOf(fx);
        QJsonObject entry = list.at(0).toObject();
        QCOMPARE(entry.value("name").toString(), QStringLiteral("bin/main"));
        entry.insert("compressed_size", packed.size());
        entry.insert("origin_md5", QString::fromLatin1(QCryptographicHash::hash(evil, QCryptographicHash::Md5).toHex()));
        list.replace(0, entry);
        QVERIFY(pt::writeFile(fx.tree->folder() + QStringLiteral("filelist"), QJsonDocument(list).toJson()));
    } else if (attack == QLatin1String("dotdot")) {
        QJsonArray list = listOf(fx);
        QJsonObject entry = list.at(0).toObject();
        entry.insert("name", QStringLiteral("bin/../../escaped"));
        list.replace(0, entry);
        QVERIFY(pt::sealList(*fx.tree, QJsonDocument(list).toJson(),
                             {{QStringLiteral("bin/../../escaped"), pt::readFile(fx.tree->folder() + "bin/main.qcompress")}},
                             fx.tree->key.signing(pt::defaultVersion())));
    } else if (attack == QLatin1String("no digest")) {
        QJsonArray list = listOf(fx);
        QJsonObject entry = list.at(0).toObject();
        entry.remove(QStringLiteral("origin_md5"));
        list.replace(0, entry);
        QVERIFY(pt::sealList(*fx.tree, QJsonDocument(list).toJson(), {}, fx.tree->key.signing(pt::defaultVersion())));
    } else if (attack == QLatin1String("wrong kind")) {
        QString error;
        QVERIFY(pt::writeFile(fx.root.filePath("setup.sh"), "#!/bin/sh\n"));
        QVERIFY(PatchMaker::SignInstaller(fx.root.filePath("setup.sh"), fx.root.filePath("inst"),
                                          fx.tree->key.signing(pt::defaultVersion()), &error));
        QVERIFY(QFile::remove(sig));
        QVERIFY(QFile::copy(fx.root.filePath("inst/setup.sh.sig"), sig));
    }

    const auto before = pt::snapshot(fx.install);
    Outcome out;
    QVERIFY(runWorker(fx.settings, &out));
    QCOMPARE(out.results, QList<bool>{false});
    QCOMPARE(pt::snapshot(fx.install), before);
    QVERIFY(!QFileInfo::exists(fx.root.filePath(QStringLiteral("escaped"))));
    QCOMPARE(out.refusals.size(), 1);
    QVERIFY2(out.refusals.first().startsWith(QStringLiteral("已拒绝更新：")), qPrintable(out.refusals.first()));
    const QString log = VelmarTest::LogText();
    QVERIFY2(log.contains(QStringLiteral("refused (%1)").arg(logged)), qPrintable(log));
    // What did not match its signature is not kept in the user's cache either.
    QVERIFY(!QFileInfo::exists(fx.download + QStringLiteral("bin/main")));
}

void PatchSecurityTest::endlessAnswersAreCutOff_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("file list sent without end") << "/filelist";
    QTest::newRow("signature sent without end") << "/filelist.sig";
    QTest::newRow("resource sent without end") << "/bin/main.qcompress";
}

void PatchSecurityTest::endlessAnswersAreCutOff()
{
    QFETCH(QString, path);
    Fixture fx;
    QVERIFY(fx.init({{QStringLiteral("bin/main"), kNewMain}}, {{QStringLiteral("bin/main"), "old main"}}));
    const auto sent = fx.tree->endless(path.toStdString(), std::string(64 * 1024, '['));
    const auto before = pt::snapshot(fx.install);
    Outcome out;
    QVERIFY(runWorker(fx.settings, &out));
    QCOMPARE(out.results, QList<bool>{false});
    QCOMPARE(pt::snapshot(fx.install), before);
    QVERIFY2(VelmarTest::LogText().contains(QStringLiteral("refused (too-large)")), qPrintable(VelmarTest::LogText()));
    // The updater stopped reading near its limit (16 MiB for a signature file), not at the server's end.
    QVERIFY2(*sent < 64 * 1024 * 1024, qPrintable(QString::number(*sent)));
}

void PatchSecurityTest::installerAttacksAreRefused_data()
{
    QTest::addColumn<QString>("attack");
    QTest::addColumn<QString>("logged");
    QTest::newRow("installer swapped") << "swap" << "file-mismatch";
    QTest::newRow("installer unsigned") << "unsigned" << "unsigned";
    QTest::newRow("installer sent without end") << "endless" << "too-large";
    QTest::newRow("a list's statement for an installer") << "wrong kind" << "wrong-kind";
}

void PatchSecurityTest::installerAttacksAreRefused()
{
    QFETCH(QString, attack);
    QFETCH(QString, logged);
    Fixture fx;
    QVERIFY(fx.init({{QStringLiteral("a.txt"), "a"}}, {}));
    const QByteArray installer = "#!/bin/sh\necho ran >> \"$PWD/ran.txt\"\n" + QByteArray(50000, '#') + "\n";
    QVERIFY(pt::writeFile(fx.root.filePath(QStringLiteral("setup.sh")), installer));
    QString error;
    QVERIFY(PatchMaker::SignInstaller(fx.root.filePath(QStringLiteral("setup.sh")), fx.tree->folder(),
                                      fx.tree->key.signing(pt::defaultVersion()), &error));
    const QString served = fx.tree->folder() + QStringLiteral("setup.sh");
    if (attack == QLatin1String("swap")) {
        QByteArray evil = installer;
        evil.replace("echo ran", "echo own"); // same size, other program
        QVERIFY(pt::writeFile(served, evil));
    } else if (attack == QLatin1String("unsigned")) {
        QVERIFY(QFile::remove(served + QStringLiteral(".sig")));
    } else if (attack == QLatin1String("endless")) {
        fx.tree->endless("/setup.sh", std::string(64 * 1024, '#'));
    } else if (attack == QLatin1String("wrong kind")) {
        QVERIFY(QFile::remove(served + QStringLiteral(".sig")));
        QVERIFY(QFile::copy(fx.tree->folder() + QStringLiteral("filelist.sig"), served + QStringLiteral(".sig")));
    }
    fx.settings.full = true;
    fx.settings.remote_url = fx.tree->baseUrl() + QStringLiteral("setup.sh");
    fx.settings.setup_file_name = QStringLiteral("setup.sh");
    fx.settings.md5 = QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Md5).toHex());
    pt::BoxAnswerer boxes("cancel_btn");
    Outcome out;
    QVERIFY(runWorker(fx.settings, &out));
    QCOMPARE(out.results, QList<bool>{false});
    QVERIFY2(VelmarTest::LogText().contains(QStringLiteral("refused (%1)").arg(logged)), qPrintable(VelmarTest::LogText()));
    // Nothing was started, and nothing that could be started by mistake stays behind.
    QVERIFY(!QFileInfo::exists(fx.download + QStringLiteral("ran.txt")));
    QVERIFY(!QFileInfo::exists(fx.download + QStringLiteral("setup.sh")));
}

void PatchSecurityTest::newKeyIsAcceptedOnceInstalled()
{
    // Releases move to a new key. An updater that knows only the old one refuses them; once the new
    // key is among its trusted keys (beside the old one), the same publication installs.
    Fixture fx;
    QVERIFY(fx.init({{QStringLiteral("a.txt"), "new"}}, {{QStringLiteral("a.txt"), "old"}}));
    pt::TestKey next;
    next.name = QStringLiteral("Velmar release next");
    QVERIFY(fx.tree->publishAs(fx.fresh, next.signing(pt::defaultVersion())));
    Outcome refused;
    QVERIFY(runWorker(fx.settings, &refused));
    QCOMPARE(refused.results, QList<bool>{false});
    QCOMPARE(pt::readFile(fx.install + QStringLiteral("a.txt")), QByteArray("old"));

    fx.settings.trusted_keys.append(next.trusted());
    Outcome accepted;
    QVERIFY(runWorker(fx.settings, &accepted));
    QCOMPARE(accepted.results, QList<bool>{true});
    QCOMPARE(accepted.sources, QStringList{pt::defaultVersion() + QStringLiteral(" by Velmar release next")});
    QCOMPARE(pt::readFile(fx.install + QStringLiteral("a.txt")), QByteArray("new"));
}

void PatchSecurityTest::keysFileLines()
{
    // The keys file the program reads: one line per key, the name is the rest of the line.
    QStringList problems;
    const QList<TrustedKey> keys = PatchKeys::Parse(
        QStringLiteral("# release keys\n"
                       "ed25519 gK93dczBrNpWFjD87P96mdHBL7IG/7Oy5vm4kF/MdSM= Velmar release 2025\n"
                       "ed25519 not-base64 broken\n"
                       "rsa AAAA other kind\n"),
        &problems);
    QCOMPARE(keys.size(), 1);
    QCOMPARE(keys.first().name, QStringLiteral("Velmar release 2025"));
    QCOMPARE(keys.first().public_key.toHex(),
             QByteArray("80af7775ccc1acda561630fcecff7a99d1c12fb206ffb3b2e6f9b8905fcc7523"));
    QCOMPARE(problems.size(), 2);
}

QTEST_MAIN(PatchSecurityTest)
#include "tst_patchsecurity.moc"
