// The track pane under test: the strip view fixture's project of four tracks (track 1 made an
// audio track, the others MIDI) with a real selection, its test pane replaced by a real track
// pane in the splitter, built from the project's rows, and helpers for folders, real mouse
// input on the strips' selection areas and the painted pixels. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "model/seq/folder_tracks.h"
#include "tests/ui/views/track/strip_view_fixture.h"
#include "model/undo/undo_history.h"
#include "ui/commands/selection.h"
#include "ui/commands/track_folder_edits.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/track/tv_audio_track_strip.h"
#include "ui/views/track/tv_folder_track_strip.h"
#include "ui/views/track/tv_midi_track_strip.h"
#include "ui/views/track/tv_track_view.h"

namespace track_pane_test {

// A pixel of a picture of the resources.
inline COLORREF PicturePixel(UINT id, int x, int y) {
    CBitmap picture;
    EXPECT_TRUE(picture.LoadBitmap(id)) << id;
    CDC memory;
    memory.CreateCompatibleDC(nullptr);
    HGDIOBJ old = memory.SelectObject(picture);
    const COLORREF c = ::GetPixel(memory.GetSafeHdc(), x, y);
    memory.SelectObject(old);
    return c;
}

class TrackPaneTest : public strip_test::StripViewTest {
protected:
    void SetUp() override {
        strip_test::StripViewTest::SetUp();
        doc->RemoveView(view);
        view->DestroyWindow();
        view = nullptr;
        strip_test::stripPump();
        app = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        app->SetIniFile(u"TRACKPANE.INI", u"Options");
        selection = std::make_unique<CTrkEvtSelection>(doc->GetSeq(), doc.get());
        doc->selection = selection.get();
        doc->history = &history;
        SetTrackFolderEdits(&folderEdits);
        doc->GetTrackById(1)->SetOutputPort(-1);
        pane = new CTrackView;
        pane->SetStateManager(&manager);
        ASSERT_TRUE(pane->Create(nullptr, u"track pane", WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 200}, &splitter,
                                 CSplitterWnd::IdFromRowCol(0, 0)));
        doc->AddView(pane);
        splitter.RecalcLayout();
        ASSERT_EQ(pane->SyncStripsWithTracks(), S_OK);
        strip_test::stripPump();
    }
    void TearDown() override {
        if (pane) {
            doc->RemoveView(pane);
            pane->DestroyWindow();
            pane = nullptr;
        }
        doc->selection = nullptr;
        selection.reset();
        SetTrackFolderEdits(nullptr);
        doc->history = nullptr;
        history.Clear();
        strip_test::StripViewTest::TearDown();
        app.reset();
    }
    CFolderTrackColl* Folders() { return doc->GetSeq()->GetFolderColl(); }
    // A folder holding the tracks, its row placed right above the first of them.
    std::int32_t MakeFolder(std::vector<std::int32_t> members) {
        std::int32_t id = nextFolderId++;
        CFolderTrack* folder = nullptr;
        EXPECT_EQ(Folders()->CreateFolder(&id, &folder), S_OK);
        if (!folder)
            return -1;
        for (std::int32_t m : members)
            EXPECT_EQ(folder->AddTrack(m), S_OK);
        EXPECT_EQ(Folders()->RebuildLayout(), S_OK);
        EXPECT_EQ(manager.SyncStrips(0), S_OK);
        return id;
    }
    // A new MIDI track at the end of the project's order, with its row.
    void AddTrack(std::int32_t id) {
        ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), id, 0, 1), nullptr);
        factory.last->topology.tracks.push_back(id);
        ASSERT_EQ(Folders()->RebuildLayout(), S_OK);
        ASSERT_EQ(manager.SyncStrips(0), S_OK);
    }
    // Deletes a track with its place in the project's order (`keepRow`: the order keeps it).
    void KillTrack(std::int32_t id, bool keepRow = false) {
        CTrack::DestroyTrack(doc->GetTrackById(id));
        if (keepRow)
            return;
        auto& order = factory.last->topology.tracks;
        order.erase(std::remove(order.begin(), order.end(), id), order.end());
        ASSERT_EQ(Folders()->RebuildLayout(), S_OK);
        ASSERT_EQ(manager.SyncStrips(0), S_OK);
    }
    // The rebuild the document's hint 20 starts.
    void Rebuild() {
        doc->Notify(nullptr, 20, -1);
        strip_test::stripPump();
    }
    std::vector<std::int32_t> Rows() {
        std::vector<std::int32_t> ids;
        Folders()->GetRowItems(&ids);
        return ids;
    }
    CTVStripBase* StripAt(int row) { return pane->GetStrips().at(static_cast<std::size_t>(row)); }
    // The strip's rectangle in the pane.
    RECT PaneRect(CTVStripBase* strip) {
        RECT r;
        strip->GetWindowRect(&r);
        POINT tl{r.left, r.top}, br{r.right, r.bottom};
        ::ScreenToClient(pane->GetSafeHwnd(), &tl);
        ::ScreenToClient(pane->GetSafeHwnd(), &br);
        return RECT{tl.x, tl.y, br.x, br.y};
    }
    std::uint16_t HideFlags(int row) {
        CStripSizeInfo info;
        EXPECT_EQ(manager.GetRowState(0, row, &info), S_OK);
        return info.hideFlags;
    }
    void SetHideFlags(int row, std::uint16_t flags) {
        CStripSizeInfo info;
        ASSERT_EQ(manager.GetRowState(0, row, &info), S_OK);
        info.hideFlags = flags;
        ASSERT_EQ(manager.SetRowState(0, row, info), S_OK);
    }
    bool Selected(std::int32_t id) { return selection->CheckTrackSelected(id, FALSE) != FALSE; }
    std::vector<std::int32_t> SelectedTracks() {
        std::vector<std::int32_t> out;
        for (std::int32_t id : {1, 2, 3, 4})
            if (Selected(id))
                out.push_back(id);
        return out;
    }
    // A real press (and release) on the selection area of the row's strip.
    QPoint SelectionPoint() { return QPoint(10, 9); }
    void ClickRow(int row, Qt::KeyboardModifiers mods = {}) {
        CTVStripBase* strip = StripAt(row);
        Press(strip, SelectionPoint(), mods);
        Release(strip, SelectionPoint(), mods);
    }
    // The pane's painted pixel at a point of its client area (strips included).
    COLORREF PanePixel(int x, int y) {
        strip_test::stripPump();
        POINT p{x, y};
        ::ClientToScreen(pane->GetSafeHwnd(), &p);
        CWnd* owner = pane;
        for (CTVStripBase* s : pane->GetStrips()) {
            RECT r;
            if (!s->IsWindowVisible())
                continue;
            s->GetWindowRect(&r);
            if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
                owner = s;
        }
        ::ScreenToClient(owner->GetSafeHwnd(), &p);
        HDC dc = ::GetDC(owner->GetSafeHwnd());
        const COLORREF c = ::GetPixel(dc, p.x, p.y);
        ::ReleaseDC(owner->GetSafeHwnd(), dc);
        return c;
    }

    std::unique_ptr<CBaseApp> app;
    std::unique_ptr<CTrkEvtSelection> selection;
    CUndoHistory history;
    CTrackFolderEdits folderEdits;
    CTrackView* pane = nullptr;
    std::int32_t nextFolderId = 500;
};

}  // namespace track_pane_test
