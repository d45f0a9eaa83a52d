// Against a real JACK server (tools/test.sh starts one with the dummy backend). A relaying peer
// client copies every event from its input port to its output port, so that our output device
// (the peer's input) loops back to our input device (the peer's output).
#include <jack/jack.h>
#include <jack/midiport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>

#include "midi_test_support.h"
#include "platform/midi/devices.h"
#include "platform/midi/midi.h"
#include "platform/system/clock.h"
#include "port_checks.h"
#include "tests/support/jack_client_name.h"

namespace {

using namespace midi_test;

constexpr const char* kNoServer =
    "no JACK server answers: start one with `jackd --no-realtime -n vexil-test -d dummy -r 48000 "
    "-p 64 &` and `export JACK_DEFAULT_SERVER=vexil-test`, or run tools/test.sh";

class Relay {
public:
    Relay() {
        jack_status_t status{};
        client_ = jack_client_open(vexil_test::ProcessJackName("vexil_test_relay").c_str(),
                                   JackNoStartServer, &status);
        if (client_ == nullptr) {
            return;
        }
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &Relay::process, this);
        jack_set_xrun_callback(client_, &Relay::xrun, this);
        if (in_ == nullptr || out_ == nullptr || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~Relay() {
        if (client_ != nullptr) {
            jack_client_close(client_);
        }
    }
    bool running() const { return client_ != nullptr; }
    std::string inName() const { return jack_port_name(in_); }
    std::string outName() const { return jack_port_name(out_); }
    // Cycles the server reported late, any client's. On an asynchronous server a client that
    // did not run in such a cycle leaves its last buffer in place, so that events repeat or go
    // missing: a run that saw one proves nothing about our ports.
    int xruns() const { return xruns_.load(); }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<Relay*>(arg);
        void* in = jack_port_get_buffer(self->in_, frames);
        void* out = jack_port_get_buffer(self->out_, frames);
        jack_midi_clear_buffer(out);
        for (std::uint32_t i = 0; i < jack_midi_get_event_count(in); ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, in, i) == 0) {
                jack_midi_event_write(out, ev.time, ev.buffer, ev.size);
            }
        }
        return 0;
    }

    static int xrun(void* arg) {
        static_cast<Relay*>(arg)->xruns_.fetch_add(1);
        return 0;
    }

    std::atomic<int> xruns_{0};
    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
};

class Jack : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        relay_ = new Relay;
        platform::midi::RefreshDevices();
    }
    static void TearDownTestSuite() {
        delete relay_;
        relay_ = nullptr;
        platform::midi::RefreshDevices();
    }
    void SetUp() override {
        if (!relay_->running()) {
            GTEST_SKIP() << kNoServer;
        }
        outId = findOut(relay_->inName());
        inId = findIn(relay_->outName());
        ASSERT_NE(outId, kNone) << "the peer's input port is an output device";
        ASSERT_NE(inId, kNone) << "the peer's output port is an input device";
    }

    static Relay* relay_;
    std::uint32_t outId = kNone;
    std::uint32_t inId = kNone;
};

Relay* Jack::relay_ = nullptr;

bool jackArrives(InputRecorder& r, std::size_t n) { return r.waitForTraffic(n); }

// Runs `attempt` until one passes without an xrun of the server; returns that run's result.
// A synchronous server (tools/test.sh starts one and says so in VEXIL_JACK_SYNC) waits for
// every client in each cycle, so late cycles spoil nothing there and one run counts. On an
// asynchronous server too loaded to give one clean run the test skips.
template <class Result>
bool cleanRun(const Relay& relay, const std::function<Result()>& attempt, Result& result) {
    const char* sync = std::getenv("VEXIL_JACK_SYNC");
    if (sync != nullptr && std::string(sync) == "1") {
        result = attempt();
        return true;
    }
    for (int i = 0; i < 8; ++i) {
        int before = relay.xruns();
        result = attempt();
        if (relay.xruns() == before) {
            return true;
        }
    }
    return false;
}

TEST_F(Jack, DevicesFollowTheLoopbackPairsAndNeverListOurOwnPorts) {
    EXPECT_GT(outId, 0u);
    EXPECT_GT(inId, 0u);
    MIDIOUTCAPSW caps{};
    ASSERT_EQ(midiOutGetDevCapsW(outId, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.wTechnology, MOD_MIDIPORT);
    EXPECT_EQ(caps.dwSupport, 0u);

    HMIDIOUT out{};
    ASSERT_EQ(midiOutOpen(&out, outId, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::uint32_t before = midiInGetNumDevs();
    platform::midi::RefreshDevices();
    EXPECT_EQ(midiInGetNumDevs(), before) << "our own registered port is not a device";
    std::uint32_t id = 0;
    ASSERT_EQ(midiOutGetID(out, &id), MMSYSERR_NOERROR);
    EXPECT_EQ(id, outId);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(Jack, ErrorTable) { checkErrorTable(outId, inId); }

TEST_F(Jack, ShortMessagesAndLongSysexComeBackThroughThePeer) {
    RoundTrip trip;
    std::function<RoundTrip()> attempt = [&] { return runRoundTrip(outId, inId, jackArrives); };
    if (!cleanRun(*relay_, attempt, trip)) {
        GTEST_SKIP() << "every attempt saw an xrun of the JACK server (machine too loaded)";
    }
    expectRoundTrip(trip);
}

TEST_F(Jack, InputStampsAgreeWithTheMultimediaTime) {
    struct Stamp {
        bool arrived = false;
        std::uint32_t stamp = 0;
        std::uint32_t sent = 0;      // since the input started
        std::uint32_t received = 0;  // likewise
    };
    std::function<Stamp()> attempt = [&] {
        Stamp s;
        InputRecorder recorder;
        HMIDIOUT out{};
        HMIDIIN in{};
        EXPECT_EQ(openBoth(outId, inId, recorder, out, in), MMSYSERR_NOERROR);
        EXPECT_EQ(midiInStart(in), MMSYSERR_NOERROR);
        std::uint32_t started = timeGetTime();
        s.sent = timeGetTime() - started;
        EXPECT_EQ(midiOutShortMsg(out, 0x403C90), MMSYSERR_NOERROR);
        s.arrived = recorder.waitForTraffic(1);
        s.received = timeGetTime() - started;
        if (s.arrived) {
            s.stamp = recorder.traffic().front().stampMs;
        }
        EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
        EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
        return s;
    };
    Stamp s;
    if (!cleanRun(*relay_, attempt, s)) {
        GTEST_SKIP() << "every attempt saw an xrun of the JACK server (machine too loaded)";
    }
    ASSERT_TRUE(s.arrived);
    // The event was stamped between sending and receiving, on the same clock (slack for the
    // truncation to milliseconds and for the start taken just before `started`).
    EXPECT_GE(s.stamp + 2, s.sent);
    EXPECT_LE(s.stamp, s.received + 2);
}

}  // namespace
