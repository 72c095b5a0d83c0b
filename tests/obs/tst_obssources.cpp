// The overlay plug-ins as OBS sources: velmar-obs loaded into a private libobs from the build tree,
// each source type as OBS lists it, a vote driven by chat drawn into OBS's program picture, the
// settings element kept through OBS's save and load, no pictures handed over while nothing changes,
// speech in OBS's mix, and the phone's sound in OBS's mix from one phone session to the next.
#include "Alloc.h"
#include "ChatRig.h"
#include "ObsTestRig.h"
#include "PelicastSettings.h"
#include "PhonePush.h"
#include "RtmpHandler.h"
#include "SignalWaits.h"
#include "TestEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMutex>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <atomic>
#include <cmath>

#include <dlfcn.h>
#include <cstdlib>
#include <map>
#include <vector>

using namespace ObsTest;

namespace {

QJsonObject Element(const QString& className, const QJsonObject& data = {}, const QJsonObject& values = {})
{
    return SavedElement(className, data, values);
}

bool Near(QRgb p, int r, int g, int b, int tolerance)
{
    return qAbs(qRed(p) - r) <= tolerance && qAbs(qGreen(p) - g) <= tolerance && qAbs(qBlue(p) - b) <= tolerance;
}

QString Describe(QRgb p)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p));
}

/// What an audio capture callback saw of a source's sound in OBS's mix.
struct HeardSound {
    std::atomic<qint64> frames{0};
    std::atomic<int> peak_permille{0}; ///< loudest sample, 1000 = full scale

    static void Capture(void* param, obs_source_t*, const audio_data* audio, bool muted)
    {
        auto* heard = static_cast<HeardSound*>(param);
        if (muted || !audio->data[0])
            return;
        heard->frames += audio->frames;
        const auto* samples = reinterpret_cast<const float*>(audio->data[0]); // OBS mixes planar float
        int peak = heard->peak_permille.load();
        for (uint32_t i = 0; i < audio->frames; ++i)
            peak = std::max(peak, int(std::fabs(samples[i]) * 1000.0f));
        heard->peak_permille = peak;
    }
};

/// The host's heap handing a freed block straight back to the next request of its size, as malloc
/// often does: a source made right after another's deletion lies at the very same address.
/// Installed as MainAllocator while it lives.
class RecyclingHeap : public Alloc {
public:
    RecyclingHeap()
        : previous_(MainAllocator)
    {
        MainAllocator = this;
    }
    ~RecyclingHeap() override
    {
        MainAllocator = previous_; // blocks still out are malloc's: the previous heap frees them
        for (const Block& block : free_)
            std::free(block.address);
    }
    void* Allocate(size_t size) override
    {
        QMutexLocker lock(&lock_);
        for (auto it = free_.rbegin(); it != free_.rend(); ++it) {
            if (it->size == size) {
                void* address = it->address;
                free_.erase(std::next(it).base());
                out_[address] = size;
                ++reused_;
                return address;
            }
        }
        void* address = std::malloc(size ? size : 1);
        if (address)
            out_[address] = size;
        return address;
    }
    void Free(void* address) override
    {
        if (!address)
            return;
        QMutexLocker lock(&lock_);
        const auto it = out_.find(address);
        if (it == out_.end()) {
            previous_->Free(address); // handed out before this heap was installed
            return;
        }
        free_.push_back({address, it->second});
        out_.erase(it);
    }
    /// Blocks handed out again at the address of a freed one.
    int Reused() const
    {
        QMutexLocker lock(&lock_);
        return reused_;
    }

private:
    struct Block {
        void* address;
        size_t size;
    };
    Alloc* previous_;
    mutable QMutex lock_;
    std::map<void*, size_t> out_;
    std::vector<Block> free_;
    int reused_ = 0;
};

/// The phone receiver the plug-in drives: the singleton as the plug-in library holds it. A test
/// program exports no symbols, so its own Singleton<RtmpHandler> would be another, empty one.
RtmpHandler* PhoneReceiver()
{
    const QString plugin = QFileInfo(QString::fromLocal8Bit(qgetenv("VELMAR_OBS_MODULE"))).absolutePath()
                           + QStringLiteral("/../plugins/Phonecast.so");
    void* library = dlopen(QFile::encodeName(plugin).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    // Singleton<RtmpHandler>::m_pInstance
    auto** instance = static_cast<RtmpHandler**>(dlsym(library, "_ZN9SingletonI11RtmpHandlerE11m_pInstanceE"));
    RtmpHandler* receiver = instance ? *instance : nullptr;
    dlclose(library);
    return receiver;
}

} // namespace

class TestObsSources : public QObject {
    Q_OBJECT
private:
    ObsRig obs_;
    std::unique_ptr<VelmarTest::ChatRig> chat_;

    /// Adds `source` to the program scene at (x, y), scale 1.
    void Show(obs_source_t* source, float x = 0, float y = 0)
    {
        obs_sceneitem_t* item = obs_scene_add(obs_.Scene(), source);
        const vec2 pos{{{x, y}}};
        obs_sceneitem_set_pos(item, &pos);
    }

    /// Removes every item from the program scene.
    void ClearScene()
    {
        obs_scene_enum_items(
            obs_.Scene(),
            [](obs_scene_t*, obs_sceneitem_t* item, void*) {
                obs_sceneitem_remove(item);
                return true;
            },
            nullptr);
    }

    /// A source of `id` restored from `element`, once the plug-in's source exists.
    obs_source_t* Restore(const char* id, const QString& name, const QJsonObject& element)
    {
        obs_data_t* settings = SettingsWithElement(element);
        obs_source_t* source = obs_source_create(id, name.toUtf8().constData(), settings, nullptr);
        obs_data_release(settings);
        if (source && !WaitUntil([source]() { return ObsRig::Figures(source).attached; }))
            qWarning() << "the plug-in's source of" << id << "was not made";
        return source;
    }

    /// Waits until OBS's own tables no longer hold the source named `name`.
    void RemoveAndWait(SourceRef& ref)
    {
        obs_source_t* source = ref.source;
        obs_source_remove(source);
        ref.Reset();
        obs_wait_for_destroy_queue();
        QCoreApplication::sendPostedEvents();
    }

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        // The phone's receiver on loopback, on a port of its choosing.
        PelicastSettings::StoreListenAddress(QStringLiteral("127.0.0.1"), 0);
        QString error;
        QVERIFY2(obs_.Start(&error), qPrintable(error));
        chat_ = std::make_unique<VelmarTest::ChatRig>();
        QVERIFY(chat_->Start());
    }

    void cleanup()
    {
        VelmarTest::CancelPendingAnswers();
        ClearScene();
    }

    void cleanupTestCase()
    {
        ClearScene();
        obs_.Stop();
        chat_.reset();
    }

    void everyClassIsAnObsSourceType_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<uint>("flags");
        const uint picture = OBS_SOURCE_ASYNC_VIDEO | OBS_SOURCE_DO_NOT_DUPLICATE;
        const uint sound = OBS_SOURCE_AUDIO | OBS_SOURCE_DO_NOT_DUPLICATE;
        // clang-format off
        QTest::newRow("vote") << "velmar_Pollmark" << "弹幕投票" << picture;
        QTest::newRow("gift thanks") << "velmar_ThankeryPlugin" << "礼物答谢" << picture;
        QTest::newRow("room manager") << "velmar_RoomwardenPlugin" << "房管助手" << picture;
        QTest::newRow("song title") << "velmar_Tunebar" << "歌名显示" << picture;
        QTest::newRow("speech: sound only") << "velmar_Speakchat" << "语音弹幕" << sound;
        QTest::newRow("phone: picture and sound") << "velmar_Phonecast" << "手机投屏插件" << (picture | OBS_SOURCE_AUDIO);
        // clang-format on
    }

    void everyClassIsAnObsSourceType()
    {
        QFETCH(QString, id);
        QFETCH(QString, displayName);
        QFETCH(uint, flags);
        const QByteArray utf8 = id.toUtf8();
        QCOMPARE(QString::fromUtf8(obs_source_get_display_name(utf8.constData())), displayName);
        QCOMPARE(uint(obs_get_source_output_flags(utf8.constData())), flags);
        // Each one's plug-in source is made and, when it draws, drawn by the frame loop.
        // Sized as its dialog would have sized it (an overlay measures its text only when confirmed); rows
        // of 1204 bytes, not a multiple of 16, for the run under glibc's malloc checking.
        const QJsonObject sized{{QStringLiteral("cx"), QStringLiteral("301")}, {QStringLiteral("cy"), QStringLiteral("83")}};
        SourceRef source(Restore(utf8.constData(), id, Element(id.mid(int(strlen("velmar_"))), {}, sized)));
        QVERIFY(source);
        QVERIFY(ObsRig::Figures(source).attached);
        if (flags & OBS_SOURCE_ASYNC_VIDEO && id != QLatin1String("velmar_Phonecast"))
            QVERIFY(WaitUntil([&]() { return ObsRig::Figures(source).frames_rendered > 0; }));
        RemoveAndWait(source);
    }

    void voteDrivenByChatShowsItsBarsInObsPicture()
    {
        // A new vote source, as a streamer adds it: made with its defaults, then its properties'
        // button opens the plug-in's dialog, whose confirm starts the vote.
        SourceRef vote(obs_source_create("velmar_Pollmark", "vote", nullptr, nullptr));
        QVERIFY(WaitUntil([&]() { return ObsRig::Figures(vote).attached; }));
        bool confirmed = false;
        VelmarTest::AnswerDialog(QStringLiteral("win_vote_setting"), [&](QDialog* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("title_edit"))->setText(QStringLiteral("这一局玩什么英雄？"));
            dialog->findChild<QLineEdit*>(QStringLiteral("stand_for_1_edit"))->setText(QStringLiteral("无极剑圣"));
            dialog->findChild<QLineEdit*>(QStringLiteral("stand_for_2_edit"))->setText(QStringLiteral("疾风剑豪"));
            dialog->findChild<QPushButton*>(QStringLiteral("ok_btn"))->click();
            confirmed = true;
        });
        QVERIFY(ClickSettings(vote));
        QVERIFY(WaitUntil([&]() { return confirmed; }));
        Show(vote);

        // The item is twice the vote's background (696 x 920, as its dialog saves it) at the origin:
        // bars from x 40, 532 wide, rows 108 apart from y 344; 75 % (leading, orange) and 25 % (blue)
        // over the grey track.
        auto barPixel = [](const QImage& frame, int row, double fraction) {
            return frame.pixel(40 + int(532 * fraction), 344 + 108 * row + 10);
        };
        // First the vote without votes is on OBS's picture: empty tracks.
        QImage frame;
        QVERIFY(WaitUntil([&]() {
            frame = obs_.NextFrame();
            return !frame.isNull() && Near(barPixel(frame, 0, 0.37), 232, 236, 240, 6);
        }));
        QVERIFY(chat_->ChatMany({{"甲", "1"}, {"乙", "1"}, {"丙", "1"}, {"丁", "2"}}));
        const bool shown = WaitUntil(
            [&]() {
                frame = obs_.NextFrame();
                return !frame.isNull() && Near(barPixel(frame, 0, 0.37), 240, 128, 40, 6)
                    && Near(barPixel(frame, 1, 0.12), 46, 158, 202, 6);
            },
            20000);
        QVERIFY(!frame.isNull());
        frame.save(QStringLiteral("obs_vote_frame.png"));
        QVERIFY2(shown, qPrintable(Describe(barPixel(frame, 0, 0.37)) + QLatin1Char(' ')
                                   + Describe(barPixel(frame, 1, 0.12))));
        QVERIFY2(Near(barPixel(frame, 0, 0.78), 232, 236, 240, 6), qPrintable(Describe(barPixel(frame, 0, 0.78))));
        QVERIFY2(Near(barPixel(frame, 1, 0.28), 232, 236, 240, 6), qPrintable(Describe(barPixel(frame, 1, 0.28))));
        RemoveAndWait(vote);
    }

    void settingsSurviveSaveAndLoad()
    {
        // Added as a streamer adds it, and set up through the plug-in's dialog.
        SourceRef speech(obs_source_create("velmar_Speakchat", "speech", nullptr, nullptr));
        QVERIFY(WaitUntil([&]() { return ObsRig::Figures(speech).attached; }));
        bool confirmed = false;
        VelmarTest::AnswerDialog(QStringLiteral("win_tts_setting"), [&](QDialog* dialog) {
            dialog->findChild<QComboBox*>(QStringLiteral("sounder_combo"))->setCurrentIndex(4);
            dialog->findChild<QSlider*>(QStringLiteral("speed_slider"))->setValue(37);
            dialog->findChild<QCheckBox*>(QStringLiteral("read_sender_check"))->setChecked(false);
            dialog->findChild<QPushButton*>(QStringLiteral("ok_btn"))->click();
            confirmed = true;
        });
        QVERIFY(ClickSettings(speech));
        QVERIFY(WaitUntil([&]() { return confirmed; }));
        obs_data_t* saved = obs_save_source(speech);
        QVERIFY(saved);
        RemoveAndWait(speech);

        // Loaded again as a scene collection is: no dialog, the settings as they were confirmed.
        VelmarTest::WindowAnswerer noDialog(QStringLiteral("win_tts_setting"), [](QWidget* w) { w->close(); }, 60000);
        SourceRef loaded(obs_load_source(saved));
        obs_data_release(saved);
        QVERIFY(loaded);
        QVERIFY(WaitUntil([&]() { return ObsRig::Figures(loaded).attached; }));
        QVERIFY(!noDialog.Answered());

        int voice = -1, speed = -1;
        bool readSender = true;
        VelmarTest::AnswerDialog(QStringLiteral("win_tts_setting"), [&](QDialog* dialog) {
            voice = dialog->findChild<QComboBox*>(QStringLiteral("sounder_combo"))->currentIndex();
            speed = dialog->findChild<QSlider*>(QStringLiteral("speed_slider"))->value();
            readSender = dialog->findChild<QCheckBox*>(QStringLiteral("read_sender_check"))->isChecked();
        });
        // The properties' button opens the plug-in's own dialog.
        obs_properties_t* props = obs_source_properties(loaded);
        obs_property_t* button = obs_properties_get(props, "velmar_settings");
        QVERIFY(button);
        QCOMPARE(QString::fromUtf8(obs_property_description(button)), QStringLiteral("设置…"));
        obs_property_button_clicked(button, loaded);
        obs_properties_destroy(props);
        QVERIFY(WaitUntil([&]() { return speed != -1; }));
        QCOMPARE(voice, 4);
        QCOMPARE(speed, 37);
        QCOMPARE(readSender, false);
        RemoveAndWait(loaded);
    }

    void settingsFromObsAfterAnEdit_data()
    {
        QTest::addColumn<bool>("fromElsewhere");
        QTest::addColumn<int>("expectedSpeed");
        // OBS's properties window puts back the settings it held when it opened (its cancel): the
        // plug-in dialog's edit made meanwhile stays.
        QTest::newRow("the element OBS held before the edit") << false << 37;
        // Another program sets the source's settings: they are the source's settings now.
        QTest::newRow("an element from elsewhere") << true << 88;
    }

    void settingsFromObsAfterAnEdit()
    {
        QFETCH(bool, fromElsewhere);
        QFETCH(int, expectedSpeed);
        const QJsonObject speed60{{QStringLiteral("tts_speed"), QStringLiteral("60")}};
        SourceRef speech(Restore("velmar_Speakchat", QStringLiteral("speech"), Element("Speakchat", speed60)));
        QVERIFY(ObsRig::Figures(speech).attached);
        obs_data_t* current = obs_source_get_settings(speech);
        obs_data_t* before = obs_data_create(); // what a properties window keeps when it opens
        obs_data_apply(before, current);
        obs_data_release(current);

        auto openSettings = [&]() {
            obs_properties_t* props = obs_source_properties(speech);
            obs_property_button_clicked(obs_properties_get(props, "velmar_settings"), speech);
            obs_properties_destroy(props);
        };
        bool edited = false;
        VelmarTest::AnswerDialog(QStringLiteral("win_tts_setting"), [&](QDialog* dialog) {
            dialog->findChild<QSlider*>(QStringLiteral("speed_slider"))->setValue(37);
            dialog->findChild<QPushButton*>(QStringLiteral("ok_btn"))->click();
            edited = true;
        });
        openSettings();
        QVERIFY(WaitUntil([&]() { return edited; }));

        if (fromElsewhere) {
            const QJsonObject speed88{{QStringLiteral("tts_speed"), QStringLiteral("88")}};
            obs_data_set_string(before, "velmar_element",
                QJsonDocument(Element("Speakchat", speed88)).toJson(QJsonDocument::Compact).constData());
        }
        obs_source_update(speech, before);
        obs_data_release(before);

        int speed = -1;
        VelmarTest::AnswerDialog(QStringLiteral("win_tts_setting"), [&](QDialog* dialog) {
            speed = dialog->findChild<QSlider*>(QStringLiteral("speed_slider"))->value();
        });
        openSettings(); // posted after the update's work, so it sees its outcome
        QVERIFY(WaitUntil([&]() { return speed != -1; }));
        QCOMPARE(speed, expectedSpeed);
        RemoveAndWait(speech);
    }

    void unchangedPictureIsHandedOverOnce_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("gift thanks, no gift yet") << "velmar_ThankeryPlugin";
        QTest::newRow("room manager") << "velmar_RoomwardenPlugin";
    }

    void unchangedPictureIsHandedOverOnce()
    {
        QFETCH(QString, id);
        const QJsonObject sized{{QStringLiteral("cx"), QStringLiteral("301")}, {QStringLiteral("cy"), QStringLiteral("83")}};
        SourceRef source(Restore(id.toUtf8().constData(), id, Element(id.mid(7), {}, sized)));
        QVERIFY(ObsRig::Figures(source).attached);
        Show(source);
        QVERIFY(WaitUntil([&]() { return ObsRig::Figures(source).frames_output >= 1; }));
        // Sixty more passes of the frame loop draw the same picture: none of them is handed to OBS.
        const SourceFigures before = ObsRig::Figures(source);
        QVERIFY(WaitUntil([&]() { return ObsRig::Figures(source).frames_rendered >= before.frames_rendered + 60; }));
        const SourceFigures after = ObsRig::Figures(source);
        QCOMPARE(after.frames_output, before.frames_output);
        RemoveAndWait(source);
    }

    // The element is named after the OBS source, also after the streamer renamed it; two sources
    // renamed alike keep names of their own.
    void renamingTheSourceRenamesItsElement()
    {
        const QJsonObject sized{{QStringLiteral("cx"), QStringLiteral("301")}, {QStringLiteral("cy"), QStringLiteral("83")}};
        SourceRef thanks(Restore("velmar_ThankeryPlugin", QStringLiteral("答谢"), Element(QStringLiteral("ThankeryPlugin"), {}, sized)));
        SourceRef warden(Restore("velmar_RoomwardenPlugin", QStringLiteral("房管"), Element(QStringLiteral("RoomwardenPlugin"), {}, sized)));
        QVERIFY(thanks && warden);
        const auto savedName = [](obs_source_t* source) {
            obs_data_t* saved = obs_save_source(source);
            obs_data_t* settings = obs_data_get_obj(saved, "settings");
            const QJsonObject element =
                QJsonDocument::fromJson(obs_data_get_string(settings, "velmar_element")).object();
            obs_data_release(settings);
            obs_data_release(saved);
            return element.value(QStringLiteral("name")).toString();
        };
        obs_source_set_name(thanks, "屏幕下方");
        QVERIFY(WaitUntil([&]() { return savedName(thanks) == QStringLiteral("屏幕下方"); }));
        obs_source_set_name(warden, "屏幕下方"); // OBS refuses nothing here: the element's name stays unique
        QVERIFY(WaitUntil([&]() { return savedName(warden) != QStringLiteral("房管"); }));
        QVERIFY(savedName(warden).startsWith(QStringLiteral("屏幕下方")));
        QVERIFY(savedName(warden) != savedName(thanks));
        RemoveAndWait(thanks);
        RemoveAndWait(warden);
    }

    void speechGoesIntoObsMix()
    {
        const QJsonObject data{{QStringLiteral("tts_speed"), QStringLiteral("100")}};
        SourceRef speech(Restore("velmar_Speakchat", QStringLiteral("speech"), Element("Speakchat", data)));
        QVERIFY(ObsRig::Figures(speech).attached);
        Show(speech); // on the program: its sound is in the mix
        HeardSound heard;
        obs_source_add_audio_capture_callback(speech, &HeardSound::Capture, &heard);
        QVERIFY(chat_->Chat(QStringLiteral("甲"), QStringLiteral("你好")));
        // Half a second of the sentence, well above silence.
        const bool spoken = WaitUntil([&]() { return heard.frames.load() >= 24000 && heard.peak_permille > 50; }, 30000);
        obs_source_remove_audio_capture_callback(speech, &HeardSound::Capture, &heard);
        QVERIFY2(spoken, qPrintable(QStringLiteral("%1 frames heard, peak %2/1000, %3 handed over")
                                        .arg(heard.frames.load())
                                        .arg(heard.peak_permille.load())
                                        .arg(ObsRig::Figures(speech).audio_frames)));
        RemoveAndWait(speech);
    }

    // A phone session ended by the streamer stops the receiver, and the phone's source hands itself
    // back to the host's scene, which makes it anew (idle picture, receiver listening again). The
    // next phone's sound goes into OBS's mix as the first one's did, also when the new source lies at
    // the address of the one it replaced.
    void phoneSoundStaysInObsMixAcrossSessions()
    {
        const QString ffmpeg = PhonePush::Program();
        if (ffmpeg.isEmpty())
            QSKIP("the ffmpeg program (Debian ffmpeg) is not installed");
        RecyclingHeap heap;
        SourceRef phone(Restore("velmar_Phonecast", QStringLiteral("phone"), Element("Phonecast")));
        QVERIFY(ObsRig::Figures(phone).attached);
        Show(phone); // on the program: its sound is in the mix
        RtmpHandler* receiver = PhoneReceiver();
        QVERIFY(receiver);
        for (int session = 1; session <= 2; ++session) {
            // Listening: at first for the source just made, then for the one made anew after the
            // first session (at the old one's address).
            QVERIFY2(WaitUntil([&]() { return receiver->GetCurrState() == 5 && (session == 1 || heap.Reused() > 0); },
                               20000),
                     qPrintable(QStringLiteral("session %1: receiver state %2, blocks reused %3; the kit's log:\n%4")
                                    .arg(session).arg(receiver->GetCurrState()).arg(heap.Reused())
                                    .arg(VelmarTest::LogText().right(3000))));
            const qint64 handedBefore = ObsRig::Figures(phone).audio_frames;
            HeardSound heard;
            obs_source_add_audio_capture_callback(phone, &HeardSound::Capture, &heard);
            QProcess push;
            push.setProcessChannelMode(QProcess::ForwardedChannels);
            push.start(ffmpeg, PhonePush::Arguments(QStringLiteral("testsrc2=size=160x284:rate=30"),
                                                    receiver->GetServerUrl(), 3));
            QVERIFY(push.waitForStarted(10000));
            // A second of the tone in OBS's mix, well above silence.
            const bool heardTone = WaitUntil([&]() { return heard.frames.load() >= 48000 && heard.peak_permille > 50; }, 30000);
            QVERIFY(WaitUntil([&]() { return push.state() == QProcess::NotRunning; }, 30000));
            obs_source_remove_audio_capture_callback(phone, &HeardSound::Capture, &heard);
            QVERIFY2(heardTone, qPrintable(QStringLiteral("session %1: %2 frames heard, peak %3/1000, %4 handed over")
                                               .arg(session)
                                               .arg(heard.frames.load())
                                               .arg(heard.peak_permille.load())
                                               .arg(ObsRig::Figures(phone).audio_frames - handedBefore)));
            // The streamer ends the session as the wizard's "停止" does: the receiver stops, and the
            // source hands itself back to the scene.
            receiver->Stop();
        }
        RemoveAndWait(phone);
    }
};

QTEST_MAIN(TestObsSources)
#include "tst_obssources.moc"
