/*
 * Builds and runs the vote's settings dialog, which has two pages and shows only one at a time.
 * The input page holds the question and four answers; the result page holds a bar, a percentage
 * and a countdown for each answer. The constructor fills the edits from the data element and then
 * syncs with the shared VoteHandle. StateChange swaps the pages and starts or stops the one-second
 * timer, while InfoChange refreshes the bars. Confirm either stops the running vote or validates
 * the inputs, saves them with the item's base size, and starts the vote.
 */
#include "UI_VoteSetting.h"

#include "OBSApi.h"
#include "PollmarkKeys.h"
#include "VoteHandle.h"

#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLabel* MakeTip(const QString& name, const QString& text, QWidget* parent)
{
    auto* tip = new QLabel(text, parent);
    tip->setObjectName(name);
    tip->setStyleSheet(QStringLiteral("QLabel{color: #EE2929;}"));
    tip->hide();
    return tip;
}

} // namespace

UI_VoteSetting::UI_VoteSetting(XElement* element, QWidget* parent)
    : PluginSettingDialog(element, QStringLiteral("插件 - 弹幕投票"), QSize(460, 440), DataElement::kOnOpen, parent)
{
    setObjectName(QStringLiteral("win_vote_setting"));
    BuildLayout();

    title_edit_->setText(Data()->GetQString(PollmarkKeys::kTitle));
    for (int i = 0; i < 4; ++i)
        stand_edits_[i]->setText(Data()->GetQString(PollmarkKeys::kStandFor[i]));
    tip_title_->hide();
    for (QLabel* tip : tip_stand_)
        tip->hide();
    // Runs the rule once on the loaded texts, so the enabled state of the answer edits matches
    // them when the dialog opens.
    ApplyEnablingRule();

    VoteHandle* handle = VoteHandle::Instance(true);
    connect(handle, &VoteHandle::InfoChange, this, &UI_VoteSetting::HandleInfoChange);
    connect(handle, &VoteHandle::StateChange, this, &UI_VoteSetting::HandleStateChange);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &UI_VoteSetting::HandleTimer);
    // Calling both handlers here makes a dialog opened during a running vote show the result page,
    // the live counts and the countdown at once.
    HandleInfoChange();
    HandleStateChange(handle->IsStarted());
}

UI_VoteSetting::~UI_VoteSetting() = default;

void UI_VoteSetting::BuildLayout()
{
    QWidget* body = BodyWidget();
    input_widget_ = new QWidget(body);
    input_widget_->setObjectName(QStringLiteral("input_widget"));
    auto* grid = new QGridLayout(input_widget_);
    title_edit_ = new QLineEdit(input_widget_);
    title_edit_->setObjectName(QStringLiteral("title_edit"));
    title_edit_->setPlaceholderText(QStringLiteral("例：这一局玩什么英雄？"));
    title_edit_->setMaxLength(15);
    tip_title_ = MakeTip(QStringLiteral("tip_title"), QStringLiteral("标题不能为空！"), input_widget_);
    grid->addWidget(new QLabel(QStringLiteral("投票主题"), input_widget_), 0, 0);
    grid->addWidget(title_edit_, 0, 1);
    grid->addWidget(tip_title_, 1, 1);

    const QString placeholders[4] = {QStringLiteral("无极剑圣"), QStringLiteral("疾风剑豪"),
        QStringLiteral("不需要的话可以不填"), QStringLiteral("不需要的话可以不填")};
    const QString tipTexts[3] = {QStringLiteral("选项1不能为空！"), QStringLiteral("选项2不能为空！"),
        QStringLiteral("该选项不能为空！")};
    // Answer i sits in grid row 2 + 2i with its tip just below in row 3 + 2i. Answer 1 uses rows 2
    // and 3, and answer 4 uses row 8 with no tip, which leaves row 10 for the hint.
    for (int i = 0; i < 4; ++i) {
        stand_edits_[i] = new QLineEdit(input_widget_);
        stand_edits_[i]->setObjectName(QStringLiteral("stand_for_%1_edit").arg(i + 1));
        stand_edits_[i]->setPlaceholderText(placeholders[i]);
        if (i < 3)
            stand_edits_[i]->setMaxLength(14);
        grid->addWidget(new QLabel(QStringLiteral("弹幕发%1代表").arg(i + 1), input_widget_), 2 + 2 * i, 0);
        grid->addWidget(stand_edits_[i], 2 + 2 * i, 1);
        if (i < 3) {
            tip_stand_[i] = MakeTip(QStringLiteral("tip_stand_%1").arg(i + 1), tipTexts[i], input_widget_);
            grid->addWidget(tip_stand_[i], 3 + 2 * i, 1);
        }
    }
    auto* hint = new QLabel(QStringLiteral("玩法：开启后，观众通过发送弹幕1、2、3、4即可参与投票"), input_widget_);
    hint->setObjectName(QStringLiteral("hint_label"));
    hint->setWordWrap(true); // one line is wider than the dialog
    grid->addWidget(hint, 10, 0, 1, 2);
    Body()->addWidget(input_widget_);

    result_widget_ = new QWidget(body);
    result_widget_->setObjectName(QStringLiteral("result_widget"));
    auto* results = new QGridLayout(result_widget_);
    for (int i = 0; i < 4; ++i) {
        stand_labels_[i] = new QLabel(result_widget_);
        stand_labels_[i]->setObjectName(QStringLiteral("stand_for_%1_label").arg(i + 1));
        procs_[i] = new QProgressBar(result_widget_);
        procs_[i]->setObjectName(QStringLiteral("proc_%1").arg(i + 1));
        procs_[i]->setTextVisible(false);
        proc_texts_[i] = new QLabel(result_widget_);
        proc_texts_[i]->setObjectName(QStringLiteral("proc_text_%1_label").arg(i + 1));
        results->addWidget(stand_labels_[i], 2 * i, 0, 1, 2);
        results->addWidget(procs_[i], 2 * i + 1, 0);
        results->addWidget(proc_texts_[i], 2 * i + 1, 1);
    }
    time_label_ = new QLabel(result_widget_);
    time_label_->setObjectName(QStringLiteral("time_label"));
    time_label_->setTextFormat(Qt::RichText);
    vote_end_label_ = new QLabel(QStringLiteral("投票已结束"), result_widget_);
    vote_end_label_->setObjectName(QStringLiteral("vote_end_label"));
    results->addWidget(time_label_, 8, 0, 1, 2);
    results->addWidget(vote_end_label_, 9, 0, 1, 2);
    Body()->addWidget(result_widget_);

    ok_btn_ = AddOkButton(QStringLiteral("开始投票"));

    // Tips hide on textEdited, which fires only for user edits, so filling the edits in code
    // leaves a shown tip alone. The enabling rule instead follows textChanged, which also fires
    // for setText.
    connect(title_edit_, &QLineEdit::textEdited, tip_title_, &QWidget::hide);
    for (int i = 0; i < 3; ++i)
        connect(stand_edits_[i], &QLineEdit::textEdited, tip_stand_[i], &QWidget::hide);
    for (QLineEdit* edit : stand_edits_)
        connect(edit, &QLineEdit::textChanged, this, &UI_VoteSetting::HandleTextChanged);
    connect(title_edit_, &QLineEdit::textChanged, this, &UI_VoteSetting::HandleTextChanged);
}

void UI_VoteSetting::ApplyEnablingRule()
{
    // An answer edit is enabled only while every answer before it is filled. Clearing answer 1
    // disables answers 2, 3 and 4, but their text stays.
    const bool has1 = !stand_edits_[0]->text().isEmpty();
    const bool has2 = !stand_edits_[1]->text().isEmpty();
    const bool has3 = !stand_edits_[2]->text().isEmpty();
    stand_edits_[1]->setEnabled(has1);
    stand_edits_[2]->setEnabled(has1 && has2);
    stand_edits_[3]->setEnabled(has1 && has2 && has3);
}

void UI_VoteSetting::HandleTextChanged()
{
    ApplyEnablingRule();
}

bool UI_VoteSetting::Confirm()
{
    VoteHandle* handle = VoteHandle::Instance(true);
    if (handle->IsStarted()) {
        handle->Stop();
        return false;
    }
    if (title_edit_->text().isEmpty()) {
        tip_title_->show();
        return false;
    }
    if (stand_edits_[0]->text().isEmpty()) {
        tip_stand_[0]->show();
        return false;
    }
    if (stand_edits_[1]->text().isEmpty()) {
        tip_stand_[1]->show();
        return false;
    }
    // Answers 3 and 4 may be left empty, but not with a gap: answer 3 empty with answer 4 filled
    // is refused with the third tip.
    if (stand_edits_[2]->text().isEmpty() && !stand_edits_[3]->text().isEmpty()) {
        tip_stand_[2]->show();
        return false;
    }
    Save();
    QStringList answers;
    // All four texts go to the handle, empty ones included, so answer n keeps position n.
    for (int i = 0; i < 4; ++i)
        answers << stand_edits_[i]->text();
    handle->SetTopic(title_edit_->text(), answers);
    handle->Start();
    return true;
}

void UI_VoteSetting::Save()
{
    Data()->SetQString(PollmarkKeys::kTitle, title_edit_->text());
    for (int i = 0; i < 4; ++i)
        Data()->SetQString(PollmarkKeys::kStandFor[i], stand_edits_[i]->text());
    QImageReader reader(HostPaths::Data(PollmarkKeys::kBackImage));
    const QSize size = reader.size();
    if (!size.isValid() || !reader.canRead())
        return; // without the background the item keeps no size of its own
    // The base size is twice the background image. A 200 x 100 image gives 400 x 200, which is
    // written both as the data's base size and as the element's cx and cy.
    const float cx = float(size.width() * 2);
    const float cy = float(size.height() * 2);
    Data()->SetFloat(PollmarkKeys::kBaseSizeCX, cx);
    Data()->SetFloat(PollmarkKeys::kBaseSizeCY, cy);
    Element()->SetFloat(PollmarkKeys::kCX, cx);
    Element()->SetFloat(PollmarkKeys::kCY, cy);
}

void UI_VoteSetting::HandleStateChange(bool is_start)
{
    input_widget_->setVisible(!is_start);
    result_widget_->setVisible(is_start);
    vote_end_label_->setVisible(!is_start);
    ok_btn_->setText(is_start ? QStringLiteral("停止投票") : QStringLiteral("开始投票"));
    if (is_start) {
        // The timer runs only during a vote, and each timeout redraws the countdown; the counts
        // arrive separately through InfoChange.
        timer_.start();
        UpdateTimeLabel();
        HandleInfoChange();
    } else {
        timer_.stop();
    }
}

void UI_VoteSetting::HandleInfoChange()
{
    const VoteHandle* handle = VoteHandle::Instance(true);
    for (int i = 0; i < 4; ++i) {
        const VoteHandle::AnswerState state = handle->GetAnswerState(i + 1);
        // The answer captions are taken from the edits, not from the topic stored in the handle.
        stand_labels_[i]->setText(stand_edits_[i]->text());
        // With no votes for an answer the maximum is 1 instead of the total, so the bar never gets
        // a zero range, which QProgressBar draws as a busy indicator. For example, 2 of 5 votes
        // gives maximum 5, value 2 and 40%.
        procs_[i]->setMaximum(state.count == 0 ? 1 : state.total);
        procs_[i]->setValue(state.count);
        proc_texts_[i]->setText(QString::number(state.percent) + QLatin1Char('%'));
        // Every answer tied at the top count is leading and gets a red percentage; the others are
        // blue.
        proc_texts_[i]->setStyleSheet(state.leading
                ? QStringLiteral("QLabel{font-size: 16px;color: #EE2929;background-color: none;}")
                : QStringLiteral("QLabel{font-size: 16px;color: #12B7F5;background-color: none;}"));
    }
}

void UI_VoteSetting::HandleTimer()
{
    UpdateTimeLabel();
}

void UI_VoteSetting::UpdateTimeLabel()
{
    // The remaining time is floored, so 12.5 seconds shows as 12.
    const int seconds = int(std::floor(VoteHandle::Instance(true)->GetRemaining()));
    time_label_->setText(QStringLiteral("距投票结束 <span style=\"color:#12b7f5;\">") + QString::number(seconds)
        + QStringLiteral("</span> 秒"));
}
