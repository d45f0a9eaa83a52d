// The clip properties dialog reached the way a user reaches it: a double-click on a clip in the
// real track view (with the double-click set to open clip properties) runs the document's clip
// properties command, the sheet is answered with real keys and clicks, and the change is undone
// and redone with Ctrl+Z and Ctrl+Y, checked on the clip and on the pane's pixels.

#include "tests/ui/views/clips/clips_input_fixture.h"
#include "tests/ui/views/clips/clips_view_fixture.h"

#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/property_sheet.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/clip_doc_commands.h"
#include "ui/commands/doc_commands.h"
#include "model/undo/undo_history.h"
#include "ui/views/clips/clip_props_dlg.h"

namespace clips_input_test {
namespace {

using Page = CClipPropPageInTrack;

// The fixture owns the dialog service and lends its address to the command layer for the length of
// one test.
class ClipPropsOpenTest : public ClipsInputTest {
protected:
    void SetUp() override {
        // These three are set before the base SetUp runs, so whatever it builds already finds them
        // in place.
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        commands::SetClipPropertiesDialog(&service_);
        // The page index is a global, so a value left by an earlier test in the same process would
        // carry over without this reset.
        g_nClipPropPage = 0;
        ClipsInputTest::SetUp();
    }
    void TearDown() override {
        // The base is torn down while the hooks still stand. They are cleared afterwards, before
        // service_ dies with the fixture, so no dangling pointer stays registered.
        ClipsInputTest::TearDown();
        commands::SetClipPropertiesDialog(nullptr);
        SetDocCommandRowsInstaller(nullptr);
    }
    void SetViewers(std::int32_t audio, std::int32_t midi) {
        ClipsPaneOptions o;
        // The current options are read first, so that only the two viewer fields change when the
        // whole struct is written back.
        pane_->GetDisplayOptions(&o);
        o.audioViewer = audio;
        o.midiViewer = midi;
        pane_->SetDisplayOptions(o);
    }
    // The painted pixels along the middle line of the clip's rectangle.
    std::vector<COLORREF> ClipLine(int row, CStream* s) {
        // Painting and pumping come first so that the pixels read below show the clip's present
        // state and not an earlier one.
        Paint();
        Pump();
        const RECT r = ClipRect(row, s);
        std::vector<COLORREF> line;
        // Two pixels are left out at each end: a rectangle from 10 to 20 gives x from 12 to 17,
        // six pixels. A rectangle four pixels wide or less gives an empty line.
        for (int x = r.left + 2; x < r.right - 2; ++x)
            line.push_back(Pixel(x, (r.top + r.bottom) / 2));
        return line;
    }
    static bool Muted(CStream* s) { return s->GetClipPtr()->TestFlags(CClip::kMuted) != 0; }
    std::int32_t Entries() { return doc_->GetUndoHistory()->GetCount(); }

    CClipPropertiesDialogService service_;
};

TEST_F(ClipPropsOpenTest, ADoubleClickOpensTheDialogAndItsChangeIsUndoneAndRedone) {
    CStream* clip = Clip(101, 2, 4);
    clip->SetName(u"Before");
    SetViewers(0, 6);
    // The reference line and the undo count are taken after the name and viewers are set, so later
    // differences come from the dialog alone.
    const std::vector<COLORREF> plain = ClipLine(0, clip);
    const std::int32_t before = Entries();

    bool sheetSeen = false;
    std::u16string shownName;
    // The steps are registered before the double-click because the modal sheet holds that call
    // until it closes. The captured locals stay alive, as the click happens in this same scope.
    vexil_test::whenModal({[&] {
                               const HWND sheet = dialog_input::FindEditDialog(AFX_IDC_TAB_CONTROL);
                               if (!sheet)
                                   return false;
                               sheetSeen = true;
                               return true;
                           },
                           [&] {
                               const HWND page = dialog_input::FindPageWith(Page::kName);
                               // The name is read before typing replaces it, and is compared only
                               // after the sheet has closed.
                               shownName = dialog_input::ShownText(page, Page::kName);
                               dialog_input::TypeIntoEditDialog(page, Page::kName, "After");
                               // The clip starts unmuted, so one click on the box turns the mute
                               // on.
                               dialog_input::ClickEditDialogButton(page, Page::kMute);
                               return true;
                           },
                           [] {
                               // OK belongs to the sheet and not to the page, so the sheet is
                               // looked up for this click.
                               dialog_input::ClickEditDialogButton(dialog_input::FindEditDialog(AFX_IDC_TAB_CONTROL),
                                                                   IDOK);
                               return true;
                           }});
    DoubleClick(QPoint(X(3), Y(0)));
    ASSERT_TRUE(sheetSeen) << "the double-click opened the clip properties sheet";
    EXPECT_EQ(shownName, u"Before");
    // Name and mute both change, yet the count may rise by just one, so a single Ctrl+Z has to
    // take back both.
    EXPECT_EQ(Entries(), before + 1) << "one undo step";
    EXPECT_EQ(clip->GetName(), CString(u"After"));
    EXPECT_TRUE(Muted(clip));
    const std::vector<COLORREF> muted = ClipLine(0, clip);
    EXPECT_NE(muted, plain) << "the muted clip paints differently";

    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(clip->GetName(), CString(u"Before"));
    EXPECT_FALSE(Muted(clip));
    // The vectors are compared whole, so a clip painted at another width fails as surely as one in
    // another colour.
    EXPECT_EQ(ClipLine(0, clip), plain);

    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(clip->GetName(), CString(u"After"));
    EXPECT_TRUE(Muted(clip));
    EXPECT_EQ(ClipLine(0, clip), muted);
}

TEST_F(ClipPropsOpenTest, CancelFromTheDoubleClickChangesNothing) {
    CStream* clip = Clip(101, 2, 4);
    clip->SetName(u"Kept");
    SetViewers(0, 6);
    const std::int32_t before = Entries();
    bool sheetSeen = false;
    vexil_test::whenModal({[&] {
                               sheetSeen = dialog_input::FindEditDialog(AFX_IDC_TAB_CONTROL) != nullptr;
                               return sheetSeen;
                           },
                           [] {
                               const HWND page = dialog_input::FindPageWith(Page::kName);
                               // Both fields are really edited before Cancel, so the test covers
                               // discarding changes and not just closing an untouched sheet.
                               dialog_input::TypeIntoEditDialog(page, Page::kName, "Dropped");
                               dialog_input::ClickEditDialogButton(page, Page::kMute);
                               dialog_input::ClickEditDialogButton(dialog_input::FindEditDialog(AFX_IDC_TAB_CONTROL),
                                                                   IDCANCEL);
                               return true;
                           }});
    DoubleClick(QPoint(X(3), Y(0)));
    ASSERT_TRUE(sheetSeen);
    // An equal count means that Cancel leaves not even an empty undo step behind.
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(clip->GetName(), CString(u"Kept"));
    EXPECT_FALSE(Muted(clip));
}

}  // namespace
}  // namespace clips_input_test
