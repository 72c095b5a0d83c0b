// velmar_host: a small broadcast host that loads the overlay plug-ins and composes their scene.
#include "HeadlessRunner.h"
#include "HostApp.h"
#include "HostWindow.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmar_host"));

    HostOptions options;
    QString error;
    if (!options.Parse(QApplication::arguments(), &error)) {
        QTextStream(stderr) << error << '\n';
        return error.startsWith(QLatin1String("Usage")) ? 0 : 2;
    }
    HostApp host;
    if (!host.Init(options, &error)) {
        QTextStream(stderr) << error << '\n';
        return 1;
    }
    if (options.listClasses) {
        QTextStream out(stdout);
        for (const QString& line : host.ClassList())
            out << line << '\n';
        return 0;
    }
    if (options.headless) {
        HeadlessRunner runner(host);
        const int code = runner.Run();
        QTextStream out(stdout);
        for (const QString& path : runner.Written())
            out << path << '\n';
        return code;
    }
    HostWindow window(host);
    window.resize(1280, 600);
    window.show();
    host.Driver().Start();
    return application.exec();
}
