// A chord symbol as the notation draws it: its name, with flat and sharp signs from the music
// font, and, when the chord carries fingering entries, a guitar chord diagram above the name.
// The staff view's marks and the chord dialog's preview draw with it; the layout reserves width
// by the base fret. User-interface thread.
#pragma once

#include "platform/ui/gdi.h"

class CChordData;

// The colour-table slot of highlighted strings.
inline constexpr int kChordHighlightColorSlot = 15;

// Over the fingered entries (second value above 0): 0 when there is none or the highest fret is
// below 5, else the lowest fret minus 1.
int GetChordDiagramBaseFret(const CChordData& chord);

// x is the diagram's horizontal centre and y its bottom grid line; highlight, when given, holds
// one flag per string. Without entries or with showGrid FALSE only the name is drawn at (x, y).
void DrawChordDiagram(HDC dc, const CChordData& chord, int x, int y, int stringSpacing, int fretSpacing,
                      BOOL showGrid, const BOOL* highlight);

// The name up to its first "[", without the blanks around it, in the DC's font; each "b" and
// "#" as the music font's flat and sharp, the whole then centred on x.
void DrawChordName(HDC dc, int x, int y, LPCWSTR text);
