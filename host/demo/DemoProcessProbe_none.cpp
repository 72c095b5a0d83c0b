#include "DemoProcessProbe.h"

// No process information on this platform: the soak section reports its figures as unknown.
namespace DemoProcessProbe {

Usage Read(qint64)
{
    return Usage();
}

ThreadTimes MainThreadTimes(qint64)
{
    return ThreadTimes();
}

int OpenFiles(qint64)
{
    return -1;
}

int Threads(qint64)
{
    return -1;
}

double LoadAverage()
{
    return -1;
}

int Processors()
{
    return 0;
}

bool Runs(qint64, const QString&)
{
    return false;
}

bool RequestChatCrash(qint64)
{
    return false;
}

} // namespace DemoProcessProbe
