// System-exclusive input under load: a bank records while the input thread
// delivers buffers and other observers come and go during the dispatches, and
// the input thread takes buffers while the user interface stops and restarts
// system-exclusive input.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "interfaces/midi_in_ports.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/midi_input_drain.h"
#include "midi/ports/port_selection.h"
#include "midi/sysx/sysx_bank.h"
#include "midi/sysx/sysx_input.h"
#include "model/input/midi_input_monitor.h"
#include "model/seq/seq.h"
#include "platform/midi/devices.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/port_passing_seq_core.h"

namespace {

constexpr int kSrsMessages = 3000;

// Answers true until the input thread is done, yielding between questions,
// and tells the input thread when the reception has begun.
class SrsPollingProgress final : public ISysxReceive {
public:
    bool OnSysxReceived(std::int32_t*, std::uint32_t bytesReceived, std::uint64_t) override {
        started.store(true);
        if (bytesReceived < last)
            shrank.store(true);
        last = bytesReceived;
        if (inputDone.load())
            return false;
        std::this_thread::yield();
        return true;
    }
    std::atomic<bool> started{false};
    std::atomic<bool> inputDone{false};
    std::atomic<bool> shrank{false};
    std::uint32_t last = 0;
};

// An observer that, when called, takes a second observer out and puts it
// back, so that the set changes in the middle of every dispatch.
class SrsChurningObserver final : public CMidiInputMonitor::CObserver {
public:
    explicit SrsChurningObserver(CMidiInputMonitor::CObserver* other) : other_(other) {}
    void OnShortMsg(std::uint32_t, const MidiInputRecord*) override {}
    void OnSysx(const std::uint8_t*, std::uint16_t, const MidiInPortEntry*) override {
        CMidiInputMonitor::RemoveObserver(other_);
        CMidiInputMonitor::AddObserver(other_);
        calls.fetch_add(1);
    }
    std::atomic<int> calls{0};

private:
    CMidiInputMonitor::CObserver* other_;
};

class SrsCountingObserver final : public CMidiInputMonitor::CObserver {
public:
    void OnShortMsg(std::uint32_t, const MidiInputRecord*) override {}
    void OnSysx(const std::uint8_t*, std::uint16_t, const MidiInPortEntry*) override {
        calls.fetch_add(1);
    }
    std::atomic<int> calls{0};
};

class SysxReceiveStress : public vexil_test::SeqFixture {
protected:
    SysxReceiveStress() { CreateSeq(); }
    vexil_test::ScopedConfigFolder home_;
};

TEST_F(SysxReceiveStress, ABankRecordsEveryBufferWhileObserversComeAndGo) {
    CSysxBank* bank = CSysxBank::CreateInSeq(seq, 1);
    ASSERT_NE(bank, nullptr);
    SrsPollingProgress progress;
    SrsCountingObserver counted;
    SrsChurningObserver churning(&counted);

    std::thread input([&] {
        while (!progress.started.load())
            std::this_thread::yield();
        MidiInPortEntry port;
        for (int i = 0; i < kSrsMessages; ++i) {
            const std::uint8_t message[] = {0xF0, static_cast<std::uint8_t>(i & 0x7F), 0xF7};
            DispatchSysxToObservers(message, 3, &port);
            if (i % 16 == 0)
                std::this_thread::yield();
        }
        progress.inputDone.store(true);
    });
    std::thread churn([&] {
        while (!progress.inputDone.load()) {
            CMidiInputMonitor::AddObserver(&churning);
            std::this_thread::yield();
            CMidiInputMonitor::RemoveObserver(&churning);
            CMidiInputMonitor::RemoveObserver(&counted);
        }
    });

    EXPECT_EQ(bank->Receive(&progress, nullptr, 0), CSysxBank::kReceiveFramed);
    input.join();
    churn.join();
    CMidiInputMonitor::RemoveObserver(&counted);

    EXPECT_FALSE(progress.shrank.load());
    ASSERT_EQ(bank->GetSize(), 3u * kSrsMessages);
    for (int i = 0; i < kSrsMessages; ++i) {
        ASSERT_EQ(bank->GetData()[3 * i], 0xF0) << i;
        ASSERT_EQ(bank->GetData()[3 * i + 1], i & 0x7F) << i;
        ASSERT_EQ(bank->GetData()[3 * i + 2], 0xF7) << i;
    }
}

// A core whose queue of completed buffers is always full, and which counts a
// buffer taken while no queue exists.
class SrsSysxCore final : public vexil_test::PortPassingSeqCore {
public:
    std::int32_t SysxInAlloc(std::int32_t) override {
        allocated.store(true);
        return 1;
    }
    std::int32_t SysxInPrime(std::int32_t count, HMIDIIN, std::int32_t) override { return count; }
    std::int32_t SysxInReset(HMIDIIN) override { return 0; }
    std::int32_t SysxInFree() override {
        allocated.store(false);
        return 0;
    }
    std::int32_t SysxInGet(std::uint8_t* buffer, std::int32_t* length, std::int32_t) override {
        if (!allocated.load())
            takenWithoutQueue.fetch_add(1);
        buffer[0] = 0xF0;
        buffer[1] = 0x7E;
        buffer[2] = 0xF7;
        *length = 3;
        taken.fetch_add(1);
        return 1;
    }
    std::atomic<bool> allocated{false};
    std::atomic<int> taken{0};
    std::atomic<int> takenWithoutQueue{0};
};

TEST(SysxInputStress, BuffersAreNeverTakenWhileInputStops) {
    vexil_test::ScopedConfigFolder home;
    SrsSysxCore core;
    SetMidiDeviceCore(&core);
    platform::midi::LoopbackOptions options;
    options.name = u"Stress Sysx In";
    platform::midi::AddLoopbackPair(options);
    CreateMidiInDevices();
    ASSERT_TRUE(InitMidiInputs());
    ASSERT_EQ(OpenMidiInputByName(u"Stress Sysx In"), 1);
    CMidiInDev* port = GetMidiInPort(0);
    ASSERT_NE(port, nullptr);
    InitSysx();
    ASSERT_TRUE(IsSysxInputActive());

    std::atomic<bool> done{false};
    std::atomic<int> handled{0};
    std::thread input([&] {
        while (!done.load()) {
            if (HandleSysxInput(0, port))
                handled.fetch_add(1);
            std::this_thread::yield();
        }
    });
    // Restart until the input thread has taken buffers between many of the
    // restarts.
    for (int round = 0; round < 500 || handled.load() < 500; ++round) {
        StopSysxInput();
        std::this_thread::yield();
        StartSysxInput();
    }
    done.store(true);
    input.join();
    ShutdownSysx();

    EXPECT_EQ(core.takenWithoutQueue.load(), 0);
    EXPECT_GT(core.taken.load(), 0);
    DeleteMidiInputs();
    DeleteMidiInDevices();
    platform::midi::RemoveAddedLoopbackPairs();
    SetMidiDeviceCore(nullptr);
}

}  // namespace
