#pragma once
// `perf record --control fifo:CTL,ACK --delay=-1` driven from the benchmark, so that a profile
// covers the measured phases only.

#include <QString>
#include <QStringList>

#include <cstdio>

/// Drives `perf record --control`: "enable"/"disable" around the measured phases, each
/// acknowledged before the phase starts.
class PerfControl {
public:
    explicit PerfControl(const QString& fifoPair)
    {
        const QStringList fifos = fifoPair.split(QLatin1Char(','));
        if (fifos.size() != 2)
            return;
        ctl_ = std::fopen(fifos.at(0).toLocal8Bit().constData(), "w");
        ack_ = std::fopen(fifos.at(1).toLocal8Bit().constData(), "r");
    }
    ~PerfControl()
    {
        if (ctl_)
            std::fclose(ctl_);
        if (ack_)
            std::fclose(ack_);
    }
    void Enable() { Send("enable\n"); }
    void Disable() { Send("disable\n"); }

private:
    void Send(const char* command)
    {
        if (!ctl_ || !ack_)
            return;
        std::fputs(command, ctl_);
        std::fflush(ctl_);
        char line[16];
        if (!std::fgets(line, sizeof line, ack_))
            std::fprintf(stderr, "perf control: no acknowledgement\n");
    }
    FILE* ctl_ = nullptr;
    FILE* ack_ = nullptr;
};
