#pragma once

#include "OBSApi.h"

#include <QObject>

#include <vector>

class Danmu_ChatMessage;
class Danmu_GiftMessage;

/// The chat reader's scene source (class "Speakchat"): draws nothing; while it exists every chat
/// line and every gift to the streamer's room is queued for speaking. ImageSource first, QObject
/// second. Settings live in its "data" element.
class Speakchat : public ImageSource, public QObject {
public:
    /// `data` is owned by the host and outlives the source.
    explicit Speakchat(XElement* data);
    ~Speakchat() override;

    void Render(const Vect2& pos, const Vect2& size) override;
    Vect2 GetSize() const override;
    void UpdateSettings() override;

    void HandleChatMessage(Danmu_ChatMessage& msg);
    void HandleGiftMessage(Danmu_GiftMessage& msg);

    /// The sinks the host installed for the live sources' sound (APIInterface::GetAudioSink), in
    /// creation order; empty when speech plays to the sound device. Main thread.
    static std::vector<AudioSink*> InstalledSinks();

private:
    XElement* data_;
    int voice_ = 0;
    bool open_ = true;
    int speed_ = 60;
    bool read_manager_ = true;
    bool read_names_ = true;
};
