#pragma once

#include <QString>

/// The chat reader's settings of the kit (not of a scene source), under the tool's settings key
/// (VelmarRegedits(VelmarRegedits::kToolName)): the speech library's credential and file, where
/// WAV files go and how many sentences may wait. Each getter falls back to its default when the
/// setting is absent or unusable.
class SpeakchatSettings {
public:
    SpeakchatSettings() = delete;

    static const char kAppIdKey[];      ///< "speakchat/appid": the speech library's application id
    static const char kLibraryKey[];    ///< "speakchat/library": library name or path ("msc")
    static const char kWavFolderKey[];  ///< "speakchat/wav_folder": folder of the WAV files
    static const char kQueueLimitKey[]; ///< "speakchat/queue_limit": sentences that may wait
    static const char kMaxWaitKey[];    ///< "speakchat/max_wait_ms": longest wait of a sentence

    static constexpr int kDefaultQueueLimit = 50;
    static constexpr int kDefaultMaxWaitMs = 10000;

    /// Credential of the speech library; default "3c7e91f0". Never log it.
    static QString AppId();
    /// "msc" by default: libmsc.so / msc.dll found the way the system finds libraries.
    static QString Library();
    /// The working folder (".") by default.
    static QString WavFolder();
    /// 1 or more; 50 by default.
    static int QueueLimit();
    /// Milliseconds a sentence may wait for its turn before it is passed over: a reader that speaks
    /// lines from a minute ago is worse than silence. 0 = never pass over; 10000 by default.
    static int MaxWaitMs();
};
