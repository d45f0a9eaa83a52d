// The project files dialog as the shell shows it for a project: one row per audio file with its
// folder, size in kilobytes (rounded up, counted in 64 bits) and place (global folder, project
// folder, elsewhere, missing, unknown) with the place's icon, the total, sorting by column clicks,
// the size grip in the corner, the smallest size and the window rectangle remembered for the run.
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/list_view_images.h"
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

// Checks the list against real files: the fixture creates folders and files of exact sizes on
// disk, and ListedAudioFiles hands their paths to the dialog through a global registration. Show
// queues the steps before it opens the modal dialog and adds a closing OK, so the test goes on
// once the dialog is gone. Steps wrapped by PfStep read or click the controls and leave what they
// find in locals, which the test checks afterwards. A file's place is a state from 0 to 4, which
// is also the index of its icon and the order used when sorting by place.
constexpr int kPfList = 2122;

// Registers itself for its whole lifetime and clears the registration when destroyed, so the
// global pointer never outlives it. A second instance alive at the same time would replace the
// first. The sequence argument is ignored: whichever project asks gets the same folders and paths.
class ListedAudioFiles final : public IProjectAudioFiles {
public:
    ListedAudioFiles() { SetProjectAudioFiles(this); }
    ~ListedAudioFiles() { SetProjectAudioFiles(nullptr); }
    std::u16string GetAudioFolder(CSeq*) override { return project; }
    std::vector<std::u16string> CollectAudioFilePaths(CSeq*) override { return paths; }
    std::u16string GetGlobalAudioFolder() override { return global; }
    std::u16string MakeUniqueName(CSeq*, const std::u16string&, const std::u16string&) override { return {}; }
    // Copying has no place in a dialog that only shows files, so a call fails the test but still
    // returns normally.
    BOOL CopyAudioToFolder(CSeq*, const std::u16string&, const std::u16string&) override {
        ADD_FAILURE() << "the dialog only lists";
        return FALSE;
    }
    // Filled in by a test before the dialog opens; the getters return copies, so later changes
    // don't reach lists already handed out.
    std::u16string global, project;
    std::vector<std::u16string> paths;
};

using Rows = std::vector<std::vector<std::u16string>>;

// Reads back the text the control holds, row by row in displayed order, so the result follows any
// sorting. The buffer takes 299 characters and a terminator; the longest name used here has 264,
// and longer text would be cut without notice.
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

// Finds the dialog by its list control and returns false until it is there, so the action runs
// only on an open dialog. The action is copied into the step, but what it captured by reference
// must live until Show returns.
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
    // The header is clicked through the list's own widget, at the summed widths of the columns
    // before it plus 4 pixels. For column 2 that is width 0 + width 1 + 4. This holds only while
    // the list isn't scrolled sideways.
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
// Builds the expected size text with the program's own format string, so the test doesn't depend
// on its wording. The number is passed as text and appears just as given.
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
        // The dialog remembers its layout for the run, so without this an earlier test's size and
        // columns would carry over into the next one.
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
    // The temporary stream is closed at the end of its statement, which must happen before the
    // resize: resize_file needs an existing file, and a late write could disturb it. Growing the
    // file this way avoids writing its content, which matters for the file of almost 4 GB.
    fs::path Sized(const fs::path& path, std::uintmax_t bytes) {
        std::ofstream(path, std::ios::binary).put('x');
        fs::resize_file(path, bytes);
        return path;
    }
    void Show(std::vector<ModalStep> steps) {
        // The closing OK goes last, after the test's own steps; without it the modal dialog would
        // stay open and the call below would not return.
        steps.push_back(PfStep([](HWND d) { dialog_input::ClickEditDialogButton(d, IDOK); }));
        vexil_test::whenModal(std::move(steps));
        ShowProjectFilesDlg(doc_);
        Pump();
    }

    ListedAudioFiles files_;
    fs::path global_, project_, other_;
    CQuorvaneMFCDoc* doc_ = nullptr;
};

// Sizes sit on the edges of the rounding: 1 byte and 1024 bytes both give 1 KB, and 4294967295
// bytes give 4194304 KB. In 32 bits, adding 1023 to round up would wrap that last size to 1022 and
// show 0.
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
    // The sum is 4294968320 bytes, just over 32 bits, where it would wrap to 1024. The unsigned 64
    // bit literal makes the whole addition 64 bits wide before it is divided into megabytes.
    expectedTotal.Format(LoadResString(17500), static_cast<double>(1 + 1024 + 4294967295ull) / 1048576.0);
    EXPECT_EQ(total, expectedTotal.str()) << "the missing and unknown files add nothing";
    EXPECT_EQ(path, doc_->GetTitle().str() + u" " + PfRes(17507)) << "a project never saved shows its title";
    EXPECT_EQ(globalShown, Wide(global_));
    EXPECT_EQ(projectShown, Wide(project_));
}

// Here a.wav lies in both folders at once, since they are the same; the global folder must win, so
// that place has to be tested before the project's.
TEST_F(ProjectFilesDlgTest, AProjectUsingTheGlobalFolderHasNoRowInItsOwnFolder) {
    files_.project = Wide(global_);
    files_.paths = {Wide(Sized(global_ / "a.wav", 10)), Wide(Sized(other_ / "b.wav", 10))};
    Rows rows;
    Show({PfStep([&](HWND d) { rows = PfRows(d); })});
    EXPECT_EQ(Column(rows, 3), (std::vector<std::u16string>{PfRes(17501), PfRes(17503)}));
}

TEST_F(ProjectFilesDlgTest, ColumnClicksSortAscendingThenDescending) {
    // Chosen so that names, sizes and places each give a different order. The capital C would come
    // first in a plain character comparison, and d.wav is never created, so it has no size.
    files_.paths = {Wide(Sized(other_ / "b.wav", 5000)), Wide(Sized(global_ / "C.wav", 10)),
                    Wide(Sized(project_ / "a.wav", 2048)), Wide(global_ / "d.wav")};
    std::vector<std::vector<std::u16string>> names;
    auto keep = [&](HWND d) { names.push_back(Column(PfRows(d), 0)); };
    // A click and the reading of its result are separate steps. Every click flips the direction,
    // whichever column it hits, so the four clicks sort up, down, up, down; adding one would
    // reverse the expectations after it.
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

// The first showing moves and sizes the dialog and closes it with OK; the second only looks, so
// what it reports can come only from the remembered rectangle.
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
        // Sent with a zeroed structure, so the limits compared later are those the dialog filled
        // in.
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
    // The minimum is given in font units, with fallbacks for missing metrics. With a line height
    // of 16 and an average width of 7, it is 385 by 288 pixels. The 700 by 500 used above has to
    // stay larger than the minimum.
    const int line = std::max(8, fonts.lineHeight);
    const int average = fonts.avgCharWidth > 0 ? fonts.avgCharWidth : line / 2;
    EXPECT_EQ(limits.ptMinTrackSize.x, 55 * average);
    EXPECT_EQ(limits.ptMinTrackSize.y, 18 * line);
    // The position is compared with what the window reported after the move, not with 40 and 50,
    // while the size must be exactly what was asked for.
    EXPECT_EQ(reopened.left, moved.left);
    EXPECT_EQ(reopened.top, moved.top);
    EXPECT_EQ(reopened.right - reopened.left, 700);
    EXPECT_EQ(reopened.bottom - reopened.top, 500);
    EXPECT_EQ(widthsAgain, widths);
    EXPECT_GT(widths[0], widths[2]) << "name and folder take three times the size and place";
}

// The colour that fills the page of each place's icon (bitmap 432), in state order.
const QColor kStateColours[] = {QColor(128, 128, 128), QColor(0, 64, 200), QColor(0, 150, 60), QColor(230, 140, 0),
                                QColor(200, 0, 0)};

// How many pixels of each state's colour the painted list shows in a row's leading cell.
std::vector<int> IconColoursOfRow(HWND list, const QImage& picture, int row) {
    RECT r{};
    // LVM_GETITEMRECT reads the wanted part from the left field before it overwrites the
    // rectangle.
    r.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    std::vector<int> counts(std::size(kStateColours), 0);
    const int quarter = (r.bottom - r.top) / 4;
    for (int y = r.top + quarter; y < r.bottom - quarter; ++y)
        for (int x = 0; x < 28 && x < picture.width(); ++x)
            for (std::size_t k = 0; k < counts.size(); ++k)
                if (picture.pixelColor(x, y) == kStateColours[k]) ++counts[k];
    return counts;
}

TEST_F(ProjectFilesDlgTest, EachRowShowsItsPlacesIconWhichFollowsItWhenSorted) {
    const std::string tooLong(260, 'n');
    // Listed in state order, so that in the unsorted list the row number equals the state number;
    // the loop over the colours below relies on this.
    files_.paths = {Wide(global_ / (tooLong + ".wav")), Wide(Sized(global_ / "one.wav", 1)),
                    Wide(Sized(project_ / "two.wav", 1)), Wide(Sized(other_ / "three.wav", 1)),
                    Wide(global_ / "gone.wav")};
    std::vector<int> images, imagesSorted;
    std::vector<std::vector<int>> colours, coloursSorted;
    auto look = [](HWND d, std::vector<int>& images, std::vector<std::vector<int>>& colours) {
        const HWND list = GetDlgItem(d, kPfList);
        const QImage picture = platform::ui::qt::widgetOf(list)->grab().toImage();
        for (int row = 0; row < 5; ++row) {
            LVITEMW item{};
            item.mask = LVIF_IMAGE;
            item.iItem = row;
            SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
            images.push_back(item.iImage);
            colours.push_back(IconColoursOfRow(list, picture, row));
        }
    };
    // Two clicks on the place column are needed: the first sorts ascending, which is the order the
    // rows already have and would prove nothing; the second reverses them.
    Show({PfStep([&](HWND d) { look(d, images, colours); }), PfStep([](HWND d) { ClickHeader(d, 3); }),
          PfStep([](HWND d) { ClickHeader(d, 3); }), PfStep([&](HWND d) { look(d, imagesSorted, coloursSorted); })});
    // Unknown, global, project, elsewhere, missing: each row the image of its state, painted.
    EXPECT_EQ(images, (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_EQ(colours.size(), 5u);
    for (std::size_t row = 0; row < colours.size(); ++row) {
        SCOPED_TRACE(row);
        for (std::size_t k = 0; k < colours[row].size(); ++k) {
            if (k == row)
                EXPECT_GE(colours[row][k], 12) << "the icon of its own state";
            else
                EXPECT_EQ(colours[row][k], 0) << "no icon of another state";
        }
    }
    // Sorted by place, descending: the icons went with their rows.
    EXPECT_EQ(imagesSorted, (std::vector<int>{4, 3, 2, 1, 0}));
    ASSERT_EQ(coloursSorted.size(), 5u);
    // After the reversal the missing file, state 4, is in row 0 and the unknown one, state 0, in
    // row 4.
    EXPECT_GE(coloursSorted[0][4], 12);
    EXPECT_GE(coloursSorted[4][0], 12);
}

TEST_F(ProjectFilesDlgTest, TheSizeGripIsPaintedInTheCornerAndFollowsItWhenResized) {
    files_.paths = {Wide(Sized(global_ / "a.wav", 1))};
    // Counts, in a client rectangle of the painted dialog, the pixels of the grip's two colours.
    auto gripPixels = [](HWND d, const RECT& r) {
        const QImage picture = platform::ui::qt::widgetOf(d)->grab().toImage();
        POINT origin{0, 0};
        ClientToScreen(d, &origin);
        RECT window{};
        GetWindowRect(d, &window);
        // The picture covers the whole window, while the rectangle is in client coordinates, so
        // each point is shifted by the client area's offset. With the client origin 8 right and 30
        // down, client (0, 0) is picture (8, 30).
        const int dx = origin.x - window.left, dy = origin.y - window.top;
        auto colour = [](int index) {
            // A COLORREF keeps red in the lowest byte and blue in the third, the reverse of the
            // usual hexadecimal notation.
            const COLORREF c = GetSysColor(index);
            return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
        };
        const QColor shadow = colour(COLOR_BTNSHADOW), light = colour(COLOR_BTNHIGHLIGHT);
        std::pair<int, int> counts{0, 0};
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const QColor c = picture.pixelColor(x + dx, y + dy);
                if (c == shadow) ++counts.first;
                if (c == light) ++counts.second;
            }
        return counts;
    };
    // Wider only: the old place lies in the strip below the list, where nothing else is drawn.
    std::pair<int, int> first, oldPlace, newPlace;
    // Kept outside the steps because the first grip rectangle is looked at again after the dialog
    // has been widened.
    RECT grip{}, gripAfter{};
    Show({PfStep([&](HWND d) {
              SetWindowPos(d, nullptr, 0, 0, 600, 420, SWP_NOMOVE | SWP_NOZORDER);
              UpdateWindow(d);
          }),
          PfStep([&](HWND d) {
              RECT client{};
              GetClientRect(d, &client);
              grip = RECT{client.right - GetSystemMetrics(SM_CXHSCROLL), client.bottom - GetSystemMetrics(SM_CYVSCROLL),
                          client.right, client.bottom};
              first = gripPixels(d, grip);
              // 80 pixels wider at the same height: the grip moves right by more than its own
              // width, so the old and new rectangles don't overlap. Leftover ridges in the old one
              // then mean that it was not repainted.
              SetWindowPos(d, nullptr, 0, 0, 680, 420, SWP_NOMOVE | SWP_NOZORDER);
              UpdateWindow(d);
          }),
          PfStep([&](HWND d) {
              RECT client{};
              GetClientRect(d, &client);
              gripAfter = RECT{client.right - GetSystemMetrics(SM_CXHSCROLL),
                               client.bottom - GetSystemMetrics(SM_CYVSCROLL), client.right, client.bottom};
              oldPlace = gripPixels(d, grip);
              newPlace = gripPixels(d, gripAfter);
          })});
    EXPECT_GT(grip.right - grip.left, 0);
    EXPECT_GE(first.first, 6) << "shadow ridges";
    EXPECT_GE(first.second, 3) << "highlight ridges";
    EXPECT_EQ(oldPlace, (std::pair<int, int>{0, 0})) << "the old place is plain face again";
    EXPECT_GE(newPlace.first, 6);
    EXPECT_GE(newPlace.second, 3);
}

}  // namespace
