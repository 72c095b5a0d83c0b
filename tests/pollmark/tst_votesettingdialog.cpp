// The vote's settings dialog, opened through the plug-in's configuration callback and answered by
// the test: validation tips, the enabling rule, what saving writes, start and stop of a vote.
#include "PollmarkTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace PollmarkTest;

namespace {

QLineEdit* Edit(QDialog* d, const char* name)
{
    // findChild searches all descendants and returns nullptr when no widget has that object name,
    // so these names must match the dialog's widgets exactly.
    return d->findChild<QLineEdit*>(QLatin1String(name));
}

// Collects the names of the shown tip labels in this fixed order, so the result compares directly
// with a QStringList. isVisibleTo(d) judges visibility relative to the dialog, so the check does
// not depend on whether the dialog is on screen.
QStringList VisibleTips(QDialog* d)
{
    QStringList out;
    for (const char* name : {"tip_title", "tip_stand_1", "tip_stand_2", "tip_stand_3"}) {
        auto* tip = d->findChild<QLabel*>(QLatin1String(name));
        // A label that cannot be found is skipped, so it never appears in the result.
        if (tip && tip->isVisibleTo(d))
            out << QLatin1String(name);
    }
    return out;
}

} // namespace

class TestVoteSettingDialog : public QObject {
    Q_OBJECT
private:
    Plugin* plugin_ = nullptr;

    // The tests pass creating as true for a new element. The return value is true only after a
    // valid confirm that starts a vote; invalid input and stopping both give false.
    bool Configure(XElement* element, bool creating = false) { return plugin_->Configure(element, creating); }

    // Stops a vote left running by a test through the dialog's own button.
    void StopVote(XElement* element)
    {
        // The handler is registered before Configure, which opens the dialog that the handler then
        // answers.
        AnswerDialog([](QDialog* d) {
            auto* ok = d->findChild<QPushButton*>(QStringLiteral("ok_btn"));
            // The button is clicked only when it shows the stop label, so a dialog opened with no
            // vote running is left unchanged.
            if (ok->text() == QStringLiteral("停止投票"))
                ok->click();
        });
        // The result is ignored because stopping keeps the dialog open and reports false, as the
        // confirming test shows.
        Configure(element);
    }

private slots:
    void initTestCase()
    {
        InitEnvironment();
        QString error;
        plugin_ = LoadPollmark(&error);
        QVERIFY2(plugin_, qPrintable(error));
    }

    // Each row leaves exactly one field invalid, and the expected list holds a single tip, so only
    // the first failing check is shown.
    void validationShowsTheFirstFailingTip_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("tips");
        QTest::newRow("no title") << "" << QStringList{"a", "b"} << QStringList{"tip_title"};
        QTest::newRow("no answer 1") << "t" << QStringList{"", "b"} << QStringList{"tip_stand_1"};
        QTest::newRow("no answer 2") << "t" << QStringList{"a", ""} << QStringList{"tip_stand_2"};
        // Answers 3 and 4 are optional, but a fourth answer without a third still fails, on the
        // third field's tip.
        QTest::newRow("answer 4 without 3") << "t" << QStringList{"a", "b", "", "d"} << QStringList{"tip_stand_3"};
    }
    void validationShowsTheFirstFailingTip()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, tips);
        XElement element(L"vote");
        // A failing QVERIFY inside the lambda returns only from the lambda, so results are copied
        // to locals and checked after Configure returns.
        QStringList shown;
        bool stillOpen = false;
        AnswerDialog([&](QDialog* d) {
            QVERIFY(VisibleTips(d).isEmpty()); // hidden on opening
            FillAndConfirm(d, title, answers);
            shown = VisibleTips(d);
            stillOpen = d->isVisible();
        });
        // Invalid input makes Configure report false.
        QVERIFY(!Configure(&element));
        QCOMPARE(shown, tips);
        QVERIFY(stillOpen);
        XElement* data = element.GetElement(L"data");
        QVERIFY(data);
        // The data element exists even though nothing was saved, so the check is on the key rather
        // than on the element.
        QVERIFY(!data->HasItem(L"vote_title")); // nothing saved
    }

    void editingAFieldHidesItsTip()
    {
        XElement element(L"vote");
        bool hidden = false;
        AnswerDialog([&](QDialog* d) {
            // With an empty title and no answers, the title check fails first.
            FillAndConfirm(d, QString(), {});
            QVERIFY(VisibleTips(d).contains(QStringLiteral("tip_title")));
            // A single typed key is enough to hide the tip, with no second confirm.
            QTest::keyClick(Edit(d, "title_edit"), Qt::Key_A);
            hidden = !VisibleTips(d).contains(QStringLiteral("tip_title"));
        });
        Configure(&element);
        QVERIFY(hidden);
    }

    void answersAreEnabledInOrder_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QList<bool>>("enabled");
        QTest::newRow("none") << QStringList{"", "", "", ""} << QList<bool>{true, false, false, false};
        QTest::newRow("first") << QStringList{"a", "", "", ""} << QList<bool>{true, true, false, false};
        QTest::newRow("first two") << QStringList{"a", "b", "", ""} << QList<bool>{true, true, true, false};
        QTest::newRow("three") << QStringList{"a", "b", "c", ""} << QList<bool>{true, true, true, true};
        // A gap empties field 2, so field 3 is disabled even though it holds text, and field 4
        // follows it.
        QTest::newRow("gap at 2") << QStringList{"a", "", "c", ""} << QList<bool>{true, true, false, false};
    }
    void answersAreEnabledInOrder()
    {
        QFETCH(QStringList, answers);
        QFETCH(QList<bool>, enabled);
        XElement element(L"vote");
        QList<bool> seen;
        AnswerDialog([&](QDialog* d) {
            // All texts are set before any state is read, so each field's enabled state reflects
            // the final content of the field before it.
            for (int i = 0; i < 4; ++i)
                Edit(d, qPrintable(QStringLiteral("stand_for_%1_edit").arg(i + 1)))->setText(answers.at(i));
            for (int i = 0; i < 4; ++i)
                seen << Edit(d, qPrintable(QStringLiteral("stand_for_%1_edit").arg(i + 1)))->isEnabled();
        });
        Configure(&element);
        QCOMPARE(seen, enabled);
    }

    void inputLimitsAndTexts()
    {
        XElement element(L"vote");
        AnswerDialog([&](QDialog* d) {
            QCOMPARE(Edit(d, "title_edit")->maxLength(), 15);
            QCOMPARE(Edit(d, "title_edit")->placeholderText(), QStringLiteral("例：这一局玩什么英雄？"));
            QCOMPARE(Edit(d, "stand_for_1_edit")->maxLength(), 14);
            QCOMPARE(Edit(d, "stand_for_3_edit")->maxLength(), 14);
            // QLineEdit's default maxLength is 32767, so this shows that the fourth field keeps
            // the default rather than the 14-character limit.
            QVERIFY(Edit(d, "stand_for_4_edit")->maxLength() > 1000);
            QCOMPARE(d->findChild<QPushButton*>(QStringLiteral("ok_btn"))->text(), QStringLiteral("开始投票"));
        });
        Configure(&element);
    }

    void confirmingSavesStartsAndReportsTrue()
    {
        XElement element(L"vote");
        AnswerDialog([](QDialog* d) {
            FillAndConfirm(d, QStringLiteral("这一局玩什么英雄？"), {QStringLiteral("无极剑圣"), QStringLiteral("疾风剑豪")});
        });
        // Passing creating as true with a valid title and two answers must give true.
        QVERIFY(Configure(&element, true));
        XElement* data = element.GetElement(L"data");
        QCOMPARE(data->GetQString(L"vote_title"), QStringLiteral("这一局玩什么英雄？"));
        QCOMPARE(data->GetQString(L"vote_stand_for_1"), QStringLiteral("无极剑圣"));
        QCOMPARE(data->GetQString(L"vote_stand_for_2"), QStringLiteral("疾风剑豪"));
        // The third answer key is written even when empty, and the fourth reads back as an empty
        // string.
        QVERIFY(data->HasItem(L"vote_stand_for_3"));
        QCOMPARE(data->GetQString(L"vote_stand_for_4"), QString());
        // Twice the background's 348 x 460 pixels, in "data" and on the element.
        QCOMPARE(data->GetFloat(L"Vote_baseSizeCX"), 696.0f);
        QCOMPARE(data->GetFloat(L"Vote_baseSizeCY"), 920.0f);
        QCOMPARE(element.GetFloat(L"cx"), 696.0f);
        QCOMPARE(element.GetFloat(L"cy"), 920.0f);

        // Reopened while the vote runs: results instead of inputs, and the button stops the vote
        // while the dialog stays open.
        QString before, after;
        // This second Configure on the same element sees the vote started above.
        bool inputsHidden = false, stillOpen = false;
        AnswerDialog([&](QDialog* d) {
            auto* ok = d->findChild<QPushButton*>(QStringLiteral("ok_btn"));
            before = ok->text();
            inputsHidden = !Edit(d, "title_edit")->isVisibleTo(d);
            ok->click();
            after = ok->text();
            stillOpen = d->isVisible();
        });
        // Stopping does not close the dialog, so Configure reports false.
        QVERIFY(!Configure(&element));
        QCOMPARE(before, QStringLiteral("停止投票"));
        QVERIFY(inputsHidden);
        QCOMPARE(after, QStringLiteral("开始投票"));
        QVERIFY(stillOpen);
    }

    void noSizeKeysWithoutTheBackgroundImage()
    {
        // The temporary directory is removed when it goes out of scope.
        QTemporaryDir elsewhere;
        const QString home = QDir::currentPath();
        // The background image is looked up relative to the current directory, so moving elsewhere
        // makes it missing.
        QDir::setCurrent(elsewhere.path()); // no ./plugins/Pollmark/ here
        XElement element(L"vote");
        AnswerDialog([](QDialog* d) { FillAndConfirm(d, QStringLiteral("t"), {QStringLiteral("a"), QStringLiteral("b")}); });
        const bool confirmed = Configure(&element, true);
        // The directory is restored before any check can return early, so later tests run from the
        // original directory.
        QDir::setCurrent(home);
        QVERIFY(confirmed);
        XElement* data = element.GetElement(L"data");
        QCOMPARE(data->GetQString(L"vote_title"), QStringLiteral("t"));
        QVERIFY(!data->HasItem(L"Vote_baseSizeCX"));
        QVERIFY(!data->HasItem(L"Vote_baseSizeCY"));
        QVERIFY(!element.HasItem(L"cx"));
        QVERIFY(!element.HasItem(L"cy"));
        // The vote started here is stopped so that none stays running.
        StopVote(&element);
    }
};

QTEST_MAIN(TestVoteSettingDialog)
#include "tst_votesettingdialog.moc"
