// The event list under the program's application and main frame: a new project with MIDI tracks
// and streams of events, the track view selecting tracks, command 32801 opening a list on them,
// and helpers for the list's pixels, hints and commands.
#pragma once

#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <set>
#include <vector>

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "ui/commands/selection_holder.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/ev_frames.h"
#include "ui/views/midi/ev_tables.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace ev_window_test {

struct EvwEvent {
    CEvent event;
    std::int32_t tick;
};

inline CEvent EvwNote(std::int32_t key, std::int32_t duration, std::uint8_t channel = 0) {
    CEvent e(static_cast<std::uint8_t>(CEvent::NOTE | channel));
    e.SetKey(static_cast<std::uint8_t>(key));
    e.SetVelocity(100);
    e.SetDuration(duration);
    return e;
}

// On the piano roll's fixture (program, project, tracks, track view), with the event list's
// view type registered too.
class EventListWindowTest : public pr_window_test::PianoRollWindowTest {
public:
    // The list painted afresh, its pixels read from its back buffer.
    static std::vector<COLORREF> Picture(CEventView* list, RECT* size = nullptr);

protected:
    void SetUp() override {
        PianoRollWindowTest::SetUp();
        ASSERT_TRUE(RegisterEventViewType());
        ASSERT_TRUE(RegisterAppViewFactories());
        GetEventViewFactory()->SetDefaultHost(GUID_NULL);
        RecomputeEventListColumns(FALSE);
    }
    void TearDown() override {
        shell::SetTransportPlaying(FALSE);
        ClosePrintPreview();
        PianoRollWindowTest::TearDown();
        GetEventViewFactory()->SetDefaultHost(GUID_NULL);
        RecomputeEventListColumns(FALSE);
    }

    // A stream on the track with the events (absolute ticks), its window 0..length.
    CStream* AddStream(std::int32_t id, std::vector<EvwEvent> events, std::int32_t length = 3840 * 16) {
        CTrack* track = doc_->GetTrackById(id);
        EXPECT_NE(track, nullptr);
        if (!track)
            return nullptr;
        CStream* stream = CStream::CreateStream(track, 1, 0);
        ITimeConvert* ts = doc_->GetSeq()->GetTimeServer();
        stream->SetStart(CXTime(ts, std::int32_t{0}));
        stream->SetLength(CXTime(ts, length), 0);
        for (EvwEvent& e : events) {
            e.event.SetTick(e.tick);
            stream->InsertEventAt(stream->GetEventCount(), e.event);
        }
        return stream;
    }
    // Selects exactly these tracks in the track view.
    void SelectOnly(const std::vector<std::int32_t>& ids) {
        CTrackView* strips = Strips();
        ASSERT_NE(strips, nullptr);
        for (int i = 0; i < doc_->GetTrackCount(FALSE); ++i) {
            const std::int32_t id = doc_->GetTrackIdAt(i, FALSE);
            strips->SetItemSelected(id, std::find(ids.begin(), ids.end(), id) != ids.end());
        }
    }
    std::vector<CEventView*> Lists() {
        std::vector<CEventView*> out;
        for (CView* v : doc_->GetViews())
            if (auto* list = dynamic_cast<CEventView*>(v))
                out.push_back(list);
        return out;
    }
    // Command 32801 as the View menu sends it to the main window; the newest list.
    CEventView* OpenList() {
        ::PostMessageW(main_->m_hWnd, WM_COMMAND, ID_VIEW_EVENT_LIST, 0);
        Pump();
        const auto lists = Lists();
        return lists.empty() ? nullptr : lists.back();
    }
    CEventView* OpenOn(const std::vector<std::int32_t>& ids, int width = 900, int height = 500) {
        SelectOnly(ids);
        CEventView* list = OpenList();
        if (list) {
            ::MoveWindow(list->GetParentFrame()->m_hWnd, 0, 0, width, height, TRUE);
            Pump();
        }
        return list;
    }
    static CFrameWnd* FrameOf(CEventView* list) { return list->GetParentFrame(); }
    void ListCommand(CEventView* list, UINT id) {
        ::PostMessageW(FrameOf(list)->m_hWnd, WM_COMMAND, id, 0);
        Pump();
    }
    void Hint(LPARAM hint, std::intptr_t argument) {
        doc_->UpdateAllViews(nullptr, hint, reinterpret_cast<CObject*>(argument));
        Pump();
    }
    // Pixels of a colour in a band of rows of the list.
    static int CountIn(CEventView* list, int row, COLORREF colour) {
        RECT client{};
        const std::vector<COLORREF> px = Picture(list, &client);
        const int lh = CEventView::LineHeight();
        const int top = (row - list->GetTopRow()) * lh;
        int n = 0;
        for (int y = std::max(0, top); y < std::min<int>(client.bottom, top + lh); ++y)
            for (int x = 0; x < client.right; ++x)
                n += px[static_cast<std::size_t>(y) * client.right + x] == (colour & 0xFFFFFF);
        return n;
    }
    void Wheel(CEventView* list, int delta, Qt::KeyboardModifiers mods = {}) {
        ::SetFocus(list->m_hWnd);
        QWheelEvent wheel(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(platform::ui::qt::widgetOf(list->m_hWnd), &wheel);
        Pump();
    }
};

inline std::vector<COLORREF> EventListWindowTest::Picture(CEventView* list, RECT* size) {
    list->Invalidate(TRUE);
    list->UpdateWindow();
    RECT client{};
    list->GetClientRect(&client);
    if (size)
        *size = client;
    HDC dc = ::GetDC(list->m_hWnd);
    std::vector<COLORREF> out;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            out.push_back(::GetPixel(dc, x, y) & 0xFFFFFF);
    ::ReleaseDC(list->m_hWnd, dc);
    return out;
}

}  // namespace ev_window_test
