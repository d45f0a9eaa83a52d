/*
 * Lays a pattern's notes on the current track while the left button drags across a note grid. A
 * press fixes the start tick and pitch; moving right adds the notes of each newly crossed stretch
 * to a scratch stream, and moving back removes them. m_reach holds the tick up to which the stroke
 * has been laid. Releasing the button either merges the notes into a stream that already covers
 * the stroke's start or keeps the scratch stream, in each case as an undo step, while cancelling
 * destroys it.
 */
#include "ui/views/midi/note_tool_brush.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "interfaces/change_journal.h"
#include "interfaces/time_server.h"
#include "model/time/xtime.h"
#include "model/undo/dupe_swap_records.h"
#include "model/undo/stream_records.h"
#include "model/undo/undo_history.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/framework/props/pitch_str.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/note_grid.h"

namespace {

constexpr std::uintptr_t kBrushCursor = 1380;
constexpr std::int32_t kHintTrack = 15;
constexpr std::uint32_t kStrokeUndoName = 18385;

// Reads the key as it is at this moment, so a modifier pressed or let go during the stroke affects
// the notes laid from then on.
bool Held(int key) {
    return (::GetAsyncKeyState(key) & 0x8000) != 0;
}

// Gives null unless there is a document, a frame and an editable current track, which keeps a
// press from starting a stroke without one.
CTrack* FocusTrack(CNoteGridView* view) {
    CQuorvaneDoc* doc = view ? view->GetProjectDocument() : nullptr;
    CPianoRollViewFrame* frame = view ? view->GetFrame() : nullptr;
    if (!doc || !frame)
        return nullptr;
    const std::int32_t id = frame->GetCurrentTrack(view->GetGridKind());
    return id >= 0 && frame->IsTrackEditable(view->GetGridKind())
               ? doc->GetTrackById(id)
               : nullptr;
}

std::int64_t BrushNoteLength(const CEvent& e) {
    CXTime d;
    e.GetDurationTime(d, false);
    return d.GetTicks64();
}

// Whether the target already holds a note the stroke laid: same time, length, kind, key
// (without its flags), velocity and channel.
bool HoldsSame(CStream* target, const CEvent& e) {
    const std::int32_t n = target->GetEventCount();
    // The scan begins at the index found for the note's tick, raised to 0 if negative, and ends at
    // the first later event, so it relies on the target being in time order.
    for (std::int32_t i = std::max(0, target->FindEventIndexAtTick(e.GetTick(), false)); i < n; ++i) {
        CEvent t;
        target->GetEventAbs(&t, i);
        if (t.GetTicks64() > e.GetTicks64())
            break;
        if (t.GetTicks64() == e.GetTicks64() && t.GetKind() == e.GetKind() &&
            t.GetChannel() == e.GetChannel() && (t.GetKey() & 0x7F) == (e.GetKey() & 0x7F) &&
            t.GetVelocity() == e.GetVelocity() && BrushNoteLength(t) == BrushNoteLength(e))
            return true;
    }
    return false;
}

// The track is looked up through the stream, so this has to run before the stream is destroyed.
void NotifyTrack(CNoteGridView* view, CStream* stream) {
    auto* track = stream ? dynamic_cast<CTrack*>(stream->GetTrack()) : nullptr;
    if (CQuorvaneDoc* doc = view->GetProjectDocument())
        doc->Notify(nullptr, kHintTrack, track ? track->GetTrackId() : -1);
}

}  // namespace

CPatternBrushTool::CPatternBrushTool()
    : CNoteTool(kBrushId, ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(kBrushCursor))) {}

CPatternBrushTool::~CPatternBrushTool() = default;

void CPatternBrushTool::SetPattern(const CPattern& pattern) {
    m_brush = std::make_unique<CPattern>(pattern);
}

void CPatternBrushTool::SetOptions(bool builtIn, bool valueSource, int brushValue,
                                   bool followPitch) {
    m_builtIn = builtIn;
    m_valueSource = valueSource;
    m_brushValue = std::clamp(brushValue, 0, 127);
    m_followPitch = followPitch;
}

// Moves one semitone per call, so successive notes walk towards the pointer: from 60 with a target
// of 63 they get 61, 62 and 63.
int CPatternBrushTool::StepPitchChromatic(int last, int target) {
    if (last < target)
        return std::min(127, last + 1);
    if (last > target)
        return std::max(0, last - 1);
    return target;
}

int CPatternBrushTool::StepPitchDiatonic(CStream* stream, const CEvent& event, int last,
                                         int target) {
    const int direction = last < target ? 1 : last > target ? -1 : 0;
    if (direction == 0)
        return target;
    std::int32_t key = 0;
    CTrack* track = stream ? dynamic_cast<CTrack*>(stream->GetTrack()) : nullptr;
    CSeq* seq = track ? track->GetSeq() : nullptr;
    if (CMeterMap* meter = seq ? seq->GetMeterMap() : nullptr) {
        if (const CMeterEntry* entry = meter->GetEntry(meter->FindEntryByTick(event.GetTick())))
            key = entry->key;
    }
    const std::uint32_t spelling = NoteToSpelling(last, key, event.GetNoteFlags());
    // Without a spelling to step from, the pitch moves by a semitone instead.
    if (spelling == 0xFFFF)
        return StepPitchChromatic(last, target);
    // The low byte is taken as signed, so a step down from 0 gives -1, passed on as 0xFF.
    const auto step = static_cast<std::uint8_t>(static_cast<std::int8_t>(spelling & 0xFF) + direction);
    const std::int32_t note = SpellingToNote(std::uint32_t{step} | 0x8000, key, nullptr);
    return note >= 0 && note <= 127 ? note : last;
}

void CPatternBrushTool::OnLButtonDown(CWnd* wnd, UINT flags, POINT point) {
    CNoteGridView* view = Grid(wnd);
    if (!view || !FocusTrack(view))
        return;
    m_startPitch = m_lastPitch = std::clamp(view->YToPitch(point.y), 0, 127);
    // The built-in brush is made anew at each press, so it follows the current draw length and
    // replaces a pattern set earlier.
    if (m_builtIn)
        m_brush = CPatternLibrary::MakeNoteBrush(view->GetDrawLength());
    if (!m_brush)
        return;
    m_start = m_reach = view->SnapTick(std::max(0, view->TickAtX(point.x)));
    // The scratch stream is created only when the first notes are laid, so a click that paints
    // nothing adds no stream to the track.
    m_stream = nullptr;
    ::SetCapture(view->m_hWnd);
    CNoteTool::OnLButtonDown(wnd, flags, point);
}

void CPatternBrushTool::OnMouseMove(CWnd* wnd, UINT flags, POINT point) {
    CNoteTool::OnMouseMove(wnd, flags, point);
    SetCursor();
    CNoteGridView* view = Grid(wnd);
    if (!view || ::GetCapture() != view->m_hWnd || !m_brush)
        return;
    const std::int32_t t = view->TickAtX(point.x);
    const int p = std::clamp(view->YToPitch(point.y), 0, 127);
    bool painted = false;
    if (t > m_reach && t > m_start) {
        std::vector<CEvent> events;
        // Asks only for the newly crossed stretch, counted from the stroke's start: with start
        // 960, reach 1440 and the pointer at 1920 it is 480 to 960.
        m_brush->GetEvents(m_reach - m_start, t - m_start, events);
        if (!events.empty() && !m_stream) {
            CTrack* track = FocusTrack(view);
            CStream* stream =
                track ? CStream::CreateStream(track, 1, CStream::kTrackStream) : nullptr;
            // Leaving here keeps m_reach where it was, so the next move asks for the same stretch
            // again.
            if (!stream)
                return;
            // The time takes 16 fractional bits, so tick 960 becomes 62914560. Widening to 64 bits
            // before the shift keeps later ticks from overflowing.
            if (CSeq* seq = track->GetSeq())
                stream->SetStartKeepEvents(CXTime(seq->GetTimeServer(), std::int64_t{m_start} << 16));
            stream->SetName(m_brush->GetName());
            m_stream = stream;
        }
        auto* track = m_stream ? dynamic_cast<CTrack*>(m_stream->GetTrack()) : nullptr;
        for (CEvent& e : events) {
            // Shift wins over the right button, and that over Ctrl; with none of them held the
            // note takes the pointer's pitch.
            int pitch = p;
            if (Held(VK_SHIFT))
                pitch = m_startPitch;
            else if (Held(VK_RBUTTON))
                pitch = StepPitchDiatonic(m_stream, e, m_lastPitch, p);
            else if (Held(VK_CONTROL))
                pitch = StepPitchChromatic(m_lastPitch, p);
            // A stored pattern keeps its own keys unless it is set to follow the pointer, yet
            // m_lastPitch moves on either way.
            if (m_builtIn || m_followPitch) {
                e.SetKey(static_cast<std::uint8_t>(pitch));
                e.SetNoteFlags(0);
            }
            m_lastPitch = pitch;
            if (m_builtIn)
                e.SetDuration(view->GetDrawLength());
            if (!m_valueSource)
                e.SetVelocity(static_cast<std::uint8_t>(m_brushValue));
            // Pattern ticks count from the stroke's start: 480 in a stroke begun at 960 lands at
            // 1440.
            e.SetTick(m_start + e.GetTick());
            AuditionNote(track, e);
            m_stream->AddEvent(m_stream->GetEventCount(), e);
            painted = true;
        }
        if (painted) {
            // The batch was appended at the end, so time order is restored once here, before
            // anything is looked up by tick when the pointer moves back.
            m_stream->Resort();
            NotifyTrack(view, m_stream);
        }
        m_reach = t;
    } else if (t < m_reach && m_stream) {
        const std::int32_t from = m_stream->FindEventIndexAtTick(t, false);
        const std::int32_t n = m_stream->GetEventCount();
        if (from < n)
            m_stream->DeleteEvents(from, n - from);
        // An emptied stroke gives up its stream; m_stream becomes null so that painting forward
        // again creates a new one.
        if (m_stream->GetEventCount() == 0) {
            NotifyTrack(view, m_stream);
            CStream::DestroyStream(m_stream);
            m_stream = nullptr;
            if (CQuorvaneDoc* doc = view->GetProjectDocument())
                doc->Notify(nullptr, kHintTrack, -1);
        } else {
            NotifyTrack(view, m_stream);
        }
        // Moving left of the start cannot pull the reach below it: with start 960 and the pointer
        // at 500 it becomes 960, and painting resumes from there.
        m_reach = std::max(t, m_start);
    }
    view->ShowPositionTip(t, painted ? m_lastPitch : p, TRUE);
    RECT client{};
    ::GetClientRect(view->m_hWnd, &client);
    if (!::PtInRect(&client, point)) {
        int dx = 0, dy = 0;
        AutoScrollStep(view, client, point.x, point.y, &dx, &dy);
        // The repeat is armed only if this step scrolled something, so it ends once the view can
        // scroll no further.
        if (dx || dy)
            HoldForScroll(view);
    }
}

void CPatternBrushTool::endStroke(CWnd* wnd, bool commit) {
    CNoteGridView* view = Grid(wnd);
    // A stroke ends only while the grid holds the capture, so a second call after the release does
    // nothing.
    if (!view || ::GetCapture() != view->m_hWnd)
        return;
    ::ReleaseCapture();
    StopAudition(FocusTrack(view));
    if (!m_stream)
        return;
    CStream* stream = m_stream;
    m_stream = nullptr;
    CQuorvaneDoc* doc = view->GetProjectDocument();
    auto* track = dynamic_cast<CTrack*>(stream->GetTrack());
    // The stroke starts at its first note.
    CXTime first, last;
    stream->GetContentRange(&first, &last, 0);
    CStream* target =
        commit && doc && track
            ? track->FindStreamForTime(first, CStream::kClassMidi, FALSE, stream)
            : nullptr;
    if (target) {
        // A stream already takes the stroke's start: the notes it does not hold yet go into it
        // as one undo step, and the scratch stream goes. Notes it holds already are left out;
        // a stroke of nothing but those changes nothing.
        std::vector<CEvent> added;
        // The notes are copied out by value because the scratch stream is destroyed before the
        // merge.
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            CEvent e;
            stream->GetEventAbs(&e, i);
            if (!HoldsSame(target, e))
                added.push_back(e);
        }
        NotifyTrack(view, stream);
        CStream::DestroyStream(stream);
        if (!added.empty())
            mergeIntoStream(doc, target, added);
        NotifyTrack(view, target);
        return;
    }
    if (commit && doc) {
        // The stroke becomes one undo step: the new stream leaves on undo.
        auto* record = new CCreateStream(stream);
        if (record->Record(nullptr)) {
            doc->GetUndoHistory()->Push(record);
            return;
        }
        // Nothing was pushed, so the record is still owned here; the stroke is then dropped like a
        // cancelled one.
        delete record;
    }
    NotifyTrack(view, stream);
    CStream::DestroyStream(stream);
    if (doc)
        doc->Notify(nullptr, kHintTrack, -1);
}

// Adds the notes to a duplicate of the target made by the record's journal, and ApplyOnce then
// puts the change into effect. Any early return frees the record and pushes nothing; only after
// success does release hand it to the undo history.
bool CPatternBrushTool::mergeIntoStream(CQuorvaneDoc* doc, CStream* target,
                                        const std::vector<CEvent>& events) {
    std::unique_ptr<CUndoDupeAndSwap> record(
        CUndoDupeAndSwap::CreateForStreams(kStrokeUndoName, doc->GetSelection(), target, 0));
    CStream* copy = nullptr;
    if (!record || !record->GetJournal() || !record->GetJournal()->DupeStream(target, &copy) ||
        !copy)
        return false;
    for (const CEvent& e : events)
        copy->AddEvent(copy->GetEventCount(), e);
    copy->Resort();
    if (!record->ApplyOnce())
        return false;
    doc->GetUndoHistory()->Push(record.release());
    return true;
}

void CPatternBrushTool::OnLButtonUp(CWnd* wnd, UINT flags, POINT point) {
    endStroke(wnd, flags != kCancelCode && flags != kDeleteCode);
    CNoteTool::OnLButtonUp(wnd, flags, point);
}

void CPatternBrushTool::OnCancel(CWnd* wnd) {
    endStroke(wnd, false);
    CTool::OnCancel(wnd);
}
