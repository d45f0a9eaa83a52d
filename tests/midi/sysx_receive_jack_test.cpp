// MIDI input through the running engine from a JACK peer that relays the
// engine's first output back into its input. A bank's dump request comes back
// into the receiving bank and reaches the other observers; notes played while
// the engine records land in the record track's take, closed, and are echoed
// out of the track's port (the peer's sink). Skips when no JACK server
// answers (the test command starts one).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine/transport_control.h"
#include "midi/ports/port_services.h"
#include "model/events/event.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/project/metronome.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/record_streams.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "midi/engine_state.h"
#include "midi/ports/port_selection.h"
#include "midi/sysx/sysx_bank.h"
#include "model/input/midi_input_monitor.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/com/class_registry.h"
#include "platform/midi/devices.h"
#include "platform/system/dynlib.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "tests/support/jack_peer.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_seq_host_objects.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/recorded_notes.h"

namespace {

using SrjBytes = std::vector<std::uint8_t>;

// Records what the input thread hands the observers.
class SrjObserver final : public CMidiInputMonitor::CObserver {
public:
    // Runs on the input side while the test thread waits, so the vectors are touched here only
    // under the mutex, and each append wakes the waiter to test its condition again.
    void OnShortMsg(std::uint32_t message, const MidiInputRecord*) override {
        std::lock_guard lock(mutex);
        // The mask keeps the status byte and two data bytes and drops the top byte, so a message
        // compares equal to the value that was sent whatever the top byte holds.
        shorts.push_back(message & 0xFFFFFF);
        changed.notify_all();
    }
    void OnSysx(const std::uint8_t* bytes, std::uint16_t length, const MidiInPortEntry*) override {
        std::lock_guard lock(mutex);
        // Bytes are appended without a mark between calls, so a message delivered in several
        // pieces still compares as one run.
        sysx.insert(sysx.end(), bytes, bytes + length);
        changed.notify_all();
    }
    // The condition is evaluated with the mutex held, so it may read the vectors directly but must
    // not lock the mutex itself. The result is the condition's last value, false if it still fails
    // after 30 seconds.
    template <class Done>
    bool WaitFor(Done done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), done);
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint32_t> shorts;
    SrjBytes sysx;
};

// Goes on until `want` bytes arrived or 30 s passed.
class SrjWaitingProgress final : public ISysxReceive {
public:
    explicit SrjWaitingProgress(std::uint32_t want) : want_(want) {}
    bool OnSysxReceived(std::int32_t*, std::uint32_t bytesReceived, std::uint64_t) override {
        if (bytesReceived >= want_ || std::chrono::steady_clock::now() > deadline_)
            return false;
        // The short sleep leaves the processor to the input side between polls; returning true
        // asks the receiver to go on.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    }

private:
    std::uint32_t want_;
    // The time limit counts from construction, not from the first poll, so the object is built
    // right before the reception it bounds.
    std::chrono::steady_clock::time_point deadline_ =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
};

TEST(SysxReceiveJack, ARelayedDumpRequestLandsInTheBankAndReachesObservers) {
    vexil_test::JackMidiPeer peer;
    if (!peer.Running())
        GTEST_SKIP() << "no JACK server answers (tools/test.sh starts one)";
    vexil_test::ScopedConfigFolder home;
    platform::midi::RefreshDevices();
    // The engine sends to the peer's relay and listens to what it relays.
    const std::u16string relayIn = peer.PortName("in");
    const std::u16string relayOut = peer.PortName("out");
    // The names are crossed: output 0 is the peer's input and input 0 is the peer's output, so
    // whatever leaves port 0 returns on input 0.
    WritePrivateProfileStringW(u"MIDI Output Devices", u"0", relayIn.c_str(), u"ZRBSEQ.INI");
    // The value is the highest port index, not a count: "0" gives one port here, and "1" gives two
    // in the recording test, as the port count checks confirm.
    WritePrivateProfileStringW(u"MIDI Output Devices", u"MaxOutPort", u"0", u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"MIDI Input Devices", u"0", relayOut.c_str(), u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"MIDI Input Devices", u"MaxInPort", u"0", u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", u"ZRBSEQ.INI");
    // The port names have to be written before this reload, and the reload has to come before the
    // engine starts, because the engine opens the ports they name.
    platform::registry::reloadFromConfigFolder();

    auto core = std::make_unique<CSeqCore>();
    // Only a raw pointer is handed over; the local keeps ownership, so the pointer is cleared
    // again before the test returns.
    SetMidiDeviceCore(core.get());
    CEngineState state;
    SetSeqEngineState(&state);
    vexil_test::ClockJournal clockJournal;
    vexil_test::FakeAudioTransport audio(&clockJournal);
    vexil_test::Journal journal;
    vexil_test::FakeAudioDocumentFactory factory(&journal);
    platform::DynamicLibrary lib;
    ASSERT_TRUE(lib.load(std::filesystem::absolute(VEXIL_PELMOXA_LIBRARY))) << lib.error();
    auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
    // The null check comes first, so a library without the export fails the assertion instead of
    // being called through a null pointer.
    ASSERT_TRUE(reg && reg() == S_OK);
    ASSERT_EQ(StartSequencerEngine(kDriverModelWave, FALSE), kSeqEngineStarted);
    ASSERT_EQ(GetMidiOutPortCount(), 1);
    ASSERT_EQ(GetMidiInPortCount(), 1);

    SrjObserver observer;
    ASSERT_EQ(CMidiInputMonitor::AddObserver(&observer), 1);
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    CSysxBank* bank = CSysxBank::CreateInSeq(seq, 5);
    ASSERT_NE(bank, nullptr);

    // A complete message, framed by 0xF0 and 0xF7. Its six bytes are also the count at which the
    // progress object ends the reception.
    const SrjBytes request = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    SrjWaitingProgress progress(static_cast<std::uint32_t>(request.size()));
    // The call sends the request and then polls the progress object until that answers false, so
    // the relayed copy has to arrive while this call is still blocking.
    EXPECT_EQ(bank->Receive(&progress, request.data(), static_cast<std::uint32_t>(request.size())),
              CSysxBank::kReceiveFramed);
    // Fatal on a mismatch, because the next line reads that many bytes from the bank.
    ASSERT_EQ(bank->GetSize(), request.size());
    EXPECT_EQ(SrjBytes(bank->GetData(), bank->GetData() + bank->GetSize()), request);
    // The bank having its bytes does not mean that the observer has been called yet, hence a
    // separate wait.
    EXPECT_TRUE(observer.WaitFor([&] { return observer.sysx.size() >= request.size(); }));
    EXPECT_EQ(observer.sysx, request);

    // A note played into the input reaches the observers too.
    PortSendShort(0, 0x643C90);
    EXPECT_TRUE(observer.WaitFor([&] { return !observer.shorts.empty(); }));
    {
        std::lock_guard lock(observer.mutex);
        // Read from the low byte up, 0x643C90 is note-on 0x90, key 0x3C, velocity 0x64. Comparing
        // the whole list also rejects a second short message that arrived before the lock.
        EXPECT_EQ(observer.shorts, (std::vector<std::uint32_t>{0x643C90}));
    }

    // The observer is a local known to the monitor by address, so it is taken out before the
    // engine stops and the test returns.
    CMidiInputMonitor::RemoveObserver(&observer);
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
    // The engine stops while the state and the core are still installed; their pointers are
    // cleared only afterwards.
    StopSequencerEngine();
    SetSeqEngineState(nullptr);
    SetMidiDeviceCore(nullptr);
    CoFreeUnusedLibrariesEx(0, 0);
    platform::midi::RefreshDevices();
}

// Notes played into the engine while it records land in the record track's
// take with their durations, and the track echoes them to its own port.
TEST(SysxReceiveJack, NotesPlayedWhileRecordingAreTakenAndEchoed) {
    vexil_test::JackMidiPeer peer;
    if (!peer.Running())
        GTEST_SKIP() << "no JACK server answers (tools/test.sh starts one)";
    vexil_test::ScopedConfigFolder home;
    platform::midi::RefreshDevices();
    const std::u16string relayIn = peer.PortName("in");
    const std::u16string relayOut = peer.PortName("out");
    const std::u16string sink = peer.PortName("sink");
    WritePrivateProfileStringW(u"MIDI Output Devices", u"0", relayIn.c_str(), u"ZRBSEQ.INI");
    // Output 1 goes to the sink, which is read with WaitForSink.
    WritePrivateProfileStringW(u"MIDI Output Devices", u"1", sink.c_str(), u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"MIDI Output Devices", u"MaxOutPort", u"1", u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"MIDI Input Devices", u"0", relayOut.c_str(), u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"MIDI Input Devices", u"MaxInPort", u"0", u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", u"ZRBSEQ.INI");
    platform::registry::reloadFromConfigFolder();

    auto core = std::make_unique<CSeqCore>();
    SetMidiDeviceCore(core.get());
    CEngineState state;
    SetSeqEngineState(&state);
    vexil_test::ClockJournal clockJournal;
    vexil_test::FakeAudioTransport audio(&clockJournal);
    vexil_test::Journal journal;
    vexil_test::FakeAudioDocumentFactory factory(&journal);
    platform::DynamicLibrary lib;
    ASSERT_TRUE(lib.load(std::filesystem::absolute(VEXIL_PELMOXA_LIBRARY))) << lib.error();
    auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
    ASSERT_TRUE(reg && reg() == S_OK);
    ASSERT_EQ(StartSequencerEngine(kDriverModelWave, FALSE), kSeqEngineStarted);
    SetMidiInPorts(&MidiPortServices());
    SetMidiOutPorts(&MidiPortServices());
    CTransportControl* transport = GetTransportControl();
    ASSERT_NE(transport, nullptr);
    ASSERT_EQ(GetMidiOutPortCount(), 2);
    ASSERT_EQ(GetMidiInPortCount(), 1);

    SrjObserver observer;
    ASSERT_EQ(CMidiInputMonitor::AddObserver(&observer), 1);
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    seq->GetOutputProps().ZeroControllersOnStop = 0;  // no resets at stop
    seq->GetMetronome()->m_clickWhileRecording = 0;  // no click into the relay
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    factory.last->topology.tracks.push_back(1);
    // The echo must leave by port 1. On port 0 the peer would relay it back into the input, where
    // it would be taken and echoed again.
    track->GetStrip().port = 1;
    track->GetStrip().inputFilter.EnableAllInputs();
    track->GetStrip().SetInputEcho(1);
    InstallRecordedEventPath();
    ASSERT_EQ(state.SetCurrentSeq(seq, 0), S_OK);
    transport->ChangeRecordTrack(1);
    // Recording is armed before playback starts, so that the transport is already recording when
    // the first note is played.
    ASSERT_TRUE(transport->StartRecording());
    ASSERT_TRUE(transport->StartPlayback(nullptr));

    PortSendShort(0, 0x643C90);
    // Waiting for the note-on before sending the note-off keeps the two apart and in order.
    EXPECT_TRUE(observer.WaitFor([&] { return observer.shorts.size() >= 1; }));
    PortSendShort(0, 0x003C80);
    EXPECT_TRUE(observer.WaitFor([&] { return observer.shorts.size() >= 2; }));
    // The echo: note-on and note-off out of the track's port.
    std::vector<std::uint8_t> echoed = peer.WaitForSink(6);
    // Two messages of three bytes each; the assertion protects the indexing up to echoed[5] below.
    ASSERT_GE(echoed.size(), 6u);
    // The packed value goes out low byte first: 0x643C90 becomes 0x90, 0x3C, 0x64.
    EXPECT_EQ(std::vector<std::uint8_t>(echoed.begin(), echoed.begin() + 3),
              (std::vector<std::uint8_t>{0x90, 0x3C, 0x64}));
    // MIDI can express a release as a note-off or as a note-on with velocity zero, and either form
    // is accepted.
    EXPECT_TRUE(echoed[3] == 0x80 || (echoed[3] == 0x90 && echoed[5] == 0)) << int(echoed[3]);
    EXPECT_EQ(echoed[4], 0x3C);

    transport->StopPlaybackNow(false);
    transport->StopRecording();
    // The take holds the note, closed with a length.
    std::vector<vexil_test::RecordedNote> notes;
    // Every stream of the track is searched, so the check does not depend on which one received
    // the take, and a duplicate in another stream would raise the count above one.
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
        for (const auto& n : vexil_test::RecordedNotes(track->GetStreamAt(i), seq->GetTimeServer()))
            notes.push_back(n);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].key, 0x3C);
    EXPECT_GE(notes[0].duration, 0);
    // A note whose release never reached the take would still carry the open-note duration. Zero
    // is allowed above, since both messages can fall on the same tick.
    EXPECT_LT(notes[0].duration, kOpenNoteDuration);

    CMidiInputMonitor::RemoveObserver(&observer);
    SetRecordPathHook(nullptr);
    // The sequence is detached from the engine state before it is destroyed, so the state does not
    // keep a pointer to a dead object.
    ASSERT_EQ(state.SetCurrentSeq(nullptr, 0), S_OK);
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
    SetMidiInPorts(nullptr);
    SetMidiOutPorts(nullptr);
    StopSequencerEngine();
    SetSeqEngineState(nullptr);
    SetMidiDeviceCore(nullptr);
    CoFreeUnusedLibrariesEx(0, 0);
    platform::midi::RefreshDevices();
}

}  // namespace
