// The media layer's helpers for the system filter graph that offline audio
// processing builds: making one, taking one apart, and the frame size of a
// wave format. Each failing status is also left in the audio status word.
// Called on the thread that owns the graph.
#pragma once

#include "platform/media/filter_graph.h"
#include "platform/media/wave_format.h"

// A new system filter graph asked for IGraphBuilder.
HRESULT CreateSystemFilterGraph(IGraphBuilder** graph);

// Disconnects every pin of every filter of the graph, then removes every
// filter; the walk goes on after a failure and the first one is returned.
HRESULT TearDownFilterGraph(IGraphBuilder* graph);

// Bytes per frame: 4 per channel for float audio (tag 3), else the
// channels times the bits rounded up to whole bytes.
int GetFrameBytes(const WAVEFORMATEX* format);
