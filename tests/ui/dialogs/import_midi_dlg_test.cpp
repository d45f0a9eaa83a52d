// The Import MIDI dialog: what it shows of the file whose name is typed, and a pattern file
// disabling the preview after a change of the type list.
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
#include "ui/dialogs/files/import_midi_dlg.h"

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

}  // namespace
