// Pipelines on their own threads, many at once and one after another:
// what the sanitizer builds watch (GStreamer's set-up, shared by every
// pipeline, and each pipeline's lifetime against its streaming threads).
#include "engine/melody_pipeline.h"
#include "support/sound_output.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <vector>

using Kind = PipelineReport::Kind;

namespace {

constexpr int timeout = 60000;

// One piano A4 for 0.5 s (120 beats a minute, 480 ticks a beat).
QByteArray midiFile()
{
    const QByteArray track = QByteArray::fromHex("00ff5103" "07a120"  // tempo 500000 us a beat
                                                 "00c000"            // piano
                                                 "00904564"          // note on A4
                                                 "83604540"          // 480 ticks later, note off
                                                 "00ff2f00");        // end of track
    QByteArray midi = QByteArray::fromHex("4d546864" "00000006" "0000" "0001" "01e0" "4d54726b");
    char length[4];
    qToBigEndian(quint32(track.size()), length);
    return midi + QByteArray(length, 4) + track;
}

bool reported(const std::vector<PipelineReport> &seen, Kind kind)
{
    return std::any_of(seen.cbegin(), seen.cend(), [kind](const PipelineReport &r) { return r.kind == kind; });
}

// One pipeline of a slot, with its own output file and what it reported.
struct Run
{
    QString melody;
    double seconds;
    bool stopOnSound;
    std::unique_ptr<SoundOutput> out;
    std::shared_ptr<PipelineReports> reports;
    std::unique_ptr<MelodyPipeline> pipeline;
    std::vector<PipelineReport> seen{};

    bool has(Kind kind) const { return reported(seen, kind); }
};

} // namespace

class tst_PipelineThreads final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void pipelinesAtOnce();
    void stopAndReplay_data();
    void stopAndReplay();

private:
    QString fixture(const QString &name) const { return m_dir.filePath(name); }
    QString outputPath() { return m_dir.filePath(QStringLiteral("output-%1.raw").arg(++m_outputs)); }

    QTemporaryDir m_dir;
    int m_outputs = 0;
};

void tst_PipelineThreads::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(writeFile(fixture("a.mid"), midiFile()));
    QVERIFY(writeFile(fixture("a440.wav"), wavTone(440, 0.4)));
}

void tst_PipelineThreads::init()
{
    QTest::failOnWarning(QRegularExpression(".*"));
}

// Each slot makes a pipeline, plays on it, and destroys it, again and again,
// so that one pipeline starts up while others decode, MIDI among them. Every
// other run of a slot is stopped once its sound reaches the output.
void tst_PipelineThreads::pipelinesAtOnce()
{
    constexpr int slotCount = 4;
    constexpr int runsPerSlot = 6;
    std::vector<std::vector<Run>> done(slotCount);
    std::vector<std::unique_ptr<Run>> running(slotCount);
    quint64 play = 0;

    const auto begin = [&](int slot) {
        const int run = int(done[slot].size());
        const bool midi = (slot + run) % 3 != 2;
        auto r = std::make_unique<Run>(Run{fixture(midi ? "a.mid" : "a440.wav"), midi ? 0.5 : 0.4, run % 2 == 1,
                                           std::make_unique<SoundOutput>(outputPath()),
                                           std::make_shared<PipelineReports>(nullptr, nullptr), nullptr});
        r->pipeline = std::make_unique<MelodyPipeline>(r->out->sink(r->stopOnSound), r->reports, false);
        r->pipeline->play(++play, QFile::encodeName(r->melody));
        running[slot] = std::move(r);
    };
    // One step of every slot; true once all are through.
    const auto step = [&] {
        bool all = true;
        for (int slot = 0; slot < slotCount; ++slot) {
            if (!running[slot] && int(done[slot].size()) < runsPerSlot)
                begin(slot);
            Run *r = running[slot].get();
            if (!r)
                continue;
            all = false;
            for (PipelineReport &report : r->reports->take())
                r->seen.push_back(std::move(report));
            const bool over = r->has(Kind::Ended) || r->has(Kind::Failed) || r->has(Kind::Stuck)
                              || r->has(Kind::OutputFailed) || r->has(Kind::Dead);
            if (!over && !(r->stopOnSound && r->has(Kind::Started)))
                continue;
            if (!over)
                r->pipeline->stop();
            r->pipeline.reset();
            done[slot].push_back(std::move(*r));
            running[slot].reset();
        }
        return all;
    };
    QVERIFY(QTest::qWaitFor(step, timeout));

    for (int slot = 0; slot < slotCount; ++slot) {
        for (const Run &r : done[slot]) {
            const QString what = QStringLiteral("slot %1, %2").arg(slot).arg(r.melody);
            QVERIFY2(r.has(Kind::Started), qPrintable(what));
            for (const Kind bad : {Kind::Failed, Kind::Stuck, Kind::OutputFailed, Kind::Dead, Kind::Warning})
                QVERIFY2(!r.has(bad), qPrintable(what));
            if (r.stopOnSound)
                continue;
            const Sound sound = r.out->sound();
            VERIFY_NEAR(sound.seconds, r.seconds, 0.15);
            // A piano note lies some 30 dB below the sine.
            QVERIFY2(sound.rmsDb > -40, qPrintable(QStringLiteral("%1: %2 dB").arg(what).arg(sound.rmsDb)));
        }
    }
}

void tst_PipelineThreads::stopAndReplay_data()
{
    QTest::addColumn<QString>("melody");

    QTest::newRow("wav") << "a440.wav";
    QTest::newRow("mid") << "a.mid";
}

// A pipeline built, playing, stopped once its sound is written, and
// destroyed, again and again.
void tst_PipelineThreads::stopAndReplay()
{
    QFETCH(QString, melody);

    for (quint64 round = 1; round <= 15; ++round) {
        const SoundOutput out(outputPath());
        const auto reports = std::make_shared<PipelineReports>(nullptr, nullptr);
        std::vector<PipelineReport> seen;
        const auto has = [&seen](Kind kind) { return reported(seen, kind); };
        {
            MelodyPipeline pipeline(out.sink(true), reports, false);
            pipeline.play(round, QFile::encodeName(fixture(melody)));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    for (PipelineReport &report : reports->take())
                        seen.push_back(std::move(report));
                    return (has(Kind::Started) && out.seconds() > 0) || has(Kind::Failed) || has(Kind::Dead);
                },
                timeout));
            pipeline.stop();
        }
        QVERIFY2(has(Kind::Started) && !has(Kind::Failed) && !has(Kind::Dead), qPrintable(QString::number(round)));
    }
}

QTEST_GUILESS_MAIN(tst_PipelineThreads)
#include "tst_pipeline_threads.moc"
