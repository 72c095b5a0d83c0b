#include "LiveOutput.h"

LiveOutput::LiveOutput(QObject* parent)
    : QObject(parent)
{
}

LiveOutput::~LiveOutput() = default;
