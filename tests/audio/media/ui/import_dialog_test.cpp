// The audio import dialog driven by real input on the offscreen display: the
// chosen file's name, format and length lines, the broadcast-wave text, the
// split check box following the file (but not while several are named), the
// copy check box's answer, and the preview's Play and Stop through the media
// control commands, refused for a file it cannot play or a path that would
// change the command.
#include "audio/media/ui/import_dialog.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "audio/media/ui/audio_file_info.h"
#include "platform/system/format.h"
#include "platform/system/mci.h"
#include "platform/system/sound_output.h"
#include "platform/system/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/mci_notices.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/audio/media/ui/riff_builder.h"
#include "tests/support/media_test_files.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/framework/dialogs_fixture.h"

namespace {

namespace fs = std::filesystem;
using riff_test::Bytes;

// Keeps what is played; a sound ends only when stopped.
class HeldSoundOutput final : public platform::ISoundOutput {
public:
    // The ended callback is kept under a new id and not called here, so a sound counts as playing
    // until Stop is given that id. Ids start at 1, because the counter is raised before use.
    std::uint64_t Play(std::shared_ptr<const platform::SoundBuffer> sound, bool, std::function<void()> ended) override {
        std::lock_guard hold(lock);
        ++plays;
        // Overwritten by each Play, so a test reads the length of the last sound handed over; a
        // null sound counts as 0 frames.
        frames = sound ? sound->frames() : 0;
        endOf[++lastId] = std::move(ended);
        return lastId;
    }
    void Stop(std::uint64_t id) override {
        // The callback is moved out of the map and called after the lock is released. Called under
        // the lock, it would deadlock as soon as it came back into Play or Stop, since the mutex
        // is not recursive.
        std::function<void()> ended;
        {
            std::lock_guard hold(lock);
            auto it = endOf.find(id);
            // An unknown id, or one already stopped, leaves the counter alone, so stops counts
            // sounds that were really ended and no callback runs twice.
            if (it == endOf.end())
                return;
            ended = std::move(it->second);
            endOf.erase(it);
            ++stops;
        }
        if (ended)
            ended();
    }
    std::mutex lock;
    std::map<std::uint64_t, std::function<void()>> endOf;
    std::uint64_t lastId = 0;
    int plays = 0;
    int stops = 0;
    std::size_t frames = 0;
};

// The dialog call blocks until the dialog closes, so each test hands Run a list of steps that are
// carried out while it is open. The steps copy what they see into the test's locals, and the
// expectations follow once Run has returned.
class ImportDialogTest : public vexil_test::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        const char* base = std::getenv("VEXIL_TEST_TMP");
        // The process id in the name keeps test processes running side by side out of each other's
        // files. An empty VEXIL_TEST_TMP counts as unset. The folder is cleared first in case an
        // earlier process with the same id left one behind.
        dir = (base && *base ? fs::path(base) : fs::temp_directory_path()) /
              ("import-dialog-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Six channels of 3 bytes make 18 bytes a frame, so the data holds 4800 frames, which is
        // 0.10 seconds at 48000 Hz.
        Write("six.wav", riff_test::Riff({{"fmt ", riff_test::FmtExtensible(6, 48000, 24, MEDIASUBTYPE_PCM)},
                                          {"data", Bytes(18 * 4800, 0)}}));
        // Two channels of 2 bytes make 4 bytes a frame: 22050 frames, or 0.50 seconds at 44100 Hz.
        Write("stereo.wav", riff_test::Riff({{"fmt ", riff_test::Fmt(1, 2, 44100, 16)}, {"data", Bytes(4 * 22050, 0)}}));
        // The time reference needs more than 32 bits on purpose: 0x100000002 has the low word 2
        // and the high word 1, which the broadcast text must show as "(2, 1)".
        Write("stamped.wav", riff_test::Riff({{"fmt ", riff_test::Fmt(1, 1, 44100, 16)},
                                              {"bext", riff_test::Bext("Interview", "Recorder", 0x100000002ull)},
                                              {"data", Bytes(2 * 4410, 0)}}));
        platform::SetSoundOutput(&output);
        platform::ui::ConnectMciNotices(true);
        SetCurrentAudioImportFolder(platform::text::fromUtf8(dir.string()));
        // The split choice outlives the dialog, so it is reset here and again in TearDown;
        // otherwise a test would start with the box as the test before it left it.
        SetImportSplitToMono(false);
    }
    void TearDown() override {
        // A test that failed halfway may have left the preview open. The device is closed while
        // the sound output is still connected, and the result is ignored because the command
        // simply fails when nothing has that alias.
        mciSendStringW(u"close wave", nullptr, 0, nullptr);
        platform::ui::ConnectMciNotices(false);
        // The output is a member of this fixture, so the pointer held by the platform must be
        // cleared before the fixture is destroyed.
        platform::SetSoundOutput(nullptr);
        SetCurrentAudioImportFolder(u"");
        SetImportSplitToMono(false);
        fs::remove_all(dir);
        DialogsTest::TearDown();
    }
    void Write(const std::string& leaf, const Bytes& bytes) {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete on disk when Write returns.
        std::ofstream(dir / leaf, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The dialog's own page is recognised by its format-name control and looked up afresh for each
    // use. The file-name box and the OK and Cancel buttons are not on this page but on its parent,
    // hence the GetParent calls in the steps.
    static HWND Hook() { return dialog_input::FindPageWith(kImportFormatName); }
    static std::u16string Text(int id) { return platform::ui::windowText(GetDlgItem(Hook(), id)); }
    static bool Checked(int id) { return IsDlgButtonChecked(Hook(), id) == BST_CHECKED; }
    // Types a name into the dialog's file-name box.
    static vexil_test::ModalStep Type(const std::u16string& text) {
        // The name is converted now and captured by value, because the step runs after Type has
        // returned and its argument may be gone.
        const QString name = QString::fromStdU16String(text);
        return [name] {
            const HWND hook = Hook();
            if (!hook)
                return false;
            dialog_input::TypeIntoEditDialog(GetParent(hook), edt1, name);
            return true;
        };
    }
    // The check usually captures the test's locals by reference. That works because Run does not
    // return before the dialog has closed, so they outlive the step.
    static vexil_test::ModalStep Check(std::function<void()> check) {
        return [check] {
            check();
            return true;
        };
    }
    // Pass true for controls on the dialog's own page, such as Play and the copy box, and false
    // for IDOK and IDCANCEL, which belong to the parent.
    static vexil_test::ModalStep Click(int id, bool inHook = true) {
        return [id, inHook] {
            const HWND hook = Hook();
            if (!hook)
                return false;
            dialog_input::ClickEditDialogButton(inHook ? hook : GetParent(hook), id);
            return true;
        };
    }
    // Lets posted notices (the preview's end) arrive.
    static vexil_test::ModalStep Pump() {
        return [] {
            // Unlike a plain sleep, qWait keeps the event loop turning, so posted messages are
            // delivered during the 20 ms.
            QTest::qWait(20);
            return true;
        };
    }
    static vexil_test::ModalStep AnswerBox(std::u16string* text) {
        return [text] {
            // With no message box on screen the step reports false, that is, not done. The text is
            // read before the button is clicked, since the box may not survive its own closing.
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box)
                return false;
            *text = box->text().toStdU16String();
            // A box without an OK button is closed instead, so that its modal loop ends and the
            // remaining steps can run.
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->close();
            return true;
        };
    }
    BOOL Run(std::vector<vexil_test::ModalStep> steps, BOOL* several, BOOL* copy) {
        // The steps must be queued first: the next call blocks in the dialog, and nothing after it
        // runs until they have closed it.
        vexil_test::whenModal(std::move(steps));
        // The buffer is zeroed for each run and its size is given in characters, not bytes. It is
        // a member so that a test can read the selection after Run returns.
        buffer.assign(4096, 0);
        return RunAudioFileOpenDialog(buffer.data(), static_cast<DWORD>(buffer.size()), several, copy);
    }
    static bool DeviceOpen() {
        // An open alias refuses a second open under its name.
        const std::u16string probe = u"open waveaudio!/nonexistent.wav alias wave";
        // The probe names a file that does not exist, so when the alias is free the open fails
        // with some other error and leaves nothing open. Asking therefore does not change the
        // answer.
        return mciSendStringW(probe.c_str(), nullptr, 0, nullptr) == MCIERR_DUPLICATE_ALIAS;
    }

    fs::path dir;
    HeldSoundOutput output;
    std::vector<WCHAR> buffer;
};

TEST_F(ImportDialogTest, LinesAndSplitBoxFollowTheFileTypedOrNamedAmongSeveral) {
    std::u16string six, stereo, severalFirstSix, severalFirstStereo;
    // Each flag starts as the opposite of what is expected, so a step that never ran makes the
    // test fail.
    bool splitSix = false, splitStereo = true, splitSeveral = false, hiddenPlain = false;
    Run({Type(u"six.wav"), Check([&] {
             six = Text(kImportFormatName) + u"|" + Text(kImportFormatLine) + u"|" + Text(kImportLengthLine);
             splitSix = Checked(kImportSplitCheck);
         }),
         Type(u"stereo.wav"), Check([&] {
             stereo = Text(kImportFormatName) + u"|" + Text(kImportFormatLine) + u"|" + Text(kImportLengthLine);
             splitStereo = Checked(kImportSplitCheck);
             hiddenPlain = !IsWindowVisible(GetDlgItem(Hook(), kImportBroadcastText));
         }),
         Type(u"\"six.wav\" \"stereo.wav\""), Check([&] { severalFirstSix = Text(kImportFormatLine); }),
         Type(u"\"stereo.wav\" \"six.wav\""), Check([&] {
             // stereo.wav on its own had cleared the box, so the check seen here was set while the
             // two names were being typed, and stereo.wav in first place did not clear it again.
             severalFirstStereo = Text(kImportFormatLine);
             splitSeveral = Checked(kImportSplitCheck);
         }),
         Click(IDCANCEL, false)},
        std::make_unique<BOOL>(FALSE).get(), std::make_unique<BOOL>(FALSE).get());
    EXPECT_EQ(six, u"PCM|48000 Hz, 24-bit, 6 channels|4800 frames, 0.10 seconds");
    EXPECT_TRUE(splitSix) << "more than two channels check the box by themselves";
    EXPECT_EQ(stereo, u"PCM|44100 Hz, 16-bit, Stereo|22050 frames, 0.50 seconds");
    EXPECT_FALSE(splitStereo);
    EXPECT_TRUE(hiddenPlain);
    // With several names the format line describes the first one, so swapping the names swaps the
    // line.
    EXPECT_EQ(severalFirstSix, u"48000 Hz, 24-bit, 6 channels");
    EXPECT_EQ(severalFirstStereo, u"44100 Hz, 16-bit, Stereo");
    EXPECT_TRUE(splitSeveral) << "a stereo file among several leaves the box as it was";
    // The dialog was left with Cancel, and the split choice is kept all the same.
    EXPECT_TRUE(GetImportSplitToMono()) << "the state outlives the dialog";
}

TEST_F(ImportDialogTest, BroadcastFileShowsItsRecordAndCompressedFileItsFramesFromSeconds) {
    const std::string mp3 = (dir / "tone.mp3").string();
    ASSERT_EQ(media_test::WriteMedia(mp3, {"mp3", true, {"libmp3lame", 44100, 1}, false, 1.0}), "");
    std::u16string name, info, mp3Name, mp3Line, brokenName, brokenLine;
    bool shown = false;
    // The last count starts at -1 because 0 is the expected result and must come from a step that
    // ran.
    int infoInk = 0, lengthInk = 0, brokenLengthInk = -1;
    Run({Type(u"stamped.wav"), Check([&] {
             name = Text(kImportFormatName);
             info = Text(kImportBroadcastText);
             shown = IsWindowVisible(GetDlgItem(Hook(), kImportBroadcastText));
             // Dark pixels are counted as well as the text read, because a control can hold the
             // right text and still not paint it.
             infoInk = dialog_input::DarkPixelsOf(GetDlgItem(Hook(), kImportBroadcastText));
             lengthInk = dialog_input::DarkPixelsOf(GetDlgItem(Hook(), kImportLengthLine));
         }),
         Type(u"tone.mp3"), Check([&] {
             mp3Name = Text(kImportFormatName);
             mp3Line = Text(kImportLengthLine);
         }),
         Type(u"missing.wav"), Check([&] {
             brokenName = Text(kImportFormatName);
             brokenLine = Text(kImportLengthLine);
             brokenLengthInk = dialog_input::DarkPixelsOf(GetDlgItem(Hook(), kImportLengthLine));
         }),
         Click(IDCANCEL, false)},
        std::make_unique<BOOL>(FALSE).get(), std::make_unique<BOOL>(FALSE).get());
    EXPECT_EQ(name, u"PCM (Broadcast Wave)");
    EXPECT_TRUE(shown);
    // No project is active: the time stays unknown; the reference in its two words.
    EXPECT_EQ(info, u"Interview\nTime: ??:??:??:?? (2, 1)\nRecorder REF-0001\n2024-05-06 07:08:09");
    EXPECT_NE(mp3Name.find(u"MP3"), std::u16string::npos) << platform::text::toUtf8(mp3Name);
    // Frames are the rate times the length in seconds.
    AudioFileInfo measured;
    // An encoded file need not be exactly as long as was asked for, so the expected line is worked
    // out from the length the reader reports. The lower bound keeps a length of zero from passing.
    ASSERT_EQ(ReadAudioFileInfo(platform::text::fromUtf8(mp3), &measured), S_OK);
    ASSERT_GT(measured.seconds, 0.9);
    // Both casts cut off the fraction. A length of 1.5 seconds gives 66150 frames and 150
    // hundredths, shown as "66150 frames, 1.50 seconds".
    const auto frames = static_cast<std::uint64_t>(44100 * measured.seconds);
    const auto hundredths = static_cast<std::uint64_t>(measured.seconds * 100);
    EXPECT_EQ(mp3Line, platform::text::formatW(u"%u frames, %u.%02u seconds", frames, hundredths / 100,
                                               hundredths % 100));
    EXPECT_EQ(brokenName, u"Unknown format");
    EXPECT_EQ(brokenLine, u"");
    // As painted: the record's and the length's text, then an empty length line.
    EXPECT_GT(infoInk, 0);
    EXPECT_GT(lengthInk, 0);
    EXPECT_EQ(brokenLengthInk, 0);
}

TEST_F(ImportDialogTest, OkGivesThePathAndTheCopyBoxAndRefusesMissingArguments) {
    // Both start TRUE, so the FALSE answers must have been written by the dialog. The copy value
    // is also the box's starting state: it opens checked, and one click clears it.
    BOOL several = TRUE;
    BOOL copy = TRUE;
    ASSERT_TRUE(Run({Type(u"stereo.wav"), Click(kImportCopyCheck), Click(IDOK, false)}, &several, &copy));
    EXPECT_EQ(std::u16string(buffer.data()), platform::text::fromUtf8((dir / "stereo.wav").string()));
    EXPECT_FALSE(several);
    EXPECT_FALSE(copy) << "the box was cleared by a click";
    WCHAR small[8] = {};
    // No steps are queued for these three calls. They must return at once, because a dialog opened
    // here would have nobody to close it.
    EXPECT_FALSE(RunAudioFileOpenDialog(small, 8, nullptr, &copy));
    EXPECT_FALSE(RunAudioFileOpenDialog(small, 8, &several, nullptr));
    EXPECT_FALSE(RunAudioFileOpenDialog(nullptr, 8, &several, &copy));
}

TEST_F(ImportDialogTest, SeveralNamesComeBackAsAFolderAndTheirNames) {
    BOOL several = TRUE;
    BOOL copy = FALSE;
    ASSERT_TRUE(Run({Type(u"\"six.wav\" \"stereo.wav\""), Click(IDOK, false)}, &several, &copy));
    EXPECT_TRUE(several);
    const std::u16string folder = platform::text::fromUtf8(dir.string());
    // The whole buffer is passed with its size, since several names come back as the folder
    // followed by the names and not as one string. The split joins them into full paths in the
    // order typed.
    EXPECT_EQ(SplitDialogSelection(buffer.data(), buffer.size()),
              (std::vector<std::u16string>{folder + u"/six.wav", folder + u"/stereo.wav"}));
}

TEST_F(ImportDialogTest, PlayOpensTheDeviceASecondPressStopsAndClosesItAndCancelClosesItToo) {
    std::u16string playing, idle;
    bool openWhilePlaying = false, openAfterStop = true;
    Run({Type(u"stereo.wav"), Click(kImportPlayButton), Check([&] {
             playing = Text(kImportPlayButton);
             openWhilePlaying = DeviceOpen();
         }),
         Click(kImportPlayButton), Pump(), Check([&] {
             // Read after Pump, because the end of the preview reaches the dialog as a posted
             // notice and the caption may not have changed before that.
             idle = Text(kImportPlayButton);
             openAfterStop = DeviceOpen();
         }),
         Click(kImportPlayButton), Click(IDCANCEL, false)},
        std::make_unique<BOOL>(FALSE).get(), std::make_unique<BOOL>(FALSE).get());
    EXPECT_EQ(playing, u"&Stop");
    EXPECT_TRUE(openWhilePlaying);
    EXPECT_EQ(output.frames, 22050u);
    EXPECT_EQ(idle, u"&Play");
    EXPECT_FALSE(openAfterStop);
    // The first and third presses start a sound. The second press and the Cancel each end one,
    // which makes two plays and two stops.
    EXPECT_EQ(output.plays, 2);
    EXPECT_EQ(output.stops, 2) << "Cancel while playing ended the second preview";
    EXPECT_FALSE(DeviceOpen());
}

TEST_F(ImportDialogTest, UnplayableFileOrAPathWithAQuoteShowsTheMessageAndResetsTheButton) {
    const std::string mp3 = (dir / "tone.mp3").string();
    ASSERT_EQ(media_test::WriteMedia(mp3, {"mp3", true, {"libmp3lame", 44100, 1}, false, 0.5}), "");
    // Its quotes would end and start the command's quotes again: the command
    // would then name "q.wav", another file, which must not play.
    Write("q\"\".wav", riff_test::Riff({{"fmt ", riff_test::Fmt(1, 1, 44100, 16)}, {"data", Bytes(200, 0)}}));
    // This file has to exist, or a misread command would fail by itself and prove nothing. It
    // holds 100 frames and "my take.wav" 150, so the frame count also tells which of them was
    // played.
    Write("q.wav", riff_test::Riff({{"fmt ", riff_test::Fmt(1, 1, 44100, 16)}, {"data", Bytes(200, 0)}}));
    // A blank in the path is fine.
    Write("my take.wav", riff_test::Riff({{"fmt ", riff_test::Fmt(1, 1, 44100, 16)}, {"data", Bytes(300, 0)}}));
    std::u16string mp3Box, quoteBox, afterMp3, afterQuote, blankCaption;
    // Each AnswerBox comes straight after the click that raises the box, because the box must be
    // gone before the dialog can take the next name. The last preview is still playing when OK is
    // clicked.
    Run({Type(u"tone.mp3"), Click(kImportPlayButton), AnswerBox(&mp3Box),
         Check([&] { afterMp3 = Text(kImportPlayButton); }), Type(u"q\"\".wav"), Click(kImportPlayButton),
         AnswerBox(&quoteBox), Check([&] { afterQuote = Text(kImportPlayButton); }), Type(u"my take.wav"),
         Click(kImportPlayButton), Check([&] { blankCaption = Text(kImportPlayButton); }), Click(IDOK, false)},
        std::make_unique<BOOL>(FALSE).get(), std::make_unique<BOOL>(FALSE).get());
    EXPECT_EQ(mp3Box, u"The file cannot be previewed.");
    EXPECT_EQ(afterMp3, u"&Play");
    EXPECT_EQ(quoteBox, u"The file cannot be previewed.");
    EXPECT_EQ(afterQuote, u"&Play");
    EXPECT_EQ(blankCaption, u"&Stop");
    EXPECT_EQ(output.plays, 1) << "only the file with the blank played";
    EXPECT_EQ(output.frames, 150u);
    EXPECT_FALSE(DeviceOpen()) << "OK while playing closed the device";
}

}  // namespace
