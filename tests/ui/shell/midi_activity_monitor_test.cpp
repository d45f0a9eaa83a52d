// The MIDI activity icon over a real MIDI core on the manual clock: MIDI sent to a loopback
// output, received on a loopback input, or both switch the icon; "Residue" keeps activity
// visible; the setting "Enabled" and the toggle; stopping removes the icon.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "foundation/settings/reg_key.h"
#include "midi/devices/midi_out_dev.h"
#include "platform/midi/devices.h"
#include "platform/system/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/notify_icon.h"
#include "tests/ui/shell/loopback_input_fixture.h"
#include "tests/support/null_seq_core.h"
#include "ui/shell/midi_activity_monitor.h"

namespace {

// Hands the monitor's questions to the real core and counts them, so a test knows when the
// worker has looked at the time it set.
class CountingCore final : public vexil_test::NullSeqCore {
public:
    explicit CountingCore(ISeqCore& real) : real_(real) {}
    std::uint32_t GetMidiActivity(std::uint32_t ms) override {
        const std::uint32_t bits = real_.GetMidiActivity(ms);
        std::lock_guard lock(mutex);
        ++polls;
        window = ms;
        changed.notify_all();
        return bits;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t polls = 0;
    std::uint32_t window = 0;

private:
    ISeqCore& real_;
};

class MidiActivityMonitorTest : public shell_test::LoopbackInputTest {
protected:
    MidiActivityMonitorTest() : LoopbackInputTest(u"Activity In") {}
    void SetUp() override {
        LoopbackInputTest::SetUp();
        SetMidiDeviceCore(&counting_);
        waiters_ = clock_.timedWaiters();
    }
    void TearDown() override {
        shell::ExitMidiActivityMonitor();
        SetMidiDeviceCore(nullptr);
        LoopbackInputTest::TearDown();
    }
    void setting(LPCWSTR name, std::uint32_t value) {
        CAppRegKey key(u"MIDI Activity Monitor", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(name, value);
    }
    std::uint32_t enabledSetting() {
        CAppRegKey key(u"MIDI Activity Monitor", 0, kRegRootCurrentUser, FALSE);
        return key.GetDWord(u"Enabled", 99);
    }
    // The icon shown now, 0 when there is none.
    static UINT icon() {
        const auto state = platform::ui::notifyIconState(shell::GetMidiActivityIconOwner(), 1);
        return state ? state->iconNumber : 0;
    }
    // Lets `ms` of the manual clock pass in the worker's 20 ms steps, each time waiting until it
    // has polled at the new time and gone back to sleep.
    void pass(std::uint32_t ms) {
        for (std::uint32_t done = 0; done < ms; done += 20) {
            clock_.awaitTimedWaiters(waiters_ + 1);
            std::uint64_t before;
            {
                std::lock_guard lock(counting_.mutex);
                before = counting_.polls;
            }
            clock_.advance(20);
            std::unique_lock lock(counting_.mutex);
            counting_.changed.wait(lock, [&] { return counting_.polls > before; });
        }
        clock_.awaitTimedWaiters(waiters_ + 1);
    }
    void midiIn() { Inject({0x90, 60, 100}); }
    void midiOut() { ASSERT_EQ(core_->OutShortMsg(out_, 0x643C90), MMSYSERR_NOERROR); }

    CountingCore counting_{*core_};
    std::size_t waiters_ = 0;
};

TEST_F(MidiActivityMonitorTest, OutputInputAndBothLightTheirIcons) {
    setting(u"Residue", 100);
    shell::InitMidiActivityMonitor();
    ASSERT_TRUE(shell::IsMidiActivityMonitorRunning());
    EXPECT_EQ(icon(), 423u);
    const auto tip = platform::ui::notifyIconState(shell::GetMidiActivityIconOwner(), 1)->tip;
    EXPECT_FALSE(tip.empty());
    const struct {
        bool in, out;
        UINT icon;
    } cases[] = {{false, true, 424}, {true, false, 425}, {true, true, 426}};
    for (const auto& c : cases) {
        if (c.in) midiIn();
        if (c.out) midiOut();
        pass(20);
        EXPECT_EQ(icon(), c.icon);
        pass(120);  // past the residue: quiet again
        EXPECT_EQ(icon(), 423u);
    }
    EXPECT_EQ(counting_.window, 100u);
}

TEST_F(MidiActivityMonitorTest, ResidueKeepsTheInputIconForASecond) {
    setting(u"Residue", 1000);
    shell::InitMidiActivityMonitor();
    midiIn();
    pass(20);
    EXPECT_EQ(icon(), 425u);
    pass(960);  // 980 ms after the note
    EXPECT_EQ(icon(), 425u);
    pass(40);  // 1020 ms after it
    EXPECT_EQ(icon(), 423u);
}

TEST_F(MidiActivityMonitorTest, DisabledShowsNothingUntilToggled) {
    setting(u"Enabled", 0);
    shell::InitMidiActivityMonitor();
    EXPECT_FALSE(shell::IsMidiActivityMonitorRunning());
    EXPECT_EQ(icon(), 0u);
    shell::ToggleMidiActivityMonitor();
    EXPECT_TRUE(shell::IsMidiActivityMonitorRunning());
    EXPECT_EQ(icon(), 423u);
    EXPECT_EQ(enabledSetting(), 1u);
    EXPECT_FALSE(shell::StartMidiActivityMonitor());  // runs already
    shell::ToggleMidiActivityMonitor();  // the worker ends within the wait and the icon goes
    EXPECT_FALSE(shell::IsMidiActivityMonitorRunning());
    EXPECT_EQ(icon(), 0u);
    EXPECT_EQ(enabledSetting(), 0u);
}

}  // namespace
