/*
 * Sets up the gift-thanks overlay once the room is live, then watches it. Start fills and confirms
 * its dialog through DialogAutomation, places the item and saves the scene, and only then starts a
 * 500 ms poll of Read. Finish stops the poll and reads once more, so the summary has the overlay's
 * last state. Read takes the count and the text straight from the source's QObject part.
 */
#include "ThankeryDemo.h"

#include "DemoOverlays.h"
#include "DialogAutomation.h"
#include "HostLog.h"
#include "HostScene.h"
#include "OBSApi.h"

#include <QJsonArray>

namespace {
constexpr char kClass[] = "ThankeryPlugin";
constexpr char kDialog[] = "win_gift_answer";
}

ThankeryDemo::ThankeryDemo(DemoStage& stage, SceneItem* item, QObject* parent)
    : DemoPart(stage, item, parent)
{
    poll_.setInterval(500);
    connect(&poll_, &QTimer::timeout, this, &ThankeryDemo::Read);
}

void ThankeryDemo::Start()
{
    // A run that is already ending leaves configured_ false and the poll stopped.
    if (stage_.Finishing())
        return;
    const DialogAutomation::Outcome outcome = DialogAutomation::Configure(stage_.Scene(), item_,
        QLatin1String(kDialog), [](DialogForm& form) {
            form.SetValue(QStringLiteral("max_count_spin"), kLines);
            form.SetValue(QStringLiteral("font_size_spin"), kFontSize);
            form.Press(QStringLiteral("ok_btn"));
        });
    configured_ = outcome.confirmed;
    if (!configured_) {
        HostLogFailure("ThankeryDemo::Start the gift-thanks dialog was not confirmed");
        return;
    }
    // The confirmed dialog gave the item its measured size; now it has a place in the demo.
    DemoOverlays::Place(item_, QLatin1String(kClass), stage_.Canvas());
    stage_.Scene().Save();
    stage_.Print(QStringLiteral("gift thanks on screen (%1 lines)").arg(kLines));
    poll_.start();
}

void ThankeryDemo::Read()
{
    ImageSource* source = item_ ? item_->GetSource() : nullptr;
    // The source's QObject part comes first in the object (the host holds the ImageSource part).
    auto* object = source ? static_cast<QObject*>(dynamic_cast<void*>(source)) : nullptr;
    if (!object)
        return;
    shown_ = object->property("thanksShown").toInt();
    QMetaObject::invokeMethod(object, "Text", Qt::DirectConnection, Q_RETURN_ARG(QString, text_));
    // The snapshot is taken once, and only when three things hold: at least kLines thanks counted,
    // that phrase absent, and exactly three lines with none a single space. "a\nb\n " does not
    // count.
    if (!fullSnapshot_ && shown_ >= kLines && !text_.contains(QStringLiteral("送礼物上电视"))) {
        const QStringList lines = text_.split(QLatin1Char('\n'));
        if (lines.size() == kLines && !lines.contains(QStringLiteral(" "))) {
            fullSnapshot_ = true;
            stage_.Snapshot(QStringLiteral("demo_thanks"));
        }
    }
}

void ThankeryDemo::Finish()
{
    poll_.stop();
    Read();
}

QJsonObject ThankeryDemo::ReportJson() const
{
    // Every line is kept, trimmed, blank ones included; an empty text still gives one empty entry.
    QJsonArray lines;
    for (const QString& line : text_.split(QLatin1Char('\n')))
        lines.append(line.trimmed());
    return QJsonObject{
        {QStringLiteral("configured"), configured_},
        {QStringLiteral("thanks_shown"), shown_},
        {QStringLiteral("last_text"), lines},
    };
}

QStringList ThankeryDemo::ReportLines() const
{
    if (!configured_)
        return {QStringLiteral("  thanks: the gift-thanks overlay was not set up")};
    QStringList shownLines;
    // Unlike the JSON, blank lines are dropped here; when none are left, "nothing" is printed.
    for (const QString& line : text_.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            shownLines << line.trimmed();
    }
    return {QStringLiteral("  thanks: %1 thank-you lines shown; last on screen: %2")
                .arg(shown_)
                .arg(shownLines.isEmpty() ? QStringLiteral("nothing") : shownLines.join(QStringLiteral(" | ")))};
}
