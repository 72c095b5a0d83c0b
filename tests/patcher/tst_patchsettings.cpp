// Command-line parsing of the updater's settings.
#include "PatchSettings.h"

#include <QtTest>

class PatchSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void defaults();
};

void PatchSettingsTest::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("full");

    const QString exe = QStringLiteral("C:/Velmar/velmar_patcher.exe");
    QTest::newRow("plain option") << QStringList{exe, "-remote_url:https://cdn.example/up/"} << "remote_url"
                                  << "https://cdn.example/up/" << false;
    QTest::newRow("text before the option") << QStringList{exe, "xx-remote_url:http://h/p/"} << "remote_url"
                                            << "http://h/p/" << false;
    QTest::newRow("value after the first colon keeps the drive")
        << QStringList{exe, "-local_path:C:\\Program Files\\Velmar\\"} << "local_path"
        << "C:\\Program Files\\Velmar\\" << false;
    QTest::newRow("full and md5 in one argument sets only full")
        << QStringList{exe, "-full:-md5:abc"} << "md5" << "" << true;
    QTest::newRow("later argument wins") << QStringList{exe, "-md5:one", "-md5:two"} << "md5" << "two" << false;
    QTest::newRow("list name") << QStringList{exe, "-file_list_name:list.json"} << "file_list_name"
                               << "list.json" << false;
    QTest::newRow("main program") << QStringList{exe, "-main_exe_name:Velmar.exe"} << "main_exe_name"
                                  << "Velmar.exe" << false;
    QTest::newRow("download folder") << QStringList{exe, "-download_path:D:/dl/"} << "download_path"
                                     << "D:/dl/" << false;
    QTest::newRow("installer name") << QStringList{exe, "-full:", "-setup_file_name:setup.exe"}
                                    << "setup_file_name" << "setup.exe" << true;
    QTest::newRow("unknown arguments ignored") << QStringList{exe, "-verbose", "update"} << "remote_url" << ""
                                               << false;
    QTest::newRow("option order decides, value after the first colon")
        << QStringList{exe, "-md5:-remote_url:x"} << "remote_url" << "-remote_url:x" << false;
}

void PatchSettingsTest::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, member);
    QFETCH(QString, value);
    QFETCH(bool, full);
    PatchSettings s;
    s.ParseArguments(arguments);
    const QMap<QString, QString> members{{"remote_url", s.remote_url},       {"local_path", s.local_path},
                                         {"file_list_name", s.file_list_name}, {"main_exe_name", s.main_exe_name},
                                         {"md5", s.md5},                     {"download_path", s.download_path},
                                         {"setup_file_name", s.setup_file_name}};
    QCOMPARE(members.value(member), value);
    QCOMPARE(s.full, full);
}

void PatchSettingsTest::defaults()
{
    PatchSettings s;
    s.ParseArguments({QStringLiteral("velmar_patcher")});
    QCOMPARE(s.full, false);
    QCOMPARE(s.file_list_name, QStringLiteral("filelist"));
    QVERIFY(s.remote_url.isEmpty() && s.local_path.isEmpty() && s.md5.isEmpty() && s.setup_file_name.isEmpty());
}

QTEST_GUILESS_MAIN(PatchSettingsTest)
#include "tst_patchsettings.moc"
