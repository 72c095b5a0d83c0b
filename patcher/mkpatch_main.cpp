// velmar_mkpatch: publishes an installation folder (file list + ".qcompress" files) or a full installer
// for the updater, signed with the publisher's Ed25519 key.
#include "KitVersion.h"
#include "PatchKeys.h"
#include "PatchMaker.h"
#include "PatchSignature.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

// Prints the reason, prefixed with the program name, to stderr and returns exit status 1, so main
// can write "return Fail(...)"; usage errors exit with 2 instead.
int Fail(const QString& why)
{
    std::fprintf(stderr, "velmar_mkpatch: %s\n", why.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before parser.process(app), which answers --help and
    // --version itself and ends the process on them or on unknown options.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmar_mkpatch"));
    QCoreApplication::setApplicationVersion(KitVersion());
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the updater's file list, one .qcompress file per installed file and the list's signature "
        "(filelist.sig) into the output folder, ready to be served over HTTP as the updater's -remote_url:. "
        "With --installer, copies one full installer there with its signature. With --public-key, prints "
        "the line for the updater's trusted_keys file."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption list_name(QStringLiteral("list-name"), QStringLiteral("Name of the file list (default filelist)."),
                                 QStringLiteral("name"), QStringLiteral("filelist"));
    QCommandLineOption key(QStringLiteral("key"),
                           QStringLiteral("The publisher's Ed25519 private key, a PEM file "
                                          "(openssl genpkey -algorithm ed25519 -out release.pem)."),
                           QStringLiteral("file"));
    QCommandLineOption release(QStringLiteral("release"), QStringLiteral("The version published, dotted numbers (1.2.0)."),
                               QStringLiteral("version"));
    QCommandLineOption expires(QStringLiteral("expires-days"),
                               QStringLiteral("Days until updaters stop believing the signature (default 30)."),
                               QStringLiteral("days"), QStringLiteral("30"));
    QCommandLineOption installer(QStringLiteral("installer"), QStringLiteral("Publish this full installer instead."),
                                 QStringLiteral("file"));
    QCommandLineOption public_key(QStringLiteral("public-key"),
                                  QStringLiteral("Print the trusted_keys line of --key under this name and stop."),
                                  QStringLiteral("name"));
    parser.addOptions({list_name, key, release, expires, installer, public_key});
    parser.addPositionalArgument(QStringLiteral("installation"), QStringLiteral("The installed files (not with --installer)."));
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("Folder to publish into."));
    parser.process(app);
    const QStringList args = parser.positionalArguments();

    // Checked before the --public-key mode, because that mode derives the public key from this
    // private key.
    if (!parser.isSet(key))
        return Fail(QStringLiteral("--key is required: a publication is always signed"));
    QFile key_file(parser.value(key));
    if (!key_file.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot read %1: %2").arg(key_file.fileName(), key_file.errorString()));
    PatchMaker::Signing signing;
    // The PEM bytes are read whole and passed on unparsed; a malformed key is only found when
    // signing or deriving.
    signing.private_key_pem = key_file.readAll();

    // This mode prints one line and stops; --release, --expires-days and the positional arguments
    // are not checked here.
    if (parser.isSet(public_key)) {
        TrustedKey trusted;
        trusted.name = parser.value(public_key);
        QString error;
        if (!PatchSignature::PublicKeyOf(signing.private_key_pem, &trusted.public_key, &error))
            return Fail(error);
        std::printf("%s\n", PatchKeys::Format(trusted).toUtf8().constData());
        return 0;
    }

    // With --installer, only the output folder is positional; otherwise the installation folder
    // comes first, then the output folder.
    const int wanted = parser.isSet(installer) ? 1 : 2;
    bool days_ok = false;
    const int days = parser.value(expires).toInt(&days_ok);
    // The days value must parse as an integer and be positive, so "--expires-days 0" or
    // "--expires-days abc" prints the usage and exits with 2.
    if (args.size() != wanted || !parser.isSet(release) || !days_ok || days <= 0) {
        std::fprintf(stderr, "usage: velmar_mkpatch --key FILE --release VERSION [--expires-days N] [--list-name NAME] "
                             "<installation> <output>\n"
                             "       velmar_mkpatch --key FILE --release VERSION [--expires-days N] --installer FILE <output>\n"
                             "       velmar_mkpatch --key FILE --public-key NAME\n"
                             "       velmar_mkpatch --version\n");
        return 2;
    }
    signing.version = parser.value(release);
    // Both times are in UTC; with the default of 30 days, expires falls exactly 30 days after the
    // moment of publishing.
    signing.published = QDateTime::currentDateTimeUtc();
    signing.expires = signing.published.addDays(days);

    QString error;
    if (parser.isSet(installer)) {
        // Here args.at(0) is the output folder, since --installer takes the installer as its own
        // value.
        if (!PatchMaker::SignInstaller(parser.value(installer), args.at(0), signing, &error))
            return Fail(error);
        std::printf("installer %s signed, version %s, expires %s\n", parser.value(installer).toLocal8Bit().constData(),
                    signing.version.toUtf8().constData(), signing.expires.toString(Qt::ISODate).toUtf8().constData());
        return 0;
    }
    PatchMaker::Summary summary;
    // args.at(0) is the installation folder and args.at(1) the output folder; the list name
    // defaults to "filelist".
    if (!PatchMaker::Make(args.at(0), args.at(1), parser.value(list_name), signing, &summary, &error))
        return Fail(error);
    std::printf("%d files, %lld bytes, %lld bytes compressed, version %s signed, expires %s\n", summary.files,
                summary.origin_bytes, summary.compressed_bytes, signing.version.toUtf8().constData(),
                signing.expires.toString(Qt::ISODate).toUtf8().constData());
    return 0;
}
