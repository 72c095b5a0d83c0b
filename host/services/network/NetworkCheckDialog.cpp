/*
 * Shows the two-network speed check. The constructor lays out a status line, a progress bar, one
 * result label per network and the start and close buttons. Each HandleStart makes a fresh
 * NetworkCheck owned by the dialog, resets the bar and labels, and disables the start button. The
 * check's Progress, NetworkDone and Finished signals then move the bar, fill in each network's
 * label and enable the button again, and Finished is passed on to the host as CheckFinished.
 */
#include "NetworkCheckDialog.h"

#include "NetworkCheck.h"

#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

NetworkCheckDialog::NetworkCheckDialog(QWidget* parent)
    : QDialog(parent)
    , bar_(new QProgressBar(this))
    , status_(new QLabel(this))
    , start_(new QPushButton(QStringLiteral("重新检测"), this))
{
    setObjectName(QStringLiteral("network_check_dialog"));
    setWindowTitle(QStringLiteral("网络检测"));
    bar_->setObjectName(QStringLiteral("speed_progress"));
    bar_->setTextVisible(true);
    status_->setObjectName(QStringLiteral("status_label"));
    start_->setObjectName(QStringLiteral("start_btn"));
    auto* form = new QFormLayout;
    // One label per network, indexed by the Network value, so HandleNetworkDone can reach results_
    // directly with the number the check emits.
    for (int n = 0; n < NetworkCheck::NetworkCount; ++n) {
        results_[n] = new QLabel(QStringLiteral("等待检测"), this);
        results_[n]->setObjectName(n == NetworkCheck::First ? QStringLiteral("first_result") : QStringLiteral("second_result"));
        results_[n]->setMinimumWidth(240);
        form->addRow(NetworkCheck::Name(NetworkCheck::Network(n)) + QStringLiteral("："), results_[n]);
    }
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("close_btn"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(start_, &QPushButton::clicked, this, &NetworkCheckDialog::HandleStart);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(start_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(bar_);
    layout->addLayout(form);
    layout->addLayout(buttons);
    resize(420, sizeHint().height());
}

NetworkCheckDialog::~NetworkCheckDialog() = default;

void NetworkCheckDialog::HandleStart()
{
    // A call while a check runs is ignored; the button is disabled then anyway, so this only
    // matters for calls to the public slot.
    if (check_ && check_->Running())
        return;
    if (check_)
        check_->deleteLater(); // may be the sender of the signal that brought us here
    // A new object for every run, because a NetworkCheck's Start refuses to run a second time.
    check_ = new NetworkCheck(this);
    connect(check_, &NetworkCheck::Progress, this, &NetworkCheckDialog::HandleProgress);
    connect(check_, &NetworkCheck::NetworkDone, this, &NetworkCheckDialog::HandleNetworkDone);
    connect(check_, &NetworkCheck::Finished, this, &NetworkCheckDialog::HandleFinished);
    bar_->setRange(0, check_->Total());
    bar_->setValue(0);
    for (QLabel* label : results_)
        label->setText(QStringLiteral("等待检测"));
    status_->setText(QStringLiteral("正在检测上传速度……"));
    start_->setEnabled(false);
    check_->Start();
}

void NetworkCheckDialog::HandleProgress(int done, int total)
{
    // The range is taken from each signal, so the bar follows whatever total the check reports.
    bar_->setRange(0, total);
    bar_->setValue(done);
}

void NetworkCheckDialog::HandleNetworkDone(int network)
{
    results_[network]->setText(NetworkCheck::Text(check_->ResultOf(NetworkCheck::Network(network))));
}

void NetworkCheckDialog::HandleFinished()
{
    status_->setText(QStringLiteral("检测完成"));
    start_->setEnabled(true);
    emit CheckFinished();
}
