// Platforms without a sound capture of their own: the push carries silence.
#include "AudioCapture.h"

std::unique_ptr<AudioCapture> AudioCapture::Open(const QString&, QString* error)
{
    *error = QStringLiteral("no sound capture on this platform");
    return nullptr;
}
