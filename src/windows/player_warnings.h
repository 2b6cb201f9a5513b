#pragma once

#include <QtGlobal>

class SoundFaults;

// The player in this process writes its faults as Qt warnings; while this
// lives, they also reach the sound faults, on the window thread. Standard
// error gets them as before. One at a time, for the program's run.
class PlayerWarnings final
{
public:
    explicit PlayerWarnings(SoundFaults &faults);
    ~PlayerWarnings();
    Q_DISABLE_COPY_MOVE(PlayerWarnings)
};
