// velmar_mkpatch: publishes an installation folder for the updater (file list + ".qcompress" files).
#include "PatchMaker.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the updater's file list and one .qcompress file per installed file into the output folder, "
        "ready to be served over HTTP as the updater's -remote_url:."));
    parser.addHelpOption();
    QCommandLineOption list_name(QStringLiteral("list-name"), QStringLiteral("Name of the file list (default filelist)."),
                                 QStringLiteral("name"), QStringLiteral("filelist"));
    parser.addOption(list_name);
    parser.addPositionalArgument(QStringLiteral("installation"), QStringLiteral("The installed files."));
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("Folder to publish into."));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: velmar_mkpatch [--list-name NAME] <installation> <output>\n");
        return 2;
    }

    PatchMaker::Summary summary;
    QString error;
    if (!PatchMaker::Make(args.at(0), args.at(1), parser.value(list_name), &summary, &error)) {
        std::fprintf(stderr, "velmar_mkpatch: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%d files, %lld bytes, %lld bytes compressed\n", summary.files, summary.origin_bytes,
                summary.compressed_bytes);
    return 0;
}
