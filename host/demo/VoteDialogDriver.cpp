#include "VoteDialogDriver.h"

#include "DialogAutomation.h"
#include "HostLog.h"
#include "HostScene.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

const char VoteDialogDriver::kDialogName[] = "win_vote_setting";

namespace {

template <typename T>
T* Child(QDialog* dialog, const QString& name)
{
    return dialog ? dialog->findChild<T*>(name) : nullptr;
}

void Press(QDialog* dialog, const char* name)
{
    if (auto* button = Child<QPushButton>(dialog, QLatin1String(name)))
        button->click();
}

/// The first visible validation tip of the dialog, for the log.
QString VisibleTip(QDialog* dialog)
{
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->objectName().startsWith(QLatin1String("tip_")) && label->isVisible())
            return label->text();
    }
    return QString();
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
    DialogAutomation automation(QLatin1String(kDialogName), [&](QDialog* dialog) {
        Child<QLineEdit>(dialog, QStringLiteral("title_edit"))->setText(question);
        for (int i = 0; i < 4; ++i) {
            if (auto* edit = Child<QLineEdit>(dialog, QStringLiteral("stand_for_%1_edit").arg(i + 1)))
                edit->setText(answers.value(i));
        }
        Press(dialog, "ok_btn");
        taken = !dialog->isVisible();
        if (!taken) {
            HostLogFailure("VoteDialogDriver::StartVote the vote dialog refused the input: %s",
                qUtf8Printable(VisibleTip(dialog)));
            Press(dialog, "close_btn");
        }
    });
    automation.Arm();
    const bool confirmed = scene_.Configure(item);
    automation.Disarm();
    return confirmed && taken;
}

VoteReading VoteDialogDriver::Watch(SceneItem* item, int lingerMs, bool peek)
{
    if (watching_)
        return reading_;
    watching_ = true;
    lingerMs_ = lingerMs;
    peek_ = peek;
    reading_.ended = false;
    DialogAutomation automation(QLatin1String(kDialogName), [this](QDialog* dialog) { Attach(dialog); });
    automation.Arm();
    scene_.Configure(item); // the dialog closes with its close button: nothing is saved
    automation.Disarm();
    poll_.stop();
    if (dialog_)
        disconnect(dialog_, nullptr, this, nullptr);
    dialog_ = nullptr;
    watching_ = false;
    return reading_;
}

void VoteDialogDriver::Close()
{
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
    for (int i = 0; i < 4; ++i) {
        if (auto* bar = Child<QProgressBar>(dialog, QStringLiteral("proc_%1").arg(i + 1)))
            connect(bar, &QProgressBar::valueChanged, this, &VoteDialogDriver::ReadSoon);
    }
    poll_.start();
    Read();
    if (peek_ && reading_.running) {
        poll_.stop();
        CloseLater(0);
    }
}

void VoteDialogDriver::Read()
{
    if (!dialog_ || !dialog_->isVisible())
        return;
    auto* result = Child<QWidget>(dialog_, QStringLiteral("result_widget"));
    const bool runningNow = result && result->isVisible();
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
        if (auto* label = Child<QLabel>(dialog_, QStringLiteral("stand_for_%1_label").arg(n)))
            reading_.answers[i] = label->text();
        if (auto* bar = Child<QProgressBar>(dialog_, QStringLiteral("proc_%1").arg(n)))
            reading_.counts[i] = bar->value();
        if (auto* label = Child<QLabel>(dialog_, QStringLiteral("proc_text_%1_label").arg(n)))
            reading_.percents[i] = label->text();
    }
    if (auto* clock = Child<QLabel>(dialog_, QStringLiteral("time_label"))) {
        // The number is the text of the highlighted span: "距投票结束 <span ...>57</span> 秒".
        static const QRegularExpression digits(QStringLiteral(">\\s*(\\d+)\\s*<"));
        const QRegularExpressionMatch match = digits.match(clock->text());
        if (match.hasMatch())
            reading_.secondsLeft = match.captured(1).toInt();
    }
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
