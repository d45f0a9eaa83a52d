// The first and second colours of tracks and clips. A track or clip may carry colours of its
// own; otherwise the colour comes from four sets of ten screen colours, chosen by the track's
// kind (MIDI or audio) and its colour index. Every view that paints tracks or clips asks here.
// User-interface thread only (the screen colour table is read).
#pragma once

#include <cstdint>

#include "platform/ui/win_types.h"

class CSeq;
class CStream;

// Screen colour rows of the four sets.
inline constexpr int kMidiFirstColorRow = 29;
inline constexpr int kMidiSecondColorRow = 149;
inline constexpr int kAudioFirstColorRow = 159;
inline constexpr int kAudioSecondColorRow = 169;

COLORREF GetDefaultTrackColor(std::int32_t index, BOOL isMidi);
COLORREF GetDefaultTrackColor2(std::int32_t index, BOOL isMidi);
// The colours of the track at a position of the project: its own when set, else the default of
// its colour index (the position when it has none) and kind. An empty position takes the MIDI
// default of that position.
COLORREF GetTrackColor(std::int32_t position, CSeq* seq);
COLORREF GetTrackColor2(std::int32_t position, CSeq* seq);
// The clip's own colour when set, else the colour of the track at the position (-1: the track
// that owns the stream).
COLORREF GetStreamColor(CStream* stream, std::int32_t position);
COLORREF GetStreamColor2(CStream* stream, std::int32_t position);
// Whether the second colour sets vary (so that painters use them): TRUE when the second set's
// colours are not all equal, otherwise TRUE only when the first set's colours are all equal too.
BOOL UseSecondMidiColorSet();
BOOL UseSecondAudioColorSet();
