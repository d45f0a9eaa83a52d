// The event list window in the program: View > Event List on two selected tracks lists their
// events merged by tick, the cells of every kind, the painted rows (kind colours, selection
// marks, the caret), scrolling by the scroll codes and the wheel, following the now time, the
// document's hints, the previous and next tracks, and several lists on one project.

#include "tests/ui/views/midi/ev_window_fixture.h"

#include <QMenu>

#include "foundation/text/string_helpers.h"
#include "interfaces/instrument_assignments.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "model/events/shape_event.h"
#include "model/streams/stream_loop_remix.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/scroll_bars.h"
#include "tests/support/cstring_printer.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/commands/selection.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/view_frames.h"

namespace ev_window_test {
namespace {

// The View menu: Track View, Piano Roll, Staff, Event List, ...
constexpr int kEvwViewMenu = 2;
// ChooseViewEventList looks for an open popup by this item count, so it has to match the number of
// items in the View menu. kEvwEventListItem below is the position clicked in that popup and
// depends on the same menu order.
constexpr int kEvwViewItems = 16;
constexpr int kEvwEventListItem = 3;

// Adds two ways in to the fixture's OpenOn and OpenList: the real menu path, and a long evenly
// spaced list whose row numbers and ticks convert into each other by a factor of 120.
class EventListViewTest : public EventListWindowTest {
protected:
    // Clicks View > Event List on the menu bar.
    void ChooseViewEventList() {
        // The step is handed to whenModal before the menu bar is clicked, because the popup it has
        // to act on opens as a result of that click. The flag turns true only once the item has
        // been clicked, so a popup that was not found or refused the click shows up in the final
        // assertion rather than as a missing list later.
        bool clicked = false;
        vexil_test::whenModal({[&clicked] {
            QMenu* m = vexil_test::popupWithItems(kEvwViewItems);
            if (!m)
                return false;
            if (!vexil_test::clickPopupItem(m, kEvwEventListItem))
                return false;
            clicked = true;
            return true;
        }});
        CMenuBarWnd* bar = static_cast<CMainFrame*>(main_)->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        vexil_test::clickMenuBarItem(bar, kEvwViewMenu);
        Pump();
        Pump();
        ASSERT_TRUE(clicked) << "the View menu with its Event List item opened";
    }
    // Notes every 120 ticks on one track: rows 0..n-1.
    CEventView* LongList(int n, int height = 300) {
        // Row r sits at tick r * 120, which lets tests write a now time as row * 120. The stream
        // length leaves 3840 ticks beyond n * 120: with n = 200 the last note starts at 23880 and
        // the stream ends at 27840, so no note falls outside the stream's window.
        const auto ids = NewProject(1);
        std::vector<EvwEvent> notes;
        for (int i = 0; i < n; ++i)
            notes.push_back({EvwNote(60, 60), i * 120});
        AddStream(ids[0], notes, n * 120 + 3840);
        return OpenOn(ids, 700, height);
    }
};

TEST_F(EventListViewTest, ViewEventListMergesTheSelectedTracksByTick) {
    const auto ids = NewProject(3);
    // The four events of the two selected tracks lie at ticks 0, 240, 480 and 480. They alternate
    // between the streams, so listing one track after the other would give a different order, and
    // the pair at 480 tests the tie. The note at tick 10 on the middle track would become row 1 if
    // selection were ignored.
    CStream* a = AddStream(ids[0], {{EvwNote(60, 100), 0}, {CEvent(CEvent::CONTROL, 7, 90), 480}});
    CStream* b = AddStream(ids[2], {{EvwNote(64, 100), 240}, {CEvent(CEvent::PATCH, 0, 5), 480}});
    AddStream(ids[1], {{EvwNote(70, 100), 10}});  // not selected
    SelectOnly({ids[0], ids[2]});
    ChooseViewEventList();
    const auto lists = Lists();
    ASSERT_EQ(lists.size(), 1u);
    CEventView* list = lists.front();
    ASSERT_NE(dynamic_cast<CEventViewMDIFrame*>(FrameOf(list)), nullptr);
    ASSERT_EQ(list->GetRowCount(), 4);
    // Ticks in order; at 480 the first track's controller comes before the third's patch.
    const std::vector<std::pair<CStream*, CString>> expected = {
        {a, u"Note"}, {b, u"Note"}, {a, u"Control"}, {b, u"Patch"}};
    (void)a;
    // Comparing the stream pointer as well as the kind name shows which track each row came from,
    // so the order at the tie is checked by source and not just by text.
    for (int r = 0; r < 4; ++r) {
        CStream* s = nullptr;
        ASSERT_TRUE(list->Cursor().GetAt(r, &s, nullptr));
        EXPECT_EQ(s, expected[r].first) << r;
        EXPECT_EQ(list->GetRowCellText(r, 5), expected[r].second) << r;
    }
    // Row 1 is the note at tick 240 on ids[2], the track at position 2, hence "3".
    EXPECT_EQ(list->GetRowCellText(1, 1), CString(u"3")) << "track position + 1";
    WCHAR caption[256] = {};
    ::GetWindowTextW(FrameOf(list)->m_hWnd, caption, 256);
    EXPECT_TRUE(CString(caption).Find(u"Event List - Several Tracks") >= 0) << ::testing::PrintToString(CString(caption));

    // The command again shows the open list the current tracks; with Ctrl held it opens a
    // second list in a second frame.
    EXPECT_EQ(OpenList(), list);
    // Ctrl is pressed on the main window's widget and pumped through before the command is posted,
    // and released only after OpenList has pumped the command. Releasing it earlier would let the
    // command run without Ctrl, and it would then show the tracks in the open list instead of
    // making a second one.
    QWidget* mainWidget = platform::ui::qt::widgetOf(main_->m_hWnd);
    ::SetFocus(main_->m_hWnd);
    QTest::keyPress(mainWidget, Qt::Key_Control);
    Pump();
    CEventView* second = OpenList();
    QTest::keyRelease(mainWidget, Qt::Key_Control);
    Pump();
    ASSERT_EQ(Lists().size(), 2u);
    EXPECT_NE(FrameOf(second), FrameOf(list));
}

TEST_F(EventListViewTest, CellsOfEveryKind) {
    const auto ids = NewProject(1);
    // The stream stays empty: GetCellText is given loose events together with this stream, so the
    // cells need no rows. What matters is the stream's window of 3840 ticks, which the duration
    // checks further down use.
    CStream* s = AddStream(ids[0], {}, 3840);
    CEventView* list = OpenOn(ids);
    ASSERT_NE(list, nullptr);
    CEvent patchNoBank(CEvent::PATCH);
    patchNoBank.SetPatch(12, 1, -1);
    CEvent patchBank(CEvent::PATCH);
    patchBank.SetPatch(12, 0, 5);
    CEvent sysx(CEvent::SYSXDATA, std::vector<std::uint8_t>{0xF0, 0x7E, 0xF7}.data(), 3);
    // The hairpin and the note below both start at tick 3000 and last 2000, so they run to 5000,
    // past the clip's end at 3840. That leaves 840 ticks to show.
    CEvent hairpin(CEvent::HAIRPIN);
    hairpin.SetCrescendo(true);
    hairpin.SetDuration(2000);
    hairpin.SetTick(3000);
    CEvent late = EvwNote(60, 2000, 9);
    late.SetTick(3000);
    CEvent early = EvwNote(60, 10);
    early.SetTick(-30);
    struct Cell {
        const char* what;
        CEvent event;
        int column;
        CString text;
    };
    // Several texts differ from the stored value. Channels count from 0 in the event and from 1 in
    // the cell, so CONTROL | 3 shows 4. Wheel values are stored as 0..16383 and shown less 8192,
    // so 0 gives -8192 and 16383 gives 8191. A bank of -1 shows as dashes.
    const std::vector<Cell> cells = {
        {"controller number without an instrument", CEvent(CEvent::CONTROL, 7, 90), 6, u"7"},
        {"controller value", CEvent(CEvent::CONTROL, 7, 90), 7, u"90"},
        {"controller channel", CEvent(CEvent::CONTROL | 3, 7, 90), 4, u"4"},
        {"a text has no channel", CEvent(CEvent::TEXT, u"hi"), 4, u"--"},
        {"text", CEvent(CEvent::TEXT, u"hi"), 6, u"hi"},
        {"lyric line feeds as pilcrows", CEvent(CEvent::LYRIC, u"a\nb"), 6, u"a\u00B6b"},
        {"bank method 1", patchNoBank, 6, u"Controller 32"},
        {"bank -1", patchNoBank, 7, u"---"},
        {"bank 5", patchBank, 7, u"5"},
        {"wheel bottom, signed", CEvent(CEvent::WHEEL, std::int32_t{0}), 6, u"-8192"},
        {"wheel top", CEvent(CEvent::WHEEL, std::int32_t{16383}), 6, u"8191"},
        {"channel aftertouch", CEvent(CEvent::CHANAFT, std::int32_t{33}), 6, u"33"},
        {"sysx bank", CEvent(CEvent::SYSX, std::int32_t{12}), 6, u"12"},
        {"sysx data in hex", sysx, 6, u"F0 7E F7"},
        {"hairpin", hairpin, 6, u"Cresc."},
        {"negative tick, SMPTE", early, 2, u"---"},
        {"negative tick, measure:beat:tick", early, 3, u"---"},
        {"kind name", CEvent(CEvent::NRPN), 5, u"NRPN"},
        {"no data column for aftertouch", CEvent(CEvent::CHANAFT, std::int32_t{33}), 7, u""},
    };
    for (const Cell& c : cells) {
        CString text;
        CEventView::CellFormat format;
        list->GetCellText(s, c.event, c.column, text, &format);
        EXPECT_EQ(text, c.text) << c.what;
    }
    // Durations stop at the clip's end unless events outside clips are listed.
    CString cut;
    // The expected texts come from the same formatter the program has for durations, so the test
    // does not depend on how a duration is spelled. 840 is 3840 - 3000, the part of the event
    // inside the clip.
    CPropDur(doc_, 840).Format(cut);
    CString whole;
    CPropDur(doc_, 2000).Format(whole);
    // If both durations formatted alike, the checks below could not tell a shortened duration from
    // a whole one.
    ASSERT_NE(cut, whole);
    CString text;
    list->GetCellText(s, late, 8, text, nullptr);
    EXPECT_EQ(text, cut) << "note";
    list->GetCellText(s, hairpin, 8, text, nullptr);
    EXPECT_EQ(text, cut) << "hairpin";
    // This switches the list's cursor to events outside clips, and the same note then reports its
    // full 2000 ticks. It stays on for the rest of the test; the key name checks that follow do
    // not look at durations.
    list->Cursor().SetAllEvents(true);
    list->GetCellText(s, late, 8, text, nullptr);
    EXPECT_EQ(text, whole);
    // Key names by key signature and the track's key offset.
    doc_->GetTrackById(ids[0])->GetStrip().keyOffset = 1;
    // The key passed to GetNoteNameText stays 61 for both offsets; only its last argument differs,
    // 5 for an offset of 1 and 0 for an offset of 12. The offset therefore changes how the key is
    // spelled, not which key is shown.
    list->GetCellText(s, EvwNote(61, 10), 6, text, nullptr);
    EXPECT_EQ(text, CString(GetNoteNameText(61, 0, 5).c_str()));
    doc_->GetTrackById(ids[0])->GetStrip().keyOffset = 12;
    list->GetCellText(s, EvwNote(61, 10), 6, text, nullptr);
    EXPECT_EQ(text, CString(GetNoteNameText(61, 0, 0).c_str()));
}

TEST_F(EventListViewTest, CellsOfAudioClipsAndShapes) {
    // Declared before the fake audio events so that it is destroyed after them when the test ends.
    vexil_test::FakeAudioEventLayer layer;
    const auto ids = NewProject(1);
    CTrack* track = doc_->GetTrackById(ids[0]);
    CStream* audio = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(audio, nullptr);
    audio->SetName(CString(u"Take 1"));
    CEventView* list = OpenOn(ids);
    ASSERT_NE(list, nullptr);
    const CEvent wave{vexil_test::FakeAudioEvent(4800)};
    CString text;
    CEventView::CellFormat format;
    list->GetCellText(audio, wave, 6, text, &format);
    EXPECT_EQ(text, CString(u"Take 1")) << "the clip's name";
    EXPECT_FALSE(format.rightAlign);
    list->GetCellText(audio, wave, 8, text, &format);
    EXPECT_EQ(text, CString(u"4800 samples")) << "the audio length";
    EXPECT_FALSE(format.rightAlign);
    list->GetCellText(audio, wave, 5, text, nullptr);
    EXPECT_EQ(text, CString(u"Audio"));
    // A looping clip, or one marked as a loop clip, is a groove clip.
    audio->EnsureLoopRemix()->SetEnabled(TRUE);
    list->GetCellText(audio, wave, 5, text, nullptr);
    EXPECT_EQ(text, CString(u"Groove Clip"));
    // The enabled flag is cleared before the value is set, so the second "Groove Clip" can come
    // from the value alone. EnsureLoopRemix above has already run, which is why GetLoopRemix can
    // be used directly here.
    audio->GetLoopRemix()->SetEnabled(FALSE);
    audio->GetLoopRemix()->SetValue(1);
    list->GetCellText(audio, wave, 5, text, nullptr);
    EXPECT_EQ(text, CString(u"Groove Clip"));

    // Shapes: start and end values, the curve's name and the length.
    ITimeConvert* ts = doc_->GetSeq()->GetTimeServer();
    CStream* s = AddStream(ids[0], {}, 3840);
    struct Shape {
        std::uint32_t curve;
        CString values;
        CString name;
    };
    // The named curves are single bits, 1 to 16. The value 3 combines two of them and matches no
    // name, so its name cell is empty while its start and end values are still listed. Every shape
    // is given 0.25 and 0.75, so the jump's "0.25 to 0.25" comes from the cell's formatting and
    // not from the data.
    const std::vector<Shape> shapes = {
        {1, u"0.25 to 0.25", u"Jump"},  // a jump holds its start value
        {2, u"0.25 to 0.75", u"Linear"},
        {4, u"0.25 to 0.75", u"Fast"},
        {8, u"0.25 to 0.75", u"Slow"},
        {16, u"0.25 to 0.75", u"Smooth"},
        {3, u"0.25 to 0.75", u""},  // no such curve
    };
    for (const Shape& c : shapes) {
        CShapeEvent shape(ts);
        shape.SetStartValue(0.25);
        shape.SetEndValue(0.75);
        shape.SetDuration(CXTime(ts, std::int32_t{960}));
        shape.SetCurveKind(c.curve);
        const CEvent e(shape);
        list->GetCellText(s, e, 6, text, nullptr);
        EXPECT_EQ(text, c.values) << c.curve;
        list->GetCellText(s, e, 7, text, nullptr);
        EXPECT_EQ(text, c.name) << c.curve;
        list->GetCellText(s, e, 5, text, nullptr);
        EXPECT_EQ(text, CString(u"Shape")) << c.curve;
    }
    CShapeEvent linear(ts);
    linear.SetCurveKind(2);
    linear.SetDuration(CXTime(ts, std::int32_t{960}));
    CString length;
    CPropDur(doc_, 960).Format(length);
    list->GetCellText(s, CEvent(linear), 8, text, nullptr);
    EXPECT_EQ(text, length);
}

// The instrument of every port and channel, with its own names for controllers, RPNs, NRPNs,
// the patches of bank 5 and the keys of bank 0, patch 3.
class EvwNamedInstrument final : public IInstrumentAssignments {
public:
    // The previous assignments are saved before this object takes their place. The name lists are
    // set up only if there is no instrument array yet, and ownLists_ records that, so the
    // destructor shuts down just what this constructor started.
    EvwNamedInstrument() : before_(GetInstrumentAssignments()) {
        if (!GetInstruments()) {
            InitNameLists();
            ownLists_ = true;
        }
        auto* controllers = new CRealNameList(128, u"Test controllers", nullptr);
        controllers->SetName(7, u"Volume");
        synth_.SetControllerNames(controllers);
        // An RPN or NRPN number has two 7-bit halves, so its list needs 128 * 128 = 16384 entries.
        // A number such as 300, used for the NRPN below, would not fit in a 128-entry list like
        // the controllers'.
        auto* rpns = new CRealNameList(16384, u"Test RPNs", nullptr);
        rpns->SetName(0, u"Bend Range");
        synth_.SetRpnNames(rpns);
        auto* nrpns = new CRealNameList(16384, u"Test NRPNs", nullptr);
        nrpns->SetName(300, u"Filter Cutoff");
        synth_.SetNrpnNames(nrpns);
        auto* patches = new CRealNameList(128, u"Test patches", nullptr);
        patches->SetName(12, u"Strings");
        synth_.SetPatchNames(5, patches);
        auto* keys = new CRealNameList(128, u"Test kit", nullptr);
        keys->SetName(36, u"Kick");
        synth_.SetNoteNames(0, 3, keys);
        added_ = AddInstrument(&synth_);
        SetInstrumentAssignments(this);
    }
    // Undoes the constructor in reverse. The old assignments return first, so no lookup goes
    // through this object while its instrument is being removed, and the name lists go last, after
    // the instrument has left the array.
    ~EvwNamedInstrument() {
        SetInstrumentAssignments(before_);
        if (added_)
            RemoveInstrument(&synth_);
        if (ownLists_)
            ShutdownNameLists();
    }
    // Port and channel are ignored, so every one of them gets synth_. The index is searched for on
    // each call because the position in the shared array changes when instruments are added or
    // removed. Without an array, or with synth_ not in it, the result is -1.
    std::int32_t GetPortInstrumentIndex(std::int32_t, std::int32_t) override {
        CInstrumentArray* all = GetInstruments();
        for (int i = 0; all && i < all->GetCount(); ++i)
            if (all->GetAt(i) == &synth_)
                return i;
        return -1;
    }

private:
    IInstrumentAssignments* before_;
    // The shared array is given this member's address, so the object must stay where it is from
    // construction to destruction. The test holds it in a unique_ptr for that reason as well as
    // for its scope.
    CInstrument synth_{u"Named synth"};
    bool added_ = false;
    bool ownLists_ = false;
};

TEST_F(EventListViewTest, NameCellsComeFromTheInstrumentOrFallBackToNumbers) {
    const auto ids = NewProject(1);
    CStream* s = AddStream(ids[0], {}, 3840);
    CEventView* list = OpenOn(ids);
    ASSERT_NE(list, nullptr);
    CStrip& strip = doc_->GetTrackById(ids[0])->GetStrip();
    // Bank 0 and patch 3 are the pair under which the instrument registers its key names, so key
    // 36 finds "Kick". The patch event below uses bank 5 and patch 12 in the same way to reach
    // "Strings".
    strip.bank = 0;
    strip.patch = 3;
    CEvent patch(CEvent::PATCH);
    patch.SetPatch(12, 0, 5);
    CString rpnZero;
    CPropRPN(0, 0).Format(rpnZero);
    CString rpnFive;
    CPropRPN(5, 0).Format(rpnFive);
    CString nrpn300;
    CPropRPN(300, 0).Format(nrpn300);
    const CString spelled(GetNoteNameText(36, 0, 0).c_str());
    struct Cell {
        const char* what;
        CEvent event;
        int column;
        CString named;     // with the instrument
        CString fallback;  // without one
    };
    const std::vector<Cell> cells = {
        {"controller", CEvent(CEvent::CONTROL, 7, 90), 6, u"Volume", u"7"},
        {"RPN", CEvent(CEvent::RPN, 0, 2), 6, u"Bend Range", rpnZero},
        {"RPN without a name", CEvent(CEvent::RPN, 5, 2), 6, rpnFive, rpnFive},
        {"NRPN", CEvent(CEvent::NRPN, 300, 2), 6, u"Filter Cutoff", nrpn300},
        {"patch of a named bank", patch, 8, u"Strings", u""},
        {"key of the track's bank and patch", EvwNote(36, 10), 6, u"Kick", spelled},
        {"key aftertouch", CEvent(CEvent::KEYAFT, 36, 20), 6, u"Kick", spelled},
    };
    // The instrument lives for one pass of this loop. Its destructor runs before the second pass
    // and restores the earlier assignments, so the same cells are then read without names. RPN 5
    // has no entry in the test list and must give its number in both passes.
    for (const bool named : {true, false}) {
        std::unique_ptr<EvwNamedInstrument> instrument;
        if (named)
            instrument = std::make_unique<EvwNamedInstrument>();
        for (const Cell& c : cells) {
            CString text;
            list->GetCellText(s, c.event, c.column, text, nullptr);
            EXPECT_EQ(text, named ? c.named : c.fallback) << c.what << (named ? " named" : " unnamed");
        }
    }
}

TEST_F(EventListViewTest, RowsPaintInKindColoursWithBlackMarksForSelectedEvents) {
    const auto ids = NewProject(1);
    CStream* s = AddStream(ids[0], {{EvwNote(60, 100), 0}, {CEvent(CEvent::CONTROL, 7, 90), 480}});
    CEventView* list = OpenOn(ids);
    ASSERT_EQ(list->GetRowCount(), 2);
    // The caret is drawn over the rows, so it is hidden to keep its pixels out of the colour
    // counts.
    list->HideCaret(nullptr);
    // Opening selected the track and with it its events; start from none.
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    ASSERT_NE(selection, nullptr);
    selection->DeselectStreamEvents(s);
    // How many pixels the text covers depends on the font, so presence is tested with a loose
    // lower bound. Absence of the other kind's colour is tested exactly.
    EXPECT_GT(CountIn(list, 0, GetColorFromTable(kColorEventNote)), 20);
    EXPECT_EQ(CountIn(list, 0, GetColorFromTable(kColorEventControl)), 0);
    EXPECT_GT(CountIn(list, 1, GetColorFromTable(kColorEventControl)), 20);
    EXPECT_EQ(CountIn(list, 1, RGB(0, 0, 0)), 0) << "nothing selected: no mark";

    selection->SelectEvent(s, 1);
    const int lh = CEventView::LineHeight();
    // The mark is three characters wide and one pixel short of a line high. With a character width
    // of 8 and a line height of 16 the count would be 24 * 15 = 360. An exact count also shows
    // that nothing else in the row is black.
    const int markWidth = 3 * CEventView::CharWidth();
    // The mark cell is black but for the row's rule along its bottom.
    EXPECT_EQ(CountIn(list, 1, RGB(0, 0, 0)), markWidth * (lh - 1));
    EXPECT_EQ(CountIn(list, 0, RGB(0, 0, 0)), 0);
    // With column 0 scrolled out, no marks.
    ASSERT_TRUE(list->OnScroll(0xFF00 | 1, 0, TRUE));
    EXPECT_EQ(list->GetFirstColumn(), 1);
    EXPECT_EQ(CountIn(list, 1, RGB(0, 0, 0)), 0);
}

// The pixels the caret changes, as (x, y) of the client area.
std::set<std::pair<int, int>> EvwCaretPixels(CEventView* list) {
    // Takes a full picture with the caret hidden, then shows the caret and reads the window again
    // without asking for a repaint, so the pixels that differ are the caret's. Both readings go
    // row by row, which is why y * width + x finds the matching pixel. The caret is left shown.
    list->HideCaret(nullptr);
    RECT client{};
    const std::vector<COLORREF> without = EventListWindowTest::Picture(list, &client);
    list->ShowCaret(nullptr);
    HDC dc = ::GetDC(list->m_hWnd);
    std::set<std::pair<int, int>> changed;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            if ((::GetPixel(dc, x, y) & 0xFFFFFF) != without[static_cast<std::size_t>(y) * client.right + x])
                changed.insert({x, y});
    ::ReleaseDC(list->m_hWnd, dc);
    return changed;
}

TEST_F(EventListViewTest, CaretIsTwoFocusRectanglesOrOneInsetForScreenReaders) {
    const auto ids = NewProject(1);
    AddStream(ids[0], {{EvwNote(60, 100), 0}, {EvwNote(62, 100), 480}, {EvwNote(64, 100), 960}});
    CEventView* list = OpenOn(ids);
    list->SetCurrentCell(1, 3);
    // This rectangle also serves for the screen-reader list further down. That works because both
    // lists are opened at OpenOn's default size and put the caret on the same cell, row 1 and
    // column 3.
    const RECT r = list->GetCaretRect();
    // The rows the caret changes, away from its sides.
    auto rowsOf = [&r](const std::set<std::pair<int, int>>& px) {
        std::set<int> rows;
        for (const auto& p : px)
            if (p.first > r.left + 3 && p.first < r.right - 4)
                rows.insert(p.second);
        return rows;
    };
    const auto changed = EvwCaretPixels(list);
    for (const auto& p : changed) {
        EXPECT_GE(p.first, r.left - 1);
        EXPECT_LE(p.first, r.right);
    }
    // The right and bottom of a RECT lie just outside it. For top 20 and bottom 40 the rectangle
    // itself draws rows 20 and 39, and the one grown by a pixel draws rows 19 and 40.
    EXPECT_EQ(rowsOf(changed), (std::set<int>{r.top - 1, static_cast<int>(r.top), r.bottom - 1, static_cast<int>(r.bottom)}))
        << "the rectangle grown by one, then the rectangle";

    // Screen-reader mode (the INI's "ScreenReader") is read when a list is made.
    ::SendMessageW(FrameOf(list)->m_hWnd, WM_CLOSE, 0, 0);
    // The first list has to be gone before OpenOn runs again. The command reuses an open list, and
    // a reused list would not read the setting anew.
    Pump();
    if (quorvane_->GetIniPath().IsEmpty())
        quorvane_->SetIniFile(u"evlist-test.ini", u"Options");
    ASSERT_TRUE(quorvane_->WriteIniString(u"ScreenReader", u"1"));
    CEventView* reader = OpenOn(ids);
    ASSERT_TRUE(CEventView::IsScreenReaderMode());
    reader->SetCurrentCell(1, 3);
    // The inset is two pixels on each side: for top 20 and bottom 40 the lines are at rows 22 and
    // 37.
    EXPECT_EQ(rowsOf(EvwCaretPixels(reader)), (std::set<int>{r.top + 2, r.bottom - 3})) << "one rectangle inset";
    ::SendMessageW(FrameOf(reader)->m_hWnd, WM_CLOSE, 0, 0);
    Pump();
    // Writing the setting back is not enough, since the mode is shared by the lists and read when
    // one is made. Opening another list makes it read the 0, so the mode does not carry over into
    // later tests.
    quorvane_->WriteIniString(u"ScreenReader", u"0");
    OpenOn(ids);
    EXPECT_FALSE(CEventView::IsScreenReaderMode());
}

TEST_F(EventListViewTest, ScrollCodesMoveRowsAndColumns) {
    CEventView* list = LongList(200);
    // A page is one row less than the window holds, so one row stays in view across a page step.
    const int page = list->RowsPerPage() - 1;
    ASSERT_GT(page, 3);
    struct Step {
        const char* what;
        UINT code;
        UINT position;
        BOOL result;
        int top;
        int first;
    };
    // The furthest top row leaves room for the end row after the last note. If the window holds 15
    // rows, page is 14 and lastTop is 186, which shows rows 186 to 200, with row 200 being the end
    // row.
    const int lastTop = 200 - page;
    // The high byte of a code acts on rows and the low byte on columns, and 0xFF in either leaves
    // that direction alone. The steps build on one another: each expected position starts from
    // where the step before it stopped, so they cannot be reordered or removed singly.
    const std::vector<Step> steps = {
        {"line up at the top changes nothing", 0x00FF, 0, FALSE, 0, 0},
        {"line down", 0x01FF, 0, TRUE, 1, 0},
        {"page down", 0x03FF, 0, TRUE, 1 + page, 0},
        {"page up", 0x02FF, 0, TRUE, 1, 0},
        {"page up near the top goes to the top", 0x02FF, 0, TRUE, 0, 0},
        {"thumb track", 0x05FF, 150, TRUE, 150, 0},
        {"bottom", 0x07FF, 0, TRUE, lastTop, 0},
        {"top", 0x06FF, 0, TRUE, 0, 0},
        {"column right", 0xFF01, 0, TRUE, 0, 1},
        {"column page right", 0xFF03, 0, TRUE, 0, 2},
        {"column bottom", 0xFF07, 0, TRUE, 0, 8},
        {"no column past the last", 0xFF01, 0, FALSE, 0, 8},
        {"column thumb", 0xFF05, 4, TRUE, 0, 4},
        {"column top", 0xFF06, 0, TRUE, 0, 0},
        {"thumb position is ignored", 0xFF04, 5, FALSE, 0, 0},
    };
    for (const Step& s : steps) {
        // Asking first changes nothing.
        EXPECT_EQ(list->OnScroll(s.code, s.position, FALSE), s.result) << s.what;
        EXPECT_EQ(list->OnScroll(s.code, s.position, TRUE), s.result) << s.what;
        EXPECT_EQ(list->GetTopRow(), s.top) << s.what;
        EXPECT_EQ(list->GetFirstColumn(), s.first) << s.what;
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        ASSERT_TRUE(::GetScrollInfo(list->m_hWnd, SB_VERT, &si));
        // The vertical range stays at 201 for the 200 notes after every step, column steps
        // included.
        EXPECT_EQ(si.nMax, 201) << s.what;
    }
    // The scrolled picture equals a fresh paint of the same rows.
    list->OnScroll(0x01FF, 0, TRUE);
    list->OnScroll(0x03FF, 0, TRUE);
    HDC dc = ::GetDC(list->m_hWnd);
    RECT client{};
    list->GetClientRect(&client);
    // These pixels must be read before Picture is called. Picture invalidates the whole list, and
    // after that a fresh paint would be compared with itself instead of with what scrolling left
    // on the screen.
    std::vector<COLORREF> scrolled;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            scrolled.push_back(::GetPixel(dc, x, y) & 0xFFFFFF);
    ::ReleaseDC(list->m_hWnd, dc);
    EXPECT_EQ(scrolled, Picture(list));
}

TEST_F(EventListViewTest, WheelScrollsRowsPagesAndColumnsAndTheHeaderFollows) {
    CEventView* list = LongList(200);
    const int page = list->RowsPerPage() - 1;
    Wheel(list, -120);
    EXPECT_EQ(list->GetTopRow(), 1);
    Wheel(list, -120, Qt::ShiftModifier);
    EXPECT_EQ(list->GetTopRow(), 1 + page);
    Wheel(list, 120);
    // One notch up moves a single row, from 1 + page to page, although the notch before it moved a
    // whole page with Shift.
    EXPECT_EQ(list->GetTopRow(), page);
    CEventViewHeader* header = dynamic_cast<CEventViewFrame*>(FrameOf(list))->GetHeader();
    ASSERT_NE(header, nullptr);
    // Repaints the title row and returns its pixels. The pictures are compared only with each
    // other, so no particular colours or texts are assumed.
    auto headerPicture = [header] {
        header->Invalidate(TRUE);
        header->UpdateWindow();
        RECT r{};
        header->GetClientRect(&r);
        HDC dc = ::GetDC(header->m_hWnd);
        std::vector<COLORREF> px;
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x)
                px.push_back(::GetPixel(dc, x, y));
        ::ReleaseDC(header->m_hWnd, dc);
        return px;
    };
    const auto before = headerPicture();
    Wheel(list, -120, Qt::ControlModifier);
    EXPECT_EQ(list->GetFirstColumn(), 1);
    EXPECT_EQ(list->GetTopRow(), page) << "Ctrl scrolls columns only";
    EXPECT_NE(headerPicture(), before) << "the titles moved with the columns";
    Wheel(list, 120, Qt::ControlModifier);
    EXPECT_EQ(list->GetFirstColumn(), 0);
    EXPECT_EQ(headerPicture(), before);
}

TEST_F(EventListViewTest, FollowsTheNowTimeUnlessScrollLockHoldsTheView) {
    CEventView* list = LongList(200);
    const int page = list->RowsPerPage() - 1;
    // A row far away: the caret goes there, centred.
    Hint(kEvHintNowTime, 150 * 120);
    EXPECT_EQ(list->GetCurrentRow(), 150);
    // With 15 rows in the window this is 150 - 7 + 1 = 144, which makes row 150 the seventh of the
    // visible rows 144 to 158.
    EXPECT_EQ(list->GetTopRow(), 150 - (list->RowsPerPage() - 1) / 2 + 1);
    // Between events: the first row at or after the time.
    Hint(kEvHintNowTime, 150 * 120 + 1);
    // Tick 18001 lies just after row 150's note at 18000, so the next note, at 18120, is taken.
    EXPECT_EQ(list->GetCurrentRow(), 151);
    // Scroll Lock: the current row follows, the view does not move.
    Key(Qt::Key_ScrollLock, {});
    // Read after Scroll Lock is on and before the hint, so that any movement caused by the hint
    // would show.
    const int top = list->GetTopRow();
    Hint(kEvHintNowTime, 20 * 120);
    EXPECT_EQ(list->GetCurrentRow(), 20);
    EXPECT_EQ(list->GetTopRow(), top);
    Key(Qt::Key_ScrollLock, {});
    Hint(kEvHintNowTime, 20 * 120);
    // The row became 20 while the lock was on. The same time sent again with the lock off changes
    // no row, so the view is not brought to the caret either.
    EXPECT_EQ(list->GetTopRow(), top) << "already there: nothing moves";
    // A minimised frame: the row follows without scrolling.
    ::ShowWindow(FrameOf(list)->m_hWnd, SW_MINIMIZE);
    Pump();
    Hint(kEvHintNowTime, 60 * 120);
    EXPECT_EQ(list->GetCurrentRow(), 60);
    (void)page;
}

TEST_F(EventListViewTest, TheEndRowFollowsOnlyFromAnotherTickOrFromTickZero) {
    const auto ids = NewProject(3);
    AddStream(ids[0], {{EvwNote(60, 10), 0}, {EvwNote(62, 10), 480}});
    AddStream(ids[1], {{EvwNote(60, 10), 0}});
    CEventView* list = OpenOn({ids[0]});
    // Two events fill rows 0 and 1, so row 2 is the place after the last event.
    list->SetCurrentCell(2, 2);  // the end row
    Hint(kEvHintNowTime, 480);
    EXPECT_EQ(list->GetCurrentRow(), 2) << "the last event is at the now time";
    Hint(kEvHintNowTime, 100);
    // Tick 100 differs from the last event's 480, so the caret leaves the end row for the first
    // event at or after 100, which is row 1.
    EXPECT_EQ(list->GetCurrentRow(), 1);

    // The only event at tick 0, the caret on the end row: tick 0 brings it back.
    CEventView* one = OpenOn({ids[1]});
    // Without Ctrl the command reuses the open list, so this is the same window now showing
    // another track.
    ASSERT_EQ(one->GetRowCount(), 1);
    one->SetCurrentCell(1, 2);
    Hint(kEvHintNowTime, 0);
    // Going by the 480 case above, the caret would stay on the end row here, since the last event
    // is at the now time. Tick 0 is the exception that takes it back to the first row.
    EXPECT_EQ(one->GetCurrentRow(), 0);

    // An empty list: nothing follows.
    CEventView* none = OpenOn({ids[2]});
    ASSERT_EQ(none->GetRowCount(), 0);
    Hint(kEvHintNowTime, 480);
    EXPECT_EQ(none->GetCurrentRow(), 0);
}

TEST_F(EventListViewTest, HintsRebuildRetitleOrCloseTheList) {
    const auto ids = NewProject(2);
    CStream* first = AddStream(ids[0], {{EvwNote(60, 10), 0}});
    CEventView* list = OpenOn({ids[0]});
    ASSERT_EQ(list->GetRowCount(), 1);
    // The stream is changed directly and no hint is sent, so the list keeps its old row count
    // until a hint makes it rebuild. That is what lets the next checks tell which hints do so.
    first->InsertEventAt(1, [] {
        CEvent e = EvwNote(62, 10);
        e.SetTick(480);
        return e;
    }());
    Hint(6, -1);
    EXPECT_EQ(list->GetRowCount(), 1) << "hint 6 leaves the rows";
    Hint(15, ids[1]);
    EXPECT_EQ(list->GetRowCount(), 1) << "hint 15 for a track not shown";
    Hint(15, ids[0]);
    EXPECT_EQ(list->GetRowCount(), 2);
    first->DeleteEvents(1, 1);
    Hint(21, 0);
    EXPECT_EQ(list->GetRowCount(), 1) << "other hints rebuild";
    // A stream that leaves its track's only stream behind closes the list.
    CStream* second = AddStream(ids[0], {});
    // The hint is sent while the stream is still on the track. The list goes by how many streams
    // the track has, not by the hint alone, so it stays open.
    Hint(kEvHintStreamRemoved, reinterpret_cast<std::intptr_t>(second));
    EXPECT_EQ(Lists().size(), 1u) << "two streams left: the list stays";
    CTrack* track = doc_->GetTrackById(ids[0]);
    track->RemoveStream(second);
    Hint(kEvHintStreamRemoved, reinterpret_cast<std::intptr_t>(second));
    EXPECT_TRUE(Lists().empty());
    // The stream outlives its removal from the track, and it is destroyed only after the hint that
    // carries its address has been handled.
    CStream::DestroyStream(second);
}

TEST_F(EventListViewTest, PreviousAndNextTracksStepThroughTheProject) {
    const auto ids = NewProject(3);
    for (std::int32_t id : ids)
        AddStream(id, {{EvwNote(60, 10), 0}});
    CEventView* list = OpenOn({ids[1]});
    // Returns the ids of the tracks the list shows, read afresh at each call, so one lambda serves
    // after every step.
    auto shown = [list] {
        std::vector<std::int32_t> out;
        for (const auto& [id, track] : list->GetShownTracks())
            out.push_back(id);
        return out;
    };
    EXPECT_EQ(shown(), std::vector<std::int32_t>{ids[1]});
    ListCommand(list, ID_EVENT_LIST_NEXT_TRACKS);
    EXPECT_EQ(shown(), std::vector<std::int32_t>{ids[2]});
    ListCommand(list, ID_EVENT_LIST_NEXT_TRACKS);
    EXPECT_EQ(shown(), std::vector<std::int32_t>{ids[0]}) << "past the last: the first";
    ListCommand(list, ID_EVENT_LIST_PREV_TRACKS);
    EXPECT_EQ(shown(), std::vector<std::int32_t>{ids[2]}) << "before the first: the last";
    // The frame's keys: Ctrl+Shift+Page Down is next.
    ::SetFocus(list->m_hWnd);
    // From the first track, next and then previous wrap round in both directions through the keys
    // as well: ids[2] to ids[0] and back to ids[2].
    vexil_test::typeKey(list->m_hWnd, Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier);
    Pump();
    EXPECT_EQ(shown(), std::vector<std::int32_t>{ids[0]});
    vexil_test::typeKey(list->m_hWnd, Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier);
    Pump();
    EXPECT_EQ(shown(), std::vector<std::int32_t>{ids[2]});
    WCHAR caption[256] = {};
    ::GetWindowTextW(FrameOf(list)->m_hWnd, caption, 256);
    EXPECT_TRUE(CString(caption).Find(u"Track 3") >= 0) << ::testing::PrintToString(CString(caption));
}

}  // namespace
}  // namespace ev_window_test
