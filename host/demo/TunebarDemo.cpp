#include "TunebarDemo.h"

#include "DemoOverlays.h"
#include "DialogAutomation.h"
#include "HostLog.h"
#include "HostScene.h"
#include "OBSApi.h"

#include <QJsonArray>

namespace {
constexpr char kClass[] = "Tunebar";
constexpr char kDialog[] = "win_music_plugin";
} // namespace

TunebarDemo::TunebarDemo(DemoStage& stage, SceneItem* item, QObject* parent)
    : DemoPart(stage, item, parent)
{
    clock_.start();
    poll_.setInterval(kSampleMs);
    connect(&poll_, &QTimer::timeout, this, &TunebarDemo::Sample);
    Sample();
    poll_.start();
    // Set up as the streamer adds it, while the scene is built and before the first frame and the
    // sign-in: it first draws in its own look at its place (hidden until then), and nothing else
    // runs inside its dialog. After the dialog the overlay shows the next scan's title, up to a
    // second later.
    Configure();
}

void TunebarDemo::Start()
{
    Configure();
}

void TunebarDemo::Configure()
{
    if (tried_ || stage_.Finishing())
        return;
    tried_ = true;
    const DialogAutomation::Outcome outcome =
        DialogAutomation::Configure(stage_.Scene(), item_, QLatin1String(kDialog), [](DialogForm& form) {
            form.SetValue(QStringLiteral("font_size_spin"), kFontSize);
            form.SetChecked(QStringLiteral("bold_check"), true);
            form.Press(QStringLiteral("ok_btn"));
        });
    configured_ = outcome.confirmed;
    if (!configured_) {
        HostLogFailure("TunebarDemo::Start the music overlay's dialog was not confirmed");
        return;
    }
    // The confirmed dialog sized the item for a song title; now it has its place in the demo.
    DemoOverlays::Place(item_, QLatin1String(kClass), stage_.Canvas());
    stage_.Scene().Save();
    stage_.Print(QStringLiteral("music overlay on screen (font size %1)").arg(kFontSize));
    Sample();
}

void TunebarDemo::Finish()
{
    poll_.stop();
    Sample();
}

void TunebarDemo::Sample()
{
    if (!item_)
        return;
    const XElement* data = item_->GetElement() ? item_->GetElement()->GetElement(L"data") : nullptr;
    CTSTR text = data ? data->GetString(L"text", L"") : L"";
    if (last_ == text)
        return;
    last_ = text;
    lines_ << Shown{clock_.elapsed(), QString::fromStdWString(last_)};
}

QStringList TunebarDemo::Titles() const
{
    QStringList titles;
    for (const Shown& shown : lines_) {
        if (!titles.contains(shown.text))
            titles << shown.text;
    }
    return titles;
}

QJsonObject TunebarDemo::ReportJson() const
{
    QJsonArray shown;
    for (const Shown& line : lines_)
        shown.append(QJsonObject{{QStringLiteral("ms"), line.ms}, {QStringLiteral("text"), line.text}});
    return QJsonObject{
        {QStringLiteral("configured"), configured_},
        {QStringLiteral("shown"), shown},
        {QStringLiteral("titles"), QJsonArray::fromStringList(Titles())},
    };
}

QStringList TunebarDemo::ReportLines() const
{
    const QStringList titles = Titles();
    QStringList lines{QStringLiteral("  music: %1 lines shown, %2 different: %3")
                          .arg(lines_.size())
                          .arg(titles.size())
                          .arg(titles.isEmpty() ? QStringLiteral("none") : titles.join(QStringLiteral(" | ")))};
    if (!configured_)
        lines << QStringLiteral("  music: the music overlay's dialog was not confirmed");
    return lines;
}
