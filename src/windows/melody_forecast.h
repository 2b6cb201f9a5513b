#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class PlayerProcess;
class Program;

// When the next melody is due: an alarm switched on with its melody and
// time, or the chime's next turn. The player is made ready a little before
// it, so that the melody starts at its second with nothing left to load.
// Reads only windows that exist already: looking never creates one.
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
std::optional<Due> next(Program &program);

// Called every second: when a melody is due within 10 s, starts the player
// and has it make that melody ready; keeps a running player while another
// melody is due within a minute. What is no longer due so soon is undone.
void prepareAhead(Program &program, PlayerProcess &player);

} // namespace melodyForecast
