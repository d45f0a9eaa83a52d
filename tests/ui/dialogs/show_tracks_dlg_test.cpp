// The show-tracks dialog by real input: a check follows into a track's folders and out of a
// folder into its tracks (never up out of it when unchecking); a click on a selected item's box
// checks the whole selection, one outside it flips that item alone and drops the selection; the
// audio button selects and unselects the audio tracks without touching their checks; tracks are
// numbered across MIDI and audio; OK writes the checks into the list and Cancel writes nothing;
// the pictures follow the project's tracks and buses.
#include <QApplication>
#include <QTest>

#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "model/seq/active_seq.h"
#include "model/seq/strip.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_host_objects.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/dialogs/tracks/show_tracks_dlg.h"
#include "ui/framework/app/base_app.h"

namespace {

using TracksDlg = CShowTracksDlg;
using dialog_input::ClickEditDialogButton;
using dialog_input::WhenDialogWith;

// Band (folder) > Drums (folder) > Kick, Snare; then Bass, Vox, Gtr and the Main bus.
CStripInfoList Strips() {
    return {
        {CStripInfo::kFolder, u"Band", 1, 0, 200, CStripInfo::kNoFolder},
        {CStripInfo::kFolder, u"Drums", 0, 0, 100, 200},
        {CStripInfo::kMidiTrack, u"Kick", 0, 1, 1, 100},
        {CStripInfo::kAudioTrack, u"Snare", 1, 0, 2, 100},
        {CStripInfo::kMidiTrack, u"Bass", 1, 0, 3, CStripInfo::kNoFolder},
        {CStripInfo::kAudioTrack, u"Vox", 0, 0, 4, CStripInfo::kNoFolder},
        {CStripInfo::kAudioTrack, u"Gtr", 1, 0, 5, CStripInfo::kNoFolder},
        {CStripInfo::kBus, u"Main", 1, 0, 0, CStripInfo::kNoFolder},
    };
}

class ShowTracksDlgTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override { app_.CreateDisplayFonts(8, 1, 600, nullptr, nullptr); }

    // The tree's item of the strip at `index` of the list.
    static HCJTREEITEM ItemOf(CShowTracksTree& tree, std::size_t index) {
        for (HCJTREEITEM at = tree.GetRootItem(); at; at = tree.GetNextItem(at))
            if (tree.GetItemData(at) == index)
                return at;
        return nullptr;
    }
    // A point of the item's row over the given part.
    static QPoint PointOn(CShowTracksTree& tree, HCJTREEITEM item, std::uint32_t part) {
        const RECT row = tree.GetItemRect(item);
        for (int x = 0; x < row.right; ++x) {
            std::uint32_t at = 0;
            const POINT p{x, (row.top + row.bottom) / 2};
            if (tree.HitTest(p, &at) == item && at == part)
                return QPoint(x + 2, p.y);
        }
        ADD_FAILURE() << "no such part on the item's row";
        return {};
    }
    static void Click(CShowTracksTree& tree, std::size_t index, std::uint32_t part,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* w = platform::ui::qt::widgetOf(tree.m_hWnd);
        QTest::mouseClick(w, Qt::LeftButton, modifiers, PointOn(tree, ItemOf(tree, index), part));
    }
    // Dark pixels inside the item's check box as the tree paints it (the tick).
    static int TickPixels(CShowTracksTree& tree, std::size_t index) {
        RedrawWindow(tree.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        const QPoint box = PointOn(tree, ItemOf(tree, index), CCJTreeCtrl::kOnCheck);
        HDC dc = GetDC(tree.m_hWnd);
        int dark = 0;
        for (int y = box.y() - 4; y <= box.y() + 4; ++y)
            for (int x = box.x(); x < box.x() + 9; ++x) {
                const COLORREF c = GetPixel(dc, x, y);
                if ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 330)
                    ++dark;
            }
        ReleaseDC(tree.m_hWnd, dc);
        return dark;
    }
    static bool Checked(CShowTracksTree& tree, std::size_t index) { return tree.GetCheck(ItemOf(tree, index)); }
    static bool Selected(CShowTracksTree& tree, std::size_t index) {
        return tree.IsSelected(ItemOf(tree, index));
    }

    CBaseApp app_{u"Vexil", u"4.0"};
};

TEST_F(ShowTracksDlgTest, ChecksFollowIntoFoldersAndOutOfThemAndOkWritesThem) {
    CStripInfoList list = Strips();
    TracksDlg dialog(&list, 7, nullptr, FALSE);
    CShowTracksTree& tree = dialog.Tree();
    std::vector<std::u16string> labels;
    bool kickIsCaret = false, allOnAfterSpace = false, drumsStayedClosed = false;
    bool tracksOff = false, bandStillOn = false;
    WhenDialogWith(TracksDlg::kSelectAudio,
                   {[&](HWND) {
                        for (std::size_t i = 0; i < list.size(); ++i)
                            labels.push_back(tree.GetItemText(ItemOf(tree, i)));
                        kickIsCaret = tree.GetCaretItem() == ItemOf(tree, 2);
                        SetFocus(tree.m_hWnd);
                        QTest::keyClick(platform::ui::qt::widgetOf(tree.m_hWnd), Qt::Key_Space);
                    },
                    [&](HWND) {
                        // Kick sits in a collapsed folder: its check shows its folders too.
                        allOnAfterSpace = Checked(tree, 2) && Checked(tree, 1) && Checked(tree, 0);
                        drumsStayedClosed = !tree.IsExpanded(ItemOf(tree, 1)) && !tree.IsExpanded(ItemOf(tree, 0));
                        Click(tree, 0, CCJTreeCtrl::kOnButton);  // opens Band
                    },
                    [&](HWND) { Click(tree, 1, CCJTreeCtrl::kOnCheck); },  // Drums off
                    [&](HWND d) {
                        tracksOff = !Checked(tree, 1) && !Checked(tree, 2) && !Checked(tree, 3);
                        bandStillOn = Checked(tree, 0);
                        ClickEditDialogButton(d, IDOK);
                    }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetContext(), 7u);
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"Band", u"Drums", u"1 - Kick", u"2 - Snare", u"3 - Bass",
                                                   u"4 - Vox", u"5 - Gtr", u"Main"}));
    EXPECT_TRUE(kickIsCaret);
    EXPECT_TRUE(allOnAfterSpace);
    EXPECT_TRUE(drumsStayedClosed);
    EXPECT_TRUE(tracksOff);
    EXPECT_TRUE(bandStillOn);
    std::vector<std::uint32_t> shown;
    for (const CStripInfo& s : list)
        shown.push_back(s.shown);
    EXPECT_EQ(shown, (std::vector<std::uint32_t>{1, 0, 0, 0, 1, 0, 1, 1}));
}

TEST_F(ShowTracksDlgTest, ASelectionIsCheckedAtOnceAndCancelWritesNothing) {
    CStripInfoList list = Strips();
    const CStripInfoList before = list;
    TracksDlg dialog(&list, 0, nullptr, FALSE);
    CShowTracksTree& tree = dialog.Tree();
    bool threeSelected = false, threeChecked = false, mainFlippedAlone = false, selectionDropped = false;
    bool audioSelected = false, audioUnselected = false, audioChecksKept = false;
    int bassTick = -1, mainTick = -1;
    WhenDialogWith(TracksDlg::kSelectAudio,
                   {[&](HWND) { Click(tree, 4, CCJTreeCtrl::kOnLabel); },
                    [&](HWND) { Click(tree, 5, CCJTreeCtrl::kOnLabel, Qt::ControlModifier); },
                    [&](HWND) { Click(tree, 6, CCJTreeCtrl::kOnLabel, Qt::ControlModifier); },
                    [&](HWND) {
                        threeSelected = tree.GetSelectedItems().size() == 3 && Selected(tree, 4) &&
                                        Selected(tree, 5) && Selected(tree, 6);
                        Click(tree, 6, CCJTreeCtrl::kOnCheck);  // Gtr is on, Vox off: all go on
                    },
                    [&](HWND) {
                        threeChecked = Checked(tree, 4) && Checked(tree, 5) && Checked(tree, 6);
                        Click(tree, 7, CCJTreeCtrl::kOnCheck);  // Main is outside the selection
                    },
                    [&](HWND d) {
                        mainFlippedAlone = !Checked(tree, 7) && Checked(tree, 4) && Checked(tree, 5);
                        selectionDropped = tree.GetSelectedItems().empty() && tree.GetCaretItem() == ItemOf(tree, 7);
                        ClickEditDialogButton(d, TracksDlg::kSelectAudio);
                    },
                    [&](HWND d) {
                        audioSelected = tree.GetSelectedItems().size() == 3 && Selected(tree, 3) &&
                                        Selected(tree, 5) && Selected(tree, 6);
                        ClickEditDialogButton(d, TracksDlg::kSelectAudio);
                    },
                    [&](HWND d) {
                        audioUnselected = tree.GetSelectedItems().empty();
                        audioChecksKept = Checked(tree, 3) && Checked(tree, 5) && Checked(tree, 6);
                        bassTick = TickPixels(tree, 4);
                        mainTick = TickPixels(tree, 7);
                        ClickEditDialogButton(d, IDCANCEL);
                    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(threeSelected);
    EXPECT_TRUE(threeChecked);
    EXPECT_TRUE(mainFlippedAlone);
    EXPECT_TRUE(selectionDropped);
    EXPECT_TRUE(audioSelected);
    EXPECT_TRUE(audioUnselected);
    EXPECT_TRUE(audioChecksKept);
    EXPECT_GT(bassTick, 0);
    EXPECT_EQ(mainTick, 0);
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].shown, before[i].shown) << i;
}

// The dialog's check list by the space bar typed into it: every selected entry gets the same
// check, on unless all of them were on; entries outside the selection and other keys change nothing.
TEST_F(ShowTracksDlgTest, SpaceInTheCheckListSetsTheSelectionsChecksTogether) {
    struct Case {
        std::vector<int> before;
        std::vector<int> selected;
        Qt::Key key;
        std::vector<int> after;
    };
    const Case cases[] = {
        {{1, 0, 1, 0}, {0, 1}, Qt::Key_Space, {1, 1, 1, 0}},  // mixed: on
        {{0, 0, 1, 0}, {0, 1}, Qt::Key_Space, {1, 1, 1, 0}},  // all off: on
        {{1, 1, 0, 1}, {0, 1}, Qt::Key_Space, {0, 0, 0, 1}},  // all on: off
        {{0, 1, 0, 0}, {1}, Qt::Key_Space, {0, 0, 0, 0}},
        {{1, 0, 1, 0}, {0, 1}, Qt::Key_A, {1, 0, 1, 0}},  // another key: no check changes
    };
    for (const Case& c : cases) {
        HWND parent = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr,
                                      nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        HWND raw = CreateWindowExW(0, u"LISTBOX", u"",
                                   WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS |
                                       LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT,
                                   10, 10, 200, 200, parent, reinterpret_cast<HMENU>(std::uintptr_t{1612}), nullptr,
                                   nullptr);
        ASSERT_NE(raw, nullptr);
        CXCheckListBox list;
        ASSERT_TRUE(list.SubclassWindow(raw));
        for (const char16_t* name : {u"Kick", u"Snare", u"Bass", u"Main"})
            SendMessageW(raw, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        for (std::size_t i = 0; i < c.before.size(); ++i)
            list.SetCheck(static_cast<int>(i), c.before[i]);
        for (int i : c.selected)
            SendMessageW(raw, LB_SETSEL, TRUE, i);
        SetFocus(raw);
        QTest::keyClick(platform::ui::qt::widgetOf(raw), c.key);
        MSG m;  // the key travels through the message queue
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        std::vector<int> after;
        for (std::size_t i = 0; i < c.before.size(); ++i)
            after.push_back(list.GetCheck(static_cast<int>(i)));
        EXPECT_EQ(after, c.after) << "case " << (&c - cases);
        list.DestroyWindow();
        DestroyWindow(parent);
    }
}

// Over the active project the tree reads the tracks the records name: a muted track's label is
// marked, a frozen track shows the next picture, an audio track whose port the project's MIDI
// host refuses shows its own picture and is passed over by the audio button.
class ShowTracksProjectTest : public ShowTracksDlgTest {
protected:
    void SetUp() override {
        ShowTracksDlgTest::SetUp();
        factory.defaultAutomationDoc = &automationDoc;
        seq = CSeq::CreateDefault();
        ASSERT_NE(seq, nullptr);
        for (auto [id, port] : {std::pair{1, 0}, {2, -1}, {3, -3}, {4, -1}})
            ASSERT_NE(CTrack::CreateTrack(seq, id, port, 1), nullptr) << id;
        hosts.host.unusablePorts = {-3};
        SetActiveSeq(seq);
    }
    void TearDown() override {
        SetActiveSeq(nullptr);
        EXPECT_EQ(CSeq::Destroy(seq), S_OK);
    }
    CTrack* Track(std::int32_t id) {
        CTrack* track = nullptr;
        EXPECT_EQ(seq->GetTrackById(id, &track), S_OK);
        return track;
    }

    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    vexil_test::FakeSeqEngineState engine{&journal};
    vexil_test::FakePerProjectHosts hosts;
    CSeq* seq = nullptr;
};

TEST_F(ShowTracksProjectTest, TracksStatesMarkLabelsAndImagesAndUnplayableAudioIsNotSelectedByKind) {
    Track(1)->GetStrip().ChangeStatusFlags(CStrip::kMutedByUser, 0);
    ASSERT_EQ(Track(4)->GetStrip().SetFreezeState(2), S_OK);
    CStripInfoList list = {
        {CStripInfo::kMidiTrack, u"Keys", 1, 0, 1, CStripInfo::kNoFolder},
        {CStripInfo::kAudioTrack, u"Vox", 1, 0, 2, CStripInfo::kNoFolder},
        {CStripInfo::kAudioTrack, u"Lost", 1, 0, 3, CStripInfo::kNoFolder},
        {CStripInfo::kAudioTrack, u"Frozen", 1, 0, 4, CStripInfo::kNoFolder},
    };
    TracksDlg dialog(&list, 0, nullptr, FALSE);
    CShowTracksTree& tree = dialog.Tree();
    std::vector<std::u16string> labels;
    std::vector<int> images;
    std::vector<bool> selected;
    WhenDialogWith(TracksDlg::kSelectAudio, {[&](HWND d) {
                                                for (std::size_t i = 0; i < list.size(); ++i) {
                                                    labels.push_back(tree.GetItemText(ItemOf(tree, i)));
                                                    images.push_back(tree.GetItemImage(ItemOf(tree, i)));
                                                }
                                                ClickEditDialogButton(d, TracksDlg::kSelectAudio);
                                            },
                                            [&](HWND d) {
                                                for (std::size_t i = 0; i < list.size(); ++i)
                                                    selected.push_back(Selected(tree, i));
                                                ClickEditDialogButton(d, IDCANCEL);
                                            }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"1 - Keys (muted)", u"2 - Vox", u"3 - Lost", u"4 - Frozen"}));
    EXPECT_EQ(images, (std::vector<int>{CShowTracksTree::kMidiImage, CShowTracksTree::kAudioImage,
                                        CShowTracksTree::kUnplayableAudioImage, CShowTracksTree::kAudioImage + 2}));
    EXPECT_EQ(selected, (std::vector<bool>{false, true, false, true}));
}

// An audio track's picture tells whether its clips play more than one channel, a bus's whether
// its mute is on, both as the project's audio side answers when the tree is built.
class ShowTracksAudioTest : public ShowTracksProjectTest {
protected:
    vexil_test::FakeSeqAudBridgeFactory bridges;
};

TEST_F(ShowTracksAudioTest, AudioPicturesFollowTheClipsChannelsAndBusPicturesTheBusMute) {
    ASSERT_EQ(bridges.made.size(), 1u);
    vexil_test::FakeAudTrack mono, stereo, surround;
    stereo.clipChannels = 2;
    surround.clipChannels = 6;
    bridges.made[0]->audTracks = {{2, &mono}, {4, &stereo}};
    ASSERT_NE(CTrack::CreateTrack(seq, 5, -1, 1), nullptr);
    bridges.made[0]->audTracks[5] = &surround;
    ASSERT_EQ(Track(4)->GetStrip().SetFreezeState(1), S_OK);
    vexil_test::FakeAudioDocument* audio = factory.last;
    ASSERT_NE(audio, nullptr);
    IAudioBus* bus = nullptr;
    ASSERT_EQ(audio->topology.GetBus(20, &bus), S_OK);
    audio->topology.buses[20]->muted = S_OK;
    CStripInfoList list = {
        {CStripInfo::kAudioTrack, u"Mono", 1, 0, 2, CStripInfo::kNoFolder},
        {CStripInfo::kAudioTrack, u"Stereo", 1, 0, 4, CStripInfo::kNoFolder},
        {CStripInfo::kAudioTrack, u"Wide", 1, 0, 5, CStripInfo::kNoFolder},
        {CStripInfo::kAudioTrack, u"Lost", 1, 0, 3, CStripInfo::kNoFolder},
        {CStripInfo::kBus, u"Muted", 1, 0, 20, CStripInfo::kNoFolder},
        {CStripInfo::kBus, u"Open", 1, 0, 21, CStripInfo::kNoFolder},
    };
    TracksDlg dialog(&list, 0, nullptr, FALSE);
    CShowTracksTree& tree = dialog.Tree();
    std::vector<int> images;
    WhenDialogWith(TracksDlg::kSelectAudio, {[&](HWND d) {
                       for (std::size_t i = 0; i < list.size(); ++i)
                           images.push_back(tree.GetItemImage(ItemOf(tree, i)));
                       ClickEditDialogButton(d, IDCANCEL);
                   }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // The frozen stereo track shifts its own picture; a refused port wins over the channels.
    EXPECT_EQ(images, (std::vector<int>{CShowTracksTree::kAudioImage, CShowTracksTree::kWideAudioImage + 1,
                                        CShowTracksTree::kWideAudioImage, CShowTracksTree::kUnplayableAudioImage,
                                        CShowTracksTree::kMutedBusImage, CShowTracksTree::kBusImage}));
}

}  // namespace
