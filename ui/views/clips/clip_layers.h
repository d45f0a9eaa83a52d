// Keeping the layer indices of a track's clips consistent: while a track shows its clips in
// layers, its row is divided into as many equal bands as the track has layers and every clip is
// drawn in the band of its layer. After an edit, clips that overlap in time must not share a
// layer; this repairs the indices incrementally, so that a clip that still fits keeps its layer.
// User-interface thread only.
#pragma once

#include <functional>

class CStream;
class CTrack;

// Whether a stream's clip is selected in the document's selection.
using ClipSelectedTest = std::function<bool(CStream*)>;

// Repairs the layer indices of the track's clips and the track's layer count (never below 1).
// Unselected clips are placed before selected ones, so of two clips that newly overlap, the
// selected one (typically the one just moved) is the one that gets a new layer of its own at its
// old index; the clips at that index and above move up by one and come back down where they fit.
// Layers left empty are removed. Clips hidden by freezing take no part. Returns 1.
int UpdateClipLayers(CTrack* track, const ClipSelectedTest& isSelected);
