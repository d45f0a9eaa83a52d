// The project files dialog as the shell shows it for a project: one row per audio file with its
// folder, size in kilobytes (rounded up, counted in 64 bits) and place (global folder, project
// folder, elsewhere, missing, unknown), the total, sorting by column clicks, the smallest size
// and the window rectangle remembered for the run.
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "ui/dialogs/files/project_files_dlg.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/project_stats.h"
#include "ui/shell/quorvane_doc.h"

namespace {

namespace fs = std::filesystem;
using dialog_input::FindEditDialog;
using vexil_test::ModalStep;

constexpr int kPfList = 2122;

class ListedAudioFiles final : public IProjectAudioFiles {
public:
    ListedAudioFiles() { SetProjectAudioFiles(this); }
    ~ListedAudioFiles() { SetProjectAudioFiles(nullptr); }
    std::u16string GetAudioFolder(CSeq*) override { return project; }
    std::vector<std::u16string> CollectAudioFilePaths(CSeq*) override { return paths; }
    std::u16string GetGlobalAudioFolder() override { return global; }
    std::u16string MakeUniqueName(CSeq*, const std::u16string&, const std::u16string&) override { return {}; }
    std::u16string global, project;
    std::vector<std::u16string> paths;
};

using Rows = std::vector<std::vector<std::u16string>>;

Rows PfRows(HWND dialog) {
    Rows out;
    const HWND list = GetDlgItem(dialog, kPfList);
    for (LRESULT i = 0, n = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); i < n; ++i) {
        std::vector<std::u16string> row;
        for (int column = 0; column < 4; ++column) {
            WCHAR buffer[300] = {};
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = buffer;
            item.cchTextMax = 300;
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            row.emplace_back(buffer);
        }
        out.push_back(row);
    }
    return out;
}

ModalStep PfStep(std::function<void(HWND)> act) {
    return [act] {
        const HWND dialog = FindEditDialog(kPfList);
        if (!dialog) return false;
        act(dialog);
        return true;
    };
}
// A press on a column's header.
void ClickHeader(HWND dialog, int column) {
    const HWND list = GetDlgItem(dialog, kPfList);
    int x = 2;
    for (int c = 0; c < column; ++c) x += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
    QTest::mouseClick(platform::ui::qt::widgetOf(list), Qt::LeftButton, Qt::NoModifier, QPoint(x + 2, 3));
}
std::vector<std::u16string> Column(const Rows& rows, int column) {
    std::vector<std::u16string> out;
    for (const auto& row : rows) out.push_back(row[static_cast<std::size_t>(column)]);
    return out;
}

std::u16string PfRes(UINT id) { return LoadResString(id); }
std::u16string Kb(const char* number) {
    CString text;
    text.Format(LoadResString(17499), platform::text::fromUtf8(number).c_str());
    return text.str();
}

class ProjectFilesDlgTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    void SetUp() override {
        ProgramDialogsTest::SetUp();
        if (HasFatalFailure()) return;
        CProjectFilesDlg::ForgetRememberedLayout();
        global_ = dir_ / "global";
        project_ = dir_ / "song" / "Audio";
        other_ = dir_ / "other";
        for (const fs::path& p : {global_, project_, other_}) fs::create_directories(p);
        files_.global = Wide(global_);
        files_.project = Wide(project_);
        doc_ = New();
        ASSERT_NE(doc_, nullptr);
    }
    fs::path Sized(const fs::path& path, std::uintmax_t bytes) {
        std::ofstream(path, std::ios::binary).put('x');
        fs::resize_file(path, bytes);
        return path;
    }
    void Show(std::vector<ModalStep> steps) {
        steps.push_back(PfStep([](HWND d) { dialog_input::ClickEditDialogButton(d, IDOK); }));
        vexil_test::whenModal(std::move(steps));
        ShowProjectFilesDlg(doc_);
        Pump();
    }

    ListedAudioFiles files_;
    fs::path global_, project_, other_;
    CQuorvaneMFCDoc* doc_ = nullptr;
};

TEST_F(ProjectFilesDlgTest, RowsShowTheirPlaceAndSizeAndTheTotalCountsFoundFilesIn64Bits) {
    // A name too long to query lies in the global folder and cannot be queried: unknown.
    const std::string tooLong(260, 'n');
    files_.paths = {Wide(Sized(global_ / "one.wav", 1)),
                    Wide(Sized(project_ / "kilo.wav", 1024)),
                    Wide(Sized(other_ / "big.wav", 4294967295ull)),
                    Wide(global_ / "gone.wav"),
                    Wide(global_ / (tooLong + ".wav"))};
    Rows rows;
    std::u16string total, path, globalShown, projectShown;
    Show({PfStep([&](HWND d) {
        rows = PfRows(d);
        total = dialog_input::ShownText(d, 2123);
        path = platform::ui::windowText(GetDlgItem(d, 1020));
        globalShown = platform::ui::windowText(GetDlgItem(d, 2121));
        projectShown = platform::ui::windowText(GetDlgItem(d, 1019));
    })});
    ASSERT_EQ(rows.size(), 5u);
    const Rows expected{
        {u"one.wav", Wide(global_), Kb("1"), PfRes(17501)},
        {u"kilo.wav", Wide(project_), Kb("1"), PfRes(17502)},
        {u"big.wav", Wide(other_), Kb("4194304"), PfRes(17503)},
        {u"gone.wav", Wide(global_), u"", PfRes(17510)},
        {platform::text::fromUtf8(tooLong + ".wav"), Wide(global_), u"", PfRes(17505)},
    };
    EXPECT_EQ(rows, expected);
    CString expectedTotal;
    expectedTotal.Format(LoadResString(17500), static_cast<double>(1 + 1024 + 4294967295ull) / 1048576.0);
    EXPECT_EQ(total, expectedTotal.str()) << "the missing and unknown files add nothing";
    EXPECT_EQ(path, doc_->GetTitle().str() + u" " + PfRes(17507)) << "a project never saved shows its title";
    EXPECT_EQ(globalShown, Wide(global_));
    EXPECT_EQ(projectShown, Wide(project_));
}

TEST_F(ProjectFilesDlgTest, AProjectUsingTheGlobalFolderHasNoRowInItsOwnFolder) {
    files_.project = Wide(global_);
    files_.paths = {Wide(Sized(global_ / "a.wav", 10)), Wide(Sized(other_ / "b.wav", 10))};
    Rows rows;
    Show({PfStep([&](HWND d) { rows = PfRows(d); })});
    EXPECT_EQ(Column(rows, 3), (std::vector<std::u16string>{PfRes(17501), PfRes(17503)}));
}

TEST_F(ProjectFilesDlgTest, ColumnClicksSortAscendingThenDescending) {
    files_.paths = {Wide(Sized(other_ / "b.wav", 5000)), Wide(Sized(global_ / "C.wav", 10)),
                    Wide(Sized(project_ / "a.wav", 2048)), Wide(global_ / "d.wav")};
    std::vector<std::vector<std::u16string>> names;
    auto keep = [&](HWND d) { names.push_back(Column(PfRows(d), 0)); };
    Show({PfStep([&](HWND d) { ClickHeader(d, 0); }), PfStep(keep), PfStep([&](HWND d) { ClickHeader(d, 0); }),
          PfStep(keep), PfStep([&](HWND d) { ClickHeader(d, 2); }), PfStep(keep),
          PfStep([&](HWND d) { ClickHeader(d, 3); }), PfStep(keep)});
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], (std::vector<std::u16string>{u"a.wav", u"b.wav", u"C.wav", u"d.wav"})) << "case ignored";
    EXPECT_EQ(names[1], (std::vector<std::u16string>{u"d.wav", u"C.wav", u"b.wav", u"a.wav"}));
    // The direction alternates across columns: sizes ascending (the missing file has none, and
    // 5000 bytes sort above 2048 as numbers), then places descending: missing, elsewhere,
    // project, global.
    EXPECT_EQ(names[2], (std::vector<std::u16string>{u"d.wav", u"C.wav", u"a.wav", u"b.wav"}));
    EXPECT_EQ(names[3], (std::vector<std::u16string>{u"d.wav", u"b.wav", u"a.wav", u"C.wav"}));
}

TEST_F(ProjectFilesDlgTest, TheSmallestSizeAndTheRectangleRememberedForTheRun) {
    files_.paths = {Wide(Sized(global_ / "a.wav", 1))};
    MINMAXINFO limits{};
    RECT moved{}, reopened{};
    std::vector<int> widths, widthsAgain;
    auto columnWidths = [](HWND d) {
        std::vector<int> out;
        for (int c = 0; c < 4; ++c)
            out.push_back(static_cast<int>(SendDlgItemMessageW(d, kPfList, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0)));
        return out;
    };
    Show({PfStep([&](HWND d) {
        SendMessageW(d, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        SetWindowPos(d, nullptr, 40, 50, 700, 500, SWP_NOZORDER);
        GetWindowRect(d, &moved);
        widths = columnWidths(d);
    })});
    Show({PfStep([&](HWND d) {
        GetWindowRect(d, &reopened);
        widthsAgain = columnWidths(d);
    })});
    const DisplayFonts& fonts = GetDisplayFonts();
    const int line = std::max(8, fonts.lineHeight);
    const int average = fonts.avgCharWidth > 0 ? fonts.avgCharWidth : line / 2;
    EXPECT_EQ(limits.ptMinTrackSize.x, 55 * average);
    EXPECT_EQ(limits.ptMinTrackSize.y, 18 * line);
    EXPECT_EQ(reopened.left, moved.left);
    EXPECT_EQ(reopened.top, moved.top);
    EXPECT_EQ(reopened.right - reopened.left, 700);
    EXPECT_EQ(reopened.bottom - reopened.top, 500);
    EXPECT_EQ(widthsAgain, widths);
    EXPECT_GT(widths[0], widths[2]) << "name and folder take three times the size and place";
}

}  // namespace
