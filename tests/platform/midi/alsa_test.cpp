// Against the kernel's ALSA sequencer and its "Midi Through" port, which sends back whatever it
// receives. Skipped where the machine has no sequencer device (CI has no /dev/snd).
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "midi_test_support.h"
#include "platform/midi/devices.h"
#include "platform/midi/midi.h"
#include "port_checks.h"

namespace {

using namespace midi_test;

// Looks for the loopback port before each test and skips the test when it cannot be had, so a
// machine without it reports skips and not failures.
class Alsa : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/dev/snd/seq", R_OK | W_OK) != 0) {
            GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq is missing or not accessible); "
                            "load snd-seq and snd-seq-dummy to run these tests";
        }
        // The device list is refreshed first, so the search below sees the ports present now.
        platform::midi::RefreshDevices();
        for (std::uint32_t i = 0; i < midiOutGetNumDevs(); ++i) {
            // rfind from position 0 compares the beginning only, so a longer name with this prefix
            // matches too. Outputs and inputs are numbered separately, which is why the input is
            // looked up by the output's name.
            if (outName(i).rfind("Midi Through", 0) == 0) {
                outId = i;
                inId = findIn(outName(i));
                break;
            }
        }
        if (outId == kNone || inId == kNone) {
            GTEST_SKIP() << "the sequencer offers no \"Midi Through\" port (load snd-seq-dummy)";
        }
    }

    std::uint32_t outId = kNone;
    std::uint32_t inId = kNone;
};

// Handed to runRoundTrip as its way to wait until n items have arrived, since what was sent comes
// back asynchronously.
bool alsaArrives(InputRecorder& r, std::size_t n) { return r.waitForTraffic(n); }

TEST_F(Alsa, ThroughPortIsAnOrdinaryMidiPort) {
    MIDIOUTCAPSW caps{};
    ASSERT_EQ(midiOutGetDevCapsW(outId, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.wTechnology, MOD_MIDIPORT);
    EXPECT_LE(std::u16string(caps.szPname).size(), platform::midi::kMaxDeviceName);
}

TEST_F(Alsa, ErrorTable) { checkErrorTable(outId, inId); }

TEST_F(Alsa, ShortMessagesAndLongSysexComeBackThroughTheThroughPort) {
    expectRoundTrip(runRoundTrip(outId, inId, alsaArrives));
}

}  // namespace
