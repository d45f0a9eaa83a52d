// Drops onto the clips pane of a real track view from outside the pane: data of another program
// (a Standard MIDI File, or neither accepted format) delivered as Qt drag events, and clips
// dragged with the mouse from the clips pane of a second project's track view. What arrives is
// pasted at the drop row and time as one undo step; a move deletes the material in the source.

#include "tests/ui/views/clips/clips_input_fixture.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/undo/undo_history.h"
#include "platform/ui/ole_drop.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/drag_drop_edit.h"
#include "ui/commands/drag_drop_options.h"
#include "ui/shell/clipboard_seq.h"
#include "platform/ui/paint.h"
#include "ui/views/clips/clips_drag.h"
#include "ui/views/track/tv_frame_splitters.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {


// A Standard MIDI File of one track: one quarter-note C4 at its start, 480 ticks a quarter.
std::vector<std::uint8_t> OneNoteMidiFile() {
    const std::vector<std::uint8_t> events = {
        0x00, 0x90, 0x3C, 0x64,        // note on
        0x83, 0x60, 0x80, 0x3C, 0x40,  // 480 ticks later, note off
        0x00, 0xFF, 0x2F, 0x00,        // end of track
    };
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                                      'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(events.size())};
    file.insert(file.end(), events.begin(), events.end());
    return file;
}

class ClipsViewPasteDropTest : public clips_input_test::ClipsInputTest {
protected:
    void SetUp() override {
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        ClipsInputTest::SetUp();
        RegisterClipboardFormats();
        SetAskEveryTime(FALSE);
    }
    void TearDown() override {
        ClearClipboardSeq();
        ClipsInputTest::TearDown();
        SetDocCommandRowsInstaller(nullptr);
    }
    static void SetAskEveryTime(BOOL on) {
        ResetDragDropRun();
        LoadOrSaveDragDropOptions(FALSE);
        SetPropBool(DragDropOptions().AskEveryTime, on);
        LoadOrSaveDragDropOptions(TRUE);
        ResetDragDropRun();
    }
    // The starts (in quarters) of the clips holding events on a track of a project, in order.
    static std::vector<double> StartsIn(CClipsView* pane, CTrack* track) {
        std::vector<double> out;
        for (std::int32_t i = 0; track && i < track->GetStreamCount(); ++i) {
            CStream* s = track->GetStreamAt(i);
            if (s && s->GetEventCount() > 0)
                out.push_back(static_cast<double>(pane->GetClipStartTicks(s)) / clips_input_test::kQuarter);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<double> Starts(std::int32_t id) { return StartsIn(pane_, Track(id)); }
    std::int32_t Entries() { return doc_->GetUndoHistory()->GetCount(); }

    // Enter, move and drop of another program's data at a point of the pane, as Qt delivers
    // them; whether the drop was taken.
    bool DropData(const QMimeData& data, QPoint at, bool pump = true) {
        QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(W(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(W(), &move);
        QDropEvent drop(QPointF(at), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(W(), &drop);
        if (pump)
            Pump();
        return drop.isAccepted() && drop.dropAction() != Qt::IgnoreAction;
    }
    static QString Mime(CLIPFORMAT format) { return QString::fromStdString(platform::ui::mimeTypeOfFormat(format)); }
    static void Put(QMimeData* data, CLIPFORMAT format, const std::vector<std::uint8_t>& bytes) {
        data->setData(Mime(format),
                      QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
};

TEST_F(ClipsViewPasteDropTest, AStandardMidiFileDroppedPastesAtTheDropRowAndTimeAsOneUndoStep) {
    ASSERT_NE(CClipsView::GetMidiFileFormat(), 0);
    QMimeData data;
    Put(&data, CClipsView::GetMidiFileFormat(), OneNoteMidiFile());
    const std::int32_t before = Entries();
    EXPECT_TRUE(DropData(data, QPoint(X(10), Y(1))));
    EXPECT_EQ(Entries(), before + 1);
    EXPECT_TRUE(Starts(101).empty());
    EXPECT_EQ(Starts(102), std::vector<double>{10.0});
    EXPECT_EQ(pane_->GetClipDragState().pasteTarget, 102);

    ASSERT_TRUE(doc_->GetUndoHistory()->Undo());
    EXPECT_TRUE(Starts(102).empty());
    ASSERT_TRUE(doc_->GetUndoHistory()->Redo());
    EXPECT_EQ(Starts(102), std::vector<double>{10.0});
}

TEST_F(ClipsViewPasteDropTest, DataWithoutAnAcceptedFormatOrThatCannotBeReadIsRefused) {
    struct Case {
        const char* name;
        CLIPFORMAT format;  // 0: plain text only
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> cut = OneNoteMidiFile();
    cut.resize(17);
    const std::vector<Case> cases = {
        {"neither format", 0, {}},
        {"an empty MIDI file", CClipsView::GetMidiFileFormat(), {}},
        {"a MIDI file cut short", CClipsView::GetMidiFileFormat(), cut},
        {"project data that is no project", CClipsView::GetNativeFormat(), {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        QMimeData data;
        if (c.format == 0)
            data.setText(QStringLiteral("C4 quarter"));
        else
            Put(&data, c.format, c.bytes);
        EXPECT_FALSE(DropData(data, QPoint(X(10), Y(1)))) << c.name;
        EXPECT_EQ(Entries(), 0) << c.name;
        for (std::int32_t id = 101; id <= 103; ++id)
            EXPECT_TRUE(Starts(id).empty()) << c.name;
        EXPECT_EQ(Seq()->GetTrackCount(FALSE), 3) << c.name;
    }
}

TEST_F(ClipsViewPasteDropTest, BelowTheLastRowTheDropPastesOntoANewTrack) {
    QMimeData data;
    Put(&data, CClipsView::GetMidiFileFormat(), OneNoteMidiFile());
    audioDocs_.graphs.back()->givesTrackIds = true;  // the project's graph hands out new track ids
    EXPECT_TRUE(DropData(data, QPoint(X(4), Y(3))));
    EXPECT_EQ(pane_->GetClipDragState().pasteTarget, -1) << "the position below the last row names no track";
    EXPECT_EQ(Seq()->GetTrackCount(FALSE), 4);
    for (std::int32_t id = 101; id <= 103; ++id)
        EXPECT_TRUE(Starts(id).empty()) << "nothing lands on an existing track";
    ASSERT_TRUE(doc_->GetUndoHistory()->Undo());
    EXPECT_EQ(Seq()->GetTrackCount(FALSE), 3);
}

// After a paste the track view's splitter lays its panes out again and repaints the strip pane,
// the clips pane and the scale from the target row's top down (rows below it may have moved); a
// paste onto a new row below the last repaints them from the old last row's bottom.
TEST_F(ClipsViewPasteDropTest, APasteRepaintsTheTrackPanesAndTheScaleFromTheTargetRowDown) {
    CTrackFrameSplitterWnd& splitter = frame_->GetInnerSplitter();
    ASSERT_EQ(pane_->GetParent(), &splitter);
    CWnd* strips = splitter.GetPane(2, 0);
    ASSERT_NE(strips, nullptr);
    audioDocs_.graphs.back()->givesTrackIds = true;
    struct Case {
        const char* name;
        int dropRow;
        int fromRow;  // the row whose top (or, below the last row, whose bottom) the repaint starts at
        bool below;
    };
    for (const Case& c : {Case{"an existing row", 1, 1, false}, Case{"below the last row", 3, 2, true}}) {
        QMimeData data;
        Put(&data, CClipsView::GetMidiFileFormat(), OneNoteMidiFile());
        Pump();
        RECT row{};
        ASSERT_TRUE(pane_->GetRowRect(c.fromRow, &row)) << c.name;
        const int from = c.below ? row.bottom : row.top;
        for (HWND hwnd : {splitter.m_hWnd, strips->m_hWnd, pane_->m_hWnd})
            ::ValidateRect(hwnd, nullptr);

        ASSERT_TRUE(DropData(data, QPoint(X(4), Y(c.dropRow)), false)) << c.name;
        const RECT scale = splitter.GetScale()->GetRect();
        RECT pending{};
        ASSERT_TRUE(::GetUpdateRect(splitter.m_hWnd, &pending, FALSE)) << c.name << ": the scale waits for a repaint";
        EXPECT_LE(pending.top, scale.top + from) << c.name;
        EXPECT_GE(pending.bottom, scale.bottom) << c.name;
        EXPECT_LE(pending.left, scale.left) << c.name;
        EXPECT_GE(pending.right, scale.right) << c.name;
        for (HWND hwnd : {strips->m_hWnd, pane_->m_hWnd}) {
            RECT client{};
            ::GetClientRect(hwnd, &client);
            ASSERT_TRUE(::GetUpdateRect(hwnd, &pending, FALSE)) << c.name;
            EXPECT_LE(pending.top, from) << c.name;
            EXPECT_GE(pending.bottom, client.bottom) << c.name;
        }
        Pump();
    }
}

TEST_F(ClipsViewPasteDropTest, WithAskEveryTimeCancellingTheOptionsSheetChangesNothing) {
    SetAskEveryTime(TRUE);
    QMimeData data;
    Put(&data, CClipsView::GetMidiFileFormat(), OneNoteMidiFile());
    bool asked = false;
    vexil_test::whenModal({[&asked] {
        const HWND page = dialog_input::FindPageWith(CDragDropPropPage::kLinked);
        if (!page)
            return false;
        asked = true;
        dialog_input::ClickEditDialogButton(::GetParent(page), IDCANCEL);
        return true;
    }});
    EXPECT_FALSE(DropData(data, QPoint(X(10), Y(1))));
    EXPECT_TRUE(asked);
    EXPECT_EQ(Entries(), 0);
    EXPECT_TRUE(Starts(102).empty());
    SetAskEveryTime(FALSE);
}

// The outline of a drag from elsewhere: three pixels wide, inverted, so that drawing it twice
// restores the pane; a range under 5 pixels wide draws none.
TEST_F(ClipsViewPasteDropTest, TheOutlineOfADragFromElsewhereIsInvertedAndNoneUnderFivePixels) {
    Paint();
    (void)Pixel(X(5), Y(1));  // the first read after opening can precede the first painting
    const COLORREF plain = Pixel(X(5), Y(1));
    ASSERT_EQ(plain, Pixel(X(5), Y(1)));
    const COLORREF inverted = RGB(255 - (plain & 0xFF), 255 - ((plain >> 8) & 0xFF), 255 - ((plain >> 16) & 0xFF));
    SelectionRange wide;
    wide.tStart = 5 * clips_input_test::kQuarter;
    wide.tEnd = 9 * clips_input_test::kQuarter;
    wide.top = wide.bottom = 1;
    SelectionRange narrow = wide;
    narrow.tEnd = narrow.tStart + clips_input_test::kQuarter / 10;  // 1 pixel: a 4-pixel rectangle
    pane_->DrawXorDragRect(narrow);
    EXPECT_EQ(Pixel(X(5), Y(1)), plain) << "under 5 pixels: no outline";
    pane_->DrawXorDragRect(wide);
    for (int dx : {0, 1, 2})
        EXPECT_EQ(Pixel(X(5) + dx, Y(1)), inverted) << dx;
    EXPECT_EQ(Pixel(X(5) - 1, Y(1)), plain) << "three pixels wide";
    EXPECT_EQ(Pixel(X(5) + 3, Y(1)), plain) << "three pixels wide";
    pane_->DrawXorDragRect(wide);
    EXPECT_EQ(Pixel(X(5), Y(1)), plain) << "twice restores";
}

// A second project's track view below the first one; clips dragged from its pane to the first.
class ClipsViewPaneToPaneDropTest : public ClipsViewPasteDropTest {
protected:
    void SetUp() override {
        ClipsViewPasteDropTest::SetUp();
        if (HasFatalFailure())
            return;
        ::MoveWindow(frame_->m_hWnd, 0, 0, 900, 300, TRUE);
        doc_->SetModifiedFlag(TRUE);  // kept open by the next new project
        Key(Qt::Key_N, Qt::ControlModifier);
        ASSERT_EQ(Tmpl()->GetDocuments().size(), 2u);
        other_ = dynamic_cast<CQuorvaneDoc*>(Tmpl()->GetDocuments().back());
        ASSERT_NE(other_, nullptr);
        ASSERT_NE(other_, doc_);
        for (CView* v : other_->GetViews())
            if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()))
                otherFrame_ = f;
        ASSERT_NE(otherFrame_, nullptr);
        ::MoveWindow(otherFrame_->m_hWnd, 0, 310, 900, 300, TRUE);
        for (std::int32_t id = 201; id <= 203; ++id) {
            ASSERT_NE(commands::CreateTrackStream(other_->GetSeq(), id, 0, TRUE, FALSE), nullptr);
            ASSERT_EQ(audioDocs_.graphs.back()->CreateBus(ITopologyManager::kListTracks, id, 0, nullptr), S_OK);
        }
        ASSERT_EQ(other_->GetSeq()->GetFolderColl()->RebuildLayout(), S_OK);
        ASSERT_EQ(otherFrame_->GetStateManager()->SyncStrips(0), S_OK);
        for (int row = 0; row < 3; ++row)
            ASSERT_EQ(otherFrame_->GetStateManager()->SetRowHeight(0, row, clips_input_test::kRowHeight, kStripUserSized), S_OK);
        other_->UpdateAllViews(nullptr, 20, nullptr);
        Pump();
        otherPane_ = dynamic_cast<CClipsView*>(otherFrame_->GetClipsView());
        ASSERT_NE(otherPane_, nullptr);
        ASSERT_EQ(otherPane_->GetRowCount(), 3);
        source_ = clip_project::NoteClip(other_->GetSeq(), 201, 2, 4, -1);
        auto* sel = dynamic_cast<CTrkEvtSelection*>(other_->GetSelection());
        ASSERT_NE(sel, nullptr);
        sel->SelectNone();
        sel->SelectClip(source_);
        otherPane_->Invalidate(FALSE);
        otherPane_->UpdateWindow();
        Pump();
    }
    QWidget* OtherW() { return platform::ui::qt::widgetOf(otherPane_->m_hWnd); }
    // A point of the first pane in the second pane's coordinates.
    QPoint InFirst(QPoint at) { return OtherW()->mapFromGlobal(W()->mapToGlobal(at)); }
    void SendOtherMove(QPoint at, Qt::KeyboardModifiers mods) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), OtherW()->mapToGlobal(QPointF(at)), Qt::NoButton,
                      Qt::LeftButton, mods);
        QApplication::sendEvent(OtherW(), &e);
    }
    // Presses on the second pane's clip (quarter 3 of row 0) and drags it to a point of the first
    // pane, where it is released; `during` runs there before the release.
    void DragAcross(QPoint to, Qt::KeyboardModifiers mods = {}, std::function<void()> during = {}) {
        const QPoint from(X(3), Y(0));
        const QPoint target = InFirst(to);
        // The user works in the second project's window first (a drag over this pane brings
        // this window forward).
        MDIActivateFrame(otherFrame_);
        Pump();
        HoldKeys(mods);
        QTest::mousePress(OtherW(), Qt::LeftButton, mods, from);
        Pump();
        std::vector<vexil_test::ModalStep> steps;
        for (int step = 2; step <= 4; ++step)
            steps.push_back([this, from, target, mods, step] {
                SendOtherMove(from + (target - from) * step / 4, mods);
                return true;
            });
        if (during)
            steps.push_back([during] {
                during();
                return true;
            });
        steps.push_back([this, target, mods] {
            QTest::mouseRelease(OtherW(), Qt::LeftButton, mods, target);
            return true;
        });
        vexil_test::whenModal(std::move(steps));
        SendOtherMove(from + QPoint(0, 10), mods);  // past the threshold: the drag's loop runs here
        Pump();
        ReleaseKeys();
    }
    std::vector<double> SourceStarts() { return StartsIn(otherPane_, other_->GetTrackById(201)); }
    std::int32_t SourceEntries() { return other_->GetUndoHistory()->GetCount(); }

    CQuorvaneDoc* other_ = nullptr;
    CTrackViewFrame* otherFrame_ = nullptr;
    CClipsView* otherPane_ = nullptr;
    CStream* source_ = nullptr;
};

TEST_F(ClipsViewPaneToPaneDropTest, AMoveToAnotherProjectsPanePastesThereAndDeletesInTheSource) {
    // While it is over this pane, the other pane's block (quarters 2..6, grabbed at 3) shows as
    // an inverted 3-pixel outline from quarter 12 on row 1.
    Paint();
    (void)Pixel(X(12), Y(1));  // the first read after opening can precede the first painting
    const COLORREF plain = Pixel(X(12), Y(1));
    ASSERT_EQ(plain, Pixel(X(12), Y(1)));
    COLORREF during = plain;
    DragAcross(QPoint(X(13), Y(1)), {}, [&] { during = Pixel(X(12), Y(1)); });
    EXPECT_EQ(during, RGB(255 - (plain & 0xFF), 255 - ((plain >> 8) & 0xFF), 255 - ((plain >> 16) & 0xFF)));
    EXPECT_EQ(Entries(), 1);
    EXPECT_EQ(Starts(102), std::vector<double>{12.0}) << "pasted at the drop row and time";
    EXPECT_TRUE(SourceStarts().empty()) << "the move deletes the clip in the source";
    EXPECT_EQ(SourceEntries(), 1);
    EXPECT_EQ(::GetCapture(), nullptr);

    // Each project undoes its own half.
    ASSERT_TRUE(other_->GetUndoHistory()->Undo());
    EXPECT_EQ(SourceStarts(), std::vector<double>{2.0});
    ASSERT_TRUE(doc_->GetUndoHistory()->Undo());
    EXPECT_TRUE(Starts(102).empty());
}

TEST_F(ClipsViewPaneToPaneDropTest, ACopyKeepsTheSourceAndAnotherSampleRateIsRefused) {
    DragAcross(QPoint(X(6), Y(0)), Qt::ControlModifier);
    EXPECT_EQ(Starts(101), std::vector<double>{5.0});
    EXPECT_EQ(SourceStarts(), std::vector<double>{2.0});
    EXPECT_EQ(SourceEntries(), 0);
    ASSERT_TRUE(doc_->GetUndoHistory()->Undo());

    auto* audio = dynamic_cast<vexil_test::FakeAudioDocument*>(other_->GetSeq()->GetAudioDocument());
    ASSERT_NE(audio, nullptr);
    audio->sampleRate = Seq()->GetSampleRate() == 48000 ? 44100 : 48000;
    const std::int32_t entries = Entries();
    DragAcross(QPoint(X(13), Y(1)));
    EXPECT_EQ(Entries(), entries);
    EXPECT_TRUE(Starts(102).empty());
    EXPECT_EQ(SourceStarts(), std::vector<double>{2.0}) << "a refused move deletes nothing";
    EXPECT_EQ(SourceEntries(), 0);
}

// A drag from another project's pane brings this pane's window forward on entering, runs this
// ruler's snap gesture anchored on the row under the pointer until the drop, and takes the source's
// grab correction for snapping unless both of this ruler's snap switches are on (its drop then
// snaps the block's start itself).
TEST_F(ClipsViewPaneToPaneDropTest, EnteringActivatesThisFrameAndRunsTheSnapGestureAndTheSnapCorrection) {
    auto* sourceRuler = dynamic_cast<clip_project::FrameTestRuler*>(otherFrame_->GetTimeRuler());
    ASSERT_NE(sourceRuler, nullptr);
    ASSERT_NE(ruler_, nullptr);
    // The source clip is moved half a quarter off the grid, so that its pane keeps a correction.
    auto* sel = dynamic_cast<CTrkEvtSelection*>(other_->GetSelection());
    ASSERT_NE(sel, nullptr);
    sel->SelectNone();
    source_ = clip_project::NoteClip(other_->GetSeq(), 202, 2.5, 4, -1);
    sel->SelectClip(source_);
    otherPane_->Invalidate(FALSE);
    otherPane_->UpdateWindow();
    Pump();
    sourceRuler->snapOn = TRUE;
    sourceRuler->snapChoice = FALSE;
    struct Case {
        const char* name;
        BOOL snapOn;
        BOOL snapChoice;
        bool copied;
    };
    for (const Case& c : {Case{"snap switch only", TRUE, FALSE, true}, Case{"both snap switches", TRUE, TRUE, false},
                          Case{"snapping off", FALSE, TRUE, true}}) {
        ruler_->snapOn = c.snapOn;
        ruler_->snapChoice = c.snapChoice;
        MDIActivateFrame(otherFrame_);
        Pump();
        ASSERT_EQ(CChildFrame::GetActiveFrame(), otherFrame_) << c.name;
        int sourceRemainder = 0;
        int remainder = -1;
        BOOL active = FALSE;
        std::int32_t anchor = -2;
        CChildFrame* activeFrame = nullptr;
        // Press inside the clip (at quarter 4, clear of its edges) on the source's second row.
        const QPoint from(X(4), Y(1));
        const QPoint target = InFirst(QPoint(X(6), Y(2)));
        HoldKeys(Qt::ControlModifier);
        QTest::mousePress(OtherW(), Qt::LeftButton, Qt::ControlModifier, from);
        Pump();
        std::vector<vexil_test::ModalStep> steps;
        for (int step = 2; step <= 4; ++step)
            steps.push_back([this, from, target, step] {
                SendOtherMove(from + (target - from) * step / 4, Qt::ControlModifier);
                return true;
            });
        steps.push_back([&] {
            sourceRemainder = otherPane_->GetClipDragState().snapRemainder;
            remainder = pane_->GetClipDragState().snapRemainder;
            active = ruler_->snapActive;
            anchor = ruler_->snapAnchor;
            activeFrame = CChildFrame::GetActiveFrame();
            QTest::keyClick(OtherW(), Qt::Key_Escape, Qt::ControlModifier);
            return true;
        });
        vexil_test::whenModal(std::move(steps));
        SendOtherMove(from + QPoint(0, 10), Qt::ControlModifier);
        Pump();
        QTest::mouseRelease(OtherW(), Qt::LeftButton, Qt::ControlModifier, target);
        Pump();
        ReleaseKeys();
        EXPECT_EQ(activeFrame, frame_) << c.name << ": the target's frame is activated on entering";
        EXPECT_TRUE(active) << c.name;
        EXPECT_EQ(anchor, 103) << c.name << ": anchored on the track of the row under the pointer";
        ASSERT_NE(sourceRemainder, 0) << c.name;
        EXPECT_EQ(remainder, c.copied ? sourceRemainder : 0) << c.name;
    }
    // A drop ends the snap gesture.
    ruler_->snapOn = FALSE;
    DragAcross(QPoint(X(6), Y(0)), Qt::ControlModifier);
    EXPECT_FALSE(ruler_->snapActive);
    EXPECT_EQ(Starts(101).size(), 1u);
}

}  // namespace
