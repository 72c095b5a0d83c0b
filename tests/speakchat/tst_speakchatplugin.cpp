// The chat reader as the host runs it: the built library loaded from bin/plugins/, real chat and
// gift frames from the simulated chat server, the msc library speaking, and the sentences played
// by a real QSoundEffect on a private PulseAudio null sink.
#include "PrivateServer.h"
#include "SpeakchatTestSupport.h"

#include "ChatSimMessages.h"
#include "VelmarBaseDataCenter.h"

#include <QApplication>
#include <QLibrary>
#include <QSoundEffect>
#include <QtTest>

using namespace SpeakchatTest;

namespace {

/// What the reader's monitor reported, in arrival order.
struct Recorder {
    explicit Recorder(QObject* monitor)
        : queued(monitor, SIGNAL(SentenceQueued(QString)))
        , dropped(monitor, SIGNAL(SentencesDropped(int)))
        , started(monitor, SIGNAL(SynthesisStarted(QString)))
        , synthesised(monitor, SIGNAL(SentenceSynthesised(QString, QString, qint64)))
        , failed(monitor, SIGNAL(SentenceFailed(QString)))
        , playing(monitor, SIGNAL(PlaybackStarted(QString, double)))
        , finished(monitor, SIGNAL(PlaybackFinished(QString)))
        , stale(monitor, SIGNAL(SentencesSkippedStale(int)))
    {
    }
    QStringList Queued() const
    {
        QStringList texts;
        for (const QList<QVariant>& args : queued)
            texts << args.at(0).toString();
        return texts;
    }
    static int Sum(const QSignalSpy& spy)
    {
        int total = 0;
        for (const QList<QVariant>& args : spy)
            total += args.at(0).toInt();
        return total;
    }
    int Dropped() const { return Sum(dropped); }
    int Stale() const { return Sum(stale); }
    /// The counts, for failure messages.
    QByteArray Counts() const
    {
        return QStringLiteral("queued %1 dropped %2 stale %8 started %3 synthesised %4 failed %5 playing %6 finished %7")
            .arg(queued.count())
            .arg(Dropped())
            .arg(started.count())
            .arg(synthesised.count())
            .arg(failed.count())
            .arg(playing.count())
            .arg(finished.count())
            .arg(Stale())
            .toUtf8();
    }
    QSignalSpy queued, dropped, started, synthesised, failed, playing, finished, stale;
};

/// The sound effect's playing changes and the worker's taking of sentences, in the order the
/// main thread sees them. Follows the effect of each new worker.
class Timeline : public QObject {
    Q_OBJECT
public:
    explicit Timeline(QObject* monitor)
    {
        connect(monitor, SIGNAL(SynthesisStarted(QString)), this, SLOT(HandleTake()));
        connect(monitor, SIGNAL(SoundEffectChanged()), this, SLOT(HandleEffect()));
        monitor_ = monitor;
        HandleEffect();
    }
    QStringList events;

public slots:
    void HandleTake() { events << QStringLiteral("take"); }
    void HandleEffect()
    {
        auto* effect = qobject_cast<QSoundEffect*>(monitor_->property("soundEffect").value<QObject*>());
        if (!effect || followed_.contains(effect))
            return;
        followed_.insert(effect);
        connect(effect, &QSoundEffect::playingChanged, this, [this, effect]() {
            events << (effect->isPlaying() ? QStringLiteral("play") : QStringLiteral("stop"));
        });
    }

private:
    QObject* monitor_ = nullptr;
    QSet<QSoundEffect*> followed_;
};

/// The sentences the worker took, in order, as the main thread receives them (queued from the
/// worker's thread).
class Taken : public QObject {
    Q_OBJECT
public:
    explicit Taken(QObject* monitor)
    {
        connect(monitor, SIGNAL(SynthesisStarted(QString)), this, SLOT(Handle(QString)));
    }
    QStringList texts;

public slots:
    void Handle(const QString& text) { texts << text; }
};

/// The gate of the stand-in speech library (GatedSpeech.cpp), closed while this lives: the
/// sentence the worker is synthesising stays there until Open.
class GateClosed {
public:
    explicit GateClosed(QLibrary& library)
        : open_(reinterpret_cast<void (*)()>(library.resolve("GatedSpeechOpen")))
    {
        if (auto close = reinterpret_cast<void (*)()>(library.resolve("GatedSpeechClose")))
            close();
    }
    ~GateClosed() { Open(); }
    bool IsUsable() const { return open_ != nullptr; }
    void Open()
    {
        if (open_)
            open_();
    }

private:
    void (*open_)() = nullptr;
};


/// A reader source (sender names off) on the gated speech library, to be held in the synthesis of a
/// first sentence ("第一句") so that what arrives next waits in its queue. The kit settings it
/// depends on (library, limits) are set before it is made; the gate opens when it goes.
struct HeldReader {
    HeldReader(Plugin* plugin, QLibrary& gated)
        : s(plugin)
        , rec(Monitor(plugin))
        , taken(Monitor(plugin))
        , gate(gated)
    {
        s.data.SetInt(L"read_sender_name", 0);
        s.source->UpdateSettings();
    }
    /// Sends the first sentence and waits until the worker took it (and so sits at the gate).
    bool Hold(ChatRig& chat)
    {
        return gate.IsUsable() && chat.Chat(QStringLiteral("viewer"), QStringLiteral("第一句"))
               && QTest::qWaitFor([this] { return taken.texts == QStringList{QStringLiteral("第一句")}; }, 10000);
    }
    Source s;
    Recorder rec;
    Taken taken;
    GateClosed gate;
};

} // namespace

class TestSpeakchatPlugin : public QObject {
    Q_OBJECT
private:
    VelmarTest::PrivatePulseAudio pulse_;
    Plugin* plugin_ = nullptr;
    std::unique_ptr<ChatRig> chat_;
    /// The stand-in speech library, loaded here too so that the test reaches its gate (the worker's
    /// loading of the same file gets the same copy).
    QLibrary gated_{QStringLiteral(GATED_SPEECH_LIBRARY)};

    /// A chat line that is always spoken: sent after frames that must not be, so that waiting for
    /// it proves the frames before it were handled.
    bool SendMarker(Recorder& rec, const QString& text)
    {
        return chat_->Chat(QStringLiteral("marker"), text)
               && QTest::qWaitFor(
                   [&]() {
                       return rec.Queued().contains(text)
                              || rec.Queued().contains(QStringLiteral("marker 说, ") + text);
                   },
                   5000);
    }

private slots:
    void initTestCase()
    {
        InitEnvironment();
        QVERIFY2(pulse_.IsRunning(), qPrintable(pulse_.Error()));
        pulse_.ExportToEnvironment(); // before anything opens a sound device
        QString error;
        plugin_ = LoadSpeakchat(&error);
        QVERIFY2(plugin_, qPrintable(error));
        chat_ = std::make_unique<ChatRig>();
        QVERIFY(chat_->Start());
        VelmarBaseDataCenter::room_id_ = 4242;
        s_gift_info rose;
        rose.id = 7;
        rose.tid = 1;
        rose.name = QStringLiteral("荧光棒");
        rose.price = 10;
        VelmarBaseDataCenter::room_gift_map_.insert(7, rose);
    }

    void cleanupTestCase()
    {
        plugin_->Unload();
        chat_.reset();
    }

    void init()
    {
        // A loaded machine may hold a line longer than the default longest wait; only the tests
        // about stale lines pass them over.
        SetKitSetting("speakchat/max_wait_ms", 0);
    }

    void cleanup()
    {
        SetKitSetting("speakchat/max_wait_ms", QVariant());
        SetKitSetting("speakchat/queue_limit", QVariant());
        SetKitSetting("speakchat/library", QVariant());
        SetKitSetting("speakchat/appid", QVariant());
        SetKitSetting("speakchat/wav_folder", PrivateDir() + QStringLiteral("/speech"));
    }

    void exportsDescribeThePlugin()
    {
        QCOMPARE(plugin_->Name(), QStringLiteral("语音弹幕"));
        QCOMPARE(plugin_->Description(), QStringLiteral("把弹幕转成真人语音"));
        QVERIFY(plugin_->ConfigPlugin()); // does nothing
        const ImageSourceClass* cls = plugin_->Class();
        QVERIFY(cls);
        QCOMPARE(QString::fromStdWString(cls->className), QStringLiteral("Speakchat"));
        QCOMPARE(QString::fromStdWString(cls->displayName), QStringLiteral("语音弹幕"));
        QVERIFY(Monitor(plugin_));
    }

    void sourceDrawsNothingAndLivesInHostMemory()
    {
        const long before = MainAllocator->LiveBlocks();
        {
            Source s(plugin_);
            QVERIFY(s.source);
            // ImageSource comes first: the host's pointer is the object's start.
            QCOMPARE(dynamic_cast<void*>(s.source), static_cast<void*>(s.source));
            QCOMPARE(s.source->GetSize(), Vect2(0, 0));
            s.source->Render(Vect2(0, 0), Vect2(100, 100));
        }
        QCOMPARE(MainAllocator->LiveBlocks(), before);
    }

    void configCallback()
    {
        const int before = LogText().count(QStringLiteral("语音弹幕 config，ele == null"));
        QVERIFY(!plugin_->Configure(nullptr, true));
        QCOMPARE(LogText().count(QStringLiteral("语音弹幕 config，ele == null")), before + 1);

        // Size keys are written before the dialog opens, even when it is then closed.
        XElement element(L"speakchat");
        bool seen = false;
        AnswerDialog([&](QDialog* dialog) {
            seen = true;
            QCOMPARE(dialog->windowTitle(), QStringLiteral("插件 - 语音弹幕"));
        });
        QVERIFY(!plugin_->Configure(&element, false));
        QVERIFY(seen);
        XElement* data = element.GetElement(L"data");
        QVERIFY(data);
        QCOMPARE(data->GetFloat(L"speakchat_baseSizeCX", 0), 100.0f);
        QCOMPARE(data->GetFloat(L"speakchat_baseSizeCY", 0), 100.0f);
        QCOMPARE(element.GetFloat(L"cx", 0), 100.0f);
        QCOMPARE(element.GetFloat(L"cy", 0), 100.0f);
    }

    void secondSourceIsRefused()
    {
        XElement root(L"scene");
        Scene scene(&root);
        API->SetScene(&scene);
        QVERIFY(scene.AddSource(L"Speakchat", L"first", false));
        QVERIFY(!scene.AddSource(L"Speakchat", L"second", true));
        QCOMPARE(scene.NumSceneItems(), 1u);
        API->SetScene(nullptr);
    }

    void chatLinesBecomeSentences_data()
    {
        QTest::addColumn<int>("readNames");
        QTest::addColumn<int>("readManagers");
        QTest::addColumn<int>("permission");
        QTest::addColumn<QString>("spoken"); // empty: not spoken
        const QString bare = QStringLiteral("今天玩什么");
        const QString named = QStringLiteral("小鱼 说, 今天玩什么");
        QTest::newRow("names on") << 1 << 1 << 0 << named;
        QTest::newRow("names off") << 0 << 1 << 0 << bare;
        QTest::newRow("managers off, permission 10") << 1 << 0 << 10 << QString();
        QTest::newRow("managers off, permission 9") << 1 << 0 << 9 << named;
        QTest::newRow("managers on, permission 10") << 0 << 1 << 10 << bare;
    }
    void chatLinesBecomeSentences()
    {
        QFETCH(int, readNames);
        QFETCH(int, readManagers);
        QFETCH(int, permission);
        QFETCH(QString, spoken);
        Source s(plugin_);
        s.data.SetInt(L"read_sender_name", readNames);
        s.data.SetInt(L"read_manager_msg", readManagers);
        s.source->UpdateSettings();
        Recorder rec(Monitor(plugin_));
        QVERIFY(chat_->Chat(QStringLiteral("小鱼"), QStringLiteral("今天玩什么"), permission));
        const QString marker = QStringLiteral("标记%1").arg(QTest::currentDataTag());
        QVERIFY(SendMarker(rec, marker));
        QStringList expected;
        if (!spoken.isEmpty())
            expected << spoken;
        expected << (readNames ? QStringLiteral("marker 说, ") + marker : marker);
        QCOMPARE(rec.Queued(), expected);
    }

    void giftsToThisRoomAreSpoken_data()
    {
        QTest::addColumn<QJsonObject>("gift");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("listed gift to this room")
            << ChatSimMessages::Gift(4242, QStringLiteral("阿花"), 7, 1, 3) << QStringLiteral("阿花 送给你 3个荧光棒");
        QTest::newRow("gift to another room")
            << ChatSimMessages::Gift(4243, QStringLiteral("阿花"), 7, 1, 3) << QString();
        QTest::newRow("gift missing from the list")
            << ChatSimMessages::Gift(4242, QStringLiteral("阿花"), 99, 1, 3) << QString();
    }
    void giftsToThisRoomAreSpoken()
    {
        QFETCH(QJsonObject, gift);
        QFETCH(QString, spoken);
        Source s(plugin_);
        s.data.SetInt(L"read_sender_name", 0); // does not apply to gifts
        s.data.SetInt(L"read_manager_msg", 0);
        s.source->UpdateSettings();
        Recorder rec(Monitor(plugin_));
        QVERIFY(chat_->Gift(gift));
        const QString marker = QStringLiteral("标记%1").arg(QTest::currentDataTag());
        QVERIFY(SendMarker(rec, marker));
        QStringList expected;
        if (!spoken.isEmpty())
            expected << spoken;
        expected << marker;
        QCOMPARE(rec.Queued(), expected);
    }

    void sentencesPlayOneAfterAnotherThroughTheSoundDevice()
    {
        Source s(plugin_);
        s.data.SetInt(L"read_sender_name", 0);
        s.source->UpdateSettings();
        Recorder rec(Monitor(plugin_));
        Timeline timeline(Monitor(plugin_));
        QVERIFY(chat_->ChatMany({QStringLiteral("第一句"), QStringLiteral("第二句"), QStringLiteral("第三句")}));
        QTRY_VERIFY2_WITH_TIMEOUT(rec.finished.count() == 3, rec.Counts() + " " + LogText().right(600).toUtf8(), 30000);
        QCOMPARE(rec.playing.count(), 3);
        QCOMPARE(rec.failed.count(), 0);
        // The effect really played each file, and a sentence was taken only while nothing played.
        const QStringList expected{QStringLiteral("take"), QStringLiteral("play"), QStringLiteral("stop"),
                                   QStringLiteral("take"), QStringLiteral("play"), QStringLiteral("stop"),
                                   QStringLiteral("take"), QStringLiteral("play"), QStringLiteral("stop")};
        QCOMPARE(timeline.events, expected);
        for (const QList<QVariant>& args : rec.playing)
            QVERIFY(args.at(1).toDouble() > 0.0);
    }

    void wavFileHasTheRiffLengths()
    {
        Source s(plugin_);
        Recorder rec(Monitor(plugin_));
        WavCatcher catcher(Monitor(plugin_));
        QVERIFY(chat_->Chat(QStringLiteral("读者"), QStringLiteral("文件头要写对")));
        // The spy records in the worker's thread, the catcher's slot runs queued: wait for the slot.
        QTRY_COMPARE_WITH_TIMEOUT(catcher.paths.size(), 1, 10000);
        const QString path = catcher.paths.first();
        const qint64 dataBytes = rec.synthesised.first().at(2).toLongLong();
        const Wav wav = catcher.wavs.first();
        QVERIFY(wav.ok);
        QVERIFY2(path.startsWith(PrivateDir() + QStringLiteral("/speech/tts")), qPrintable(path));
        QCOMPARE(wav.header.left(4), QByteArray("RIFF"));
        QCOMPARE(wav.header.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(wav.header.mid(36, 4), QByteArray("data"));
        QCOMPARE(wav.sample_rate, 16000u);
        QCOMPARE(qint64(wav.dataLength), dataBytes);
        QCOMPARE(qint64(wav.dataLength), wav.fileSize - 44);
        QCOMPARE(wav.riffLength, wav.dataLength + 36);
        QVERIFY(wav.Rms() > 500.0);
        // Played, then deleted: WAV files do not pile up.
        QTRY_COMPARE_WITH_TIMEOUT(rec.finished.count(), 1, 15000);
        QTRY_VERIFY(!QFile::exists(path));
    }

    void floodKeepsTheNewestSentences()
    {
        // The worker is held in the synthesis of a first sentence while 40 lines arrive, so the
        // queue (limit 5) holds all that wait: the oldest 35 of the flood go, the newest 5 stay.
        QVERIFY2(gated_.load(), qPrintable(gated_.errorString()));
        SetKitSetting("speakchat/queue_limit", 5);
        SetKitSetting("speakchat/library", gated_.fileName());
        HeldReader held(plugin_, gated_);
        Recorder& rec = held.rec;
        Taken& taken = held.taken;
        const int linesBefore = LogText().count(QStringLiteral("VoiceHandle::Enqueue queue full"));
        QVERIFY(held.Hold(*chat_));
        QStringList flood;
        for (int i = 0; i < 40; ++i)
            flood << QStringLiteral("刷屏%1").arg(i);
        QVERIFY(chat_->ChatMany(flood));
        QCOMPARE(rec.queued.count(), 41);
        QCOMPARE(rec.Dropped(), 35);
        QCOMPARE(LogText().count(QStringLiteral("VoiceHandle::Enqueue queue full")), linesBefore + 1);

        held.gate.Open();
        QStringList expected{QStringLiteral("第一句")};
        expected << flood.mid(35);
        QTRY_VERIFY2_WITH_TIMEOUT(taken.texts.size() >= expected.size(), rec.Counts(), 30000);
        // A marker queued after those five (the queue has room again) is the next one taken:
        // nothing else was waiting.
        const QString marker = QStringLiteral("标记");
        QVERIFY(SendMarker(rec, marker));
        expected << marker;
        QTRY_VERIFY2_WITH_TIMEOUT(taken.texts.size() >= expected.size(), rec.Counts(), 30000);
        QCOMPARE(taken.texts, expected);
        QCOMPARE(rec.Dropped(), 35);
    }

    void floodDropsChatLinesBeforeGifts()
    {
        // Held in the first sentence's synthesis, the reader's queue (limit 3) takes a gift and
        // then five chat lines: the chat lines make room for each other, the gift stays.
        QVERIFY2(gated_.load(), qPrintable(gated_.errorString()));
        SetKitSetting("speakchat/queue_limit", 3);
        SetKitSetting("speakchat/library", gated_.fileName());
        HeldReader held(plugin_, gated_);
        Recorder& rec = held.rec;
        Taken& taken = held.taken;
        QVERIFY(held.Hold(*chat_));
        QVERIFY(chat_->Gift(ChatSimMessages::Gift(4242, QStringLiteral("阿花"), 7, 1, 3)));
        QTRY_COMPARE_WITH_TIMEOUT(rec.queued.count(), 2, 5000);
        const QStringList lines{QStringLiteral("刷屏1"), QStringLiteral("刷屏2"), QStringLiteral("刷屏3"),
                                QStringLiteral("刷屏4"), QStringLiteral("刷屏5")};
        QVERIFY(chat_->ChatMany(lines));
        QCOMPARE(rec.Dropped(), 3);

        held.gate.Open();
        const QStringList expected{QStringLiteral("第一句"), QStringLiteral("阿花 送给你 3个荧光棒"),
                                   QStringLiteral("刷屏4"), QStringLiteral("刷屏5")};
        QTRY_VERIFY2_WITH_TIMEOUT(taken.texts.size() >= expected.size(), rec.Counts(), 30000);
        QCOMPARE(taken.texts, expected);
    }

    void giftsGoBeforeChatLines()
    {
        // Two chat lines and then a gift wait behind a first sentence held at the synthesis gate:
        // the gift is spoken next, then the chat lines in their order.
        QVERIFY2(gated_.load(), qPrintable(gated_.errorString()));
        SetKitSetting("speakchat/library", gated_.fileName());
        HeldReader held(plugin_, gated_);
        Recorder& rec = held.rec;
        Taken& taken = held.taken;
        QVERIFY(held.Hold(*chat_));
        QVERIFY(chat_->ChatMany({QStringLiteral("聊天1"), QStringLiteral("聊天2")}));
        QVERIFY(chat_->Gift(ChatSimMessages::Gift(4242, QStringLiteral("阿花"), 7, 1, 3)));
        QTRY_COMPARE_WITH_TIMEOUT(rec.queued.count(), 4, 5000);
        held.gate.Open();
        const QStringList expected{QStringLiteral("第一句"), QStringLiteral("阿花 送给你 3个荧光棒"),
                                   QStringLiteral("聊天1"), QStringLiteral("聊天2")};
        QTRY_VERIFY2_WITH_TIMEOUT(taken.texts.size() >= expected.size(), rec.Counts(), 30000);
        QCOMPARE(taken.texts, expected);
    }

    void staleSentencesArePassedOver()
    {
        // Sentences may wait 2 s. Two chat lines and a gift wait behind a first sentence held at
        // the synthesis gate for longer: when the reader is free again it passes all three over and
        // counts them. A gift queued afterwards, to an idle reader, is the marker that it goes on.
        QVERIFY2(gated_.load(), qPrintable(gated_.errorString()));
        SetKitSetting("speakchat/max_wait_ms", 2000);
        SetKitSetting("speakchat/library", gated_.fileName());
        HeldReader held(plugin_, gated_);
        Recorder& rec = held.rec;
        Taken& taken = held.taken;
        QVERIFY(held.Hold(*chat_));
        QVERIFY(chat_->ChatMany({QStringLiteral("旧1"), QStringLiteral("旧2")}));
        QVERIFY(chat_->Gift(ChatSimMessages::Gift(4242, QStringLiteral("阿花"), 7, 1, 3)));
        QTRY_COMPARE_WITH_TIMEOUT(rec.queued.count(), 4, 5000);
        // Not a race: the three only have to have waited at least this long, which they have.
        QTest::qWait(2100);
        held.gate.Open();
        QTRY_VERIFY2_WITH_TIMEOUT(rec.Stale() == 3, rec.Counts(), 30000);
        QVERIFY(chat_->Gift(ChatSimMessages::Gift(4242, QStringLiteral("小明"), 7, 1, 1)));
        QTRY_VERIFY2_WITH_TIMEOUT(taken.texts.size() >= 2, rec.Counts(), 30000);
        QCOMPARE(taken.texts, (QStringList{QStringLiteral("第一句"), QStringLiteral("小明 送给你 1个荧光棒")}));
        QCOMPARE(rec.Stale(), 3);
        QCOMPARE(rec.Dropped(), 0);
    }

    void unwritableFolderDropsTheSentenceAfterBoundedAttempts()
    {
        // A folder below a plain file cannot be created or written, whoever runs the test.
        QFile blocker(PrivateDir() + QStringLiteral("/not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SetKitSetting("speakchat/wav_folder", blocker.fileName() + QStringLiteral("/speech"));
        Source s(plugin_);
        Recorder rec(Monitor(plugin_));
        const QString openFailed = QStringLiteral("TTS 打开文件 ");
        const int before = LogText().count(openFailed);
        QVERIFY(chat_->Chat(QStringLiteral("a"), QStringLiteral("第一句")));
        QTRY_COMPARE_WITH_TIMEOUT(rec.failed.count(), 1, 10000);
        QCOMPARE(LogText().count(openFailed), before + 100);
        QVERIFY(LogText().contains(QStringLiteral("no WAV file could be created")));
        // The reader goes on with the next sentence (and gives up on it just as boundedly).
        QVERIFY(chat_->Chat(QStringLiteral("a"), QStringLiteral("第二句")));
        QTRY_COMPARE_WITH_TIMEOUT(rec.failed.count(), 2, 10000);
        QCOMPARE(LogText().count(openFailed), before + 200);
        QCOMPARE(rec.synthesised.count(), 0);
    }

    void missingSpeechLibraryIsLoggedNotFatal()
    {
        SetKitSetting("speakchat/library", PrivateDir() + QStringLiteral("/nowhere/libmsc.so"));
        Source s(plugin_);
        Recorder rec(Monitor(plugin_));
        QVERIFY(chat_->Chat(QStringLiteral("a"), QStringLiteral("没有语音库")));
        QTRY_COMPARE_WITH_TIMEOUT(rec.failed.count(), 1, 10000);
        QVERIFY(LogText().contains(QStringLiteral("cannot load the speech library")));
        QCOMPARE(rec.synthesised.count(), 0);
    }

    void credentialsStayOutOfTheLog_data()
    {
        QTest::addColumn<QString>("appid");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("token");
        QTest::newRow("accepted by the speech library") << "5ab3c9d7" << true << "sid-58e1c0f2";
        QTest::newRow("refused by the speech library") << "5AB3C9D7" << false << "sid-9b24d6e7"; // lowercase hex only
    }
    void credentialsStayOutOfTheLog()
    {
        QFETCH(QString, appid);
        QFETCH(bool, accepted);
        QFETCH(QString, token);
        // The chat login carries the streamer's session token; made here with a token of its own.
        QVERIFY(chat_->LogInAgain(token));
        QCOMPARE(chat_->LastLogin().value(QStringLiteral("sid")).toString(), token);
        // The worker logs in to the speech library with the application id when it starts.
        SetKitSetting("speakchat/appid", appid);
        const QString refused = QStringLiteral("TTSPLogin failed, error code: 10105");
        const int refusedBefore = LogText().count(refused);
        Source s(plugin_);
        Recorder rec(Monitor(plugin_));
        QVERIFY(chat_->Chat(QStringLiteral("读者"), QStringLiteral("凭据不进日志")));
        if (accepted) {
            QTRY_COMPARE_WITH_TIMEOUT(rec.synthesised.count(), 1, 10000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(rec.failed.count(), 1, 10000);
            QCOMPARE(rec.synthesised.count(), 0);
        }
        const QString log = LogText();
        QCOMPARE(log.count(refused), refusedBefore + (accepted ? 0 : 1));
        QVERIFY2(!log.contains(appid, Qt::CaseInsensitive), "the application id was logged");
        QVERIFY2(!log.contains(token), "the chat session token was logged");
    }
};

QTEST_MAIN(TestSpeakchatPlugin)
#include "tst_speakchatplugin.moc"
