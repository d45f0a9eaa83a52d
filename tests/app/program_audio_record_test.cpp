// Audio recording in the program, as a user records: the program starts on the wave model with
// only in-process loopback devices, an audio track of its new project is armed on the left side
// of the engine's input, and Transport > Record (Alt+T, C) starts and Stop ends the recording
// while a second loopback pair's output plays a ramp into that input. The take lands on the
// track as a clip whose file holds the ramp; recorded again in replace mode over part of that
// clip, the new take wipes what it covers. A track armed by a click on its strip's arm button
// in the track view records the same way. Runs in a child process: the program's start and
// end are process wide.
#include <QApplication>
#include <QPoint>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/wiring.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/file_ref.h"
#include "foundation/settings/reg_key.h"
#include "interfaces/audio_transport_facade.h"
#include "model/clock/clock_services.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "model/undo/undo_history.h"
#include "platform/audio/devices.h"
#include "platform/audio/wave.h"
#include "platform/system/ini.h"
#include "platform/system/text.h"
#include "platform/system/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/kept_messages.h"
#include "tests/support/private_jack.h"
#include "tests/support/quiet_start_settings.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/framework/dialogs/bmp_btn.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/record_mode_dlg.h"
#include "ui/shell/record_preview.h"
#include "ui/dialogs/base/screen_colors.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/splash_window.h"
#include "ui/shell/startup.h"
#include "ui/shell/transport_bar.h"
#include "ui/shell/transport_commands.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/track/tv_audio_track_strip.h"
#include "ui/views/track/tv_msr_buttons.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

namespace fs = std::filesystem;

constexpr char kAudioRecordChildFlag[] = "VEXIL_PROGRAM_AUDIO_RECORD_CHILD";
constexpr std::uint32_t kWaveModel = 32;
constexpr std::int32_t kRate = 44100;
// The pair the test plays into; the engine records its input.
const std::u16string kSourcePair = u"Vexil Loopback Source";

class AudioRecordLog final : public shell::StartupLog {
public:
    void done(const char*, const std::string&) override {}
    void notYet(const char*) override {}
    void failed(const std::string& message) override { failures.push_back(message); }
    std::vector<std::string> failures;
};

// Plays a stereo 16-bit ramp out of an output device in buffers of 10 ms until stopped: the
// left word climbs by one each frame, the right one is its negation.
class RampPlayer {
public:
    explicit RampPlayer(std::uint32_t device) {
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = kRate;
        format.wBitsPerSample = 16;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = kRate * 4;
        opened_ = waveOutOpen(&handle_, device, &format, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR;
    }
    ~RampPlayer() {
        Stop();
        if (opened_) {
            waveOutReset(handle_);
            for (auto& h : headers_)
                waveOutUnprepareHeader(handle_, &h, sizeof h);
            waveOutClose(handle_);
        }
    }
    bool Opened() const { return opened_; }
    void Start() {
        thread_ = std::thread([this] { Run(); });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    static constexpr std::uint32_t kFrames = kRate / 100;
    static constexpr int kBuffers = 4;

    void Run() {
        std::int32_t value = 1;
        for (int i = 0; i < kBuffers; ++i) {
            data_[i].resize(kFrames * 2);
            headers_[i] = WAVEHDR{};
            headers_[i].lpData = reinterpret_cast<char*>(data_[i].data());
            headers_[i].dwBufferLength = kFrames * 4;
            waveOutPrepareHeader(handle_, &headers_[i], sizeof(WAVEHDR));
            headers_[i].dwFlags |= WHDR_DONE;
        }
        while (!stop_) {
            bool wrote = false;
            for (int i = 0; i < kBuffers && !stop_; ++i) {
                if ((headers_[i].dwFlags & WHDR_DONE) == 0)
                    continue;
                for (std::uint32_t f = 0; f < kFrames; ++f) {
                    data_[i][2 * f] = static_cast<std::int16_t>(value);
                    data_[i][2 * f + 1] = static_cast<std::int16_t>(-value);
                    value = value == 30000 ? 1 : value + 1;
                }
                headers_[i].dwFlags &= ~WHDR_DONE;
                waveOutWrite(handle_, &headers_[i], sizeof(WAVEHDR));
                wrote = true;
            }
            if (!wrote)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    HWAVEOUT handle_{};
    bool opened_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::int16_t> data_[kBuffers];
    WAVEHDR headers_[kBuffers]{};
};

// The longest run of frames of a 16-bit WAVE file whose first channel climbs by one from frame
// to frame (with a second channel, that one holds its negation); `frames` is the file's length
// and `channels` its channel count.
std::size_t LongestRamp(const fs::path& file, std::size_t* frames, std::uint16_t* channelsOut) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    *frames = 0;
    std::size_t at = 12;
    std::size_t data = 0;
    std::size_t length = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && at + 24 <= bytes.size()) {
            std::memcpy(&channels, &bytes[at + 10], 2);
            std::memcpy(&bits, &bytes[at + 22], 2);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            data = at + 8;
            length = std::min<std::size_t>(size, bytes.size() - data);
            break;
        }
        at += 8 + size + (size & 1);
    }
    if (data == 0 || (channels != 1 && channels != 2) || bits != 16) {
        ADD_FAILURE() << "the take is no 16-bit WAVE file: " << channels << " channels, " << bits << " bits";
        return 0;
    }
    *channelsOut = channels;
    const std::size_t align = 2u * channels;
    *frames = length / align;
    std::size_t best = 0;
    std::size_t run = 0;
    std::int16_t last = 0;
    for (std::size_t f = 0; f < *frames; ++f) {
        std::int16_t first = 0;
        std::memcpy(&first, &bytes[data + align * f], 2);
        bool climbs = f > 0 && first == last + 1 && first != 0;
        if (channels == 2) {
            std::int16_t second = 0;
            std::memcpy(&second, &bytes[data + align * f + 2], 2);
            climbs = climbs && second == -first;
        }
        run = climbs ? run + 1 : 0;
        best = std::max(best, run);
        last = first;
    }
    return best;
}

class ProgramAudioRecordChild : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        if (!std::getenv(kAudioRecordChildFlag)) GTEST_SKIP() << "runs as a child of ProgramAudioRecord";
    }
    void TearDown() override {
        if (app_) {
            // Whatever the test left, the close asks about no project.
            for (CDocument* doc : GetProjectDocTemplate()->GetDocuments()) doc->SetModifiedFlag(FALSE);
            if (CFrameWnd* frame = app_->GetMainFrame()) frame->SendMessage(WM_CLOSE, 0, 0);
            Pump();
            app_->ExitInstance();
            app_.reset();
        }
        platform::audio::RemoveAddedLoopbackPairs();
        UiAppTest::TearDown();
    }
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
    // Pumps the program's loop for `ms` of real time.
    void PumpFor(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // An item of a menu of the main window, by Alt and the menu's mnemonic, then the item's;
    // the further steps answer a dialog the item opens.
    void ChooseFromMenu(Qt::Key menu, Qt::Key item, std::vector<vexil_test::ModalStep> dialog = {}) {
        std::vector<vexil_test::ModalStep> steps{[item] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* m = qobject_cast<QMenu*>(w);
                if (!m || !m->isVisible()) continue;
                QTest::keyClick(m, item);
                return true;
            }
            return false;
        }};
        steps.insert(steps.end(), dialog.begin(), dialog.end());
        vexil_test::whenModal(std::move(steps));
        ::SetFocus(app_->GetMainFrame()->m_hWnd);
        QTest::keyClick(platform::ui::qt::widgetOf(app_->GetMainFrame()->m_hWnd), menu, Qt::AltModifier);
        Pump();
    }
    // An item of the Transport menu (C: Record, S: Stop, G: Go to Time).
    void ChooseFromTransport(Qt::Key item, std::vector<vexil_test::ModalStep> dialog = {}) {
        ChooseFromMenu(Qt::Key_T, item, std::move(dialog));
    }

    // The engine's devices: output 0 of the first loopback pair (the engine's timing output)
    // and the input of the source pair; every other device is switched off.
    void WriteDeviceMap(std::uint32_t* sourceOut) {
        std::string ini = "[Wave]\nProfiledMME=1\nBitsPerSample=16\nDefaultSampleRate=" + std::to_string(kRate) +
                          "\n[DriverMap.NT]\n";
        for (std::uint32_t i = 0; i < waveOutGetNumDevs(); ++i) {
            WAVEOUTCAPSW caps{};
            waveOutGetDevCapsW(i, &caps, sizeof caps);
            const std::u16string name(caps.szPname);
            if (name == kSourcePair) *sourceOut = i;
            if (name != u"Vexil Loopback") ini += "UseWaveOut" + std::to_string(i + 1) + "=0\n";
        }
        for (std::uint32_t i = 0; i < waveInGetNumDevs(); ++i) {
            WAVEINCAPSW caps{};
            waveInGetDevCapsW(i, &caps, sizeof caps);
            if (std::u16string(caps.szPname) != kSourcePair) ini += "UseWaveIn" + std::to_string(i + 1) + "=0\n";
        }
        const char* config = std::getenv("VEXIL_HOME");
        std::ofstream((config != nullptr ? fs::path(config) : home_.path()) / "AUD.INI") << ini;
    }

    void Start() {
        shell::SetSplashFolder(home_.path());
        CQuorvaneAppParts parts = app::ProgramAppParts(log_, "test");
        parts.prompt = &messages_;
        app_ = std::make_unique<CQuorvaneApp>(log_, std::move(parts));
        CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).SetDWord(u"Core", kWaveModel);
        vexil_test::WriteQuietStartSettings();
        ASSERT_TRUE(app_->InitApplication());
        ASSERT_TRUE(app_->InitInstance());
        Pump();
    }

    // Starts the program with the source pair added and a new audio track of its project armed
    // on the input choice (the current track); with `byStrip`, armed by a real click on the arm
    // button of its strip in the track view.
    void ArmANewAudioTrack(std::int32_t choice, bool byStrip = false);
    // Records about a second from the source pair onto a new audio track armed on the input
    // choice, with Transport > Record and Stop, and checks the take (its file holding the ramp
    // in `channels` channels), then its undo and redo.
    void RecordsATakeFromTheInputChoice(std::int32_t choice, std::uint16_t channels, bool byStrip = false);
    // Transport > Record, `ms` of recording while the ramp plays, Transport > Stop.
    void RecordWhileTheRampPlays(int ms) {
        RampPlayer ramp(sourceOut_);
        ASSERT_TRUE(ramp.Opened());
        ramp.Start();
        ChooseFromTransport(Qt::Key_C);
        ASSERT_TRUE(audio_->IsAudioTransportActive()) << "Record starts the engine";
        PumpFor(ms);
        ChooseFromTransport(Qt::Key_S);
        EXPECT_FALSE(audio_->IsAudioTransportActive()) << "Stop stops the engine";
        ramp.Stop();
        PumpFor(200);
    }

    vexil_test::ScopedRegistryFolder home_;
    AudioRecordLog log_;
    vexil_test::KeptMessages messages_;
    std::unique_ptr<CQuorvaneApp> app_;
    std::uint32_t sourceOut_ = UINT32_MAX;
    IAudioTransportFacade* audio_ = nullptr;
    CQuorvaneMFCDoc* doc_ = nullptr;
    CTrack* track_ = nullptr;
};

void ProgramAudioRecordChild::ArmANewAudioTrack(std::int32_t choice, bool byStrip) {
    platform::audio::AddLoopbackPair(kSourcePair);
    WriteDeviceMap(&sourceOut_);
    ASSERT_NE(sourceOut_, UINT32_MAX) << "the source pair is listed";
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(messages_.texts.front());
    audio_ = GetAudioTransportFacade();
    ASSERT_NE(audio_, nullptr);
    ASSERT_TRUE(audio_->IsAudioEngineOpen());
    ASSERT_EQ(GetProjectDocTemplate()->GetDocuments().size(), 1u);
    doc_ = dynamic_cast<CQuorvaneMFCDoc*>(GetProjectDocTemplate()->GetDocuments().front());
    ASSERT_NE(doc_, nullptr);
    auto* audioDoc = dynamic_cast<CAudDocument*>(doc_->GetSeq()->GetAudioDocument());
    ASSERT_NE(audioDoc, nullptr);
    fs::create_directories(home_.path() / "project audio");
    ASSERT_TRUE(audioDoc->SetAudioFolder(platform::text::fromUtf8((home_.path() / "project audio").string()).c_str()));
    ASSERT_EQ(InsertAudioTrackAt(doc_, doc_->GetTrackCount(FALSE), FALSE, -1), S_OK);
    const std::int32_t id = doc_->GetTrackIdAt(doc_->GetTrackCount(FALSE) - 1, FALSE);
    track_ = doc_->GetTrackById(id);
    ASSERT_NE(track_, nullptr);
    track_->GetStrip().SetAudioInput(choice);
    doc_->SetCurrentTrack(id, TRUE);
    Pump();
    if (!byStrip) {
        track_->SetRecordArm(TRUE);
        return;
    }
    CTrackViewFrame* view = nullptr;
    for (CView* v : doc_->GetViews())
        if (auto* frame = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame())) view = frame;
    ASSERT_NE(view, nullptr);
    CTVTrackStrip* strip = nullptr;
    for (CTVStripBase* s : view->GetTrackView()->GetStrips())
        if (s && s->GetObjectId() == id) strip = dynamic_cast<CTVAudioTrackStrip*>(s);
    ASSERT_NE(strip, nullptr) << "the new audio track has its audio track strip";
    CTVMSRButton* arm = strip->GetRecordButton();
    ASSERT_TRUE(arm && arm->IsVisible());
    const RECT& r = arm->GetRect();
    QTest::mouseClick(platform::ui::qt::widgetOf(strip->m_hWnd), Qt::LeftButton, {},
                      QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    Pump();
    ASSERT_NE(track_->GetStrip().recordArmed, 0) << "the click did not arm the track";
    EXPECT_TRUE(strip->IsRecordArmed());
    EXPECT_EQ(arm->CurrentPicture(), CTVMSRButton::kArmOn);
}

void ProgramAudioRecordChild::RecordsATakeFromTheInputChoice(std::int32_t choice, std::uint16_t channels,
                                                             bool byStrip) {
    ASSERT_NO_FATAL_FAILURE(ArmANewAudioTrack(choice, byStrip));
    IAudioTransportFacade* audio = audio_;
    CQuorvaneMFCDoc* doc = doc_;
    CTrack* track = track_;
    const std::uint32_t sourceOut = sourceOut_;

    RampPlayer ramp(sourceOut);
    ASSERT_TRUE(ramp.Opened());
    ramp.Start();
    const std::int32_t steps = doc->GetUndoHistory()->GetCount();
    ChooseFromTransport(Qt::Key_C);
    ASSERT_TRUE(audio->IsAudioTransportActive()) << "Record starts the engine";
    PumpFor(1000);
    EXPECT_GT(audio->GetAudioPlayPosition(), kRate / 4) << "the engine's position moves while recording";
    ChooseFromTransport(Qt::Key_S);
    EXPECT_FALSE(audio->IsAudioTransportActive()) << "Stop stops the engine";
    ramp.Stop();
    PumpFor(200);

    // The take is a clip on the track, its file the project's, holding the ramp unbroken.
    CAudEvent* take = nullptr;
    for (std::int32_t s = 0; s < track->GetStreamCount() && !take; ++s) {
        CStream* stream = track->GetStreamAt(s);
        for (std::int32_t e = 0; e < stream->GetEventCount() && !take; ++e)
            if (const CEvent* event = stream->GetEvent(e); event && event->GetKind() == CEvent::WAVE)
                take = dynamic_cast<CAudEvent*>(event->GetAudioEvent());
    }
    ASSERT_NE(take, nullptr) << "the recording left no clip on the armed track";
    ASSERT_EQ(take->GetBlockCount(), 1);
    ASSERT_NE(take->GetBlock(0).GetFile(), nullptr);
    const fs::path file(platform::text::toUtf8(take->GetBlock(0).GetFile()->GetPath()));
    EXPECT_EQ(file.parent_path(), home_.path() / "project audio");
    std::size_t frames = 0;
    std::uint16_t fileChannels = 0;
    const std::size_t run = LongestRamp(file, &frames, &fileChannels);
    EXPECT_EQ(fileChannels, channels);
    EXPECT_GT(frames, std::size_t{kRate / 2}) << "most of the second recorded";
    EXPECT_GT(run, std::size_t{kRate / 4}) << "the ramp came through unbroken for a quarter second at least";

    // The recording is one step of Undo (Ctrl+Z), which takes the clip away; Redo (Ctrl+Y)
    // brings it back.
    ASSERT_EQ(doc->GetUndoHistory()->GetCount(), steps + 1);
    const auto clips = [&] {
        std::int32_t n = 0;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s)
            n += track->GetStreamAt(s)->GetEventCount();
        return n;
    };
    ASSERT_EQ(clips(), 1);
    QWidget* window = platform::ui::qt::widgetOf(app_->GetMainFrame()->m_hWnd);
    ::SetFocus(app_->GetMainFrame()->m_hWnd);
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(clips(), 0);
    QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(clips(), 1);
    doc->SetModifiedFlag(FALSE);
}

// The first choice of a two-channel input is its left side: a one-channel take.
TEST_F(ProgramAudioRecordChild, TransportRecordPutsWhatTheInputHeardOnTheArmedAudioTrack) {
    RecordsATakeFromTheInputChoice(0, 1);
}

// Armed by a real click on its strip's arm button in the track view, the track takes the
// recording just as when armed from the model.
TEST_F(ProgramAudioRecordChild, AClickOnTheTrackStripsArmArmsTheTrackForTheTake) {
    RecordsATakeFromTheInputChoice(0, 1, true);
}

// The third choice of a two-channel input is the pair: a two-channel take, both sides kept.
TEST_F(ProgramAudioRecordChild, TheStereoChoiceOfTheInputRecordsATwoChannelTake) {
    RecordsATakeFromTheInputChoice(2, 2);
}

// While Transport > Record runs, the armed audio track's row in the clips pane shows the take
// growing with the now time from where recording began, and only that row; after Stop the
// row keeps the take, now as the recorded clip.
TEST_F(ProgramAudioRecordChild, TheArmedRowShowsTheTakeGrowingWhileRecording) {
    ASSERT_NO_FATAL_FAILURE(ArmANewAudioTrack(0));
    CTrackViewFrame* view = nullptr;
    for (CView* v : doc_->GetViews())
        if (auto* frame = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame())) view = frame;
    ASSERT_NE(view, nullptr);
    auto* pane = dynamic_cast<CClipsView*>(view->GetClipsView());
    ASSERT_NE(pane, nullptr);
    // The default colours of the growing picture stand apart from the pane's background.
    ASSERT_NE(GetColorFromTable(CRecordPreviewEvent::kWaveColour), GetColorFromTable(CClipsView::kColorBackground));
    // The track has a colour of its own: the take grows in it, the colour the audio side gives
    // the track's engine-side track.
    const COLORREF own = RGB(0x20, 0xD0, 0x40);
    ASSERT_NE(own, GetColorFromTable(CClipsView::kColorBackground));
    ASSERT_NE(own, GetColorFromTable(CRecordPreviewEvent::kWaveColour));
    TrackColors colors = track_->GetColors();
    colors.color1 = static_cast<std::int32_t>(own);
    track_->SetColors(colors);
    ASSERT_EQ(pane->GetPreviewColour(track_), own);
    // The inspector's band would leave the clips pane of this small window too narrow.
    view->ShowInspector(FALSE);
    Pump();
    const int row = pane->GetRowOfTrack(track_->GetTrackId());
    ASSERT_GE(row, 0);
    // Another track's row, to tell the take from what crosses every row (the now line).
    int other = -1;
    for (int r = 0; r < pane->GetRowCount() && other < 0; ++r) {
        BOOL folder = FALSE;
        if (r != row && pane->GetRowTrackId(r, &folder) >= 0 && !folder) other = r;
    }
    RECT client{};
    ::GetClientRect(pane->m_hWnd, &client);
    ASSERT_GT(client.right, 100);
    const auto middle = [&](int r) {
        const RECT rect = pane->GetRowRect(r, -1);
        return (rect.top + rect.bottom) / 2;
    };
    // The painted pixels across a row's middle.
    const auto paintedRow = [&](int r) {
        pane->Invalidate(FALSE);
        pane->UpdateWindow();
        std::vector<COLORREF> pixels;
        HDC dc = ::GetDC(pane->m_hWnd);
        for (int x = 0; x < client.right; ++x) pixels.push_back(::GetPixel(dc, x, middle(r)));
        ::ReleaseDC(pane->m_hWnd, dc);
        return pixels;
    };
    // The first and last column that differ from the row as it was before recording, and how many.
    struct Changed {
        int first = -1, last = -1, count = 0;
    };
    const auto changedFrom = [](const std::vector<COLORREF>& before, const std::vector<COLORREF>& now) {
        Changed c;
        for (std::size_t x = 0; x < before.size(); ++x)
            if (now[x] != before[x]) {
                if (c.first < 0) c.first = static_cast<int>(x);
                c.last = static_cast<int>(x);
                ++c.count;
            }
        return c;
    };
    const std::vector<COLORREF> armedBefore = paintedRow(row);
    const std::vector<COLORREF> otherBefore = other >= 0 ? paintedRow(other) : std::vector<COLORREF>{};

    RampPlayer ramp(sourceOut_);
    ASSERT_TRUE(ramp.Opened());
    ramp.Start();
    ChooseFromTransport(Qt::Key_C);
    ASSERT_TRUE(audio_->IsAudioTransportActive()) << "Record starts the engine";
    PumpFor(700);
    const std::vector<COLORREF> earlyPixels = paintedRow(row);
    const Changed early = changedFrom(armedBefore, earlyPixels);
    const auto inOwnColour = std::count(earlyPixels.begin(), earlyPixels.end(), own);
    if (other >= 0) {
        EXPECT_LE(changedFrom(otherBefore, paintedRow(other)).count, 2) << "a row that does not record shows no take";
    }
    PumpFor(1300);
    const Changed later = changedFrom(armedBefore, paintedRow(row));
    ChooseFromTransport(Qt::Key_S);
    EXPECT_FALSE(audio_->IsAudioTransportActive()) << "Stop stops the engine";
    ramp.Stop();
    PumpFor(200);
    const Changed kept = changedFrom(armedBefore, paintedRow(row));

    EXPECT_GT(early.count, 4) << "the take is drawn while it is recorded";
    EXPECT_GE(inOwnColour, early.count - 2) << "in the track's own colour";
    EXPECT_GT(later.last, early.last + 4) << "it grows to the right with the now time";
    EXPECT_GT(later.count, early.count + 4);
    EXPECT_LE(std::abs(later.first - early.first), 1) << "from where recording began";
    EXPECT_GE(kept.count, later.count / 2) << "after Stop the row keeps the take";
    EXPECT_LE(kept.first, early.first + 2);
    EXPECT_GE(kept.last, later.last - 4);
    doc_->SetModifiedFlag(FALSE);
}

// An audio clip of a track: its stream, the clip's edges and the span its audio sounds (48.16
// ticks), and the file the audio is read from.
struct AudioClip {
    CStream* stream = nullptr;
    std::pair<std::int64_t, std::int64_t> edges;
    std::pair<std::int64_t, std::int64_t> sound;
    fs::path file;
};

std::vector<AudioClip> AudioClipsOf(CTrack* track) {
    std::vector<AudioClip> clips;
    for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
        CStream* stream = track->GetStreamAt(s);
        for (std::int32_t e = 0; e < stream->GetEventCount(); ++e) {
            CXTime start;
            const CEvent* event = stream->GetEventAndTime(e, &start);
            if (!event || event->GetKind() != CEvent::WAVE) continue;
            auto* audio = dynamic_cast<CAudEvent*>(event->GetAudioEvent());
            CXTime end(start);
            end += event->GetDuration(stream->GetConverter(), false);
            AudioClip clip;
            clip.stream = stream;
            clip.edges = {stream->GetAbsStart().GetTicks64(), stream->GetAbsEnd().GetTicks64()};
            clip.sound = {start.GetTicks64(), end.GetTicks64()};
            if (audio && audio->GetBlockCount() > 0 && audio->GetBlock(0).GetFile())
                clip.file = platform::text::toUtf8(audio->GetBlock(0).GetFile()->GetPath());
            clips.push_back(clip);
        }
    }
    std::sort(clips.begin(), clips.end(), [](const AudioClip& a, const AudioClip& b) { return a.edges < b.edges; });
    return clips;
}

// The clips in ticks and their files, for failure messages.
std::string Describe(const AudioClip& c) {
    return " [clip " + std::to_string(c.edges.first >> 16) + ".." + std::to_string(c.edges.second >> 16) + " sound " +
           std::to_string(c.sound.first >> 16) + ".." + std::to_string(c.sound.second >> 16) + " " +
           c.file.filename().string() + "]";
}
std::string Describe(const std::vector<AudioClip>& clips) {
    std::string text;
    for (const AudioClip& c : clips) text += Describe(c);
    return text;
}

HWND FindDialogWithItem(int item) {
    HWND found = nullptr;
    struct Search {
        int item;
        HWND* found;
    } search{item, &found};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM data) {
            auto* s = reinterpret_cast<Search*>(data);
            if (GetDlgItem(h, s->item) && IsWindowVisible(h)) {
                *s->found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return found;
}

void ClickDialogItem(HWND dlg, int id) {
    QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(dlg, id));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(4, w->height() / 2));
}

// A recording in replace mode over the middle of a clip the track already holds: the program
// records a first take, Record Options (the transport bar's button) switches to replace,
// Go to Time puts the now time inside the take, and a second, shorter recording from there
// wipes exactly the span it recorded: the old clip is split into a head that ends where the
// new take starts and a tail that starts where it ends, both still playing the old file where
// it lay, and the new take holds the ramp. Ctrl+Z brings the old clip back whole and takes the
// new one away; Ctrl+Y wipes again. The second recording is the engine's second run: its take
// opens where the run starts (a take once opened where the first run had stopped, and the
// recording stayed empty).
TEST_F(ProgramAudioRecordChild, AReplaceRecordingOverPartOfAClipWipesExactlyWhatItRecorded) {
    ASSERT_NO_FATAL_FAILURE(ArmANewAudioTrack(0));
    CSeq* seq = doc_->GetSeq();
    ASSERT_NO_FATAL_FAILURE(RecordWhileTheRampPlays(2500));
    const std::vector<AudioClip> before = AudioClipsOf(track_);
    ASSERT_EQ(before.size(), 1u) << "the first recording left one clip";
    const AudioClip old = before.front();
    ASSERT_FALSE(old.file.empty());

    // View > Transport Bar shows the bar; its Record Options button opens the dialog, where
    // replace is chosen.
    ChooseFromMenu(Qt::Key_V, Qt::Key_B);
    app_->OnIdle(0);
    Pump();
    CTransportBar* bar = dynamic_cast<CMainFrame*>(app_->GetMainFrame())->GetTransportBar();
    ASSERT_NE(bar, nullptr);
    CBmpBtn* options = bar->GetButton(ID_TRANSPORT_RECORD_OPTIONS);
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(options->IsWindowVisible());
    ASSERT_TRUE(options->IsWindowEnabled());
    ASSERT_EQ(seq->GetRecordMode(), 0) << "a new project adds";
    ASSERT_FALSE(seq->IsLoopEnabled());
    HWND dlg = nullptr;
    vexil_test::whenModal({[&] {
                               dlg = FindDialogWithItem(CRecordModeDlg::kReplace);
                               if (!dlg) return false;
                               ClickDialogItem(dlg, CRecordModeDlg::kReplace);
                               return true;
                           },
                           [&] {
                               ClickDialogItem(dlg, IDOK);
                               return true;
                           }});
    QTest::mouseClick(platform::ui::qt::widgetOf(options->m_hWnd), Qt::LeftButton, {}, QPoint(5, 5));
    Pump();
    ASSERT_EQ(seq->GetRecordMode(), 1) << "Record Options chose replace";

    // Transport > Go to Time: the third beat of the first measure, inside the old clip.
    std::int32_t third = 0;
    seq->MbtToTicks(&third, 1, 3, 0);
    ASSERT_GT(std::int64_t{third} << 16, old.sound.first);
    ChooseFromTransport(Qt::Key_G, {[&] {
                                        const HWND go = FindDialogWithItem(CSinglePropDlg::kValue);
                                        if (!go) return false;
                                        const HWND edit = GetDlgItem(go, CSinglePropDlg::kValue);
                                        SetFocus(edit);
                                        SendMessageW(edit, EM_SETSEL, 0, -1);
                                        QTest::keyClicks(platform::ui::qt::widgetOf(edit), QStringLiteral("1:03:000"));
                                        PostMessageW(go, WM_COMMAND, IDOK, 0);
                                        return true;
                                    }});
    ASSERT_EQ(seq->GetNowWholeTicks(), third);

    const std::int32_t steps = doc_->GetUndoHistory()->GetCount();
    ASSERT_NO_FATAL_FAILURE(RecordWhileTheRampPlays(700));
    const std::vector<AudioClip> after = AudioClipsOf(track_);
    ASSERT_EQ(after.size(), 3u) << "head, new take, tail" << Describe(old) << " now:" << Describe(after);
    const AudioClip& head = after[0];
    const AudioClip& take = after[1];
    const AudioClip& tail = after[2];
    ASSERT_NE(take.file, old.file) << "the middle clip is the new take";
    std::int32_t second = 0;
    seq->MbtToTicks(&second, 1, 2, 0);
    EXPECT_GE(take.sound.first, std::int64_t{third} << 16) << "the take starts at the now time";
    EXPECT_LT(take.sound.first, std::int64_t{third + (third - second) / 4} << 16)
        << "the take starts at the now time, not where the first recording stopped";
    ASSERT_LT(take.sound.second, old.sound.second) << "the second recording ends inside the old clip";
    // Exactly the recorded span is wiped.
    EXPECT_EQ(head.edges, std::make_pair(old.edges.first, take.sound.first));
    EXPECT_EQ(tail.edges, std::make_pair(take.sound.second, old.edges.second));
    // Head and tail are windows on the old audio where it lay.
    for (const AudioClip* piece : {&head, &tail}) {
        EXPECT_EQ(piece->file, old.file);
        EXPECT_EQ(piece->sound, old.sound);
    }
    std::size_t frames = 0;
    std::uint16_t channels = 0;
    EXPECT_GT(LongestRamp(take.file, &frames, &channels), std::size_t{kRate / 4}) << "the new take holds the ramp";
    EXPECT_EQ(channels, 1);

    // The wipe and the take are one step: Ctrl+Z gives the old clip back whole, Ctrl+Y wipes
    // again.
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), steps + 1);
    QWidget* window = platform::ui::qt::widgetOf(app_->GetMainFrame()->m_hWnd);
    ::SetFocus(app_->GetMainFrame()->m_hWnd);
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    Pump();
    const std::vector<AudioClip> undone = AudioClipsOf(track_);
    ASSERT_EQ(undone.size(), 1u);
    EXPECT_EQ(undone[0].stream, old.stream);
    EXPECT_EQ(undone[0].edges, old.edges);
    EXPECT_EQ(undone[0].sound, old.sound);
    ::SetFocus(app_->GetMainFrame()->m_hWnd);
    QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier);
    Pump();
    const std::vector<AudioClip> redone = AudioClipsOf(track_);
    ASSERT_EQ(redone.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(redone[i].edges, after[i].edges) << "clip " << i;
        EXPECT_EQ(redone[i].file, after[i].file) << "clip " << i;
    }
    doc_->SetModifiedFlag(FALSE);
}

// Each child runs one program.
TEST(ProgramAudioRecord, RecordsTheAudioInputOntoAnArmedTrackInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramAudioRecordChild.TransportRecordPuts*", kAudioRecordChildFlag),
              0)
        << "the child's output above says what failed";
}

TEST(ProgramAudioRecord, RecordsOntoATrackArmedByItsStripInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramAudioRecordChild.AClickOnTheTrackStripsArm*", kAudioRecordChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramAudioRecord, RecordsAStereoTakeInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramAudioRecordChild.TheStereoChoice*", kAudioRecordChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramAudioRecord, ShowsTheTakeGrowingInTheArmedRowInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramAudioRecordChild.TheArmedRowShows*", kAudioRecordChildFlag), 0)
        << "the child's output above says what failed";
}

TEST(ProgramAudioRecord, AReplaceRecordingWipesWhatItRecordedInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramAudioRecordChild.AReplaceRecording*", kAudioRecordChildFlag), 0)
        << "the child's output above says what failed";
}

}  // namespace
