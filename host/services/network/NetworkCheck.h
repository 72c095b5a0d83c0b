#pragma once

#include <QObject>
#include <QString>

#include <memory>

class Speed_test_thread;

/// The host's "网络检测": runs the two CDN speed tests one after the other (the first network's,
/// then the second's, so neither shares the uplink with the other) and reports the overall
/// progress and each result. Lives on the GUI thread; the tests run on their own threads and their
/// signals arrive here queued. Run once per object.
class NetworkCheck : public QObject {
    Q_OBJECT
public:
    enum Network { First, Second, NetworkCount };

    struct Result {
        bool done = false; ///< the test ended (with a speed or an error)
        bool ok = false;   ///< it ended with a speed
        double mbps = 0;   ///< megabits per second when ok
        QString error;     ///< the test's error text otherwise
    };

    explicit NetworkCheck(QObject* parent = nullptr);
    /// Ends a test still running: its request is dropped, and the thread waited for (a tenth of a
    /// second at most, instead of the rest of the test).
    ~NetworkCheck() override;

    /// Starts the first test; false when it was started before.
    bool Start();
    bool Running() const { return running_; }

    /// progress() signals of both tests together (59).
    int Total() const { return total_; }
    int Done() const { return done_; }
    const Result& ResultOf(Network network) const { return results_[network]; }

    /// The network's name as the host shows it ("线路一", "线路二").
    static QString Name(Network network);
    /// "76.8 Mbps" or the error text.
    static QString Text(const Result& result);

signals:
    void Progress(int done, int total);
    void NetworkDone(int network);
    void Finished();

private:
    void startTest(Network network);
    void HandleEnd(Network network, bool ok);

    std::unique_ptr<Speed_test_thread> tests_[NetworkCount];
    Result results_[NetworkCount];
    int steps_[NetworkCount] = {};
    int total_ = 0;
    int done_ = 0;
    int counted_ = 0; ///< progress counted of the running test
    bool started_ = false;
    bool running_ = false;
};
