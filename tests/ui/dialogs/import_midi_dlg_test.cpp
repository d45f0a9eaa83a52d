// The Import MIDI dialog: what it shows of the file whose name is typed, a pattern file
// disabling the preview after a change of the type list, and where its extra controls go.
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "tests/ui/dialogs/file_dialogs_window.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "tests/ui/dialogs/edit_menu_window.h"
#include "ui/dialogs/files/import_midi_dlg.h"
#include "ui/dialogs/shell_dialogs.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/shell/shell_state.h"

namespace {

namespace fs = std::filesystem;
using namespace file_dialogs_test;

void WriteBytes(const fs::path& file, const std::vector<unsigned char>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A header chunk only: format, track count and division 96.
std::vector<unsigned char> Header(int format, int tracks) {
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<unsigned char>(format), 0,
            static_cast<unsigned char>(tracks), 0, 96};
}

class ImportMidiDlgTest : public program_dialogs_test::ProgramDialogsTest {};

TEST_F(ImportMidiDlgTest, TheDialogShowsTheTypedFilesInformationAndAPatternFileDisablesThePreview) {
    const fs::path midi = dir_ / "ten.mid", pattern = dir_ / "beat.qzn", text = dir_ / "notes.mid";
    WriteBytes(midi, Header(1, 10));
    WriteBytes(pattern, {1, 2, 3, 4});
    WriteBytes(text, {'h', 'e', 'l', 'l', 'o'});
    auto item = [](int id) { return FdExtra() ? GetDlgItem(FdExtra(), id) : nullptr; };
    std::u16string midiFormat, midiTracks, textFormat, textTracks, patternFormat;
    bool loopShown = true, enabledBefore = false, enabledAfter = true;
    std::vector<vexil_test::ModalStep> steps{
        FdTypeName(QString::fromStdU16String(Wide(midi)), false),
        FdWhen([&] { return item(CImportMidiDlg::kTrackCount) && !FdText(item(CImportMidiDlg::kTrackCount)).empty(); },
               [&] {
                   midiFormat = FdText(item(CImportMidiDlg::kFormatText));
                   midiTracks = FdText(item(CImportMidiDlg::kTrackCount));
                   loopShown = IsWindowVisible(item(CImportMidiDlg::kLoopText));
                   enabledBefore = IsWindowEnabled(item(CImportMidiDlg::kPreview));
               }),
        FdTypeName(QString::fromStdU16String(Wide(text)), false),
        FdWhen([&] { return FdText(item(CImportMidiDlg::kTrackCount)).empty(); },
               [&] {
                   textFormat = FdText(item(CImportMidiDlg::kFormatText));
                   textTracks = FdText(item(CImportMidiDlg::kTrackCount));
               }),
        FdTypeName(QString::fromStdU16String(Wide(pattern)), false)};
    FdChooseRow(steps, [] { return FdOuter() ? GetDlgItem(FdOuter(), cmb1) : nullptr; }, 1);
    steps.push_back(FdWhen([&] { return !IsWindowEnabled(item(CImportMidiDlg::kPreview)); }, [&] {
        enabledAfter = IsWindowEnabled(item(CImportMidiDlg::kPreview));
        patternFormat = FdText(item(CImportMidiDlg::kFormatText));
    }));
    steps.push_back(FdClick(IDCANCEL));
    vexil_test::whenModal(steps);
    CImportMidiDlg dialog(nullptr, nullptr, nullptr);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(midiFormat, u"MIDI file, format 1");
    EXPECT_EQ(midiTracks, u"9") << "the conductor track is not counted";
    EXPECT_FALSE(loopShown) << "a ten-track file carries no loop information";
    EXPECT_TRUE(enabledBefore);
    EXPECT_EQ(textFormat, std::u16string(LoadResString(CImportMidiDlg::kNotMidi)));
    EXPECT_TRUE(textTracks.empty());
    EXPECT_FALSE(enabledAfter);
    EXPECT_EQ(patternFormat, std::u16string(LoadResString(CImportMidiDlg::kNotMidiPattern)));
    EXPECT_EQ(dialog.GetFileKind(), 2);
}

// The extra controls at the start and after the dialog grew: the labels line up with the
// file-name label (the fields keep their places beside them), the buttons with OK, and the
// extra controls' window spans the dialog.
TEST_F(ImportMidiDlgTest, TheLabelsFollowTheFileNameLabelAndTheButtonsTheOkButtonAtEverySize) {
    struct Places {
        int labelLeft = 0, firstLabel = 0, secondLabel = 0, formatGap = 0, okLeft = 0, previewLeft = 0, helpLeft = 0,
            extraWidth = 0, clientWidth = 0;
    };
    auto measure = [](Places* p) {
        const HWND outer = FdOuter(), extra = FdExtra();
        std::vector<int> labels;
        for (HWND child = GetWindow(extra, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (GetDlgCtrlID(child) == -1) labels.push_back(FdScreenRect(child).left);
        ASSERT_EQ(labels.size(), 2u);
        p->labelLeft = FdScreenRect(GetDlgItem(outer, stc3)).left;
        p->firstLabel = labels[0];
        p->secondLabel = labels[1];
        p->formatGap = FdScreenRect(GetDlgItem(extra, CImportMidiDlg::kFormatText)).left - labels[0];
        p->okLeft = FdScreenRect(GetDlgItem(outer, IDOK)).left;
        p->previewLeft = FdScreenRect(GetDlgItem(extra, CImportMidiDlg::kPreview)).left;
        p->helpLeft = FdScreenRect(GetDlgItem(extra, CImportMidiDlg::kHelp)).left;
        p->extraWidth = FdScreenRect(extra).right - FdScreenRect(extra).left;
        RECT client{};
        GetClientRect(outer, &client);
        p->clientWidth = client.right - client.left;
    };
    Places before, after;
    int okMoved = 0;
    vexil_test::whenModal({FdWhen([] { return FdExtra() && GetDlgItem(FdExtra(), CImportMidiDlg::kPreview); },
                                  [&] {
                                      measure(&before);
                                      const RECT r = FdScreenRect(FdOuter());
                                      SetWindowPos(FdOuter(), nullptr, 0, 0, r.right - r.left + 160, r.bottom - r.top + 40,
                                                   SWP_NOMOVE | SWP_NOZORDER);
                                  }),
                           // The extra controls follow the resize in a turn of their own.
                           FdWhen([&] {
                                      Places now;
                                      measure(&now);
                                      okMoved = now.okLeft - before.okLeft;
                                      return okMoved != 0 && now.previewLeft == now.okLeft;
                                  },
                                  [&] { measure(&after); }),
                           FdClick(IDCANCEL)});
    CImportMidiDlg dialog(nullptr, nullptr, nullptr);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_NE(okMoved, 0) << "OK moves with the dialog's right edge";
    for (const Places* p : {&before, &after}) {
        EXPECT_EQ(p->firstLabel, p->labelLeft);
        EXPECT_EQ(p->secondLabel, p->labelLeft);
        EXPECT_GT(p->formatGap, 0) << "the format text stays right of its label";
        EXPECT_EQ(p->previewLeft, p->okLeft);
        EXPECT_EQ(p->helpLeft, p->okLeft);
        EXPECT_EQ(p->extraWidth, p->clientWidth);
    }
    EXPECT_EQ(after.formatGap, before.formatGap);
}

}  // namespace

// File > Import > MIDI from the project's main window: the file typed into the import dialog is
// pasted at the now time on the current track as one undo step, undone and redone by key.
namespace import_menu_test {

using namespace file_dialogs_test;

class ImportMidiMenuTest : public edit_menu_test::EditMenuWindowTest {
protected:
    // New, New from Template, Open, Close, a separator, Save, Save As, Copy Project Audio,
    // Import, Export, a separator, Recent File, a separator, Exit.
    static constexpr int kFileItems = 15;

    void SetUp() override {
        EditMenuWindowTest::SetUp();
        if (HasFatalFailure()) return;
        shell::SetShellDialogs(&dialogs_);
        ASSERT_NO_FATAL_FAILURE(AddTrack(102));
        dir_ = fs::path(std::getenv("VEXIL_HOME")) / "import";
        fs::create_directories(dir_);
    }
    void TearDown() override {
        shell::SetShellDialogs(nullptr);
        // The imported file's project stays in the clipboard record; its tracks lean on this
        // fixture's services, so it goes before they do.
        ClearClipboardSeq();
        EditMenuWindowTest::TearDown();
    }
    // File (a click on the menu bar) > Import > MIDI by their mnemonics; `steps` answer the dialog.
    void ImportFromMenu(std::vector<vexil_test::ModalStep> steps) {
        std::vector<vexil_test::ModalStep> all{[] {
            QMenu* m = PopupWithItems(kFileItems);
            if (!m) return false;
            QTest::keyClick(m, Qt::Key_I);
            return true;
        }, [] {
            QMenu* m = PopupWithItems(1);
            if (!m) return false;
            QTest::keyClick(m, Qt::Key_M);
            return true;
        }};
        all.insert(all.end(), steps.begin(), steps.end());
        vexil_test::whenModal(std::move(all));
        vexil_test::clickMenuBarItem(frame_->GetMenuBar(), 0);
        Turn();
        Turn();
    }
    static std::vector<std::int32_t> StreamStarts(CTrack* track) {
        std::vector<std::int32_t> starts;
        for (std::int32_t i = 0; track && i < track->GetStreamCount(); ++i)
            starts.push_back(static_cast<std::int32_t>(track->GetStreamAt(i)->GetAbsStart().GetTicks64() >> 16));
        return starts;
    }

    CProgramShellDialogs dialogs_;
    fs::path dir_;
};

// Format 0, division 960: a note on key 60 at tick 0 and its release at 96.
std::vector<unsigned char> OneNoteFile() {
    std::vector<unsigned char> bytes = Header(0, 1);
    bytes[12] = 0x03;
    bytes[13] = 0xC0;
    const std::vector<unsigned char> track{0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    const unsigned char chunk[8] = {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<unsigned char>(track.size())};
    bytes.insert(bytes.end(), chunk, chunk + 8);
    bytes.insert(bytes.end(), track.begin(), track.end());
    return bytes;
}

TEST_F(ImportMidiMenuTest, TheChosenFileIsPastedAtTheNowTimeOnTheCurrentTrackAsOneUndoStep) {
    const fs::path file = dir_ / "one note.mid";
    WriteBytes(file, OneNoteFile());
    doc_->SetCurrentTrack(102, FALSE);
    ASSERT_EQ(doc_->GetSeq()->SetNowWholeTicks(1920), S_OK);
    const std::vector<std::int32_t> before101 = StreamStarts(Track(101)), before102 = StreamStarts(Track(102));
    const std::int32_t history = doc_->GetUndoHistory()->GetCount();
    ImportFromMenu({FdTypeName(QString::fromStdU16String(Wide(file)), true)});
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), history + 1);
    EXPECT_EQ(StreamStarts(Track(101)), before101) << "only the current track takes the file";
    std::vector<std::int32_t> after = before102;
    after.push_back(1920);
    ASSERT_EQ(StreamStarts(Track(102)), after);
    CStream* clip = Track(102)->GetStreamAt(Track(102)->GetStreamCount() - 1);
    ASSERT_EQ(clip->GetEventCount(), 1);
    std::int32_t tick = -1;
    CEvent* note = clip->GetEventAndTick(0, &tick);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->GetKind(), CEvent::NOTE);
    EXPECT_EQ(note->GetKey(), 60);
    UndoByKey();
    EXPECT_EQ(StreamStarts(Track(102)), before102);
    RedoByKey();
    EXPECT_EQ(StreamStarts(Track(102)), after);
}

}  // namespace import_menu_test
