// The marks the staff view's tools copy into new marks, kept for the whole program: the chord
// symbol template starts as a chord named "C" and follows the last chord the user edited in
// its properties dialog (or picked with the draw tool), fingering and all. User-interface
// thread only.
#pragma once

class CEvent;

namespace notation {

// The program's chord template (a CHORD event).
CEvent& ChordTemplate();

}  // namespace notation
