#pragma once

#include "supervisor/set_to_ring.h"

#include <QString>
#include <QtGlobal>
#include <optional>

class PlayerProcess;

// When the next melody is due: an alarm switched on with its melody and
// time, or the chime's next turn. The player is made ready a little before
// it, so that the melody starts at its second with nothing left to load.
// Judged from what the windows hold, read by the program from the windows
// that exist already: looking never creates one.
namespace melodyForecast {

struct Due
{
    // Milliseconds until it.
    qint64 ms = 0;
    // Its melody; empty for a chime without one.
    QString melody;
};

// The next melody; none when nothing is armed. An alarm due at the same
// moment as a chime comes first.
std::optional<Due> next(const SetToRing &set);

// Called every second: when a melody is due within 10 s, starts the player
// and has it make that melody ready; keeps a running player while another
// melody is due within a minute. What is no longer due so soon is undone.
void prepareAhead(const SetToRing &set, PlayerProcess &player);

} // namespace melodyForecast
