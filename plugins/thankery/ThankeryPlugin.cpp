/*
 * A source that turns every gift sent to its room into a thank-you line and shows the lines
 * through a host-allocated OneTextShow, which reads the look keys under the "thankery_" prefix
 * from the same data element. Gifts go through ThankeryLines::Fill and Add, then Rebuild pushes
 * the joined text into the text source. Tick ages the lines and rebuilds only when one went
 * inactive, then forwards the frame; Preprocess and Render forward as well. UpdateSettings rereads
 * the counts and switches to the template without the exclamation mark, with the scene locked.
 */
#include "ThankeryPlugin.h"

#include "PluginFrame.h"
#include "ThankeryKeys.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"

using namespace ThankeryKeys;

ThankeryPlugin::ThankeryPlugin(XElement* data)
    : QObject(nullptr)
    , data_(data)
{
    // Instance(true) creates the chat system when needed, so the connection is always made.
    connect(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::ReceiveGiftMessage, this,
        &ThankeryPlugin::HandleGift);
    ReadCounts();
    template_ = QString::fromWCharArray(kCreatedTemplate);
    lines_.SetIdleText(QString::fromWCharArray(kIdleText));
    lines_.SetIdleEnabled(true);
    roomId_ = VelmarBaseDataCenter::room_id_;
    // The text source gets the same data element; the Rebuild that follows gives it its first
    // text, the blank lines plus the idle text.
    text_ = PluginFrame::HostNew<OneTextShow>(kPrefix, data_);
    Rebuild();
}

ThankeryPlugin::~ThankeryPlugin()
{
    // Instance(false) does not create the chat system; it is disconnected only if it still exists.
    if (VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(false))
        disconnect(chat, nullptr, this, nullptr);
    PluginFrame::HostDelete(text_);
    text_ = nullptr;
}

void ThankeryPlugin::ReadCounts()
{
    // Without a data element, the defaults of 3 lines and 10000 ms are used.
    lines_.SetMaxLines(data_ ? data_->GetInt(kMaxShowCount, kDefaultMaxShowCount) : kDefaultMaxShowCount);
    lines_.SetShowTime(data_ ? data_->GetInt(kShowTime, kDefaultShowTime) : kDefaultShowTime);
}

void ThankeryPlugin::UpdateSettings()
{
    ReadCounts();
    template_ = QString::fromWCharArray(kTemplate);
    lines_.SetIdleEnabled(true);
    // The text source's settings and text change while the scene is locked, so no frame draws a
    // half-updated source.
    API->LockScene();
    if (text_)
        text_->UpdateSettings();
    Rebuild();
    API->UnlockScene();
}

void ThankeryPlugin::HandleGift(Danmu_GiftMessage& msg)
{
    // A source made before the streamer logged in (a scene loaded at start-up) captured no room:
    // it takes the streamer's room once there is one, instead of never thanking anything.
    if (roomId_ <= 0)
        roomId_ = VelmarBaseDataCenter::room_id_;
    // A gift of another room, or one missing from the room's gift list (id -1), is not thanked.
    if (msg.roomid != roomId_ || msg.gift.id < 0)
        return;
    lines_.Add(ThankeryLines::Fill(template_, msg.nickname, msg.count, msg.gift.name));
    ++thanksShown_;
    Rebuild();
}

void ThankeryPlugin::Rebuild()
{
    const QString text = lines_.Rebuild();
    if (!text_)
        return;
    // The host's "text" key takes a wide string; Preprocess runs right after so the new text is
    // prepared before the next render.
    text_->SetString(L"text", text.toStdWString().c_str());
    text_->Preprocess();
}

QString ThankeryPlugin::Text() const
{
    return text_ ? FromWide(text_->GetString(L"text")) : QString();
}

void ThankeryPlugin::Preprocess()
{
    if (text_)
        text_->Preprocess();
}

void ThankeryPlugin::Tick(float seconds)
{
    if (lines_.Age(seconds))
        Rebuild();
    if (text_)
        text_->Tick(seconds);
}

void ThankeryPlugin::Render(const Vect2& pos, const Vect2& size)
{
    if (text_)
        text_->Render(pos, size);
}

Vect2 ThankeryPlugin::GetSize() const
{
    if (!data_)
        return Vect2(0, 0);
    // Both values are 0 when the keys are unset.
    return Vect2(data_->GetFloat(kBaseSizeCX, 0.0f), data_->GetFloat(kBaseSizeCY, 0.0f));
}
