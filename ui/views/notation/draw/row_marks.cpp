/*
 * Draws what hangs on the mark lists of a laid-out row: lyrics, expressions with hairpins, chord
 * symbols and pedal marks. A drawing routine returns at once when it is not forced and the now
 * time has not moved; otherwise it sets up its font, walks the staves and follows the marks linked
 * from the measures. StaffPass compares an event's colour at the old and the new now time, so a
 * playback step repaints the marks whose colour changed, and MarkColourHold supplies their pen,
 * brush and text colour. Lyrics and expressions also carry state from mark to mark, starting with
 * the staff's pending item and measure 0, because a dash or extender can be placed only once the
 * next mark's x is known.
 */
#include "ui/views/notation/draw/row_marks.h"

#include <algorithm>
#include <string>

#include "model/events/chord_data.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "model/seq/seq.h"
#include "model/time/meter_map.h"
#include "platform/system/cstring.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/layout/chord_diagram.h"
#include "ui/views/notation/layout/notation_layout.h"

namespace notation {

namespace {

constexpr std::uint8_t kKindLyric = CEvent::LYRIC;
constexpr std::uint8_t kKindExpression = CEvent::EXPRESSION;
constexpr std::uint8_t kKindHairpin = CEvent::HAIRPIN;
constexpr std::uint8_t kKindChord = CEvent::CHORD;
constexpr std::uint8_t kKindControl = CEvent::CONTROL;

// A mark's event and time; null when its index is at or past its stream's
// count (an edit since the layout).
const CEvent* MarkEvent(CStream* stream, std::int32_t index, std::int64_t* time = nullptr) {
    // The layout keeps stream and index rather than the event, so the index is checked at each
    // use. On a null result *time is left untouched, which is why callers preset it.
    if (!stream || index < 0 || index >= stream->GetEventCount())
        return nullptr;
    std::int32_t tick = 0;
    const CEvent* event = stream->GetEventAndTick(index, &tick);
    if (time)
        *time = tick;
    return event;
}

// The text of a lyric or expression: up to its first line feed, one final
// "-" taken off (the hyphen flag), at most 31 characters.
struct MarkText {
    std::u16string text;
    bool hyphen = false;
};

// The order of the cuts matters. The hyphen is looked for after the line feed cut and before the
// length cut, so "A-\nB" gives "A" with the flag set, and a 40-character text ending in "-" keeps
// its flag although its end is cut off. Only one "-" goes: "a--" becomes "a-". A lone "-" gives an
// empty text with the flag set, which lyrics and expressions treat differently.
MarkText TextOf(const CEvent& event) {
    const CString raw = event.GetText();
    std::u16string t(raw.GetString(), static_cast<std::size_t>(raw.GetLength()));
    const std::size_t feed = t.find(u'\n');
    if (feed != std::u16string::npos)
        t.resize(feed);
    MarkText out;
    if (!t.empty() && t.back() == u'-') {
        t.pop_back();
        out.hyphen = true;
    }
    if (t.size() > 31)
        t.resize(31);
    out.text = std::move(t);
    return out;
}

// Measures with the font selected at the moment, so the caller's TextSetup must already exist. An
// empty text has the size 0 by 0.
SIZE Extent(HDC dc, const std::u16string& text) {
    SIZE size{};
    if (!text.empty())
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

void Text(HDC dc, std::int32_t x, std::int32_t y, const std::u16string& text) {
    TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

// A mark's x: the centre of a head at its time.
std::int32_t MarkX(const NotationView& view, const MarkNode* mark, std::int32_t measure) {
    const MeasureRecord& record = view.layout->Measures[measure];
    const std::int64_t tpq = view.layout->Settings.TicksPerQuarter;
    // Ticks to pixels, rounded to nearest: 4 * tpq is a whole note and 2 * tpq is half of the
    // divisor. With 480 ticks per quarter and a whole note 160 pixels wide, a mark 480 ticks into
    // the measure gives (76800 + 960) / 1920 = 40. The product is taken in 64 bits so that it
    // can't overflow.
    return static_cast<std::int32_t>((mark->offsetTicks * std::int64_t{record.wholeNoteWidth} + 2 * tpq) / (4 * tpq)) +
           record.left + view.fonts->HeadWidth / 2;
}

std::int32_t MeasureRight(const MeasureRecord& record) {
    // beatUnit counts thirty-seconds, so numerator * beatUnit / 32 is the measure's length in
    // whole notes; the 16 rounds. A 3/4 measure (beatUnit 8) at 160 pixels per whole note is (3840
    // + 16) / 32 = 120 pixels wide.
    return record.left + (record.numerator * record.beatUnit * record.wholeNoteWidth + 16) / 32;
}

// The header's left of measure 1: where a row's continued item starts.
std::int32_t HeaderLeft(const NotationView& view) {
    // leftInset is the room in front of measure 1's first position. With left 60, inset 40 and a
    // head width of 8 this gives 20 when one of the header flags is set, and 28 when none is.
    const MeasureRecord& first = view.layout->Measures[1];
    const bool header = (first.flags & (kMeasureTimeShown | 0x1C)) != 0;
    return first.left - first.leftInset + (header ? 0 : view.fonts->HeadWidth);
}

// The pen, brush and text of a mark's colour while it lives: the playing and
// selected colours solid, anything else black.
class MarkColourHold {
public:
    MarkColourHold(HDC dc, COLORREF colour) : m_dc(dc) {
        // Compared by value with the two table colours, so the greys of a dragged event also end
        // up black here. A table colour of 0 needs no objects of its own, as the stock black ones
        // serve.
        const bool coloured = colour != 0 && (colour == GetColorFromTable(kColorNotePlaying) ||
                                              colour == GetColorFromTable(kColorEventSelected));
        if (coloured) {
            m_pen = CreatePen(PS_SOLID, 1, colour);
            m_brush = CreateSolidBrush(colour);
        }
        m_oldPen = SelectObject(dc, coloured ? static_cast<HGDIOBJ>(m_pen) : GetStockObject(BLACK_PEN));
        m_oldBrush = SelectObject(dc, coloured ? static_cast<HGDIOBJ>(m_brush) : GetStockObject(BLACK_BRUSH));
        m_oldText = SetTextColor(dc, coloured ? colour : 0);
    }
    // The old objects go back into the DC before the deletes, because GDI does not delete a pen or
    // brush that is still selected. The stock objects were never stored in m_pen or m_brush and so
    // are not deleted.
    ~MarkColourHold() {
        SelectObject(m_dc, m_oldPen);
        SelectObject(m_dc, m_oldBrush);
        SetTextColor(m_dc, m_oldText);
        if (m_pen)
            DeleteObject(m_pen);
        if (m_brush)
            DeleteObject(m_brush);
    }
    MarkColourHold(const MarkColourHold&) = delete;
    MarkColourHold& operator=(const MarkColourHold&) = delete;

private:
    HDC m_dc;
    // Null unless this object created it; the same holds for m_brush. The destructor relies on
    // that.
    HPEN m_pen = nullptr;
    HBRUSH m_brush = nullptr;
    HGDIOBJ m_oldPen = nullptr;
    HGDIOBJ m_oldBrush = nullptr;
    COLORREF m_oldText = 0;
};

// One staff's walk of one routine: whether an item is drawn in this pass,
// and the now line taken away over the staff's band the first time one is.
class StaffPass {
public:
    StaffPass(const NotationView& view, HDC dc, std::int64_t oldNow, std::int64_t newNow, bool force, RECT band)
        : m_view(view), m_dc(dc), m_oldNow(oldNow), m_newNow(newNow), m_force(force), m_band(band) {}
    // Toggling is an inversion, so it must happen twice or not at all. The destructor supplies the
    // second one after the staff's last item, which means that the pass has to outlive all drawing
    // on its staff.
    ~StaffPass() {
        if (m_toggled)
            Toggle();
    }
    // The colour of an event at the new now, and whether it is drawn.
    bool Decide(CStream* stream, std::int32_t index, std::int64_t end, COLORREF* colour) {
        *colour = EventColor(m_view, stream, index, m_newNow, end, false);
        // The same end is used for both colours, so they differ only when the now time moving from
        // old to new changes the event's state, for instance into or out of its span. A change of
        // selection alone gives equal colours and needs a forced pass.
        const bool draw = m_force || *colour != EventColor(m_view, stream, index, m_oldNow, end, false);
        if (draw && !m_toggled) {
            // The line is inverted away before the caller draws the item. Inverting it afterwards
            // would invert the fresh pixels as well and leave a trace when the line moves on.
            m_toggled = true;
            Toggle();
        }
        return draw;
    }

private:
    void Toggle() {
        if (m_view.state)
            m_view.state->ToggleNowLine(m_dc, m_band.left, m_band.top, m_band.right - m_band.left,
                                        m_band.bottom - m_band.top);
    }
    // Held by reference, so the view must live as long as the pass.
    const NotationView& m_view;
    HDC m_dc;
    std::int64_t m_oldNow, m_newNow;
    bool m_force;
    RECT m_band;
    bool m_toggled = false;
};

// The row's rows and their staves, in order.
template <class Fn>
void ForEachStaff(const CNotationLayout& layout, Fn fn) {
    // A row with a split key owns two consecutive staves, any other row one. The check against
    // StaffCount stops a row whose second staff was not laid out.
    for (std::int32_t r = 0; r < layout.RowCount; ++r) {
        const StaffRow& row = layout.Rows[r];
        const std::int32_t staves = row.splitKey ? 2 : 1;
        for (std::int32_t st = row.firstStaff; st < row.firstStaff + staves && st < layout.StaffCount; ++st)
            fn(st);
    }
}

// Selects a font, an alignment and a transparent background while it lives.
class TextSetup {
public:
    TextSetup(HDC dc, HFONT font, UINT align) : m_dc(dc) {
        // With a null font the DC keeps its own, and m_oldFont stays null so that the destructor
        // leaves the font alone too.
        m_oldFont = font ? SelectObject(dc, font) : nullptr;
        m_oldAlign = SetTextAlign(dc, align);
        m_oldMode = SetBkMode(dc, TRANSPARENT);
    }
    ~TextSetup() {
        SetBkMode(m_dc, m_oldMode);
        SetTextAlign(m_dc, m_oldAlign);
        if (m_oldFont)
            SelectObject(m_dc, m_oldFont);
    }

private:
    HDC m_dc;
    HGDIOBJ m_oldFont = nullptr;
    UINT m_oldAlign = 0;
    int m_oldMode = 0;
};

// With an unmoved now time the old and new colours would be equal for every event, so an unforced
// pass could find nothing to repaint.
bool Skip(bool force, std::int64_t oldNow, std::int64_t newNow) { return !force && oldNow == newNow; }

}  // namespace

// Gives the time at which a mark without a duration stops counting as current, namely the time of
// the next mark of its kind on the staff. The search starts behind `after` in its own measure, or
// at measure 0 when `after` is null, where `measure` is ignored. kNoTime means that the row has no
// further one, so the mark lasts past the row's end.
std::int64_t FindNextMark(const NotationView& view, std::uint8_t kind, std::int32_t staff, std::int32_t measure,
                          const MarkNode* after) {
    const CNotationLayout& layout = *view.layout;
    if (staff < 0 || staff >= kMaxStaves)
        return kNoTime;
    std::int32_t m = after ? measure : 0;
    const MarkNode* mark = after ? after->next : layout.Measures[0].marks[staff];
    for (;;) {
        for (; mark; mark = mark->next) {
            std::int64_t time = 0;
            const CEvent* e = MarkEvent(mark->stream, mark->eventIndex, &time);
            if (e && e->GetKind() == kind)
                return time;
        }
        // The step to the next measure comes first, then both limits, so a row that fills the
        // whole array is not read past its end.
        if (++m > layout.LastMeasure || m >= kMaxMeasures)
            return kNoTime;
        mark = layout.Measures[m].marks[staff];
    }
}

void DrawDashes(const NotationView& view, HDC dc, std::int32_t x1, std::int32_t x2, std::int32_t y) {
    const std::int32_t step = 5 * view.fonts->HeadWidth;
    if (step <= 0)
        return;
    // Even a gap narrower than one step, or a negative one, gets one dash in its middle.
    const std::int32_t k = std::max(1, (x2 - x1) / step);
    // Set here and not left to the caller: DrawExpressions works with TA_UPDATECP, under which
    // TextOut would ignore the x and y passed to it.
    const UINT oldAlign = SetTextAlign(dc, TA_TOP | TA_CENTER);
    // Centres the group of k dashes in the gap. With a head width of 8 the step is 40; a gap from
    // 100 to 200 then holds 2 dashes, the first at 100 + (200 - 40 - 100 + 1) / 2 = 130 and the
    // second at 170, both 30 from their end.
    std::int32_t x = x1 + (x2 - (k - 1) * step - x1 + 1) / 2;
    for (std::int32_t i = 0; i < k; ++i, x += step)
        Text(dc, x, y, u"-");
    SetTextAlign(dc, oldAlign);
}

// Finds the x of the rightmost slot with heads in any voice of the staff, before `limit` ticks
// into the measure; a negative limit takes the whole measure. With no such slot the answer is 0,
// which DrawExtender turns into no line as long as its start is not left of 0.
std::int32_t LastChordX(const NotationView& view, std::int32_t measure, std::int32_t staff, std::int64_t limit) {
    const CNotationLayout& layout = *view.layout;
    if (measure < 0 || measure >= kMaxMeasures || staff < 0 || staff >= kMaxStaves)
        return 0;
    const StaffViewSettings& settings = layout.Settings;
    std::int64_t limit32 = -1;
    if (limit >= 0 && settings.ResolutionTicks > 0) {
        const std::int64_t r = settings.ResolutionTicks;
        // The limit is rounded to the layout's grid, as the slots lie on that and the raw mark
        // time may not, and is then expressed in thirty-seconds. With ResolutionTicks 120 and
        // Resolution 2, a limit of 490 ticks becomes 4 grid steps, shifted by 1 to 8
        // thirty-seconds.
        limit32 = ((limit + r / 2) / r) << (3 - settings.Resolution);
    }
    const MeasureRecord& record = layout.Measures[measure];
    std::int32_t best = 0;
    for (const VoiceList* v = record.voices[staff]; v; v = v->next) {
        std::int32_t position = 0, base = 32;
        for (const RhythmSlot* slot = v->slots; slot; slot = slot->next) {
            if (!slot->base)
                continue;
            if (slot->base != base) {
                // The running position is carried over into the units of the new base, so 8 of
                // base 32 becomes 12 of base 48. `base` must be replaced after this line, since
                // the division still needs the old one.
                position = position * slot->base / base;
                base = slot->base;
            }
            // Strictly before the limit: the chord at the next syllable's own time belongs to that
            // syllable and must not pull the extender under it.
            if (slot->heads && (limit32 < 0 || std::int64_t{position} * 32 / base < limit32))
                best = std::max(best, SlotX(record.left, position, record.wholeNoteWidth, base));
            position += slot->count;
        }
    }
    return best;
}

// Here x1 is the end of the text and x2 the left x of the last chord it covers. Nothing is drawn
// when that chord does not lie beyond the text, as with a syllable sung on one note. Otherwise the
// line runs one head width past x2 to cover the head.
void DrawExtender(const NotationView& view, HDC dc, std::int32_t x1, std::int32_t x2, std::int32_t y) {
    const std::int32_t w = view.fonts->HeadWidth;
    const std::int32_t start = x1 + (w + 4) / 8;
    if (x2 <= start)
        return;
    MoveToEx(dc, start, y, nullptr);
    LineTo(dc, x2 + w, y);
}

void DrawLyrics(const NotationView& view, HDC dc, std::int64_t oldNow, std::int64_t newNow, bool force) {
    if (Skip(force, oldNow, newNow))
        return;
    const CNotationLayout& layout = *view.layout;
    TextSetup setup(dc, view.fonts->LyricFont, TA_TOP | TA_CENTER);
    const SIZE em = Extent(dc, u"M");
    ForEachStaff(layout, [&](std::int32_t st) {
        const StaffRecord& staff = layout.Staves[st];
        const std::int32_t y = staff.highestY;
        // Three quarters of the way down the text line, rounded: a height of 16 puts the extender
        // 12 below y.
        const std::int32_t extenderY = y + (3 * em.cy + 2) / 4;
        const std::int32_t bandLeft = layout.Measures[1].left;
        StaffPass pass(view, dc, oldNow, newNow, force,
                       RECT{bandLeft, y, std::max(bandLeft, layout.Measures[layout.LastMeasure].left), y + 2 * em.cy});
        std::int32_t previousEnd = 0;
        // The pending fields describe the lyric that is still open when the row begins. They seed
        // the same three variables that a mark in the row sets for its successor.
        bool hyphen = staff.pendingLyricHyphen != 0;
        bool previous = staff.pendingLyricIndex != -1;
        // Tells whether the previous syllable is repainted. The dashes or extender behind a
        // syllable go with it, so this is read for the connector before the next Decide overwrites
        // it.
        bool redraw = true;
        if (previous && MarkEvent(staff.pendingLyricStream, staff.pendingLyricIndex)) {
            COLORREF colour = 0;
            redraw = pass.Decide(staff.pendingLyricStream, staff.pendingLyricIndex,
                                 FindNextMark(view, kKindLyric, st, 0, nullptr), &colour);
        }
        for (std::int32_t m = 0; m <= layout.LastMeasure && m < kMaxMeasures; ++m) {
            // Replaces the end left by measure 0, whose texts are not drawn in this row, so that a
            // continued connector begins at the row's header.
            if (m == 1 && layout.Settings.LyricsLeadingHyphen)
                previousEnd = HeaderLeft(view);
            for (const MarkNode* mark = layout.Measures[m].marks[st]; mark; mark = mark->next) {
                const CEvent* e = MarkEvent(mark->stream, mark->eventIndex);
                if (!e || e->GetKind() != kKindLyric)
                    continue;
                const MarkText text = TextOf(*e);
                // A lyric without text is passed over as if it were not there: the hyphen or
                // extender of the syllable before it runs on to the next one with text.
                if (text.text.empty())
                    continue;
                const std::int32_t x = MarkX(view, mark, m);
                const SIZE cx = Extent(dc, text.text);
                if (redraw) {
                    if (hyphen)
                        DrawDashes(view, dc, previousEnd, x - cx.cx / 2, y);
                    else if (previous)
                        DrawExtender(view, dc, previousEnd, LastChordX(view, m, st, mark->offsetTicks), extenderY);
                }
                COLORREF colour = 0;
                redraw = pass.Decide(mark->stream, mark->eventIndex, FindNextMark(view, kKindLyric, st, m, mark),
                                     &colour);
                if (redraw && m >= 1) {
                    MarkColourHold hold(dc, colour);
                    // Equal spaces on both sides leave the text centred on x, while the connectors
                    // are measured from the text without them.
                    Text(dc, x, y, u" " + text.text + u" ");
                }
                hyphen = text.hyphen;
                previous = true;
                previousEnd = x + (cx.cx + 1) / 2;
            }
            // Extends the line measure by measure. previousEnd does not move in between, so each
            // call starts again at the text and reaches the last chord of measure m; a measure
            // without chords adds nothing.
            if (redraw && !hyphen && previous)
                DrawExtender(view, dc, previousEnd, LastChordX(view, m, st, -1), extenderY);
        }
        if (redraw) {
            const MeasureRecord& last = layout.Measures[layout.LastMeasure];
            if (hyphen) {
                DrawDashes(view, dc, previousEnd, MeasureRight(last), y);
            } else if (previous && layout.LastMeasure + 1 < kMaxMeasures) {
                // Looks one measure beyond the row to see whether the syllable goes on there,
                // counting chords up to that measure's first mark, or all of them if it has none.
                // The check above keeps the index inside the array.
                const MarkNode* first = layout.Measures[layout.LastMeasure + 1].marks[st];
                DrawExtender(view, dc, previousEnd,
                             LastChordX(view, layout.LastMeasure + 1, st, first ? first->offsetTicks : -1), extenderY);
            }
        }
    });
}

namespace {

// True when the text has no characters but those of dynamic signs, brackets and spaces: "mf" and
// "(sfz)" pass, "mp dolce" does not. An empty text would pass too, but the caller has already
// excluded it.
bool IsDynamic(const std::u16string& padded) {
    return padded.find_first_not_of(u"fpmsz() ") == std::u16string::npos;
}

}  // namespace

void DrawExpressions(const NotationView& view, HDC dc, std::int64_t oldNow, std::int64_t newNow, bool force) {
    if (Skip(force, oldNow, newNow))
        return;
    CNotationLayout& layout = *view.layout;
    // The cast allows the measured size of "M" to be stored in the font set. A negative value
    // means not measured yet, so the text is measured once per font set. It has to follow the
    // TextSetup, which selects ExprFont.
    CNotationFonts& fonts = const_cast<CNotationFonts&>(*view.fonts);
    const std::int32_t w = fonts.HeadWidth;
    const std::int32_t s = fonts.StaffSpace;
    const std::int64_t tpq = layout.Settings.TicksPerQuarter;
    // With TA_UPDATECP, TextOut starts at the DC's current position, ignores its x and y, and
    // moves the position to the end of the text. The runs of a dynamic join up through this, so
    // MoveToEx has to come before the first one.
    TextSetup setup(dc, fonts.ExprFont, TA_TOP | TA_LEFT | TA_UPDATECP);
    if (fonts.ExprEmWidth < 0 || fonts.ExprEmHeight < 0) {
        const SIZE em = Extent(dc, u"M");
        fonts.ExprEmWidth = static_cast<std::int16_t>(em.cx);
        fonts.ExprEmHeight = static_cast<std::int16_t>(em.cy);
    }
    CMeterMap* meters = layout.Project ? layout.Project->GetMeterMap() : nullptr;
    ForEachStaff(layout, [&](std::int32_t st) {
        const StaffRecord& staff = layout.Staves[st];
        const std::int32_t y = staff.highestY + 2 * s;
        const std::int32_t bandLeft = layout.Measures[1].left;
        StaffPass pass(view, dc, oldNow, newNow, force,
                       RECT{bandLeft, y, std::max(bandLeft, layout.Measures[layout.LastMeasure].left),
                            y + 2 * fonts.ExprEmHeight});
        std::int32_t previousEnd = 0;
        bool hyphen = staff.pendingExpressionHyphen != 0;
        bool redraw = true;
        if (staff.pendingExpressionIndex != -1 && MarkEvent(staff.pendingExpressionStream, staff.pendingExpressionIndex)) {
            COLORREF colour = 0;
            redraw = pass.Decide(staff.pendingExpressionStream, staff.pendingExpressionIndex,
                                 FindNextMark(view, kKindExpression, st, 0, nullptr), &colour);
        }
        for (std::int32_t m = 0; m <= layout.LastMeasure && m < kMaxMeasures; ++m) {
            if (m == 1)
                previousEnd = HeaderLeft(view);
            for (const MarkNode* mark = layout.Measures[m].marks[st]; mark; mark = mark->next) {
                std::int64_t time = 0;
                const CEvent* e = MarkEvent(mark->stream, mark->eventIndex, &time);
                if (!e || (e->GetKind() != kKindExpression && e->GetKind() != kKindHairpin))
                    continue;
                const std::int32_t x = MarkX(view, mark, m);
                if (e->GetKind() == kKindExpression) {
                    const MarkText text = TextOf(*e);
                    const SIZE cx = Extent(dc, text.text);
                    if (m >= 1 && hyphen && redraw)
                        DrawDashes(view, dc, previousEnd, x - cx.cx / 2, y);
                    COLORREF colour = 0;
                    redraw = pass.Decide(mark->stream, mark->eventIndex,
                                         FindNextMark(view, kKindExpression, st, m, mark), &colour);
                    if (redraw && m >= 1 && !text.text.empty()) {
                        MarkColourHold hold(dc, colour);
                        const std::u16string padded = u" " + text.text + u" ";
                        const std::int32_t firstW = Extent(dc, padded.substr(1, 1)).cx;
                        // MarkX is the centre of the head, so x - w / 2 is its left edge. The
                        // first letter is centred on that edge and the rest of the text runs on to
                        // the right.
                        MoveToEx(dc, x - w / 2 - firstW / 2, y, nullptr);
                        if (IsDynamic(padded)) {
                            // Splits the text into runs of equal weight, with f, p and the space
                            // bold. " mf " is drawn as "m" in the plain font and then "f " in the
                            // bold one; index 0, the leading space, is left out. j always gets
                            // past i, so the loop ends.
                            std::size_t i = 1;
                            while (i < padded.size()) {
                                const bool bold = std::u16string_view(u"fp ").find(padded[i]) != std::u16string_view::npos;
                                std::size_t j = i;
                                while (j < padded.size() &&
                                       (std::u16string_view(u"fp ").find(padded[j]) != std::u16string_view::npos) == bold)
                                    ++j;
                                SelectObject(dc, bold ? fonts.ExprBoldFont : fonts.ExprFont);
                                TextOutW(dc, 0, 0, padded.c_str() + i, static_cast<int>(j - i));
                                i = j;
                            }
                            // Back to the plain font, since the next Extent call measures with
                            // whatever is selected.
                            SelectObject(dc, fonts.ExprFont);
                        } else {
                            TextOutW(dc, 0, 0, padded.c_str() + 1, static_cast<int>(padded.size() - 1));
                        }
                    }
                    // Unlike in DrawLyrics this also happens for an empty text, so an expression
                    // holding just "-" starts a line of dashes and an empty one ends it.
                    previousEnd = x + (cx.cx + 1) / 2;
                    hyphen = text.hyphen;
                    continue;
                }
                // A hairpin, from measure 0 on.
                const std::int64_t end = time + e->GetDuration(mark->stream->GetConverter(), false).GetTick();
                COLORREF colour = 0;
                redraw = pass.Decide(mark->stream, mark->eventIndex, end, &colour);
                if (!redraw || !meters)
                    continue;
                std::int32_t endMeasure = 0, beat = 1, tick = 0;
                meters->TicksToMbt(static_cast<std::int32_t>(std::min<std::int64_t>(end, kNoTime)), &endMeasure, &beat, &tick);
                // From the song's measure number to the row's index, where FirstMeasure is 1. In a
                // row starting at measure 9, an end in measure 11 gives 3. A value below 1 means
                // that the hairpin was over before this row.
                const std::int32_t e1 = endMeasure - layout.FirstMeasure + 1;
                if (e1 < 1)
                    continue;
                const bool before = m == 0;
                // A hairpin found in measure 0 began before the row, so its own x is of no use and
                // it starts two head widths left of measure 1.
                const std::int32_t x1 = before ? layout.Measures[1].left - 2 * w : x - w / 2;
                std::int32_t x2 = 0;
                const bool after = e1 > layout.LastMeasure;
                if (after) {
                    x2 = MeasureRight(layout.Measures[layout.LastMeasure]) - w / 4;
                } else {
                    const MeasureRecord& target = layout.Measures[e1];
                    // tpq / 8 is a thirty-second, so the bracket is the end's distance in ticks
                    // from the bar line, with beats counted from 1. For 480 ticks per quarter,
                    // beatUnit 8 and beat 3 with tick 0 it is 60 * 8 * 2 = 960, which at 160
                    // pixels per whole note gives (153600 + 960) / 1920 = 80.
                    x2 = static_cast<std::int32_t>(((tpq / 8 * target.beatUnit * (beat - 1) + tick) * target.wholeNoteWidth +
                                                    2 * tpq) /
                                                   (4 * tpq)) +
                         target.left + w;
                }
                const std::int32_t yc = y + fonts.ExprEmHeight / 2;
                const std::int32_t a = 5 * s / 8;
                // Half the opening at the left and at the right end. The closed end is 0, where
                // both lines meet at yc, unless the hairpin continues across the row's edge there;
                // then a gap stays to show it. With a staff space of 8 the wide end is 5 and that
                // gap 2 on either side.
                std::int32_t open1 = 0, open2 = a;
                if (e->IsCrescendo()) {
                    open1 = before ? 2 * s / 8 : 0;
                } else {
                    open1 = a;
                    open2 = after ? 2 * s / 8 : 0;
                }
                MarkColourHold hold(dc, colour);
                MoveToEx(dc, x1, yc - open1, nullptr);
                LineTo(dc, x2, yc - open2);
                MoveToEx(dc, x1, yc + open1, nullptr);
                LineTo(dc, x2, yc + open2);
            }
        }
        if (redraw && hyphen)
            DrawDashes(view, dc, previousEnd, MeasureRight(layout.Measures[layout.LastMeasure]), y);
    });
}

void DrawChordSymbols(const NotationView& view, HDC dc, std::int64_t oldNow, std::int64_t newNow, bool force) {
    if (Skip(force, oldNow, newNow))
        return;
    const CNotationLayout& layout = *view.layout;
    const std::int32_t w = view.fonts->HeadWidth;
    const std::int32_t s = view.fonts->StaffSpace;
    TextSetup setup(dc, view.fonts->ChordTextFont, TA_BOTTOM | TA_CENTER);
    ForEachStaff(layout, [&](std::int32_t st) {
        // y is the lower edge of the symbols, which grow upwards from it; the band handed to the
        // pass therefore lies above y, while the other routines have theirs below.
        const std::int32_t y = layout.Staves[st].lowestY - s;
        const std::int32_t bandLeft = layout.Measures[1].left;
        StaffPass pass(view, dc, oldNow, newNow, force,
                       RECT{bandLeft, y - 8 * s, std::max(bandLeft, layout.Measures[layout.LastMeasure].left), y});
        // Starts at 1 because chord symbols have no connector to carry over, so measure 0 has
        // nothing to contribute. Pedal marks do the same.
        for (std::int32_t m = 1; m <= layout.LastMeasure && m < kMaxMeasures; ++m) {
            for (const MarkNode* mark = layout.Measures[m].marks[st]; mark; mark = mark->next) {
                const CEvent* e = MarkEvent(mark->stream, mark->eventIndex);
                if (!e || e->GetKind() != kKindChord)
                    continue;
                COLORREF colour = 0;
                if (!pass.Decide(mark->stream, mark->eventIndex, FindNextMark(view, kKindChord, st, m, mark), &colour))
                    continue;
                const CChordData* chord = e->GetChord();
                if (!chord)
                    continue;
                MarkColourHold hold(dc, colour);
                DrawChordDiagram(dc, *chord, MarkX(view, mark, m), y, 9 * w / 16, 13 * s / 16,
                                 layout.Settings.ShowChordGrids ? TRUE : FALSE, nullptr);
            }
        }
    });
}

void DrawPedalMarks(const NotationView& view, HDC dc, std::int64_t oldNow, std::int64_t newNow, bool force) {
    if (Skip(force, oldNow, newNow))
        return;
    const CNotationLayout& layout = *view.layout;
    const std::int32_t s = view.fonts->StaffSpace;
    const std::int32_t hp = view.fonts->GlyphSizes[5].height;
    TextSetup setup(dc, view.fonts->MusicFont, TA_BASELINE | TA_CENTER);
    ForEachStaff(layout, [&](std::int32_t st) {
        const std::int32_t y = layout.Staves[st].highestY + s / 2;
        const std::int32_t bandLeft = layout.Measures[1].left;
        StaffPass pass(view, dc, oldNow, newNow, force,
                       RECT{bandLeft, y, std::max(bandLeft, layout.Measures[layout.LastMeasure].left), y + hp + 1});
        for (std::int32_t m = 1; m <= layout.LastMeasure && m < kMaxMeasures; ++m) {
            for (const MarkNode* mark = layout.Measures[m].marks[st]; mark; mark = mark->next) {
                const CEvent* e = MarkEvent(mark->stream, mark->eventIndex);
                // Controller 64 is the MIDI sustain pedal; other controllers in the mark list are
                // passed over.
                if (!e || e->GetKind() != kKindControl || e->GetControlNumber() != 64)
                    continue;
                COLORREF colour = 0;
                if (!pass.Decide(mark->stream, mark->eventIndex, FindNextMark(view, kKindControl, st, m, mark),
                                 &colour))
                    continue;
                MarkColourHold hold(dc, colour);
                // By the MIDI convention values from 64 up mean pedal down and lower ones pedal
                // up, so 127 draws P and 0 draws the star.
                const WCHAR glyph = e->GetControlValue() >= 64 ? u'P' : u'*';
                // The text is placed by its baseline, so the glyph height is added to make the
                // sign hang below y and stay within the band.
                TextOutW(dc, MarkX(view, mark, m), y + hp, &glyph, 1);
            }
        }
    });
}

}  // namespace notation
