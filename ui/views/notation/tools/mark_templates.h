// The marks the staff view's tools copy into new marks, kept for the whole program: the chord
// symbol template starts as a chord named "C" and follows the last chord the user edited in
// its properties dialog (or picked with the draw tool), fingering and all; the hairpin template
// starts with the event defaults and follows the last hairpin picked; the pedal template starts
// as a pedal-down (controller 64, value 127) and follows the last picked pedal mark that holds
// the pedal down; the picked pedal is the pedal mark pressed last (empty after a press on an
// empty pedal place). User-interface thread only.
#pragma once

class CEvent;

namespace notation {

// The program's chord template (a CHORD event).
CEvent& ChordTemplate();
// The program's hairpin template (a HAIRPIN event).
CEvent& HairpinTemplate();
// The program's pedal template (a CONTROL event of controller 64).
CEvent& PedalTemplate();
// The pedal mark pressed last (kind 0: none).
CEvent& PickedPedal();

}  // namespace notation
