// Concurrency of the port lists and of system-exclusive input: the input thread finds ports
// by id while the user interface reopens inputs, and sysex arrives while buffers are
// requeued and the queue is freed and made again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "midi/core/seq_core.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/devices/midi_out_software.h"
#include "midi/ports/port_selection.h"
#include "platform/midi/devices.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_mfx_plugins.h"

namespace {

TEST(MidiPortsStress, InputThreadFindsPortsWhileInputsReopen) {
    vexil_test::ScopedConfigFolder home;
    auto core = std::make_unique<CSeqCore>();
    SetMidiDeviceCore(core.get());
    platform::midi::LoopbackOptions a;
    a.name = u"Stress In A";
    platform::midi::LoopbackOptions b;
    b.name = u"Stress In B";
    const auto idA = static_cast<std::uint32_t>(platform::midi::AddLoopbackPair(a));
    const auto idB = static_cast<std::uint32_t>(platform::midi::AddLoopbackPair(b));
    CreateMidiInDevices();
    ASSERT_TRUE(InitMidiInputs());

    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> found{0};
    std::thread input([&] {
        while (!done.load()) {
            for (std::uint32_t id : {idA, idB}) {
                if (CMidiInDev* d = FindMidiInPortById(id)) {
                    found.fetch_add(1);
                    if (d->GetDeviceId() != id) {
                        wrong.fetch_add(1);
                    }
                }
            }
        }
    });
    // At least 300 rounds, and on until the input thread has had its turn while the ports
    // were open: on a loaded machine it may not run at all during the first rounds.
    for (int i = 0; i < 300 || (found.load() == 0 && i < 1'000'000); ++i) {
        CloseAllMidiInputs();
        OpenMidiInputByName(u"Stress In A");
        OpenMidiInputByName(u"Stress In B");
        OpenMidiInputByName(u"Stress In A");  // reopened while open
    }
    done.store(true);
    input.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(found.load(), 0);
    EXPECT_EQ(GetMidiInPortCount(), 2);

    DeleteMidiInputs();
    DeleteMidiInDevices();
    platform::midi::RemoveAddedLoopbackPairs();
    SetMidiDeviceCore(nullptr);
}

TEST(MidiPortsStress, SoftSynthsTakeShortMessagesFromTwoThreads) {
    auto one = platform::com::MakeComObject<vexil_test::FakeMfxSoftSynth>();
    auto two = platform::com::MakeComObject<vexil_test::FakeMfxSoftSynth>();
    CMidiOutSoftware first(u"One", one.Get(), GUID{});
    CMidiOutSoftware second(u"Two", two.Get(), GUID{});
    first.SetInputEnabled(true);
    second.SetInputEnabled(true);
    constexpr int kSends = 2000;
    std::thread t([&] {
        for (int i = 0; i < kSends; ++i) {
            second.SendShortMsg(0x403C91);
        }
    });
    for (int i = 0; i < kSends; ++i) {
        first.SendShortMsg(0x403C90);
    }
    t.join();
    // Each synth got exactly its own messages, one per send.
    ASSERT_EQ(one->received.size(), static_cast<std::size_t>(kSends));
    ASSERT_EQ(two->received.size(), static_cast<std::size_t>(kSends));
    EXPECT_TRUE(std::all_of(one->received.begin(), one->received.end(),
                            [](const MfxMessage& m) { return m.status == 0x90; }));
    EXPECT_TRUE(std::all_of(two->received.begin(), two->received.end(),
                            [](const MfxMessage& m) { return m.status == 0x91; }));
}

TEST(SeqSysexStress, SysexArrivesWhileBuffersAreRequeuedAndTheQueueIsFreed) {
    vexil_test::ScopedConfigFolder home;
    auto core = std::make_unique<CSeqCore>();
    platform::midi::LoopbackOptions in;
    in.name = u"Stress Sysex";
    const std::size_t pair = platform::midi::AddLoopbackPair(in);
    HMIDIIN handle{};
    ASSERT_EQ(core->InOpen(&handle, static_cast<std::uint32_t>(pair)), MMSYSERR_NOERROR);
    ASSERT_EQ(core->InStart(handle), MMSYSERR_NOERROR);
    ASSERT_EQ(core->SysxInAlloc(4), 1);
    ASSERT_EQ(core->SysxInPrime(4, handle, 255), 4);

    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::atomic<int> got{0};
    std::thread driver([&] {
        const std::uint8_t msg[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7};
        while (!done.load()) {
            platform::midi::InjectLoopbackInput(pair, msg, sizeof msg);
        }
    });
    std::thread reader([&] {
        std::uint8_t buffer[256];
        while (!done.load()) {
            std::int32_t length = 0;
            if (core->SysxInGet(buffer, &length, 1) != 0) {
                got.fetch_add(1);
                if (length != 6 || buffer[0] != 0xF0 || buffer[5] != 0xF7) {
                    bad.fetch_add(1);
                }
            }
        }
    });
    // Traffic flows before the churn starts.
    for (long spins = 0; got.load() == 0 && spins < 100000000; ++spins) {
        std::this_thread::yield();
    }
    for (int i = 0; i < 200; ++i) {
        std::this_thread::yield();
        core->SysxInReset(handle);
        core->SysxInFree();
        core->SysxInAlloc(4);
        core->SysxInPrime(4, handle, 255);
    }
    done.store(true);
    driver.join();
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(got.load(), 0);
    core->SysxInReset(handle);
    core->SysxInFree();
    core->InStop(handle);
    core->InClose(handle);
    core.reset();
    platform::midi::RemoveAddedLoopbackPairs();
}

}  // namespace
