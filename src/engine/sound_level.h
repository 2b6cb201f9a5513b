#pragma once

typedef struct _GstPad GstPad;
typedef struct _GstPadProbeInfo GstPadProbeInfo;

namespace soundLevel {

// Whether any sample of a probe's buffer (or buffer list) is above -50 dBFS,
// read with the caps of the pad it passes.
bool audible(GstPad *pad, GstPadProbeInfo *info);

} // namespace soundLevel
