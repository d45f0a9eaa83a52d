// A core that does nothing but open, close and drive MIDI ports straight
// through the platform's MIDI API (so loopback pairs work), for tests that
// record a few other core operations by overriding them.
#pragma once

#include "platform/midi/midi.h"
#include "tests/support/null_seq_core.h"

namespace vexil_test {

class PortPassingSeqCore : public NullSeqCore {
public:
    MMRESULT OutOpen(HMIDIOUT* h, std::uint32_t id) override {
        return midiOutOpen(h, id, 0, 0, CALLBACK_NULL);
    }
    MMRESULT OutClose(HMIDIOUT h) override { return midiOutClose(h); }
    MMRESULT OutShortMsg(HMIDIOUT h, std::uint32_t m) override { return midiOutShortMsg(h, m); }
    MMRESULT InOpen(HMIDIIN* h, std::uint32_t id) override {
        return midiInOpen(h, id, 0, 0, CALLBACK_NULL);
    }
    MMRESULT InClose(HMIDIIN h) override { return midiInClose(h); }
    MMRESULT InStart(HMIDIIN h) override { return midiInStart(h); }
    MMRESULT InStop(HMIDIIN h) override { return midiInStop(h); }
    MMRESULT InGetId(HMIDIIN h, std::uint32_t* id) override { return midiInGetID(h, id); }
};

}  // namespace vexil_test
