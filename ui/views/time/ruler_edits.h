// What both time rulers do to a project from their marker row: hit tests of the markers, the aux
// flag and the loop and punch points; the span a plain click selects; dragging a loop or punch
// point; adding and moving markers. Times are 48.16 ticks; the widths are the rulers' one and
// two handle units as times. User-interface thread only.
#pragma once

#include <cstdint>

class ITimePropertyHostProvider;
class CSeq;
class CWnd;
class IProjectDocument;

namespace ruler_edits {

// The pointer's time t lies on a flag: a marker (t within w2 after it), the aux flag (likewise).
bool HitsMarker(CSeq* seq, std::int64_t t, std::int64_t w2);
bool HitsAux(CSeq* seq, std::int64_t t, std::int64_t w2);
// The loop point (1 start, 2 end) or punch point under t; 0 for none.
int HitLoopHandle(CSeq* seq, std::int64_t t, std::int64_t w2);
int HitPunchHandle(CSeq* seq, std::int64_t t, std::int64_t w1);

// The span a plain click at t selects: between the markers around it (from 0 before the first,
// to the project end after the last), narrowed by a shown loop or enabled punch range around t.
// False when there is nothing to select (no markers and no range narrowed it).
bool FindClickSpan(CSeq* seq, std::int64_t t, std::int64_t* from, std::int64_t* thru);

// Drags a loop point to t (the end is stored one unit before the pointer) through the main
// frame's shuttle settings, and notifies the document. `handle` is 1 or 2; with equal ends the
// side of t picks it.
void DragLoopHandle(CSeq* seq, IProjectDocument* doc, int* handle, std::int64_t t);
// Drags a punch point to t and notifies every document.
void DragPunchHandle(CSeq* seq, int* handle, std::int64_t t);

// Adds a marker at t, a copy of marker `copyOf` when that is valid: named automatically while
// playing, else after the marker dialog (Cancel adds nothing). One undo step.
void AddMarkerAt(CSeq* seq, ITimePropertyHostProvider* host, CWnd* owner, int copyOf, bool playing, std::int64_t t,
                 void* sender);
// Moves marker `index` to t. One undo step.
void MoveMarkerTo(CSeq* seq, int index, std::int64_t t, void* sender);

}  // namespace ruler_edits
