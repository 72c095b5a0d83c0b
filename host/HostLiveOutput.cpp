#include "HostLiveOutput.h"

#include "GraphicsSystem.h"
#include "HostApp.h"
#include "LivePusher.h"
#include "LiveSettings.h"
#include "OBSApi.h"

namespace {

/// velmar_host's pusher: each show takes the frame rate and the live settings as they are when it
/// starts (the frame rate is set by HostApp::Init, after the output exists; the settings may change
/// between shows).
class HostPusher : public LivePusher {
public:
    explicit HostPusher(HostApp& app)
        : app_(app)
    {
        // Every composed frame is offered as it is finished: the pusher takes Qt's shared image
        // under a lock and encodes on its own thread, so the frame loop never waits on an encode.
        connect(&app_.Driver(), &FrameDriver::FrameRendered, this, [this](qint64) {
            if (IsLive() && GS)
                PushFrame(GS->GetCanvas());
        });
    }

    void Start(const QString& pushUrl) override
    {
        Options options = CurrentOptions();
        options.fps = app_.Driver().FrameRate();
        options.video_kbps = LiveSettings::VideoKbps();
        options.audio_source = LiveSettings::AudioSource();
        SetOptions(options);
        LivePusher::Start(pushUrl);
    }

private:
    HostApp& app_;
};

} // namespace

std::unique_ptr<LiveOutput> CreateHostLiveOutput(HostApp& app)
{
    return std::make_unique<HostPusher>(app);
}
