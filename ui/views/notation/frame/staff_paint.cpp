/*
 * Paints a laid-out row of staves and later redraws just the heads and marks whose colour depends
 * on the now time. PaintStaffView moves the window origin to the scroll position, draws the
 * header, clips notes and lyrics to the area right of it, adds the other marks and inverts the now
 * line last, keeping its x in StaffPaintState. RedrawForNowTime uses that stored x to lift the
 * line off each head it repaints and put it back. It sets no window origin itself, so its device
 * context must already work in layout pixels.
 */
#include "ui/views/notation/frame/staff_paint.h"

#include <algorithm>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/draw/row_marks.h"
#include "ui/views/notation/draw/row_notes.h"
#include "ui/views/notation/layout/notation_layout.h"

namespace notation {
namespace {

// A measure column's header left: where its signatures (or, without any, its first gap) begin.
std::int32_t HeaderLeft(const MeasureRecord& record, std::int32_t w) {
    // 0x1C covers the three key-count bits that KeyCountOf reads, so a column is bare when it
    // shows neither a time nor a key signature. With left 200, inset 60 and w 10 the result is 150
    // for a bare column and 140 otherwise.
    const bool bare = (record.flags & (kMeasureTimeShown | 0x1C)) == 0;
    return record.left - record.leftInset + (bare ? w : 0);
}

// The one-line staff has its single line at staff.top, which is why callers place things
// differently for it than for a staff four spaces high.
bool StaffIsOneLine(const StaffRecord& staff) { return staff.clef == kClefPercussionOneLine; }

std::int32_t KeyCountOf(const MeasureRecord& record) { return (record.flags >> 2) & 0x07; }

// The label of a row: "n: name" with the track's position from 1, empty when the track is gone.
bool RowLabel(const CNotationLayout& layout, std::int32_t row, WCHAR* out, std::size_t capacity) {
    // The track set is searched by pointer, because the label needs the track's position in the
    // set and not its row. A name too long for the buffer is cut to capacity - 1 characters, so
    // capacity must be at least 1.
    CTrack* track = layout.TrackOfRow(row);
    const TrackSet* set = layout.GetTrackSet();
    if (!track || !set) return false;
    for (const auto& [position, shown] : *set) {
        if (shown != track) continue;
        const CString name = track->GetName();
        CString text;
        text.Format(u"%d: %s", position + 1, name.GetString());
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(text.GetLength()), capacity - 1);
        std::copy_n(text.GetString(), n, out);
        out[n] = 0;
        return true;
    }
    return false;
}

}  // namespace

std::int32_t TimeToLayoutX(const NotationView& view, const StaffPaintState& state, std::int64_t tick,
                           std::int32_t* column, std::int64_t* offset) {
    const CNotationLayout& layout = *view.layout;
    CMeterMap* meters = layout.Project ? layout.Project->GetMeterMap() : nullptr;
    // The range test comes before the narrowing cast below. On this path *column and *offset stay
    // unwritten, whereas the later failures may already have filled them.
    if (!meters || tick < 0 || tick > INT_MAX) return kNoNowLine;
    std::int32_t mb = 0, beat = 0, t = 0;
    meters->TicksToMbt(static_cast<std::int32_t>(tick), &mb, &beat, &t);
    // Column 1 holds firstMeasure, so measure 7 in a row starting at 5 is column 3.
    const std::int32_t i = mb - state.firstMeasure + 1;
    if (column) *column = i;
    // The last test is there because the next column's left edge is read below.
    if (i < 0 || i > layout.LastMeasure || i + 1 >= kMaxMeasures) return kNoNowLine;
    const MeasureRecord& record = layout.Measures[i];
    // At least 8 ticks keep q >> 3, the ticks of a thirty-second, from becoming zero; r within
    // 0..3 keeps the shift counts below from going negative.
    const std::int64_t q = std::max<std::int32_t>(layout.Settings.TicksPerQuarter, 8);
    const std::int32_t r = std::clamp<std::int32_t>(layout.Settings.Resolution, 0, 3);
    // beatUnit counts thirty-seconds per beat. With q = 480, beatUnit 8, beat 3 and t = 0 the
    // offset is 60 * 2 * 8 = 960 ticks.
    const std::int64_t o = (q >> 3) * (beat - 1) * record.beatUnit + t;
    if (offset) *offset = o;
    const std::int64_t w = layout.Metrics.headWidth;
    const std::int64_t p = record.wholeNoteWidth;
    const std::int64_t nextLeft = layout.Measures[i + 1].left;
    std::int64_t x = 0;
    const std::int64_t g = state.entryGridBase;
    if (g == 32 || g <= 0) {
        // Rounds to the nearest step of q >> r ticks and expresses it in thirty-seconds. With q =
        // 480, r = 1 and o = 500 this is (120 + 500) / 240 = 2, shifted to 8, a quarter of the
        // whole-note width. A tick that rounds up to the measure's full length lands on the next
        // column instead.
        const std::int64_t u = (((q >> (r + 1)) + o) / std::max<std::int64_t>(q >> r, 1)) << (3 - r);
        x = u < std::int64_t{record.numerator} * record.beatUnit ? record.left + ((p * u + 16) >> 5) + (w >> 1)
                                                                 : (w >> 1) + nextLeft;
    } else {
        // The same rounding in units of 1/g of a whole note. With g = 48, q = 480, r = 1 and o =
        // 320 it gives (7680 + 15360) / 15360 = 1, shifted to 8, and 8/48 is a sixth of a whole
        // note. For p = 320 that lies 53 pixels into the measure.
        const std::int64_t u = (((q << (5 - r)) + g * o) / (q << (6 - r))) << (4 - r);
        if (u >= (std::int64_t{record.numerator} * g * record.beatUnit) >> 5)
            x = (w >> 1) + nextLeft;
        else
            x = record.left + (w >> 1) + ((((p * u + 16) & ~std::int64_t{31}) + (g >> 1)) / g);
    }
    // Both edges are excluded, so a line exactly on the left border counts as not visible.
    if (x > state.scrollX && x < std::int64_t{state.scrollX} + state.width) return static_cast<std::int32_t>(x);
    return kNoNowLine;
}

void ToggleNowLine(const StaffPaintState& state, HDC dc, std::int32_t x, std::int32_t y, std::int32_t width,
                   std::int32_t height) {
    const std::int32_t lineX = state.nowLineX;
    if (lineX == kNoNowLine || lineX < x || lineX > x + width) return;
    // DSTINVERT undoes itself when repeated over the same rectangle, so calls must come in pairs
    // with identical arguments and an unchanged nowLineX.
    PatBlt(dc, lineX, y, 1, height, DSTINVERT);
}

void DrawRowHeader(const NotationView& view, const StaffPaintState& state, HDC dc, std::int32_t xOrigin,
                   std::int32_t width, bool lastSystem) {
    const CNotationLayout& layout = *view.layout;
    const std::int32_t w = layout.Metrics.headWidth;
    const std::int32_t s = layout.Metrics.staffSpace;
    const std::int32_t sharp = layout.Metrics.sharpWidth;
    // Starts one staff above the top staff, so that what reaches down from it into the visible
    // area is drawn too.
    const std::int32_t firstStaff = std::max<std::int32_t>(layout.TopStaff - 1, 0);
    const std::int32_t last = std::min<std::int32_t>(layout.LastMeasure, kMaxMeasures - 1);
    for (std::int32_t m = 1; m <= last; ++m) {
        const MeasureRecord& record = layout.Measures[m];
        // From here x moves leftwards: time signature, key signature, then either the clef block
        // or the bar line. Each part subtracts its own width first, so the order of these steps
        // fixes the order on screen.
        std::int32_t x = HeaderLeft(record, w);
        const std::int32_t keyCount = KeyCountOf(record);
        if (record.flags & kMeasureTimeShown) {
            x -= 2 * w;
            for (std::int32_t st = firstStaff; st < layout.StaffCount; ++st) {
                const StaffRecord& staff = layout.Staves[st];
                // Five lines span four spaces, so their middle lies two spaces below the top line.
                const std::int32_t middle = StaffIsOneLine(staff) ? staff.top : staff.top + 2 * s;
                // Turns thirty-seconds per beat into the denominator: beatUnit 8 gives 4, beatUnit
                // 4 gives 8. The lower bound of 1 prevents a division by zero.
                DrawTimeSignature(dc, x, middle, record.numerator, 32 / std::max<std::int32_t>(record.beatUnit, 1), w,
                                  2 * w, s);
            }
        }
        if (keyCount) {
            // The width comes from the column's common count, while each staff draws its own key,
            // so signatures line up across staves even where their keys differ.
            x -= keyCount * sharp + w / 2;
            for (std::int32_t st = firstStaff; st < layout.StaffCount; ++st) {
                const StaffRecord& staff = layout.Staves[st];
                const auto& key = record.staffKeys[st];
                DrawKeySignature(dc, x, key.key, key.keyChange & 0x07, (key.keyChange & 0x08) != 0, staff.clef,
                                 staff.reference, staff.top, sharp, s);
            }
        }
        if (m == 1 && layout.ClipBeforeFirstMeasure) {
            x -= layout.Metrics.bassClefWidth + w;
            for (std::int32_t st = firstStaff; st < layout.StaffCount; ++st) {
                const StaffRecord& staff = layout.Staves[st];
                DrawClef(view, dc, x + 2 * w / 3, staff.top, staff.clef);
                if (staff.tabShown) {
                    const WCHAR tab = u'Q';
                    // Half the tablature's height, at 9/8 of a staff space per line: with s = 8
                    // and six lines, 9 * 6 / 2 = 27 pixels below tabTop.
                    TextOutW(dc, x + 2 * w / 3, staff.tabTop + (9 * s / 8 * staff.tabLines) / 2, &tab, 1);
                }
            }
            // Taken afresh because x has already moved left past the signatures; the labels may
            // use the width beneath them.
            const std::int32_t headerLeft = HeaderLeft(record, w);
            if (layout.RowCount > 1 && view.fonts && view.fonts->TrackFont) {
                HGDIOBJ oldFont = SelectObject(dc, view.fonts->TrackFont);
                // DrawTextW needs top-left alignment, but PaintStaffView has set the baseline. The
                // old alignment is put back below for the music glyphs that follow.
                const UINT oldAlign = SetTextAlign(dc, TA_TOP | TA_LEFT);
                for (std::int32_t row = 0; row < layout.RowCount; ++row) {
                    const std::int32_t st = layout.Rows[row].firstStaff;
                    // A row is labelled at its first staff, so it gets no label once that staff
                    // lies above the drawn range, even if its second staff is still drawn.
                    if (st < firstStaff || st >= layout.StaffCount) continue;
                    WCHAR label[300];
                    if (!RowLabel(layout, row, label, 300)) continue;
                    const StaffRecord& staff = layout.Staves[st];
                    const bool oneLine = StaffIsOneLine(staff);
                    RECT box{x, staff.top + (oneLine ? s : 5 * s), headerLeft - w / 2 - (oneLine ? 2 * w : 0), 0};
                    // The label wraps within the space below the staff, and DrawTextW cuts off
                    // what does not fit.
                    box.bottom = box.top + staff.spaceBelow;
                    DrawTextW(dc, label, -1, &box, DT_WORDBREAK | DT_NOPREFIX);
                }
                SetTextAlign(dc, oldAlign);
                SelectObject(dc, oldFont);
            }
            if (view.fonts && view.fonts->MeasNumFont && firstStaff < layout.StaffCount) {
                HGDIOBJ oldFont = SelectObject(dc, view.fonts->MeasNumFont);
                const UINT oldAlign = SetTextAlign(dc, TA_BOTTOM | TA_LEFT);
                CString text;
                text.Format(u"%u ", static_cast<unsigned>(state.firstMeasure));
                TextOutW(dc, x, layout.Staves[firstStaff].top - 3 * s / 2, text.GetString(), text.GetLength());
                SetTextAlign(dc, oldAlign);
                SelectObject(dc, oldFont);
            }
            layout.DrawStaffGrid(dc, xOrigin, width, x - w, lastSystem);
            // The clef block takes the place of the first column's bar line, and the staff grid
            // has just been drawn here.
            continue;
        }
        x -= HeaderGap(view, keyCount != 0 || (record.flags & kMeasureTimeShown));
        DrawBarLine(view, dc, x, keyCount != 0);
        if (m == 1) layout.DrawStaffGrid(dc, xOrigin, width, x - w, lastSystem);
    }
}

void PaintStaffView(const NotationView& view, StaffPaintState& state, HDC dc, std::int32_t xOrigin,
                    std::int32_t width, bool lastSystem) {
    const CNotationLayout& layout = *view.layout;
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    // Stays null without a music font, and the restore at the end is then skipped.
    HGDIOBJ oldFont = view.fonts && view.fonts->MusicFont ? SelectObject(dc, view.fonts->MusicFont) : nullptr;
    const UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    SetTextColor(dc, 0);
    SetBkMode(dc, TRANSPARENT);
    RECT client{0, 0, state.width, state.height};
    // Done before the origin moves, since the rectangle is in client coordinates; after
    // SetWindowOrgEx the same numbers would mean layout pixels.
    if (!state.keepBackground) FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    POINT oldOrigin{};
    SetWindowOrgEx(dc, state.scrollX, state.scrollY, &oldOrigin);

    // Drawn before the clip region is selected, which would otherwise cut the header away.
    DrawRowHeader(view, state, dc, xOrigin, width, lastSystem);

    RECT clip{state.scrollX, state.scrollY, state.scrollX + state.width, state.scrollY + state.height};
    if (layout.ClipBeforeFirstMeasure && layout.LastMeasure >= 1) {
        const std::int32_t headerLeft = HeaderLeft(layout.Measures[1], layout.Metrics.headWidth);
        // Notes and lyrics reaching left of the first measure would otherwise run over the clefs
        // and labels.
        if (headerLeft > xOrigin) clip.left = std::max<LONG>(clip.left, headerLeft);
    }
    // Clip regions are in device pixels.
    HRGN region = CreateRectRgn(clip.left - state.scrollX, clip.top - state.scrollY, clip.right - state.scrollX,
                                clip.bottom - state.scrollY);
    // SelectClipRgn works with a copy, so the region can be deleted while still in effect. The
    // clip is lifted before the remaining marks, which may therefore extend over the header.
    SelectClipRgn(dc, region);
    DrawRowNotes(view, dc);
    DrawLyrics(view, dc, INT_MAX, state.nowTime, true);
    SelectClipRgn(dc, nullptr);
    DeleteObject(region);
    DrawChordSymbols(view, dc, INT_MAX, state.nowTime, true);
    DrawExpressions(view, dc, INT_MAX, state.nowTime, true);
    DrawPedalMarks(view, dc, INT_MAX, state.nowTime, true);

    // The line comes last because it inverts the finished picture; anything drawn over it later
    // would leave a wrong pixel column at the next inversion. Printing leaves nowLineX as it was.
    if (!state.printing) {
        state.nowLineX = TimeToLayoutX(view, state, state.nowTime);
        if (state.nowLineX != kNoNowLine) PatBlt(dc, state.nowLineX, state.scrollY, 1, state.height, DSTINVERT);
    }
    SetWindowOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
    SetTextAlign(dc, oldAlign);
    if (oldFont) SelectObject(dc, oldFont);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

void RedrawForNowTime(const NotationView& view, StaffPaintState& state, HDC dc, std::int64_t oldNow,
                      std::int64_t newNow, bool force, bool marksOnly) {
    if (state.printing) {
        state.invalidateAfterPrinting = true;
        return;
    }
    const CNotationLayout& layout = *view.layout;
    SetBkMode(dc, TRANSPARENT);
    if (force || oldNow != newNow) {
        DrawLyrics(view, dc, oldNow, newNow, force);
        DrawChordSymbols(view, dc, oldNow, newNow, force);
        DrawExpressions(view, dc, oldNow, newNow, force);
        DrawPedalMarks(view, dc, oldNow, newNow, force);
    }
    if (marksOnly) return;
    const std::int32_t w = layout.Metrics.headWidth;
    const std::int32_t s = layout.Metrics.staffSpace;
    const std::int32_t last = std::min<std::int32_t>(layout.LastMeasure, kMaxMeasures - 1);
    const COLORREF sounding = GetColorFromTable(15);
    for (std::int32_t st = 0; st < layout.StaffCount; ++st) {
        const StaffRecord& staff = layout.Staves[st];
        // The track of the row the staff belongs to.
        std::int32_t trackId = -1;
        for (std::int32_t r = 0; r < layout.RowCount; ++r)
            if (layout.Rows[r].firstStaff <= st) trackId = static_cast<std::int32_t>(layout.Rows[r].trackId);
        for (std::int32_t m = 1; m <= last; ++m) {
            const MeasureRecord& record = layout.Measures[m];
            for (VoiceList* v = record.voices[st]; v; v = v->next) {
                std::int32_t position = 0;
                std::int32_t base = 32;
                for (RhythmSlot* slot = v->slots; slot; slot = slot->next) {
                    if (!slot->base) continue;
                    if (slot->base != base) {
                        // position counts in 1/base of a whole note, so a change of base rescales
                        // it: 16 at base 32 becomes 24 at base 48, both half a whole note. Slots
                        // with base 0 are skipped above, as they would divide by zero here.
                        position = position * slot->base / base;
                        base = slot->base;
                    }
                    const std::int32_t x = SlotX(record.left, position, record.wholeNoteWidth, base);
                    for (NoteHead* head = slot->heads; head; head = head->next) {
                        const COLORREF now = EventColor(view, head->stream, head->eventIndex, newNow, 0, false);
                        const COLORREF before = EventColor(view, head->stream, head->eventIndex, oldNow, 0, false);
                        // Comparing colours instead of times leaves untouched the heads that look
                        // the same at both now times.
                        if (!force && now == before) continue;
                        RECT rect{};
                        const std::int32_t displacement = GetNoteHeadRect(view, x, *head, slot->count, staff, &rect);
                        const std::int32_t bandY = (rect.top + rect.bottom) / 2 - 3 * s;
                        // Lifts the now line off a band from 3 spaces above the head's middle to 2
                        // below it, so the head is drawn on the plain picture. The second call
                        // must use the same rectangle to restore the line.
                        ToggleNowLine(state, dc, rect.left - 2 * w, bandY, 3 * w, 5 * s);
                        DrawSingleNote(view, dc, staff, *head, slot->count, x, rect.left, displacement, now, false,
                                       true, false);
                        if (staff.tabShown) DrawTabNumber(view, dc, staff, *head, x, now);
                        // Whether the note is reported as lit is judged by its colour alone, by
                        // comparison with colour-table slot 15.
                        if (state.noteDrawn && head->stream)
                            state.noteDrawn(trackId, head->stream, head->eventIndex, now == sounding,
                                            static_cast<COLORREF>(head->stream->GetDataAttribute()));
                        ToggleNowLine(state, dc, rect.left - 2 * w, bandY, 3 * w, 5 * s);
                    }
                    position += slot->count;
                }
            }
        }
    }
}

}  // namespace notation
