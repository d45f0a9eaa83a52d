// The piano roll window under the program's application and main frame: a new project with
// MIDI tracks (each a track bus of the project's graph), the track view selecting them, the View
// menu's command opening a piano roll, and helpers for clicks, pixels and commands.
#pragma once

#include "tests/ui/shell/program_frame_fixture.h"

#include <QTest>

#include <algorithm>
#include <set>
#include <vector>

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "ui/commands/selection_holder.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/pr_hosts.h"
#include "ui/views/midi/pr_track_list.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace pr_window_test {

inline int PrwRed(COLORREF c) {
    return static_cast<int>(c & 0xFF);
}
inline int PrwGreen(COLORREF c) {
    return static_cast<int>((c >> 8) & 0xFF);
}

// Notes the update hints the document sends.
class PrwHintRecorder : public CView {
public:
    std::vector<std::pair<LPARAM, std::intptr_t>> hints;
    void OnDraw(CDC*) override {}
    void OnUpdate(CView*, LPARAM hint, CObject* object) override {
        hints.emplace_back(hint, reinterpret_cast<std::intptr_t>(object));
    }
    bool Saw(LPARAM hint, std::intptr_t object) const {
        return std::find(hints.begin(), hints.end(), std::make_pair(hint, object)) != hints.end();
    }
};

class PianoRollWindowTest : public shell_doc_test::ProgramFrameTest {
protected:
    CQuorvaneAppParts Parts() override { return {}; }
    void SetUp() override {
        ProgramFrameTest::SetUp();
        // The program's track and event selection, which the track view selects tracks in.
        SetSelectionHolderFactory(&GetSelectionHolders());
        // The UI font the program makes at start-up, which the panes measure their sizes in.
        if (GetDisplayFonts().avgCharWidth <= 0)
            quorvane_->CreateDisplayFonts(8, 0, 700, nullptr, nullptr);
        ASSERT_TRUE(RegisterTrackViewType());
        ASSERT_TRUE(RegisterPianoRollViewType());
        ASSERT_TRUE(RegisterAppViewFactories());
        GetPianoRollViewFactory()->SetDefaultHost(GUID_NULL);
        ::MoveWindow(main_->m_hWnd, 0, 0, 1100, 800, TRUE);
    }
    void TearDown() override {
        if (doc_)
            doc_->RemoveView(&recorder_);
        ProgramFrameTest::TearDown();
        ClearAppViewFactories();
        GetPianoRollViewFactory()->SetDefaultHost(GUID_NULL);
    }

    // A new project with `count` MIDI tracks; the ids in project order.
    std::vector<std::int32_t> NewProject(int count) {
        Key(Qt::Key_N, Qt::ControlModifier);
        EXPECT_EQ(Tmpl()->GetDocuments().size(), 1u);
        if (Tmpl()->GetDocuments().empty())
            return {};
        doc_ = dynamic_cast<CQuorvaneDoc*>(Tmpl()->GetDocuments().front());
        // Each track: a track bus of the project's graph and the MIDI track under its id.
        vexil_test::FakeTopologyGraph* graph = audioDocs_.graphs.back().get();
        for (int i = 0; i < count; ++i) {
            const std::int32_t id = graph->AddBus(ITopologyManager::kListTracks)->id;
            CTrack* track = CTrack::CreateTrack(doc_->GetSeq(), id, 0, 1);
            EXPECT_NE(track, nullptr);
            if (track)
                track->SetName(CString(u"T") + CString(std::to_string(i).c_str()));
        }
        doc_->Notify(nullptr, 20, -1);
        Pump();
        doc_->AddView(&recorder_);
        std::vector<std::int32_t> ids;
        for (int i = 0; i < doc_->GetTrackCount(FALSE); ++i)
            ids.push_back(doc_->GetTrackIdAt(i, FALSE));
        return ids;
    }
    CTrackView* Strips() {
        for (CView* v : doc_->GetViews()) {
            if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()))
                return f->GetTrackView();
        }
        return nullptr;
    }
    void SelectInTrackView(const std::vector<std::int32_t>& ids) {
        CTrackView* strips = Strips();
        ASSERT_NE(strips, nullptr);
        for (std::int32_t id : ids)
            strips->SetItemSelected(id, TRUE);
    }
    // The piano rolls whose panes the document lists, each once.
    std::vector<CPianoRollViewFrame*> PianoRolls() {
        std::set<CPianoRollViewFrame*> seen;
        std::vector<CPianoRollViewFrame*> out;
        for (CView* v : doc_->GetViews()) {
            if (auto* f = dynamic_cast<CPianoRollViewFrame*>(v->GetParentFrame());
                f && seen.insert(f).second)
                out.push_back(f);
        }
        return out;
    }
    // The View menu's command, as the menu sends it to the main window.
    CPianoRollViewFrame* OpenPianoRoll() {
        ::PostMessageW(main_->m_hWnd, WM_COMMAND, ID_VIEW_PIANO_ROLL, 0);
        Pump();
        const auto rolls = PianoRolls();
        return rolls.empty() ? nullptr : rolls.back();
    }
    // A piano roll on all the tracks, 900 x 600.
    CPianoRollViewFrame* OpenOnAll(const std::vector<std::int32_t>& ids) {
        SelectInTrackView(ids);
        CPianoRollViewFrame* frame = OpenPianoRoll();
        if (frame) {
            ::MoveWindow(frame->GetHostWindow()->m_hWnd, 0, 0, 900, 600, TRUE);
            Pump();
        }
        return frame;
    }
    struct PrwNote {
        std::int32_t tick, length, key;
        int velocity = 100;
    };
    // A new stream of 100 measures on the track holding the notes, the track's colour set.
    CStream* AddNotes(std::int32_t id, std::initializer_list<PrwNote> notes,
                      COLORREF colour = RGB(40, 160, 220)) {
        CTrack* track = doc_->GetTrackById(id);
        EXPECT_NE(track, nullptr);
        if (!track)
            return nullptr;
        TrackColors colours = track->GetColors();
        colours.color2 = static_cast<std::int32_t>(colour);
        track->SetColors(colours);
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        stream->SetLength(CXTime(doc_->GetSeq()->GetTimeServer(), std::int64_t{3840} * 100 * 65536), 0);
        for (const PrwNote& n : notes) {
            CEvent note(CEvent::NOTE);
            note.SetKey(static_cast<std::uint8_t>(n.key));
            note.SetVelocity(static_cast<std::uint8_t>(n.velocity));
            note.SetDuration(n.length);
            note.SetTick(n.tick);
            stream->InsertEvent(stream->GetEventCount(), note);
        }
        stream->Resort();
        return stream;
    }
    static CPianoRollTrackListBox& ListOf(CPianoRollViewFrame* frame) {
        return frame->GetTrackListView()->GetListBox();
    }
    static std::vector<std::int32_t> Entries(CPianoRollViewFrame* frame) {
        std::vector<std::int32_t> out;
        CPianoRollTrackListBox& list = ListOf(frame);
        const int n = static_cast<int>(::SendMessageW(list.m_hWnd, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i)
            out.push_back(list.TrackIdAt(i));
        return out;
    }
    static POINT Centre(const RECT& r) {
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void Click(CWnd* wnd, POINT at, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(platform::ui::qt::widgetOf(wnd->m_hWnd), Qt::LeftButton, mods,
                          QPoint(at.x, at.y));
        Pump();
    }
    static COLORREF Pixel(CWnd* wnd, POINT at) {
        ::InvalidateRect(wnd->m_hWnd, nullptr, TRUE);
        ::UpdateWindow(wnd->m_hWnd);
        HDC dc = ::GetDC(wnd->m_hWnd);
        const COLORREF c = ::GetPixel(dc, at.x, at.y);
        ::ReleaseDC(wnd->m_hWnd, dc);
        return c;
    }
    void Command(CPianoRollViewFrame* frame, UINT id) {
        ::PostMessageW(frame->GetHostWindow()->m_hWnd, WM_COMMAND, id, 0);
        Pump();
    }

    CQuorvaneDoc* doc_ = nullptr;
    PrwHintRecorder recorder_;
};

}  // namespace pr_window_test
