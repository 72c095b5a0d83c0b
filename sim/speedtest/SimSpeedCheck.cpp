// velmar_sim_speedcheck: the host's network check (velmar_host --speed-test) against simulated CDNs
// in a private network namespace: the speed-test services and nodes, and the resolver the first
// network's probe names go to, all on the namespace's own loopback, so nothing leaves it. Prints
// velmar_host's lines as they come and ends with its exit code; 3 when no namespace can be made
// here (the caller then runs the check another way).
#include "SimNamespace.h"
#include "SimProbeResolver.h"
#include "SimSpeedNetworks.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    SimNamespace::EnterOrStay(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmar_sim_speedcheck"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMAR_PROGRAM_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs velmar_host --speed-test against simulated CDNs in a private network namespace."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption hostOpt(QStringLiteral("host"), QStringLiteral("The velmar_host program."), QStringLiteral("path"));
    const QCommandLineOption uploadOpt(QStringLiteral("upload-mbps"), QStringLiteral("Rate the simulated upload nodes allow, Mbit/s."),
                                       QStringLiteral("n"), QStringLiteral("80"));
    parser.addOptions({hostOpt, uploadOpt});
    parser.process(app);

    if (!SimNamespace::Inside()) {
        std::fprintf(stderr, "velmar_sim_speedcheck: %s\n", qPrintable(SimNamespace::WhyNot()));
        return 3;
    }
    const QString host = parser.value(hostOpt);
    if (host.isEmpty() || !QFile::exists(host)) {
        std::fprintf(stderr, "velmar_sim_speedcheck: no velmar_host (--host)\n");
        return 2;
    }
    SimProbeResolver resolver;
    SimSpeedNetworks networks;
    if (!resolver.Start() || !networks.Start(qMax(0.0, parser.value(uploadOpt).toDouble()) * 1e6)) {
        std::fprintf(stderr, "velmar_sim_speedcheck: could not start the simulated networks\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString platformFile = dir.filePath(QStringLiteral("platform.json"));
    QFile file(platformFile);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "velmar_sim_speedcheck: cannot write the platform file\n");
        return 2;
    }
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("speed_test"), networks.Settings()}}).toJson());
    file.close();

    QProcess check;
    check.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&check, &QProcess::readyReadStandardOutput, &check, [&check] {
        const QByteArray out = check.readAllStandardOutput();
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
    });
    int code = 2;
    QObject::connect(&check, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &app,
                     [&code](int exitCode, QProcess::ExitStatus status) {
                         code = status == QProcess::NormalExit ? exitCode : 2;
                         QCoreApplication::quit();
                     });
    QObject::connect(&check, &QProcess::errorOccurred, &app, [&check](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            std::fprintf(stderr, "velmar_sim_speedcheck: cannot start %s\n", qPrintable(check.program()));
            QCoreApplication::exit(2);
        }
    });
    check.start(host, {QStringLiteral("--speed-test"), QStringLiteral("--platform-file"), platformFile,
                       QStringLiteral("--config-dir"), dir.filePath(QStringLiteral("config"))});
    // The event loop also answers the probes' DNS queries.
    const int loop = app.exec();
    std::printf("velmar_sim_speedcheck: %d probe names asked, %d fetched\n", int(resolver.dns->Asked().size()),
                int(resolver.sink->requests().size()));
    networks.Stop();
    return loop != 0 ? loop : code;
}
