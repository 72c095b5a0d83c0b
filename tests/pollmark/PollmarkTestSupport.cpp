/*
 * Backs the vote plug-in test helpers declared in the header: it keeps the folder the test started
 * in, loads the plug-in by name, answers and fills its settings dialog by object name, and
 * compares overlay text with a reference rendering. TextDrawnAt swaps the global graphics system
 * for a scratch one while it draws, and puts the previous one back before it compares.
 */
#include "PollmarkTestSupport.h"

#include "SignalWaits.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace PollmarkTest {

namespace {

// The function-local static holds the folder returned by EnterBinDir; OutputDir returns an empty
// string until InitEnvironment has run.
QString& StartDir()
{
    static QString dir;
    return dir;
}

} // namespace

void InitEnvironment()
{
    VelmarTest::UsePrivateEnvironment();
    StartDir() = VelmarTest::EnterBinDir();
}

QString OutputDir()
{
    return StartDir();
}

Plugin* LoadPollmark(QString* error)
{
    return Plugin::Load(QStringLiteral("Pollmark"), QStringLiteral("Pollmark"), error);
}

void AnswerDialog(std::function<void(QDialog*)> answer)
{
    VelmarTest::AnswerDialog(QStringLiteral("win_vote_setting"), std::move(answer));
}

void FillAndConfirm(QDialog* dialog, const QString& title, const QStringList& answers)
{
    dialog->findChild<QLineEdit*>(QStringLiteral("title_edit"))->setText(title);
    // Exactly four answer edits, stand_for_1_edit to stand_for_4_edit, are always written. Answers
    // past the end of the list clear their edit, so passing two answers leaves answers 3 and 4
    // empty.
    for (int i = 0; i < 4; ++i) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("stand_for_%1_edit").arg(i + 1));
        edit->setText(i < answers.size() ? answers.at(i) : QString());
    }
    dialog->findChild<QPushButton*>(QStringLiteral("ok_btn"))->click();
}

bool TextDrawnAt(const QImage& actual, const QImage& reference, const QString& text, int pixelSize, DWORD colour,
    float x, float y, const QString& face, bool bold, bool centred, bool rightAligned)
{
    GraphicsSystem* previous = GS;
    GraphicsSystem scratch(UINT(reference.width()), UINT(reference.height()));
    GS = &scratch;
    SimpleTextShow show;
    show.SetText(text.toStdWString().c_str());
    show.SetFontSize(pixelSize);
    show.SetFont(face.toStdWString().c_str());
    show.SetBold(bold);
    show.SetColor(colour);
    show.UpdateTexture();
    // Centring moves the start left by half the text width and right alignment by the whole width.
    // Setting both flags moves it by one and a half widths.
    if (centred)
        x -= float(show.TextWidth()) / 2.0f;
    if (rightAligned)
        x -= float(show.TextWidth());
    std::unique_ptr<Texture> back(scratch.CreateTextureFromImage(reference));
    // The reference is drawn full size as the backdrop before the text, so the text blends over
    // the same pixels it has under the overlay.
    scratch.BeginFrame(0x00000000);
    scratch.DrawSprite(back.get(), 0xFFFFFFFF, 0, 0, float(reference.width()), float(reference.height()));
    show.Render(0xFFFFFFFF, x, y);
    scratch.EndFrame();
    // GS is restored before the comparison. The box is rounded from the shifted position, and a
    // text with no width or height gives an empty box and a false result.
    GS = previous;
    const QRect box(int(std::lround(x)), int(std::lround(y)), int(show.TextWidth()), int(show.TextHeight()));
    if (box.isEmpty())
        return false;
    const QImage expected = scratch.GetCanvas().copy(box);
    const QImage got = actual.copy(box);
    return expected == got;
}

} // namespace PollmarkTest
