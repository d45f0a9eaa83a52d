// Clips dragged with the mouse in the clips pane of a real track view: a press on selected clips,
// a move past the drag threshold and the release move or copy them as one undo step; ghosts
// follow the pointer over the pane; Escape ends the drag with nothing changed. The drag runs its
// own loop inside the move that starts it, so the rest of the gesture is queued on the Qt event
// loop before that move.

#include "tests/ui/views/clips/clips_input_fixture.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <algorithm>
#include <thread>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/aud_event.h"
#include "audio/data/file_ref.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/tempo_map.h"
#include "model/undo/undo_history.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/ui/views/clips/audio_clip_helpers.h"
#include "platform/system/clock.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ole_drop.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/drag_drop_edit.h"
#include "ui/commands/drag_drop_options.h"
#include "ui/dialogs/base/track_colors.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/main_frame.h"
#include "platform/ui/status_bar.h"
#include "interfaces/time_server.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/views/clips/clip_pictures.h"
#include "ui/views/clips/clips_drag.h"

namespace {

// The red, green and blue of a colour.
int DragTestRed(COLORREF c) { return static_cast<int>(c & 0xFF); }
int DragTestGreen(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
int DragTestBlue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

using clips_input_test::kQuarter;
using clips_input_test::kRowHeight;

class ClipsViewDragTest : public clips_input_test::ClipsInputTest {
protected:
    void SetUp() override {
        // The project's own Edit commands, so that Ctrl+Z and Ctrl+Y reach its history.
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        ClipsInputTest::SetUp();
        SetAskEveryTime(FALSE);
    }
    void TearDown() override {
        ClearClipboardSeq();  // the drag's copy holds a project of this test's documents
        SetScreenColorTable(nullptr);
        ClipsInputTest::TearDown();
        SetDocCommandRowsInstaller(nullptr);
    }
    // The drag-and-drop option that shows the options sheet on every drop, as the next drop
    // reads it.
    static void SetAskEveryTime(BOOL on) {
        ResetDragDropRun();
        LoadOrSaveDragDropOptions(FALSE);
        SetPropBool(DragDropOptions().AskEveryTime, on);
        LoadOrSaveDragDropOptions(TRUE);
        ResetDragDropRun();
    }
    // The starts (in quarters) of the clips holding events on a track, in order.
    std::vector<double> Starts(std::int32_t trackId) {
        std::vector<double> out;
        CTrack* track = Track(trackId);
        for (std::int32_t i = 0; track && i < track->GetStreamCount(); ++i) {
            CStream* s = track->GetStreamAt(i);
            if (s && s->GetEventCount() > 0)
                out.push_back(static_cast<double>(pane_->GetClipStartTicks(s)) / kQuarter);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::int32_t Entries() { return doc_->GetUndoHistory()->GetCount(); }
    // Ctrl+Z and Ctrl+Y typed straight after the gesture, into the window that the drag left
    // with the keyboard focus (the track view's frame), each moving the history by one step.
    void UndoStep() { TypeIntoFocus(Qt::Key_Z, -1); }
    void RedoStep() { TypeIntoFocus(Qt::Key_Y, 1); }
    void TypeIntoFocus(Qt::Key key, std::int32_t move) {
        CUndoHistory* history = doc_->GetUndoHistory();
        ASSERT_TRUE(move < 0 ? history->CanUndo() : history->CanRedo());
        const HWND focus = ::GetFocus();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(focus == frame_->m_hWnd || ::IsChild(frame_->m_hWnd, focus)) << "the focus stays in the track view";
        const std::int32_t position = history->GetPosition();
        vexil_test::typeKey(focus, key, Qt::ControlModifier);
        Pump();
        EXPECT_EQ(history->GetPosition(), position + move);
    }

    // A mouse move sent straight to the pane's widget (no pumping: inside the drag's loop the
    // loop itself takes the message).
    void SendMove(QPoint at, Qt::KeyboardModifiers mods) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), W()->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                      mods);
        QApplication::sendEvent(W(), &e);
    }

    enum class End { kRelease, kEscape };
    // Presses at `from`, moves in four steps to `to` and ends the gesture there. `during` runs
    // inside the drag's loop once the pointer is at `to`, before the gesture ends.
    void DragClips(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}, End end = End::kRelease,
                   std::function<void()> during = {}, std::optional<QPoint> releaseAt = {}) {
        const QPoint last = releaseAt.value_or(to);
        Press(from, mods);
        std::vector<vexil_test::ModalStep> steps;
        for (int step = 2; step <= 4; ++step)
            steps.push_back([this, from, to, mods, step] {
                SendMove(from + (to - from) * step / 4, mods);
                return true;
            });
        if (during)
            steps.push_back([during] {
                during();
                return true;
            });
        steps.push_back([this, last, mods, end] {
            if (end == End::kEscape)
                QTest::keyClick(W(), Qt::Key_Escape, mods);
            else
                QTest::mouseRelease(W(), Qt::LeftButton, mods, last);
            return true;
        });
        vexil_test::whenModal(std::move(steps));
        SendMove(from + (to - from) / 4, mods);  // past the threshold: the drag's loop runs here
        Pump();
        if (end == End::kEscape) {
            QTest::mouseRelease(W(), Qt::LeftButton, mods, last);
            Pump();
        }
        ReleaseKeys();
    }

    // Two selected clips on the first two rows at quarters 2..6 and 4..6.
    void TwoSelectedClips() {
        a_ = Clip(101, 2, 4);
        b_ = Clip(102, 4, 2);
        Sel()->SelectNone();
        Sel()->SelectClip(a_);
        Sel()->SelectClip(b_);
        Paint();
    }

    // A colour table with every entry its own colour, so that ghosts, their marks and the pane
    // differ in the painted pixels (the frame's own table is empty).
    class DistinctColours final : public IScreenColorTable {
    public:
        COLORREF GetColorFromTable(int index) override {
            if (index == CClipsView::kColorBackground)
                return RGB(60, 60, 60);
            return RGB(index % 256, (index * 3) % 256, 128);
        }
    };
    void UseDistinctColours() {
        SetScreenColorTable(&colours_);
        Paint();
    }

    CStream* a_ = nullptr;
    CStream* b_ = nullptr;
    DistinctColours colours_;
};

TEST_F(ClipsViewDragTest, DraggingTwoSelectedClipsMovesThemAsOneUndoStep) {
    TwoSelectedClips();
    const std::int32_t before = Entries();
    // One row down and four quarters (a bar) right.
    DragClips(QPoint(X(3), Y(0)), QPoint(X(7), Y(1)));
    EXPECT_EQ(Entries(), before + 1);
    EXPECT_TRUE(Starts(101).empty());
    EXPECT_EQ(Starts(102), std::vector<double>{6.0});
    EXPECT_EQ(Starts(103), std::vector<double>{8.0});
    EXPECT_EQ(::GetCapture(), nullptr);

    UndoStep();
    EXPECT_EQ(Starts(101), std::vector<double>{2.0});
    EXPECT_EQ(Starts(102), std::vector<double>{4.0});
    EXPECT_TRUE(Starts(103).empty());
    RedoStep();
    EXPECT_TRUE(Starts(101).empty());
    EXPECT_EQ(Starts(102), std::vector<double>{6.0});
    EXPECT_EQ(Starts(103), std::vector<double>{8.0});
}

TEST_F(ClipsViewDragTest, CtrlCopiesShiftKeepsTheTimeAndTheStartingPlaceChangesNothing) {
    TwoSelectedClips();
    std::int32_t before = Entries();
    DragClips(QPoint(X(3), Y(0)), QPoint(X(7), Y(1)), Qt::ControlModifier);
    EXPECT_EQ(Entries(), before + 1);
    EXPECT_EQ(Starts(101), std::vector<double>{2.0}) << "a copy leaves the originals";
    EXPECT_EQ(Starts(102), (std::vector<double>{4.0, 6.0}));
    EXPECT_EQ(Starts(103), std::vector<double>{8.0});
    UndoStep();
    EXPECT_EQ(Starts(102), std::vector<double>{4.0});
    EXPECT_TRUE(Starts(103).empty());

    // Shift: rows change, times do not.
    Sel()->SelectNone();
    Sel()->SelectClip(a_);
    Sel()->SelectClip(b_);
    DragClips(QPoint(X(3), Y(0)), QPoint(X(9), Y(1)), Qt::ShiftModifier);
    EXPECT_EQ(Starts(102), std::vector<double>{2.0});
    EXPECT_EQ(Starts(103), std::vector<double>{4.0});
    UndoStep();
    EXPECT_EQ(Starts(101), std::vector<double>{2.0});
    EXPECT_EQ(Starts(102), std::vector<double>{4.0});

    // Out and back to the starting place: no edit, no undo step, the selection kept.
    Sel()->SelectNone();
    Sel()->SelectClip(a_);
    Sel()->SelectClip(b_);
    before = Entries();
    DragClips(QPoint(X(3), Y(0)), QPoint(X(7), Y(1)), {}, End::kRelease,
              [this] { SendMove(QPoint(X(3), Y(0)), {}); }, QPoint(X(3), Y(0)));
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(Starts(101), std::vector<double>{2.0});
    EXPECT_EQ(Starts(102), std::vector<double>{4.0});
}

TEST_F(ClipsViewDragTest, AMoveBeforeTimeZeroStopsTheSelectionsStartAtZero) {
    TwoSelectedClips();
    // Eight quarters left would put the block (from quarter 2) at -6.
    DragClips(QPoint(X(3), Y(0)), QPoint(std::max(X(3) - X(8), 1), Y(0)));
    EXPECT_EQ(Starts(101), std::vector<double>{0.0});
    EXPECT_EQ(Starts(102), std::vector<double>{2.0});
}

TEST_F(ClipsViewDragTest, EscapeEndsTheDragWithNothingChangedAndTheNowTimeKept) {
    TwoSelectedClips();
    ruler_->SetNowTime(9 * kQuarter);
    const std::int32_t before = Entries();
    DragClips(QPoint(X(3), Y(0)), QPoint(X(7), Y(1)), {}, End::kEscape);
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(Starts(101), std::vector<double>{2.0});
    EXPECT_EQ(Starts(102), std::vector<double>{4.0});
    EXPECT_TRUE(Selected(a_) && Selected(b_)) << "a cancelled drag is no click";
    EXPECT_EQ(ruler_->GetNowTime(), 9 * kQuarter);
    EXPECT_TRUE(pane_->GetClipDragState().cancelled);
    EXPECT_EQ(::GetCapture(), nullptr);
}

TEST_F(ClipsViewDragTest, WhileRecordingAPressOnSelectedClipsStartsNoDrag) {
    TwoSelectedClips();
    GetQuorvaneApp()->m_bRecording = 1;
    const std::int32_t before = Entries();
    Press(QPoint(X(3), Y(0)));
    pressed_ = true;
    Move(QPoint(X(7), Y(1)));  // would block in the drag's loop if one had started
    pressed_ = false;
    Release(QPoint(X(7), Y(1)));
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(Starts(101), std::vector<double>{2.0});
    EXPECT_FALSE(pane_->GetClipDragState().running);
}

TEST_F(ClipsViewDragTest, GhostsFollowThePointerInTheChosenBlendAndGoAtTheEnd) {
    TwoSelectedClips();
    const QPoint ghostAt(X(8) + 2, Y(2));  // inside a's ghost one row down (row 2 holds no clip)
    struct Case {
        const char* name;
        int mode;
    };
    for (const Case& c : {Case{"opaque", 0}, Case{"colour-keyed", 1}, Case{"blended", 2}}) {
        Sel()->SelectNone();
        Sel()->SelectClip(a_);
        Sel()->SelectClip(b_);
        Paint();
        const COLORREF empty = Pixel(ghostAt.x(), ghostAt.y());
        pane_->ClipDragSettings().transparent = c.mode;
        COLORREF seen = empty;
        int rebuildsBefore = 0;
        int rebuildsAfter = 0;
        // a (quarters 2..6, row 0) dragged one row down and 5 quarters right lies over 7..11 on
        // row 1; b over 9..11 on row 2.
        DragClips(QPoint(X(3), Y(0)), QPoint(X(8), Y(1)), {}, End::kEscape, [&] {
            rebuildsBefore = pane_->GetClipDragState().ghostRebuilds;
            seen = Pixel(X(10), Y(2));
            SendMove(QPoint(X(8) + 1, Y(1)), {});  // same rows: the ghosts are only recomposed
            rebuildsAfter = pane_->GetClipDragState().ghostRebuilds;
        });
        const COLORREF ghost = GetStreamColor2(b_, -1);
        const COLORREF background = Pixel(X(10), Y(2));
        if (c.mode == 2) {
            // 170 of 255 of the ghost over the pane.
            auto mix = [](int g, int p) { return (g * 170 + p * 85) / 255; };
            EXPECT_NEAR(DragTestRed(seen), mix(DragTestRed(ghost), DragTestRed(background)), 2) << c.name;
            EXPECT_NEAR(DragTestGreen(seen), mix(DragTestGreen(ghost), DragTestGreen(background)), 2) << c.name;
            EXPECT_NEAR(DragTestBlue(seen), mix(DragTestBlue(ghost), DragTestBlue(background)), 2) << c.name;
        } else if (c.mode == 0) {
            EXPECT_EQ(seen, ghost) << c.name;
        } else {
            // The ghost's own background is keyed out: the pane shows through its body.
            EXPECT_EQ(seen, background) << c.name;
        }
        EXPECT_GE(rebuildsBefore, 1) << c.name;
        EXPECT_EQ(rebuildsAfter, rebuildsBefore) << c.name << ": a move within the rows builds no ghost";
        Paint();
        EXPECT_EQ(Pixel(X(10), Y(2)), empty) << c.name << ": the ghosts go with the drag";
    }
}

TEST_F(ClipsViewDragTest, DamagedOrStalePaneDragDataIsRefusedWithNothingChanged) {
    TwoSelectedClips();
    // One real drag first, so that the pane keeps the block of a drag that is over.
    DragClips(QPoint(X(3), Y(0)), QPoint(X(7), Y(1)));
    ASSERT_EQ(Starts(102), std::vector<double>{6.0});
    Paint();
    const std::int32_t entries = Entries();
    const COLORREF moved = Pixel(X(7), Y(1));
    auto tokenBytes = [](std::uint32_t token, std::size_t size) {
        std::vector<std::uint8_t> bytes(size, 0xA5);
        std::memcpy(bytes.data(), &token, std::min(size, sizeof token));
        return bytes;
    };
    const std::uint32_t own = pane_->GetPaneToken();
    const std::uint32_t gone = RegisterClipsPaneToken(pane_);
    RevokeClipsPaneToken(gone);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", tokenBytes(own, 1)},
        {"three bytes", tokenBytes(own, 3)},
        {"five bytes", tokenBytes(own, 5)},
        {"eight bytes", tokenBytes(own, 8)},
        {"token 0", tokenBytes(0, 4)},
        {"a token never given out", tokenBytes(0xFFFFFFF0u, 4)},
        {"the token of a pane that has gone", tokenBytes(gone, 4)},
        {"this pane's token with its drag over", tokenBytes(own, 4)},
    };
    const QString mime = QString::fromStdString(platform::ui::mimeTypeOfFormat(GetClipsPaneFormat()));
    for (const Case& c : cases) {
        QMimeData data;
        data.setData(mime, QByteArray(reinterpret_cast<const char*>(c.bytes.data()),
                                      static_cast<qsizetype>(c.bytes.size())));
        const QPoint at(X(11), Y(2));
        QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(W(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(W(), &move);
        QDropEvent drop(QPointF(at), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(W(), &drop);
        Pump();
        EXPECT_FALSE(drop.isAccepted() && drop.dropAction() != Qt::IgnoreAction) << c.name;
        EXPECT_EQ(Entries(), entries) << c.name;
        EXPECT_TRUE(Starts(101).empty()) << c.name;
        EXPECT_EQ(Starts(102), std::vector<double>{6.0}) << c.name;
        EXPECT_EQ(Starts(103), std::vector<double>{8.0}) << c.name;
        Paint();
        EXPECT_EQ(Pixel(X(7), Y(1)), moved) << c.name;
    }
    // The refused drops left the drag history as it was: one undo puts the real drag back.
    UndoStep();
    EXPECT_EQ(Starts(101), std::vector<double>{2.0});
    EXPECT_EQ(Starts(102), std::vector<double>{4.0});
}

TEST_F(ClipsViewDragTest, PreparationGivesTheBlockItsRowsLayersAndItems) {
    // Clips on rows 0 and 2, the one on row 2 selected only from quarter 5 (a time selection
    // through its middle), and one far right of the pointer (more than a client width away).
    CStream* first = Clip(101, 2, 4);
    CStream* middle = Clip(103, 3, 6);
    CStream* far = Clip(101, 200, 4);
    Sel()->SelectNone();
    Sel()->SelectClip(first);
    Sel()->SelectClip(middle);
    Sel()->SelectClip(far);
    Sel()->SetFromThru(CXTime(Seq()->GetTimeServer(), 2 * kQuarter), CXTime(Seq()->GetTimeServer(), 7 * kQuarter));
    Paint();
    DragClips(QPoint(X(3), Y(0)), QPoint(X(3), Y(0) + 10), {}, End::kEscape);
    const DragAnchor& record = pane_->GetDragRecord();
    EXPECT_EQ(record.range.top, 0);
    EXPECT_EQ(record.range.bottom, 2);
    EXPECT_EQ(record.rowSpan, 2);
    EXPECT_EQ(record.range.tStart, 2 * kQuarter);
    EXPECT_EQ(record.grabTimeOffset, kQuarter);
    const ClipDragState& d = pane_->GetClipDragState();
    EXPECT_EQ(d.grabX, X(1));
    EXPECT_EQ(d.snapRemainder, 0) << "snapping is off";
    ASSERT_EQ(d.items.size(), 2u) << "the far clip gives no item";
    EXPECT_EQ(d.items[0].streams.front(), first);
    EXPECT_EQ(d.items[1].streams.front(), middle);
    EXPECT_EQ(d.items[1].rowOffset, 2);
    EXPECT_EQ(d.items[1].start, 3 * kQuarter);
    EXPECT_EQ(d.items[1].end, 7 * kQuarter) << "only the selected part of the middle clip";
}

// The block's first layer is the lowest layer selected on its first row, and its layer count
// that of every layer selected, wherever the press is.
TEST_F(ClipsViewDragTest, PreparationTakesTheFirstRowsLayerAndCountsTheLayersSelected) {
    Track(101)->SetLayersOn(1);
    Track(103)->SetLayersOn(1);
    CStream* upper = Clip(101, 2, 4, 1);
    CStream* lower = Clip(103, 3, 3, 0);
    Sel()->SelectNone();
    Sel()->SelectClip(upper);
    Sel()->SelectClip(lower);
    Paint();
    DragClips(QPoint(X(4), Y(2)), QPoint(X(4), Y(2) - 10), {}, End::kEscape);
    const DragAnchor& record = pane_->GetDragRecord();
    EXPECT_EQ(record.range.top, 0);
    EXPECT_EQ(record.range.bottom, 2);
    EXPECT_EQ(record.range.laneCount, 2);
    EXPECT_EQ(record.grabRowOffset, 2);
    // (The record's lane follows the layer under the pointer once the drag moves.)
    EXPECT_EQ(pane_->GetClipDragState().layerAtPress, 1);
}

// With snapping relative to the grid (the ruler's snap-to setting off), the grab point keeps the
// distance from the block's start to the snap grid, so that a dropped block keeps it; Shift (the
// time is held) or snapping off keeps none.
TEST_F(ClipsViewDragTest, TheSnapRemainderIsKeptOnlyWhileSnappingWithoutShift) {
    CStream* clip = Clip(101, 2.5, 3);  // starts half a quarter off the grid
    ruler_->snapAmount = 960;
    ruler_->snapChoice = FALSE;
    struct Case {
        const char* name;
        BOOL snap;
        Qt::KeyboardModifiers mods;
        bool remainder;
    };
    for (const Case& c : {Case{"snapping", TRUE, {}, true}, Case{"snapping with Shift", TRUE, Qt::ShiftModifier, false},
                          Case{"no snapping", FALSE, {}, false}}) {
        ruler_->snapOn = c.snap;
        Sel()->SelectNone();
        Sel()->SelectClip(clip);
        Paint();
        DragClips(QPoint(X(4), Y(0)), QPoint(X(4), Y(0) + 10), c.mods, End::kEscape);
        const int remainder = pane_->GetClipDragState().snapRemainder;
        if (c.remainder)
            EXPECT_EQ(std::abs(remainder), X(0.5)) << c.name;
        else
            EXPECT_EQ(remainder, 0) << c.name;
    }
    ruler_->snapOn = FALSE;
    ruler_->snapChoice = TRUE;
}

// A block starting off the grid, dragged by about four quarters on its row: with both snap
// switches on its start lands on the grid; with only the snap switch it moves by whole grid steps
// and keeps its distance from the grid; without snapping it follows the pointer.
TEST_F(ClipsViewDragTest, WithBothSnapSwitchesOnTheDropSnapsTheBlocksStartItself) {
    CStream* clip = Clip(101, 2.3, 3);  // 0.3 quarters past the grid
    ruler_->snapAmount = 960;
    struct Case {
        const char* name;
        BOOL snapOn;
        BOOL snapChoice;
        double start;
    };
    for (const Case& c : {Case{"both switches", TRUE, TRUE, 7.0}, Case{"the snap switch only", TRUE, FALSE, 7.3},
                          Case{"no snapping", FALSE, TRUE, 6.8}}) {
        ruler_->snapOn = c.snapOn;
        ruler_->snapChoice = c.snapChoice;
        Sel()->SelectNone();
        Sel()->SelectClip(clip);
        Paint();
        const std::int32_t before = doc_->GetUndoHistory()->GetPosition();
        // Grabbed 0.7 quarters into the clip and let go 4.5 quarters further right.
        DragClips(QPoint(X(3), Y(0)), QPoint(X(7.5), Y(0)));
        EXPECT_EQ(doc_->GetUndoHistory()->GetPosition(), before + 1) << c.name;
        ASSERT_EQ(Starts(101).size(), 1u) << c.name;
        EXPECT_NEAR(Starts(101)[0], c.start, 1e-9) << c.name;
        UndoStep();
        ASSERT_EQ(Starts(101).size(), 1u) << c.name;
        EXPECT_NEAR(Starts(101)[0], 2.3, 1e-9) << c.name << ": undone";
        RedoStep();
        EXPECT_NEAR(Starts(101)[0], c.start, 1e-9) << c.name << ": redone";
        UndoStep();  // back to the start for the next case
    }
    ruler_->snapOn = FALSE;
    ruler_->snapChoice = TRUE;
}

// A press on a folder row drags the folder's bars: each bar inside the selection's From..Thru is
// one item holding all its clips; a bar starting before From is left out, and the walk ends at
// the first bar reaching past Thru.
TEST_F(ClipsViewDragTest, APressOnAFolderRowGivesOneItemPerBarInsideFromThru) {
    const int folderRow = MakeFolder(60, {102, 103});
    ASSERT_GE(folderRow, 0);
    CStream* a = Clip(102, 2, 2);
    CStream* b = Clip(103, 3, 3);  // with a, the bar over quarters 2..6
    CStream* c = Clip(102, 8, 2);  // the bar over 8..10
    // The folder closed: its members' rows are hidden and its row shows their clips as bars.
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(Seq()->GetFolderColl()->GetFolder(60, &folder), S_OK);
    folder->SetExpanded(0);
    for (int row = folderRow + 1; row <= folderRow + 2; ++row) {
        CStripSizeInfo info;
        ASSERT_EQ(manager_->GetRowState(0, row, &info), S_OK);
        info.hideFlags |= CStripSizeInfo::kInCollapsedFolder;
        ASSERT_EQ(manager_->SetRowState(0, row, info), S_OK);
    }
    doc_->UpdateAllViews(nullptr, 20, nullptr);
    Pump();
    pane_->RebuildFolderRows(FALSE);
    Paint();
    ASSERT_EQ(pane_->GetFolderBarCount(60), 2);
    struct Case {
        const char* name;
        double from;
        double thru;
        std::vector<std::set<CStream*>> bars;
        std::vector<double> starts;
    };
    const std::vector<Case> cases = {
        {"both bars", 2, 10, {{a, b}, {c}}, {2, 8}},
        {"a bar starting before From", 3, 10, {{c}}, {8}},
        {"a bar ending after Thru ends the walk", 2, 9, {{a, b}}, {2}},
    };
    for (const Case& k : cases) {
        Sel()->SelectNone();
        for (CStream* s : {a, b, c})
            Sel()->SelectClip(s);
        Sel()->SetFromThru(CXTime(Seq()->GetTimeServer(), static_cast<std::int64_t>(k.from * kQuarter)),
                           CXTime(Seq()->GetTimeServer(), static_cast<std::int64_t>(k.thru * kQuarter)));
        DragClips(QPoint(X(4), Y(folderRow)), QPoint(X(4), Y(folderRow) + 10), {}, End::kEscape);
        std::vector<std::set<CStream*>> bars;
        std::vector<double> starts;
        for (const ClipDragItem& item : pane_->GetClipDragState().items) {
            if (!item.folder)
                continue;
            bars.emplace_back(item.streams.begin(), item.streams.end());
            starts.push_back(static_cast<double>(item.start) / kQuarter);
            EXPECT_EQ(item.rowOffset, 0) << k.name << ": the block starts at the folder's row";
        }
        EXPECT_EQ(bars, k.bars) << k.name;
        EXPECT_EQ(starts, k.starts) << k.name;
        EXPECT_EQ(pane_->GetDragRecord().range.top, pane_->RowToVisibleIndex(folderRow)) << k.name;
    }
}

// Ghosts carry the clip's trim marks: a clip whose contents begin before it shows the cut at its
// ghost's bottom-left corner, an untrimmed one does not.
TEST_F(ClipsViewDragTest, GhostsOfTrimmedClipsShowTheirTrimMarks) {
    CStream* trimmed = Clip(101, 2, 4);
    ASSERT_EQ(trimmed->SetAbsStart(CXTime(Seq()->GetTimeServer(), 3 * kQuarter)), S_OK);
    ASSERT_TRUE(trimmed->IsTrimmedAtStart());
    CStream* plain = Clip(102, 3, 3);
    UseDistinctColours();
    const COLORREF mark = GetColorFromTable(CClipsView::kColorBackground);
    pane_->ClipDragSettings().transparent = 0;
    struct Case {
        const char* name;
        CStream* clip;
        int row;
        bool marked;
    };
    for (const Case& k : {Case{"trimmed at its start", trimmed, 0, true}, Case{"untrimmed", plain, 1, false}}) {
        Sel()->SelectNone();
        Sel()->SelectClip(k.clip);
        Paint();
        ASSERT_NE(GetStreamColor2(k.clip, -1), mark) << k.name;
        // To the third row and 5 quarters right: the ghost starts at quarter 8.
        std::vector<COLORREF> corner;
        COLORREF body = 0;
        DragClips(QPoint(X(4), Y(k.row)), QPoint(X(9), Y(2)), {}, End::kEscape, [&] {
            // Inside the ghost (rows 1 to 38 of the lane; below it the pane shows the same
            // colour as the marks).
            for (int dy = 28; dy < kRowHeight - 2; ++dy)
                corner.push_back(Pixel(X(8) + 1, Y(2, dy)));
            body = Pixel(X(8) + 12, Y(2, 30));
        });
        EXPECT_EQ(body, GetStreamColor2(k.clip, -1)) << k.name;
        const bool seen = std::find(corner.begin(), corner.end(), mark) != corner.end();
        EXPECT_EQ(seen, k.marked) << k.name;
    }
}

// A dragged MIDI clip's ghost shows its marks where they lie in the clip, measured from the
// ghost's own left edge, in the clip's text colour; the clip is shown at the dragged place only
// while its ghost is drawn, so the pane's edit states are empty again after each ghost.
TEST_F(ClipsViewDragTest, GhostsShowTheirClipsMarksAndLeaveNoEditStateBehind) {
    CTrack* track = Track(101);
    CStream* clip = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(clip, nullptr);
    ITimeConvert* conv = Seq()->GetTimeServer();
    clip->SetOffset(CXTime(conv, 2 * kQuarter));
    CEvent note(CEvent::NOTE);
    note.SetTick(960);  // quarter 3, one quarter long
    note.SetKey(64);
    note.SetDuration(960);
    ASSERT_EQ(clip->InsertEventAt(0, note), 1);
    CEvent volume(CEvent::CONTROL, 7, 127);
    volume.SetTick(1920);  // quarter 4: a bar of the whole height
    ASSERT_EQ(clip->InsertEventAt(1, volume), 1);
    clip->SetStart(CXTime(conv, std::int64_t{0}));
    clip->SetLength(CXTime(conv, 4 * kQuarter), 0);
    vexil_test::AttachNewClip(clip, -1);
    UseDistinctColours();
    pane_->ClipDragSettings().transparent = 0;
    const COLORREF text = GetStreamColor(clip, -1);
    const COLORREF body = GetStreamColor2(clip, -1);
    ASSERT_NE(text, body);
    Sel()->SelectNone();
    Sel()->SelectClip(clip);
    Paint();
    // The ghost's lane is rows 1 to 38 of row 2; the picture's inner part from its row 2 to 36
    // puts key 64 at picture row 36 - 18.
    const auto rowsOf = [&](int x, COLORREF c) {
        std::vector<int> ys;
        for (int dy = 1; dy < kRowHeight - 1; ++dy)
            if (Pixel(x, Y(2, dy)) == c)
                ys.push_back(dy);
        return ys;
    };
    struct Case {
        const char* name;
        double toQuarter;  // where the pointer, pressed at quarter 4, goes
    };
    for (const Case& k : {Case{"five quarters right", 9}, Case{"one quarter right", 5}}) {
        const double shift = k.toQuarter - 4;
        std::vector<int> inNote, afterNote, inBar;
        COLORREF bodyAt = 0;
        bool emptyWhileDragging = false;
        DragClips(QPoint(X(4), Y(0)), QPoint(X(k.toQuarter), Y(2)), {}, End::kEscape, [&] {
            inNote = rowsOf(X(3 + shift) + 4, text);
            afterNote = rowsOf(X(4 + shift) + 4, text);
            inBar = rowsOf(X(4 + shift), text);
            bodyAt = Pixel(X(3 + shift) + 4, Y(2, 30));
            emptyWhileDragging = pane_->GetEditPreview().IsEmpty();
        });
        SCOPED_TRACE(k.name);
        EXPECT_EQ(bodyAt, body) << "inside the ghost";
        ASSERT_EQ(inNote.size(), 1u) << "the note's bar, one pixel high";
        EXPECT_EQ(inNote.front(), 1 + 36 - 18);
        EXPECT_TRUE(afterNote.empty()) << "the bar ends with the note";
        EXPECT_GE(inBar.size(), 30u) << "the controller's bar of the whole height";
        EXPECT_TRUE(emptyWhileDragging) << "no edit state stays after a ghost is drawn";
        EXPECT_TRUE(pane_->GetEditPreview().IsEmpty());
        EXPECT_EQ(pane_->GetClipStartTicks(clip), 2 * kQuarter) << "the clip itself never moved";
    }
}

// A dragged loop clip's ghost shows the notches at its repetitions, measured from the ghost's
// left edge; a clip without the loop shows none.
TEST_F(ClipsViewDragTest, GhostsOfLoopClipsShowNotchesAtTheirRepetitions) {
    CStream* loop = Clip(101, 2, 3.5);
    CStreamLoopRemix* remix = loop->EnsureLoopRemix();
    ASSERT_NE(remix, nullptr);
    remix->SetBeats(1);  // a repetition every quarter
    UseDistinctColours();
    pane_->ClipDragSettings().transparent = 0;
    const COLORREF body = GetStreamColor2(loop, -1);
    for (const BOOL looped : {TRUE, FALSE}) {
        remix->SetEnabled(looped);
        ASSERT_EQ(loop->IsLoopEnabled() != FALSE, looped != FALSE);
        Sel()->SelectNone();
        Sel()->SelectClip(loop);
        Paint();
        // Five quarters right, to the third row: the ghost begins at quarter 7. Its picture's
        // second row, one pixel under its frame, lies at row 2 of the lane.
        std::vector<COLORREF> atRepetitions;
        std::vector<COLORREF> between;
        DragClips(QPoint(X(3), Y(0)), QPoint(X(8), Y(2)), {}, End::kEscape, [&] {
            for (double q : {8.0, 9.0, 10.0})
                atRepetitions.push_back(Pixel(X(q), Y(2, 2)));
            for (double q : {7.5, 8.5, 9.5})
                between.push_back(Pixel(X(q), Y(2, 2)));
        });
        SCOPED_TRACE(looped ? "looped" : "not looped");
        for (COLORREF c : between)
            EXPECT_EQ(c, body) << "between repetitions";
        for (COLORREF c : atRepetitions)
            EXPECT_EQ(c != body, looped != FALSE) << "a notch cut at each repetition only while looped";
    }
}

// Audio clips keep their length in samples: dragged past a tempo change to double the tempo,
// a clip's ghost grows to twice its width and the block's range ends where the ghost does. A
// MIDI clip keeps its length in ticks.
class ClipsViewAudioDragTest : public ClipsViewDragTest {
protected:
    void SetUp() override {
        ClipsViewDragTest::SetUp();
        savedPictures_ = GetAudConfig().pictureDir;
        GetAudConfig().pictureDir = platform::text::fromUtf8(folder_.path().string());
    }
    void TearDown() override {
        ClipsViewDragTest::TearDown();
        CFileRef::FreeAll();
        GetAudConfig().pictureDir = savedPictures_;
    }
    vexil_test::ScopedConfigFolder folder_;
    std::u16string savedPictures_;
};

TEST_F(ClipsViewAudioDragTest, AnAudioGhostAcrossATempoChangeChangesWidthAndTheRangeFollows) {
    CStream* audio = clip_project::QuietAudioClip(Track(101), folder_.path() / "a.wav", 2, 4);
    CStream* midi = Clip(102, 2, 4);
    ASSERT_NE(audio, nullptr);
    CTempoEntry faster;
    faster.tempo = 20000;  // 200 a minute from quarter 8 (the project runs at 100)
    faster.tick = 8 * 960;
    int index = -1;
    ASSERT_NE(Seq()->GetTempoMap()->InsertEntry(nullptr, faster, &index), 0);
    ASSERT_EQ(Seq()->GetTempoMap()->GetEntryCount(), 2);
    UseDistinctColours();
    pane_->ClipDragSettings().transparent = 0;
    struct Case {
        const char* name;
        CStream* clip;
        int row;
        double quarters;  // the ghost's length after the change
    };
    for (const Case& k : {Case{"audio", audio, 0, 8}, Case{"MIDI", midi, 1, 4}}) {
        Sel()->SelectNone();
        Sel()->SelectClip(k.clip);
        Paint();
        const COLORREF ghost = GetStreamColor2(k.clip, -1);
        double length = 0;
        COLORREF inside = 0;
        COLORREF past = 0;
        // 8 quarters right on the row below: the ghost starts at quarter 10.
        DragClips(QPoint(X(3), Y(k.row)), QPoint(X(11), Y(k.row + 1)), {}, End::kEscape, [&] {
            const DragAnchor& record = pane_->GetDragRecord();
            length = static_cast<double>(record.range.tEnd - record.range.tStart) / kQuarter;
            inside = Pixel(X(10 + k.quarters) - 4, Y(k.row + 1));
            past = Pixel(X(10 + k.quarters) + 6, Y(k.row + 1));
        });
        EXPECT_NEAR(length, k.quarters, 0.01) << k.name;
        EXPECT_EQ(inside, ghost) << k.name;
        EXPECT_NE(past, ghost) << k.name;
    }
}

// An audio clip's ghost shows its waveform from the ghost's left edge, over the ghost's whole
// width, drawn from the file's built picture.
TEST_F(ClipsViewAudioDragTest, AnAudioGhostShowsItsWaveformFromItsLeftEdge) {
    platform::SoundBuffer loud;
    for (std::int64_t i = 0; i < 4 * clip_project::kAudioSamplesPerQuarter; ++i)
        loud.samples.push_back(i % 2 ? 0.9f : -0.9f);  // every column spans nearly the whole lane
    CStream* audio = clip_project::SoundAudioClip(Track(101), folder_.path() / "loud.wav", 2, loud, 4);
    ASSERT_NE(audio, nullptr);
    auto* event = dynamic_cast<CAudEvent*>(audio->GetEvent(0, nullptr)->GetAudioEvent());
    ASSERT_NE(event, nullptr);
    const std::int32_t savedZoom = GetAudConfig().picCacheZoom;
    GetAudConfig().picCacheZoom = 128;
    ASSERT_EQ(event->UpdateWaveformPicture(), S_OK);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!CAudEvent::IsPictureRequestDone(event->GetBlock(0).file) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_TRUE(CAudEvent::IsPictureRequestDone(event->GetBlock(0).file));
    UseDistinctColours();
    pane_->ClipDragSettings().transparent = 0;
    const COLORREF text = GetStreamColor(audio, -1);
    ASSERT_NE(text, GetStreamColor2(audio, -1));
    Sel()->SelectNone();
    Sel()->SelectClip(audio);
    Paint();
    // Five quarters right, to the third row: the ghost covers quarters 7 to 11.
    std::vector<int> wavePixels;
    bool emptyAfter = false;
    DragClips(QPoint(X(3), Y(0)), QPoint(X(8), Y(2)), {}, End::kEscape, [&] {
        for (double q : {7.3, 9.0, 10.7}) {
            int count = 0;
            for (int dy = 1; dy < kRowHeight - 1; ++dy)
                count += Pixel(X(q), Y(2, dy)) == text ? 1 : 0;
            wavePixels.push_back(count);
        }
        emptyAfter = pane_->GetEditPreview().IsEmpty();
    });
    GetAudConfig().picCacheZoom = savedZoom;
    ASSERT_EQ(wavePixels.size(), 3u);
    for (std::size_t i = 0; i < wavePixels.size(); ++i)
        EXPECT_GE(wavePixels[i], 20) << "column " << i << ": the waveform fills most of the lane";
    EXPECT_TRUE(emptyAfter);
}

// A looping audio clip repeats its audio: the ghost shows each repetition's waveform from where
// that repetition begins, measured from the ghost's left edge.
TEST_F(ClipsViewAudioDragTest, AGhostOfALoopingAudioClipShowsTheWaveformOfEachRepetition) {
    // One quarter of audio, loud in its first half and silent in its second.
    platform::SoundBuffer sound;
    const std::int64_t half = clip_project::kAudioSamplesPerQuarter / 2;
    for (std::int64_t i = 0; i < 2 * half; ++i)
        sound.samples.push_back(i < half ? (i % 2 ? 0.9f : -0.9f) : 0.0f);
    CStream* loop = clip_project::SoundAudioClip(Track(101), folder_.path() / "loop.wav", 2, sound, 1);
    ASSERT_NE(loop, nullptr);
    CStreamLoopRemix* remix = loop->EnsureLoopRemix();
    ASSERT_NE(remix, nullptr);
    ASSERT_EQ(remix->MakeLoopClipByBeats(1), 1);
    ASSERT_TRUE(loop->IsLoopEnabled());
    // Four repetitions: quarters 2 to 6.
    loop->SetLength(CXTime(Seq()->GetTimeServer(), 4 * kQuarter), 0);
    ASSERT_EQ(loop->GetEventCount(), 4);
    auto* event = dynamic_cast<CAudEvent*>(loop->GetEvent(0, nullptr)->GetAudioEvent());
    ASSERT_NE(event, nullptr);
    const std::int32_t savedZoom = GetAudConfig().picCacheZoom;
    GetAudConfig().picCacheZoom = 128;
    ASSERT_EQ(event->UpdateWaveformPicture(), S_OK);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!CAudEvent::IsPictureRequestDone(event->GetBlock(0).file) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_TRUE(CAudEvent::IsPictureRequestDone(event->GetBlock(0).file));
    UseDistinctColours();
    pane_->ClipDragSettings().transparent = 0;
    const COLORREF text = GetStreamColor(loop, -1);
    ASSERT_NE(text, GetStreamColor2(loop, -1));
    Sel()->SelectNone();
    Sel()->SelectClip(loop);
    Paint();
    const auto wavePixels = [&](double q) {
        int count = 0;
        for (int dy = 1; dy < kRowHeight - 1; ++dy)
            count += Pixel(X(q), Y(2, dy)) == text ? 1 : 0;
        return count;
    };
    // Five quarters right, to the third row: the ghost covers quarters 7 to 11, a repetition
    // beginning at each.
    std::vector<int> loud, quiet;
    bool emptyAfter = false;
    DragClips(QPoint(X(3), Y(0)), QPoint(X(8), Y(2)), {}, End::kEscape, [&] {
        for (double q : {7.0, 8.0, 9.0, 10.0}) {
            loud.push_back(wavePixels(q + 0.2));
            quiet.push_back(wavePixels(q + 0.75));
        }
        emptyAfter = pane_->GetEditPreview().IsEmpty();
    });
    GetAudConfig().picCacheZoom = savedZoom;
    ASSERT_EQ(loud.size(), 4u);
    for (std::size_t r = 0; r < loud.size(); ++r) {
        EXPECT_GE(loud[r], 20) << "repetition " << r << ": its loud half fills most of the lane";
        EXPECT_LE(quiet[r], 2) << "repetition " << r << ": its silent half is the centre line";
    }
    EXPECT_TRUE(emptyAfter);
}

// An audio clip with a snap point, dragged while the ruler snaps to the grid, lands with that
// point on a grid line rather than its start, and its ghost shows it there. Shift (the time is
// held), snapping relative to the grid, a snap offset outside the clip and a MIDI clip leave the
// snap point out: the block's start snaps, or keeps its distance from the grid, as before.
TEST_F(ClipsViewAudioDragTest, AnAudioClipsSnapPointLandsOnTheGridWhenSnappingToIt) {
    CStream* audio = clip_project::QuietAudioClip(Track(101), folder_.path() / "snap.wav", 2.3, 4);
    CStream* midi = Clip(103, 2.3, 4);
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(audio->GetClipPtr(), nullptr);
    ASSERT_NE(midi->GetClipPtr(), nullptr);
    ruler_->snapAmount = 960;
    // The snap point half a quarter into the clip (quarter 2.8), set at the now time.
    Sel()->SelectNone();
    Sel()->SelectClip(audio);
    ruler_->now = static_cast<std::int64_t>(2.8 * kQuarter);
    ::SendMessageW(pane_->m_hWnd, WM_COMMAND, MAKEWPARAM(33619, 0), 0);
    Pump();
    const std::int64_t half = clip_project::kAudioSamplesPerQuarter / 2;
    ASSERT_EQ(audio->GetClipPtr()->GetSnapOffset(), half);
    midi->GetClipPtr()->SetSnapOffset(half);
    UseDistinctColours();
    pane_->ClipDragSettings().transparent = 0;

    struct Case {
        const char* name;
        CStream* clip;
        int row;
        BOOL snapChoice;
        Qt::KeyboardModifiers mods;
        std::int64_t snapOffset;  // samples, for this case only
        double start;             // where the clip lands, in quarters
        bool snapsPoint;          // the drag puts the snap point on the grid
    };
    const std::int64_t length = 4 * clip_project::kAudioSamplesPerQuarter;
    // Grabbed 0.7 quarters into the clip and let go 4.5 quarters further right, a row down: the
    // block's start would be at 6.8, the grid line nearest it 7.
    for (const Case& c : {Case{"snapping to the grid", audio, 0, TRUE, {}, half, 6.5, true},
                          Case{"with Shift", audio, 0, TRUE, Qt::ShiftModifier, half, 2.3, false},
                          Case{"snapping relative to the grid", audio, 0, FALSE, {}, half, 7.3, false},
                          Case{"a snap offset at the clip's end", audio, 0, TRUE, {}, length, 7.0, false},
                          Case{"a clip without a snap offset", audio, 0, TRUE, {}, 0, 7.0, false},
                          Case{"a MIDI clip", midi, 2, TRUE, {}, half, 7.0, false}}) {
        SCOPED_TRACE(c.name);
        ruler_->snapOn = TRUE;
        ruler_->snapChoice = c.snapChoice;
        c.clip->GetClipPtr()->SetSnapOffset(c.snapOffset);
        Sel()->SelectNone();
        Sel()->SelectClip(c.clip);
        Paint();
        const std::int32_t track = 101 + c.row;
        const std::int32_t target = 102;  // the second row
        const int targetRow = 1;
        const COLORREF ghost = GetStreamColor2(c.clip, -1);
        COLORREF inside = 0;
        COLORREF before = 0;
        const std::int32_t position = doc_->GetUndoHistory()->GetPosition();
        DragClips(QPoint(X(3), Y(c.row)), QPoint(X(7.5), Y(targetRow)), c.mods, End::kRelease, [&] {
            inside = Pixel(X(c.start) + 2, Y(targetRow));
            before = Pixel(X(c.start) - 3, Y(targetRow));
        });
        EXPECT_EQ(inside, ghost) << "the ghost begins where the clip will land";
        EXPECT_NE(before, ghost);
        const ClipDragState& d = pane_->GetClipDragState();
        if (c.snapsPoint) {
            EXPECT_NEAR(static_cast<double>(d.snapOffset) / kQuarter, 0.5, 1e-6);
            EXPECT_EQ(d.snapRemainder, -X(0.5));
        } else {
            EXPECT_EQ(d.snapOffset, 0);
        }
        EXPECT_EQ(doc_->GetUndoHistory()->GetPosition(), position + 1);
        EXPECT_TRUE(Starts(track).empty());
        ASSERT_EQ(Starts(target).size(), 1u);
        EXPECT_NEAR(Starts(target)[0], c.start, 1e-3);
        UndoStep();
        EXPECT_TRUE(Starts(target).empty()) << "undone";
        ASSERT_EQ(Starts(track).size(), 1u);
        EXPECT_NEAR(Starts(track)[0], 2.3, 1e-3) << "undone";
        RedoStep();
        ASSERT_EQ(Starts(target).size(), 1u);
        EXPECT_NEAR(Starts(target)[0], c.start, 1e-3) << "redone";
        UndoStep();  // back to the start for the next case
    }
    ruler_->snapOn = FALSE;
}

// While the clips are dragged, the time read-out shows where the block would start, with how far
// that is from where it began: a (quarters 2..6) dragged 5 quarters right starts at 7, 5 later.
TEST_F(ClipsViewDragTest, TheTimeReadOutShowsTheBlocksNewStartAndHowFarItMoved) {
    TwoSelectedClips();
    auto* main = dynamic_cast<CMainFrame*>(main_);
    ASSERT_NE(main, nullptr);
    CStatusBar& bar = main->GetStatusBar();
    bar.SetPaneText(1, u"");
    std::u16string shown;
    DragClips(QPoint(X(3), Y(0)), QPoint(X(8), Y(1)), {}, End::kEscape, [&] {
        const std::u16string text(bar.GetPaneText(1).GetString());
        shown = text.substr(std::min(text.size(), text.find_first_not_of(u' ')));
    });
    ITimeServer* server = doc_->GetSeq()->GetTimeServer();
    const auto samples = [server](double quarters) {
        return CXTime(server, static_cast<std::int64_t>(quarters * kQuarter)).GetSamples(nullptr, 0);
    };
    const auto formatted = [this](std::int64_t value) {
        CPropSamples p(doc_, value, 0, INT64_MAX);
        p.SetDisplayMode(3);  // measure:beat:tick, as the stand-in ruler shows
        CString out;
        p.FormatValue(out);
        return std::u16string(out.GetString());
    };
    EXPECT_EQ(shown, formatted(samples(7)) + u" (-" + formatted(samples(7) - samples(2)) + u")");
}

// A drag held in the band along the pane's right edge scrolls the pane a line (here a quarter)
// every scroll interval of the program's clock; with Shift, which holds the block's time, the
// pane does not scroll sideways.
TEST_F(ClipsViewDragTest, AHeldDragNearTheRightEdgeScrollsThePaneUnlessShiftHoldsTheTime) {
    ruler_->lineQuarters = 1;
    RECT client{};
    ::GetClientRect(pane_->m_hWnd, &client);
    const QPoint from(X(3), Y(0));
    const QPoint edge(client.right - 3, Y(0));
    TwoSelectedClips();
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "Shift" : "no key");
        Sel()->SelectNone();
        Sel()->SelectClip(a_);
        Sel()->SelectClip(b_);
        Paint();
        ASSERT_EQ(pane_->GetFirstVisibleTime(), 0);
        const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::KeyboardModifiers{};
        platform::ManualClock clock(1000);
        std::int64_t before = -1, after = -1;
        int waits = 0;
        Press(from, mods);
        vexil_test::whenModal({[&] {
                                   SendMove(edge, mods);
                                   return true;
                               },
                               [&] {
                                   before = pane_->GetFirstVisibleTime();
                                   clock.advance(COleDropTarget::kScrollInterval + 10);
                                   return true;
                               },
                               // The drag's loop takes the due scroll timer between steps.
                               [&] {
                                   after = pane_->GetFirstVisibleTime();
                                   return after != before || ++waits > 20;
                               },
                               [&] {
                                   QTest::keyClick(W(), Qt::Key_Escape, mods);
                                   return true;
                               }});
        SendMove(from + QPoint(20, 0), mods);  // past the threshold: the drag's loop runs here
        Pump();
        QTest::mouseRelease(W(), Qt::LeftButton, mods, edge);
        Pump();
        ReleaseKeys();
        EXPECT_EQ(before, 0) << "no scroll before the interval";
        EXPECT_EQ(after, shift ? 0 : kQuarter);
        EXPECT_EQ(Starts(101), std::vector<double>{2.0}) << "Escape: nothing moved";
        EXPECT_EQ(Entries(), 0);
        // Back to the start for the next case.
        ::SendMessageW(pane_->m_hWnd, WM_HSCROLL, SB_LINELEFT, 0);
        Pump();
    }
}

// The ghosts' settings come from the program's INI file when the pane is made: missing, the
// ghosts are blended at 170 in their own colours.
TEST_F(ClipsViewDragTest, WithoutFeedbackSettingsInTheIniFileGhostsAreBlendedAt170) {
    EXPECT_EQ(pane_->GetClipDragState().transparent, 2);
    EXPECT_EQ(pane_->GetClipDragState().opacity, 170);
    EXPECT_FALSE(pane_->GetClipDragState().blackContents);
}

// Ghosts copied as they are, black on white, as the INI file asks; the opacity is kept as one
// byte.
class ClipsViewDragIniTest : public ClipsViewDragTest {
protected:
    static constexpr const char16_t* kKeys[] = {u"DragTransparent", u"Opacity", u"BlackClipContents"};
    void BeforeProjectOpens() override {
        CBaseApp* app = GetBaseApp();
        ASSERT_NE(app, nullptr);
        // The profile the program names at start-up, in this test's configuration folder.
        app->SetIniFile(u"clips-drag-test.ini", u"Options");
        ASSERT_TRUE(app->WriteIniString(u"DragTransparent", u"0"));
        ASSERT_TRUE(app->WriteIniString(u"Opacity", u"356"));
        ASSERT_TRUE(app->WriteIniString(u"BlackClipContents", u"1"));
    }
    void TearDown() override {
        if (CBaseApp* app = GetBaseApp())
            for (const char16_t* key : kKeys)
                app->WriteIniString(key, nullptr);
        ClipsViewDragTest::TearDown();
    }
};

TEST_F(ClipsViewDragIniTest, GhostsAreCopiedBlackOnWhiteAsTheIniFileAsks) {
    EXPECT_EQ(pane_->GetClipDragState().transparent, 0);
    EXPECT_EQ(pane_->GetClipDragState().opacity, 100) << "356 kept as one byte";
    EXPECT_TRUE(pane_->GetClipDragState().blackContents);
    TwoSelectedClips();
    const COLORREF empty = Pixel(X(10), Y(2));
    COLORREF seen = empty;
    // b (quarters 4..6, row 1) dragged one row down and 5 quarters right lies over 9..11 on row 2.
    DragClips(QPoint(X(3), Y(0)), QPoint(X(8), Y(1)), {}, End::kEscape, [&] { seen = Pixel(X(10), Y(2)); });
    EXPECT_EQ(seen, RGB(255, 255, 255)) << "the ghost's white body, copied over the pane";
    EXPECT_NE(seen, empty);
    Paint();
    EXPECT_EQ(Pixel(X(10), Y(2)), empty) << "the ghosts go with the drag";
}

// With "ShowClipShadow" on, the drop shadow of a loop clip's ghost follows its notches: inside
// each cut-out it lies along the notch's left half, in the cut-out's colour darkened to three
// quarters; with the setting off the cut-outs are plain.
class ClipsViewGhostShadowTest : public ClipsViewDragTest, public ::testing::WithParamInterface<bool> {
protected:
    void BeforeProjectOpens() override {
        CBaseApp* app = GetBaseApp();
        ASSERT_NE(app, nullptr);
        app->SetIniFile(u"clips-shadow-test.ini", u"Options");
        ASSERT_TRUE(app->WriteIniString(u"ShowClipShadow", GetParam() ? u"1" : u"0"));
        SetScreenColorTable(&colours_);  // the pane's pens take their colours when it is made
    }
    void TearDown() override {
        if (CBaseApp* app = GetBaseApp())
            app->WriteIniString(u"ShowClipShadow", nullptr);
        ClipsViewDragTest::TearDown();
    }
};

TEST_P(ClipsViewGhostShadowTest, ShadowsFollowTheNotchesOfALoopClipsGhost) {
    const bool shadow = GetParam();
    CStream* loop = Clip(101, 2, 3.5);
    CStreamLoopRemix* remix = loop->EnsureLoopRemix();
    ASSERT_NE(remix, nullptr);
    remix->SetBeats(1);  // a repetition every quarter
    remix->SetEnabled(TRUE);
    UseDistinctColours();
    pane_->ClipDragSettings().transparent = 0;
    Sel()->SelectNone();
    Sel()->SelectClip(loop);
    Paint();
    // The ghost begins at quarter 7 on the third row; its picture's rows 0 to 37 lie at rows 1
    // to 38 of the lane, so the top cut-outs begin at lane row 1 and the bottom ones end at 38.
    struct Seen {
        COLORREF cut = 0;                // inside the top cut-out, right of the shadow
        std::vector<COLORREF> inShadow;  // where the shadow falls
        std::vector<COLORREF> plain;     // the rest of the cut-outs
    };
    std::vector<Seen> seen;
    using Offsets = std::vector<std::pair<int, int>>;  // from the notch's middle and the lane's top
    DragClips(QPoint(X(3), Y(0)), QPoint(X(8), Y(2)), {}, End::kEscape, [&] {
        for (double q : {8.0, 9.0, 10.0}) {
            const int x = X(q);
            Seen s;
            s.cut = Pixel(x + 2, Y(2, 2));
            for (auto [dx, dy] : Offsets{{-2, 2}, {-1, 3}, {0, 4}, {-3, 38}, {-2, 38}, {-1, 38}, {-2, 37},
                                         {0, 37}, {-1, 36}, {1, 36}, {0, 35}})
                s.inShadow.push_back(Pixel(x + dx, Y(2, dy)));
            for (auto [dx, dy] : Offsets{{0, 2}, {1, 2}, {1, 3}, {0, 38}, {1, 38}, {3, 38}, {1, 37}, {2, 37}})
                s.plain.push_back(Pixel(x + dx, Y(2, dy)));
            seen.push_back(s);
        }
    });
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t n = 0; n < seen.size(); ++n) {
        SCOPED_TRACE(n);
        const COLORREF cut = seen[n].cut;
        const COLORREF dark =
            RGB(DragTestRed(cut) * 3 / 4, DragTestGreen(cut) * 3 / 4, DragTestBlue(cut) * 3 / 4);
        ASSERT_NE(cut, dark) << "the shadow's colour differs from the cut-out's";
        ASSERT_NE(cut, GetStreamColor2(loop, -1)) << "the notch is cut";
        for (COLORREF c : seen[n].inShadow)
            EXPECT_EQ(c, shadow ? dark : cut);
        for (COLORREF c : seen[n].plain)
            EXPECT_EQ(c, cut);
    }
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, ClipsViewGhostShadowTest, ::testing::Bool());

}  // namespace

// Clips whose events reach past their windows show trim notches at their bottom corners; once
// drawn, a notch is copied from a kept stamp. The pane shows exactly what drawing every notch
// with the pens shows: plain and selected clips, with the shadow on and off, an end notch that
// reaches into the clip right after it and a clip at the pane's left edge.
class ClipsViewTrimNotchTest : public ClipsViewGhostShadowTest {
protected:
    void TearDown() override {
        CClipPictures::SetEnabled(true);
        ClipsViewGhostShadowTest::TearDown();
    }
    std::vector<std::uint32_t> PanePixels() { return clip_project::WindowPixels(pane_->GetSafeHwnd()); }
    // A one-note clip whose window starts half a quarter into it (head) and whose note lasts
    // past its end (tail).
    CStream* TrimmedClip(std::int32_t track, double start, double length, bool head, bool tail) {
        CStream* s = Clip(track, start, length);
        if (tail)
            s->GetEvent(0)->SetDuration(960 * 20);
        if (head)
            s->SetStart(CXTime(Seq()->GetTimeServer(), clip_project::kQuarterTicks / 2));
        EXPECT_EQ(s->IsTrimmedAtStart(), head);
        EXPECT_EQ(s->IsTrimmedAtEnd(), tail);
        return s;
    }
};

TEST_P(ClipsViewTrimNotchTest, NotchesCopiedFromTheirStampsMatchTheNotchesDrawnWithThePens) {
    // Windows from half a quarter past each offset: [2.5, 5.5), [5.5, 7.5), [0.5, 2) and [3.5, 6);
    // the selected one lies over a longer clip painted before it, which shows every pixel its
    // notches paint around its corners.
    CStream* both = TrimmedClip(101, 2, 3, true, true);
    CStream* next = TrimmedClip(101, 5, 2, true, false);  // the first one's end notch reaches in
    CStream* early = TrimmedClip(101, 0, 1.5, true, true);
    Clip(102, 1, 8);
    CStream* chosen = TrimmedClip(102, 3, 2.5, true, true);
    UseDistinctColours();
    Sel()->SelectNone();
    Sel()->SelectClip(chosen);
    auto differences = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        int n = a.size() == b.size() ? 0 : -1;
        for (std::size_t i = 0; n >= 0 && i < a.size(); ++i)
            n += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF) ? 1 : 0;
        return n;
    };
    // At the left edge, then scrolled by a quarter, so that the early clip's start notch is cut
    // by the pane's edge.
    for (const double left : {0.0, 1.0}) {
        SCOPED_TRACE(left);
        pane_->ScrollToTime(static_cast<std::int64_t>(left * clip_project::kQuarterTicks));
        CClipPictures::SetEnabled(false);
        Paint();
        const std::vector<std::uint32_t> drawn = PanePixels();
        CClipPictures::SetEnabled(true);
        Paint();
        Paint();
        ASSERT_EQ(pane_->GetClipPictures().GetDrawnCount(), 5u) << "an unchanged pane copies its clips";
        EXPECT_EQ(differences(PanePixels(), drawn), 0);
        // Inside each notch's cut, the cut's colour where the clip's frame would run.
        const COLORREF cut = RGB(60, 60, 60);
        for (CStream* s : {both, next, early, chosen}) {
            const RECT r = *pane_->GetStreamRect(s);
            if (r.left >= 0)
                EXPECT_EQ(Pixel(r.left + 1, r.bottom - 1), cut) << "start notch at " << r.left;
            if (s->IsTrimmedAtEnd())
                EXPECT_EQ(Pixel(r.right - 1, r.bottom - 1), cut) << "end notch at " << r.right;
        }
        // A repaint of a box that cuts through the first clip's end notch.
        const RECT r = *pane_->GetStreamRect(both);
        const RECT box{r.right - 3, r.bottom - 4, r.right + 1, r.bottom + 1};
        pane_->InvalidateRect(&box, FALSE);
        pane_->UpdateWindow();
        EXPECT_EQ(differences(PanePixels(), drawn), 0) << "after the repaint of a part";
    }
}

INSTANTIATE_TEST_SUITE_P(ShadowOnAndOff, ClipsViewTrimNotchTest, ::testing::Bool());
