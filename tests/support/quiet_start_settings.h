// The settings a program start in a test or a benchmark is given so that it waits for no answer:
// whether it warns about MIDI ports that are not chosen, and whether it shows the tip of the day
// and the quick-start dialog (each is a modal dialog of a plain start).
#pragma once

#include <cstdint>

#include "foundation/settings/reg_key.h"

namespace vexil_test {

inline void WriteQuietStartSettings(std::uint32_t warnAboutMidi = 0, std::uint32_t startupDialogs = 0) {
    CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).SetDWord(u"Warn About MIDI", warnAboutMidi);
    CAppRegKey(u"Tip", 1, kRegRootCurrentUser, FALSE).SetDWord(u"StartUp", startupDialogs);
    CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).SetDWord(u"ShowQuickStart", startupDialogs);
}

}  // namespace vexil_test
