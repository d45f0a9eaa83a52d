// The drawing layer under every notation picture: which glyph of the music
// font stands for which symbol and where it sits relative to a staff, a note
// head or a stem. Rows, marks, previews and the tools' hit rectangles are
// made of these; nothing here knows measures or voices. Sizes come from the
// font set: w its head width, s its staff space. Unless said otherwise the
// DC's current font (the music font), brush, pen and text alignment
// (baseline-left, transparent) are used as the caller selected them.
// User-interface thread.
#pragma once

#include <cstdint>

#include "platform/ui/gdi.h"
#include "ui/framework/controls/console_services.h"

class CNotationFonts;
class CStream;
struct CMeterEntry;

namespace notation {

class CNotationLayout;
struct NoteHead;
struct StaffRecord;

// What drawing needs of a staff view beyond its layout and fonts: the event
// the draw tool drags, whether notes sound now (playback or scrubbing) and
// the document's selection. The staff view implements it.
class INotationViewState {
public:
    // The event being dragged; a null stream when none is.
    virtual CStream* DraggedEventStream() const = 0;
    virtual std::int32_t DraggedEventIndex() const = 0;
    // The application's transport plays, or the view scrubs.
    virtual bool NotesSoundNow() const = 0;
    virtual bool IsEventSelected(CStream* stream, std::int32_t index) const = 0;
    // The now time (ticks) events are coloured at.
    virtual std::int64_t NowTime() const = 0;
    // Inverts the now line where it crosses the box (twice restores it), so
    // that a partial redraw leaves no hole in the cursor.
    virtual void ToggleNowLine(HDC dc, std::int32_t x, std::int32_t y, std::int32_t width,
                               std::int32_t height) const = 0;

protected:
    ~INotationViewState() = default;
};

// The "view" the primitives draw for: the laid-out row (drawing grows its
// staves' extents and resolves the seconds' sides), its font set and the
// view's state (null: nothing dragged, sounding or selected).
struct NotationView {
    CNotationLayout* layout = nullptr;
    const CNotationFonts* fonts = nullptr;
    const INotationViewState* state = nullptr;
};

// Screen colour table slots of notes sounding now and of selected events.
inline constexpr int kColorNotePlaying = kColorNotationPlaying;
inline constexpr int kColorEventSelected = kColorNotationSelected;
// The dragged event's colours, normal and light.
inline constexpr COLORREF kColorDragged = 0x808080;
inline constexpr COLORREF kColorDraggedLight = 0xD8D8D8;
// Returned by DrawStemAndFlag for a duration without a stem.
inline constexpr std::uint32_t kNoStem = 0xFFFF;
// The flags of a duration code's stem (kNoStem for codes without one).
std::uint32_t FlagCountOf(std::int32_t code);

// y of diatonic position p on a staff whose top line (at topY) has position
// topPosition.
std::int32_t PositionY(std::int32_t topY, std::int32_t topPosition, std::int32_t p, std::int32_t s);
// The head glyph of a duration code ('q', 'h', 'w'); 0 for a code that is
// not drawn.
WCHAR HeadGlyphOf(std::int32_t code);
// Whether a duration code is dotted.
bool IsDottedCode(std::int32_t code);
// The glyph of an accidental code; 0 for a code that draws nothing.
WCHAR AccidentalGlyphOf(std::uint32_t code);

void DrawClef(const NotationView& view, HDC dc, std::int32_t x, std::int32_t topY, std::int32_t clef);
void DrawKeySignature(HDC dc, std::int32_t x, std::int32_t key, std::int32_t count, bool naturalsOfFlats,
                      std::int32_t clef, std::int32_t topPosition, std::int32_t topY, std::int32_t stepX,
                      std::int32_t s);
void DrawTimeSignature(HDC dc, std::int32_t x, std::int32_t middleY, std::int32_t numerator,
                       std::int32_t denominator, std::int32_t w, std::int32_t slotWidth, std::int32_t s);
// Dot, head (by the percussion look's shape), mark, circle, parentheses and
// accidental of one note, in that order.
void DrawHeadGlyph(const NotationView& view, HDC dc, std::int32_t x0, std::int32_t headX,
                   std::int32_t displacement, std::int32_t y, const NoteHead& note, WCHAR glyph, bool dotted,
                   std::uint32_t accidental, bool stemUp);
// Ledger lines, then the head in colour (0 keeps the DC's colours). The
// head's y, or -1 for a duration code that draws nothing.
std::int32_t DrawNoteHead(const NotationView& view, HDC dc, const StaffRecord& staff, const NoteHead& note,
                          std::int32_t code, std::int32_t x0, std::int32_t headX, std::int32_t displacement,
                          COLORREF colour, bool stemUp);
// The flag count of the code (kNoStem, drawing nothing, for codes without a
// stem); the stem from y1 to y2 pulled in at the head by the head shape.
std::uint32_t DrawStemAndFlag(const NotationView& view, HDC dc, std::int32_t x, std::int32_t y1, std::int32_t y2,
                              const NoteHead* note, std::int32_t code, bool stemUp, bool drawLine,
                              bool drawFlag);
void DrawBeamBars(const NotationView& view, HDC dc, std::int32_t x1, std::int32_t y, std::int32_t x2,
                  std::int32_t count, bool stemUp);
void DrawTieBelow(HDC dc, const NotationView& view, std::int32_t x1, std::int32_t x2, std::int32_t y);
void DrawTieAbove(HDC dc, const NotationView& view, std::int32_t x1, std::int32_t x2, std::int32_t y);
// Stem up when the notes reach further below the staff's middle line than
// above it; balanced notes take a stem down.
bool StemUpByRange(std::int32_t lowest, std::int32_t highest, const StaffRecord& staff);
// A rest of a duration code at a position (in base units) of a measure
// column, or with position -1 the whole-measure rest of column `measure`.
void DrawRest(const NotationView& view, HDC dc, std::int32_t measure, const StaffRecord& staff,
              std::int32_t position, std::int32_t code, std::int32_t base, std::int32_t measureX,
              std::int32_t restPosition);
// The x of a position of base units into a measure of pixelsPerWhole
// pixels per whole note (tuplet positions rounded like plain ones).
std::int32_t SlotX(std::int32_t measureX, std::int32_t position, std::int32_t pixelsPerWhole, std::int32_t base);
// The gap between a bar line and a measure's first symbol.
std::int32_t HeaderGap(const NotationView& view, bool hasHeader);
// The head's rectangle at column x; answers the head's displacement from x
// by its second-interval code.
std::int32_t GetNoteHeadRect(const NotationView& view, std::int32_t x, const NoteHead& note, std::int32_t code,
                             const StaffRecord& staff, RECT* rect);
void DrawBarLine(const NotationView& view, HDC dc, std::int32_t x, bool doubleBar);
void DrawTabNumber(const NotationView& view, HDC dc, const StaffRecord& staff, const NoteHead& note,
                   std::int32_t x, COLORREF colour);
void DrawTabNumberAligned(const NotationView& view, HDC dc, const StaffRecord& staff, const NoteHead& note,
                          std::int32_t x, COLORREF colour);
// One note with everything it needs selected (black, the music font), for
// previews and the playback highlight; the DC is left as it was.
void DrawSingleNote(const NotationView& view, HDC dc, const StaffRecord& staff, NoteHead& note,
                    std::int32_t code, std::int32_t x0, std::int32_t headX, std::int32_t displacement,
                    COLORREF colour, bool hasStem, bool stemUp, bool tie);
// The colour an event draws in at now (ticks); end closes the span of events
// without a duration; light picks the light grey of a dragged event.
COLORREF EventColor(const NotationView& view, CStream* stream, std::int32_t index, std::int64_t now,
                    std::int64_t end, bool light);

}  // namespace notation
