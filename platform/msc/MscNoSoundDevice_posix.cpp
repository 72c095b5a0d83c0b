// espeak-ng is used here for synthesis only: its samples come back through the synthesis callback
// (AUDIO_OUTPUT_SYNCHRONOUS) and never go to a sound device. Yet espeak-ng 1.51 asks its audio
// library (pcaudiolib) for a device object on every espeak_Initialize, whatever the output mode, and
// pcaudiolib answers by opening a PulseAudio playback stream and closing it again to see whether a
// server is there (and, without one, by trying ALSA, whose default device may be PulseAudio again).
// That connection, made from the speech worker's thread, runs beside the host's own sound code; in
// a host that mixes the speech itself there is nothing to play to at all.
//
// This definition stands in for pcaudiolib's: the library is loaded before its dependencies, so it
// comes first in the lookup scope espeak-ng's references are bound in (a dlopen'ed library and its
// dependencies, breadth first; or the program's, when a program links it). espeak-ng gets no device
// object; the only other pcaudiolib calls it makes in synchronous mode take a null object as
// "nothing to do". Later espeak-ng releases make no device object in this mode at all.
extern "C" __attribute__((visibility("default"))) void* create_audio_device_object(const char* device,
                                                                                   const char* application,
                                                                                   const char* description)
{
    (void)device;
    (void)application;
    (void)description;
    return nullptr;
}
