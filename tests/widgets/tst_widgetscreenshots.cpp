// Renders the message box and a warning with the toolkit's default style sheet into PNG files in the
// working directory (build output) and checks a few pixels of each.
#include "QWarningWidget.h"
#include "VelmarMessageBox.h"
#include "VelmarStyle.h"
#include "WidgetTestHelpers.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {
bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

int whitePixels(const QImage& img, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.red() > 220 && c.green() > 220 && c.blue() > 220;
        }
    return n;
}

QRect in(QWidget* top, QWidget* child)
{
    return QRect(child->mapTo(top, QPoint(0, 0)), child->size());
}
} // namespace

class TestWidgetScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void styleSheetResource();
    void messageBox();
    void warning();
};

void TestWidgetScreenshots::initTestCase()
{
    qApp->setStyleSheet(VelmarDefaultStyleSheet());
}

void TestWidgetScreenshots::styleSheetResource()
{
    const QString sheet = VelmarDefaultStyleSheet();
    QVERIFY(sheet.startsWith(QStringLiteral("/* 默认控件样式的定义 */")));
    QVERIFY(sheet.contains(QStringLiteral("#2B2D47")));
    // Every image the sheet names is in the library's resources.
    const QRegularExpression url(QStringLiteral("url\\((:/res/[^)]+)\\)"));
    int images = 0;
    for (auto it = url.globalMatch(sheet); it.hasNext(); ++images) {
        const QString path = it.next().captured(1);
        QVERIFY2(!QImage(path).isNull(), qPrintable(path));
    }
    QVERIFY(images >= 20);
}

void TestWidgetScreenshots::messageBox()
{
    QImage shot;
    QRect background, ok, text, cancel;
    auto answered = wt::answerModal(QStringLiteral("message_box_win"), [&](QWidget* box) {
        QVERIFY(QTest::qWaitForWindowExposed(box));
        shot = box->grab().toImage();
        background = in(box, box->findChild<QWidget*>(QStringLiteral("background_widget")));
        ok = in(box, box->findChild<QPushButton*>(QStringLiteral("ok_btn")));
        cancel = in(box, box->findChild<QPushButton*>(QStringLiteral("cancel_btn")));
        text = in(box, box->findChild<QLabel*>(QStringLiteral("text_label")));
        QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("ok_btn")), Qt::LeftButton);
    });
    const int result = VelmarMessageBox::question(QStringLiteral("提示"), QStringLiteral("确定要停止更新吗？"),
                                                  Qt::AlignCenter, QStringLiteral("确定"), QStringLiteral("取消"));
    QVERIFY(*answered);
    QCOMPARE(result, 0);
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(QDir::current().filePath(QStringLiteral("messagebox.png"))));

    // Body colour just inside its top-left corner (clear of the rounded edge), away from any child.
    QVERIFY(near(shot.pixelColor(background.left() + 8, background.bottom() - 8), QColor(0x2B, 0x2D, 0x47)));
    // Transparent outside the body, apart from the shadow.
    QVERIFY(shot.pixelColor(0, 0).alpha() < 40);
    // The blue of "ok_btn", sampled beside its text; the grey of "cancel_btn".
    QVERIFY(near(shot.pixelColor(ok.left() + 8, ok.center().y()), QColor(18, 183, 245)));
    QVERIFY(near(shot.pixelColor(cancel.left() + 8, cancel.center().y()), QColor(111, 115, 160)));
    // White text in the text label and on the button.
    QVERIFY(whitePixels(shot, text) > 30);
    QVERIFY(whitePixels(shot, ok) > 20);
}

void TestWidgetScreenshots::warning()
{
    QWarningWidget::showText(QStringLiteral("保存成功 Saved"), 2000, QPoint(300, 300), 300, 600);
    QWarningWidget* w = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<QWarningWidget*>(top))
            w = found;
    QVERIFY(w);
    QTRY_VERIFY(w->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QImage shot = w->grab().toImage();
    QVERIFY(shot.save(QDir::current().filePath(QStringLiteral("warning.png"))));
    const QRect label = in(w, w->findChild<QLabel*>(QStringLiteral("label")));
    QVERIFY(near(shot.pixelColor(4, shot.height() / 2), QColor(0x2B, 0x2D, 0x47)));
    QVERIFY(whitePixels(shot, label) > 20);
    delete w;
}

QTEST_MAIN(TestWidgetScreenshots)
#include "tst_widgetscreenshots.moc"
