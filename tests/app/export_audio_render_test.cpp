// The export-audio dialog over a project of the program's audio side: the folder and the name
// typed into the dialog and 24 bits chosen in its panel, OK renders the mix with the real engine
// into the WAVE file named, sample for sample what the same bounce writes without the dialog. An
// MP3 or Windows Media export asks for the encoder's options (with the project's texts) while the
// render is set up: Cancel writes nothing, OK writes the encoded file. A RealAudio export runs its settings sheet on the
// rendered WAVE and leaves only the encoded file.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "tests/app/mixdown_project_fixture.h"
#include "tests/app/project_file_device.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/dialogs/file_dialogs_window.h"
#include "interfaces/export_audio_dialog.h"
#include "audio/media/graph/wm_runtime_loader.h"
#include "ui/commands/bounce_settings.h"
#include "ui/commands/cmd_aud_mixdown.h"
#include "ui/commands/selection.h"
#include "ui/dialogs/export/file_export_audio_dlg.h"
#include "ui/dialogs/export/mp3_export_options_dlg.h"
#include "ui/dialogs/export/ms_audio_options_dlg.h"
#include "ui/dialogs/export/realaudio_export.h"

namespace {

namespace fs = std::filesystem;
using app_test::ReadMixdownWords;

// What libavformat reads from a written file: its container, first stream and header texts.
struct MediaProbe {
    std::string container, codec;
    int rate = 0, channels = 0;
    double seconds = 0.0;
    std::map<std::string, std::string> tags;
};

MediaProbe ProbeMedia(const fs::path& path) {
    av_log_set_level(AV_LOG_ERROR);
    MediaProbe out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.string().c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(format, nullptr);
    out.container = format->iformat->name;
    if (format->nb_streams > 0) {
        const AVCodecParameters* p = format->streams[0]->codecpar;
        out.codec = avcodec_get_name(p->codec_id);
        out.rate = p->sample_rate;
        out.channels = p->ch_layout.nb_channels;
    }
    out.seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(format->metadata, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr)
        out.tags[e->key] = e->value;
    avformat_close_input(&format);
    return out;
}

class ExportAudioRenderTest : public app_test::MixdownProjectFixture {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        MixdownProjectFixture::SetUp();
        LastFileBounceSettings() = BOUNCE_SETTINGS();
        SetExportAudioDialog(&dialog_);
    }
    void TearDown() override {
        SetExportAudioDialog(nullptr);
        LastFileBounceSettings() = BOUNCE_SETTINGS();
        MixdownProjectFixture::TearDown();
        platform::ui::destroyThreadWindows();
    }
    // A step that types the sample rate over the panel's rate box.
    static vexil_test::ModalStep TypeRate(const QString& rate) {
        return file_dialogs_test::FdWhen([] { return file_dialogs_test::FdExtra() != nullptr; }, [rate] {
            const HWND field = GetDlgItem(file_dialogs_test::FdExtra(), CFileExportAudioDlg::kSampleRate);
            SetFocus(field);
            QWidget* widget = platform::ui::qt::widgetOf(field);
            for (int i = 0; i < 16; ++i) QTest::keyClick(widget, Qt::Key_Backspace);
            QTest::keyClicks(widget, rate);
        });
    }
    // The steps that type the folder, choose the type and depth rows and confirm the name.
    static std::vector<vexil_test::ModalStep> ExportSteps(const fs::path& folder, int typeRow, int depthRow,
                                                          const QString& name) {
        std::vector<vexil_test::ModalStep> steps{
            file_dialogs_test::FdWhen([] { return file_dialogs_test::FdExtra() != nullptr; }),
            file_dialogs_test::FdTypeName(QString::fromStdString(folder.string()), true)};
        file_dialogs_test::FdChooseRow(
            steps, [] { return file_dialogs_test::FdOuter() ? GetDlgItem(file_dialogs_test::FdOuter(), cmb1) : nullptr; },
            typeRow);
        file_dialogs_test::FdChooseRow(
            steps,
            [] {
                return file_dialogs_test::FdExtra()
                           ? GetDlgItem(file_dialogs_test::FdExtra(), CFileExportAudioDlg::kBitDepth)
                           : nullptr;
            },
            depthRow);
        steps.push_back(file_dialogs_test::FdTypeName(name, true));
        return steps;
    }
    // The bounce to file run as File > Export > Audio runs it, with the engine up.
    BOOL RunExport(CCmdAudBounceToFile* command) {
        CTrkEvtSelection selection(seq_, nullptr);
        BOOL result = FALSE;
        app_test::ProjectFileDevice device(home_.path());
        EXPECT_TRUE(device.WithEngine(seq_, [&] {
            GetRenderEngine()->SetRenderProgress(progress_);
            result = command->RunInteractive(&selection);
            GetRenderEngine()->SetRenderProgress(nullptr);
        }));
        return result;
    }

    CProgramExportAudioDialog dialog_;
};

TEST_F(ExportAudioRenderTest, OkRendersTheWaveTheDialogNamed) {
    AddTake("one", 3, 600, 250);
    AddTake("two", 5, 400, 0);
    const fs::path out = home_.path() / "out";
    fs::create_directories(out);

    // The folder typed and entered, then 24 bits and the name; Enter confirms.
    vexil_test::whenModal(ExportSteps(out, 0, 1, QStringLiteral("mix")));
    CCmdAudBounceToFile exported;
    const BOOL result = RunExport(&exported);
    ASSERT_TRUE(result);
    const fs::path file = out / "mix.wav";
    EXPECT_EQ(exported.Settings.FileName, Utf16(file));
    EXPECT_EQ(LastFileBounceSettings().BitDepth, 24);

    // The same bounce without the dialog.
    CCmdAudBounceToFile direct;
    direct.Settings = LastFileBounceSettings();
    direct.Settings.FileName = Utf16(home_.path() / "direct.wav");
    ASSERT_TRUE(Bounce(&direct));
    int channels = 0, directChannels = 0;
    const std::vector<std::int32_t> words = ReadMixdownWords(file, &channels);
    const std::vector<std::int32_t> expected = ReadMixdownWords(home_.path() / "direct.wav", &directChannels);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(channels, directChannels);
    ASSERT_FALSE(words.empty()) << "24-bit samples read back";
    EXPECT_EQ(words, expected);
    bool sounds = false;
    for (const std::int32_t w : words) sounds = sounds || w != 0;
    EXPECT_TRUE(sounds);
}

TEST_F(ExportAudioRenderTest, AnMp3ExportAsksForTheEncodersOptionsAndCancelWritesNothing) {
    AddTake("one", 3, 600, 0);
    const fs::path out = home_.path() / "out";
    fs::create_directories(out);
    const struct {
        int button;
        BOOL result;
    } cases[] = {{IDCANCEL, FALSE}, {IDOK, TRUE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        fs::remove(out / "song.mp3");
        bool asked = false;
        std::vector<vexil_test::ModalStep> steps = ExportSteps(out, 4, 0, QStringLiteral("song"));
        const int button = c.button;
        steps.push_back([&asked, button] {
            const HWND options = dialog_input::FindEditDialog(CMP3ExportOptionsDlg::kQuality);
            if (!options) return false;
            asked = true;
            dialog_input::ClickEditDialogButton(options, button);
            return true;
        });
        vexil_test::whenModal(steps);
        CCmdAudBounceToFile exported;
        EXPECT_EQ(RunExport(&exported), c.result);
        EXPECT_TRUE(asked);
        EXPECT_EQ(LastFileBounceSettings().FileType, 5);
        std::error_code ec;
        const bool written = fs::exists(out / "song.mp3", ec) && fs::file_size(out / "song.mp3", ec) > 0;
        EXPECT_EQ(written, c.result == TRUE);
    }
}

TEST_F(ExportAudioRenderTest, AWindowsMediaExportAsksForItsOptionsWithTheProjectsTextsAndCancelWritesNothing) {
    AddTake("one", 3, 600, 0);
    seq_->SetText(0, CString(u"Night Drive"));
    // The media runtime beside the test program, as the program loads it at start-up.
    ASSERT_EQ(LoadWindowsMediaRuntime(), S_OK);
    struct Unload {
        ~Unload() { UnloadWindowsMediaRuntime(); }
    } unload;
    const fs::path out = home_.path() / "out";
    fs::create_directories(out);
    std::u16string title;
    bool asked = false;
    std::vector<vexil_test::ModalStep> steps = ExportSteps(out, 3, 0, QStringLiteral("song"));
    steps.push_back([&] {
        const HWND options = dialog_input::FindEditDialog(CMSAudioOptionsDlg::kCodecs);
        if (!options) return false;
        asked = true;
        title = platform::ui::windowText(GetDlgItem(options, CMSAudioOptionsDlg::kTitle));
        dialog_input::ClickEditDialogButton(options, IDCANCEL);
        return true;
    });
    vexil_test::whenModal(steps);
    CCmdAudBounceToFile exported;
    EXPECT_FALSE(RunExport(&exported)) << "cancelled: nothing rendered";
    EXPECT_TRUE(asked);
    EXPECT_EQ(title, u"Night Drive") << "the project's title proposed";
    EXPECT_EQ(LastFileBounceSettings().FileType, 4);
    std::error_code ec;
    EXPECT_FALSE(fs::exists(out / "song.wma", ec));
    EXPECT_EQ(dialog_.lastWma.codecIndex, -1) << "a cancelled choice is not kept";
}

// A 16-bit stereo mix at 48000 (the project's rate) and at 44100 typed into the panel: the
// options list the runtime's codec with the formats of that rate, OK is enabled, and OK writes
// a Windows Media file of that rate and two channels whose header holds the project's texts.
TEST_F(ExportAudioRenderTest, AWindowsMediaExportListsTheMixesFormatsAndOkWritesTheFileWithItsTexts) {
    AddTake("one", 3, 24000, 0);
    seq_->SetText(0, CString(u"Night Drive"));
    seq_->SetText(3, CString(u"Ann Author"));
    seq_->SetText(4, CString(u"(c) Ann"));
    seq_->SetText(6, CString(u"Late mix"));
    ASSERT_EQ(LoadWindowsMediaRuntime(), S_OK);
    struct Unload {
        ~Unload() { UnloadWindowsMediaRuntime(); }
    } unload;
    const fs::path out = home_.path() / "out";
    fs::create_directories(out);
    const struct {
        const char* rate;  // typed over the panel's rate; null keeps the project's
        int hz;
        std::vector<std::u16string> formats;
    } cases[] = {
        {nullptr, 48000,
         {u"192 kbit/s, 48000 Hz, stereo", u"160 kbit/s, 48000 Hz, stereo", u"128 kbit/s, 48000 Hz, stereo"}},
        {"44100", 44100,
         {u"192 kbit/s, 44100 Hz, stereo", u"160 kbit/s, 44100 Hz, stereo", u"128 kbit/s, 44100 Hz, stereo",
          u"96 kbit/s, 44100 Hz, stereo", u"64 kbit/s, 44100 Hz, stereo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        // Each export starts from the program's first choice: the kept list kind of a new session.
        dialog_.lastWma = {};
        LastFileBounceSettings() = BOUNCE_SETTINGS();
        const fs::path file = out / ("song" + std::to_string(c.hz) + ".wma");
        std::vector<vexil_test::ModalStep> steps =
            ExportSteps(out, 3, 0, QString::fromStdString(file.stem().string()));
        if (c.rate)
            steps.insert(steps.end() - 1, TypeRate(QString::fromLatin1(c.rate)));
        bool okEnabled = false;
        std::u16string codec;
        std::vector<std::u16string> formats;
        steps.push_back([&] {
            const HWND options = dialog_input::FindEditDialog(CMSAudioOptionsDlg::kCodecs);
            if (!options) return false;
            okEnabled = IsWindowEnabled(GetDlgItem(options, IDOK)) != FALSE;
            codec = dialog_input::ShownText(options, CMSAudioOptionsDlg::kCodecs);
            const HWND combo = GetDlgItem(options, CMSAudioOptionsDlg::kFormats);
            for (LRESULT i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
                WCHAR text[64] = {};
                SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                formats.emplace_back(text);
            }
            // A disabled OK would leave the dialog open: Cancel then, and the checks below fail.
            dialog_input::ClickEditDialogButton(options, okEnabled ? IDOK : IDCANCEL);
            return true;
        });
        vexil_test::whenModal(steps);
        CCmdAudBounceToFile exported;
        EXPECT_TRUE(RunExport(&exported));
        EXPECT_TRUE(okEnabled);
        EXPECT_EQ(codec, u"Windows Media Audio 2");
        EXPECT_EQ(formats, c.formats);
        EXPECT_EQ(dialog_.lastWma.listFlag, 0) << "the kind that offered the formats is kept";
        EXPECT_EQ(dialog_.lastWma.channels, 2);
        MediaProbe probe = ProbeMedia(file);
        EXPECT_EQ(probe.container, "asf");
        EXPECT_EQ(probe.codec, "wmav2");
        EXPECT_EQ(probe.rate, c.hz);
        EXPECT_EQ(probe.channels, 2);
        EXPECT_NEAR(probe.seconds, 0.5, 0.1) << "the take's half second";
        EXPECT_EQ(probe.tags["title"], "Night Drive") << ::testing::PrintToString(probe.tags);
        // The header's author field, which libavformat reads as the artist.
        EXPECT_EQ(probe.tags["artist"], "Ann Author");
        EXPECT_EQ(probe.tags["copyright"], "(c) Ann");
        EXPECT_EQ(probe.tags["comment"], "Late mix");
    }
}

TEST_F(ExportAudioRenderTest, ARealAudioExportRunsItsSheetOnTheRenderedWaveAndLeavesTheEncodedFile) {
    AddTake("one", 3, 600, 0);
    const fs::path out = home_.path() / "out";
    fs::create_directories(out);
    std::u16string output;
    std::vector<vexil_test::ModalStep> steps = ExportSteps(out, 2, 0, QStringLiteral("song"));
    // The project runs at 48000: RealAudio takes 44100, typed over the rate before the name.
    steps.insert(steps.end() - 1, TypeRate(QStringLiteral("44100")));
    steps.push_back([&] {
        const HWND page = dialog_input::FindPageWith(1358);
        if (!page) return false;
        output = platform::ui::windowText(GetDlgItem(page, 1357));
        dialog_input::ClickEditDialogButton(GetParent(page), IDOK);
        return true;
    });
    vexil_test::whenModal(steps);
    CCmdAudBounceToFile exported;
    EXPECT_TRUE(RunExport(&exported));
    EXPECT_EQ(LastFileBounceSettings().FileType, 3);
    EXPECT_EQ(output, Utf16(out / "song.rm")) << "the sheet names the final file";
    std::ifstream encoded(out / "song.rm", std::ios::binary);
    char magic[4] = {};
    encoded.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), ".RMF");
    for (const auto& entry : fs::recursive_directory_iterator(home_.path()))
        EXPECT_EQ(entry.path().string().find(".TMP.WAV"), std::string::npos) << entry.path();
}

}  // namespace
