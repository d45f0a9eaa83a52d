#include "ui/views/notation/tools/mark_templates.h"

#include "model/events/event.h"

namespace notation {

CEvent& ChordTemplate() {
    // Made on first use and kept until the program ends.
    static CEvent chord(CEvent::CHORD, u"C");
    return chord;
}

}  // namespace notation
