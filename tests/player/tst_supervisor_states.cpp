// The supervisor's states: every state met by every event, and where it
// goes, one row each.
#include "supervisor/supervisor_states.h"

#include <QTest>

using namespace supervisor;

// Lets QTest keep these enums in its data table and QFETCH read them back as their own types. The
// short names resolve through the using directive above.
Q_DECLARE_METATYPE(Life)
Q_DECLARE_METATYPE(LifeEvent)
Q_DECLARE_METATYPE(Hearing)
Q_DECLARE_METATYPE(HearingEvent)

class tst_SupervisorStates final : public QObject
{
    Q_OBJECT

private slots:
    void life_data();
    void life();
    void hearing_data();
    void hearing();
};

// Four states by five events, written out as 20 rows. The compiler does not notice a gap, so a new
// state or event needs its rows added by hand.
void tst_SupervisorStates::life_data()
{
    QTest::addColumn<Life>("from");
    QTest::addColumn<LifeEvent>("event");
    QTest::addColumn<Life>("to");
    const struct
    {
        const char *name;
        Life from;
        LifeEvent event;
        Life to;
    } rows[] = {
        {"none, started", Life::None, LifeEvent::Started, Life::Starting},
        {"none, said ready: no process", Life::None, LifeEvent::SaidReady, Life::None},
        {"none, let go", Life::None, LifeEvent::LetGo, Life::None},
        {"none, ended", Life::None, LifeEvent::Ended, Life::None},
        {"none, forsaken", Life::None, LifeEvent::Forsaken, Life::None},
        {"starting, started: kept", Life::Starting, LifeEvent::Started, Life::Starting},
        {"starting, said ready", Life::Starting, LifeEvent::SaidReady, Life::Ready},
        {"starting, let go", Life::Starting, LifeEvent::LetGo, Life::Leaving},
        {"starting, ended", Life::Starting, LifeEvent::Ended, Life::None},
        {"starting, forsaken", Life::Starting, LifeEvent::Forsaken, Life::None},
        {"ready, started: kept", Life::Ready, LifeEvent::Started, Life::Ready},
        {"ready, said ready again", Life::Ready, LifeEvent::SaidReady, Life::Ready},
        {"ready, let go", Life::Ready, LifeEvent::LetGo, Life::Leaving},
        {"ready, ended", Life::Ready, LifeEvent::Ended, Life::None},
        {"ready, forsaken", Life::Ready, LifeEvent::Forsaken, Life::None},
        {"leaving, started: a new one", Life::Leaving, LifeEvent::Started, Life::Starting},
        {"leaving, said ready: nothing comes back", Life::Leaving, LifeEvent::SaidReady, Life::Leaving},
        {"leaving, let go", Life::Leaving, LifeEvent::LetGo, Life::Leaving},
        {"leaving, ended", Life::Leaving, LifeEvent::Ended, Life::None},
        {"leaving, forsaken", Life::Leaving, LifeEvent::Forsaken, Life::None},
    };
    // The values must follow the order of the addColumn calls: from, event, to.
    for (const auto &row : rows)
        QTest::newRow(row.name) << row.from << row.event << row.to;
}

void tst_SupervisorStates::life()
{
    QFETCH(Life, from);
    QFETCH(LifeEvent, event);
    QFETCH(Life, to);
    // Each row starts from a given state, so no row depends on another. The argument types choose
    // the overload: this one takes a Life, the one in hearing() a Hearing.
    QCOMPARE(next(from, event), to);
}

void tst_SupervisorStates::hearing_data()
{
    QTest::addColumn<Hearing>("from");
    QTest::addColumn<HearingEvent>("event");
    QTest::addColumn<Hearing>("to");
    using H = Hearing;
    using E = HearingEvent;
    // The order here is shared by names and by every to list below: position 3 is ToneAwaited in
    // all of them. Reordering one means reordering the others.
    const H all[] = {H::Nothing, H::Awaited, H::Heard, H::ToneAwaited, H::Unheard};
    const char *names[] = {"nothing", "awaited", "heard", "tone awaited", "unheard"};
    // What each event makes of each state, in the order of all.
    const struct
    {
        E event;
        const char *name;
        // One result per starting state. For example, a melody handed gives Awaited; not heard in
        // time, that becomes Nothing; the tone handed then gives ToneAwaited, and not heard in
        // time again, Unheard. A list that is too short still compiles, and its missing entries
        // silently become the enum's zero value.
        H to[5];
    } rows[] = {
        {E::HandedMelody, "melody handed", {H::Awaited, H::Awaited, H::Awaited, H::Awaited, H::Awaited}},
        {E::HandedTone, "tone handed", {H::ToneAwaited, H::ToneAwaited, H::ToneAwaited, H::ToneAwaited, H::ToneAwaited}},
        // Heard of nothing handed is nobody's; the output may come back.
        {E::Heard, "heard", {H::Nothing, H::Heard, H::Heard, H::Heard, H::Heard}},
        // An unheard melody is given up for its tone; an unheard tone is the output's fault.
        {E::NotHeardInTime, "not heard in time", {H::Nothing, H::Nothing, H::Heard, H::Unheard, H::Unheard}},
        {E::NoOutput, "no output", {H::Nothing, H::Unheard, H::Unheard, H::Unheard, H::Unheard}},
        {E::Stopped, "stopped", {H::Nothing, H::Nothing, H::Nothing, H::Nothing, H::Nothing}},
    };
    // Six events by five states make 30 rows, each named after its state and event, such as
    // "heard, stopped". The 5 in the inner loop must match the length of the three lists.
    for (const auto &row : rows)
        for (int i = 0; i < 5; ++i)
            QTest::addRow("%s, %s", names[i], row.name) << all[i] << row.event << row.to[i];
}

void tst_SupervisorStates::hearing()
{
    QFETCH(Hearing, from);
    QFETCH(HearingEvent, event);
    QFETCH(Hearing, to);
    QCOMPARE(next(from, event), to);
}

// No application object is created: the tests only call next() and compare values, with no widgets
// or event loop.
QTEST_APPLESS_MAIN(tst_SupervisorStates)
#include "tst_supervisor_states.moc"
