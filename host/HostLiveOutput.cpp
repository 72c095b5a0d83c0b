#include "HostLiveOutput.h"

#include "HostApp.h"
#include "LiveOutput.h"

namespace {

/// Stands in while this build has no pusher: every start fails and says why, so a show never
/// looks on air when nothing leaves the computer.
class NullLiveOutput : public LiveOutput {
public:
    void Start(const QString&) override
    {
        QMetaObject::invokeMethod(this, [this] { emit Failed(QStringLiteral("这个版本没有推流器"), Fault::Other); },
                                  Qt::QueuedConnection);
    }
    void Stop() override { emit Stopped(); }
    LiveOutputStats Stats() const override { return {}; }
};

} // namespace

std::unique_ptr<LiveOutput> CreateHostLiveOutput(HostApp& app)
{
    Q_UNUSED(app)
    return std::make_unique<NullLiveOutput>();
}
