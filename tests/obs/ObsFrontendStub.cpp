/*
 * Fakes OBS's streaming frontend on top of a real libobs. A registered fake stream output and a
 * fake custom service stand in for the network side, and the obs_frontend_* functions at the end
 * forward to the one ObsFrontendStub instance. A test calls StartStreaming, then settles the
 * attempt with Connect, Fail or Drop, each of which runs libobs's begin-capture or signal-stop on
 * a short worker thread. libobs then raises the output's "start" and "stop" signals. HandleStart
 * and HandleStop turn these into frontend events and failure boxes on the stub's thread. The stub
 * needs libobs started first, and only the latest stub and stream are reachable through instance_
 * and g_stream.
 */
#include "ObsFrontendStub.h"

#include <QMessageBox>
#include <QThread>

#include <functional>
#include <string>
#include <thread>

namespace {

/// The stand-in of OBS's rtmp_output: no network, no encoders; each start is a connection attempt
/// that stays under way until the test decides it (ObsFrontendStub::Connect, Fail).
struct FakeStream {
    // The libobs output this fake belongs to, used for the capture and stop calls.
    obs_output_t* output = nullptr;
    // Set by StartStream and cleared once the attempt connects, fails or is stopped; Connect does
    // nothing unless it is set.
    std::atomic<bool> connecting{false};
    // True from a successful Connect until a drop or stop; StopStream uses it to choose between
    // ending the capture and signalling the stop directly.
    std::atomic<bool> connected{false};
};
// The most recently created stream, which Connect, Fail and Drop act on; DestroyStream clears it
// only if it still points at the stream being destroyed.
FakeStream* g_stream = nullptr;

/// What rtmp_output does on its connect and send threads is done here on a thread of its own, so
/// that the output's signals come from outside the GUI thread as in OBS.
void OnOutputThread(const std::function<void()>& work)
{
    // Joining at once makes the call synchronous for the test: the signal handlers have run, and
    // queued their deliveries, by the time Connect, Fail or Drop return.
    std::thread thread(work);
    thread.join();
}

const char* StreamName(void*)
{
    return "Velmar test stream";
}

void* CreateStream(obs_data_t*, obs_output_t* output)
{
    auto* stream = new FakeStream;
    stream->output = output;
    g_stream = stream;
    return stream;
}

void DestroyStream(void* data)
{
    auto* stream = static_cast<FakeStream*>(data);
    if (g_stream == stream)
        g_stream = nullptr;
    delete stream;
}

bool StartStream(void* data)
{
    // Starting only marks an attempt as under way; returning true lets obs_output_start succeed
    // with no connection, and the test settles the attempt later.
    static_cast<FakeStream*>(data)->connecting = true;
    if (ObsFrontendStub* stub = ObsFrontendStub::Instance())
        stub->NoteAttempt();
    return true;
}

void StopStream(void* data, uint64_t)
{
    auto* stream = static_cast<FakeStream*>(data);
    // exchange reads and clears the flag in one step, so a second stop does not end the capture
    // again.
    if (stream->connected.exchange(false)) {
        // rtmp_output's send thread ends and ends the capture, which reports the stop.
        obs_output_t* output = stream->output;
        OnOutputThread([output] { obs_output_end_data_capture(output); });
        return;
    }
    // Not connected (between reconnects, or an attempt given up): rtmp_output reports the stop
    // at once, on the caller's thread.
    stream->connecting = false;
    obs_output_signal_stop(stream->output, OBS_OUTPUT_SUCCESS);
}

/// The stand-in of rtmp-services' "rtmp_custom": server and key from its settings.
struct FakeService {
    std::string server;
    std::string key;
};

const char* ServiceName(void*)
{
    return "Custom";
}

void* CreateService(obs_data_t* settings, obs_service_t*)
{
    // The strings are copied into std::string at creation, so later changes to the settings do not
    // reach this service.
    return new FakeService{obs_data_get_string(settings, "server"), obs_data_get_string(settings, "key")};
}

void DestroyService(void* data)
{
    delete static_cast<FakeService*>(data);
}

const char* ServiceUrl(void* data)
{
    // The pointer stays valid while the service lives.
    return static_cast<FakeService*>(data)->server.c_str();
}

const char* ServiceKey(void* data)
{
    return static_cast<FakeService*>(data)->key.c_str();
}

void RegisterTypes()
{
    // The guard stops a second stub in the same run from registering the same ids again.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // Zero-initialised, so every callback not set here stays null.
    obs_output_info output = {};
    output.id = "velmar_test_stream";
    output.get_name = StreamName;
    output.create = CreateStream;
    output.destroy = DestroyStream;
    output.start = StartStream;
    output.stop = StopStream;
    obs_register_output(&output);
    obs_service_info service = {};
    service.id = "rtmp_custom";
    service.get_name = ServiceName;
    service.create = CreateService;
    service.destroy = DestroyService;
    service.get_url = ServiceUrl;
    service.get_key = ServiceKey;
    obs_register_service(&service);
}

/// Qt's automatic connection, as OBS's QMetaObject::invokeMethod calls make it: at once on the
/// object's thread, queued from any other.
void Deliver(QObject* to, std::function<void()> call)
{
    // The check is against the target object's thread, not a fixed GUI thread.
    if (QThread::currentThread() == to->thread())
        call();
    else
        QMetaObject::invokeMethod(to, std::move(call), Qt::QueuedConnection);
}

} // namespace

// Set by the constructor and cleared by the destructor; while it is null, the obs_frontend_*
// functions return null or false or do nothing.
ObsFrontendStub* ObsFrontendStub::instance_ = nullptr;

ObsFrontendStub::ObsFrontendStub(QObject* parent)
    : QObject(parent)
{
    RegisterTypes();
    instance_ = this;
    main_.resize(800, 600);
    // Shown because StreamingStop opens a failure box only while the main window is visible.
    main_.show();
    output_ = obs_output_create("velmar_test_stream", "simple_stream", nullptr, nullptr);
    signal_handler_t* handler = obs_output_get_signal_handler(output_);
    // Connected right after creation, so no start or stop of this output goes unseen.
    signal_handler_connect(handler, "start", &ObsFrontendStub::HandleStart, this);
    signal_handler_connect(handler, "stop", &ObsFrontendStub::HandleStop, this);
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "server", "rtmp://streamer.example/app");
    obs_data_set_string(settings, "key", "own-key");
    service_ = obs_service_create("rtmp_custom", "own service", settings, nullptr);
    // Our reference to the settings is dropped once the service has been made from them.
    obs_data_release(settings);
}

ObsFrontendStub::~ObsFrontendStub()
{
    if (obs_output_active(output_))
        obs_output_force_stop(output_);
    signal_handler_t* handler = obs_output_get_signal_handler(output_);
    // Disconnected before the release, so libobs no longer calls into this object once it is gone.
    signal_handler_disconnect(handler, "start", &ObsFrontendStub::HandleStart, this);
    signal_handler_disconnect(handler, "stop", &ObsFrontendStub::HandleStop, this);
    obs_output_release(output_);
    obs_service_release(service_);
    instance_ = nullptr;
}

QString ObsFrontendStub::ServiceKey() const
{
    // An empty string if no service could be made.
    return service_ ? QString::fromUtf8(obs_service_get_key(service_)) : QString();
}

int ObsFrontendStub::BoxesOpen() const
{
    int open = 0;
    // A box deleted on close (WA_DeleteOnClose) leaves a null QPointer and counts as zero, as does
    // a hidden box, so nothing has to be removed from the list.
    for (const QPointer<QMessageBox>& box : boxes_)
        open += box && box->isVisible() ? 1 : 0;
    return open;
}

void ObsFrontendStub::CloseBoxes()
{
    // Closing deletes each box through WA_DeleteOnClose, which nulls its pointer in boxes_.
    for (const QPointer<QMessageBox>& box : boxes_) {
        if (box)
            box->close();
    }
}

void ObsFrontendStub::NoteAttempt()
{
    // attempts_ is atomic because this runs on whatever thread starts the output.
    ++attempts_;
    // Queued even when called on the stub's own thread, so AttemptMade reaches listeners only
    // after the start call has returned.
    QMetaObject::invokeMethod(
        this, [this] { emit AttemptMade(); }, Qt::QueuedConnection);
}

void ObsFrontendStub::Connect()
{
    FakeStream* stream = g_stream;
    OnOutputThread([stream] {
        // Only an attempt still under way can connect, and exchange clears it, so a second Connect
        // for the same attempt does nothing.
        if (!stream->connecting.exchange(false))
            return;
        stream->connected = true;
        // Beginning the data capture is what makes libobs raise the output's "start" signal.
        obs_output_begin_data_capture(stream->output, 0);
    });
}

void ObsFrontendStub::Fail(int code)
{
    FakeStream* stream = g_stream;
    OnOutputThread([stream, code] {
        stream->connecting = false;
        // A code other than OBS_OUTPUT_SUCCESS makes StreamingStop open the "Failed to connect"
        // box; OBS_OUTPUT_SUCCESS sends the event without a box.
        obs_output_signal_stop(stream->output, code);
    });
}

void ObsFrontendStub::Drop()
{
    FakeStream* stream = g_stream;
    OnOutputThread([stream] {
        stream->connected = false;
        // OBS_OUTPUT_DISCONNECTED is not OBS_OUTPUT_SUCCESS, so StreamingStop opens a box, as it
        // does for a failed attempt.
        obs_output_signal_stop(stream->output, OBS_OUTPUT_DISCONNECTED);
    });
}

void ObsFrontendStub::StartStreaming()
{
    // OBSBasic::StartStreaming: nothing while the output is active (connecting does not count).
    if (obs_output_active(output_))
        return;
    // Recorded before the start, so a start that cannot begin still shows in StartedKeys.
    started_keys_ << ServiceKey();
    // The current service is attached at each start, so a SetService between starts takes effect
    // at the next one.
    obs_output_set_service(output_, service_);
    Emit(OBS_FRONTEND_EVENT_STREAMING_STARTING);
    obs_output_set_reconnect_settings(output_, 0, 2); // the profile's "Reconnect=false"
    if (!obs_output_start(output_))
        OpenBox(QStringLiteral("Failed to start streaming"));
}

void ObsFrontendStub::StopStreaming()
{
    // OBSBasic::StopStreaming: only an active output is stopped.
    if (obs_output_active(output_))
        obs_output_stop(output_);
}

void ObsFrontendStub::AddCallback(obs_frontend_event_cb callback, void* data)
{
    // Duplicates are kept: each copy gets every event, and RemoveCallback removes one copy per
    // call.
    callbacks_.emplace_back(callback, data);
}

void ObsFrontendStub::RemoveCallback(obs_frontend_event_cb callback, void* data)
{
    for (auto it = callbacks_.begin(); it != callbacks_.end(); ++it) {
        // Only the first matching pair is erased.
        if (it->first == callback && it->second == data) {
            callbacks_.erase(it);
            return;
        }
    }
}

void ObsFrontendStub::SetService(obs_service_t* service)
{
    // Ignoring the service already held also keeps the release below from dropping its only
    // reference.
    if (!service || service == service_)
        return;
    obs_service_t* old = service_;
    // The new reference is taken before the old one is released.
    service_ = obs_service_get_ref(service);
    obs_service_release(old);
}

void ObsFrontendStub::HandleStart(void* self, calldata_t*)
{
    auto* stub = static_cast<ObsFrontendStub*>(self);
    // Set at once on the signalling thread, so StreamingActive turns true before the queued
    // StreamingStart runs.
    stub->streaming_active_ = true;
    Deliver(stub, [stub] { stub->StreamingStart(); });
}

void ObsFrontendStub::HandleStop(void* self, calldata_t* data)
{
    auto* stub = static_cast<ObsFrontendStub*>(self);
    // libobs passes the stop reason as the signal's "code" integer.
    const int code = int(calldata_int(data, "code"));
    stub->streaming_active_ = false;
    Deliver(stub, [stub, code] { stub->StreamingStop(code); });
}

void ObsFrontendStub::StreamingStart()
{
    Emit(OBS_FRONTEND_EVENT_STREAMING_STARTED);
}

void ObsFrontendStub::StreamingStop(int code)
{
    // OBSBasic::StreamingStop: the event first, then the box.
    Emit(OBS_FRONTEND_EVENT_STREAMING_STOPPED);
    // A stop with OBS_OUTPUT_SUCCESS sends STREAMING_STOPPED without a box; any other code, such
    // as a drop's OBS_OUTPUT_DISCONNECTED, also opens one.
    if (code != OBS_OUTPUT_SUCCESS && main_.isVisible())
        OpenBox(QStringLiteral("Failed to connect"));
}

void ObsFrontendStub::Emit(obs_frontend_event event)
{
    // Callbacks added during the loop first see the next event.
    const auto callbacks = callbacks_; // a callback may remove itself
    for (const auto& callback : callbacks)
        callback.first(event, callback.second);
}

void ObsFrontendStub::OpenBox(const QString& title)
{
    auto* box =
        new QMessageBox(QMessageBox::Information, title, QStringLiteral("The stream failed."), QMessageBox::Ok, &main_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so boxes pile up on the main window without a nested event loop.
    box->open();
    ++boxes_opened_;
    // Held as QPointer, so the list grows with every box but no entry is left dangling.
    boxes_ << box;
}

// The frontend API of OBS, as far as the dock's output calls it.

void* obs_frontend_get_main_window(void)
{
    ObsFrontendStub* stub = ObsFrontendStub::Instance();
    // The main window as a void*, the type the frontend API returns.
    return stub ? stub->MainWindow() : nullptr;
}

void obs_frontend_add_event_callback(obs_frontend_event_cb callback, void* private_data)
{
    if (ObsFrontendStub* stub = ObsFrontendStub::Instance())
        stub->AddCallback(callback, private_data);
}

void obs_frontend_remove_event_callback(obs_frontend_event_cb callback, void* private_data)
{
    if (ObsFrontendStub* stub = ObsFrontendStub::Instance())
        stub->RemoveCallback(callback, private_data);
}

void obs_frontend_streaming_start(void)
{
    if (ObsFrontendStub* stub = ObsFrontendStub::Instance())
        stub->StartStreaming();
}

void obs_frontend_streaming_stop(void)
{
    if (ObsFrontendStub* stub = ObsFrontendStub::Instance())
        stub->StopStreaming();
}

bool obs_frontend_streaming_active(void)
{
    ObsFrontendStub* stub = ObsFrontendStub::Instance();
    return stub && stub->StreamingActive();
}

obs_output_t* obs_frontend_get_streaming_output(void)
{
    ObsFrontendStub* stub = ObsFrontendStub::Instance();
    // The caller gets its own reference to the output and must release it.
    return stub ? obs_output_get_ref(stub->Output()) : nullptr;
}

obs_service_t* obs_frontend_get_streaming_service(void)
{
    ObsFrontendStub* stub = ObsFrontendStub::Instance();
    // Unlike the output, the service is returned without an added reference.
    return stub ? stub->Service() : nullptr;
}

void obs_frontend_set_streaming_service(obs_service_t* service)
{
    if (ObsFrontendStub* stub = ObsFrontendStub::Instance())
        stub->SetService(service);
}
