// Every window of the kit that a host shows (the login window, each plug-in's settings dialog, the
// message box) reads the same whatever the host application has set: OBS Studio's dark and light
// themes (their palette and their application style sheet, read from OBS's installed theme files),
// Qt's Fusion style with a dark palette, and nothing at all. Each window is rendered over black, as
// a translucent window shows without a compositor; every visible text of a label or button must
// contrast with the pixels behind it, and the arrows and edges of its spin and combo boxes with
// what they are drawn on.
#include "LoginDialog.h"
#include "LoginFlow.h"
#include "OBSApi.h"
#include "PlatformSession.h"
#include "PluginHarness.h"
#include "SignalWaits.h"
#include "TestEnvironment.h"
#include "ThemeCheck.h"
#include "QWarningWidget.h"
#include "VelmarMessageBox.h"
#include "VelmarTooltip.h"

#include <QApplication>
#include <QDir>
#include <QtTest>

#include <memory>

namespace {

/// Where a plug-in's dialog comes from: the library, the class it registers and the dialog's name.
struct PluginWindow {
    const char* library;
    const char* className;
    const char* dialogName;
};

const QHash<QString, PluginWindow>& PluginWindows()
{
    static const QHash<QString, PluginWindow> windows = {
        {QStringLiteral("vote"), {"Pollmark", "Pollmark", "win_vote_setting"}},
        {QStringLiteral("gift thanks"), {"Thankery", "ThankeryPlugin", "win_gift_answer"}},
        {QStringLiteral("room manager"), {"Roomwarden", "RoomwardenPlugin", "win_room_manage"}},
        {QStringLiteral("chat speech"), {"Speakchat", "Speakchat", "win_tts_setting"}},
        {QStringLiteral("song title"), {"Tunebar", "Tunebar", "win_music_plugin"}},
        {QStringLiteral("phone mirroring"), {"Phonecast", "Phonecast", "win_mobilescreen_setting"}},
    };
    return windows;
}

QWarningWidget* FindWarning(const QString& text)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* warning = qobject_cast<QWarningWidget*>(w);
        if (warning && warning->text() == text)
            return warning;
    }
    return nullptr;
}

} // namespace

class tst_HostThemes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        // The plug-ins open their images from "./plugins/<name>/", as under the host.
        out_dir_ = VelmarTest::EnterBinDir();
    }

    void cleanup()
    {
        VelmarTest::CancelPendingAnswers();
        ThemeCheck::Restore();
    }

    void textsContrast_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("window");
        const QStringList themes = ThemeCheck::ThemeNames();
        QStringList windows = {QStringLiteral("login"), QStringLiteral("message box"), QStringLiteral("warning"),
                               QStringLiteral("tooltip")};
        QStringList plugins = PluginWindows().keys();
        plugins.sort();
        windows << plugins;
        for (const QString& theme : themes)
            for (const QString& window : windows)
                QTest::newRow(qPrintable(theme + QStringLiteral(": ") + window)) << theme << window;
    }

    // Every visible text of the window contrasts (WCAG ratio of at least 3; 2 for large bold
    // text, 1.5 for a disabled control) with what is drawn behind it; its spin and combo boxes
    // show their arrows and edges (3:1).
    void textsContrast()
    {
        QFETCH(QString, theme);
        QFETCH(QString, window);
        QString reason;
        if (!ThemeCheck::Apply(theme, &reason))
            QSKIP(qPrintable(reason));
        const QString shot = QDir(out_dir_).filePath(
            QStringLiteral("hostthemes/%1-%2").arg(theme, window).replace(QLatin1Char(' '), QLatin1Char('_')));

        QList<ThemeCheck::Finding> low;
        bool measured = false;
        auto measure = [&](QWidget* w) {
            QVERIFY(QTest::qWaitForWindowExposed(w));
            const QImage image = ThemeCheck::Render(w, shot);
            low = ThemeCheck::LowTexts(w, image) + ThemeCheck::HiddenControls(w, image);
            measured = true;
        };

        if (window == QLatin1String("login")) {
            PlatformSession session;
            LoginFlow flow(session);
            LoginDialog dialog(flow);
            dialog.show();
            measure(&dialog);
        } else if (window == QLatin1String("message box")) {
            VelmarTest::AnswerDialog(QStringLiteral("message_box_win"), [&](QDialog* box) { measure(box); });
            VelmarMessageBox::question(QStringLiteral("提示"), QStringLiteral("正在直播。确定要结束这场直播吗？"),
                                       Qt::AlignCenter, QStringLiteral("确定"), QStringLiteral("取消"));
        } else if (window == QLatin1String("warning")) {
            const QString text = QStringLiteral("请先登录 (%1)").arg(theme); // a repeated text is not shown again
            QWarningWidget::showText(text, 60000, QPoint(200, 200), 1, 1);
            QWarningWidget* shown = nullptr;
            QTRY_VERIFY((shown = FindWarning(text)) != nullptr && shown->isVisible());
            measure(shown);
            shown->hide();
            shown->deleteLater();
        } else if (window == QLatin1String("tooltip")) {
            QString text = QStringLiteral("只记住账号名，密码不会保存");
            VelmarTooltip* tooltip = VelmarTooltip::Instance(true);
            tooltip->ShowText(QPoint(100, 100), text);
            measure(tooltip);
            QString none;
            tooltip->ShowText(QPoint(), none);
            VelmarTooltip::Release(); // made again under the next theme
        } else {
            const PluginWindow& source = PluginWindows().value(window);
            QString error;
            auto* plugin = VelmarTest::PluginHarness::Load(QString::fromLatin1(source.library),
                                                           QString::fromLatin1(source.className), &error);
            QVERIFY2(plugin, qPrintable(error));
            XElement element(L"source");
            VelmarTest::AnswerDialog(QString::fromLatin1(source.dialogName), [&](QDialog* dialog) { measure(dialog); });
            plugin->Configure(&element, true);
        }
        QVERIFY2(measured, "the window was never shown");
        QVERIFY2(low.isEmpty(), qPrintable(QStringLiteral("what cannot be read or seen (picture in %1.png):\n  %2")
                                               .arg(shot, ThemeCheck::Describe(low))));
    }

private:
    QString out_dir_;
};

QTEST_MAIN(tst_HostThemes)
#include "tst_hostthemes.moc"
