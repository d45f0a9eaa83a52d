// The program as it starts for a musician: the application object with the composition root's
// real parts, on the offscreen platform, a fresh configuration folder and a private JACK server of
// the dummy backend. The main window opens with a new project; a second start ends at the
// instance check and brings the first window back; Ctrl+O opens a MIDI file through the open
// dialog, which the opened project's hardware and the folder of projects follow; Save As writes
// a project that reopens with the same notes; the transport bar's Play plays a MIDI file to a
// JACK peer until its end, and Space and Stop start and stop it again. An audio layer that cannot start (a JACK server
// at another rate than the settings ask for) is the engine's notice and one message, and the program runs with MIDI. In View > Console
// every track strip is complete, and an audio track's fader drag and mute click reach its bus's output controls.
// A tempo line drawn in the tempo window while the project plays is followed at once, and the clips pane's
// scrub tool scrubs the running audio engine (the JACK core at the server's rate), from the pane and the ruler.
// Step recording takes a chord and a note that a JACK peer plays into the program's MIDI input.
// A click on a MIDI track strip's mute in the track view stops its notes on the JACK port, a drag
// of its volume sends controller 7 there, and a click on its arm makes the next recording's take
// land on it.
// A project whose wave moved opens from the File menu with the wave found where the user points.
// Each start runs in a child process of its own (one engine and one JACK client library per process).
#include <optional>
#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/wiring.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_track.h"
#include "audio/data/region.h"
#include "audio/data/seq_aud_bridge.h"
#include "foundation/settings/reg_key.h"
#include "interfaces/user_prompt.h"
#include "foundation/text/string_helpers.h"
#include "model/events/event.h"
#include "midi/engine/seq_engine.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/record_streams.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "platform/audio/devices.h"
#include "platform/audio/wave.h"
#include "platform/ui/menu.h"
#include "platform/ui/menu_bar.h"
#include "platform/system/dynlib.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "platform/midi/devices.h"
#include "platform/ui/system_info.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "tests/app/mixdown_project_fixture.h"
#include "tests/app/surround_pan_rig.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/support/quiet_start_settings.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/dialogs/file_dialogs_window.h"
#include "tests/support/kept_messages.h"
#include "tests/support/cstring_printer.h"
#include "tests/support/jack_capture.h"
#include "tests/support/jack_peer.h"
#include "tests/support/plugins/gain_plugin.h"
#include "tests/support/private_jack.h"
#include "tests/support/registry_folder.h"
#include "tests/support/smf_builder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/fade_envelope_dlg.h"
#include "audio/data/laws/gain_law.h"
#include "ui/commands/bounce_settings.h"
#include "ui/commands/cmd_aud_mixdown.h"
#include "ui/commands/selection.h"
#include "ui/commands/step_record.h"
#include "ui/dialogs/media/missing_audio_dlg.h"
#include "ui/dialogs/options/midi_ports_dlg.h"
#include "ui/shell/hardware_owner.h"
#include "ui/shell/main_frame.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/views/notation/draw/notation_glyphs.h"
#include "ui/views/notation/frame/staff_view.h"
#include "ui/views/notation/frame/staff_view_frame.h"
#include "ui/views/time/snap_dlg.h"
#include "ui/shell/midi_activity_monitor.h"
#include "ui/shell/play_list_doc.h"
#include "ui/shell/play_list_view.h"
#include "ui/shell/main_frame_state.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/record_commit.h"
#include "ui/shell/splash_window.h"
#include "ui/shell/startup.h"
#include "ui/shell/transport_bar.h"
#include "ui/shell/transport_commands.h"
#include "ui/shell/transport_setup_commands.h"
#include "ui/framework/dialogs/bmp_btn.h"
#include "ui/framework/dialogs/quick_start_dlg.h"
#include "ui/framework/dialogs/tip_dlg.h"
#include "ui/shell/track_folder_commands.h"
#include "audio/graph/audio_bus.h"
#include "audio/graph/graph_engine_values.h"
#include "interfaces/audio_document.h"
#include "interfaces/audio_processor.h"
#include "interfaces/fx_chain.h"
#include "interfaces/topology_manager.h"
#include "audio/data/last_audio_error.h"
#include "model/seq/bus_routing.h"
#include "interfaces/automation.h"
#include "panels/automation/widget_connection.h"
#include "ui/views/console/mixer_base_view.h"
#include "ui/views/console/mixer_bus_strip.h"
#include "ui/views/console/mixer_fx_bin.h"
#include "ui/framework/controls/nw_mixer_midi.h"
#include "ui/views/console/mixer_label_view.h"
#include "ui/views/console/mixer_audio_track_strip.h"
#include "ui/views/console/mixer_midi_track_strip.h"
#include "ui/views/console/mixer_output_strip.h"
#include "ui/views/console/mixer_track_strip.h"
#include "ui/views/console/mixer_view_frame.h"
#include "ui/views/console/popup_panner.h"
#include "ui/framework/controls/nw_sliders.h"
#include "audio/graph/surround_pan_mode.h"
#include "ui/views/midi/step_record_dlg.h"
#include "ui/views/console/mixer_inspector_frame.h"
#include "ui/views/console/mixer_inspector_view.h"
#include "ui/views/track/tv_header_view.h"
#include "ui/views/track/tv_mains_view.h"
#include "ui/views/track/mains_data_view.h"
#include "ui/views/track/tv_audio_bus_strip.h"
#include "ui/views/track/tv_gradient.h"
#include "ui/shell/automation_pass.h"
#include "interfaces/time_ruler.h"
#include "model/undo/automation_record.h"
#include "ui/commands/bus_commands.h"
#include "ui/views/track/tv_control.h"
#include "ui/views/track/tv_midi_track_strip.h"
#include "ui/views/track/tv_msr_buttons.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"
#include "interfaces/audio_transport_facade.h"
#include "model/seq/strip.h"
#include "model/clock/clock_services.h"
#include "model/time/xtime.h"
#include "ui/views/clips/base/mouse_tool.h"
#include "ui/views/clips/clips_tools.h"
#include "ui/views/clips/clips_view.h"
#include "audio/graph/vector/level_kernels.h"
#include "audio/graph/vu_meter.h"
#include "model/events/shape_event.h"
#include "model/seq/bus_routing.h"
#include "model/undo/undo_history.h"
#include "ui/commands/shape_cache.h"
#include "ui/shell/attributes/connection_attributes_ex.h"
#include "ui/framework/app/product_reg_key.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/clips/envelopes/envelope_names.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_frame_rows.h"
#include "ui/views/track/tv_frame_splitters.h"
#include "ui/views/track/tv_track_scale.h"
#include "ui/views/clips/envelopes/envelope_ctl.h"
#include "ui/views/time/x_time_ruler_view.h"
#include "ui/shell/app_view.h"
#include "ui/views/time/meter_key_view.h"
#include "ui/views/time/tempo_frame.h"
#include "ui/views/time/tempo_view.h"
#include "ui/views/time/time_ruler_view.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/undo/undo_history.h"

namespace {

namespace fs = std::filesystem;

constexpr char kChildFlag[] = "VEXIL_PROGRAM_WINDOW_CHILD";
// Driver models of the registry's "Core": the default (ALSA, which starts without a sound card
// too) and the JACK core.
constexpr std::uint32_t kCoreDefault = 2000;
constexpr std::uint32_t kCoreJack = 666;
// The wave model, whose outputs are the wave API's devices (each an output pair).
constexpr std::uint32_t kCoreWave = 32;

class QuietLog final : public shell::StartupLog {
public:
    void done(const char*, const std::string&) override {}
    void notYet(const char*) override {}
    void failed(const std::string& message) override { failures.push_back(message); }
    std::vector<std::string> failures;
};

using KeptMessages = vexil_test::KeptMessages;

// Per ordinary track, in id order, the notes as (tick, key).
using NoteList = std::vector<std::vector<std::pair<std::int64_t, int>>>;
NoteList NotesByTrack(CQuorvaneDoc& doc) {
    NoteList tracks;
    for (std::int32_t id : doc.GetSeq()->GetAllTrackIds()) {
        auto& notes = tracks.emplace_back();
        CTrack* track = doc.GetTrackById(id);
        const std::int32_t streams = track ? track->GetStreamCount() : 0;
        for (std::int32_t s = 0; s < streams; ++s) {
            CStream* stream = track->GetStreamAt(s);
            const std::int32_t events = stream ? stream->GetEventCount() : 0;
            for (std::int32_t e = 0; e < events; ++e) {
                std::int64_t at = 0;
                const CEvent* event = stream->GetEvent(e, &at);
                if (event && event->GetKind() == CEvent::NOTE) notes.emplace_back(at >> 16, event->GetKey());
            }
        }
    }
    return tracks;
}

class ProgramWindowChild : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        if (!std::getenv(kChildFlag)) GTEST_SKIP() << "runs as a child of ProgramWindow";
    }
    void TearDown() override {
        if (app_) {
            if (CFrameWnd* frame = app_->GetMainFrame()) frame->SendMessage(WM_CLOSE, 0, 0);
            Pump();
            app_->ExitInstance();
            app_.reset();
        }
        platform::audio::RemoveAddedLoopbackPairs();
        UiAppTest::TearDown();
    }

    // The program's start with its real parts; the driver model is written first, and so is
    // whether the start warns about missing MIDI ports (no port is chosen here, so a warning
    // would wait for an answer).
    void Start(std::uint32_t core, std::uint32_t warnAboutMidi = 0, std::uint32_t startupDialogs = 0) {
        // The splash picture ships beside the program and so beside this test: a plain start
        // would wait out its 2 s minimum. The configuration folder holds no picture, so these
        // starts show no splash (the splash window's own tests time it on the platform clock).
        shell::SetSplashFolder(home_.path());
        CQuorvaneAppParts parts = app::ProgramAppParts(log_, "test");
        parts.prompt = &messages_;
        app_ = std::make_unique<CQuorvaneApp>(log_, std::move(parts));
        CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).SetDWord(u"Core", core);
        vexil_test::WriteQuietStartSettings(warnAboutMidi, startupDialogs);
        ASSERT_TRUE(app_->InitApplication());
        ASSERT_TRUE(app_->InitInstance());
        Pump();
    }
    // View > Console, as the menu sends it: the project's console, sized to show its strips.
    template <class Doc>
    CMixerViewFrame* OpenConsole(CFrameWnd* frame, Doc* doc) {
        ::PostMessageW(frame->m_hWnd, WM_COMMAND, ID_VIEW_CONSOLE, 0);
        Pump();
        auto* console = dynamic_cast<CMixerViewFrame*>(GetMixerViewFactory()->GetOpenView(doc));
        if (console == nullptr) return nullptr;
        ::MoveWindow(console->GetHostWindow()->m_hWnd, 0, 0, 1000, 700, TRUE);
        Pump();
        return console;
    }
    // The program's loop, turned until nothing is queued.
    void Pump() {
        MSG msg;
        for (int turn = 0; turn < 50; ++turn) {
            QApplication::processEvents();
            bool any = false;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                any = true;
                if (msg.message == WM_QUIT) return;
                if (!app_->PreTranslateMessage(&msg)) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
            }
            if (!any) return;
        }
    }
    // A knob of a strip (its window's widget `w`) dragged 30 pixels down from its centre by the
    // mouse.
    void DragKnobDown(QWidget* w, CNWControl* knob) {
        const RECT r = knob->GetRect();
        const QPoint from((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        Pump();
        for (int d = 3; d <= 30; d += 9) {
            QTest::mouseMove(w, from + QPoint(0, d));
            Pump();
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, from + QPoint(0, 30));
        Pump();
    }
    fs::path WriteTune(const char* name) const {
        const smf_test::Bytes bytes = smf_test::File(
            1, 480,
            {smf_test::Track().Text(0, 0x03, "Tune").Msg(0, 0x90, {60, 100}).Msg(480, 0x80, {60, 0})
                 .Msg(0, 0x90, {67, 90}).Msg(960, 0x80, {67, 0}).End(),
             smf_test::Track().Text(0, 0x03, "Bass").Msg(0, 0x91, {36, 110}).Msg(1920, 0x81, {36, 0}).End()});
        const fs::path file = home_.path() / name;
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    // A tune written to the home folder and opened the way File > Open opens it.
    template <class Doc = CQuorvaneDoc>
    Doc* OpenTune(const char* name) {
        return dynamic_cast<Doc*>(
            app_->OpenDocumentFile(platform::text::fromUtf8(WriteTune(name).string()).c_str()));
    }
    // The project's track view frame, the last one opened on it.
    static CTrackViewFrame* TrackViewOf(CDocument* doc) {
        CTrackViewFrame* view = nullptr;
        for (CView* v : doc->GetViews())
            if (auto* tv = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame())) view = tv;
        return view;
    }
    static std::vector<CDocument*> Projects() { return GetProjectDocTemplate()->GetDocuments(); }
    static CQuorvaneDoc* ProjectAt(const fs::path& path) {
        const CString wanted(platform::text::fromUtf8(path.string()).c_str());
        for (CDocument* doc : Projects())
            if (doc->GetPathName() == wanted) return dynamic_cast<CQuorvaneDoc*>(doc);
        return nullptr;
    }

    // The program started with its project, whose real audio document writes into the folder
    // "project audio" of the test's home, and a new audio track at the project's end.
    struct AudioProject {
        CFrameWnd* frame = nullptr;
        CQuorvaneMFCDoc* doc = nullptr;
        CAudDocument* audio = nullptr;
        CTrack* track = nullptr;
        std::int32_t trackId = 0;
    };
    void StartWithAnAudioTrack(AudioProject* out, std::uint32_t core = kCoreDefault) {
        Start(core);
        out->frame = app_->GetMainFrame();
        ASSERT_NE(out->frame, nullptr);
        ASSERT_EQ(Projects().size(), 1u);
        out->doc = dynamic_cast<CQuorvaneMFCDoc*>(Projects().front());
        ASSERT_NE(out->doc, nullptr);
        out->audio = dynamic_cast<CAudDocument*>(out->doc->GetSeq()->GetAudioDocument());
        ASSERT_NE(out->audio, nullptr);
        fs::create_directories(home_.path() / "waves");
        fs::create_directories(home_.path() / "project audio");
        ASSERT_TRUE(out->audio->SetAudioFolder(platform::text::fromUtf8((home_.path() / "project audio").string()).c_str()));
        CQuorvaneMFCDoc* doc = out->doc;
        ASSERT_EQ(InsertAudioTrackAt(doc, doc->GetTrackCount(FALSE), FALSE, -1), S_OK);
        out->trackId = doc->GetTrackIdAt(doc->GetTrackCount(FALSE) - 1, FALSE);
        out->track = doc->GetTrackById(out->trackId);
        ASSERT_NE(out->track, nullptr);
    }

    // For a start on the wave model: the engine's outputs are the machine's loopback pair and
    // further pairs of these names, counted as profiled (the start measures none); every other
    // device is off, and so are the inputs.
    void UseLoopbackOutputs(const std::vector<std::u16string>& extra) {
        for (const std::u16string& name : extra) platform::audio::AddLoopbackPair(name);
        std::string ini = "[Wave]\nProfiledMME=1\nBitsPerSample=16\nDefaultSampleRate=44100\n[DriverMap.NT]\n";
        for (std::uint32_t i = 0; i < waveOutGetNumDevs(); ++i) {
            WAVEOUTCAPSW caps{};
            waveOutGetDevCapsW(i, &caps, sizeof caps);
            const std::u16string name(caps.szPname);
            if (name != u"Vexil Loopback" && std::find(extra.begin(), extra.end(), name) == extra.end())
                ini += "UseWaveOut" + std::to_string(i + 1) + "=0\n";
        }
        for (std::uint32_t i = 0; i < waveInGetNumDevs(); ++i) ini += "UseWaveIn" + std::to_string(i + 1) + "=0\n";
        const char* config = std::getenv("VEXIL_HOME");
        std::ofstream((config != nullptr ? fs::path(config) : home_.path()) / "AUD.INI") << ini;
    }

    vexil_test::ScopedRegistryFolder home_;
    QuietLog log_;
    KeptMessages messages_;
    std::unique_ptr<CQuorvaneApp> app_;
};

// The program's own file dialog: the name typed into its name box, then OK.
vexil_test::ModalStep ChooseInOpenDialog(const fs::path& file) {
    return [file] {
        // The dialog is the active window while its loop runs.
        const HWND dialog = GetActiveWindow();
        if (!dialog || !GetDlgItem(dialog, edt1)) return false;
        SetDlgItemTextW(dialog, edt1, platform::text::fromUtf8(file.string()).c_str());
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    };
}

TEST_F(ProgramWindowChild, OpensItsWindowTakesAMidiFileByKeyAndSavesItAsAProjectThatReopensEqual) {
    VEXIL_START_PRIVATE_JACK(jack, "window");
    // The user's script folder holds a start-up script, which the new project runs.
    const fs::path scripts = home_.path() / "scripts";
    fs::create_directories(scripts);
    std::ofstream(scripts / "AUTOEXEC.QEM", std::ios::binary) << "(do (= Thru 1920)\r\n (= From 960))\r\n";
    CAppRegKey(u"UserPaths", 1, kRegRootCurrentUser, FALSE)
        .SetString(u"QemFolder", platform::text::fromUtf8(scripts.string()).c_str());
    Start(kCoreDefault);
    CFrameWnd* frame = app_->GetMainFrame();
    ASSERT_NE(dynamic_cast<CMainFrame*>(frame), nullptr);
    EXPECT_TRUE(IsWindowVisible(frame->m_hWnd));
    EXPECT_TRUE(messages_.texts.empty())
        << "the audio layer came up: "
        << (messages_.texts.empty() ? std::string() : platform::text::toUtf8(messages_.texts[0]));
    EXPECT_TRUE(log_.failures.empty());
    ASSERT_EQ(Projects().size(), 1u) << "a plain start makes a new project";
    {
        auto* started = dynamic_cast<CQuorvaneDoc*>(Projects().front());
        ASSERT_NE(started, nullptr);
        ASSERT_NE(started->GetSelection(), nullptr);
        EXPECT_EQ(started->GetSelection()->GetFrom().GetTick(), 960) << "the start-up script ran";
        EXPECT_EQ(started->GetSelection()->GetThru().GetTick(), 1920);
    }
    EXPECT_TRUE(IsWindowVisible(Projects().front()->GetViews().front()->GetParentFrame()->m_hWnd));
    {
        // The new project opened in its track view, one per project, which Ctrl+N repeats.
        std::set<CTrackViewFrame*> trackViews;
        for (CView* v : Projects().front()->GetViews()) {
            if (auto* tv = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame())) trackViews.insert(tv);
        }
        EXPECT_EQ(trackViews.size(), 1u);
    }

    // A second start ends at the instance check and brings the minimised window back.
    frame->ShowWindow(SW_MINIMIZE);
    {
        CQuorvaneApp second(log_, CQuorvaneAppParts{});
        EXPECT_FALSE(second.InitApplication());
    }
    for (int i = 0; i < 100 && IsIconic(frame->m_hWnd); ++i) {
        Pump();
        QTest::qWait(10);
    }
    EXPECT_FALSE(IsIconic(frame->m_hWnd));

    // Ctrl+O in the main window, the file chosen in the open dialog.
    const fs::path tune = WriteTune("tune.mid");
    vexil_test::whenModal({ChooseInOpenDialog(tune)});
    ::SetFocus(frame->m_hWnd);
    vexil_test::typeKey(frame->m_hWnd, Qt::Key_O, Qt::ControlModifier);
    Pump();
    CQuorvaneDoc* opened = ProjectAt(tune);
    ASSERT_NE(opened, nullptr) << "the MIDI file opened as a project";
    // With a project window active the main window shows the project menu (Edit, Transport …).
    app_->OnIdle(0);
    HMENU shown = ::GetMenu(frame->m_hWnd);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(GetMenuItemCount(shown), 10);
    WCHAR title[32] = {};
    GetMenuStringW(shown, 3, title, 32, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(title), u"&Transport");
    EXPECT_EQ(shell::GetHardwareOwner(), static_cast<IProjectDocument*>(opened));
    EXPECT_EQ(app_->GetUserFolder(CQuorvaneApp::kWrkFolder).GetCurrentPath(),
              CString(platform::text::fromUtf8(home_.path().string()).c_str()));
    const NoteList notes = NotesByTrack(*opened);
    ASSERT_EQ(notes.size(), 2u);
    // The file's quarter (480 of its ticks) in the project's timebase.
    const std::int64_t quarter = opened->GetSeq()->GetTimebase();
    EXPECT_EQ(notes[0], (std::vector<std::pair<std::int64_t, int>>{{0, 60}, {quarter, 67}}));
    EXPECT_EQ(notes[1], (std::vector<std::pair<std::int64_t, int>>{{0, 36}}));

    // The edit commands' rows reach the program's documents: Select All selects both tracks.
    frame->SendMessage(WM_COMMAND, commands::kCmdSelectAll, 0);
    auto* selection = dynamic_cast<CTrkEvtSelection*>(opened->GetSelection());
    ASSERT_NE(selection, nullptr);
    const std::vector<std::int32_t> ids = opened->GetSeq()->GetAllTrackIds();
    EXPECT_EQ(selection->GetSelectedTracks(), std::set<std::int32_t>(ids.begin(), ids.end()));

    // Save As from the File menu's command, answered in the save dialog.
    const fs::path saved = home_.path() / "tune.qzp";
    // The program's Save As dialog: the path typed into its name box, then Enter.
    vexil_test::whenModal({file_dialogs_test::FdTypeName(QString::fromStdString(saved.string()), true)});
    frame->PostMessage(WM_COMMAND, ID_FILE_SAVE_AS, 0);
    Pump();
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(opened->GetPathName(), CString(platform::text::fromUtf8(saved.string()).c_str()));
    opened->OnCloseDocument();
    EXPECT_EQ(shell::GetHardwareOwner(), nullptr) << "a closed project gives up the hardware";

    CDocument* back = app_->OpenDocumentFile(platform::text::fromUtf8(saved.string()).c_str());
    auto* reopened = dynamic_cast<CQuorvaneDoc*>(back);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(NotesByTrack(*reopened), notes);
    EXPECT_EQ(shell::GetHardwareOwner(), static_cast<IProjectDocument*>(reopened));
}

TEST_F(ProgramWindowChild, AnAudioServerAtAnotherRateIsOneMessageAndTheProgramRunsWithMidi) {
    // The server runs at 48 kHz; the audio settings of a fresh folder ask for 44.1 kHz, which
    // the JACK core cannot have: the audio layer does not start.
    VEXIL_START_PRIVATE_JACK(jack, "rate");
    Start(kCoreJack);
    // The engine says it took the server's format (through the program's prompt, not a box
    // nobody waits for), then the audio layer's one message follows.
    ASSERT_EQ(messages_.texts.size(), 2u);
    EXPECT_NE(messages_.texts[0].find(u"48000"), std::u16string::npos) << platform::text::toUtf8(messages_.texts[0]);
    std::vector<std::u16string> audioMessages;
    for (UINT id = 17141; id <= 17144; ++id) audioMessages.push_back(*resources::strings().find(id));
    EXPECT_NE(std::find(audioMessages.begin(), audioMessages.end(), messages_.texts[1]), audioMessages.end())
        << platform::text::toUtf8(messages_.texts[1]);
    // MIDI only: the engine runs, the window is there with its new project.
    EXPECT_NE(GetSeqEngineState(), nullptr);
    ASSERT_NE(app_->GetMainFrame(), nullptr);
    EXPECT_TRUE(IsWindowVisible(app_->GetMainFrame()->m_hWnd));
    EXPECT_EQ(Projects().size(), 1u);
}


// Three-byte channel messages a port received, as (status, data, data).
using NoteMessages = std::vector<std::array<int, 3>>;
// The bytes a port received, cut into their messages (running status is not used by the engine).
std::vector<std::vector<std::uint8_t>> MidiMessagesOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::vector<std::uint8_t>> messages;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::uint8_t status = bytes[i];
        const int kind = status & 0xF0;
        std::size_t length = 1;
        if (kind == 0x80 || kind == 0x90 || kind == 0xA0 || kind == 0xB0 || kind == 0xE0) length = 3;
        else if (kind == 0xC0 || kind == 0xD0) length = 2;
        else if (status == 0xF0) while (i + length <= bytes.size() && bytes[i + length - 1] != 0xF7) ++length;
        length = std::min(length, bytes.size() - i);
        messages.emplace_back(bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + length));
        i += length;
    }
    return messages;
}
NoteMessages NoteMessagesOf(const std::vector<std::uint8_t>& bytes) {
    NoteMessages notes;
    for (const std::vector<std::uint8_t>& m : MidiMessagesOf(bytes)) {
        const int kind = m[0] & 0xF0;
        if ((kind == 0x80 || kind == 0x90) && m.size() == 3) {
            const bool off = kind == 0x80 || m[2] == 0;
            notes.push_back({(off ? 0x80 : 0x90) | (m[0] & 0x0F), m[1], off ? 0 : m[2]});
        }
    }
    return notes;
}
// The three-byte controller messages among the bytes, as (status, controller, value).
NoteMessages ControllerMessagesOf(const std::vector<std::uint8_t>& bytes) {
    NoteMessages controllers;
    for (const std::vector<std::uint8_t>& m : MidiMessagesOf(bytes))
        if ((m[0] & 0xF0) == 0xB0 && m.size() == 3) controllers.push_back({m[0], m[1], m[2]});
    return controllers;
}
// The values of the controller messages with this status byte and controller number.
std::vector<int> ControllerValuesOf(const std::vector<std::uint8_t>& bytes, std::uint8_t status, int controller) {
    std::vector<int> values;
    for (const std::vector<std::uint8_t>& m : MidiMessagesOf(bytes))
        if (m.size() == 3 && m[0] == status && m[1] == controller) values.push_back(m[2]);
    return values;
}

fs::path WriteOneNote(const fs::path& folder, const char* name, std::uint8_t key, std::int32_t ticks);

// Plays through the program: a JACK peer is the MIDI output the settings name, the program's
// idle work runs between turns of its loop as the framework's loop runs it.
class ProgramPlaysChild : public ProgramWindowChild {
protected:
    // Starts the program with MIDI output 0 on the peer's sink (the server must be up); with
    // `listen`, MIDI input 0 is the peer's out port, which the peer plays keys into. The JACK
    // core runs at the private server's rate.
    void StartOnPeer(bool listen = false, std::uint32_t core = kCoreDefault) {
        peer_ = std::make_unique<vexil_test::JackMidiPeer>();
        ASSERT_TRUE(peer_->Running());
        WritePrivateProfileStringW(u"MIDI Output Devices", u"0", peer_->PortName("sink").c_str(), u"ZRBSEQ.INI");
        WritePrivateProfileStringW(u"MIDI Output Devices", u"MaxOutPort", u"0", u"ZRBSEQ.INI");
        if (listen) {
            WritePrivateProfileStringW(u"MIDI Input Devices", u"0", peer_->PortName("out").c_str(), u"ZRBSEQ.INI");
            WritePrivateProfileStringW(u"MIDI Input Devices", u"MaxInPort", u"0", u"ZRBSEQ.INI");
        }
        if (core == kCoreJack)
            WritePrivateProfileStringW(u"Wave", u"DefaultSampleRate", u"48000", u"AUD.INI");
        platform::registry::reloadFromConfigFolder();
        platform::midi::RefreshDevices();
        ASSERT_NO_FATAL_FAILURE(Start(core));
        xrunsAtStart_ = peer_->Xruns();
    }
    void TearDown() override {
        if (app_ && app_->m_bPlaying)
            if (CFrameWnd* frame = app_->GetMainFrame()) frame->SendMessage(WM_COMMAND, ID_TRANSPORT_STOP, 0);
        ProgramWindowChild::TearDown();
        peer_.reset();
    }
    // One turn of the program's loop: the queue, then the idle work.
    void Turn() {
        Pump();
        app_->OnIdle(0);
        app_->OnIdle(1);
        Pump();
    }
    // Turns the loop until the condition holds (at most 20 s).
    template <class Condition>
    bool TurnUntil(Condition done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            Turn();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // The note messages the peer heard, once there are at least n (at most 20 s).
    NoteMessages WaitForNotes(std::size_t n) {
        NoteMessages notes;
        TurnUntil([&] {
            notes = NoteMessagesOf(peer_->WaitForSink(0));
            return notes.size() >= n;
        });
        return notes;
    }
    bool MissedACycle() const { return peer_->Xruns() > xrunsAtStart_; }
    // The project loops over its first `ticks` whole ticks, the range turned on by the range
    // toggle as its button sends it.
    void LoopTheStart(CSeq* seq, std::int32_t ticks) {
        CSeqShuttleProps range = seq->GetShuttleProps();
        range.from = 0;
        range.thru = static_cast<std::int64_t>(ticks) << 16;
        range.flag1 = FALSE;
        range.flag3 = FALSE;
        seq->SetShuttleProps(range);
        app_->GetMainFrame()->SendMessage(WM_COMMAND, ID_RANGE_TOGGLE, 0);
        Turn();
        ASSERT_TRUE(seq->GetShuttleProps().flag1 && seq->GetShuttleProps().flag3) << "the range toggle turned looping on";
    }
    // A click on a button of the transport bar, shown first.
    void ClickTransport(UINT command) {
        auto* main = dynamic_cast<CMainFrame*>(app_->GetMainFrame());
        ASSERT_NE(main, nullptr);
        if (!main->GetTransportBar() || !::IsWindowVisible(main->GetTransportBar()->m_hWnd)) {
            main->SendMessage(WM_COMMAND, shell::kTransportBarToggle, 0);
            Turn();
        }
        ASSERT_NE(main->GetTransportBar(), nullptr);
        CBmpBtn* button = main->GetTransportBar()->GetButton(command);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsWindowEnabled()) << command;
        QTest::mouseClick(platform::ui::qt::widgetOf(button->m_hWnd), Qt::LeftButton, {}, QPoint(5, 5));
        Turn();
    }
    // A new bus of the project made by the Insert menu's command, its lane beside its strip in
    // the track view's bus pane, and its strip's volume armed for automation (disarmed when the
    // test ends).
    struct ArmedBusLane {
        CTrackViewFrame* view = nullptr;
        CMainsDataView* lanes = nullptr;
        CTVAudioBusStrip* strip = nullptr;
        CTVVolumeControl* fader = nullptr;
        platform::com::ComPtr<IParamConnectionGroup> group;
        int lowY = 0;  // low in the bus's lane, below where any node of an envelope can be drawn
        ~ArmedBusLane() {
            if (group) group->EnableRecord(0);
        }
    };
    void ArmANewBusLane(CQuorvaneDoc* doc, ArmedBusLane* out) {
        app_->GetMainFrame()->SendMessage(WM_COMMAND, commands::kCmdInsertAudioBus, 0);
        Turn();
        out->view = TrackViewOf(doc);
        ASSERT_NE(out->view, nullptr);
        out->view->ShowInspector(FALSE);
        CWnd* toggle = out->view->GetControl(ID_TV_BUS_PANE);
        ASSERT_NE(toggle, nullptr);
        if (!out->view->IsBusPaneShown()) {
            QWidget* button = platform::ui::qt::widgetOf(toggle->m_hWnd);
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            Turn();
        }
        ASSERT_TRUE(out->view->IsBusPaneShown());
        out->lanes = dynamic_cast<CMainsDataView*>(out->view->GetInnerPane(3, 1));
        ASSERT_NE(out->lanes, nullptr) << "the bus lanes stand beside the bus strips";
        CMainsView* buses = out->view->GetMainsView();
        ASSERT_NE(buses, nullptr);
        ASSERT_FALSE(buses->GetStrips().empty());
        out->strip = dynamic_cast<CTVAudioBusStrip*>(buses->GetStrips().front());
        ASSERT_NE(out->strip, nullptr);
        out->fader = out->strip->GetVolume();
        ASSERT_NE(out->fader, nullptr);
        ASSERT_NE(out->fader->GetParamConnection(), nullptr);
        ASSERT_EQ(out->fader->GetParamConnection()->GetConnectionGroup(out->group.GetAddressOf()), S_OK);
        ASSERT_EQ(out->group->EnableRecord(1), S_OK) << "the bus volume armed for automation";
        Turn();
        RECT client{};
        ::GetClientRect(out->lanes->m_hWnd, &client);
        ASSERT_GT(client.right, 100);
        const RECT band = out->lanes->GetRowRect(0, -1);
        ASSERT_GT(band.bottom - band.top, 8);
        out->lowY = band.bottom - 3;
    }
    // The colours of one row of pixels of a window (y in its client area), repainted first.
    static std::vector<COLORREF> PaintedRow(CWnd* window, int y) {
        window->Invalidate(FALSE);
        window->UpdateWindow();
        RECT client{};
        ::GetClientRect(window->m_hWnd, &client);
        std::vector<COLORREF> pixels;
        HDC dc = ::GetDC(window->m_hWnd);
        for (int x = 0; x < client.right; ++x) pixels.push_back(::GetPixel(dc, x, y));
        ::ReleaseDC(window->m_hWnd, dc);
        return pixels;
    }
    // Opens a MIDI file of one note lasting `ticks` as a project whose one track listens to the
    // peer's keyboard on input 0 and is the current track; armed when asked.
    void OpenTrackOnThePeersKeyboard(const char* name, std::int32_t ticks, bool arm, CQuorvaneDoc** doc,
                                     CTrack** track) {
        const fs::path file = WriteOneNote(home_.path(), name, 48, ticks);
        *doc = dynamic_cast<CQuorvaneDoc*>(app_->OpenDocumentFile(platform::text::fromUtf8(file.string()).c_str()));
        ASSERT_NE(*doc, nullptr);
        Turn();
        const std::vector<std::int32_t> ids = (*doc)->GetSeq()->GetAllTrackIds();
        ASSERT_EQ(ids.size(), 1u);
        *track = (*doc)->GetTrackById(ids[0]);
        ASSERT_NE(*track, nullptr);
        (*track)->GetStrip().input = 0;
        (*track)->GetStrip().inputFilter.EnableAllInputs();
        if (arm)
            (*track)->SetRecordArm(TRUE);
        (*doc)->SetCurrentTrack(ids[0], FALSE);
    }
    CBmpBtn* PlayButton() {
        CTransportBar* bar = dynamic_cast<CMainFrame*>(app_->GetMainFrame())->GetTransportBar();
        return bar ? bar->GetButton(ID_TRANSPORT_PLAY) : nullptr;
    }
    // A pixel of the Play button's face, inside its edge and away from its picture.
    COLORREF PlayFace() {
        PlayButton()->UpdateWindow();
        return platform::ui::clientPixel(PlayButton()->m_hWnd, 2, 2);
    }

    std::unique_ptr<vexil_test::JackMidiPeer> peer_;
    int xrunsAtStart_ = 0;
};

TEST_F(ProgramPlaysChild, PlayFromTheTransportBarReachesAJackPeerInOrderAndStopSendsTheNoteOffs) {
    // Periods of 1024 frames leave a sanitizer build room to answer each cycle.
    VEXIL_START_PRIVATE_JACK(jack, "play", 1024, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer());
    // Three notes of an eighth on channel 1, a quarter apart (120 beats per minute: 1.25 s).
    const smf_test::Bytes bytes = smf_test::File(
        1, 480,
        {smf_test::Track().Msg(0, 0x90, {60, 100}).Msg(240, 0x80, {60, 0}).Msg(240, 0x90, {64, 90})
             .Msg(240, 0x80, {64, 0}).Msg(240, 0x90, {67, 80}).Msg(240, 0x80, {67, 0}).End()});
    const fs::path file = home_.path() / "three.mid";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    ASSERT_NE(app_->OpenDocumentFile(platform::text::fromUtf8(file.string()).c_str()), nullptr);
    Turn();
    ASSERT_NE(PlayButton(), nullptr) << "the program's main frame has a transport bar";
    // A fresh configuration keeps the bar hidden: the View menu's command shows it.
    app_->GetMainFrame()->SendMessage(WM_COMMAND, shell::kTransportBarToggle, 0);
    Turn();
    ASSERT_TRUE(PlayButton()->IsWindowVisible());
    ASSERT_TRUE(PlayButton()->IsWindowEnabled()) << "Play is enabled with a project open";
    const COLORREF released = PlayFace();

    // A click on Play: the notes reach the peer in order, the button is drawn pressed while
    // they play, and the end of the project clears the playing flag through the idle work.
    QTest::mouseClick(platform::ui::qt::widgetOf(PlayButton()->m_hWnd), Qt::LeftButton, {}, QPoint(5, 5));
    Turn();
    ASSERT_TRUE(app_->m_bPlaying) << "the click did not start the transport";
    EXPECT_TRUE(PlayButton()->GetCheck());
    EXPECT_NE(PlayFace(), released) << "Play is drawn pressed while playing";
    const NoteMessages played = WaitForNotes(6);
    EXPECT_TRUE(TurnUntil([&] { return !app_->m_bPlaying; })) << "the end of the project left the flag set";
    Turn();
    EXPECT_FALSE(PlayButton()->GetCheck());
    EXPECT_EQ(PlayFace(), released);
    if (!MissedACycle()) {
        EXPECT_EQ(played, (NoteMessages{{0x90, 60, 100}, {0x80, 60, 0}, {0x90, 64, 90},
                                        {0x80, 64, 0}, {0x90, 67, 80}, {0x80, 67, 0}}));
    }

    // Space (play/stop through the frame's key table) plays again from the start; closing the
    // main window while it plays only beeps; Stop ends the sounding note.
    ::SetFocus(app_->GetMainFrame()->m_hWnd);
    vexil_test::typeKey(app_->GetMainFrame()->m_hWnd, Qt::Key_Space);
    Turn();
    ASSERT_TRUE(app_->m_bPlaying) << "Space did not start the transport";
    const NoteMessages again = WaitForNotes(7);
    ASSERT_GE(again.size(), 7u);
    EXPECT_EQ(again[6], (std::array<int, 3>{0x90, 60, 100})) << "the second play starts from the beginning";

    const unsigned beeps = platform::ui::beepCount();
    app_->GetMainFrame()->SendMessage(WM_CLOSE, 0, 0);
    Turn();
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    ASSERT_NE(app_->GetMainFrame(), nullptr);
    EXPECT_TRUE(IsWindowVisible(app_->GetMainFrame()->m_hWnd)) << "closing while playing keeps the window";
    EXPECT_TRUE(app_->m_bPlaying);

    CTransportBar* bar = dynamic_cast<CMainFrame*>(app_->GetMainFrame())->GetTransportBar();
    QTest::mouseClick(platform::ui::qt::widgetOf(bar->GetButton(ID_TRANSPORT_STOP)->m_hWnd), Qt::LeftButton, {},
                      QPoint(5, 5));
    Turn();
    EXPECT_FALSE(app_->m_bPlaying);
    const NoteMessages stopped = WaitForNotes(8);
    ASSERT_GE(stopped.size(), 8u);
    if (!MissedACycle()) {
        EXPECT_EQ(stopped[7], (std::array<int, 3>{0x80, 60, 0})) << "Stop sends the note-off";
    }
}

// The transport's starts and stops reach the project's track view, whose track pane passes
// them on to its clips pane: a click on Play, the end of the project, Space and a click on Stop.
TEST_F(ProgramPlaysChild, TheTrackViewsClipsPaneFollowsTheTransportsStartsAndStops) {
    VEXIL_START_PRIVATE_JACK(jack, "tvplay", 1024, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer());
    const smf_test::Bytes bytes =
        smf_test::File(1, 480, {smf_test::Track().Msg(0, 0x90, {60, 100}).Msg(240, 0x80, {60, 0}).End()});
    const fs::path file = home_.path() / "short.mid";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    CDocument* doc = app_->OpenDocumentFile(platform::text::fromUtf8(file.string()).c_str());
    ASSERT_NE(doc, nullptr);
    Turn();
    CTrackViewFrame* view = TrackViewOf(doc);
    ASSERT_NE(view, nullptr);
    auto* clips = dynamic_cast<CClipsView*>(view->GetClipsView());
    ASSERT_NE(clips, nullptr) << "the clips pane is registered by its class name";
    EXPECT_FALSE(clips->HasTransportStarted());
    app_->GetMainFrame()->SendMessage(WM_COMMAND, shell::kTransportBarToggle, 0);
    Turn();
    ASSERT_TRUE(PlayButton()->IsWindowVisible());

    QTest::mouseClick(platform::ui::qt::widgetOf(PlayButton()->m_hWnd), Qt::LeftButton, {}, QPoint(5, 5));
    Turn();
    ASSERT_TRUE(app_->m_bPlaying) << "the click did not start the transport";
    EXPECT_TRUE(clips->HasTransportStarted()) << "Play reached the clips pane";
    ASSERT_TRUE(TurnUntil([&] { return !app_->m_bPlaying; })) << "the end of the project left the flag set";
    EXPECT_FALSE(clips->HasTransportStarted()) << "the end of the project reached the clips pane";

    ::SetFocus(app_->GetMainFrame()->m_hWnd);
    vexil_test::typeKey(app_->GetMainFrame()->m_hWnd, Qt::Key_Space);
    Turn();
    ASSERT_TRUE(app_->m_bPlaying) << "Space did not start the transport";
    EXPECT_TRUE(clips->HasTransportStarted());
    CTransportBar* bar = dynamic_cast<CMainFrame*>(app_->GetMainFrame())->GetTransportBar();
    QTest::mouseClick(platform::ui::qt::widgetOf(bar->GetButton(ID_TRANSPORT_STOP)->m_hWnd), Qt::LeftButton, {},
                      QPoint(5, 5));
    Turn();
    EXPECT_FALSE(app_->m_bPlaying);
    EXPECT_FALSE(clips->HasTransportStarted()) << "Stop reached the clips pane";
    doc->SetModifiedFlag(FALSE);
}

// A MIDI file of one note of `key` on channel 1 lasting `ticks` (480 a quarter, 120 beats per
// minute).
// A click on the list window's toolbar button of the command.
void ClickListButton(UINT command) {
    auto* frame = dynamic_cast<CPlayListViewFrame*>(g_pPlayListView->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    CToolBar& bar = frame->GetToolBar();
    const int index = bar.CommandToIndex(command);
    ASSERT_GE(index, 0);
    RECT r{};
    bar.GetItemRect(index, &r);
    QTest::mouseClick(platform::ui::qt::widgetOf(bar.m_hWnd), Qt::LeftButton, {},
                      QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

fs::path WriteOneNote(const fs::path& folder, const char* name, std::uint8_t key, std::int32_t ticks) {
    const smf_test::Bytes bytes = smf_test::File(
        1, 480, {smf_test::Track().Msg(0, 0x90, {key, 100}).Msg(ticks, 0x80, {key, 0}).End()});
    const fs::path file = folder / name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return file;
}

// A play list of three short MIDI files played by the running engine: Play in the list's window
// plays the entries in turn to the JACK peer, each to its end, and closes each finished project;
// Next while an entry plays stops it (its note ends) and plays the next.
TEST_F(ProgramPlaysChild, APlayListPlaysItsProjectsInTurnAndNextSkipsTheOnePlaying) {
    VEXIL_START_PRIVATE_JACK(jack, "list", 1024, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer());
    const fs::path a = WriteOneNote(home_.path(), "a.mid", 60, 240);
    const fs::path b = WriteOneNote(home_.path(), "b.mid", 62, 240);
    const fs::path c = WriteOneNote(home_.path(), "c.mid", 64, 240);
    const fs::path list = home_.path() / "set.qpl";
    std::ofstream(list) << a.string() << "\n" << b.string() << "\n" << c.string() << "\n";
    ASSERT_NE(app_->OpenDocumentFile(platform::text::fromUtf8(list.string()).c_str()), nullptr);
    Turn();
    ASSERT_NE(g_pPlayListView, nullptr);

    // Play on the list window's toolbar.
    ASSERT_NO_FATAL_FAILURE(ClickListButton(ID_TRANSPORT_PLAY));
    Turn();
    const NoteMessages played = WaitForNotes(6);
    EXPECT_TRUE(TurnUntil([&] { return !app_->m_bPlaying && !ProjectAt(a) && !ProjectAt(b); }))
        << "the list did not play through and close the finished projects";
    for (int i = 0; i < 20; ++i) Turn();
    if (!MissedACycle()) {
        EXPECT_EQ(played, (NoteMessages{{0x90, 60, 100}, {0x80, 60, 0}, {0x90, 62, 100},
                                        {0x80, 62, 0}, {0x90, 64, 100}, {0x80, 64, 0}}));
    }
    EXPECT_EQ(NoteMessagesOf(peer_->WaitForSink(0)).size(), 6u) << "loop off: the list ends after the last";
    EXPECT_FALSE(app_->m_bPlaying);
    EXPECT_EQ(ProjectAt(a), nullptr);
    EXPECT_EQ(ProjectAt(b), nullptr);
    // Only the start of a next entry closes the one before it: the last entry's project stays.
    EXPECT_NE(ProjectAt(c), nullptr) << "the last entry's project stays open once the list has ended";

    // A second list whose first entry holds its note for 8 s: Next while it sounds stops it and
    // plays the next entry.
    for (CDocument* doc : GetPlayListDocTemplate()->GetDocuments()) doc->OnCloseDocument();
    Turn();
    const fs::path hold = WriteOneNote(home_.path(), "hold.mid", 48, 480 * 16);
    const fs::path skip = home_.path() / "skip.qpl";
    std::ofstream(skip) << hold.string() << "\n" << b.string() << "\n";
    ASSERT_NE(app_->OpenDocumentFile(platform::text::fromUtf8(skip.string()).c_str()), nullptr);
    Turn();
    ASSERT_NE(g_pPlayListView, nullptr);
    ASSERT_NO_FATAL_FAILURE(ClickListButton(ID_TRANSPORT_PLAY));
    Turn();
    NoteMessages heard = WaitForNotes(7);
    ASSERT_GE(heard.size(), 7u);
    EXPECT_EQ(heard[6], (std::array<int, 3>{0x90, 48, 100}));
    ASSERT_NO_FATAL_FAILURE(ClickListButton(ID_PLAYLIST_NEXT));
    Turn();
    heard = WaitForNotes(10);
    EXPECT_TRUE(TurnUntil([&] { return !app_->m_bPlaying && !ProjectAt(hold); }));
    if (!MissedACycle()) {
        ASSERT_GE(heard.size(), 10u);
        EXPECT_EQ(heard[7], (std::array<int, 3>{0x80, 48, 0})) << "Next ends the held note";
        EXPECT_EQ(heard[8], (std::array<int, 3>{0x90, 62, 100})) << "and the next entry plays";
        EXPECT_EQ(heard[9], (std::array<int, 3>{0x80, 62, 0}));
    }
}

// What the list showed at each of its confirmation boxes, which it answers with OK.
struct ListBox {
    bool cancel;                // the box offers Cancel
    bool playing;               // the transport's flag
    std::size_t notes;          // note messages the peer had heard
    bool firstOpen;             // the first entry's project is open
};

// A list whose two entries each wait for a confirmation, on the running engine: the start of the
// list asks before anything sounds (OK only, the transport not yet started); while the first entry plays, the second is opened
// behind it; after the first has played to its end the transport stops and the list asks again,
// now with OK and Cancel; then the second plays and the first, finished, is closed.
TEST_F(ProgramPlaysChild, APlayListAsksBeforeEachEntryAtTheStartAndAfterEachEnd) {
    VEXIL_START_PRIVATE_JACK(jack, "asks", 1024, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer());
    // The first note lasts 2 s, long enough to look at the list while it sounds.
    const fs::path a = WriteOneNote(home_.path(), "first.mid", 60, 480 * 4);
    const fs::path b = WriteOneNote(home_.path(), "second.mid", 62, 240);
    const fs::path list = home_.path() / "asks.qpl";
    std::ofstream(list) << a.string() << " -1\n" << b.string() << " -1\n";
    ASSERT_NE(app_->OpenDocumentFile(platform::text::fromUtf8(list.string()).c_str()), nullptr);
    Turn();
    ASSERT_NE(g_pPlayListView, nullptr);

    std::vector<ListBox> boxes;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box || !box->button(QMessageBox::Ok))
            return;
        // The box may come up before the JACK cycle that carries the transport's last messages
        // has reached the peer: once the list has played an entry, give its note-off time to
        // arrive (bounded) rather than reading the peer mid-delivery.
        std::size_t notes = NoteMessagesOf(peer_->WaitForSink(0)).size();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!boxes.empty() && notes < 2 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            notes = NoteMessagesOf(peer_->WaitForSink(0)).size();
        }
        boxes.push_back({box->button(QMessageBox::Cancel) != nullptr, app_->m_bPlaying != 0, notes,
                         ProjectAt(a) != nullptr});
        box->button(QMessageBox::Ok)->click();
    });
    watch.start(10);
    ASSERT_NO_FATAL_FAILURE(ClickListButton(ID_TRANSPORT_PLAY));
    Turn();
    // While the first note sounds the second entry is open already.
    const NoteMessages sounding = WaitForNotes(1);
    ASSERT_EQ(sounding.size(), 1u);
    EXPECT_NE(ProjectAt(b), nullptr) << "the next entry is preloaded once playback has started";
    EXPECT_TRUE(app_->m_bPlaying);
    const NoteMessages played = WaitForNotes(4);
    EXPECT_TRUE(TurnUntil([&] { return !app_->m_bPlaying && !ProjectAt(a); }));
    watch.stop();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_FALSE(boxes[0].cancel) << "at the start: OK only";
    EXPECT_FALSE(boxes[0].playing);
    EXPECT_EQ(boxes[0].notes, 0u) << "the list asks before the first entry sounds";
    EXPECT_TRUE(boxes[1].cancel) << "after an entry: OK and Cancel";
    EXPECT_FALSE(boxes[1].playing) << "the transport has stopped at the end of the first entry";
    EXPECT_EQ(boxes[1].notes, 2u) << "the first entry played to its end";
    EXPECT_TRUE(boxes[1].firstOpen) << "the finished entry closes only once the next one plays";
    if (!MissedACycle()) {
        EXPECT_EQ(played, (NoteMessages{{0x90, 60, 100}, {0x80, 60, 0}, {0x90, 62, 100}, {0x80, 62, 0}}));
    }
    EXPECT_EQ(ProjectAt(a), nullptr) << "the finished first entry is closed";
    EXPECT_NE(ProjectAt(b), nullptr);
}

// Loop on, clicked on the list window's toolbar: after its last entry the list plays its first
// again. The last entry holds its note, so Next moves on to the wrap; the second time round the
// first entry is preloaded behind the last, and Loop clicked off then closes it: the list ends
// after the last entry's note.
TEST_F(ProgramPlaysChild, ALoopedPlayListWrapsAndTurningLoopOffAfterTheWrapEndsItAfterTheLast) {
    VEXIL_START_PRIVATE_JACK(jack, "loop", 1024, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer());
    const fs::path a = WriteOneNote(home_.path(), "a.mid", 60, 240);
    const fs::path b = WriteOneNote(home_.path(), "b.mid", 62, 240);
    // 4 s of one note.
    const fs::path c = WriteOneNote(home_.path(), "c.mid", 64, 480 * 8);
    const fs::path list = home_.path() / "loop.qpl";
    std::ofstream(list) << a.string() << "\n" << b.string() << "\n" << c.string() << "\n";
    ASSERT_NE(app_->OpenDocumentFile(platform::text::fromUtf8(list.string()).c_str()), nullptr);
    Turn();
    ASSERT_NE(g_pPlayListView, nullptr);
    CPlayListDoc* doc = g_pPlayListView->GetPlayList();
    ASSERT_NE(doc, nullptr);
    ASSERT_NO_FATAL_FAILURE(ClickListButton(ID_PLAYLIST_LOOP));
    Turn();
    ASSERT_TRUE(doc->IsLoop());

    ASSERT_NO_FATAL_FAILURE(ClickListButton(ID_TRANSPORT_PLAY));
    Turn();
    NoteMessages heard = WaitForNotes(5);
    ASSERT_GE(heard.size(), 5u);
    EXPECT_EQ(heard[4], (std::array<int, 3>{0x90, 64, 100})) << "the last entry sounds";
    EXPECT_NE(ProjectAt(a), nullptr) << "with loop on the first entry is preloaded behind the last";
    ASSERT_NO_FATAL_FAILURE(ClickListButton(ID_PLAYLIST_NEXT));
    Turn();
    // The wrap: the first and second entries again, then the last holds its note once more.
    heard = WaitForNotes(10);
    ASSERT_GE(heard.size(), 10u);
    ASSERT_TRUE(TurnUntil([&] { return doc->m_playing == 2 && doc->m_current == 0 && ProjectAt(a); }))
        << "the first entry is preloaded again while the last plays";
    EXPECT_TRUE(app_->m_bPlaying);
    ASSERT_NO_FATAL_FAILURE(ClickListButton(ID_PLAYLIST_LOOP));
    Turn();
    EXPECT_FALSE(doc->IsLoop());
    EXPECT_EQ(ProjectAt(a), nullptr) << "loop off after the wrap closes the preloaded first entry";
    EXPECT_EQ(doc->m_current, 3);
    EXPECT_TRUE(app_->m_bPlaying) << "the last entry plays on";
    EXPECT_TRUE(TurnUntil([&] { return !app_->m_bPlaying; })) << "the list ends after the last entry";
    for (int i = 0; i < 20; ++i) Turn();
    const NoteMessages all = NoteMessagesOf(peer_->WaitForSink(0));
    if (!MissedACycle()) {
        EXPECT_EQ(all, (NoteMessages{{0x90, 60, 100}, {0x80, 60, 0}, {0x90, 62, 100}, {0x80, 62, 0},
                                     {0x90, 64, 100}, {0x80, 64, 0}, {0x90, 60, 100}, {0x80, 60, 0},
                                     {0x90, 62, 100}, {0x80, 62, 0}, {0x90, 64, 100}, {0x80, 64, 0}}));
    }
    EXPECT_EQ(ProjectAt(a), nullptr) << "nothing opened the first entry again";
}

// A tempo edit while the project plays: the tempo window's line tool draws 60.00 BPM from tick 0
// over a tune of notes a quarter apart at 120 BPM; the transport pauses around the edit and
// plays on, the now time advancing at half its rate and the notes still reaching the peer;
// undone and redone while playing, the rate follows each map.
TEST_F(ProgramPlaysChild, ATempoLineDrawnWhilePlayingHalvesTheRateTheProjectPlaysOnAt) {
    VEXIL_START_PRIVATE_JACK(jack, "tempo", 1024, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer());
    // Sixty-four notes of an eighth, a quarter apart: 32 s at 120 BPM, long enough to outlast
    // the test at either tempo.
    smf_test::Track tune;
    for (int i = 0; i < 64; ++i) tune.Msg(i == 0 ? 0 : 240, 0x90, {60, 100}).Msg(240, 0x80, {60, 0});
    const smf_test::Bytes bytes = smf_test::File(1, 480, {tune.End()});
    const fs::path file = home_.path() / "quarters.mid";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    auto* doc = dynamic_cast<CQuorvaneDoc*>(app_->OpenDocumentFile(platform::text::fromUtf8(file.string()).c_str()));
    ASSERT_NE(doc, nullptr);
    Turn();
    CTempoMap* map = doc->GetSeq()->GetTempoMap();
    auto entries = [&] {
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (int i = 0; i < map->GetEntryCount(); ++i) out.emplace_back(map->GetEntry(i)->tempo, map->GetEntry(i)->tick);
        return out;
    };
    using Entries = std::vector<std::pair<std::int32_t, std::int32_t>>;
    ASSERT_EQ(entries(), (Entries{{12000, 0}}));

    // The tempo window, its graph 10000 on row 0 at 20 units a pixel: row 200 is 60.00 BPM.
    CFrameWnd* frame = app_->GetMainFrame();
    ::PostMessageW(frame->m_hWnd, WM_COMMAND, ID_VIEW_TEMPO, 0);
    Turn();
    CTempoViewFrame* tempo = nullptr;
    for (CView* v : doc->GetViews())
        if (auto* f = dynamic_cast<CTempoViewFrame*>(v->GetParentFrame())) tempo = f;
    ASSERT_NE(tempo, nullptr) << "View > Tempo opens the project's tempo window";
    ::MoveWindow(tempo->GetHostWindow()->m_hWnd, 0, 0, 900, 600, TRUE);
    Turn();
    CTempoView* view = tempo->GetTempoView();
    ASSERT_NE(view, nullptr);
    view->tempoPerPixel = 20;
    view->topTempo = 10000;
    view->AfterVerticalChange();
    view->GetRuler()->SetZoomPx(10, false);
    view->GetRuler()->ApplyOrigin(0);
    view->GetRuler()->SetSnapOn(FALSE);
    ::PostMessageW(tempo->GetHostWindow()->m_hWnd, WM_COMMAND, ID_TEMPO_TOOL_LINE, 0);
    Turn();

    // Whole ticks the now time advances in a second of the clock, while the project plays.
    auto ticksPerSecond = [&] {
        const auto from = std::chrono::steady_clock::now();
        const std::int64_t start = doc->GetSeq()->GetNowWholeTicks();
        TurnUntil([&] { return std::chrono::steady_clock::now() - from >= std::chrono::seconds(1); });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        return static_cast<double>(doc->GetSeq()->GetNowWholeTicks() - start) / seconds;
    };
    ::SetFocus(frame->m_hWnd);
    vexil_test::typeKey(frame->m_hWnd, Qt::Key_Space);
    Turn();
    ASSERT_TRUE(app_->m_bPlaying) << "Space did not start the transport";
    ASSERT_GE(WaitForNotes(2).size(), 2u);
    const double before = ticksPerSecond();
    ASSERT_GT(before, 0.0) << "the now time does not advance while playing";
    // The views hear the engine's position as it plays: the graph's now line has moved on.
    EXPECT_GT(view->nowTick, static_cast<std::int32_t>(before / 2)) << "the now line stays where playback started";
    EXPECT_LE(view->nowTick, doc->GetSeq()->GetNowWholeTicks());

    const int undo = doc->GetUndoHistory()->GetCount();
    QWidget* graph = platform::ui::qt::widgetOf(view->m_hWnd);
    QTest::mousePress(graph, Qt::LeftButton, {}, QPoint(0, 200));
    Turn();
    for (int x = 10; x <= 60; x += 10) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 200), graph->mapToGlobal(QPointF(x, 200)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(graph, &move);
        Turn();
    }
    QTest::mouseRelease(graph, Qt::LeftButton, {}, QPoint(60, 200));
    Turn();
    ASSERT_EQ(entries(), (Entries{{6000, 0}})) << "a flat line writes its start only";
    EXPECT_EQ(doc->GetUndoHistory()->GetCount(), undo + 1) << "one undo step";

    // The project plays on: the flag, the engine, the notes and the now time at the new rate.
    auto playsOnAt = [&](double expected, const char* after) {
        EXPECT_TRUE(app_->m_bPlaying) << after;
        EXPECT_TRUE(GetSeqEngineState()->IsPlaying()) << after;
        const std::size_t heard = NoteMessagesOf(peer_->WaitForSink(0)).size();
        const int xruns = peer_->Xruns();
        const double rate = ticksPerSecond();
        // A server that missed a cycle while the clock was read has fallen behind real time,
        // so the rate says nothing about the tempo then.
        if (peer_->Xruns() == xruns) {
            EXPECT_GT(rate, expected * 0.8) << after;
            EXPECT_LT(rate, expected * 1.2) << after;
        }
        EXPECT_GT(WaitForNotes(heard + 2).size(), heard) << after << ": no note reached the peer";
    };
    playsOnAt(before / 2, "the line drawn");
    frame->SendMessage(WM_COMMAND, commands::kCmdUndo, 0);
    Turn();
    EXPECT_EQ(entries(), (Entries{{12000, 0}}));
    playsOnAt(before, "undone");
    frame->SendMessage(WM_COMMAND, commands::kCmdRedo, 0);
    Turn();
    EXPECT_EQ(entries(), (Entries{{6000, 0}}));
    playsOnAt(before / 2, "redone");
    frame->SendMessage(WM_COMMAND, ID_TRANSPORT_STOP, 0);
    Turn();
    EXPECT_FALSE(app_->m_bPlaying);
    doc->SetModifiedFlag(FALSE);
}

// A tune of held notes in the program with its score open: Space starts the transport and the
// staff view hears it, lighting the note that sounds in the playing colour; Space again stops it
// and the note goes dark.
TEST_F(ProgramPlaysChild, TheStaffViewLightsTheSoundingNoteWhileTheTransportPlaysAndPutsItOutAtStop) {
    VEXIL_START_PRIVATE_JACK(jack, "staff-play", 1024, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer());
    // Eight notes of two measures back to back (4 s each at 120 BPM): one always sounds while it
    // plays.
    smf_test::Track tune;
    for (int i = 0; i < 8; ++i) tune.Msg(0, 0x90, {72, 100}).Msg(3840, 0x80, {72, 0});
    const smf_test::Bytes bytes = smf_test::File(1, 480, {tune.End()});
    const fs::path file = home_.path() / "held.mid";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    auto* doc = dynamic_cast<CQuorvaneDoc*>(app_->OpenDocumentFile(platform::text::fromUtf8(file.string()).c_str()));
    ASSERT_NE(doc, nullptr);
    Turn();
    ASSERT_EQ(doc->GetTrackCount(FALSE), 1);
    doc->GetSelection()->SelectTrack(doc->GetTrackIdAt(0, FALSE), TRUE, 0, 0xFFFFFFFF);
    CFrameWnd* frame = app_->GetMainFrame();
    ::PostMessageW(frame->m_hWnd, WM_COMMAND, 32875, 0);
    Turn();
    CStaffView* view = nullptr;
    for (CView* v : doc->GetViews())
        if (auto* staff = dynamic_cast<CStaffView*>(v)) view = staff;
    ASSERT_NE(view, nullptr) << "View > Staff opened a score";
    auto* staffFrame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(staffFrame, nullptr);
    ::MoveWindow(staffFrame->GetViewWnd()->m_hWnd, 0, 0, 900, 500, TRUE);
    Turn();
    view->UpdateWindow();
    const COLORREF playingColour = GetColorFromTable(notation::kColorNotePlaying) & 0xFFFFFF;
    // Every second pixel of every second row: a note head holds several.
    const auto litPixels = [&] {
        RECT client{};
        ::GetClientRect(view->GetSafeHwnd(), &client);
        HDC dc = ::GetDC(view->GetSafeHwnd());
        int n = 0;
        for (int y = 0; y < client.bottom; y += 2)
            for (int x = 0; x < client.right; x += 2) n += (::GetPixel(dc, x, y) & 0xFFFFFF) == playingColour;
        ::ReleaseDC(view->GetSafeHwnd(), dc);
        return n;
    };
    ASSERT_EQ(litPixels(), 0) << "nothing is lit while the transport stands";

    ::SetFocus(frame->m_hWnd);
    vexil_test::typeKey(frame->m_hWnd, Qt::Key_Space);
    Turn();
    ASSERT_TRUE(app_->m_bPlaying) << "Space did not start the transport";
    // The first note is lit from the start, before the now time reaches the second (where the
    // first ends).
    CStream* stream = doc->GetTrackById(doc->GetTrackIdAt(0, FALSE))->GetStreamAt(0);
    ASSERT_NE(stream, nullptr);
    std::int64_t firstEnd = INT32_MAX;
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i)
        if (const std::int32_t tick = stream->GetEvent(i)->GetTick(); tick > 0) firstEnd = std::min<std::int64_t>(firstEnd, tick);
    ASSERT_LT(firstEnd, INT32_MAX) << "the second note";
    TurnUntil([&] { return litPixels() > 3 || doc->GetSeq()->GetNowWholeTicks() >= firstEnd; });
    EXPECT_GT(litPixels(), 3) << "the sounding note is not lit";
    EXPECT_LT(doc->GetSeq()->GetNowWholeTicks(), firstEnd) << "lit only when the second note began";
    // It stays lit as the now time moves on through the held notes.
    const std::int64_t lit = doc->GetSeq()->GetNowWholeTicks();
    TurnUntil([&] { return doc->GetSeq()->GetNowWholeTicks() > lit + 480; });
    EXPECT_GT(litPixels(), 3) << "the note went dark while it sounds";

    ::SetFocus(frame->m_hWnd);
    vexil_test::typeKey(frame->m_hWnd, Qt::Key_Space);
    Turn();
    ASSERT_FALSE(app_->m_bPlaying) << "Space did not stop the transport";
    Turn();
    EXPECT_EQ(litPixels(), 0) << "the note stays lit after Stop";
    doc->SetModifiedFlag(FALSE);
}

// The visible popup menu with this many items, else null.
QMenu* ProgramPopupWithItems(int count) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* m = qobject_cast<QMenu*>(w);
        if (m && m->isVisible() && m->actions().size() == count) return m;
    }
    return nullptr;
}

// A click on a popup's item (an owner-drawn item is a widget of its own in the popup).
bool ClickPopupItem(QMenu* menu, int index) {
    QWidget* item = menu->childAt(menu->actionGeometry(menu->actions()[index]).center());
    if (!item) return false;
    QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
    return true;
}

TEST_F(ProgramWindowChild, TheToolsMenuStartsARegisteredProgramOnTheProjectAndOptionsTogglesTheMidiIcon) {
    // A tool that writes its arguments one a line, registered beside one of another type.
    const fs::path out = home_.path() / "arguments.txt";
    const fs::path script = home_.path() / "echo tool.sh";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    const char16_t* toolsKey = u"SOFTWARE\\Quorvane Music Software\\Tools Menu";
    auto tool = [&](const char16_t* name, const char16_t* type, const char16_t* text) {
        const std::u16string key = std::u16string(toolsKey) + u"\\" + name;
        CRegKeyBase reg(CString(key.c_str()), nullptr, 1, kRegRootLocalMachine, FALSE);
        reg.SetString(u"Type", type);
        reg.SetString(u"MenuText", text);
        reg.SetString(u"ExePath", script.u16string().c_str());
        reg.SetString(u"Args", u"--file \"$(FILE)\" $(filebase)");
    };
    tool(u"A echo", u"Generic", u"&Echo Arguments");
    tool(u"B other", u"Other", u"Never Listed");
    Start(kCoreDefault);
    CMainFrame* frame = dynamic_cast<CMainFrame*>(app_->GetMainFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(Projects().size(), 1u);
    // The project saved under a name with a blank, which reaches the tool as one argument.
    const fs::path saved = home_.path() / "my take.qzp";
    // The program's Save As dialog: the path typed into its name box, then Enter.
    vexil_test::whenModal({file_dialogs_test::FdTypeName(QString::fromStdString(saved.string()), true)});
    frame->PostMessage(WM_COMMAND, ID_FILE_SAVE_AS, 0);
    Pump();
    ASSERT_TRUE(fs::exists(saved));
    frame->ShowWindow(SW_SHOWNORMAL);
    SetActiveWindow(frame->m_hWnd);
    app_->OnIdle(0);
    Pump();

    CMenuBarWnd* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    auto openMenu = [&](int index) {
        vexil_test::clickMenuBarItem(bar, index);
        Pump();
    };
    // Tools (the sixth menu): after its own Change Audio Format and Clean Audio Disk items, the
    // placeholder has given way to the one Generic tool.
    UINT firstId = 0;
    vexil_test::whenModal({[&] {
        QMenu* m = ProgramPopupWithItems(3);
        if (!m || m->actions()[2]->text().contains(QStringLiteral("No tools"))) return false;
        firstId = GetMenuItemID(GetSubMenu(::GetMenu(frame->m_hWnd), 5), 2);
        return ClickPopupItem(m, 2);
    }});
    openMenu(5);
    EXPECT_EQ(firstId, 56065u);
    for (int i = 0; i < 500 && !fs::exists(out); ++i) {
        Pump();
        QTest::qWait(10);
    }
    std::string text;
    for (int i = 0; i < 200 && text.find(".vxl\n", text.find(".vxl\n") + 1) == std::string::npos; ++i) {
        std::ifstream in(out);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        QTest::qWait(10);
    }
    EXPECT_EQ(text, "--file\n" + saved.string() + "\n" + saved.filename().string() + "\n");

    // Options > MIDI Activity Icon shows the icon, ticks the item and remembers it; again hides it.
    const bool before = shell::IsMidiActivityMonitorRunning() != FALSE;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        vexil_test::whenModal({[&] {
            QMenu* m = ProgramPopupWithItems(19);  // Options: eighteen items and a separator
            return m && ClickPopupItem(m, 12);  // MIDI Activity Icon
        }});
        openMenu(4);
        const bool running = shell::IsMidiActivityMonitorRunning() != FALSE;
        EXPECT_EQ(running, round == 0 ? !before : before);
        app_->OnIdle(0);
        HMENU options = GetSubMenu(::GetMenu(frame->m_hWnd), 4);
        frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(options), 4);
        EXPECT_EQ((GetMenuState(options, 32889, MF_BYCOMMAND) & MF_CHECKED) != 0, running);
        EXPECT_EQ(CAppRegKey(u"MIDI Activity Monitor", 0, kRegRootCurrentUser, FALSE).GetDWord(u"Enabled", 7),
                  running ? 1u : 0u);
    }
}

// The project's track view in the running program: its strip pane shows a strip per track of
// the opened file, stacked from the top; a real click on a strip's selection area selects that
// track and makes the strip pane the frame's active pane; the header's meters button switches
// the track strips' meters.
TEST_F(ProgramWindowChild, TheTrackViewShowsTheTracksAsStripsThatClicksSelect) {
    VEXIL_START_PRIVATE_JACK(jack, "trackview");
    Start(kCoreDefault);
    CFrameWnd* frame = app_->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    auto* doc = OpenTune("strips.mid");
    ASSERT_NE(doc, nullptr);
    Pump();
    CTrackViewFrame* view = TrackViewOf(doc);
    ASSERT_NE(view, nullptr);
    CTrackView* pane = view->GetTrackView();
    ASSERT_NE(pane, nullptr) << "the track pane fills the strip column";
    auto trackIds = [&] {
        std::vector<std::int32_t> ids;
        for (std::int32_t i = 0; i < doc->GetTrackCount(FALSE); ++i) ids.push_back(doc->GetTrackIdAt(i, FALSE));
        return ids;
    };
    auto stripIds = [&] {
        std::vector<std::int32_t> ids;
        for (CTVStripBase* s : pane->GetStrips()) ids.push_back(s && s->IsWindowVisible() ? s->GetObjectId() : -100);
        return ids;
    };
    const std::vector<std::int32_t> two = trackIds();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(stripIds(), two);
    RECT first{}, second{};
    pane->GetStrips()[0]->GetWindowRect(&first);
    pane->GetStrips()[1]->GetWindowRect(&second);
    EXPECT_EQ(second.top, first.bottom);
    // The black line under the last strip, painted in the pane.
    POINT under{second.left + 40, second.bottom};
    ::ScreenToClient(pane->m_hWnd, &under);
    auto panePixel = [&](int x, int y) {
        Pump();
        HDC dc = ::GetDC(pane->m_hWnd);
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(pane->m_hWnd, dc);
        return c;
    };
    EXPECT_EQ(panePixel(under.x, under.y), RGB(0, 0, 0));

    // A real click on the second strip's selection area selects its track alone.
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc->GetSelection());
    ASSERT_NE(selection, nullptr);
    QWidget* strip = platform::ui::qt::widgetOf(pane->GetStrips()[1]->m_hWnd);
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(10, 9));
    Pump();
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(10, 9));
    Pump();
    EXPECT_EQ(selection->GetSelectedTracks(), (std::set<std::int32_t>{two[1]}));

    // The strip pane taking the focus becomes the frame's active pane again.
    view->ActivateStripPane(3);
    ASSERT_EQ(view->GetActivePaneRow(), 3);
    ::SetFocus(pane->m_hWnd);
    Pump();
    EXPECT_EQ(view->GetActivePaneRow(), 2);

    // Insert in the focused pane: a third track and its strip, one undo step.
    doc->SetCurrentTrack(two[1], FALSE);
    ::SetFocus(pane->m_hWnd);
    vexil_test::typeKey(pane->m_hWnd, Qt::Key_Insert, {});
    Pump();
    const std::vector<std::int32_t> three = trackIds();
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(stripIds(), three);
    frame->SendMessage(WM_COMMAND, commands::kCmdUndo, 0);
    Pump();
    EXPECT_EQ(trackIds(), two);
    EXPECT_EQ(stripIds(), two);
    frame->SendMessage(WM_COMMAND, commands::kCmdRedo, 0);
    Pump();
    EXPECT_EQ(trackIds(), three);
    EXPECT_EQ(stripIds(), three);

    // The meters button turns the track strips' meters to the opposite of its look and back.
    auto* header = dynamic_cast<CTrackPropsHeaderView*>(view->GetTrackPropsHeaderView());
    ASSERT_NE(header, nullptr);
    CBmpBtn* meters = header->GetButton(ID_TVH_METERS);
    ASSERT_NE(meters, nullptr);
    header->SyncWithRuler();
    const BOOL look = meters->GetCheck();
    QWidget* button = platform::ui::qt::widgetOf(meters->m_hWnd);
    for (const BOOL expected : {static_cast<BOOL>(!look), look}) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        Pump();
        EXPECT_EQ(pane->ArePlaybackMetersOn(), expected);
        EXPECT_EQ(pane->AreRecordMetersOn(), expected);
        for (CTVStripBase* s : pane->GetStrips()) EXPECT_EQ(s->ArePlaybackMetersOn(), expected);
        EXPECT_EQ(meters->GetCheck(), expected);
    }
    // Closing asks nothing about the inserted track.
    doc->SetModifiedFlag(FALSE);
}

// Opening a MIDI file lays the track pane out once, after the view's stored settings are in, and
// makes windows only for the rows in view: what the user then sees (each strip's place and size,
// its controls and their tooltip areas, the header's switches, the current track and the
// inspector) is what a full layout again gives, and the work does not grow with the rows out of
// view.
TEST_F(ProgramWindowChild, OpeningAMidiFileLaysTheTrackViewOutOnceWithWhatAFullLayoutShows) {
    VEXIL_START_PRIVATE_JACK(jack, "trackopen");
    Start(kCoreDefault);
    ASSERT_NE(app_->GetMainFrame(), nullptr);
    // The user's default strip height, which new rows take.
    constexpr int kDefaultHeight = 60;
    CMeklaRegKey(u"Track View", 1, kRegRootCurrentUser, FALSE).SetDWord(u"DefaultStripHeight", kDefaultHeight);
    SetDefaultStripHeightValue(kDefaultHeight);
    // The start's untouched project gives way to the first file opened; the projects below open
    // beside this one, each in a window of its own.
    ASSERT_NE(OpenTune("first.mid"), nullptr);
    Pump();
    struct Seen {
        std::vector<std::vector<int>> rows;
        std::vector<BOOL> header;
        std::int32_t current = -1;
        BOOL inspectorShown = FALSE;
        std::int32_t inspectorStrip = -1;
        bool operator==(const Seen&) const = default;
    };
    auto look = [](CQuorvaneDoc* doc, CTrackViewFrame* view, CTrackView* pane) {
        Seen seen;
        for (CTVStripBase* s : pane->GetStrips()) {
            std::vector<int> row{s->GetObjectId(), s->GetSafeHwnd() != nullptr, static_cast<int>(s->GetStripSize().cx),
                                 static_cast<int>(s->GetStripSize().cy), s->GetSizeState()};
            if (s->GetSafeHwnd()) {
                RECT r{};
                s->GetWindowRect(&r);
                row.insert(row.end(), {s->IsWindowVisible(), static_cast<int>(r.left), static_cast<int>(r.top),
                                       static_cast<int>(r.right), static_cast<int>(r.bottom)});
                COurToolTipCtrl* tip = s->GetToolTipObject();
                for (CNWControl* c : s->GetControls()) {
                    const RECT& own = c->GetRect();
                    row.insert(row.end(), {c->IsVisible(), static_cast<int>(own.left), static_cast<int>(own.top),
                                           static_cast<int>(own.right), static_cast<int>(own.bottom)});
                    TTTOOLINFOW info{};
                    info.cbSize = sizeof info;
                    info.hwnd = s->GetSafeHwnd();
                    info.uId = c->GetId();
                    const BOOL known = tip && tip->GetSafeHwnd() &&
                                       ::SendMessageW(tip->GetSafeHwnd(), TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info));
                    row.insert(row.end(), {known, static_cast<int>(info.rect.left), static_cast<int>(info.rect.top),
                                           static_cast<int>(info.rect.right), static_cast<int>(info.rect.bottom)});
                }
            }
            seen.rows.push_back(std::move(row));
        }
        if (auto* header = dynamic_cast<CTrackPropsHeaderView*>(view->GetTrackPropsHeaderView()))
            for (UINT id : {ID_TVH_METERS, ID_TVH_INSPECTOR, ID_TVH_NAVIGATOR, ID_TVH_SNAP})
                if (CBmpBtn* b = header->GetButton(id)) seen.header.push_back(b->GetCheck());
        seen.current = doc->GetCurrentTrack();
        seen.inspectorShown = view->GetInspectorSetting();
        if (auto* inspector = dynamic_cast<CMixerViewInspectorFrame*>(view->GetInspectorFrame()))
            if (inspector->GetInspector()) seen.inspectorStrip = inspector->GetInspector()->GetShownId();
        return seen;
    };
    std::vector<int> windowsMade;
    for (const int tracks : {40, 80}) {
        SCOPED_TRACE(tracks);
        std::vector<smf_test::Track> chunks(static_cast<std::size_t>(tracks));
        for (int t = 0; t < tracks; ++t) {
            const auto channel = static_cast<std::uint8_t>(t % 16);
            chunks[static_cast<std::size_t>(t)]
                .Text(0, 0x03, "Row " + std::to_string(t))
                .Msg(0, static_cast<std::uint8_t>(0x90 | channel), {60, 100})
                .Msg(480, static_cast<std::uint8_t>(0x80 | channel), {60, 0})
                .End();
        }
        smf_test::Bytes bytes = smf_test::Header(1, static_cast<std::uint16_t>(tracks), 480);
        for (const smf_test::Track& t : chunks) {
            const smf_test::Bytes chunk = t.Chunk();
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        }
        const fs::path file = home_.path() / ("rows" + std::to_string(tracks) + ".mid");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        auto* doc = dynamic_cast<CQuorvaneDoc*>(app_->OpenDocumentFile(platform::text::fromUtf8(file.string()).c_str()));
        ASSERT_NE(doc, nullptr);
        Pump();
        CTrackViewFrame* view = TrackViewOf(doc);
        ASSERT_NE(view, nullptr);
        CTrackView* pane = view->GetTrackView();
        ASSERT_NE(pane, nullptr);
        ASSERT_EQ(pane->GetStrips().size(), static_cast<std::size_t>(tracks));
        EXPECT_EQ(pane->GetLayoutPasses(), 1) << "one layout where the load notice, the state and the first update each ran one";
        const int made = static_cast<int>(std::count_if(pane->GetStrips().begin(), pane->GetStrips().end(),
                                                        [](CTVStripBase* s) { return s->GetSafeHwnd() != nullptr; }));
        EXPECT_GT(made, 0);
        EXPECT_LT(made, tracks) << "rows out of view get no window";
        windowsMade.push_back(made);

        for (CTVStripBase* s : pane->GetStrips()) {
            EXPECT_EQ(s->GetStripSize().cy, kDefaultHeight) << s->GetObjectId();
            EXPECT_EQ(s->GetSizeState(), kStripNormal) << s->GetObjectId();
        }
        const Seen opened = look(doc, view, pane);
        EXPECT_NE(opened.current, -1);
        EXPECT_EQ(opened.inspectorStrip, opened.current) << "the inspector shows the current track's strip";
        // The layouts the opening no longer runs: the result is the same.
        pane->RecalcLayout();
        pane->RecalcLayout();
        Pump();
        EXPECT_EQ(look(doc, view, pane), opened);
    }
    ASSERT_EQ(windowsMade.size(), 2u);
    EXPECT_EQ(windowsMade[0], windowsMade[1]) << "twice the rows, the same strip windows: only the rows in view";
    SetDefaultStripHeightValue(kMinimizedStripHeight);
}

// The bus pane of the program's own track view: it holds one bus strip per bus of the project,
// made again when the Insert Audio Bus command adds one and when a bus is deleted. A real click on the bus-pane button opens the row, whose strip is painted with
// the black line under it, and a second click closes it again.
TEST_F(ProgramWindowChild, TrackViewBusPaneFollowsTheBusesAndItsButtonShowsIt) {
    VEXIL_START_PRIVATE_JACK(jack, "buspane");
    Start(kCoreDefault);
    CFrameWnd* frame = app_->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    auto* doc = OpenTune("buses.mid");
    ASSERT_NE(doc, nullptr);
    Pump();
    CTrackViewFrame* view = TrackViewOf(doc);
    ASSERT_NE(view, nullptr);
    CMainsView* buses = view->GetMainsView();
    ASSERT_NE(buses, nullptr) << "the bus pane is registered by its class name";
    ITopologyManager* topology = doc->GetSeq()->GetTopology();
    ASSERT_NE(topology, nullptr);
    auto busIds = [&] {
        std::vector<std::int32_t> ids;
        std::uint32_t count = 0;
        if (SUCCEEDED(topology->GetBusCount(&count, 0)))
            for (std::uint32_t i = 0; i < count; ++i) {
                IAudioBus* bus = nullptr;
                if (SUCCEEDED(topology->GetBusByIndex(i, 0, &bus)) && bus) ids.push_back(bus->GetId());
            }
        return ids;
    };
    auto stripIds = [&] {
        std::vector<std::int32_t> ids;
        for (CTVStripBase* s : buses->GetStrips()) ids.push_back(s ? s->GetObjectId() : -100);
        return ids;
    };
    // The pane starts with the project's buses.
    const std::vector<std::int32_t> before = busIds();
    EXPECT_EQ(stripIds(), before);

    frame->SendMessage(WM_COMMAND, commands::kCmdInsertAudioBus, 0);
    Pump();
    const std::vector<std::int32_t> after = busIds();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(stripIds(), after);
    // Deleting the bus takes its strip away; inserting one again brings a strip back.
    auto* project = dynamic_cast<CQuorvaneMFCDoc*>(doc);
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->DeleteBus(static_cast<std::uint32_t>(after.size() - 1)), S_OK);
    Pump();
    EXPECT_EQ(busIds(), before);
    EXPECT_EQ(stripIds(), before);
    frame->SendMessage(WM_COMMAND, commands::kCmdInsertAudioBus, 0);
    Pump();
    ASSERT_EQ(busIds().size(), after.size());
    EXPECT_EQ(stripIds(), busIds());

    // The bus-pane button, clicked: the row opens with the strips shown from its top.
    ASSERT_FALSE(view->IsBusPaneShown());
    CWnd* toggle = view->GetControl(ID_TV_BUS_PANE);
    ASSERT_NE(toggle, nullptr);
    QWidget* button = platform::ui::qt::widgetOf(toggle->m_hWnd);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    Pump();
    ASSERT_TRUE(view->IsBusPaneShown());
    CTVStripBase* last = buses->GetStrips().back();
    ASSERT_TRUE(last->IsWindowVisible());
    RECT pane{}, strip{};
    buses->GetClientRect(&pane);
    last->GetWindowRect(&strip);
    POINT under{strip.left + 40, strip.bottom};
    ::ScreenToClient(buses->m_hWnd, &under);
    ASSERT_LT(under.y, pane.bottom) << "the opened row fits its strips";
    Pump();
    auto pixel = [](HWND wnd, int x, int y) {
        HDC dc = ::GetDC(wnd);
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(wnd, dc);
        return c;
    };
    EXPECT_EQ(pixel(buses->m_hWnd, under.x, under.y), RGB(0, 0, 0));
    // Above the line the strip paints its own face.
    EXPECT_NE(pixel(last->m_hWnd, 20, (strip.bottom - strip.top) / 2), RGB(0, 0, 0));

    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    Pump();
    EXPECT_FALSE(view->IsBusPaneShown());
    doc->SetModifiedFlag(FALSE);
}

// The scrub tool on the running audio engine: a press in the clips pane starts the engine
// scrubbing at the pointer with only the row under it audible; the engine follows the pointer;
// the release moves the now time to the engine's position, and a scrub ended by Escape leaves it.
// A press on the time ruler scrubs with every shown track audible and holds the pointer to the
// ruler's width, anywhere vertically.
// A track view opened while an automation pass records its project (here after its first
// window went, the console keeping the project open) holds the pass from the start, as the
// window open when the pass began does; both let go of it when the pass ends.
TEST_F(ProgramWindowChild, ATrackViewOpenedDuringAnAutomationPassHoldsThePass) {
    vexil_test::PrivateJack jack("passview");
    if (!jack.spawned()) GTEST_SKIP() << "no jackd to start";
    ASSERT_TRUE(jack.up());
    Start(kCoreDefault);
    CFrameWnd* frame = app_->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    auto* doc = OpenTune("pass.mid");
    ASSERT_NE(doc, nullptr);
    Pump();
    ASSERT_NE(OpenConsole(frame, doc), nullptr);
    CTrackViewFrame* view = TrackViewOf(doc);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(shell::BeginAutomationRecordPass(doc, 0), S_OK);
    CUndoAutomationRecord* pass = shell::GetAutomationRecordPass();
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(view->GetRecordingState(), pass);
    view->DestroyWindow();
    Pump();
    ASSERT_EQ(TrackViewOf(doc), nullptr);
    ASSERT_EQ(Projects().size(), 1u) << "the console keeps the project open";
    // View > Track, as the menu sends it.
    frame->SendMessage(WM_COMMAND, ID_VIEW_TRACK, 0);
    Pump();
    view = TrackViewOf(doc);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetRecordingState(), pass) << "the new window holds the open pass";
    shell::EndAutomationRecordPass(TRUE);
    EXPECT_EQ(view->GetRecordingState(), nullptr);
    doc->SetModifiedFlag(FALSE);
}

TEST_F(ProgramWindowChild, TheScrubToolScrubsTheRunningEngineFromThePaneAndTheTimeRuler) {
    VEXIL_START_PRIVATE_JACK(jack, "scrub");
    // The engine needs an audio device to run: the JACK core on the private server, at its rate.
    WritePrivateProfileStringW(u"Wave", u"DefaultSampleRate", u"48000", u"AUD.INI");
    Start(kCoreJack);
    ASSERT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(messages_.texts.front());
    CFrameWnd* frame = app_->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    auto* doc = OpenTune("scrub.mid");
    ASSERT_NE(doc, nullptr);
    Pump();
    CTrackViewFrame* view = TrackViewOf(doc);
    ASSERT_NE(view, nullptr);
    auto* pane = dynamic_cast<CClipsView*>(view->GetClipsView());
    ASSERT_NE(pane, nullptr);
    // The inspector's band would leave the clips pane of this small window too narrow for the
    // strokes below.
    view->ShowInspector(FALSE);
    Pump();
    ::SendMessageW(frame->m_hWnd, WM_COMMAND, MAKEWPARAM(CClipsView::kCmdScrubTool, 0), 0);
    Pump();
    auto* scrub = dynamic_cast<CScrubTool*>(pane->GetTool(CMouseTool::kScrubTool));
    ASSERT_NE(scrub, nullptr);
    ASSERT_TRUE(scrub->IsActive());
    IAudioTransportFacade* audio = GetAudioTransportFacade();
    ASSERT_NE(audio, nullptr);
    ASSERT_FALSE(audio->IsAudioEngineRunning());
    // The tune's two tracks, each on a row of its own.
    std::vector<std::int32_t> ids;
    std::vector<int> ys;
    for (int row = 0; row < pane->GetRowCount(); ++row) {
        BOOL folder = FALSE;
        const std::int32_t id = pane->GetRowTrackId(row, &folder);
        if (id < 0 || folder) continue;
        const RECT r = pane->GetRowRect(row, -1);
        ids.push_back(id);
        ys.push_back((r.top + r.bottom) / 2);
    }
    ASSERT_EQ(ids.size(), 2u);
    auto heard = [&] {
        std::vector<std::int32_t> out;
        for (std::int32_t id : ids)
            if (!(doc->GetTrackById(id)->GetStrip().GetStatusFlags() & CScrubTool::kSilentWhileScrubbing))
                out.push_back(id);
        return out;
    };
    auto samplesOfNow = [&] {
        CXTime now;
        doc->GetSeq()->GetNow(&now);
        return now.GetSamples(nullptr, 0);
    };
    QWidget* w = platform::ui::qt::widgetOf(pane->m_hWnd);
    auto move = [&](QPoint at) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(w, &e);
        Pump();
    };

    // The now time away from where the engine will be.
    doc->SetNowTime(CXTime(doc->GetSeq()->GetTimeServer(), std::int64_t{3840} << 16));
    Pump();
    // Pressed on the first row: the engine scrubs, the first track alone is heard.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(40, ys[0]));
    Pump();
    ASSERT_TRUE(scrub->IsScrubbing());
    EXPECT_TRUE(audio->IsAudioEngineRunning()) << "the press starts the engine scrubbing";
    EXPECT_EQ(heard(), std::vector<std::int32_t>{ids[0]});
    // Moved over the second row, later in time: the second track alone, the engine there.
    move(QPoint(120, ys[1]));
    EXPECT_EQ(heard(), std::vector<std::int32_t>{ids[1]});
    EXPECT_TRUE(audio->IsAudioEngineRunning());
    EXPECT_TRUE(audio->IsAudioTransportActive());
    // Released: the now time is where the engine was, every track is heard, the engine stops.
    const std::int32_t position = audio->GetAudioPlayPosition();
    ASSERT_GE(position, 0);
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(120, ys[1]));
    Pump();
    EXPECT_FALSE(scrub->IsScrubbing());
    EXPECT_NEAR(static_cast<double>(samplesOfNow()), position, 4800.0) << "the now time is the engine's position";
    EXPECT_EQ(heard(), ids);
    EXPECT_FALSE(audio->IsAudioEngineRunning());

    // A scrub ended by Escape leaves the now time where it was.
    doc->SetNowTime(CXTime(doc->GetSeq()->GetTimeServer(), std::int64_t{3840} << 16));
    Pump();
    const std::int64_t now = doc->GetSeq()->GetNowTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(QApplication::doubleClickInterval() + 100));
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(60, ys[0]));
    Pump();
    ASSERT_TRUE(scrub->IsScrubbing());
    EXPECT_TRUE(audio->IsAudioEngineRunning());
    move(QPoint(80, ys[0]));
    QTest::keyClick(w, Qt::Key_Escape);
    Pump();
    EXPECT_FALSE(scrub->IsScrubbing());
    EXPECT_FALSE(audio->IsAudioEngineRunning());
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(80, ys[0]));
    Pump();
    EXPECT_EQ(doc->GetSeq()->GetNowTicks(), now);
    EXPECT_EQ(heard(), ids);

    // From the time ruler: both tracks are heard wherever the pointer goes vertically, and it
    // stays within the ruler's width.
    auto* ruler = dynamic_cast<CXTimeRulerView*>(view->GetInnerPane(0, 1));
    ASSERT_NE(ruler, nullptr);
    QWidget* top = platform::ui::qt::widgetOf(ruler->m_hWnd);
    const int timeRow = ruler->GetRowHeight() * 3 / 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(QApplication::doubleClickInterval() + 100));
    QTest::mousePress(top, Qt::LeftButton, {}, QPoint(40, timeRow));
    Pump();
    ASSERT_TRUE(scrub->IsScrubbing());
    EXPECT_TRUE(audio->IsAudioEngineRunning()) << "the ruler's press starts the engine scrubbing";
    EXPECT_EQ(heard(), ids) << "every shown track";
    RECT window{}, clip{};
    ::GetWindowRect(ruler->m_hWnd, &window);
    ::GetClipCursor(&clip);
    EXPECT_EQ((std::vector<LONG>{clip.left, clip.right}), (std::vector<LONG>{window.left, window.right}));
    EXPECT_GE(clip.bottom - clip.top, GetSystemMetrics(SM_CYSCREEN)) << "the whole height";
    {
        const QPoint below(160, ys[1] + window.bottom - window.top);
        QMouseEvent e(QEvent::MouseMove, QPointF(below), top->mapToGlobal(QPointF(below)), Qt::NoButton,
                      Qt::LeftButton, {});
        QApplication::sendEvent(top, &e);
        Pump();
    }
    EXPECT_EQ(heard(), ids) << "the rows under the pointer pick none";
    EXPECT_TRUE(audio->IsAudioTransportActive());
    const std::int32_t rulerPosition = audio->GetAudioPlayPosition();
    ASSERT_GE(rulerPosition, 0);
    QTest::mouseRelease(top, Qt::LeftButton, {}, QPoint(160, timeRow));
    Pump();
    EXPECT_FALSE(scrub->IsScrubbing());
    EXPECT_NE(doc->GetSeq()->GetNowTicks(), now);
    EXPECT_NEAR(static_cast<double>(samplesOfNow()), rulerPosition, 4800.0) << "the now time is the engine's position";
    EXPECT_FALSE(audio->IsAudioEngineRunning());
    EXPECT_EQ(heard(), ids);
    ::GetClipCursor(&clip);
    EXPECT_GE(clip.right - clip.left, GetSystemMetrics(SM_CXSCREEN)) << "the pointer is free again";
    doc->SetModifiedFlag(FALSE);
}

TEST_F(ProgramWindowChild, ViewConsoleOpensTheProjectsMixingConsole) {
    VEXIL_START_PRIVATE_JACK(jack, "console");
    Start(kCoreDefault);
    CFrameWnd* frame = app_->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    auto* doc = OpenTune<CQuorvaneMFCDoc>("console.mid");
    ASSERT_NE(doc, nullptr);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(InsertAudioTrackAt(doc, doc->GetTrackCount(FALSE), FALSE, -1), S_OK);
    IAudioBus* bus = nullptr;
    ASSERT_EQ(doc->InsertBus(&bus, 0, -1, 1), S_OK);
    Pump();
    CMixerViewFrame* console = OpenConsole(frame, doc);
    ASSERT_NE(console, nullptr);
    // One strip per track in project order, each with all its controls (its effects chain is
    // the track's own), the bus's strip and the outputs' strip.
    std::vector<std::int32_t> order, strips;
    for (std::int32_t i = 0; i < doc->GetTrackCount(FALSE); ++i)
        order.push_back(doc->GetTrackIdAt(i, FALSE));
    for (CMixerBaseStrip* s : console->GetTrackPane()->GetStrips()) {
        strips.push_back(static_cast<std::int32_t>(s->GetStripId()));
        auto* trackStrip = dynamic_cast<CMixerTrackStrip*>(s);
        ASSERT_NE(trackStrip, nullptr);
        EXPECT_EQ(trackStrip->GetCreateResult(), S_OK) << "strip " << s->GetStripId();
        EXPECT_TRUE(trackStrip->AreControlsCreated()) << "strip " << s->GetStripId();
    }
    EXPECT_EQ(strips, order);
    EXPECT_EQ(order.size(), 4u);
    EXPECT_EQ(console->GetBusPane()->GetStrips().size(), 1u);
    ASSERT_EQ(console->GetMainsPane()->GetStrips().size(), 1u);
    auto* outputs = dynamic_cast<CMixerOutputStrip*>(console->GetMainsPane()->GetStrips()[0]);
    ASSERT_NE(outputs, nullptr);
    EXPECT_EQ(outputs->GetCreateResult(), S_OK);

    // Module 3 (the buttons) hidden and shown again by its command.
    ::PostMessageW(console->GetHostWindow()->m_hWnd, WM_COMMAND, 34070, 0);
    Pump();
    EXPECT_EQ(console->GetManager().GetModuleState(3), 0);
    ::PostMessageW(console->GetHostWindow()->m_hWnd, WM_COMMAND, 34070, 0);
    Pump();
    EXPECT_EQ(console->GetManager().GetModuleState(3), 1);
    doc->SetModifiedFlag(FALSE);
}

// View > Console on the wave model with two more output pairs beside the devices the machine
// has: the output strip has a column for each pair past the first, each given a gang of the
// project's own. A click on a column's link joins both its level knobs to that gang of the
// automation document, so a drag of the left knob moves the right one with it; a second click
// leaves the gang, and the left knob moves alone.
TEST_F(ProgramWindowChild, TheOutputStripsLinkGangsAColumnsLevelsUntilClickedAgain) {
    UseLoopbackOutputs({u"Monitor A", u"Monitor B"});
    Start(kCoreWave);
    ASSERT_EQ(Projects().size(), 1u);
    auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(Projects().front());
    ASSERT_NE(doc, nullptr);
    CMixerViewFrame* console = OpenConsole(app_->GetMainFrame(), doc);
    ASSERT_NE(console, nullptr);
    ASSERT_EQ(console->GetMainsPane()->GetStrips().size(), 1u);
    auto* out = dynamic_cast<CMixerOutputStrip*>(console->GetMainsPane()->GetStrips()[0]);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->GetCreateResult(), S_OK);
    ASSERT_GE(out->GetColumnCount(), 2u);
    ASSERT_GE(out->GetGangIds().size(), 1u) << "the first column has a gang";
    platform::com::ComPtr<IAutomationDoc> automation;
    ASSERT_EQ(doc->GetSeq()->GetAudioDocument()->GetAutomationDoc(automation.GetAddressOf()), S_OK);
    platform::com::ComPtr<IParamGangs> gangs;
    ASSERT_EQ(automation->QueryInterface(platform::com::uuidof<IParamGangs>(),
                                         reinterpret_cast<void**>(gangs.GetAddressOf())),
              S_OK);
    platform::com::ComPtr<IParamGang> gang;
    GUID id = out->GetGangIds()[0];
    ASSERT_EQ(gangs->Find(&id, gang.GetAddressOf()), S_OK);
    CWidgetParamConnection* levels[2] = {};
    for (int side = 0; side < 2; ++side) {
        CStripBinding* binding = out->GetBinding(out->GetLevels()[side]);
        ASSERT_NE(binding, nullptr);
        levels[side] = binding->GetConnection();
        ASSERT_NE(levels[side], nullptr) << "level " << side << " is bound";
    }
    const auto inGang = [&](CWidgetParamConnection* c) {
        platform::com::ComPtr<IParamGang> joined;
        return c->QueryGang() == 0 && SUCCEEDED(c->GetGang(joined.GetAddressOf())) && joined.Get() == gang.Get();
    };
    const auto valueOf = [](CWidgetParamConnection* c) {
        double v = -1.0;
        EXPECT_EQ(c->GetCurrentValue(&v), S_OK);
        return v;
    };
    QWidget* w = platform::ui::qt::widgetOf(out->GetSafeHwnd());
    ASSERT_NE(w, nullptr);
    const auto click = [&](CNWControl* c) {
        ASSERT_TRUE(c->IsVisible());
        const RECT r = c->GetRect();
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        Pump();
    };
    // The left knob turned down by a drag down and to the left.
    const auto turnLeftDown = [&] {
        const RECT r = out->GetLevels()[0]->GetRect();
        const QPoint from((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        Pump();
        for (int step = 1; step <= 6; ++step) {
            QTest::mouseMove(w, from + QPoint(-3 * step, 3 * step));
            Pump();
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, from + QPoint(-18, 18));
        Pump();
    };
    CNWBitmapButton* link = out->GetLinkButtons()[0];
    EXPECT_EQ(link->GetValue(), 0.0);
    EXPECT_FALSE(inGang(levels[0]));
    // A click on the link, then a turn of the left knob: the right level follows while linked.
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked" : "unlinked again");
        click(link);
        EXPECT_EQ(link->GetValue(), linked ? 1.0 : 0.0);
        EXPECT_EQ(inGang(levels[0]), linked);
        EXPECT_EQ(inGang(levels[1]), linked);
        const double left = valueOf(levels[0]), right = valueOf(levels[1]);
        turnLeftDown();
        EXPECT_LT(valueOf(levels[0]), left);
        if (linked)
            EXPECT_LT(valueOf(levels[1]), right) << "the ganged right level follows the left";
        else
            EXPECT_EQ(valueOf(levels[1]), right) << "the right level stays";
        EXPECT_NEAR(out->GetLevels()[1]->GetValue(), valueOf(levels[1]), 1e-6) << "its knob shows it";
    }
    doc->SetModifiedFlag(FALSE);
}

// A step for the modal dialog that has the control `field`: the text typed into it, then OK;
// `shown` tells whether the dialog came.
vexil_test::ModalStep TypeIntoFieldAndConfirm(int field, const WCHAR* text, bool* shown) {
    return [field, text, shown] {
        const HWND dialog = GetActiveWindow();
        const HWND edit = dialog ? GetDlgItem(dialog, field) : nullptr;
        if (!edit) return false;
        *shown = true;
        SetWindowTextW(edit, text);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    };
}

// A MIDI file of a piano (keys 36 to 84) and a bass opened in the program, both its tracks
// selected, View > Staff (32875): the score of both on three staves (the piano split at middle C
// into treble and bass, the bass on a bass staff); a right click on its snap button opens the
// program's snap dialog at the click, and a whole note typed there (3840 ticks) is kept to a
// quarter note with snapping on.
TEST_F(ProgramWindowChild, ViewStaffShowsTheTuneAndItsSnapChoiceKeepsAQuarterNote) {
    VEXIL_START_PRIVATE_JACK(jack, "staff");
    Start(kCoreDefault);
    CFrameWnd* frame = app_->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    const smf_test::Bytes bytes = smf_test::File(
        1, 480,
        {smf_test::Track().Text(0, 0x03, "Piano").Msg(0, 0x90, {36, 100}).Msg(480, 0x80, {36, 0})
             .Msg(0, 0x90, {84, 90}).Msg(480, 0x80, {84, 0}).End(),
         smf_test::Track().Text(0, 0x03, "Bass").Msg(0, 0x91, {43, 110}).Msg(1920, 0x81, {43, 0}).End()});
    const fs::path file = home_.path() / "staff.mid";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(app_->OpenDocumentFile(platform::text::fromUtf8(file.string()).c_str()));
    ASSERT_NE(doc, nullptr);
    Pump();
    ASSERT_EQ(doc->GetTrackCount(FALSE), 2);
    for (std::int32_t i = 0; i < 2; ++i)
        doc->GetSelection()->SelectTrack(doc->GetTrackIdAt(i, FALSE), TRUE, 0, 0xFFFFFFFF);
    ::PostMessageW(frame->m_hWnd, WM_COMMAND, 32875, 0);
    Pump();
    CStaffView* view = nullptr;
    for (CView* v : doc->GetViews())
        if (auto* staff = dynamic_cast<CStaffView*>(v)) view = staff;
    ASSERT_NE(view, nullptr) << "View > Staff opened a score";
    const notation::CNotationLayout& layout = view->Layout();
    ASSERT_EQ(layout.RowCount, 2);
    EXPECT_EQ(layout.StaffCount, 3) << "the piano on two staves, the bass on one";
    EXPECT_EQ(layout.Rows[0].splitKey, 60);
    EXPECT_EQ(layout.Staves[0].clef, notation::kClefTreble);
    EXPECT_EQ(layout.Staves[1].clef, notation::kClefBass);
    EXPECT_EQ(layout.Staves[2].clef, notation::kClefBass);
    auto* staffFrame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(staffFrame, nullptr);
    CToolBar* bar = staffFrame->GetMainBar();
    const int index = bar->CommandToIndex(kCmdStaffSnap);
    ASSERT_GE(index, 0);
    RECT button{};
    bar->GetItemRect(index, &button);
    bool shown = false;
    vexil_test::whenModal({TypeIntoFieldAndConfirm(CSnapDlg::kAmount, u"3840", &shown)});
    QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::RightButton, {},
                      QPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2));
    Pump();
    EXPECT_TRUE(shown) << "the snap dialog opened";
    EXPECT_EQ(view->SnapTicks(), 960) << "a whole note is kept to a quarter note";
    EXPECT_TRUE(view->SnapActive());
    EXPECT_TRUE(view->SnapOn());
    doc->SetModifiedFlag(FALSE);
}

// Leaves the project unmodified at the end of a test however it ends, so that closing the
// program asks nothing.
struct Unmodified {
    CDocument* doc;
    ~Unmodified() { doc->SetModifiedFlag(FALSE); }
};

// The project's score, the last one opened on it; null when none is open.
CStaffView* ScoreOf(CDocument* doc) {
    CStaffView* view = nullptr;
    for (CView* v : doc->GetViews())
        if (auto* staff = dynamic_cast<CStaffView*>(v)) view = staff;
    return view;
}

// The keys the program binds to its position commands (Home and End to the song's ends, Ctrl+Page
// Up and Down to the markers), typed for real: with the score focused they scroll it (by a
// measure with Ctrl, to the last and the first staff without) and the now time stays; with the
// track view focused they move the now time as before and the score stays.
TEST_F(ProgramWindowChild, TheScoreTakesThePositionKeysWhileFocusedAndTheTrackViewKeepsTheirCommands) {
    VEXIL_START_PRIVATE_JACK(jack, "staff-keys");
    Start(kCoreDefault);
    CMDIFrameWnd* frame = dynamic_cast<CMDIFrameWnd*>(app_->GetMainFrame());
    ASSERT_NE(frame, nullptr);
    auto* doc = OpenTune<CQuorvaneMFCDoc>("keys.mid");
    ASSERT_NE(doc, nullptr);
    Unmodified unmodified{doc};
    Pump();
    CSeq* seq = doc->GetSeq();
    for (const std::int32_t tick : {960, 2880}) {
        CMarker marker;
        seq->GetMarkerMap()->SetMarkerTime(&marker, CXTime(seq->GetTimeServer(), std::int64_t{tick} << 16));
        marker.name = u"Verse";
        ASSERT_NE(seq->GetMarkerMap()->AddMarker(marker), 0);
    }
    for (std::int32_t i = 0; i < 2; ++i)
        doc->GetSelection()->SelectTrack(doc->GetTrackIdAt(i, FALSE), TRUE, 0, 0xFFFFFFFF);
    ::PostMessageW(frame->m_hWnd, WM_COMMAND, 32875, 0);
    Pump();
    CStaffView* view = ScoreOf(doc);
    ASSERT_NE(view, nullptr) << "View > Staff opened a score";
    const std::int32_t bottom = view->Layout().TotalHeight / 8 - 1;
    ASSERT_GT(bottom, 0);
    const auto typeInto = [&](HWND target, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        ::SetFocus(target);
        ASSERT_EQ(::GetFocus(), target);
        vexil_test::typeKey(target, key, modifiers);
        Pump();
    };
    struct ScoreStep {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::int32_t startTime, scrollPosition;
    };
    for (const ScoreStep& step : {ScoreStep{Qt::Key_PageDown, Qt::ControlModifier, 3840, 0},
                                  ScoreStep{Qt::Key_End, Qt::NoModifier, 3840, bottom},
                                  ScoreStep{Qt::Key_Home, Qt::NoModifier, 3840, 0},
                                  ScoreStep{Qt::Key_PageUp, Qt::ControlModifier, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "score key " << step.key << " modifiers " << step.modifiers.toInt());
        ASSERT_NO_FATAL_FAILURE(typeInto(view->GetSafeHwnd(), step.key, step.modifiers));
        EXPECT_EQ(view->StartTime(), step.startTime);
        EXPECT_EQ(view->ScrollPosition(), step.scrollPosition);
        EXPECT_EQ(seq->GetNowWholeTicks(), 0) << "the now time stays";
        EXPECT_EQ(seq->GetAuxTime(), 0);
    }

    CTrackViewFrame* tracks = TrackViewOf(doc);
    ASSERT_NE(tracks, nullptr);
    frame->MDIActivate(tracks);
    Pump();
    const std::int32_t end = seq->GetEndTicks(0);
    ASSERT_GT(end, 2880) << "the song ends after the last marker";
    struct TrackViewStep {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::int32_t now;
    };
    for (const TrackViewStep& step : {TrackViewStep{Qt::Key_PageDown, Qt::ControlModifier, 960},
                                      TrackViewStep{Qt::Key_PageDown, Qt::ControlModifier, 2880},
                                      TrackViewStep{Qt::Key_PageUp, Qt::ControlModifier, 960},
                                      TrackViewStep{Qt::Key_End, Qt::NoModifier, end},
                                      TrackViewStep{Qt::Key_Home, Qt::NoModifier, 0}}) {
        SCOPED_TRACE(testing::Message() << "track view key " << step.key << " modifiers " << step.modifiers.toInt());
        ASSERT_NO_FATAL_FAILURE(typeInto(tracks->GetTrackView()->m_hWnd, step.key, step.modifiers));
        EXPECT_EQ(seq->GetNowWholeTicks(), step.now);
        EXPECT_EQ(view->StartTime(), 0) << "the score stays";
        EXPECT_EQ(view->ScrollPosition(), 0);
    }
}

// A 32/4 meter made the way a user makes one (View > Meter/Key, Ctrl+Shift+M in its list, 32
// typed into the dialog's beats, OK): the open score says 16538 and closes, and View > Staff then
// opens none and says it again.
TEST_F(ProgramWindowChild, TheScoreClosesForAMeterMadeInTheMeterKeyDialogAndNoneOpensAfter) {
    VEXIL_START_PRIVATE_JACK(jack, "staff-meter");
    Start(kCoreDefault);
    CFrameWnd* frame = app_->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    auto* doc = OpenTune<CQuorvaneMFCDoc>("meter.mid");
    ASSERT_NE(doc, nullptr);
    Unmodified unmodified{doc};
    Pump();
    doc->GetSelection()->SelectTrack(doc->GetTrackIdAt(0, FALSE), TRUE, 0, 0xFFFFFFFF);
    ::PostMessageW(frame->m_hWnd, WM_COMMAND, 32875, 0);
    Pump();
    ASSERT_NE(ScoreOf(doc), nullptr);
    ::PostMessageW(frame->m_hWnd, WM_COMMAND, 32883, 0);
    Pump();
    CMeterKeyView* meters = nullptr;
    for (CView* v : doc->GetViews())
        if (auto* m = dynamic_cast<CMeterKeyView*>(v)) meters = m;
    ASSERT_NE(meters, nullptr) << "View > Meter/Key opened its list";
    bool answered = false;
    vexil_test::whenModal({TypeIntoFieldAndConfirm(CMeterKeyDlg::kBeats, u"32", &answered)});
    messages_.texts.clear();
    const HWND list = meters->GetList()->m_hWnd;
    ::SetFocus(list);
    vexil_test::typeKey(list, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    Pump();
    ASSERT_TRUE(answered) << "the meter/key dialog opened";
    ASSERT_EQ(doc->GetSeq()->GetMeterMap()->GetEntry(0)->beats, 32) << "the first measure is in 32/4";
    for (int i = 0; i < 50 && ScoreOf(doc); ++i) Pump();
    EXPECT_EQ(ScoreOf(doc), nullptr) << "the score closed";
    const std::u16string refused(LoadResString(16538));
    EXPECT_EQ(messages_.texts, std::vector<std::u16string>{refused});
    messages_.texts.clear();
    ::PostMessageW(frame->m_hWnd, WM_COMMAND, 32875, 0);
    Pump();
    EXPECT_EQ(ScoreOf(doc), nullptr) << "no score for the meter";
    EXPECT_EQ(messages_.texts, std::vector<std::u16string>{refused});
}

// A clip of `frames` frames of the wave at `samples` on a new stream of the track.
void AddWaveClip(CQuorvaneMFCDoc* doc, CTrack* track, CAudDocument* audio, const std::u16string& wave,
                 std::int32_t frames, std::int32_t samples, CStream** made) {
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
    CRegion block;
    ASSERT_EQ(block.BindToFile(audio, wave.c_str()), 1);
    block.length = frames;
    clip->GetImp()->SetBlocks({block});
    CEvent event(*clip);
    CXTime time(doc->GetSeq()->GetTimeServer(), std::int32_t{0});
    time.SetSamples(samples, 44100);
    event.SetTime(time);
    ASSERT_EQ(stream->InsertEvent(0, event), 1);
    *made = stream;
}

// The whole mix of the project rendered by the program's engine into a 24-bit stereo WAVE file
// of the home folder, as File > Export > Audio renders it once its dialog is answered; the
// file's words, read back.
std::vector<std::int32_t> RenderWholeMix(CQuorvaneMFCDoc* doc, const fs::path& file) {
    CCmdAudBounceToFile bounce;
    bounce.Settings.FileName = platform::text::fromUtf8(file.string());
    bounce.Settings.BitDepth = 24;
    bounce.Settings.ChannelFormat = BOUNCE_SETTINGS::kStereo;
    CTrkEvtSelection selection(doc->GetSeq(), nullptr);
    EXPECT_TRUE(bounce.RunWithSettings(&selection)) << file.filename().string();
    int channels = 0;
    return app_test::ReadMixdownWords(file, &channels);
}

// View > Console over a project whose audio track plays a wave: a drag down on the track's fader
// lowers the track's volume and the level of its bus's main output, and the rendered mix is the
// undragged one scaled by the fader law at the dragged value; a click on the mute turns the
// track's mute on (only the mute switch of the bus output changes) and the render is silent; a
// second click gives the dragged render back, word for word; a click on the phase button renders
// the track inverted until clicked again.
TEST_F(ProgramWindowChild, ViewConsoleFaderAndMuteReachTheAudioTrackAndTheRender) {
    VEXIL_START_PRIVATE_JACK(jack, "console-mix");
    AudioProject project;
    ASSERT_NO_FATAL_FAILURE(StartWithAnAudioTrack(&project));
    CQuorvaneMFCDoc* doc = project.doc;
    Unmodified unmodified{doc};
    CTrack* track = project.track;
    const std::int32_t id = project.trackId;
    // A wave of a tenth of a second at the project's start.
    const fs::path wave = home_.path() / "waves" / "mix.wav";
    constexpr std::int32_t kFrames = 4410;
    file_ref_test::WriteWave(platform::text::fromUtf8(wave.string()), file_ref_test::PcmFormat(1, 44100, 16), kFrames,
                             [](std::int64_t i) { return static_cast<std::int32_t>((i % 50) * 400 - 10000); });
    CStream* stream = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        AddWaveClip(doc, track, project.audio, platform::text::fromUtf8(wave.string()), kFrames, 0, &stream));
    const std::vector<std::int32_t> open = RenderWholeMix(doc, home_.path() / "open.wav");
    ASSERT_GE(open.size(), std::size_t{2} * kFrames);
    std::size_t sounding = 0;
    for (std::size_t i = 0; i < 2 * kFrames; ++i) sounding += std::abs(open[i]) > 1000 ? 1 : 0;
    ASSERT_GT(sounding, std::size_t{kFrames}) << "the track's wave is heard in the render";

    CMixerViewFrame* console = OpenConsole(project.frame, doc);
    ASSERT_NE(console, nullptr);
    CMixerAudioTrackStrip* strip = nullptr;
    for (CMixerBaseStrip* s : console->GetTrackPane()->GetStrips())
        if (static_cast<std::int32_t>(s->GetStripId()) == id) strip = dynamic_cast<CMixerAudioTrackStrip*>(s);
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->GetCreateResult(), S_OK);
    QWidget* w = platform::ui::qt::widgetOf(strip->GetSafeHwnd());
    ASSERT_NE(w, nullptr);

    // The volume fader dragged down: the track's volume follows the fader.
    ASSERT_NE(strip->m_pVolume, nullptr);
    ASSERT_TRUE(strip->m_pVolume->IsVisible());
    const double before = strip->m_pVolume->GetValue();
    DragKnobDown(w, strip->m_pVolume);
    const double dragged = strip->m_pVolume->GetValue();
    EXPECT_LT(dragged, before);
    EXPECT_NEAR(track->GetStrip().GetVolume(), dragged, 1e-6);
    // The level of the track bus's main output, which the engine plays at, follows it.
    const CAudioBus::ControlList* controls = nullptr;
    {
        IAudioBus* bus = nullptr;
        ASSERT_EQ(doc->GetSeq()->GetAudioDocument()->GetTopology()->GetBus(id, &bus), S_OK);
        auto* trackBus = static_cast<CAudioBus*>(bus);
        std::int32_t output = 0;
        ASSERT_EQ(trackBus->GetOutputId(0, &output), S_OK);
        std::uint32_t mode = 0;
        ASSERT_EQ(trackBus->GetOutputControls(output, &controls, &mode), S_OK);
        ASSERT_NE(controls, nullptr);
        ASSERT_FALSE(controls->empty());
        double level = -1.0;
        EXPECT_EQ((*controls)[0]->GetCurrentValue(&level), S_OK);
        EXPECT_NEAR(level, dragged, 1e-6);
    }
    // The render follows the fader: each word the undragged one times the law's gain.
    const double gain = FaderPositionToGain(static_cast<float>(dragged));
    ASSERT_LT(gain, 0.95) << "the drag lowered the level audibly";
    const std::vector<std::int32_t> lower = RenderWholeMix(doc, home_.path() / "lower.wav");
    ASSERT_EQ(lower.size(), open.size());
    for (std::size_t i = 0; i < lower.size(); ++i)
        ASSERT_NEAR(lower[i], open[i] * gain, 2.0) << "frame " << i / 2;

    // The mute clicked: the track's own mute is on, and so is the switch the bus output's mixer
    // plays it through; the level and pan stay.
    auto values = [&] {
        std::vector<double> v;
        for (IParamConnection* c : *controls) {
            double x = -1.0;
            EXPECT_EQ(c->GetCurrentValue(&x), S_OK);
            v.push_back(x);
        }
        return v;
    };
    const std::vector<double> unmuted = values();
    auto* mute = static_cast<CNWControl*>(strip->GetMute());
    ASSERT_TRUE(mute->IsVisible());
    const RECT m = mute->GetRect();
    const QPoint muteAt((m.left + m.right) / 2, (m.top + m.bottom) / 2);
    QTest::mouseClick(w, Qt::LeftButton, {}, muteAt);
    Pump();
    EXPECT_TRUE(track->GetStrip().GetStatusFlags() & CStrip::kMutedByUser);
    const std::vector<double> muted = values();
    ASSERT_EQ(muted.size(), unmuted.size());
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < muted.size(); ++i)
        if (muted[i] != unmuted[i]) changed.push_back(i);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_GE(changed[0], 2u);
    EXPECT_EQ(unmuted[changed[0]], 0.0);
    EXPECT_EQ(muted[changed[0]], 1.0);
    const std::vector<std::int32_t> silent = RenderWholeMix(doc, home_.path() / "muted.wav");
    ASSERT_EQ(silent.size(), open.size());
    for (std::size_t i = 0; i < silent.size(); ++i) ASSERT_EQ(silent[i], 0) << "muted, frame " << i / 2;

    // A second click: the track is heard again at the dragged level.
    QTest::mouseClick(w, Qt::LeftButton, {}, muteAt);
    Pump();
    EXPECT_FALSE(track->GetStrip().GetStatusFlags() & CStrip::kMutedByUser);
    EXPECT_EQ(RenderWholeMix(doc, home_.path() / "again.wav"), lower);

    // The phase button, up for a track that plays as recorded, clicked: the button goes down and
    // the track renders inverted; a second click gives the dragged render back.
    IAudTrack* audio = track->GetAudioTrack();
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio->GetPhase(), 1);
    ASSERT_NE(strip->m_pPhase, nullptr);
    ASSERT_TRUE(strip->m_pPhase->IsVisible());
    EXPECT_LT(strip->m_pPhase->GetValue(), 0.5);
    const RECT p = strip->m_pPhase->GetRect();
    const QPoint phaseAt((p.left + p.right) / 2, (p.top + p.bottom) / 2);
    QTest::mouseClick(w, Qt::LeftButton, {}, phaseAt);
    Pump();
    EXPECT_EQ(audio->GetPhase(), 0) << "inverted";
    EXPECT_GE(strip->m_pPhase->GetValue(), 0.5);
    const std::vector<std::int32_t> inverted = RenderWholeMix(doc, home_.path() / "inverted.wav");
    ASSERT_EQ(inverted.size(), lower.size());
    for (std::size_t i = 0; i < inverted.size(); ++i)
        ASSERT_NEAR(inverted[i], -std::int64_t{lower[i]}, 1) << "inverted, frame " << i / 2;
    QTest::mouseClick(w, Qt::LeftButton, {}, phaseAt);
    Pump();
    EXPECT_EQ(audio->GetPhase(), 1);
    EXPECT_EQ(RenderWholeMix(doc, home_.path() / "upright.wav"), lower);
    doc->SetModifiedFlag(FALSE);
}

// View > Console while the project plays on the wave model's loopback output: the meter of the
// audio track whose wave plays lights, the meter of the other audio track, which has nothing to
// play, stays as it was drawn before the start.
TEST_F(ProgramWindowChild, TheConsolesMetersLightForThePlayingTrackAndStayDarkForTheSilentOne) {
    UseLoopbackOutputs({});
    AudioProject project;
    ASSERT_NO_FATAL_FAILURE(StartWithAnAudioTrack(&project, kCoreWave));
    CQuorvaneMFCDoc* doc = project.doc;
    ASSERT_EQ(InsertAudioTrackAt(doc, doc->GetTrackCount(FALSE), FALSE, -1), S_OK);
    const std::int32_t silentId = doc->GetTrackIdAt(doc->GetTrackCount(FALSE) - 1, FALSE);
    // Two seconds of a loud wave on the first track.
    const fs::path wave = home_.path() / "waves" / "loud.wav";
    constexpr std::int32_t kFrames = 88200;
    file_ref_test::WriteWave(platform::text::fromUtf8(wave.string()), file_ref_test::PcmFormat(1, 44100, 16), kFrames,
                             [](std::int64_t i) { return static_cast<std::int32_t>((i % 50) * 1000 - 25000); });
    CStream* stream = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        AddWaveClip(doc, project.track, project.audio, platform::text::fromUtf8(wave.string()), kFrames, 0, &stream));
    CMixerViewFrame* console = OpenConsole(project.frame, doc);
    ASSERT_NE(console, nullptr);
    CMixerAudioTrackStrip* strips[2] = {};
    for (CMixerBaseStrip* s : console->GetTrackPane()->GetStrips()) {
        const auto id = static_cast<std::int32_t>(s->GetStripId());
        if (id == project.trackId) strips[0] = dynamic_cast<CMixerAudioTrackStrip*>(s);
        if (id == silentId) strips[1] = dynamic_cast<CMixerAudioTrackStrip*>(s);
    }
    for (CMixerAudioTrackStrip* s : strips) {
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->m_pMeter, nullptr);
        ASSERT_TRUE(s->m_pMeter->IsVisible());
    }
    const auto meterImage = [](CMixerAudioTrackStrip* s) {
        const RECT r = s->m_pMeter->GetRect();
        return platform::ui::qt::widgetOf(s->GetSafeHwnd())
            ->grab(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top))
            .toImage();
    };
    const QImage stopped[2] = {meterImage(strips[0]), meterImage(strips[1])};

    project.frame->SendMessage(WM_COMMAND, ID_TRANSPORT_PLAY, 0);
    Pump();
    ASSERT_TRUE(app_->m_bPlaying) << "Play started the transport";
    // A second of playing, the program's loop turning (the panes' meter timer among its work).
    bool lit = false;
    for (int turn = 0; turn < 200 && !lit; ++turn) {
        Pump();
        app_->OnIdle(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lit = turn > 20 && meterImage(strips[0]) != stopped[0];
    }
    EXPECT_TRUE(lit) << "the playing track's meter lights";
    EXPECT_EQ(meterImage(strips[1]), stopped[1]) << "the silent track's meter stays dark";
    project.frame->SendMessage(WM_COMMAND, ID_TRANSPORT_STOP, 0);
    Pump();
    doc->SetModifiedFlag(FALSE);
}

// A 16-bit stereo WAVE file at 48 kHz of `frames` frames of a 1 kHz sine at half of full scale
// on both channels.
void WriteHalfScaleSine(const fs::path& wave, std::int32_t frames) {
    file_ref_test::WriteWave(platform::text::fromUtf8(wave.string()), file_ref_test::PcmFormat(2, 48000, 16), frames,
                             [](std::int64_t i) {
                                 const double t = static_cast<double>(i / 2) / 48000.0;
                                 return static_cast<std::int32_t>(std::lround(16384.0 * std::sin(2.0 * M_PI * 1000.0 * t)));
                             });
}

// A stereo sine at -6 dBFS plays on an audio track routed into a bus, the engine on JACK's dummy
// backend: the console's bus strip meters the bus and reads the sine's peak, -6.0 dB within
// 0.2 dB, on both channels, a few meter ticks after the level first shows.
TEST_F(ProgramWindowChild, TheConsolesBusMeterReadsASineAtMinusSixDbPlayedIntoTheBus) {
    VEXIL_START_PRIVATE_JACK(jack, "bus-meter", 256, true);
    WritePrivateProfileStringW(u"Wave", u"DefaultSampleRate", u"48000", u"AUD.INI");
    AudioProject project;
    ASSERT_NO_FATAL_FAILURE(StartWithAnAudioTrack(&project, kCoreJack));
    // Peaks shown as they come, without a fall time, so that a lower level reads at once.
    app_->SetMeterBallistics(300, 300, 0, 0);
    CQuorvaneMFCDoc* doc = project.doc;
    IAudioBus* bus = nullptr;
    ASSERT_EQ(doc->InsertBus(&bus, 0, -1, 1), S_OK);
    ASSERT_NE(bus, nullptr);
    const std::int32_t busId = bus->GetId();
    ITopologyManager* topology = doc->GetSeq()->GetTopology();
    ASSERT_NE(topology, nullptr);
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(topology->GetNode(project.trackId, &node, nullptr), S_OK);
    std::int32_t out = -1;
    ASSERT_EQ(node->GetOutputId(0, &out), S_OK);
    ASSERT_TRUE(SUCCEEDED(AssignTrackOutputBus(topology, project.trackId, out, busId, nullptr)));
    // Eight seconds of a 1 kHz sine at half of full scale on both channels.
    const fs::path wave = home_.path() / "waves" / "sine.wav";
    constexpr std::int32_t kFrames = 8 * 48000;
    WriteHalfScaleSine(wave, kFrames);
    CStream* stream = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        AddWaveClip(doc, project.track, project.audio, platform::text::fromUtf8(wave.string()), kFrames, 0, &stream));
    CMixerViewFrame* console = OpenConsole(project.frame, doc);
    ASSERT_NE(console, nullptr);
    CMixerBusStrip* strip = nullptr;
    for (CMixerBaseStrip* s : console->GetBusPane()->GetStrips())
        if (static_cast<std::int32_t>(s->GetStripId()) == busId)
            strip = dynamic_cast<CMixerBusStrip*>(s);
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(strip->m_pMeter, nullptr);
    ASSERT_TRUE(strip->m_pMeter->IsVisible());
    ASSERT_NE(strip->m_pMeter->GetVUMeter(), nullptr) << "the bus strip meters its bus";

    project.frame->SendMessage(WM_COMMAND, ID_TRANSPORT_PLAY, 0);
    Pump();
    ASSERT_TRUE(app_->m_bPlaying);
    // The program's loop turning (the bus pane's meter ticks among its work); each poll of the
    // meter is one tick's worth of reading.
    auto peak = [&](int channel) { return strip->m_pMeter->Current(channel).peak; };
    int ticksSinceLevel = -1;
    float left = kMeterSilentDb, right = kMeterSilentDb;
    for (int turn = 0; turn < 2000 && ticksSinceLevel < 5; ++turn) {
        Pump();
        app_->OnIdle(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        strip->UpdateMeters();
        left = peak(0);
        right = peak(1);
        if (ticksSinceLevel >= 0 || left > -40.0f)
            ++ticksSinceLevel;
    }
    EXPECT_GE(ticksSinceLevel, 5) << "the level reached the meter";
    EXPECT_NEAR(left, -6.0f, 0.2f);
    EXPECT_NEAR(right, -6.0f, 0.2f);

    // The track's fader dragged down on its console strip while the engine plays: the bus meter
    // follows by the fader law's gain.
    CMixerAudioTrackStrip* trackStrip = nullptr;
    for (CMixerBaseStrip* s : console->GetTrackPane()->GetStrips())
        if (static_cast<std::int32_t>(s->GetStripId()) == project.trackId)
            trackStrip = dynamic_cast<CMixerAudioTrackStrip*>(s);
    ASSERT_NE(trackStrip, nullptr);
    ASSERT_TRUE(trackStrip->m_pVolume->IsVisible());
    DragKnobDown(platform::ui::qt::widgetOf(trackStrip->GetSafeHwnd()), trackStrip->m_pVolume);
    const double gain = FaderPositionToGain(static_cast<float>(trackStrip->m_pVolume->GetValue()));
    ASSERT_LT(gain, 0.9) << "the drag lowered the level audibly";
    const float lowered = -6.02f + 20.0f * static_cast<float>(std::log10(gain));
    bool followed = false;
    for (int turn = 0; turn < 2000 && !followed && app_->m_bPlaying; ++turn) {
        Pump();
        app_->OnIdle(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        strip->UpdateMeters();
        followed = std::abs(peak(0) - lowered) < 0.3f && std::abs(peak(1) - lowered) < 0.3f;
    }
    EXPECT_TRUE(followed) << "the bus reads " << peak(0) << " and " << peak(1) << " dB, the fader asks " << lowered;
    project.frame->SendMessage(WM_COMMAND, ID_TRANSPORT_STOP, 0);
    Pump();
    doc->SetModifiedFlag(FALSE);
}

// What the program played to the server's speakers, as a capture client heard it: the capture cut
// into windows of 20 ms (twenty periods of a 1 kHz sine at 48 kHz), each given the level among
// `levels` that the peaks of both its channels lie within 1 % of, or none; then the runs of
// windows at one level, in order. Windows at no level (the silence before the first sound, the
// ramp of a change, a period a missed cycle dropped) belong to no run and do not end one.
struct HeardRun {
    std::size_t level;
    std::size_t from;  // the run's first frame
    std::size_t to;    // the frame after its last window
};
constexpr std::size_t kHeardWindow = 960;
std::vector<HeardRun> HeardRuns(const std::vector<float>& samples, const std::vector<double>& levels) {
    std::vector<HeardRun> runs;
    for (std::size_t from = 0; 2 * (from + kHeardWindow) <= samples.size(); from += kHeardWindow) {
        float peaks[2] = {0.0f, 0.0f};
        for (std::size_t i = 2 * from; i < 2 * (from + kHeardWindow); ++i)
            peaks[i % 2] = std::max(peaks[i % 2], std::abs(samples[i]));
        for (std::size_t level = 0; level < levels.size(); ++level) {
            if (std::abs(peaks[0] - levels[level]) > 0.01 * levels[level] ||
                std::abs(peaks[1] - levels[level]) > 0.01 * levels[level])
                continue;
            if (runs.empty() || runs.back().level != level)
                runs.push_back({level, from, from});
            runs.back().to = from + kHeardWindow;
        }
    }
    return runs;
}
std::ostream& operator<<(std::ostream& out, const HeardRun& run) {
    return out << "level " << run.level << " over frames " << run.from << ".." << run.to;
}

// The program on JACK's dummy backend with its project's audio track playing a 1 kHz sine at
// half of full scale on both channels, and a capture client on what feeds the server's playback
// ports, so that a test hears the running engine while it works the console with the mouse.
class ProgramHeardChild : public ProgramPlaysChild {
protected:
    static constexpr double kSine = 0.5;
    void TearDown() override {
        ProgramPlaysChild::TearDown();
        capture_.reset();
    }
    // The program started on the server (running), its project's audio track holding the sine
    // for 40 s (more than any test plays), the console open.
    void StartWithTheSine(AudioProject* project) {
        WritePrivateProfileStringW(u"Wave", u"DefaultSampleRate", u"48000", u"AUD.INI");
        ASSERT_NO_FATAL_FAILURE(StartWithAnAudioTrack(project, kCoreJack));
        const fs::path wave = home_.path() / "waves" / "sine.wav";
        constexpr std::int32_t kFrames = 40 * 48000;
        WriteHalfScaleSine(wave, kFrames);
        CStream* stream = nullptr;
        ASSERT_NO_FATAL_FAILURE(AddWaveClip(project->doc, project->track, project->audio,
                                            platform::text::fromUtf8(wave.string()), kFrames, 0, &stream));
        console_ = OpenConsole(project->frame, project->doc);
        ASSERT_NE(console_, nullptr);
    }
    // Play, as the transport sends it; the capture connected as soon as the engine feeds the
    // speakers, then kept until the capture hears `level`.
    void PlayUntilHeard(CFrameWnd* frame, double level) {
        capture_ = std::make_unique<vexil_test::JackCapture>("vexil_heard", std::size_t{60} * 48000);
        ASSERT_TRUE(capture_->running());
        frame->SendMessage(WM_COMMAND, ID_TRANSPORT_PLAY, 0);
        Turn();
        ASSERT_TRUE(app_->m_bPlaying);
        ASSERT_TRUE(TurnUntil([&] { return capture_->connectFeedsOf("system:playback_1", "system:playback_2"); }))
            << "the engine feeds the speakers";
        ASSERT_TRUE(TurnUntil([&] { return Hears(level); })) << "heard at " << LastPeak(0) << ", not " << level;
        ASSERT_TRUE(HoldFor(8));
    }
    // Turns the loop while the capture keeps `windows` more windows.
    bool HoldFor(std::size_t windows) {
        const std::size_t from = Mark();
        return TurnUntil([&] { return capture_->frames() >= from + windows * kHeardWindow; });
    }
    // The peak of a channel over the last whole window the capture kept.
    double LastPeak(int channel) const {
        const std::size_t frames = capture_->frames();
        if (frames < kHeardWindow) return 0.0;
        float peak = 0.0f;
        const float* s = capture_->samples().data();
        for (std::size_t f = frames - kHeardWindow; f < frames; ++f) peak = std::max(peak, std::abs(s[2 * f + channel]));
        return peak;
    }
    bool Hears(double level) const {
        return std::abs(LastPeak(0) - level) <= 0.01 * level && std::abs(LastPeak(1) - level) <= 0.01 * level;
    }
    // The frames captured so far: what the program played before the next action.
    std::size_t Mark() const { return capture_->frames(); }
    // Stop, as the transport sends it; the capture closed, its frames kept.
    std::vector<float> StopAndListen(CFrameWnd* frame) {
        frame->SendMessage(WM_COMMAND, ID_TRANSPORT_STOP, 0);
        Turn();
        capture_->Close();
        return capture_->samples();
    }
    // The heard runs are at the levels of `order` in this order, each after the first starting
    // no earlier than its action's mark, the first before the first mark; each held for a while.
    static void ExpectRunsAfterMarks(const std::vector<HeardRun>& runs, const std::vector<std::size_t>& order,
                                     const std::vector<std::size_t>& marks) {
        ASSERT_EQ(runs.size(), order.size()) << ::testing::PrintToString(runs);
        for (std::size_t r = 0; r < runs.size(); ++r) {
            EXPECT_EQ(runs[r].level, order[r]) << runs[r];
            if (r == 0) EXPECT_LT(runs[r].from, marks[0]) << runs[r];
            // (a window's peak is its louder part's, so the window the action fell in may already
            // be at the new level when it is the louder one)
            else EXPECT_GT(runs[r].from + kHeardWindow, marks[r - 1]) << "changed after the action, " << runs[r];
            EXPECT_GE(runs[r].to - runs[r].from, 4 * kHeardWindow) << "held, " << runs[r];
        }
    }

    CMixerViewFrame* console_ = nullptr;
    std::unique_ptr<vexil_test::JackCapture> capture_;
};

// The test gain plug-in (half the level) in the effects bin of a bus the sine plays through,
// inserted from the bin's menu: while the engine plays on JACK, a click on the plug-in's bypass
// light makes the bus heard at unity, a second click halves it again.
TEST_F(ProgramHeardChild, TheGainInABusBinIsHeardAsUnityWhileItsLightIsClickedOffAndHalvesAgainOn) {
    VEXIL_START_PRIVATE_JACK(jack, "heard-bypass", 1024, true);
    platform::DynamicLibrary gain;
    ASSERT_TRUE(gain.load(fs::absolute(VEXIL_GAIN_PLUGIN_LIBRARY))) << gain.error();
    auto reg = gain.function<HRESULT (*)()>("DllRegisterServer");
    ASSERT_TRUE(reg && reg() == S_OK) << "the gain installed before the program starts";
    AudioProject project;
    ASSERT_NO_FATAL_FAILURE(StartWithTheSine(&project));
    Unmodified unmodified{project.doc};
    IAudioBus* bus = nullptr;
    ASSERT_EQ(project.doc->InsertBus(&bus, 0, -1, 1), S_OK);
    const std::int32_t busId = bus->GetId();
    ITopologyManager* topology = project.doc->GetSeq()->GetTopology();
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(topology->GetNode(project.trackId, &node, nullptr), S_OK);
    std::int32_t out = -1;
    ASSERT_EQ(node->GetOutputId(0, &out), S_OK);
    ASSERT_TRUE(SUCCEEDED(AssignTrackOutputBus(topology, project.trackId, out, busId, nullptr)));
    Turn();
    CMixerBusStrip* strip = nullptr;
    for (CMixerBaseStrip* s : console_->GetBusPane()->GetStrips())
        if (static_cast<std::int32_t>(s->GetStripId()) == busId) strip = dynamic_cast<CMixerBusStrip*>(s);
    ASSERT_NE(strip, nullptr);
    CMixerFxBin* bin = strip->GetFxBin();
    ASSERT_NE(bin, nullptr);
    ASSERT_EQ(bin->GetChain(), bus->GetFxChain()) << "the bin shows the bus's own chain";
    QWidget* w = platform::ui::qt::widgetOf(strip->GetSafeHwnd());

    // The gain chosen from the bin's menu, by a right click below its (no) rows.
    const RECT& area = bin->GetBinRect();
    vexil_test::pickNextMenuItem(QStringLiteral("Vexil Test Gain"), QStringLiteral("Audio Effects"));
    QTest::mouseClick(w, Qt::RightButton, {}, QPoint(area.left + 10, area.top + 10));
    Turn();
    ASSERT_EQ(bin->GetChain()->GetPlugInCount(), 1) << "inserted from the menu";
    ASSERT_EQ(bin->GetRows().size(), 1u);
    CNWFxControl* row = bin->GetRows()[0];
    ASSERT_TRUE(row->IsVisible());

    const double halved = kSine * kTestGainPluginGain;
    ASSERT_NO_FATAL_FAILURE(PlayUntilHeard(project.frame, halved));
    const RECT& light = row->GetBypassRect();
    const QPoint onLight((light.left + light.right) / 2, (light.top + light.bottom) / 2);
    std::vector<std::size_t> marks;
    for (const bool bypassed : {true, false}) {
        SCOPED_TRACE(bypassed ? "bypassed" : "running");
        marks.push_back(Mark());
        QTest::mouseClick(w, Qt::LeftButton, {}, onLight);
        Turn();
        EXPECT_EQ(bin->GetChain()->IsPlugInBypassed(0), bypassed ? TRUE : FALSE);
        const double level = bypassed ? kSine : halved;
        EXPECT_TRUE(TurnUntil([&] { return Hears(level); })) << "heard at " << LastPeak(0) << ", not " << level;
        ASSERT_TRUE(HoldFor(8));
    }
    const std::vector<float> samples = StopAndListen(project.frame);
    ExpectRunsAfterMarks(HeardRuns(samples, {halved, kSine}), {0, 1, 0}, marks);
}

// The track's fader in the console dragged down while the engine plays the sine on JACK: the
// track is heard at the fader law's gain of the dragged position; a double-click on the fader
// gives its default back, heard at unity again.
TEST_F(ProgramHeardChild, ADragOfAnAudioTracksFaderIsHeardAtTheFaderLawsGainUntilADoubleClickGivesUnityBack) {
    VEXIL_START_PRIVATE_JACK(jack, "heard-fader", 1024, true);
    AudioProject project;
    ASSERT_NO_FATAL_FAILURE(StartWithTheSine(&project));
    Unmodified unmodified{project.doc};
    CMixerAudioTrackStrip* strip = nullptr;
    for (CMixerBaseStrip* s : console_->GetTrackPane()->GetStrips())
        if (static_cast<std::int32_t>(s->GetStripId()) == project.trackId) strip = dynamic_cast<CMixerAudioTrackStrip*>(s);
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->m_pVolume->IsVisible());
    const double unity = strip->m_pVolume->GetValue();
    ASSERT_NEAR(FaderPositionToGain(static_cast<float>(unity)), 1.0, 1e-6) << "a new track's fader stands at unity";
    QWidget* w = platform::ui::qt::widgetOf(strip->GetSafeHwnd());

    ASSERT_NO_FATAL_FAILURE(PlayUntilHeard(project.frame, kSine));
    std::vector<std::size_t> marks{Mark()};
    DragKnobDown(w, strip->m_pVolume);
    const double gain = FaderPositionToGain(static_cast<float>(strip->m_pVolume->GetValue()));
    ASSERT_LT(gain, 0.9) << "the drag lowered the level audibly";
    EXPECT_TRUE(TurnUntil([&] { return Hears(kSine * gain); })) << "heard at " << LastPeak(0) << ", not " << kSine * gain;
    ASSERT_TRUE(HoldFor(8));

    marks.push_back(Mark());
    const RECT& r = strip->m_pVolume->GetRect();
    QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    Turn();
    EXPECT_NEAR(strip->m_pVolume->GetValue(), unity, 1e-6);
    EXPECT_TRUE(TurnUntil([&] { return Hears(kSine); })) << "heard at " << LastPeak(0) << ", not " << kSine;
    ASSERT_TRUE(HoldFor(8));
    const std::vector<float> samples = StopAndListen(project.frame);
    ExpectRunsAfterMarks(HeardRuns(samples, {kSine, kSine * gain}), {0, 1, 0}, marks);
}

// A double-click on a console fader moved away from unity gives it its default, unity (101/127),
// whichever strip it is on: an audio and a MIDI track's volume, a bus's fader and input gain, an
// output pair's level.
TEST_F(ProgramWindowChild, ADoubleClickGivesEveryKindOfConsoleFaderItsUnityDefault) {
    UseLoopbackOutputs({});
    Start(kCoreWave);
    auto* doc = OpenTune<CQuorvaneMFCDoc>("defaults.mid");
    ASSERT_NE(doc, nullptr);
    Unmodified unmodified{doc};
    ASSERT_EQ(InsertAudioTrackAt(doc, doc->GetTrackCount(FALSE), FALSE, -1), S_OK);
    IAudioBus* bus = nullptr;
    ASSERT_EQ(doc->InsertBus(&bus, 0, -1, 1), S_OK);
    CMixerViewFrame* console = OpenConsole(app_->GetMainFrame(), doc);
    ASSERT_NE(console, nullptr);
    CMixerAudioTrackStrip* audio = nullptr;
    CMixerMidiTrackStrip* midi = nullptr;
    for (CMixerBaseStrip* s : console->GetTrackPane()->GetStrips()) {
        if (auto* a = dynamic_cast<CMixerAudioTrackStrip*>(s)) audio = a;
        if (auto* m = dynamic_cast<CMixerMidiTrackStrip*>(s); m && !midi) midi = m;
    }
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(midi, nullptr);
    ASSERT_EQ(console->GetBusPane()->GetStrips().size(), 1u);
    auto* busStrip = dynamic_cast<CMixerBusStrip*>(console->GetBusPane()->GetStrips()[0]);
    ASSERT_NE(busStrip, nullptr);
    ASSERT_EQ(console->GetMainsPane()->GetStrips().size(), 1u);
    auto* out = dynamic_cast<CMixerOutputStrip*>(console->GetMainsPane()->GetStrips()[0]);
    ASSERT_NE(out, nullptr);
    ASSERT_FALSE(out->GetLevels().empty());
    struct Case {
        const char* name;
        CWnd* strip;
        CNWControl* control;
    };
    for (const Case& c : {Case{"audio track volume", audio, audio->m_pVolume},
                          Case{"MIDI track volume", midi, midi->m_pVolume}, Case{"bus fader", busStrip, busStrip->m_pFader},
                          Case{"bus input gain", busStrip, busStrip->m_pInputGain},
                          Case{"output level", out, out->GetLevels()[0]}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.control, nullptr);
        ASSERT_TRUE(c.control->IsVisible());
        c.control->SetValue(0.3, TRUE);
        const RECT r = c.control->GetRect();
        QTest::mouseDClick(platform::ui::qt::widgetOf(c.strip->GetSafeHwnd()), Qt::LeftButton, {},
                           QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        Pump();
        EXPECT_NEAR(c.control->GetValue(), 101.0 / 127.0, 1e-9);
    }
}

// The whole console on the JACK core, whose server has six playback ports: a project of the
// tune's two MIDI tracks, six audio tracks and two buses. View > Console paints its four columns
// (module labels, tracks, buses, mains) side by side; the mains pane's output strip has a column
// for each of the server's three playback pairs, named as the engine names them. A click on a
// pair's link puts both its levels in the pair's gang and a second takes them out. While the
// project plays, the meters of the playing audio track and of the pair it plays through light,
// the silent track's and the other pairs' stay dark. A strip dragged onto another moves its track
// as one undo step, which Ctrl+Z and Ctrl+Y take back and bring again.
TEST_F(ProgramWindowChild, TheConsoleOfSixAudioTwoMidiTracksAndTwoBusesMixesOnTheJackPlaybackPairs) {
    VEXIL_START_PRIVATE_JACK(jack, "console-scene", 256, true, 6);
    WritePrivateProfileStringW(u"Wave", u"DefaultSampleRate", u"48000", u"AUD.INI");
    Start(kCoreJack);
    ASSERT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(messages_.texts.front());
    CFrameWnd* frame = app_->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    auto* doc = OpenTune<CQuorvaneMFCDoc>("scene.mid");
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->GetTrackCount(FALSE), 2);
    auto* audio = dynamic_cast<CAudDocument*>(doc->GetSeq()->GetAudioDocument());
    ASSERT_NE(audio, nullptr);
    fs::create_directories(home_.path() / "waves");
    fs::create_directories(home_.path() / "project audio");
    ASSERT_TRUE(audio->SetAudioFolder(platform::text::fromUtf8((home_.path() / "project audio").string()).c_str()));
    std::vector<std::int32_t> audioIds;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(InsertAudioTrackAt(doc, doc->GetTrackCount(FALSE), FALSE, -1), S_OK);
        audioIds.push_back(doc->GetTrackIdAt(doc->GetTrackCount(FALSE) - 1, FALSE));
    }
    for (int i = 0; i < 2; ++i) {
        IAudioBus* bus = nullptr;
        ASSERT_EQ(doc->InsertBus(&bus, 0, -1, 1), S_OK);
    }
    // Four seconds of a loud wave on the first audio track.
    const fs::path wave = home_.path() / "waves" / "scene.wav";
    constexpr std::int32_t kFrames = 4 * 48000;
    file_ref_test::WriteWave(platform::text::fromUtf8(wave.string()), file_ref_test::PcmFormat(1, 48000, 16), kFrames,
                             [](std::int64_t i) { return static_cast<std::int32_t>((i % 48) * 1000 - 24000); });
    CStream* stream = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddWaveClip(doc, doc->GetTrackById(audioIds[0]), audio,
                                        platform::text::fromUtf8(wave.string()), kFrames, 0, &stream));
    Pump();

    CMixerViewFrame* console = OpenConsole(frame, doc);
    ASSERT_NE(console, nullptr);
    ::MoveWindow(console->GetHostWindow()->m_hWnd, 0, 0, 1400, 800, TRUE);
    Pump();
    // The four columns, left to right, each painted.
    ASSERT_EQ(console->GetSplitter().GetColumnCount(), 4);
    const CWnd* panes[4] = {console->GetLabelPane(), console->GetTrackPane(), console->GetBusPane(),
                            console->GetMainsPane()};
    QWidget* host = platform::ui::qt::widgetOf(console->GetSplitter().GetSafeHwnd());
    ASSERT_NE(host, nullptr);
    const QImage window = host->grab().toImage();
    LONG lastRight = -1;
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        ASSERT_NE(panes[c], nullptr);
        EXPECT_EQ(console->GetSplitter().GetPane(0, c), panes[c]);
        RECT r{};
        ::GetWindowRect(panes[c]->GetSafeHwnd(), &r);
        POINT origin{r.left, r.top};
        ::ScreenToClient(console->GetSplitter().GetSafeHwnd(), &origin);
        const int width = r.right - r.left, height = r.bottom - r.top;
        ASSERT_GT(width, 0);
        ASSERT_GT(height, 0);
        EXPECT_GT(origin.x, lastRight - 1) << "the columns lie side by side";
        lastRight = origin.x + width;
        std::set<QRgb> colours;
        for (int y = origin.y; y < std::min(origin.y + height, window.height()); y += 2)
            for (int x = origin.x; x < std::min(origin.x + width, window.width()); x += 2)
                colours.insert(window.pixel(x, y) & 0xFFFFFF);
        EXPECT_GE(colours.size(), 4u) << "the column is painted";
    }
    // One strip per track in project order: the tune's two MIDI tracks, then the six audio tracks.
    const std::vector<CMixerBaseStrip*> tracks = console->GetTrackPane()->GetStrips();
    ASSERT_EQ(tracks.size(), 8u);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        EXPECT_EQ(static_cast<std::int32_t>(tracks[i]->GetStripId()), doc->GetTrackIdAt(static_cast<std::int32_t>(i), FALSE));
        EXPECT_EQ(dynamic_cast<CMixerMidiTrackStrip*>(tracks[i]) != nullptr, i < 2) << i;
        EXPECT_EQ(dynamic_cast<CMixerAudioTrackStrip*>(tracks[i]) != nullptr, i >= 2) << i;
    }
    EXPECT_EQ(console->GetBusPane()->GetStrips().size(), 2u);
    ASSERT_EQ(console->GetMainsPane()->GetStrips().size(), 1u);
    auto* out = dynamic_cast<CMixerOutputStrip*>(console->GetMainsPane()->GetStrips()[0]);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->GetCreateResult(), S_OK);

    // A column per playback pair of the server, named as the engine names its outputs.
    ASSERT_EQ(out->GetColumnCount(), 3u) << "six playback ports are three pairs";
    ITopologyManager* topology = audio->GetTopology();
    std::set<std::u16string> names;
    for (std::size_t c = 0; c < out->GetColumnCount(); ++c) {
        WCHAR expected[128] = {};
        ASSERT_EQ(GetGraphEngineValues().GetOutputName(static_cast<std::uint32_t>(c), expected, 128), S_OK);
        EXPECT_EQ(std::u16string(out->GetNames()[c]->GetName().GetString()), std::u16string(expected)) << c;
        names.insert(expected);
    }
    EXPECT_EQ(names.size(), 3u) << "each pair has a name of its own";

    // The link of the second pair: both its levels join its gang, and leave it again.
    ASSERT_GE(out->GetGangIds().size(), 2u);
    platform::com::ComPtr<IAutomationDoc> automation;
    ASSERT_EQ(audio->GetAutomationDoc(automation.GetAddressOf()), S_OK);
    platform::com::ComPtr<IParamGangs> gangs;
    ASSERT_EQ(automation->QueryInterface(platform::com::uuidof<IParamGangs>(), reinterpret_cast<void**>(gangs.GetAddressOf())),
              S_OK);
    platform::com::ComPtr<IParamGang> gang;
    GUID gangId = out->GetGangIds()[1];
    ASSERT_EQ(gangs->Find(&gangId, gang.GetAddressOf()), S_OK);
    const auto inGang = [&](CNWControl* level) {
        CStripBinding* binding = out->GetBinding(level);
        CWidgetParamConnection* c = binding ? binding->GetConnection() : nullptr;
        platform::com::ComPtr<IParamGang> joined;
        return c && c->QueryGang() == 0 && SUCCEEDED(c->GetGang(joined.GetAddressOf())) && joined.Get() == gang.Get();
    };
    QWidget* outWidget = platform::ui::qt::widgetOf(out->GetSafeHwnd());
    ASSERT_NE(outWidget, nullptr);
    CNWBitmapButton* link = out->GetLinkButtons()[1];
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked" : "unlinked");
        ASSERT_TRUE(link->IsVisible());
        const RECT r = link->GetRect();
        QTest::mouseClick(outWidget, Qt::LeftButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        Pump();
        EXPECT_EQ(link->GetValue(), linked ? 1.0 : 0.0);
        EXPECT_EQ(inGang(out->GetLevels()[2]), linked);
        EXPECT_EQ(inGang(out->GetLevels()[3]), linked);
        EXPECT_FALSE(inGang(out->GetLevels()[0])) << "the first pair's levels stay out";
    }

    // The pair the first audio track plays through.
    std::int32_t outputId = 0, destination = -1, destinationInput = -1;
    {
        IAudioBus* trackBus = nullptr;
        ASSERT_EQ(topology->GetBus(audioIds[0], &trackBus), S_OK);
        ASSERT_EQ(static_cast<CAudioBus*>(trackBus)->GetOutputId(0, &outputId), S_OK);
        ASSERT_EQ(topology->GetConnection(audioIds[0], outputId, &destination, &destinationInput), S_OK);
    }
    std::u16string playedName;
    ASSERT_EQ(topology->GetNodeName(destination, &playedName), S_OK);
    std::size_t played = out->GetColumnCount();
    for (std::size_t c = 0; c < out->GetColumnCount(); ++c)
        if (std::u16string(out->GetNames()[c]->GetName().GetString()) == playedName) played = c;
    ASSERT_LT(played, out->GetColumnCount()) << "the track plays through one of the pairs";

    // Playing: the meters of the playing track and its pair light, the others stay dark.
    const auto imageOf = [](CWnd* strip, CNWControl* control) {
        const RECT r = control->GetRect();
        return platform::ui::qt::widgetOf(strip->GetSafeHwnd())
            ->grab(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top))
            .toImage();
    };
    auto* playing = dynamic_cast<CMixerAudioTrackStrip*>(tracks[2]);
    auto* silent = dynamic_cast<CMixerAudioTrackStrip*>(tracks[3]);
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(silent, nullptr);
    for (CMixerAudioTrackStrip* s : {playing, silent}) {
        ASSERT_NE(s->m_pMeter, nullptr);
        ASSERT_TRUE(s->m_pMeter->IsVisible());
    }
    for (CNWVertBitmapVUMeter* m : out->GetMeters()) ASSERT_TRUE(m->IsVisible());
    const QImage trackStopped[2] = {imageOf(playing, playing->m_pMeter), imageOf(silent, silent->m_pMeter)};
    std::vector<QImage> pairStopped;
    for (CNWVertBitmapVUMeter* m : out->GetMeters()) pairStopped.push_back(imageOf(out, m));
    frame->SendMessage(WM_COMMAND, ID_TRANSPORT_PLAY, 0);
    Pump();
    ASSERT_TRUE(app_->m_bPlaying) << "Play started the transport";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool lit = false;
    while (!lit && std::chrono::steady_clock::now() < until) {
        Pump();
        app_->OnIdle(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lit = imageOf(playing, playing->m_pMeter) != trackStopped[0] &&
              imageOf(out, out->GetMeters()[played]) != pairStopped[played];
    }
    EXPECT_TRUE(lit) << "the playing track's meter and its pair's meter light";
    EXPECT_EQ(imageOf(silent, silent->m_pMeter), trackStopped[1]) << "the silent track's meter stays dark";
    for (std::size_t c = 0; c < out->GetColumnCount(); ++c)
        if (c != played) EXPECT_EQ(imageOf(out, out->GetMeters()[c]), pairStopped[c]) << "pair " << c << " stays dark";
    frame->SendMessage(WM_COMMAND, ID_TRANSPORT_STOP, 0);
    Pump();

    // The first audio track's strip dragged by its empty top onto the next audio track's strip.
    const auto order = [&] {
        std::vector<std::int32_t> ids;
        for (std::int32_t i = 0; i < doc->GetTrackCount(FALSE); ++i) ids.push_back(doc->GetTrackIdAt(i, FALSE));
        return ids;
    };
    const auto stripIds = [&] {
        std::vector<std::int32_t> ids;
        for (CMixerBaseStrip* s : console->GetTrackPane()->GetStrips()) ids.push_back(static_cast<std::int32_t>(s->GetStripId()));
        return ids;
    };
    const std::vector<std::int32_t> before = order();
    CMixerBaseView* pane = console->GetTrackPane();
    QWidget* paneWidget = platform::ui::qt::widgetOf(pane->GetSafeHwnd());
    RECT from{}, onto{};
    playing->GetWindowRect(&from);
    silent->GetWindowRect(&onto);
    POINT at{-1, -1};
    {
        RECT client{};
        playing->GetClientRect(&client);
        for (int y = client.top + 1; y < client.bottom && at.x < 0; y += 2)
            for (int x = client.left + 2; x < client.right - 2 && at.x < 0; x += 3)
                if (!playing->ControlFromPoint(POINT{x, y})) at = POINT{x, y};
    }
    ASSERT_GE(at.x, 0) << "the strip has a place without a control";
    POINT start{from.left + at.x, from.top + at.y}, target{(onto.left + onto.right) / 2, from.top + at.y};
    ::ScreenToClient(pane->GetSafeHwnd(), &start);
    ::ScreenToClient(pane->GetSafeHwnd(), &target);
    QTest::mousePress(platform::ui::qt::widgetOf(playing->GetSafeHwnd()), Qt::LeftButton, {}, QPoint(at.x, at.y));
    Pump();
    QTest::mouseMove(paneWidget, QPoint(start.x + 10, start.y));
    Pump();
    QTest::mouseMove(paneWidget, QPoint(target.x, target.y));
    Pump();
    QTest::mouseRelease(paneWidget, Qt::LeftButton, {}, QPoint(target.x, target.y));
    Pump();
    std::vector<std::int32_t> moved = before;
    std::swap(moved[2], moved[3]);
    EXPECT_EQ(order(), moved);
    EXPECT_EQ(stripIds(), moved);
    ASSERT_TRUE(doc->GetUndoHistory()->CanUndo());
    ::SetFocus(pane->GetSafeHwnd());
    vexil_test::typeKey(pane->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(order(), before) << "Ctrl+Z puts the track back";
    EXPECT_EQ(stripIds(), before);
    vexil_test::typeKey(pane->GetSafeHwnd(), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(order(), moved) << "Ctrl+Y moves it again";
    EXPECT_EQ(stripIds(), moved);
    doc->SetModifiedFlag(FALSE);
}

// The console keeps what the user left: module 3 hidden by its key command (34070) and the
// track column narrowed by a drag of the splitter bar come back when View > Console opens the
// console again, and a project saved with its console open keeps the console's state of that
// moment in its file: after module 3 was shown again and the console closed (a new project's
// console shows it), the console of the reopened project hides it; saved again and closed with
// the console open, the project opens its console again through its window layout.
TEST_F(ProgramWindowChild, TheConsoleIsFoundAsLeftWhenOpenedAgainAndWhenItsProjectIsReopened) {
    VEXIL_START_PRIVATE_JACK(jack, "console-state");
    Start(kCoreDefault);
    CFrameWnd* frame = app_->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    auto* doc = OpenTune<CQuorvaneMFCDoc>("state.mid");
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(InsertAudioTrackAt(doc, doc->GetTrackCount(FALSE), FALSE, -1), S_OK);
    Pump();
    CMixerViewFrame* console = OpenConsole(frame, doc);
    ASSERT_NE(console, nullptr);
    const auto toggleModule3 = [&](CMixerViewFrame* c) {
        ::PostMessageW(c->GetHostWindow()->m_hWnd, WM_COMMAND, 34070, 0);
        Pump();
    };
    toggleModule3(console);
    ASSERT_EQ(console->GetManager().GetModuleState(3), 0);
    // The bar between the track and bus columns dragged 80 pixels to the left.
    CWnd* splitter = &console->GetSplitter();
    RECT tracks{}, buses{};
    ::GetWindowRect(console->GetTrackPane()->GetSafeHwnd(), &tracks);
    ::GetWindowRect(console->GetBusPane()->GetSafeHwnd(), &buses);
    POINT bar{(tracks.right + buses.left) / 2, (tracks.top + tracks.bottom) / 2};
    ::ScreenToClient(splitter->GetSafeHwnd(), &bar);
    int before = 0, minimum = 0;
    console->GetSplitter().GetColumnInfo(1, before, minimum);
    ASSERT_GT(before - 80, minimum) << "room to narrow the column";
    QWidget* bars = platform::ui::qt::widgetOf(splitter->GetSafeHwnd());
    ASSERT_NE(bars, nullptr);
    QTest::mousePress(bars, Qt::LeftButton, {}, QPoint(bar.x, bar.y));
    Pump();
    for (int step = 1; step <= 4; ++step) {
        QTest::mouseMove(bars, QPoint(bar.x - 20 * step, bar.y));
        Pump();
    }
    QTest::mouseRelease(bars, Qt::LeftButton, {}, QPoint(bar.x - 80, bar.y));
    Pump();
    int narrowed = 0;
    console->GetSplitter().GetColumnInfo(1, narrowed, minimum);
    EXPECT_NEAR(narrowed, before - 80, 5) << "the drag narrowed the track column by about its length";

    // Closed and opened again from the View menu's command.
    ::SendMessageW(console->GetHostWindow()->m_hWnd, WM_CLOSE, 0, 0);
    Pump();
    ASSERT_EQ(GetMixerViewFactory()->GetOpenView(doc), nullptr) << "the console closed";
    frame->SendMessage(WM_COMMAND, ID_VIEW_CONSOLE, 0);
    Pump();
    console = dynamic_cast<CMixerViewFrame*>(GetMixerViewFactory()->GetOpenView(doc));
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->GetManager().GetModuleState(3), 0) << "module 3 stays hidden";
    EXPECT_EQ(console->GetSplitter().ColumnInfo(1).nIdealSize, narrowed) << "the track column keeps its width";

    // Saved with the console open; module 3 shown again afterwards and the console closed.
    const fs::path saved = home_.path() / "state.qzp";
    vexil_test::whenModal({file_dialogs_test::FdTypeName(QString::fromStdString(saved.string()), true)});
    frame->PostMessage(WM_COMMAND, ID_FILE_SAVE_AS, 0);
    Pump();
    ASSERT_TRUE(fs::exists(saved));
    toggleModule3(console);
    ASSERT_EQ(console->GetManager().GetModuleState(3), 1);
    ::SendMessageW(console->GetHostWindow()->m_hWnd, WM_CLOSE, 0, 0);
    Pump();
    doc->SetModifiedFlag(FALSE);
    doc->OnCloseDocument();
    Pump();
    // A project that keeps no console state opens the console as it was last closed.
    frame->SendMessage(WM_COMMAND, ID_FILE_NEW, 0);
    Pump();
    auto* fresh = dynamic_cast<CQuorvaneMFCDoc*>(Projects().back());
    ASSERT_NE(fresh, nullptr);
    console = OpenConsole(frame, fresh);
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->GetManager().GetModuleState(3), 1) << "the console was closed with module 3 shown";
    ::SendMessageW(console->GetHostWindow()->m_hWnd, WM_CLOSE, 0, 0);
    Pump();
    fresh->SetModifiedFlag(FALSE);

    // The reopened project's console shows the state the file was saved with.
    auto* reopened = dynamic_cast<CQuorvaneMFCDoc*>(app_->OpenDocumentFile(platform::text::fromUtf8(saved.string()).c_str()));
    ASSERT_NE(reopened, nullptr);
    Pump();
    console = OpenConsole(frame, reopened);
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->GetManager().GetModuleState(3), 0) << "the saved project's console hides module 3";

    // Saved again and closed with its console open: the project's window layout opens the
    // console again, as it was.
    const int width = console->GetSplitter().ColumnInfo(1).nIdealSize;
    const fs::path again = home_.path() / "again.qzp";
    vexil_test::whenModal({file_dialogs_test::FdTypeName(QString::fromStdString(again.string()), true)});
    frame->PostMessage(WM_COMMAND, ID_FILE_SAVE_AS, 0);
    Pump();
    ASSERT_TRUE(fs::exists(again));
    reopened->SetModifiedFlag(FALSE);
    reopened->OnCloseDocument();
    Pump();
    auto* laidOut = dynamic_cast<CQuorvaneMFCDoc*>(app_->OpenDocumentFile(platform::text::fromUtf8(again.string()).c_str()));
    ASSERT_NE(laidOut, nullptr);
    Pump();
    console = dynamic_cast<CMixerViewFrame*>(GetMixerViewFactory()->GetOpenView(laidOut));
    ASSERT_NE(console, nullptr) << "the window layout opened the console";
    EXPECT_EQ(console->GetManager().GetModuleState(3), 0);
    EXPECT_EQ(console->GetSplitter().ColumnInfo(1).nIdealSize, width);
    laidOut->SetModifiedFlag(FALSE);
}

// View > Console with the program's MIDI output 0 on a JACK peer: a drag up on the volume knob of
// the tune's first track (on that port, channel 3) reaches the peer as controller 7 messages on
// channel 3 whose values rise with the drag to the knob's level; a drag down lowers them below
// where they were.
TEST_F(ProgramPlaysChild, TheConsolesMidiVolumeKnobIsHeardAsController7OnTheTracksJackPort) {
    VEXIL_START_PRIVATE_JACK(jack, "console-cc", 1024, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer());
    auto* doc = OpenTune<CQuorvaneMFCDoc>("cc.mid");
    ASSERT_NE(doc, nullptr);
    Turn();
    const std::int32_t id = doc->GetTrackIdAt(0, FALSE);
    CTrack* track = doc->GetTrackById(id);
    ASSERT_NE(track, nullptr);
    track->GetStrip().SetOutputPort(0);
    track->GetStrip().SetChannel(2);
    CMixerViewFrame* console = OpenConsole(app_->GetMainFrame(), doc);
    ASSERT_NE(console, nullptr);
    CMixerMidiTrackStrip* strip = nullptr;
    for (CMixerBaseStrip* s : console->GetTrackPane()->GetStrips())
        if (static_cast<std::int32_t>(s->GetStripId()) == id) strip = dynamic_cast<CMixerMidiTrackStrip*>(s);
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->GetCreateResult(), S_OK);
    ASSERT_NE(strip->m_pVolume, nullptr);
    ASSERT_TRUE(strip->m_pVolume->IsVisible());
    QWidget* w = platform::ui::qt::widgetOf(strip->GetSafeHwnd());
    ASSERT_NE(w, nullptr);
    // A knob is turned by a drag up and to the right, in steps.
    const auto drag = [&](int by) {
        const RECT r = strip->m_pVolume->GetRect();
        const QPoint from((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        Turn();
        for (int step = 1; step <= 8; ++step) {
            QTest::mouseMove(w, from + QPoint(by * step / 8, -by * step / 8));
            Turn();
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, from + QPoint(by, -by));
        Turn();
    };
    const auto heard = [&] { return ControllerValuesOf(peer_->WaitForSink(0), 0xB2, 7); };
    const std::size_t earlier = heard().size();
    const double level = strip->m_pVolume->GetValue();

    drag(30);
    const int raised = static_cast<int>(std::lround(strip->m_pVolume->GetValue() * 127.0));
    ASSERT_GT(strip->m_pVolume->GetValue(), level);
    std::vector<int> up;
    EXPECT_TRUE(TurnUntil([&] {
        up = heard();
        return up.size() > earlier && up.back() == raised;
    })) << "controller 7 reached the peer at the knob's level " << raised;
    ASSERT_GT(up.size(), earlier);
    up.erase(up.begin(), up.begin() + std::ptrdiff_t(earlier));
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end())) << "the level rises with the drag";

    drag(-60);
    const int lowered = static_cast<int>(std::lround(strip->m_pVolume->GetValue() * 127.0));
    EXPECT_LT(lowered, raised);
    std::vector<int> down;
    EXPECT_TRUE(TurnUntil([&] {
        down = heard();
        return !down.empty() && down.back() == lowered;
    })) << "controller 7 followed the knob down to " << lowered;
    EXPECT_TRUE(NoteMessagesOf(peer_->WaitForSink(0)).empty()) << "nothing but the controller, the tune not played";
    doc->SetModifiedFlag(FALSE);
}

// A note of a step-recorded clip, in ticks of 960 a quarter.
struct StepNote {
    std::int32_t tick, key, duration, velocity;
    bool operator==(const StepNote&) const = default;
};
void PrintTo(const StepNote& n, std::ostream* os) {
    *os << "{tick " << n.tick << ", key " << n.key << ", duration " << n.duration << ", velocity " << n.velocity
        << "}";
}

// Step recording from a keyboard on the JACK graph: the project's MIDI track listens to the
// program's input port, which a peer client plays into. The step-record command opens the
// dialog at the now time; a chord played with overlapping keys is one step, a single key the
// next; Keep leaves the clip on the track as one undo step, which Ctrl+Z and Ctrl+Y take back
// and bring back.
TEST_F(ProgramPlaysChild, NotesFromAJackKeyboardEnterStepByStepAndKeepIsOneUndoStep) {
    VEXIL_START_PRIVATE_JACK(jack, "steps", 1024, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer(true));
    const fs::path file = WriteOneNote(home_.path(), "steps.mid", 48, 480);
    auto* doc = dynamic_cast<CQuorvaneDoc*>(app_->OpenDocumentFile(platform::text::fromUtf8(file.string()).c_str()));
    ASSERT_NE(doc, nullptr);
    Turn();
    const std::vector<std::int32_t> ids = doc->GetSeq()->GetAllTrackIds();
    ASSERT_EQ(ids.size(), 1u);
    CTrack* track = doc->GetTrackById(ids[0]);
    ASSERT_NE(track, nullptr);
    // The track's input: every channel of input port 0, the peer's.
    track->GetStrip().inputFilter.SetChannelMask(0, 0xFFFF);
    ASSERT_TRUE(track->GetStrip().inputFilter.Accepts(0, 0));
    doc->SetCurrentTrack(ids[0], FALSE);
    doc->GetSeq()->SetNowWholeTicks(1920);
    const std::int32_t streamsBefore = track->GetStreamCount();
    ASSERT_EQ(doc->GetUndoHistory()->GetCount(), 0);

    auto dialog = [] { return dynamic_cast<CStepRecordDlg*>(CWnd::FromHandle(::GetActiveWindow())); };
    auto backEnabled = [&] {
        CStepRecordDlg* d = dialog();
        return d && ::IsWindowEnabled(::GetDlgItem(d->m_hWnd, CStepRecordDlg::kBack)) != FALSE;
    };
    // The peer plays the messages once; the step waits until the dialog has taken the step
    // (Back comes on), which the driver's bounded retries limit.
    auto play = [&](std::vector<std::vector<std::uint8_t>> messages) -> vexil_test::ModalStep {
        auto sent = std::make_shared<bool>(false);
        return [&, messages, sent] {
            CStepRecordDlg* d = dialog();
            if (!d) return false;
            if (!*sent) {
                ::EnableWindow(::GetDlgItem(d->m_hWnd, CStepRecordDlg::kBack), FALSE);
                for (const auto& m : messages) peer_->Send(m);
                *sent = true;
            }
            return backEnabled();
        };
    };
    std::int32_t opensAt = -1, afterChord = -1, afterNote = -1;
    bool keepAtOpen = true;
    vexil_test::whenModal({
        [&] {
            CStepRecordDlg* d = dialog();
            if (!d) return false;
            opensAt = d->GetPositionTicks();
            keepAtOpen = ::IsWindowEnabled(::GetDlgItem(d->m_hWnd, IDOK)) != FALSE;
            return true;
        },
        play({{0x90, 60, 100}, {0x90, 64, 90}, {0x80, 60, 0}, {0x80, 64, 0}}),
        [&] {
            afterChord = dialog()->GetPositionTicks();
            return true;
        },
        play({{0x90, 67, 80}, {0x90, 67, 0}}),
        [&] {
            CStepRecordDlg* d = dialog();
            afterNote = d->GetPositionTicks();
            QWidget* keep = platform::ui::qt::widgetOf(::GetDlgItem(d->m_hWnd, IDOK));
            QTest::mouseClick(keep, Qt::LeftButton, {}, QPoint(keep->width() / 2, keep->height() / 2));
            return true;
        },
    });
    ::PostMessageW(app_->GetMainFrame()->m_hWnd, WM_COMMAND, commands::kCmdStepRecord, 0);
    Turn();
    EXPECT_EQ(dialog(), nullptr) << "the dialog stayed open";
    EXPECT_EQ(opensAt, 1920) << "the dialog opens at the now time";
    EXPECT_FALSE(keepAtOpen) << "Keep waits for the first step";
    EXPECT_EQ(afterChord, 1920 + 960) << "the chord is one step of a quarter";
    EXPECT_EQ(afterNote, 1920 + 2 * 960);
    EXPECT_EQ(doc->GetSeq()->GetNowWholeTicks(), 1920) << "the now time is put back";

    auto notesOf = [](CStream* clip) {
        std::vector<StepNote> notes;
        for (std::int32_t i = 0; clip && i < clip->GetEventCount(); ++i) {
            CEvent e;
            clip->GetEventCopy(&e, i);
            if (e.GetKind() != CEvent::NOTE) continue;
            CXTime length;
            e.GetDurationTime(length, false);
            notes.push_back({e.GetTick(), e.GetKey(), static_cast<std::int32_t>(length.GetTicks64() >> 16),
                             e.GetVelocity()});
        }
        return notes;
    };
    auto newClip = [&]() -> CStream* {
        return track->GetStreamCount() > streamsBefore ? track->GetStreamAt(track->GetStreamCount() - 1) : nullptr;
    };
    const std::vector<StepNote> expected{{1920, 60, 960, 100}, {1920, 64, 960, 90}, {2880, 67, 960, 80}};
    ASSERT_EQ(track->GetStreamCount(), streamsBefore + 1) << "Keep leaves one new clip";
    CStream* clip = newClip();
    EXPECT_EQ(notesOf(clip), expected);

    CUndoHistory* history = doc->GetUndoHistory();
    ASSERT_EQ(history->GetCount(), 1);
    CString name;
    history->GetUndoText(&name);
    EXPECT_NE(std::u16string(name.GetString()).find(u"Step Record"), std::u16string::npos);
    ::SetFocus(app_->GetMainFrame()->m_hWnd);
    vexil_test::typeKey(app_->GetMainFrame()->m_hWnd, Qt::Key_Z, Qt::ControlModifier);
    Turn();
    EXPECT_EQ(track->GetStreamCount(), streamsBefore) << "undo takes the clip away";
    vexil_test::typeKey(app_->GetMainFrame()->m_hWnd, Qt::Key_Y, Qt::ControlModifier);
    Turn();
    ASSERT_EQ(newClip(), clip) << "redo brings the same clip back";
    EXPECT_EQ(notesOf(clip), expected);
    doc->SetModifiedFlag(FALSE);
}

// Recording from a keyboard on the JACK graph in the running program: the project's MIDI track is
// armed on the program's input port, which a peer client plays into. The transport bar's Record
// starts from stopped, the notes the peer plays go into the take, Stop commits them as one clip on
// the track named for the pass (a track without a patch: the untitled take text and " 1"), and
// Ctrl+Z and Ctrl+Y take the clip away and bring it back. The program installs the record path
// that pairs each note-off with its note (without it every note stayed open and each note-off
// became a note of its own).
TEST_F(ProgramPlaysChild, TransportRecordPutsTheNotesOfAJackKeyboardIntoOneClipOnTheArmedTrack) {
    VEXIL_START_PRIVATE_JACK(jack, "record", 1024, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer(true));
    CQuorvaneDoc* doc = nullptr;
    CTrack* track = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenTrackOnThePeersKeyboard("record.mid", 480, true, &doc, &track));
    const std::int32_t streamsBefore = track->GetStreamCount();
    ASSERT_EQ(doc->GetUndoHistory()->GetCount(), 0);
    app_->GetMainFrame()->SendMessage(WM_COMMAND, shell::kTransportBarToggle, 0);
    Turn();
    CTransportBar* bar = dynamic_cast<CMainFrame*>(app_->GetMainFrame())->GetTransportBar();
    ASSERT_NE(bar, nullptr);
    auto click = [&](UINT command) {
        CBmpBtn* button = bar->GetButton(command);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsWindowVisible());
        QTest::mouseClick(platform::ui::qt::widgetOf(button->m_hWnd), Qt::LeftButton, {}, QPoint(5, 5));
        Turn();
    };

    ASSERT_NO_FATAL_FAILURE(click(ID_TRANSPORT_RECORD));
    ASSERT_TRUE(app_->m_bRecording) << "Record did not start recording";
    EXPECT_TRUE(app_->m_bPlaying);
    // The peer plays two notes; the take holds them once the input has reached it.
    peer_->Send({0x90, 60, 100});
    peer_->Send({0x80, 60, 0});
    peer_->Send({0x90, 64, 90});
    peer_->Send({0x80, 64, 0});
    EXPECT_TRUE(TurnUntil([] {
        CStream* take = nullptr;
        return GetCurrentRecordStream(&take) && take && take->GetEventCount() >= 2;
    })) << "the notes never reached the take";
    ASSERT_NO_FATAL_FAILURE(click(ID_TRANSPORT_STOP));
    EXPECT_FALSE(app_->m_bRecording);
    EXPECT_FALSE(app_->m_bPlaying);

    ASSERT_EQ(track->GetStreamCount(), streamsBefore + 1) << "Stop leaves one new clip";
    CStream* clip = track->GetStreamAt(track->GetStreamCount() - 1);
    // The keys of the clip's notes; each note-off has ended its note (a note left open keeps
    // the open duration, a note-off kept as a note of its own has velocity 0).
    auto keys = [](CStream* s) {
        std::vector<int> k;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
            CEvent e;
            s->GetEventCopy(&e, i);
            if (e.GetKind() != CEvent::NOTE) continue;
            k.push_back(e.GetKey());
            CXTime length;
            e.GetDurationTime(length, false);
            EXPECT_LT(length.GetTicks64() >> 16, kOpenNoteDuration) << "a note of key " << int(e.GetKey()) << " never ended";
            EXPECT_GT(e.GetVelocity(), 0);
        }
        return k;
    };
    EXPECT_EQ(keys(clip), (std::vector<int>{60, 64}));
    EXPECT_EQ(clip->GetName(), CString(LoadResString(shell::kUntitledTakeText)) + CString(u" 1"));
    ASSERT_EQ(doc->GetUndoHistory()->GetCount(), 1) << "the recording is one undo step";
    ::SetFocus(app_->GetMainFrame()->m_hWnd);
    vexil_test::typeKey(app_->GetMainFrame()->m_hWnd, Qt::Key_Z, Qt::ControlModifier);
    Turn();
    EXPECT_EQ(track->GetStreamCount(), streamsBefore) << "undo takes the clip away";
    vexil_test::typeKey(app_->GetMainFrame()->m_hWnd, Qt::Key_Y, Qt::ControlModifier);
    Turn();
    ASSERT_EQ(track->GetStreamCount(), streamsBefore + 1);
    EXPECT_EQ(keys(track->GetStreamAt(track->GetStreamCount() - 1)), (std::vector<int>{60, 64}));
    doc->SetModifiedFlag(FALSE);
}

// A MIDI file of two tracks each playing a note every eighth for sixteen seconds (120 beats per
// minute: four a second): key 60 on channel 1, key 48 on channel 2.
fs::path WriteEighths(const fs::path& folder, const char* name) {
    smf_test::Track lead, bass;
    lead.Text(0, 0x03, "Lead");
    bass.Text(0, 0x03, "Bass");
    for (int i = 0; i < 64; ++i) {
        lead.Msg(i == 0 ? 0 : 120, 0x90, {60, 100}).Msg(120, 0x80, {60, 0});
        bass.Msg(i == 0 ? 0 : 120, 0x91, {48, 100}).Msg(120, 0x81, {48, 0});
    }
    const smf_test::Bytes bytes = smf_test::File(1, 480, {lead.End(), bass.End()});
    const fs::path file = folder / name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return file;
}

// The MIDI track strip of a track in the project's track pane, or null.
CTVMidiTrackStrip* MidiStripOf(CTrackView* pane, std::int32_t id) {
    for (CTVStripBase* s : pane->GetStrips())
        if (s && s->GetObjectId() == id) return dynamic_cast<CTVMidiTrackStrip*>(s);
    return nullptr;
}

// The track view's MIDI track strips in the running program, the transport playing a project of
// two tracks to a JACK peer: a real click on the first strip's mute stops that track's notes on
// the port while the other track plays on, and a second click brings them back. The notes the
// engine had already handed to JACK before a click are let go by before counting.
TEST_F(ProgramPlaysChild, AClickOnAMidiTrackStripsMuteStopsItsNotesOnTheJackPortUntilClickedAgain) {
    VEXIL_START_PRIVATE_JACK(jack, "stripmute", 1024, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer());
    CDocument* doc = app_->OpenDocumentFile(
        platform::text::fromUtf8(WriteEighths(home_.path(), "eighths.mid").string()).c_str());
    ASSERT_NE(doc, nullptr);
    const Unmodified unmodified{doc};
    Turn();
    auto* project = dynamic_cast<CQuorvaneDoc*>(doc);
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->GetTrackCount(FALSE), 2);
    CTrackViewFrame* view = TrackViewOf(doc);
    ASSERT_NE(view, nullptr);
    CTVMidiTrackStrip* strip = MidiStripOf(view->GetTrackView(), project->GetTrackIdAt(0, FALSE));
    ASSERT_NE(strip, nullptr) << "the first track has a MIDI track strip";
    CTVMuteButton* mute = strip->GetShownMuteButton();
    ASSERT_NE(mute, nullptr);
    ASSERT_TRUE(mute->IsVisible());
    CTrack* track = project->GetTrackById(project->GetTrackIdAt(0, FALSE));
    ASSERT_NE(track, nullptr);

    app_->GetMainFrame()->SendMessage(WM_COMMAND, ID_TRANSPORT_PLAY, 0);
    Turn();
    ASSERT_TRUE(app_->m_bPlaying);
    // The note-ons of channels 1 and 2 that reach the peer in `ms` after `settle` ms have passed.
    const auto heard = [&](int settle, int ms) {
        const auto at = [] { return std::chrono::steady_clock::now(); };
        const auto settled = at() + std::chrono::milliseconds(settle);
        TurnUntil([&] { return at() >= settled; });
        const std::size_t from = NoteMessagesOf(peer_->WaitForSink(0)).size();
        const auto end = at() + std::chrono::milliseconds(ms);
        TurnUntil([&] { return at() >= end; });
        const NoteMessages notes = NoteMessagesOf(peer_->WaitForSink(0));
        std::array<int, 2> ons{0, 0};
        for (std::size_t i = from; i < notes.size(); ++i)
            if ((notes[i][0] & 0xF0) == 0x90 && (notes[i][0] & 0x0F) < 2) ++ons[notes[i][0] & 0x0F];
        return ons;
    };
    const auto click = [&] {
        const RECT& r = mute->GetRect();
        QTest::mouseClick(platform::ui::qt::widgetOf(strip->m_hWnd), Qt::LeftButton, {},
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        Turn();
    };
    std::array<int, 2> ons = heard(0, 1500);
    ASSERT_GE(ons[0], 4) << "the first track plays";
    ASSERT_GE(ons[1], 4) << "the second track plays";

    click();
    EXPECT_NE(track->GetStrip().GetStatusFlags() & CStrip::kMutedByUser, 0);
    ons = heard(400, 1500);
    EXPECT_EQ(ons[0], 0) << "the muted track's notes still reach the port";
    EXPECT_GE(ons[1], 4) << "the other track plays on";

    click();
    EXPECT_EQ(track->GetStrip().GetStatusFlags() & CStrip::kMutedByUser, 0);
    ons = heard(400, 1500);
    EXPECT_GE(ons[0], 4) << "unmuted, the track is heard again";
    EXPECT_GE(ons[1], 4);
}

// A drag of a MIDI track strip's volume in the running program's track view goes out on the JACK
// port as controller 7 on the track's channel with the dragged value, and no other controller
// goes out. A drag of the strip's bottom border first makes it tall enough for its widgets.
TEST_F(ProgramPlaysChild, ADragOfAMidiTrackStripsVolumeSendsController7OnTheJackPort) {
    VEXIL_START_PRIVATE_JACK(jack, "stripvol", 1024, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer());
    auto* doc = dynamic_cast<CQuorvaneDoc*>(app_->OpenDocumentFile(
        platform::text::fromUtf8(WriteEighths(home_.path(), "volume.mid").string()).c_str()));
    ASSERT_NE(doc, nullptr);
    const Unmodified unmodified{doc};
    Turn();
    CTrackViewFrame* view = TrackViewOf(doc);
    ASSERT_NE(view, nullptr);
    CTVMidiTrackStrip* strip = MidiStripOf(view->GetTrackView(), doc->GetTrackIdAt(0, FALSE));
    ASSERT_NE(strip, nullptr);
    QWidget* widget = platform::ui::qt::widgetOf(strip->m_hWnd);
    const auto centre = [](CNWControl* c) {
        const RECT& r = c->GetRect();
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    // The strip's bottom border dragged down: the strip grows to show its widgets.
    const QPoint border(60, CTVStripBase::kHeaderHeight - 2);
    QTest::mousePress(widget, Qt::LeftButton, {}, border);
    Turn();
    QTest::mouseMove(widget, border + QPoint(0, 120));
    Turn();
    QTest::mouseRelease(widget, Qt::LeftButton, {}, border + QPoint(0, 120));
    Turn();
    auto* volume = dynamic_cast<CTVControl*>(strip->WidgetControl(kWidgetVolume));
    ASSERT_NE(volume, nullptr);
    ASSERT_TRUE(volume->IsVisible()) << "the grown strip shows its volume";
    ASSERT_NE(volume->GetParamConnection(), nullptr) << "the volume is bound";
    const double before = volume->GetValue();
    const std::size_t from = peer_->WaitForSink(0).size();

    const QPoint at = centre(volume);
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    Turn();
    QTest::mouseMove(widget, at + QPoint(-30, 0));
    Turn();
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at + QPoint(-30, 0));
    Turn();
    const double dragged = volume->GetValue();
    ASSERT_LT(dragged, before - 0.02) << "the drag moved the volume";
    const int value = static_cast<int>(std::lround(dragged * 127));
    NoteMessages sent;
    EXPECT_TRUE(TurnUntil([&] {
        const std::vector<std::uint8_t> bytes = peer_->WaitForSink(0);
        sent = ControllerMessagesOf(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end()));
        return !sent.empty() && sent.back() == std::array<int, 3>{0xB0, 7, value};
    })) << "controller 7 with the dragged value never reached the port";
    for (const std::array<int, 3>& m : sent) {
        EXPECT_EQ(m[0], 0xB0) << "the track's channel";
        EXPECT_EQ(m[1], 7) << "the volume controller";
    }
}

// A real click on a MIDI track strip's arm button arms the track for the take recorder: the
// transport bar's Record then puts what a JACK keyboard plays on the program's input into a new
// clip on that track. While the transport records a click on the arm changes nothing; after Stop
// a second click disarms the track, and a new recording leaves it as it was.
TEST_F(ProgramPlaysChild, AClickOnAMidiTrackStripsArmArmsItForTheRecordingThatFollows) {
    VEXIL_START_PRIVATE_JACK(jack, "striparm", 1024, true);
    // Arming needs audio inputs, also for a MIDI track: the JACK core has the server's capture
    // ports.
    ASSERT_NO_FATAL_FAILURE(StartOnPeer(true, kCoreJack));
    ASSERT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(messages_.texts.front());
    ASSERT_NE(GetAudioTransportFacade(), nullptr);
    ASSERT_GT(GetAudioTransportFacade()->GetAudioInputChannelCount(), 0);
    CQuorvaneDoc* doc = nullptr;
    CTrack* track = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenTrackOnThePeersKeyboard("arm.mid", 480, false, &doc, &track));
    const Unmodified unmodified{doc};
    CTrackViewFrame* view = TrackViewOf(doc);
    ASSERT_NE(view, nullptr);
    CTVMidiTrackStrip* strip = MidiStripOf(view->GetTrackView(), track->GetTrackId());
    ASSERT_NE(strip, nullptr);
    CTVMSRButton* arm = strip->GetRecordButton();
    ASSERT_NE(arm, nullptr);
    ASSERT_TRUE(arm->IsVisible());
    const auto clickArm = [&] {
        const RECT& r = arm->GetRect();
        QTest::mouseClick(platform::ui::qt::widgetOf(strip->m_hWnd), Qt::LeftButton, {},
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        Turn();
    };
    ASSERT_EQ(track->GetStrip().recordArmed, 0);
    clickArm();
    ASSERT_NE(track->GetStrip().recordArmed, 0) << "the click did not arm the track";
    EXPECT_TRUE(strip->IsRecordArmed());
    EXPECT_EQ(arm->CurrentPicture(), CTVMSRButton::kArmOn);

    const std::int32_t streamsBefore = track->GetStreamCount();
    app_->GetMainFrame()->SendMessage(WM_COMMAND, ID_TRANSPORT_RECORD, 0);
    Turn();
    ASSERT_TRUE(app_->m_bRecording) << "Record did not start recording";
    clickArm();
    EXPECT_NE(track->GetStrip().recordArmed, 0) << "a click while recording disarmed the track";
    peer_->Send({0x90, 60, 100});
    peer_->Send({0x80, 60, 0});
    EXPECT_TRUE(TurnUntil([] {
        CStream* take = nullptr;
        return GetCurrentRecordStream(&take) && take && take->GetEventCount() >= 1;
    })) << "the note never reached the take";
    app_->GetMainFrame()->SendMessage(WM_COMMAND, ID_TRANSPORT_STOP, 0);
    Turn();
    ASSERT_FALSE(app_->m_bRecording);
    ASSERT_EQ(track->GetStreamCount(), streamsBefore + 1) << "Stop leaves the take as a clip on the armed track";
    CStream* clip = track->GetStreamAt(track->GetStreamCount() - 1);
    ASSERT_GE(clip->GetEventCount(), 1);
    CEvent note;
    clip->GetEventCopy(&note, 0);
    EXPECT_EQ(note.GetKind(), CEvent::NOTE);
    EXPECT_EQ(note.GetKey(), 60);

    // Disarmed by a second click, the track takes nothing from the next recording.
    clickArm();
    ASSERT_EQ(track->GetStrip().recordArmed, 0);
    EXPECT_EQ(arm->CurrentPicture(), CTVMSRButton::kArmOff);
    app_->GetMainFrame()->SendMessage(WM_COMMAND, ID_TRANSPORT_RECORD, 0);
    Turn();
    peer_->Send({0x90, 62, 100});
    peer_->Send({0x80, 62, 0});
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    TurnUntil([&] { return std::chrono::steady_clock::now() >= settled; });
    app_->GetMainFrame()->SendMessage(WM_COMMAND, ID_TRANSPORT_STOP, 0);
    Turn();
    EXPECT_EQ(track->GetStreamCount(), streamsBefore + 1) << "the disarmed track got a clip";
}

// While the transport records a held note from a keyboard on the JACK graph, the armed MIDI
// track's row in the clips pane shows the take growing with the now time (the pending take and
// the strip's growing preview both reach it); after Stop the row keeps the take as its new clip.
TEST_F(ProgramPlaysChild, TheArmedMidiRowShowsTheTakeGrowingWhileRecording) {
    VEXIL_START_PRIVATE_JACK(jack, "recrow", 1024, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer(true));
    // The project's own clip is a short note at the start, so that the take's growth is its own.
    CQuorvaneDoc* doc = nullptr;
    CTrack* track = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenTrackOnThePeersKeyboard("recrow.mid", 30, true, &doc, &track));
    CTrackViewFrame* view = TrackViewOf(doc);
    ASSERT_NE(view, nullptr);
    auto* pane = dynamic_cast<CClipsView*>(view->GetClipsView());
    ASSERT_NE(pane, nullptr);
    view->ShowInspector(FALSE);
    Turn();
    const int row = pane->GetRowOfTrack(track->GetTrackId());
    ASSERT_GE(row, 0);
    RECT client{};
    ::GetClientRect(pane->m_hWnd, &client);
    ASSERT_GT(client.right, 100);
    const RECT rowRect = pane->GetRowRect(row, -1);
    const int y = (rowRect.top + rowRect.bottom) / 2;
    // The columns across the row's middle that differ from `before`: first, last and count.
    const auto paintedRow = [&] { return PaintedRow(pane, y); };
    struct Changed {
        int first = -1, last = -1, count = 0;
    };
    const std::vector<COLORREF> before = paintedRow();
    const auto changed = [&] {
        const std::vector<COLORREF> now = paintedRow();
        Changed c;
        for (std::size_t x = 0; x < now.size(); ++x)
            if (now[x] != before[x]) {
                if (c.first < 0) c.first = static_cast<int>(x);
                c.last = static_cast<int>(x);
                ++c.count;
            }
        return c;
    };
    const auto turnFor = [&](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            Turn();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    app_->GetMainFrame()->SendMessage(WM_COMMAND, shell::kTransportBarToggle, 0);
    Turn();
    CTransportBar* bar = dynamic_cast<CMainFrame*>(app_->GetMainFrame())->GetTransportBar();
    ASSERT_NE(bar, nullptr);
    auto click = [&](UINT command) {
        CBmpBtn* button = bar->GetButton(command);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(platform::ui::qt::widgetOf(button->m_hWnd), Qt::LeftButton, {}, QPoint(5, 5));
        Turn();
    };

    ASSERT_NO_FATAL_FAILURE(click(ID_TRANSPORT_RECORD));
    ASSERT_TRUE(app_->m_bRecording) << "Record did not start recording";
    peer_->Send({0x90, 60, 100});
    EXPECT_TRUE(TurnUntil([] {
        CStream* take = nullptr;
        return GetCurrentRecordStream(&take) && take && take->GetEventCount() >= 1;
    })) << "the note never reached the take";
    // The take drawn, then grown past that, each waited for until the row shows it.
    Changed early, later;
    TurnUntil([&] { return (early = changed()).count > 4; });
    TurnUntil([&] {
        later = changed();
        return later.last > early.last + 4 && later.count > early.count + 4;
    });
    peer_->Send({0x80, 60, 0});
    turnFor(100);
    ASSERT_NO_FATAL_FAILURE(click(ID_TRANSPORT_STOP));
    EXPECT_FALSE(app_->m_bRecording);
    turnFor(100);
    const Changed kept = changed();

    EXPECT_GT(early.count, 4) << "the take is drawn while it is recorded";
    EXPECT_GT(later.last, early.last + 4) << "it grows to the right with the now time";
    EXPECT_GT(later.count, early.count + 4);
    EXPECT_LE(std::abs(later.first - early.first), 1) << "from where recording began";
    EXPECT_GE(kept.count, early.count) << "after Stop the row keeps the take";
    EXPECT_LE(kept.first, early.first + 2);
    doc->SetModifiedFlag(FALSE);
}

// Automation recorded into a bus through its strip's volume fader: the automation write play
// hands the pass to the track view frame, the bus lane shows the span recorded so far growing
// with the now time while the fader is held, and the stop takes the preview away and the frame
// lets go of the pass.
TEST_F(ProgramPlaysChild, TheBusLaneShowsTheAutomationSpanGrowingWhileRecording) {
    VEXIL_START_PRIVATE_JACK(jack, "buslanerec", 1024, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer());
    // A long note, so that the project plays on for the whole pass.
    const fs::path file = WriteOneNote(home_.path(), "buslanerec.mid", 48, 480 * 40);
    auto* doc = dynamic_cast<CQuorvaneDoc*>(app_->OpenDocumentFile(platform::text::fromUtf8(file.string()).c_str()));
    ASSERT_NE(doc, nullptr);
    Turn();
    ArmedBusLane bus;
    ASSERT_NO_FATAL_FAILURE(ArmANewBusLane(doc, &bus));
    CTrackViewFrame* view = bus.view;
    CMainsDataView* lanes = bus.lanes;
    CTVAudioBusStrip* strip = bus.strip;
    CTVVolumeControl* fader = bus.fader;

    const auto paintedRow = [&] { return PaintedRow(lanes, bus.lowY); };
    const std::vector<COLORREF> before = paintedRow();
    // Where the now line stood when `before` was read.
    const std::int64_t startX = view->GetTimeRuler()->TimeToPixel(lanes->GetNowLineTime()) -
                                view->GetTimeRuler()->TimeToPixel(lanes->m_tOrigin);
    struct Changed {
        int first = -1, last = -1, count = 0;
    };
    ITimeRuler* ruler = view->GetTimeRuler();
    ASSERT_NE(ruler, nullptr);
    // The columns that differ from `before`, leaving out the now line's.
    const auto changed = [&] {
        const std::vector<COLORREF> now = paintedRow();
        const std::int64_t nowX = ruler->TimeToPixel(lanes->GetNowLineTime()) - ruler->TimeToPixel(lanes->m_tOrigin);
        Changed c;
        for (std::size_t x = 0; x < now.size(); ++x)
            if (now[x] != before[x] && std::abs(static_cast<std::int64_t>(x) - nowX) > 1 &&
                std::abs(static_cast<std::int64_t>(x) - startX) > 1) {
                if (c.first < 0) c.first = static_cast<int>(x);
                c.last = static_cast<int>(x);
                ++c.count;
            }
        return c;
    };
    const auto turnFor = [&](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            Turn();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    const auto click = [&](UINT command) { ClickTransport(command); };
    EXPECT_EQ(view->GetRecordingState(), nullptr) << "no pass before the start";

    ASSERT_NO_FATAL_FAILURE(click(ID_TRANSPORT_RECORD_AUTOMATION));
    ASSERT_TRUE(app_->m_bPlaying) << "the automation write play did not start";
    ASSERT_NE(shell::GetAutomationRecordPass(), nullptr);
    EXPECT_EQ(view->GetRecordingState(), shell::GetAutomationRecordPass()) << "the frame holds the open pass";
    EXPECT_TRUE(strip->GetRecordPreview().active) << "the start arms the preview of the bus the pass records";
    turnFor(300);
    EXPECT_EQ(changed().count, 0) << "nothing is shown before the fader is touched";

    // The fader's gesture held (as a press on it starts it): its bus is punched in and its
    // lane shows the span recorded so far.
    fader->BeginUserEdit();
    Turn();
    ASSERT_TRUE(fader->IsTouching()) << "the gesture did not touch the fader";
    ASSERT_TRUE(TurnUntil([&] { return shell::GetAutomationRecordPass()->IsRecordingInto(strip->GetObjectId()); }))
        << "the press on the fader punched the bus in";
    // The span drawn, then grown past that, each waited for until the lane shows it.
    Changed early, later;
    TurnUntil([&] { return (early = changed()).count > 4; });
    TurnUntil([&] { return (later = changed()).last > early.last + 4; });
    fader->EndUserEdit();
    Turn();
    EXPECT_FALSE(fader->IsTouching());
    EXPECT_GT(early.count, 4) << "the recorded span is drawn while it is recorded";
    EXPECT_GT(later.last, early.last + 4) << "it grows to the right with the now time";
    EXPECT_LE(std::abs(later.first - early.first), 1) << "from where the punch-in began";

    ASSERT_NO_FATAL_FAILURE(click(ID_TRANSPORT_STOP));
    EXPECT_FALSE(app_->m_bPlaying);
    EXPECT_EQ(view->GetRecordingState(), nullptr) << "the frame let go of the pass";
    EXPECT_FALSE(strip->GetRecordPreview().active);
    EXPECT_TRUE(strip->GetRecordPreview().events.empty()) << "the stop takes the preview away";
    EXPECT_EQ(lanes->GetRecordPass(), 0);
    turnFor(100);
    EXPECT_EQ(changed().count, 0) << "the lane's low part is as before the pass";
    doc->SetModifiedFlag(FALSE);
}

// A bus volume envelope held at 0 dB from quarter 2 to quarter 6 (one measure), its closing node
// dragged by a real mouse in the bus lane below the lane (-inf): played by the engine on the JACK
// core, the bus's meter after its fader reads the track's level before the measure, falls over
// the measure and reads silence after it. Ctrl+Z in the lanes gives the level back over the whole
// play, Ctrl+Y the fall.
TEST_F(ProgramPlaysChild, ABusVolumeNodeDraggedInTheLaneMakesTheBusMeterFallOverTheMeasure) {
    VEXIL_START_PRIVATE_JACK(jack, "buslanemeter", 256, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer(false, kCoreJack));
    const fs::path file = WriteOneNote(home_.path(), "buslanemeter.mid", 48, 480);
    auto* doc =
        dynamic_cast<CQuorvaneMFCDoc*>(app_->OpenDocumentFile(platform::text::fromUtf8(file.string()).c_str()));
    ASSERT_NE(doc, nullptr);
    Turn();
    const Unmodified unmodified{doc};
    auto* audio = dynamic_cast<CAudDocument*>(doc->GetSeq()->GetAudioDocument());
    ASSERT_NE(audio, nullptr);
    fs::create_directories(home_.path() / "waves");
    fs::create_directories(home_.path() / "project audio");
    ASSERT_TRUE(audio->SetAudioFolder(platform::text::fromUtf8((home_.path() / "project audio").string()).c_str()));
    ASSERT_EQ(InsertAudioTrackAt(doc, doc->GetTrackCount(FALSE), FALSE, -1), S_OK);
    const std::int32_t trackId = doc->GetTrackIdAt(doc->GetTrackCount(FALSE) - 1, FALSE);
    CTrack* track = doc->GetTrackById(trackId);
    ASSERT_NE(track, nullptr);
    // Nine quarters of an even wave at 120 quarters a minute.
    constexpr std::int32_t kQuarterFrames = 24000;
    constexpr std::int32_t kFrames = 9 * kQuarterFrames;
    const fs::path wave = home_.path() / "waves" / "even.wav";
    file_ref_test::WriteWave(platform::text::fromUtf8(wave.string()), file_ref_test::PcmFormat(1, 48000, 16), kFrames,
                             [](std::int64_t i) { return static_cast<std::int32_t>((i % 48) * 800 - 19000); });
    CStream* clip = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddWaveClip(doc, track, audio, platform::text::fromUtf8(wave.string()), kFrames, 0, &clip));

    // A new aux bus feeding the project's main, the track's main output routed into it, and the
    // bus pane told of it as the Insert menu's command tells it.
    ITopologyManager* topology = doc->GetSeq()->GetTopology();
    ASSERT_NE(topology, nullptr);
    std::int32_t busId = -1;
    {
        IAudioProcessor* node = nullptr;
        std::int32_t out = 0, main = -1, input = 0;
        ASSERT_EQ(topology->GetNode(trackId, &node, nullptr), S_OK);
        ASSERT_EQ(node->GetOutputId(0, &out), S_OK);
        ASSERT_EQ(topology->GetConnection(trackId, out, &main, &input), S_OK);
        std::uint32_t id = 0;
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology->AllocNodeId(&id, TRUE), S_OK);
        busId = static_cast<std::int32_t>(id);
        ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, busId, 0, &bus), S_OK);
        ASSERT_EQ(topology->GetNode(busId, &node, nullptr), S_OK);
        std::int32_t busOut = 0;
        ASSERT_EQ(node->GetOutputId(0, &busOut), S_OK);
        ASSERT_TRUE(SUCCEEDED(AssignTrackOutputBus(topology, busId, busOut, main, &input)));
        ASSERT_TRUE(SUCCEEDED(AssignTrackOutputBus(topology, trackId, out, busId, &input)));
        ASSERT_EQ(topology->AttachNodeAutomation(busId, TRUE), S_OK);
        doc->Notify(nullptr, commands::kHintBusAdded, busId);
    }
    Turn();
    CTrackViewFrame* view = TrackViewOf(doc);
    ASSERT_NE(view, nullptr);
    view->ShowInspector(FALSE);
    if (!view->IsBusPaneShown()) view->ToggleBusPane();
    Turn();
    ASSERT_TRUE(view->IsBusPaneShown());
    ASSERT_NE(view->GetMainsView(), nullptr);
    ASSERT_EQ(view->GetMainsView()->SyncStripsWithBuses(), S_OK);
    Turn();
    // Room for the lanes: a tall bus pane, the bus's row shown 60 pixels high.
    CTVStateManager* rows = view->GetStateManager();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->SyncStrips(CMainsDataView::kBusRowKind), S_OK);
    ASSERT_EQ(rows->SetStripState(CMainsDataView::kBusRowKind, busId, TRUE), S_OK);
    for (int r = 0; r < rows->GetRowCount(CMainsDataView::kBusRowKind); ++r)
        ASSERT_EQ(rows->SetRowHeight(CMainsDataView::kBusRowKind, r, 60, kStripUserSized), S_OK);
    view->GetInnerSplitter().SetRowInfo(3, 200, 18);
    view->GetInnerSplitter().RecalcLayout();
    Turn();

    // The bus's meter after its fader, read while the project plays from its start to quarter
    // 7.5: the peaks read, each at the now time (in quarters) it was read.
    IVUMeter* meter = nullptr;
    ASSERT_EQ(topology->CreateMeter(busId, 2, &meter), S_OK);
    ASSERT_NE(meter, nullptr);
    struct ReleaseMeter {
        IVUMeter* m;
        ~ReleaseMeter() { m->Release(); }
    } releaseMeter{meter};
    ASSERT_EQ(meter->SetFlags(kVUMeterPeak), S_OK);
    ASSERT_EQ(meter->SetPeakBallistics(0, 0), S_OK);  // each read the level of the moment
    CSeq* seq = doc->GetSeq();
    const auto click = [&](UINT command) { ClickTransport(command); };
    using Reads = std::vector<std::pair<double, float>>;
    const auto play = [&](const char* what, Reads* read) {
        ASSERT_EQ(seq->SetNowWholeTicks(0), S_OK);
        Turn();
        ASSERT_NO_FATAL_FAILURE(click(ID_TRANSPORT_PLAY));
        ASSERT_TRUE(app_->m_bPlaying) << what << ": Play started the transport";
        double quarter = 0.0;
        // The meter reports a level only when it changed: the last one holds until then (dB).
        float last = -200.0f;
        EXPECT_TRUE(TurnUntil([&] {
            quarter = static_cast<double>(seq->GetNowWholeTicks()) / 960.0;
            VUMeterLevel levels[2]{};
            if (meter->GetLevels(2, levels) == 0) last = std::max(levels[0].peak, levels[1].peak);
            read->emplace_back(quarter, last);
            return quarter >= 7.5;
        })) << what << ": the play never reached quarter 7.5, at " << quarter;
        ASSERT_NO_FATAL_FAILURE(click(ID_TRANSPORT_STOP));
    };
    // The highest peak read from quarter `from` to quarter `to` (dB); -200 when none was read.
    const auto peakIn = [](const Reads& read, double from, double to) {
        float most = -200.0f;
        for (const auto& [q, peak] : read)
            if (q >= from && q < to) most = std::max(most, peak);
        return most;
    };
    Reads open;
    ASSERT_NO_FATAL_FAILURE(play("before the envelope", &open));
    const float full = peakIn(open, 0.5, 1.75);
    ASSERT_GT(full, -20.0f) << "the track is heard through the bus";

    // The bus's volume envelope: one segment at 0 dB over the measure from quarter 2.
    auto* lanes = dynamic_cast<CMainsDataView*>(view->GetInnerPane(3, 1));
    ASSERT_NE(lanes, nullptr);
    // The bus's volume envelope made from its lane's right-click menu: the items of the menu's
    // "Create" submenu (drawn items, without texts to find them by) are chosen in turn, each
    // undone, until one makes a volume envelope.
    const int menuRow = lanes->BusIdToRow(busId);
    ASSERT_GE(menuRow, 0);
    const RECT menuBand = lanes->GetRowRect(menuRow, -1);
    CTrack* busTrack = doc->GetMainsTrack();
    ASSERT_NE(busTrack, nullptr);
    CStream* envelope = nullptr;
    for (int item = 0; item < 8 && !envelope; ++item) {
        const std::int32_t streamsBefore = busTrack->GetStreamCount();
        bool chosen = false;
        vexil_test::whenModal({[item, &chosen] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return false;
            std::function<QMenu*(QMenu*)> create = [&](QMenu* m) -> QMenu* {
                if (!m) return nullptr;
                Q_EMIT m->aboutToShow();
                for (QAction* act : m->actions()) {
                    if (act->menu() && act->text().contains(QStringLiteral("Create"))) return act->menu();
                    if (QMenu* found = act->menu() ? create(act->menu()) : nullptr) return found;
                }
                return nullptr;
            };
            QMenu* sub = nullptr;
            for (QAction* act : menu->actions())
                if (!sub) sub = create(act->menu());
            if (sub) Q_EMIT sub->aboutToShow();
            if (sub && item < sub->actions().size()) {
                chosen = true;
                Q_EMIT sub->triggered(sub->actions()[item]);
            } else {
                QTest::keyClick(menu, Qt::Key_Escape);
            }
            return true;
        }});
        QTest::mouseClick(platform::ui::qt::widgetOf(lanes->m_hWnd), Qt::RightButton, {},
                          QPoint(30, (menuBand.top + menuBand.bottom) / 2));
        Turn();
        ASSERT_TRUE(vexil_test::finishModalRuns());
        if (!chosen) break;
        ASSERT_EQ(busTrack->GetStreamCount(), streamsBefore + 1) << "item " << item << " made an envelope";
        CStream* made = busTrack->GetStreamAt(busTrack->GetStreamCount() - 1);
        platform::com::ComPtr<IParamConnectionEnvelope> connection;
        connection.Attach(made->GetEnvelopeConnection());
        GUID type = GUID_NULL;
        std::uint32_t number = 0;
        if (connection && SUCCEEDED(connection->GetParameterAttributes(&type, &number)) &&
            (type == envelope_ids::kVolume || type == envelope_ids::kBusVolume)) {
            envelope = made;
        } else {
            ASSERT_TRUE(doc->GetUndoHistory()->Undo());
            Turn();
        }
    }
    ASSERT_NE(envelope, nullptr) << "the menu offers the bus's volume";
    const double unity = GainToFaderPosition(1.0f);
    {
        envelope->DeleteAllEvents();
        ITimeConvert* converter = envelope->GetConverter();
        CShapeEvent shape(converter);
        shape.SetCurveKind(MP_CURVE_LINEAR);
        shape.SetStart(CXTime(converter, std::int64_t{2 * 960} << 16));
        shape.SetDuration(CXTime(converter, std::int64_t{4 * 960} << 16));
        shape.SetStartValue(unity);
        shape.SetEndValue(unity);
        ASSERT_EQ(envelope->InsertEvent(0, CEvent(shape)), 1);
        envelope->SetEnvelopeShown(1);
        doc->UpdateAllViews(nullptr, 15, reinterpret_cast<CObject*>(std::intptr_t{-1}));
    }
    Turn();

    // The closing node of the segment, where the lane draws it, dragged below the lane.
    const int row = lanes->BusIdToRow(busId);
    ASSERT_GE(row, 0);
    lanes->Invalidate(FALSE);
    lanes->UpdateWindow();
    Turn();
    CShapeCache* cache = lanes->FindCacheOfStream(envelope);
    ASSERT_NE(cache, nullptr) << "the lane drew the envelope";
    ITimeRuler* ruler = view->GetTimeRuler();
    ASSERT_NE(ruler, nullptr);
    QPoint node;
    bool found = false;
    for (const CShapeCacheItem& n : cache->Nodes())
        if (n.id == 3 && n.subId == 0) {
            node = QPoint(static_cast<int>(ruler->TimeToPixel(n.time.GetValue().GetTicks64()) -
                                           ruler->TimeToPixel(lanes->m_tOrigin)),
                          lanes->ValueToY(row, MapEnvelopeDisplayValue(n, n.value), -1));
            found = true;
        }
    ASSERT_TRUE(found) << "the segment has its closing node";
    const RECT band = lanes->GetRowRect(row, -1);
    ASSERT_GT(band.bottom - band.top, 20);
    QWidget* w = platform::ui::qt::widgetOf(lanes->m_hWnd);
    ASSERT_NE(w, nullptr);
    CUndoHistory* history = doc->GetUndoHistory();
    const std::int32_t steps = history->GetCount();
    QTest::mousePress(w, Qt::LeftButton, {}, node);
    Turn();
    for (int y = node.y() + 4; y < band.bottom + 10; y += 4) {
        QTest::mouseMove(w, QPoint(node.x(), y));
        Turn();
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(node.x(), band.bottom + 10));
    Turn();
    EXPECT_EQ(history->GetCount(), steps + 1) << "the drag is one undo step";
    const auto endValue = [&] {
        const CEvent* e = envelope->ReadEvent(0);
        return e && e->GetShape() ? e->GetShape()->GetEndValue() : -1.0;
    };
    const double bottom = endValue();
    ASSERT_NEAR(FaderPositionToGain(static_cast<float>(bottom)), 0.0, 1e-6) << "the node's end is -inf";

    // Full before the measure, falling over it, silent after it.
    const auto expectFall = [&](const Reads& read, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_GT(peakIn(read, 0.5, 1.75), full - 1.0f) << "before the measure";
        float previous = full + 1.0f;
        for (double q = 2.5; q < 6.0; q += 1.0) {
            const float peak = peakIn(read, q, q + 0.4);
            EXPECT_LT(peak, previous - 1.0f) << "falling at quarter " << q;
            previous = peak;
        }
        EXPECT_GT(peakIn(read, 3.8, 4.2), full - 40.0f) << "still heard half way";
        EXPECT_LT(peakIn(read, 6.5, 7.4), full - 60.0f) << "silent after the measure";
    };
    Reads dragged;
    ASSERT_NO_FATAL_FAILURE(play("dragged", &dragged));
    expectFall(dragged, "dragged");

    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
    Turn();
    EXPECT_NEAR(endValue(), unity, 1e-6) << "undone";
    Reads undone;
    ASSERT_NO_FATAL_FAILURE(play("undone", &undone));
    for (double q = 0.5; q < 7.0; q += 1.0)
        EXPECT_GT(peakIn(undone, q, q + 0.4), full - 1.0f) << "undone, quarter " << q;

    QTest::keyClick(w, Qt::Key_Y, Qt::ControlModifier);
    Turn();
    EXPECT_DOUBLE_EQ(endValue(), bottom) << "redone";
    Reads redone;
    ASSERT_NO_FATAL_FAILURE(play("redone", &redone));
    expectFall(redone, "redone");
}

// Automation recorded into a bus over a looping play range (turned on with the range toggle) while the bus strip's fader is held: in each pass the bus lane's preview grows with the
// now time, step by step; each new pass of the loop takes the last pass's preview away and the
// preview grows again from the range start; the stop takes it away.
TEST_F(ProgramPlaysChild, EachLoopPassOfAnAutomationRecordingStartsTheBusLanesPreviewAfresh) {
    VEXIL_START_PRIVATE_JACK(jack, "buslaneloop", 1024, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer());
    const fs::path file = WriteOneNote(home_.path(), "buslaneloop.mid", 48, 480 * 40);
    auto* doc = dynamic_cast<CQuorvaneDoc*>(app_->OpenDocumentFile(platform::text::fromUtf8(file.string()).c_str()));
    ASSERT_NE(doc, nullptr);
    const Unmodified unmodified{doc};
    Turn();
    CSeq* seq = doc->GetSeq();
    // A range of 3840 whole ticks from the start, a pass of a few seconds.
    constexpr std::int32_t kLoopTicks = 3840;
    ASSERT_NO_FATAL_FAILURE(LoopTheStart(seq, kLoopTicks));
    ArmedBusLane bus;
    ASSERT_NO_FATAL_FAILURE(ArmANewBusLane(doc, &bus));
    CTrackViewFrame* view = bus.view;
    CMainsDataView* lanes = bus.lanes;
    CTVAudioBusStrip* strip = bus.strip;
    CTVVolumeControl* fader = bus.fader;

    const auto paintedRow = [&] { return PaintedRow(lanes, bus.lowY); };
    ITimeRuler* ruler = view->GetTimeRuler();
    ASSERT_NE(ruler, nullptr);
    const auto xOf = [&](std::int64_t t) { return ruler->TimeToPixel(t) - ruler->TimeToPixel(lanes->m_tOrigin); };
    const std::vector<COLORREF> before = paintedRow();
    // The last column that differs from the row before recording, leaving out the now line's.
    const auto lastChanged = [&] {
        const std::vector<COLORREF> now = paintedRow();
        const std::int64_t nowX = xOf(lanes->GetNowLineTime());
        int last = -1;
        for (std::size_t x = 0; x < now.size(); ++x)
            if (now[x] != before[x] && std::abs(static_cast<std::int64_t>(x) - nowX) > 1) last = static_cast<int>(x);
        return last;
    };
    const auto now = [&] { return seq->GetNowWholeTicks(); };
    TVRecordPreviewState& preview = strip->GetRecordPreview();
    const auto growing = [&]() -> std::int64_t { return preview.current ? preview.current->GetLength() : -1; };

    const auto click = [&](UINT command) { ClickTransport(command); };
    ASSERT_NO_FATAL_FAILURE(click(ID_TRANSPORT_RECORD_AUTOMATION));
    ASSERT_TRUE(app_->m_bPlaying) << "the automation write play did not start";
    ASSERT_TRUE(preview.active) << "the start arms the preview of the bus the pass records";
    const std::uint16_t firstPass = GetTimerManagerState();
    fader->BeginUserEdit();
    Turn();
    ASSERT_TRUE(TurnUntil([&] { return shell::GetAutomationRecordPass()->IsRecordingInto(strip->GetObjectId()); }))
        << "the press on the fader punched the bus in";

    // The first pass: the preview grows in steps as the now time moves on.
    ASSERT_TRUE(TurnUntil([&] { return growing() > 0 && now() < kLoopTicks / 2; })) << "no preview grew";
    const std::int64_t firstStart = preview.current->GetStart();
    std::vector<std::int64_t> lengths{growing()};
    while (now() < kLoopTicks * 3 / 4 && GetTimerManagerState() == firstPass && lengths.size() < 10000) {
        Turn();
        if (growing() != lengths.back()) lengths.push_back(growing());
    }
    ASSERT_EQ(GetTimerManagerState(), firstPass) << "still the first pass";
    EXPECT_GT(lengths.size(), 3u) << "the preview grew step by step";
    EXPECT_TRUE(std::is_sorted(lengths.begin(), lengths.end())) << "and never shrank within the pass";
    EXPECT_EQ(preview.events.size(), 1u);
    const int late = lastChanged();
    EXPECT_GT(late, xOf(firstStart) + 8) << "the pass's span is drawn";

    // The next pass: the last pass's preview is gone, a new one grows from the range start.
    CRecordPreviewEvent* const firstPreview = preview.current;
    ASSERT_TRUE(TurnUntil([&] { return GetTimerManagerState() != firstPass; })) << "the loop never began its next pass";
    ASSERT_TRUE(TurnUntil([&] { return now() >= kLoopTicks / 8 && growing() > 0; })) << "no preview grew in the next pass";
    EXPECT_EQ(preview.events.size(), 1u) << "only the new pass's preview is kept";
    ASSERT_NE(preview.current, nullptr);
    EXPECT_LT(preview.current->GetStart(), (std::int64_t{kLoopTicks} << 16) / 4) << "it starts near the range start";
    EXPECT_TRUE(preview.current != firstPreview || preview.current->GetStart() < firstStart);
    if (now() < kLoopTicks / 2) {
        const int next = lastChanged();
        EXPECT_LT(next, late - 8) << "the lane no longer shows the last pass's span: " << next << " against " << late;
        EXPECT_GE(next, 0) << "and shows the new one";
    }

    fader->EndUserEdit();
    Turn();
    ASSERT_NO_FATAL_FAILURE(click(ID_TRANSPORT_STOP));
    EXPECT_FALSE(app_->m_bPlaying);
    EXPECT_FALSE(preview.active);
    EXPECT_TRUE(preview.events.empty()) << "the stop takes the preview away";
    EXPECT_EQ(lanes->GetRecordPass(), 0);
    Turn();
    EXPECT_EQ(lastChanged(), -1) << "the lane's low part is as before the recording";
}

// The track scale beside the track row, reached by the mouse through the frame's splitter: an
// upward drag on an audio track's part of the scale zooms the track's waveform row, far up to at
// most 128, as one step of the frame's row changes, which undone gives 1 back; a click changes
// nothing and leaves the row changes alone; a double-click sets the zoom back to 1.
TEST_F(ProgramWindowChild, TheTrackScaleZoomsAnAudioRowByRealDragsClicksAndDoubleClicks) {
    UseLoopbackOutputs({});
    AudioProject project;
    ASSERT_NO_FATAL_FAILURE(StartWithAnAudioTrack(&project, kCoreWave));
    CQuorvaneMFCDoc* doc = project.doc;
    const Unmodified unmodified{doc};
    CTrackViewFrame* view = TrackViewOf(doc);
    ASSERT_NE(view, nullptr);
    view->ShowInspector(FALSE);
    Pump();
    CTrackFrameSplitterWnd& splitter = view->GetInnerSplitter();
    if (!splitter.IsScaleShown()) splitter.SetScaleShown(TRUE);
    Pump();
    ASSERT_TRUE(splitter.IsScaleShown());
    auto* pane = dynamic_cast<CClipsView*>(view->GetClipsView());
    ASSERT_NE(pane, nullptr);
    const int row = pane->GetRowOfTrack(project.trackId);
    ASSERT_GE(row, 0);
    const RECT rowRect = pane->GetRowRect(row, -1);
    const RECT& bar = splitter.GetScale()->GetRect();
    const QPoint at((bar.left + bar.right) / 2, bar.top + (rowRect.top + rowRect.bottom) / 2);
    ASSERT_EQ(splitter.GetScale()->HitTest(at.y() - bar.top), CTrackScale::kHitAudio) << "the audio track's part";
    CTVStateManager* rows = view->GetStateManager();
    ASSERT_NE(rows, nullptr);
    QWidget* w = platform::ui::qt::widgetOf(splitter.m_hWnd);
    ASSERT_NE(w, nullptr);
    ASSERT_DOUBLE_EQ(view->GetRowScale(row), 1.0);

    const std::size_t undo = rows->GetUndoCount();
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    Pump();
    QTest::mouseMove(w, at - QPoint(0, 10));
    Pump();
    const double dragged = view->GetRowScale(row);
    EXPECT_FLOAT_EQ(static_cast<float>(dragged), 5.2333335f) << "10 pixels up from 1.0";
    QTest::mouseMove(w, at - QPoint(0, 1000));
    Pump();
    EXPECT_DOUBLE_EQ(view->GetRowScale(row), 128.0) << "far up: no more than 128";
    QTest::mouseRelease(w, Qt::LeftButton, {}, at - QPoint(0, 1000));
    Pump();
    EXPECT_FALSE(splitter.IsScaleDragging());
    EXPECT_EQ(rows->GetUndoCount(), undo + 1) << "one step";
    ASSERT_EQ(rows->Undo(), S_OK);
    EXPECT_DOUBLE_EQ(view->GetRowScale(row), 1.0);

    const std::size_t steps = rows->GetUndoCount();
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    Pump();
    EXPECT_EQ(rows->GetUndoCount(), steps) << "a click is no step";
    EXPECT_FALSE(rows->IsChangePending());
    EXPECT_DOUBLE_EQ(view->GetRowScale(row), 1.0);

    ASSERT_EQ(TVSetRowScale(rows, row, 40.0), S_OK);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
    Pump();
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    Pump();
    EXPECT_DOUBLE_EQ(view->GetRowScale(row), 1.0) << "the double-click resets the zoom";
}

// Recording over a looping play range (the range 0..4 s turned on with the range toggle): each
// new pass of the loop starts the armed MIDI row's take afresh, so the row no longer shows the
// last pass's take and grows again from the range start.
TEST_F(ProgramPlaysChild, EachLoopPassOfARecordingStartsTheArmedRowsTakeAfresh) {
    VEXIL_START_PRIVATE_JACK(jack, "recloop", 1024, true);
    ASSERT_NO_FATAL_FAILURE(StartOnPeer(true));
    CQuorvaneDoc* doc = nullptr;
    CTrack* track = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenTrackOnThePeersKeyboard("recloop.mid", 30, true, &doc, &track));
    CSeq* seq = doc->GetSeq();
    // Two bars of 4/4 at 120 beats a minute and 480 ticks a quarter: four seconds.
    constexpr std::int32_t kLoopTicks = 3840;
    ASSERT_NO_FATAL_FAILURE(LoopTheStart(seq, kLoopTicks));
    CTrackViewFrame* view = TrackViewOf(doc);
    ASSERT_NE(view, nullptr);
    auto* pane = dynamic_cast<CClipsView*>(view->GetClipsView());
    ASSERT_NE(pane, nullptr);
    view->ShowInspector(FALSE);
    Turn();
    const int row = pane->GetRowOfTrack(track->GetTrackId());
    ASSERT_GE(row, 0);
    RECT client{};
    ::GetClientRect(pane->m_hWnd, &client);
    ASSERT_GT(client.right, 100);
    const RECT rowRect = pane->GetRowRect(row, -1);
    const int y = (rowRect.top + rowRect.bottom) / 2;
    const auto paintedRow = [&] { return PaintedRow(pane, y); };
    // The last column that differs from the row before recording, and how many do.
    struct Changed {
        int last = -1, count = 0;
    };
    const std::vector<COLORREF> before = paintedRow();
    const auto changed = [&] {
        const std::vector<COLORREF> now = paintedRow();
        Changed c;
        for (std::size_t x = 0; x < now.size(); ++x)
            if (now[x] != before[x]) {
                c.last = static_cast<int>(x);
                ++c.count;
            }
        return c;
    };
    app_->GetMainFrame()->SendMessage(WM_COMMAND, shell::kTransportBarToggle, 0);
    Turn();
    CTransportBar* bar = dynamic_cast<CMainFrame*>(app_->GetMainFrame())->GetTransportBar();
    ASSERT_NE(bar, nullptr);
    auto click = [&](UINT command) {
        CBmpBtn* button = bar->GetButton(command);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(platform::ui::qt::widgetOf(button->m_hWnd), Qt::LeftButton, {}, QPoint(5, 5));
        Turn();
    };
    const auto now = [&] { return seq->GetNowWholeTicks(); };

    ASSERT_NO_FATAL_FAILURE(click(ID_TRANSPORT_RECORD));
    ASSERT_TRUE(app_->m_bRecording) << "Record did not start recording";
    const std::uint16_t firstPass = GetTimerManagerState();
    peer_->Send({0x90, 60, 100});
    // Late in the first pass the take reaches far into the range.
    ASSERT_TRUE(TurnUntil([&] { return now() >= kLoopTicks * 3 / 4; })) << "the transport never moved";
    ASSERT_EQ(GetTimerManagerState(), firstPass) << "still the first pass";
    const Changed late = changed();
    // Early in the next pass.
    EXPECT_TRUE(TurnUntil([&] {
        return GetTimerManagerState() != firstPass && now() >= kLoopTicks / 8 && now() < kLoopTicks / 3;
    })) << "the loop never began its next pass";
    const Changed next = changed();
    peer_->Send({0x80, 60, 0});
    ASSERT_NO_FATAL_FAILURE(click(ID_TRANSPORT_STOP));
    EXPECT_FALSE(app_->m_bRecording);

    EXPECT_GT(late.count, 8) << "the first pass's take is drawn";
    EXPECT_LT(next.last, late.last - 8) << "the new pass drops the last pass's take: last column " << next.last
                                        << " against " << late.last;
    EXPECT_GT(next.count, 0) << "and grows its own";
    doc->SetModifiedFlag(FALSE);
}

// A project whose wave was moved after it was saved, opened from the File menu: the program asks
// for the file by its name, the user takes it where it now is, and the project opens with its clip
// reading the moved wave and counting as modified.
TEST_F(ProgramWindowChild, TheFileMenuOpensAProjectWhoseWaveMovedWithTheWaveFound) {
    VEXIL_START_PRIVATE_JACK(jack, "moved-wave");
    Start(kCoreDefault);
    CFrameWnd* frame = app_->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(Projects().size(), 1u);
    auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(Projects().front());
    ASSERT_NE(doc, nullptr);
    const auto wide = [](const fs::path& p) { return platform::text::fromUtf8(p.string()); };
    fs::create_directories(home_.path() / "waves");
    fs::create_directories(home_.path() / "moved");
    const fs::path wave = home_.path() / "waves" / "take.wav";
    const fs::path moved = home_.path() / "moved" / "take.wav";
    constexpr std::int32_t kFrames = 300;
    file_ref_test::WriteWave(wide(wave), file_ref_test::PcmFormat(1, 44100, 16), kFrames,
                             [](std::int64_t i) { return static_cast<std::int32_t>((i * 97) % 2000 - 1000); });

    // An audio track with one clip of the wave, saved.
    ASSERT_EQ(InsertAudioTrackAt(doc, doc->GetTrackCount(FALSE), FALSE, -1), S_OK);
    const std::int32_t id = doc->GetTrackIdAt(doc->GetTrackCount(FALSE) - 1, FALSE);
    CTrack* track = doc->GetTrackById(id);
    ASSERT_NE(track, nullptr);
    auto* audio = dynamic_cast<CAudDocument*>(doc->GetSeq()->GetAudioDocument());
    ASSERT_NE(audio, nullptr);
    std::vector<std::int16_t> before(kFrames), after(kFrames, -1);
    {
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        ASSERT_NE(stream, nullptr);
        std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
        CRegion block;
        ASSERT_EQ(block.BindToFile(audio, wide(wave).c_str()), 1);
        block.length = kFrames;
        clip->GetImp()->SetBlocks({block});
        ASSERT_EQ(clip->GetImp()->ReadSamples(0, kFrames, before.data(), kAudReadRaw), 1);
        CEvent event(*clip);
        event.SetTick(0);
        ASSERT_EQ(stream->InsertEvent(0, event), 1);
    }
    const fs::path project = home_.path() / "moved wave.qzp";
    ASSERT_TRUE(doc->SaveAs(wide(project).c_str(), TRUE));
    doc->OnCloseDocument();
    Pump();
    ASSERT_TRUE(Projects().empty());
    fs::rename(wave, moved);

    // File > Open, the project chosen; the program's missing-file dialog names the wave, and the
    // user keeps it where it now is.
    const auto missingDialog = [] {
        using namespace file_dialogs_test;
        return FdExtra() != nullptr && GetDlgItem(FdExtra(), CMissingAudioDlg::kInPlace) != nullptr;
    };
    std::u16string asked;
    vexil_test::whenModal({[] {
                               auto* m = vexil_test::visibleTopLevel<QMenu>();
                               if (!m) return false;
                               QTest::keyClick(m, Qt::Key_O);
                               return true;
                           },
                           ChooseInOpenDialog(project),
                           file_dialogs_test::FdWhen(missingDialog,
                                                     [&] {
                                                         asked = file_dialogs_test::FdText(
                                                             GetDlgItem(file_dialogs_test::FdOuter(), edt1));
                                                     }),
                           file_dialogs_test::FdClick(CMissingAudioDlg::kInPlace),
                           file_dialogs_test::FdTypeName(QString::fromStdString(moved.string()), true)});
    frame->ShowWindow(SW_SHOWNORMAL);
    SetActiveWindow(frame->m_hWnd);
    app_->OnIdle(0);
    Pump();
    CMenuBarWnd* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    vexil_test::clickMenuBarItem(bar, 0);
    Pump();

    EXPECT_EQ(asked, u"take.wav");
    CQuorvaneDoc* opened = ProjectAt(project);
    ASSERT_NE(opened, nullptr) << "the project opened";
    auto* bridge = dynamic_cast<CSeqAudBridge*>(opened->GetSeq()->GetAudioBridge());
    ASSERT_NE(bridge, nullptr);
    CAudTrack* clips = bridge->FindAudTrack(id);
    ASSERT_NE(clips, nullptr);
    ASSERT_EQ(clips->GetEventCount(), 1);
    std::int32_t start = -1;
    CAudEvent* clip = nullptr;
    clips->GetEventAt(0, &start, &clip);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->GetBlockCount(), 1);
    ASSERT_NE(clip->GetBlock(0).GetFile(), nullptr);
    EXPECT_EQ(clip->GetBlock(0).GetFile()->GetPath(), wide(moved));
    ASSERT_EQ(clip->GetImp()->ReadSamples(0, kFrames, after.data(), kAudReadRaw), 1);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(dynamic_cast<CDocument*>(opened)->IsModified()) << "the project names the wave's new place once saved";
    dynamic_cast<CDocument*>(opened)->SetModifiedFlag(FALSE);
}

// The steps that walk Edit > Process > Audio by their mnemonics, once the Edit menu is open, and
// type `item` in the Audio menu.
std::vector<vexil_test::ModalStep> ProcessAudioMenuSteps(Qt::Key item) {
    auto edit = std::make_shared<QMenu*>(nullptr);
    auto process = std::make_shared<QMenu*>(nullptr);
    // The first visible menu that is neither of the two before it.
    auto another = [edit, process](bool skipProcess) -> QMenu* {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* m = qobject_cast<QMenu*>(w);
            if (m && m != *edit && (!skipProcess || m != *process) && m->isVisible()) return m;
        }
        return nullptr;
    };
    return {[edit] {
                auto* m = vexil_test::visibleTopLevel<QMenu>();
                if (!m) return false;
                *edit = m;
                QTest::keyClick(m, Qt::Key_O);
                return true;
            },
            [process, another] {
                QMenu* m = another(false);
                if (!m) return false;
                *process = m;
                QTest::keyClick(m, Qt::Key_A);
                return true;
            },
            [another, item] {
                QMenu* m = another(true);
                if (!m) return false;
                QTest::keyClick(m, item);
                return true;
            }};
}

// Opens the Edit menu by a click on the menu bar of the program's main window, active.
void ClickEditMenu(CQuorvaneApp* app, CFrameWnd* frame, const std::function<void()>& pump) {
    frame->ShowWindow(SW_SHOWNORMAL);
    SetActiveWindow(frame->m_hWnd);
    app->OnIdle(0);
    pump();
    CMenuBarWnd* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    vexil_test::clickMenuBarItem(bar, 1);
    pump();
}

// Edit > Process > Audio > Normalize in the program, on an audio clip of a real wave in the
// project's real audio document: the clip now plays a new file of the project's audio folder,
// raised to full scale, while the wave it played keeps its bytes; Ctrl+Z gives the clip its own
// wave back and Ctrl+Y the normalized file again.
TEST_F(ProgramWindowChild, TheProcessMenusNormalizeWritesANewFileThatUndoAndRedoSwap) {
    VEXIL_START_PRIVATE_JACK(jack, "normalize");
    AudioProject project;
    ASSERT_NO_FATAL_FAILURE(StartWithAnAudioTrack(&project));
    CFrameWnd* frame = project.frame;
    CQuorvaneMFCDoc* doc = project.doc;
    CAudDocument* audio = project.audio;
    CTrack* track = project.track;
    const std::int32_t id = project.trackId;
    const auto wide = [](const fs::path& p) { return platform::text::fromUtf8(p.string()); };
    const fs::path wave = home_.path() / "waves" / "quiet.wav";
    constexpr std::int32_t kFrames = 400;
    const auto sample = [](std::int64_t i) { return static_cast<std::int32_t>((i % 40) * 100 - 2000); };
    file_ref_test::WriteWave(wide(wave), file_ref_test::PcmFormat(1, 44100, 16), kFrames, sample);
    const auto bytesOf = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<char> waveBytes = bytesOf(wave);

    CStream* stream = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddWaveClip(doc, track, audio, wide(wave), kFrames, 0, &stream));
    // The clip selected over its whole length, as a click on it and a time range leave it.
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc->GetSelection());
    ASSERT_NE(selection, nullptr);
    ASSERT_TRUE(selection->SelectEvent(track->GetStreamAt(0), 0));
    selection->SelectTrackId(id, TRUE);
    CXTime from(doc->GetSeq()->GetTimeServer(), std::int32_t{0});
    CXTime thru(from);
    thru.SetSamples(2 * kFrames, 44100);
    selection->SetFromThru(from, thru);
    const std::int32_t steps = doc->GetUndoHistory()->GetCount();

    // What the clip on the track plays: its file and its samples.
    const auto clipNow = [&]() -> CAudEvent* {
        if (track->GetStreamCount() != 1 || track->GetStreamAt(0)->GetEventCount() != 1)
            return nullptr;
        return dynamic_cast<CAudEvent*>(track->GetStreamAt(0)->GetEvent(0)->GetAudioEvent());
    };
    const auto fileOf = [](CAudEvent* clip) {
        return clip && clip->GetBlockCount() == 1 && clip->GetBlock(0).GetFile()
                   ? clip->GetBlock(0).GetFile()->GetPath()
                   : std::u16string();
    };
    const auto samplesOf = [](CAudEvent* clip) {
        std::vector<std::int16_t> out(kFrames, 0);
        EXPECT_EQ(clip->GetImp()->ReadSamples(0, kFrames, out.data(), kAudReadRaw), 1);
        return out;
    };

    // Edit (a click on the menu bar), Process and Audio by their mnemonics, then N for Normalize.
    vexil_test::whenModal(ProcessAudioMenuSteps(Qt::Key_N));
    ASSERT_NO_FATAL_FAILURE(ClickEditMenu(app_.get(), frame, [this] { Pump(); }));

    ASSERT_EQ(doc->GetUndoHistory()->GetCount(), steps + 1) << "Normalize is one undo step";
    CAudEvent* normalized = clipNow();
    ASSERT_NE(normalized, nullptr);
    const std::u16string made = fileOf(normalized);
    ASSERT_FALSE(made.empty());
    EXPECT_NE(made, wide(wave));
    EXPECT_EQ(fs::path(platform::text::toUtf8(made)).parent_path(), home_.path() / "project audio")
        << "the new file is the project's";
    const std::vector<std::int16_t> raised = samplesOf(normalized);
    const auto peak = *std::max_element(raised.begin(), raised.end(), [](std::int16_t a, std::int16_t b) {
        return std::abs(a) < std::abs(b);
    });
    EXPECT_GT(std::abs(peak), 30000) << "raised to full scale";
    // The shape stays: every sample scaled by the same factor.
    const double factor = raised[0] / static_cast<double>(sample(0));
    for (std::int32_t i = 0; i < kFrames; i += 7)
        EXPECT_NEAR(raised[i], sample(i) * factor, 2.0) << i;
    EXPECT_EQ(bytesOf(wave), waveBytes) << "the old wave keeps its bytes";

    vexil_test::typeKey(frame->m_hWnd, Qt::Key_Z, Qt::ControlModifier);
    Pump();
    ASSERT_NE(clipNow(), nullptr);
    EXPECT_EQ(fileOf(clipNow()), wide(wave));
    const std::vector<std::int16_t> own = samplesOf(clipNow());
    for (std::int32_t i = 0; i < kFrames; i += 7)
        EXPECT_EQ(own[i], sample(i)) << i;
    EXPECT_EQ(bytesOf(wave), waveBytes);
    vexil_test::typeKey(frame->m_hWnd, Qt::Key_Y, Qt::ControlModifier);
    Pump();
    ASSERT_NE(clipNow(), nullptr);
    EXPECT_EQ(fileOf(clipNow()), made);
    EXPECT_EQ(samplesOf(clipNow()), raised);
    dynamic_cast<CDocument*>(doc)->SetModifiedFlag(FALSE);
}

// Edit > Process > Audio > Crossfade in the program over two overlapping clips of real waves:
// the dialog shows the clips pane's gain-curve control in its frame, OK fades the earlier clip
// out and the later one in over the overlap only, and Ctrl+Z gives both their full level back.
TEST_F(ProgramWindowChild, TheProcessMenusCrossfadeShowsThePanesCurveAndFadesTheOverlap) {
    VEXIL_START_PRIVATE_JACK(jack, "crossfade");
    AudioProject project;
    ASSERT_NO_FATAL_FAILURE(StartWithAnAudioTrack(&project));
    CFrameWnd* frame = project.frame;
    CQuorvaneMFCDoc* doc = project.doc;
    CAudDocument* audio = project.audio;
    CTrack* track = project.track;
    const std::int32_t id = project.trackId;
    const auto wide = [](const fs::path& p) { return platform::text::fromUtf8(p.string()); };
    const fs::path wave = home_.path() / "waves" / "flat.wav";
    constexpr std::int32_t kFrames = 4000, kLater = 3000;
    file_ref_test::WriteWave(wide(wave), file_ref_test::PcmFormat(1, 44100, 16), kFrames,
                             [](std::int64_t) { return 10000; });

    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc->GetSelection());
    ASSERT_NE(selection, nullptr);
    for (const std::int32_t at : {0, kLater}) {
        CStream* stream = nullptr;
        ASSERT_NO_FATAL_FAILURE(AddWaveClip(doc, track, audio, wide(wave), kFrames, at, &stream));
        ASSERT_TRUE(selection->SelectEvent(stream, 0));
    }
    selection->SelectTrackId(id, TRUE);
    CXTime from(doc->GetSeq()->GetTimeServer(), std::int32_t{0});
    CXTime thru(from);
    thru.SetSamples(kLater + kFrames, 44100);
    selection->SetFromThru(from, thru);
    const std::int32_t steps = doc->GetUndoHistory()->GetCount();

    // The two clips' samples, earlier first.
    const auto clipSamples = [&] {
        std::vector<std::vector<std::int16_t>> out;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            std::int32_t start = 0, end = 0;
            auto* clip = dynamic_cast<CAudEvent*>(stream->GetEventSamples(0, &start, &end)->GetAudioEvent());
            std::vector<std::int16_t> samples(kFrames, 0);
            EXPECT_EQ(clip->GetImp()->ReadSamples(0, kFrames, samples.data(), kAudReadRaw), 1);
            out.insert(start < kLater / 2 ? out.begin() : out.end(), samples);
        }
        return out;
    };

    // Edit (a click on the menu bar), Process and Audio by their mnemonics, C for Crossfade, and
    // OK in its dialog; whether the dialog showed the pane's curve control.
    const auto crossfadeFromMenu = [&] {
        bool curveShown = false;
        std::vector<vexil_test::ModalStep> walk = ProcessAudioMenuSteps(Qt::Key_C);
        walk.push_back([&curveShown] {
            const HWND dialog = dialog_input::FindEditDialog(CFadeEnvelopeDlg::kKindCombo);
            if (!dialog) return false;
            const HWND curve = GetDlgItem(dialog, CFadeEnvelopeDlg::kCurveWindow);
            curveShown = curve != nullptr && IsWindowVisible(curve) &&
                         dynamic_cast<CEnvelopeCtl*>(CWnd::FromHandle(curve)) != nullptr;
            dialog_input::ClickEditDialogButton(dialog, IDOK);
            return true;
        });
        vexil_test::whenModal(walk);
        ClickEditMenu(app_.get(), frame, [this] { Pump(); });
        return curveShown;
    };
    const bool curveShown = crossfadeFromMenu();
    EXPECT_TRUE(curveShown) << "the dialog holds the clips pane's gain-curve control";
    ASSERT_EQ(doc->GetUndoHistory()->GetCount(), steps + 1) << "Crossfade is one undo step";
    ASSERT_EQ(track->GetStreamCount(), 2);
    const auto faded = clipSamples();
    ASSERT_EQ(faded.size(), 2u);
    EXPECT_EQ(faded[0][kLater - 1], 10000) << "before the overlap the earlier clip is whole";
    EXPECT_LT(faded[0][kFrames - 10], 2000) << "it has faded out by the overlap's end";
    EXPECT_LT(faded[1][10], 2000) << "the later clip fades in from the overlap's start";
    EXPECT_EQ(faded[1][kFrames - kLater + 1], 10000) << "after the overlap the later clip is whole";

    vexil_test::typeKey(frame->m_hWnd, Qt::Key_Z, Qt::ControlModifier);
    Pump();
    const auto restored = clipSamples();
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_EQ(restored[0][kFrames - 10], 10000);
    EXPECT_EQ(restored[1][10], 10000);
    vexil_test::typeKey(frame->m_hWnd, Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(clipSamples(), faded);

    // A range that ends before the overlap: nothing to crossfade, said once, and no new step.
    thru = from;
    thru.SetSamples(2000, 44100);
    selection->SetFromThru(from, thru);
    messages_.texts.clear();
    EXPECT_TRUE(crossfadeFromMenu());
    EXPECT_EQ(messages_.texts,
              (std::vector<std::u16string>{
                  u"No selected audio clips overlap inside the selection, so there is nothing to crossfade."}));
    EXPECT_EQ(doc->GetUndoHistory()->GetCount(), steps + 1);
    EXPECT_EQ(clipSamples(), faded);
    dynamic_cast<CDocument*>(doc)->SetModifiedFlag(FALSE);
}

// View > Surround Panner over the program's project, whose audio track feeds the project's 5.1
// main bus: the panner opens on the current track's own path. The new track is stereo, so the
// width applies; made mono, the width slider is disabled (a mono source is one point). 90 typed
// into the angle (Enter, the value, Enter) reaches the track's angle control of the graph, the
// value the engine pans with (the played gains per channel are SurroundPanRenderTest's).
TEST_F(ProgramWindowChild, TheSurroundPannerTurnsATrackOnItsPathIntoTheMainBus) {
    VEXIL_START_PRIVATE_JACK(jack, "surround-pan");
    AudioProject project;
    ASSERT_NO_FATAL_FAILURE(StartWithAnAudioTrack(&project));
    CFrameWnd* frame = project.frame;
    CQuorvaneMFCDoc* doc = project.doc;
    const std::int32_t id = project.trackId;
    ITopologyManager* topology = doc->GetSeq()->GetTopology();
    std::int32_t bus = -1, output = -1;
    ASSERT_NO_FATAL_FAILURE(app_test::RouteTrackIntoMainBus(topology, id, &bus, &output));

    doc->SetCurrentTrack(id, FALSE);
    ::PostMessageW(frame->m_hWnd, WM_COMMAND, ID_VIEW_SURROUND_PANNER, 0);
    Pump();
    CPopupPannerView* view = FindPopupPannerView(doc);
    ASSERT_NE(view, nullptr);
    CPopupPannerPolarWnd* panner = view->GetPanner();
    ASSERT_NE(panner, nullptr);
    EXPECT_EQ(panner->GetTarget(), id);
    EXPECT_EQ(panner->GetOutput(), -1) << "the track's own path";
    ASSERT_TRUE(panner->IsBound(panner->GetAngle()));
    EXPECT_EQ(panner->GetPanMode(), kSurroundPanSpread);
    EXPECT_TRUE(panner->GetWidth()->IsInputEnabled());
    auto* bridge = dynamic_cast<CSeqAudBridge*>(doc->GetSeq()->GetAudioBridge());
    ASSERT_NE(bridge, nullptr);
    CAudTrack* audio = bridge->FindAudTrack(id);
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio->SetInterleave(1), S_OK);
    ASSERT_EQ(panner->Refresh(), 0);
    EXPECT_EQ(panner->GetPanMode(), kSurroundPanPoint);
    EXPECT_FALSE(panner->GetWidth()->IsInputEnabled());

    ::SetFocus(view->m_hWnd);
    panner->SetFocusControl(panner->GetAngle(), FALSE);
    vexil_test::whenModal({[&] {
        HWND editor = ::GetFocus();
        if (!editor || editor == view->m_hWnd || editor == panner->m_hWnd) return false;
        ::SetWindowTextW(editor, u"90");
        vexil_test::typeKey(editor, Qt::Key_Return);
        return true;
    }});
    QTest::keyClick(platform::ui::qt::widgetOf(view->m_hWnd), Qt::Key_Return);
    Pump();
    EXPECT_NEAR(panner->GetAngle()->GetValue(), 0.25, 1e-9);
    IParamConnection* angle = app_test::TrackPathControl(topology, id, output, app_test::kSurroundOutputAngle);
    ASSERT_NE(angle, nullptr);
    double value = -1.0;
    ASSERT_EQ(angle->GetCurrentValue(&value), S_OK);
    EXPECT_NEAR(value, 0.25, 1e-9) << "the graph's control follows the panner";
    dynamic_cast<CDocument*>(doc)->SetModifiedFlag(FALSE);
}

// A plain start with no MIDI port chosen warns about the outputs (the machine has the loopback
// pair); "don't warn again" with Cancel stores the choice, skips the input warning and opens no
// ports dialog.
// The visible dialog of ours with a control of this id, else null.
HWND VisibleDialogWith(int id) {
    std::pair<int, HWND> find{id, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            auto* f = reinterpret_cast<std::pair<int, HWND>*>(out);
            if (IsWindowVisible(h) && GetDlgItem(h, f->first)) {
                f->second = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.second;
}

TEST_F(ProgramWindowChild, AStartWithNoMidiPortChosenWarnsOnceAndKeepsDontWarn) {
    std::vector<std::u16string> warnings;
    vexil_test::whenModal({[&] {
        HWND found = VisibleDialogWith(CNoMidiPortsDlgBase::kDontWarn);
        if (!found) return false;
        warnings.push_back(platform::ui::windowText(found));
        dialog_input::ClickEditDialogButton(found, CNoMidiPortsDlgBase::kDontWarn);
        dialog_input::ClickEditDialogButton(found, IDCANCEL);
        return true;
    }});
    ASSERT_NO_FATAL_FAILURE(Start(kCoreDefault, 1));
    EXPECT_EQ(warnings, (std::vector<std::u16string>{u"No MIDI Output"}));
    EXPECT_EQ(CAppRegKey(u"", 0, kRegRootCurrentUser, FALSE).GetDWord(u"Warn About MIDI", 7), 0u);
    EXPECT_EQ(Projects().size(), 1u) << "the start went on to its new project";
}

TEST_F(ProgramWindowChild, APlainStartShowsTheTipTheMidiWarningAndTheQuickStartInTurnAndKeepsTheirBoxes) {
    // Each dialog has its show-at-start-up box cleared by a click and is closed by its Close
    // button (the MIDI warning by Cancel).
    std::vector<std::string> shown;
    const auto answer = [&shown](const char* name, int box, int close) -> vexil_test::ModalStep {
        return [&shown, name, box, close] {
            HWND dialog = VisibleDialogWith(box);
            if (!dialog) return false;
            shown.emplace_back(name);
            dialog_input::ClickEditDialogButton(dialog, box);
            dialog_input::ClickEditDialogButton(dialog, close);
            return true;
        };
    };
    vexil_test::whenModal({answer("tip", CTipDlg::kShowAtStartup, IDOK),
                           answer("MIDI warning", CNoMidiPortsDlgBase::kDontWarn, IDCANCEL),
                           answer("quick start", CQuickStartDlg::kShowAtStartup, IDOK)});
    ASSERT_NO_FATAL_FAILURE(Start(kCoreDefault, 1, 1));
    EXPECT_TRUE(vexil_test::finishModalRuns());
    EXPECT_EQ(shown, (std::vector<std::string>{"tip", "MIDI warning", "quick start"}));
    EXPECT_FALSE(CTipDlg::ShowsAtStartup());
    EXPECT_EQ(CAppRegKey(u"", 0, kRegRootCurrentUser, FALSE).GetDWord(u"ShowQuickStart", 7), 0u);
    EXPECT_EQ(Projects().size(), 1u) << "the start went on to its new project";
}

// Each of these starts the program in a child process for a few seconds. They
// are split into several suites (start and playback, recording, views,
// console) because CTest runs one entry per suite: a single suite of all of
// them took 90 s alone and ran past its limit on a heavily loaded machine, and
// apart they run side by side.
TEST(ProgramWindow, ShowsItsStartUpDialogsInTurnInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.APlainStartShowsTheTip*", kChildFlag), 0)
        << "see the child's output above";
}

TEST(ProgramWindow, NormalizesAnAudioClipFromItsProcessMenuInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.TheProcessMenusNormalize*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindow, CrossfadesTwoAudioClipsFromItsProcessMenuInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.TheProcessMenusCrossfade*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindow, WarnsAtStartWhenNoMidiPortIsChosenInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.AStartWithNoMidiPort*", kChildFlag), 0)
        << "see the child's output above";
}

TEST(ProgramWindow, StartsOpensSavesAndReopensInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.Opens*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindow, PlaysAndStopsAMidiFileThroughItsTransportBarInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.PlayFrom*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindow, TellsItsTrackViewWhenTheTransportStartsAndStopsInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.TheTrackViewsClipsPane*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindow, LightsTheStaffViewsSoundingNoteWhilePlayingInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.TheStaffViewLights*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindow, PlaysAPlayListOnItsRunningEngineInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.APlayListPlays*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindow, AsksBeforePlayListEntriesOnItsRunningEngineInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.APlayListAsks*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindow, LoopsAPlayListOnItsRunningEngineInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.ALoopedPlayList*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindow, FollowsATempoLineDrawnWhilePlayingInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.ATempoLine*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowRecord, StepRecordsNotesFromAJackKeyboardInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.NotesFromAJack*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowRecord, ShowsTheMidiTakeGrowingInTheArmedRowInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.TheArmedMidiRowShows*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowRecord, ShowsTheAutomationSpanGrowingInTheBusLaneInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.TheBusLaneShowsTheAutomation*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowRecord, StartsTheBusLanesAutomationPreviewAfreshEachLoopPassInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.EachLoopPassOfAnAutomationRecording*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowRecord, PlaysABusVolumeNodeDraggedInTheBusLaneInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.ABusVolumeNodeDraggedInTheLane*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowRecord, ZoomsAnAudioRowFromTheTrackScaleByTheMouseInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.TheTrackScaleZooms*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowRecord, StartsTheMidiTakeAfreshEachLoopPassInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.EachLoopPassOfARecording*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowRecord, RecordsNotesFromAJackKeyboardWithTheTransportInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.TransportRecordPuts*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowRecord, StopsAMidiTracksNotesOnTheJackPortByItsStripsMuteInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.AClickOnAMidiTrackStripsMute*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowRecord, SendsAMidiTracksVolumeDragOnTheJackPortInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.ADragOfAMidiTrackStripsVolume*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowRecord, ArmsAMidiTrackForRecordingByItsStripsArmInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.AClickOnAMidiTrackStripsArm*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowViews, RunsRegisteredToolsFromItsToolsMenuInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.TheToolsMenu*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowViews, LaysTheTrackViewOfAnOpenedMidiFileOutOnceInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.OpeningAMidiFileLaysTheTrackView*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowViews, ShowsTheTracksInItsTrackViewInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.TheTrackView*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowViews, GivesATrackViewOpenedDuringAnAutomationPassThePassInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.ATrackViewOpenedDuringAnAutomationPass*", kChildFlag), 0)
        << "the child's output above shows the failure";
}

TEST(ProgramWindowViews, ShowsTheBusesInItsTrackViewInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.TrackViewBusPane*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowViews, RunsWithMidiAloneWhenItsAudioLayerFailsInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.AnAudioServer*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowConsole, MetersASineInItsConsolesBusStripInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.TheConsolesBusMeterReads*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowConsole, PlaysABusGainBypassedFromItsConsoleBinAtUnityInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramHeardChild.TheGainInABusBin*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowConsole, PlaysAnAudioTrackAtItsDraggedConsoleFadersLevelInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramHeardChild.ADragOfAnAudioTracksFader*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowConsole, GivesItsConsoleFadersUnityBackOnADoubleClickInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.ADoubleClickGivesEveryKind*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowConsole, MixesThroughItsConsoleInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.ViewConsoleFaderAndMute*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowConsole, SendsTheConsolesMidiVolumeToItsJackPortInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramPlaysChild.TheConsolesMidiVolumeKnob*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowConsole, GangsAnOutputPairThroughItsConsoleLinkInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.TheOutputStripsLink*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowConsole, LightsTheConsoleMeterOfThePlayingTrackInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.TheConsolesMetersLight*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowConsole, MixesAProjectOnTheJackPlaybackPairsThroughItsConsoleInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.TheConsoleOfSixAudio*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowConsole, FindsItsConsoleAsLeftInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.TheConsoleIsFoundAsLeft*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowViews, ScrubsOnItsRunningAudioEngineInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.TheScrubTool*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowViews, ShowsAMidiFileAsAScoreWithItsSnapChoiceInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.ViewStaffShows*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowViews, ScrollsAFocusedScoreByThePositionKeysInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.TheScoreTakesThePositionKeys*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowViews, ClosesAScoreForAMeterItCannotShowInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.TheScoreClosesForAMeter*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowViews, PansATrackWithItsSurroundPannerInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.TheSurroundPanner*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowViews, OpensItsMixingConsoleInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.ViewConsoleOpens*", kChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramWindowViews, OpensAProjectWhoseWaveMovedFromItsFileMenuInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramWindowChild.TheFileMenuOpensAProject*", kChildFlag), 0)
        << "the child's output above says what failed";
}

}  // namespace

// File > Export > Audio over a project whose audio track plays through an aux bus into the main
// (the bus's id is one the export's copy of the graph would otherwise give its own output): the
// render is word for word the render of the track played straight into the main; with a send of
// the track on to a second aux bus, the main hears the track twice. Setting the gain of the
// project's bus track leaves no audio error behind for a later failure's message to show.
// On the default core (a private JACK server up beside it) and on the wave core's loopback output.
class ProgramWindowAuxExportChild : public ProgramWindowChild, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(ProgramWindowAuxExportChild, ExportAudioRendersATrackThroughAnAuxBusAndItsSend) {
    std::optional<vexil_test::PrivateJack> jack;
    if (GetParam() == kCoreDefault) {
        jack.emplace("aux-export");
        if (!jack->spawned()) GTEST_SKIP() << "no jackd to start";
        ASSERT_TRUE(jack->up());
    } else {
        UseLoopbackOutputs({});
    }
    AudioProject project;
    ASSERT_NO_FATAL_FAILURE(StartWithAnAudioTrack(&project, GetParam()));
    CQuorvaneMFCDoc* doc = project.doc;
    // The project's bus track has no node of its own: its gain and phase are no audio fault.
    SetLastAudioError(S_OK);
    EXPECT_TRUE(SUCCEEDED(doc->GetSeq()->GetTopology()->SetTrackGain(CTrack::kSpecialId, 1.0)));
    EXPECT_TRUE(SUCCEEDED(doc->GetSeq()->GetTopology()->SetTrackPhase(CTrack::kSpecialId, 0)));
    EXPECT_EQ(PeekLastAudioError(), S_OK) << "no error left for a later failure's message to show";
    Unmodified unmodified{doc};
    const std::int32_t trackId = project.trackId;
    const fs::path wave = home_.path() / "waves" / "aux.wav";
    constexpr std::int32_t kFrames = 4410;
    file_ref_test::WriteWave(platform::text::fromUtf8(wave.string()), file_ref_test::PcmFormat(1, 44100, 16), kFrames,
                             [](std::int64_t i) { return static_cast<std::int32_t>((i % 50) * 400 - 10000); });
    CStream* stream = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        AddWaveClip(doc, project.track, project.audio, platform::text::fromUtf8(wave.string()), kFrames, 0, &stream));
    const std::vector<std::int32_t> straight = RenderWholeMix(doc, home_.path() / "straight.wav");
    ASSERT_GE(straight.size(), std::size_t{2} * kFrames);

    ITopologyManager* topology = doc->GetSeq()->GetTopology();
    ASSERT_NE(topology, nullptr);
    IAudioProcessor* node = nullptr;
    std::int32_t out = 0, main = -1, input = 0;
    ASSERT_EQ(topology->GetNode(trackId, &node, nullptr), S_OK);
    ASSERT_EQ(node->GetOutputId(0, &out), S_OK);
    ASSERT_EQ(topology->GetConnection(trackId, out, &main, &input), S_OK);
    // An aux bus into the main, as Insert > Bus makes one.
    const auto newBus = [&] {
        std::uint32_t id = 0;
        IAudioBus* bus = nullptr;
        IAudioProcessor* busNode = nullptr;
        std::int32_t busOut = 0, in = 0;
        EXPECT_EQ(topology->AllocNodeId(&id, TRUE), S_OK);
        const auto busId = static_cast<std::int32_t>(id);
        EXPECT_EQ(topology->CreateBus(IAudioBus::kAuxBus, busId, 0, &bus), S_OK);
        EXPECT_EQ(topology->GetNode(busId, &busNode, nullptr), S_OK);
        EXPECT_EQ(busNode->GetOutputId(0, &busOut), S_OK);
        EXPECT_TRUE(SUCCEEDED(AssignTrackOutputBus(topology, busId, busOut, main, &in)));
        EXPECT_EQ(topology->AttachNodeAutomation(busId, TRUE), S_OK);
        doc->Notify(nullptr, commands::kHintBusAdded, busId);
        return busId;
    };
    const std::int32_t through = newBus();
    ASSERT_TRUE(SUCCEEDED(AssignTrackOutputBus(topology, trackId, out, through, &input)));
    EXPECT_EQ(RenderWholeMix(doc, home_.path() / "through.wav"), straight) << "the track through the bus";

    // A send of the track to a second aux bus into the main: the main hears the track twice.
    const std::int32_t sent = newBus();
    IAudioBus* sendBus = nullptr;
    ASSERT_EQ(topology->GetBus(sent, &sendBus), S_OK);
    std::int32_t send = -1, sendInput = -1;
    ASSERT_EQ(AddSend(topology, trackId, sendBus, IAudioBus::kAuxBus, 0, &send, &sendInput), S_OK);
    ASSERT_EQ(SetBusEnabled(topology, trackId, send, TRUE), S_OK);
    const std::vector<std::int32_t> both = RenderWholeMix(doc, home_.path() / "send.wav");
    ASSERT_EQ(both.size(), straight.size());
    std::size_t twice = 0;
    for (std::size_t i = 0; i < both.size(); ++i) twice += both[i] == 2 * straight[i] ? 1 : 0;
    EXPECT_EQ(twice, both.size()) << "the send's bus adds the track's sound at the send's unity level";
}

INSTANTIATE_TEST_SUITE_P(Cores, ProgramWindowAuxExportChild, ::testing::Values(kCoreDefault, kCoreWave),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                             return info.param == kCoreDefault ? std::string("Default") : std::string("Wave");
                         });

// Each core in a child of its own: a program start's MIDI backend outlives the private JACK server.
TEST(ProgramWindowViews, ExportsATrackThroughAnAuxBusInAChildPerCore) {
    for (const char* core : {"Default", "Wave"}) {
        const std::string filter = std::string("Cores/ProgramWindowAuxExportChild.*/") + core;
        EXPECT_EQ(vexil_test::RunTestsInChild(filter.c_str(), kChildFlag), 0)
            << core << ": the child's output above says what failed";
    }
}
