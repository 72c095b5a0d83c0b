// The kit as a streamer installs it. The Debian packages are made from this build by the same CPack
// configuration `./kit package` uses, checked by lintian, and installed with dpkg into a root of the
// test's own (dpkg --root): a tree at another place than the /usr it was built for, so everything
// run from it proves the programs find their files relative to themselves. From that root the
// programs answer, a headless run with the prefix mounted read-only and an empty home writes only
// below the home's XDG folders, the desktop files validate, the real `obs` program finds the module
// at the system location (the root's /usr laid over the machine's in a mount namespace of the
// test's own), a copy of the tree in the user's folder updates itself, the updater refuses the
// packaged copy, and removing the packages leaves nothing of theirs and all of the user's.
// Nothing is installed on the machine: every install, mount and run stays in the test's folders.
#include "PackageRig.h"
#include "PatcherTestSupport.h"
#include "PrivateServer.h"
#include "TestEnvironment.h"
#include "velmar_kit_build.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using PackageRig::Result;

namespace {

const QString kVersion = QStringLiteral(VELMAR_KIT_VERSION);
/// The six registered source classes with their display names, as `velmar_host --list` prints them.
const QStringList kClasses = {
    QStringLiteral("Phonecast\t手机投屏插件"),      QStringLiteral("Pollmark\t弹幕投票"),
    QStringLiteral("RoomwardenPlugin\t房管助手"), QStringLiteral("Speakchat\t语音弹幕"),
    QStringLiteral("ThankeryPlugin\t礼物答谢"),   QStringLiteral("Tunebar\t歌名显示"),
};

bool HasProgram(const char* name)
{
    return !QStandardPaths::findExecutable(QLatin1String(name)).isEmpty();
}

QString Field(const QString& deb, const char* field)
{
    return QString::fromUtf8(PackageRig::Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QLatin1String(field)}).out)
        .trimmed();
}

/// The paths a package installs ("/usr/bin/velmar_host"), folders included, from its own listing.
QStringList PackagePaths(const QString& deb)
{
    QStringList paths;
    const QString listing = QString::fromUtf8(PackageRig::Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb}).out);
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString path = line.section(QLatin1Char(' '), -1).mid(1); // "./usr/bin/x" -> "/usr/bin/x"
        if (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

QByteArray Gunzip(const QString& file)
{
    return PackageRig::Run(QStringLiteral("gzip"), {QStringLiteral("-dc"), file}).out;
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void lintianFindsNoFault();
    void controlFieldsComeFromTheBuild();
    void programsAnswerFromTheInstalledTree_data();
    void programsAnswerFromTheInstalledTree();
    void everyBinaryFindsItsLibrariesWherever();
    void headlessRunWritesOnlyTheUsersFolders();
    void desktopFilesValidate();
    void manPageFollowsTheOptions();
    void obsFindsTheSystemModule();
    void aCopyInTheUsersFolderUpdatesItself();
    void updaterLeavesThePackagedCopyAlone();
    void removalLeavesOnlyTheUsersFiles();

private:
    /// A streamer's environment with a fresh home below the test's folder.
    QProcessEnvironment Streamer(const QString& name)
    {
        return PackageRig::StreamerEnvironment(work_.filePath(name + QStringLiteral("/home")),
                                               work_.filePath(name + QStringLiteral("/run")));
    }

    QTemporaryDir work_;
    QString velmarDeb_, obsDeb_;
    QString root_;   ///< the private root the packages are installed into
    QString prefix_; ///< root_ + "/usr"
};

void TestPackage::initTestCase()
{
    QVERIFY(work_.isValid());
    for (const char* tool : {"dpkg", "dpkg-deb", "dpkg-shlibdeps", "gzip", "readelf"})
        QVERIFY2(HasProgram(tool), tool); // deps/apt.txt installs them

    // The packages, as ./kit package makes them, from this build.
    const QString debs = work_.filePath(QStringLiteral("debs"));
    const Result cpack = PackageRig::Run(QStringLiteral(VELMAR_CPACK),
                                         {QStringLiteral("--config"), QStringLiteral(VELMAR_BUILD_DIR "/CPackConfig.cmake"),
                                          QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), debs},
                                         600000);
    QVERIFY2(cpack.code == 0, qPrintable(cpack.Describe()));
    const QString arch = QString::fromUtf8(PackageRig::Run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).out).trimmed();
    velmarDeb_ = QStringLiteral("%1/velmar_%2_%3.deb").arg(debs, kVersion, arch);
    obsDeb_ = QStringLiteral("%1/velmar-obs_%2_%3.deb").arg(debs, kVersion, arch);
    QVERIFY2(QFileInfo::exists(velmarDeb_), qPrintable(cpack.Describe()));
    QVERIFY2(QFileInfo::exists(obsDeb_), qPrintable(cpack.Describe()));

    // A root of the test's own with an empty dpkg database; the packages' dependencies are the
    // machine's, not this root's (controlFieldsComeFromTheBuild checks they resolve).
    root_ = work_.filePath(QStringLiteral("root"));
    prefix_ = root_ + QStringLiteral("/usr");
    const QString admin = root_ + QStringLiteral("/var/lib/dpkg");
    for (const char* folder : {"info", "updates", "triggers"})
        QVERIFY(QDir().mkpath(admin + QLatin1Char('/') + QLatin1String(folder)));
    QVERIFY(pt::writeFile(admin + QStringLiteral("/status"), QByteArray()));
    QVERIFY(pt::writeFile(admin + QStringLiteral("/available"), QByteArray()));
    const Result install = PackageRig::Run(
        QStringLiteral("dpkg"), {QStringLiteral("--root=") + root_, QStringLiteral("--force-not-root"),
                                 QStringLiteral("--force-depends"), QStringLiteral("--log=/dev/null"),
                                 QStringLiteral("--install"), velmarDeb_, obsDeb_});
    QVERIFY2(install.code == 0, qPrintable(install.Describe()));
}

void TestPackage::lintianFindsNoFault()
{
    if (!HasProgram("lintian"))
        QSKIP("lintian is not installed (deps/apt.txt lists it)");
    // Errors and warnings fail; the information tags are printed for a look.
    const Result lintian = PackageRig::Run(QStringLiteral("lintian"),
                                           {QStringLiteral("--display-info"),
                                            QStringLiteral("--fail-on"), QStringLiteral("error,warning"), velmarDeb_, obsDeb_},
                                           300000);
    qInfo().noquote() << "lintian:\n" << QString::fromUtf8(lintian.out).split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^[EWIP]: "))).join(QLatin1Char('\n'));
    QVERIFY2(lintian.code == 0, qPrintable(lintian.Describe()));
}

void TestPackage::controlFieldsComeFromTheBuild()
{
    QCOMPARE(Field(velmarDeb_, "Package"), QStringLiteral("velmar"));
    QCOMPARE(Field(obsDeb_, "Package"), QStringLiteral("velmar-obs"));
    QCOMPARE(Field(velmarDeb_, "Version"), kVersion);
    QCOMPARE(Field(obsDeb_, "Version"), kVersion);
    // Computed from the binaries (dpkg-shlibdeps), beside what is loaded at run time.
    const QString depends = Field(velmarDeb_, "Depends");
    for (const char* package : {"libqt5core5a", "libqt5widgets5", "libqt5webenginewidgets5", "libespeak-ng1",
                                "libavcodec", "libqt5multimedia5-plugins", "qttranslations5-l10n"})
        QVERIFY2(depends.contains(QLatin1String(package)), qPrintable(depends));
    const QString obsDepends = Field(obsDeb_, "Depends");
    for (const QString& needed : {QStringLiteral("velmar (= %1)").arg(kVersion), QStringLiteral("obs-studio"),
                                  QStringLiteral("libobs0")})
        QVERIFY2(obsDepends.contains(needed), qPrintable(obsDepends));
    // Every dependency is met on this machine, which has what the kit builds and runs with: apt,
    // simulating, would install the two packages and nothing else.
    if (!HasProgram("apt-get"))
        QSKIP("no apt-get to resolve the dependencies with");
    const Result apt = PackageRig::Run(QStringLiteral("apt-get"),
                                       {QStringLiteral("--simulate"), QStringLiteral("--no-install-recommends"),
                                        QStringLiteral("install"), velmarDeb_, obsDeb_});
    QVERIFY2(apt.code == 0, qPrintable(apt.Describe()));
    const QStringList installs = QString::fromUtf8(apt.out).split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^Inst ")));
    QCOMPARE(installs.size(), 2);
}

void TestPackage::programsAnswerFromTheInstalledTree_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected"); ///< the lines of the output, all of them
    QTest::newRow("velmar_host --version") << "velmar_host" << QStringList{"--version"}
                                           << QStringList{QStringLiteral("velmar_host ") + kVersion};
    QTest::newRow("velmar_patcher --version") << "velmar_patcher" << QStringList{"--version"}
                                              << QStringList{QStringLiteral("velmar_patcher ") + kVersion};
    QTest::newRow("tendwell --version") << "tendwell" << QStringList{"--version"}
                                        << QStringList{QStringLiteral("tendwell ") + kVersion};
    QTest::newRow("velmar_host --list") << "velmar_host" << QStringList{"--list"} << kClasses;
    // --help: checked for its first line and its options below
    QTest::newRow("velmar_host --help") << "velmar_host" << QStringList{"--help"} << QStringList();
}

void TestPackage::programsAnswerFromTheInstalledTree()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    const QString start = work_.filePath(QStringLiteral("answers/start"));
    QVERIFY(QDir().mkpath(start));
    const Result run = PackageRig::Run(prefix_ + QStringLiteral("/bin/") + program, args, Streamer(QStringLiteral("answers")), start);
    QVERIFY2(run.code == 0, qPrintable(run.Describe()));
    QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (expected.isEmpty()) {
        QVERIFY2(lines.value(0).startsWith(QLatin1String("Usage: ")), run.out.constData());
        QVERIFY2(run.out.contains("--headless") && run.out.contains("--scene"), run.out.constData());
        return;
    }
    lines.sort();
    QCOMPARE(lines, expected);
    QVERIFY(PackageRig::Files(start).isEmpty());
}

void TestPackage::everyBinaryFindsItsLibrariesWherever()
{
    // Installed for /usr but lying in the test's folder: every library found relative to the binary.
    const QStringList elf = PackageRig::ElfFiles(prefix_);
    QVERIFY2(elf.size() >= 18, qPrintable(elf.join(QLatin1Char(' ')))); // 3 programs, 8 libraries, 6 plug-ins, the module
    for (const QString& name : elf) {
        const QString path = QDir(prefix_).filePath(name);
        const Result dynamic = PackageRig::Run(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), path});
        const QRegularExpression runpath(QStringLiteral(R"(\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[([^\]]*)\])"));
        const QRegularExpressionMatch match = runpath.match(QString::fromUtf8(dynamic.out));
        if (match.hasMatch()) {
            for (const QString& entry : match.captured(1).split(QLatin1Char(':')))
                QVERIFY2(entry.startsWith(QLatin1String("$ORIGIN")), qPrintable(name + QStringLiteral(": ") + entry));
        }
        const Result ldd = PackageRig::Run(QStringLiteral("ldd"), {path});
        QVERIFY2(!ldd.out.contains("not found"), qPrintable(name + QStringLiteral(":\n") + QString::fromUtf8(ldd.out)));
    }
}

void TestPackage::headlessRunWritesOnlyTheUsersFolders()
{
    if (!PackageRig::NamespacesWork())
        QSKIP("no user and mount namespaces here (unshare -rm) to mount the installation read-only");
    const QProcessEnvironment env = Streamer(QStringLiteral("headless"));
    const QString home = env.value(QStringLiteral("HOME")), runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    const QString start = work_.filePath(QStringLiteral("headless/start"));
    QVERIFY(QDir().mkpath(start));
    const auto before = PackageRig::Tree(root_);
    // Every overlay in the scene, the prefix read-only, in a network namespace of its own (the phone
    // receiver listens on its loopback only).
    QStringList args{prefix_, prefix_ + QStringLiteral("/bin/velmar_host"), QStringLiteral("--headless"),
                     QStringLiteral("--frames"), QStringLiteral("10")};
    for (const QString& line : kClasses)
        args << QStringLiteral("--add") << line.section(QLatin1Char('\t'), 0, 0);
    const Result run = PackageRig::Run(
        QStringLiteral("unshare"),
        QStringList{QStringLiteral("-rmn"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\""),
                    QStringLiteral("sh")}
            + args,
        env, start);
    QVERIFY2(run.code == 0, qPrintable(run.Describe()));

    const QStringList written = PackageRig::Files(home);
    qInfo().noquote() << "A headless run wrote, below HOME:\n  " + written.join(QStringLiteral("\n  "));
    for (const QString& file : written) {
        QVERIFY2(file.startsWith(QLatin1String(".config/")) || file.startsWith(QLatin1String(".local/state/"))
                     || file.startsWith(QLatin1String(".local/share/")) || file.startsWith(QLatin1String(".cache/")),
                 qPrintable(file));
    }
    QVERIFY(written.contains(QStringLiteral(".local/state/velmar_host/log.txt")));
    QVERIFY(written.contains(QStringLiteral(".config/velmar_host/scene.json")));
    const QString snapshot = QStringLiteral(".local/share/velmar_host/snapshots/frame_000010.png");
    QVERIFY(written.contains(snapshot));
    // The printed path is the snapshot's, and it shows the vote card the installed images draw.
    QCOMPARE(QString::fromUtf8(run.out).trimmed(), QDir(home).filePath(snapshot));
    const QImage picture(QDir(home).filePath(snapshot));
    QVERIFY(qRed(picture.pixel(150, 300)) > 200 && qGreen(picture.pixel(150, 300)) > 200);
    QCOMPARE(PackageRig::Files(start), QStringList());
    QCOMPARE(PackageRig::Files(runtime), QStringList());
    QCOMPARE(PackageRig::Tree(root_), before);
}

void TestPackage::desktopFilesValidate()
{
    const QString desktop = prefix_ + QStringLiteral("/share/applications/com.velmar.Host.desktop");
    const QString metainfo = prefix_ + QStringLiteral("/share/metainfo/com.velmar.Host.metainfo.xml");
    // The entry starts a program of the package and names an icon it has at every size.
    QSettings entry(desktop, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    QVERIFY(QFileInfo(prefix_ + QStringLiteral("/bin/") + entry.value(QStringLiteral("Exec")).toString()).isExecutable());
    const QString icon = entry.value(QStringLiteral("Icon")).toString();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QImage image(QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/%3.png").arg(prefix_).arg(size).arg(icon));
        QCOMPARE(image.size(), QSize(size, size));
    }
    QVERIFY(QFileInfo::exists(QStringLiteral("%1/share/icons/hicolor/scalable/apps/%2.svg").arg(prefix_, icon)));
    QVERIFY2(pt::readFile(metainfo).contains("<release version=\"" + kVersion.toUtf8() + "\""), metainfo.toUtf8());

    if (!HasProgram("desktop-file-validate") || !HasProgram("appstreamcli"))
        QSKIP("desktop-file-utils or appstream is not installed (deps/apt.txt lists them)");
    const Result validDesktop = PackageRig::Run(QStringLiteral("desktop-file-validate"), {desktop});
    QVERIFY2(validDesktop.code == 0 && validDesktop.out.isEmpty(), qPrintable(validDesktop.Describe()));
    // --no-net: a test talks to no address outside the machine.
    const Result validMeta = PackageRig::Run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
    QVERIFY2(validMeta.code == 0, qPrintable(validMeta.Describe()));
}

void TestPackage::manPageFollowsTheOptions()
{
    const QString help = QString::fromUtf8(
        PackageRig::Run(prefix_ + QStringLiteral("/bin/velmar_host"), {QStringLiteral("--help")}, Streamer(QStringLiteral("man"))).out);
    const QString page = QString::fromUtf8(Gunzip(prefix_ + QStringLiteral("/share/man/man1/velmar_host.1.gz")));
    QVERIFY2(page.contains(QLatin1String(".SH ENVIRONMENT")) && page.contains(QLatin1String("XDG_STATE_HOME")), qPrintable(page));
    const QRegularExpression option(QStringLiteral(R"(^\s+(?:-\w, )?--([a-z][a-z-]+))"), QRegularExpression::MultilineOption);
    int options = 0;
    for (auto it = option.globalMatch(help); it.hasNext(); ++options) {
        const QString name = it.next().captured(1);
        QVERIFY2(page.contains(QStringLiteral("\\-\\-") + QString(name).replace(QLatin1Char('-'), QLatin1String("\\-"))),
                 qPrintable(name));
    }
    QVERIFY2(options >= 20, qPrintable(help));
    for (const char* other : {"velmar_patcher", "tendwell"}) {
        const QByteArray text = Gunzip(QStringLiteral("%1/share/man/man1/%2.1.gz").arg(prefix_, QLatin1String(other)));
        QVERIFY2(text.contains(".SH NAME") && text.contains(kVersion.toUtf8()), other);
    }
}

void TestPackage::obsFindsTheSystemModule()
{
#ifndef VELMAR_PACKAGE_TEST_OBS
    QSKIP("no velmar-obs in this build");
#else
    if (!HasProgram("obs"))
        QSKIP("OBS Studio is not installed (Debian package obs-studio)");
    if (!PackageRig::NamespacesWork())
        QSKIP("no user and mount namespaces here (unshare -rm) to lay the root over /usr");
    VelmarTest::PrivateXServer display(QStringLiteral("1280x720x24"));
    QVERIFY2(display.IsRunning(), qPrintable(display.Error()));
    VelmarTest::PrivatePulseAudio sound;
    QVERIFY2(sound.IsRunning(), qPrintable(sound.Error()));
    display.ExportToEnvironment(); // for xdotool and obs_close_window too
    sound.ExportToEnvironment();

    // OBS's private configuration (the six overlays in the scene collection), and the phone
    // receiver on a free loopback port.
    const QString config = work_.filePath(QStringLiteral("obs/config"));
    const Result make = PackageRig::Run(QStringLiteral("bash"), {VelmarTest::SourceDir() + QStringLiteral("/obs/make-obs-config"),
                                                                 QStringLiteral("--config"), config, QStringLiteral("--no-confirm-exit"),
                                                                 QStringLiteral("--no-desktop-audio"), QStringLiteral("--output"),
                                                                 QStringLiteral("640x360")});
    QVERIFY2(make.code == 0, qPrintable(make.Describe()));
    QVERIFY(pt::writeFile(config + QStringLiteral("/Velmar/Pelicast.conf"), "[General]\nServerAddress=127.0.0.1\nServerPort=0\n"));

    // No variable tells OBS or the module where anything is: OBS looks in /usr, where the root's
    // /usr lies over the machine's (overlayfs, the root's files first) for this process alone.
    QProcessEnvironment env = Streamer(QStringLiteral("obs"));
    env.insert(QString::fromLatin1(display.Variable()), display.Address());
    env.insert(QString::fromLatin1(sound.Variable()), sound.Address());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // The dock's state lines this test reads are information, off unless asked for.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmar.host.info=true"));
    // OBS fetches its streaming services from the internet at start: sent to a closed loopback port.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.insert(QString::fromLatin1(name), QStringLiteral("http://127.0.0.1:9"));
    QString preload;
#ifdef VELMAR_PACKAGE_TEST_SANITIZER_PRELOAD
    // The module of a sanitized build in the uninstrumented obs: the sanitizers' runtime first.
    preload = QStringLiteral(VELMAR_PACKAGE_TEST_SANITIZER_PRELOAD);
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               QStringLiteral("detect_leaks=0:halt_on_error=1:alloc_dealloc_mismatch=0:detect_odr_violation=0"));
#endif
    QProcess obs;
    obs.setProcessEnvironment(env);
    obs.setProcessChannelMode(QProcess::MergedChannels);
    const QString obsLog = work_.filePath(QStringLiteral("obs/obs.log"));
    obs.setStandardOutputFile(obsLog);
    obs.start(QStringLiteral("unshare"),
              {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
               QStringLiteral("mount -t overlay overlay -o \"lowerdir=$1:/usr\" /usr && "
                              "exec env ${2:+LD_PRELOAD=\"$2\"} obs --multi --profile Velmar --collection Velmar --scene Velmar"),
               QStringLiteral("sh"), prefix_, preload});
    QVERIFY(obs.waitForStarted(10000));
    const auto log = [&obsLog]() { return QString::fromUtf8(pt::readFile(obsLog)); };
    const auto endObs = qScopeGuard([&obs, &log]() {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "The end of OBS's log:\n" << log().right(6000);
        if (obs.state() != QProcess::NotRunning) {
            obs.kill();
            obs.waitForFinished(10000);
        }
    });
    // Loaded, its sources restored with the scene collection and the dock's panel made.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QLatin1String("VelmarDockPanel")) || obs.state() != QProcess::Running, 120000);
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QLatin1String("first picture")) || obs.state() != QProcess::Running, 60000);
    QVERIFY2(obs.state() == QProcess::Running, "OBS ended early");
    const QString text = log();
    QVERIFY2(text.contains(QStringLiteral("[velmar-obs] 6 overlay source types from /usr/" VELMAR_PACKAGE_TEST_PLUGINDIR)), "no plug-ins from the system's folder");
    QVERIFY2(text.contains(QLatin1String("    velmar-obs.so")), "not among OBS's loaded modules");
    for (const QString& line : kClasses) {
        const QString type = QStringLiteral("(velmar_%1)").arg(line.section(QLatin1Char('\t'), 0, 0));
        QVERIFY2(text.contains(QLatin1String("- source: ")) && text.contains(type), qPrintable(type));
    }

    // Closed as from its window, asked again every 5 s for a minute at most.
    const auto ended = [&obs]() { return obs.state() == QProcess::NotRunning; };
    for (int asked = 0; asked < 12 && !ended(); ++asked) {
        const Result windows = PackageRig::Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^OBS ")});
        const QStringList ids = QString::fromUtf8(windows.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!ids.isEmpty())
            PackageRig::Run(VelmarTest::Program(QStringLiteral("obs_close_window")), ids);
        if (QTest::qWaitFor(ended, 5000))
            break;
    }
    QVERIFY2(ended(), "OBS did not close within a minute");
    QCOMPARE(obs.exitCode(), 0);
    QVERIFY2(!log().contains(QLatin1String("[velmar-obs] not loaded")), "the module refused to load");
#endif
}

void TestPackage::aCopyInTheUsersFolderUpdatesItself()
{
    // The installed tree copied into the user's folder, as the release archive unpacks, with a
    // stand-in main program that records its restart; the next version changes one image and adds one.
    const QProcessEnvironment streamer = Streamer(QStringLiteral("copy"));
    QProcessEnvironment env = streamer;
    const QString home = env.value(QStringLiteral("HOME"));
    const QString copy = home + QStringLiteral("/velmar"), fresh = work_.filePath(QStringLiteral("copy/fresh"));
    for (const QString& target : {copy, fresh}) {
        const Result cp = PackageRig::Run(QStringLiteral("cp"), {QStringLiteral("-a"), prefix_, target});
        QVERIFY2(cp.code == 0, qPrintable(cp.Describe()));
    }
    QVERIFY(QFile::copy(VelmarTest::Program(QStringLiteral("velmar_patcher_fake_main")), copy + QStringLiteral("/bin/velmar_restarted")));
    const QString image = QStringLiteral("share/velmar/plugins/Pollmark/vote_back.png");
    QVERIFY(pt::writeFile(QDir(fresh).filePath(image), pt::noise(5000, 7)));
    QVERIFY(pt::writeFile(QDir(fresh).filePath(QStringLiteral("share/velmar/plugins/Pollmark/vote_new.png")), pt::noise(3000, 8)));
    pt::PublishedTree tree(work_.filePath(QStringLiteral("copy/published/")));
    QString why;
    QVERIFY2(tree.publish(fresh, &why), qPrintable(why));
    QVERIFY(tree.start());
    // The streamer trusts the key the publication is signed with (the updater's keys setting).
    QVERIFY(pt::writeTrustedKeys(home + QStringLiteral("/.config"), {tree.key.trusted()}));

    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VELMAR_TEST_PATCHER_AUTO_ANSWER"), QStringLiteral("cancel"));
    const Result run = PackageRig::Run(copy + QStringLiteral("/bin/velmar_patcher"),
                                       {QStringLiteral("-remote_url:") + tree.baseUrl(), QStringLiteral("-local_path:") + copy + QLatin1Char('/'),
                                        QStringLiteral("-main_exe_name:bin/velmar_restarted")},
                                       env, home);
    QVERIFY2(run.code == 0, qPrintable(run.Describe()));
    QTRY_VERIFY(QFileInfo::exists(copy + QStringLiteral("/launches.txt")));

    auto expected = pt::snapshot(fresh);
    expected[QStringLiteral("bin/velmar_restarted")] = pt::readFile(VelmarTest::Program(QStringLiteral("velmar_patcher_fake_main")));
    expected[QStringLiteral("launches.txt")] = "update_ok @ " + QFile::encodeName(QDir(copy).canonicalPath()) + "\n";
    QCOMPARE(pt::withoutRecord(pt::snapshot(copy)), expected);
    // Only what changed came over the wire, into the updater's cache; its log in the state folder.
    QCOMPARE(tree.count("/" + image.toStdString() + ".qcompress"), 1);
    QCOMPARE(tree.count("/bin/velmar_host.qcompress"), 0);
    QStringList userFiles = PackageRig::Files(home).filter(QRegularExpression(QStringLiteral("^\\.")));
    QCOMPARE(userFiles, (QStringList{QStringLiteral(".cache/velmar_patcher/downloads/") + image,
                                     QStringLiteral(".cache/velmar_patcher/downloads/share/velmar/plugins/Pollmark/vote_new.png"),
                                     QStringLiteral(".config/velmar_patcher/trusted_keys"),
                                     QStringLiteral(".local/state/velmar_patcher/log.txt")}));
}

void TestPackage::updaterLeavesThePackagedCopyAlone()
{
    QProcessEnvironment env = Streamer(QStringLiteral("refuse"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VELMAR_TEST_PATCHER_AUTO_ANSWER"), QStringLiteral("ok"));
    const auto before = PackageRig::Tree(root_);
    // Port 9 (discard) is never asked: the refusal comes first.
    const Result run = PackageRig::Run(prefix_ + QStringLiteral("/bin/velmar_patcher"),
                                       {QStringLiteral("-remote_url:http://127.0.0.1:9/"), QStringLiteral("-local_path:") + prefix_ + QLatin1Char('/'),
                                        QStringLiteral("-main_exe_name:bin/velmar_host")},
                                       env);
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains("velmar") && run.err.contains("apt"), qPrintable(run.Describe()));
    QCOMPARE(PackageRig::Tree(root_), before);
}

void TestPackage::removalLeavesOnlyTheUsersFiles()
{
    // The streamer's own files: settings, scene, log, snapshots, made by the installed host.
    const QString home = root_ + QStringLiteral("/home/streamer");
    const QProcessEnvironment env = PackageRig::StreamerEnvironment(home, work_.filePath(QStringLiteral("remove/run")));
    const Result run = PackageRig::Run(prefix_ + QStringLiteral("/bin/velmar_host"),
                                       {QStringLiteral("--headless"), QStringLiteral("--frames"), QStringLiteral("1"),
                                        QStringLiteral("--add"), QStringLiteral("Pollmark")},
                                       env, home);
    QVERIFY2(run.code == 0, qPrintable(run.Describe()));
    const auto users = PackageRig::Tree(home);
    QVERIFY(users.size() > 3);

    const QStringList installed = PackagePaths(velmarDeb_) + PackagePaths(obsDeb_);
    const Result purge = PackageRig::Run(QStringLiteral("dpkg"), {QStringLiteral("--root=") + root_, QStringLiteral("--force-not-root"),
                                                                  QStringLiteral("--log=/dev/null"), QStringLiteral("--purge"),
                                                                  QStringLiteral("velmar-obs"), QStringLiteral("velmar")});
    QVERIFY2(purge.code == 0, qPrintable(purge.Describe()));
    // Every file and folder the packages brought is gone; folders other packages share (/usr/bin,
    // /usr/share/applications) go too here, as no other package of this root holds them.
    for (const QString& path : installed)
        QVERIFY2(!QFileInfo::exists(root_ + path), qPrintable(path));
    QCOMPARE(PackageRig::Tree(home), users);
}

QTEST_MAIN(TestPackage)
#include "tst_package.moc"
