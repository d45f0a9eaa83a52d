/*
 * Cuts time ranges out of streams and packs the result into one undo step. Build picks the
 * streams, asks WipeHits whether a range changes them, snapshots them with StateOf and lets
 * WipeStreamRange do the cutting, by event index for MIDI and by clip edges for audio. Clips
 * changed in place are kept as before and after states, while split pieces and clips covered whole
 * go to two CUndoRecording objects. Undo and Redo run only in turn, guarded by m_state, and use
 * Exchange to swap the states. Build must have returned TRUE before either does anything.
 */
#include "ui/shell/record_wipe.h"

#include <algorithm>
#include <new>
#include <utility>

#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "model/undo/stream_records.h"
#include "ui/shell/record_commit.h"

namespace shell {

namespace {

std::int32_t WholeTicks(std::int64_t uticks) {
    const std::int64_t ticks = uticks >> 16;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(ticks, 0, 0x7FFFFFFF));
}

// Audio events alone are enough, so a stream of another class that holds some is trimmed by its
// edges rather than having events deleted.
bool IsAudioStream(CStream* stream) {
    return stream->GetStreamClass() == CStream::kClassAudio || stream->GetAudioEventCount() > 0;
}

// Turns both times into event indexes and deletes the run between them: with first 3 and last 7,
// events 3 to 6 go. Equal indexes mean that no event lies in the range, which also covers a
// reversed or empty range.
int WipeEventRange(CStream* stream, std::int64_t start, std::int64_t end) {
    const std::int32_t first = stream->FindEventIndexAtTick(WholeTicks(start), false);
    const std::int32_t last = stream->FindEventIndexAtTick(WholeTicks(end), false);
    if (last <= first)
        return kWipeNothing;
    stream->DeleteEvents(first, last - first);
    return stream->GetEventCount() == 0 ? kWipeEmptied : kWipeChanged;
}

// The audio a clip lets sound: its window over the span of its events (48.16 ticks).
void AudibleRange(CStream* stream, std::int64_t* first, std::int64_t* last) {
    CXTime firstEvent;
    stream->GetFirstEventTime(&firstEvent);
    CXTime contentEnd;
    stream->GetContentEnd(&contentEnd, 0, false);
    *first = std::max(stream->GetAbsStart().GetTicks64(), firstEvent.GetTicks64());
    *last = std::min(stream->GetAbsEnd().GetTicks64(), contentEnd.GetTicks64());
}

// Worked on audible content from 100 to 200: a range 50 to 120 moves the start to 120, 180 to 250
// moves the end to 180, and 120 to 150 leaves a head ending at 120 and a tail starting at 150.
int WipeClipRange(CStream* stream, std::int64_t start, std::int64_t end, CStream** piece) {
    if (stream->GetEventCount() == 0)
        return kWipeNothing;
    std::int64_t first = 0;
    std::int64_t last = 0;
    AudibleRange(stream, &first, &last);
    if (end <= first || start >= last || end <= start)
        return kWipeNothing;
    ITimeConvert* converter = stream->GetConverter();
    // Tested before the head and tail cases, since a range over the whole content satisfies both
    // of their conditions too.
    if (start <= first && end >= last)
        return kWipeEmptied;
    if (start <= first) {
        stream->SetAbsStart(CXTime(converter, end));
        return kWipeChanged;
    }
    if (end >= last) {
        stream->SetAbsEnd(CXTime(converter, start));
        return kWipeChanged;
    }
    // Inside: a copy on the same track keeps the head, the clip itself the tail.
    auto* track = stream->GetTrack();
    // The copy is made before either edge moves, so it still has the full window. If it cannot be
    // made, the clip has not been touched and the range counts as a miss.
    CStream* head = track ? stream->Clone(track, CStream::kClonePrivate, 1, nullptr) : nullptr;
    if (!head)
        return kWipeNothing;
    head->SetAbsEnd(CXTime(converter, start));
    stream->SetAbsStart(CXTime(converter, end));
    if (piece)
        *piece = head;
    return kWipeChanged;
}

// Whether a wipe of [start, end) would change the stream (WipeStreamRange's rules).
bool WipeHits(CStream* stream, std::int64_t start, std::int64_t end) {
    // These tests have to stay in step with WipeStreamRange: if this answered false for a range
    // that would cut, Build would skip the cut.
    if (stream->GetStreamClass() == CStream::kClassAutomation || stream->HasEnvelopeGuid())
        return false;
    if (IsAudioStream(stream)) {
        if (stream->GetEventCount() == 0 || end <= start)
            return false;
        std::int64_t first = 0;
        std::int64_t last = 0;
        AudibleRange(stream, &first, &last);
        return end > first && start < last;
    }
    if (stream->GetStreamClass() != CStream::kClassMidi)
        return false;
    return stream->FindEventIndexAtTick(WholeTicks(end), false) >
           stream->FindEventIndexAtTick(WholeTicks(start), false);
}

}  // namespace

int WipeStreamRange(CStream* stream, std::int64_t start, std::int64_t end, CStream** piece) {
    if (piece)
        *piece = nullptr;
    if (!stream || stream->GetStreamClass() == CStream::kClassAutomation || stream->HasEnvelopeGuid())
        return kWipeNothing;
    if (IsAudioStream(stream))
        return WipeClipRange(stream, start, end, piece);
    if (stream->GetStreamClass() != CStream::kClassMidi)
        return kWipeNothing;
    return WipeEventRange(stream, start, end);
}

CUndoWipe::CUndoWipe() = default;

CUndoWipe::~CUndoWipe() = default;

CString CUndoWipe::GetName() { return CString(LoadResString(kWipeUndoText)); }

// Fills only the half of State that matches the kind of stream, so Restore must be given the same
// audio flag.
CUndoWipe::State CUndoWipe::StateOf(CStream* stream, bool audio) {
    State state;
    if (audio) {
        state.start = stream->GetAbsStart().GetTicks64();
        state.end = stream->GetAbsEnd().GetTicks64();
        return state;
    }
    state.events.resize(static_cast<std::size_t>(stream->GetEventCount()));
    for (std::size_t i = 0; i < state.events.size(); ++i)
        stream->GetEventCopy(&state.events[i], static_cast<std::int32_t>(i));
    return state;
}

// For MIDI the whole event list is replaced, not merged. Inserting at rising indexes from 0 brings
// back the saved order, including that of events on the same tick.
void CUndoWipe::Restore(CStream* stream, bool audio, const State& state) {
    if (audio) {
        ITimeConvert* converter = stream->GetConverter();
        stream->SetAbsStart(CXTime(converter, state.start));
        stream->SetAbsEnd(CXTime(converter, state.end));
        return;
    }
    stream->DeleteEvents(0, stream->GetEventCount());
    for (std::size_t i = 0; i < state.events.size(); ++i)
        stream->InsertEventAt(static_cast<std::int32_t>(i), state.events[i]);
}

// Works once per object: after a successful wipe m_state is no longer 0 and a further call only
// empties the list. When nothing was wiped m_state stays 0, so Undo and Redo refuse.
BOOL CUndoWipe::Build(IProjectDocument* document, CSeq* seq, const WillRecordFn& willRecord,
                      const std::set<CStream*>& recordStreams, CWipeList& ranges) {
    if (!seq || m_state != 0) {
        ranges.RemoveAll();
        return FALSE;
    }
    m_seq = seq;
    const BOOL onlyRecording = CRecordCommit::AnyTrackArmed(seq);
    std::vector<CStream*> pieces;
    std::vector<CStream*> gone;
    {
        CSeqEditGuard guard(seq, 0);
        for (CTrack* track : CRecordCommit::AllTracks(seq)) {
            // An empty willRecord means that no track counts as recording.
            const bool records = willRecord && willRecord(track);
            if (onlyRecording && !records)
                continue;
            // The track's streams as they are before the wipe: pieces a split adds are not
            // wiped again.
            std::vector<CStream*> streams;
            for (std::int32_t s = 0; s < track->GetStreamCount(); ++s)
                if (CStream* stream = track->GetStreamAt(s); stream && !recordStreams.count(stream))
                    streams.push_back(stream);
            for (CStream* stream : streams) {
                const bool audio = IsAudioStream(stream);
                State before;
                bool changed = false;
                bool emptied = false;
                for (std::int32_t r = 0; r < ranges.GetCount(); ++r) {
                    const CWipeRecRange& range = ranges.GetAt(r);
                    // A recording track takes every range, whichever track the range names.
                    // Another track takes only ranges with its own id, and only while no track is
                    // armed.
                    if (!records && (onlyRecording || range.trackId != track->GetTrackId()))
                        continue;
                    // The state before the first change is kept; a range that misses the
                    // stream costs no copy of it.
                    if (!changed) {
                        if (!WipeHits(stream, range.start, range.end))
                            continue;
                        before = StateOf(stream, audio);
                    }
                    CStream* piece = nullptr;
                    const int result = WipeStreamRange(stream, range.start, range.end, &piece);
                    // A split whose copy failed also ends here. As changed is still false for a
                    // first hit, the next range that hits takes the before state afresh.
                    if (result == kWipeNothing)
                        continue;
                    changed = true;
                    if (piece)
                        pieces.push_back(piece);
                    if (result == kWipeEmptied) {
                        emptied = true;
                        break;
                    }
                }
                if (!changed)
                    continue;
                if (emptied && audio) {
                    // A clip the range covers whole leaves its track with its edges as they were.
                    Restore(stream, true, before);
                    // Pieces that earlier ranges split off this clip stay in the pieces list. Undo
                    // then takes those pieces out while the clip returns with its full edges, so
                    // the two do not overlap.
                    gone.push_back(stream);
                    continue;
                }
                m_touched.push_back({stream, audio, std::move(before), StateOf(stream, audio)});
            }
        }
    }
    ranges.RemoveAll();
    if (!pieces.empty())
        m_pieces.reset(new (std::nothrow) CUndoRecording(document, pieces));
    // Exchange puts back every touched stream, MIDI ones included. Clips covered whole are not in
    // m_touched, so they are still taken out below.
    if (!pieces.empty() && !m_pieces) {
        // Nothing can keep the split: every clip goes back to what it was.
        Exchange(true);
        m_touched.clear();
        for (CStream* piece : pieces)
            CStream::DestroyStream(piece);
        pieces.clear();
    }
    if (!gone.empty()) {
        // The record treats these clips as if they were recorded takes, so its Undo is what
        // removes them from their tracks. That is why Undo and Redo below call m_gone the opposite
        // way round.
        m_gone.reset(new (std::nothrow) CUndoRecording(document, gone));
        // Taken out now; undo brings them back. A clip that cannot be taken out stays as it
        // was.
        if (!m_gone || !m_gone->Undo())
            m_gone.reset();
    }
    if (m_touched.empty() && !m_pieces && !m_gone)
        return FALSE;
    m_state = 1;
    return TRUE;
}

void CUndoWipe::Exchange(bool toBefore) {
    CSeqEditGuard guard(m_seq, 0);
    for (Touched& t : m_touched)
        Restore(t.stream, t.audio, toBefore ? t.before : t.after);
}

BOOL CUndoWipe::Undo() {
    if (m_state != 1)
        return FALSE;
    // Edges and events go back first, then the pieces leave and the removed clips return. Redo
    // runs the same steps in reverse order.
    Exchange(true);
    if (m_pieces)
        m_pieces->Undo();
    if (m_gone)
        m_gone->Redo();
    m_state = 2;
    return TRUE;
}

BOOL CUndoWipe::Redo() {
    if (m_state != 2)
        return FALSE;
    if (m_gone)
        m_gone->Undo();
    if (m_pieces)
        m_pieces->Redo();
    Exchange(false);
    m_state = 1;
    return TRUE;
}

}  // namespace shell
