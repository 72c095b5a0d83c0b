/*
 * Adapts the RtmpHandler singleton to the MirrorFeed interface, with one adapter per library
 * behind HandlerFeed. Each call looks the singleton up again, so a receiver released by
 * ReleaseHandlerFeed and made anew is still reached, and its ThreadStop is forwarded once per
 * receiver instance.
 */
#include "MirrorFeed.h"

#include "RtmpHandler.h"

namespace {

/// Forwards every call to the receiver singleton, which may have been released and made anew in
/// between (so it is looked up per call, and ThreadStop is reconnected when it changed).
class RtmpHandlerFeed : public MirrorFeed {
public:
    // Looking the receiver up here creates it if needed and connects ThreadStop before anyone
    // connects to the feed.
    RtmpHandlerFeed() { Handler(); }

    void StartServer() override { Handler()->StartServer(); }
    void Stop() override { Handler()->Stop(); }
    int GetCurrState() const override { return Handler()->GetCurrState(); }
    QString GetServerUrl() const override { return Handler()->GetServerUrl(); }
    bool GetDecodedVideoData(s_Data* data) override { return Handler()->GetDecodedVideoData(data); }
    bool GetDecodedAudioData(s_Data* data) override { return Handler()->GetDecodedAudioData(data); }
    int GetAudioSampleRate() const override { return Handler()->GetAudioSampleRate(); }
    int GetAudioChannelCount() const override { return Handler()->GetAudioChannelCount(); }
    int GetAudioSampleSize() const override { return Handler()->GetAudioSampleSize(); }
    int GetUserData() const override { return Handler()->GetUserData(); }
    void SetUserData(int value) override { Handler()->SetUserData(value); }

private:
    RtmpHandler* Handler() const
    {
        RtmpHandler* handler = Singleton<RtmpHandler>::Instance(true);
        // A new receiver instance gets its own connection; comparing with connected_ keeps
        // repeated lookups from connecting twice.
        if (handler != connected_) {
            auto* self = const_cast<RtmpHandlerFeed*>(this);
            QObject::connect(handler, &RtmpHandler::ThreadStop, self, &MirrorFeed::ThreadStop);
            connected_ = handler;
        }
        return handler;
    }

    mutable RtmpHandler* connected_ = nullptr;
};

} // namespace

namespace {
RtmpHandlerFeed* g_feed = nullptr;
}

MirrorFeed* HandlerFeed()
{
    if (!g_feed)
        g_feed = new RtmpHandlerFeed;
    return g_feed;
}

void ReleaseHandlerFeed()
{
    // The adapter goes before the receiver, and a later HandlerFeed() builds a fresh adapter that
    // connects to the next receiver.
    delete g_feed;
    g_feed = nullptr;
    Singleton<RtmpHandler>::Release();
}
