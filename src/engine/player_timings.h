#pragma once

// How long the player waits on what it cannot see through; the program
// keeps these, tests give short ones.
struct PlayerTimings
{
    // A play that makes no progress at all for this long, before any of
    // its sound has reached the output, is held by its output.
    int stallMs = 3000;
    // A play whose sound has reached the output and then stops flowing for
    // this long, with its output idle, is stuck.
    int stuckMs = 1500;
    // A play whose output held its sound this long starts again, on its
    // output opened anew, once the output takes sound again.
    int heldAnewMs = 5000;
    // How long a pipeline that is let go may take to end its thread.
    int endWaitMs = 500;
    // A chime held by its output still sounds when the output answers
    // within this long of its hand-over.
    int chimeLifeMs = 60000;
    // A melody made ready with nothing audible in this much of its sound,
    // or in this much processor time, is not heard: the tone takes its place.
    int silentHeadMs = 30000;
    int headProcessorMs = 4000;
};
