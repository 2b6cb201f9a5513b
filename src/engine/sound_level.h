#pragma once

#include <gst/gst.h>

#include <optional>

namespace soundLevel {

// The frame of the buffer, read with the caps of the pad it passes, that
// holds its first sample above -50 dBFS; none when nothing of it is. What
// cannot be measured is taken for audible from its start.
std::optional<gsize> audibleFrom(GstPad *pad, GstBuffer *buffer);

// The buffer from that frame on, its time moved to match, in place of the
// buffer; the same buffer when its frames cannot be told.
GstBuffer *cutBefore(GstPad *pad, GstBuffer *buffer, gsize frame);

// Whether any sample of a probe's buffer (or buffer list) is audible.
bool audible(GstPad *pad, GstPadProbeInfo *info);

// The buffer's length: its duration, or else what its size holds at the
// pad's caps; 0 when neither is known.
GstClockTime length(GstPad *pad, GstBuffer *buffer);

} // namespace soundLevel
