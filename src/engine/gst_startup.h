#pragma once

#include <QStringList>

// GStreamer's start-up, once per process: the library, the decoder ranks
// this program prefers, and a report of the melody formats whose decoders
// are missing. Runs on the pipelines' own threads, any number at once.
namespace gstStartup {

// Starts GStreamer the first time; later calls, on any thread, wait for
// that and give its outcome. False and the reason when it cannot start.
bool start(QString &error);

// One line for each melody format that cannot be played for want of an element.
QStringList missingDecoders();

} // namespace gstStartup
