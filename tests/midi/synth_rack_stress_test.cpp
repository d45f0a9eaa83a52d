// A play thread takes synth inputs and output ports from the rack while the
// user-interface thread inserts and removes synths: every input it gets is
// counted, so it stays usable after its synth left the rack.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "midi/devices/midi_out_software.h"
#include "midi/host/synth_rack.h"
#include "tests/midi/synth_rack_fixture.h"

namespace {

using platform::com::ComPtr;

TEST(SynthRackStress, PlayThreadTakesInputsWhileSynthsComeAndGo) {
    synth_rack_test::RackPtr rack{new CSynthRack(nullptr)};
    std::atomic<bool> done{false};
    std::thread play([&] {
        while (!done.load(std::memory_order_acquire)) {
            const std::int32_t count = rack->GetSynthCount();
            for (std::int32_t i = 0; i <= count; ++i) {
                if (IMfxSoftSynth* input = rack->GetSynthMidiIn(i)) {
                    EXPECT_EQ(input->OnStart(0), S_OK);
                    input->Release();
                }
                // A port taken here stays usable after its synth is removed.
                if (std::shared_ptr<CMidiOutSoftware> port = rack->GetMidiOutPort(i)) {
                    EXPECT_EQ(port->GetName(), u"Piano");
                }
                if (IUnknown* synth = rack->GetSynth(i))
                    synth->Release();
            }
            std::this_thread::yield();
        }
    });

    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<ComPtr<synth_rack_test::RackTestSynth>> synths;
        for (int k = 0; k < 3; ++k) {
            synths.push_back(synth_rack_test::MakeRackSynth(synth_rack_test::kPianoClass,
                                                           {u"L", u"R"}));
            EXPECT_EQ(rack->InsertSynth(synth_rack_test::kPianoClass,
                                        static_cast<IMfxSoftSynth*>(synths.back().Get()),
                                        u"Piano", synth_rack_test::RackInstanceId(round * 3 + k), GUID_SynthOutputKind, 0,
                                        TRUE, 1),
                      S_OK);
        }
        EXPECT_EQ(rack->GetOutputCount(), 6);
        // The synths are dropped here while the play thread may still hold one.
        EXPECT_EQ(rack->RemoveAll(), S_OK);
        std::this_thread::yield();
    }
    done.store(true, std::memory_order_release);
    play.join();
    EXPECT_EQ(rack->GetSynthCount(), 0);
}

}  // namespace
