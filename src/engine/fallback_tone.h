#pragma once

#include <QByteArray>

// A short alarm beep, built in code so that it sounds even when a melody
// cannot be played: four 880 Hz beeps and a pause, 1.2 s in all,
// as a 16 kHz mono 16-bit WAV file.
QByteArray fallbackToneWav();
