// Arbitrary real-time and time-code bytes reach the MIDI core's slave modes through an input
// port, interleaved with the transport's own calls and the passing of time on a manual clock.
// The first byte picks the mode (MIDI clock or time code) and the time-code rate; each later
// byte below 0x08 is a command, 0x08..0x7F lets that many milliseconds pass, and a status byte
// starts a message whose data bytes follow in the input.
#include <cstdint>
#include <cstring>
#include <memory>

#include "midi/core/seq_core.h"
#include "platform/midi/devices.h"
#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_seq_host.h"

namespace {

std::size_t syncFuzzPair() {
    static const std::size_t pair = [] {
        platform::midi::LoopbackOptions options;
        options.name = u"Sync Fuzz";
        return platform::midi::AddLoopbackPair(std::move(options));
    }();
    return pair;
}

constexpr SyncStartParams kRates[4] = {
    {2400, 24, 0, 0, 0x00}, {2500, 25, 0, 0, 0x20}, {2997, 30, 1, 0, 0x40}, {3000, 30, 0, 90, 0x60}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    platform::ManualClock clock(5000);
    vexil_test::FakeSeqHost host;
    platform::Event playWake;
    platform::Event inputWake;
    auto core = std::make_unique<CSeqCore>();
    FUZZ_CHECK(core->Init(&host, &playWake, &inputWake) == 1);
    const std::size_t pair = syncFuzzPair();
    HMIDIIN in{};
    FUZZ_CHECK(core->InOpen(&in, static_cast<std::uint32_t>(pair)) == MMSYSERR_NOERROR);
    FUZZ_CHECK(core->InStart(in) == MMSYSERR_NOERROR);
    // Our own clock and time code go out too, on the default pair: not back into the input,
    // where a slave's clock output would drive the slave itself.
    HMIDIOUT out{};
    FUZZ_CHECK(core->OutOpen(&out, 0) == MMSYSERR_NOERROR);
    const HMIDIOUT ports[1] = {out};
    const bool midiClock = (data[0] & 1) != 0;
    core->SetSyncOutputs(1, data[0] >> 7, 1, ports, 1, 1, ports);
    FUZZ_CHECK(core->SetSyncMode(midiClock ? 1 : 2, &kRates[(data[0] >> 1) & 3]) == 1);
    FUZZ_CHECK(core->Locate(0) == 1);

    std::size_t i = 1;
    while (i < size) {
        const std::uint8_t b = data[i++];
        if (b >= 0x80) {
            std::size_t n = 1;
            while (i + n - 1 < size && n < 3 && data[i + n - 1] < 0x80) {
                ++n;
            }
            platform::midi::InjectLoopbackInput(pair, data + i - 1, n);
            i += n - 1;
            clock.advance(1);
        } else if (b >= 0x08) {
            clock.advance(b);
        } else {
            std::int32_t tick = 0;
            switch (b) {
            case 0: core->Play(0); break;
            case 1: core->ArmSync(); break;
            case 2: core->TakePendingLocate(&tick); break;
            case 3: core->Stop(); break;
            case 4: core->HasSyncStarted(); core->HasSyncStopped(); break;
            case 5: core->Locate(static_cast<std::int32_t>(i * 97)); break;
            case 6: core->SetInputActive(1); break;
            default: clock.advance(600); break;
            }
        }
        if (midiClock) {
            FUZZ_CHECK(core->MidiMode().State() >= CMidiSyncMode::kStopped &&
                       core->MidiMode().State() <= CMidiSyncMode::kRunning);
        } else {
            const CSmpteSyncMode& mode = core->SmpteMode();
            FUZZ_CHECK(!(mode.Chasing() && mode.Locked()));
            FUZZ_CHECK(!(mode.Waiting() && (mode.Chasing() || mode.Locked())));
            FUZZ_CHECK(mode.State() >= CSmpteSyncMode::kIdle && mode.State() <= CSmpteSyncMode::kLocked);
        }
    }
    core->Stop();
    core->CloseAll();
    core->InStop(in);
    core->InClose(in);
    core->OutClose(out);
    platform::midi::ClearLoopbackLog(0);
    return 0;
}
