#pragma once

#include "sound/player_protocol.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>

// The clock's lines as the player reads them: read(2) in pieces of a fixed
// size, so that nothing the clock (or whatever took its place) writes can
// make the player hold more than one bounded line.
namespace channelLines {

// Reads fd until its end or a failed read, handing each line to take with
// its newline (a last one without it as it is). A line over longest bytes
// is dropped, said in one line on standard error, and the newline that
// ends it starts the next line afresh.
void read(int fd, const std::function<void(QByteArray)> &take, qsizetype longest = playerProtocol::longestLine);

} // namespace channelLines
