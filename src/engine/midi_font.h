#pragma once

#include <QtGlobal>

#include <mutex>

typedef struct _GstElement GstElement;

// fluiddec loads its sound font each time it is made ready (some 20 ms, more
// than all the rest of a play), and decodebin makes a new one for every MIDI
// play. So one decoder is kept, font loaded, from the first MIDI play on, and
// lent for each play to a small bin that decodebin plugs in fluiddec's place.
// The bin gives it back when it is taken down; if it cannot be lent,
// decodebin goes on to fluiddec itself.
class MidiFont final
{
public:
    // The bin's factory name, for the elements decodebin may plug.
    static constexpr const char *lenderName = "keptfluiddec";

    // Makes the bin known to GStreamer, ranked above fluiddec; GStreamer
    // must have started. Once per process (gst_startup.h): registered again,
    // the factory of the bins that exist would be freed under them.
    static void registerLender();

    MidiFont() = default;
    // The kept decoder goes with its pipeline, after it.
    ~MidiFont();
    Q_DISABLE_COPY_MOVE(MidiFont)

    // From playbin's element-setup: lends the decoder to the element if it
    // is the bin.
    void setUp(GstElement *element);

private:
    std::mutex m_mutex;
    GstElement *m_decoder = nullptr;
};
