#pragma once

// OBS's frontend as far as its streaming goes, for tests of the dock's output without the obs
// program: the obs_frontend_* calls the output makes are defined in ObsFrontendStub.cpp (a
// program's own definitions come before those of libobs-frontend-api) and act as OBS 29's main
// window does (OBSBasic::StartStreaming, StopStreaming, StreamingStart, StreamingStop and the
// output handler's signal handlers), on a private libobs with a stand-in stream output whose
// connection the test decides.
//
// As in OBS: a start is ignored while the output is active; the output's "start" and "stop"
// signals reach the window through Qt's automatic connection (queued from the output's threads,
// at once on the GUI thread); STREAMING_STOPPED is sent before the failure box; a stop with an
// error code opens a message box on the main window, and so does an output that cannot start at
// all. OBS runs each box's exec(); here it is opened (open()), which shows the same pile of boxes
// without a nested loop in the test. The profile's reconnect is off, as in the kit's profile.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <obs-frontend-api.h>
#include <obs.h>

#include <atomic>
#include <utility>
#include <vector>

class QMessageBox;

class ObsFrontendStub : public QObject {
    Q_OBJECT
public:
    /// Registers the stand-in output and service types once (libobs must be started), makes the
    /// frontend's stream output and the streamer's own service ("own-key"). One at a time.
    explicit ObsFrontendStub(QObject* parent = nullptr);
    ~ObsFrontendStub() override;

    static ObsFrontendStub* Instance() { return instance_; }

    QWidget* MainWindow() { return &main_; }
    obs_output_t* Output() const { return output_; }

    /// Keys of the services OBS's streaming was started with, in order.
    QStringList StartedKeys() const { return started_keys_; }
    /// Key of the frontend's streaming service now.
    QString ServiceKey() const;
    /// OBS's message boxes opened so far, and open now.
    int BoxesOpened() const { return boxes_opened_; }
    int BoxesOpen() const;
    /// Closes the open boxes as the streamer's OK would.
    void CloseBoxes();

    /// Connection attempts of the output (OBS's starts and its reconnects).
    int Attempts() const { return attempts_.load(); }
    /// Called by the stand-in output, on the thread that starts it, as it begins an attempt.
    void NoteAttempt();
    /// The attempt under way succeeds: the ingest took the publish. From a thread of the output's.
    void Connect();
    /// The attempt under way fails with `code` (OBS_OUTPUT_*).
    void Fail(int code);
    /// The connection drops while live.
    void Drop();

    /// OBS's streaming as the frontend API starts and stops it.
    void StartStreaming();
    void StopStreaming();
    bool StreamingActive() const { return streaming_active_.load(); }

    // The rest of the frontend API.
    void AddCallback(obs_frontend_event_cb callback, void* data);
    void RemoveCallback(obs_frontend_event_cb callback, void* data);
    obs_service_t* Service() const { return service_; }
    void SetService(obs_service_t* service);

signals:
    /// The output began a connection attempt (from its own thread, delivered queued).
    void AttemptMade();

private:
    static void HandleStart(void* self, calldata_t* data);
    static void HandleStop(void* self, calldata_t* data);
    void StreamingStart();
    void StreamingStop(int code);
    void Emit(obs_frontend_event event);
    void OpenBox(const QString& title);

    static ObsFrontendStub* instance_;
    QWidget main_;
    obs_output_t* output_ = nullptr;
    obs_service_t* service_ = nullptr;
    std::vector<std::pair<obs_frontend_event_cb, void*>> callbacks_;
    QStringList started_keys_;
    int boxes_opened_ = 0;
    QList<QPointer<QMessageBox>> boxes_;
    std::atomic<bool> streaming_active_{false};
    std::atomic<int> attempts_{0};
};
