/*
 * Exercises QWarningWidget::showText, which opens top-level warning windows that fade in, hold,
 * fade out and then delete themselves. The tests never keep a handle from showText; they find the
 * windows among the application's top-level widgets through liveWarnings and findWarning. They
 * check de-duplication by text, refusal of empty text and of worker threads, vertical stacking,
 * line breaking, sizing and the opacity timeline. Every call uses a 2000 ms hold with 300 and 600,
 * the same numbers opacityFormula passes as fade-in and fade-out lengths. cleanup deletes whatever
 * is left after each test, so every test starts with no warnings.
 */
#include "QWarningWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace {
// qobject_cast returns null for any other top-level widget, so only warning windows are collected.
QList<QWarningWidget*> liveWarnings()
{
    QList<QWarningWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* warning = qobject_cast<QWarningWidget*>(w))
            out.append(warning);
    }
    return out;
}

// Exact text match; returns the first hit or nullptr, which the tests check with QVERIFY before
// using the pointer.
QWarningWidget* findWarning(const QString& text)
{
    for (QWarningWidget* w : liveWarnings()) {
        if (w->text() == text)
            return w;
    }
    return nullptr;
}
} // namespace

class TestQWarningWidget : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void sameTextShownOnce();
    void emptyTextDoesNothing();
    void otherThreadRefused();
    void stacking_data();
    void stacking();
    void lineBreaking_data();
    void lineBreaking();
    void labelWidthAndWindowSize_data();
    void labelWidthAndWindowSize();
    void opacityFormula_data();
    void opacityFormula();
    void timelineOnScreen();
};

// Runs after every test function and data row; warnings still fading would otherwise change later
// counts and stacking positions.
void TestQWarningWidget::cleanup()
{
    qDeleteAll(liveWarnings());
}

void TestQWarningWidget::sameTextShownOnce()
{
    // The second identical call, made while the first is still alive, must add no window;
    // different text at 62 does add one.
    QWarningWidget::showText(QStringLiteral("网络连接失败"), 2000, QPoint(400, 300), 300, 600);
    QWarningWidget::showText(QStringLiteral("网络连接失败"), 2000, QPoint(400, 300), 300, 600);
    QCOMPARE(liveWarnings().size(), 1);
    QWarningWidget::showText(QStringLiteral("另一条"), 2000, QPoint(400, 300), 300, 600);
    QCOMPARE(liveWarnings().size(), 2);
    QWarningWidget* w = findWarning(QStringLiteral("网络连接失败"));
    QVERIFY(w);
    // QTRY_VERIFY retries while processing events, so showing may complete only after events are
    // handled.
    QTRY_VERIFY(w->isVisible());
    QVERIFY(w->windowFlags() & Qt::WindowTransparentForInput);
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(w->objectName(), QStringLiteral("Form_background_warning"));
    QVERIFY(w->findChild<QWidget*>(QStringLiteral("widget_all")));
    QVERIFY(w->findChild<QLabel*>(QStringLiteral("label_icon")));
}

void TestQWarningWidget::emptyTextDoesNothing()
{
    QWarningWidget::showText(QString(), 2000, QPoint(400, 300), 300, 600);
    QCOMPARE(liveWarnings().size(), 0);
}

void TestQWarningWidget::otherThreadRefused()
{
    // showText runs on a worker thread; no window may result, either at once or after posted
    // events are delivered.
    QThread* thread = QThread::create(
        [] { QWarningWidget::showText(QStringLiteral("from a worker"), 2000, QPoint(400, 300), 300, 600); });
    thread->start();
    QVERIFY(thread->wait(5000));
    delete thread;
    // Flushes events posted to the main thread, so a warning that was deferred rather than refused
    // would still be counted at 88.
    QCoreApplication::processEvents();
    QCOMPARE(liveWarnings().size(), 0);
}

void TestQWarningWidget::stacking_data()
{
    QTest::addColumn<int>("secondCenterY");
    QTest::addColumn<bool>("above");
    // The first warning is centred on y = 500.
    QTest::newRow("centre nearer the top edge: 20 px above") << 480 << true;
    // The gap is 20 px either way: 480 < 500 goes above, 530 goes below, and an equal centre at
    // 500 also goes below, so a tie means below.
    QTest::newRow("centre nearer the bottom edge: 20 px below") << 530 << false;
    QTest::newRow("same centre: below") << 500 << false;
}

void TestQWarningWidget::stacking()
{
    QFETCH(int, secondCenterY);
    QFETCH(bool, above);
    QWarningWidget::showText(QStringLiteral("first"), 2000, QPoint(600, 500), 300, 600);
    QWarningWidget::showText(QStringLiteral("second"), 2000, QPoint(600, secondCenterY), 300, 600);
    QWarningWidget* first = findWarning(QStringLiteral("first"));
    QWarningWidget* second = findWarning(QStringLiteral("second"));
    QVERIFY(first && second);
    // The first warning keeps its own centre; only later ones are moved.
    QCOMPARE(first->geometry().center(), QPoint(600, 500));
    if (above)
        QCOMPARE(second->geometry().bottom(), first->geometry().top() - 20);
    else
        QCOMPARE(second->geometry().top(), first->geometry().bottom() + 20);

    // A third one goes beyond the outermost of the two, on the side its centre is nearer to.
    QWarningWidget::showText(QStringLiteral("third"), 2000, QPoint(600, 100), 300, 600);
    QWarningWidget* third = findWarning(QStringLiteral("third"));
    // The higher of the two tops: second's in the "above" row, first's otherwise. Centre y = 100
    // is nearer the top, so third is stacked above it.
    const int top = std::min(first->geometry().top(), second->geometry().top());
    QCOMPARE(third->geometry().bottom(), top - 20);
}

void TestQWarningWidget::lineBreaking_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    const QString a200(200, QLatin1Char('a')), b200(200, QLatin1Char('b')), c50(50, QLatin1Char('c'));
    // Breaks come every 200 characters: 450 gives 200 + 200 + 50.
    QTest::newRow("450 characters: three lines") << a200 + b200 + c50 << QStringList{a200, b200, c50};
    // Exactly 400 characters must not end in a break that leaves an empty third line.
    QTest::newRow("exactly 400: two lines, no empty third") << a200 + b200 << QStringList{a200, b200};
    // The count restarts after an existing newline: 150 x's, then 250 characters split as 200 +
    // 50.
    QTest::newRow("an existing break restarts the count")
        << QString(150, QLatin1Char('x')) + QLatin1Char('\n') + a200 + c50
        << QStringList{QString(150, QLatin1Char('x')), a200, c50};
    QTest::newRow("short line untouched") << QStringLiteral("短") << QStringList{QStringLiteral("短")};
}

void TestQWarningWidget::lineBreaking()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(QWarningWidget::breakLongLines(text).split(QLatin1Char('\n')), lines);

    // The shown label carries the broken text; the warning keeps the original for de-duplication.
    QWarningWidget::showText(text, 2000, QPoint(600, 500), 300, 600);
    // Looked up by the unbroken text, because text() keeps the original.
    QWarningWidget* w = findWarning(text);
    QVERIFY(w);
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("label"))->text().split(QLatin1Char('\n')), lines);
}

void TestQWarningWidget::labelWidthAndWindowSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("narrow");
    QTest::newRow("short text: its own width + 20") << QStringLiteral("ok") << true;
    QTest::newRow("long text: 170") << QString(60, QLatin1Char('w')) << false;
}

void TestQWarningWidget::labelWidthAndWindowSize()
{
    QFETCH(QString, text);
    QFETCH(bool, narrow);
    QWarningWidget::showText(text, 2000, QPoint(600, 500), 300, 600);
    QWarningWidget* w = findWarning(text);
    QVERIFY(w);
    auto* label = w->findChild<QLabel*>(QStringLiteral("label"));
    // The same measurement and 20 px padding the label width rule uses; a text wider than 150
    // after padding gets a fixed 170.
    const int textWidth = label->fontMetrics().size(0, text).width() + 20;
    QCOMPARE(label->minimumWidth(), narrow ? textWidth : 170);
    QVERIFY(narrow == (textWidth <= 150));
    // The window is the label's size hint plus 60 px of width and 40 px of height.
    QCOMPARE(w->size(), label->sizeHint() + QSize(60, 40));
}

void TestQWarningWidget::opacityFormula_data()
{
    QTest::addColumn<int>("t");
    QTest::addColumn<qreal>("opacity");
    // Linear rise over 0–300, 1 through 300 + 2000 = 2300, linear fall to 0 at 2900. For example,
    // 2600 gives (2900 − 2600) / 600 = 0.5.
    QTest::newRow("start") << 0 << 0.0;
    QTest::newRow("half way in") << 150 << 0.5;
    QTest::newRow("fully in") << 300 << 1.0;
    QTest::newRow("holding") << 1300 << 1.0;
    QTest::newRow("end of hold") << 2300 << 1.0;
    QTest::newRow("half way out") << 2600 << 0.5;
    QTest::newRow("fully out") << 2900 << 0.0;
    QTest::newRow("over") << 2901 << -1.0;
}

void TestQWarningWidget::opacityFormula()
{
    QFETCH(int, t);
    QFETCH(qreal, opacity);
    const qreal got = QWarningWidget::opacityAt(t, 300, 2000, 600);
    // Past the end, only the sign is checked: any negative value means the timeline is over.
    if (opacity < 0)
        QVERIFY(got < 0);
    else
        QCOMPARE(got, opacity);
}

void TestQWarningWidget::timelineOnScreen()
{
    QElapsedTimer clock;
    clock.start();
    QWarningWidget::showText(QStringLiteral("淡入淡出"), 2000, QPoint(600, 500), 300, 600);
    // QPointer becomes null once the widget deletes itself, which stops the sampler lambda from
    // touching freed memory.
    QPointer<QWarningWidget> w = findWarning(QStringLiteral("淡入淡出"));
    QVERIFY(w);
    QSignalSpy ended(w.data(), &QWarningWidget::endWork);
    QSignalSpy destroyed(w.data(), &QObject::destroyed);

    struct Sample {
        qint64 t;
        qreal opacity;
        bool visible;
    };
    QVector<Sample> samples;
    QTimer sampler;
    // Samples every 10 ms with the real event loop, which runs during destroyed.wait.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (w)
            samples.append({clock.elapsed(), w->windowOpacity(), w->isVisible()});
    });
    sampler.start(10);
    // The widget must delete itself within 8 s; this wait also drives the sampling.
    QVERIFY(destroyed.wait(8000));
    const qint64 gone = clock.elapsed();
    sampler.stop();
    QCOMPARE(ended.count(), 1);
    // 300 + 2000 + 600 = 2900 ms is the shortest possible lifetime, measured from before showText.
    QVERIFY2(gone >= 2900, qPrintable(QString::number(gone)));

    // Rising while fading in, 1 throughout the hold, falling while fading out; never opaque before 300 ms.
    qint64 firstOpaque = -1, lastOpaque = -1;
    qreal previous = 0;
    bool falling = false;
    // Phase check. Before the first opaque sample, opacity may only rise. An opaque sample after a
    // falling one fails. After the hold, opacity may only fall.
    for (const Sample& s : qAsConst(samples)) {
        if (!s.visible)
            continue;
        if (qFuzzyCompare(s.opacity, 1.0)) {
            QVERIFY(!falling);
            if (firstOpaque < 0)
                firstOpaque = s.t;
            lastOpaque = s.t;
        } else if (firstOpaque < 0) {
            QVERIFY(s.opacity >= previous);
        } else {
            falling = true;
            QVERIFY(s.opacity <= previous);
        }
        previous = s.opacity;
    }
    QVERIFY(firstOpaque >= 300);
    // Allows 500 ms below the 2000 ms hold for sampling granularity and timer jitter.
    QVERIFY2(lastOpaque - firstOpaque >= 1500, qPrintable(QString::number(lastOpaque - firstOpaque)));
    QVERIFY(falling);
}

QTEST_MAIN(TestQWarningWidget)
#include "tst_qwarningwidget.moc"
