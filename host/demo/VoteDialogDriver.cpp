#include "VoteDialogDriver.h"

#include "DialogAutomation.h"
#include "HostLog.h"
#include "HostScene.h"

#include <QDialog>
#include <QProgressBar>
#include <QRegularExpression>

const char VoteDialogDriver::kDialogName[] = "win_vote_setting";

namespace {

void Press(QDialog* dialog, const char* name)
{
    DialogForm(dialog).Press(QLatin1String(name));
}

} // namespace

VoteDialogDriver::VoteDialogDriver(HostScene& scene, QObject* parent)
    : QObject(parent)
    , scene_(scene)
{
    poll_.setInterval(50);
    connect(&poll_, &QTimer::timeout, this, &VoteDialogDriver::Read);
}

VoteDialogDriver::~VoteDialogDriver() = default;

bool VoteDialogDriver::StartVote(SceneItem* item, const QString& question, const QStringList& answers)
{
    bool taken = false;
    const DialogAutomation::Outcome outcome =
        DialogAutomation::Configure(scene_, item, QLatin1String(kDialogName), [&](DialogForm& form) {
            form.SetText(QStringLiteral("title_edit"), question);
            for (int i = 0; i < 4; ++i)
                form.SetText(QStringLiteral("stand_for_%1_edit").arg(i + 1), answers.value(i));
            form.Press(QStringLiteral("ok_btn"));
            taken = !form.Dialog()->isVisible();
            if (!taken) {
                HostLogFailure("VoteDialogDriver::StartVote the vote dialog refused the input: %s",
                               qUtf8Printable(form.VisibleLabels(QStringLiteral("tip_")).value(0)));
                form.Press(QStringLiteral("close_btn"));
            }
        });
    return outcome.confirmed && taken;
}

VoteReading VoteDialogDriver::Watch(SceneItem* item, int lingerMs, bool peek)
{
    if (watching_)
        return reading_;
    watching_ = true;
    closeRequested_ = false;
    lingerMs_ = lingerMs;
    peek_ = peek;
    reading_.ended = false;
    // The dialog closes with its close button: nothing is saved.
    DialogAutomation::Configure(scene_, item, QLatin1String(kDialogName),
                                [this](DialogForm& form) { Attach(form.Dialog()); });
    poll_.stop();
    if (dialog_)
        disconnect(dialog_, nullptr, this, nullptr);
    dialog_ = nullptr;
    watching_ = false;
    return reading_;
}

void VoteDialogDriver::Close()
{
    // A Watch whose dialog is on its way (opened, not yet found) closes it as soon as it is found.
    closeRequested_ = true;
    if (!dialog_)
        return;
    Read(); // the last look before it goes
    Press(dialog_, "close_btn");
}

void VoteDialogDriver::ReadSoon()
{
    // A bar changes in the middle of the dialog's refresh of all four rows: read once it is done.
    if (readPending_)
        return;
    readPending_ = true;
    QTimer::singleShot(0, this, [this]() {
        readPending_ = false;
        Read();
    });
}

void VoteDialogDriver::Attach(QDialog* dialog)
{
    dialog_ = dialog;
    const DialogForm form(dialog);
    for (int i = 0; i < 4; ++i) {
        if (auto* bar = form.Find<QProgressBar>(QStringLiteral("proc_%1").arg(i + 1)))
            connect(bar, &QProgressBar::valueChanged, this, &VoteDialogDriver::ReadSoon);
    }
    poll_.start();
    Read();
    if ((peek_ && reading_.running) || closeRequested_) {
        poll_.stop();
        CloseLater(0);
    }
}

void VoteDialogDriver::Read()
{
    if (!dialog_ || !dialog_->isVisible())
        return;
    const DialogForm form(dialog_);
    const bool runningNow = form.IsVisible(QStringLiteral("result_widget"));
    if (!runningNow && !reading_.running) {
        // Opened on a vote that is not running: nothing more to see here.
        if (reading_.seen && !reading_.ended) {
            reading_.ended = true;
            emit VoteEnded(reading_);
        }
        poll_.stop();
        CloseLater(0);
        return;
    }
    // The result area keeps the last counts when the vote ends; they are what it showed a moment ago.
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        reading_.answers[i] = form.Text(QStringLiteral("stand_for_%1_label").arg(n));
        reading_.counts[i] = qMax(0, form.Value(QStringLiteral("proc_%1").arg(n)));
        reading_.percents[i] = form.Text(QStringLiteral("proc_text_%1_label").arg(n));
    }
    // The number is the text of the highlighted span: "距投票结束 <span ...>57</span> 秒".
    static const QRegularExpression digits(QStringLiteral(">\\s*(\\d+)\\s*<"));
    const QRegularExpressionMatch match = digits.match(form.Text(QStringLiteral("time_label")));
    if (match.hasMatch())
        reading_.secondsLeft = match.captured(1).toInt();
    reading_.seen = true;
    if (runningNow) {
        reading_.running = true;
        emit ReadingChanged(reading_);
        return;
    }
    reading_.running = false;
    reading_.ended = true;
    reading_.secondsLeft = 0;
    poll_.stop();
    emit VoteEnded(reading_);
    CloseLater(lingerMs_);
}

void VoteDialogDriver::CloseLater(int ms)
{
    // Only this dialog: a later Watch may have opened another one by then.
    const QPointer<QDialog> dialog = dialog_;
    QTimer::singleShot(ms, this, [dialog]() { Press(dialog, "close_btn"); });
}
