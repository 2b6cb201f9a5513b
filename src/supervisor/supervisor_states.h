#pragma once

// The supervisor's two states and what moves them: a pure function each,
// so that every move can be read, and tested, in one table.
namespace supervisor {

// The player process, as far as the clock knows it.
enum class Life {
    None,     // none runs
    Starting, // started, not yet ready
    Ready,    // said ready, in the clock's protocol
    Leaving,  // idle and ended on purpose: nothing comes back
};
enum class LifeEvent {
    Started,   // a process is started
    SaidReady, // it said ready, in the clock's version
    LetGo,     // ended on purpose, being idle
    Ended,     // it ended, or failed to start
    Forsaken,  // killed and let go of at once
};
Life next(Life life, LifeEvent event);

// What is heard of the last melody handed over.
enum class Hearing {
    Nothing,     // nothing handed, or stopped
    Awaited,     // the melody is to be heard
    Heard,       // its sound (or its tone) has reached the output
    ToneAwaited, // its fallback tone is to be heard
    Unheard,     // not even the tone: the output does not answer
};
enum class HearingEvent {
    HandedMelody,   // a melody is handed over, judged afresh
    HandedTone,     // the fallback tone, in a melody's place
    Heard,          // the player says its first sound reached the output
    NotHeardInTime, // the deadline passed
    NoOutput,       // the player says it goes to no output, heard before or not
    Stopped,        // "Стоп музыка", or a new player to judge afresh
};
Hearing next(Hearing hearing, HearingEvent event);

} // namespace supervisor
