// The toolkit's framed dialog (the plug-ins' settings dialogs and the hosts' login and captcha
// windows): the parts a caller and a test find by name, the way it closes, and the colours it paints
// whatever the application's palette says.
#include "VelmarFrameDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

/// The frame with one control of its own in the body; counts what reaches reject().
class Framed : public VelmarFrameDialog {
public:
    Framed()
        : VelmarFrameDialog(QStringLiteral("窗口标题"), QSize(320, 240), nullptr,
                            QStringLiteral("#own_label { color: #123456; }"))
    {
        auto* label = new QLabel(QStringLiteral("正文"), BodyWidget());
        label->setObjectName(QStringLiteral("own_label"));
        Body()->addWidget(label);
    }
    int rejects = 0;

protected:
    void reject() override
    {
        ++rejects;
        VelmarFrameDialog::reject();
    }
};

int Lightness(QRgb pixel)
{
    return QColor(pixel).lightness();
}

} // namespace

class tst_VelmarFrameDialog : public QObject {
    Q_OBJECT

private slots:
    void partsByName()
    {
        Framed dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("窗口标题"));
        QCOMPARE(dialog.size(), QSize(320, 240));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        auto* background = dialog.findChild<QWidget*>(QStringLiteral("background_widget"));
        auto* titleBar = dialog.findChild<QWidget*>(QStringLiteral("title_bar"));
        auto* caption = dialog.findChild<QLabel*>(QStringLiteral("title_label"));
        auto* close = dialog.findChild<QPushButton*>(QStringLiteral("close_btn"));
        auto* body = dialog.findChild<QWidget*>(QStringLiteral("body_widget"));
        QVERIFY(background && titleBar && caption && close && body);
        QCOMPARE(caption->text(), QStringLiteral("窗口标题"));
        QCOMPARE(background->geometry(), QRect(0, 0, 320, 240));
        QVERIFY(titleBar->isAncestorOf(caption) && titleBar->isAncestorOf(close));
        QCOMPARE(body->geometry(), QRect(0, VelmarFrameDialog::kTitleBarHeight, 320, 240 - VelmarFrameDialog::kTitleBarHeight));
        QVERIFY(body->isAncestorOf(dialog.findChild<QLabel*>(QStringLiteral("own_label"))));
    }

    // The close button and Esc both go through the dialog's reject(), so a window that must say
    // it was closed hears either; the result is 1.
    void closesThroughReject_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("close button") << false;
        QTest::newRow("Esc") << true;
    }
    void closesThroughReject()
    {
        QFETCH(bool, escape);
        Framed dialog;
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        if (escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.findChild<QPushButton*>(QStringLiteral("close_btn"))->click();
        QCOMPARE(dialog.rejects, 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        QVERIFY(!dialog.isVisible());
    }

    // The frame paints its body and title bar and its caption reads light on the dark bar, under a
    // light palette and under a dark one (a host's dark theme); the dialog's own rules still reach
    // its controls.
    void paintsItsOwnColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light application palette") << false;
        QTest::newRow("dark application palette") << true;
    }
    void paintsItsOwnColours()
    {
        QFETCH(bool, dark);
        const QPalette saved = QApplication::palette();
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        QPalette palette = fusion->standardPalette();
        if (dark) {
            palette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
            palette.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
            palette.setColor(QPalette::Base, QColor(0x18, 0x18, 0x18));
            palette.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
            palette.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
            palette.setColor(QPalette::ButtonText, QColor(0xF0, 0xF0, 0xF0));
        }
        QApplication::setPalette(palette);
        {
            Framed dialog;
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            const QImage shot = dialog.grab().toImage();
            QCOMPARE(QColor(shot.pixel(4, 20)), QColor(0x2F, 0x3A, 0x48));  // title bar, left of the caption
            QCOMPARE(QColor(shot.pixel(10, 200)), QColor(Qt::white));      // body
            auto* caption = dialog.findChild<QLabel*>(QStringLiteral("title_label"));
            const QRect text(caption->mapTo(&dialog, QPoint(0, 0)), caption->size());
            int brightest = 0;
            for (int y = text.top(); y <= text.bottom(); ++y)
                for (int x = text.left(); x <= text.right(); ++x)
                    brightest = qMax(brightest, Lightness(shot.pixel(x, y)));
            QVERIFY2(brightest > 200, qPrintable(QString::number(brightest)));
            auto* own = dialog.findChild<QLabel*>(QStringLiteral("own_label"));
            QCOMPARE(own->palette().color(QPalette::WindowText), QColor(0x12, 0x34, 0x56));
        }
        QApplication::setPalette(saved);
    }
};

QTEST_MAIN(tst_VelmarFrameDialog)
#include "tst_velmarframedialog.moc"
