#pragma once

#include <QStringList>

// GStreamer's start-up, once per process: the library, the decoder ranks
// this program prefers, and a report of the melody formats whose decoders
// are missing. Runs on the player's own thread.
namespace gstStartup {

// Starts GStreamer; false and the reason when it cannot start.
bool start(QString &error);

// One line for each melody format that cannot be played for want of an element.
QStringList missingDecoders();

} // namespace gstStartup
