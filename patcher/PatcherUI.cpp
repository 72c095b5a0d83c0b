/*
 * Builds the updater window, starts the Patcher worker thread and turns its signals into progress,
 * status and source lines. A 500 ms timer redraws the status text with zero to three dots;
 * OnPatchProgress only stores the text, so it appears on the next tick. The ended_ flag lets only
 * the first of a result or a confirmed stop finish the dialog. A result starts the main program
 * after a successful partial update, or offers the old one after a failure. A stop asks the worker
 * to end and closes with 1.
 */
#include "PatcherUI.h"

#include "KitVersion.h"
#include "LogManager.h"
#include "PatchSettings.h"
#include "Patcher.h"
#include "PatcherShell.h"

#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

// The logo lives in this static library's resources, which need an explicit start.
static void InitPatcherResources()
{
    // Q_INIT_RESOURCE must run outside any namespace and before BuildLayout uses :/res/logo.png.
    Q_INIT_RESOURCE(patcher);
}

PatcherUI::PatcherUI(QWidget* parent)
    : QFramelessDialog(parent)
{
    InitPatcherResources();
    BuildLayout();
    proc_progress_->setRange(0, 100);

    // The worker has no parent; the destructor deletes it explicitly after disconnecting.
    patcher_ = new Patcher();
    // These signals are emitted on the worker thread, so they reach the slots queued on the GUI
    // thread.
    connect(patcher_, &Patcher::PatchProgress, this, &PatcherUI::OnPatchProgress);
    connect(patcher_, &Patcher::PatchResult, this, &PatcherUI::OnPatchResult);
    connect(patcher_, &Patcher::PatchSource, this, &PatcherUI::OnPatchSource);
    connect(patcher_, &Patcher::PatchRefused, this, &PatcherUI::OnPatchRefused);
    connect(close_btn_, &QPushButton::clicked, this, &PatcherUI::OnStopRequested);
    connect(cancel_btn_, &QPushButton::clicked, this, &PatcherUI::OnStopRequested);

    dot_timer_ = new QTimer(this);
    dot_timer_->setInterval(500);
    connect(dot_timer_, &QTimer::timeout, this, &PatcherUI::OnDotTimer);
    dot_count_ = 0;
    status_text_ = QStringLiteral("查找新版本");
    info_label_->setText(status_text_);
    dot_timer_->start();
    // The worker is started after every connection is made, so none of its signals is emitted
    // unconnected.
    patcher_->start(QThread::InheritPriority);
}

PatcherUI::~PatcherUI()
{
    // The connections are cut first, so nothing the worker emits while it winds down reaches this
    // window.
    patcher_->disconnect(this);
    delete patcher_; // asks a running worker to stop and waits for its next safe point
}

void PatcherUI::BuildLayout()
{
    setObjectName(QStringLiteral("pather_win"));
    setWindowTitle(QStringLiteral("Velmar自动更新器"));
    setFixedSize(780, 318);

    background_widget_ = new QWidget(this);
    background_widget_->setObjectName(QStringLiteral("background_widget"));
    background_widget_->setGeometry(0, 0, 780, 318);

    proc_progress_ = new QProgressBar(background_widget_);
    proc_progress_->setObjectName(QStringLiteral("proc_progress"));
    proc_progress_->setGeometry(14, 240, 752, 4);
    proc_progress_->setTextVisible(false);
    proc_progress_->setRange(0, 100);
    proc_progress_->setValue(60);
    proc_progress_->setStyleSheet(QStringLiteral(
        "QProgressBar::chunk{\n\tbackground-color: qlineargradient(x1: 0, y1:0, x2: 1, y2: 0, stop: 0 #12B7F5, "
        "stop: 1.0 #78FFD7);\n}"));

    info_label_ = new QLabel(background_widget_);
    info_label_->setObjectName(QStringLiteral("info_label"));
    info_label_->setGeometry(14, 266, 471, 21);
    info_label_->setStyleSheet(QStringLiteral("QLabel{\n\tfont-size: 16px;\n}"));
    info_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    info_label_->setText(QStringLiteral("自动升级进行中"));

    title_label_ = new QLabel(background_widget_);
    title_label_->setObjectName(QStringLiteral("title_label"));
    title_label_->setGeometry(14, 14, 421, 31);
    QFont title_font = title_label_->font();
    title_font.setFamily(QStringLiteral("Microsoft YaHei"));
    title_label_->setFont(title_font);
    title_label_->setText(QStringLiteral("安装包更新"));
    // The window's texts are fixed; the updater's own version shows on the title.
    title_label_->setToolTip(QStringLiteral("更新器版本 %1").arg(KitVersion()));

    close_btn_ = new QPushButton(background_widget_);
    close_btn_->setObjectName(QStringLiteral("close_btn"));
    close_btn_->setGeometry(742, 14, 32, 32);
    close_btn_->setEnabled(true);
    close_btn_->setCursor(Qt::ArrowCursor);

    proc_label_ = new QLabel(background_widget_);
    proc_label_->setObjectName(QStringLiteral("proc_label"));
    proc_label_->setGeometry(14, 190, 91, 42);
    proc_label_->setStyleSheet(
        QStringLiteral("QLabel{\n\tfont-size: 32px;\n\tfont-weight: bold;\n\tcolor: #12B7F5;\n}"));
    proc_label_->setText(QStringLiteral("100%"));

    widget_ = new QWidget(background_widget_);
    widget_->setObjectName(QStringLiteral("widget"));
    widget_->setGeometry(274, 78, 233, 103);
    widget_->setStyleSheet(QStringLiteral("QWidget{\n\timage: url(:/res/logo.png);\n}"));

    cancel_btn_ = new QPushButton(background_widget_);
    cancel_btn_->setObjectName(QStringLiteral("cancel_btn"));
    cancel_btn_->setGeometry(646, 254, 120, 44);
    cancel_btn_->setText(QStringLiteral("取消"));

    // Below the title: the signed version and its signer once checked, or the refusal.
    source_label_ = new QLabel(background_widget_);
    source_label_->setObjectName(QStringLiteral("source_label"));
    source_label_->setGeometry(14, 48, 752, 24);
    source_label_->setWordWrap(false);
    source_label_->setStyleSheet(QStringLiteral("QLabel{font-size: 14px; color: #C8CBE8; background: transparent;}"));
}

void PatcherUI::OnPatchSource(QString version, QString signer)
{
    // A single arg() call fills both placeholders in one pass, so a '%' inside the version is not
    // read as a placeholder.
    source_label_->setText(QStringLiteral("正在安装版本 %1，签名者：%2").arg(version, signer));
}

void PatcherUI::OnPatchRefused(QString why)
{
    // Light red on the window's dark background: the one thing on screen that must be read.
    source_label_->setStyleSheet(
        QStringLiteral("QLabel{font-size: 14px; font-weight: bold; color: #FF8A80; background: transparent;}"));
    source_label_->setText(why);
    // With word wrap off, a long reason may not fit the 752-pixel label; the tool tip shows it
    // whole.
    source_label_->setToolTip(why);
}

void PatcherUI::ShowStatusNow()
{
    info_label_->setText(status_text_);
}

void PatcherUI::OnPatchProgress(int value, QString text)
{
    proc_progress_->setValue(value);
    proc_label_->setText(QString::number(value) + QLatin1Char('%'));
    status_text_ = text; // shown with its dots on the next tick
}

void PatcherUI::OnDotTimer()
{
    // The count cycles 1, 2, 3, 0, so the text shows one, two, three, then no dots.
    if (++dot_count_ > 3)
        dot_count_ = 0;
    info_label_->setText(status_text_ + QString(dot_count_, QLatin1Char('.')));
}

void PatcherUI::StartMainProgram(const QString& argument, const QString& fail_text)
{
    const PatchSettings& settings = PatchSettings::Instance();
    // The path is joined without a separator, so local_path must end with one.
    const QString program = settings.local_path + settings.main_exe_name;
    Singleton<LogManager>::Instance(true)->ToFile("PatcherUI::StartMainProgram %s %s", program.toLocal8Bit().constData(),
                                                  argument.toLocal8Bit().constData());
    if (PatcherShell::StartDetached(program, QStringList{argument}, settings.local_path))
        return;
    // Only 0, meaning the button was pressed, hands the program to the desktop's handler.
    if (PatcherShell::Information(fail_text) == 0)
        PatcherShell::OpenLocalFile(program);
}

void PatcherUI::OnPatchResult(bool ok)
{
    if (ended_)
        return;
    ended_ = true;
    // A successful full update has already started the installer, so neither branch runs and the
    // dialog just closes.
    if (ok && !PatchSettings::Instance().full) {
        status_text_ = QStringLiteral("更新成功，正在启动主程序");
        ShowStatusNow();
        dot_count_ = 0;
        proc_progress_->setValue(100);
        StartMainProgram(QStringLiteral("update_ok"), QStringLiteral("无法启动新版本，请手动打开"));
    } else if (!ok) {
        status_text_ = QStringLiteral("更新失败");
        ShowStatusNow();
        // The timer stops on failure, so the status keeps its plain text under the question.
        dot_timer_->stop();
        // 0 means "确定" and starts the old version; any other answer ends with no program started.
        if (PatcherShell::Question(QStringLiteral("更新失败，建议手动安装最新版本，需要启动旧版本码？")) == 0)
            StartMainProgram(QStringLiteral("update_fail"), QStringLiteral("无法启动旧版本，请手动打开"));
    }
    done(0);
}

void PatcherUI::OnStopRequested()
{
    if (ended_)
        return;
    // While the question is open, queued signals from the worker can still be handled; any answer
    // but 0 leaves ended_ unset.
    if (PatcherShell::Question(QStringLiteral("确定要停止更新吗？")) != 0)
        return; // the update goes on
    if (ended_)
        return; // the result arrived while the question was open and has finished the dialog
    ended_ = true;
    status_text_ = QStringLiteral("正在停止");
    ShowStatusNow();
    // requestInterruption only sets a flag. A worker waiting on a PatcherShell box gives up
    // waiting, and the destructor waits for the thread to end.
    patcher_->requestInterruption();
    done(1);
}

void PatcherUI::reject()
{
    // QDialog::reject is never called, so the dialog closes only through done() in OnPatchResult
    // or OnStopRequested.
    OnStopRequested();
}
