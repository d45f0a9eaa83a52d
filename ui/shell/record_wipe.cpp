#include "ui/shell/record_wipe.h"

#include <algorithm>
#include <utility>

#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "ui/shell/record_commit.h"

namespace shell {

namespace {

std::int32_t WholeTicks(std::int64_t uticks) {
    const std::int64_t ticks = uticks >> 16;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(ticks, 0, 0x7FFFFFFF));
}

}  // namespace

int WipeStreamRange(CStream* stream, std::int64_t start, std::int64_t end) {
    if (!stream || stream->GetStreamClass() != CStream::kClassMidi)
        return kWipeNothing;
    const std::int32_t first = stream->FindEventIndexAtTick(WholeTicks(start), false);
    const std::int32_t last = stream->FindEventIndexAtTick(WholeTicks(end), false);
    if (last <= first)
        return kWipeNothing;
    stream->DeleteEvents(first, last - first);
    return stream->GetEventCount() == 0 ? kWipeEmptied : kWipeChanged;
}

CString CUndoWipe::GetName() { return CString(LoadResString(kWipeUndoText)); }

std::vector<CEvent> CUndoWipe::EventsOf(CStream* stream) {
    std::vector<CEvent> events(static_cast<std::size_t>(stream->GetEventCount()));
    for (std::size_t i = 0; i < events.size(); ++i)
        stream->GetEventCopy(&events[i], static_cast<std::int32_t>(i));
    return events;
}

void CUndoWipe::Replace(CStream* stream, const std::vector<CEvent>& events) {
    stream->DeleteEvents(0, stream->GetEventCount());
    for (std::size_t i = 0; i < events.size(); ++i)
        stream->InsertEventAt(static_cast<std::int32_t>(i), events[i]);
}

BOOL CUndoWipe::Build(CSeq* seq, const WillRecordFn& willRecord,
                      const std::set<CStream*>& recordStreams, CWipeList& ranges) {
    if (!seq || m_state != 0) {
        ranges.RemoveAll();
        return FALSE;
    }
    m_seq = seq;
    const BOOL onlyRecording = CRecordCommit::AnyTrackArmed(seq);
    {
        CSeqEditGuard guard(seq, 0);
        for (CTrack* track : CRecordCommit::AllTracks(seq)) {
            const bool records = willRecord && willRecord(track);
            if (onlyRecording && !records)
                continue;
            for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
                CStream* stream = track->GetStreamAt(s);
                if (!stream || recordStreams.count(stream))
                    continue;
                std::vector<CEvent> before;
                bool changed = false;
                for (std::int32_t r = 0; r < ranges.GetCount(); ++r) {
                    const CWipeRecRange& range = ranges.GetAt(r);
                    if (!records && (onlyRecording || range.trackId != track->GetTrackId()))
                        continue;
                    if (!changed)
                        before = EventsOf(stream);
                    const int result = WipeStreamRange(stream, range.start, range.end);
                    if (result == kWipeNothing) {
                        continue;
                    }
                    changed = true;
                    if (result == kWipeEmptied)
                        break;
                }
                if (changed)
                    m_touched.push_back({stream, std::move(before), EventsOf(stream)});
            }
        }
    }
    ranges.RemoveAll();
    if (m_touched.empty())
        return FALSE;
    m_state = 1;
    return TRUE;
}

void CUndoWipe::Exchange(bool toBefore) {
    CSeqEditGuard guard(m_seq, 0);
    for (Touched& t : m_touched)
        Replace(t.stream, toBefore ? t.before : t.after);
}

BOOL CUndoWipe::Undo() {
    if (m_state != 1)
        return FALSE;
    Exchange(true);
    m_state = 2;
    return TRUE;
}

BOOL CUndoWipe::Redo() {
    if (m_state != 2)
        return FALSE;
    Exchange(false);
    m_state = 1;
    return TRUE;
}

}  // namespace shell
