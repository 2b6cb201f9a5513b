#pragma once

#include <QtGlobal>
#include <optional>

class PlayerProcess;
class Program;

// When the next melody is due: an alarm switched on with its melody and
// time, or the chime's next turn. The player is made ready a little before
// it, so that the melody starts at its second with nothing left to load.
// Reads only windows that exist already: looking never creates one.
namespace melodyForecast {

// Milliseconds until the next melody; none when nothing is armed.
std::optional<qint64> msToNext(Program &program);

// Called every second: starts the player when a melody is due within
// 10 s, and keeps a running one while another is due within a minute.
void prepareAhead(Program &program, PlayerProcess &player);

} // namespace melodyForecast
