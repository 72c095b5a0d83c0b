/*
 * Draws the vote as an image source. The source reads its title, four answers and opacity from its
 * data element and pushes them into a VoteRenderer taken from the host allocator. It follows the
 * process-wide VoteHandle through its InfoChange and StateChange signals to refresh the rows and
 * the status text. On each Tick it shows the remaining whole seconds. Destroying the source
 * disconnects it, stops a running vote and hands the renderer back to the host.
 */
#include "Pollmark.h"

#include "PluginFrame.h"
#include "PollmarkKeys.h"
#include "VoteHandle.h"
#include "VoteRenderer.h"

#include <cmath>

Pollmark::Pollmark(XElement* data)
    : QObject(nullptr)
    , data_(data)
{
    renderer_ = PluginFrame::HostNew<VoteRenderer>();
    VoteHandle* handle = VoteHandle::Instance(true);
    connect(handle, &VoteHandle::InfoChange, this, &Pollmark::HandleInfoChange);
    connect(handle, &VoteHandle::StateChange, this, &Pollmark::HandleStateChange);
    UpdateSettings();
    // A source created by a confirmed dialog appears after the vote already started: it shows the
    // running state at once instead of waiting for a state change that already happened.
    if (handle->IsStarted())
        HandleStateChange(true);
}

Pollmark::~Pollmark()
{
    VoteHandle* handle = VoteHandle::Instance(false);
    if (handle) {
        // The source is disconnected before Stop, so the StateChange that stopping emits does not
        // call back into a source that is being destroyed.
        disconnect(handle, nullptr, this, nullptr);
        if (handle->IsStarted())
            handle->Stop();
    }
    PluginFrame::HostDelete(renderer_);
    renderer_ = nullptr;
}

void Pollmark::UpdateSettings()
{
    using namespace PollmarkKeys;
    opacity_ = qBound(0, data_ ? data_->GetInt(kOpacity, kDefaultOpacity) : kDefaultOpacity, 100);
    if (!renderer_)
        return;
    for (int n = 1; n <= 4; ++n) {
        VoteOptionItem& row = renderer_->Row(n);
        row.visible = true;
        row.SetAnswer(data_ ? data_->GetQString(kStandFor[n - 1]) : QString());
    }
    renderer_->SetTitle(data_ ? data_->GetQString(kTitle) : QString());

    const VoteHandle* handle = VoteHandle::Instance(true);
    if (handle->IsStarted()) {
        lastSecond_ = int(std::floor(handle->GetRemaining()));
        UpdateRowsFromHandle();
    } else {
        // Before a vote starts, every row shows zero votes with the handle's voter count as its
        // total, and no row is leading.
        for (int n = 1; n <= 4; ++n)
            renderer_->Row(n).Update(0, handle->GetVoterCount(), false);
    }
}

void Pollmark::UpdateRowsFromHandle()
{
    const VoteHandle* handle = VoteHandle::Instance(true);
    for (int n = 1; n <= 4; ++n) {
        const VoteHandle::AnswerState state = handle->GetAnswerState(n);
        renderer_->Row(n).Update(state.count, state.total, state.leading);
    }
}

void Pollmark::HandleInfoChange()
{
    if (renderer_)
        UpdateRowsFromHandle();
}

void Pollmark::HandleStateChange(bool is_start)
{
    if (!renderer_)
        return;
    if (!is_start) {
        renderer_->SetStatus(QStringLiteral("投票已结束"));
        renderer_->SetSeconds(QStringLiteral("0"));
        return;
    }
    renderer_->SetStatus(QStringLiteral("距投票结束还有"));
    UpdateRowsFromHandle();
}

void Pollmark::Tick(float seconds)
{
    (void)seconds;
    const VoteHandle* handle = VoteHandle::Instance(true);
    if (!renderer_ || !handle->IsStarted())
        return;
    const int whole = int(std::floor(handle->GetRemaining()));
    lastSecond_ = whole;
    renderer_->SetSeconds(QString::number(whole));
}

void Pollmark::Render(const Vect2& pos, const Vect2& size)
{
    if (!renderer_)
        return;
    // The percentage becomes the alpha byte over white. 50 gives 50 * 255 / 100 = 127, so the
    // colour is 0x7FFFFFFF; 100 gives 0xFFFFFFFF.
    const DWORD colour = (DWORD(opacity_ * 255 / 100) << 24) | 0xFFFFFFu;
    renderer_->Render(pos, size, colour);
}

Vect2 Pollmark::GetSize() const
{
    return renderer_ ? renderer_->BackgroundSize() : Vect2();
}
