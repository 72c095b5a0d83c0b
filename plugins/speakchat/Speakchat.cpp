/*
 * A scene source that draws nothing and turns chat and gift events into sentences for the shared
 * speech worker. Each source adds itself to a process-wide list when built and leaves it when
 * destroyed, and InstalledSinks walks that list to gather the host's sinks. Settings are read from
 * the data element when built and on UpdateSettings, and each handler uses the values current when
 * its message arrives.
 */
#include "Speakchat.h"

#include "SpeakchatKeys.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuMessage.h"
#include "VelmarDanmuSystem.h"
#include "VoiceHandle.h"

#include <algorithm>

namespace {

/// The sources alive now (main thread): the speech worker is shared, so a sentence goes to the sink
/// of every source that has one, and each is heard where its host mixes it.
std::vector<Speakchat*>& LiveSources()
{
    // A function-local static shared by every source; it is used only on the main thread, so it
    // has no lock.
    static std::vector<Speakchat*> sources;
    return sources;
}

} // namespace

std::vector<AudioSink*> Speakchat::InstalledSinks()
{
    std::vector<AudioSink*> sinks;
    for (const Speakchat* source : LiveSources()) {
        // Sources without a sink are skipped, so an empty result means the sound goes to the sound
        // device.
        if (AudioSink* sink = API->GetAudioSink(source))
            sinks.push_back(sink);
    }
    return sinks;
}

Speakchat::Speakchat(XElement* data)
    : QObject(nullptr)
    , data_(data)
{
    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
    connect(chat, &VelmarDanmuSystem::ReceiveChatMessage, this, &Speakchat::HandleChatMessage);
    connect(chat, &VelmarDanmuSystem::ReceiveGiftMessage, this, &Speakchat::HandleGiftMessage);
    UpdateSettings();
    // Appended last, so the list keeps creation order.
    LiveSources().push_back(this);
}

Speakchat::~Speakchat()
{
    auto& live = LiveSources();
    // Erase-remove drops every entry equal to this, so a destroyed source is never asked for a
    // sink.
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(false))
        disconnect(chat, nullptr, this, nullptr);
    // Ends the worker (cooperatively) and drops what still waits; the next user starts afresh.
    Singleton<VoiceHandle>::Release();
}

void Speakchat::UpdateSettings()
{
    using namespace SpeakchatKeys;
    // Without a data element the member defaults stay: voice 0, speed 60, both reading flags on.
    if (!data_)
        return;
    voice_ = data_->GetInt(kSounder, kDefaultSounder);
    open_ = data_->GetInt(kOpen, kDefaultOpen) != 0;
    speed_ = data_->GetInt(kSpeed, kDefaultSpeed);
    read_manager_ = data_->GetInt(kReadManager, kDefaultReadManager) != 0;
    read_names_ = data_->GetInt(kReadSender, kDefaultReadSender) != 0;
}

void Speakchat::HandleChatMessage(Danmu_ChatMessage& msg)
{
    // With read_manager_ off, a sender of permission 12 is silent, while one of permission 9 is
    // read.
    if (!read_manager_ && msg.permission >= SpeakchatKeys::kManagerPermission)
        return;
    QString sentence = msg.content;
    // With names on, the sentence is the nickname, then " 说, ", then the content.
    if (read_names_)
        sentence = msg.fromname + QStringLiteral(" 说, ") + msg.content;
    VoiceHandle::Instance(true)->Enqueue(sentence, voice_, speed_);
}

void Speakchat::HandleGiftMessage(Danmu_GiftMessage& msg)
{
    // Only gifts to the streamer's own room with a non-negative gift id are read.
    if (msg.roomid != VelmarBaseDataCenter::room_id_ || msg.gift.id < 0)
        return;
    const QString sentence =
        msg.nickname + QStringLiteral(" 送给你 ") + QString::number(msg.count) + QStringLiteral("个") + msg.gift.name;
    // Tagged Gift so the queue speaks it before chat lines and gives up chat lines first when
    // full.
    VoiceHandle::Instance(true)->Enqueue(sentence, voice_, speed_, SpeechKind::Gift);
}

void Speakchat::Render(const Vect2& pos, const Vect2& size)
{
    (void)pos;
    (void)size;
}

Vect2 Speakchat::GetSize() const
{
    return Vect2(0, 0);
}
