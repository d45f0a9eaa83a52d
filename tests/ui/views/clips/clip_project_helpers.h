// Test helpers shared by the clips pane's and the navigator's fixtures: tracks and a folder in a
// project, a one-note clip over a span of quarter notes, and a pixel read from a window.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "model/events/event.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/wnd.h"
#include "tests/support/clip_streams.h"
#include "tests/support/dib_canvas.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_pump.h"
#include "ui/commands/selection.h"
#include "ui/framework/controls/console_services.h"

namespace clip_project {

inline constexpr std::int64_t kQuarterTicks = std::int64_t{960} << 16;

// A window test over a project: the engine and audio-document stand-ins it needs (made before
// it and gone after it), the project, its document and its selection.
class ProjectTest : public vexil_test::UiAppTest {
protected:
    // The project with the tracks and a folder holding `members`, its document and selection;
    // the screen colours from `colours` until the tear-down.
    void MakeProject(IScreenColorTable* colours, std::initializer_list<std::int32_t> ids, std::int32_t folderId,
                     std::initializer_list<std::int32_t> members);

    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    vexil_test::FakeSeqEngineState engine{&journal};
    CSeq* seq = nullptr;
    vexil_test::FakeProjectDocument document;
    std::unique_ptr<CTrkEvtSelection> selection;
};

// The tracks, known to the audio document's topology, and a folder holding `members`.
inline void AddTracksAndFolder(CSeq* seq, vexil_test::FakeAudioDocumentFactory& factory,
                               std::initializer_list<std::int32_t> ids, std::int32_t folderId,
                               std::initializer_list<std::int32_t> members) {
    for (const std::int32_t id : ids) {
        ASSERT_NE(CTrack::CreateTrack(seq, id, 0, 1), nullptr);
        factory.last->topology.tracks.push_back(id);
    }
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(seq->GetFolderColl()->CreateFolder(&folderId, &folder), S_OK);
    for (const std::int32_t id : members)
        ASSERT_EQ(folder->AddTrack(id), S_OK);
    ASSERT_EQ(seq->GetFolderColl()->RebuildLayout(), S_OK);
}

// A clip of one note over [start, start + length) quarters, in a layer when given one.
inline CStream* NoteClip(CSeq* seq, std::int32_t trackId, double start, double length, int layer = -1) {
    CTrack* track = nullptr;
    EXPECT_EQ(seq->GetTrackById(trackId, &track), S_OK);
    CStream* s = CStream::CreateStream(track, 0, CStream::kTrackStream);
    EXPECT_NE(s, nullptr);
    ITimeConvert* conv = seq->GetTimeServer();
    const auto at = [&](double q) { return CXTime(conv, static_cast<std::int64_t>(q * kQuarterTicks)); };
    s->SetOffset(at(start));
    CEvent note(CEvent::NOTE);
    note.SetTick(static_cast<std::int32_t>(start * 960));
    EXPECT_EQ(s->InsertEvent(0, note), 1);
    s->SetStart(at(0));
    s->SetLength(at(length), 0);
    vexil_test::AttachNewClip(s, layer);
    return s;
}

// Closes the view and its top-level window, then lets go of the selection, the undo history and
// the project, and of the test's screen colours.
inline void TearDownProjectView(CWnd* view, CWnd& top, std::unique_ptr<CTrkEvtSelection>& selection,
                                vexil_test::FakeProjectDocument& document, CSeq* seq) {
    if (view)
        view->DestroyWindow();
    top.DestroyWindow();
    vexil_test::pumpUi();
    selection.reset();
    document.history.Clear();
    if (seq)
        EXPECT_EQ(CSeq::Destroy(seq), S_OK);
    SetScreenColorTable(nullptr);
}

inline void ProjectTest::MakeProject(IScreenColorTable* colours, std::initializer_list<std::int32_t> ids,
                                     std::int32_t folderId, std::initializer_list<std::int32_t> members) {
    SetScreenColorTable(colours);
    factory.defaultAutomationDoc = &automationDoc;
    seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    AddTracksAndFolder(seq, factory, ids, folderId, members);
    document.seq = seq;
    selection = std::make_unique<CTrkEvtSelection>(seq, &document);
    document.selection = selection.get();
}

inline COLORREF WindowPixel(HWND hwnd, int x, int y) {
    HDC dc = ::GetDC(hwnd);
    const COLORREF c = ::GetPixel(dc, x, y);
    ::ReleaseDC(hwnd, dc);
    return c;
}

// Every pixel of a window's client area, row by row.
inline std::vector<std::uint32_t> WindowPixels(HWND hwnd) {
    RECT client{};
    ::GetClientRect(hwnd, &client);
    vexil_test::DibCanvas copy(client.right, client.bottom);
    HDC screen = ::GetDC(hwnd);
    ::BitBlt(copy.dc.GetSafeHdc(), 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
    ::ReleaseDC(hwnd, screen);
    return copy.Pixels();
}

}  // namespace clip_project
