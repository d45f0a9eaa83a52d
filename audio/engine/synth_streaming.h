// The soft synths of a project as the render engine plays them: once per
// pass of the render round every synth of the project's rack that is of the
// output kind, connected and active (some track or bus takes one of its
// outputs) renders the pass's frames, on the rendering thread or as an item
// of the mix workers. Runs on the audio thread and the mix workers; takes
// the rack's lock only through the rack's own queries.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class ISynthRack;
class IMixSchedule;
struct IAudioProcessor;

// Whether the engine plays rack entry `index`: an entry of the output kind,
// connected and active. False outside the rack.
bool IsRackSynthPlayed(ISynthRack* rack, std::int32_t index);

// Hands the synth a silent block of its input's width, stamped with the
// pass's start (reference time, no end) and discontinuity flag, to render
// into; it keeps what it made on its outputs. Without an engine sample pool:
// E_OUTOFMEMORY.
HRESULT RenderSynthBlock(IAudioProcessor* synth, std::int64_t start, std::int32_t frames,
                         BOOL discontinuity, const char* caller);

// One synth for one pass: RenderSynthBlock, then with `drain` every output
// that is switched off is taken and let go, so that what nothing reads does
// not pile up. E_POINTER for a null synth.
HRESULT StreamSynth(IAudioProcessor* synth, std::int64_t start, std::int32_t frames,
                    BOOL discontinuity, BOOL drain);

// Every played synth of the rack in rack order: queued on the schedule when
// one is given, else streamed here. The first failure stops the pass and is
// answered. S_OK for a null rack.
HRESULT StreamRackSynths(ISynthRack* rack, IMixSchedule* schedule, std::int64_t start,
                         std::int32_t frames, BOOL discontinuity, BOOL drain);

// Stops, pauses or runs every played synth of the rack; the first failure is
// answered after all were asked.
enum class RackSynthStep { kStop, kPause, kRun };
HRESULT StepRackSynths(ISynthRack* rack, RackSynthStep step);
