/*
 * Runs one go-live session over a LiveOutput. Start asks the HTTP API for a push address, stores
 * the stream id in the shared data center and hands the address to the output. The output's
 * Connected signal marks the publisher on air and starts a periodic stats report, and its Failed
 * signal reports the reason and falls into Stop. Stop undoes these steps in reverse order and goes
 * back to Idle. Every state change goes through SetState.
 */
#include "LiveSession.h"

#include "JsonReaders.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuAPI.h"
#include "VelmarHttpAPI.h"

LiveSession::LiveSession(LiveOutput* output, void*, QObject* parent)
    : QObject(parent)
    , output_(*output)
{
    // Ten seconds matches the window the output's fps and kbps are averaged over, so each report
    // carries fresh figures.
    report_.setInterval(10000);
    connect(&report_, &QTimer::timeout, this, &LiveSession::Report);
    connect(&output_, &LiveOutput::Connected, this, [this]() {
        VelmarDanmuAPI::Danmu_SendPublisherState(VelmarBaseDataCenter::room_id_, VelmarBaseDataCenter::room_classify_id_,
                                                 VelmarBaseDataCenter::stream_id_, 1);
        report_.start();
        SetState(State::OnAir);
        emit Progress(QStringLiteral("直播中"));
    });
    // Failed goes through Stop, so the platform hears publisher state 0 and the stop call even
    // when the output never connected.
    connect(&output_, &LiveOutput::Failed, this, [this](const QString& reason, LiveOutput::Fault) {
        emit Problem(reason);
        Stop();
    });
}

LiveSession::~LiveSession() = default;

void LiveSession::Start(LiveRoute)
{
    SetState(State::Starting);
    emit Progress(QStringLiteral("正在获取推流地址"));
    const QJsonObject answer = VelmarHttpAPI::Http_StartLive(1);
    const QJsonObject push = answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("push")).toObject();
    // A missing code reads as -1, so a failed call, a non-zero code or an absent push object all
    // end here, without touching the output.
    if (GetJsonInt(answer, QStringLiteral("code"), -1) != 0 || push.isEmpty()) {
        emit Problem(QStringLiteral("平台没有给出推流地址"));
        SetState(State::Idle);
        return;
    }
    VelmarBaseDataCenter::stream_id_ = answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("videoId")).toString();
    SetState(State::Connecting);
    emit Progress(QStringLiteral("正在连接…"));
    // The push address is the url, a slash, then the key: url "a/b" and key "k" give "a/b/k".
    output_.Start(push.value(QStringLiteral("url")).toString() + QLatin1Char('/') + push.value(QStringLiteral("key")).toString());
}

void LiveSession::Stop()
{
    // Makes a second Stop, or a Failed arriving after Stop, do nothing.
    if (state_ == State::Idle)
        return;
    SetState(State::Stopping);
    report_.stop();
    output_.Stop();
    VelmarDanmuAPI::Danmu_SendPublisherState(VelmarBaseDataCenter::room_id_, VelmarBaseDataCenter::room_classify_id_,
                                             VelmarBaseDataCenter::stream_id_, 0);
    VelmarHttpAPI::Http_StopLive();
    SetState(State::Idle);
    emit Progress(QStringLiteral("已停播"));
}

void LiveSession::SetState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit StateChanged(state);
}

void LiveSession::Report()
{
    const LiveOutputStats s = output_.Stats();
    // Every figure is narrowed to int, and the seventh argument is always 0.
    VelmarDanmuAPI::Danmu_PublisherReport(int(s.framesDropped), int(s.bytesSent), s.width, s.height, int(s.kbps),
                                          int(s.fps), 0, int(s.framesSent));
}
