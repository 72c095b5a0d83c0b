#include "VelmarMessageBox.h"
#include "WidgetTestHelpers.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TestVelmarMessageBox : public QObject
{
    Q_OBJECT
private slots:
    void results_data();
    void results();
    void layoutAndTexts_data();
    void layoutAndTexts();
};

void TestVelmarMessageBox::results_data()
{
    QTest::addColumn<bool>("question");
    QTest::addColumn<QString>("answer"); // a button's object name, or "esc"
    QTest::addColumn<int>("result");
    QTest::newRow("information, ok") << false << "ok_btn" << 0;
    QTest::newRow("information, close") << false << "close_btn" << 1;
    QTest::newRow("information, Esc") << false << "esc" << 1;
    QTest::newRow("question, ok") << true << "ok_btn" << 0;
    QTest::newRow("question, cancel") << true << "cancel_btn" << 1;
    QTest::newRow("question, close") << true << "close_btn" << 1;
    QTest::newRow("question, Esc") << true << "esc" << 1;
}

void TestVelmarMessageBox::results()
{
    QFETCH(bool, question);
    QFETCH(QString, answer);
    QFETCH(int, result);

    auto answered = wt::answerModal(QStringLiteral("message_box_win"), [answer](QWidget* box) {
        if (answer == QLatin1String("esc")) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        auto* button = box->findChild<QPushButton*>(answer);
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    });
    const int got = question ? VelmarMessageBox::question(QStringLiteral("提示"), QStringLiteral("确定要停止更新吗？"),
                                                          Qt::AlignCenter, QStringLiteral("确定"),
                                                          QStringLiteral("取消"))
                             : VelmarMessageBox::information(QStringLiteral("提示"), QStringLiteral("无法启动新版本"),
                                                             Qt::AlignCenter, QStringLiteral("确定"));
    QVERIFY(*answered);
    QCOMPARE(got, result);
}

void TestVelmarMessageBox::layoutAndTexts_data()
{
    QTest::addColumn<bool>("question");
    QTest::newRow("information") << false;
    QTest::newRow("question") << true;
}

void TestVelmarMessageBox::layoutAndTexts()
{
    QFETCH(bool, question);
    struct Seen {
        QString windowTitle, title, text, ok, cancel, textStyle;
        bool cancelVisible = false, hasShadow = false, hasBackground = false;
        Qt::Alignment align;
        QSize minimum, okSize, cancelSize;
    } seen;
    auto answered = wt::answerModal(QStringLiteral("message_box_win"), [&seen](QWidget* box) {
        seen.windowTitle = box->windowTitle();
        seen.minimum = box->minimumSize();
        seen.hasShadow = qobject_cast<QGraphicsDropShadowEffect*>(box->graphicsEffect()) != nullptr;
        seen.hasBackground = box->findChild<QWidget*>(QStringLiteral("background_widget")) != nullptr;
        seen.title = box->findChild<QLabel*>(QStringLiteral("title_label"))->text();
        auto* text = box->findChild<QLabel*>(QStringLiteral("text_label"));
        seen.text = text->text();
        seen.align = text->alignment();
        seen.textStyle = text->styleSheet();
        auto* ok = box->findChild<QPushButton*>(QStringLiteral("ok_btn"));
        auto* cancel = box->findChild<QPushButton*>(QStringLiteral("cancel_btn"));
        seen.ok = ok->text();
        seen.okSize = ok->size();
        seen.cancel = cancel->text();
        seen.cancelSize = cancel->size();
        seen.cancelVisible = cancel->isVisible();
        static_cast<QDialog*>(box)->accept();
    });
    if (question)
        VelmarMessageBox::question(QStringLiteral("标题"), QStringLiteral("正文"), Qt::AlignLeft | Qt::AlignTop,
                                   QStringLiteral("好"), QStringLiteral("不"));
    else
        VelmarMessageBox::information(QStringLiteral("标题"), QStringLiteral("正文"), Qt::AlignRight,
                                      QStringLiteral("知道了"));
    QVERIFY(*answered);
    QCOMPARE(seen.windowTitle, QStringLiteral("提示"));
    QVERIFY(seen.minimum == QSize(420, 230));
    QVERIFY(seen.hasShadow);
    QVERIFY(seen.hasBackground);
    QCOMPARE(seen.title, QStringLiteral("标题"));
    QCOMPARE(seen.text, QStringLiteral("正文"));
    QCOMPARE(seen.textStyle, QStringLiteral("QLabel{\n\tfont-size: 16px;\n}"));
    QCOMPARE(seen.okSize, QSize(140, 44));
    QCOMPARE(seen.cancelSize, QSize(140, 44));
    QCOMPARE(seen.cancelVisible, question);
    if (question) {
        QCOMPARE(seen.ok, QStringLiteral("好"));
        QCOMPARE(seen.cancel, QStringLiteral("不"));
        QCOMPARE(seen.align, Qt::AlignLeft | Qt::AlignTop);
    } else {
        QCOMPARE(seen.ok, QStringLiteral("知道了"));
        QCOMPARE(seen.align, Qt::Alignment(Qt::AlignRight));
    }
}

QTEST_MAIN(TestVelmarMessageBox)
#include "tst_velmarmessagebox.moc"
