/*
 * Paints the noteheads, stems, beams, rests, ties and tuplet numbers of a laid-out row and records
 * on each staff how far they reach up and down. A drawer goes through measures, staves and voices,
 * and walks the slots of a voice in time order. At a slot outside a beam it first looks ahead for
 * a beam group and a tuplet; what that search leaves in the shared voice context then decides stem
 * direction, beam height and where the tuplet closes. Tied heads use the search at the end, which
 * repeats the same position arithmetic to find the next head of the same event.
 */
#include "ui/views/notation/draw/row_notes.h"

#include <algorithm>
#include <string>

#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/layout/notation_layout.h"

namespace notation {

namespace {

// The state of one voice while it is drawn: its grouping, its rests' place,
// the beam and the tuplet in progress.
struct BeamContext {
    // Unit length in parts of the current base, 8 being a quarter at base 32. Inside a tuplet both
    // group fields are replaced, and their product is the span the tuplet must end in.
    std::int32_t groupUnit = 8;
    std::int32_t groupCount = 4;
    bool compound = false;
    StaffRecord* staff = nullptr;
    std::int32_t voiceCount = 1;
    std::int32_t voiceIndex = 0;
    std::int32_t restPosition = 0;
    // One height for the whole group: every stem of the beam ends here, so beams are level.
    std::int32_t beamY = 0;
    RhythmSlot* beamFirst = nullptr;
    RhythmSlot* beamLast = nullptr;
    std::int32_t shortest = 8;
    bool stemUp = false;
    RhythmSlot* tupletFirst = nullptr;
    RhythmSlot* tupletLast = nullptr;
    bool tupletBracket = false;
    std::int32_t tupletNumber = 0;
    // Tuplet bookkeeping while one is open.
    std::int32_t upCount = 0;
    std::int32_t downCount = 0;
    std::int32_t tupletX1 = 0;
    // Stem direction at the tuplet's two ends: 1 up, 0 down, 2 for a rest outside a beam.
    std::int32_t firstState = 0;
    std::int32_t lastState = 0;
    std::int32_t tupletTop = 32767;
    std::int32_t tupletBottom = 0;
};

const RhythmSlot* ChainEnd(const RhythmSlot* slot) {
    while (slot->link)
        slot = slot->link;
    return slot;
}

// Positions are the signed low byte of spelling. The first head is taken as the lowest and the
// last as the highest, so the chain must be in ascending order; the slot must have a head.
std::int32_t LowestPosition(const RhythmSlot* slot) { return static_cast<std::int8_t>(slot->heads->spelling & 0xFF); }

std::int32_t HighestPosition(const RhythmSlot* slot) {
    const NoteHead* h = slot->heads;
    while (h->next)
        h = h->next;
    return static_cast<std::int8_t>(h->spelling & 0xFF);
}

const NoteHead* LastHead(const RhythmSlot* slot) {
    const NoteHead* h = slot->heads;
    while (h && h->next)
        h = h->next;
    return h;
}

// Turns kNoStem into 0 so that flag counts can be compared and used as bar counts.
std::uint32_t Flags(std::int32_t code) {
    const std::uint32_t n = FlagCountOf(code);
    return n == kNoStem ? 0 : n;
}

// State of one paint. Draw, DrawStaffMeasure and DrawVoice each set the members the next one
// reads; m_ctx.staff must be set before Y or the Grow methods run.
class RowNotesDrawer {
public:
    RowNotesDrawer(const NotationView& view, HDC target) : m_view(view), m_layout(*view.layout), m_target(target) {
        m_w = view.fonts->HeadWidth;
        m_s = view.fonts->StaffSpace;
        // Room kept beyond the beam line when the extents grow: a staff space of 8 gives min(4, 5)
        // = 4, and a space of 2 gives 0, which the outer max lifts to 1.
        m_t = std::max(std::min(4 * m_s / 8, 6 * m_s / 8 - 1), 1);
        m_h = m_s >> 1;
        m_now = view.state ? view.state->NowTime() : 0;
    }

    void Draw();

private:
    std::int32_t Y(std::int32_t position) const {
        return PositionY(m_ctx.staff->top, m_ctx.staff->reference, position, m_s);
    }
    // y grows downwards, so lowestY is the upper edge of what was drawn and highestY the lower
    // one. Measure 0 sets the starting extents but does not widen them.
    void GrowTop(std::int32_t y) {
        if (m_measure >= 1)
            m_ctx.staff->lowestY = std::min(m_ctx.staff->lowestY, y);
    }
    void GrowBottom(std::int32_t y) {
        if (m_measure >= 1)
            m_ctx.staff->highestY = std::max(m_ctx.staff->highestY, y);
    }
    void DrawStaffMeasure(std::int32_t staffIndex);
    void DrawVoice(VoiceList* voice, std::int32_t i, std::int32_t n);
    bool FindBeamGroup(std::int32_t p, RhythmSlot* c, std::int32_t base);
    void TupletState(RhythmSlot* slot, std::int32_t x, std::int32_t state, std::int32_t top, std::int32_t bottom);
    void DrawTuplet(std::int32_t x2);

    const NotationView& m_view;
    CNotationLayout& m_layout;
    HDC m_target;
    HDC m_dc = nullptr;
    std::int32_t m_w = 0, m_s = 0, m_t = 1, m_h = 0;
    std::int64_t m_now = 0;
    std::int32_t m_measure = 0;
    std::int32_t m_staffIndex = 0;
    // The measure column being drawn.
    std::int32_t m_N = 4, m_U = 8, m_L = 32, m_P = 0, m_X = 0;
    bool m_compound = false;
    BeamContext m_ctx;
};

// Measure 0 goes to a memory device with an empty clip region: nothing of it shows, but the walk
// still starts the staff extents and resolves its heads' flags.
void RowNotesDrawer::Draw() {
    HDC scratch = CreateCompatibleDC(m_target);
    HBITMAP pixel = scratch ? CreateCompatibleBitmap(m_target, 1, 1) : nullptr;
    HGDIOBJ oldPixel = nullptr;
    if (scratch) {
        oldPixel = pixel ? SelectObject(scratch, pixel) : nullptr;
        HRGN none = CreateRectRgn(0, 0, 0, 0);
        SelectClipRgn(scratch, none);
        // SelectClipRgn works on a copy, so the region can go at once.
        DeleteObject(none);
    }
    for (m_measure = 0; m_measure <= m_layout.LastMeasure && m_measure < kMaxMeasures; ++m_measure) {
        const MeasureRecord& record = m_layout.Measures[m_measure];
        m_N = record.numerator;
        m_U = record.beatUnit;
        // Measure length in thirty-seconds: 3 beats of 8 give 24.
        m_L = m_N * m_U;
        m_P = record.wholeNoteWidth;
        m_X = record.left;
        m_compound = (record.flags & kMeasureCompound) != 0;
        m_dc = m_measure == 0 ? scratch : m_target;
        if (!m_dc)
            continue;
        // The scratch device draws like the target: the music font, black.
        HGDIOBJ oldFont = SelectObject(m_dc, m_view.fonts->MusicFont);
        const UINT oldAlign = SetTextAlign(m_dc, TA_BASELINE | TA_LEFT);
        const int oldMode = SetBkMode(m_dc, TRANSPARENT);
        for (std::int32_t r = 0; r < m_layout.RowCount; ++r) {
            const StaffRow& row = m_layout.Rows[r];
            const std::int32_t staves = row.splitKey ? 2 : 1;
            for (std::int32_t st = row.firstStaff; st < row.firstStaff + staves && st < m_layout.StaffCount; ++st)
                DrawStaffMeasure(st);
        }
        SetBkMode(m_dc, oldMode);
        SetTextAlign(m_dc, oldAlign);
        SelectObject(m_dc, oldFont);
    }
    // The bitmap has to be out of the device before it can be deleted, hence the old one goes back
    // first.
    if (scratch) {
        if (oldPixel)
            SelectObject(scratch, oldPixel);
        DeleteDC(scratch);
    }
    if (pixel)
        DeleteObject(pixel);
}

void RowNotesDrawer::DrawStaffMeasure(std::int32_t staffIndex) {
    StaffRecord& staff = m_layout.Staves[staffIndex];
    m_staffIndex = staffIndex;
    m_ctx = BeamContext{};
    m_ctx.staff = &staff;
    const bool oneLine = staff.clef == kClefPercussionOneLine;
    // The extents restart with each paint, one space above the top line and one below the bottom
    // line: five spaces down for five lines, one for a single line.
    if (m_measure == 0) {
        staff.highestY = staff.top + (oneLine ? m_s : 5 * m_s);
        staff.lowestY = staff.top - m_s;
    }
    VoiceList* first = m_layout.Measures[m_measure].voices[staffIndex];
    // No slots, or a lone slot without heads, becomes one rest for the full measure length; the
    // position and place of -1 set it apart from the rests DrawVoice draws.
    if (!first || !first->slots || (!first->slots->heads && !first->slots->next)) {
        DrawRest(m_view, m_dc, m_measure, staff, -1, m_L, 32, m_X, -1);
        return;
    }
    std::int32_t n = 0;
    for (VoiceList* v = first; v; v = v->next)
        ++n;
    std::int32_t i = 0;
    for (VoiceList* v = first; v; v = v->next, ++i)
        DrawVoice(v, i, n);
}

// Walks the slots with a running position counted in parts of the current base, from which SlotX
// gives x. Each slot is placed, its beam looked up, its heads or rest drawn, and last its stem and
// bars if beamed.
void RowNotesDrawer::DrawVoice(VoiceList* voice, std::int32_t i, std::int32_t n) {
    StaffRecord& staff = *m_ctx.staff;
    const bool oneLine = staff.clef == kClefPercussionOneLine;
    m_ctx = BeamContext{};
    m_ctx.staff = &staff;
    m_ctx.groupUnit = m_U;
    m_ctx.groupCount = m_N;
    m_ctx.compound = m_compound;
    m_ctx.voiceCount = n;
    m_ctx.voiceIndex = i;
    // Spreads the rests of several voices around the middle, two steps either way for two voices:
    // voice 0 of 2 gets -2, voice 1 gets +2, a single voice 0.
    m_ctx.restPosition = (oneLine ? staff.reference : staff.reference - 4) + ((2 * i - n) + 1) * 2;
    std::int32_t position = 0;
    std::int32_t base = 32;
    std::int32_t groupEnd = 0;
    bool inBeam = false;
    std::int32_t x = m_X;
    for (RhythmSlot* slot = voice->slots; slot; slot = slot->next) {
        // Such slots take no time, and skipping them keeps zero out of base, which is a divisor
        // below.
        if (!slot->base)
            continue;
        const RhythmSlot* end = ChainEnd(slot);
        // The end of the link chain can override the voice numbers: its count is taken off the
        // number of voices and its index replaces this voice's own.
        const std::int32_t override = end->linkVoiceCount;
        const std::int32_t v = override ? end->linkVoiceIndex : i;
        const std::int32_t len = slot->count;
        // A change of base rescales the position: 8 at base 32 becomes 12 at base 48, and 24 there
        // becomes 16 on the way back. This must happen before base is overwritten.
        if (slot->base != base) {
            if (slot->base == 32) {
                m_ctx.groupUnit = m_U;
                m_ctx.groupCount = m_N;
                m_ctx.compound = m_compound;
                position = position * 32 / base;
            } else {
                m_ctx.groupUnit = std::max(len, m_U / 2);
                m_ctx.groupCount = 3;
                m_ctx.compound = true;
                position = position * slot->base / base;
                // End of the three-unit span holding the position: with eighths (length 4) at
                // position 12 the unit is 4 and the end 24.
                groupEnd = m_ctx.groupUnit > 0 ? (position / (3 * m_ctx.groupUnit) + 1) * 3 * m_ctx.groupUnit : position;
            }
            base = slot->base;
            x = SlotX(m_X, position, m_P, base);
        } else if (base != 32 && position == groupEnd) {
            m_ctx.groupUnit = std::max(len, m_U / 2);
            if (m_ctx.groupUnit > 0)
                groupEnd = (position / (3 * m_ctx.groupUnit) + 1) * 3 * m_ctx.groupUnit;
        }
        // Must run before the TupletState calls below, since it is what opens a tuplet.
        if (!inBeam)
            inBeam = FindBeamGroup(position, slot, base);
        const bool up = inBeam ? m_ctx.stemUp : false;
        std::int32_t anchorY = 0;
        std::int32_t anchorPos = 0;
        std::int32_t state = 2;
        std::int32_t stemEnd = 0;
        if (!slot->heads) {
            // Equals the rest place of voice v among the reduced number of voices. With two
            // voices, i = 1, a count of 1 and v = 0, the shift is ((0 - 1) * 2 + 1) * 2 = -2,
            // which cancels the +2 and centres the rest.
            const std::int32_t r =
                override ? ((v - i) * 2 + override) * 2 + m_ctx.restPosition : m_ctx.restPosition;
            if (!slot->link)
                DrawRest(m_view, m_dc, m_measure, staff, position, len, base, m_X, r);
            // A rest under a beam has a stem too; it starts two steps from the rest on the beam's
            // side.
            if (inBeam) {
                state = up ? 1 : 0;
                anchorPos = up ? r + 2 : r - 2;
                anchorY = Y(anchorPos);
            } else {
                TupletState(slot, x, 2, Y(r + 2), Y(r - 2));
            }
        } else {
            const std::int32_t lowest = LowestPosition(slot);
            const std::int32_t highest = HighestPosition(slot);
            bool stemUp = up;
            const NoteHead* anchor = nullptr;
            if (!inBeam) {
                // A voice alone at this slot takes its direction from the pitch range; otherwise
                // voice 0 points down and the others up.
                stemUp = n - override == 1 ? StemUpByRange(lowest, highest, staff) : v != 0;
                anchor = stemUp ? slot->heads : LastHead(slot);
                anchorY = Y(stemUp ? lowest : highest);
                // The stem passes through the whole chord and three spaces beyond: a single head
                // at a space of 8 gives (6 * 8 + 1) / 2 = 24.
                const std::int32_t reach = ((highest - lowest + 6) * m_s + 1) / 2;
                stemEnd = stemUp ? anchorY - reach : anchorY + reach;
                DrawStemAndFlag(m_view, m_dc, x, anchorY, stemEnd, anchor, len, stemUp, true, true);
                const std::int32_t f = len < 8 ? m_h : 0;
                if (stemUp) {
                    GrowBottom(anchorY + (m_s + 1) / 2);
                    GrowTop(stemEnd - f);
                } else {
                    GrowBottom(stemEnd + f);
                    GrowTop(anchorY - (m_s + 1) / 2);
                }
                state = stemUp ? 1 : 0;
                TupletState(slot, x, state, stemUp ? stemEnd : Y(highest + 1), stemUp ? Y(lowest - 1) : stemEnd);
            } else {
                anchorPos = stemUp ? lowest : highest;
                anchorY = Y(anchorPos);
                state = stemUp ? 1 : 0;
            }
            for (NoteHead* head = slot->heads; head; head = head->next) {
                // The low three bits hold 1 or 2 until the stem direction is known, then 3 to 6.
                // The result is stored in the head before its rectangle is computed; a later paint
                // finds 3 to 6 and leaves them.
                const std::uint8_t second = head->flags & 0x07;
                std::uint8_t resolved = second;
                if (second == 1)
                    resolved = stemUp ? 5 : 3;
                else if (second == 2)
                    resolved = stemUp ? 4 : 6;
                head->flags = static_cast<std::uint8_t>((head->flags & ~0x07) | resolved);
                RECT rect{};
                const std::int32_t displacement = GetNoteHeadRect(m_view, x, *head, len, staff, &rect);
                const COLORREF colour = EventColor(m_view, head->stream, head->eventIndex, m_now, 0, false);
                const std::int32_t y =
                    DrawNoteHead(m_view, m_dc, staff, *head, len, x, rect.left, displacement, colour, stemUp);
                if (staff.tabShown)
                    DrawTabNumber(m_view, m_dc, staff, *head, rect.left, colour);
                if ((head->flags & kHeadTiedToNext) && y >= 0) {
                    std::int32_t to = FindTiedNoteX(m_view, m_staffIndex, m_measure, *head, rect.left);
                    // With no later piece the tie runs to the end of the measure, rounded: length
                    // 24 at a whole-note width of 320 gives 240 past the left edge.
                    if (to < 0)
                        to = m_X + (m_L * m_P + 16) / 32;
                    // A single voice has its ties opposite the stem; with several voices they go
                    // on the stem side, away from the other voice.
                    if (stemUp == (n > 1))
                        DrawTieAbove(m_dc, m_view, rect.left + m_w, to, y);
                    else
                        DrawTieBelow(m_dc, m_view, rect.left + m_w, to, y);
                }
            }
        }
        if (inBeam) {
            // The stem to the beam, and the bars to the next chord.
            const NoteHead* anchor = slot->heads ? (up ? slot->heads : LastHead(slot)) : nullptr;
            const std::uint32_t drawn = DrawStemAndFlag(m_view, m_dc, x, anchorY, m_ctx.beamY, anchor, len, up, true, false);
            const std::uint32_t b1 = drawn == kNoStem ? 0 : drawn;
            if (up) {
                GrowBottom(anchorY + (m_s + 1) / 2);
                GrowTop(m_ctx.beamY - m_t);
            } else {
                GrowBottom(m_ctx.beamY + m_t);
                GrowTop(anchorY - (m_s + 1) / 2);
            }
            TupletState(slot, x, state, up ? m_ctx.beamY : Y(anchorPos + 1), up ? Y(anchorPos - 1) : m_ctx.beamY);
            if (slot == m_ctx.beamLast) {
                inBeam = false;
            } else if (RhythmSlot* next = slot->next) {
                const std::int32_t e = position + len;
                const std::int32_t nextX = SlotX(m_X, e, m_P, base);
                // Inside a beam with thirty-seconds only one bar crosses each eighth boundary: of
                // eight thirty-seconds from position 0, the fourth ends at 4 and is joined to the
                // fifth by a single bar.
                if (slot != m_ctx.beamFirst && next != m_ctx.beamLast && m_ctx.shortest == 1 && e % 4 == 0) {
                    DrawBeamBars(m_view, m_dc, x, m_ctx.beamY, nextX, 1, up);
                } else {
                    const std::uint32_t b2 = Flags(next->count);
                    if (b1 == b2) {
                        DrawBeamBars(m_view, m_dc, x, m_ctx.beamY, nextX, static_cast<std::int32_t>(b1), up);
                    } else if (b1 > b2) {
                        DrawBeamBars(m_view, m_dc, x, m_ctx.beamY, nextX, static_cast<std::int32_t>(b2), up);
                        // The extra bars become a stub one head wide. A sixteenth from 0 to 2
                        // before an eighth tests 2 & 2 and gets it; one ending at 4 does not, its
                        // stub having been drawn from the left.
                        if (slot == m_ctx.beamFirst || (e & (1 << (3 - b1))))
                            DrawBeamBars(m_view, m_dc, x, m_ctx.beamY, x + m_w, static_cast<std::int32_t>(b1), up);
                    } else {
                        DrawBeamBars(m_view, m_dc, x, m_ctx.beamY, nextX, static_cast<std::int32_t>(b1), up);
                        // The mirror case, a stub to the left of the next stem: a dotted eighth
                        // from 0 ends at 6, 6 & 2 is set, so the following sixteenth gets its
                        // second bar here.
                        if (next == m_ctx.beamLast || (e & (1 << (3 - b2))))
                            DrawBeamBars(m_view, m_dc, nextX - m_w, m_ctx.beamY, nextX, static_cast<std::int32_t>(b2), up);
                    }
                }
            }
        }
        // Only now have all slots of the tuplet reported their extents.
        if (m_ctx.tupletFirst && slot == m_ctx.tupletLast)
            DrawTuplet(x);
        position += len;
        x = SlotX(m_X, position, m_P, base);
    }
}

// Looks ahead from slot c at position p and returns true when at least two slots share a beam,
// with beamFirst, beamLast, beamY and stemUp set. A tuplet found on the way is recorded even when
// the result is false.
bool RowNotesDrawer::FindBeamGroup(std::int32_t p, RhythmSlot* c, std::int32_t base) {
    std::int32_t g = std::min(m_ctx.groupUnit, 8);
    m_ctx.shortest = 8;
    std::int32_t k = 0;
    std::int32_t runLimit = 0;
    // Picks the group length g and, for runs of eighths, how many may join across beats. Compound
    // units under 8 group in threes, so a unit of 4 gives 12. A compound unit of 8 allows what is
    // left of six eighths: at p = 8 that is 6 - 2 = 4.
    if (!m_ctx.compound || m_ctx.groupUnit > 8) {
        if ((m_ctx.groupCount % 4 == 0 || m_ctx.groupUnit > 8) && g > 0 && p % (2 * g) == 0)
            runLimit = 4;
    } else if (m_ctx.groupUnit < 8) {
        g = 3 * m_ctx.groupUnit;
        if (m_ctx.groupUnit < 3)
            m_ctx.shortest = 255;
    } else if (p % 8 == 0) {
        runLimit = 6 - ((p / 4) % 6);
    }
    if (g <= 0)
        return false;
    if (runLimit && c->heads && c->count == g / 2) {
        std::int32_t r = 0;
        for (RhythmSlot* s = c; s && r < runLimit && s->heads && s->count == c->count && s->base == c->base; s = s->next)
            ++r;
        // Only full pairs beyond the first lengthen the group: four eighths from 0 give k = 1 and
        // a group end of 16, while three give k = 0 and an end of 8.
        if (r > 1)
            k = (r - 2) / 2;
    }
    const std::int32_t groupEnd = (p / g + 1 + k) * g;
    const bool startsTuplet = base != 32 && !m_ctx.tupletFirst;
    const std::int32_t bar = m_ctx.groupCount * m_ctx.groupUnit;
    const std::int32_t tupletEnd = startsTuplet && bar > 0 ? (p / bar + 1) * bar : 0;

    const bool beamRests = m_layout.Settings.BeamRests != 0;
    m_ctx.beamLast = c;
    std::int32_t lowest = 127, highest = -128;
    std::int32_t widest = 0, topIndex = 0, largestLength = 0;
    RhythmSlot* lastWalked = c;
    std::int32_t lastWalkedPos = p;
    bool beaming = true;
    std::int32_t pos = p;
    // Once the beam has ended, the walk goes on only for a new tuplet, to find its last slot. A
    // change of base ends both.
    for (RhythmSlot* s = c; s && s->base == c->base; s = s->next) {
        if (startsTuplet && pos >= tupletEnd)
            break;
        if (beaming) {
            // Crossing the group end, a length of 8 or more, or a rest while BeamRests is off
            // closes the beam.
            if (pos + s->count <= groupEnd && (s->heads || beamRests) && s->count < 8) {
                m_ctx.beamLast = s;
                const RhythmSlot* end = ChainEnd(s);
                const std::int32_t override = end->linkVoiceCount;
                const std::int32_t v = override ? end->linkVoiceIndex : m_ctx.voiceIndex;
                if (s->heads) {
                    lowest = std::min(lowest, LowestPosition(s));
                    highest = std::max(highest, HighestPosition(s));
                } else {
                    const std::int32_t r = override ? ((v - m_ctx.voiceIndex) * 2 + override) * 2 + m_ctx.restPosition
                                                    : m_ctx.restPosition;
                    lowest = std::min(lowest, r - 1);
                    highest = std::max(highest, r + 1);
                }
                m_ctx.shortest = std::min(m_ctx.shortest, s->count);
                // One slot that shares its time with another voice is enough to make the voice
                // index, not the pitch, decide the direction of the whole beam.
                widest = std::max(widest, m_ctx.voiceCount - override);
                topIndex = std::max(topIndex, v);
            } else {
                beaming = false;
            }
        }
        if (!beaming && !startsTuplet)
            break;
        if (startsTuplet) {
            lastWalked = s;
            lastWalkedPos = pos;
            largestLength = std::max(largestLength, s->count);
        }
        pos += s->count;
    }
    if (startsTuplet && largestLength > 0) {
        m_ctx.tupletFirst = c;
        m_ctx.tupletLast = lastWalked;
        // No bracket when a single beam already spans the tuplet.
        m_ctx.tupletBracket = lastWalked != m_ctx.beamLast;
        // Total length over the longest slot: three eighths at base 48 give 12 / 4 = 3, six
        // sixteenths 12 / 2 = 6.
        m_ctx.tupletNumber = (lastWalkedPos + lastWalked->count - p) / largestLength;
    }
    if (m_ctx.beamLast == c)
        return false;
    m_ctx.stemUp = widest == 1 ? StemUpByRange(lowest, highest, *m_ctx.staff) : topIndex != 0;
    m_ctx.beamFirst = c;
    // Three spaces beyond the outermost head, as for a stem without a beam.
    m_ctx.beamY = m_ctx.stemUp ? Y(highest + 6) : Y(lowest - 6);
    return true;
}

// Collects stem directions and vertical extents while a tuplet is open and does nothing otherwise.
// The first slot resets the totals, so it must be reported before the rest.
void RowNotesDrawer::TupletState(RhythmSlot* slot, std::int32_t x, std::int32_t state, std::int32_t top,
                                 std::int32_t bottom) {
    if (!m_ctx.tupletFirst)
        return;
    if (slot == m_ctx.tupletFirst) {
        m_ctx.upCount = m_ctx.downCount = 0;
        m_ctx.tupletX1 = x;
        m_ctx.firstState = state;
        m_ctx.tupletTop = 32767;
        m_ctx.tupletBottom = 0;
    }
    if (state == 1)
        ++m_ctx.upCount;
    else if (state == 0)
        ++m_ctx.downCount;
    m_ctx.lastState = state;
    m_ctx.tupletTop = std::min(m_ctx.tupletTop, top);
    m_ctx.tupletBottom = std::max(m_ctx.tupletBottom, bottom);
}

// Puts the number, and the bracket if needed, on the side where most stems point; a tie, as with
// rests alone, goes above. Closes the tuplet at the end.
void RowNotesDrawer::DrawTuplet(std::int32_t lastX) {
    const bool above = m_ctx.upCount >= m_ctx.downCount;
    const std::int32_t y = above ? m_ctx.tupletTop : m_ctx.tupletBottom;
    std::int32_t x1 = m_ctx.tupletX1;
    // An upward stem stands at the right of its head, so the left end moves over to it.
    if (m_ctx.firstState == 1 && above)
        x1 += m_w;
    std::int32_t x2 = lastX;
    if (!(m_ctx.lastState == 0 && !above))
        x2 += m_w;
    const std::int32_t centre = (x1 + x2) / 2;
    const std::u16string text = [this] {
        const std::string digits = std::to_string(static_cast<unsigned>(m_ctx.tupletNumber));
        return std::u16string(digits.begin(), digits.end());
    }();
    // Selected before measuring, because the gap in the bracket is as wide as the number in this
    // font.
    HGDIOBJ oldFont = m_view.fonts->TupletFont ? SelectObject(m_dc, m_view.fonts->TupletFont) : nullptr;
    SIZE extent{};
    GetTextExtentPoint32W(m_dc, text.c_str(), static_cast<int>(text.size()), &extent);
    const UINT oldAlign = SetTextAlign(m_dc, (above ? TA_BOTTOM : TA_TOP) | TA_CENTER);
    const std::int32_t textY = above ? y - 5 * m_s / 8 : y + 5 * m_s / 8;
    TextOutW(m_dc, centre, textY, text.c_str(), static_cast<int>(text.size()));
    SetTextAlign(m_dc, oldAlign);
    if (above)
        GrowTop(textY - 2 * m_s);
    else
        GrowBottom(textY + 2 * m_s);
    if (m_ctx.tupletBracket) {
        const std::int32_t left = x1 - m_w / 2;
        const std::int32_t right = x2 + m_w / 2;
        const std::int32_t ym = above ? y - extent.cy / 2 : y + extent.cy / 2;
        auto line = [this](std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
            MoveToEx(m_dc, ax, ay, nullptr);
            LineTo(m_dc, bx, by);
        };
        // Hooks at both ends and a horizontal line with a gap of the number's width around the
        // centre.
        line(left, ym, left, y);
        line(left, ym, centre - extent.cx / 2, ym);
        line(centre + extent.cx / 2, ym, right, ym);
        line(right, ym, right, y);
    }
    if (oldFont)
        SelectObject(m_dc, oldFont);
    // While tupletFirst is set, FindBeamGroup opens no further tuplet.
    m_ctx.tupletFirst = nullptr;
    m_ctx.tupletLast = nullptr;
}

}  // namespace

// Does nothing without a layout, fonts or a device, or when the head width or staff space is not
// positive; the drawer dereferences the first two without checking.
void DrawRowNotes(const NotationView& view, HDC dc) {
    if (!view.layout || !view.fonts || !dc || view.fonts->HeadWidth <= 0 || view.fonts->StaffSpace <= 0)
        return;
    RowNotesDrawer(view, dc).Draw();
}

// Moves hit to the next piece of its tied note, matched by stream and event index. On failure hit
// is unchanged; on success it can be passed in again to follow the chain. view.layout must not be
// null.
bool FindNextTiePiece(const NotationView& view, StaffHit* hit) {
    const CNotationLayout& layout = *view.layout;
    if (hit->Staff < 0 || hit->Staff >= kMaxStaves)
        return false;
    const StaffRecord& staff = layout.Staves[hit->Staff];
    // Goes one measure past the last one drawn, within the array, so a tie can find its other end
    // there.
    const std::int32_t lastMeasure = std::min<std::int32_t>(layout.LastMeasure + 1, kMaxMeasures - 1);
    for (std::int32_t m = std::max(hit->Measure, 0); m <= lastMeasure; ++m) {
        const MeasureRecord& record = layout.Measures[m];
        for (VoiceList* v = record.voices[hit->Staff]; v; v = v->next) {
            std::int32_t position = 0;
            std::int32_t base = 32;
            for (RhythmSlot* slot = v->slots; slot; slot = slot->next) {
                if (!slot->base)
                    continue;
                // Must rescale as DrawVoice does, or x would not agree with the HeadLeft being
                // compared.
                if (slot->base != base) {
                    position = position * slot->base / base;
                    base = slot->base;
                }
                const std::int32_t x = SlotX(record.left, position, record.wholeNoteWidth, base);
                for (NoteHead* head = slot->heads; head; head = head->next) {
                    if (head->stream != hit->Head.stream || head->eventIndex != hit->Head.eventIndex)
                        continue;
                    RECT rect{};
                    const std::int32_t displacement = GetNoteHeadRect(view, x, *head, slot->count, staff, &rect);
                    // Strictly greater, so the starting head itself and pieces to its left are
                    // passed over.
                    if (rect.left > hit->HeadLeft) {
                        hit->Slot = *slot;
                        hit->Head = *head;
                        hit->Onset = position;
                        hit->ColumnX = x;
                        hit->HeadLeft = rect.left;
                        hit->Displacement = displacement;
                        hit->Measure = m;
                        return true;
                    }
                    // The chain ends at this piece, so there is nothing further to find.
                    if (!(head->flags & kHeadTiedToNext))
                        return false;
                }
                position += slot->count;
            }
        }
    }
    return false;
}

// Works on a hit of its own, filled with just the fields the search reads. Returns the left edge
// of the next piece, or -1, which makes DrawVoice run the tie to the end of the measure.
std::int32_t FindTiedNoteX(const NotationView& view, std::int32_t staff, std::int32_t measure, const NoteHead& note,
                           std::int32_t x) {
    StaffHit hit;
    hit.Staff = staff;
    hit.Measure = measure;
    hit.Head = note;
    hit.HeadLeft = x;
    return FindNextTiePiece(view, &hit) ? hit.HeadLeft : -1;
}

}  // namespace notation
