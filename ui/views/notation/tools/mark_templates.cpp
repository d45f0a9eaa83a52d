#include "ui/views/notation/tools/mark_templates.h"

#include "model/events/event.h"

namespace notation {

// Each is made on first use and kept until the program ends.
CEvent& ChordTemplate() {
    static CEvent chord(CEvent::CHORD, u"C");
    return chord;
}

CEvent& HairpinTemplate() {
    static CEvent hairpin(CEvent::HAIRPIN);
    return hairpin;
}

CEvent& PedalTemplate() {
    static CEvent pedal(CEvent::CONTROL, 64, 127);
    return pedal;
}

CEvent& PickedPedal() {
    static CEvent picked;
    return picked;
}

}  // namespace notation
