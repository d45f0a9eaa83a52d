// A node drag while the transport plays, heard on a JACK MIDI port: the track's own controller 7
// connection drives the track's MIDI output, which goes to a JACK peer's sink (the test command
// starts a JACK server with the dummy backend; without one the test skips). Every drag step
// re-sends the automation group and pushes the level held at the now time, so the sink hears the
// dragged level rise as the node moves up.
#include "tests/ui/views/clips/envelope_tool_fixture.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "midi/connections/midi_in_connection.h"
#include "midi/connections/track_connection_factory.h"
#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_selection.h"
#include "model/seq/active_seq.h"
#include "model/seq/track_midi_connections.h"
#include "platform/midi/devices.h"
#include "platform/system/ini.h"
#include "tests/support/jack_peer.h"
#include "ui/shell/quorvane_app.h"

namespace clips_input_test {
namespace {

class EnvelopeToolJackTest : public EnvelopeToolTest {
protected:
    void BeforeProjectOpens() override {
        SetTrackMidiConnectionFactory(&connections_);
        EnvelopeToolTest::BeforeProjectOpens();
    }
    void TearDown() override {
        if (CQuorvaneApp* app = GetQuorvaneApp())
            app->m_bPlaying = 0;
        SetActiveSeq(nullptr);
        EnvelopeToolTest::TearDown();
        SetTrackMidiConnectionFactory(nullptr);
        inputs_.RemoveAll();
        if (outputs_) {
            FinishMidiOutputs();
            DeleteMidiOutDevices();
            SetMidiDeviceCore(nullptr);
            platform::midi::RefreshDevices();
        }
    }
    // MIDI output 0 on the peer's sink.
    void OpenOutputs(vexil_test::JackMidiPeer& peer) {
        platform::midi::RefreshDevices();
        core_ = std::make_unique<CSeqCore>();
        SetMidiDeviceCore(core_.get());
        outputs_ = true;
        const std::u16string sink = peer.PortName("sink");
        WritePrivateProfileStringW(u"MIDI Output Devices", u"0", sink.c_str(), u"ZRBSEQ.INI");
        WritePrivateProfileStringW(u"MIDI Output Devices", u"MaxOutPort", u"0", u"ZRBSEQ.INI");
        WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", u"ZRBSEQ.INI");
        CreateMidiOutDevices(0);
        ASSERT_TRUE(InitMidiOutputs());
    }
    // The controller values of channel 0's controller 7 messages among the bytes.
    static std::vector<int> Volumes(const std::vector<std::uint8_t>& bytes) {
        std::vector<int> out;
        for (std::size_t i = 0; i + 2 < bytes.size(); ++i)
            if (bytes[i] == 0xB0 && bytes[i + 1] == 7) {
                out.push_back(bytes[i + 2]);
                i += 2;
            }
        return out;
    }
    CMidiInConnectionMgr inputs_;
    CTrackConnectionFactory connections_{inputs_};
    std::unique_ptr<CSeqCore> core_;
    bool outputs_ = false;
};

TEST_F(EnvelopeToolJackTest, ADragWhilePlayingIsHeardOnTheTracksOutput) {
    vexil_test::JackMidiPeer peer;
    if (!peer.Running())
        GTEST_SKIP() << "no JACK server answers (tools/jack_service.sh starts one)";
    ASSERT_NO_FATAL_FAILURE(OpenOutputs(peer));
    // The project is the engine's, as the shell makes it when the project takes the engine.
    SetActiveSeq(Seq());
    Track(101)->GetStrip().channel = 0;
    ASSERT_EQ(Manager()->CollectParameters(Track(101), 101, kTrackContainer, FALSE), S_OK);
    CStream* volume = nullptr;
    for (ConnectionAttributesEx entry : Manager()->GetEntries())
        if (entry.attributes.guidParameterType == kController && entry.attributes.dwParameterNum == 7)
            volume = Manager()->CreateEnvelope(Track(101), nullptr, &entry);
    ASSERT_NE(volume, nullptr);
    SetJumps(volume, {{4, 0.5}, {8, 0.25}});
    Touched(101);
    ChooseEnvelopeTool();
    // Playing past the last node: its level is the one held at the now time.
    Seq()->SetNowTicks(10 * 960);
    GetQuorvaneApp()->m_bPlaying = 1;
    const QPoint node(80, ValueY(0.25) - kRowHeight);
    // What reached the sink before the drag (the track's settings sent as it joined) is left out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::size_t earlier = peer.WaitForSink(0).size();
    Press(node);
    pressed_ = true;
    for (int step = 1; step <= 4; ++step)
        Move(node - QPoint(0, 2 * step));
    pressed_ = false;
    // The level the node holds after the last step; the sink hears it once the engine has
    // played the message out, however late a loaded machine runs the JACK cycles.
    CEvent last;
    volume->GetEventAbs(&last, 1);
    const double kept = last.GetShape()->GetStartValue() * 127;
    std::vector<int> heard;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (std::size_t have = earlier;;) {
        const std::vector<std::uint8_t> bytes = peer.WaitForSink(have + 1);
        have = bytes.size();
        heard = Volumes(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(earlier), bytes.end()));
        if ((!heard.empty() && std::abs(heard.back() - kept) <= 1.0) || std::chrono::steady_clock::now() > deadline)
            break;
    }
    Release(node - QPoint(0, 8));
    GetQuorvaneApp()->m_bPlaying = 0;
    ASSERT_GE(heard.size(), 2u) << "the steps are heard";
    for (std::size_t i = 1; i < heard.size(); ++i)
        EXPECT_GE(heard[i], heard[i - 1]) << "the level rises with the node, step " << i;
    EXPECT_GT(heard.back(), 32) << "above the node's level at the press";
    volume->GetEventAbs(&last, 1);
    EXPECT_NEAR(heard.back(), last.GetShape()->GetStartValue() * 127, 1.0) << "the last step is the level kept";
}

}  // namespace
}  // namespace clips_input_test
