/*
 * Replays short stories of events against a PlayPolicy and checks what it would start again
 * afterwards. Each data row holds a story and the expected answers. The test feeds the story word
 * by word through one helper into a fresh policy, then compares the policy's final state with the
 * row. No player or sound output takes part, so a failure points at the policy's own decisions.
 */
#include "engine/play_policy.h"

#include <QTest>

using Step = PlayPolicy::Step;
// Lets a Step be stored in a QVariant, as the "again" column and its QFETCH need.
Q_DECLARE_METATYPE(PlayPolicy::Step)

namespace {

// One step of a story told to the policy: "alarm X", "chime X", "stop",
// "cannot play", "unheard", "ended".
PlayPolicy::Action tell(PlayPolicy &policy, const QString &event)
{
    // "alarm a" splits into "alarm" and "a"; a lone word such as "stop" leaves the path empty.
    const QString what = event.section(QLatin1Char(' '), 0, 0);
    const QString path = event.section(QLatin1Char(' '), 1);
    if (what == "alarm" || what == "chime") {
        // Alarm and chime differ only in the repeat flag. Path and flag are both set before
        // apply(), which decides on them together.
        policy.hand(path);
        policy.enableRepeat(what == "alarm");
        return policy.apply();
    }
    if (what == "stop")
        return policy.stop();
    if (what == "unplayable")
        return policy.failed();
    if (what == "unheard")
        return policy.unheard();
    if (what == "ended")
        return policy.ended(1.0);
    // Ends the run, so a misspelt event in a row cannot pass as a step that did nothing.
    qFatal("unknown event %s", qPrintable(event));
}

} // namespace

class tst_PlayPolicy final : public QObject
{
    Q_OBJECT

private slots:
    void whatSoundsOnceTheOutputAnswers_data();
    void whatSoundsOnceTheOutputAnswers();
};

void tst_PlayPolicy::whatSoundsOnceTheOutputAnswers_data()
{
    QTest::addColumn<QStringList>("story");
    QTest::addColumn<Step>("again");    // what the player starts once the output answers
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("tone");
    QTest::addColumn<bool>("alarmWanted"); // kept through a server that goes away

    QTest::newRow("nothing handed") << QStringList{} << Step::None << "" << false << false;
    QTest::newRow("an alarm") << QStringList{"alarm a"} << Step::Play << "a" << false << true;
    QTest::newRow("a chime") << QStringList{"chime c"} << Step::Play << "c" << false << false;
    QTest::newRow("a chime over an alarm") << QStringList{"alarm a", "chime c"} << Step::Play << "c" << false << true;
    // The unheard chime c gives way to alarm a, which was handed first and is still wanted.
    QTest::newRow("the chime over an alarm unheard: the alarm")
        << QStringList{"alarm a", "chime c", "unheard"} << Step::Play << "a" << false << true;
    QTest::newRow("the chime alone unheard: nothing") << QStringList{"chime c", "unheard"} << Step::None << "" << false << false;
    QTest::newRow("alarms and chimes, the last an alarm")
        << QStringList{"alarm a", "chime c", "alarm b", "chime c", "chime d", "alarm e"} << Step::Play << "e" << false
        << true;
    QTest::newRow("alarms and chimes, the last a chime")
        << QStringList{"alarm a", "chime c", "alarm b", "chime d"} << Step::Play << "d" << false << true;
    QTest::newRow("an alarm that cannot play: its tone")
        << QStringList{"alarm a", "unplayable"} << Step::PlayTone << "a" << true << true;
    // One stop clears both the chime and the alarm beneath it, so alarmWanted is false too.
    QTest::newRow("stopped while held") << QStringList{"alarm a", "chime c", "stop"} << Step::None << "" << false << false;
    QTest::newRow("a chime that ended") << QStringList{"chime c", "ended"} << Step::None << "" << false << false;
}

void tst_PlayPolicy::whatSoundsOnceTheOutputAnswers()
{
    QFETCH(QStringList, story);
    QFETCH(Step, again);
    QFETCH(QString, current);
    QFETCH(bool, tone);
    QFETCH(bool, alarmWanted);

    PlayPolicy policy;
    // The returned actions are dropped: only the state left after the last event is judged.
    for (const QString &event : story)
        tell(policy, event);
    QCOMPARE(policy.again().step, again);
    QCOMPARE(policy.current(), current);
    QCOMPARE(policy.playsTone(), tone);
    QCOMPARE(policy.alarmWanted(), alarmWanted);
    // Asking changes nothing.
    QCOMPARE(policy.again().step, again);
}

QTEST_GUILESS_MAIN(tst_PlayPolicy)
#include "tst_play_policy.moc"
