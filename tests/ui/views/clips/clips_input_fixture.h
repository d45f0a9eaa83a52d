// The clips pane of a real track view, opened by Ctrl+N, with three MIDI tracks (ids 101 to 103)
// in rows 40 pixels high and the stand-in ruler (10 pixels a quarter note from time 0), driven
// by real Qt input on the pane's window. Helpers put one-note clips on tracks and read the
// document's selection and the pane's pixels. Test thread only.
#pragma once

#include "tests/ui/views/clips/clips_frame_fixture.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <functional>
#include <initializer_list>
#include <utility>

#include <cstdint>
#include <set>
#include <vector>

#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/ui/gdi.h"
#include "platform/ui/qt/bridge.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/clips/clip_project_helpers.h"
#include "ui/commands/command_context.h"
#include "ui/commands/selection.h"
#include "ui/commands/selection_holder.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/base/mouse_tool.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace clips_input_test {

inline constexpr std::int64_t kQuarter = std::int64_t{960} << 16;
inline constexpr int kRowHeight = 40;

class ClipsInputTest : public clip_project::ClipsViewFrameTest {
protected:
    void SetUp() override {
        ClipsViewFrameTest::SetUp();
        SetSelectionHolderFactory(&GetSelectionHolders());
        BeforeProjectOpens();
        if (HasFatalFailure())
            return;
        OpenTrackViewWithTracks();
        if (HasFatalFailure())
            return;
        manager_ = frame_->GetStateManager();
        ruler_ = dynamic_cast<clip_project::FrameTestRuler*>(frame_->GetTimeRuler());
        ASSERT_NE(ruler_, nullptr);
        ASSERT_EQ(pane_->GetRowCount(), 3);
        ASSERT_EQ(pane_->GetFirstVisibleTime(), 0);
        ASSERT_EQ(pane_->GetRowRect(1, -1).top, kRowHeight);
        Pump();
    }
    void TearDown() override {
        if (CQuorvaneApp* app = GetQuorvaneApp()) {
            app->m_bPlaying = 0;
            app->m_bRecording = 0;
        }
        ReleaseKeys();
        ClipsViewFrameTest::TearDown();
        SetSelectionHolderFactory(nullptr);
    }

    // Runs before Ctrl+N opens the project (a fixture hands the project its automation document).
    virtual void BeforeProjectOpens() {}
    CSeq* Seq() { return doc_->GetSeq(); }
    CTrkEvtSelection* Sel() { return dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection()); }
    CTrack* Track(std::int32_t id) { return doc_->GetTrackById(id); }
    // A one-note clip over [start, start + length) quarters on a track, in a layer when given.
    CStream* Clip(std::int32_t trackId, double start, double length, int layer = -1) {
        return clip_project::NoteClip(Seq(), trackId, start, length, layer);
    }
    bool Selected(CStream* s) { return Sel()->IsStreamSelected(s); }
    std::set<CStream*> SelectedOf(std::initializer_list<CStream*> clips) {
        std::set<CStream*> out;
        for (CStream* s : clips)
            if (Selected(s))
                out.insert(s);
        return out;
    }
    static int X(double quarters) { return static_cast<int>(quarters * 10); }
    static int Y(int row, int offset = kRowHeight / 2) { return row * kRowHeight + offset; }

    QWidget* W() { return platform::ui::qt::widgetOf(pane_->m_hWnd); }
    // Modifier keys held as the user holds them around mouse input (Alt is read from the key
    // state, Ctrl and Shift from the mouse messages too).
    void HoldKeys(Qt::KeyboardModifiers mods) {
        for (auto [mod, key] : {std::pair{Qt::ControlModifier, Qt::Key_Control},
                                std::pair{Qt::ShiftModifier, Qt::Key_Shift}, std::pair{Qt::AltModifier, Qt::Key_Alt}}) {
            if (!(mods & mod) || (held_ & mod))
                continue;
            QTest::keyPress(W(), key, held_ | mod);
            held_ |= mod;
        }
        Pump();
    }
    void ReleaseKeys() {
        if (!pane_ || !pane_->m_hWnd)
            return;
        for (auto [mod, key] : {std::pair{Qt::ControlModifier, Qt::Key_Control},
                                std::pair{Qt::ShiftModifier, Qt::Key_Shift}, std::pair{Qt::AltModifier, Qt::Key_Alt}}) {
            if (held_ & mod) {
                held_ &= ~mod;
                QTest::keyRelease(W(), key, held_);
            }
        }
        Pump();
    }
    void Press(QPoint at, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
        HoldKeys(mods);
        QTest::mousePress(W(), button, mods, at);
        Pump();
    }
    void Move(QPoint at, Qt::KeyboardModifiers mods = {}) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), W()->mapToGlobal(QPointF(at)), Qt::NoButton,
                      pressed_ ? Qt::LeftButton : Qt::NoButton, mods);
        QApplication::sendEvent(W(), &e);
        Pump();
    }
    void Release(QPoint at, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseRelease(W(), button, mods, at);
        Pump();
        ReleaseKeys();
    }
    void Click(QPoint at, Qt::KeyboardModifiers mods = {}) {
        Press(at, mods);
        Release(at, mods);
    }
    // A right click; the context menu it opens is answered by `inMenu` (by default Escape
    // closes it with nothing chosen).
    void RightClick(QPoint at, std::function<bool(QMenu*)> inMenu = {}) {
        vexil_test::whenModal({[inMenu] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return false;
            if (inMenu)
                return inMenu(menu);
            QTest::keyClick(menu, Qt::Key_Escape);
            return true;
        }});
        QTest::mouseClick(W(), Qt::RightButton, {}, at);
        Pump();
    }
    // A press, moves in steps to the end, and the release there.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
        Press(from, mods);
        pressed_ = true;
        for (int step = 1; step <= 4; ++step)
            Move(from + (to - from) * step / 4, mods);
        pressed_ = false;
        Release(to, mods);
    }
    // The first click, then the second press as the toolkit reports a double click, and its
    // release.
    void DoubleClick(QPoint at, Qt::KeyboardModifiers mods = {}) {
        HoldKeys(mods);
        QTest::mouseClick(W(), Qt::LeftButton, mods, at);
        Pump();
        QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(at), W()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                           Qt::LeftButton, mods);
        QApplication::sendEvent(W(), &second);
        Pump();
        QTest::mouseRelease(W(), Qt::LeftButton, mods, at);
        Pump();
        ReleaseKeys();
    }
    // A folder holding the tracks, shown as a row of its own with every row 40 pixels high; the
    // folder's row.
    int MakeFolder(std::int32_t folderId, std::initializer_list<std::int32_t> members) {
        std::int32_t id = folderId;
        CFolderTrack* folder = nullptr;
        EXPECT_EQ(Seq()->GetFolderColl()->CreateFolder(&id, &folder), S_OK);
        for (std::int32_t member : members)
            EXPECT_EQ(folder->AddTrack(member), S_OK);
        EXPECT_EQ(Seq()->GetFolderColl()->RebuildLayout(), S_OK);
        EXPECT_EQ(manager_->SyncStrips(0), S_OK);
        doc_->UpdateAllViews(nullptr, 20, nullptr);
        Pump();
        int folderRow = -1;
        for (int row = 0; row < pane_->GetRowCount(); ++row) {
            EXPECT_EQ(manager_->SetRowHeight(0, row, kRowHeight, kStripUserSized), S_OK);
            BOOL isFolder = FALSE;
            if (pane_->GetRowTrackId(row, &isFolder) == folderId && isFolder)
                folderRow = row;
        }
        pane_->RebuildFolderRows(FALSE);
        return folderRow;
    }
    COLORREF Pixel(int x, int y) { return clip_project::WindowPixel(pane_->GetSafeHwnd(), x, y); }
    void Paint() {
        pane_->Invalidate(FALSE);
        pane_->UpdateWindow();
    }
    RECT ClipRect(int row, CStream* s) {
        RECT r{};
        EXPECT_TRUE(pane_->GetClipRect(row, s, &r));
        return r;
    }

    CTVStateManager* manager_ = nullptr;
    clip_project::FrameTestRuler* ruler_ = nullptr;
    Qt::KeyboardModifiers held_{};
    bool pressed_ = false;
};

// A mouse tool that records what reached it: (tool id, what) with k a key, a timer's digit, d a
// press, u a release, c a cancelled drag; it takes presses and moves when told to.
class RecordingTool final : public CMouseTool {
public:
    RecordingTool(std::int32_t id, std::vector<std::pair<int, char>>* log) : CMouseTool(id, nullptr, nullptr, nullptr), log_(log) {}
    BOOL OnKeyDown(CWnd*, UINT key, UINT, UINT) override {
        log_->push_back({GetId(), 'k'});
        lastKey = key;
        return FALSE;
    }
    // As tools do, the base sees every press first.
    BOOL OnLButtonDown(CWnd* view, UINT flags, POINT point) override {
        log_->push_back({GetId(), 'd'});
        CMouseTool::OnLButtonDown(view, flags, point);
        return takePresses ? TRUE : FALSE;
    }
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override {
        log_->push_back({GetId(), 'u'});
        CMouseTool::OnLButtonUp(view, flags, point);
    }
    BOOL OnMouseMove(CWnd* view, UINT, POINT) override {
        if (onMove)
            onMove(view);
        return takeMoves;
    }
    void OnTimer(CWnd*, UINT_PTR id) override { log_->push_back({GetId(), static_cast<char>('0' + id)}); }
    void CancelDrag(CWnd* view) override {
        log_->push_back({GetId(), 'c'});
        CMouseTool::CancelDrag(view);
    }
    bool takePresses = false;
    BOOL takeMoves = FALSE;
    std::function<void(CWnd*)> onMove;
    UINT lastKey = 0;

private:
    std::vector<std::pair<int, char>>* log_;
};

}  // namespace clips_input_test
