#pragma once

// The heap as the player leaves it. Melodies are decoded on streaming
// threads that come and go with each play; the C library gives each new
// thread an arena of its own and keeps them all at their largest (a MIDI
// melody's soundfont is some 15 MB), so that memory grew with every MIDI
// alarm for the first few.
namespace freeMemory {

// One arena for every thread; called before any thread starts.
void shareOneArena();
// Hands the heap's free pages back to the system.
void giveBack();

} // namespace freeMemory
