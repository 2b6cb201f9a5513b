#include "platform/file_names.h"
#include "engine/gst_media_player.h"
#include "support/sound_output.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QtEndian>

#include <gst/gst.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>

#include <unistd.h>

using State = GstMediaPlayer::State;
Q_DECLARE_METATYPE(SoundOutput::Stall)

namespace {

constexpr int timeout = 20000;

// Short, so that the tests of held and stuck plays do not wait long.
PlayerTimings shortTimings()
{
    PlayerTimings timings;
    // Stuck is told before held, as with the program's own.
    timings.stallMs = 400;
    timings.stuckMs = 200;
    return timings;
}

// The line for a play its output holds, and for it heard once the output answers.
QRegularExpression heldLine(const QString &path)
{
    return QRegularExpression(QStringLiteral("^tikalon: the sound output does not answer; %1 sounds once it does$")
                                  .arg(QRegularExpression::escape("\"" + path + "\"")));
}

QRegularExpression answersLine(const QString &path)
{
    return QRegularExpression(QStringLiteral("^tikalon: the sound output answers again; %1 is heard$")
                                  .arg(QRegularExpression::escape("\"" + path + "\"")));
}

// The threads of this process.
int threads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Counts the warnings written while it exists, and hands each on to Qt
// Test, which checks them against what the test expects.
class WarningLines final
{
public:
    WarningLines() : m_previous(qInstallMessageHandler(&WarningLines::handle)) { s_current = this; }
    ~WarningLines()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    Q_DISABLE_COPY_MOVE(WarningLines)

    int count() const { return m_count; }
    bool waitFor(int count) const { return QTest::qWaitFor([&] { return m_count >= count; }, timeout); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtWarningMsg && s_current)
            ++s_current->m_count;
        (s_current ? s_current->m_previous : nullptr)(type, context, text);
    }

    static inline WarningLines *s_current = nullptr;
    const QtMessageHandler m_previous;
    std::atomic<int> m_count = 0;
};

// One piano A4 held for one second (120 beats a minute, 480 ticks a beat).
QByteArray midiFile()
{
    const QByteArray track = QByteArray::fromHex("00ff5103" "07a120"  // tempo 500000 us a beat
                                                 "00c000"            // piano
                                                 "00904564"          // note on A4
                                                 "8740804540"        // 960 ticks later, note off
                                                 "00ff2f00");        // end of track
    QByteArray midi = QByteArray::fromHex("4d546864" "00000006" "0000" "0001" "01e0" "4d54726b");
    char length[4];
    qToBigEndian(quint32(track.size()), length);
    return midi + QByteArray(length, 4) + track;
}

// A MIDI file of 48 bytes whose only note comes after 0x0FFFFFFF ticks:
// some 77 hours of nothing before it.
QByteArray lateMidiFile()
{
    const QByteArray track = QByteArray::fromHex("00ff5103" "07a120" "00c000"
                                                 "ffffff7f" "904564" "8740804540" "00ff2f00");
    QByteArray midi = QByteArray::fromHex("4d546864" "00000006" "0000" "0001" "01e0" "4d54726b");
    char length[4];
    qToBigEndian(quint32(track.size()), length);
    return midi + QByteArray(length, 4) + track;
}

// A WAV file of digital silence, two seconds long.
QByteArray silentWav()
{
    QByteArray wav = wavTone(440, 2.0);
    std::fill(wav.begin() + 44, wav.end(), '\0');
    return wav;
}

// The one line the player writes for a melody it cannot play.
void expectFallbackWarning(const QString &path)
{
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^tikalon: cannot play %1 \\(.+\\); playing the fallback tone$")
                                                .arg(QRegularExpression::escape("\"" + path + "\""))));
}

// The fallback tone's length and pitch.
void verifyFallbackTone(const Sound &sound)
{
    VERIFY_NEAR(sound.seconds, fallbackSeconds, 0.05);
    VERIFY_NEAR(sound.hz, fallbackHz, fallbackHz * 0.03);
}

// A player whose sound goes to an output file of its own, and a spy on its states.
struct PlayerOnFile final
{
    PlayerOnFile(const QString &outputPath, bool realTime)
        : out(outputPath), player([this, make = out.sink(realTime)] { return sink = make(); })
    {
    }
    Q_DISABLE_COPY_MOVE(PlayerOnFile)

    const SoundOutput out;
    // The one pipeline's output, made on its thread.
    std::atomic<GstElement *> sink = nullptr;
    GstMediaPlayer player;
    QSignalSpy spy{&player, &GstMediaPlayer::stateChanged};
};

// A turn of the window thread's event loop: every timer due at once that
// was started before has fired (they fire in the order they were started).
bool nextTurn()
{
    QTimer turn;
    turn.setSingleShot(true);
    bool turned = false;
    turn.callOnTimeout([&] { turned = true; });
    turn.start(0);
    return QTest::qWaitFor([&] { return turned; }, timeout);
}

// A round trip through the player: what it had queued on the window
// thread's timers (a hand-over is acted on at the next turn) has run, then
// every command handed to its pipeline before is done there. Each waits for
// its own answer, so none is left over.
bool roundTrip(GstMediaPlayer &player)
{
    if (!nextTurn())
        return false;
    constexpr quint64 ping = 1;
    bool answered = false;
    const QMetaObject::Connection pong = QObject::connect(&player, &GstMediaPlayer::pong, [&](quint64 number) {
        answered = answered || number == ping;
    });
    player.ping(ping);
    const bool done = QTest::qWaitFor([&] { return answered; }, timeout);
    QObject::disconnect(pong);
    return done;
}

// The pipeline has carried out a stop: its output is down to READY, so
// nothing more reaches it, and the player plays nothing.
bool stopped(PlayerOnFile &p)
{
    if (!roundTrip(p.player) || p.player.state() != State::Idle)
        return false;
    GstElement *sink = p.sink;
    GstState state = GST_STATE_VOID_PENDING;
    return !sink || (gst_element_get_state(sink, &state, nullptr, 0) != GST_STATE_CHANGE_FAILURE
                     && state <= GST_STATE_READY);
}

// Keeps GStreamer from finding some elements until it goes out of scope.
class HiddenElements final
{
public:
    // Every audio decoder that takes the caps.
    explicit HiddenElements(const char *decodedCaps)
    {
        GList *decoders = gst_element_factory_list_get_elements(
            GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_NONE);
        GstCaps *caps = gst_caps_from_string(decodedCaps);
        GList *takers = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
        for (GList *item = takers; item; item = item->next) {
            auto *feature = GST_PLUGIN_FEATURE(gst_object_ref(item->data));
            gst_registry_remove_feature(gst_registry_get(), feature);
            m_features << feature;
        }
        gst_plugin_feature_list_free(takers);
        gst_caps_unref(caps);
        gst_plugin_feature_list_free(decoders);
    }
    ~HiddenElements()
    {
        for (GstPluginFeature *feature : m_features) {
            gst_registry_add_feature(gst_registry_get(), feature);
            gst_object_unref(feature);
        }
    }
    Q_DISABLE_COPY_MOVE(HiddenElements)

    qsizetype count() const { return m_features.size(); }

private:
    QList<GstPluginFeature *> m_features;
};

// Counts one kind of GStreamer's own debug lines while it exists: those of
// a category that begin with the text. No debug line goes elsewhere meanwhile.
class DebugLines final
{
public:
    DebugLines(const char *category, const char *text, GstDebugLevel level) : m_category(category), m_text(text)
    {
        m_defaultRemoved = gst_debug_remove_log_function(gst_debug_log_default) > 0;
        gst_debug_add_log_function(&DebugLines::log, this, nullptr);
        gst_debug_set_threshold_for_name(category, level);
    }
    ~DebugLines()
    {
        gst_debug_unset_threshold_for_name(m_category);
        gst_debug_remove_log_function_by_data(this);
        if (m_defaultRemoved)
            gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);
    }
    Q_DISABLE_COPY_MOVE(DebugLines)

    int count() const { return m_count; }

private:
    static void log(GstDebugCategory *category, GstDebugLevel, const gchar *, const gchar *, gint, GObject *,
                    GstDebugMessage *message, gpointer data)
    {
        auto *self = static_cast<DebugLines *>(data);
        if (g_strcmp0(gst_debug_category_get_name(category), self->m_category) == 0
            && g_str_has_prefix(gst_debug_message_get(message), self->m_text))
            ++self->m_count;
    }

    const char *const m_category;
    const char *const m_text;
    std::atomic<int> m_count = 0;
    bool m_defaultRemoved = false;
};

// A PulseAudio server of the test's own, with a null sink, its socket and
// its files in one folder.
class SoundServer final
{
public:
    explicit SoundServer(const QString &folder) : m_folder(folder) {}
    ~SoundServer() { kill(); }
    Q_DISABLE_COPY_MOVE(SoundServer)

    QString address() const { return QStringLiteral("unix:") + m_folder + QStringLiteral("/pulse.sock"); }

    bool start()
    {
        QFile::remove(m_folder + QStringLiteral("/pulse.sock"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
            environment.insert(QString::fromLatin1(name), m_folder);
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("pulseaudio"),
                        {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-L",
                         "module-native-protocol-unix auth-anonymous=1 socket=" + m_folder + "/pulse.sock", "-L",
                         "module-null-sink sink_name=test rate=44100 channels=2", "-L", "module-always-sink"});
        return m_process.waitForStarted() && QTest::qWaitFor([this] { return answers(); }, timeout);
    }

    // At once, as a crash would.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

    // The streams the server plays now.
    int streams() const
    {
        QProcess pactl;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), address());
        pactl.setProcessEnvironment(environment);
        pactl.start(QStringLiteral("pactl"), {"list", "short", "sink-inputs"});
        if (!pactl.waitForFinished() || pactl.exitCode() != 0)
            return -1;
        return int(pactl.readAllStandardOutput().count('\n'));
    }

    // A stream the server plays now, not held back (corked) while it starts.
    bool playing() const
    {
        QProcess pactl;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), address());
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        pactl.setProcessEnvironment(environment);
        pactl.start(QStringLiteral("pactl"), {"list", "sink-inputs"});
        return pactl.waitForFinished() && pactl.exitCode() == 0
            && pactl.readAllStandardOutput().contains("Corked: no");
    }

private:
    bool answers() const
    {
        QProcess pactl;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), address());
        pactl.setProcessEnvironment(environment);
        pactl.start(QStringLiteral("pactl"), {"info"});
        return pactl.waitForFinished() && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
    }

    const QString m_folder;
    QProcess m_process;
};

// A sound server of the test's own in a folder, which every player made
// while it exists talks to; the environment as it was afterwards.
class OwnSoundServer final
{
public:
    explicit OwnSoundServer(const QString &folder) : m_server(folder)
    {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        writeFile(folder + "/client.conf", "autospawn = no\n");
        for (const QByteArray &name : m_names)
            m_saved << qgetenv(name.constData());
        qputenv("PULSE_SERVER", m_server.address().toUtf8());
        qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(folder + "/client.conf"));
    }
    ~OwnSoundServer()
    {
        m_server.kill();
        for (qsizetype i = 0; i < m_names.size(); ++i)
            m_saved.at(i).isNull() ? qunsetenv(m_names.at(i).constData())
                                   : qputenv(m_names.at(i).constData(), m_saved.at(i));
    }
    Q_DISABLE_COPY_MOVE(OwnSoundServer)

    SoundServer &server() { return m_server; }

private:
    SoundServer m_server;
    const QList<QByteArray> m_names{"PULSE_SERVER", "PULSE_CLIENTCONFIG"};
    QList<QByteArray> m_saved;
};

} // namespace

class tst_GstMediaPlayer final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void startsGStreamerOnlyWhenStarted();
    void playsEachFormatOnce_data();
    void playsEachFormatOnce();
    void saysHeardOnlyOfWhatIsAudible_data();
    void saysHeardOnlyOfWhatIsAudible();
    void playsAwkwardPaths_data();
    void playsAwkwardPaths();
    void playsNameThatIsNotUtf8();
    void playsFallbackToneForWhatCannotPlay_data();
    void playsFallbackToneForWhatCannotPlay();
    void reportsAndReplacesMissingDecoder();
    void readsNothingButTheFile_data();
    void readsNothingButTheFile();
    void anotherMelodyReplacesThePlayingOne();
    void samePathAgainGoesOnPlaying_data();
    void samePathAgainGoesOnPlaying();
    void lastPathOfOneTurnIsTheOneHeard();
    void emptyPathChangesNothing();
    void stopMelodyStopsWhatSounds_data();
    void stopMelodyStopsWhatSounds();
    void preparedMelodyGoesOnWhenHanded_data();
    void preparedMelodyGoesOnWhenHanded();
    void undonePreparationNeverSounds_data();
    void undonePreparationNeverSounds();
    void preparedMelodySoundsFromItsFirstSample_data();
    void preparedMelodySoundsFromItsFirstSample();
    void preparedSilenceGivesTheToneAtOnce_data();
    void preparedSilenceGivesTheToneAtOnce();
    void repeatsAfterEnablePlayerUntilStopped_data();
    void repeatsAfterEnablePlayerUntilStopped();
    void melodyOverAnAlarm_data();
    void melodyOverAnAlarm();
    void stopDuringAChimeStopsTheAlarmToo();
    void outputThatHangsNeverHoldsTheCalls();
    void heldOutputHoldsOnePipelineWhateverIsHanded();
    void chimeHeldByItsOutput_data();
    void chimeHeldByItsOutput();
    void playStillGettingReadyIsWaitedFor();
    void soundThatStopsFlowingIsStartedAgain_data();
    void soundThatStopsFlowingIsStartedAgain();
    void playHeldLongStartsAgain();
    void keepsItsOutputBetweenPlays();
    void keepsTheSoundFontBetweenMidiPlays();
    void keepsItsServerConnectionBetweenPlays();
    void alarmComesBackWithItsServer();
    void reportsFailedOutputWithoutFallback();
    void reportsMissingSoundOutput();

private:
    QString fixture(const QString &name) const;
    QString outputPath();
    // Plays a copy of a440.wav at the path to its end: one second of A4 is heard.
    void verifyPlaysA440(const QString &path);
    // Waits until the player has gone through its states and is idle again.
    static bool waitUntilIdle(const QSignalSpy &spy);
    static bool waitForSeconds(const SoundOutput &out, double seconds);

    QTemporaryDir m_dir;
    int m_outputs = 0;
};

void tst_GstMediaPlayer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(writeFile(fixture("a440.wav"), wavTone(440, 1.0)));
    QVERIFY(writeFile(fixture("a440-long.wav"), wavTone(440, 3.0)));
    QVERIFY(writeFile(fixture("a440-short.wav"), wavTone(440, 0.4)));
    QVERIFY(writeFile(fixture("b1000.wav"), wavTone(1000, 1.0)));
    QVERIFY(writeFile(fixture("e660.wav"), wavTone(660, 0.5)));
    QVERIFY(writeFile(fixture("a.mid"), midiFile()));
    QVERIFY(writeFile(fixture("late.mid"), lateMidiFile()));
    QVERIFY(writeFile(fixture("silence.wav"), silentWav()));

    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    QVERIFY2(!ffmpeg.isEmpty(), "ffmpeg is needed (scripts/install-deps.sh test)");
    const QList<QStringList> encodings = {{"-c:a", "libmp3lame", "-b:a", "128k", "a440.mp3"},
                                          {"-c:a", "wmav2", "-f", "asf", "a440.asf"},
                                          {"-c:a", "wmav2", "a440.wma"}};
    for (QStringList encoding : encodings) {
        encoding.last() = fixture(encoding.last());
        QProcess process;
        process.start(ffmpeg, QStringList{"-v", "error", "-y", "-i", fixture("a440.wav")} + encoding);
        QVERIFY(process.waitForFinished(60000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    }

    QVERIFY(writeFile(fixture("text.mp3"), "These are not the notes you are looking for.\n"));
    QVERIFY(writeFile(fixture("header-only.wav"), wavTone(440, 1.0).left(44)));
    QVERIFY(writeFile(fixture("cut-in-header.wav"), wavTone(440, 1.0).left(20)));
    QVERIFY(QDir(m_dir.path()).mkdir("folder.wav"));
    QVERIFY(writeFile(fixture("unreadable.wav"), wavTone(440, 1.0)));
    QVERIFY(QFile::setPermissions(fixture("unreadable.wav"), QFileDevice::WriteOwner));
}

void tst_GstMediaPlayer::init()
{
    QTest::failOnWarning(QRegularExpression(".*"));
}

QString tst_GstMediaPlayer::fixture(const QString &name) const
{
    return m_dir.filePath(name);
}

QString tst_GstMediaPlayer::outputPath()
{
    return m_dir.filePath(QStringLiteral("output-%1.raw").arg(++m_outputs));
}

bool tst_GstMediaPlayer::waitUntilIdle(const QSignalSpy &spy)
{
    return QTest::qWaitFor([&] { return !spy.isEmpty() && states(spy).last() == State::Idle; }, timeout);
}

bool tst_GstMediaPlayer::waitForSeconds(const SoundOutput &out, double seconds)
{
    return QTest::qWaitFor([&] { return out.seconds() >= seconds; }, timeout);
}

void tst_GstMediaPlayer::startsGStreamerOnlyWhenStarted()
{
    QVERIFY(!gst_is_initialized());
    // Into a file: on a machine with no sound output the system's would
    // rightly say so at start-up, which is not what this test is about.
    const SoundOutput out(outputPath());
    GstMediaPlayer player(out.sink());
    const int threadsBefore = threads();
    player.ApplyStartupSetting(-1);
    // Whatever the call queued has run, and no pipeline's thread was started.
    QVERIFY(roundTrip(player));
    QCOMPARE(threads(), threadsBefore);
    QVERIFY(!gst_is_initialized());
    player.start();
    QTRY_VERIFY(gst_is_initialized());
}

void tst_GstMediaPlayer::playsEachFormatOnce_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("minRmsDb");
    QTest::addColumn<double>("hz"); // 0: not measured

    // The sine fixtures are at -9 dB RMS; one piano note lies some 30 dB
    // lower, and at fluidsynth's default gain some 14 dB lower still.
    QTest::newRow("wav") << "a440.wav" << 1.0 << -12.0 << 440.0;
    QTest::newRow("mp3") << "a440.mp3" << 1.0 << -12.0 << 440.0;
    QTest::newRow("asf") << "a440.asf" << 1.0 << -12.0 << 440.0;
    QTest::newRow("wma") << "a440.wma" << 1.0 << -12.0 << 440.0;
    QTest::newRow("mid") << "a.mid" << 1.0 << -38.0 << 0.0;
}

void tst_GstMediaPlayer::playsEachFormatOnce()
{
    QFETCH(QString, file);
    QFETCH(double, seconds);
    QFETCH(double, minRmsDb);
    QFETCH(double, hz);

    PlayerOnFile p(outputPath(), false);
    p.player.ApplyStartupSetting(-1);
    p.player.SetMelodyFile(fixture(file));
    QVERIFY(waitUntilIdle(p.spy));

    QCOMPARE(states(p.spy), (QList<State>{State::Melody, State::Idle}));
    const QByteArray raw = p.out.read();
    const Sound sound = analyse(raw);
    VERIFY_NEAR(sound.seconds, seconds, 0.15);
    QVERIFY2(sound.rmsDb > minRmsDb, qPrintable(QString::number(sound.rmsDb)));
    // Lossy codecs smear the edges; the middle shows the tone.
    const Sound middle = analyse(raw, 0.2, 0.8);
    if (hz > 0)
        VERIFY_NEAR(middle.hz, hz, hz * 0.03);
}

void tst_GstMediaPlayer::saysHeardOnlyOfWhatIsAudible_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("audible");
    QTest::newRow("wav") << "a440.wav" << true;
    QTest::newRow("mp3") << "a440.mp3" << true;
    QTest::newRow("wma") << "a440.wma" << true;
    QTest::newRow("mid") << "a.mid" << true;
    QTest::newRow("digital silence") << "silence.wav" << false;
    QTest::newRow("first note after 77 hours") << "late.mid" << false;
}

void tst_GstMediaPlayer::saysHeardOnlyOfWhatIsAudible()
{
    QFETCH(QString, file);
    QFETCH(bool, audible);
    PlayerOnFile p(outputPath(), false);
    QSignalSpy heard(&p.player, &GstMediaPlayer::heard);
    p.player.SetMelodyFile(fixture(file));
    // Past its end, or seconds into it: what went through the output was
    // measured by then, and its report is queued.
    QVERIFY(QTest::qWaitFor([&] { return p.out.seconds() >= 2 || states(p.spy).endsWith(State::Idle); }, timeout));
    QCoreApplication::processEvents();
    p.player.StopMelody();
    QVERIFY(waitUntilIdle(p.spy));
    QCOMPARE(heard.size() > 0, audible);
    if (audible)
        QCOMPARE(heard.first().first().toString(), fixture(file));
}

void tst_GstMediaPlayer::playsAwkwardPaths_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("separator");

    QTest::newRow("space") << "" << "a b.wav" << "/";
    QTest::newRow("hash") << "" << "#1.wav" << "/";
    QTest::newRow("percent") << "" << "100% a%20b.wav" << "/";
    QTest::newRow("question mark") << "" << "why?.wav" << "/";
    QTest::newRow("quotes") << "" << "it's \"loud\".wav" << "/";
    QTest::newRow("backslash") << "" << "a\\b.wav" << "/";
    QTest::newRow("cyrillic") << "Мелодии" << "Будильник утро.wav" << "/";
    QTest::newRow("everything") << "п #%? '\"" << "ё #%?&;=+ '\".wav" << "/";
    QTest::newRow("two separators") << "folder" << "x.wav" << "//";
    QTest::newRow("two separators first") << "" << "x.wav" << "";
}

void tst_GstMediaPlayer::playsAwkwardPaths()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, separator);

    const QString dir = m_dir.filePath(QStringLiteral("awkward-%1/%2").arg(m_outputs).arg(folder));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(QFile::copy(fixture("a440.wav"), dir + "/" + name));
    QString path = QDir::cleanPath(dir) + separator + name;
    if (separator.isEmpty())
        path = "/" + QDir::cleanPath(dir) + "/" + name; // like a file at the root: "//x.wav"

    verifyPlaysA440(path);
}

void tst_GstMediaPlayer::playsNameThatIsNotUtf8()
{
    // "Мелодия.wav" in CP1251, as an old Windows disk holds it; the path
    // comes from the chooser in the byte-preserving decoding.
    const QByteArray name("\xcc\xe5\xeb\xee\xe4\xe8\xff.wav");
    const QByteArray file = QFile::encodeName(m_dir.path()) + '/' + name;
    // Removed by its bytes: QTemporaryDir cannot remove a name that is not UTF-8.
    const auto remove = qScopeGuard([&file] { ::unlink(file.constData()); });
    const QByteArray tone = wavTone(440, 1.0);
    QVERIFY(g_file_set_contents(file.constData(), tone.constData(), tone.size(), nullptr));
    const QString path = fileNames::fromBytes(file);
    QCOMPARE(fileNames::toBytes(path), file);

    verifyPlaysA440(path);
}

void tst_GstMediaPlayer::verifyPlaysA440(const QString &path)
{
    PlayerOnFile p(outputPath(), false);
    p.player.SetMelodyFile(path);
    QVERIFY(waitUntilIdle(p.spy));

    QCOMPARE(states(p.spy), (QList<State>{State::Melody, State::Idle}));
    const Sound sound = p.out.sound();
    VERIFY_NEAR(sound.seconds, 1.0, 0.05);
    VERIFY_NEAR(sound.hz, 440, 440 * 0.03);
}

void tst_GstMediaPlayer::playsFallbackToneForWhatCannotPlay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown"); // how the warning writes the name

    QTest::newRow("missing") << "no-such.wav" << "no-such.wav";
    QTest::newRow("missing, newline in name") << "no\nsuch.mp3" << "no\\x0asuch.mp3";
    QTest::newRow("missing, quote in name") << "say \"hi\".mid" << "say \\\"hi\\\".mid";
    QTest::newRow("folder") << "folder.wav" << "folder.wav";
    QTest::newRow("text named .mp3") << "text.mp3" << "text.mp3";
    QTest::newRow("wav header without samples") << "header-only.wav" << "header-only.wav";
    QTest::newRow("wav cut inside its header") << "cut-in-header.wav" << "cut-in-header.wav";
    QTest::newRow("unreadable") << "unreadable.wav" << "unreadable.wav";
}

void tst_GstMediaPlayer::playsFallbackToneForWhatCannotPlay()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    if (name == "unreadable.wav" && QFile(fixture(name)).open(QIODevice::ReadOnly))
        QSKIP("the file stays readable for this user (root)");

    PlayerOnFile p(outputPath(), false);
    expectFallbackWarning(fixture(shown));
    p.player.SetMelodyFile(fixture(name));
    QVERIFY(waitUntilIdle(p.spy));

    QCOMPARE(states(p.spy), (QList<State>{State::Melody, State::FallbackTone, State::Idle}));
    const Sound sound = analyse(p.out.read());
    verifyFallbackTone(sound);
    VERIFY_NEAR(sound.loudSeconds, fallbackLoudSeconds, 0.05);
}

void tst_GstMediaPlayer::reportsAndReplacesMissingDecoder()
{
    gst_init(nullptr, nullptr);
    const HiddenElements hidden("audio/mpeg, mpegversion=1, layer=3, parsed=true, rate=44100, channels=1");
    QVERIFY(hidden.count() >= 2);

    PlayerOnFile p(outputPath(), false);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^tikalon: MP3 cannot be played: GStreamer element "
                                                          "mpg123audiodec or avdec_mp3 is missing \\(package .+\\)$"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^tikalon: cannot play %1 \\(.*MP3.* is not installed\\); "
                                                           "playing the fallback tone$")
                                                .arg(QRegularExpression::escape("\"" + fixture("a440.mp3") + "\""))));
    p.player.SetMelodyFile(fixture("a440.mp3"));
    QVERIFY(waitUntilIdle(p.spy));

    QCOMPARE(states(p.spy), (QList<State>{State::Melody, State::FallbackTone, State::Idle}));
    verifyFallbackTone(analyse(p.out.read()));
}

void tst_GstMediaPlayer::readsNothingButTheFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("content"); // %1: the port of the test's listener

    QTest::newRow("HLS playlist") << "hls.mp3"
                                  << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                     "#EXTINF:10.0,\nhttp://127.0.0.1:%1/seg0.ts\n#EXT-X-ENDLIST\n";
    QTest::newRow("DASH manifest")
        << "dash.wma"
        << "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
           "mediaPresentationDuration=\"PT10S\" minBufferTime=\"PT1S\" "
           "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period><AdaptationSet mimeType=\"audio/mp4\">"
           "<Representation id=\"a\" bandwidth=\"64000\" codecs=\"mp4a.40.2\" audioSamplingRate=\"44100\">"
           "<BaseURL>http://127.0.0.1:%1/a.mp4</BaseURL><SegmentBase indexRange=\"0-99\"/></Representation>"
           "</AdaptationSet></Period></MPD>\n";
    QTest::newRow("M3U list") << "m3u.mp3" << "#EXTM3U\n#EXTINF:-1,Radio\nhttp://127.0.0.1:%1/radio.mp3\n";
    QTest::newRow("PLS list") << "pls.mp3"
                              << "[playlist]\nNumberOfEntries=1\nFile1=http://127.0.0.1:%1/radio.mp3\nTitle1=Radio\n"
                                 "Length1=-1\nVersion=2\n";
    QTest::newRow("ASX metafile") << "asx.asf"
                                  << "<asx version=\"3.0\"><title>Radio</title><entry>"
                                     "<ref href=\"http://127.0.0.1:%1/radio.wma\"/></entry></asx>\n";
    QTest::newRow("SDP file") << "sdp.wav"
                              << "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=Radio\nc=IN IP4 127.0.0.1\nt=0 0\n"
                                 "a=control:rtsp://127.0.0.1:%1/radio\nm=audio %1 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n"
                                 "a=control:rtsp://127.0.0.1:%1/radio/track1\n";
}

void tst_GstMediaPlayer::readsNothingButTheFile()
{
    QFETCH(QString, name);
    QFETCH(QString, content);

    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&listener, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = listener.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });
    const QString path = m_dir.filePath(QStringLiteral("network-%1-%2").arg(++m_outputs).arg(name));
    QVERIFY(writeFile(path, content.arg(listener.serverPort()).toUtf8()));

    PlayerOnFile p(outputPath(), false);
    expectFallbackWarning(path);
    p.player.SetMelodyFile(path);
    QVERIFY(waitUntilIdle(p.spy));
    // The melody's elements were stopped before the tone played: whatever
    // they connected (at once, on this machine) waits in the listener's queue.
    listener.waitForNewConnection(0);

    QCOMPARE(connections, 0);
    QCOMPARE(states(p.spy), (QList<State>{State::Melody, State::FallbackTone, State::Idle}));
    verifyFallbackTone(p.out.sound());
}

void tst_GstMediaPlayer::anotherMelodyReplacesThePlayingOne()
{
    PlayerOnFile p(outputPath(), true);
    p.player.SetMelodyFile(fixture("a440-long.wav"));
    QVERIFY(waitForSeconds(p.out, 0.5));
    p.player.SetMelodyFile(fixture("b1000.wav"));
    QVERIFY(waitUntilIdle(p.spy));

    QCOMPARE(states(p.spy), (QList<State>{State::Melody, State::Idle}));
    const QByteArray raw = p.out.read();
    const Sound whole = analyse(raw);
    // Half a second or so of the first melody, then all of the second.
    VERIFY_NEAR(whole.seconds, 1.7, 0.3);
    const Sound first = analyse(raw, 0, 0.4);
    VERIFY_NEAR(first.hz, 440, 440 * 0.03);
    const Sound second = analyse(raw, whole.seconds - 0.95, whole.seconds);
    VERIFY_NEAR(second.hz, 1000, 1000 * 0.03);
}

void tst_GstMediaPlayer::samePathAgainGoesOnPlaying_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("fallback");

    QTest::newRow("melody") << "a440.wav" << 1.0 << false;
    QTest::newRow("fallback tone") << "no-such.wav" << fallbackSeconds << true;
}

void tst_GstMediaPlayer::samePathAgainGoesOnPlaying()
{
    QFETCH(QString, name);
    QFETCH(double, seconds);
    QFETCH(bool, fallback);

    PlayerOnFile p(outputPath(), true);
    if (fallback) // once, not again for the second hand-over
        expectFallbackWarning(fixture(name));
    p.player.SetMelodyFile(fixture(name));
    QVERIFY(waitForSeconds(p.out, 0.4));
    p.player.SetMelodyFile(fixture(name));
    QVERIFY(waitUntilIdle(p.spy));

    const Sound sound = analyse(p.out.read());
    VERIFY_NEAR(sound.seconds, seconds, 0.1);
}

void tst_GstMediaPlayer::lastPathOfOneTurnIsTheOneHeard()
{
    // Both alarms due in one tick, twice within their second.
    PlayerOnFile p(outputPath(), true);
    const auto tick = [&] {
        p.player.SetMelodyFile(fixture("a440.wav"));
        p.player.SetMelodyFile(fixture("b1000.wav"));
    };
    tick();
    QVERIFY(waitForSeconds(p.out, 0.4));
    tick();
    QVERIFY(waitUntilIdle(p.spy));

    const Sound sound = analyse(p.out.read());
    VERIFY_NEAR(sound.seconds, 1.0, 0.1);
    VERIFY_NEAR(sound.hz, 1000, 1000 * 0.03);
}

void tst_GstMediaPlayer::emptyPathChangesNothing()
{
    PlayerOnFile p(outputPath(), true);
    p.player.start();
    p.player.SetMelodyFile(QString());
    QVERIFY(roundTrip(p.player));
    QVERIFY(p.spy.isEmpty());
    QCOMPARE(p.out.seconds(), 0.0);

    p.player.SetMelodyFile(fixture("a440.wav"));
    QVERIFY(waitForSeconds(p.out, 0.3));
    p.player.SetMelodyFile(QString());
    QVERIFY(waitUntilIdle(p.spy));

    QCOMPARE(states(p.spy), (QList<State>{State::Melody, State::Idle}));
    const Sound sound = analyse(p.out.read());
    VERIFY_NEAR(sound.seconds, 1.0, 0.1);
}

void tst_GstMediaPlayer::stopMelodyStopsWhatSounds_data()
{
    QTest::addColumn<QString>("name"); // empty: nothing plays
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<double>("seconds"); // of one play

    QTest::newRow("melody") << "a440-long.wav" << false << 3.0;
    QTest::newRow("fallback tone") << "no-such.wav" << true << fallbackSeconds;
    QTest::newRow("nothing playing") << "" << false << 0.0;
}

void tst_GstMediaPlayer::stopMelodyStopsWhatSounds()
{
    QFETCH(QString, name);
    QFETCH(bool, fallback);
    QFETCH(double, seconds);

    PlayerOnFile p(outputPath(), true);
    if (fallback)
        expectFallbackWarning(fixture(name));
    if (!name.isEmpty()) {
        p.player.SetMelodyFile(fixture(name));
        // Repeating, as an alarm does: a stop that does not hold never
        // lets the output rest.
        p.player.EnablePlayer(true);
        QVERIFY(waitForSeconds(p.out, 0.3));
    }
    const double stoppedAt = p.out.seconds();
    p.player.StopMelody();
    QCOMPARE(p.player.state(), State::Idle);
    QVERIFY(stopped(p));
    qInfo("%.3f s of sound after the stop", p.out.seconds() - stoppedAt);
    // Cut short, not let run to the end of its pass.
    if (!name.isEmpty())
        QVERIFY2(p.out.seconds() < seconds - 0.1, qPrintable(QString::number(p.out.seconds())));
    p.player.StopMelody();
    QCOMPARE(p.player.state(), State::Idle);
}

void tst_GstMediaPlayer::preparedMelodyGoesOnWhenHanded_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("hz"); // 0: not measured
    QTest::newRow("wav") << "a440.wav" << 440.0;
    QTest::newRow("mp3") << "a440.mp3" << 440.0;
    QTest::newRow("wma") << "a440.wma" << 440.0;
    QTest::newRow("mid") << "a.mid" << 0.0;
}

// Made ready, a melody is open and decoded as far as its first sound, and
// nothing of it reaches the output; its play then is whole. A file put in
// its place meanwhile is the one heard.
void tst_GstMediaPlayer::preparedMelodyGoesOnWhenHanded()
{
    QFETCH(QString, file);
    QFETCH(double, hz);
    const QString copy = fixture(QStringLiteral("prepared-") + file);
    QFile::remove(copy);
    QVERIFY(QFile::copy(fixture(file), copy));

    PlayerOnFile p(outputPath(), false);
    QSignalSpy prepared(&p.player, &GstMediaPlayer::prepared);
    p.player.Prepare(copy);
    QVERIFY(prepared.wait(timeout));
    QCOMPARE(prepared.first().first().toString(), copy);
    QCOMPARE(p.player.state(), State::Idle);
    QCOMPARE(p.out.seconds(), 0.0);

    p.player.SetMelodyFile(copy);
    QVERIFY(waitUntilIdle(p.spy));
    QCOMPARE(states(p.spy), (QList<State>{State::Melody, State::Idle}));
    QByteArray raw = p.out.read();
    VERIFY_NEAR(analyse(raw).seconds, 1.0, 0.15);
    if (hz > 0)
        VERIFY_NEAR(analyse(raw, 0.2, 0.8).hz, hz, hz * 0.03);

    // Made ready again, then replaced by another melody before its play.
    p.player.Prepare(copy);
    QTRY_COMPARE_WITH_TIMEOUT(prepared.size(), 2, timeout);
    const QString other = copy + QStringLiteral(".new");
    QVERIFY(QFile::copy(fixture("b1000.wav"), other));
    QVERIFY(QFile::remove(copy));
    QVERIFY(QFile::rename(other, copy));
    p.player.SetMelodyFile(copy);
    QTRY_VERIFY_WITH_TIMEOUT(states(p.spy).size() >= 4 && states(p.spy).last() == State::Idle, timeout);
    raw = p.out.read();
    const double first = analyse(raw).seconds;
    VERIFY_NEAR(analyse(raw, first - 1.0 + 0.2, first - 0.2).hz, 1000, 1000 * 0.03);
}

void tst_GstMediaPlayer::undonePreparationNeverSounds_data()
{
    QTest::addColumn<QString>("undo");
    QTest::newRow("not due any more") << "unprepare";
    QTest::newRow("Стоп музыка") << "stop";
    QTest::newRow("another melody made ready") << "prepare";
}

// What was made ready and undone leaves nothing at the output, and the
// melody heard next is whole and only itself.
void tst_GstMediaPlayer::undonePreparationNeverSounds()
{
    QFETCH(QString, undo);
    PlayerOnFile p(outputPath(), false);
    QSignalSpy prepared(&p.player, &GstMediaPlayer::prepared);
    p.player.Prepare(fixture("a440.wav"));
    QVERIFY(prepared.wait(timeout));
    if (undo == QLatin1String("unprepare"))
        p.player.Unprepare();
    else if (undo == QLatin1String("stop"))
        p.player.StopMelody();
    p.player.Prepare(fixture("b1000.wav"));
    QTRY_COMPARE_WITH_TIMEOUT(prepared.size(), 2, timeout);
    QCOMPARE(prepared.last().first().toString(), fixture("b1000.wav"));
    QCOMPARE(p.out.seconds(), 0.0);

    p.player.SetMelodyFile(fixture("b1000.wav"));
    QVERIFY(waitUntilIdle(p.spy));
    const Sound sound = p.out.sound();
    VERIFY_NEAR(sound.seconds, 1.0, 0.05);
    VERIFY_NEAR(sound.hz, 1000, 1000 * 0.03);
}

void tst_GstMediaPlayer::preparedMelodySoundsFromItsFirstSample_data()
{
    QTest::addColumn<QString>("encoding"); // ffmpeg's codec, or empty for the WAV itself
    QTest::newRow("wav") << "";
    QTest::newRow("mp3") << "libmp3lame";
}

// A melody whose first half second is silent, made ready: its play is
// audible from the output's first samples, its silent head left out.
void tst_GstMediaPlayer::preparedMelodySoundsFromItsFirstSample()
{
    QFETCH(QString, encoding);
    QByteArray wav = wavTone(440, 1.5);
    std::fill(wav.begin() + 44, wav.begin() + 44 + 2 * 22050, '\0');
    const QString headed = fixture("silent-head.wav");
    QVERIFY(writeFile(headed, wav));
    QString melody = headed;
    if (!encoding.isEmpty()) {
        melody = fixture("silent-head.mp3");
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", headed, "-c:a", encoding, melody});
        QVERIFY(ffmpeg.waitForFinished(60000));
        QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());
    }

    PlayerOnFile p(outputPath(), false);
    QSignalSpy prepared(&p.player, &GstMediaPlayer::prepared);
    p.player.Prepare(melody);
    QVERIFY(prepared.wait(timeout));
    QCOMPARE(p.out.seconds(), 0.0);
    p.player.SetMelodyFile(melody);
    QVERIFY(waitUntilIdle(p.spy));
    QCOMPARE(states(p.spy), (QList<State>{State::Melody, State::Idle}));
    const QByteArray raw = p.out.read();
    const Sound start = analyse(raw, 0, 0.05);
    QVERIFY2(start.loudSeconds >= 0.04, qPrintable(QString::number(start.loudSeconds)));
    VERIFY_NEAR(analyse(raw).seconds, 1.0, 0.1);
    VERIFY_NEAR(analyse(raw, 0.2, 0.8).hz, 440, 440 * 0.03);
}

void tst_GstMediaPlayer::preparedSilenceGivesTheToneAtOnce_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("silentHeadMs"); // 0: the player's own bounds
    QTest::addColumn<int>("headProcessorMs");
    QTest::newRow("digital silence") << "silence.wav" << 0 << 0;
    QTest::newRow("first note after 77 hours") << "late.mid" << 0 << 0;
    // Its silence decoded without a bound: the processor time it takes ends it.
    QTest::newRow("first note after 77 hours, its processor time bound")
        << "late.mid" << std::numeric_limits<int>::max() << 300;
}

// Made ready, a melody with nothing audible has the tone made ready in its
// place: its alarm is the tone from the output's first samples, said in one line.
void tst_GstMediaPlayer::preparedSilenceGivesTheToneAtOnce()
{
    QFETCH(QString, file);
    QFETCH(int, silentHeadMs);
    QFETCH(int, headProcessorMs);
    PlayerTimings timings;
    if (silentHeadMs > 0) {
        timings.silentHeadMs = silentHeadMs;
        timings.headProcessorMs = headProcessorMs;
    }
    struct TimedPlayer
    {
        TimedPlayer(const QString &path, const PlayerTimings &timings) : out(path), player(out.sink(), timings) {}
        const SoundOutput out;
        GstMediaPlayer player;
        QSignalSpy spy{&player, &GstMediaPlayer::stateChanged};
    } p(outputPath(), timings);
    QSignalSpy prepared(&p.player, &GstMediaPlayer::prepared);
    QSignalSpy heard(&p.player, &GstMediaPlayer::heard);
    p.player.Prepare(fixture(file));
    QVERIFY(prepared.wait(timeout));
    QCOMPARE(prepared.first().first().toString(), fixture(file));
    QCOMPARE(p.out.seconds(), 0.0);

    expectFallbackWarning(fixture(file));
    p.player.SetMelodyFile(fixture(file));
    p.player.EnablePlayer(true);
    QVERIFY(waitForSeconds(p.out, fallbackSeconds));
    QCOMPARE(states(p.spy).first(), State::FallbackTone);
    verifyFallbackTone(p.out.sound(0, fallbackSeconds));
    QVERIFY(p.out.sound(0, 0.1).loudSeconds >= 0.05);
    QTRY_VERIFY_WITH_TIMEOUT(!heard.isEmpty(), timeout);
    QCOMPARE(heard.first().first().toString(), fixture(file));
    p.player.StopMelody();
    QVERIFY(waitUntilIdle(p.spy));
}

void tst_GstMediaPlayer::repeatsAfterEnablePlayerUntilStopped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("seconds"); // of one play
    QTest::addColumn<double>("hz");

    QTest::newRow("melody") << "a440-short.wav" << 0.4 << 440.0;
    QTest::newRow("fallback tone") << "no-such.wav" << fallbackSeconds << fallbackHz;
}

void tst_GstMediaPlayer::repeatsAfterEnablePlayerUntilStopped()
{
    QFETCH(QString, name);
    QFETCH(double, seconds);
    QFETCH(double, hz);

    const SoundOutput out(outputPath());
    GstMediaPlayer player(out.sink(true));
    if (hz == fallbackHz)
        expectFallbackWarning(fixture(name));
    player.SetMelodyFile(fixture(name));
    player.EnablePlayer(true);
    QVERIFY(waitForSeconds(out, 2.5 * seconds));
    QVERIFY(player.state() != State::Idle);
    player.StopMelody();

    const QByteArray raw = out.read();
    const Sound sound = analyse(raw);
    VERIFY_NEAR(sound.hz, hz, hz * 0.03);
    // The second play is the first one again.
    const Sound firstPlay = analyse(raw, 0, seconds);
    const Sound secondPlay = analyse(raw, seconds, 2 * seconds);
    VERIFY_NEAR(firstPlay.loudSeconds, secondPlay.loudSeconds, 0.03);
}

void tst_GstMediaPlayer::melodyOverAnAlarm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("alarm");  // handed with EnablePlayer(true)
    QTest::addColumn<double>("seconds"); // of one play of it
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("thenHz"); // what is heard after it, until stopped

    // A chime is heard, then the alarm's melody goes on repeating.
    QTest::newRow("chime") << "b1000.wav" << false << 1.0 << 1000.0 << 440.0;
    QTest::newRow("chime that cannot play") << "no-such.wav" << false << fallbackSeconds << fallbackHz << 440.0;
    // Another alarm replaces it.
    QTest::newRow("another alarm") << "b1000.wav" << true << 1.0 << 1000.0 << 1000.0;
}

void tst_GstMediaPlayer::melodyOverAnAlarm()
{
    QFETCH(QString, name);
    QFETCH(bool, alarm);
    QFETCH(double, seconds);
    QFETCH(double, hz);
    QFETCH(double, thenHz);

    PlayerOnFile p(outputPath(), true);
    if (hz == fallbackHz)
        expectFallbackWarning(fixture(name));
    p.player.SetMelodyFile(fixture("a440-short.wav"));
    p.player.EnablePlayer(true);
    QVERIFY(waitForSeconds(p.out, 0.6));
    const double handed = p.out.seconds();
    p.player.SetMelodyFile(fixture(name));
    if (alarm)
        p.player.EnablePlayer(true);
    // The melody, and three plays of the short alarm after it.
    QVERIFY(waitForSeconds(p.out, handed + seconds + 1.2));
    QVERIFY(p.player.state() != State::Idle);
    p.player.StopMelody();
    QCOMPARE(p.player.state(), State::Idle);
    QVERIFY(stopped(p));

    const QByteArray raw = p.out.read();
    // Whatever it replaced stops within a tenth or so.
    const Sound melody = analyse(raw, handed + 0.2, handed + seconds);
    VERIFY_NEAR(melody.hz, hz, hz * 0.03);
    const Sound then = analyse(raw, handed + seconds + 0.2, handed + seconds + 1.2);
    VERIFY_NEAR(then.hz, thenHz, thenHz * 0.03);
    QVERIFY2(then.loudSeconds > 0.6, qPrintable(QString::number(then.loudSeconds)));
    QCOMPARE(states(p.spy).last(), State::Idle);
}

void tst_GstMediaPlayer::stopDuringAChimeStopsTheAlarmToo()
{
    PlayerOnFile p(outputPath(), true);
    p.player.SetMelodyFile(fixture("a440-short.wav"));
    p.player.EnablePlayer(true);
    QVERIFY(waitForSeconds(p.out, 0.6));
    const double handed = p.out.seconds();
    p.player.SetMelodyFile(fixture("b1000.wav"));
    QVERIFY(waitForSeconds(p.out, handed + 0.4));
    p.player.StopMelody();
    QCOMPARE(p.player.state(), State::Idle);
    // Neither the chime's end nor anything after it brings the alarm back.
    QVERIFY(stopped(p));
    const Sound chime = p.out.sound(handed + 0.1);
    VERIFY_NEAR(chime.hz, 1000, 1000 * 0.03);
}

void tst_GstMediaPlayer::outputThatHangsNeverHoldsTheCalls()
{
    // The output hangs in its state changes: each call returns at once, the
    // play that makes no progress is given up with one line, and nothing
    // else is built while the output holds it. Once it answers, what is
    // wanted by then is heard, and nothing of what was stopped.
    const auto gate = std::make_shared<SoundOutput::Gate>();
    gate->shut();
    {
        const SoundOutput out(outputPath());
        GstMediaPlayer player(out.heldSink(gate, true), shortTimings());
        QSignalSpy spy(&player, &GstMediaPlayer::stateChanged);
        const WarningLines lines;
        QTest::ignoreMessage(QtWarningMsg, heldLine(fixture("a440-long.wav")));
        QTest::ignoreMessage(QtWarningMsg, answersLine(fixture("b1000.wav")));
        // The gate opens only below: a call that waited for the output
        // would never return.
        player.start();
        player.SetMelodyFile(fixture("a440-long.wav"));
        player.EnablePlayer(true);
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, timeout);
        QVERIFY(lines.waitFor(1));
        player.StopMelody();
        QCOMPARE(player.state(), State::Idle);
        player.SetMelodyFile(fixture("b1000.wav"));
        QTRY_COMPARE(player.state(), State::Melody);
        // A pipeline made for it would answer only once its output is made.
        QVERIFY(roundTrip(player));
        QCOMPARE(gate->outputs(), 1);
        QCOMPARE(out.seconds(), 0.0);
        gate->open();
        QVERIFY(waitUntilIdle(spy));
        QCOMPARE(states(spy), (QList<State>{State::Melody, State::Idle, State::Melody, State::Idle}));
        const Sound sound = out.sound();
        VERIFY_NEAR(sound.seconds, 1.0, 0.1);
        VERIFY_NEAR(sound.hz, 1000, 1000 * 0.03);
    }
    QTRY_COMPARE_WITH_TIMEOUT(gate->outputs(), 0, timeout);
}

void tst_GstMediaPlayer::heldOutputHoldsOnePipelineWhateverIsHanded()
{
    // An alarm held by its output, then 20 chimes and 5 more alarms handed
    // while it holds: not one more pipeline, output or thread; once the
    // output answers, the last alarm handed is the one heard.
    const auto gate = std::make_shared<SoundOutput::Gate>();
    gate->shut();
    {
        const SoundOutput out(outputPath());
        GstMediaPlayer player(out.heldSink(gate, true), shortTimings());
        const WarningLines lines;
        QTest::ignoreMessage(QtWarningMsg, heldLine(fixture("a440-short.wav")));
        QTest::ignoreMessage(QtWarningMsg, answersLine(fixture("e660.wav")));
        player.SetMelodyFile(fixture("a440-short.wav"));
        player.EnablePlayer(true);
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, timeout);
        QVERIFY(lines.waitFor(1));
        const int threadsBefore = threads();
        // One hand-over a turn of the event loop, as the watch's ticks give them.
        const QStringList alarms{"a440.wav", "a440-long.wav", "a440.wav", "a440-long.wav", "e660.wav"};
        for (const QString &alarm : alarms) {
            for (int chime = 0; chime < 4; ++chime) {
                player.SetMelodyFile(fixture("b1000.wav"));
                QVERIFY(nextTurn());
                player.SetMelodyFile(fixture(chime % 2 ? "a440-short.wav" : "b1000.wav"));
                QVERIFY(nextTurn());
            }
            player.SetMelodyFile(fixture(alarm));
            player.EnablePlayer(true);
            QVERIFY(nextTurn());
        }
        QVERIFY(roundTrip(player));
        QCOMPARE(out.seconds(), 0.0);
        const int threadsAfter = threads();
        qInfo("held: %d outputs; %d threads before the hand-overs, %d after", gate->outputs(), threadsBefore,
              threadsAfter);
        QCOMPARE(gate->outputs(), 1);
        QVERIFY2(threadsAfter <= threadsBefore, qPrintable(QStringLiteral("%1 > %2").arg(threadsAfter).arg(threadsBefore)));
        QCOMPARE(lines.count(), 1);

        gate->open();
        QVERIFY(waitForSeconds(out, 1.5));
        QVERIFY(player.state() != State::Idle);
        player.StopMelody();
        const Sound heard = out.sound();
        VERIFY_NEAR(heard.hz, 660, 660 * 0.03);
        QVERIFY2(heard.loudSeconds > 1.2, qPrintable(QString::number(heard.loudSeconds)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(gate->outputs(), 0, timeout);
}

void tst_GstMediaPlayer::chimeHeldByItsOutput_data()
{
    QTest::addColumn<int>("lifeMs");
    QTest::addColumn<bool>("heard");

    QTest::newRow("answers within its minute") << 60000 << true;
    QTest::newRow("answers after its minute") << 300 << false;
}

void tst_GstMediaPlayer::chimeHeldByItsOutput()
{
    // A chime that the output holds sounds once the output answers, if it
    // still may; otherwise it is dropped with one line.
    QFETCH(int, lifeMs);
    QFETCH(bool, heard);
    const auto gate = std::make_shared<SoundOutput::Gate>();
    gate->shut();
    {
        const SoundOutput out(outputPath());
        PlayerTimings timings = shortTimings();
        timings.chimeLifeMs = lifeMs;
        GstMediaPlayer player(out.heldSink(gate, true), timings);
        QSignalSpy spy(&player, &GstMediaPlayer::stateChanged);
        const WarningLines lines;
        const QString chime = fixture("b1000.wav");
        QTest::ignoreMessage(QtWarningMsg, heldLine(chime));
        if (heard)
            QTest::ignoreMessage(QtWarningMsg, answersLine(chime));
        else
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^tikalon: %1 is dropped: the sound output answered "
                                                                   "after its minute$")
                                                        .arg(QRegularExpression::escape("\"" + chime + "\""))));
        QElapsedTimer handed;
        handed.start();
        player.SetMelodyFile(chime);
        QVERIFY(lines.waitFor(1));
        if (!heard)
            QVERIFY(QTest::qWaitFor([&] { return handed.elapsed() > 2 * lifeMs; }, timeout));
        gate->open();
        QVERIFY(waitUntilIdle(spy));
        QCOMPARE(states(spy), (QList<State>{State::Melody, State::Idle}));
        if (heard) {
            const Sound sound = out.sound();
            VERIFY_NEAR(sound.seconds, 1.0, 0.1);
            VERIFY_NEAR(sound.hz, 1000, 1000 * 0.03);
        } else {
            // Released, the held pipeline has ended: nothing more of it
            // can come; nor of what the player does on the way to idle.
            QVERIFY(roundTrip(player));
            QCOMPARE(out.seconds(), 0.0);
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(gate->outputs(), 0, timeout);
}

void tst_GstMediaPlayer::playStillGettingReadyIsWaitedFor()
{
    // The output takes many times the player's window to get ready, and
    // works all the while, as loading a sound font on a busy machine does:
    // the play is waited for and heard whole, with no line.
    const SoundOutput out(outputPath());
    const GstMediaPlayer::SinkFactory make = out.sink(true);
    const PlayerTimings timings = shortTimings();
    GstMediaPlayer player(
        [&] {
            const std::clock_t until = std::clock() + std::clock_t(5L * timings.stallMs * CLOCKS_PER_SEC / 1000);
            volatile double work = 0;
            while (std::clock() < until)
                work = work + 1;
            return make();
        },
        timings);
    QSignalSpy spy(&player, &GstMediaPlayer::stateChanged);
    player.SetMelodyFile(fixture("b1000.wav"));
    QVERIFY(waitUntilIdle(spy));
    QCOMPARE(states(spy), (QList<State>{State::Melody, State::Idle}));
    const Sound sound = out.sound();
    VERIFY_NEAR(sound.seconds, 1.0, 0.1);
    VERIFY_NEAR(sound.hz, 1000, 1000 * 0.03);
}

void tst_GstMediaPlayer::soundThatStopsFlowingIsStartedAgain_data()
{
    QTest::addColumn<SoundOutput::Stall>("stall");
    QTest::addColumn<double>("after"); // seconds into the pass
    QTest::addColumn<int>("passes");   // stalled in a row, from the first repeat on
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<double>("thenHz"); // what is heard after, repeating

    const QString stuck = QStringLiteral("^tikalon: %1 stopped sounding before its end; starting it again$");
    QTest::newRow("stuck inside a pass: the melody again")
        << SoundOutput::Stall::Drop << 0.2 << 1 << QStringList{stuck} << 440.0;
    QTest::newRow("stuck at the repeat: the melody again")
        << SoundOutput::Stall::Drop << 0.0 << 1 << QStringList{stuck} << 440.0;
    QTest::newRow("stuck again after the new start: the fallback tone")
        << SoundOutput::Stall::Drop << 0.2 << 2
        << QStringList{stuck, "^tikalon: cannot play %1 \\(it stops sounding before its end\\); playing the fallback tone$"}
        << fallbackHz;
    // The output holds the sound a while: waited for, with no line.
    QTest::newRow("held by the output") << SoundOutput::Stall::Hold << 0.2 << 1 << QStringList{} << 440.0;
}

void tst_GstMediaPlayer::soundThatStopsFlowingIsStartedAgain()
{
    // A pass whose sound stops reaching the output, with neither an end
    // nor an error, is started afresh after a while; stuck again, the
    // fallback tone takes its place. An output that only holds the sound
    // for a while is waited for.
    QFETCH(SoundOutput::Stall, stall);
    QFETCH(double, after);
    QFETCH(int, passes);
    QFETCH(QStringList, lines);
    QFETCH(double, thenHz);

    const QString alarm = QRegularExpression::escape("\"" + fixture("a440-short.wav") + "\"");
    for (const QString &line : lines)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(line.arg(alarm)));
    const SoundOutput out(outputPath());
    GstMediaPlayer player(out.stallingSink(stall, after, 2, passes), shortTimings());
    QSignalSpy spy(&player, &GstMediaPlayer::stateChanged);
    player.SetMelodyFile(fixture("a440-short.wav"));
    player.EnablePlayer(true);
    // The first pass, and the second up to its stall.
    QVERIFY(waitForSeconds(out, 0.38 + after));
    const double stalled = out.seconds();
    // Then, after the stall, three passes of the melody or two of the tone.
    QVERIFY(waitForSeconds(out, stalled + 1.2 + (thenHz == fallbackHz ? 1.2 : 0)));
    QVERIFY(player.state() != State::Idle);
    player.StopMelody();

    // Not aligned with the beeps, whose edges lower the estimate a little.
    const Sound then = out.sound(out.seconds() - 1.2);
    VERIFY_NEAR(then.hz, thenHz, thenHz * 0.15);
    QVERIFY2(then.loudSeconds > (thenHz == fallbackHz ? 0.3 : 1.0), qPrintable(QString::number(then.loudSeconds)));
    QCOMPARE(states(spy).contains(State::FallbackTone), thenHz == fallbackHz);
}

void tst_GstMediaPlayer::playHeldLongStartsAgain()
{
    // An output that held the sound of a sounding play for long (a sound
    // server stopped a while) may drop what comes next: once it takes sound
    // again, the play starts again, with one line, and goes on sounding.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "^tikalon: the sound output held the sound for a while; it starts again "
                                           "on the output opened anew$")));
    const SoundOutput out(outputPath());
    PlayerTimings timings = shortTimings();
    // Less than the 2.5 s the output holds.
    timings.heldAnewMs = 1000;
    GstMediaPlayer player(out.stallingSink(SoundOutput::Stall::Hold, 0.2, 2, 1), timings);
    QSignalSpy spy(&player, &GstMediaPlayer::stateChanged);
    player.SetMelodyFile(fixture("a440-short.wav"));
    player.EnablePlayer(true);
    QVERIFY(waitForSeconds(out, 0.6));
    const double held = out.seconds();
    QVERIFY(waitForSeconds(out, held + 1.6));
    QCOMPARE(player.state(), State::Melody);
    player.StopMelody();
    const Sound then = out.sound(out.seconds() - 1.2);
    VERIFY_NEAR(then.hz, 440, 440 * 0.15);
    QVERIFY2(then.loudSeconds > 1.0, qPrintable(QString::number(then.loudSeconds)));
    QCOMPARE(states(spy), (QList<State>{State::Melody, State::Idle}));
}

void tst_GstMediaPlayer::keepsItsOutputBetweenPlays()
{
    // Building the output again for each melody costs time at the alarm's second.
    const SoundOutput out(outputPath());
    const GstMediaPlayer::SinkFactory make = out.sink(false);
    std::atomic<int> built = 0;
    std::atomic<GstElement *> sink = nullptr;
    GstMediaPlayer player([&] {
        ++built;
        return sink = make();
    });
    QSignalSpy spy(&player, &GstMediaPlayer::stateChanged);
    for (const char *name : {"a440-short.wav", "b1000.wav", "a.mid"}) {
        spy.clear();
        player.SetMelodyFile(fixture(name));
        QVERIFY(waitUntilIdle(spy));
        QCOMPARE(states(spy), (QList<State>{State::Melody, State::Idle}));
        QVERIFY(sink.load());
    }
    QCOMPARE(built.load(), 1);
    VERIFY_NEAR(out.sound().seconds, 2.4, 0.15);
}

void tst_GstMediaPlayer::keepsTheSoundFontBetweenMidiPlays()
{
    // Loading the font takes longer than all the rest of a MIDI play.
    QVERIFY(gst_init_check(nullptr, nullptr, nullptr));
    const DebugLines loads("fluiddec", "loaded soundfont file", GST_LEVEL_DEBUG);
    const SoundOutput out(outputPath());
    GstMediaPlayer player(out.sink(false));
    QSignalSpy spy(&player, &GstMediaPlayer::stateChanged);
    for (const char *name : {"a.mid", "a440-short.wav", "a.mid", "a.mid"}) {
        spy.clear();
        player.SetMelodyFile(fixture(name));
        QVERIFY(waitUntilIdle(spy));
        QCOMPARE(states(spy), (QList<State>{State::Melody, State::Idle}));
    }
    QCOMPARE(loads.count(), 1);

    // Each MIDI play heard whole, the later ones as the first (no note left
    // sounding, nothing of the tone before).
    const QByteArray raw = out.read();
    VERIFY_NEAR(analyse(raw).seconds, 3.4, 0.15);
    const Sound first = analyse(raw, 0.05, 0.95);
    QVERIFY2(first.rmsDb > -38, qPrintable(QString::number(first.rmsDb)));
    for (const double start : {1.4, 2.4}) {
        const Sound later = analyse(raw, start + 0.05, start + 0.95);
        VERIFY_NEAR(later.rmsDb, first.rmsDb, 1.0);
    }
}

void tst_GstMediaPlayer::keepsItsServerConnectionBetweenPlays()
{
    // Connecting to the sound server again would cost every later play its
    // time; a server that has restarted while nothing played is found anew.
    QVERIFY2(!QStandardPaths::findExecutable("pulseaudio").isEmpty(), "pulseaudio is needed (scripts/install-deps.sh test)");
    OwnSoundServer own(fixture("pulse"));
    SoundServer &server = own.server();
    QVERIFY(server.start());

    QVERIFY(gst_init_check(nullptr, nullptr, nullptr));
    const DebugLines connections("pulse", "new context with name", GST_LEVEL_INFO);
    GstMediaPlayer player;
    QSignalSpy spy(&player, &GstMediaPlayer::stateChanged);
    // Heard to its end: the server took it in real time, and nothing fell back.
    const auto played = [&] {
        spy.clear();
        player.SetMelodyFile(fixture("a440-short.wav"));
        return waitUntilIdle(spy) && states(spy) == QList<State>{State::Melody, State::Idle};
    };
    QVERIFY(played());
    QVERIFY(played());
    QCOMPARE(connections.count(), 1);

    server.kill();
    QVERIFY(server.start());
    QVERIFY(played());
    QCOMPARE(connections.count(), 2);
}

void tst_GstMediaPlayer::alarmComesBackWithItsServer()
{
    // The sound server dies while an alarm rings, and a new one starts: the
    // alarm, never stopped, plays on the new one, with a line for each.
    QVERIFY2(!QStandardPaths::findExecutable("pulseaudio").isEmpty(), "pulseaudio is needed (scripts/install-deps.sh test)");
    OwnSoundServer own(fixture("pulse-again"));
    SoundServer &server = own.server();
    QVERIFY(server.start());
    GstMediaPlayer player({}, shortTimings());
    const WarningLines lines;
    const QString alarm = QRegularExpression::escape("\"" + fixture("a440-long.wav") + "\"");
    // Its stream fails; or, between two passes, the output opened anew finds none.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^tikalon: (the sound output failed \\(.+\\); %1 sounds again "
                                                           "once it answers|no sound output is available .*)$")
                                                .arg(alarm)));
    QTest::ignoreMessage(QtWarningMsg, answersLine(fixture("a440-long.wav")));
    player.SetMelodyFile(fixture("a440-long.wav"));
    player.EnablePlayer(true);
    QTRY_COMPARE_WITH_TIMEOUT(server.streams(), 1, timeout);
    QSignalSpy heard(&player, &GstMediaPlayer::heard);
    QSignalSpy noOutput(&player, &GstMediaPlayer::noOutput);
    // Ringing: a server that dies while the stream still starts is another case.
    QTRY_VERIFY_WITH_TIMEOUT(server.playing(), timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!heard.isEmpty(), timeout);
    QCOMPARE(noOutput.count(), 0);

    server.kill();
    QVERIFY(lines.waitFor(1));
    QCOMPARE(player.state(), State::Melody);
    // Heard before, it is not heard now: that is said at once, not only
    // once a server comes.
    QTRY_VERIFY_WITH_TIMEOUT(!noOutput.isEmpty(), timeout);
    const qsizetype heardBefore = heard.count();
    QVERIFY(server.start());
    QVERIFY(lines.waitFor(2));
    QTRY_COMPARE_WITH_TIMEOUT(server.streams(), 1, timeout);
    QCOMPARE(player.state(), State::Melody);
    // And heard again from the new server.
    QTRY_VERIFY_WITH_TIMEOUT(heard.count() > heardBefore, timeout);
    QCOMPARE(heard.last().first().toString(), fixture("a440-long.wav"));
    player.StopMelody();
    QTRY_COMPARE_WITH_TIMEOUT(server.streams(), 0, timeout);
}

void tst_GstMediaPlayer::reportsFailedOutputWithoutFallback()
{
    // A sink that cannot open its file fails like a sound server that is gone.
    const QByteArray description =
        "audioconvert ! filesink location=\"" + QFile::encodeName(fixture("no-such-folder/out.raw")) + "\"";
    GstMediaPlayer player([description] { return gst_parse_bin_from_description(description, TRUE, nullptr); });
    QSignalSpy spy(&player, &GstMediaPlayer::stateChanged);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^tikalon: the sound output failed \\(.+\\); %1 is not heard$")
                                                .arg(QRegularExpression::escape("\"" + fixture("a440.wav") + "\""))));
    player.SetMelodyFile(fixture("a440.wav"));
    QVERIFY(waitUntilIdle(spy));
    QCOMPARE(states(spy), (QList<State>{State::Melody, State::Idle}));
}

void tst_GstMediaPlayer::reportsMissingSoundOutput()
{
    if (QFile::exists("/dev/dsp"))
        QSKIP("an OSS device is there to play on");
    // No sound server and no ALSA device for this player.
    const QString alsaConfig = fixture("empty-alsa.conf");
    QVERIFY(writeFile(alsaConfig, QByteArray()));
    const QList<QByteArray> names{"PULSE_SERVER", "ALSA_CONFIG_PATH", "JACK_NO_START_SERVER", "ALSOFT_LOGLEVEL"};
    QList<QByteArray> saved;
    for (const QByteArray &name : names)
        saved << qgetenv(name.constData());
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(fixture("no-such-socket")));
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(alsaConfig));
    qputenv("JACK_NO_START_SERVER", "1");
    qputenv("ALSOFT_LOGLEVEL", "0");
    const auto restore = qScopeGuard([&] {
        for (qsizetype i = 0; i < names.size(); ++i)
            saved.at(i).isNull() ? qunsetenv(names.at(i).constData()) : qputenv(names.at(i).constData(), saved.at(i));
    });

    GstMediaPlayer player;
    QSignalSpy spy(&player, &GstMediaPlayer::stateChanged);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^tikalon: no sound output is available .*$"));
    player.SetMelodyFile(fixture("a440-short.wav"));
    QVERIFY(waitUntilIdle(spy));
    // Once only.
    player.SetMelodyFile(fixture("a440-short.wav"));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 4, timeout);
    QCOMPARE(states(spy), (QList<State>{State::Melody, State::Idle, State::Melody, State::Idle}));
}

QTEST_GUILESS_MAIN(tst_GstMediaPlayer)
#include "tst_gst_media_player.moc"
