// The recording tests' engine: the transport fixture's engine with MIDI input 0 listening to
// a JACK client that plays notes when a test asks for them, and the record path installed.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdint>
#include <mutex>
#include <vector>

#include "midi/ports/port_services.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/record_streams.h"
#include "model/streams/recorded_events.h"
#include "platform/system/ini.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/jack_client_name.h"
#include "tests/ui/shell/transport_test_support.h"

namespace vexil_test {

// A JACK client whose MIDI output plays the messages queued by Send, one cycle after another
// (a player's keyboard, as the engine hears it).
class JackNoteSender {
public:
    JackNoteSender() {
        jack_status_t status{};
        client_ = jack_client_open(vexil_test::ProcessJackName("vxrecsend").c_str(),
                                   JackNoStartServer, &status);
        if (!client_)
            return;
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &JackNoteSender::Process, this);
        if (!out_ || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~JackNoteSender() {
        if (client_)
            jack_client_close(client_);
    }
    JackNoteSender(const JackNoteSender&) = delete;
    JackNoteSender& operator=(const JackNoteSender&) = delete;

    bool Running() const { return client_ != nullptr; }
    std::u16string PortName() const {
        return platform::text::fromUtf8(std::string(jack_get_client_name(client_)) + ":out");
    }
    // A three-byte message, played in a later cycle.
    void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        std::lock_guard lock(mutex_);
        queue_.push_back({status, data1, data2});
    }
    // Messages played so far.
    int Sent() const { return sent_.load(); }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackNoteSender*>(arg);
        void* out = jack_port_get_buffer(self->out_, frames);
        jack_midi_clear_buffer(out);
        std::unique_lock lock(self->mutex_, std::try_to_lock);
        if (!lock.owns_lock() || self->queue_.empty())
            return 0;
        // One message a cycle, so that a note-off never shares a frame with its note-on.
        const auto m = self->queue_.front();
        self->queue_.erase(self->queue_.begin());
        const std::uint8_t bytes[3] = {m[0], m[1], m[2]};
        jack_midi_event_write(out, 0, bytes, 3);
        self->sent_.fetch_add(1);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::mutex mutex_;
    std::vector<std::array<std::uint8_t, 3>> queue_;
    std::atomic<int> sent_{0};
};

// The transport fixture with MIDI input from a note sender, a project document and track 1
// armed with every input enabled.
class RecordJackTest : public TransportJackTest {
protected:
    void SetUp() override {
        if (!Server().spawned())
            GTEST_SKIP() << "jackd is not installed";
        ASSERT_TRUE(Server().up()) << "the private JACK server did not come up";
        peer_ = std::make_unique<JackMidiPeer>();
        ASSERT_TRUE(peer_->Running());
        sender_ = std::make_unique<JackNoteSender>();
        ASSERT_TRUE(sender_->Running());
        rig_ = std::make_unique<JackEngineRig>();
        WritePrivateProfileStringW(u"MIDI Input Devices", u"0", sender_->PortName().c_str(),
                                   u"ZRBSEQ.INI");
        WritePrivateProfileStringW(u"MIDI Input Devices", u"MaxInPort", u"0", u"ZRBSEQ.INI");
        ASSERT_NO_FATAL_FAILURE(rig_->Start(*peer_, VEXIL_PELMOXA_LIBRARY));
        SetMidiInPorts(&MidiPortServices());
        SetMidiOutPorts(&MidiPortServices());
        InstallRecordedEventPath();
        xrunsAtStart_ = peer_->Xruns();
    }
    void TearDown() override {
        commands_.StopTransport(FALSE, FALSE);
        document_.reset();
        SetRecordPathHook(nullptr);
        SetMidiInPorts(nullptr);
        SetMidiOutPorts(nullptr);
        TransportJackTest::TearDown();
        sender_.reset();
        ResetRecordState();
    }

    // A project (by default without notes of its own) whose track 1 records: armed, input 0, every
    // input port enabled, echo on so that a test can hear that the input arrived.
    void BuildRecordProject(const std::vector<TestNote>& notes = {}) {
        BuildProject(notes);
        document_ = std::make_unique<FakeProjectDocument>(seq_);
        shell_.document = document_.get();
        shell_.currentTrack = 1;
        CTrack* track = Track(1);
        ASSERT_NE(track, nullptr);
        track->GetStrip().input = 0;
        track->GetStrip().inputFilter.EnableAllInputs();
        track->GetStrip().SetInputEcho(1);
        track->SetRecordArm(TRUE);
    }

    CTrack* Track(std::int32_t id) {
        CTrack* track = nullptr;
        return SUCCEEDED(seq_->GetTrackById(id, &track)) ? track : nullptr;
    }

    // Plays a note and waits until the echo of its note-off has come out of the engine (the
    // engine took the whole note); false when it did not within 10 s.
    bool PlayNote(std::uint8_t key, std::uint8_t channel = 0) {
        const std::size_t before = peer_->WaitForSink(0).size();
        sender_->Send(static_cast<std::uint8_t>(0x90 | channel), key, 100);
        sender_->Send(static_cast<std::uint8_t>(0x80 | channel), key, 0);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            const std::vector<std::uint8_t> got = peer_->WaitForSink(0);
            // Patch and channel-pressure messages (two bytes) come out too, once a strip's patch
            // is sent to its output.
            for (std::size_t i = before; i < got.size();) {
                const std::uint8_t kind = got[i] & 0xF0;
                const std::size_t length = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
                if (i + length > got.size())
                    break;
                const bool off = kind == 0x80 || (kind == 0x90 && got[i + 2] == 0);
                if (length == 3 && off && got[i + 1] == key)
                    return true;
                i += length;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

public:
    // The streams of a track that hold notes, with their keys.
    static std::vector<CStream*> StreamsWithEvents(CTrack* track) {
        std::vector<CStream*> streams;
        for (std::int32_t i = 0; track && i < track->GetStreamCount(); ++i)
            if (CStream* s = track->GetStreamAt(i); s && s->GetEventCount() > 0)
                streams.push_back(s);
        return streams;
    }
    static std::vector<int> Keys(CStream* stream) {
        std::vector<int> keys;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            CEvent e;
            stream->GetEventCopy(&e, i);
            if (e.GetKind() == CEvent::NOTE)
                keys.push_back(e.GetKey());
        }
        return keys;
    }

protected:
    std::unique_ptr<JackNoteSender> sender_;
    std::unique_ptr<FakeProjectDocument> document_;
};

}  // namespace vexil_test
