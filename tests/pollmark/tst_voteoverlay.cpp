// A vote end to end: started from the dialog, fed real chat frames by a chat server on loopback,
// counted, counted down, and drawn by the overlay into a 1920 x 1080 frame.
#include "PollmarkTestSupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace PollmarkTest;

namespace {

// One entry per answer row, 1 to 4, read from the dialog's progress bars and percentage labels.
struct Results {
    QList<int> counts;
    QList<int> maxima;
    QStringList percents;
};

using Lines = QList<QPair<QString, QString>>;

// Compares each channel on its own, within a default tolerance of 3, to allow for blending and
// rounding.
bool Near(QRgb p, int r, int g, int b, int tolerance = 3)
{
    return qAbs(qRed(p) - r) <= tolerance && qAbs(qGreen(p) - g) <= tolerance && qAbs(qBlue(p) - b) <= tolerance;
}

QString Describe(QRgb p)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p));
}

} // namespace

class TestVoteOverlay : public QObject {
    Q_OBJECT
private:
    Plugin* plugin_ = nullptr;
    std::unique_ptr<ChatRig> chat_;
    std::unique_ptr<SceneRig> rig_;
    SceneItem* item_ = nullptr;
    QImage background_;

    // Queues the answer before ConfigureItem opens the modal dialog, and returns ConfigureItem's
    // result.
    bool StartVote(const QStringList& answers = {QStringLiteral("无极剑圣"), QStringLiteral("疾风剑豪")})
    {
        AnswerDialog([answers](QDialog* d) { FillAndConfirm(d, QStringLiteral("这一局玩什么英雄？"), answers); });
        return rig_->scene->ConfigureItem(item_);
    }

    // Clicks ok only while its text reads "停止投票". If the vote has already ended, the dialog is
    // left open for AnswerDialog to close with its close button.
    void StopVote()
    {
        AnswerDialog([](QDialog* d) {
            auto* ok = d->findChild<QPushButton*>(QStringLiteral("ok_btn"));
            if (ok->text() == QStringLiteral("停止投票"))
                ok->click();
        });
        rig_->scene->ConfigureItem(item_);
    }

    // r is captured by reference. It is filled before ConfigureItem returns, because the dialog is
    // modal and is answered within the call.
    Results ReadResults()
    {
        Results r;
        AnswerDialog([&r](QDialog* d) {
            for (int n = 1; n <= 4; ++n) {
                auto* bar = d->findChild<QProgressBar*>(QStringLiteral("proc_%1").arg(n));
                r.counts << bar->value();
                r.maxima << bar->maximum();
                r.percents << d->findChild<QLabel*>(QStringLiteral("proc_text_%1_label").arg(n))->text();
            }
        });
        rig_->scene->ConfigureItem(item_);
        return r;
    }

    // One frame of the overlay at its natural size at the canvas origin, over black.
    QImage RenderNatural()
    {
        // Each call ticks the source once by 1/30 s, so rendering also advances the overlay. The
        // frame is cropped to the background's size.
        GS->BeginFrame(0xFF000000);
        item_->GetSource()->Tick(1.0f / 30.0f);
        item_->GetSource()->Render(Vect2(0, 0), item_->GetSource()->GetSize());
        GS->EndFrame();
        return GS->GetCanvas().copy(0, 0, background_.width(), background_.height());
    }

    bool StatusShows(const QImage& frame, const QString& text)
    {
        // The status line is 12 px, centred on x 174 at y 428.
        return TextDrawnAt(frame, background_, text, 12, 0xFFBD3A26, 174, 428, QStringLiteral("微软雅黑"), false, true);
    }

    bool SecondsShow(const QImage& frame, const QString& text)
    {
        // The seconds are 26 px bold, right-aligned on x 196 at y 382.
        return TextDrawnAt(frame, background_, text, 26, 0xFF2E9ECA, 196, 382, QStringLiteral("宋体"), true, false, true);
    }

private slots:
    void initTestCase()
    {
        InitEnvironment();
        QString error;
        plugin_ = LoadPollmark(&error);
        QVERIFY2(plugin_, qPrintable(error));
        GS = new GraphicsSystem(1920, 1080);
        chat_ = std::make_unique<ChatRig>();
        QVERIFY(chat_->Start());
        rig_ = std::make_unique<SceneRig>();
        item_ = rig_->AddVote();
        QVERIFY(item_);
        // The relative path resolves because InitEnvironment made the program folder the working
        // folder.
        background_ = QImage(QStringLiteral("plugins/Pollmark/vote_back.png")).convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        QVERIFY(!background_.isNull());
    }

    void cleanupTestCase()
    {
        rig_.reset(); // deletes the source before the chat system goes
        chat_.reset();
        delete GS;
        GS = nullptr;
    }

    void counting_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<int>("voters");
        using L = Lines;
        QTest::newRow("ascii digit") << L{{"甲", "1"}} << QList<int>{1, 0, 0, 0} << 1;
        QTest::newRow("one vote per nickname") << L{{"甲", "2"}, {"甲", "1"}} << QList<int>{0, 1, 0, 0} << 1;
        QTest::newRow("digit then text") << L{{"甲", "3号最强"}} << QList<int>{0, 0, 1, 0} << 1;
        QTest::newRow("space first") << L{{"甲", " 3"}} << QList<int>{0, 0, 0, 0} << 0;
        QTest::newRow("full-width digit") << L{{"甲", "３"}} << QList<int>{0, 0, 0, 0} << 0;
        QTest::newRow("other digits") << L{{"甲", "5"}, {"乙", "0"}} << QList<int>{0, 0, 0, 0} << 0;
        // Empty answers 3 and 4 still take votes: three voters give counts 0, 0, 1, 2.
        QTest::newRow("empty answers 3 and 4") << L{{"甲", "3"}, {"乙", "4"}, {"丙", "4"}} << QList<int>{0, 0, 1, 2} << 3;
        QTest::newRow("chatter, then a vote") << L{{"甲", "hello"}, {"甲", "2"}} << QList<int>{0, 1, 0, 0} << 1;
    }
    void counting()
    {
        QFETCH(Lines, lines);
        QFETCH(QList<int>, counts);
        QFETCH(int, voters);
        QVERIFY(StartVote());
        QVERIFY(chat_->ChatMany(lines));
        const Results r = ReadResults();
        StopVote();
        QCOMPARE(r.counts, counts);
        for (int i = 0; i < 4; ++i) {
            // A bar's maximum is the number of voters, or 1 when its count is 0. For "one vote per
            // nickname", counts 0, 1, 0, 0 with one voter give maxima 1, 1, 1, 1.
            QCOMPARE(r.maxima.at(i), counts.at(i) == 0 ? 1 : voters);
            // The percentage is truncated. In "empty answers 3 and 4", 2 of 3 gives 66.67, shown
            // as "66%", and 1 of 3 is shown as "33%".
            const int percent = voters ? int(float(counts.at(i)) / float(voters) * 100.0f) : 0;
            QCOMPARE(r.percents.at(i), QString::number(percent) + QLatin1Char('%'));
        }
    }

    void chatOutsideAVoteIsNotCounted()
    {
        QVERIFY(StartVote());
        QVERIFY(chat_->Chat(QStringLiteral("甲"), QStringLiteral("1")));
        StopVote();
        QVERIFY(chat_->Chat(QStringLiteral("乙"), QStringLiteral("1")));
        QCOMPARE(ReadResults().counts, (QList<int>{1, 0, 0, 0})); // the last vote stays shown
    }

    void noVotersShowZeroPercent()
    {
        QVERIFY(StartVote());
        const QImage frame = RenderNatural();
        StopVote();
        for (int n = 0; n < 4; ++n) {
            // The percentage rows start at y 169 and are 54 px apart.
            QVERIFY2(TextDrawnAt(frame, background_, QStringLiteral("0%"), 12, 0xFF2E9ECA, 296, 169 + 54 * n),
                qPrintable(QStringLiteral("row %1").arg(n + 1)));
        }
    }

    void labelsNameTheAnswerOrEndAfterTheWord()
    {
        QVERIFY(StartVote());
        const QImage frame = RenderNatural();
        StopVote();
        QVERIFY(TextDrawnAt(frame, background_, QStringLiteral("弹幕发送 \"1\" 代表 无极剑圣"), 14, 0xFF555555, 20, 146));
        QVERIFY(TextDrawnAt(frame, background_, QStringLiteral("弹幕发送 \"3\" 代表 "), 14, 0xFF555555, 20, 254));
        QVERIFY(TextDrawnAt(frame, background_, QStringLiteral("弹幕发送 \"4\" 代表 "), 14, 0xFF555555, 20, 308));
        QVERIFY(TextDrawnAt(frame, background_, QStringLiteral("这一局玩什么英雄？"), 14, 0xFF333333, 66, 102));
    }

    void countdownRunsSixtyTicksAndEnds()
    {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(StartVote());
        QImage frame = RenderNatural();
        QVERIFY(SecondsShow(frame, QStringLiteral("60")));
        QVERIFY(StatusShows(frame, QStringLiteral("距投票结束还有")));
        // 60 ticks of 20 ms (VELMAR_TEST_POLLMARK_TICK_MS) in the test run.
        QTRY_VERIFY_WITH_TIMEOUT(StatusShows(RenderNatural(), QStringLiteral("投票已结束")), 20000);
        // At least 60 ticks of 20 ms must have passed, so a vote that ended early fails here.
        QVERIFY(clock.elapsed() >= 60 * 20);
        frame = RenderNatural();
        QVERIFY(SecondsShow(frame, QStringLiteral("0")));
    }

    void frameOf1920x1080WithARunningVote()
    {
        QVERIFY(StartVote());
        QVERIFY(chat_->ChatMany({{"甲", "1"}, {"乙", "1"}, {"丙", "1"}, {"丁", "2"}}));
        item_->SetPos(Vect2(100, 80));
        item_->SetSize(Vect2(696, 920)); // twice the background, as the dialog saves it

        auto render = [this]() {
            GS->BeginFrame(0xFF000000);
            rig_->scene->Preprocess();
            rig_->scene->Tick(1.0f / 30.0f);
            rig_->scene->Render();
            GS->EndFrame();
            return GS->GetCanvas();
        };
        const QImage frame = render();
        QVERIFY(frame.save(OutputDir() + QStringLiteral("/pollmark_frame_1920x1080.png")));

        // Bars in canvas pixels: x from 100 + 20 * 2, width 266 * 2; rows 54 * 2 apart from 80 + 172 * 2.
        const int x0 = 140, width = 532;
        // Row 0 samples y 80 + 172 * 2 + 10 = 434, and row 1 samples y 542. The fraction sets the
        // x position within the 532 px bar.
        auto barPixel = [&](const QImage& img, int row, double fraction) {
            return img.pixel(x0 + int(width * fraction), 80 + (172 + 54 * row) * 2 + 10);
        };
        // Three of four votes is 75 %, so 0.37 and 0.72 fall inside the orange bar and 0.78 falls
        // on the grey track. For 25 % in row 1, 0.12 is inside and 0.28 is on the track.
        QVERIFY2(Near(barPixel(frame, 0, 0.37), 240, 128, 40), qPrintable(Describe(barPixel(frame, 0, 0.37))));  // 75 %, leading
        QVERIFY2(Near(barPixel(frame, 0, 0.72), 240, 128, 40), qPrintable(Describe(barPixel(frame, 0, 0.72))));
        QVERIFY2(Near(barPixel(frame, 0, 0.78), 232, 236, 240), qPrintable(Describe(barPixel(frame, 0, 0.78)))); // track
        QVERIFY2(Near(barPixel(frame, 1, 0.12), 46, 158, 202), qPrintable(Describe(barPixel(frame, 1, 0.12))));  // 25 %
        QVERIFY2(Near(barPixel(frame, 1, 0.28), 232, 236, 240), qPrintable(Describe(barPixel(frame, 1, 0.28))));
        QVERIFY2(Near(barPixel(frame, 2, 0.05), 232, 236, 240), qPrintable(Describe(barPixel(frame, 2, 0.05)))); // 0 %
        QCOMPARE(frame.pixel(50, 50), qRgb(0, 0, 0)); // outside the item

        // Opacity 50: every layer drawn at half strength over black.
        XElement* data = item_->GetElement()->GetElement(L"data");
        // The new opacity takes effect through UpdateSettings. It is set back to 100 afterwards so
        // later tests render at full strength.
        data->SetInt(L"opacity", 50);
        item_->GetSource()->UpdateSettings();
        const QImage faded = render();
        data->SetInt(L"opacity", 100);
        item_->GetSource()->UpdateSettings();
        StopVote();
        // black -> white card -> grey track -> orange bar, each at alpha 127/255
        const double a = 127.0 / 255.0;
        // With a = 127/255, red goes from 0 to about 127 (white), then 179 (track), then 209
        // (bar). The tolerance of 4 covers rounding at each step.
        auto over = [a](double dst, double src) { return dst * (1 - a) + src * a; };
        const int r = int(over(over(over(0, 255), 232), 240));
        const int g = int(over(over(over(0, 255), 236), 128));
        const int b = int(over(over(over(0, 255), 240), 40));
        QVERIFY2(Near(barPixel(faded, 0, 0.37), r, g, b, 4),
            qPrintable(Describe(barPixel(faded, 0, 0.37)) + QStringLiteral(" expected (%1, %2, %3)").arg(r).arg(g).arg(b)));
    }

    // The test expects this item's status to read "投票已结束" once a source in another scene has been
    // destroyed.
    void destroyingTheSourceStopsTheVote()
    {
        QVERIFY(StartVote());
        SceneItem* second = nullptr;
        {
            // A second scene (no single-instance check without the dialog) to destroy a source.
            SceneRig other;
            second = other.AddVote(QStringLiteral("temporary"));
            QVERIFY(second);
        }
        // The other SceneRig had installed its own scene as current, so the first scene is made
        // current again before rendering.
        API->SetScene(rig_->scene.get());
        QVERIFY(StatusShows(RenderNatural(), QStringLiteral("投票已结束")));
    }
};

QTEST_MAIN(TestVoteOverlay)
#include "tst_voteoverlay.moc"
