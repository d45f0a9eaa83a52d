// What clips hold, drawn inside their rectangles by the paint pass: one mark per MIDI event, and
// the waveform of each audio event, cut at tempo changes, from peak columns or raw samples.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/data/aud_event.h"
#include "foundation/containers/range_set.h"
#include "interfaces/project_document.h"
#include "interfaces/time_ruler.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/ui/gdi.h"
#include "ui/dialogs/base/clip_peaks.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/clips/wave_draw_context.h"
#include "ui/views/track/tv_state_manager.h"

namespace {

// One whole tick in the 48.16 time format. Note durations and tempo entries come in whole ticks
// and are multiplied by this before they are added to or compared with times.
constexpr std::int64_t kContentsTickUnit = 65536;
// A note with this duration has no end yet; it is drawn up to m_tNow instead of to a computed end.
constexpr std::int32_t kHeldNoteDuration = 0x7FFFFFFF;
// The two-state mute parameter whose envelope marks a clip's muted stretches.
constexpr GUID kClipMuteParameter = platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");

// Scratch lists that keep their room between paints, so a steady repaint allocates nothing.
struct WaveScratch {
    std::vector<POINT> points;
    std::vector<CClipsView::MuteRun> sampleRuns;
    std::vector<CClipsView::MuteRun> pixelRuns;
};
// One set of lists serves every caller, so a nested draw call that fills the same list overwrites
// it. DrawAudioPiece holds points and sampleRuns while DrawWaveRuns fills pixelRuns, which is why
// the two kinds of run have separate lists.
WaveScratch& WaveLists() {
    static WaveScratch lists;
    return lists;
}
CRangeSet& ContentsMuteRanges() {
    static CRangeSet ranges;
    return ranges;
}

// Rounds a 48.16 time to the nearest whole tick by adding half a tick before the shift. A time of
// 98304, one and a half ticks, becomes 131072 >> 16 = 2. The result is narrowed to 32 bits.
std::int32_t ContentsWholeTick(std::int64_t t) { return static_cast<std::int32_t>((t + 0x8000) >> 16); }

// A missing event or one without a shape reads as 0.0, which means not muted. Only the start value
// is used, so the mute envelope is a series of steps and not a ramp.
double MuteValueOf(const CEvent* e) {
    const CShapeEvent* shape = e ? e->GetShape() : nullptr;
    return shape ? shape->GetStartValue() : 0.0;
}

// a x b / c rounded half away from zero.
int ContentsMulDiv(int a, int b, int c) {
    // The product is formed in 64 bits so it cannot overflow, and the rounding works on its
    // magnitude. With a = 3, b = -1 and c = 2 the magnitude gives (3 + 1) / 2 = 2, and the sign
    // makes it -2. c must be positive.
    const std::int64_t p = std::int64_t{a} * b;
    const std::int64_t q = (std::abs(p) + c / 2) / c;
    return static_cast<int>(p < 0 ? -q : q);
}

// Rounds towards minus infinity where plain division rounds towards zero. For -1 and 65536 it
// gives -1 instead of 0, so small negative sample values land below the centre line and not on it.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The top of a value event's mark in a clip's inner rectangle of height H: controllers (other
// than bank selects and the pedals), pressures and the wheel by their value, anything else a
// quarter up.
int ValueMarkTop(const CEvent& e, const RECT& inner, int H) {
    const auto kind = e.GetKind();
    if (kind == CEvent::CONTROL) {
        // The bank selects (0 and 32) and the pedals (64 and 65) leave this branch without
        // returning and end at the quarter-height mark. For the others a value of 127 with H = 20
        // gives 127 * 20 / 128 = 19 pixels above the bottom.
        const std::int32_t number = e.GetControlNumber();
        if (number != 0 && number != 32 && number != 64 && number != 65)
            return inner.bottom - e.GetControlValue() * H / 128;
    } else if (kind == CEvent::KEYAFT || kind == CEvent::CHANAFT) {
        return inner.bottom - e.GetPressure() * H / 128;
    } else if (kind == CEvent::WHEEL) {
        // The wheel is a 14-bit value sent as two 7-bit bytes, low byte first, with its centre at
        // 8192. The centre maps to the middle of the rectangle. With half = 10 a full 16383 rounds
        // to 10 pixels up and 0 to 10 pixels down.
        const int v = (e.GetData()[1] << 7) | e.GetData()[0];
        const int half = H / 2;
        return inner.top + half - ContentsMulDiv(half, v - 8192, 8192);
    }
    return inner.bottom - H / 4;
}

}  // namespace

// Looks up the clip's mute envelope once, so that each audio piece drawn with this context can use
// it. A null stream or a missing envelope leaves the pointer null, and the run builders then treat
// the whole piece as not muted.
CWaveDrawContext::CWaveDrawContext(CStream* stream)
    : m_pMuteStream(stream ? stream->FindLinkedEnvelopeStream(kClipMuteParameter) : nullptr) {}

CWaveDrawContext::~CWaveDrawContext() { DropPens(); }

// Deletes the pens only when this context created them; pens passed in by a caller are merely
// forgotten. Clearing the flag and both handles makes a second call harmless, which matters
// because both Init forms and the destructor call it.
void CWaveDrawContext::DropPens() {
    if (m_ownsPens) {
        if (m_penSolid)
            ::DeleteObject(m_penSolid);
        if (m_penDotted)
            ::DeleteObject(m_penDotted);
    }
    m_penSolid = nullptr;
    m_penDotted = nullptr;
    m_ownsPens = false;
}

// Places the centre line and the two stereo lane centres at a half, a quarter and three quarters
// of the height. For a rectangle from 0 to 40 the fractions 19.5, 9.5 and 29.5 are cut to 19, 9
// and 29.
void CWaveDrawContext::SetLanes(const RECT& rect) {
    const double h = rect.bottom - rect.top;
    m_nHeight = rect.bottom - rect.top;
    m_nCenterY = static_cast<std::int32_t>(rect.top + 0.5 * h - 0.5);
    m_nUpperLaneY = static_cast<std::int32_t>(rect.top + 0.25 * h - 0.5);
    m_nLowerLaneY = static_cast<std::int32_t>(rect.bottom - 0.25 * h - 0.5);
}

// Creates pens that this context owns and deletes later. DropPens has to run before the new
// handles are stored, or a second Init would leak the first pair.
void CWaveDrawContext::Init(float gain, COLORREF colour, const RECT& rect) {
    m_fGain = std::clamp(gain, kMinGain, kMaxGain);
    DropPens();
    m_penSolid = ::CreatePen(PS_SOLID, 1, colour);
    const LOGBRUSH brush{BS_SOLID, colour, 0};
    const DWORD style[2] = {1, 1};
    m_penDotted = ::ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &brush, 2, style);
    m_ownsPens = true;
    SetLanes(rect);
}

// Borrows the caller's pens. DropPens has already cleared m_ownsPens and it stays false, so the
// pens are not deleted here and must outlive the drawing done with this context.
void CWaveDrawContext::Init(float gain, HPEN solid, HPEN dotted, const RECT& rect) {
    m_fGain = std::clamp(gain, kMinGain, kMaxGain);
    DropPens();
    m_penSolid = solid;
    m_penDotted = dotted;
    SetLanes(rect);
}

// Looks for a pen pair of the colour and creates and keeps one if there is room. On false the two
// outputs are left unset, and the caller must make pens of its own, as DrawAudioEventPiece does
// through the colour form of Init.
bool CClipsView::FindWavePens(COLORREF colour, HPEN* solid, HPEN* dotted) {
    for (const WavePens& p : m_wavePens) {
        if (p.colour == colour) {
            *solid = p.solid;
            *dotted = p.dotted;
            return true;
        }
    }
    // The list is capped because each entry holds two GDI handles. No entry is dropped to make
    // room, so a colour that comes after the cap is reached is refused on each call.
    if (m_wavePens.size() >= kWavePensKept)
        return false;
    WavePens p;
    p.colour = colour;
    p.solid = ::CreatePen(PS_SOLID, 1, colour);
    const LOGBRUSH brush{BS_SOLID, colour, 0};
    const DWORD style[2] = {1, 1};
    p.dotted = ::ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &brush, 2, style);
    // If only one of the pens could be made it is deleted again. No half pair enters the list, so
    // a later call for this colour tries afresh.
    if (!p.solid || !p.dotted) {
        if (p.solid)
            ::DeleteObject(p.solid);
        if (p.dotted)
            ::DeleteObject(p.dotted);
        return false;
    }
    m_wavePens.push_back(p);
    *solid = p.solid;
    *dotted = p.dotted;
    return true;
}

// ------------------------------------------------------------------------------ mute ranges

void CClipsView::BuildMuteRanges(CRangeSet* ranges, CStream* mute) {
    // Turns the steps of the envelope into ranges that start at a muted event and stop just before
    // the next unmuted one. Values 1 at tick 0, 0 at 960 and 1 at 1920 give 0 to 960 and 1920 to
    // the largest tick.
    if (!ranges)
        return;
    // The set is reused from clip to clip, so it is emptied before the null check; otherwise a
    // clip without an envelope would keep the previous clip's ranges.
    ranges->SetSize(0);
    if (!mute)
        return;
    bool open = false;
    std::int32_t openedAt = 0;
    const std::int32_t n = mute->GetEventCount();
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t tick = 0;
        const CEvent* e = mute->GetEventAndTick(i, &tick);
        if (MuteValueOf(e) > 0.5) {
            // A further muted event inside an open range must not move its start, so the tick is
            // recorded only when the range opens.
            if (!open) {
                open = true;
                openedAt = tick;
            }
        } else if (open) {
            ranges->AddRange(openedAt, tick);
            open = false;
        }
    }
    // An envelope that ends muted has no closing event, so its last range runs to the largest
    // tick.
    if (open)
        ranges->AddRange(openedAt, 0x7FFFFFFF);
}

BOOL CClipsView::IsTickInRanges(const CRangeSet& ranges, std::int32_t tick) {
    // Only the last range that starts at or before the tick is tested, which is enough because the
    // ranges do not overlap. The end is exclusive: with a range of 0 to 960, tick 960 counts as
    // not muted.
    const int i = ranges.FindLastStartingAtOrBefore(tick);
    return i >= 0 && ranges[i].end > tick ? TRUE : FALSE;
}

// ------------------------------------------------------------------------------- contents

BOOL CClipsView::LookUpContentsRow(int row) {
    // A paint pass draws a row's clips one after another: the row's lookups are kept for it.
    if (m_bPainting && row == m_contentsRow.row)
        return m_contentsRow.isTrack;
    std::int32_t id = -1;
    BOOL folder = FALSE;
    // Only an item that is not a folder and has a track counts as a track row. DrawClipContents
    // draws nothing on the others.
    const BOOL isTrack = RowToItem(row, &id, &folder) && !folder && TrackById(id) ? TRUE : FALSE;
    CStripSizeInfo info;
    const BOOL hasScale =
        m_strips && SUCCEEDED(m_strips->GetRowState(CTVStateManager::kTrackRows, row, &info)) ? TRUE : FALSE;
    m_contentsRow = ContentsRowCache{row, isTrack, hasScale ? static_cast<float>(info.scale) : 1.0f};
    // Outside a paint pass the entry is voided at once, so a later pass cannot match a real row
    // against values looked up before it began.
    if (!m_bPainting)
        m_contentsRow.row = -1;
    return isTrack;
}

// Gives the row's vertical wave scale, used as the gain in Init. During a pass it reads the entry
// that LookUpContentsRow stored for the row; otherwise it asks the strip manager. Without a
// manager or a row state the scale is a neutral 1.0.
float CClipsView::RowScale(int row) {
    if (m_bPainting && row == m_contentsRow.row)
        return m_contentsRow.scale;
    CStripSizeInfo info;
    if (!m_strips || FAILED(m_strips->GetRowState(CTVStateManager::kTrackRows, row, &info)))
        return 1.0f;
    return static_cast<float>(info.scale);
}

// Walks the clip's events in time order, taking each from the edit preview so that a clip being
// moved shows them at their previewed times. Audio events go to DrawAudioEventPiece; notes become
// one-pixel-high bars and other events vertical lines. Clips narrower than 7 pixels or no more
// than 4 high are left empty.
void CClipsView::DrawClipContents(CDC* dc, int row, CStream* s, const RECT& rect, COLORREF text, COLORREF) {
    if (!dc || !s || rect.right - rect.left < 7 || rect.bottom - rect.top <= 4 || s->GetEventCount() == 0)
        return;
    if (IsFrozenClip(s) || s->GetStreamClass() == 2)
        return;
    // The marks are opaque fills in the background colour, so the text colour is set as background
    // for the loop. After a muted mark it is set to the text argument, so the two must agree for
    // the marks to match.
    const COLORREF savedBack = dc->SetBkColor(dc->GetTextColor());
    const RECT inner{rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2};
    const int H = inner.bottom - inner.top + 1;
    const bool take = s->GetKind() == 1;
    const bool audio = s->GetAudioEventCount() > 0;
    // A clip with audio is scanned from its first event, since a long audio event may begin far to
    // the left and still reach into the pane. Other clips start from a searched index.
    std::int32_t first = 0;
    if (!audio) {
        // The search begins m_nScanBack times 960 ticks before the left edge, so that notes which
        // began before the pane and still sound in it are found. A note that began earlier than
        // that is not visited.
        const std::int64_t back = std::int64_t{m_nScanBack} * 960;
        // A slipped clip's events stand moved by the preview: the search runs in their own times.
        const std::int64_t shift = ContentsWholeTick(m_editPreview.GetOriginShiftTicks(s));
        // With the left edge at tick 10000, a scan back of 4 and a clip moved by 1000 ticks, the
        // search starts at 10000 - 3840 - 1000 = 5160 in the events' own time. A result before
        // tick 0 is raised to 0.
        const std::int32_t from =
            static_cast<std::int32_t>(std::max<std::int64_t>(ContentsWholeTick(m_tOrigin) - back - shift, 0));
        first = s->FindEventIndexAtTick(from, false);
    }
    CWaveDrawContext wave(s);
    CRangeSet* mute = nullptr;
    // These ranges colour the MIDI marks, and only for streams of class 0. Waveforms do not use
    // them: they read the envelope through the wave context.
    if (s->GetStreamClass() == 0) {
        if (CStream* env = s->FindLinkedEnvelopeStream(kClipMuteParameter)) {
            mute = &ContentsMuteRanges();
            BuildMuteRanges(mute, env);
        }
    }
    const std::int64_t clipStart = GetClipStartTicks(s);
    const std::int64_t clipEnd = GetClipEndTicks(s);
    // The clip's start cuts into its events when it lies after the stream's own origin; events
    // after the clip's end are hidden, except on a take still being recorded.
    const bool startCutsIn = clipStart > m_editPreview.GetOrigin(s).GetTicks64();
    // Besides rejecting rows without a track, this call fills the row entry that RowScale and
    // ResolveWaveRow read for the audio pieces, so it has to come before the loop. The background
    // colour is already changed here and must be put back.
    if (!LookUpContentsRow(row)) {
        dc->SetBkColor(savedBack);
        return;
    }
    // Both start far outside the range of pane positions, so the first note and the first value
    // event are not taken for repeats of an earlier column.
    int previousNoteX = -0x7FFFFFFF;
    int lastValueX = -0x7FFFFFFF;
    bool firstPiece = true;
    const std::int32_t n = s->GetEventCount();
    for (std::int32_t i = first; i < n; ++i) {
        std::int64_t t = 0;
        const CEvent* e = m_editPreview.GetEvent(s, i, &t);
        if (!e)
            continue;
        const std::uint8_t kind = e->GetKind();
        // One shape event ends the whole loop, so a stream that begins with shapes draws no marks
        // here.
        if (kind == CEvent::SHAPE)
            break;
        if (kind == CEvent::WAVE) {
            // The events come in time order, so the first audio event after the clip's end ends
            // the loop. A take, or a clip whose start is cut, goes on, and DrawAudioEventPiece
            // then limits each event to the clip by samples.
            if (!take && !startCutsIn && t > clipEnd)
                break;
            DrawAudioEventPiece(dc, row, s, i, rect, text, wave, firstPiece);
            continue;
        }
        int x = X16(t - m_tOrigin);
        // Breaking here relies on the events being in time order: once one lies right of the pane,
        // the later ones do too.
        if (x > m_rcClient.right)
            break;
        if (take && !e->IsChannelKind())
            continue;
        if (startCutsIn && t < clipStart)
            continue;
        // The test is strict, so an event exactly at the clip's end is still drawn.
        if (!take && t > clipEnd)
            break;
        RECT mark{x, inner.bottom, x + 1, inner.bottom + 1};
        bool fillNow = false;
        if (kind == CEvent::NOTE) {
            std::int32_t duration = 0;
            // The duration is a 32-bit count of ticks stored from the fourth data byte on. Copying
            // it avoids a read through a pointer that may not be aligned for an integer.
            std::memcpy(&duration, e->GetData() + 4, 4);
            // Records that a held note was met, because its right end follows m_tNow and the
            // picture goes out of date as that time moves.
            m_bContentsUsedNow = m_bContentsUsedNow || duration == kHeldNoteDuration;
            int xe = duration == kHeldNoteDuration
                         ? X16(m_tNow - m_tOrigin)
                         : X16(t + std::int64_t{duration} * kContentsTickUnit - m_tOrigin);
            // A note less than a pixel wide that begins in the same column as the previous one is
            // skipped, whatever its key. This keeps dense clips from drawing many marks into one
            // column when zoomed out.
            if (xe == x && previousNoteX == x)
                continue;
            xe = std::max(xe, x + 1);
            previousNoteX = x;
            if (xe <= 0)
                continue;
            // 0.0078125 is 1/128, so the 128 keys spread over the height. Key 60 with H = 20 gives
            // 9.375, and after adding a half and cutting, the bar lies 9 pixels above the bottom.
            const int y = inner.bottom - static_cast<int>(e->GetKey() * H * 0.0078125 + 0.5);
            mark = RECT{x, y, xe, y + 1};
            fillNow = take;
        } else {
            const int top = ValueMarkTop(*e, inner, H);
            // Only the first value event in a pixel column is drawn; later ones in that column are
            // skipped even when their values are higher.
            if (x == lastValueX)
                continue;
            lastValueX = x;
            mark = RECT{x, top, x + 1, inner.bottom};
        }
        mark.left = std::max(mark.left, rect.left);
        mark.right = std::min(mark.right, rect.right);
        if (fillNow) {
            mark.top = std::max(mark.top, rect.top);
            mark.bottom = std::min(mark.bottom, rect.bottom);
        }
        if (mark.right <= mark.left || mark.bottom <= mark.top)
            continue;
        // The state at the event's start decides for the whole mark, so a note that begins in a
        // muted stretch is drawn muted to its end.
        if (mute && IsTickInRanges(*mute, ContentsWholeTick(t))) {
            dc->SetBkColor(GetColorFromTable(kColorMutedContents));
            dc->ExtTextOut(mark.left, mark.top, ETO_OPAQUE, &mark, CString());
            dc->SetBkColor(text);
        } else {
            dc->ExtTextOut(mark.left, mark.top, ETO_OPAQUE, &mark, CString());
        }
    }
    dc->SetBkColor(savedBack);
}

void CClipsView::DrawAudioEventPiece(CDC* dc, int row, CStream* s, std::int32_t index, const RECT& rect,
                                     COLORREF text, CWaveDrawContext& wave, bool& firstPiece) {
    // Narrows the event to what is drawn: its own samples s1 to s2, cut to the clip's samples cs
    // to ce, then to the pane. The event's first sample s1 is passed on unchanged, because the
    // reader needs it to turn absolute samples into positions in the audio.
    std::int32_t s1 = 0;
    std::int32_t s2 = 0;
    const CEvent* e = m_editPreview.GetEventSampleRange(s, index, &s1, &s2);
    auto* audio = e ? dynamic_cast<CAudEvent*>(e->GetAudioEvent()) : nullptr;
    if (!audio)
        return;
    const std::int64_t cs = m_editPreview.GetAbsStartSamples(s);
    const std::int64_t ce = m_editPreview.GetAbsEndSamples(s);
    std::int64_t from = std::max<std::int64_t>({s1, cs, 0});
    std::int64_t to = std::max<std::int64_t>(std::min<std::int64_t>(s2, ce), 0);
    if (from >= to)
        return;
    // A piece that covers no pixel is dropped, unless the audio is empty: that case goes on to
    // DrawAudioPiece, which marks it with a line.
    if (SamplesToX(to) == SamplesToX(from) && audio->GetLength() > 0)
        return;
    // The pane's edges in samples are the same for each clip of a pass, so a pass uses the values
    // it has already worked out instead of converting them again.
    const std::int64_t leftSample = m_bPainting ? m_passLeftSample : XToSamples(0);
    const std::int64_t rightSample = m_bPainting ? m_passRightSample : XToSamples(m_rcClient.right);
    // A little more than the visible part is kept, one sample on the left and two on the right, so
    // the wave runs on past the pane's edges. With a pane of 1000 to 5000 and an event of 0 to
    // 9000 the piece is 999 to 5002.
    if (from < leftSample)
        from = leftSample - 1;
    if (to > rightSample)
        to = rightSample + 2;
    // The extra samples may reach beyond the event or the clip, so both limits are applied again
    // before the range is used to read audio.
    from = std::max<std::int64_t>({from, s1, cs});
    to = std::min<std::int64_t>({to, s2, ce});
    if (from >= to)
        return;
    const RECT piece{SamplesToX(from), rect.top + 1, SamplesToX(to), rect.bottom - 1};
    // The pens, gain and lanes are set up and the lane lines drawn once per clip, at the first
    // event that has something to show. The flag belongs to the caller's loop, so the later events
    // reuse the same context.
    if (firstPiece) {
        firstPiece = false;
        HPEN solid = nullptr, dotted = nullptr;
        if (FindWavePens(text, &solid, &dotted))
            wave.Init(RowScale(row), solid, dotted, piece);
        else
            wave.Init(RowScale(row), text, piece);
        DrawWaveLaneLines(dc, rect, audio->GetChannelCount(), &wave);
    }
    DrawAudioByTempo(dc, row, piece, audio, s1, static_cast<std::int32_t>(from), static_cast<std::int32_t>(to),
                     &wave);
}

// ------------------------------------------------------------------------------- waveforms

void CClipsView::DrawWaveLaneLines(CDC* dc, const RECT& rect, std::int32_t channels, CWaveDrawContext* wave) {
    // Needs a context whose Init has run, since the heights come from its lanes. Mono audio gets
    // only the centre line; audio with more channels also gets the line of each stereo lane.
    if (!wave || !dc)
        return;
    const HGDIOBJ old = dc->SelectObject(WaveLanePen());
    dc->MoveTo(rect.left, wave->m_nCenterY);
    dc->LineTo(rect.right, wave->m_nCenterY);
    if (channels > 1) {
        dc->MoveTo(rect.left, wave->m_nUpperLaneY);
        dc->LineTo(rect.right, wave->m_nUpperLaneY);
        dc->MoveTo(rect.left, wave->m_nLowerLaneY);
        dc->LineTo(rect.right, wave->m_nLowerLaneY);
    }
    dc->SelectObject(old);
}

void CClipsView::DrawWavePlaceholder(CDC* dc, const RECT& rect) {
    // The band covers the middle half of the rectangle. A height of 40 gives an inset of 10 and a
    // band 20 pixels high.
    const int inset = (rect.bottom - rect.top) / 4;
    const RECT band{rect.left, rect.top + inset, rect.right, rect.bottom - inset};
    if (band.right <= band.left || band.bottom <= band.top)
        return;
    const COLORREF old = dc->SetBkColor(GetColorFromTable(kColorWavePlaceholder));
    ::FillRect(dc->GetSafeHdc(), &band, WavePatternBrush());
    dc->SetBkColor(old);
}

void CClipsView::QueueRowRepaint(int row, std::uintptr_t pending) {
    // Set before the row is resolved, so the contents count as incomplete even when the row yields
    // no item to queue.
    m_bContentsWaiting = true;
    std::int32_t id = -1;
    BOOL folder = FALSE;
    if (!RowToItem(row, &id, &folder))
        return;
    // The entry is kept under the item's id and not its row number. A pending value of 0 stands
    // for a row that waits for no peak computation, as when audio is not drawn during playback.
    m_deferredRows.Add(id, pending);
}

BOOL CClipsView::ResolveWaveRow(int row) {
    if (m_bPainting && row == m_contentsRow.row)
        return m_contentsRow.isTrack;
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CFolderTrackColl* coll = seq ? seq->GetFolderColl() : nullptr;
    std::int32_t rows = 0;
    // Outside the pass's row entry the number is first checked against the folder collection's row
    // count, so RowToItem is asked only about rows that exist.
    if (!coll || FAILED(coll->GetRowCount(&rows)) || row < 0 || row >= rows)
        return FALSE;
    std::int32_t id = -1;
    BOOL folder = FALSE;
    return RowToItem(row, &id, &folder);
}

void CClipsView::DrawAudioPiece(CDC* dc, int row, const RECT& rect, CAudEvent* audio, std::int32_t clipStart,
                                std::int32_t fromSample, std::int32_t toSample, std::int64_t fromTicks,
                                std::int64_t toTicks, float ratio, CWaveDrawContext* wave, BOOL anyRow) {
    // Draws one stretch of audio in one of four ways: an inverted line for empty audio, a
    // placeholder while playback suppresses waveforms, peak columns when there are more samples
    // than pixels, or else a line through the single samples. Ghost drawings pass anyRow to skip
    // the row check, as their row need not be a track.
    if (!wave || !dc || !audio)
        return;
    ++m_nAudioPieces;
    if (!anyRow && !ResolveWaveRow(row))
        return;
    const HGDIOBJ oldPen = dc->SelectObject(wave->m_penSolid);
    // Puts the old pen back on each way out of the method. The context deletes its own pens later,
    // and GDI does not delete a pen that is still selected into a device context.
    struct PenBack {
        CDC* dc;
        HGDIOBJ pen;
        ~PenBack() { dc->SelectObject(pen); }
    } penBack{dc, oldPen};
    if (audio->GetLength() < 1) {
        // R2_NOT inverts the pixels under the line, so the mark shows on any background colour.
        // The mode belongs to the device context and is restored before returning.
        const int rop = dc->SetROP2(R2_NOT);
        const int y = rect.top + (wave->m_nHeight >> 1);
        dc->MoveTo(rect.left, y);
        dc->LineTo(rect.right - 1, y);
        dc->SetROP2(rop);
        return;
    }
    // While the transport runs and drawing of playing audio is off, no peaks are read. The row is
    // queued with no pending computation so that it can be drawn later.
    if (!m_bDrawPlayingAudio && m_bTransportRunning) {
        DrawWavePlaceholder(dc, rect);
        QueueRowRepaint(row, 0);
        return;
    }
    const int width = rect.right - rect.left;
    const std::int32_t count = toSample - fromSample;
    const std::int32_t channels = audio->GetChannelCount();
    std::uintptr_t pending = 0;
    WaveScratch& lists = WaveLists();
    // With 5000 samples over 200 pixels each column sums up 25 samples by their lowest and highest
    // value. With 150 samples over 200 pixels the samples are drawn singly below.
    if (count > width) {
        // The reader works in the audio's own positions, so the absolute sample of its start is
        // subtracted. A null result means there are no columns to draw now; a nonzero pending
        // value lets the row be queued.
        const void* data = ComputeClipPeakColumns(&m_columnBuffer, audio, fromSample - clipStart,
                                                  toSample - clipStart, ratio, width, &pending);
        if (!data) {
            // Nothing of the clip is kept that was not drawn whole.
            m_bContentsWaiting = true;
            if (pending) {
                DrawWavePlaceholder(dc, rect);
                QueueRowRepaint(row, pending);
            }
            return;
        }
        lists.points.reserve(static_cast<std::size_t>(2 * width + 1));
        // Each column is 8 bytes. Stereo holds four 16-bit values: the lows of both channels, then
        // their highs. Otherwise it holds two 32-bit values, the low and then the high.
        const auto column = [&](int i) { return static_cast<const unsigned char*>(data) + std::size_t(i) * 8; };
        if (channels == 2) {
            // The 16-bit range of 65536 is spread over the lane's height. In a rectangle 42 high
            // with gain 1 the scale is 20, so 32767 lies 9 pixels above the lane's centre and
            // -32768 lies 10 below.
            const int scale = static_cast<int>(((rect.bottom - rect.top - 2) / 2) * wave->m_fGain);
            for (int lane = 0; lane < 2; ++lane) {
                lists.points.clear();
                const int centre = lane == 0 ? wave->m_nUpperLaneY : wave->m_nLowerLaneY;
                // Each lane is held to its own side of the centre line, so a high gain flattens
                // the peaks at the lane's edge instead of drawing them into the other channel.
                const int lo = lane == 0 ? static_cast<int>(rect.top) : wave->m_nCenterY + 1;
                const int hi = lane == 0 ? wave->m_nCenterY - 1 : static_cast<int>(rect.bottom);
                for (int i = 0; i < width; ++i) {
                    std::int16_t v[4];
                    std::memcpy(v, column(i), 8);
                    const int yMin = std::clamp(
                        centre - static_cast<int>(FloorDiv(std::int64_t{v[lane]} * scale, 65536)), lo, hi);
                    const int yMax = std::clamp(
                        centre - static_cast<int>(FloorDiv(std::int64_t{v[2 + lane]} * scale, 65536)), lo, hi);
                    // The high point is stored before the low one for each column. DrawWaveRuns
                    // relies on this order: even indices are the upper outline and odd ones the
                    // lower.
                    lists.points.push_back(POINT{rect.left + i, yMax});
                    lists.points.push_back(POINT{rect.left + i, yMin});
                }
                DrawWaveRuns(dc, lists.points, fromTicks, toTicks, wave);
            }
        } else {
            lists.points.clear();
            // Mono uses the whole height and 32-bit values, hence the division by 2^32. With a
            // scale of 40 the largest value lies 19 pixels above the centre and the smallest 20
            // below. The product is formed in 64 bits because it does not fit in 32.
            const std::int64_t scale = static_cast<std::int64_t>((rect.bottom - rect.top - 2) * wave->m_fGain);
            for (int i = 0; i < width; ++i) {
                std::int32_t v[2];
                std::memcpy(v, column(i), 8);
                const int yMax = std::clamp(
                    wave->m_nCenterY - static_cast<int>(FloorDiv(std::int64_t{v[1]} * scale, std::int64_t{1} << 32)),
                    static_cast<int>(rect.top), static_cast<int>(rect.bottom));
                const int yMin = std::clamp(
                    wave->m_nCenterY - static_cast<int>(FloorDiv(std::int64_t{v[0]} * scale, std::int64_t{1} << 32)),
                    static_cast<int>(rect.top), static_cast<int>(rect.bottom));
                lists.points.push_back(POINT{rect.left + i, yMax});
                lists.points.push_back(POINT{rect.left + i, yMin});
            }
            DrawWaveRuns(dc, lists.points, fromTicks, toTicks, wave);
        }
        return;
    }
    // Asking for as many columns as there are samples changes how the buffer is read: one value
    // per sample and channel, interleaved for stereo, and not pairs of lows and highs.
    const void* data = ComputeClipPeakColumns(&m_columnBuffer, audio, fromSample - clipStart, toSample - clipStart,
                                              ratio, count, &pending);
    if (!data) {
        m_bContentsWaiting = true;
        if (pending)
            QueueRowRepaint(row, pending);
        return;
    }
    // This path switches pens between samples, so its runs are placed by absolute sample, while
    // the peak path places its runs by pixel.
    BuildSampleMuteRuns(&lists.sampleRuns, wave->m_pMuteStream, fromSample, toSample);
    const float pps = static_cast<float>(width) / static_cast<float>(std::max(count, 1));
    std::vector<int>& xs = m_waveXs;
    // There is one position more than there are samples, so that the last sample also gets its
    // width. Four samples over 10 pixels advance by 2.5 each and give offsets 0, 3, 5, 8 and 10
    // from the left edge.
    xs.resize(static_cast<std::size_t>(count) + 1);
    float acc = 0.0f;
    for (std::int32_t i = 0; i <= count; ++i) {
        xs[i] = rect.left + static_cast<int>(acc + 0.5f);
        acc += pps;
    }
    // Point i reads sample i; the closing point past the last sample repeats the last one.
    const auto sampleIndex = [&](std::int32_t i) { return std::min(i, count - 1); };
    // Draws one channel as a connected line, with yOf giving the height of a sample. With steps
    // set, each value is held up to the next sample's position and then joined by a vertical line;
    // without it the samples are joined directly.
    const auto runPass = [&](auto&& yOf, bool steps) {
        std::size_t next = 0;
        HGDIOBJ current = wave->m_penSolid;
        const auto switchPen = [&](std::int32_t sample) {
            // The runs are in ascending order and the loop visits each sample from fromSample to
            // toSample, so comparing for equality meets each run in turn. The run at fromSample
            // selects the right pen before the first visible line.
            while (next < lists.sampleRuns.size() && lists.sampleRuns[next].position == sample) {
                current = lists.sampleRuns[next].value == 0.0f ? wave->m_penSolid : wave->m_penDotted;
                dc->SelectObject(current);
                ++next;
            }
        };
        int previousY = yOf(0);
        dc->MoveTo(rect.left, previousY);
        for (std::int32_t i = 0; i <= count; ++i) {
            switchPen(fromSample + i);
            const int y = yOf(sampleIndex(i));
            if (steps) {
                dc->LineTo(xs[i], previousY);
                dc->LineTo(xs[i], y);
            } else {
                dc->LineTo(xs[i], y);
            }
            previousY = y;
        }
        // The next lane's pass starts from the solid pen, so a lane that ended in a muted stretch
        // must not leave the dotted one selected.
        dc->SelectObject(wave->m_penSolid);
    };
    if (channels == 2) {
        const auto* v = static_cast<const std::int16_t*>(data);
        const int half = (rect.bottom - rect.top - 2) / 2;
        for (int lane = 0; lane < 2; ++lane) {
            const int centre = lane == 0 ? rect.top + (half >> 1) : rect.bottom - (half >> 1);
            const int lo = lane == 0 ? static_cast<int>(rect.top) : wave->m_nCenterY + 1;
            const int hi = lane == 0 ? wave->m_nCenterY - 1 : static_cast<int>(rect.bottom);
            runPass(
                [&](std::int32_t i) {
                    // Scaled as a double so that the gain's fraction counts, then shifted by 16
                    // bits, which rounds downwards for negative values as well. With half = 20 and
                    // gain 1, 32767 gives 9 and -32768 gives -10.
                    const std::int64_t scaled = static_cast<std::int64_t>(double(v[2 * i + lane]) * half * wave->m_fGain);
                    return std::clamp(centre - static_cast<int>(scaled >> 16), lo, hi);
                },
                false);
        }
    } else {
        const auto* v = static_cast<const std::int32_t*>(data);
        const std::int64_t scale = static_cast<std::int64_t>(wave->m_nHeight * wave->m_fGain);
        runPass(
            [&](std::int32_t i) {
                return std::clamp(
                    wave->m_nCenterY - static_cast<int>(FloorDiv(std::int64_t{v[i]} * scale, std::int64_t{1} << 32)),
                    static_cast<int>(rect.top), static_cast<int>(rect.bottom));
            },
            true);
    }
}

void CClipsView::DrawWaveRuns(CDC* dc, const std::vector<POINT>& points, std::int64_t fromTicks,
                              std::int64_t toTicks, CWaveDrawContext* wave) {
    // Draws the point pairs of the peak columns, split at mute changes. A stretch that is not
    // muted is one zigzag line through the highs and lows, which fills the wave; a muted stretch
    // is two dotted outlines, one along the highs and one along the lows.
    if (points.empty())
        return;
    // Columns left of the pane are skipped. If the points begin at x = -5, the first run starts at
    // x = 0 and so at column index 5, since indices count from base.
    const int x0 = std::max<int>(points.front().x, 0);
    const int x1 = points.back().x;
    const int base = points.front().x;
    std::vector<MuteRun>& runs = WaveLists().pixelRuns;
    BuildPixelMuteRuns(&runs, wave->m_pMuteStream, fromTicks, toTicks, x0, x1);
    const int columns = static_cast<int>(points.size() / 2);
    // Each run reaches to the position of the next one. The last entry only closes the list and is
    // not drawn as a run of its own.
    for (std::size_t r = 0; r + 1 < runs.size(); ++r) {
        const int a = std::clamp(runs[r].position, x0, x1) - base;
        const int b = std::clamp(runs[r + 1].position, x0, x1) - base;
        if (b < a || a >= columns)
            continue;
        // The boundary column is included, so a solid stretch joins the run that follows without a
        // gap, and the index stays within the points.
        const int last = std::min(b, columns - 1);
        if (runs[r].value == 0.0f) {
            dc->Polyline(&points[std::size_t(2 * a)], 2 * (last - a) + 2);
        } else {
            const HGDIOBJ old = dc->SelectObject(wave->m_penDotted);
            for (int half = 0; half < 2; ++half) {
                dc->MoveTo(points[std::size_t(2 * a + half)].x, points[std::size_t(2 * a + half)].y);
                for (int c = a + 1; c < std::max(b, a + 1) && c < columns; ++c)
                    dc->LineTo(points[std::size_t(2 * c + half)].x, points[std::size_t(2 * c + half)].y);
            }
            dc->SelectObject(old);
        }
    }
}

double CClipsView::MuteValueAt(CStream* mute, std::int64_t ticks) {
    if (!mute || mute->GetEventCount() == 0)
        return 0.0;
    ITimeConvert* conv = mute->GetConverter();
    // The event before the first one after the given time is the one in force. Ahead of the
    // envelope's first event there is none, so the first event's value is used.
    const std::int32_t after = mute->FindEventIndexAfter(CXTime(conv, ticks), false);
    const std::int32_t i = after > 0 ? after - 1 : 0;
    return MuteValueOf(mute->GetEvent(i));
}

void CClipsView::BuildPixelMuteRuns(std::vector<MuteRun>* runs, CStream* mute, std::int64_t fromTicks,
                                    std::int64_t toTicks, int x0, int x1) {
    // Lists the value at the start, each change, and a closing entry at x1. For an envelope that
    // mutes at pixel 80 and unmutes at 120 within 0 to 200, the list is 0 at 0, 1 at 80, 0 at 120
    // and 0 at 200.
    runs->clear();
    if (!mute || mute->GetEventCount() == 0) {
        runs->push_back({0.0f, x0});
        runs->push_back({0.0f, x1});
        return;
    }
    // Gives the pane x of a time, measured from the view's origin. The difference is limited to 32
    // bits before the cast, as a time far outside the view would otherwise wrap around, and it is
    // held to x1 on the right.
    const auto px = [&](std::int64_t t) {
        return std::min<int>(m_pRuler ? static_cast<int>(std::clamp<std::int64_t>(TimeToX(t) - TimeToX(m_tOrigin),
                                                                                   -0x7FFFFFFF, 0x7FFFFFFF))
                                      : 0,
                             x1);
    };
    ITimeConvert* conv = mute->GetConverter();
    const std::int32_t after = mute->FindEventIndexAfter(CXTime(conv, fromTicks), false);
    std::int32_t i = after > 0 ? after - 1 : 0;
    float value = static_cast<float>(MuteValueOf(mute->GetEvent(i)));
    std::int64_t lastTime = fromTicks;
    runs->push_back({value, std::clamp(px(fromTicks), x0, x1)});
    for (; i < mute->GetEventCount(); ++i) {
        std::int64_t t = 0;
        const CEvent* e = mute->GetEvent(i, &t);
        if (t >= toTicks)
            break;
        const float v = static_cast<float>(MuteValueOf(e));
        // An event at the same time as the last entry replaces its value, so the later of two
        // simultaneous events wins and no run of zero length arises. Earlier events are skipped,
        // since the opening value already covers them.
        if (t <= lastTime) {
            if (t == lastTime)
                runs->back().value = v;
            value = t == lastTime ? v : value;
            continue;
        }
        if (v != value) {
            runs->push_back({v, std::clamp(px(t), x0, x1)});
            value = v;
            lastTime = t;
        }
    }
    // The closing entry is what lets DrawWaveRuns find the end of the last run. It is left out
    // only when the stretch has no length.
    if (lastTime != toTicks)
        runs->push_back({static_cast<float>(MuteValueAt(mute, toTicks)), x1});
}

void CClipsView::BuildSampleMuteRuns(std::vector<MuteRun>* runs, CStream* mute, std::int32_t fromSample,
                                     std::int32_t toSample) {
    runs->clear();
    if (!mute || mute->GetEventCount() == 0) {
        runs->push_back({0.0f, fromSample});
        runs->push_back({0.0f, toSample});
        return;
    }
    ITimeConvert* conv = mute->GetConverter();
    CXTime at(conv, std::int64_t{0});
    // The envelope is looked up by time, so the sample position is converted to ticks through the
    // envelope's own converter before the opening value is read.
    at.SetSamples(fromSample, 0);
    float value = static_cast<float>(MuteValueAt(mute, at.GetTicks64()));
    runs->push_back({value, fromSample});
    for (std::int32_t i = 0; i < mute->GetEventCount(); ++i) {
        std::int32_t start = 0;
        const CEvent* e = mute->GetEventSamples(i, &start, nullptr);
        if (start >= toSample)
            break;
        // The opening entry already carries the value in force at fromSample, so events at or
        // before the last entry add nothing. This also keeps the positions strictly ascending,
        // which the pen switching in DrawAudioPiece needs.
        if (start <= runs->back().position)
            continue;
        const float v = static_cast<float>(MuteValueOf(e));
        if (v != value) {
            runs->push_back({v, start});
            value = v;
        }
    }
    if (runs->back().position != toSample) {
        at.SetSamples(toSample, 0);
        runs->push_back({static_cast<float>(MuteValueAt(mute, at.GetTicks64())), toSample});
    }
}

void CClipsView::DrawAudioByTempo(CDC* dc, int row, const RECT& rect, CAudEvent* audio, std::int32_t clipStart,
                                  std::int32_t fromSample, std::int32_t toSample, CWaveDrawContext* wave) {
    // Samples map evenly onto ticks only while the tempo is constant, so the piece is cut at each
    // tempo entry inside it. With entries at ticks 0, 1920 and 3840, audio from 960 to 4800
    // becomes three pieces: two from the loop and a tail from 3840 on.
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CTempoMap* tempo = seq ? seq->GetTempoMap() : nullptr;
    ITimeConvert* conv = nullptr;
    if (seq)
        conv = seq->GetTimeServer();
    const auto ticksOf = [&](std::int64_t samples) {
        CXTime t(conv, std::int64_t{0});
        t.SetSamples(samples, 0);
        return t.GetTicks64();
    };
    const std::int64_t fromTicks = ticksOf(fromSample);
    const std::int64_t toTicks = ticksOf(toSample);
    const int firstEntry = tempo ? tempo->FindEntryByTick(ContentsWholeTick(fromTicks)) : 0;
    const int lastEntry = tempo ? tempo->FindEntryByTick(ContentsWholeTick(toTicks)) : 0;
    // Without a tempo map both indices are 0, so the work ends here and the loop below can use the
    // map without a null check.
    if (firstEntry == lastEntry) {
        DrawAudioPiece(dc, row, rect, audio, clipStart, fromSample, toSample, fromTicks, toTicks, 1.0f, wave, FALSE);
        return;
    }
    std::int64_t pieceStart = fromSample;
    for (int e = firstEntry + 1; e <= lastEntry; ++e) {
        CXTime entryTime(conv, std::int64_t{tempo->GetEntry(e)->tick} * kContentsTickUnit);
        // The entry is found by rounded ticks, so its sample position may fall slightly past the
        // end of the audio range; the piece is held to that end.
        const std::int64_t pieceEnd = std::min<std::int64_t>(entryTime.GetSamples(nullptr, 0), toSample);
        RECT piece = rect;
        piece.left = X16(ticksOf(pieceStart) - m_tOrigin);
        piece.right = X16(ticksOf(pieceEnd) - m_tOrigin);
        DrawAudioPiece(dc, row, piece, audio, clipStart, static_cast<std::int32_t>(pieceStart),
                       static_cast<std::int32_t>(pieceEnd), ticksOf(pieceStart), ticksOf(pieceEnd), 1.0f, wave,
                       FALSE);
        pieceStart = pieceEnd;
    }
    // The stretch after the last entry keeps the rectangle's right edge as it was passed in, so
    // the wave ends where the caller placed it.
    if (pieceStart < toSample) {
        RECT piece = rect;
        piece.left = X16(ticksOf(pieceStart) - m_tOrigin);
        DrawAudioPiece(dc, row, piece, audio, clipStart, static_cast<std::int32_t>(pieceStart), toSample,
                       ticksOf(pieceStart), toTicks, 1.0f, wave, FALSE);
    }
}

void CClipsView::DrawGhostAudioByTempo(CDC* dc, int row, const RECT& rect, CAudEvent* audio, std::int32_t clipStart,
                                       std::int32_t fromSample, std::int32_t toSample, CWaveDrawContext* wave) {
    // Cuts at tempo entries as DrawAudioByTempo does, but for a drag picture: the horizontal
    // positions are measured from the picture's left edge and not from the view's origin, and the
    // row check is skipped.
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CTempoMap* tempo = seq ? seq->GetTempoMap() : nullptr;
    ITimeConvert* conv = seq ? seq->GetTimeServer() : nullptr;
    const auto ticksOf = [&](std::int64_t samples) {
        CXTime t(conv, std::int64_t{0});
        t.SetSamples(samples, 0);
        return t.GetTicks64();
    };
    const std::int64_t fromTicks = ticksOf(fromSample);
    const std::int64_t toTicks = ticksOf(toSample);
    const int firstEntry = tempo ? tempo->FindEntryByTick(ContentsWholeTick(fromTicks)) : 0;
    const int lastEntry = tempo ? tempo->FindEntryByTick(ContentsWholeTick(toTicks)) : 0;
    if (firstEntry == lastEntry) {
        DrawAudioPiece(dc, row, rect, audio, clipStart, fromSample, toSample, fromTicks, toTicks, 1.0f, wave, TRUE);
        return;
    }
    // The pieces are placed from where the ghost's audio begins, which is its picture's left edge.
    const auto xOf = [&](std::int64_t samples) { return rect.left + X16(ticksOf(samples) - fromTicks); };
    std::int64_t pieceStart = fromSample;
    for (int e = firstEntry + 1; e <= lastEntry; ++e) {
        CXTime entryTime(conv, std::int64_t{tempo->GetEntry(e)->tick} * kContentsTickUnit);
        const std::int64_t pieceEnd = std::min<std::int64_t>(entryTime.GetSamples(nullptr, 0), toSample);
        RECT piece = rect;
        piece.left = xOf(pieceStart);
        piece.right = xOf(pieceEnd);
        DrawAudioPiece(dc, row, piece, audio, clipStart, static_cast<std::int32_t>(pieceStart),
                       static_cast<std::int32_t>(pieceEnd), ticksOf(pieceStart), ticksOf(pieceEnd), 1.0f, wave, TRUE);
        pieceStart = pieceEnd;
    }
    if (pieceStart < toSample) {
        RECT piece = rect;
        piece.left = xOf(pieceStart);
        if (piece.right > piece.left)
            DrawAudioPiece(dc, row, piece, audio, clipStart, static_cast<std::int32_t>(pieceStart), toSample,
                           ticksOf(pieceStart), toTicks, 1.0f, wave, TRUE);
    }
}

void CClipsView::DrawGhostClipContents(CDC* dc, int row, const SelectionRange& range, ClipDragItem& item,
                                       const RECT& rect, COLORREF text, COLORREF back) {
    (void)row;
    // Only an item with a single stream that is not a folder gets contents; the others keep a
    // plain ghost.
    if (!dc || item.streams.size() != 1 || item.folder)
        return;
    CStream* s = item.streams.front();
    if (!s || s->GetEventCount() == 0 || rect.bottom - rect.top <= 4 || IsFrozenClip(s))
        return;
    // The clip is shown where the drag would put it, for this drawing only: every geometry
    // query below answers for that place, and the entry goes before the drawing returns.
    const std::int64_t delta = range.tStart - m_clipDrag.anchorTime;
    // From here to the Clear at the end there must be no early return, or the clip would go on
    // being shown at the drag position after this drawing. Cases with nothing to draw pass through
    // with a count of 0 instead.
    m_editPreview.Set(s, CXTime(s->GetConverter(), s->GetAbsOffset().GetTicks64() + delta), s->GetStart(),
                      s->GetLength(), 0, 0);
    const COLORREF savedBack = dc->SetBkColor(back);
    const RECT inner{rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2};
    const int H = inner.bottom - inner.top + 1;
    // With the anchor at 5000, the range starting at 7000 and the item at 6000, the move is 2000
    // and the ghost begins at 8000. drawnStart is then 1000, the offset of the picture from the
    // start of the range.
    const std::int64_t gs = item.start + delta;
    item.drawnStart = gs - range.tStart;
    const bool audio = s->GetAudioEventCount() > 0;
    std::int32_t first = 0;
    bool draw = true;
    if (!audio) {
        std::int64_t t0 = 0;
        const CEvent* e0 = m_editPreview.GetEvent(s, 0, &t0);
        if (e0 && e0->GetKind() == CEvent::SHAPE) {
            draw = false;
        } else {
            // The search runs in the events' own times, from a bounded stretch before the ghost.
            const std::int64_t back = std::int64_t{m_nScanBack} * 960;
            const std::int64_t shift = ContentsWholeTick(m_editPreview.GetOriginShiftTicks(s));
            first = s->FindEventIndexAtTick(
                static_cast<std::int32_t>(std::max<std::int64_t>(ContentsWholeTick(gs) - back - shift, 0)), false);
        }
    }
    const std::int64_t clipStart = GetClipStartTicks(s);
    const std::int64_t clipEnd = GetClipEndTicks(s);
    const bool startCutsIn = clipStart > m_editPreview.GetOrigin(s).GetTicks64();
    int previousNoteX = -0x7FFFFFFF;
    int lastValueX = -0x7FFFFFFF;
    CWaveDrawContext wave(s);
    bool firstPiece = true;
    const std::int32_t n = draw ? s->GetEventCount() : 0;
    for (std::int32_t i = first; i < n; ++i) {
        std::int64_t t = 0;
        const CEvent* e = m_editPreview.GetEvent(s, i, &t);
        if (!e)
            continue;
        const std::uint8_t kind = e->GetKind();
        if (kind == CEvent::SHAPE)
            break;
        if (kind == CEvent::WAVE) {
            DrawGhostAudioPiece(dc, row, s, i, item, range, rect, text, wave, firstPiece);
            continue;
        }
        // Positions count from the ghost's own start, so the picture begins at 0 wherever the view
        // is scrolled. The right limit is therefore the rectangle's edge and not the pane's.
        const int x = X16(t - gs);
        if (x > rect.right)
            break;
        if (startCutsIn && t < clipStart)
            continue;
        if (t > clipEnd)
            break;
        RECT mark{x, inner.bottom, x + 1, inner.bottom + 1};
        if (kind == CEvent::NOTE) {
            std::int32_t duration = 0;
            std::memcpy(&duration, e->GetData() + 4, 4);
            int xe = duration == kHeldNoteDuration ? X16(m_tNow - gs)
                                                   : X16(t + std::int64_t{duration} * kContentsTickUnit - gs);
            if (xe == x && previousNoteX == x)
                continue;
            xe = std::max(xe, x + 1);
            previousNoteX = x;
            const int y = inner.bottom - static_cast<int>(e->GetKey() * H * 0.0078125 + 0.5);
            mark = RECT{x, y, xe, y + 1};
        } else {
            const int top = ValueMarkTop(*e, inner, H);
            if (x == lastValueX)
                continue;
            lastValueX = x;
            mark = RECT{x, top, x + 1, inner.bottom};
        }
        if (mark.right <= 0)
            continue;
        mark.left = std::max(mark.left, rect.left);
        mark.right = std::min(mark.right, rect.right);
        if (mark.right <= mark.left || mark.bottom <= mark.top)
            continue;
        // The background colour is switched for each mark and set back at once, so an audio piece
        // drawn between two marks finds the ghost's own background.
        dc->SetBkColor(text);
        dc->ExtTextOut(mark.left, mark.top, ETO_OPAQUE, &mark, CString());
        dc->SetBkColor(back);
    }
    dc->SetBkColor(savedBack);
    m_editPreview.Clear();
}

void CClipsView::DrawGhostAudioPiece(CDC* dc, int row, CStream* s, std::int32_t index, ClipDragItem& item,
                                     const SelectionRange& range, const RECT& rect, COLORREF text,
                                     CWaveDrawContext& wave, bool& firstPiece) {
    // Loop clips are stretched in ticks and have no fixed sample length on the timeline, so they
    // take a path that works in ticks.
    if (s->IsLoopEnabled() || s->GetLoopValue() != 0) {
        DrawGhostLoopAudioPiece(dc, row, s, index, item, range, rect, text, wave, firstPiece);
        return;
    }
    std::int32_t s1 = 0;
    std::int32_t s2 = 0;
    const CEvent* e = m_editPreview.GetEventSampleRange(s, index, &s1, &s2);
    auto* audio = e ? dynamic_cast<CAudEvent*>(e->GetAudioEvent()) : nullptr;
    if (!audio)
        return;
    ITimeConvert* conv = s->GetConverter();
    const auto samplesOf = [&](std::int64_t ticks) { return CXTime(conv, ticks).GetSamples(nullptr, 0); };
    // The ghost keeps the clip's length in samples from where it would begin.
    const std::int64_t delta = range.tStart - m_clipDrag.anchorTime;
    // The length is measured at the clip's present place and added to the new start. A different
    // tempo at the drop position thus does not change how much audio the ghost shows.
    const std::int64_t g0 = samplesOf(item.start + delta);
    const std::int64_t g1 = g0 + (samplesOf(item.end) - samplesOf(item.start));
    const std::int64_t cs = m_editPreview.GetAbsStartSamples(s);
    const std::int64_t ce = m_editPreview.GetAbsEndSamples(s);
    std::int64_t from = std::max<std::int64_t>({cs, s1, 0});
    std::int64_t to = std::max<std::int64_t>(std::min<std::int64_t>(ce, s2), 0);
    if (from >= to)
        return;
    // As with the pane's edges in DrawAudioEventPiece, one sample is kept on the left and two on
    // the right, then cut again to the clip and the event.
    if (from < g0)
        from = g0 - 1;
    if (to > g1)
        to = g1 + 2;
    from = std::max<std::int64_t>({from, cs, s1});
    to = std::min<std::int64_t>({to, ce, s2});
    if (from >= to)
        return;
    const RECT piece{rect.left, rect.top + 1, rect.right, rect.bottom - 1};
    if (firstPiece) {
        firstPiece = false;
        wave.Init(RowScale(row), text, piece);
        DrawWaveLaneLines(dc, rect, audio->GetChannelCount(), &wave);
    }
    DrawGhostAudioByTempo(dc, row, piece, audio, s1, static_cast<std::int32_t>(from), static_cast<std::int32_t>(to),
                          &wave);
    // The offset is taken again from the first sample drawn, because converting to samples and
    // cutting at zero can move the start away from the tick position set by the caller.
    CXTime drawn(conv, std::int64_t{0});
    drawn.SetSamples(from, 0);
    item.drawnStart = drawn.GetTicks64() - range.tStart;
}

void CClipsView::DrawGhostLoopAudioPiece(CDC* dc, int row, CStream* s, std::int32_t index, ClipDragItem& item,
                                         const SelectionRange& range, const RECT& rect, COLORREF text,
                                         CWaveDrawContext& wave, bool& firstPiece) {
    // Each repetition of a loop clip is an event of its own, in ticks; its audio spans the
    // audio's samples times the clip's ticks per sample.
    std::int64_t ts = 0;
    const CEvent* e = m_editPreview.GetEvent(s, index, &ts);
    auto* audio = e ? dynamic_cast<CAudEvent*>(e->GetAudioEvent()) : nullptr;
    if (!audio)
        return;
    // This is the length of one sample in 48.16 ticks. It is used as a divisor below, and the
    // negated test turns away zero, negative values and NaN alike.
    const double factor = audio->GetGrooveTimeScale();
    if (!(factor > 0.0))
        return;
    const std::int64_t delta = range.tStart - m_clipDrag.anchorTime;
    const std::int64_t gs = item.start + delta;
    const std::int64_t ge = item.end + delta;
    ts = std::max<std::int64_t>(ts, 0);
    const std::int64_t te =
        std::max<std::int64_t>(ts + static_cast<std::int64_t>(static_cast<double>(audio->GetLength()) * factor), 0);
    // The repetition is cut to the ghost's own extent, so one that lies wholly before or after it
    // is dropped.
    const std::int64_t from = std::max(ts, gs);
    const std::int64_t to = std::min(te, ge);
    if (from >= to)
        return;
    const int x1 = X16(from - gs);
    int x2 = X16(to - gs);
    // A repetition narrower than a pixel still gets one column, so it does not vanish from the
    // picture.
    if (x2 == x1)
        x2 = x1 + 1;
    const RECT piece{x1, rect.top + 1, x2, rect.bottom - 1};
    if (firstPiece) {
        firstPiece = false;
        wave.Init(RowScale(row), text, piece);
        DrawWaveLaneLines(dc, rect, audio->GetChannelCount(), &wave);
    }
    // These samples are ticks divided by the factor, a scale private to this method and not the
    // project's sample time. The clamp keeps the cast within 32 bits.
    const auto samplesOf = [&](std::int64_t ticks) {
        return static_cast<std::int32_t>(
            std::clamp<double>(static_cast<double>(ticks) / factor, 0.0, double{0x7FFFFFFF}));
    };
    // Measured from the event's start, so that rounding never reads past its audio.
    const std::int32_t s0 = samplesOf(ts);
    const std::int64_t last = std::int64_t{s0} + audio->GetLength();
    // With a factor of 1024 and a repetition at 2048000, s0 is 2000. A position 512000 further on
    // gives 2500, and with 1000 samples of audio nothing goes beyond 3000.
    const auto at = [&](std::int64_t ticks) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(s0 + samplesOf(ticks - ts), last));
    };
    // The peak reader takes its ratio as a stretch of the picture's zoom; the samples per
    // column already follow from the piece's samples over its width, so none is added here.
    DrawAudioPiece(dc, row, piece, audio, s0, at(from), at(to), from, to, 1.0f, &wave, TRUE);
}
