// Tools > Clean Audio Disk over test drives, driven by clicks: only the wave no project uses is
// listed (the project names the other in other letter case), an open project's unsaved take is
// kept, an empty project file is skipped, a damaged one is reported in the bad-files dialog, a
// project file that cannot be opened stops the search with its message and lists nothing,
// "Recurse" is stored at each click, preview plays and stops with the dialog, and delete removes
// the files it can and keeps the row of one it cannot.
#include <QMessageBox>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/data/aud_data_section.h"
#include "foundation/settings/reg_key.h"
#include "platform/system/mci.h"
#include "platform/system/sound_output.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/mci_notices.h"
#include "resources/string_table.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
// The shared transport fakes also hold an engine fixture these tests never start.
#ifndef VEXIL_PELMOXA_LIBRARY
#define VEXIL_PELMOXA_LIBRARY ""
#endif
#include "tests/ui/shell/transport_test_support.h"
#include "ui/dialogs/media/clean_audio_disk_dlg.h"
#include "ui/dialogs/media/drive_search.h"
#include "ui/shell/project_stats.h"

namespace {

namespace fs = std::filesystem;
using CleanDlg = CCleanAudioDiskDlg;

// Lays out small folders of waves and project files, opens the cleaning dialog from the Tools menu
// and checks its rows, captions and messages and the files left on disk. Every action is a
// ModalStep, a function that returns false while the window or button it needs is not ready and
// true once it has acted. CdDialog accepts the active window only if it has the file list, so
// steps for the dialog hold back while another window is active. CleanFrom joins the steps into
// one run, and each test's last step closes the dialog. Results leave the steps through captured
// references and pointers.
HWND CdDialog() {
    const HWND active = GetActiveWindow();
    return active && GetDlgItem(active, CleanDlg::kFiles) ? active : nullptr;
}
// Null while the dialog is not active. CdPress answers null with false and CdRows with no rows, so
// callers pass the result on unchecked.
HWND CdItem(int id) { return CdDialog() ? GetDlgItem(CdDialog(), id) : nullptr; }
bool CdPress(HWND button) {
    QWidget* w = button ? platform::ui::qt::widgetOf(button) : nullptr;
    // Qt gives a disabled widget no clicks, so a press on one counts as not done instead of
    // passing without effect.
    if (!w || !w->isEnabled()) return false;
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    return true;
}
// Only the id is captured and the control is looked up when the step runs, because the list of
// steps is built before the dialog exists.
vexil_test::ModalStep CdClick(int id) {
    return [id] { return CdPress(CdItem(id)); };
}
std::vector<std::u16string> CdRows(HWND list) {
    std::vector<std::u16string> rows;
    const int n = list ? static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)) : 0;
    for (int i = 0; i < n; ++i) {
        // LB_GETTEXT is given no buffer size, so a path may have at most 1023 characters and its
        // closing zero.
        WCHAR text[1024] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        rows.emplace_back(text);
    }
    return rows;
}
// The text is copied before the click, which closes the box. The string behind the pointer must
// outlive the run, and the button must be one the box has, since QMessageBox returns null for
// others.
vexil_test::ModalStep CdBox(QMessageBox::StandardButton button, std::u16string* text = nullptr) {
    return [button, text] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box) return false;
        if (text) *text = box->text().toStdU16String();
        box->button(button)->click();
        return true;
    };
}
vexil_test::ModalStep CdTypeFolder(const std::u16string& folder) {
    return [folder] {
        const HWND box = CdItem(CleanDlg::kFolder);
        if (!box) return false;
        SetFocus(box);
        // Selects the whole text, so that Delete empties the box and the folder typed next stands
        // alone.
        SendMessageW(box, EM_SETSEL, 0, -1);
        QWidget* w = platform::ui::qt::widgetOf(box);
        QTest::keyClick(w, Qt::Key_Delete);
        QTest::keyClicks(w, QString::fromStdU16String(folder));
        return true;
    };
}

// The bytes of a work file whose audio chunk lists the paths ("*" and a full path names a file
// outside the audio folder).
std::vector<char> WorkFileNaming(const std::vector<std::string>& paths) {
    // The section is built first, because its length has to be written ahead of it in the file.
    std::vector<char> section;
    auto u32 = [](std::vector<char>& b, std::uint32_t v) {
        // Lowest byte first: 0x0102 is written as 02 01 00 00.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
    };
    u32(section, kAudioSectionTag);
    u32(section, 8);
    u32(section, 0);  // no data records
    u32(section, kAudioFileListTag);
    u32(section, static_cast<std::uint32_t>(paths.size()));
    for (const std::string& p : paths) {
        // The length counts the closing zero: a name of 21 characters, star included, is written
        // with length 22.
        u32(section, static_cast<std::uint32_t>(p.size() + 1));
        section.insert(section.end(), p.begin(), p.end());
        section.push_back(0);
        u32(section, 0);
    }
    std::vector<char> file = {'Q', 'U', 'O', 'R', 'V', 'A', 'N', 'E', 0x1A, 0x00, 0x03};
    file.push_back(0x21);
    // The length of the section alone, without the bytes before it or the closing byte after it.
    u32(file, static_cast<std::uint32_t>(section.size()));
    file.insert(file.end(), section.begin(), section.end());
    file.push_back(static_cast<char>(0xFF));
    return file;
}

// Records what is played and ends a sound when stopped.
class CdSoundOutput final : public platform::ISoundOutput {
public:
    // Nothing is heard and a sound never ends by itself; its callback waits in pending until Stop.
    // A second Play without a Stop would replace the first callback uncalled. Ids start at 1.
    std::uint64_t Play(std::shared_ptr<const platform::SoundBuffer>, bool, std::function<void()> ended) override {
        std::lock_guard<std::mutex> guard(lock);
        ++plays;
        pending = std::move(ended);
        return ++next;
    }
    // The id is ignored: whichever sound is pending ends. Each call is counted, also one with
    // nothing pending.
    void Stop(std::uint64_t) override {
        std::function<void()> ended;
        {
            std::lock_guard<std::mutex> guard(lock);
            ++stops;
            // The swap leaves pending empty, so a repeated Stop cannot end the same sound twice.
            ended.swap(pending);
        }
        // Called after the lock is released, since a callback that came back into Play or Stop
        // would deadlock on this mutex, which is not recursive.
        if (ended) ended();
    }
    std::mutex lock;
    int plays = 0, stops = 0;
    std::uint64_t next = 0;
    std::function<void()> pending;
};

class CleanAudioDiskDlgTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    // The frame with the transport shell the program gives it: its Tools command needs one.
    CMDIFrameWnd* MakeMainFrame() override {
        // The frame gets the address of transport_, which as a member of the fixture lives until
        // after TearDown.
        CMainFrame* frame = CreateProgramMainFrame(*quorvane_, &transport_);
        if (frame) {
            frame->ShowWindow(SW_SHOWNORMAL);
            SetActiveWindow(frame->m_hWnd);
        }
        return frame;
    }
    void SetUp() override {
        ProgramDialogsTest::SetUp();
        if (HasFatalFailure()) return;
        // The audio folder lies beside the two drives, not on them: projects are looked for on c
        // and d, while the waves come from the folder typed into the dialog.
        for (const char* d : {"c", "d", "audio/sub"}) fs::create_directories(dir_ / d);
        // Keeps the search on the two test folders in place of the machine's own drives.
        media_dialogs::SetDrivesForTesting({W(dir_ / "c"), W(dir_ / "d")});
        media_dialogs::SetSkippedCacheFolderForTesting(W(dir_ / "cache"));
        if (quorvane_->GetIniPath().IsEmpty()) quorvane_->SetIniFile(u"clean-test.ini", u"Options");
        shell::SetAllowPerProjectAudio(TRUE);
        Wave(dir_ / "audio" / "used.wav");
        Wave(dir_ / "audio" / "unused.wav");
        // One level down, so it is listed only when Recurse is on.
        Wave(dir_ / "audio" / "sub" / "deeper.wav");
        // Not a wave, so it must never turn up among the rows.
        std::ofstream(dir_ / "audio" / "notes.txt") << "x";
        // The project lies in a subfolder of the drive, so the search has to go down to find it.
        // Without it used.wav would be listed as well.
        Write(dir_ / "d" / "songs" / "song.wrk", WorkFileNaming({"*" + (dir_ / "audio" / "USED.WAV").string()}));
        platform::SetSoundOutput(&sound_);
        platform::ui::ConnectMciNotices(true);
        // The Tools menu is the project window's.
        ASSERT_NE(New(), nullptr);
        Pump();
    }
    void TearDown() override {
        // The notices are cut off before the output goes, and the output is unset because sound_
        // is destroyed with the fixture.
        platform::ui::ConnectMciNotices(false);
        platform::SetSoundOutput(nullptr);
        media_dialogs::SetDrivesForTesting({});
        media_dialogs::SetSkippedCacheFolderForTesting(u"");
        CFileRef::FreeAll();
        ProgramDialogsTest::TearDown();
    }
    static std::u16string W(const fs::path& p) { return platform::text::fromUtf8(p.string()); }
    static void Wave(const fs::path& p) {
        // 4410 samples at 44100 a second make a tenth of a second of mono sound.
        file_ref_test::WriteWave(W(p), file_ref_test::PcmFormat(1, 44100, 16), 4410, [](std::int64_t i) {
            return static_cast<std::int32_t>(i % 100);
        });
    }
    static void Write(const fs::path& p, const std::vector<char>& bytes) {
        // Makes folders that SetUp did not, such as songs on drive d.
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Opens the dialog from the Tools menu, types the folder, confirms the search and runs the
    // further steps; `found` gets the list's rows once the search is done.
    void CleanFrom(const fs::path& folder, std::vector<std::u16string>* found, std::vector<vexil_test::ModalStep> during,
                   std::vector<vexil_test::ModalStep> after) {
        std::vector<vexil_test::ModalStep> steps{[] { return CdDialog() != nullptr; }, CdTypeFolder(W(folder)),
                                                 CdClick(CleanDlg::kSearch), CdBox(QMessageBox::Ok)};
        // The steps in `during` answer what the search itself brings up, so they come before the
        // rows are read; those in `after` work on the finished list.
        steps.insert(steps.end(), during.begin(), during.end());
        steps.push_back([found] {
            // A box still open here is one the test did not plan for. It is reported by its text
            // and closed, so that the run can go on.
            if (auto* box = vexil_test::visibleTopLevel<QMessageBox>()) {
                ADD_FAILURE() << "unexpected box: " << box->text().toStdString();
                box->close();
                return false;
            }
            // The dialog is active again only when nothing is open over it, so the rows are not
            // read too early.
            if (!CdDialog() || GetActiveWindow() != CdDialog()) return false;
            *found = CdRows(CdItem(CleanDlg::kFiles));
            return true;
        });
        steps.insert(steps.end(), after.begin(), after.end());
        RunFromMenu(u"T&ools", Qt::Key_A, steps);
    }

    file_ref_test::ScopedFakeAudioLayer layer_;
    CdSoundOutput sound_;
    vexil_test::FakeTransportShell transport_;
};

TEST_F(CleanAudioDiskDlgTest, OnlyTheWaveNoProjectUsesIsListedAndABrokenProjectIsReported) {
    std::ofstream(dir_ / "d" / "empty.qzp").flush();                          // zero length: skipped
    Write(dir_ / "c" / "broken.qzp", std::vector<char>{'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'o'});  // damaged
    std::vector<std::u16string> found, bad;
    std::u16string count;
    bool playEnabled = false;
    CleanFrom(dir_ / "audio", &found,
              {[&] {
                   // The list is looked up in the active window by the bad-files dialog's own id,
                   // and the step waits until that window is up.
                   const HWND active = GetActiveWindow();
                   const HWND list = active ? GetDlgItem(active, CBadFilesDlg::kList) : nullptr;
                   if (!list) return false;
                   bad = CdRows(list);
                   return CdPress(GetDlgItem(active, IDOK));
               }},
              {[&] {
                   count = platform::ui::windowText(CdItem(CleanDlg::kStatus));
                   playEnabled = IsWindowEnabled(CdItem(CleanDlg::kPlay)) != FALSE;
                   return CdPress(CdItem(IDOK));
               }});
    // used.wav is named by song.wrk, deeper.wav lies in a subfolder and notes.txt is no wave,
    // which leaves one row.
    EXPECT_EQ(found, std::vector<std::u16string>{W(dir_ / "audio" / "unused.wav")});
    // empty.qzp is missing from the report: a file of zero length is not counted as damaged.
    EXPECT_EQ(bad, std::vector<std::u16string>{W(dir_ / "c" / "broken.qzp")});
    CString expected;
    expected.Format(resources::loadString(CleanDlg::kCountText).c_str(), 1);
    EXPECT_EQ(count, expected.str());
    EXPECT_TRUE(playEnabled);
}

TEST_F(CleanAudioDiskDlgTest, AProjectFileThatCannotBeOpenedStopsTheSearch) {
    // A link without a target appears in the folder but cannot be opened, whatever rights the test
    // runs with.
    fs::create_symlink(dir_ / "gone.qzp", dir_ / "d" / "lost.qzp");  // names nothing
    // The filler entry makes sure that an empty result means the list was read and had no rows.
    std::vector<std::u16string> found{u"not read"};
    std::u16string message;
    CleanFrom(dir_ / "audio", &found, {CdBox(QMessageBox::Ok, &message)}, {CdClick(IDOK)});
    EXPECT_TRUE(found.empty());
    // The message ends with the path of the link on the drive, not with its missing target.
    EXPECT_EQ(message, resources::loadString(CleanDlg::kCannotOpen) + u" " + W(dir_ / "d" / "lost.qzp"));
}

TEST_F(CleanAudioDiskDlgTest, RecurseIsStoredAtEachClickAndTakesSubfolders) {
    std::vector<std::u16string> found;
    std::vector<std::uint32_t> stored;
    auto readRecurse = [&] {
        CAppRegKey key(u"CleanAudioFolder", 0, kRegRootCurrentUser, FALSE);
        // A missing value reads as 7 and a key that cannot be opened as 9, so neither can pass for
        // the 0 or 1 a click stores.
        stored.push_back(key.IsOpen() ? key.GetDWord(u"Recurse", 7) : 9);
        return true;
    };
    // The first search runs without subfolders. Three clicks then store 1, 0 and 1, so Recurse is
    // on for the second search, whose rows replace the first ones in found.
    CleanFrom(dir_ / "audio", &found, {},
              {CdClick(CleanDlg::kRecurse), readRecurse, CdClick(CleanDlg::kRecurse), readRecurse, CdClick(CleanDlg::kRecurse),
               readRecurse, CdClick(CleanDlg::kSearch), CdBox(QMessageBox::Ok),
               [&] {
                   if (!CdDialog() || vexil_test::visibleTopLevel<QMessageBox>()) return false;
                   found = CdRows(CdItem(CleanDlg::kFiles));
                   return CdPress(CdItem(IDOK));
               }});
    EXPECT_EQ(stored, (std::vector<std::uint32_t>{1, 0, 1}));
    EXPECT_EQ(found, (std::vector<std::u16string>{W(dir_ / "audio" / "sub" / "deeper.wav"),
                                                  W(dir_ / "audio" / "unused.wav")}));
}

TEST_F(CleanAudioDiskDlgTest, PreviewPlaysStopsAndEndsWithTheDialog) {
    std::vector<std::u16string> found;
    std::u16string playing, stopped;
    bool searchWhilePlaying = true;
    int playsBeforeClose = 0;
    CleanFrom(dir_ / "audio", &found, {},
              {CdClick(CleanDlg::kPlay),
               [&] {
                   playing = platform::ui::windowText(CdItem(CleanDlg::kPlay));
                   searchWhilePlaying = IsWindowEnabled(CdItem(CleanDlg::kSearch)) != FALSE;
                   return true;
               },
               CdClick(CleanDlg::kPlay),
               [&] {
                   stopped = platform::ui::windowText(CdItem(CleanDlg::kPlay));
                   // Holds the run until the caption is back to the play text, so the next click
                   // starts a sound again instead of stopping one.
                   return stopped == resources::loadString(CleanDlg::kPlayCaption);
               },
               CdClick(CleanDlg::kPlay),
               [&] {
                   // The counters are read under the lock that Play and Stop take.
                   std::lock_guard<std::mutex> guard(sound_.lock);
                   playsBeforeClose = sound_.plays;
                   return true;
               },
               [] {
                   // Escape closes the dialog while the sound plays.
                   vexil_test::typeKey(CdDialog(), Qt::Key_Escape);
                   return true;
               }});
    Pump();
    EXPECT_EQ(playing, resources::loadString(CleanDlg::kStopCaption));
    EXPECT_FALSE(searchWhilePlaying);
    // The first and third clicks play; the second one stops.
    EXPECT_EQ(playsBeforeClose, 2);
    std::lock_guard<std::mutex> guard(sound_.lock);
    EXPECT_EQ(sound_.stops, 2) << "stopped by the button, then by the closing dialog";
}

TEST_F(CleanAudioDiskDlgTest, DeleteRemovesWhatItCanAndKeepsTheRowOfAFileItCannot) {
    Wave(dir_ / "audio" / "also.wav");
    std::vector<std::u16string> found, after;
    std::u16string failure;
    bool deleteEnabled = false;
    CleanFrom(dir_ / "audio", &found, {},
              {[&] {
                   // Select both rows; the second file is gone before the delete.
                   SendMessageW(CdItem(CleanDlg::kFiles), LB_SETSEL, TRUE, -1);
                   // Taken away behind the dialog's back, so its row is still selected but
                   // deleting it must fail. The first box then confirms the delete and the second
                   // names this file.
                   fs::remove(dir_ / "audio" / "unused.wav");
                   return true;
               },
               CdClick(CleanDlg::kDelete), CdBox(QMessageBox::Ok), CdBox(QMessageBox::Ok, &failure),
               [&] {
                   if (vexil_test::visibleTopLevel<QMessageBox>()) return false;
                   after = CdRows(CdItem(CleanDlg::kFiles));
                   deleteEnabled = IsWindowEnabled(CdItem(CleanDlg::kDelete)) != FALSE;
                   return CdPress(CdItem(IDOK));
               }});
    ASSERT_EQ(found, (std::vector<std::u16string>{W(dir_ / "audio" / "also.wav"), W(dir_ / "audio" / "unused.wav")}));
    EXPECT_FALSE(fs::exists(dir_ / "audio" / "also.wav"));
    // Never listed, so selecting all rows did not touch it.
    EXPECT_TRUE(fs::exists(dir_ / "audio" / "used.wav"));
    // also.wav lost its row with its file; the row of the failed delete stays, and Delete stays
    // enabled for it.
    EXPECT_EQ(after, std::vector<std::u16string>{W(dir_ / "audio" / "unused.wav")});
    CString expected;
    expected.Format(resources::loadString(CleanDlg::kCannotDelete).c_str(), W(dir_ / "audio" / "unused.wav").c_str());
    EXPECT_EQ(failure, expected.str());
    EXPECT_TRUE(deleteEnabled);
}

}  // namespace
