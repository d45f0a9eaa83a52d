// The process-wide MIDI input monitor: its observer registry and dispatch.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "interfaces/midi_in_ports.h"
#include "model/input/midi_input_monitor.h"

namespace {

// Records what reaches it; optionally removes itself on the first message.
class MonitorProbe : public CMidiInputMonitor::CObserver {
public:
    ~MonitorProbe() override { CMidiInputMonitor::RemoveObserver(this); }
    void OnShortMsg(std::uint32_t message, const MidiInputRecord* input) override {
        messages.push_back(message);
        times.push_back(input->time);
        if (removeSelf)
            CMidiInputMonitor::RemoveObserver(this);
        if (removeOther)
            CMidiInputMonitor::RemoveObserver(removeOther);
    }
    void OnSysx(const std::uint8_t* bytes, std::uint16_t length,
                const MidiInPortEntry* port) override {
        sysx.assign(bytes, bytes + length);
        sysxDevice = port->deviceId;
    }
    std::vector<std::uint32_t> messages;
    std::vector<std::uint32_t> times;
    std::vector<std::uint8_t> sysx;
    std::uint32_t sysxDevice = 0;
    bool removeSelf = false;
    CObserver* removeOther = nullptr;
};

TEST(MidiInputMonitorTest, RegistryKeepsOneEntryPerObserver) {
    MonitorProbe probe;
    EXPECT_EQ(CMidiInputMonitor::AddObserver(&probe), 1);
    EXPECT_EQ(CMidiInputMonitor::AddObserver(&probe), 0);
    EXPECT_EQ(CMidiInputMonitor::AddObserver(nullptr), 0);
    MidiInputRecord input{42};
    DispatchToMidiInputObservers(0x403C90, &input);
    EXPECT_EQ(probe.messages, (std::vector<std::uint32_t>{0x403C90}));
    EXPECT_EQ(probe.times, (std::vector<std::uint32_t>{42}));
    EXPECT_EQ(CMidiInputMonitor::RemoveObserver(&probe), 1);
    EXPECT_EQ(CMidiInputMonitor::RemoveObserver(&probe), 0);
    DispatchToMidiInputObservers(0x403C90, &input);
    EXPECT_EQ(probe.messages.size(), 1u);
}

TEST(MidiInputMonitorTest, DispatchNeedsASourceAndReachesEveryObserver) {
    MonitorProbe a, b;
    CMidiInputMonitor::AddObserver(&a);
    CMidiInputMonitor::AddObserver(&b);
    DispatchToMidiInputObservers(0x7F3C90, nullptr);
    const std::uint8_t dump[] = {0xF0, 0x41, 0x10, 0xF7};
    DispatchSysxToObservers(dump, 4, nullptr);
    EXPECT_TRUE(a.messages.empty());
    EXPECT_TRUE(b.sysx.empty());

    MidiInPortEntry port;
    port.deviceId = 7;
    DispatchSysxToObservers(dump, 4, &port);
    for (MonitorProbe* p : {&a, &b}) {
        EXPECT_EQ(p->sysx, (std::vector<std::uint8_t>{0xF0, 0x41, 0x10, 0xF7}));
        EXPECT_EQ(p->sysxDevice, 7u);
    }
}

TEST(MidiInputMonitorTest, HandlersMayRemoveThemselvesOrOthers) {
    // Both orders of address: whichever comes first removes the other.
    auto first = std::make_unique<MonitorProbe>();
    auto second = std::make_unique<MonitorProbe>();
    MonitorProbe* low = first.get() < second.get() ? first.get() : second.get();
    MonitorProbe* high = low == first.get() ? second.get() : first.get();
    low->removeOther = high;
    CMidiInputMonitor::AddObserver(low);
    CMidiInputMonitor::AddObserver(high);
    MidiInputRecord input{1};
    DispatchToMidiInputObservers(0x90, &input);
    EXPECT_EQ(low->messages.size(), 1u);
    EXPECT_TRUE(high->messages.empty());  // removed before its turn

    low->removeOther = nullptr;
    low->removeSelf = true;
    DispatchToMidiInputObservers(0x90, &input);
    DispatchToMidiInputObservers(0x90, &input);
    EXPECT_EQ(low->messages.size(), 2u);
    EXPECT_EQ(CMidiInputMonitor::RemoveObserver(low), 0);
}

// Holds the dispatch open until the remover has started, then gives it every
// chance to finish while the dispatch still runs.
class MonitorBlockingProbe : public CMidiInputMonitor::CObserver {
public:
    void OnShortMsg(std::uint32_t, const MidiInputRecord*) override {
        entered.count_down();
        removerStarted.wait();
        for (int i = 0; i < 10'000 && !removed.load(); ++i)
            std::this_thread::yield();
        removedDuringDispatch = removed.load();
    }
    void OnSysx(const std::uint8_t*, std::uint16_t, const MidiInPortEntry*) override {}
    std::latch entered{1};
    std::latch removerStarted{1};
    std::atomic<bool> removed{false};
    bool removedDuringDispatch = true;
};

TEST(MidiInputMonitorStress, RemoveFromAnotherThreadWaitsForTheDispatch) {
    MonitorBlockingProbe probe;
    CMidiInputMonitor::AddObserver(&probe);
    std::thread input([&] {
        MidiInputRecord record{0};
        DispatchToMidiInputObservers(0x90, &record);
    });
    probe.entered.wait();
    std::thread ui([&] {
        probe.removerStarted.count_down();
        EXPECT_EQ(CMidiInputMonitor::RemoveObserver(&probe), 1);
        probe.removed = true;
    });
    input.join();
    ui.join();
    EXPECT_FALSE(probe.removedDuringDispatch);
}

TEST(MidiInputMonitorStress, ObserversComeAndGoWhileInputArrives) {
    std::atomic<bool> stop{false};
    std::thread input([&] {
        MidiInputRecord record{0};
        while (!stop.load()) {
            ++record.time;
            DispatchToMidiInputObservers(0x90, &record);
        }
    });
    for (int round = 0; round < 2'000; ++round) {
        auto probe = std::make_unique<MonitorProbe>();
        CMidiInputMonitor::AddObserver(probe.get());
        // The destructor removes it; the dispatch must not reach it after.
    }
    stop = true;
    input.join();
}

}  // namespace
