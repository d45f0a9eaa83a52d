// Shared pieces of the transport tests: a shell that records what the transport commands ask
// of the application, the frame and the documents, and a fixture that runs the sequencer
// engine on a private JACK server with a peer listening to its MIDI output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "midi/engine/seq_engine.h"
#include "midi/engine/transport_control.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "interfaces/project_document.h"
#include "platform/ui/input.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_property_host.h"
#include "tests/support/jack_engine_rig.h"
#include "tests/support/jack_peer.h"
#include "tests/support/private_jack.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/transport_commands.h"

namespace vexil_test {

class FakeTransportShell : public ITransportShell {
public:
    BOOL IsPlayingFlag() override { return playing; }
    void SetPlayingFlag(BOOL on) override { playing = on; }
    BOOL IsRecordingFlag() override { return recording; }
    void SetRecordingFlag(BOOL on) override { recording = on; }
    CSeq* GetActiveSeq() override { return active; }
    BOOL IsStickyNow() override { return sticky; }
    std::int32_t GetSmpteOnPlaySwitchMode() override { return smpteSwitchMode; }
    BOOL HasDocument(CSeq* seq) override { return seq != nullptr; }
    void NotifyDocument(CSeq*, std::int32_t hint, std::int64_t arg) override {
        hints.emplace_back(hint, arg);
    }
    // As the project document does: the project keeps it, the views hear of it.
    void SetDocAuxTime(CSeq* seq, std::int64_t uticks) override {
        seq->SetAuxTime(uticks);
        auxTimes.push_back(uticks);
    }
    void SwitchHardwareProject(CSeq*) override { ++hardwareSwitches; }
    void RefreshDocViews(CSeq*) override { ++viewRefreshes; }
    ITransportStatusBar* GetStatusBar() override { return statusBar; }
    void ClearQuarterFramePending() override { quarterFramePending = FALSE; }
    BOOL IsShiftDown() override { return shift; }
    std::int64_t GetTimeMsec() override { return clockMs; }
    BOOL IsAudioEngineRunning() override { return audioRunning; }
    BOOL IsPlaySelection() override { return playSelection; }
    std::int32_t GetPlayListCount() override { return playListCount; }
    BOOL CanRecordIntoCurrentTrack(CSeq*) override { return recordIntoCurrent; }
    BOOL HasAutomationRecordEnabled(CSeq*) override { return automationArmed; }
    // As the program's shell: the engine's request, or the test's own.
    BOOL IsAutomationWriteRequested() override {
        CTransportControl* transport = GetTransportControl();
        return automationWrite || (transport && transport->IsAutomationWriteRequested());
    }
    IProjectDocument* GetProjectDocument(CSeq* seq) override {
        return seq && document && document->GetSeq() == seq ? document : nullptr;
    }
    std::int32_t GetCurrentTrackId(CSeq*) override { return currentTrack; }
    // The document's rule: an armed track with an input or an enabled filter port, else the
    // current track when recording without an armed track is allowed.
    BOOL WillTrackRecord(CSeq*, CTrack* track) override {
        const CStrip& strip = track->GetStrip();
        if (strip.recordArmed)
            return strip.input != -1 || strip.inputFilter.IsAnyPortEnabled();
        return allowUnArmed && strip.GetOutputPort() >= 0 && track->GetTrackId() == currentTrack;
    }
    BOOL IsAllowUnArmedRecord() override { return allowUnArmed; }
    std::int32_t NextRecordPass(CSeq*) override { return ++recordPasses; }
    void ShowMessageById(UINT id) override { messages.push_back(id); }
    void ShowMessage(const CString& text) override { messageTexts.push_back(text); }
    void SetStatusText(const CString& text) override {
        statusTexts.push_back(text);
        statusCursors.push_back(GetCursor());
    }
    void Beep() override { ++beeps; }
    ISyncWaitFrame* GetSyncWaitFrame() override { return waitFrame; }
    BOOL IsForegroundForSmpte() override { return foregroundForSmpte; }
    ITimePropertyHostProvider* GetTimeHostProvider(CSeq*) override { return timeHost; }
    void SetDocModified(CSeq*) override { ++modifiedMarks; }
    void NotifyAllDocs(std::int32_t hint, std::int64_t arg) override { allDocHints.emplace_back(hint, arg); }
    void SetPlaySelection(BOOL on) override { playSelection = on; }
    BOOL GetSelectedRange(CSeq*, std::int64_t* from, std::int64_t* thru) override {
        if (!hasSelection)
            return FALSE;
        *from = selectionFrom;
        *thru = selectionThru;
        return TRUE;
    }
    BOOL IsClipSelected(CSeq*, CStream* clip) override {
        return std::find(selectedClips.begin(), selectedClips.end(), clip) != selectedClips.end();
    }
    BOOL IsSetNowTimeWithGapping() override { return nowWithGapping; }
    BOOL GetSelectionTimes(CSeq*, CXTime* from, CXTime* thru) override {
        if (!hasSelectionTimes)
            return FALSE;
        *from = selectionFromTime;
        *thru = selectionThruTime;
        return TRUE;
    }
    BOOL SetSelectionTimes(CSeq*, const CXTime& from, const CXTime& thru) override {
        if (!hasSelectionTimes)
            return FALSE;
        selectionFromTime = from;
        selectionThruTime = thru;
        return TRUE;
    }
    void ApplyDocMetronome(CSeq*) override { ++metronomeApplied; }
    void SetDocNowTime(CSeq* seq, const CXTime& time) override {
        seq->SetNow(time);
        ++nowTimesSet;
        nowTimes.push_back(time.GetTicks64());
    }
    std::int32_t GetPanicStrength() override { return panicStrength; }

    BOOL playing = FALSE;
    BOOL recording = FALSE;
    CSeq* active = nullptr;
    BOOL sticky = FALSE;
    std::int32_t smpteSwitchMode = 0;
    BOOL shift = FALSE;
    BOOL quarterFramePending = FALSE;
    ITransportStatusBar* statusBar = nullptr;
    std::int64_t clockMs = 0;
    BOOL audioRunning = FALSE;
    BOOL playSelection = FALSE;
    std::int32_t playListCount = 0;
    BOOL recordIntoCurrent = FALSE;
    BOOL automationArmed = FALSE;
    BOOL automationWrite = FALSE;
    std::vector<std::pair<std::int32_t, std::int64_t>> hints;
    std::vector<std::int64_t> auxTimes;
    int hardwareSwitches = 0;
    int viewRefreshes = 0;
    IProjectDocument* document = nullptr;
    std::int32_t currentTrack = -1;
    BOOL allowUnArmed = FALSE;
    std::int32_t recordPasses = 0;
    std::vector<UINT> messages;
    std::vector<CString> messageTexts;
    std::vector<CString> statusTexts;
    // The cursor at each status text.
    std::vector<HCURSOR> statusCursors;
    int beeps = 0;
    ISyncWaitFrame* waitFrame = nullptr;
    BOOL foregroundForSmpte = TRUE;
    ITimePropertyHostProvider* timeHost = nullptr;
    int modifiedMarks = 0;
    std::vector<std::pair<std::int32_t, std::int64_t>> allDocHints;
    BOOL hasSelection = FALSE;
    std::int64_t selectionFrom = 0;
    std::int64_t selectionThru = 0;
    std::vector<CStream*> selectedClips;
    BOOL nowWithGapping = TRUE;
    BOOL hasSelectionTimes = FALSE;
    CXTime selectionFromTime;
    CXTime selectionThruTime;
    int metronomeApplied = 0;
    int nowTimesSet = 0;
    std::vector<std::int64_t> nowTimes;
    std::int32_t panicStrength = 0;
};

// A track with one note ending inside measure `measure` of the project (4/4, 960 per quarter):
// the project then ends in that measure.
inline void AddNoteEndingInMeasure(CSeq* seq, std::int32_t measure) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    CEvent e(CEvent::NOTE);
    e.SetKey(60);
    e.SetVelocity(100);
    e.SetDuration(480);
    e.SetTick((measure - 1) * 3840 + 960);
    stream->InsertEvent(0, e);
}

// Gives the project a document (the documents' list) and a time host and makes it the shell's
// active project.
inline void AttachShellProject(FakeTransportShell& shell, CSeq* seq, std::unique_ptr<FakeProjectDocument>* document,
                               FakeTimeHostProvider* timeHost) {
    *document = std::make_unique<FakeProjectDocument>(seq);
    timeHost->host = seq;
    shell.active = seq;
    shell.document = document->get();
    shell.timeHost = timeHost;
}

// The program's main window over the shell (its status bar, transport bar and toolbars ask the
// shell), made with menu 156; null when it could not be made.
inline CMainFrame* MakeShellFrame(FakeTransportShell& shell) {
    MainFrameParts parts;
    parts.isTransportRunning = [&shell] { return shell.playing != 0; };
    parts.transportShell = &shell;
    auto* frame = new CMainFrame(parts);
    return frame->LoadFrame(156, WS_OVERLAPPEDWINDOW, nullptr, nullptr) ? frame : nullptr;
}

// What the tests of the main window over a recording shell hold: a fresh settings folder, the
// audio documents' factory, one project with its document and time host, the shell and the
// window. The application object is the test's own.
class ShellWindowTest : public UiAppTest {
protected:
    ScopedRegistryFolder registry_;
    Journal journal_;
    FakeAudioDocumentFactory factory_{&journal_};
    CSeq* seq_ = nullptr;
    std::unique_ptr<FakeProjectDocument> document_;
    FakeTimeHostProvider timeHost_;
    FakeTransportShell shell_;
    CMainFrame* frame_ = nullptr;
    HWND frameHwnd_ = nullptr;
};

struct TestNote {
    std::int32_t tick;
    std::uint8_t key;
    std::int32_t duration;
};

// The engine on a private JACK server, a peer on its MIDI output and the commands over a
// recording shell. A test builds its project with BuildProject, which becomes the active one.
class TransportJackTest : public UiAppTest {
protected:
    // One server for the whole process, stopped at exit after the window layer's MIDI ports
    // (made later) have let it go: a client left on a server that went away cannot be closed.
    // Periods of 1024 frames (21 ms) leave a sanitizer build room to answer each cycle.
    static PrivateJack& Server() {
        static PrivateJack server("transport", 1024, true);
        return server;
    }
    static void SetUpTestSuite() {
        UiAppTest::SetUpTestSuite();
        Server();
    }
    void SetUp() override {
        if (!Server().spawned())
            GTEST_SKIP() << "jackd is not installed";
        ASSERT_TRUE(Server().up()) << "the private JACK server did not come up";
        peer_ = std::make_unique<JackMidiPeer>();
        ASSERT_TRUE(peer_->Running());
        rig_ = std::make_unique<JackEngineRig>();
        ASSERT_NO_FATAL_FAILURE(rig_->Start(*peer_, VEXIL_PELMOXA_LIBRARY));
        xrunsAtStart_ = peer_->Xruns();
    }
    void TearDown() override {
        commands_.StopTransport(FALSE, FALSE);
        if (rig_)
            rig_->state.SetCurrentSeq(nullptr, 0);
        if (seq_) {
            EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
        }
        seq_ = nullptr;
        rig_.reset();
        peer_.reset();
        UiAppTest::TearDown();
    }

    // One MIDI track on channel 1 of the peer's port at 120 beats per minute (a quarter of
    // 960 ticks lasts half a second); no resets at stop, so that the peer hears only notes.
    void BuildProject(const std::vector<TestNote>& notes) {
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        seq_->GetOutputProps().ZeroControllersOnStop = 0;
        CTempoEntry tempo;
        tempo.tempo = 12000;
        ASSERT_TRUE(seq_->GetTempoMap()->Reset(seq_, tempo));
        CTrack* track = CTrack::CreateTrack(seq_, 1, 0, 1);
        ASSERT_NE(track, nullptr);
        rig_->factory.last->topology.tracks.push_back(1);
        track->GetStrip().channel = 0;
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        ASSERT_NE(stream, nullptr);
        std::int32_t index = 0;
        for (const TestNote& n : notes) {
            CEvent e(CEvent::NOTE);
            e.SetKey(n.key);
            e.SetVelocity(100);
            e.SetDuration(n.duration);
            e.SetTick(n.tick);
            stream->InsertEvent(index++, e);
        }
        // As its document does when it opens the project.
        ASSERT_EQ(seq_->ConnectHost(), S_OK);
        shell_.active = seq_;
    }

    // The first `n` bytes, a note-on of velocity 0 written as the note-off it stands for.
    static std::vector<std::uint8_t> Normalised(std::vector<std::uint8_t> got, std::size_t n) {
        got.resize(std::min(got.size(), n));
        for (std::size_t i = 0; i + 2 < got.size(); i += 3)
            if ((got[i] & 0xF0) == 0x90 && got[i + 2] == 0)
                got[i] = static_cast<std::uint8_t>(0x80 | (got[i] & 0x0F));
        return got;
    }

    // Runs the idle poll until the playing flag clears (at most 20 s).
    bool PollUntilStopped() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (shell_.playing && std::chrono::steady_clock::now() < limit) {
            commands_.PollTransportState();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !shell_.playing;
    }

    // Waits until the engine has played past `tick` (at most 20 s).
    bool WaitForNowPast(std::int32_t tick) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (seq_->GetNowWholeTicks() <= tick && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return seq_->GetNowWholeTicks() > tick;
    }

    // Cycles missed while the engine came up say nothing of playback.
    bool ServerMissedACycle() const { return peer_ && peer_->Xruns() > xrunsAtStart_; }

    std::unique_ptr<JackMidiPeer> peer_;
    std::unique_ptr<JackEngineRig> rig_;
    FakeTransportShell shell_;
    CTransportCommands commands_{shell_};
    CSeq* seq_ = nullptr;
    int xrunsAtStart_ = 0;
};

}  // namespace vexil_test

// A run in which the JACK server missed a cycle says nothing of what the engine sent.
#define SKIP_ON_XRUN()                                                                   \
    do {                                                                                 \
        if (ServerMissedACycle())                                                        \
            GTEST_SKIP() << "the JACK server reported an xrun (machine too loaded)";     \
    } while (0)
