// The folder strip in the track pane: a click on its icon closes and opens the folder, hiding
// and showing the member rows, and its saved record (the folder record before the strip
// base's) brings the open flag back; without the folder record the flag stays and the base
// record is read from where the folder record would have started. Its buttons act on every
// member, its labels count the members, its description box edits the folder's description and
// its menu applies the member commands to the selection, or to the members when no track is
// selected.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/graph/topology_manager.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/effects_bin.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "platform/ui/controls.h"
#include "tests/support/fake_seq_host_objects.h"
#include "tests/support/registry_folder.h"
#include "tests/ui/shell/quiet_startup_log.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/splash_window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/track/tv_track_pane_fixture.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_poly.h"
#include "ui/views/track/tv_track_strip.h"

namespace track_pane_test {
namespace {

class FolderStripTest : public TrackPaneTest {
protected:
    void SetUp() override {
        TrackPaneTest::SetUp();
        folder = MakeFolder({3, 4});
        Rebuild();
        strip = dynamic_cast<CTVFolderTrackStrip*>(StripAt(2));
        ASSERT_NE(strip, nullptr);
    }
    QPoint Icon() {
        const RECT& r = strip->GetIconRect();
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    std::int32_t folder = -1;
    CTVFolderTrackStrip* strip = nullptr;
};

TEST_F(FolderStripTest, IconClicksCloseAndOpenTheFolder) {
    Press(strip, Icon());
    Release(strip, Icon());
    EXPECT_FALSE(strip->IsOpen());
    EXPECT_EQ(HideFlags(3), CStripSizeInfo::kInCollapsedFolder);
    EXPECT_EQ(HideFlags(4), CStripSizeInfo::kInCollapsedFolder);
    EXPECT_FALSE(StripAt(3)->IsWindowVisible());
    CFolderTrack* f = nullptr;
    ASSERT_EQ(Folders()->GetFolder(folder, &f), S_OK);
    EXPECT_EQ(f->GetExpanded(), 0);
    // A press on the icon released elsewhere changes nothing.
    Press(strip, Icon());
    Release(strip, QPoint(150, 9));
    EXPECT_FALSE(strip->IsOpen());
    Press(strip, Icon());
    Release(strip, Icon());
    EXPECT_TRUE(strip->IsOpen());
    EXPECT_EQ(HideFlags(3), 0);
    EXPECT_TRUE(StripAt(3)->IsWindowVisible());
}

// The folder strip's size buttons stand in its header right of the echo button; a click on the
// maximise button makes the folder's row as tall as the pane, a second click gives it its size
// back.
TEST_F(FolderStripTest, TheSizeButtonsStandRightOfTheEchoButtonAndMaximiseTheRow) {
    CNWControl* echo = strip->GetGroupButton(CTVFolderTrackStrip::kGroupEcho);
    CTVMaximizeButton* maximize = strip->GetMaximizeButton();
    ASSERT_TRUE(strip->GetMinimizeButton()->IsVisible());
    ASSERT_TRUE(maximize->IsVisible());
    const RECT header = strip->GetHeaderRect();
    EXPECT_EQ(strip->GetMinimizeButton()->GetRect().left, echo->GetRect().right + 6);
    EXPECT_GT(maximize->GetRect().left, strip->GetMinimizeButton()->GetRect().right - 1);
    EXPECT_LE(maximize->GetRect().right, header.right);
    EXPECT_EQ(maximize->GetRect().top, header.top + 2);
    ClickControl(strip, maximize);
    RECT client{};
    pane->GetClientRect(&client);
    EXPECT_EQ(strip->GetSizeState(), kStripMaximized);
    EXPECT_EQ(PaneRect(strip).top, 0);
    EXPECT_EQ(PaneRect(strip).bottom, client.bottom);
    ClickControl(strip, strip->GetMaximizeButton());
    EXPECT_NE(strip->GetSizeState(), kStripMaximized);
    EXPECT_LT(PaneRect(strip).bottom - PaneRect(strip).top, client.bottom);
}

TEST_F(FolderStripTest, SavedRecordKeepsTheOpenFlag) {
    strip->SetOpen(FALSE);
    strip_test::MemFile f;
    ASSERT_TRUE(strip->SaveState(f.file.get()));
    const std::vector<std::uint8_t> bytes = f.Bytes();
    ASSERT_GT(bytes.size(), 28u);
    EXPECT_EQ(std::memcmp(bytes.data(), &CTVFolderTrackStrip::kFolderStateId, 16), 0);
    const std::vector<std::uint8_t> fields(bytes.begin() + 16, bytes.begin() + 28);
    EXPECT_EQ(fields, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    strip->SetOpen(TRUE);
    strip_test::MemFile in(bytes);
    ASSERT_TRUE(strip->LoadState(in.file.get()));
    EXPECT_FALSE(strip->IsOpen());
    EXPECT_EQ(in.Position(), static_cast<std::int64_t>(bytes.size()));
    // The base record alone: the flag stays, the base record is read whole.
    const std::vector<std::uint8_t> base(bytes.begin() + 28, bytes.end());
    strip_test::MemFile alone(base);
    ASSERT_TRUE(strip->LoadState(alone.file.get()));
    EXPECT_FALSE(strip->IsOpen());
    EXPECT_EQ(alone.Position(), static_cast<std::int64_t>(base.size()));
}

// The folder strip's member buttons, counts, description and menu.
class FolderStripMembersTest : public FolderStripTest {
protected:
    void SetUp() override {
        FolderStripTest::SetUp();
        // A strip tall enough for its labels and description below the header.
        ASSERT_EQ(manager.SetRowHeight(0, 2, 90, kStripUserSized), S_OK);
        pane->LayoutStrips(TRUE, 0, FALSE, FALSE);
        strip_test::stripPump();
    }

public:
    bool Muted(std::int32_t id) { return (T(id)->GetStrip().GetStatusFlags() & CStrip::kMutedByUser) != 0; }
    bool Soloed(std::int32_t id) { return T(id)->GetStrip().solo != 0; }

protected:
    CTrack* T(std::int32_t id) { return doc->GetTrackById(id); }
    bool Archived(std::int32_t id) { return T(id)->GetStrip().archived != 0; }
    static QPoint Centre(CNWControl* c) {
        const RECT& r = c->GetRect();
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // A real click on one of the strip's controls.
    void ClickOn(CNWControl* c) {
        Press(strip, Centre(c));
        Release(strip, Centre(c));
        strip_test::stripPump();
    }
    COLORREF StripPixel(QPoint at) {
        strip->Invalidate(FALSE);
        strip->UpdateWindow();
        strip_test::stripPump();
        HDC dc = ::GetDC(strip->GetSafeHwnd());
        const COLORREF c = ::GetPixel(dc, at.x(), at.y());
        ::ReleaseDC(strip->GetSafeHwnd(), dc);
        return c;
    }
    std::u16string Label(int which) { return strip->GetCountLabel(which)->GetText().GetString(); }
    // A right click on the strip's body, and the menu item with the text chosen; `then` runs
    // afterwards (in a box the command opens).
    bool ChooseFromMenu(const QString& text, std::vector<vexil_test::ModalStep> then = {}) {
        bool chosen = false;
        std::vector<vexil_test::ModalStep> steps{[&] {
            QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("Show &Meters"));
            if (!menu)
                return false;
            for (QAction* a : menu->actions())
                if (a->text() == text) {
                    menu->setActiveAction(a);
                    a->trigger();
                    chosen = true;
                    return true;
                }
            menu->close();
            return true;
        }};
        for (auto& step : then)
            steps.push_back(std::move(step));
        vexil_test::whenModal(std::move(steps));
        QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint(4, 40));  // beside the folder's line
        strip_test::stripPump();
        return chosen;
    }
    std::set<std::int32_t> Members() {
        CFolderTrack* f = nullptr;
        std::set<std::int32_t> ids;
        if (Folders()->GetFolder(folder, &f) == S_OK && f)
            f->GetExistingMembers(&ids);
        return ids;
    }
    CNWPolyBitmapButton* Mute() { return strip->GetGroupButton(CTVFolderTrackStrip::kGroupMute); }
    CNWPolyBitmapButton* Solo() { return strip->GetGroupButton(CTVFolderTrackStrip::kGroupSolo); }
};

TEST_F(FolderStripMembersTest, TheMuteAndSoloButtonsActOnEveryMemberAndShowIt) {
    struct Case {
        const char* name;
        int which;
        bool (FolderStripMembersTest::*state)(std::int32_t);
    };
    for (const Case& c : {Case{"mute", CTVFolderTrackStrip::kGroupMute, &FolderStripMembersTest::Muted},
                          Case{"solo", CTVFolderTrackStrip::kGroupSolo, &FolderStripMembersTest::Soloed}}) {
        CNWPolyBitmapButton* button = strip->GetGroupButton(c.which);
        std::vector<std::int32_t> keys;
        ASSERT_EQ(button->GetPartKeys(&keys), S_OK);
        EXPECT_EQ(keys, (std::vector<std::int32_t>{3, 4})) << c.name << ": one part per member";
        ASSERT_TRUE(button->IsInputEnabled()) << c.name;
        ClickOn(button);
        EXPECT_TRUE((this->*c.state)(3) && (this->*c.state)(4)) << c.name;
        EXPECT_FALSE((this->*c.state)(1) || (this->*c.state)(2)) << c.name << ": only the members";
        EXPECT_TRUE(button->IsAllChecked()) << c.name;
        ClickOn(button);
        EXPECT_FALSE((this->*c.state)(3) || (this->*c.state)(4)) << c.name;
    }
    // The mute picture follows the members: off, then the on picture's yellow.
    const QPoint at = Centre(Mute());
    const COLORREF off = StripPixel(at);
    ClickOn(Mute());
    const COLORREF on = StripPixel(at);
    EXPECT_NE(on, off);
    EXPECT_EQ(on, RGB(240, 200, 0));
    // A member muted from its own strip: the folder's button shows the mixed picture.
    ClickOn(Mute());
    T(4)->SetMute(TRUE);
    doc->Notify(nullptr, 6, -1);
    strip_test::stripPump();
    EXPECT_EQ(Mute()->CurrentBitmap(), 2402u);
}

TEST_F(FolderStripMembersTest, MuteLeavesAnArchivedMemberAsItIsAndShowsOff) {
    T(4)->GetStrip().SetArchived(TRUE);
    doc->Notify(nullptr, 6, -1);
    strip_test::stripPump();
    ClickOn(Mute());
    EXPECT_TRUE(Muted(3));
    EXPECT_FALSE(Muted(4)) << "the archived member keeps its state";
    EXPECT_LT(Mute()->GetValue(), 0.5) << "the button shows off";
}

TEST_F(FolderStripMembersTest, ArchiveArchivesEveryMemberHidingTheButtonsAndOneBackShowsThemPartly) {
    T(3)->SetSolo(TRUE);
    doc->Notify(nullptr, 6, -1);
    strip_test::stripPump();
    CNWBitmapButton* archive = strip->GetArchiveButton();
    ASSERT_TRUE(archive->IsInputEnabled());
    ClickOn(archive);
    EXPECT_TRUE(Archived(3) && Archived(4));
    EXPECT_FALSE(Soloed(3)) << "archiving ends the solo";
    EXPECT_FALSE(Archived(1) || Archived(2));
    EXPECT_FALSE(Mute()->IsVisible());
    EXPECT_FALSE(Solo()->IsVisible());
    EXPECT_FALSE(strip->GetGroupButton(CTVFolderTrackStrip::kGroupArm)->IsVisible());
    EXPECT_EQ(archive->CurrentBitmap(), CTVFolderTrackStrip::kArchiveOn);
    // One member back: the buttons come back and the archive button shows the partial picture.
    T(4)->GetStrip().SetArchived(FALSE);
    doc->Notify(nullptr, 6, -1);
    strip_test::stripPump();
    EXPECT_TRUE(Mute()->IsVisible());
    EXPECT_EQ(archive->CurrentBitmap(), CTVFolderTrackStrip::kArchivePartly);
    // Not all archived: the click archives all again; then all come back.
    ClickOn(archive);
    EXPECT_TRUE(Archived(3) && Archived(4));
    ClickOn(archive);
    EXPECT_FALSE(Archived(3) || Archived(4));
    EXPECT_EQ(archive->CurrentBitmap(), CTVFolderTrackStrip::kArchiveOff);
}

TEST_F(FolderStripMembersTest, AnEmptyFolderHasNoPartsAndItsButtonsCannotBeUsed) {
    const std::int32_t empty = MakeFolder({});
    Rebuild();
    CTVFolderTrackStrip* none = nullptr;
    for (CTVStripBase* s : pane->GetStrips())
        if (s->GetObjectId() == empty && s->GetStripKind() == kStripFolder)
            none = dynamic_cast<CTVFolderTrackStrip*>(s);
    ASSERT_NE(none, nullptr);
    for (int i = 0; i < CTVFolderTrackStrip::kGroupCount; ++i) {
        std::vector<std::int32_t> keys;
        none->GetGroupButton(i)->GetPartKeys(&keys);
        EXPECT_TRUE(keys.empty());
        EXPECT_FALSE(none->GetGroupButton(i)->IsInputEnabled());
        EXPECT_TRUE(none->GetGroupButton(i)->IsVisible()) << "an empty folder is not all archived";
    }
    EXPECT_FALSE(none->GetArchiveButton()->IsInputEnabled());
    EXPECT_LT(none->GetArchiveButton()->GetValue(), 0.5);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(std::u16string(none->GetCountLabel(i)->GetText().GetString()).find(u": 0"), std::u16string::npos);
    // The archive command on it changes nothing.
    none->OnContextCommand(CTVFolderTrackStrip::kCmdArchive);
    for (std::int32_t id : {1, 2, 3, 4})
        EXPECT_FALSE(Archived(id));
}

TEST_F(FolderStripMembersTest, TheLabelsCountTheMembersByKindAndTheHiddenOnes) {
    // Track 1 (audio) joins the folder.
    CFolderTrack* f = nullptr;
    ASSERT_EQ(Folders()->GetFolder(folder, &f), S_OK);
    ASSERT_EQ(f->AddTrack(1), S_OK);
    doc->Notify(nullptr, 39, -1);
    strip_test::stripPump();
    EXPECT_EQ(Label(CTVFolderTrackStrip::kCountAudio), u"Audio tracks: 1");
    EXPECT_EQ(Label(CTVFolderTrackStrip::kCountMidi), u"MIDI tracks: 2");
    EXPECT_EQ(Label(CTVFolderTrackStrip::kCountHidden), u"Hidden tracks: 0");
    EXPECT_EQ(strip->GetAudioCount(), 1);
    // A member hidden by the user counts in the fourth label.
    int row4 = -1;
    const std::vector<std::int32_t> rows = Rows();
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r] == 4)
            row4 = static_cast<int>(r);
    ASSERT_GE(row4, 0);
    SetHideFlags(row4, CStripSizeInfo::kHiddenByUser);
    doc->Notify(nullptr, 39, -1);
    strip_test::stripPump();
    EXPECT_EQ(Label(CTVFolderTrackStrip::kCountHidden), u"Hidden tracks: 1");
    EXPECT_TRUE(strip->HasHiddenMember());
    // The menu shows all member strips again.
    EXPECT_TRUE(ChooseFromMenu(QStringLiteral("Sho&w All Member Strips")));
    EXPECT_EQ(HideFlags(row4), 0);
    EXPECT_EQ(Label(CTVFolderTrackStrip::kCountHidden), u"Hidden tracks: 0");
}

TEST_F(FolderStripMembersTest, ADoubleClickOnTheDescriptionEditsTheFoldersDescription) {
    CNWEditControlLong* box = strip->GetDescriptionBox();
    ASSERT_TRUE(box->IsVisible());
    doc->SetModifiedFlag(FALSE);
    bool typed = false;
    vexil_test::whenModal({[&] {
        // The in-place editor: a window of the strip's own, holding the keyboard focus.
        const HWND editor = ::GetFocus();
        if (!editor || ::GetParent(editor) != strip->GetSafeHwnd())
            return false;
        QWidget* widget = platform::ui::qt::widgetOf(editor);
        if (!widget)
            return false;
        ::SendMessageW(editor, EM_SETSEL, 0, -1);
        QTest::keyClicks(widget, QStringLiteral("Drums"));
        vexil_test::typeKey(editor, Qt::Key_Return);
        typed = true;
        return true;
    }});
    QTest::mouseDClick(Widget(strip), Qt::LeftButton, {}, Centre(box));
    strip_test::stripPump();
    strip_test::stripPump();
    ASSERT_TRUE(typed) << "the editor opened over the description";
    CFolderTrack* f = nullptr;
    ASSERT_EQ(Folders()->GetFolder(folder, &f), S_OK);
    CString text;
    f->GetDescription(&text);
    EXPECT_EQ(std::u16string(text.GetString()), u"Drums");
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(std::u16string(box->GetText().GetString()), u"Drums");
}

TEST_F(FolderStripMembersTest, TheMenusMuteActsOnTheMembersWithoutASelectionElseOnTheSelection) {
    ASSERT_TRUE(SelectedTracks().empty());
    ASSERT_TRUE(ChooseFromMenu(QStringLiteral("M&ute Switch")));
    EXPECT_TRUE(Muted(3) && Muted(4));
    EXPECT_FALSE(Muted(1) || Muted(2));
    EXPECT_GE(Mute()->GetValue(), 0.5);
    ASSERT_TRUE(ChooseFromMenu(QStringLiteral("M&ute Switch")));
    EXPECT_FALSE(Muted(3) || Muted(4));
    // With a track selected, the document's command acts on the selection (with the current
    // track, as it always does) instead of the members.
    ClickRow(1);
    ASSERT_EQ(SelectedTracks(), std::vector<std::int32_t>{2});
    ASSERT_TRUE(ChooseFromMenu(QStringLiteral("M&ute Switch")));
    EXPECT_TRUE(Muted(2));
    EXPECT_FALSE(Muted(4)) << "a member that is neither selected nor current";
    ASSERT_TRUE(ChooseFromMenu(QStringLiteral("Arc&hive")));
    EXPECT_TRUE(Archived(2));
    EXPECT_FALSE(Archived(4));
}

// An open folder with members shown marks its extent with a line down the strip; a closed
// folder, and one whose members are all hidden, draw none.
// Screen colours each of its own while it lives.
struct DistinctColours final : IScreenColorTable {
    DistinctColours() { SetScreenColorTable(this); }
    ~DistinctColours() { SetScreenColorTable(nullptr); }
    DistinctColours(const DistinctColours&) = delete;
    DistinctColours& operator=(const DistinctColours&) = delete;
    COLORREF GetColorFromTable(int index) override { return RGB(index % 256, (index * 3) % 256, 128); }
};

TEST_F(FolderStripMembersTest, TheFolderLineMarksAnOpenFolderWithShownMembers) {
    // Every colour its own, so that the line, its column and the background differ.
    DistinctColours colours;
    const COLORREF line = GetColorFromTable(195);
    const COLORREF back = GetColorFromTable(72);
    ASSERT_NE(line, back);
    const QPoint at(CTVFolderTrackStrip::kIconSize / 2, 40);
    EXPECT_EQ(StripPixel(at), line);
    Press(strip, Icon());
    Release(strip, Icon());
    ASSERT_FALSE(strip->IsOpen());
    EXPECT_EQ(StripPixel(at), back) << "closed";
    Press(strip, Icon());
    Release(strip, Icon());
    ASSERT_TRUE(strip->IsOpen());
    const std::vector<std::int32_t> rows = Rows();
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r] == 3 || rows[r] == 4)
            SetHideFlags(static_cast<int>(r), CStripSizeInfo::kHiddenByUser);
    doc->Notify(nullptr, 39, -1);
    strip_test::stripPump();
    EXPECT_EQ(StripPixel(at), back) << "every member hidden";
}

// The members' tree line in the indent: a member with a shown member row below it draws the line
// from its header band's top down past the band and the body; the last shown member draws it only
// to the band's middle, where it turns to the indent's edge. Hiding the last member's row makes the
// member above it the last.
TEST_F(FolderStripMembersTest, TheTreeLineGoesOnPastEveryShownMemberButTheLast) {
    DistinctColours colours;
    const COLORREF tree = GetColorFromTable(195);
    const COLORREF indent = GetColorFromTable(96);
    ASSERT_NE(tree, indent);
    const std::vector<std::int32_t> rows = Rows();
    const auto rowOf = [&](std::int32_t id) {
        return static_cast<int>(std::find(rows.begin(), rows.end(), id) - rows.begin());
    };
    for (std::int32_t id : {3, 4})
        ASSERT_EQ(manager.SetRowHeight(0, rowOf(id), 40, kStripUserSized), S_OK);
    pane->LayoutStrips(TRUE, 0, FALSE, FALSE);
    doc->Notify(nullptr, 39, -1);
    strip_test::stripPump();
    auto* upper = dynamic_cast<CTVTrackStrip*>(StripAt(rowOf(3)));
    auto* last = dynamic_cast<CTVTrackStrip*>(StripAt(rowOf(4)));
    ASSERT_TRUE(upper && last);
    ASSERT_TRUE(upper->IsInFolder() && last->IsInFolder());
    const auto pixel = [](CTVTrackStrip* s, int x, int y) {
        s->Invalidate(FALSE);
        s->UpdateWindow();
        strip_test::stripPump();
        HDC dc = ::GetDC(s->GetSafeHwnd());
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(s->GetSafeHwnd(), dc);
        return c;
    };
    const RECT icon = upper->GetIconRect();
    const int x = (icon.right - icon.left) / 2;
    const int top = upper->GetNumberField().top;
    const int middle = top + CTVStripBase::kHeaderHeight / 2;
    ASSERT_LT(x + 2, 14);
    // (strip, still continuing): the line's column above and below the middle, the turn to the
    // indent's edge, the column in the body.
    const auto expectLine = [&](CTVTrackStrip* s, bool continues) {
        EXPECT_EQ(s->DoesFolderContinue() != FALSE, continues);
        EXPECT_EQ(pixel(s, x, top + 2), tree) << "down to the middle";
        EXPECT_EQ(pixel(s, x + 2, middle), tree) << "across to the indent's edge";
        EXPECT_EQ(pixel(s, x, top + CTVStripBase::kHeaderHeight - 2), continues ? tree : indent);
        EXPECT_EQ(pixel(s, 7, top + 30), continues ? tree : indent) << "through the body";
    };
    {
        SCOPED_TRACE("a member above the last");
        expectLine(upper, true);
    }
    {
        SCOPED_TRACE("the last member");
        expectLine(last, false);
    }
    SetHideFlags(rowOf(4), CStripSizeInfo::kHiddenByUser);
    doc->Notify(nullptr, 39, -1);
    strip_test::stripPump();
    SCOPED_TRACE("the last member hidden");
    expectLine(upper, false);
}

// A pixel of a picture of the resource library.
// The header as painted: its tiles from the left edge while no member is selected; once members
// are selected by real clicks on their rows, the selection area left of the icon takes the tiles
// of some, then of all members selected, and the rest of the header the current-member tiles.
// The folder icon shows the open or the closed folder, its key colour showing the tiles through.
TEST_F(FolderStripMembersTest, TheHeaderTilesShowTheSelectedAndCurrentMembersAndTheIconTheOpenState) {
    const int y = strip->GetHeaderRect().top + 9;
    const QPoint selectionArea(2, y), rightOfIt(CTVFolderTrackStrip::kSelectionAreaRight, y);
    auto tile = [](UINT id) { return PicturePixel(id, 0, 9); };
    ASSERT_NE(tile(CTVFolderTrackStrip::kTilePicture), tile(CTVFolderTrackStrip::kCurrentTilePicture));
    ASSERT_NE(tile(CTVFolderTrackStrip::kSomeSelectedTilePicture), tile(CTVFolderTrackStrip::kAllSelectedTilePicture));
    doc->SetCurrentTrack(1, TRUE);
    doc->Notify(nullptr, 23, -1);
    strip_test::stripPump();
    ASSERT_EQ(strip->GetSelectionState(), CTVFolderTrackStrip::kNoneSelected);
    EXPECT_EQ(StripPixel(selectionArea), tile(CTVFolderTrackStrip::kTilePicture));
    EXPECT_EQ(StripPixel(rightOfIt), tile(CTVFolderTrackStrip::kTilePicture));

    // A member's selection area is its number field, right of the folder's indent.
    const std::vector<std::int32_t> rows = Rows();
    auto clickMember = [&](std::int32_t id, Qt::KeyboardModifiers mods) {
        auto* member = dynamic_cast<CTVTrackStrip*>(StripAt(static_cast<int>(std::find(rows.begin(), rows.end(), id) - rows.begin())));
        ASSERT_NE(member, nullptr);
        const RECT& field = member->GetNumberField();
        const QPoint at((field.left + field.right) / 2, (field.top + field.bottom) / 2);
        Press(member, at, mods);
        Release(member, at, mods);
    };
    clickMember(3, {});
    ASSERT_EQ(SelectedTracks(), (std::vector<std::int32_t>{3}));
    ASSERT_EQ(strip->GetSelectionState(), CTVFolderTrackStrip::kSomeSelected);
    ASSERT_TRUE(strip->IsCurrentTrackMember());
    EXPECT_EQ(StripPixel(selectionArea), tile(CTVFolderTrackStrip::kSomeSelectedTilePicture));
    EXPECT_EQ(StripPixel(rightOfIt), tile(CTVFolderTrackStrip::kCurrentTilePicture));
    const COLORREF separator = StripPixel(QPoint(CTVFolderTrackStrip::kSelectionAreaRight - 1, y));
    EXPECT_NE(separator, tile(CTVFolderTrackStrip::kSomeSelectedTilePicture)) << "the selection area's separator";

    clickMember(4, Qt::ControlModifier);
    ASSERT_EQ(SelectedTracks(), (std::vector<std::int32_t>{3, 4}));
    ASSERT_EQ(strip->GetSelectionState(), CTVFolderTrackStrip::kAllSelected);
    EXPECT_EQ(StripPixel(selectionArea), tile(CTVFolderTrackStrip::kAllSelectedTilePicture));

    // The icon: a point where the open and the closed pictures differ, and its corner, which
    // is the key colour in both.
    const RECT& icon = strip->GetIconRect();
    const QPoint flap(icon.left + 8, icon.top + 9), corner(icon.right - 1, icon.top);
    ASSERT_NE(PicturePixel(CTVFolderTrackStrip::kOpenIconPicture, 8, 9),
              PicturePixel(CTVFolderTrackStrip::kClosedIconPicture, 8, 9));
    ASSERT_EQ(PicturePixel(CTVFolderTrackStrip::kOpenIconPicture, 13, 0), RGB(192, 192, 192));
    EXPECT_EQ(StripPixel(flap), PicturePixel(CTVFolderTrackStrip::kOpenIconPicture, 8, 9));
    EXPECT_EQ(StripPixel(corner), PicturePixel(CTVFolderTrackStrip::kCurrentTilePicture, 0, icon.top - strip->GetHeaderRect().top));
    Press(strip, Icon());
    Release(strip, Icon());
    ASSERT_FALSE(strip->IsOpen());
    EXPECT_EQ(StripPixel(flap), PicturePixel(CTVFolderTrackStrip::kClosedIconPicture, 8, 9));
}

// The menu moves the selected tracks that lie in no folder into this one, as one undo step.
TEST_F(FolderStripMembersTest, TheMenuMovesTheSelectedTracksIntoTheFolderAsOneUndoStep) {
    auto members = [this] {
        CFolderTrack* f = nullptr;
        std::set<std::int32_t> ids;
        if (Folders()->GetFolder(folder, &f) == S_OK && f)
            f->GetExistingMembers(&ids);
        return ids;
    };
    ClickRow(1);
    ASSERT_EQ(SelectedTracks(), std::vector<std::int32_t>{2});
    const std::int32_t before = history.GetCount();
    ASSERT_TRUE(ChooseFromMenu(QStringLiteral("Move Selected Tracks &into Folder")));
    EXPECT_EQ(members(), (std::set<std::int32_t>{2, 3, 4}));
    EXPECT_EQ(history.GetCount(), before + 1);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(members(), (std::set<std::int32_t>{3, 4}));
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(members(), (std::set<std::int32_t>{2, 3, 4}));
}

// The effects bypass acts on the folder's audio tracks: a folder of MIDI tracks offers it greyed.
TEST_F(FolderStripMembersTest, TheMenusEffectsBypassIsGreyedForAFolderWithoutAudioTracks) {
    int enabled = -1;
    vexil_test::whenModal({[&] {
        QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("Show &Meters"));
        if (!menu)
            return false;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Effects &Bypass"))
                enabled = a->isEnabled() ? 1 : 0;
        menu->close();
        return true;
    }});
    QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint(4, 40));
    strip_test::stripPump();
    EXPECT_EQ(enabled, 0);
}

// The menu's delete asks first for a folder with members; Yes takes the folder with its tracks as
// one undo step.
TEST_F(FolderStripMembersTest, TheMenuDeletesTheFolderWithItsTracksAfterAskingAsOneUndoStep) {
    auto answer = [](QMessageBox::StandardButton button) -> vexil_test::ModalStep {
        return [button] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box)
                return false;
            box->button(button)->click();
            return true;
        };
    };
    const std::vector<std::int32_t> rows = Rows();
    ASSERT_TRUE(ChooseFromMenu(QStringLiteral("Delete F&older"), {answer(QMessageBox::Cancel)}));
    strip_test::stripPump();
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(history.GetCount(), 0);
    ASSERT_TRUE(ChooseFromMenu(QStringLiteral("Delete F&older"), {answer(QMessageBox::Yes)}));
    strip_test::stripPump();
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(T(3), nullptr);
    EXPECT_EQ(T(4), nullptr);
    EXPECT_EQ(history.GetCount(), 1);
    ASSERT_TRUE(history.Undo());
    strip_test::stripPump();
    EXPECT_EQ(Rows(), rows);
    ASSERT_TRUE(history.Redo());
    strip_test::stripPump();
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{1, 2}));
}

// A member whose audio device cannot be used records nothing: it has mute, solo and echo parts
// but no arm part, and counts as unavailable; once its device can be used, hint 9 gives it an
// arm part with its current arm state.
class FolderStripDeviceTest : public FolderStripTest {
protected:
    void SetUp() override {
        hosts.host.unusablePorts.insert(-1);  // track 1, the audio track, plays through port -1
        FolderStripTest::SetUp();
        CFolderTrack* f = nullptr;
        ASSERT_EQ(Folders()->GetFolder(folder, &f), S_OK);
        ASSERT_EQ(f->AddTrack(1), S_OK);
        doc->Notify(nullptr, 20, -1);
        strip_test::stripPump();
    }
    std::vector<std::int32_t> Keys(int which) {
        std::vector<std::int32_t> keys;
        strip->GetGroupButton(which)->GetPartKeys(&keys);
        return keys;
    }
    vexil_test::FakePerProjectHosts hosts;
};

TEST_F(FolderStripDeviceTest, AMemberWithoutAUsableDeviceGetsItsArmPartOnceItCanRecord) {
    ASSERT_TRUE(doc->GetTrackById(1)->IsMidiPortUnavailable());
    EXPECT_EQ(Keys(CTVFolderTrackStrip::kGroupMute), (std::vector<std::int32_t>{1, 3, 4}));
    EXPECT_EQ(Keys(CTVFolderTrackStrip::kGroupEcho), (std::vector<std::int32_t>{1, 3, 4}));
    EXPECT_EQ(Keys(CTVFolderTrackStrip::kGroupArm), (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(std::u16string(strip->GetCountLabel(CTVFolderTrackStrip::kCountUnavailable)->GetText().GetString()),
              u"Audio tracks without a usable device: 1");
    EXPECT_EQ(strip->GetAudioCount(), 0);
    hosts.host.unusablePorts.clear();
    doc->GetTrackById(1)->SetRecordArm(TRUE);
    doc->Notify(nullptr, 9, -1);
    strip_test::stripPump();
    EXPECT_EQ(Keys(CTVFolderTrackStrip::kGroupArm), (std::vector<std::int32_t>{1, 3, 4}));
    CNWOwnedControl* part = strip->GetGroupButton(CTVFolderTrackStrip::kGroupArm)->FindPart(1);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetValue(), doc->GetTrackById(1)->GetStrip().recordArmed != 0 ? 1.0 : 0.0)
        << "the new part starts with the member's arm state";
    // The device goes again: the arm part goes with it.
    hosts.host.unusablePorts.insert(-1);
    doc->Notify(nullptr, 9, -1);
    strip_test::stripPump();
    EXPECT_EQ(Keys(CTVFolderTrackStrip::kGroupArm), (std::vector<std::int32_t>{3, 4}));
}


// The tool tip the strip's window answers for its buttons and description box (the request a
// tool tip control sends as WM_NOTIFY) names the state the button shows.
TEST_F(FolderStripMembersTest, TheToolTipsNameTheButtonsStates) {
    auto tip = [&](CNWControl* c) {
        NMTTDISPINFOW info{};
        info.hdr.code = TTN_GETDISPINFOW;
        info.hdr.idFrom = c->GetId();
        info.hdr.hwndFrom = strip->GetSafeHwnd();
        ::SendMessageW(strip->GetSafeHwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        return std::u16string(info.lpszText ? info.lpszText : u"");
    };
    CNWControl* arm = strip->GetGroupButton(CTVFolderTrackStrip::kGroupArm);
    CNWControl* echo = strip->GetGroupButton(CTVFolderTrackStrip::kGroupEcho);
    EXPECT_EQ(tip(Mute()), u"Mute: Off");
    EXPECT_EQ(tip(Solo()), u"Solo: Off");
    EXPECT_EQ(tip(arm), u"Record Arm: Off");
    EXPECT_EQ(tip(echo), u"Input Echo: Off");
    EXPECT_EQ(tip(strip->GetArchiveButton()), u"Archive: Off");
    EXPECT_EQ(tip(strip->GetDescriptionBox()), u"Folder Description");
    ClickOn(Mute());
    ClickOn(Solo());
    ClickOn(echo);
    EXPECT_EQ(tip(Mute()), u"Mute: On");
    EXPECT_EQ(tip(Solo()), u"Solo: On");
    EXPECT_EQ(tip(echo), u"Input Echo: On");
}

// A click on a button ends a user edit: the strip shows the button's tip with the folder's name
// where the program's hint mode says, nowhere (0), as the pane's window text (1) or in the
// program's hint window (above 1).
TEST_F(FolderStripMembersTest, AButtonClickShowsItsTipWithTheFolderNameByTheHintMode) {
    app.reset();
    vexil_test::ScopedRegistryFolder home;
    shell_test::QuietStartupLog log;
    CQuorvaneApp quorvane(log, {});
    ASSERT_EQ(GetQuorvaneApp(), &quorvane);
    shell::CAccessibilityWnd* hints = shell::EnsureHintWindow(2);
    ASSERT_NE(hints, nullptr);
    const CString expected = CString(u"Mute: On@") + strip->GetName();
    struct Case {
        std::uint32_t mode;
        bool inPane;
        bool inHints;
    } const cases[] = {{0, false, false}, {1, true, false}, {2, false, true}};
    for (const Case& c : cases) {
        quorvane.SetAccessibilityMode(c.mode);
        pane->SetWindowText(u"pane");
        hints->SetWindowText(u"hint");
        if (Mute()->GetValue() >= 0.5)
            ClickOn(Mute());  // off again without looking
        pane->SetWindowText(u"pane");
        hints->SetWindowText(u"hint");
        ClickOn(Mute());
        CString inPane, inHints;
        strip->GetParent()->GetWindowText(inPane);
        hints->GetWindowText(inHints);
        EXPECT_EQ(inPane == expected, c.inPane) << c.mode;
        EXPECT_EQ(inHints == expected, c.inHints) << c.mode;
    }
    shell::DestroyHintWindow();
}

// A folder of MIDI tracks has nothing to send: its add-send popup lists its items greyed.
TEST_F(FolderStripMembersTest, TheAddSendItemsAreGreyForAFolderWithoutAudioTracks) {
    std::vector<std::pair<QString, bool>> items;
    vexil_test::whenModal({[&] {
        QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("Show &Meters"));
        if (!menu)
            return false;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Add &Send") && a->menu()) {
                emit a->menu()->aboutToShow();
                for (QAction* b : a->menu()->actions())
                    if (!b->isSeparator())
                        items.emplace_back(b->text(), b->isEnabled());
            }
        menu->close();
        return true;
    }});
    QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint(4, 40));
    strip_test::stripPump();
    ASSERT_GE(items.size(), 2u) << "the popup holds at least the two new-bus items";
    for (const auto& item : items)
        EXPECT_FALSE(item.second) << item.first.toStdString();
}

// "Hide &Folder" hides the folder with its members and every other folder that holds a selected
// track (the members leave the selection), as one step of the strip layouts.
TEST_F(FolderStripMembersTest, HideFolderHidesItAndTheFoldersOfSelectedTracksAsOneLayoutStep) {
    const std::int32_t other = MakeFolder({1});
    Rebuild();
    auto folderRow = [&](std::int32_t id) {
        const std::vector<std::int32_t> rows = Rows();
        return static_cast<int>(std::find(rows.begin(), rows.end(), id) - rows.begin());
    };
    strip = nullptr;
    for (CTVStripBase* s : pane->GetStrips())
        if (auto* f = dynamic_cast<CTVFolderTrackStrip*>(s); f && f->GetObjectId() == folder)
            strip = f;
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(manager.SetRowHeight(0, folderRow(folder), 90, kStripUserSized), S_OK);
    pane->LayoutStrips(TRUE, 0, FALSE, FALSE);
    strip_test::stripPump();
    selection->SelectTrack(1, TRUE, 0, static_cast<std::uint32_t>(-1));
    selection->SelectTrack(4, TRUE, 0, static_cast<std::uint32_t>(-1));
    ASSERT_TRUE(ChooseFromMenu(QStringLiteral("Hide &Folder")));
    for (const std::int32_t id : {folder, other, 1, 3, 4})
        EXPECT_NE(HideFlags(folderRow(id)) & CStripSizeInfo::kHiddenByUser, 0) << id;
    EXPECT_EQ(HideFlags(folderRow(2)), 0) << "a track in no folder stays";
    EXPECT_FALSE(strip->IsWindowVisible());
    EXPECT_FALSE(Selected(1));
    EXPECT_FALSE(Selected(4));
    ASSERT_EQ(manager.Undo(), S_OK);
    for (const std::int32_t id : {folder, other, 1, 3, 4})
        EXPECT_EQ(HideFlags(folderRow(id)) & CStripSizeInfo::kHiddenByUser, 0) << id;
    ASSERT_EQ(manager.Redo(), S_OK);
    EXPECT_NE(HideFlags(folderRow(folder)) & CStripSizeInfo::kHiddenByUser, 0);
}

// The folder strip over the real graph: tracks 1 and 2 (audio) and 3 (MIDI) in a folder, aux
// bus "Reverb" (100).
class FolderStripSendTest : public TrackPaneTest {
protected:
    void SetUp() override {
        TrackPaneTest::SetUp();
        factory.last->topologyOverride = &graph;
        for (const std::int32_t id : {1, 2, 3, 4}) {
            IAudioBus* bus = nullptr;
            ASSERT_EQ(graph.CreateBus(1, id, 0, &bus), S_OK);
        }
        ASSERT_EQ(graph.CreateBus(0, 100, 0, &reverb), S_OK);
        IAudioProcessor* node = nullptr;
        ASSERT_EQ(graph.GetNode(100, &node, nullptr), S_OK);
        node->SetName(u"Reverb");
        doc->GetTrackById(2)->SetOutputPort(-1);
        folder = MakeFolder({1, 2, 3});
        // Track 2's strip is made again as an audio strip.
        pane->DestroyAllStrips();
        ASSERT_EQ(pane->SyncStripsWithTracks(), S_OK);
        Rebuild();
        strip = dynamic_cast<CTVFolderTrackStrip*>(StripAt(0));
        ASSERT_NE(strip, nullptr);
        ASSERT_EQ(manager.SetRowHeight(0, 0, 90, kStripUserSized), S_OK);
        pane->LayoutStrips(TRUE, 0, FALSE, FALSE);
        strip_test::stripPump();
    }
    void TearDown() override {
        engine.recording = FALSE;
        TrackPaneTest::TearDown();
    }
    bool SendsTo(std::int32_t node, std::int32_t bus) {
        std::vector<std::int32_t> t;
        EXPECT_EQ(GetNodeSendTargets(&graph, node, &t), S_OK);
        return t.size() > 1 && std::count(t.begin() + 1, t.end(), bus) > 0;
    }
    int SendCount(std::int32_t node, std::int32_t bus) {
        std::vector<std::int32_t> t;
        GetNodeSendTargets(&graph, node, &t);
        return t.size() > 1 ? static_cast<int>(std::count(t.begin() + 1, t.end(), bus)) : 0;
    }
    std::uint32_t AuxCount() {
        std::uint32_t n = 0;
        EXPECT_EQ(graph.GetBusCount(&n, 0), S_OK);
        return n;
    }
    // A real right click on the folder strip; the items of its add-send popup (text, enabled)
    // are read, the one with the text `choose` chosen, and `then` runs afterwards.
    std::vector<std::pair<QString, bool>> AddSendMenu(const QString& choose = QString(),
                                                      std::vector<vexil_test::ModalStep> then = {}) {
        std::vector<std::pair<QString, bool>> items;
        std::vector<vexil_test::ModalStep> steps{[&] {
            QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("Show &Meters"));
            if (!menu)
                return false;
            QAction* chosen = nullptr;
            QMenu* sub = nullptr;
            for (QAction* a : menu->actions())
                if (a->text() == QStringLiteral("Add &Send") && a->menu()) {
                    sub = a->menu();
                    emit sub->aboutToShow();
                    for (QAction* b : sub->actions())
                        if (!b->isSeparator()) {
                            items.emplace_back(b->text(), b->isEnabled());
                            if (b->text() == choose && b->isEnabled())
                                chosen = b;
                        }
                }
            if (chosen) {
                sub->setActiveAction(chosen);
                chosen->trigger();
            } else {
                menu->close();
            }
            return true;
        }};
        for (auto& step : then)
            steps.push_back(std::move(step));
        vexil_test::whenModal(std::move(steps));
        QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint(4, 40));
        strip_test::stripPump();
        return items;
    }
    static vexil_test::ModalStep Answer(QMessageBox::StandardButton button) {
        return [button] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box)
                return false;
            box->button(button)->click();
            return true;
        };
    }

    bool ChooseFolderItem(const QString& text) {
        bool chosen = false;
        vexil_test::whenModal({[&] {
            QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("Show &Meters"));
            if (!menu)
                return false;
            for (QAction* a : menu->actions())
                if (a->text() == text && a->isEnabled()) {
                    menu->setActiveAction(a);
                    a->trigger();
                    chosen = true;
                    return true;
                }
            menu->close();
            return true;
        }});
        QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint(4, 40));
        strip_test::stripPump();
        return chosen;
    }

    CTopologyManager graph;
    IAudioBus* reverb = nullptr;
    std::int32_t folder = -1;
    CTVFolderTrackStrip* strip = nullptr;
};

TEST_F(FolderStripSendTest, ABusChosenGetsASendFromEveryAudioMemberAsOneUndoStep) {
    // A selected audio track outside the folder gets no send: the folder's members do.
    doc->GetTrackById(4)->SetOutputPort(-1);
    selection->SelectTrack(4, TRUE, 0, static_cast<std::uint32_t>(-1));
    const auto items = AddSendMenu(QStringLiteral("Reverb"));
    EXPECT_EQ(items, (std::vector<std::pair<QString, bool>>{{QStringLiteral("Reverb"), true},
                                                           {QStringLiteral("New Stereo Bus..."), true},
                                                           {QStringLiteral("New Surround Bus..."), true}}));
    EXPECT_TRUE(SendsTo(1, 100));
    EXPECT_TRUE(SendsTo(2, 100));
    EXPECT_FALSE(SendsTo(3, 100)) << "the MIDI member";
    EXPECT_FALSE(SendsTo(4, 100)) << "selected, but not a member";
    ASSERT_EQ(history.GetCount(), 1);
    ASSERT_TRUE(history.Undo());
    EXPECT_FALSE(SendsTo(1, 100));
    EXPECT_FALSE(SendsTo(2, 100));
    ASSERT_TRUE(history.Redo());
    EXPECT_TRUE(SendsTo(1, 100));
    EXPECT_TRUE(SendsTo(2, 100));
}

// A member that sends to the bus already is named in a question: No changes nothing, Yes adds
// the sends of the others.
TEST_F(FolderStripSendTest, AMemberSendingThereAlreadyIsAskedAboutFirst) {
    std::int32_t send = -1;
    ASSERT_EQ(AddSend(&graph, 1, reverb, 0, 0, &send, nullptr), S_OK);
    AddSendMenu(QStringLiteral("Reverb"), {Answer(QMessageBox::No)});
    EXPECT_EQ(SendCount(1, 100), 1);
    EXPECT_FALSE(SendsTo(2, 100));
    EXPECT_EQ(history.GetCount(), 0);
    AddSendMenu(QStringLiteral("Reverb"), {Answer(QMessageBox::Yes)});
    EXPECT_EQ(SendCount(1, 100), 1);
    EXPECT_EQ(SendCount(2, 100), 1);
    EXPECT_EQ(history.GetCount(), 1);
}

TEST_F(FolderStripSendTest, ANewStereoBusIsMadeForTheMembersAndTheItemsAreGreyWhileRecording) {
    const std::uint32_t before = AuxCount();
    AddSendMenu(QStringLiteral("New Stereo Bus..."));
    ASSERT_EQ(AuxCount(), before + 1);
    std::vector<std::int32_t> targets;
    ASSERT_EQ(GetNodeSendTargets(&graph, 1, &targets), S_OK);
    ASSERT_EQ(targets.size(), 2u);
    const std::int32_t made = targets[1];
    EXPECT_TRUE(SendsTo(2, made));
    EXPECT_NE(graph.IsBusSurround(made), S_OK);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(AuxCount(), before) << "the bus goes with the sends";
    EXPECT_FALSE(SendsTo(1, made));
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(AuxCount(), before + 1);
    ASSERT_TRUE(history.Undo());

    engine.recording = TRUE;
    const auto items = AddSendMenu(QStringLiteral("Reverb"));
    ASSERT_FALSE(items.empty());
    for (const auto& item : items)
        EXPECT_FALSE(item.second) << item.first.toStdString();
    EXPECT_FALSE(SendsTo(1, 100));
}

// "Show &Meters" and "Show &Input Meters" switch the meters of every audio member's strip: all
// on when none showed them, else all off; the items' checks follow the members.
TEST_F(FolderStripSendTest, TheMeterItemsSwitchTheAudioMembersMeters) {
    auto* first = dynamic_cast<CTVAudioTrackStrip*>(StripAt(1));
    auto* second = dynamic_cast<CTVAudioTrackStrip*>(StripAt(2));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    struct Case {
        QString item;
        bool (*on)(CTVAudioTrackStrip*);
        void (*set)(CTVAudioTrackStrip*, BOOL);
    };
    const Case cases[] = {
        {QStringLiteral("Show &Meters"), [](CTVAudioTrackStrip* s) { return s->ArePlaybackMetersOn() != FALSE; },
         [](CTVAudioTrackStrip* s, BOOL v) { s->SetPlaybackMeters(v, TRUE); }},
        {QStringLiteral("Show &Input Meters"), [](CTVAudioTrackStrip* s) { return s->AreInputMetersOn() != FALSE; },
         [](CTVAudioTrackStrip* s, BOOL v) { s->SetInputMetersShown(v, TRUE); }},
    };
    for (const Case& c : cases) {
        // One member on: the item is checked and switches both off.
        c.set(first, TRUE);
        c.set(second, FALSE);
        bool checked = false;
        vexil_test::whenModal({[&] {
            QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("Show &Meters"));
            if (!menu)
                return false;
            for (QAction* a : menu->actions())
                if (a->text() == c.item) {
                    checked = a->isChecked();
                    menu->setActiveAction(a);
                    a->trigger();
                    return true;
                }
            menu->close();
            return true;
        }});
        QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint(4, 40));
        strip_test::stripPump();
        EXPECT_TRUE(checked) << c.item.toStdString();
        EXPECT_FALSE(c.on(first) || c.on(second)) << c.item.toStdString();
        // None on: both on.
        ASSERT_TRUE(ChooseFolderItem(c.item)) << c.item.toStdString();
        EXPECT_TRUE(c.on(first) && c.on(second)) << c.item.toStdString();
    }
}

// A new folder takes ids from the graph, so this runs over the real one.
TEST_F(FolderStripSendTest, InsertFolderMakesAFolderAtThisFoldersRowAsOneUndoStep) {
    auto rowCount = [&] {
        std::int32_t n = 0;
        EXPECT_EQ(Folders()->GetRowCount(&n), S_OK);
        return n;
    };
    auto itemAt = [&](std::int32_t row, BOOL* isFolder) {
        std::int32_t id = -1;
        EXPECT_EQ(Folders()->RowToItem(&id, &row, isFolder), S_OK);
        return id;
    };
    const std::int32_t rows = rowCount();
    BOOL isFolder = FALSE;
    ASSERT_EQ(itemAt(0, &isFolder), folder);
    ASSERT_TRUE(ChooseFolderItem(QStringLiteral("Insert &Folder")));
    strip_test::stripPump();
    ASSERT_EQ(rowCount(), rows + 1);
    const std::int32_t made = itemAt(0, &isFolder);
    EXPECT_TRUE(isFolder);
    EXPECT_NE(made, folder);
    EXPECT_EQ(itemAt(1, &isFolder), folder) << "this folder moves down a row";
    EXPECT_EQ(history.GetCount(), 1);
    ASSERT_TRUE(history.Undo());
    strip_test::stripPump();
    EXPECT_EQ(rowCount(), rows);
    EXPECT_EQ(itemAt(0, &isFolder), folder);
    ASSERT_TRUE(history.Redo());
    strip_test::stripPump();
    EXPECT_EQ(rowCount(), rows + 1);
    EXPECT_EQ(itemAt(1, &isFolder), folder);
}


// "Effects &Bypass" on a folder with audio members switches the bypass of each audio member and
// shows it checked afterwards.
TEST_F(FolderStripSendTest, EffectsBypassSwitchesTheAudioMembersAndShowsIt) {
    // Tracks' effect bins holding only the bin's value, made on first use.
    struct BypassBins final : ITrackEffectsBins {
        struct Bin final : IEffectsBin {
            std::int32_t GetEffectCount() override { return 0; }
            HRESULT InsertEffect(std::int32_t, const PlugInReference&, std::int32_t) override { return E_NOTIMPL; }
            HRESULT GetEffectReference(std::int32_t, PlugInReference*) override { return E_INVALIDARG; }
            HRESULT GetEffectObject(std::int32_t, IUnknown**) override { return E_INVALIDARG; }
            std::int32_t GetBinValue() override { return value; }
            void SetBinValue(std::int32_t v) override { value = v; }
            std::int32_t value = 0;
        };
        BypassBins() { SetTrackEffectsBins(this); }
        ~BypassBins() { SetTrackEffectsBins(nullptr); }
        IEffectsBin* GetTrackEffectsBin(CTrack* track, BOOL create) override {
            if (!create && !bins.count(track))
                return nullptr;
            return &bins[track];
        }
        std::map<CTrack*, Bin> bins;
    } bins;
    auto bypassed = [&](std::int32_t id) {
        IEffectsBin* bin = doc->GetTrackById(id)->GetStrip().GetOutputDevice(FALSE);
        return bin && bin->GetBinValue() != 0;
    };
    ASSERT_TRUE(ChooseFolderItem(QStringLiteral("Effects &Bypass")));
    EXPECT_TRUE(bypassed(1));
    EXPECT_TRUE(bypassed(2));
    EXPECT_FALSE(bypassed(4)) << "not a member";
    bool checked = false;
    vexil_test::whenModal({[&] {
        QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("Show &Meters"));
        if (!menu)
            return false;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Effects &Bypass"))
                checked = a->isChecked();
        menu->close();
        return true;
    }});
    QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint(4, 40));
    strip_test::stripPump();
    EXPECT_TRUE(checked);
    ASSERT_TRUE(ChooseFolderItem(QStringLiteral("Effects &Bypass")));
    EXPECT_FALSE(bypassed(1) || bypassed(2));
}

}  // namespace
}  // namespace track_pane_test
