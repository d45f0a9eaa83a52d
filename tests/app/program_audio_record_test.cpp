// Audio recording in the program, as a user records: the program starts on the wave model with
// only in-process loopback devices, an audio track of its new project is armed on the left side
// of the engine's input, and Transport > Record (Alt+T, C) starts and Stop ends the recording
// while a second loopback pair's output plays a ramp into that input. The take lands on the
// track as a clip whose file holds the ramp. Runs in a child process: the program's start and
// end are process wide.
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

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
#include "model/undo/undo_history.h"
#include "platform/audio/devices.h"
#include "platform/audio/wave.h"
#include "platform/system/ini.h"
#include "platform/system/text.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/kept_messages.h"
#include "tests/support/private_jack.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/splash_window.h"
#include "ui/shell/startup.h"
#include "ui/shell/transport_commands.h"
#include "ui/shell/track_folder_commands.h"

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
    // An item of the Transport menu, by Alt+T and the item's mnemonic (C: Record, S: Stop).
    void ChooseFromTransport(Qt::Key item) {
        vexil_test::whenModal({[item] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* m = qobject_cast<QMenu*>(w);
                if (!m || !m->isVisible()) continue;
                QTest::keyClick(m, item);
                return true;
            }
            return false;
        }});
        ::SetFocus(app_->GetMainFrame()->m_hWnd);
        QTest::keyClick(platform::ui::qt::widgetOf(app_->GetMainFrame()->m_hWnd), Qt::Key_T, Qt::AltModifier);
        Pump();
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
        CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).SetDWord(u"Warn About MIDI", 0);
        ASSERT_TRUE(app_->InitApplication());
        ASSERT_TRUE(app_->InitInstance());
        Pump();
    }

    // Records about a second from the source pair onto a new audio track armed on the input
    // choice, with Transport > Record and Stop, and checks the take (its file holding the ramp
    // in `channels` channels), then its undo and redo.
    void RecordsATakeFromTheInputChoice(std::int32_t choice, std::uint16_t channels);

    vexil_test::ScopedRegistryFolder home_;
    AudioRecordLog log_;
    vexil_test::KeptMessages messages_;
    std::unique_ptr<CQuorvaneApp> app_;
};

void ProgramAudioRecordChild::RecordsATakeFromTheInputChoice(std::int32_t choice, std::uint16_t channels) {
    platform::audio::AddLoopbackPair(kSourcePair);
    std::uint32_t sourceOut = UINT32_MAX;
    WriteDeviceMap(&sourceOut);
    ASSERT_NE(sourceOut, UINT32_MAX) << "the source pair is listed";
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(messages_.texts.front());
    IAudioTransportFacade* audio = GetAudioTransportFacade();
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(audio->IsAudioEngineOpen());
    ASSERT_EQ(GetProjectDocTemplate()->GetDocuments().size(), 1u);
    auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(GetProjectDocTemplate()->GetDocuments().front());
    ASSERT_NE(doc, nullptr);
    auto* audioDoc = dynamic_cast<CAudDocument*>(doc->GetSeq()->GetAudioDocument());
    ASSERT_NE(audioDoc, nullptr);
    fs::create_directories(home_.path() / "project audio");
    ASSERT_TRUE(audioDoc->SetAudioFolder(platform::text::fromUtf8((home_.path() / "project audio").string()).c_str()));
    ASSERT_EQ(InsertAudioTrackAt(doc, doc->GetTrackCount(FALSE), FALSE, -1), S_OK);
    const std::int32_t id = doc->GetTrackIdAt(doc->GetTrackCount(FALSE) - 1, FALSE);
    CTrack* track = doc->GetTrackById(id);
    ASSERT_NE(track, nullptr);
    track->GetStrip().SetAudioInput(choice);
    track->SetRecordArm(TRUE);
    doc->SetCurrentTrack(id, TRUE);
    Pump();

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

// The third choice of a two-channel input is the pair: a two-channel take, both sides kept.
TEST_F(ProgramAudioRecordChild, TheStereoChoiceOfTheInputRecordsATwoChannelTake) {
    RecordsATakeFromTheInputChoice(2, 2);
}

// Each child runs one program.
TEST(ProgramAudioRecord, RecordsTheAudioInputOntoAnArmedTrackInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramAudioRecordChild.TransportRecordPuts*", kAudioRecordChildFlag),
              0)
        << "the child's output above says what failed";
}

TEST(ProgramAudioRecord, RecordsAStereoTakeInAChild) {
    EXPECT_EQ(vexil_test::RunTestsInChild("ProgramAudioRecordChild.TheStereoChoice*", kAudioRecordChildFlag), 0)
        << "the child's output above says what failed";
}

}  // namespace
