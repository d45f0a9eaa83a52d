// The mixdown dialog and the file bounce over a project of the program's audio side, rendered by
// the real engine over the file device. A bounce to tracks confirmed in its dialog renders a new
// track's clip as one undo step, and the next one starts from its settings with the destination,
// rate and depth reset. A bounce to a file names the first file it wrote and leaves the project
// and its history alone. An external encoder gets each argument as its own word, however the
// project's texts read, and the rendered WAVE it encoded is removed; a RealAudio bounce offers the
// file beside the chosen name and, its settings cancelled, writes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/data/aud_event.h"
#include "foundation/text/string_helpers.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "platform/com/guid.h"
#include "platform/system/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "tests/app/mixdown_project_fixture.h"
#include "tests/app/project_file_device.h"
#include "tests/support/kept_messages.h"
#include "audio/graph/nodes/audio_processor.h"
#include "audio/graph/topology_manager.h"
#include "interfaces/audio_renderer.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/bounce_settings.h"
#include "ui/commands/cmd_aud_mixdown.h"
#include "ui/commands/external_encoder_run.h"
#include "ui/commands/mixdown_dlg.h"
#include "ui/commands/selection.h"
#include "ui/dialogs/base/external_encoders.h"
#include "ui/dialogs/export/file_export_audio_dlg.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/startup.h"

// Qt's keywords last: the audio headers use one of them as a name.
#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

namespace {

namespace fs = std::filesystem;
using vexil_test::ModalStep;

// Drops all three kinds of report, so what the application logs while it starts stays out of the
// test output.
class MdrQuietLog final : public shell::StartupLog {
public:
    void done(const char*, const std::string&) override {}
    void notYet(const char*) override {}
    void failed(const std::string&) override {}
};

// The dialog is recognised by its destination control, which both bounce dialogs in these tests
// reach through here. The callers treat a null handle as a dialog that is not up.
HWND MdrDialog() { return dialog_input::FindEditDialog(CMixdownDlg::kDestination); }
// Turns an action on the dialog into a modal step. The step answers false without acting while
// there is no dialog, and true once the action has run. The action is copied into the step, but
// whatever it captures by reference must outlive the modal run.
ModalStep MdrWhen(std::function<void(HWND)> act) {
    return [act] {
        const HWND d = MdrDialog();
        if (!d) return false;
        act(d);
        return true;
    };
}
// Clicks the middle of the Qt widget behind the control, so the press travels through Qt's event
// handling as a user's would instead of being sent as a command message.
void MdrClick(HWND dialog, int id) {
    QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(dialog, id));
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}
// The source kind's drop-down opened by a click, then its row clicked.
void MdrChooseKind(std::vector<ModalStep>& steps, int row) {
    // Opening the list and picking from it are two steps, because the row can only be clicked once
    // the popup is showing. The click lands 6 pixels from the left edge, at half height.
    steps.push_back(MdrWhen([](HWND d) {
        QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(d, CMixDlgHlpr::kSourceKind));
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    }));
    steps.push_back([row] {
        const HWND d = MdrDialog();
        QWidget* w = d ? platform::ui::qt::widgetOf(GetDlgItem(d, CMixDlgHlpr::kSourceKind)) : nullptr;
        auto* box = w ? w->findChild<QComboBox*>() : nullptr;
        // Answers false while the popup is not visible; clicking earlier would miss the list.
        if (!box || !box->view()->isVisible()) return false;
        QAbstractItemView* list = box->view();
        // visualRect gives the row in viewport coordinates, so the click has to go to the viewport
        // and not to the view itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        return true;
    });
}

// A WAVE mixdown renderer that takes the whole render but cannot say which file it wrote: its
// name query fails, as a renderer's does when its file went wrong after the render.
class UnnamedFileRenderer final : public CAudioProcessor, public IAudioRenderer, public IFileRendererNode {
public:
    // Has the shape SetFileRendererMaker expects. Just kind 2, the type GetRendererType reports,
    // is made; any other is refused and leaves the out pointer untouched.
    static HRESULT Make(std::uint32_t kind, IFileRendererNode** out) {
        if (kind != 2) return E_NOTIMPL;
        *out = new UnnamedFileRenderer();
        return S_OK;
    }
    std::uint32_t GetRendererType() override { return 2; }
    std::uint32_t GetRendererId() override { return static_cast<std::uint32_t>(id_); }
    void SetRendererId(std::int32_t id) override { id_ = id; }
    using CAudioProcessor::SetOutputTarget;
    // Keeps the bare pointer without taking a reference, so the configuration has to outlive its
    // use here. The using line above keeps the base class's other overloads of this name visible,
    // which this declaration would otherwise hide.
    HRESULT SetOutputTarget(CSurroundConfig* config) override {
        if (config == nullptr) return E_POINTER;
        surround_ = config;
        return S_OK;
    }
    CSurroundConfig* GetOutputTarget() override { return surround_; }
    HRESULT CloseFile() override { return S_OK; }
    void Cleanup(bool) override {}
    // Reports no failure, so the failed name query is the one sign that something went wrong with
    // the file.
    bool HasFailed() override { return false; }
    HRESULT AddOutputStream(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetOutput(std::uint32_t, IMediaSample**) override { return E_NOTIMPL; }
    // Accepts and discards each sample; a null one is refused. Nothing reaches the disk.
    HRESULT PutInput(std::uint32_t, IMediaSample* sample) override { return sample ? S_OK : E_POINTER; }
    HRESULT GetProperties(IUnknown**) override { return E_NOTIMPL; }
    HRESULT SetFormat(const void* format, std::uint32_t split, std::uint32_t) override {
        if (format == nullptr) return E_POINTER;
        // Copies the fixed WAVEFORMATEX part alone. Extra bytes that a longer format carries
        // behind it are not kept, and GetFormat hands back the same fixed part.
        std::memcpy(&format_, format, sizeof(WAVEFORMATEX));
        split_ = split;
        return S_OK;
    }
    HRESULT GetFormat(void* format, std::uint32_t* split) override {
        if (format == nullptr) return E_POINTER;
        std::memcpy(format, &format_, sizeof(WAVEFORMATEX));
        if (split != nullptr) *split = split_;
        return S_OK;
    }
    // Accepts a name but does not store it, so there is none to give back later.
    HRESULT SetFileName(std::uint32_t, const WCHAR* name) override { return name ? S_OK : E_POINTER; }
    // The failure this class exists for. The out pointer is not written, so a caller must look at
    // the result before using it.
    HRESULT GetFileName(std::uint32_t, WCHAR**) override { return E_FAIL; }
    HRESULT CreateAudioEvent(std::uint32_t, void**) override { return E_NOTIMPL; }

private:
    std::int32_t id_ = -1;
    CSurroundConfig* surround_ = nullptr;
    WAVEFORMATEX format_{};
    std::uint32_t split_ = 0;
};

class MixdownDialogRenderTest : public app_test::MixdownProjectFixture {
protected:
    // The platform variable has to be set before the application starts, since Qt picks its
    // platform plugin then. The last argument overwrites a value already in the environment, so
    // the suite needs no display.
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    // The application gets messages_ as its prompt, so message texts are collected for the tests
    // to read. The last bounce settings are state shared by the whole process and are reset here
    // and in TearDown, which keeps one test's choices out of the next.
    void SetUp() override {
        MixdownProjectFixture::SetUp();
        CQuorvaneAppParts parts;
        parts.prompt = &messages_;
        app_ = std::make_unique<CQuorvaneApp>(log_, std::move(parts));
        LastTrackBounceSettings() = BOUNCE_SETTINGS();
    }
    void TearDown() override {
        LastTrackBounceSettings() = BOUNCE_SETTINGS();
        // Removes the whole encoders key, with every encoder a test registered, so none is left
        // for a later test.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kExternalEncodersKey);
        // The application goes before the project fixture it ran over, and windows still left on
        // the thread are destroyed last.
        app_.reset();
        MixdownProjectFixture::TearDown();
        platform::ui::destroyThreadWindows();
    }
    // The command's interactive run with the engine up.
    BOOL RunInteractive(CCmdAudMixdown* command) {
        CTrkEvtSelection selection(seq_, nullptr);
        BOOL result = FALSE;
        app_test::ProjectFileDevice device(home_.path());
        // The result starts as FALSE and is set inside the callback, so a run whose callback is
        // never reached also counts as a failed command.
        EXPECT_TRUE(device.WithEngine(seq_, [&] {
            // The progress object is attached for the length of the command and detached before
            // the callback returns, so the engine does not keep a pointer to it.
            GetRenderEngine()->SetRenderProgress(progress_);
            result = command->RunInteractive(&selection);
            GetRenderEngine()->SetRenderProgress(nullptr);
        }));
        return result;
    }
    // The registry wants the size in bytes with the terminator included: u"Gone" is (4 + 1) * 2 =
    // 10 bytes.
    static void PutString(HKEY key, const WCHAR* name, const std::u16string& text) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }
    // Writes one encoder below the encoders key, under its class id. Registering the same id again
    // overwrites its values. The folder and the command line are stored apart, so the command line
    // starts with a bare script name. A failed assertion here ends this helper but not the test
    // that called it.
    static void RegisterEncoder(const WCHAR* clsid, const std::u16string& name, const std::u16string& folder,
                                const std::u16string& commandLine, DWORD inProcess = 0) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::u16string(kExternalEncodersKey) + u"\\" + clsid).c_str(), 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  0);
        PutString(key, u"Name", name);
        PutString(key, u"Description", name);
        PutString(key, u"Path", folder);
        PutString(key, u"Extension", u".enc");
        PutString(key, u"CommandLine", commandLine);
        RegSetValueExW(key, u"InProcess", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&inProcess), 4);
        RegCloseKey(key);
    }
    // A script that writes its arguments, one NUL after each, to `record`, copies the file after
    // "-i" to the one after "-o", and ends with `code`.
    fs::path EncoderScript(const char* name, const fs::path& record, int code) {
        const fs::path folder = home_.path() / "encoders";
        fs::create_directories(folder);
        const fs::path script = folder / name;
        // The copy relies on fixed positions: for "-i in.wav -o out.enc" the second word is the
        // source and the fourth the target. The final exit decides the status whether or not the
        // copy worked. The stream is a temporary, so the file is written and closed at the end of
        // this statement, before anything runs it.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "printf '%s\\0' \"$@\" > '" << record.string() << "'\n"
                              << "cp \"$2\" \"$4\"\n"
                              << "exit " << code << "\n";
        chmod(script.c_str(), 0755);
        // The folder is returned, not the script, because that is what RegisterEncoder stores as
        // the path.
        return folder;
    }
    // Splits at the NUL after each argument. An argument cannot contain a NUL, so blanks, quotes
    // and line breaks survive: "-i", NUL, "a b", NUL gives the two words "-i" and "a b". An empty
    // argument gives an empty word, and a missing record gives an empty list.
    static std::vector<std::string> RecordedArguments(const fs::path& record) {
        std::ifstream in(record, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<std::string> words;
        std::string word;
        for (const char c : bytes) {
            if (c == '\0') {
                words.push_back(word);
                word.clear();
            } else {
                word.push_back(c);
            }
        }
        return words;
    }
    // Empty when no message was shown, so a comparison with an expected text fails cleanly instead
    // of reading past an empty list.
    std::u16string LastMessage() const { return messages_.texts.empty() ? u"" : messages_.texts.back(); }

    MdrQuietLog log_;
    vexil_test::KeptMessages messages_;
    // Declared after the log and the messages it is given, so it is destroyed before them even if
    // TearDown did not reset it.
    std::unique_ptr<CQuorvaneApp> app_;
};

TEST_F(MixdownDialogRenderTest, ABounceToTracksFromTheDialogRendersANewTrackUndoablyAndTheNextStartsFromIt) {
    AddTake("one", 3, 600, 100);
    ASSERT_EQ(Tracks().size(), 1u);
    // Tracks as the sources, then OK.
    std::vector<ModalStep> steps;
    MdrChooseKind(steps, BOUNCE_SETTINGS::kTrackSources);
    steps.push_back(MdrWhen([](HWND d) { MdrClick(d, IDOK); }));
    // The steps must be queued before the command runs, because the call does not return until the
    // modal dialog has closed.
    vexil_test::whenModal(steps);
    CCmdAudBounceToTrack bounce;
    ASSERT_TRUE(RunInteractive(&bounce));
    EXPECT_TRUE(bounce.IsDone());
    ASSERT_EQ(Tracks().size(), 2u);
    CTrack* made = Tracks()[1];
    ASSERT_EQ(made->GetStreamCount(), 1);
    const CEvent* event = made->GetStreamAt(0)->GetEvent(0);
    ASSERT_NE(event, nullptr);
    const auto* clip = static_cast<const CAudEvent*>(event->GetAudioEvent());
    ASSERT_NE(clip, nullptr);
    // One value for each channel of each frame: a clip of 1000 frames in stereo needs 2000.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(clip->GetLength()) * clip->GetChannelCount());
    ASSERT_NE(clip->ReadInt16Samples(0, clip->GetLength(), samples.data()), 0);
    bool sounds = false;
    for (const std::int16_t s : samples) sounds = sounds || s != 0;
    EXPECT_TRUE(sounds) << "the take is in the new clip";
    const BOUNCE_SETTINGS& confirmed = LastTrackBounceSettings();
    EXPECT_EQ(confirmed.Destination, BOUNCE_SETTINGS::kToTracks);
    EXPECT_EQ(confirmed.SourceKind, BOUNCE_SETTINGS::kTrackSources);
    // Track indexes count from zero: the take's track is 0, so the rendered one is 1.
    EXPECT_EQ(confirmed.FirstTrack, 1);

    ASSERT_TRUE(bounce.Undo());
    EXPECT_EQ(Tracks().size(), 1u) << "undone, the new track is gone";
    ASSERT_TRUE(bounce.Redo());
    ASSERT_EQ(Tracks().size(), 2u);
    EXPECT_EQ(Tracks()[1]->GetStreamCount(), 1);

    // The next bounce opens on the confirmed choices, but neither on their destination nor on a
    // rate and depth the project does not have.
    LastTrackBounceSettings().FirstTrack = 0;
    LastTrackBounceSettings().SampleRate = 96000;
    LastTrackBounceSettings().BitDepth = 8;
    // The values start at -1, so a step that never ran cannot be taken for a first row that was
    // read.
    int kind = -1, destination = -1, destinations = -1;
    vexil_test::whenModal({MdrWhen([&](HWND d) {
                               kind = static_cast<int>(SendMessageW(GetDlgItem(d, CMixDlgHlpr::kSourceKind), CB_GETCURSEL, 0, 0));
                               const HWND combo = GetDlgItem(d, CMixdownDlg::kDestination);
                               destination = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
                               destinations = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
                           }),
                           MdrWhen([](HWND d) { MdrClick(d, IDCANCEL); })});
    CCmdAudBounceToTrack second;
    EXPECT_FALSE(RunInteractive(&second)) << "cancelled";
    EXPECT_EQ(kind, BOUNCE_SETTINGS::kTrackSources);
    // Two tracks exist by now, so the list has rows 0 and 1 for them and row 2 for a new track.
    EXPECT_EQ(destinations, 3);
    EXPECT_EQ(destination, 2) << "a new track, not the first track";
    // Refers to no existing track, although the remembered settings were just given track 0.
    EXPECT_EQ(second.Settings.FirstTrack, -1);
    EXPECT_EQ(second.Settings.SampleRate, Document()->GetSampleRate());
    EXPECT_EQ(second.Settings.BitDepth, Document()->GetBitDepth());
    EXPECT_EQ(Tracks().size(), 2u) << "nothing rendered";
}

TEST_F(MixdownDialogRenderTest, APlainFileBounceNamesTheFirstFileAndLeavesTheProjectAlone) {
    AddTake("one", 3, 600, 0);
    const std::size_t before = Tracks().size();
    CCmdAudBounceToFile bounce;
    // With the name emptied first, whatever it holds after the bounce was put there by the bounce.
    bounce.Settings.FileName.clear();
    ASSERT_TRUE(Bounce(&bounce));
    ASSERT_FALSE(bounce.Settings.FileName.empty()) << "the first file written";
    const fs::path written(platform::text::toUtf8(bounce.Settings.FileName));
    ASSERT_TRUE(fs::exists(written));
    // A plain WAVE header takes 44 bytes, so a file of just that size would hold no sound.
    EXPECT_GT(fs::file_size(written), 44u) << "samples follow the header";
    EXPECT_FALSE(bounce.IsDone()) << "no undo step";
    EXPECT_EQ(Tracks().size(), before);
    EXPECT_EQ(Tracks()[0]->GetStreamCount(), 1);
}

// A renderer that cannot say which file it wrote: the bounce reports the failed query instead of
// treating it as an output that wrote nothing, and no encoder is handed a file.
TEST_F(MixdownDialogRenderTest, ARendererThatCannotNameItsFileFailsTheBounceWithItsMessage) {
    AddTake("one", 3, 600, 0);
    const fs::path record = home_.path() / "args";
    const fs::path folder = EncoderScript("rec.sh", record, 0);
    const WCHAR* clsid = u"{66666666-2222-3333-4444-555555555555}";
    RegisterEncoder(clsid, u"Recorder", Utf16(folder), u"rec.sh -i %I -o %O");
    const fs::path out = home_.path() / "out";
    fs::create_directories(out);
    // One case has no chosen name, the other goes through the external encoder. Both carry the
    // encoder's id, so the check for its record file means something in each.
    const struct {
        std::int32_t fileType;
        std::u16string fileName;
    } cases[] = {{1, u""}, {6, Utf16(out / "mix.ogg")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileType);
        // Without this the second pass could find the first pass's message and succeed on it.
        messages_.texts.clear();
        SetFileRendererMaker(&UnnamedFileRenderer::Make);
        CCmdAudBounceToFile bounce;
        bounce.Settings.FileType = c.fileType;
        CLSIDFromString(clsid, &bounce.Settings.EncoderClassId);
        bounce.Settings.FileName = c.fileName;
        EXPECT_FALSE(Bounce(&bounce));
        EXPECT_EQ(bounce.UnnamedOutput, 0);
        EXPECT_EQ(LastMessage(), std::u16string(LoadResString(CCmdAudMixdown::kMixdownFailedText)));
        EXPECT_EQ(bounce.Settings.FileName, c.fileName) << "no file taken as the one written";
        EXPECT_FALSE(fs::exists(record)) << "no encoder handed a nameless file";
        EXPECT_FALSE(bounce.IsDone());
    }
}

TEST_F(MixdownDialogRenderTest, AnExternalEncoderGetsEachArgumentWholeAndTheRenderedWaveIsRemoved) {
    AddTake("one", 3, 600, 0);
    // Text 0 fills %T and text 4 fills %C in the command line below. The title holds quotes,
    // blanks and a semicolon, which a shell would split or act on; the empty text shows what
    // happens to a placeholder with nothing to put in.
    seq_->SetText(0, CString(u"My \"Song\"; rm -rf x"));
    seq_->SetText(4, CString(u""));
    const fs::path record = home_.path() / "args";
    const fs::path folder = EncoderScript("rec.sh", record, 0);
    const WCHAR* clsid = u"{11111111-2222-3333-4444-555555555555}";
    RegisterEncoder(clsid, u"Recorder", Utf16(folder), u"rec.sh -i \"%I\" -o %O -t %T/%T -c %C");
    const fs::path out = home_.path() / "out dir";
    fs::create_directories(out);
    CCmdAudBounceToFile bounce;
    bounce.Settings.FileType = 6;
    CLSIDFromString(clsid, &bounce.Settings.EncoderClassId);
    bounce.Settings.FileName = Utf16(out / "mix.ogg");
    ASSERT_TRUE(Bounce(&bounce));

    const std::vector<std::string> args = RecordedArguments(record);
    ASSERT_EQ(args.size(), 8u);
    const fs::path temporary = fs::path(args[1]);
    EXPECT_EQ(args[0], "-i");
    // The temporary name is the chosen one with .TMP.WAV added to it, the old extension included.
    EXPECT_EQ(temporary.filename().string(), "mix.ogg.TMP.WAV");
    EXPECT_EQ(temporary.parent_path(), home_.path() / "audio") << "rendered in the project's audio folder";
    EXPECT_EQ(args[2], "-o");
    EXPECT_EQ(args[3], (out / "mix.ogg").string()) << "a blank in the path stays within its argument";
    EXPECT_EQ(args[5], "My \"Song\"; rm -rf x/My \"Song\"; rm -rf x") << "one argument, both placeholders";
    EXPECT_EQ(args[7], "%C") << "an empty text leaves its placeholder";
    EXPECT_FALSE(fs::exists(temporary)) << "the rendered WAVE is removed";
    // The script only copies its input, so this file is really a WAVE and the 44 bytes of its
    // header apply here too.
    EXPECT_GT(fs::file_size(out / "mix.ogg"), 44u) << "the encoder's file stays";
    EXPECT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(LastMessage());

    // An encoder that fails: the bounce says the file could not be encoded.
    const fs::path failing = EncoderScript("fail.sh", home_.path() / "args2", 1);
    const WCHAR* failingId = u"{22222222-2222-3333-4444-555555555555}";
    RegisterEncoder(failingId, u"Failing", Utf16(failing), u"fail.sh -i %I -o %O");
    CCmdAudBounceToFile second;
    second.Settings.FileType = 6;
    CLSIDFromString(failingId, &second.Settings.EncoderClassId);
    second.Settings.FileName = Utf16(out / "two.ogg");
    // The bounce itself still answers true: the render succeeded, and the encoder's failure shows
    // up as a message alone. The temporary WAVE is removed in this case as well.
    ASSERT_TRUE(Bounce(&second));
    EXPECT_EQ(LastMessage(), std::u16string(LoadResString(CCmdAudBounceToFile::kEncodeFailedText)));
    EXPECT_FALSE(fs::exists(home_.path() / "audio" / "two.ogg.TMP.WAV"));
}

TEST_F(MixdownDialogRenderTest, ARealAudioBounceOffersTheFinalFileAndCancelledLeavesNothing) {
    AddTake("one", 3, 600, 0);
    CProgramExportAudioDialog exportDialog;
    // The dialog is a local that others now reach through a global pointer, so it has to be
    // unregistered before this test returns.
    SetExportAudioDialog(&exportDialog);
    const fs::path out = home_.path() / "out";
    fs::create_directories(out);
    std::u16string offered;
    vexil_test::whenModal({[&] {
        // The settings page is found by one of its controls. The step answers false while no such
        // page is open.
        const HWND page = dialog_input::FindPageWith(1358);
        if (!page) return false;
        // The shown name is read before the cancel, which closes the page it is read from. The
        // cancel button belongs to the page's parent, not to the page.
        offered = dialog_input::ShownText(page, 1357);
        dialog_input::ClickEditDialogButton(GetParent(page), IDCANCEL);
        return true;
    }});
    CCmdAudBounceToFile bounce;
    bounce.Settings.FileType = 3;
    bounce.Settings.FileName = Utf16(out / "mix.rm");
    // The result is kept and checked later, so the dialog is unregistered even when the bounce
    // fails.
    const BOOL result = Bounce(&bounce);
    SetExportAudioDialog(nullptr);
    // Cancelling the settings is not an error: the bounce answers true and shows no message.
    EXPECT_TRUE(result);
    EXPECT_EQ(offered, Utf16(out / "mix.rm")) << "the final file beside the chosen name";
    EXPECT_FALSE(fs::exists(out / "mix.rm")) << "cancelled: nothing written";
    EXPECT_FALSE(fs::exists(home_.path() / "audio" / "mix.rm.TMP.WAV")) << "the rendered WAVE is removed";
    EXPECT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(LastMessage());
}

TEST_F(MixdownDialogRenderTest, AnEncoderThatCannotRunAnswersFalse) {
    const fs::path failing = EncoderScript("fail.sh", home_.path() / "args", 1);
    // Three ways to fail: a script that ends with 1, an encoder marked as in-process, and a folder
    // that does not exist. The last one alone shows a message, and its column holds the encoder's
    // name to be put into that text, not the whole text.
    const struct {
        const WCHAR* clsid;
        const char16_t* name;
        std::u16string folder;
        DWORD inProcess;
        std::u16string message;
    } cases[] = {
        {u"{33333333-2222-3333-4444-555555555555}", u"Fails", Utf16(failing), 0, u""},
        {u"{44444444-2222-3333-4444-555555555555}", u"Inside", Utf16(failing), 1, u""},
        {u"{55555555-2222-3333-4444-555555555555}", u"Gone", Utf16(home_.path() / "nowhere"), 0, u"Gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.name));
        messages_.texts.clear();
        RegisterEncoder(c.clsid, c.name, c.folder, u"fail.sh %I %O", c.inProcess);
        CLSID id{};
        CLSIDFromString(c.clsid, &id);
        // Called directly, without a bounce, so no input file is rendered. The script's copy
        // therefore has nothing to work on, and its exit status of 1 decides the first case.
        EXPECT_FALSE(RunExternalEncoder(Utf16(home_.path() / "in.wav").c_str(), Utf16(home_.path() / "out.enc").c_str(),
                                        id, seq_));
        if (c.message.empty()) {
            EXPECT_TRUE(messages_.texts.empty());
        } else {
            CString expected;
            // The expected text is built from the same resource string, so the check holds
            // whatever its wording is.
            expected.Format(LoadResString(kEncoderNotStartedText), c.message.c_str());
            EXPECT_EQ(LastMessage(), expected.str());
        }
    }
}

}  // namespace
