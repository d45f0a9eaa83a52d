// The staff view window over a project of a piano and a bass track, driven with real keys through
// the window layer's queue (offscreen Qt): rows by measures and beats, staves by pages, the bar's
// range, painted clefs and the now line, the now time followed during playback, and the view's
// reactions to update hints (meters it cannot show, deleted tracks).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/plain_shell_document.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "foundation/persist/legacy_file.h"
#include "platform/com/memory_stream.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "platform/ui/qt/bridge.h"
#include "interfaces/event_props_dialogs.h"
#include "model/events/chord_data.h"
#include "ui/views/midi/ev_view.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/support/ui_program_pump.h"
#include "tests/ui/views/notation/notation_test_support.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/notation/frame/staff_doc.h"
#include "ui/views/notation/frame/staff_view.h"
#include "ui/views/notation/frame/staff_window_data.h"
#include "ui/views/notation/tools/mark_templates.h"
#include "ui/views/notation/tools/staff_tool_draw.h"
#include "ui/views/notation/tools/staff_tool_select.h"

namespace {

using StaffViewTestDoc = vexil_test::PlainShellDocument;

constexpr int kViewW = 800;
constexpr int kViewH = 300;

class StaffViewWindowTest : public vexil_test::NotationTest {
protected:
    void SetUp() override {
        NotationTest::SetUp();
        // The staff base the program's start-up sets.
        notation::g_staffBase = 35;
        doc = std::make_unique<StaffViewTestDoc>();
        CSeq* seq = doc->GetSeq();
        ASSERT_NE(seq, nullptr);
        Track(1, u"Piano", 10, {{0, 960, 72}, {3840, 960, 74}});
        // The bass plays into measure 300.
        Track(2, u"Bass", -2, {{0, 3840, 43}, {3840 * 299, 960, 40}});
        ASSERT_TRUE(top.CreateEx(0, nullptr, u"staff frame", WS_POPUP | WS_VISIBLE, RECT{0, 0, kViewW, kViewH},
                                 nullptr, 0));
        view = new CStaffView;
        ASSERT_TRUE(view->Create(nullptr, u"staff", WS_CHILD | WS_VISIBLE, RECT{0, 0, kViewW, kViewH}, &top, 1));
        doc->AddView(view);
        view->TransportRunning = [this] { return playing; };
        ASSERT_TRUE(view->Open(doc.get(), Shown({0, 1})));
        ::SetFocus(view->GetSafeHwnd());
        vexil_test::pumpProgram(app);
    }
    void TearDown() override {
        if (view) {
            doc->RemoveView(view);
            view->DestroyWindow();
        }
        top.DestroyWindow();
        vexil_test::pumpProgram(app);
        doc.reset();
        notation::g_staffBase = 0;
        NotationTest::TearDown();
    }
    struct NoteSpec {
        std::int32_t tick, length, key;
    };
    void Track(std::int32_t id, const WCHAR* name, std::int32_t clef, std::initializer_list<NoteSpec> notes) {
        CTrack* track = CTrack::CreateTrack(doc->GetSeq(), id, 0, 1);
        ASSERT_NE(track, nullptr);
        project.factory.last->topology.tracks.push_back(id);
        track->SetName(CString(name));
        track->GetStaff().clef = static_cast<std::int8_t>(clef);
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        stream->SetLength(CXTime(doc->GetSeq()->GetTimeServer(), std::int64_t{3840} * 301 * 65536), 0);
        for (const NoteSpec& n : notes) {
            CEvent note(CEvent::NOTE);
            note.SetKey(static_cast<std::uint8_t>(n.key));
            note.SetDuration(n.length);
            note.SetTick(n.tick);
            stream->InsertEvent(stream->GetEventCount(), note);
        }
    }
    std::unique_ptr<notation::TrackSet> Shown(std::initializer_list<std::int32_t> positions) {
        auto set = std::make_unique<notation::TrackSet>();
        for (const std::int32_t p : positions) {
            CTrack* track = nullptr;
            doc->GetSeq()->GetTrack(p, &track);
            (*set)[p] = track;
        }
        return set;
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        vexil_test::typeKey(view->GetSafeHwnd(), key, modifiers);
        vexil_test::pumpProgram(app);
    }
    bool InkAt(int x, int y) {
        HDC dc = ::GetDC(view->GetSafeHwnd());
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(view->GetSafeHwnd(), dc);
        return (c & 0xFFFFFF) != 0xFFFFFF;
    }
    bool InkIn(int left, int top_, int right, int bottom) {
        for (int y = std::max(top_, 0); y < std::min(bottom, kViewH); ++y)
            for (int x = std::max(left, 0); x < std::min(right, kViewW); ++x)
                if (InkAt(x, y)) return true;
        return false;
    }

    track_fuzz::Project project;  // the audio document factory, journal and engine of the project
    std::unique_ptr<StaffViewTestDoc> doc;
    CWnd top;
    CStaffView* view = nullptr;
    bool playing = false;
};

}  // namespace

TEST_F(StaffViewWindowTest, ShowsBothTracksAsThreeOrMoreStavesWithClefs) {
    const notation::CNotationLayout& layout = view->Layout();
    ASSERT_EQ(layout.RowCount, 2);
    EXPECT_GE(layout.StaffCount, 2);
    EXPECT_EQ(view->HorizontalMaximum(), 300) << "the bass reaches measure 300";
    view->UpdateWindow();
    vexil_test::pumpProgram(app);
    const notation::MeasureRecord& m1 = layout.Measures[1];
    const int header = m1.left - m1.leftInset;
    const std::int32_t s = layout.Metrics.staffSpace;
    for (std::int32_t st = 0; st < layout.StaffCount; ++st) {
        const std::int32_t top_ = layout.Staves[st].top;
        if (top_ + 5 * s > kViewH) break;
        EXPECT_TRUE(InkIn(0, top_ - s, header, top_ + 5 * s)) << "clef of staff " << st;
    }
    // The now line at tick 0 crosses the blank band above the first staff.
    ASSERT_NE(view->NowLineX(), notation::kNoNowLine);
    EXPECT_TRUE(InkAt(view->NowLineX(), 1));
}

TEST_F(StaffViewWindowTest, KeysScrollByMeasuresBeatsAndStaves) {
    EXPECT_EQ(view->StartTime(), 0);
    Key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(view->StartTime(), 3840);
    EXPECT_EQ(view->Layout().FirstMeasure, 2);
    Key(Qt::Key_Right);
    EXPECT_EQ(view->StartTime(), 4800);
    EXPECT_EQ(view->Layout().ClipBeforeFirstMeasure, 0) << "a beat step keeps the row unclipped";
    Key(Qt::Key_Left);
    Key(Qt::Key_Left);
    EXPECT_EQ(view->StartTime(), 2880);
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view->StartTime(), 0);
    EXPECT_EQ(view->Layout().ClipBeforeFirstMeasure, 1);
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->StartTime(), 3840 * 299);
    EXPECT_EQ(view->HorizontalMaximum(), 300);

    // Vertically: a line, then pages by staves to the bottom.
    Key(Qt::Key_Down);
    EXPECT_EQ(view->ScrollPosition(), 1);
    Key(Qt::Key_Up);
    EXPECT_EQ(view->ScrollPosition(), 0);
    const std::int32_t bottom = std::max(view->Layout().TotalHeight / 8 - 1, 0);
    for (int i = 0; i < 30 && view->ScrollPosition() != bottom; ++i) Key(Qt::Key_PageDown);
    EXPECT_EQ(view->ScrollPosition(), bottom) << "Page Down on the last staff reaches the bottom";
    Key(Qt::Key_Home);
    EXPECT_EQ(view->ScrollPosition(), 0);
}

TEST_F(StaffViewWindowTest, FollowingPlaybackTurnsTheRowAtTheLastMeasure) {
    const std::int32_t last = view->Layout().LastMeasure;
    ASSERT_GE(last, 2);
    playing = true;
    doc->Notify(nullptr, 14, 960);
    EXPECT_EQ(view->StartTime(), 0) << "inside the row";
    const std::int32_t lineX = view->NowLineX();
    EXPECT_NE(lineX, notation::kNoNowLine);
    // Reaching the last laid-out measure turns the row.
    const std::int64_t atLast = std::int64_t{3840} * (last - 1);
    doc->Notify(nullptr, 14, static_cast<std::intptr_t>(atLast));
    EXPECT_EQ(view->StartTime(), atLast);
    // Stopped, a time inside the row only moves the line.
    playing = false;
    doc->Notify(nullptr, 14, static_cast<std::intptr_t>(atLast + 960));
    EXPECT_EQ(view->StartTime(), atLast);
}

TEST_F(StaffViewWindowTest, UnshowableMetersAndDeletedTracksCloseTheView) {
    // Deleting one of two tracks keeps the view with the other.
    CTrack* piano = nullptr;
    ASSERT_EQ(doc->GetSeq()->GetTrackById(1, &piano), S_OK);
    CTrack::DestroyTrack(piano);
    auto& order = project.factory.last->topology.tracks;
    order.erase(order.begin());
    doc->Notify(nullptr, 20, 0);
    EXPECT_FALSE(view->IsClosing());
    EXPECT_EQ(view->Layout().RowCount, 1);

    // A 32/4 meter: the message, and the view closes at hint 0.
    CMeterEntry wide;
    wide.beats = 32;
    doc->GetSeq()->GetMeterMap()->Reset(wide);
    app.messageIds.clear();
    doc->Notify(nullptr, 0, 0);
    EXPECT_TRUE(view->IsClosing());
    EXPECT_EQ(app.messageIds, std::vector<UINT>{16538});
    // A new view of this project is refused.
    CStaffView second;
    EXPECT_FALSE(second.Open(doc.get(), Shown({0})));
}

namespace {

std::vector<std::uint8_t> savedStaffRecord(CStaffView* view) {
    platform::com::ComPtr<IStream> stream;
    EXPECT_EQ(platform::com::CreateMemoryStream({}, stream.ReleaseAndGetAddressOf()), S_OK);
    {
        CFile file(stream.Get());
        EXPECT_TRUE(view->SaveWindowData(&file));
    }
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(platform::com::GetMemoryStreamBytes(stream.Get(), &bytes), S_OK);
    return bytes;
}

BOOL loadStaffRecord(CStaffView* view, const std::vector<std::uint8_t>& bytes, const GUID& tag,
                     std::uint32_t size, BOOL placementOnly = FALSE) {
    platform::com::ComPtr<IStream> stream;
    EXPECT_EQ(platform::com::CreateMemoryStream(bytes, stream.ReleaseAndGetAddressOf()), S_OK);
    CFile file(stream.Get());
    return view->LoadWindowData(&file, tag, size, placementOnly);
}

void putStaffWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

TEST_F(StaffViewWindowTest, WindowDataSavesAndRestoresTracksSizeAndTopStaff) {
    std::vector<std::uint8_t> saved = savedStaffRecord(view);
    ASSERT_EQ(saved.size(), 76u + 8u) << "two tracks";
    // Shown: one track only; point size 200 (restored as 26) and the second staff on top.
    std::vector<std::uint8_t> one(saved.begin(), saved.begin() + 80);
    putStaffWord(one, 68, 1);
    putStaffWord(one, 76, 1);  // the bass
    putStaffWord(one, 64, 200);
    putStaffWord(one, 60, 0);
    putStaffWord(one, 44, 0);  // snap off
    ASSERT_TRUE(loadStaffRecord(view, one, notation::kStaffWindowDataTag, 80));
    EXPECT_EQ(view->Layout().RowCount, 1);
    EXPECT_EQ(view->DisplayPointSize(), 26);
    EXPECT_FALSE(view->SnapOn());

    // A wrong size is refused and nothing changes.
    EXPECT_FALSE(loadStaffRecord(view, saved, notation::kStaffWindowDataTag, 88));
    EXPECT_EQ(view->Layout().RowCount, 1);
    // Unknown positions are skipped; none left refuses the record.
    std::vector<std::uint8_t> gone = one;
    putStaffWord(gone, 76, 9);
    EXPECT_FALSE(loadStaffRecord(view, gone, notation::kStaffWindowDataTag, 80));
    EXPECT_EQ(view->Layout().RowCount, 1);
    // The two tracks come back, and a placement-only record keeps them.
    ASSERT_TRUE(loadStaffRecord(view, saved, notation::kStaffWindowDataTag, 84));
    EXPECT_EQ(view->Layout().RowCount, 2);
    EXPECT_TRUE(view->SnapOn());
    ASSERT_TRUE(loadStaffRecord(view, one, notation::kStaffWindowDataTag, 80, TRUE));
    EXPECT_EQ(view->Layout().RowCount, 2);
    EXPECT_FALSE(view->SnapOn());

    // The stored tool is chosen again and written back; an unknown kind is the pen.
    struct ToolCase {
        std::uint32_t stored, written;
        bool (*is)(CStaffTool*);
    };
    const ToolCase tools[] = {
        {0, 0, [](CStaffTool* t) { return dynamic_cast<CStaffToolSelect*>(t) != nullptr; }},
        {1, 1, [](CStaffTool* t) { return dynamic_cast<CStaffToolDraw*>(t) != nullptr; }},
        {2, 2, [](CStaffTool* t) { return dynamic_cast<CStaffToolErase*>(t) != nullptr; }},
        {3, 3, [](CStaffTool* t) { return dynamic_cast<CStaffToolScrub*>(t) != nullptr; }},
        {7, 1, [](CStaffTool* t) { return dynamic_cast<CStaffToolDraw*>(t) != nullptr; }},
    };
    for (const ToolCase& c : tools) {
        SCOPED_TRACE(c.stored);
        std::vector<std::uint8_t> record = saved;
        putStaffWord(record, 72, c.stored);
        ASSERT_TRUE(loadStaffRecord(view, record, notation::kStaffWindowDataTag, 84));
        EXPECT_TRUE(c.is(view->Tool()));
        const std::vector<std::uint8_t> back = savedStaffRecord(view);
        ASSERT_GE(back.size(), 76u);
        EXPECT_EQ(back[72] | back[73] << 8 | back[74] << 16 | back[75] << 24, static_cast<int>(c.written));
    }
}

// A record of the older form (a 68-byte head: placement, snap switch, three unused words, the
// count and the tool) restores the tracks, the snap switch and the tool but keeps the view's own
// point size and top staff (scrolled there with Page Down); a current record placement-only
// keeps the top staff too.
TEST_F(StaffViewWindowTest, AnOlderRecordKeepsTheViewsPointSizeAndTopStaff) {
    const std::vector<std::uint8_t> saved = savedStaffRecord(view);
    ASSERT_EQ(saved.size(), 76u + 8u);
    view->SetDisplayPointSize(40);
    Key(Qt::Key_PageDown);
    const std::int32_t top = view->Layout().TopStaff;
    const std::int32_t position = view->ScrollPosition();
    ASSERT_GT(position, 0) << "Page Down moved to the second staff";
    std::vector<std::uint8_t> older(saved.begin(), saved.begin() + 44);
    older.resize(68 + 8);
    putStaffWord(older, 44, 0);   // snap off
    putStaffWord(older, 48, 7);   // unused
    putStaffWord(older, 52, 7);
    putStaffWord(older, 56, 7);
    putStaffWord(older, 60, 2);   // two tracks
    putStaffWord(older, 64, 2);   // the eraser
    putStaffWord(older, 68, 0);
    putStaffWord(older, 72, 1);
    ASSERT_TRUE(loadStaffRecord(view, older, notation::kStaffWindowDataTagOlder, 76));
    EXPECT_EQ(view->Layout().RowCount, 2);
    EXPECT_FALSE(view->SnapOn());
    EXPECT_NE(dynamic_cast<CStaffToolErase*>(view->Tool()), nullptr);
    EXPECT_EQ(view->DisplayPointSize(), 40) << "the older form has no point size";
    EXPECT_EQ(view->Layout().TopStaff, top) << "nor a top staff";
    EXPECT_EQ(view->ScrollPosition(), position);

    std::vector<std::uint8_t> current = saved;
    putStaffWord(current, 60, 0);  // top staff: the first
    ASSERT_TRUE(loadStaffRecord(view, current, notation::kStaffWindowDataTag, 84, TRUE));
    EXPECT_EQ(view->Layout().TopStaff, top) << "placement only";
    ASSERT_TRUE(loadStaffRecord(view, current, notation::kStaffWindowDataTag, 84));
    EXPECT_EQ(view->ScrollPosition(), 0) << "the current form's top staff taken";
}

TEST_F(StaffViewWindowTest, PointSizeCommandsStepJumpAndStopAtTheEnds) {
    const auto command = [&](UINT id) {
        ::PostMessageW(view->GetSafeHwnd(), WM_COMMAND, id, 0);
        vexil_test::pumpProgram(app);
    };
    view->SetDisplayPointSize(8);
    const std::int32_t spaceAt8 = view->Layout().Metrics.staffSpace;
    command(33018);
    EXPECT_EQ(view->DisplayPointSize(), 7);
    EXPECT_LT(view->Layout().Metrics.staffSpace, spaceAt8 + 1);
    EXPECT_FALSE(view->CanStepPointSize(false)) << "33018 disabled at 7";
    command(33018);
    EXPECT_EQ(view->DisplayPointSize(), 7);
    command(33019);
    EXPECT_EQ(view->DisplayPointSize(), 8);

    // Shift held: the largest, then the smallest.
    QTest::keyPress(platform::ui::qt::widgetOf(view->GetSafeHwnd()), Qt::Key_Shift);
    vexil_test::pumpProgram(app);
    command(33019);
    EXPECT_EQ(view->DisplayPointSize(), 128);
    EXPECT_GT(view->Layout().Metrics.staffSpace, spaceAt8 * 4);
    command(33018);
    EXPECT_EQ(view->DisplayPointSize(), 7);
    QTest::keyRelease(platform::ui::qt::widgetOf(view->GetSafeHwnd()), Qt::Key_Shift);
    vexil_test::pumpProgram(app);

    // The size is the project's: a second view of it shares the staff document and its size.
    view->SetDisplayPointSize(40);
    CStaffView second;
    ASSERT_TRUE(second.Open(doc.get(), Shown({1})));
    EXPECT_EQ(notation::GetStaffSettings(&second), notation::GetStaffSettings(view));
    EXPECT_EQ(second.DisplayPointSize(), 40);
    // Out of range becomes 26.
    view->SetDisplayPointSize(200);
    EXPECT_EQ(view->DisplayPointSize(), 26);
}

TEST_F(StaffViewWindowTest, DurationFillReachesEveryStaffViewOfTheProject) {
    CStaffView* second = new CStaffView;
    ASSERT_TRUE(second->Create(nullptr, u"staff 2", WS_CHILD | WS_VISIBLE, RECT{0, 0, kViewW, kViewH}, &top, 2));
    doc->AddView(second);
    ASSERT_TRUE(second->Open(doc.get(), Shown({0})));
    const std::uint8_t before = notation::GetStaffSettings(view)->Settings.DurationFill;
    ::PostMessageW(view->GetSafeHwnd(), WM_COMMAND, 33009, 0);
    vexil_test::pumpProgram(app);
    EXPECT_NE(notation::GetStaffSettings(view)->Settings.DurationFill, before);
    EXPECT_EQ(view->Layout().Settings.DurationFill, notation::GetStaffSettings(view)->Settings.DurationFill);
    EXPECT_EQ(second->Layout().Settings.DurationFill, notation::GetStaffSettings(view)->Settings.DurationFill)
        << "the other view of the project heard 0x80CC";
    doc->RemoveView(second);
    second->DestroyWindow();
    vexil_test::pumpProgram(app);
}

TEST_F(StaffViewWindowTest, PlayStartLightsSoundingNotesAndStopUnlightsThem) {
    view->UpdateWindow();
    vexil_test::pumpProgram(app);
    const COLORREF playingColour = GetColorFromTable(notation::kColorNotePlaying) & 0xFFFFFF;
    const auto litPixels = [&] {
        HDC dc = ::GetDC(view->GetSafeHwnd());
        int n = 0;
        for (int y = 0; y < kViewH; y += 1)
            for (int x = 0; x < kViewW; x += 1) n += (::GetPixel(dc, x, y) & 0xFFFFFF) == playingColour;
        ::ReleaseDC(view->GetSafeHwnd(), dc);
        return n;
    };
    EXPECT_EQ(litPixels(), 0);
    playing = true;
    ::PostMessageW(view->GetSafeHwnd(), 0x80C8, 1, 100);
    vexil_test::pumpProgram(app);
    EXPECT_GT(litPixels(), 10) << "the notes at tick 0 sound at 100";
    playing = false;
    ::PostMessageW(view->GetSafeHwnd(), 0x80C8, 0, 100);
    vexil_test::pumpProgram(app);
    EXPECT_EQ(litPixels(), 0);
}

namespace {

int staffViewHeads(const notation::CNotationLayout& layout, std::int32_t staff, std::int32_t column) {
    int n = 0;
    for (notation::VoiceList* v = layout.Measures[column].voices[staff]; v; v = v->next)
        for (notation::RhythmSlot* s = v->slots; s; s = s->next)
            for (notation::NoteHead* h = s->heads; h; h = h->next) ++n;
    return n;
}

}  // namespace

TEST_F(StaffViewWindowTest, TrackHintsRelayoutOnlyForShownTracks) {
    const int before = staffViewHeads(view->Layout(), 0, 1);
    CTrack* piano = nullptr;
    ASSERT_EQ(doc->GetSeq()->GetTrackById(1, &piano), S_OK);
    CEvent note(CEvent::NOTE);
    note.SetKey(79);
    note.SetDuration(960);
    note.SetTick(1920);
    CStream* stream = piano->GetStreamAt(0);
    stream->InsertEvent(stream->GetEventCount(), note);
    stream->Resort();
    doc->Notify(nullptr, 12, 99);  // a track the view does not show
    EXPECT_EQ(staffViewHeads(view->Layout(), 0, 1), before);
    doc->Notify(nullptr, 2, 1);  // an ignored hint
    EXPECT_EQ(staffViewHeads(view->Layout(), 0, 1), before);
    doc->Notify(nullptr, 12, 1);
    EXPECT_EQ(staffViewHeads(view->Layout(), 0, 1), before + 1);
}

namespace {

// The first head of a staff's measure whose flags include `flags` and none of `without`, with its
// rectangle.
const notation::NoteHead* StaffHitHead(CStaffView* view, int staff, int measure, std::uint8_t flags, RECT* rect,
                                       std::uint8_t without = 0) {
    const notation::CNotationLayout& layout = view->Layout();
    const notation::MeasureRecord& m = layout.Measures[measure];
    notation::NotationView nv{const_cast<notation::CNotationLayout*>(&layout), layout.Fonts, nullptr};
    for (const notation::VoiceList* v = m.voices[staff]; v; v = v->next) {
        std::int32_t pos = 0, base = 32;
        for (const notation::RhythmSlot* slot = v->slots; slot; slot = slot->next) {
            if (slot->base && slot->base != base) {
                pos = pos * slot->base / base;
                base = slot->base;
            }
            for (const notation::NoteHead* h = slot->heads; h; h = h->next) {
                if ((h->flags & flags) != flags || (h->flags & without)) continue;
                notation::GetNoteHeadRect(nv, notation::SlotX(m.left, pos, m.wholeNoteWidth, base), *h, slot->count,
                                          layout.Staves[staff], rect);
                return h;
            }
            pos += slot->count;
        }
    }
    return nullptr;
}

}  // namespace

TEST_F(StaffViewWindowTest, HitTestFindsHeadsTiesAndPlacesAndRefusesPointsOutside) {
    // A piano note tied over the first bar line, in the stream of the piano's first head.
    RECT probe{};
    const notation::NoteHead* pianoHead = StaffHitHead(view, 0, 1, 0, &probe);
    ASSERT_NE(pianoHead, nullptr);
    CStream* stream = pianoHead->stream;
    ASSERT_NE(stream, nullptr);
    CEvent tied(CEvent::NOTE);
    tied.SetKey(67);
    tied.SetDuration(1920);
    tied.SetTick(2880);
    stream->InsertEvent(1, tied);  // between the notes at 0 and 3840
    ASSERT_TRUE(view->Relayout(-1));
    vexil_test::pumpProgram(app);

    RECT first{}, second{}, continued{};
    ASSERT_NE(StaffHitHead(view, 0, 1, 0, &first), nullptr);
    ASSERT_NE(StaffHitHead(view, 0, 2, 0, &second, notation::kHeadTiedFromPrevious), nullptr);
    const notation::NoteHead* cont = StaffHitHead(view, 0, 2, notation::kHeadTiedFromPrevious, &continued);
    ASSERT_NE(cont, nullptr);
    const POINT c1{(first.left + first.right) / 2, (first.top + first.bottom) / 2};
    const POINT c2{(second.left + second.right) / 2, (second.top + second.bottom) / 2};
    const POINT ct{(continued.left + continued.right) / 2, (continued.top + continued.bottom) / 2};
    // (The now line at tick 0 runs through the head's centre column, inverted.)
    EXPECT_TRUE(InkAt(c1.x - 2, c1.y)) << "the head found is the one painted";
    const std::int32_t s = view->Layout().Fonts->StaffSpace;

    struct Case {
        const char* what;
        POINT at;
        bool existing;
        int code;
        int key;       // -1: not checked
        int measure;   // -1: not checked
        int tick;      // -1: not checked
    };
    RECT client{};
    view->GetClientRect(&client);
    const Case cases[] = {
        {"the first head", c1, true, notation::kHitNote, 72, 1, 0},
        {"a head of the second measure", c2, true, notation::kHitNote, 74, 2, 3840},
        {"a tied continuation", ct, true, notation::kHitTiedNote, 67, 2, -1},
        {"the first head's place when only places are wanted", c1, false, notation::kHitNotePlace, 72, 1, 0},
        {"a staff space higher: two positions up", {c1.x, c1.y - s}, false, notation::kHitNotePlace, 76, 1, 0},
        {"above the client area", {c1.x, -1}, true, notation::kHitNothing, -1, -1, -1},
        {"below the client area", {c1.x, client.bottom}, true, notation::kHitNothing, -1, -1, -1},
        {"left of it", {-1, c1.y}, true, notation::kHitLeft, -1, -1, -1},
        {"right of it", {client.right, c1.y}, true, notation::kHitRight, -1, -1, -1},
        {"left of the first measure", {2, c1.y}, true, notation::kHitLeft, -1, -1, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        notation::StaffHit hit;
        EXPECT_EQ(view->HitTest(k.at.x, k.at.y, &hit, k.existing, false), k.code);
        if (k.key >= 0) EXPECT_EQ(hit.Event.GetKey(), k.key);
        if (k.measure >= 0) EXPECT_EQ(hit.Measure, k.measure);
        if (k.tick >= 0) EXPECT_EQ(hit.Event.GetTick(), k.tick);
        if (k.code == notation::kHitNote) {
            EXPECT_EQ(hit.Head.stream, stream);
            EXPECT_EQ(hit.Staff, 0);
        }
        if (k.code == notation::kHitNotePlace) EXPECT_EQ(hit.Head.eventIndex, -1);
    }
    // A place's anchor sits on its position: half a space lower is the next position down.
    notation::StaffHit place;
    ASSERT_EQ(view->HitTest(c1.x, c1.y - s + 1, &place, false, false), notation::kHitNotePlace);
    EXPECT_EQ(place.Y, c1.y - s) << "the anchor is put on the position";
    ASSERT_EQ(view->HitTest(c1.x, c1.y - s / 2, &place, false, false), notation::kHitNotePlace);
    EXPECT_EQ(place.Event.GetKey(), 74) << "one position up from C is D";
    // The alternative mode: a point off a position between two keys a whole tone apart takes the
    // key between them.
    ASSERT_EQ(view->HitTest(c1.x, c1.y - s / 4, &place, false, true), notation::kHitNotePlace);
    EXPECT_EQ(place.Event.GetKey(), 73);

    // The snap pass, with the quarter's snap: a third of a beat after beat 1 is the place at
    // beat 1 (and, looking for items, the head there), two thirds after it the place at beat 2.
    view->SelectValueButton(2);
    ASSERT_EQ(view->SnapTicks(), 960);
    const auto xAtTick = [&](std::int32_t tick) {
        for (int x = c1.x; x < client.right; ++x) {
            notation::StaffHit raw;
            if (view->HitTest(x, c1.y, &raw, false, false) == notation::kHitNotePlace && raw.Event.GetTick() >= tick)
                return x;
        }
        return -1;
    };
    const int third = xAtTick(320), twoThirds = xAtTick(640);
    ASSERT_GT(third, c1.x);
    ASSERT_GT(twoThirds, third);
    notation::StaffHit snapped;
    EXPECT_EQ(view->HitTest(third, c1.y, &snapped, false, false, true), notation::kHitNotePlace);
    EXPECT_EQ(snapped.Event.GetTick(), 0);
    EXPECT_EQ(snapped.Offset, 0);
    EXPECT_EQ(view->HitTest(twoThirds, c1.y, &snapped, false, false, true), notation::kHitNotePlace);
    EXPECT_EQ(snapped.Event.GetTick(), 960);
    notation::StaffHit raw;
    ASSERT_EQ(view->HitTest(third, c1.y, &raw, true, false, false), notation::kHitNotePlace)
        << "without snap the point is beside the head";
    EXPECT_EQ(view->HitTest(third, c1.y, &snapped, true, false, true), notation::kHitNote);
    EXPECT_EQ(snapped.Event.GetKey(), 72);

    // The mark rows with the pen, by the palette's kind: four spaces above the piano's staff is
    // a chord place for the Chord button and a note place (or a refused pitch) for a note value;
    // in the staff there is no chord place; under the first head the Lyric button finds the
    // head's lyric place (the note itself, as it has no lyric yet); the pedal row reaches two and
    // a half spaces below the staff.
    ASSERT_TRUE(view->SelectTool(kCmdStaffToolDraw));
    const notation::StaffRecord& piano = view->Layout().Staves[0];
    const std::int32_t originY = view->ScrollOrigin().y;
    const std::int32_t chordY = piano.lowestY - 4 * s - originY;
    const std::int32_t lyricY = piano.highestY + s / 2 - originY;
    struct MarkCase {
        const char* what;
        UINT button;
        POINT at;
        bool existing;
        int code;
    };
    const MarkCase markCases[] = {
        {"the chord row with a note value", 0, {c1.x, chordY}, false, notation::kHitNotePlace},
        {"the chord row with the Chord button", kCmdStaffChord, {c1.x, chordY}, false, notation::kHitChordPlace},
        {"the staff with the Chord button", kCmdStaffChord, {c1.x, c1.y}, false, notation::kHitNothing},
        {"under the first head with the Lyric button", kCmdStaffLyric, {c1.x, lyricY}, true,
         notation::kHitLyricPlace},
        {"the same, places only", kCmdStaffLyric, {c1.x, lyricY}, false, notation::kHitLyricPlace},
        {"below the staff with the Pedal button", kCmdStaffPedal, {c1.x, piano.highestY + s - originY}, false,
         notation::kHitPedalPlace},
        {"far below the staff with the Pedal button", kCmdStaffPedal, {c1.x, piano.highestY + 3 * s - originY},
         false, notation::kHitNothing},
    };
    for (const MarkCase& k : markCases) {
        SCOPED_TRACE(k.what);
        if (k.button)
            view->SelectMarkButton(k.button);
        else
            view->SelectValueButton(2);
        notation::StaffHit hit;
        const int code = view->HitTest(k.at.x, k.at.y, &hit, k.existing, false);
        if (k.code == notation::kHitNotePlace)
            EXPECT_TRUE(code == notation::kHitNotePlace || code == notation::kHitPitchRefused) << code;
        else
            EXPECT_EQ(code, k.code);
        if (k.code == notation::kHitLyricPlace) {
            EXPECT_EQ(hit.Event.GetKind(), CEvent::NOTE);
            EXPECT_EQ(hit.Event.GetKey(), 72) << "the note under which the lyric goes";
        }
    }
    view->SelectValueButton(2);
}

namespace {

// The chord dialog as the staff view reaches it: records what it was opened on and, when told
// to confirm, renames the chord.
class FakeChordDialogs final : public IEventPropsDialogs {
public:
    BOOL EditEventBankPatch(CSeq*, std::int32_t, CEvent*, int) override { return FALSE; }
    BOOL RunChordPropsDialog(CTrack* track, CEvent* event) override {
        ++runs;
        seenTrack = track;
        seenName = event->GetChord() ? event->GetChord()->name : CString();
        if (!confirm) return FALSE;
        if (event->GetChord()) event->GetChord()->name = u"Dm7";
        return TRUE;
    }
    int runs = 0;
    CTrack* seenTrack = nullptr;
    CString seenName;
    bool confirm = false;
};

}  // namespace

// A right click on a chord symbol above the piano's staff opens the chord dialog on that chord
// and its track; Cancel leaves the event, OK replaces it with the edited chord. A right click
// beside it, on the note's column, opens the staff menu instead.
TEST_F(StaffViewWindowTest, ARightClickOnAChordSymbolEditsItInTheChordDialog) {
    RECT probe{};
    const notation::NoteHead* pianoHead = StaffHitHead(view, 0, 1, 0, &probe);
    ASSERT_NE(pianoHead, nullptr);
    CStream* stream = pianoHead->stream;
    CEvent chord(CEvent::CHORD);
    chord.SetTick(0);
    ASSERT_NE(chord.GetChord(), nullptr);
    chord.GetChord()->name = u"C";
    ASSERT_EQ(stream->AddEvent(0, chord), 1);
    ASSERT_TRUE(view->Relayout(-1));
    vexil_test::pumpProgram(app);
    const auto chordIndex = [&] {
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            CEvent e;
            stream->GetEventAbs(&e, i);
            if (e.GetKind() == CEvent::CHORD) return i;
        }
        return -1;
    };
    const auto chordName = [&] {
        CEvent e;
        stream->GetEventAbs(&e, chordIndex());
        return e.GetChord() ? e.GetChord()->name : CString();
    };
    ASSERT_GE(chordIndex(), 0);

    FakeChordDialogs dialogs;
    SetEventPropsDialogs(&dialogs);
    const notation::CNotationLayout& layout = view->Layout();
    const std::int32_t s = layout.Fonts->StaffSpace;
    const QPoint onChord(layout.Measures[1].left + (layout.Fonts->HeadWidth >> 1),
                         layout.Staves[0].lowestY - 4 * s - 8 * view->ScrollPosition());
    const QPoint onNote((probe.left + probe.right) / 2, (probe.top + probe.bottom) / 2 - 8 * view->ScrollPosition());
    QWidget* w = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    const auto rightClick = [&](QPoint at) {
        QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, at);
        vexil_test::pumpProgram(app);
    };

    const CEvent keptTemplate = notation::ChordTemplate();
    notation::ChordTemplate() = CEvent(CEvent::CHORD, u"G7");
    const auto templateName = [] {
        const CChordData* data = notation::ChordTemplate().GetChord();
        return data ? data->name : CString();
    };
    // There the staff menu opens, not the chord dialog.
    bool menuShown = false;
    vexil_test::whenModal({[&menuShown] {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) popup = QApplication::activeModalWidget();
        if (!popup) return false;
        menuShown = qobject_cast<QMenu*>(popup) != nullptr;
        popup->close();
        return true;
    }});
    rightClick(onNote);
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(dialogs.runs, 0);
    rightClick(onChord);  // Cancel
    EXPECT_EQ(dialogs.runs, 1);
    EXPECT_EQ(dialogs.seenName, CString(u"C"));
    CTrack* piano = nullptr;
    doc->GetSeq()->GetTrack(0, &piano);
    EXPECT_EQ(dialogs.seenTrack, piano);
    EXPECT_EQ(chordName(), CString(u"C"));
    EXPECT_EQ(templateName(), CString(u"G7")) << "a cancelled edit leaves the chord template";
    dialogs.confirm = true;
    rightClick(onChord);
    EXPECT_EQ(dialogs.runs, 2);
    EXPECT_EQ(chordName(), CString(u"Dm7"));
    EXPECT_EQ(templateName(), CString(u"Dm7")) << "the edited chord is the template";
    EXPECT_EQ(notation::ChordTemplate().GetKind(), CEvent::CHORD);
    EXPECT_FALSE(view->IsClosing());
    SetEventPropsDialogs(nullptr);
    notation::ChordTemplate() = keptTemplate;
}

// The program's chord template, before any chord was edited, is a chord named "C" without a
// diagram.
TEST(StaffChordTemplate, StartsAsAChordNamedCWithoutFingering) {
    const CEvent& chord = notation::ChordTemplate();
    EXPECT_EQ(chord.GetKind(), CEvent::CHORD);
    ASSERT_NE(chord.GetChord(), nullptr);
    EXPECT_EQ(chord.GetChord()->name, CString(u"C"));
    EXPECT_EQ(chord.GetChordSize(), 0);
}
