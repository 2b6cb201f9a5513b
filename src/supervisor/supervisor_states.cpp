#include "supervisor/supervisor_states.h"

namespace supervisor {

Life next(Life life, LifeEvent event)
{
    switch (event) {
    case LifeEvent::Started:
        // One that runs is kept; the one on its way out ends on its own.
        return life == Life::Starting || life == Life::Ready ? life : Life::Starting;
    case LifeEvent::SaidReady:
        return life == Life::Starting || life == Life::Ready ? Life::Ready : life;
    case LifeEvent::LetGo:
        return life == Life::None ? life : Life::Leaving;
    case LifeEvent::Ended:
    case LifeEvent::Forsaken:
        return Life::None;
    }
    return life;
}

Hearing next(Hearing hearing, HearingEvent event)
{
    const bool awaited = hearing == Hearing::Awaited || hearing == Hearing::ToneAwaited;
    switch (event) {
    case HearingEvent::HandedMelody:
        return Hearing::Awaited;
    case HearingEvent::HandedTone:
        return Hearing::ToneAwaited;
    case HearingEvent::Heard:
        // The output that did not answer may come back.
        return awaited || hearing == Hearing::Unheard ? Hearing::Heard : hearing;
    case HearingEvent::NotHeardInTime:
        // An unheard melody is given up, for its tone from a new player;
        // an unheard tone means the output does not answer.
        if (hearing == Hearing::Awaited)
            return Hearing::Nothing;
        return hearing == Hearing::ToneAwaited ? Hearing::Unheard : hearing;
    case HearingEvent::NoOutput:
        // Heard before, it is not heard now: the output went away.
        return awaited || hearing == Hearing::Heard ? Hearing::Unheard : hearing;
    case HearingEvent::Stopped:
        return Hearing::Nothing;
    }
    return hearing;
}

} // namespace supervisor
