/*
 * Answers which colour a track or clip is painted in. A clip's question falls through to its track
 * and a track's to the screen colour table, and the first own colour found on the way ends the
 * search. The public functions are thin fronts that pick the first or second colour, so both
 * follow the same path.
 */
#include "ui/dialogs/base/track_colors.h"

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "ui/framework/controls/console_services.h"

namespace {

constexpr std::int32_t kUnsetColor = -1;

// The remainder keeps the sign of the index in C++, so negatives are shifted up: 23 gives 3, and
// -3 gives 7. The result stays within a set's ten rows.
std::int32_t WrapIndex(std::int32_t index) {
    const std::int32_t m = index % 10;
    return m < 0 ? m + 10 : m;
}

// first: which of the two colours is asked for.
COLORREF TrackColorOf(std::int32_t position, CSeq* seq, bool first) {
    CTrack* track = nullptr;
    if (seq && SUCCEEDED(seq->GetTrack(position, &track)) && track) {
        const TrackColors& colors = track->GetColors();
        const std::int32_t own = first ? colors.color1 : colors.color2;
        if (own != kUnsetColor)
            return static_cast<COLORREF>(own);
        const std::int32_t index = colors.colorIndex != kUnsetColor ? colors.colorIndex : position;
        const BOOL midi = track->IsAudioTrack() ? FALSE : TRUE;
        return first ? GetDefaultTrackColor(index, midi) : GetDefaultTrackColor2(index, midi);
    }
    return first ? GetDefaultTrackColor(position, TRUE) : GetDefaultTrackColor2(position, TRUE);
}

COLORREF StreamColorOf(CStream* stream, std::int32_t position, bool first) {
    if (!stream)
        return TrackColorOf(position, nullptr, first);
    const std::int32_t own = first ? stream->GetDataAttribute() : stream->GetDataAttribute2();
    if (own != kUnsetColor)
        return static_cast<COLORREF>(own);
    auto* track = dynamic_cast<CTrack*>(stream->GetTrack());
    // Only -1 asks for the owning track's index; any other position is looked up as given, in the
    // project of the stream's track. Without a track, -1 goes on and wraps to 9, the last MIDI row
    // of the set.
    if (position == -1 && track)
        position = track->GetIndex();
    return TrackColorOf(position, track ? track->GetSeq() : nullptr, first);
}

bool RowsAllEqual(int firstRow) {
    const COLORREF c = GetColorFromTable(firstRow);
    for (int i = 1; i < 10; ++i)
        if (GetColorFromTable(firstRow + i) != c)
            return false;
    return true;
}

// A varied second set wins at once. A uniform one is still chosen when the first set is uniform
// too, so FALSE means only the first set varies.
BOOL UseSecondSet(int firstRow, int secondRow) {
    if (!RowsAllEqual(secondRow))
        return TRUE;
    return RowsAllEqual(firstRow) ? TRUE : FALSE;
}

}  // namespace

COLORREF GetDefaultTrackColor(std::int32_t index, BOOL isMidi) {
    return GetColorFromTable((isMidi ? kMidiFirstColorRow : kAudioFirstColorRow) + WrapIndex(index));
}

COLORREF GetDefaultTrackColor2(std::int32_t index, BOOL isMidi) {
    return GetColorFromTable((isMidi ? kMidiSecondColorRow : kAudioSecondColorRow) + WrapIndex(index));
}

COLORREF GetTrackColor(std::int32_t position, CSeq* seq) { return TrackColorOf(position, seq, true); }
COLORREF GetTrackColor2(std::int32_t position, CSeq* seq) { return TrackColorOf(position, seq, false); }
COLORREF GetStreamColor(CStream* stream, std::int32_t position) { return StreamColorOf(stream, position, true); }
COLORREF GetStreamColor2(CStream* stream, std::int32_t position) { return StreamColorOf(stream, position, false); }

BOOL UseSecondMidiColorSet() { return UseSecondSet(kMidiFirstColorRow, kMidiSecondColorRow); }
BOOL UseSecondAudioColorSet() { return UseSecondSet(kAudioFirstColorRow, kAudioSecondColorRow); }
