// The staff view window in the program: Ctrl+N, a piano and a bass track with notes, both
// selected, View > Staff clicked on the menu bar: a staff view frame shows both tracks as
// painted staves, its title names "Several Tracks" (or the only track), its zoom fader follows
// the point size and sets it, a second view opens in a second frame, floating and docking move
// the view with its tracks and change where the next one opens, and a project whose meter the
// score cannot hold opens none.

#include "tests/ui/shell/program_frame_fixture.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QComboBox>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <atomic>
#include <new>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "interfaces/event_props_dialogs.h"
#include "interfaces/snap_choice.h"
#include "interfaces/time_view_dialogs.h"
#include "interfaces/topology_manager.h"
#include "model/events/chord_data.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "model/input/midi_input_monitor.h"
#include "ui/dialogs/base/track_colors.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "model/undo/undo_services.h"
#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "platform/system/muldiv.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "foundation/text/string_helpers.h"
#include "tests/support/cmd_ui_probe.h"
#include "ui/views/notation/frame/tab_menu.h"
#include "ui/views/notation/frame/perc_bindings_page.h"
#include "ui/views/notation/frame/staff_layout_dlg.h"
#include "ui/views/notation/tablature/tab_preset.h"
#include "ui/views/notation/tablature/tab_settings_dlg.h"
#include "tests/ui/views/notation/tab_preset_store.h"
#include "tests/support/kept_messages.h"
#include "tests/support/fake_seq_host.h"
#include "tests/support/loopback_midi_output.h"
#include "tests/support/registry_folder.h"
#include "tests/support/smf_builder.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/views/notation/notation_test_support.h"
#include "ui/views/notation/frame/meter_support.h"
#include "ui/commands/command_context.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/selection.h"
#include "ui/commands/selection_holder.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/track_folder_edits.h"
#include "ui/commands/track_pickers.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/notation/frame/staff_doc.h"
#include "ui/views/midi/ev_view.h"
#include "ui/views/notation/frame/staff_view_frame.h"
#include "ui/views/notation/frame/staff_time_ruler.h"
#include "ui/views/notation/fret/fret_control_bar.h"
#include "ui/views/notation/tablature/generate_tab.h"
#include "ui/views/notation/track_layouts.h"
#include "ui/views/notation/tools/mark_templates.h"
#include "ui/views/notation/tools/staff_tool.h"
#include "ui/views/midi/note_props_dlg.h"
#include "model/seq/seq_services.h"
#include "tests/support/track_output_recorder.h"
#include "ui/views/notation/tools/staff_tool_draw.h"
#include "ui/views/notation/tools/staff_tool_select.h"
#include "foundation/settings/reg_key.h"
#include "ui/commands/drag_drop_edit.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"

// A fault seam of this test program: while armed with a size, the next allocation of exactly
// that many bytes made without exceptions fails, as it does when the memory is used up. Every
// other allocation goes to the usual operator new.
namespace {
std::atomic<std::size_t> g_failNextNothrowOfSize{0};
}  // namespace
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    std::size_t armed = g_failNextNothrowOfSize.load();
    if (armed != 0 && size == armed && g_failNextNothrowOfSize.compare_exchange_strong(armed, 0)) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// The View menu: Track View, Staff, a separator, Toolbars, Transport Bar, Toolbars....
constexpr int kStaffFrameViewMenu = 2;
constexpr int kStaffFrameViewItems = 16;
constexpr int kStaffFrameStaffItem = 2;
// Track ids clear of the project's own bus ids.
constexpr std::int32_t kStaffFramePiano = 101;
constexpr std::int32_t kStaffFrameBass = 102;
// The staff menu away from notes, and its Staff Layout item.
constexpr int kStaffMenuItems = 10;
constexpr int kStaffMenuLayoutItem = 9;

// The track's tablature layout, made when it has none.
CTabLayout* GuitarLayout(CTrack* track);

class StaffFrameTest : public shell_doc_test::ProgramFrameTest {
protected:
    CQuorvaneAppParts Parts() override {
        CQuorvaneAppParts parts;
        parts.prompt = &messages_;
        return parts;
    }
    static void SetUpTestSuite() {
        ProgramFrameTest::SetUpTestSuite();
        ASSERT_GT(AddFontResourceExW(vexil_test::musicFontPath().c_str(), FR_PRIVATE, nullptr), 0);
    }
    static void TearDownTestSuite() {
        RemoveFontResourceExW(vexil_test::musicFontPath().c_str(), FR_PRIVATE, nullptr);
    }
    void SetUp() override {
        ProgramFrameTest::SetUp();
        // A real selection, so that the track view reports the selected tracks.
        SetSelectionHolderFactory(&GetSelectionHolders());
        // The project's edit commands (Undo, Redo, ...), as the program installs them.
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        ASSERT_TRUE(RegisterTrackViewType());
        ASSERT_TRUE(RegisterStaffViewType());
        GetStaffViewFactory()->SetDefaultHost(GUID_NULL);
        ASSERT_TRUE(RegisterAppViewFactories());
        // The factories' start-up, as the application's initialisation runs it.
        notation::g_staffBase = 0;
        ASSERT_TRUE(NotifyFactoriesInitInstance());
        ::MoveWindow(main_->m_hWnd, 0, 0, 1000, 760, TRUE);
        Key(Qt::Key_N, Qt::ControlModifier);
        ASSERT_EQ(Tmpl()->GetDocuments().size(), 1u);
        doc_ = dynamic_cast<CQuorvaneMFCDoc*>(Tmpl()->GetDocuments().front());
        ASSERT_NE(doc_, nullptr);
    }
    void TearDown() override {
        CloseAll();
        Pump();
        ProgramFrameTest::TearDown();
        ClearAppViewFactories();
        SetDocCommandRowsInstaller(nullptr);
        notation::g_staffBase = 0;
    }

    struct NoteAt {
        std::int32_t tick, length, key;
    };
    // A MIDI track with its bus and a stream holding the notes.
    void AddTrack(std::int32_t id, const WCHAR* name, std::vector<NoteAt> notes) {
        CStream* stream = commands::CreateTrackStream(doc_->GetSeq(), id, 0, TRUE, FALSE);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(audioDocs_.graphs.back()->CreateBus(ITopologyManager::kListTracks, id, 0, nullptr), S_OK);
        doc_->GetTrackById(id)->SetName(CString(name));
        stream->SetLength(CXTime(doc_->GetSeq()->GetTimeServer(), std::int64_t{3840} * 8 * 65536), 0);
        for (const NoteAt& n : notes) {
            CEvent note(CEvent::NOTE);
            note.SetKey(static_cast<std::uint8_t>(n.key));
            note.SetDuration(n.length);
            note.SetTick(n.tick);
            stream->InsertEvent(stream->GetEventCount(), note);
        }
    }
    void Select(std::initializer_list<std::int32_t> ids) {
        CSelection* selection = doc_->GetSelection();
        ASSERT_NE(selection, nullptr);
        for (std::int32_t id : ids)
            selection->SelectTrack(id, TRUE, 0, 0xFFFFFFFF);
    }
    void PianoAndBass() {
        AddTrack(kStaffFramePiano, u"Piano", {{0, 960, 72}, {960, 960, 76}, {1920, 1920, 79}});
        AddTrack(kStaffFrameBass, u"Bass", {{0, 3840, 43}});
    }

    // View > Staff: the menu bar's View clicked, then the item clicked (each item is a widget
    // of its own, hit near its left edge).
    void ChooseViewStaff(Qt::KeyboardModifiers modifiers = {}) { ChooseViewItem(kStaffFrameStaffItem, modifiers); }
    // View > Staff with Ctrl held down (the real key) while the item is clicked: a new score.
    void ChooseViewStaffWithCtrl() {
        QWidget* main = platform::ui::qt::widgetOf(main_->m_hWnd);
        ::SetFocus(main_->m_hWnd);
        QTest::keyPress(main, Qt::Key_Control, Qt::ControlModifier);
        Pump();
        ChooseViewStaff(Qt::ControlModifier);
        QTest::keyRelease(main, Qt::Key_Control);
        Pump();
    }
    // An item of the View menu (0 Track View, 2 Staff), chosen the same way.
    void ChooseViewItem(int item, Qt::KeyboardModifiers modifiers = {}) {
        bool clicked = false;
        vexil_test::whenModal({[&clicked, item, modifiers] {
            QMenu* m = vexil_test::popupWithItems(kStaffFrameViewItems);
            if (!m)
                return false;
            if (!vexil_test::clickPopupItem(m, item, modifiers))
                return false;
            clicked = true;
            return true;
        }});
        CMenuBarWnd* bar = main_->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        vexil_test::clickMenuBarItem(bar, kStaffFrameViewMenu);
        Pump();
        Pump();
        ASSERT_TRUE(clicked) << "the View menu with its item " << item << " opened";
    }
    // The staff layout dialog opened from the view's menu, its staff made percussion and the
    // percussion sheet opened; `page` run there, the sheet ended with `end` (IDOK or IDCANCEL)
    // and the dialog confirmed.
    void RunPercussionSheet(CStaffView* view, const std::vector<vexil_test::ModalStep>& page, int end,
                            bool* enabledBefore = nullptr);
    std::vector<CStaffView*> StaffViews() {
        std::vector<CStaffView*> out;
        for (CView* v : doc_->GetViews())
            if (auto* staff = dynamic_cast<CStaffView*>(v))
                out.push_back(staff);
        return out;
    }
    // A guitar track of these notes, its strings generated and its tablature staff shown, in a
    // staff view opened by the View menu: the view, the track and its layout.
    void OpenGuitarTablature(std::vector<NoteAt> notes, CStaffView** view, CTrack** guitar, CTabLayout** tab) {
        AddTrack(kStaffFramePiano, u"Guitar", std::move(notes));
        *guitar = doc_->GetTrackById(kStaffFramePiano);
        *tab = GuitarLayout(*guitar);
        GenerateTrackTablature(doc_->GetSeq(), *guitar, 0);
        (*tab)->SetShowTab(TRUE);
        Select({kStaffFramePiano});
        ChooseViewStaff();
        ASSERT_EQ(StaffViews().size(), 1u);
        *view = StaffViews().front();
    }
    // The piano-and-bass project with a staff view of the piano opened by the View menu: the
    // new view (when asked for) and its frame.
    void OpenPianoStaff(CStaffView** view, CStaffViewFrame** frame) {
        PianoAndBass();
        Select({kStaffFramePiano});
        ChooseViewStaff();
        ASSERT_EQ(StaffViews().size(), 1u);
        CStaffView* opened = StaffViews().front();
        if (view)
            *view = opened;
        *frame = dynamic_cast<CStaffViewFrame*>(opened->GetParentFrame());
        ASSERT_NE(*frame, nullptr);
    }
    static std::vector<std::int32_t> ShownIds(CStaffView* view) {
        CSet<std::int32_t> ids;
        view->GetShownTracks(TRUE, &ids);
        std::vector<std::int32_t> out;
        for (int i = 0; i < ids.GetCount(); ++i)
            out.push_back(ids.GetAt(i));
        std::sort(out.begin(), out.end());
        return out;
    }
    static CString Caption(CWnd* frame) {
        WCHAR text[256] = {};
        ::GetWindowTextW(frame->m_hWnd, text, 256);
        return CString(text);
    }
    // Dark pixels in a band of the view's client area.
    static int InkIn(CStaffView* view, int top, int bottom) {
        view->Invalidate(FALSE);
        view->UpdateWindow();
        RECT client{};
        view->GetClientRect(&client);
        HDC dc = ::GetDC(view->GetSafeHwnd());
        int ink = 0;
        for (int y = top; y < std::min<int>(bottom, client.bottom); y += 1)
            for (int x = 0; x < client.right; x += 2)
                if ((::GetPixel(dc, x, y) & 0xFFFFFF) == 0)
                    ++ink;
        ::ReleaseDC(view->GetSafeHwnd(), dc);
        return ink;
    }

    vexil_test::KeptMessages messages_;
    CQuorvaneMFCDoc* doc_ = nullptr;
};

TEST_F(StaffFrameTest, ViewStaffOpensTheSelectedTracksAsPaintedStaves) {
    PianoAndBass();
    Select({kStaffFramePiano, kStaffFrameBass});
    ChooseViewStaff();
    const auto views = StaffViews();
    ASSERT_EQ(views.size(), 1u);
    CStaffView* view = views.front();
    auto* frame = dynamic_cast<CStaffViewMDIFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr) << "a new staff view opens in an MDI frame";
    EXPECT_EQ(ShownIds(view), (std::vector<std::int32_t>{kStaffFramePiano, kStaffFrameBass}));
    EXPECT_EQ(view->Layout().StaffCount, 2);
    const CString caption = Caption(frame);
    EXPECT_NE(caption.Find(u" - Staff - Several Tracks"), -1) << platform::text::toUtf8(caption.GetString());

    // The toolbar sits above the view, the zoom fader on it at the view's point size.
    ASSERT_NE(frame->GetMainBar(), nullptr);
    ASSERT_NE(frame->GetZoomFader(), nullptr);
    EXPECT_EQ(static_cast<int>(frame->GetZoomFader()->GetPos()), view->DisplayPointSize());
    RECT bar{}, pane{};
    ::GetWindowRect(frame->GetMainBar()->m_hWnd, &bar);
    ::GetWindowRect(view->GetSafeHwnd(), &pane);
    EXPECT_LE(bar.bottom, pane.top);

    // Staff lines, clefs and notes are painted; the piano's first note sits where the hit test
    // finds it, on its staff.
    RECT client{};
    view->GetClientRect(&client);
    EXPECT_GT(InkIn(view, 0, client.bottom), 200);
    const notation::StaffRecord& staff = view->Layout().Staves[0];
    notation::StaffHit hit;
    bool found = false;
    for (int y = staff.top - 20; y < staff.top + 60 && !found; ++y)
        for (int x = 0; x < client.right && !found; ++x)
            found = view->HitTest(x, y, &hit, true, false) == notation::kHitNote && hit.Event.GetKey() == 72;
    ASSERT_TRUE(found) << "the first note's head on the piano staff";
    EXPECT_EQ(hit.Measure, 1);
    EXPECT_GT(hit.Y, staff.top) << "within the staff's lines";
    EXPECT_LT(hit.Y, staff.top + 4 * view->Layout().Fonts->StaffSpace);
    HDC dc = ::GetDC(view->GetSafeHwnd());
    // Left of the centre column, which the now line at tick 0 inverts.
    // The selected tracks' notes are selected: their heads paint in the selection colour.
    EXPECT_EQ(::GetPixel(dc, hit.X - 2, hit.Y) & 0xFFFFFF, GetColorFromTable(notation::kColorEventSelected) & 0xFFFFFF)
        << "the head is painted there";
    ::ReleaseDC(view->GetSafeHwnd(), dc);

    // The frame reports its tracks to views opened from it.
    CSet<std::int32_t> ids;
    EXPECT_TRUE(frame->CollectTracks(&ids, TRUE));
    EXPECT_EQ(ids.GetCount(), 2);
}

// Every button of both toolbars shows its own picture: black ink in the picture's part (left
// of a drop-down arrow), and no two buttons of a bar alike.
TEST_F(StaffFrameTest, EveryToolbarButtonShowsItsOwnPicture) {
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(nullptr, &frame));
    struct Bar {
        CToolBar* bar;
        std::vector<UINT> ids;
    };
    const Bar bars[] = {
        {frame->GetMainBar(),
         {kCmdStaffPointSizeSmaller, kCmdStaffPointSizeLarger, kCmdStaffToolSelect, kCmdStaffToolDraw,
          kCmdStaffToolErase, kCmdStaffToolScrub, kCmdStaffSnap, kCmdStaffChooseTracks}},
        {frame->GetEntryBar(),
         {kCmdStaffValueWhole, kCmdStaffValueWhole + 1, kCmdStaffValueWhole + 2, kCmdStaffValueWhole + 3,
          kCmdStaffValueWhole + 4, kCmdStaffValueThirtySecond, kCmdStaffDot, kCmdStaffTriplet, kCmdStaffLyric,
          kCmdStaffChord, kCmdStaffDynamic, kCmdStaffHairpin, kCmdStaffPedal}},
    };
    for (const Bar& b : bars) {
        ::InvalidateRect(b.bar->m_hWnd, nullptr, TRUE);
        ::UpdateWindow(b.bar->m_hWnd);
        HDC dc = ::GetDC(b.bar->m_hWnd);
        std::set<std::vector<bool>> pictures;
        for (UINT id : b.ids) {
            const int index = b.bar->CommandToIndex(id);
            ASSERT_GE(index, 0) << id;
            RECT r{};
            b.bar->GetItemRect(index, &r);
            // The picture's part: as wide as the bar's buttons without an arrow.
            const int right = std::min<int>(r.right, r.left + b.bar->GetButtonSize().cx);
            std::vector<bool> ink;
            int count = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < right; ++x) {
                    const bool black = (::GetPixel(dc, x, y) & 0xFFFFFF) == 0;
                    ink.push_back(black);
                    count += black ? 1 : 0;
                }
            EXPECT_GT(count, 6) << "button " << id << " has its picture";
            pictures.insert(ink);
        }
        ::ReleaseDC(b.bar->m_hWnd, dc);
        EXPECT_EQ(pictures.size(), b.ids.size()) << "each button its own";
    }
}

// The resolution combo's items are drawn as their note pictures, as the combo asks its toolbar
// for them: the picture in the window text colour on the window colour, a selected item on the
// highlight colours, each item its own picture.
TEST_F(StaffFrameTest, TheResolutionItemsAreDrawnAsNotePictures) {
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(nullptr, &frame));
    const HWND combo = frame->GetResolutionCombo()->GetSafeHwnd();
    ASSERT_EQ(::SendMessageW(combo, CB_GETCOUNT, 0, 0), 4);
    const int w = 40, h = 20;
    // The item drawn into a memory picture, as the window layer draws an owner-drawn combo.
    const auto drawn = [&](int index, UINT state) {
        HDC dc = ::CreateCompatibleDC(nullptr);
        HBITMAP bitmap = ::CreateBitmap(w, h, 1, 32, nullptr);
        const HGDIOBJ old = ::SelectObject(dc, bitmap);
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_COMBOBOX;
        item.CtlID = kStaffResolutionComboId;
        item.itemID = static_cast<UINT>(index);
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = state;
        item.hwndItem = combo;
        item.hDC = dc;
        item.rcItem = RECT{0, 0, w, h};
        item.itemData = static_cast<ULONG_PTR>(::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
        ::SendMessageW(::GetParent(combo), WM_DRAWITEM, kStaffResolutionComboId, reinterpret_cast<LPARAM>(&item));
        std::vector<COLORREF> pixels;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels.push_back(::GetPixel(dc, x, y) & 0xFFFFFF);
        ::SelectObject(dc, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
        return pixels;
    };
    const auto count = [](const std::vector<COLORREF>& pixels, COLORREF c) {
        return static_cast<int>(std::count(pixels.begin(), pixels.end(), c & 0xFFFFFF));
    };
    std::set<std::vector<COLORREF>> pictures;
    for (int i = 0; i < 4; ++i) {
        const std::vector<COLORREF> plain = drawn(i, 0);
        const int ink = count(plain, GetSysColor(COLOR_WINDOWTEXT));
        EXPECT_GT(ink, 10) << "item " << i << " shows its note";
        EXPECT_EQ(ink + count(plain, GetSysColor(COLOR_WINDOW)), w * h) << "on the window colour";
        pictures.insert(plain);
        const std::vector<COLORREF> chosen = drawn(i, ODS_SELECTED);
        EXPECT_EQ(count(chosen, GetSysColor(COLOR_HIGHLIGHTTEXT)), ink) << "selected: the highlight colours";
        EXPECT_EQ(count(chosen, GetSysColor(COLOR_HIGHLIGHT)), w * h - ink);
    }
    EXPECT_EQ(pictures.size(), 4u) << "a picture of its own for each value";
}

// The resolution combo's items are as tall as the finest value's picture, as the toolbar tells
// the combo when it is made: a click on the combo opens its list with rows that tall, each
// showing its note picture in the window text colour (the current one in the highlight text
// colour).
TEST_F(StaffFrameTest, TheResolutionListRowsAreAsTallAsTheNotePictures) {
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(nullptr, &frame));
    const HWND combo = frame->GetResolutionCombo()->GetSafeHwnd();
    HBITMAP picture = LoadBitmapW(nullptr, MAKEINTRESOURCEW(380));
    ASSERT_NE(picture, nullptr);
    BITMAP info{};
    GetObjectW(picture, sizeof(info), &info);
    DeleteObject(picture);
    ASSERT_GT(info.bmHeight, 0);
    EXPECT_EQ(::SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0), info.bmHeight);

    auto* box = platform::ui::qt::widgetOf(combo)->findChild<QComboBox*>();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    Pump();
    ASSERT_TRUE(box->view()->isVisible()) << "the click opened the list";
    const QImage rows = box->view()->viewport()->grab().toImage();
    // The current choice (the sixteenth) is drawn on the highlight colours.
    const int current = static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
    for (int i = 0; i < 4; ++i) {
        const COLORREF text = GetSysColor(i == current ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT) & 0xFFFFFF;
        const QRect row = box->view()->visualRect(box->model()->index(i, 0));
        EXPECT_EQ(row.height(), info.bmHeight) << "row " << i;
        int ink = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x) {
                const QRgb c = rows.pixel(x, y);
                if (RGB(qRed(c), qGreen(c), qBlue(c)) == text) ++ink;
            }
        EXPECT_GT(ink, 10) << "row " << i << " shows its note";
    }
    box->hidePopup();
    Pump();
}

// The time ruler lies between the toolbars and the staves, as high as its bands. Its measure
// band shows a bar at each column of the row, a tick per beat and the measure's number; a click
// in its lowest band moves the project's now time to the snapped beat there, painted as the now
// marker; a drag there selects that time range over the shown tracks, painted inverted, and a
// Shift+click moves the selection's nearer end; Escape during a drag leaves the selection as it
// was.
TEST_F(StaffFrameTest, TheTimeRulerShowsTheMeasuresAndAClickOrDragSetsTheNowTimeOrTheSelection) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    CStaffTimeRulerWnd* ruler = frame->GetRuler();
    ASSERT_NE(ruler, nullptr);
    const HWND r = ruler->GetSafeHwnd();
    RECT rulerRect{}, viewRect{}, barRect{};
    ::GetWindowRect(r, &rulerRect);
    ::GetWindowRect(view->GetSafeHwnd(), &viewRect);
    ::GetWindowRect(frame->GetEntryBar()->m_hWnd, &barRect);
    EXPECT_EQ(rulerRect.bottom - rulerRect.top, CStaffTimeRulerWnd::GetHeight());
    EXPECT_EQ(rulerRect.top, barRect.bottom) << "below the toolbars";
    EXPECT_EQ(viewRect.top, rulerRect.bottom) << "above the staves";
    RECT client{};
    ::GetClientRect(r, &client);
    // No time selected yet: the lowest band is not inverted.
    CSelection* selection = doc_->GetSelection();
    const CXTime zero(doc_->GetSeq()->GetTimeServer(), std::int64_t{0});
    selection->SetTimeRange(&zero, &zero, 0);

    // Measure 2's column: its bar, a tick at its second beat, its number.
    const notation::CNotationLayout& layout = view->Layout();
    const notation::MeasureRecord& m2 = layout.Measures[2];
    const int head = layout.Fonts->HeadWidth;
    const int x0 = m2.left + head / 2 - view->ScrollOrigin().x;
    const int beat = x0 + (m2.beatUnit * m2.wholeNoteWidth + 16) / 32;
    ::InvalidateRect(r, nullptr, TRUE);
    ::UpdateWindow(r);
    HDC dc = ::GetDC(r);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW) & 0xFFFFFF;
    // The lowest row: below the measures' underline.
    const int low = client.bottom - 1;
    EXPECT_EQ(::GetPixel(dc, x0, low) & 0xFFFFFF, shadow) << "the bar of measure 2";
    EXPECT_EQ(::GetPixel(dc, beat, low) & 0xFFFFFF, shadow) << "its second beat";
    EXPECT_NE(::GetPixel(dc, (x0 + beat) / 2, low) & 0xFFFFFF, shadow) << "nothing between";
    int digits = 0;
    const int bandTop = CStaffTimeRulerWnd::MeasureBandTop(client.bottom);
    for (int y = bandTop; y < CStaffTimeRulerWnd::MeasureBandBottom(client.bottom); ++y)
        for (int x = x0 + 2; x < beat; ++x)
            if ((::GetPixel(dc, x, y) & 0xFFFFFF) == (GetSysColor(COLOR_BTNTEXT) & 0xFFFFFF)) ++digits;
    EXPECT_GT(digits, 4) << "the number 2";
    ::ReleaseDC(r, dc);

    // A click in the lowest band a little after beat 2 of measure 2.
    QWidget* widget = platform::ui::qt::widgetOf(r);
    const int selectionY = client.bottom - 1;
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(beat + 3, selectionY));
    Pump();
    EXPECT_EQ(doc_->GetSeq()->GetNowTicks() >> 16, 3840 + 960);
    EXPECT_EQ(doc_->GetSeq()->GetAuxTime() >> 16, 3840 + 960);
    ::InvalidateRect(r, nullptr, TRUE);
    ::UpdateWindow(r);
    dc = ::GetDC(r);
    EXPECT_EQ(::GetPixel(dc, ruler->XOfTick(3840 + 960), CStaffTimeRulerWnd::TopBandBottom() + 1) & 0xFFFFFF,
              GetColorFromTable(26) & 0xFFFFFF)
        << "the now marker's line";
    ::ReleaseDC(r, dc);

    // A drag from measure 2 to measure 3: that range over the piano.
    const int x3 = layout.Measures[3].left + head / 2 - view->ScrollOrigin().x;
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(x0 + 1, selectionY));
    Pump();
    QTest::mouseMove(widget, QPoint((x0 + x3) / 2, selectionY));
    Pump();
    QTest::mouseMove(widget, QPoint(x3 + 1, selectionY));
    Pump();
    EXPECT_TRUE(ruler->IsDragging());
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(x3 + 1, selectionY));
    Pump();
    EXPECT_EQ(selection->GetFrom().GetTicks64() >> 16, 3840);
    EXPECT_EQ(selection->GetThru().GetTicks64() >> 16, 3840 * 2);
    EXPECT_TRUE(selection->IsTrackSelected(kStaffFramePiano));
    EXPECT_FALSE(selection->IsTrackSelected(kStaffFrameBass));
    ::InvalidateRect(r, nullptr, TRUE);
    ::UpdateWindow(r);
    dc = ::GetDC(r);
    const COLORREF face = GetSysColor(COLOR_BTNFACE) & 0xFFFFFF;
    EXPECT_EQ(::GetPixel(dc, (x0 + x3) / 2 + 2, selectionY) & 0xFFFFFF, (~face) & 0xFFFFFF) << "the selection, inverted";
    EXPECT_EQ(::GetPixel(dc, x3 + 20, selectionY) & 0xFFFFFF, face) << "outside it";
    ::ReleaseDC(r, dc);

    // Shift+click at beat 2 of measure 2: the nearer end, the start, moves there.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::ShiftModifier, QPoint(ruler->XOfTick(3840 + 960) + 2, selectionY));
    Pump();
    EXPECT_EQ(selection->GetFrom().GetTicks64() >> 16, 3840 + 960);
    EXPECT_EQ(selection->GetThru().GetTicks64() >> 16, 3840 * 2);

    // Escape during a drag to measure 4: nothing changes.
    const std::int64_t keptFrom = selection->GetFrom().GetTicks64();
    const int x4 = layout.Measures[4].left + head / 2 - view->ScrollOrigin().x;
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(x0 + 1, selectionY));
    Pump();
    QTest::mouseMove(widget, QPoint(x4 + 1, selectionY));
    Pump();
    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Escape, {});
    Pump();
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(x4 + 1, selectionY));
    Pump();
    EXPECT_FALSE(ruler->IsDragging());
    EXPECT_EQ(selection->GetThru().GetTicks64() >> 16, 3840 * 2);
    EXPECT_EQ(selection->GetFrom().GetTicks64(), keptFrom);
    EXPECT_EQ(doc_->GetSeq()->GetNowTicks() >> 16, 3840 + 960) << "and the now time stays";
}

// The ruler's top band: hovering shows the handle cursor over a marker; the now marker dragged
// to measure 3 moves the now time there (Escape during such a drag changes nothing); the marker
// of measure 2 dragged a beat into measure 3 moves there as one step that Ctrl+Z undoes; the
// loop's end edge dragged a beat later stores that time; a click on an empty place between the
// markers of measures 2 and 4 (outside the loop) selects that span over the shown tracks; Delete
// with the pointer on a marker removes it as one step.
TEST_F(StaffFrameTest, TheTimeRulersTopBandDragsTheNowMarkerAMarkerAndALoopEdgeAndAClickSelectsASpan) {
    PianoAndBass();
    CSeq* seq = doc_->GetSeq();
    CMarkerMap* markers = seq->GetMarkerMap();
    ASSERT_NE(markers, nullptr);
    for (const std::int32_t tick : {3840, 3840 * 3}) {
        CMarker marker;
        markers->SetMarkerTime(&marker, CXTime(seq->GetTimeServer(), std::int64_t{tick} << 16));
        marker.name = u"Part";
        ASSERT_NE(markers->AddMarker(marker), 0);
    }
    seq->SetLoopStart(std::int64_t{3840 + 1920} << 16);
    seq->SetLoopEnd(std::int64_t{3840 * 2 + 960} << 16);
    seq->SetLoopEnabled(TRUE);
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    CStaffTimeRulerWnd* ruler = frame->GetRuler();
    ASSERT_NE(ruler, nullptr);
    QWidget* widget = platform::ui::qt::widgetOf(ruler->GetSafeHwnd());
    const int y = 3;
    const auto drag = [&](int from, int to, bool escape) {
        QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(from, y));
        Pump();
        QTest::mouseMove(widget, QPoint((from + to) / 2, y));
        Pump();
        QTest::mouseMove(widget, QPoint(to, y));
        Pump();
        if (escape) {
            vexil_test::typeKey(ruler->GetSafeHwnd(), Qt::Key_Escape, {});
            Pump();
        }
        QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(to, y));
        Pump();
    };
    const auto markerTick = [&](int i) { return markers->GetMarkerTicks(*markers->GetMarker(i)) >> 16; };
    ASSERT_EQ(seq->GetAuxTime(), 0);
    // Hovering: the handle cursor over a marker, the band's own elsewhere in the top band.
    ASSERT_NE(::LoadCursorW(nullptr, MAKEINTRESOURCEW(1373)), ::LoadCursorW(nullptr, MAKEINTRESOURCEW(1366)));
    QTest::mouseMove(widget, QPoint(ruler->XOfTick(3840) + 2, y));
    Pump();
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, MAKEINTRESOURCEW(1373)));
    QTest::mouseMove(widget, QPoint(ruler->XOfTick(3840 + 960) + 2, y));
    Pump();
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, MAKEINTRESOURCEW(1366)));

    // The now marker, from tick 0 to measure 3 (Escape first).
    drag(ruler->XOfTick(0) + 2, ruler->XOfTick(3840 * 2) + 2, true);
    EXPECT_EQ(seq->GetNowTicks(), 0);
    drag(ruler->XOfTick(0) + 2, ruler->XOfTick(3840 * 2) + 2, false);
    EXPECT_EQ(seq->GetNowTicks() >> 16, 3840 * 2);
    EXPECT_EQ(seq->GetAuxTime() >> 16, 3840 * 2);

    // The marker of measure 2, a beat into measure 3.
    drag(ruler->XOfTick(3840) + 2, ruler->XOfTick(3840 * 2 + 960) + 2, false);
    EXPECT_EQ(markerTick(0), 3840 * 2 + 960);
    EXPECT_EQ(seq->GetNowTicks() >> 16, 3840 * 2) << "the now time stays";
    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(markerTick(0), 3840);

    // The loop's end edge, half a measure later.
    RECT shown{};
    view->GetClientRect(&shown);
    ASSERT_LT(ruler->XOfTick(3840 * 2 + 1920), shown.right) << "the loop's end is in sight";
    drag(ruler->XOfTick(3840 * 2 + 960), ruler->XOfTick(3840 * 2 + 1920), false);
    EXPECT_EQ(seq->GetLoopEnd() >> 16, 3840 * 2 + 1920);
    EXPECT_EQ(seq->GetLoopStart() >> 16, 3840 + 1920);

    // A click on an empty place at beat 2 of measure 2: the span between the markers.
    CSelection* selection = doc_->GetSelection();
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(ruler->XOfTick(3840 + 960), y));
    Pump();
    EXPECT_EQ(selection->GetFrom().GetTicks64() >> 16, 3840);
    EXPECT_EQ(selection->GetThru().GetTicks64() >> 16, 3840 * 3);
    EXPECT_TRUE(selection->IsTrackSelected(kStaffFramePiano));
    EXPECT_NE(::GetCapture(), ruler->GetSafeHwnd());

    // Delete with the pointer on the marker of measure 2 removes it, one step.
    POINT onMarker{ruler->XOfTick(3840) + 2, y};
    ::ClientToScreen(ruler->GetSafeHwnd(), &onMarker);
    ::SetCursorPos(onMarker.x, onMarker.y);
    ::SetFocus(ruler->GetSafeHwnd());
    ASSERT_EQ(::GetFocus(), ruler->GetSafeHwnd());
    vexil_test::typeKey(ruler->GetSafeHwnd(), Qt::Key_Delete, {});
    Pump();
    ASSERT_EQ(markers->GetCount(), 1);
    EXPECT_EQ(markerTick(0), 3840 * 3);
    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(markers->GetCount(), 2);
}

// The time views' dialogs as the ruler uses them: the marker dialog renames the record it is
// given (or is cancelled), and the menu's Insert Marker is recorded.
class NamingMarkerDialogs final : public ITimeViewDialogs {
public:
    BOOL PickMarkerTime(void*, std::int64_t*) override { return FALSE; }
    BOOL RunMeterKeyDialog(void*) override { return FALSE; }
    BOOL RunTempoDialog(void*, BOOL) override { return FALSE; }
    BOOL RunSeriesOfTemposDialog(void*) override { return FALSE; }
    BOOL InsertMarkerAtNow(void* document) override {
        atNow.push_back(document);
        return FALSE;
    }
    BOOL EditMarker(void* document, CMarkerMap*, CMarker* marker, CWnd*) override {
        documents.push_back(document);
        shown.push_back(marker->name);
        if (!confirm) return FALSE;
        marker->name = rename;
        return TRUE;
    }
    bool confirm = true;
    CString rename = u"Verse";
    std::vector<CString> shown;
    std::vector<void*> documents;
    std::vector<void*> atNow;
};

// Markers made and edited from the ruler's top band: Ctrl+click on an empty place adds one
// there, named in the marker dialog and painted in the marker colour (one step, undone and
// redone; Cancel adds none); a marker dragged with Ctrl leaves a copy at the drop; while the
// transport runs a new marker is named automatically without the dialog; a right click on a
// marker edits it as one step.
TEST_F(StaffFrameTest, TheTimeRulerAddsCopiesAndEditsMarkersThroughTheMarkerDialog) {
    PianoAndBass();
    CSeq* seq = doc_->GetSeq();
    CMarkerMap* markers = seq->GetMarkerMap();
    ASSERT_NE(markers, nullptr);
    {
        CMarker marker;
        markers->SetMarkerTime(&marker, CXTime(seq->GetTimeServer(), std::int64_t{3840} << 16));
        marker.name = u"Part";
        ASSERT_NE(markers->AddMarker(marker), 0);
    }
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    CStaffTimeRulerWnd* ruler = frame->GetRuler();
    ASSERT_NE(ruler, nullptr);
    const HWND r = ruler->GetSafeHwnd();
    QWidget* widget = platform::ui::qt::widgetOf(r);
    const int y = 3;
    NamingMarkerDialogs dialogs;
    SetTimeViewDialogs(&dialogs);
    const auto tickOf = [&](int i) { return markers->GetMarkerTicks(*markers->GetMarker(i)) >> 16; };
    const auto undoKey = [&](Qt::Key key) {
        ::SetFocus(view->GetSafeHwnd());
        vexil_test::typeKey(view->GetSafeHwnd(), key, Qt::ControlModifier);
        Pump();
    };
    const std::int32_t steps = doc_->GetUndoHistory()->GetCount();

    // Ctrl+click at measure 3.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::ControlModifier, QPoint(ruler->XOfTick(7680) + 2, y));
    Pump();
    ASSERT_EQ(markers->GetCount(), 2);
    EXPECT_EQ(tickOf(1), 7680);
    EXPECT_EQ(markers->GetMarker(1)->name, CString(u"Verse"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].IsEmpty()) << "a new, empty marker";
    EXPECT_EQ(dialogs.documents[0], static_cast<void*>(static_cast<CBaseDocument*>(doc_)));
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), steps + 1);
    ::InvalidateRect(r, nullptr, TRUE);
    ::UpdateWindow(r);
    HDC dc = ::GetDC(r);
    EXPECT_EQ(::GetPixel(dc, ruler->XOfTick(7680), CStaffTimeRulerWnd::TopBandBottom() + 1) & 0xFFFFFF,
              GetColorFromTable(22) & 0xFFFFFF)
        << "the new marker's line";
    ::ReleaseDC(r, dc);
    undoKey(Qt::Key_Z);
    EXPECT_EQ(markers->GetCount(), 1);
    undoKey(Qt::Key_Y);
    ASSERT_EQ(markers->GetCount(), 2);
    EXPECT_EQ(tickOf(1), 7680);

    // Cancelled at measure 4: nothing added.
    dialogs.confirm = false;
    QTest::mouseClick(widget, Qt::LeftButton, Qt::ControlModifier, QPoint(ruler->XOfTick(11520) + 2, y));
    Pump();
    EXPECT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(markers->GetCount(), 2);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), steps + 1);

    // The marker of measure 2 dragged a beat on with Ctrl: a copy there, the original kept.
    dialogs.confirm = true;
    dialogs.rename = u"Part 2";
    const int from = ruler->XOfTick(3840) + 2, to = ruler->XOfTick(3840 + 960) + 2;
    QTest::mousePress(widget, Qt::LeftButton, Qt::ControlModifier, QPoint(from, y));
    Pump();
    QTest::mouseMove(widget, QPoint((from + to) / 2, y));
    Pump();
    QTest::mouseMove(widget, QPoint(to, y));
    Pump();
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::ControlModifier, QPoint(to, y));
    Pump();
    ASSERT_EQ(markers->GetCount(), 3);
    EXPECT_EQ(dialogs.shown.back(), CString(u"Part")) << "the dialog edits a copy of the pressed marker";
    EXPECT_EQ(tickOf(0), 3840);
    EXPECT_EQ(markers->GetMarker(0)->name, CString(u"Part"));
    EXPECT_EQ(tickOf(1), 3840 + 960);
    EXPECT_EQ(markers->GetMarker(1)->name, CString(u"Part 2"));

    // While the transport runs: an automatic name, no dialog.
    const std::size_t asked = dialogs.shown.size();
    view->TransportRunning = [] { return true; };
    QTest::mouseClick(widget, Qt::LeftButton, Qt::ControlModifier, QPoint(ruler->XOfTick(11520) + 2, y));
    Pump();
    view->TransportRunning = nullptr;
    ASSERT_EQ(markers->GetCount(), 4);
    EXPECT_EQ(tickOf(3), 11520);
    EXPECT_FALSE(markers->GetMarker(3)->name.IsEmpty());
    EXPECT_EQ(dialogs.shown.size(), asked);

    // A right click on the marker of measure 2 renames it, one step.
    dialogs.rename = u"Intro";
    QTest::mouseClick(widget, Qt::RightButton, {}, QPoint(from, y));
    Pump();
    EXPECT_EQ(dialogs.shown.back(), CString(u"Part"));
    EXPECT_EQ(markers->GetMarker(0)->name, CString(u"Intro"));
    EXPECT_EQ(dialogs.shown.size(), asked + 1) << "one dialog for the click";
    EXPECT_EQ(markers->GetCount(), 4);
    undoKey(Qt::Key_Z);
    EXPECT_EQ(markers->GetMarker(0)->name, CString(u"Part"));
    undoKey(Qt::Key_Y);
    EXPECT_EQ(markers->GetMarker(0)->name, CString(u"Intro"));
    SetTimeViewDialogs(nullptr);
}

// Handles on one place: a press on a marker lying on the now marker takes the now marker, Tab
// then takes the marker, which the drag moves (the now time stays). A right click elsewhere in
// the top band opens the ruler's menu, whose Insert Marker reaches the project's command.
TEST_F(StaffFrameTest, TheTimeRulersTabTakesTheNextHandleAndItsMenuReachesTheProjectsCommands) {
    PianoAndBass();
    CSeq* seq = doc_->GetSeq();
    CMarkerMap* markers = seq->GetMarkerMap();
    {
        CMarker marker;
        markers->SetMarkerTime(&marker, CXTime(seq->GetTimeServer(), std::int64_t{0}));
        marker.name = u"Start";
        ASSERT_NE(markers->AddMarker(marker), 0);
    }
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    CStaffTimeRulerWnd* ruler = frame->GetRuler();
    ASSERT_NE(ruler, nullptr);
    const HWND r = ruler->GetSafeHwnd();
    QWidget* widget = platform::ui::qt::widgetOf(r);
    const int y = 3;
    ASSERT_EQ(seq->GetAuxTime(), 0);
    const int at = ruler->XOfTick(0) + 2, to = ruler->XOfTick(7680) + 2;
    const auto drag = [&](bool tab) {
        POINT screen{at, y};
        ::ClientToScreen(r, &screen);
        ::SetCursorPos(screen.x, screen.y);
        QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(at, y));
        Pump();
        ASSERT_EQ(::GetCapture(), r);
        if (tab) {
            vexil_test::typeKey(r, Qt::Key_Tab, {});
            Pump();
        }
        QTest::mouseMove(widget, QPoint((at + to) / 2, y));
        Pump();
        QTest::mouseMove(widget, QPoint(to, y));
        Pump();
        QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(to, y));
        Pump();
    };
    // Without Tab the now marker goes.
    drag(false);
    EXPECT_EQ(seq->GetAuxTime() >> 16, 7680);
    EXPECT_EQ(markers->GetMarkerTicks(*markers->GetMarker(0)) >> 16, 0);
    doc_->SetAuxTime(0);
    doc_->SetNowTime(CXTime(seq->GetTimeServer(), std::int64_t{0}));
    // With Tab the marker goes.
    drag(true);
    EXPECT_EQ(markers->GetMarkerTicks(*markers->GetMarker(0)) >> 16, 7680);
    EXPECT_EQ(seq->GetAuxTime(), 0) << "the now marker stays";
    EXPECT_EQ(seq->GetNowTicks(), 0);

    // The menu, away from every handle.
    NamingMarkerDialogs dialogs;
    SetTimeViewDialogs(&dialogs);
    bool chosen = false;
    vexil_test::whenModal({[&chosen] {
        QMenu* m = vexil_test::popupWithItems(4);
        if (!m) return false;
        if (!vexil_test::clickPopupItem(m, 0))
            return false;
        chosen = true;
        return true;
    }});
    QTest::mouseClick(widget, Qt::RightButton, {}, QPoint(ruler->XOfTick(3840 + 960) + 2, y));
    Pump();
    Pump();
    SetTimeViewDialogs(nullptr);
    EXPECT_TRUE(chosen) << "the ruler's menu opened";
    EXPECT_TRUE(dialogs.shown.empty()) << "no marker there to edit";
    EXPECT_EQ(dialogs.atNow, std::vector<void*>{static_cast<CQuorvaneDoc*>(doc_)});
}

// Over the ruler the position read-out shows the time under the pointer without a pitch; a
// selection drag held past the ruler's right end steps the row a beat every hold interval and
// selects from the press to the time at the end.
TEST_F(StaffFrameTest, TheTimeRulerShowsThePointersTimeAndScrollsWhileADragIsHeldPastItsEnd) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    CStaffTimeRulerWnd* ruler = frame->GetRuler();
    ASSERT_NE(ruler, nullptr);
    const HWND r = ruler->GetSafeHwnd();
    QWidget* widget = platform::ui::qt::widgetOf(r);
    const auto readout = [&] {
        WCHAR text[64] = {};
        ::GetWindowTextW(frame->GetPositionReadout()->GetSafeHwnd(), text, 64);
        return platform::text::toUtf8(text);
    };
    for (const int y : {3, CStaffTimeRulerWnd::SelectionBandTop(CStaffTimeRulerWnd::GetHeight()) + 2}) {
        SCOPED_TRACE(y);
        QTest::mouseMove(widget, QPoint(ruler->XOfTick(3840 + 1920) + 2, y));
        Pump();
        EXPECT_EQ(readout(), "2:03:000");
        QTest::mouseMove(widget, QPoint(ruler->XOfTick(3840 + 960) + 2, y));
        Pump();
        EXPECT_EQ(readout(), "2:02:000");
    }

    RECT client{};
    ::GetClientRect(r, &client);
    const int y = client.bottom - 2;
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(ruler->XOfTick(0) + 1, y));
    Pump();
    QTest::mouseMove(widget, QPoint(client.right - 10, y));
    Pump();
    ASSERT_TRUE(ruler->IsDragging());
    std::vector<std::int32_t> starts;
    {
        platform::ManualClock clock(1000);
        QTest::mouseMove(widget, QPoint(client.right + 6, y));
        int moves = 0;
        for (int i = 0; i < 400 && moves < 4; ++i) {
            QCoreApplication::processEvents();
            MSG msg{};
            if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) continue;
            const bool move = msg.message == WM_MOUSEMOVE && msg.hwnd == r;
            if (move) clock.advance(kStaffDragHoldInterval);
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
            if (move) {
                ++moves;
                starts.push_back(view->StartTime());
            }
        }
        MSG left{};
        while (::PeekMessageW(&left, r, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) {
        }
    }
    EXPECT_EQ(starts, (std::vector<std::int32_t>{960, 1920, 2880, 3840})) << "a beat a move";
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(client.right + 6, y));
    Pump();
    EXPECT_EQ(view->StartTime(), 3840) << "nothing scrolls after the release";
    EXPECT_NE(::GetCapture(), r);
    CSelection* selection = doc_->GetSelection();
    EXPECT_EQ(selection->GetFrom().GetTicks64(), 0);
    // The time at the ruler's last usable pixel, left of where the view's scroll bar lies.
    const int last = client.right - GetSystemMetrics(SM_CXVSCROLL) - GetSystemMetrics(SM_CXFRAME) - 1;
    EXPECT_EQ(selection->GetThru().GetTicks64() >> 16, view->XToTick(last, view->SnapOn() != FALSE));
    EXPECT_GT(selection->GetThru().GetTicks64() >> 16, 3840 * 2) << "past what the row first showed";
}

// The fretboard pane along the frame's bottom, shown and hidden by command 33253 (the choice
// kept in the staff settings): shown, it is as high as its six strings need (and a scroll bar
// when not every fret fits) and draws the open-string zone, the nut, the wood, the fret wires,
// the fret numbers and the inlay of the third fret; hidden, the staves take its place again.
TEST_F(StaffFrameTest, TheFretboardPaneIsShownAndHiddenByItsCommandAndDrawsTheNeck) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    CFretControlBar* pane = frame->GetFretPane();
    ASSERT_NE(pane, nullptr);
    const HWND p = pane->GetSafeHwnd();
    const HWND host = view->GetParentFrame()->GetSafeHwnd();
    const auto height = [](HWND h) {
        RECT r{};
        ::GetWindowRect(h, &r);
        return static_cast<int>(r.bottom - r.top);
    };
    ASSERT_FALSE(pane->IsShown()) << "hidden until asked for";
    EXPECT_EQ(height(p), 0);
    const int viewHeight = height(view->GetSafeHwnd());

    ::SendMessageW(host, WM_COMMAND, CFretControlBar::kShowHideCommand, 0);
    Pump();
    ASSERT_TRUE(pane->IsShown());
    EXPECT_EQ(notation::GetStaffSettings(view)->Settings.FretBoardState, 1);
    const int board = 15 * 6 + 13 + 13 + 6;
    const bool scrolls = pane->VisibleFrets() < pane->FretCount();
    EXPECT_EQ(height(p), board + (scrolls ? GetSystemMetrics(SM_CYHSCROLL) : 0));
    EXPECT_EQ(height(view->GetSafeHwnd()), viewHeight - height(p)) << "the staves make room";
    RECT viewRect{}, paneRect{};
    ::GetWindowRect(view->GetSafeHwnd(), &viewRect);
    ::GetWindowRect(p, &paneRect);
    EXPECT_EQ(paneRect.top, viewRect.bottom) << "below the staves";

    ::InvalidateRect(p, nullptr, TRUE);
    ::UpdateWindow(p);
    HDC dc = ::GetDC(p);
    const auto at = [&](int x, int y) { return ::GetPixel(dc, x, y) & 0xFFFFFF; };
    const int top = pane->TopMargin();
    EXPECT_EQ(at(1, top + 1), RGB(0, 0, 0)) << "the open-string zone";
    EXPECT_EQ(at(pane->NutX() - 2, top + 1), RGB(0x40, 0x40, 0x40)) << "the nut";
    // Fret 2's wire: grey, silver, grey.
    const int x1 = pane->NutX() + pane->FretLeft(1);
    EXPECT_EQ(at(x1, top + 3), RGB(0x7F, 0x7F, 0x7F));
    EXPECT_EQ(at(x1 + 1, top + 3), RGB(0xC0, 0xC0, 0xC0));
    const COLORREF wood = at(x1 + 6, top + 3);
    EXPECT_NE(wood, RGB(0xC0, 0xC0, 0xC0)) << "the wood picture, not the plain fill";
    EXPECT_NE(wood, GetSysColor(COLOR_BTNFACE) & 0xFFFFFF);
    // The third fret's inlay, in the middle of the neck.
    const int x2 = pane->NutX() + pane->FretLeft(2);
    const int inlayX = (pane->FretWidth(2) - 3 - 9) / 2 + 3 + x2, inlayY = (15 * 6) / 2 - 9 / 2 + top - 1;
    EXPECT_EQ(at(inlayX + 4, inlayY + 4), RGB(255, 255, 255)) << "the inlay";
    const int x0 = pane->NutX();
    EXPECT_NE(at((pane->FretWidth(0) - 3 - 9) / 2 + 3 + x0 + 4, inlayY + 4), RGB(255, 255, 255)) << "none on the first fret";
    // The first fret's number above the board.
    int digits = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = pane->NutX(); x < x1; ++x) digits += at(x, y) == (GetSysColor(COLOR_BTNTEXT) & 0xFFFFFF);
    EXPECT_GT(digits, 2) << "the number 1";
    ::ReleaseDC(p, dc);

    ::SendMessageW(host, WM_COMMAND, CFretControlBar::kShowHideCommand, 0);
    Pump();
    EXPECT_FALSE(pane->IsShown());
    EXPECT_EQ(notation::GetStaffSettings(view)->Settings.FretBoardState, 0);
    EXPECT_EQ(height(p), 0);
    EXPECT_EQ(height(view->GetSafeHwnd()), viewHeight);
}

// The fretboard follows the view's first track: a note the staff view lights while the
// transport plays (at the start, then at each step of the now time) shows as a marker on its
// tablature string at the fret where it sounds, and goes out with it; a note without a string,
// or of another track, shows nothing.
TEST_F(StaffFrameTest, TheFretboardShowsTheNotesTheStaffViewLightsOnTheirStrings) {
    // The panes made from here on follow the staff view's highlight, not the tablature.
    CBaseApp* app = GetBaseApp();
    ASSERT_NE(app, nullptr);
    if (app->GetIniPath().IsEmpty()) app->SetIniFile(u"staff-frame-test.ini", u"Options");
    ASSERT_TRUE(app->WriteIniString(u"UseNewTab", u"0"));
    struct Restore {
        CBaseApp* app;
        ~Restore() { app->WriteIniString(u"UseNewTab", nullptr); }
    } restore{app};
    PianoAndBass();
    // The piano's C5 on the second string, its E5 on the first; its G5 has no string.
    CTrack* piano = doc_->GetTrackById(kStaffFramePiano);
    ASSERT_NE(piano, nullptr);
    CStream* stream = piano->GetStreamAt(0);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->GetEventCount(), 3);
    stream->GetEvent(0)->SetNoteString(2);
    stream->GetEvent(1)->SetNoteString(1);
    Select({kStaffFramePiano, kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    CFretControlBar* pane = frame->GetFretPane();
    ASSERT_NE(pane, nullptr);
    ASSERT_FALSE(pane->IsTabMode());
    EXPECT_EQ(pane->GetTrackId(), kStaffFramePiano);
    ::SendMessageW(view->GetParentFrame()->GetSafeHwnd(), WM_COMMAND, CFretControlBar::kShowHideCommand, 0);
    Pump();
    ASSERT_TRUE(pane->IsShown());
    const HWND p = pane->GetSafeHwnd();
    ::InvalidateRect(p, nullptr, TRUE);
    ::UpdateWindow(p);
    const int n = pane->StringCount();
    ASSERT_EQ(n, 6);
    const int secondString = n - 2, firstString = n - 1;
    const int c5Fret = 72 - pane->Tuning(secondString) - 1, e5Fret = 76 - pane->Tuning(firstString) - 1;
    ASSERT_GE(c5Fret, 0);
    const POINT c5 = pane->MarkerCentre(secondString, c5Fret);
    const auto pixel = [&](POINT c) {
        HDC dc = ::GetDC(p);
        const COLORREF colour = ::GetPixel(dc, c.x - 6, c.y) & 0xFFFFFF;
        ::ReleaseDC(p, dc);
        return colour;
    };
    const COLORREF bare = pixel(c5);
    const auto follow = [&](std::intptr_t tick) {
        doc_->UpdateAllViews(nullptr, 14, reinterpret_cast<CObject*>(tick));
        Pump();
    };
    bool playing = false;
    view->TransportRunning = [&playing] { return playing; };
    // Standing at tick 0 the pane shows the chord there.
    follow(0);
    EXPECT_EQ(pane->GetShownFret(secondString), c5Fret);
    playing = true;
    // Playback starts at tick 0, told as the transport tells it: the strings are cleared at
    // once, then the staff view lights the C5.
    CNotationPlayback playback;
    playback.PostStaffViewCommand(1, 0);
    playback.BroadcastToAll(1);
    for (int s = 0; s < n; ++s) EXPECT_EQ(pane->GetShownFret(s), CFretControlBar::kNoFret) << "string " << s;
    Pump();
    EXPECT_EQ(pane->GetShownFret(secondString), c5Fret);
    EXPECT_EQ(pane->GetShownPitch(secondString), 72);
    EXPECT_EQ(pane->GetShownFret(firstString), CFretControlBar::kNoFret);
    const COLORREF marker = pixel(c5);
    EXPECT_NE(marker, bare) << "its marker is drawn";
    // The view follows the now time a beat on: the E5 sounds and the C5 has ended.
    follow(960);
    EXPECT_EQ(pane->GetShownFret(firstString), e5Fret);
    EXPECT_EQ(pane->GetShownFret(secondString), CFretControlBar::kNoFret);
    EXPECT_EQ(pixel(c5), bare) << "the C5's marker erased";
    // At the G5 nothing shows: it has no string, and the bass is not the fretboard's track.
    follow(1920);
    for (int s = 0; s < n; ++s) EXPECT_EQ(pane->GetShownFret(s), CFretControlBar::kNoFret) << "string " << s;
    playing = false;
    playback.PostStaffViewCommand(0, 1920);
    playback.BroadcastToAll(0);
    Pump();
    view->TransportRunning = nullptr;
}

// Over the fretboard the position read-out tells the cell under the pointer: on a string the
// now time with the note there and its number, above the strings the fret's number, or "open"
// over the open-string zone.
TEST_F(StaffFrameTest, TheFretboardTellsTheCellUnderThePointerInThePositionReadout) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    CFretControlBar* pane = frame->GetFretPane();
    ASSERT_NE(pane, nullptr);
    ::SendMessageW(view->GetParentFrame()->GetSafeHwnd(), WM_COMMAND, CFretControlBar::kShowHideCommand, 0);
    Pump();
    ASSERT_TRUE(pane->IsShown());
    QWidget* widget = platform::ui::qt::widgetOf(pane->GetSafeHwnd());
    const auto readout = [&](QPoint at) {
        QTest::mouseMove(widget, at);
        Pump();
        WCHAR text[64] = {};
        ::GetWindowTextW(frame->GetPositionReadout()->GetSafeHwnd(), text, 64);
        return platform::text::toUtf8(text);
    };
    // The lowest string at the third fret: the open pitch and three frets.
    const POINT cell = pane->MarkerCentre(0, 2);
    ASSERT_EQ(pane->StringAt(cell.y), 0);
    ASSERT_EQ(pane->FretAt(cell.x), 2);
    const int pitch = pane->Tuning(0) + 3;
    const std::string onString = readout(QPoint(cell.x, cell.y));
    EXPECT_EQ(onString.rfind("1:01:000  ", 0), 0u) << onString;
    const std::string number = " (" + std::to_string(pitch) + ")";
    ASSERT_GT(onString.size(), number.size());
    EXPECT_EQ(onString.substr(onString.size() - number.size()), number) << onString;
    EXPECT_GT(onString.size(), std::string("1:01:000  ").size() + number.size()) << "the note's name";
    // Above the strings: the fret, or the open-string zone.
    EXPECT_EQ(readout(QPoint(cell.x, pane->TopMargin() - 4)), "1:01:000  nFret 3");
    EXPECT_EQ(readout(QPoint(pane->NutX() / 2, pane->TopMargin() - 4)), "1:01:000  open");
}

// While the transport stands, the fretboard shows the chord at the now time the view follows:
// the note of the fretboard track starting in that beat on its string, nothing when the next
// note lies in a later beat.
TEST_F(StaffFrameTest, TheFretboardShowsTheChordAtTheNowTimeWhileTheTransportStands) {
    AddTrack(kStaffFramePiano, u"Piano", {{0, 960, 72}, {960, 480, 76}, {960, 480, 67}, {2880, 960, 79}});
    CStream* stream = doc_->GetTrackById(kStaffFramePiano)->GetStreamAt(0);
    ASSERT_NE(stream, nullptr);
    // The E5 and G4 of beat 2 on the first and third strings, the C5 on the second.
    stream->GetEvent(0)->SetNoteString(2);
    stream->GetEvent(1)->SetNoteString(1);
    stream->GetEvent(2)->SetNoteString(3);
    stream->GetEvent(3)->SetNoteString(1);
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    CFretControlBar* pane = frame->GetFretPane();
    ASSERT_NE(pane, nullptr);
    const int n = pane->StringCount();
    const auto shown = [&] {
        std::vector<int> frets;
        for (int s = 0; s < n; ++s) frets.push_back(pane->GetShownFret(s));
        return frets;
    };
    const auto follow = [&](std::intptr_t tick) {
        doc_->UpdateAllViews(nullptr, 14, reinterpret_cast<CObject*>(tick));
        Pump();
    };
    const auto fretOf = [&](int key, int tabString) { return key - pane->Tuning(n - tabString) - 1; };
    constexpr int kNone = CFretControlBar::kNoFret;
    // Beat 2: the E5 and the G4 together.
    follow(960);
    std::vector<int> expected(n, kNone);
    expected[n - 1] = fretOf(76, 1);
    expected[n - 3] = fretOf(67, 3);
    EXPECT_EQ(shown(), expected);
    // Halfway through beat 3 the next note, the G5, is in beat 4: nothing.
    follow(1920 + 480);
    EXPECT_EQ(shown(), std::vector<int>(n, kNone));
    // Beat 4 and then the start: the G5, then the C5 alone.
    follow(2880);
    expected.assign(n, kNone);
    expected[n - 1] = fretOf(79, 1);
    EXPECT_EQ(shown(), expected);
    follow(0);
    expected.assign(n, kNone);
    expected[n - 2] = fretOf(72, 2);
    EXPECT_EQ(shown(), expected);
}

// The tracks' MIDI output recorded for one test, the program's put back after it.
struct RecordedOutputs {
    RecordedOutputs() : before(GetMidiOutPorts()) { SetMidiOutPorts(&recorder); }
    ~RecordedOutputs() { SetMidiOutPorts(before); }
    vexil_test::TrackOutputRecorder recorder;
    IMidiOutPorts* before;
};

// Ctrl+Shift+Right and Ctrl+Shift+Left step the now time from chord to chord of the fretboard
// track as the staff view lays it out: the chord landed on shows on its strings and is heard
// through the track's output, the chord heard before ends at the step, and a chord left alone
// ends once it has sounded for its length. A note more than a measure away is reached
// directly; past the last note the time stays.
TEST_F(StaffFrameTest, TheFretboardStepsFromChordToChordAndPlaysEach) {
    RecordedOutputs outputs;
    vexil_test::TrackOutputRecorder& recorder = outputs.recorder;
    AddTrack(kStaffFramePiano, u"Piano",
             {{0, 960, 72}, {960, 480, 76}, {960, 480, 67}, {2880, 960, 79}, {11520, 960, 74}});
    CStream* stream = doc_->GetTrackById(kStaffFramePiano)->GetStreamAt(0);
    ASSERT_NE(stream, nullptr);
    for (const auto& [index, string] : std::vector<std::pair<int, int>>{{0, 2}, {1, 1}, {2, 3}, {3, 1}, {4, 2}})
        stream->GetEvent(index)->SetNoteString(static_cast<std::uint8_t>(string));
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    CFretControlBar* pane = frame->GetFretPane();
    ASSERT_NE(pane, nullptr);
    const auto shown = [&] {
        std::vector<int> pitches;
        for (int s = 0; s < pane->StringCount(); ++s)
            if (pane->GetShownPitch(s) >= 0) pitches.push_back(pane->GetShownPitch(s));
        std::sort(pitches.begin(), pitches.end());
        return pitches;
    };
    const auto sounding = [&] {
        std::vector<int> on = recorder.Sounding();
        std::sort(on.begin(), on.end());
        return on;
    };
    const auto now = [&] { return doc_->GetSeq()->GetNowTicks() >> 16; };
    ::SetFocus(view->GetSafeHwnd());
    const auto step = [&](bool forward) {
        vexil_test::typeKey(view->GetSafeHwnd(), forward ? Qt::Key_Right : Qt::Key_Left,
                            Qt::ControlModifier | Qt::ShiftModifier);
        Pump();
    };
    using V = std::vector<int>;
    ASSERT_EQ(now(), 0);
    step(true);
    EXPECT_EQ(now(), 960);
    EXPECT_EQ(shown(), (V{67, 76})) << "both notes of beat 2";
    EXPECT_EQ(sounding(), (V{67, 76}));
    step(true);
    EXPECT_EQ(now(), 2880);
    EXPECT_EQ(shown(), V{79});
    EXPECT_EQ(sounding(), V{79}) << "the chord before ended at the step";
    step(true);
    EXPECT_EQ(now(), 11520) << "three measures on, reached directly";
    EXPECT_EQ(shown(), V{74});
    EXPECT_EQ(sounding(), V{74});
    step(true);
    EXPECT_EQ(now(), 11520) << "nothing after the last note";
    step(false);
    EXPECT_EQ(now(), 2880);
    EXPECT_EQ(shown(), V{79});
    step(false);
    EXPECT_EQ(now(), 960);
    EXPECT_EQ(shown(), (V{67, 76}));
    EXPECT_EQ(sounding(), (V{67, 76}));
    // An eighth at 120 beats a minute sounds 250 ms; the pane's timer ends it.
    EXPECT_EQ(pane->PendingPreviews(), 2u);
    QTest::qWait(450);
    Pump();
    EXPECT_TRUE(sounding().empty());
    EXPECT_EQ(pane->PendingPreviews(), 0u);
    step(false);
    EXPECT_EQ(now(), 0);
    EXPECT_EQ(shown(), V{72});
    step(false);
    EXPECT_EQ(now(), 0) << "nothing before the first note";
    // The chord there is heard again; closing the view ends it.
    EXPECT_EQ(sounding(), V{72});
    ::SendMessageW(view->GetParentFrame()->GetSafeHwnd(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_TRUE(StaffViews().empty());
    EXPECT_TRUE(sounding().empty());
}

// Two voices (the notes on two channels) with a chord in one column: stepping forward lands on
// the later of their starts, where the layout puts both, not on the track's next note; the
// direct step answers that it went by the layout.
TEST_F(StaffFrameTest, TheFretboardStepsOntoTheLaterStartOfAColumnOfTwoVoices) {
    AddTrack(kStaffFramePiano, u"Piano", {{0, 960, 72}, {960, 960, 76}, {1000, 920, 67}, {2880, 960, 79}});
    CStream* stream = doc_->GetTrackById(kStaffFramePiano)->GetStreamAt(0);
    ASSERT_NE(stream, nullptr);
    stream->GetEvent(2)->SetChannel(1);
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    CFretControlBar* pane = frame->GetFretPane();
    ASSERT_NE(pane, nullptr);
    const auto now = [&] { return doc_->GetSeq()->GetNowTicks() >> 16; };
    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    Pump();
    EXPECT_EQ(now(), 1000);
    EXPECT_EQ(pane->StepToNote(false, 1000), 1);
    EXPECT_EQ(now(), 2880);
    EXPECT_EQ(pane->StepToNote(false, 2880), -1) << "nothing after the last note";
    EXPECT_EQ(now(), 2880);
}

// The chord a step lands on is heard on the program's MIDI output of the track: its note-ons go
// out on the device at the step, their ends once they have sounded.
TEST_F(StaffFrameTest, TheFretboardsStepIsHeardOnTheTracksMidiDevice) {
    vexil_test::ScopedRegistryFolder registry;
    LoopbackMidiOutput output{u"Fret Out"};
    ASSERT_TRUE(output.Open());
    struct Close {
        LoopbackMidiOutput& output;
        ~Close() { output.Close(); }
    } close{output};
    AddTrack(kStaffFramePiano, u"Piano", {{0, 960, 72}, {960, 480, 76}});
    CTrack* track = doc_->GetTrackById(kStaffFramePiano);
    track->GetStrip().port = 0;
    track->GetStrip().channel = 2;
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    output.Heard();
    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    Pump();
    using Messages = std::vector<LoopbackMidiOutput::Bytes>;
    EXPECT_EQ(output.Heard(), (Messages{{0x92, 76, 64}})) << "on the strip's channel 3";
    QTest::qWait(450);
    Pump();
    const Messages ended = output.Heard();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], (LoopbackMidiOutput::Bytes{0x92, 76, 0})) << "the note ended";
}

// With the row scrolled to the second measure, stepping back from its first beat to the chord
// before it scrolls the staff view back a measure and lands there.
TEST_F(StaffFrameTest, TheFretboardsStepBackScrollsTheStaffViewBackAMeasure) {
    AddTrack(kStaffFramePiano, u"Piano", {{0, 960, 72}, {2880, 960, 76}, {3840, 960, 79}});
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    ASSERT_TRUE(view->ScrollHorizontally(SB_PAGERIGHT, 0));
    Pump();
    ASSERT_EQ(view->StartTime(), 3840);
    ::SetFocus(view->GetSafeHwnd());
    doc_->SetNowTime(CXTime(doc_->GetSeq()->GetTimeServer(), std::int64_t{3840} << 16));
    Pump();
    ASSERT_EQ(view->StartTime(), 3840);
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    Pump();
    EXPECT_EQ(doc_->GetSeq()->GetNowTicks() >> 16, 2880);
    EXPECT_EQ(view->StartTime(), 0) << "the row moved back a measure";
}

// A narrow frame: the frets keep at least 16 pixels, so not all fit; the pane grows by its
// scroll bar, whose right arrow moves a fret on and whose track pages on until the last fret
// ends at the right edge.
TEST_F(StaffFrameTest, TheFretboardScrollsItsFretsInANarrowFrame) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    CFretControlBar* pane = frame->GetFretPane();
    ASSERT_NE(pane, nullptr);
    const HWND host = view->GetParentFrame()->GetSafeHwnd();
    ::SendMessageW(host, WM_COMMAND, CFretControlBar::kShowHideCommand, 0);
    ::MoveWindow(host, 0, 0, 420, 520, TRUE);
    Pump();
    const HWND p = pane->GetSafeHwnd();
    const int frets = pane->FretCount();
    ASSERT_GT(frets, 1);
    EXPECT_GE(pane->FretWidth(frets - 1), 16) << "the narrowest fret still holds a marker";
    ASSERT_LT(pane->VisibleFrets(), frets) << "not every fret fits";
    RECT window{}, client{};
    ::GetWindowRect(p, &window);
    ::GetClientRect(p, &client);
    EXPECT_EQ(window.bottom - window.top, 15 * pane->StringCount() + 13 + 13 + 6 + GetSystemMetrics(SM_CYHSCROLL));
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_POS, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(p, SB_HORZ, &info));
    EXPECT_EQ(info.nMax, frets - pane->VisibleFrets());
    EXPECT_EQ(info.nPos, 0);

    POINT origin{0, 0};
    ::ClientToScreen(p, &origin);
    const int bar = GetSystemMetrics(SM_CXHSCROLL);
    const int left = origin.x - window.left, top = origin.y - window.top;
    QWidget* widget = platform::ui::qt::widgetOf(p);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(left + client.right - bar / 2, top + client.bottom + bar / 2));
    Pump();
    EXPECT_EQ(pane->FirstVisibleFret(), 1) << "the right arrow: one fret";
    for (int i = 0; i < frets; ++i) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(left + client.right - bar - 3, top + client.bottom + bar / 2));
        Pump();
    }
    ::InvalidateRect(p, nullptr, TRUE);
    ::UpdateWindow(p);
    // The frets that fit the board counted back from the last one.
    RECT hostClient{};
    ::GetClientRect(host, &hostClient);
    const int board = hostClient.right - pane->NutX();
    int width = 0, fit = 0;
    for (int f = frets - 1; f >= 0 && width + pane->FretWidth(f) <= board; --f) {
        width += pane->FretWidth(f);
        ++fit;
    }
    EXPECT_EQ(pane->FirstVisibleFret(), frets - fit) << "the last fret ends at the right edge";
    // The last fret's number is drawn.
    HDC dc = ::GetDC(p);
    const int lastLeft = pane->NutX() + pane->FretLeft(frets - 1) - pane->FretLeft(pane->FirstVisibleFret());
    int digits = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = lastLeft + 3; x < lastLeft + pane->FretWidth(frets - 1); ++x)
            digits += (::GetPixel(dc, x, y) & 0xFFFFFF) == (GetSysColor(COLOR_BTNTEXT) & 0xFFFFFF);
    ::ReleaseDC(p, dc);
    EXPECT_GT(digits, 2);
}

// The fretboard's track choice (33336): offered while the view shows more than one track, it
// opens the picker on the fretboard track; Cancel keeps it, the bass picked and confirmed
// becomes the fretboard track and its notes are the ones the pane shows.
TEST_F(StaffFrameTest, TheFretboardTrackIsChosenInTheTrackPicker) {
    PianoAndBass();
    Select({kStaffFramePiano, kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    CFretControlBar* pane = frame->GetFretPane();
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->GetTrackId(), kStaffFramePiano);
    const HWND host = view->GetParentFrame()->GetSafeHwnd();
    vexil_test::CmdUIProbe probe;
    probe.m_nID = CFretControlBar::kChooseTrackCommand;
    view->OnCmdMsg(probe.m_nID, CN_UPDATE_COMMAND_UI, &probe, nullptr);
    EXPECT_TRUE(probe.answered);
    EXPECT_TRUE(probe.enabled) << "two tracks shown";
    const auto choose = [&](int row, int button, LRESULT* opened) {
        bool ran = false;
        vexil_test::whenModal({[&, row, button] {
            const HWND d = dialog_input::FindEditDialog(CPickTrackSubsetDlg::kList);
            if (!d) return false;
            const HWND list = ::GetDlgItem(d, CPickTrackSubsetDlg::kList);
            *opened = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
            if (row >= 0) {
                RECT r{};
                ::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
                QTest::mouseClick(platform::ui::qt::widgetOf(list), Qt::LeftButton, {},
                                  QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
            }
            dialog_input::ClickEditDialogButton(d, button);
            ran = true;
            return true;
        }});
        ::SendMessageW(host, WM_COMMAND, CFretControlBar::kChooseTrackCommand, 0);
        Pump();
        EXPECT_TRUE(ran) << "the picker opened";
    };
    LRESULT opened = -2;
    choose(1, IDCANCEL, &opened);
    EXPECT_EQ(opened, 0) << "the piano, the fretboard track, chosen at opening";
    EXPECT_EQ(pane->GetTrackId(), kStaffFramePiano);
    choose(1, IDOK, &opened);
    EXPECT_EQ(pane->GetTrackId(), kStaffFrameBass);
    // The bass's low G on the sixth, lowest string, shown at the start.
    CStream* bass = doc_->GetTrackById(kStaffFrameBass)->GetStreamAt(0);
    ASSERT_NE(bass, nullptr);
    bass->GetEvent(0)->SetNoteString(6);
    doc_->UpdateAllViews(nullptr, 14, reinterpret_cast<CObject*>(std::intptr_t{0}));
    Pump();
    EXPECT_EQ(pane->GetShownFret(0), 43 - pane->Tuning(0) - 1);
}

// Command 33337 reverses the string order of every fretboard: the lowest string moves to the
// top row with its label and markers, the choice is kept in the registry, and the command again
// puts it back.
TEST_F(StaffFrameTest, TheFretboardsStringOrderIsReversedForEveryPaneAndKept) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    CFretControlBar* pane = frame->GetFretPane();
    ASSERT_NE(pane, nullptr);
    ASSERT_FALSE(CFretControlBar::IsFretboardHiLo());
    const HWND host = view->GetParentFrame()->GetSafeHwnd();
    const int n = pane->StringCount();
    const int topRow = pane->TopMargin() + pane->StringSpacing() / 2;
    EXPECT_EQ(pane->StringAt(topRow), n - 1) << "the highest string on top";
    const auto stored = [] {
        CAppRegKey key(kStaffViewKey, 0, kRegRootCurrentUser, FALSE);
        return key.GetDWord(u"Fretboard HiLo", 7);
    };
    for (const bool reversed : {true, false}) {
        SCOPED_TRACE(reversed);
        ::SendMessageW(host, WM_COMMAND, CFretControlBar::kHiLoCommand, 0);
        Pump();
        EXPECT_EQ(CFretControlBar::IsFretboardHiLo(), reversed);
        EXPECT_EQ(stored(), reversed ? 1u : 0u);
        EXPECT_EQ(pane->StringAt(topRow), reversed ? 0 : n - 1);
        EXPECT_EQ(pane->MarkerCentre(0, 3).y, reversed ? topRow : topRow + (n - 1) * pane->StringSpacing())
            << "the lowest string's markers follow it";
    }
}

// Non-white pixels in a band of the view's client area (the tablature numbers are drawn in
// the notes' colours).
int PaintIn(CStaffView* view, int top, int bottom, int left = 0) {
    view->Invalidate(FALSE);
    view->UpdateWindow();
    RECT client{};
    view->GetClientRect(&client);
    HDC dc = ::GetDC(view->GetSafeHwnd());
    int paint = 0;
    for (int y = std::max(top, 0); y < std::min<int>(bottom, client.bottom); ++y)
        for (int x = std::max(left, 0); x < client.right; ++x)
            if ((::GetPixel(dc, x, y) & 0xFFFFFF) != 0xFFFFFF) ++paint;
    ::ReleaseDC(view->GetSafeHwnd(), dc);
    return paint;
}

// Right-clicks the view away from every note and mark and clicks the item of the staff menu.
void ClickStaffMenuItem(CStaffView* view, int item, bool* clicked) {
    *clicked = false;
    vexil_test::whenModal({[item, clicked] {
        QMenu* m = vexil_test::popupWithItems(kStaffMenuItems);
        if (!m) return false;
        QAction* action = m->actions()[item];
        if (!action->isEnabled()) {
            m->close();
            return true;
        }
        m->setActiveAction(action);
        QTest::keyClick(m, Qt::Key_Return);
        *clicked = true;
        return true;
    }});
    RECT client{};
    view->GetClientRect(&client);
    QTest::mouseClick(platform::ui::qt::widgetOf(view->GetSafeHwnd()), Qt::RightButton, {},
                      QPoint(client.right - 20, client.bottom - 12));
}

CTabLayout* GuitarLayout(CTrack* track) {
    if (!dynamic_cast<CTabLayout*>(track->GetTabLayout())) track->SetTabLayout(new CTabLayout);
    return dynamic_cast<CTabLayout*>(track->GetTabLayout());
}

// The lines painted across client column x between two rows (each run of non-white pixels
// counts once).
int LinesInColumn(CStaffView* view, int x, int top, int bottom) {
    HDC dc = ::GetDC(view->GetSafeHwnd());
    int lines = 0;
    bool inLine = false;
    for (int y = std::max(top, 0); y < bottom; ++y) {
        const bool ink = (::GetPixel(dc, x, y) & 0xFFFFFF) != 0xFFFFFF;
        if (ink && !inLine) ++lines;
        inLine = ink;
    }
    ::ReleaseDC(view->GetSafeHwnd(), dc);
    return lines;
}

QRgb ToQRgb(COLORREF c) { return qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)); }

// The painted fret box's colours just under its grid: at the left edge of a hand window from
// `lowest` (first) and over fret 1 (second).
std::pair<QRgb, QRgb> HandWindowEdges(HWND box, int lowest) {
    if (!box) return {};
    ::UpdateWindow(box);
    RECT client{};
    ::GetClientRect(box, &client);
    const int cell = client.right / 24;
    const int gridBottom = 2 + 5 * ((client.bottom - 5) / 5);
    HDC dc = ::GetDC(box);
    const COLORREF edge = ::GetPixel(dc, lowest * cell - 2, gridBottom + 1);
    const COLORREF first = ::GetPixel(dc, cell / 2, gridBottom + 1);
    ::ReleaseDC(box, dc);
    return {ToQRgb(edge), ToQRgb(first)};
}

// A key pressed in a dialog's combo box, as a user chooses a row.
void ComboKey(HWND dialog, int id, Qt::Key key) {
    const HWND combo = ::GetDlgItem(dialog, id);
    ::SetFocus(combo);
    QWidget* shown = platform::ui::qt::widgetOf(combo);
    auto* box = qobject_cast<QComboBox*>(shown);
    if (!box) box = shown->findChild<QComboBox*>();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, key);
}

void ComboDown(HWND dialog, int id) { ComboKey(dialog, id, Qt::Key_Down); }

// The rows of a list (LB_GETCOUNT, LB_GETTEXT) or combo box (CB_GETCOUNT, CB_GETLBTEXT).
std::vector<std::u16string> ListedRows(HWND list, UINT count, UINT text) {
    std::vector<std::u16string> out;
    for (LRESULT i = 0; i < ::SendMessageW(list, count, 0, 0); ++i) {
        WCHAR buffer[64] = {};
        ::SendMessageW(list, text, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
        out.emplace_back(buffer);
    }
    return out;
}

// A preset name typed over the text of the tablature settings' preset box.
void TypePresetName(HWND settings, const QString& name) {
    const HWND combo = ::GetDlgItem(settings, CTabSettingsDlg::kPresetCombo);
    ::SetFocus(combo);
    QWidget* widget = platform::ui::qt::widgetOf(combo);
    QTest::keyClick(widget, Qt::Key_End);
    for (int i = 0; i < 32; ++i) QTest::keyClick(widget, Qt::Key_Backspace);
    QTest::keyClicks(widget, name);
}

// The pixels of the button-text colour between two lists of a dialog (where a link between
// their selections is drawn).
int LinkInkBetween(HWND dialog, int leftList, int rightList) {
    RECT left{}, right{};
    ::GetWindowRect(::GetDlgItem(dialog, leftList), &left);
    ::GetWindowRect(::GetDlgItem(dialog, rightList), &right);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&left), 2);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&right), 2);
    ::UpdateWindow(dialog);
    const COLORREF ink = GetSysColor(COLOR_BTNTEXT) & 0xFFFFFF;
    HDC dc = ::GetDC(dialog);
    int count = 0;
    for (int y = std::min(left.top, right.top); y < std::max(left.bottom, right.bottom); ++y)
        for (int x = left.right; x < right.left; ++x)
            if ((::GetPixel(dc, x, y) & 0xFFFFFF) == ink) ++count;
    ::ReleaseDC(dialog, dc);
    return count;
}

// Modal steps around the tablature settings: the staff layout dialog's Tablature Settings
// button clicked; once the settings closed, the staff layout confirmed.
vexil_test::ModalStep ClickTablatureSettings() {
    return [] {
        const HWND d = dialog_input::FindEditDialog(CStaffLayoutDlg::kTabPreset);
        if (!d) return false;
        dialog_input::ClickEditDialogButton(d, CStaffLayoutDlg::kTabProperties);
        return true;
    };
}
vexil_test::ModalStep ConfirmStaffLayoutAfterSettings(std::vector<std::u16string>* presets = nullptr) {
    return [presets] {
        const HWND d = dialog_input::FindEditDialog(CStaffLayoutDlg::kTabPreset);
        if (!d || dialog_input::FindEditDialog(CTabSettingsDlg::kPresetCombo)) return false;
        if (presets) *presets = ListedRows(::GetDlgItem(d, CStaffLayoutDlg::kTabPreset), CB_GETCOUNT, CB_GETLBTEXT);
        dialog_input::ClickEditDialogButton(d, IDOK);
        return true;
    };
}

// The staff menu's Show Tablature on a one-track view: the track's strings are generated, its
// layout keeps the switch, and the tablature staff with each note's fret on its string is
// painted under the staff. With two tracks shown the item is greyed.
TEST_F(StaffFrameTest, ShowTablatureFromTheStaffMenuDrawsTheGeneratedFretsUnderTheStaff) {
    AddTrack(kStaffFramePiano, u"Guitar", {{0, 960, 64}, {960, 960, 59}, {1920, 960, 55}});
    AddTrack(kStaffFrameBass, u"Bass", {{0, 3840, 43}});
    CTrack* guitar = doc_->GetTrackById(kStaffFramePiano);
    CTabLayout* tab = GuitarLayout(guitar);
    Select({kStaffFramePiano, kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* both = StaffViews().front();
    EXPECT_FALSE(both->CanShowTablature()) << "two tracks shown";
    bool clicked = false;
    vexil_test::whenModal({[&clicked] {
        QMenu* m = vexil_test::popupWithItems(kStaffMenuItems);
        if (!m) return false;
        clicked = true;
        EXPECT_FALSE(m->actions()[1]->isEnabled()) << "Show Tablature greyed";
        EXPECT_TRUE(m->actions()[0]->isEnabled()) << "Generate Tablature: events are selected";
        m->close();
        return true;
    }});
    RECT client{};
    both->GetClientRect(&client);
    QTest::mouseClick(platform::ui::qt::widgetOf(both->GetSafeHwnd()), Qt::RightButton, {},
                      QPoint(client.right - 20, client.bottom - 12));
    Pump();
    ASSERT_TRUE(clicked) << "the staff menu opened";
    ::SendMessageW(both->GetParentFrame()->GetSafeHwnd(), WM_CLOSE, 0, 0);
    Pump();

    doc_->GetSelection()->SelectTrack(kStaffFrameBass, FALSE, 0, 0xFFFFFFFF);
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    ASSERT_TRUE(view->CanShowTablature());
    ASSERT_EQ(view->Layout().Staves[0].tabShown, 0);
    const notation::StaffRecord& staff = view->Layout().Staves[0];
    const int space = view->Layout().Fonts->StaffSpace;
    const int below = staff.top + 4 * space - view->ScrollOrigin().y;
    const int before = PaintIn(view, below + space, below + 12 * space);

    ClickStaffMenuItem(view, 1, &clicked);
    Pump();
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(tab->m_showTab);
    EXPECT_TRUE(tab->m_active);
    CStream* stream = guitar->GetStreamAt(0);
    const auto strings = [&] {
        std::vector<int> out;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) out.push_back(stream->ReadEvent(i)->GetNoteString());
        return out;
    };
    EXPECT_EQ(strings(), (std::vector<int>{1, 2, 3})) << "each note open on the first string that sounds it";
    const notation::StaffRecord& shown = view->Layout().Staves[0];
    EXPECT_EQ(shown.tabShown, 1);
    EXPECT_EQ(shown.tabLines, 6);
    ASSERT_GT(shown.tabTop, staff.top);
    // The six lines of the tablature staff (the fret numbers on them follow the generated strings:
    // the next test shows them move).
    const int step = 9 * space / 8;
    const int tabTop = shown.tabTop - view->ScrollOrigin().y;
    EXPECT_GT(PaintIn(view, tabTop, tabTop + 6 * step), before + 6 * 100);

    // A note the pen adds later gets its string with the next change of the track.
    CEvent note(CEvent::NOTE);
    note.SetKey(62);
    note.SetDuration(480);
    note.SetTick(2880);
    stream->InsertEvent(stream->GetEventCount(), note);
    doc_->UpdateAllViews(nullptr, 15, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(kStaffFramePiano)));
    EXPECT_EQ(strings(), (std::vector<int>{1, 2, 3, 2})) << "D4 at the third fret of string 2";
}

// Generate Tablature from the staff menu on a view of a guitar and a bass: the dialog offers
// both shown tracks, the guitar first; choosing the string by MIDI channel from channel 1 moves
// the guitar's selected notes to string 1 (the bass's stay without strings), the settings go
// into the guitar's layout, the painted fret numbers move, and Ctrl+Z and Ctrl+Y take the whole
// edit back and bring it again.
TEST_F(StaffFrameTest, GenerateTablatureRewritesTheChosenTracksSelectedNotesAsOneUndoStep) {
    AddTrack(kStaffFramePiano, u"Guitar", {{0, 960, 64}, {0, 960, 66}, {1920, 960, 59}});
    AddTrack(kStaffFrameBass, u"", {{0, 3840, 43}});
    CTrack* guitar = doc_->GetTrackById(kStaffFramePiano);
    CTabLayout* tab = GuitarLayout(guitar);
    GuitarLayout(doc_->GetTrackById(kStaffFrameBass));
    // Strings from a first pass; the tablature staff switched on (as the staff layout does).
    GenerateTrackTablature(doc_->GetSeq(), guitar, 0);
    tab->SetShowTab(TRUE);
    CStream* stream = guitar->GetStreamAt(0);
    const auto strings = [](CStream* s) {
        std::vector<int> out;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i) out.push_back(s->ReadEvent(i)->GetNoteString());
        return out;
    };
    // The chord swapped to the shorter stretch: F#4 at fret 2 of string 1, E4 at fret 5 of string 2.
    ASSERT_EQ(strings(stream), (std::vector<int>{2, 1, 2}));
    Select({kStaffFramePiano, kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    bool clicked = false;
    ASSERT_EQ(view->Layout().Staves[0].tabShown, 1);
    const int step = 9 * view->Layout().Fonts->StaffSpace / 8;
    const int tabTop = view->Layout().Staves[0].tabTop - view->ScrollOrigin().y;
    const auto rowPaint = [&](int string) {
        const int baseline = tabTop + (string - 1) * step + step / 2;
        // Right of the row's header, where the staff's tablature sign stands.
        const int notes = view->Layout().Measures[0].left + view->Layout().Measures[0].leftInset - view->ScrollOrigin().x;
        return PaintIn(view, baseline - step / 2 + 2, baseline, notes);
    };
    const int secondRow = rowPaint(2);
    const std::size_t history = doc_->GetUndoHistory()->GetCount();

    std::vector<std::u16string> offered;
    std::u16string method;
    clicked = false;
    vexil_test::whenModal({[&clicked] {
                               QMenu* m = vexil_test::popupWithItems(kStaffMenuItems);
                               if (!m) return false;
                               m->setActiveAction(m->actions()[0]);
                               QTest::keyClick(m, Qt::Key_Return);
                               clicked = true;
                               return true;
                           },
                           [&] {
                               HWND d = dialog_input::FindEditDialog(CGenerateTabDlg::kSpan);
                               if (!d) return false;
                               const HWND list = ::GetDlgItem(d, CGenerateTabDlg::kTrackList);
                               for (LRESULT i = 0; i < ::SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
                                   WCHAR text[64] = {};
                                   ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                                   offered.emplace_back(text);
                               }
                               EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d, CGenerateTabDlg::kChannel)))
                                   << "the whole neck takes no channel";
                               const HWND combo = ::GetDlgItem(d, CGenerateTabDlg::kMethod);
                               ::SetFocus(combo);
                               QWidget* shown = platform::ui::qt::widgetOf(combo);
                               auto* box = qobject_cast<QComboBox*>(shown);
                               if (!box) box = shown->findChild<QComboBox*>();
                               if (!box) return false;
                               QTest::keyClick(box, Qt::Key_Down);
                               method = dialog_input::ShownText(d, CGenerateTabDlg::kMethod);
                               EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d, CGenerateTabDlg::kChannel)));
                               EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d, CGenerateTabDlg::kSpan)));
                               dialog_input::TypeIntoEditDialog(d, CGenerateTabDlg::kChannel, QStringLiteral("1"));
                               dialog_input::ClickEditDialogButton(d, IDOK);
                               return true;
                           }});
    RECT client{};
    view->GetClientRect(&client);
    QTest::mouseClick(platform::ui::qt::widgetOf(view->GetSafeHwnd()), Qt::RightButton, {},
                      QPoint(client.right - 20, client.bottom - 12));
    Pump();
    ASSERT_TRUE(clicked);
    const std::string number = std::to_string(doc_->GetSeq()->GetTrackIndex(kStaffFrameBass) + 1);
    EXPECT_EQ(offered, (std::vector<std::u16string>{u"Guitar", u"Track " + std::u16string(number.begin(), number.end())}))
        << "a track without a name by its number";
    EXPECT_EQ(method, u"String by MIDI channel");
    EXPECT_EQ(strings(stream), (std::vector<int>{1, 1, 1})) << "channel 1 is string 1";
    EXPECT_EQ(strings(doc_->GetTrackById(kStaffFrameBass)->GetStreamAt(0)), std::vector<int>{0});
    EXPECT_EQ(tab->m_method, CTabLayout::kByChannel);
    EXPECT_EQ(tab->m_firstChannel, 0);
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), history + 1);
    EXPECT_LT(rowPaint(2), secondRow) << "no fret number left on string 2";

    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(strings(guitar->GetStreamAt(0)), (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(rowPaint(2), secondRow);
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(strings(guitar->GetStreamAt(0)), (std::vector<int>{1, 1, 1}));
    EXPECT_LT(rowPaint(2), secondRow);
}

// The hit test on a tablature staff: a fret number on its string's band (within half a
// character of its head), passed over on another string; an empty string place takes the
// string's last number before it, else the open string.
TEST_F(StaffFrameTest, TheTablatureHitTestFindsFretNumbersAndStringPlaces) {
    CStaffView* view = nullptr;
    CTrack* guitar = nullptr;
    CTabLayout* tab = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenGuitarTablature({{0, 960, 64}, {960, 960, 59}, {1920, 960, 55}}, &view, &guitar, &tab));
    // A frame tall enough for the whole tablature staff whatever height the time ruler takes
    // from the program's display font.
    ::MoveWindow(view->GetParentFrame()->GetSafeHwnd(), 0, 0, 600, 400, TRUE);
    Pump();
    const notation::StaffRecord& staff = view->Layout().Staves[0];
    ASSERT_EQ(staff.tabShown, 1);
    const int step = MulDiv(view->Layout().Fonts->StaffSpace, 9, 8);
    const auto lineY = [&](int string) { return staff.tabTop + (string - 1) * step - view->ScrollOrigin().y; };
    RECT client{};
    view->GetClientRect(&client);
    ASSERT_GT(client.bottom, lineY(6) + step) << "the whole tablature staff in view";
    // Where B3's number on string 2 is found.
    int from = -1, to = -1;
    notation::StaffHit hit;
    for (int x = 0; x < client.right; ++x)
        if (view->HitTest(x, lineY(2), &hit, true, false, false) == notation::kHitTabNumber) {
            if (hit.Event.GetKey() != 59) continue;
            if (from < 0) from = x;
            to = x;
        }
    ASSERT_GE(from, 0) << "B3's number was found on string 2";
    EXPECT_GT(to - from, view->Layout().Fonts->HeadWidth) << "the number reaches past its head on both sides";
    const int x = (from + to) / 2;
    struct Case {
        int y;
        int code;
        int string;
        int key;
    };
    const Case cases[] = {
        {lineY(2), notation::kHitTabNumber, 2, 59},
        {lineY(2) + step / 2 - 1, notation::kHitTabNumber, 2, 59},
        {lineY(1), notation::kHitTabPlace, 1, 64},                          // E4 before it on string 1
        {lineY(4), notation::kHitTabPlace, 4, tab->GetOpenPitch(4)},         // nothing before it: open
        {lineY(6) + step / 2 - 1, notation::kHitTabPlace, 6, tab->GetOpenPitch(6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(view->HitTest(x, c.y, &hit, true, false, false), c.code);
        EXPECT_TRUE(hit.TabRow);
        EXPECT_EQ(hit.Head.tabCell & 0x0F, c.string);
        EXPECT_EQ(hit.Event.GetKey(), c.key);
        EXPECT_EQ(hit.Y, lineY(c.string));
    }
    // Looking for places only, the number's own place on its string.
    EXPECT_EQ(view->HitTest(x, lineY(2), &hit, false, false, false), notation::kHitTabPlace);
    EXPECT_EQ(hit.Event.GetKey(), 59);
    // Above the tablature staff the notes' staff answers as before.
    EXPECT_NE(view->HitTest(x, lineY(1) - step, &hit, true, false, false), notation::kHitTabPlace);
    EXPECT_FALSE(hit.TabRow);
}

// A right click on a tablature number opens the fret menu (frets 0 to 21); choosing fret 3
// re-pitches B3 on string 2 to D4 there as one undo step, its painted number changes, and
// Ctrl+Z and Ctrl+Y take it back and bring it again.
TEST_F(StaffFrameTest, TheFretMenuOnATablatureNumberMovesTheNoteToTheChosenFret) {
    CStaffView* view = nullptr;
    CTrack* guitar = nullptr;
    CTabLayout* tab = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenGuitarTablature({{0, 960, 64}, {960, 960, 59}, {1920, 960, 55}}, &view, &guitar, &tab));
    const notation::StaffRecord& staff = view->Layout().Staves[0];
    ASSERT_EQ(staff.tabShown, 1);
    const int step = MulDiv(view->Layout().Fonts->StaffSpace, 9, 8);
    const int y = staff.tabTop + step - view->ScrollOrigin().y;
    RECT client{};
    view->GetClientRect(&client);
    int x = -1;
    notation::StaffHit hit;
    for (int at = 0; at < client.right && x < 0; ++at)
        if (view->HitTest(at, y, &hit, true, false, false) == notation::kHitTabNumber && hit.Event.GetKey() == 59)
            x = hit.X;
    ASSERT_GE(x, 0);
    CStream* stream = guitar->GetStreamAt(0);
    const auto note = [&] { return std::pair<int, int>(stream->ReadEvent(1)->GetKey(), stream->ReadEvent(1)->GetNoteString()); };
    ASSERT_EQ(note(), std::make_pair(59, 2));
    // The number's pixels.
    const auto number = [&] {
        view->Invalidate(FALSE);
        view->UpdateWindow();
        HDC dc = ::GetDC(view->GetSafeHwnd());
        std::vector<COLORREF> out;
        for (int py = y - step / 2; py < y + step / 2; ++py)
            for (int px = x - step; px < x + step; ++px) out.push_back(::GetPixel(dc, px, py) & 0xFFFFFF);
        ::ReleaseDC(view->GetSafeHwnd(), dc);
        return out;
    };
    const std::vector<COLORREF> open = number();
    ASSERT_GT(std::count_if(open.begin(), open.end(), [](COLORREF c) { return c != 0xFFFFFF; }), 0);
    const std::size_t history = doc_->GetUndoHistory()->GetCount();

    bool chosen = false;
    vexil_test::whenModal({[&chosen] {
        // 22 frets in four columns (the popup shows each column's start as a break).
        QMenu* m = vexil_test::popupWithItems(22 + 3);
        if (!m) return false;
        EXPECT_TRUE(m->actions()[6]->isSeparator()) << "a column of six frets";
        m->setActiveAction(m->actions()[3]);
        QTest::keyClick(m, Qt::Key_Return);
        chosen = true;
        return true;
    }});
    QTest::mouseClick(platform::ui::qt::widgetOf(view->GetSafeHwnd()), Qt::RightButton, {}, QPoint(x, y));
    Pump();
    ASSERT_TRUE(chosen) << "the fret menu opened";
    EXPECT_EQ(note(), std::make_pair(62, 2)) << "D4 at fret 3 of string 2";
    EXPECT_EQ(stream->GetEventCount(), 3);
    EXPECT_FALSE(view->HasTabEntry()) << "the entry was used";
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), history + 1);
    const std::vector<COLORREF> third = number();
    EXPECT_NE(third, open) << "the number painted anew";

    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(note(), std::make_pair(59, 2));
    EXPECT_EQ(number(), open);
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(note(), std::make_pair(62, 2));
    EXPECT_EQ(number(), third);

    // A fret without a pending entry changes nothing.
    EXPECT_EQ(view->OnTabFret(5), 1);
    EXPECT_EQ(note(), std::make_pair(62, 2));

    // A fret that would sound above the MIDI range is refused: the note, the history and the
    // pending entry stay.
    tab->SetOpenPitch(2, 120);
    chosen = false;
    vexil_test::whenModal({[&chosen] {
        QMenu* m = vexil_test::popupWithItems(22 + 3);
        if (!m) return false;
        m->setActiveAction(m->actions()[21 + 3]);  // fret 21
        QTest::keyClick(m, Qt::Key_Return);
        chosen = true;
        return true;
    }});
    QTest::mouseClick(platform::ui::qt::widgetOf(view->GetSafeHwnd()), Qt::RightButton, {}, QPoint(x, y));
    Pump();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(note(), std::make_pair(62, 2));
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), history + 1);
    EXPECT_TRUE(view->HasTabEntry());
    EXPECT_EQ(view->LastHit().Head.eventIndex, 1);
}

// The fret menu's columns: (highest fret + 4) / 4 frets each, every column's first item
// starting a new one; frets beyond the commands' 24 are cut.
TEST_F(StaffFrameTest, TheFretMenuHasOneItemPerFretInFourColumns) {
    struct Case {
        std::int32_t highest;
        std::int32_t items;
        std::vector<int> breaks;
    };
    const Case cases[] = {{12, 13, {4, 8, 12}}, {21, 22, {6, 12, 18}}, {0, 1, {}}, {30, 25, {7, 14, 21}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.highest);
        CTabMenu menu;
        ASSERT_TRUE(menu.Create(c.highest));
        ASSERT_EQ(menu.ItemCount(), c.items);
        ASSERT_EQ(menu.GetMenuItemCount(), c.items);
        std::vector<int> breaks;
        for (int i = 0; i < c.items; ++i) {
            EXPECT_EQ(menu.FretAt(i), i);
            EXPECT_EQ(::GetMenuItemID(menu.GetSafeHmenu(), i), CTabMenu::kFirstFretCommand + static_cast<UINT>(i));
            if (::GetMenuState(menu.GetSafeHmenu(), static_cast<UINT>(i), MF_BYPOSITION) & MF_MENUBREAK) breaks.push_back(i);
        }
        EXPECT_EQ(breaks, c.breaks);
        EXPECT_EQ(menu.FretAt(c.items), -1);
    }
}

// The staff menu's steps move the now time by the pen's note length: forward to the next
// multiple, back to the last one (from a multiple, one length back), never below 0.
TEST_F(StaffFrameTest, TheStaffMenusStepsMoveTheNowTimeByThePensNoteLength) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    ASSERT_EQ(view->Entry().length, 960);
    CSeq* seq = doc_->GetSeq();
    const auto now = [&] { return static_cast<std::int32_t>(seq->GetNowTicks() >> 16); };
    struct Step {
        std::int32_t from;
        int item;  // 3 back, 4 forward
        std::int32_t to;
    };
    const Step steps[] = {{0, 4, 960}, {1000, 4, 1920}, {1000, 3, 960}, {960, 3, 0}, {0, 3, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.from);
        doc_->SetNowTime(CXTime(seq->GetTimeServer(), std::int64_t{s.from} << 16));
        bool clicked = false;
        ClickStaffMenuItem(view, s.item, &clicked);
        Pump();
        ASSERT_TRUE(clicked);
        EXPECT_EQ(now(), s.to);
    }
}

// The fretboard pane's menu exports the pane's track as tablature text into the file chosen in
// the save dialog; a track none of whose notes has a position leaves no file and says so.
TEST_F(StaffFrameTest, TheFretboardsMenuExportsTheTracksTablatureAsText) {
    AddTrack(kStaffFramePiano, u"Guitar", {{0, 960, 64}, {960, 960, 59}});
    CTrack* guitar = doc_->GetTrackById(kStaffFramePiano);
    GuitarLayout(guitar);
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    CFretControlBar* pane = frame->GetFretPane();
    ASSERT_NE(pane, nullptr);
    ::SendMessageW(view->GetParentFrame()->GetSafeHwnd(), WM_COMMAND, CFretControlBar::kShowHideCommand, 0);
    Pump();
    ASSERT_TRUE(pane->IsShown());
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("vexil-tab-text-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path chosen = folder / "guitar.txt";
    const auto exportBy = [&](bool* menuShown) {
        *menuShown = false;
        vexil_test::whenModal({[menuShown] {
                                   QMenu* m = vexil_test::popupWithItems(7);
                                   if (!m) return false;
                                   m->setActiveAction(m->actions()[4]);
                                   QTest::keyClick(m, Qt::Key_Return);
                                   *menuShown = true;
                                   return true;
                               },
                               vexil_test::acceptFileDialog(QString::fromStdString(chosen.string()))});
        RECT client{};
        pane->GetClientRect(&client);
        QTest::mouseClick(platform::ui::qt::widgetOf(pane->GetSafeHwnd()), Qt::RightButton, {},
                          QPoint(client.right / 2, client.bottom / 2));
        Pump();
    };
    bool shown = false;
    exportBy(&shown);
    ASSERT_TRUE(shown) << "the pane's menu opened";
    std::ifstream in(chosen, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "E -0---|\r\nB ---0-|\r\nG -----|\r\nD -----|\r\nA -----|\r\nE -----|\r\n\r\n")
        << "the strings generated first: E4 open on string 1, B3 open on string 2";
    EXPECT_TRUE(messages_.texts.empty());

    // Nothing playable: no file, and the message.
    in.close();
    std::filesystem::remove(chosen);
    CStream* stream = guitar->GetStreamAt(0);
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        CEvent low;
        stream->GetEventAbs(&low, i);
        low.SetKey(20);
        low.SetNoteString(0);
        stream->ReplaceEvent(i, low);
    }
    exportBy(&shown);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(std::filesystem::exists(chosen));
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts.front(), std::u16string(LoadResString(17067)));
    std::filesystem::remove_all(folder);
}

// The staff menu's track steps show the neighbouring tracks of the project; from the last track
// Next shows the first, from the first Previous shows the last.
TEST_F(StaffFrameTest, TheStaffMenusTrackStepsShowTheNeighbouringTracks) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    const std::int32_t count = doc_->GetTrackCount(FALSE);
    ASSERT_GE(count, 2);
    std::int32_t piano = -1;
    for (std::int32_t p = 0; p < count; ++p)
        if (doc_->GetTrackIdAt(p, FALSE) == kStaffFramePiano) piano = p;
    ASSERT_EQ(doc_->GetTrackIdAt(piano + 1, FALSE), kStaffFrameBass);
    bool clicked = false;
    ClickStaffMenuItem(view, 7, &clicked);  // Next Tracks
    Pump();
    ASSERT_TRUE(clicked);
    EXPECT_EQ(ShownIds(view), std::vector<std::int32_t>{kStaffFrameBass});
    EXPECT_NE(Caption(view->GetParentFrame()).Find(u"Bass"), -1) << "the title follows";
    // The bass is the project's last track: the first one is shown.
    ASSERT_EQ(piano + 1, count - 1);
    ClickStaffMenuItem(view, 7, &clicked);
    Pump();
    EXPECT_EQ(ShownIds(view), std::vector<std::int32_t>{doc_->GetTrackIdAt(0, FALSE)});
    ClickStaffMenuItem(view, 6, &clicked);  // Previous Tracks, from the first: the last
    Pump();
    EXPECT_EQ(ShownIds(view), std::vector<std::int32_t>{kStaffFrameBass});
    ClickStaffMenuItem(view, 6, &clicked);
    Pump();
    EXPECT_EQ(ShownIds(view), std::vector<std::int32_t>{kStaffFramePiano});
}

// The toolbar's track steps, clicked: the shown track one place on and back, past the ends to
// the other end; both buttons show their pictures right of the track choice.
TEST_F(StaffFrameTest, TheToolbarsTrackStepsShowTheNeighbouringTracks) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    // Wide enough for the whole bar.
    const HWND host = view->GetParentFrame()->GetSafeHwnd();
    ::MoveWindow(host, 0, 0, 900, 400, TRUE);
    Pump();
    CToolBar* bar = frame->GetMainBar();
    const int previous = bar->CommandToIndex(kCmdStaffPreviousTracks);
    const int next = bar->CommandToIndex(kCmdStaffNextTracks);
    ASSERT_EQ(previous, bar->CommandToIndex(kCmdStaffChooseTracks) + 1);
    ASSERT_EQ(next, previous + 1);
    const auto click = [&](int index) {
        RECT button{};
        bar->GetItemRect(index, &button);
        QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {},
                          QPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2));
        Pump();
    };
    // Each button's picture: dark pixels on the face.
    for (const int index : {previous, next}) {
        RECT button{};
        bar->GetItemRect(index, &button);
        bar->Invalidate(FALSE);
        bar->UpdateWindow();
        HDC dc = ::GetDC(bar->m_hWnd);
        int dark = 0;
        for (int y = button.top; y < button.bottom; ++y)
            for (int x = button.left; x < button.right; ++x)
                if ((::GetPixel(dc, x, y) & 0xFFFFFF) == 0) ++dark;
        ::ReleaseDC(bar->m_hWnd, dc);
        EXPECT_GT(dark, 20) << index;
    }
    const std::int32_t count = doc_->GetTrackCount(FALSE);
    ASSERT_EQ(doc_->GetTrackIdAt(count - 1, FALSE), kStaffFrameBass);
    ASSERT_EQ(ShownIds(view), std::vector<std::int32_t>{kStaffFramePiano});
    click(next);
    EXPECT_EQ(ShownIds(view), std::vector<std::int32_t>{kStaffFrameBass});
    click(next);
    EXPECT_EQ(ShownIds(view), std::vector<std::int32_t>{doc_->GetTrackIdAt(0, FALSE)}) << "past the last: the first";
    click(previous);
    EXPECT_EQ(ShownIds(view), std::vector<std::int32_t>{kStaffFrameBass}) << "before the first: the last";
    click(previous);
    EXPECT_EQ(ShownIds(view), std::vector<std::int32_t>{kStaffFramePiano});
}

TEST_F(StaffFrameTest, ScrollBarsShowTheMeasureAndTheStavesAndClicksScroll) {
    PianoAndBass();
    Select({kStaffFramePiano, kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    const HWND h = view->GetSafeHwnd();
    SCROLLINFO horizontal{sizeof(SCROLLINFO), SIF_RANGE | SIF_POS, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(h, SB_HORZ, &horizontal));
    EXPECT_EQ(horizontal.nMin, 1);
    EXPECT_EQ(horizontal.nMax, 128) << "a short song still offers 128 measures";
    EXPECT_EQ(horizontal.nPos, 1);
    SCROLLINFO vertical = horizontal;
    ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &vertical));
    EXPECT_EQ(vertical.nMax, view->Layout().TotalHeight / 8);
    EXPECT_EQ(vertical.nPos, 0);

    // Real clicks on the bars: the horizontal track right of the thumb, the down arrow.
    RECT window{}, client{};
    ::GetWindowRect(h, &window);
    ::GetClientRect(h, &client);
    POINT origin{0, 0};
    ::ClientToScreen(h, &origin);
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    const int left = origin.x - window.left, top = origin.y - window.top;
    QWidget* widget = platform::ui::qt::widgetOf(h);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(left + client.right - bar - 4, top + client.bottom + bar / 2));
    Pump();
    EXPECT_EQ(view->StartTime(), 3840) << "a page right is a measure";
    ASSERT_TRUE(GetScrollInfo(h, SB_HORZ, &horizontal));
    EXPECT_EQ(horizontal.nPos, 2);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(left + client.right + bar / 2, top + client.bottom - 3));
    Pump();
    EXPECT_EQ(view->ScrollPosition(), 1) << "a line down is 8 pixels";
    ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &vertical));
    EXPECT_EQ(vertical.nPos, 1);
    // The horizontal thumb dragged: back to the first measure, then past the bar's right end to
    // the last one while the button is held; the release leaves the row there.
    const int barY = top + client.bottom + bar / 2;
    const int thumbX = left + bar + (client.right - 2 * bar) * 1 / 128 + 3;  // inside the thumb at measure 2
    vexil_test::whenModal({[&] {
                               QTest::mouseMove(widget, QPoint(left + bar / 2, barY));
                               return true;
                           },
                           [&] {
                               EXPECT_EQ(view->StartTime(), 0) << "measure 1 while the thumb is held";
                               QTest::mouseMove(widget, QPoint(left + client.right + 60, barY));
                               return true;
                           },
                           [&] {
                               QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(left + client.right + 60, barY));
                               return true;
                           }});
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(thumbX, barY));
    Pump();
    EXPECT_EQ(view->StartTime(), 127 * 3840) << "the last measure of the bar";
    ASSERT_TRUE(GetScrollInfo(h, SB_HORZ, &horizontal));
    EXPECT_EQ(horizontal.nPos, 128);
    // Keys move the bars too: Ctrl+Home back to measure 1.
    ::SetFocus(h);
    vexil_test::typeKey(h, Qt::Key_Home, Qt::ControlModifier);
    Pump();
    ASSERT_TRUE(GetScrollInfo(h, SB_HORZ, &horizontal));
    EXPECT_EQ(horizontal.nPos, 1);
}

TEST_F(StaffFrameTest, TheEraserRemovesAClickedNoteAndCtrlZAndCtrlYUndoAndRedoIt) {
    PianoAndBass();
    Select({kStaffFramePiano, kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(dynamic_cast<CStaffToolDraw*>(view->Tool()), nullptr) << "a new view starts with the pen";

    // The eraser's button on the toolbar, clicked.
    CToolBar* bar = frame->GetMainBar();
    const int index = bar->CommandToIndex(kCmdStaffToolErase);
    ASSERT_GE(index, 0);
    RECT button{};
    bar->GetItemRect(index, &button);
    QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {},
                      QPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2));
    Pump();
    ASSERT_NE(dynamic_cast<CStaffToolErase*>(view->Tool()), nullptr);

    // The piano's second note (E5 at beat 2) under the pointer.
    RECT client{};
    view->GetClientRect(&client);
    notation::StaffHit hit;
    bool found = false;
    for (int y = 0; y < client.bottom && !found; ++y)
        for (int x = 0; x < client.right && !found; ++x)
            found = view->HitTest(x, y, &hit, true, false) == notation::kHitNote && hit.Event.GetKey() == 76;
    ASSERT_TRUE(found);
    CStream* stream = hit.Head.stream;
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->GetEventCount(), 3);
    const POINT at{hit.X - 2, hit.Y};
    HDC dc = ::GetDC(view->GetSafeHwnd());
    EXPECT_EQ(::GetPixel(dc, at.x, at.y) & 0xFFFFFF, GetColorFromTable(notation::kColorEventSelected) & 0xFFFFFF)
        << "the head is painted, selected with its track";
    ::ReleaseDC(view->GetSafeHwnd(), dc);

    // A click on an empty place removes nothing; a click on the head removes the note.
    QWidget* widget = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(at.x, at.y + 3 * view->Layout().Fonts->StaffSpace));
    Pump();
    EXPECT_EQ(stream->GetEventCount(), 3);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(at.x, at.y));
    Pump();
    EXPECT_EQ(stream->GetEventCount(), 2);
    const auto keyAt = [&] {
        notation::StaffHit again;
        return view->HitTest(hit.X, hit.Y, &again, true, false) == notation::kHitNote ? again.Event.GetKey() : 0;
    };
    EXPECT_EQ(keyAt(), 0) << "the row was laid out again without it";

    ASSERT_TRUE(doc_->GetUndoHistory()->CanUndo()) << "one undoable step";
    // Undo and redo by key, typed where the click left the focus: the staff view.
    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    Pump();
    EXPECT_EQ(stream->GetEventCount(), 3);
    EXPECT_EQ(keyAt(), 76) << "the note is back in the score";
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(stream->GetEventCount(), 2);
    EXPECT_EQ(keyAt(), 0);
}

TEST_F(StaffFrameTest, TheEraserDraggedOverNotesRemovesEachAsItsOwnStepAndHoveringRemovesNothing) {
    PianoAndBass();
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    view->SendMessage(WM_COMMAND, kCmdStaffToolErase, 0);
    ASSERT_NE(dynamic_cast<CStaffToolErase*>(view->Tool()), nullptr);
    RECT client{};
    view->GetClientRect(&client);
    // Where each of the piano's three notes is.
    std::map<int, POINT> at;
    CStream* stream = nullptr;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) {
            notation::StaffHit hit;
            if (view->HitTest(x, y, &hit, true, false) != notation::kHitNote) continue;
            at.emplace(hit.Event.GetKey(), POINT{hit.X, hit.Y});
            stream = hit.Head.stream;
        }
    ASSERT_EQ(at.size(), 3u);
    ASSERT_NE(stream, nullptr);
    QWidget* widget = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    const auto q = [](POINT p) { return QPoint(p.x, p.y); };

    // Hovering over the notes without the button removes nothing.
    for (const auto& [key, point] : at) QTest::mouseMove(widget, q(point));
    Pump();
    EXPECT_EQ(stream->GetEventCount(), 3);

    // A press on the second note and a drag over the third: two removals.
    QTest::mousePress(widget, Qt::LeftButton, {}, q(at[76]));
    Pump();
    QTest::mouseMove(widget, q(at[79]));
    Pump();
    QTest::mouseRelease(widget, Qt::LeftButton, {}, q(at[79]));
    Pump();
    EXPECT_EQ(stream->GetEventCount(), 1);
    // Each was its own step: one undo brings back one note.
    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(stream->GetEventCount(), 2);
}

// A client point of the view where the hit test (with the view's snap) finds an empty note place
// at the tick and key on the staff, the raw time under it at least `past` ticks after the tick.
struct StaffPlace {
    bool found = false;
    QPoint at;
    notation::StaffHit hit;
};
static StaffPlace FindPlace(CStaffView* view, std::int32_t staff, std::int32_t tick, std::int32_t key,
                            std::int32_t past) {
    RECT client{};
    view->GetClientRect(&client);
    StaffPlace place;
    for (int y = 0; y < client.bottom && !place.found; ++y)
        for (int x = 0; x < client.right && !place.found; ++x) {
            notation::StaffHit raw, snapped;
            if (view->HitTest(x, y, &raw, false, false, false) != notation::kHitNotePlace || raw.Staff != staff ||
                raw.Event.GetKey() != key || raw.Event.GetTick() < tick + past)
                continue;
            if (view->HitTest(x, y, &snapped, true, false, true) != notation::kHitNotePlace ||
                snapped.Event.GetTick() != tick)
                continue;
            place = StaffPlace{true, QPoint(x, y), snapped};
        }
    return place;
}

// The pen is the new view's tool and its button is checked; a click between two beats of the
// empty second measure places a note of the entry value (a quarter, velocity 100, channel 1) at
// the nearer beat and the pitch under the pointer, painted in the score, as one step that Ctrl+Z
// and Ctrl+Y typed into the view undo and redo. A release outside the window places nothing.
TEST_F(StaffFrameTest, TheDrawToolPlacesAClickedNoteAtTheSnappedBeatAndPitchAsOneUndoStep) {
    PianoAndBass();
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    ASSERT_NE(dynamic_cast<CStaffToolDraw*>(view->Tool()), nullptr);
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    CToolBar* bar = frame->GetMainBar();
    frame->GetMainBar()->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    Pump();
    const int drawIndex = bar->CommandToIndex(kCmdStaffToolDraw);
    ASSERT_GE(drawIndex, 0);
    EXPECT_TRUE(bar->Button(drawIndex).fsState & TBSTATE_CHECKED) << "the pen's button is checked";
    EXPECT_EQ(view->Entry().length, 960);
    EXPECT_EQ(view->SnapTicks(), 960) << "the snap follows the quarter";

    CStream* stream = doc_->GetTrackById(kStaffFramePiano)->GetStreamAt(0);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->GetEventCount(), 3);
    // D5 on beat 2 of measure 2, clicked a little after the beat.
    const StaffPlace place = FindPlace(view, 0, 3840 + 960, 74, 150);
    ASSERT_TRUE(place.found);
    QWidget* widget = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    QTest::mouseClick(widget, Qt::LeftButton, {}, place.at);
    Pump();
    ASSERT_EQ(stream->GetEventCount(), 4);
    CEvent note;
    stream->GetEventAbs(&note, 3);
    EXPECT_EQ(note.GetKind(), CEvent::NOTE);
    EXPECT_EQ(note.GetTick(), 3840 + 960);
    EXPECT_EQ(note.GetKey(), 74);
    EXPECT_EQ(note.GetDuration(stream->GetConverter(), false).GetTick(), 960);
    EXPECT_EQ(note.GetVelocity(), 100);
    EXPECT_EQ(note.GetChannel(), 0);

    // The row was laid out again with the note: its head is found and painted at the beat.
    const auto headAt = [&](notation::StaffHit* found) {
        RECT client{};
        view->GetClientRect(&client);
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x)
                if (view->HitTest(x, y, found, true, false) == notation::kHitNote && found->Event.GetKey() == 74)
                    return true;
        return false;
    };
    notation::StaffHit head;
    ASSERT_TRUE(headAt(&head));
    EXPECT_EQ(head.Measure, 2);
    EXPECT_NEAR(head.X, place.hit.X, view->Layout().Fonts->HeadWidth);
    InkIn(view, 0, 1);
    HDC dc = ::GetDC(view->GetSafeHwnd());
    EXPECT_EQ(::GetPixel(dc, head.X - 2, head.Y) & 0xFFFFFF, 0u) << "the new head is painted";
    ::ReleaseDC(view->GetSafeHwnd(), dc);

    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(stream->GetEventCount(), 3);
    EXPECT_FALSE(headAt(&head)) << "undone: the head is gone from the score";
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(stream->GetEventCount(), 4);
    EXPECT_TRUE(headAt(&head));

    // Pressed on a place and released left of the window: nothing is placed and the preview
    // is gone.
    QTest::mousePress(widget, Qt::LeftButton, {}, place.at);
    Pump();
    EXPECT_EQ(dynamic_cast<CStaffToolDraw*>(view->Tool())->ShownHit().Event.GetKey(), 74);
    QTest::mouseMove(widget, QPoint(-8, place.at.y()));
    Pump();
    EXPECT_EQ(dynamic_cast<CStaffToolDraw*>(view->Tool())->ShownHit().Event.GetKind(), 0);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(-8, place.at.y()));
    Pump();
    EXPECT_EQ(stream->GetEventCount(), 4);
    EXPECT_NE(::GetCapture(), view->GetSafeHwnd());
}

// With the piano and the bass shown, the pen's note goes to the track of the staff clicked.
TEST_F(StaffFrameTest, TheDrawToolPlacesANoteOnTheTrackOfTheStaffClicked) {
    PianoAndBass();
    Select({kStaffFramePiano, kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    ASSERT_EQ(view->Layout().StaffCount, 2);
    CStream* piano = doc_->GetTrackById(kStaffFramePiano)->GetStreamAt(0);
    CStream* bass = doc_->GetTrackById(kStaffFrameBass)->GetStreamAt(0);
    const StaffPlace place = FindPlace(view, 1, 3840, 48, 0);
    ASSERT_TRUE(place.found);
    QTest::mouseClick(platform::ui::qt::widgetOf(view->GetSafeHwnd()), Qt::LeftButton, {}, place.at);
    Pump();
    EXPECT_EQ(piano->GetEventCount(), 3);
    ASSERT_EQ(bass->GetEventCount(), 2);
    CEvent note;
    bass->GetEventAbs(&note, 1);
    EXPECT_EQ(note.GetKey(), 48);
    EXPECT_EQ(note.GetTick(), 3840);
}

// A note dragged with the pen: to another pitch at its time it is replaced keeping its length
// (one step, undone by Ctrl+Z); a press and release without moving changes nothing; Escape
// during a drag cancels it; Delete during a drag removes the pressed note; Ctrl+drag places a
// copy with the pressed note's length.
TEST_F(StaffFrameTest, TheDrawToolMovesCopiesCancelsAndDeletesAPressedNote) {
    RecordedOutputs outputs;
    vexil_test::TrackOutputRecorder& recorder = outputs.recorder;
    PianoAndBass();
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    CStream* stream = doc_->GetTrackById(kStaffFramePiano)->GetStreamAt(0);
    ASSERT_NE(stream, nullptr);
    QWidget* widget = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    const auto noteAt = [&](std::int32_t key, notation::StaffHit* found) {
        RECT client{};
        view->GetClientRect(&client);
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x)
                if (view->HitTest(x, y, found, true, false) == notation::kHitNote && found->Event.GetKey() == key)
                    return true;
        return false;
    };
    const auto keysAndLengths = [&] {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < stream->GetEventCount(); ++i) {
            CEvent e;
            stream->GetEventAbs(&e, i);
            out.emplace_back(e.GetKey(), static_cast<int>(e.GetDuration(stream->GetConverter(), false).GetTick()));
        }
        return out;
    };
    using KL = std::vector<std::pair<int, int>>;
    const KL original{{72, 960}, {76, 960}, {79, 1920}};
    ASSERT_EQ(keysAndLengths(), original);

    // E5 at beat 2 dragged up to A5 at the same beat.
    notation::StaffHit e5;
    ASSERT_TRUE(noteAt(76, &e5));
    const StaffPlace a5 = FindPlace(view, 0, 960, 81, 0);
    ASSERT_TRUE(a5.found);
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(e5.X, e5.Y));
    Pump();
    EXPECT_EQ(::GetCapture(), view->GetSafeHwnd()) << "the drag holds the mouse";
    QTest::mouseMove(widget, a5.at);
    Pump();
    EXPECT_EQ(dynamic_cast<CStaffToolDraw*>(view->Tool())->ShownHit().Event.GetKey(), 81)
        << "the preview follows the pointer";
    EXPECT_EQ(recorder.Sounding(), std::vector<int>{81}) << "the note under the pen is heard";
    {
        // The preview head is painted at the place in the playing colour.
        const COLORREF playing = GetColorFromTable(notation::kColorNotePlaying) & 0xFFFFFF;
        HDC dc = ::GetDC(view->GetSafeHwnd());
        int lit = 0;
        const int w = view->Layout().Fonts->HeadWidth;
        for (int dx = -w; dx <= w; ++dx)
            for (int dy = -3; dy <= 3; ++dy)
                if ((::GetPixel(dc, a5.hit.X + dx, a5.hit.Y + dy) & 0xFFFFFF) == playing) ++lit;
        ::ReleaseDC(view->GetSafeHwnd(), dc);
        EXPECT_GT(lit, 4);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, {}, a5.at);
    Pump();
    EXPECT_TRUE(recorder.Sounding().empty()) << "the release ends the heard note";
    EXPECT_EQ(keysAndLengths(), (KL{{72, 960}, {81, 960}, {79, 1920}})) << "replaced, its length kept";
    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(keysAndLengths(), original);

    // Pressed and released in place: nothing changes and no step is made.
    ASSERT_TRUE(noteAt(76, &e5));
    const bool couldRedo = doc_->GetUndoHistory()->CanRedo();
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(e5.X, e5.Y));
    Pump();
    EXPECT_EQ(keysAndLengths(), original);
    EXPECT_EQ(doc_->GetUndoHistory()->CanRedo(), couldRedo) << "no new step cleared the redo";

    // Escape during a drag: released, nothing edited.
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(e5.X, e5.Y));
    Pump();
    QTest::mouseMove(widget, a5.at);
    Pump();
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Escape, {});
    Pump();
    EXPECT_NE(::GetCapture(), view->GetSafeHwnd());
    QTest::mouseRelease(widget, Qt::LeftButton, {}, a5.at);
    Pump();
    EXPECT_EQ(keysAndLengths(), original);

    // Delete during a drag removes the pressed note, one step.
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(e5.X, e5.Y));
    Pump();
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Delete, {});
    Pump();
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(e5.X, e5.Y));
    Pump();
    EXPECT_EQ(keysAndLengths(), (KL{{72, 960}, {79, 1920}}));
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(keysAndLengths(), original);

    // Ctrl+press on the half note G5 and release on beat 1 of measure 2: a copy with its length.
    notation::StaffHit g5;
    ASSERT_TRUE(noteAt(79, &g5));
    const StaffPlace later = FindPlace(view, 0, 3840, 79, 0);
    ASSERT_TRUE(later.found);
    QTest::mousePress(widget, Qt::LeftButton, Qt::ControlModifier, QPoint(g5.X, g5.Y));
    Pump();
    QTest::mouseMove(widget, later.at);
    Pump();
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::ControlModifier, later.at);
    Pump();
    EXPECT_EQ(keysAndLengths(), (KL{{72, 960}, {76, 960}, {79, 1920}, {79, 1920}}));
    CEvent copy;
    stream->GetEventAbs(&copy, 3);
    EXPECT_EQ(copy.GetTick(), 3840);
}

// The pen on the second piece of a note tied over the bar line shows message 16620 and starts
// no drag.
TEST_F(StaffFrameTest, TheDrawToolRefusesATiedContinuationWithItsMessage) {
    AddTrack(kStaffFramePiano, u"Piano", {{2880, 1920, 72}});
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    RECT client{};
    view->GetClientRect(&client);
    notation::StaffHit hit;
    bool found = false;
    for (int y = 0; y < client.bottom && !found; ++y)
        for (int x = 0; x < client.right && !found; ++x)
            found = view->HitTest(x, y, &hit, true, false) == notation::kHitTiedNote;
    ASSERT_TRUE(found);
    EXPECT_EQ(hit.Measure, 2);
    messages_.texts.clear();
    QWidget* widget = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(hit.X, hit.Y));
    Pump();
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts.front(), std::u16string(LoadResString(16620)));
    EXPECT_NE(::GetCapture(), view->GetSafeHwnd());
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(hit.X, hit.Y));
    Pump();
    EXPECT_EQ(doc_->GetTrackById(kStaffFramePiano)->GetStreamAt(0)->GetEventCount(), 1);
}

// The pen on an empty place of the tablature staff: the press shows the open string's fret
// number there in the playing colour and sounds it; pushing the pointer up steps the fret
// (once per 150 ms at most, never below 0), and the release enters the note at that string,
// fret and time with the entry's length, velocity and channel as one undo step, its number
// painted; Ctrl+Z and Ctrl+Y take it back and bring it again. Escape during such a drag enters
// nothing.
TEST_F(StaffFrameTest, TheDrawToolEntersAFretNumberOnAnEmptyStringPlace) {
    RecordedOutputs outputs;
    vexil_test::TrackOutputRecorder& recorder = outputs.recorder;
    CStaffView* view = nullptr;
    CTrack* guitar = nullptr;
    CTabLayout* tab = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenGuitarTablature({{0, 960, 64}, {960, 960, 59}, {1920, 960, 55}}, &view, &guitar, &tab));
    auto* pen = dynamic_cast<CStaffToolDraw*>(view->Tool());
    ASSERT_NE(pen, nullptr);
    const notation::StaffRecord& staff = view->Layout().Staves[0];
    ASSERT_EQ(staff.tabShown, 1);
    const int step = MulDiv(view->Layout().Fonts->StaffSpace, 9, 8);
    const int w = view->Layout().Fonts->HeadWidth;
    const int line = staff.tabTop + 3 * step - view->ScrollOrigin().y;  // string 4
    const int open = tab->GetOpenPitch(4);
    RECT client{};
    view->GetClientRect(&client);
    // String 4's place at beat 4 of the first measure, found with the view's snap.
    notation::StaffHit place;
    int x = -1;
    for (int at = 0; at < client.right && x < 0; ++at)
        if (view->HitTest(at, line, &place, true, false, true) == notation::kHitTabPlace &&
            place.Event.GetTick() == 2880)
            x = at;
    ASSERT_GE(x, 0);
    ASSERT_EQ(place.Event.GetKey(), open) << "an empty string answers its open pitch";
    CStream* stream = guitar->GetStreamAt(0);
    ASSERT_EQ(stream->GetEventCount(), 3);
    const auto area = [&](COLORREF* only) {
        HDC dc = ::GetDC(view->GetSafeHwnd());
        std::vector<COLORREF> out;
        int count = 0;
        for (int py = line - step; py < line + step; ++py)
            for (int px = place.X - w; px < place.X + 2 * step; ++px) {
                const COLORREF c = ::GetPixel(dc, px, py) & 0xFFFFFF;
                out.push_back(c);
                if (only && c == *only) ++count;
            }
        ::ReleaseDC(view->GetSafeHwnd(), dc);
        if (only) out.assign(1, static_cast<COLORREF>(count));
        return out;
    };
    const auto painted = [&] {
        view->Invalidate(FALSE);
        view->UpdateWindow();
        return area(nullptr);
    };
    const std::vector<COLORREF> empty = painted();
    COLORREF playing = GetColorFromTable(notation::kColorNotePlaying) & 0xFFFFFF;
    ASSERT_EQ(area(&playing)[0], 0u);
    const std::size_t history = doc_->GetUndoHistory()->GetCount();
    QWidget* widget = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    const auto fret = [&] { return (pen->ShownHit().Head.tabCell >> 4) & 0x1F; };

    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(x, line));
    Pump();
    ASSERT_EQ(::GetCapture(), view->GetSafeHwnd());
    EXPECT_TRUE(pen->ShownHit().Shown);
    EXPECT_EQ(fret(), 0);
    EXPECT_EQ(recorder.Sounding(), std::vector<int>{open}) << "the open string is heard";
    EXPECT_GT(area(&playing)[0], 0u) << "its number shows in the playing colour";
    // The first move sets the reference; down from fret 0 stays at 0.
    QTest::mouseMove(widget, QPoint(x, line - 1));
    Pump();
    QTest::qWait(160);
    QTest::mouseMove(widget, QPoint(x, line + 1));
    Pump();
    EXPECT_EQ(fret(), 0);
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(160);
        QTest::mouseMove(widget, QPoint(x, line - 2));
        Pump();
    }
    EXPECT_EQ(fret(), 3);
    // At once again: too soon for another step.
    QTest::mouseMove(widget, QPoint(x, line - 2));
    Pump();
    EXPECT_EQ(fret(), 3);
    QTest::qWait(160);
    QTest::mouseMove(widget, QPoint(x, line + 2));
    Pump();
    EXPECT_EQ(fret(), 2);
    EXPECT_EQ(pen->ShownHit().Event.GetKey(), open + 2);
    EXPECT_EQ(recorder.Sounding(), std::vector<int>{open + 2}) << "each fret is heard in turn";
    // The pointer is held near the string: a release far below still enters the shown fret.
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(x, line + 5 * step));
    Pump();
    EXPECT_NE(::GetCapture(), view->GetSafeHwnd());
    EXPECT_TRUE(recorder.Sounding().empty());
    ASSERT_EQ(stream->GetEventCount(), 4);
    CEvent note;
    stream->GetEventAbs(&note, 3);
    EXPECT_EQ(note.GetKind(), CEvent::NOTE);
    EXPECT_EQ(note.GetTick(), 2880);
    EXPECT_EQ(note.GetKey(), open + 2);
    EXPECT_EQ(note.GetNoteString(), 4);
    EXPECT_EQ(note.GetDuration(stream->GetConverter(), false).GetTick(), 960);
    EXPECT_EQ(note.GetVelocity(), 100);
    EXPECT_EQ(note.GetChannel(), 0);
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), history + 1);
    const std::vector<COLORREF> entered = painted();
    EXPECT_NE(entered, empty) << "the new number is painted on string 4";
    {
        notation::StaffHit number;
        EXPECT_EQ(view->HitTest(x, line, &number, true, false, true), notation::kHitTabNumber);
        EXPECT_EQ(number.Event.GetKey(), open + 2);
        EXPECT_EQ((number.Head.tabCell >> 4) & 0x1F, 2);
    }

    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(stream->GetEventCount(), 3);
    EXPECT_EQ(painted(), empty);
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    ASSERT_EQ(stream->GetEventCount(), 4);
    EXPECT_EQ(painted(), entered);

    // Escape during the drag enters nothing.
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(x, line));
    Pump();
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Escape, {});
    Pump();
    EXPECT_NE(::GetCapture(), view->GetSafeHwnd());
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(x, line));
    Pump();
    EXPECT_EQ(stream->GetEventCount(), 3);
    EXPECT_TRUE(recorder.Sounding().empty());
    EXPECT_EQ(painted(), empty);
}

// Clicks on the fretboard with the staff view's pen enter notes at the now time: an empty
// string gets a new note at the clicked fret (velocity 100, the entry length, its tablature
// string), heard while the button is down and marked on the neck; a click on the same string at
// another fret moves that note instead of adding one; the open-string zone enters the open
// pitch. With the eraser a click on a shown note deletes it. Each click is one undo step, and
// Ctrl+Z and Ctrl+Y bring the neck back with the notes. The scrub only sounds a shown note.
TEST_F(StaffFrameTest, TheFretboardsPenEntersAndMovesNotesAndItsEraserDeletesThem) {
    RecordedOutputs outputs;
    vexil_test::TrackOutputRecorder& recorder = outputs.recorder;
    CStaffView* view = nullptr;
    CTrack* guitar = nullptr;
    CTabLayout* tab = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenGuitarTablature({{1920, 960, 59}}, &view, &guitar, &tab));
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    CFretControlBar* pane = frame->GetFretPane();
    ASSERT_NE(pane, nullptr);
    ::SendMessageW(view->GetParentFrame()->GetSafeHwnd(), WM_COMMAND, CFretControlBar::kShowHideCommand, 0);
    Pump();
    ASSERT_TRUE(pane->IsShown());
    ASSERT_EQ(pane->ToolMode(), 2) << "the pen";
    const int n = pane->StringCount();
    ASSERT_EQ(n, 6);
    CStream* stream = guitar->GetStreamAt(0);
    const auto notes = [&] {
        std::vector<std::tuple<int, int, int>> out;  // tick, key, tablature string
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            const CEvent* e = stream->ReadEvent(i);
            out.emplace_back(e->GetTick(), e->GetKey(), e->GetNoteString());
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto shown = [&] {
        std::vector<int> frets;
        for (int s = 0; s < n; ++s) frets.push_back(pane->GetShownFret(s));
        return frets;
    };
    const auto marker = [&](int string, int fret) {
        const POINT c = pane->MarkerCentre(string, fret);
        HDC dc = ::GetDC(pane->GetSafeHwnd());
        std::vector<COLORREF> out;
        for (int y = c.y - 5; y <= c.y + 5; ++y)
            for (int x = c.x - 6; x <= c.x + 6; ++x) out.push_back(::GetPixel(dc, x, y) & 0xFFFFFF);
        ::ReleaseDC(pane->GetSafeHwnd(), dc);
        return out;
    };
    QWidget* widget = platform::ui::qt::widgetOf(pane->GetSafeHwnd());
    const auto press = [&](POINT at) {
        QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(at.x, at.y));
        Pump();
    };
    const auto release = [&](POINT at) {
        QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(at.x, at.y));
        Pump();
    };
    const int top = n - 1;  // the highest string, tablature string 1
    const int e4 = pane->Tuning(top);
    const std::vector<COLORREF> bare = marker(top, 2);
    const std::vector<COLORREF> bareFifth = marker(top, 4);
    const std::size_t history = doc_->GetUndoHistory()->GetCount();
    const int length = view->Entry().length;

    // The third fret of the highest string: G above its open E.
    press(pane->MarkerCentre(top, 2));
    EXPECT_EQ(recorder.Sounding(), std::vector<int>{e4 + 3}) << "heard while held";
    release(pane->MarkerCentre(top, 2));
    EXPECT_TRUE(recorder.Sounding().empty());
    ASSERT_EQ(notes(), (std::vector<std::tuple<int, int, int>>{{0, e4 + 3, 1}, {1920, 59, 2}}));
    {
        const CEvent* entered = stream->ReadEvent(0);
        EXPECT_EQ(entered->GetVelocity(), 100);
        EXPECT_EQ(entered->GetDuration(stream->GetConverter(), false).GetTick(), length);
    }
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), history + 1);
    std::vector<int> expected(n, CFretControlBar::kNoFret);
    expected[top] = 2;
    EXPECT_EQ(shown(), expected);
    const std::vector<COLORREF> atThird = marker(top, 2);
    EXPECT_NE(atThird, bare) << "the marker on the neck";

    // The same string at the fifth fret: the note moves there.
    press(pane->MarkerCentre(top, 4));
    release(pane->MarkerCentre(top, 4));
    EXPECT_EQ(notes(), (std::vector<std::tuple<int, int, int>>{{0, e4 + 5, 1}, {1920, 59, 2}}));
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), history + 2);
    expected[top] = 4;
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(marker(top, 2), bare) << "the old marker erased";

    // The lowest string's open-string zone: its open pitch, a chord with the A.
    press(pane->MarkerCentre(0, CFretControlBar::kOpenString));
    release(pane->MarkerCentre(0, CFretControlBar::kOpenString));
    const int e2 = pane->Tuning(0);
    EXPECT_EQ(notes(), (std::vector<std::tuple<int, int, int>>{{0, e2, 6}, {0, e4 + 5, 1}, {1920, 59, 2}}));
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), history + 3);
    expected[0] = CFretControlBar::kOpenString;
    EXPECT_EQ(shown(), expected);

    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(notes(), (std::vector<std::tuple<int, int, int>>{{0, e4 + 5, 1}, {1920, 59, 2}}));
    expected[0] = CFretControlBar::kNoFret;
    EXPECT_EQ(shown(), expected) << "the neck shows the chord at the now time again";
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(notes(), (std::vector<std::tuple<int, int, int>>{{0, e4 + 3, 1}, {1920, 59, 2}}));
    expected[top] = 2;
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(marker(top, 2), atThird);
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(notes(), (std::vector<std::tuple<int, int, int>>{{0, e2, 6}, {0, e4 + 5, 1}, {1920, 59, 2}}));
    expected[top] = 4;
    expected[0] = CFretControlBar::kOpenString;
    EXPECT_EQ(shown(), expected);

    // The eraser on the fifth fret's note.
    ::SendMessageW(view->GetParentFrame()->GetSafeHwnd(), WM_COMMAND, kCmdStaffToolErase, 0);
    Pump();
    ASSERT_EQ(pane->ToolMode(), 4);
    press(pane->MarkerCentre(top, 4));
    release(pane->MarkerCentre(top, 4));
    EXPECT_EQ(notes(), (std::vector<std::tuple<int, int, int>>{{0, e2, 6}, {1920, 59, 2}}));
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), history + 4);
    expected[top] = CFretControlBar::kNoFret;
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(marker(top, 4), bareFifth) << "its marker erased";
    // An empty cell erases nothing.
    press(pane->MarkerCentre(2, 7));
    release(pane->MarkerCentre(2, 7));
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), history + 4);
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(notes(), (std::vector<std::tuple<int, int, int>>{{0, e2, 6}, {0, e4 + 5, 1}, {1920, 59, 2}}));
    expected[top] = 4;
    EXPECT_EQ(shown(), expected);

    // The scrub only sounds the string's note while the button is down.
    ::SendMessageW(view->GetParentFrame()->GetSafeHwnd(), WM_COMMAND, kCmdStaffToolScrub, 0);
    Pump();
    ASSERT_EQ(pane->ToolMode(), 1);
    const std::size_t edits = doc_->GetUndoHistory()->GetCount();
    press(pane->MarkerCentre(top, 4));
    EXPECT_EQ(recorder.Sounding(), std::vector<int>{e4 + 5});
    release(pane->MarkerCentre(top, 4));
    EXPECT_TRUE(recorder.Sounding().empty());
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), edits);
    EXPECT_EQ(shown(), expected);
}

// The arrow on the fretboard: a click selects what a string shows there, Shift+click adds the
// next string; a drag of the selection two frets along moves both notes two semitones up, and
// every note the pane shows (the unselected A unchanged) is applied again as its own undo step;
// Delete removes a selected note. Over a shown note the pen gives way to
// the arrow, and comes back off it.
TEST_F(StaffFrameTest, TheFretboardsArrowSelectsDragsAndDeletesNotes) {
    CStaffView* view = nullptr;
    CTrack* guitar = nullptr;
    CTabLayout* tab = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenGuitarTablature({{0, 960, 67}, {0, 960, 62}, {0, 960, 45}, {1920, 960, 59}}, &view, &guitar, &tab));
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    CFretControlBar* pane = frame->GetFretPane();
    ASSERT_NE(pane, nullptr);
    const HWND host = view->GetParentFrame()->GetSafeHwnd();
    ::SendMessageW(host, WM_COMMAND, CFretControlBar::kShowHideCommand, 0);
    doc_->UpdateAllViews(nullptr, 14, reinterpret_cast<CObject*>(std::intptr_t{0}));
    Pump();
    const int n = pane->StringCount();
    // The chord's two strings and frets as the pane shows them.
    std::vector<std::pair<int, int>> chord;
    for (int s = n - 1; s >= 0; --s)
        if (pane->GetShownFret(s) != CFretControlBar::kNoFret) chord.emplace_back(s, pane->GetShownFret(s));
    ASSERT_EQ(chord.size(), 3u);
    ASSERT_EQ(pane->PitchAt(chord[0].first, chord[0].second), 67);
    ASSERT_EQ(pane->PitchAt(chord[1].first, chord[1].second), 62);
    ASSERT_EQ(pane->PitchAt(chord[2].first, chord[2].second), 45);
    CStream* stream = guitar->GetStreamAt(0);
    const auto keys = [&] {
        std::vector<int> out;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) out.push_back(stream->ReadEvent(i)->GetKey());
        std::sort(out.begin(), out.end());
        return out;
    };
    QWidget* widget = platform::ui::qt::widgetOf(pane->GetSafeHwnd());
    const auto at = [&](std::pair<int, int> cell, int frets = 0) {
        const POINT c = pane->MarkerCentre(cell.first, cell.second + frets);
        return QPoint(c.x, c.y);
    };
    const auto selected = [&] {
        std::vector<int> out;
        for (const auto& c : chord) out.push_back(pane->GetSelectedFret(c.first));
        return out;
    };
    constexpr int kNone = CFretControlBar::kNoFret;

    // The pen over a shown note becomes the arrow, and the pen again over an empty cell.
    ASSERT_EQ(pane->ToolMode(), 2);
    QTest::mouseMove(widget, at(chord[0]));
    Pump();
    EXPECT_EQ(pane->ToolMode(), 3);
    EXPECT_NE(dynamic_cast<CStaffToolSelect*>(view->Tool()), nullptr);
    QTest::mouseMove(widget, at(chord[0], 5));
    Pump();
    EXPECT_EQ(pane->ToolMode(), 2);

    ::SendMessageW(host, WM_COMMAND, kCmdStaffToolSelect, 0);
    Pump();
    ASSERT_EQ(pane->ToolMode(), 3);
    QTest::mouseClick(widget, Qt::LeftButton, {}, at(chord[0]));
    Pump();
    EXPECT_EQ(selected(), (std::vector<int>{chord[0].second, kNone, kNone}));
    QTest::mouseClick(widget, Qt::LeftButton, Qt::ShiftModifier, at(chord[1]));
    Pump();
    EXPECT_EQ(selected(), (std::vector<int>{chord[0].second, chord[1].second, kNone}));

    // Both two frets along: every note shown is applied again, each its own step, the A as
    // it was.
    const std::size_t history = doc_->GetUndoHistory()->GetCount();
    QTest::mousePress(widget, Qt::LeftButton, Qt::ShiftModifier, at(chord[0]));
    Pump();
    QTest::mouseMove(widget, at(chord[0], 1));
    Pump();
    QTest::mouseMove(widget, at(chord[0], 2));
    Pump();
    EXPECT_EQ(pane->GetShownFret(chord[1].first), chord[1].second + 2) << "the other selected note follows";
    EXPECT_EQ(pane->GetShownFret(chord[2].first), chord[2].second) << "the unselected one stays";
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at(chord[0], 2));
    Pump();
    EXPECT_EQ(keys(), (std::vector<int>{45, 59, 64, 69}));
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), history + 3);
    EXPECT_EQ(selected(), (std::vector<int>{kNone, kNone, kNone})) << "the selection cleared";
    ::SetFocus(view->GetSafeHwnd());
    const auto keysTimes = [&](Qt::Key key, int times) {
        for (int i = 0; i < times; ++i) {
            vexil_test::typeKey(view->GetSafeHwnd(), key, Qt::ControlModifier);
            Pump();
        }
    };
    keysTimes(Qt::Key_Z, 3);
    EXPECT_EQ(keys(), (std::vector<int>{45, 59, 62, 67}));
    EXPECT_EQ(pane->GetShownFret(chord[0].first), chord[0].second) << "the neck shows the chord again";
    keysTimes(Qt::Key_Y, 3);
    EXPECT_EQ(keys(), (std::vector<int>{45, 59, 64, 69}));
    keysTimes(Qt::Key_Z, 3);
    ASSERT_EQ(keys(), (std::vector<int>{45, 59, 62, 67}));

    // The G selected, Delete: it goes, one step.
    QTest::mouseClick(widget, Qt::LeftButton, {}, at(chord[0]));
    Pump();
    ASSERT_EQ(selected(), (std::vector<int>{chord[0].second, kNone, kNone}));
    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Delete, {});
    Pump();
    EXPECT_EQ(keys(), (std::vector<int>{45, 59, 62}));
    // The two undone moves gave way to the removal.
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), history + 1);
    EXPECT_EQ(pane->GetShownFret(chord[0].first), CFretControlBar::kNoFret);
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(keys(), (std::vector<int>{45, 59, 62, 67}));
}

// In tablature mode (the default) the pane shows, while the transport plays, each note of its
// track on its tablature string from the note's start to its end, whatever the staff view
// lights: a note is put on as the now time reaches it and taken off once the time passes its
// end; starting and stopping the transport clear the records.
TEST_F(StaffFrameTest, TheFretboardPlaysTheTablatureOnTheStringsFromEachNotesStartToItsEnd) {
    // Two notes on string 2 one after the other, a long one on string 1 from the second beat.
    AddTrack(kStaffFramePiano, u"Guitar", {{0, 480, 62}, {960, 960, 61}, {960, 2880, 67}});
    CTrack* guitar = doc_->GetTrackById(kStaffFramePiano);
    CTabLayout* tab = GuitarLayout(guitar);
    GenerateTrackTablature(doc_->GetSeq(), guitar, 0);
    CStream* stream = guitar->GetStreamAt(0);
    stream->GetEvent(0)->SetNoteString(2);
    stream->GetEvent(1)->SetNoteString(2);
    stream->GetEvent(2)->SetNoteString(1);
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    CFretControlBar* pane = frame->GetFretPane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->IsTabMode());
    ::SendMessageW(view->GetParentFrame()->GetSafeHwnd(), WM_COMMAND, CFretControlBar::kShowHideCommand, 0);
    Pump();
    const int n = pane->StringCount();
    const HWND p = pane->GetSafeHwnd();
    ::InvalidateRect(p, nullptr, TRUE);
    ::UpdateWindow(p);
    const auto pixel = [&](int tabString, int key) {
        const POINT c = pane->MarkerCentre(n - tabString, key - tab->GetOpenPitch(tabString) - 1);
        HDC dc = ::GetDC(p);
        const COLORREF colour = ::GetPixel(dc, c.x - 6, c.y) & 0xFFFFFF;
        ::ReleaseDC(p, dc);
        return colour;
    };
    const COLORREF bareD = pixel(2, 62), bareG = pixel(1, 67);
    const COLORREF trackColour = GetTrackColor(doc_->GetSeq()->GetTrackIndex(kStaffFramePiano), doc_->GetSeq()) & 0xFFFFFF;
    // The record of a string: active, fret, start, end.
    const auto record = [&](int tabString) {
        const CFretControlBar::TabNoteRecord& r = pane->TabNote(tabString);
        return r.active ? std::make_tuple(true, r.fret, r.start, r.end) : std::make_tuple(false, 0, std::int64_t{0}, std::int64_t{0});
    };
    const auto follow = [&](std::intptr_t tick) {
        doc_->UpdateAllViews(nullptr, 14, reinterpret_cast<CObject*>(tick));
        Pump();
    };
    const auto off = std::make_tuple(false, 0, std::int64_t{0}, std::int64_t{0});
    bool playing = true;
    view->TransportRunning = [&playing] { return playing; };
    CNotationPlayback playback;
    playback.BroadcastToAll(1);
    follow(0);
    EXPECT_EQ(record(2), std::make_tuple(true, 62 - tab->GetOpenPitch(2), std::int64_t{0}, std::int64_t{480}));
    EXPECT_EQ(record(1), off);
    EXPECT_EQ(pixel(2, 62), trackColour) << "the D's marker in the track's colour";
    follow(240);
    EXPECT_EQ(std::get<0>(record(2)), true) << "still sounding";
    follow(480);
    EXPECT_EQ(record(2), off) << "ended";
    EXPECT_EQ(pixel(2, 62), bareD);
    follow(960);
    EXPECT_EQ(record(2), std::make_tuple(true, 61 - tab->GetOpenPitch(2), std::int64_t{960}, std::int64_t{1920}));
    EXPECT_EQ(record(1), std::make_tuple(true, 67 - tab->GetOpenPitch(1), std::int64_t{960}, std::int64_t{3840}));
    EXPECT_NE(pixel(1, 67), bareG);
    for (int s = 0; s < n; ++s) EXPECT_EQ(pane->GetShownFret(s), CFretControlBar::kNoFret) << "the highlight shows nothing";
    follow(2400);
    EXPECT_EQ(record(2), off);
    EXPECT_EQ(std::get<0>(record(1)), true) << "the long note goes on";
    // Stopping clears the records and paints the board again.
    playing = false;
    playback.BroadcastToAll(0);
    Pump();
    EXPECT_EQ(record(1), off);
    EXPECT_EQ(pixel(1, 67), bareG);
    view->TransportRunning = nullptr;
}

// The pane's menu chooses the neck's texture: its submenu marks the current one, Ebony tiles
// the dark picture under the strings of the pane, Maple the light one with dark inlays; the
// choice is kept in the staff view's key, and a texture the table does not hold changes nothing.
TEST_F(StaffFrameTest, TheFretboardsMenuChoosesTheTextureOfTheNeck) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    CFretControlBar* pane = frame->GetFretPane();
    ASSERT_NE(pane, nullptr);
    struct Restore {
        ~Restore() { CFretControlBar::SetFretboardTexture(588); }
    } restore;
    ASSERT_EQ(CFretControlBar::FretboardTexture(), 588u);
    ::SendMessageW(view->GetParentFrame()->GetSafeHwnd(), WM_COMMAND, CFretControlBar::kShowHideCommand, 0);
    Pump();
    ASSERT_TRUE(pane->IsShown());
    const HWND p = pane->GetSafeHwnd();
    const int top = pane->TopMargin();
    const int x1 = pane->NutX() + pane->FretLeft(1);
    const int x2 = pane->NutX() + pane->FretLeft(2);
    const int inlayX = (pane->FretWidth(2) - 3 - 9) / 2 + 3 + x2 + 4, inlayY = (15 * 6) / 2 - 9 / 2 + top - 1 + 4;
    // The wood between the first fret's wires, away from strings and markers.
    const auto paint = [&] {
        ::InvalidateRect(p, nullptr, TRUE);
        ::UpdateWindow(p);
        HDC dc = ::GetDC(p);
        std::vector<COLORREF> wood;
        for (int x = x1 + 4; x < x1 + 12; ++x) wood.push_back(::GetPixel(dc, x, top + 3) & 0xFFFFFF);
        const COLORREF inlay = ::GetPixel(dc, inlayX, inlayY) & 0xFFFFFF;
        ::ReleaseDC(p, dc);
        return std::pair(wood, inlay);
    };
    const auto brightness = [](COLORREF c) { return int(c & 0xFF) + int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF); };
    const auto [rosewood, whiteInlay] = paint();
    EXPECT_EQ(whiteInlay, RGB(255, 255, 255));
    const auto stored = [] {
        CAppRegKey key(kStaffViewKey, 0, kRegRootCurrentUser, FALSE);
        return key.GetDWord(u"Fretboard Texture", 0);
    };
    // Texture > the item at `item`, with the marks the submenu showed.
    const auto choose = [&](int item) {
        std::vector<bool> marks;
        auto parent = std::make_shared<QMenu*>(nullptr);
        bool chosen = false;
        vexil_test::whenModal({[parent] {
                                   QMenu* m = vexil_test::popupWithItems(7);
                                   if (!m) return false;
                                   *parent = m;
                                   m->setActiveAction(m->actions()[2]);
                                   QTest::keyClick(m, Qt::Key_Right);
                                   return true;
                               },
                               [&, parent] {
                                   QMenu* m = vexil_test::popupWithItems(6);
                                   if (!m || m == *parent) return false;
                                   for (QAction* a : m->actions()) marks.push_back(a->isChecked());
                                   m->setActiveAction(m->actions()[item]);
                                   QTest::keyClick(m, Qt::Key_Return);
                                   chosen = true;
                                   return true;
                               }});
        QTest::mouseClick(platform::ui::qt::widgetOf(p), Qt::RightButton, {}, QPoint(x1 + 6, top + 3));
        Pump();
        EXPECT_TRUE(chosen) << "the texture submenu opened";
        return marks;
    };

    EXPECT_EQ(choose(2), (std::vector<bool>{true, false, false, false, false, false})) << "rosewood is marked";
    EXPECT_EQ(CFretControlBar::FretboardTexture(), 606u);
    EXPECT_EQ(stored(), 606u);
    const auto [ebony, ebonyInlay] = paint();
    EXPECT_NE(ebony, rosewood);
    for (const COLORREF c : ebony) EXPECT_LT(brightness(c), brightness(rosewood.front()));
    EXPECT_EQ(ebonyInlay, RGB(255, 255, 255));

    EXPECT_EQ(choose(1), (std::vector<bool>{false, false, true, false, false, false})) << "ebony is marked";
    EXPECT_EQ(CFretControlBar::FretboardTexture(), 605u);
    EXPECT_EQ(CFretControlBar::FretboardInlay(), 612u);
    const auto [maple, mapleInlay] = paint();
    for (const COLORREF c : maple) EXPECT_GT(brightness(c), brightness(rosewood.front()));
    EXPECT_LT(brightness(mapleInlay), 3 * 0x40) << "the dark inlay on the light wood";

    // Not one of the textures: nothing changes.
    CFretControlBar::SetFretboardTexture(590);
    EXPECT_EQ(CFretControlBar::FretboardTexture(), 605u);
    EXPECT_EQ(stored(), 605u);
}

// Notes played on a MIDI input light on the fretboard while they are held: on the highest free
// string that reaches them (the same pitch again on the next one), in the track's colour; a
// note-off, or a note-on without velocity, clears the highest string showing the pitch. With
// the tablature's strings by MIDI channel a note goes to its channel's string; the channel just
// past the strings shows nothing, a channel below them a free string. The input observer exists
// while a pane does.
TEST_F(StaffFrameTest, TheFretboardShowsTheNotesPlayedOnAMidiInput) {
    AddTrack(kStaffFramePiano, u"Guitar", {{1920, 960, 59}});
    CTrack* guitar = doc_->GetTrackById(kStaffFramePiano);
    CTabLayout* tab = GuitarLayout(guitar);
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    CFretControlBar* pane = frame->GetFretPane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(CFretControlBar::HasInputObserver());
    ::SendMessageW(view->GetParentFrame()->GetSafeHwnd(), WM_COMMAND, CFretControlBar::kShowHideCommand, 0);
    Pump();
    ASSERT_TRUE(pane->IsShown());
    const int n = pane->StringCount();
    constexpr int kNone = CFretControlBar::kNoFret;
    const auto shown = [&] {
        std::vector<int> frets;
        for (int s = 0; s < n; ++s) frets.push_back(pane->GetShownFret(s));
        return frets;
    };
    MidiInputRecord input;
    const auto play = [&](int status, int key, int velocity) {
        DispatchToMidiInputObservers(static_cast<std::uint32_t>(status | (key << 8) | (velocity << 16)), &input);
        Pump();
    };
    const auto marker = [&](int string, int fret) {
        const POINT c = pane->MarkerCentre(string, fret);
        HDC dc = ::GetDC(pane->GetSafeHwnd());
        const COLORREF colour = ::GetPixel(dc, c.x - 4, c.y) & 0xFFFFFF;
        ::ReleaseDC(pane->GetSafeHwnd(), dc);
        return colour;
    };
    const COLORREF openZone = marker(n - 1, CFretControlBar::kOpenString);
    const COLORREF trackColour = GetTrackColor(doc_->GetSeq()->GetTrackIndex(kStaffFramePiano), doc_->GetSeq()) & 0xFFFFFF;

    // E4 twice: the open highest string, then the fifth fret of the B string.
    play(0x90, 64, 100);
    std::vector<int> expected(n, kNone);
    expected[n - 1] = CFretControlBar::kOpenString;
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(marker(n - 1, CFretControlBar::kOpenString), trackColour);
    play(0x90, 64, 90);
    expected[n - 2] = 64 - pane->Tuning(n - 2) - 1;
    EXPECT_EQ(shown(), expected);
    play(0x80, 64, 0);
    expected[n - 1] = kNone;
    EXPECT_EQ(shown(), expected) << "the first end clears the highest string";
    EXPECT_EQ(marker(n - 1, CFretControlBar::kOpenString), openZone);
    play(0x90, 64, 0);
    EXPECT_EQ(shown(), std::vector<int>(n, kNone)) << "a note-on without velocity ends the note too";

    // Strings by channel from channel 3: channel 4 is string 2.
    tab->m_method = CTabLayout::kByChannel;
    tab->m_firstChannel = 2;
    tab->m_skipChannel10 = FALSE;
    // (A free string would be the highest, at its second fret.)
    play(0x93, 66, 100);
    expected.assign(n, kNone);
    expected[n - 2] = 66 - tab->GetOpenPitch(2) - 1;
    EXPECT_EQ(shown(), expected);
    play(0x83, 66, 0);
    EXPECT_EQ(shown(), std::vector<int>(n, kNone));
    play(0x90 | (2 + n), 66, 100);
    EXPECT_EQ(shown(), std::vector<int>(n, kNone)) << "the channel past the strings has none";
    play(0x91, 66, 100);
    expected.assign(n, kNone);
    expected[n - 1] = 66 - pane->Tuning(n - 1) - 1;
    EXPECT_EQ(shown(), expected) << "a channel below them: a free string";
    play(0x81, 66, 0);

    ::SendMessageW(view->GetParentFrame()->GetSafeHwnd(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_TRUE(StaffViews().empty());
    EXPECT_FALSE(CFretControlBar::HasInputObserver()) << "gone with the last pane";
}

// The pen on an existing tablature number: the press shows it in the dragged colour; pushing
// the pointer up steps its fret and the release moves the note there as one undo step (its
// time, length and string kept); with Alt held the pointer runs down the tablature staff and the
// number goes to the next string at the same pitch. Each edit is painted, undone and redone; a
// press and release without a step changes nothing; Ctrl+press places a copy instead.
TEST_F(StaffFrameTest, TheDrawToolDragsATablatureNumberToAnotherFretOrString) {
    CStaffView* view = nullptr;
    CTrack* guitar = nullptr;
    CTabLayout* tab = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenGuitarTablature({{0, 960, 64}, {960, 960, 59}, {1920, 960, 55}}, &view, &guitar, &tab));
    auto* pen = dynamic_cast<CStaffToolDraw*>(view->Tool());
    ASSERT_NE(pen, nullptr);
    const notation::StaffRecord& staff = view->Layout().Staves[0];
    ASSERT_EQ(staff.tabShown, 1);
    const int step = MulDiv(view->Layout().Fonts->StaffSpace, 9, 8);
    const auto lineY = [&](int string) { return staff.tabTop + (string - 1) * step - view->ScrollOrigin().y; };
    RECT client{};
    view->GetClientRect(&client);
    int x = -1;
    notation::StaffHit hit;
    for (int at = 0; at < client.right && x < 0; ++at)
        if (view->HitTest(at, lineY(2), &hit, true, false, false) == notation::kHitTabNumber && hit.Event.GetKey() == 59)
            x = hit.X;
    ASSERT_GE(x, 0);
    CStream* stream = guitar->GetStreamAt(0);
    ASSERT_EQ(stream->GetEventCount(), 3);
    const auto note = [&] {
        const CEvent* e = stream->ReadEvent(1);
        return std::tuple<int, int, int, int>(e->GetKey(), e->GetNoteString(), e->GetTick(),
                                              static_cast<int>(e->GetDuration(stream->GetConverter(), false).GetTick()));
    };
    ASSERT_EQ(note(), std::make_tuple(59, 2, 960, 960));
    // The numbers' pixels on strings 2 and 3 at the column.
    const auto numbers = [&] {
        view->Invalidate(FALSE);
        view->UpdateWindow();
        HDC dc = ::GetDC(view->GetSafeHwnd());
        std::vector<COLORREF> out;
        for (int py = lineY(2) - step / 2; py < lineY(3) + step / 2; ++py)
            for (int px = x - step; px < x + step; ++px) out.push_back(::GetPixel(dc, px, py) & 0xFFFFFF);
        ::ReleaseDC(view->GetSafeHwnd(), dc);
        return out;
    };
    const auto count = [](const std::vector<COLORREF>& v, COLORREF c) { return std::count(v.begin(), v.end(), c); };
    const auto stringRow = [&](int string) {
        const std::vector<COLORREF> all = numbers();
        const std::size_t width = static_cast<std::size_t>(2 * step);
        const std::size_t from = static_cast<std::size_t>(lineY(string) - step / 2 - (lineY(2) - step / 2)) * width;
        return std::vector<COLORREF>(all.begin() + static_cast<std::ptrdiff_t>(from),
                                     all.begin() + static_cast<std::ptrdiff_t>(std::min(from + step * width, all.size())));
    };
    const std::vector<COLORREF> before = numbers();
    const std::vector<COLORREF> stringRow3Before = stringRow(3);
    const std::size_t history = doc_->GetUndoHistory()->GetCount();
    QWidget* widget = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    const auto cell = [&] { return std::pair<int, int>(pen->ShownHit().Head.tabCell & 0x0F, (pen->ShownHit().Head.tabCell >> 4) & 0x1F); };

    // Pressed and released where it is: nothing changes.
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(x, lineY(2)));
    Pump();
    ASSERT_EQ(::GetCapture(), view->GetSafeHwnd());
    EXPECT_TRUE(pen->ShownHit().Shown);
    EXPECT_EQ(view->NotationViewOf().state->DraggedEventIndex(), 1) << "the pressed note is drawn as dragged";
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(x, lineY(2)));
    Pump();
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), history);
    EXPECT_EQ(view->NotationViewOf().state->DraggedEventIndex(), -1);
    EXPECT_EQ(numbers(), before);

    // Two frets up.
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(x, lineY(2)));
    Pump();
    ASSERT_EQ(cell(), std::make_pair(2, 0));
    QTest::mouseMove(widget, QPoint(x, lineY(2) - 1));
    Pump();
    for (int i = 0; i < 2; ++i) {
        QTest::qWait(160);
        QTest::mouseMove(widget, QPoint(x, lineY(2) - 2));
        Pump();
    }
    EXPECT_EQ(cell(), std::make_pair(2, 2));
    EXPECT_EQ(pen->ShownHit().Event.GetKey(), 61);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(x, lineY(2) + 4 * step));
    Pump();
    EXPECT_NE(::GetCapture(), view->GetSafeHwnd());
    EXPECT_EQ(note(), std::make_tuple(61, 2, 960, 960)) << "C#4 at fret 2 of string 2";
    EXPECT_EQ(stream->GetEventCount(), 3);
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), history + 1);
    const std::vector<COLORREF> fret2 = numbers();
    EXPECT_NE(fret2, before) << "the number painted anew";
    EXPECT_EQ(count(fret2, notation::kColorDragged), 0);
    {
        notation::StaffHit number;
        EXPECT_EQ(view->HitTest(x, lineY(2), &number, true, false, false), notation::kHitTabNumber);
        EXPECT_EQ((number.Head.tabCell >> 4) & 0x1F, 2);
    }

    // With Alt, one string down: the same pitch at fret 6 of string 3.
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(x, lineY(2)));
    Pump();
    // The sharp moves the number's head: the pointer was put on it.
    const int column = pen->ShownHit().X;
    QTest::keyPress(widget, Qt::Key_Alt, Qt::AltModifier);
    Pump();
    QTest::mouseMove(widget, QPoint(x, lineY(2) + 1));
    Pump();
    EXPECT_EQ(cell(), std::make_pair(2, 2)) << "the first move only finds the string";
    QTest::qWait(160);
    QTest::mouseMove(widget, QPoint(x + 3 * step, lineY(3)));
    Pump();
    EXPECT_EQ(cell(), std::make_pair(3, 6));
    EXPECT_EQ(pen->ShownHit().Event.GetKey(), 61);
    POINT pointer{};
    ::GetCursorPos(&pointer);
    ::ScreenToClient(view->GetSafeHwnd(), &pointer);
    EXPECT_EQ(pointer.x, column) << "held to the number's column";
    EXPECT_EQ(pointer.y, lineY(3)) << "put on the string's line";
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(x, lineY(3)));
    Pump();
    QTest::keyRelease(widget, Qt::Key_Alt);
    Pump();
    EXPECT_EQ(note(), std::make_tuple(61, 3, 960, 960));
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), history + 2);
    const std::vector<COLORREF> string3 = numbers();
    EXPECT_NE(string3, fret2);
    EXPECT_NE(stringRow(3), stringRow3Before) << "a number on string 3";
    {
        notation::StaffHit number;
        EXPECT_EQ(view->HitTest(x, lineY(3), &number, true, false, false), notation::kHitTabNumber);
        EXPECT_EQ(number.Event.GetKey(), 61);
        EXPECT_EQ((number.Head.tabCell >> 4) & 0x1F, 6);
    }

    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(note(), std::make_tuple(61, 2, 960, 960));
    EXPECT_EQ(numbers(), fret2);
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(note(), std::make_tuple(59, 2, 960, 960));
    {
        // Back on string 2 at the open string; string 3 is empty again at the column.
        notation::StaffHit number;
        EXPECT_EQ(view->HitTest(x, lineY(2), &number, true, false, false), notation::kHitTabNumber);
        EXPECT_EQ(number.Event.GetKey(), 59);
        EXPECT_EQ((number.Head.tabCell >> 4) & 0x1F, 0);
        EXPECT_EQ(view->HitTest(x, lineY(3), &number, true, false, false), notation::kHitTabPlace);
    }
    EXPECT_EQ(stringRow(3), stringRow3Before);
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(note(), std::make_tuple(61, 3, 960, 960));
    EXPECT_EQ(numbers(), string3);

    // Ctrl+press on the number places a copy one fret higher beside it: one more note, the
    // original kept.
    QTest::mousePress(widget, Qt::LeftButton, Qt::ControlModifier, QPoint(x, lineY(3)));
    Pump();
    ASSERT_EQ(::GetCapture(), view->GetSafeHwnd());
    EXPECT_EQ(view->NotationViewOf().state->DraggedEventIndex(), -1) << "the original is not dragged";
    QTest::mouseMove(widget, QPoint(x, lineY(3) - 1));
    Pump();
    QTest::qWait(160);
    QTest::mouseMove(widget, QPoint(x, lineY(3) - 2));
    Pump();
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::ControlModifier, QPoint(x, lineY(3) - 2));
    Pump();
    ASSERT_EQ(stream->GetEventCount(), 4);
    std::vector<std::pair<int, int>> atBeat2;
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i)
        if (stream->ReadEvent(i)->GetTick() == 960)
            atBeat2.emplace_back(stream->ReadEvent(i)->GetKey(), stream->ReadEvent(i)->GetNoteString());
    std::sort(atBeat2.begin(), atBeat2.end());
    EXPECT_EQ(atBeat2, (std::vector<std::pair<int, int>>{{61, 3}, {62, 3}}));
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), history + 3);
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(stream->GetEventCount(), 3);
}

// The arrow, chosen by its toolbar button: a click on an empty place clears the selection, a
// click selects a note (painted in the selection colour) and clears the rest, Shift+click adds one, Ctrl+click on a selected note deselects it;
// a rubber band from above the staff down past the second beat selects the notes it spans; a
// selected note dragged two positions up moves a diatonic step pair (C to E) as one
// drag-and-drop step that Ctrl+Z undoes; Escape during a drag changes nothing. A drag starts
// after a 3-pixel move (not 2) or after the press is held for 300 ms.
TEST_F(StaffFrameTest, TheSelectToolClicksBandsAndDragsNotes) {
    CAppRegKey key(u"DragDrop", 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(u"DropBehavior", 0);
    key.SetDWord(u"MeasureAlign", FALSE);
    key.SetDWord(u"AskEveryTime", FALSE);
    key.SetDWord(u"LinkedClipsWhenPossible", FALSE);
    ResetDragDropRun();
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    CToolBar* bar = frame->GetMainBar();
    const int index = bar->CommandToIndex(kCmdStaffToolSelect);
    ASSERT_GE(index, 0);
    RECT button{};
    bar->GetItemRect(index, &button);
    QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {},
                      QPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2));
    Pump();
    auto* tool = dynamic_cast<CStaffToolSelect*>(view->Tool());
    ASSERT_NE(tool, nullptr);

    CStream* stream = doc_->GetTrackById(kStaffFramePiano)->GetStreamAt(0);
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    ASSERT_NE(selection, nullptr);
    std::map<int, notation::StaffHit> heads;
    RECT client{};
    view->GetClientRect(&client);
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) {
            notation::StaffHit hit;
            if (view->HitTest(x, y, &hit, true, false) == notation::kHitNote) heads.emplace(hit.Event.GetKey(), hit);
        }
    ASSERT_EQ(heads.size(), 3u);
    const auto selected = [&] {
        std::vector<int> keys;
        for (int i = 0; i < stream->GetEventCount(); ++i)
            if (selection->IsEventSelectedIgnoringRange(stream, i)) {
                CEvent e;
                stream->GetEventAbs(&e, i);
                keys.push_back(e.GetKey());
            }
        return keys;
    };
    QWidget* widget = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    const auto at = [&](int k) { return QPoint(heads[k].X, heads[k].Y); };

    // The track's selection selects its notes; a click on an empty place clears them.
    EXPECT_EQ(selected(), (std::vector<int>{72, 76, 79}));
    const QPoint empty(heads[72].X, client.bottom - 2);
    QTest::mouseClick(widget, Qt::LeftButton, {}, empty);
    Pump();
    EXPECT_TRUE(selected().empty());
    QTest::mouseClick(widget, Qt::LeftButton, {}, at(72));
    Pump();
    EXPECT_EQ(selected(), std::vector<int>{72});
    HDC dc = ::GetDC(view->GetSafeHwnd());
    EXPECT_EQ(::GetPixel(dc, heads[72].X - 2, heads[72].Y) & 0xFFFFFF,
              GetColorFromTable(notation::kColorEventSelected) & 0xFFFFFF)
        << "the selected head is painted in the selection colour";
    ::ReleaseDC(view->GetSafeHwnd(), dc);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::ShiftModifier, at(76));
    Pump();
    EXPECT_EQ(selected(), (std::vector<int>{72, 76}));
    QTest::mouseClick(widget, Qt::LeftButton, Qt::ControlModifier, at(76));
    Pump();
    EXPECT_EQ(selected(), std::vector<int>{72}) << "Ctrl+click deselects a selected note";
    QTest::mouseClick(widget, Qt::LeftButton, {}, at(79));
    Pump();
    EXPECT_EQ(selected(), std::vector<int>{79});

    // A band from above the staff, left of the first note, to below it between beats 2 and 3.
    const int w = view->Layout().Fonts->HeadWidth;
    const QPoint from(heads[72].X - w, 2);
    const QPoint to((heads[76].X + heads[79].X) / 2, client.bottom - 2);
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    Pump();
    EXPECT_EQ(tool->State(), CStaffToolSelect::kBand);
    EXPECT_TRUE(selected().empty()) << "a plain band press clears the selection";
    QTest::mouseMove(widget, to);
    Pump();
    EXPECT_TRUE(tool->FrameShown());
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
    Pump();
    EXPECT_EQ(selected(), (std::vector<int>{72, 76}));
    EXPECT_EQ(tool->State(), CStaffToolSelect::kIdle);

    // C5 selected alone and dragged two staff positions up at its time.
    QTest::mouseClick(widget, Qt::LeftButton, {}, empty);
    Pump();
    QTest::mouseClick(widget, Qt::LeftButton, {}, at(72));
    Pump();
    ASSERT_EQ(selected(), std::vector<int>{72});
    const StaffPlace e5 = FindPlace(view, 0, 0, 76, 0);
    ASSERT_TRUE(e5.found);
    QTest::mousePress(widget, Qt::LeftButton, {}, at(72));
    Pump();
    EXPECT_EQ(tool->State(), CStaffToolSelect::kPressed);
    QTest::mouseMove(widget, at(72) + QPoint(2, 0));
    Pump();
    EXPECT_EQ(tool->State(), CStaffToolSelect::kPressed) << "2 pixels start no drag";
    QTest::mouseMove(widget, at(72) + QPoint(3, 0));
    Pump();
    EXPECT_EQ(tool->State(), CStaffToolSelect::kDragging) << "3 pixels do";
    QTest::mouseMove(widget, QPoint(e5.at.x(), e5.at.y()));
    Pump();
    EXPECT_EQ(tool->State(), CStaffToolSelect::kDragging);
    EXPECT_TRUE(tool->DropAllowed());
    // Escape: nothing moves.
    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Escape, {});
    Pump();
    QTest::mouseRelease(widget, Qt::LeftButton, {}, e5.at);
    Pump();
    CEvent first;
    stream->GetEventAbs(&first, 0);
    EXPECT_EQ(first.GetKey(), 72);
    // Again, released: the note moves up to E5.
    QTest::mousePress(widget, Qt::LeftButton, {}, at(72));
    Pump();
    QTest::mouseMove(widget, e5.at);
    Pump();
    QTest::mouseRelease(widget, Qt::LeftButton, {}, e5.at);
    Pump();
    std::vector<int> keys;
    for (int i = 0; i < stream->GetEventCount(); ++i) {
        CEvent e;
        stream->GetEventAbs(&e, i);
        if (e.GetTick() == 0) keys.push_back(e.GetKey());
    }
    EXPECT_EQ(keys, std::vector<int>{76}) << "C5 moved two diatonic steps to E5";
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    stream = doc_->GetTrackById(kStaffFramePiano)->GetStreamAt(0);
    ASSERT_NE(stream, nullptr);
    stream->GetEventAbs(&first, 0);
    EXPECT_EQ(first.GetKey(), 72) << "undone";

    // Held still for 300 ms, a press starts the drag too.
    {
        platform::ManualClock clock(1000);
        QTest::mousePress(widget, Qt::LeftButton, {}, at(72));
        Pump();
        clock.advance(290);
        Pump();
        EXPECT_EQ(tool->State(), CStaffToolSelect::kPressed);
        clock.advance(20);
        Pump();
        EXPECT_EQ(tool->State(), CStaffToolSelect::kDragging);
        vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Escape, {});
        QTest::mouseRelease(widget, Qt::LeftButton, {}, at(72));
        Pump();
        EXPECT_EQ(tool->State(), CStaffToolSelect::kIdle);
    }
    ClearClipboardSeq();
}

// A right click on a note opens the note properties dialog on it (its velocity and channel
// 1..16 shown); a velocity typed there and confirmed changes the note as one step that Ctrl+Z and
// Ctrl+Y typed into the view undo and redo; Cancel changes nothing. A right click on the second
// piece of a note tied over the bar line shows message 16620.
TEST_F(StaffFrameTest, ARightClickOnANoteEditsItInTheNotePropertiesDialog) {
    AddTrack(kStaffFramePiano, u"Piano", {{0, 960, 72}, {2880, 1920, 76}});
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    CStream* stream = doc_->GetTrackById(kStaffFramePiano)->GetStreamAt(0);
    ASSERT_NE(stream, nullptr);
    RECT client{};
    view->GetClientRect(&client);
    notation::StaffHit c5, tied;
    bool foundNote = false, foundTied = false;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) {
            notation::StaffHit hit;
            const int code = view->HitTest(x, y, &hit, true, false);
            if (code == notation::kHitNote && hit.Event.GetKey() == 72 && !foundNote) {
                c5 = hit;
                foundNote = true;
            }
            if (code == notation::kHitTiedNote && !foundTied) {
                tied = hit;
                foundTied = true;
            }
        }
    ASSERT_TRUE(foundNote);
    ASSERT_TRUE(foundTied);
    CEvent before;
    stream->GetEventAbs(&before, 0);
    const int oldVelocity = before.GetVelocity();
    ASSERT_NE(oldVelocity, 55);
    QWidget* widget = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    const auto velocityOf = [&] {
        CEvent e;
        stream->GetEventAbs(&e, 0);
        return static_cast<int>(e.GetVelocity());
    };

    // Cancel first: nothing changes.
    vexil_test::whenModal({[&] {
        HWND d = dialog_input::FindEditDialog(CNotePropsDlg::kVelocity);
        if (!d) return false;
        dialog_input::TypeIntoEditDialog(d, CNotePropsDlg::kVelocity, "55");
        dialog_input::ClickEditDialogButton(d, IDCANCEL);
        return true;
    }});
    QTest::mouseClick(widget, Qt::RightButton, {}, QPoint(c5.X, c5.Y));
    Pump();
    EXPECT_EQ(velocityOf(), oldVelocity);

    std::u16string shownVelocity, shownChannel;
    vexil_test::whenModal({[&] {
        HWND d = dialog_input::FindEditDialog(CNotePropsDlg::kVelocity);
        if (!d) return false;
        shownVelocity = dialog_input::ShownText(d, CNotePropsDlg::kVelocity);
        shownChannel = dialog_input::ShownText(d, CNotePropsDlg::kChannel);
        dialog_input::TypeIntoEditDialog(d, CNotePropsDlg::kVelocity, "55");
        dialog_input::ClickEditDialogButton(d, IDOK);
        return true;
    }});
    QTest::mouseClick(widget, Qt::RightButton, {}, QPoint(c5.X, c5.Y));
    Pump();
    const std::string digits = std::to_string(oldVelocity);
    EXPECT_EQ(shownVelocity, std::u16string(digits.begin(), digits.end()));
    EXPECT_EQ(shownChannel, u"1");
    ASSERT_EQ(stream->GetEventCount(), 2);
    EXPECT_EQ(velocityOf(), 55);
    CEvent after;
    stream->GetEventAbs(&after, 0);
    EXPECT_EQ(after.GetKey(), 72);
    EXPECT_EQ(after.GetTick(), 0);
    EXPECT_EQ(after.GetDuration(stream->GetConverter(), false).GetTick(), 960);
    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(velocityOf(), oldVelocity);
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(velocityOf(), 55);

    messages_.texts.clear();
    QTest::mouseClick(widget, Qt::RightButton, {}, QPoint(tied.X, tied.Y));
    Pump();
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts.front(), std::u16string(LoadResString(16620)));
}

// A note given a time in its properties dialog more than a measure past the piano's only clip
// belongs to a new clip; when that clip cannot be made (the memory for it is used up) message
// 17146 is shown, the view's frame closes and the note stays as it was.
TEST_F(StaffFrameTest, ANoteEditedWhereNoClipCanBeMadeShowsTheMessageAndClosesTheView) {
    AddTrack(kStaffFramePiano, u"Piano", {{0, 960, 72}});
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    CTrack* piano = doc_->GetTrackById(kStaffFramePiano);
    CStream* stream = piano->GetStreamAt(0);
    ASSERT_NE(stream, nullptr);
    RECT client{};
    view->GetClientRect(&client);
    notation::StaffHit c5;
    bool found = false;
    for (int y = 0; y < client.bottom && !found; ++y)
        for (int x = 0; x < client.right && !found; ++x)
            found = view->HitTest(x, y, &c5, true, false) == notation::kHitNote;
    ASSERT_TRUE(found);
    std::u16string shownTime;
    vexil_test::whenModal({[&] {
        HWND d = dialog_input::FindEditDialog(CNotePropsDlg::kTime);
        if (!d) return false;
        shownTime = dialog_input::ShownText(d, CNotePropsDlg::kTime);
        // Measure 20: the clip ends after measure 8.
        dialog_input::TypeIntoEditDialog(d, CNotePropsDlg::kTime, "20:01:000");
        g_failNextNothrowOfSize = sizeof(CStream);
        dialog_input::ClickEditDialogButton(d, IDOK);
        return true;
    }});
    messages_.texts.clear();
    const std::int32_t steps = doc_->GetUndoHistory()->GetCount();
    QTest::mouseClick(platform::ui::qt::widgetOf(view->GetSafeHwnd()), Qt::RightButton, {}, QPoint(c5.X, c5.Y));
    Pump();
    const bool stillArmed = g_failNextNothrowOfSize.exchange(0) != 0;
    EXPECT_EQ(shownTime, u"1:01:000") << "the dialog showed the note's time";
    EXPECT_FALSE(stillArmed) << "a clip was asked for";
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts.front(), std::u16string(LoadResString(17146)));
    EXPECT_TRUE(StaffViews().empty()) << "the view's frame closed";
    EXPECT_EQ(piano->GetStreamCount(), 1) << "no clip was added";
    ASSERT_EQ(stream->GetEventCount(), 1);
    CEvent note;
    stream->GetEventAbs(&note, 0);
    EXPECT_EQ(note.GetTick(), 0);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), steps) << "no step";
}

// The scrub tool, chosen by its toolbar button: a press just after beat 2 sounds the E5 held
// there on the piano's output and lights it in the playing colour beside the scrub line; moving
// to beat 3 ends it and sounds the G5; the release ends every scrubbed note, removes the line
// and returns the heads to their colour.
TEST_F(StaffFrameTest, TheScrubToolSoundsAndLightsTheNotesUnderThePointer) {
    RecordedOutputs outputs;
    vexil_test::TrackOutputRecorder& recorder = outputs.recorder;
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    CToolBar* bar = frame->GetMainBar();
    const int index = bar->CommandToIndex(kCmdStaffToolScrub);
    ASSERT_GE(index, 0);
    RECT button{};
    bar->GetItemRect(index, &button);
    QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {},
                      QPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2));
    Pump();
    ASSERT_NE(dynamic_cast<CStaffToolScrub*>(view->Tool()), nullptr);
    std::map<int, notation::StaffHit> heads;
    RECT client{};
    view->GetClientRect(&client);
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) {
            notation::StaffHit hit;
            if (view->HitTest(x, y, &hit, true, false) == notation::kHitNote) heads.emplace(hit.Event.GetKey(), hit);
        }
    ASSERT_EQ(heads.size(), 3u);
    // The colour of a head's ink (a half note's head is hollow): the first pixel around its
    // centre that is not the window's white.
    const int w = view->Layout().Fonts->HeadWidth;
    const auto pixel = [&](const notation::StaffHit& h) {
        HDC dc = ::GetDC(view->GetSafeHwnd());
        COLORREF c = 0xFFFFFF;
        for (int dx = -w / 2; dx < 0 && c == 0xFFFFFF; ++dx)
            for (int dy = -2; dy <= 2 && c == 0xFFFFFF; ++dy)
                c = ::GetPixel(dc, h.X + dx, h.Y + dy) & 0xFFFFFF;
        ::ReleaseDC(view->GetSafeHwnd(), dc);
        return c;
    };
    const COLORREF playing = GetColorFromTable(notation::kColorNotePlaying) & 0xFFFFFF;
    const COLORREF selected = GetColorFromTable(notation::kColorEventSelected) & 0xFFFFFF;
    ASSERT_EQ(pixel(heads[76]), selected);
    QWidget* widget = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    const int y = heads[72].Y + 3 * view->Layout().Fonts->StaffSpace;

    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(heads[76].X + 3, y));
    Pump();
    EXPECT_EQ(recorder.Sounding(), std::vector<int>{76});
    EXPECT_EQ(CStaffToolScrub::ScrubLineX(), heads[76].X + 3);
    EXPECT_EQ(pixel(heads[76]), playing) << "the sounding note lights up";
    EXPECT_EQ(pixel(heads[79]), selected);

    QTest::mouseMove(widget, QPoint(heads[79].X + 3, y));
    Pump();
    EXPECT_EQ(recorder.Sounding(), std::vector<int>{79});
    EXPECT_EQ(pixel(heads[76]), selected);
    EXPECT_EQ(pixel(heads[79]), playing);

    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(heads[79].X + 3, y));
    Pump();
    EXPECT_TRUE(recorder.Sounding().empty()) << "the release ends every scrubbed note";
    EXPECT_EQ(CStaffToolScrub::ScrubLineX(), INT_MIN);
    EXPECT_EQ(pixel(heads[79]), selected);
    EXPECT_NE(::GetCapture(), view->GetSafeHwnd());
}

// The pointer held right of the view while scrubbing or dragging the select tool's band: the
// row steps a beat with the move that left and then once every hold interval while the button
// stays down; the release stops it.
TEST_F(StaffFrameTest, AToolHeldRightOfTheViewScrollsABeatEveryHoldInterval) {
    RecordedOutputs outputs;
    PianoAndBass();
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    RECT client{};
    view->GetClientRect(&client);
    QWidget* widget = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    // Below the staves: the scrub line's place, and empty space where the arrow starts a band.
    const int y = client.bottom - 4;
    for (const UINT tool : {kCmdStaffToolScrub, kCmdStaffToolSelect}) {
        SCOPED_TRACE(tool);
        view->SendMessage(WM_COMMAND, tool, 0);
        Pump();
        ASSERT_TRUE(view->Tool() && (tool == kCmdStaffToolScrub ? view->Tool()->IsScrubTool() : view->Tool()->IsSelectTool()));
        view->ScrollHorizontally(SB_TOP, 0);
        Pump();
        ASSERT_EQ(view->StartTime(), 0);
        QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(client.right - 20, y));
        Pump();
        QTest::mouseMove(widget, QPoint(client.right - 10, y));
        Pump();
        std::vector<std::int32_t> starts;
        {
            platform::ManualClock clock(1000);
            QTest::mouseMove(widget, QPoint(client.right + 6, y));
            // Each move is dispatched once the clock has gone one hold interval on, so every
            // hold ends at once with the next move.
            int moves = 0;
            for (int i = 0; i < 400 && moves < 4; ++i) {
                QCoreApplication::processEvents();
                MSG msg{};
                if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) continue;
                const bool move = msg.message == WM_MOUSEMOVE && msg.hwnd == view->GetSafeHwnd();
                if (move) clock.advance(kStaffDragHoldInterval);
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
                if (move) {
                    ++moves;
                    starts.push_back(view->StartTime());
                }
            }
            MSG left{};
            while (::PeekMessageW(&left, view->GetSafeHwnd(), WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) {
            }
        }
        EXPECT_EQ(starts, (std::vector<std::int32_t>{960, 1920, 2880, 3840})) << "a beat a move";
        if (tool == kCmdStaffToolScrub)
            EXPECT_EQ(CStaffToolScrub::ScrubLineX(), client.right - 1) << "scrubbing at the right edge";
        QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(client.right + 6, y));
        Pump();
        EXPECT_EQ(view->StartTime(), 3840) << "nothing scrolls after the release";
        EXPECT_NE(::GetCapture(), view->GetSafeHwnd());
    }
    EXPECT_TRUE(outputs.recorder.Sounding().empty());
}

// The second toolbar's value buttons, clicked: the eighth sets the pen's length and snap, the
// dot makes it a dotted eighth, the triplet switch takes the dot away and makes it a triplet
// eighth; the buttons show their states (the thirty-second greyed at the sixteenth resolution).
// With the triplet grid a click at the start of a group places the whole group, three notes one
// triplet eighth apart, each its own undo step.
TEST_F(StaffFrameTest, TheValueButtonsChooseWhatThePenPlacesAndATripletClickFillsItsGroup) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    CToolBar* bar = frame->GetEntryBar();
    ASSERT_NE(bar, nullptr);
    const auto click = [&](UINT id) {
        const int index = bar->CommandToIndex(id);
        ASSERT_GE(index, 0);
        RECT button{};
        bar->GetItemRect(index, &button);
        QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {},
                          QPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2));
        Pump();
    };
    const auto state = [&](UINT id) {
        bar->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        return bar->Button(bar->CommandToIndex(id)).fsState;
    };
    EXPECT_TRUE(state(kCmdStaffValueWhole + 2) & TBSTATE_CHECKED) << "the quarter to begin with";
    EXPECT_FALSE(state(kCmdStaffValueThirtySecond) & TBSTATE_ENABLED) << "finer than the resolution";

    click(kCmdStaffValueWhole + 3);
    EXPECT_EQ(view->Entry().length, 480);
    EXPECT_EQ(view->SnapTicks(), 480);
    EXPECT_TRUE(state(kCmdStaffValueWhole + 3) & TBSTATE_CHECKED);
    EXPECT_FALSE(state(kCmdStaffValueWhole + 2) & TBSTATE_CHECKED);
    click(kCmdStaffDot);
    EXPECT_EQ(view->Entry().length, 720);
    EXPECT_TRUE(state(kCmdStaffDot) & TBSTATE_CHECKED);
    click(kCmdStaffTriplet);
    EXPECT_EQ(view->Entry().length, 320) << "the triplet takes the dot away";
    EXPECT_FALSE(state(kCmdStaffDot) & TBSTATE_CHECKED);
    EXPECT_TRUE(state(kCmdStaffTriplet) & TBSTATE_CHECKED);
    EXPECT_EQ(view->SnapTicks(), 320);

    CStream* stream = doc_->GetTrackById(kStaffFramePiano)->GetStreamAt(0);
    const StaffPlace place = FindPlace(view, 0, 3840, 74, 0);
    ASSERT_TRUE(place.found);
    QTest::mouseClick(platform::ui::qt::widgetOf(view->GetSafeHwnd()), Qt::LeftButton, {}, place.at);
    Pump();
    ASSERT_EQ(stream->GetEventCount(), 6);
    for (int i = 0; i < 3; ++i) {
        CEvent note;
        stream->GetEventAbs(&note, 3 + i);
        EXPECT_EQ(note.GetTick(), 3840 + 320 * i);
        EXPECT_EQ(note.GetKey(), 74);
        EXPECT_EQ(note.GetDuration(stream->GetConverter(), false).GetTick(), 320);
    }
    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(stream->GetEventCount(), 5) << "each note of the group is its own step";
}

// The first place (or mark) the pen's hit test answers `code` for, at `tick` on staff 0, with
// the view's snap.
static StaffPlace FindMark(CStaffView* view, int code, std::int32_t tick) {
    RECT client{};
    view->GetClientRect(&client);
    StaffPlace place;
    for (int y = 0; y < client.bottom && !place.found; ++y)
        for (int x = 0; x < client.right && !place.found; ++x) {
            notation::StaffHit hit;
            if (view->HitTest(x, y, &hit, true, false, true) == code && hit.Staff == 0 && hit.Event.GetTick() == tick)
                place = StaffPlace{true, QPoint(x, y), hit};
        }
    return place;
}

// Black pixels of the painted client area around a point, read as they are (no repaint).
static int InkAround(CStaffView* view, QPoint at, int half) {
    HDC dc = ::GetDC(view->GetSafeHwnd());
    int ink = 0;
    for (int y = at.y() - half; y <= at.y() + half; ++y)
        for (int x = at.x() - half; x <= at.x() + half; ++x)
            if ((::GetPixel(dc, x, y) & 0xFFFFFF) == 0) ++ink;
    ::ReleaseDC(view->GetSafeHwnd(), dc);
    return ink;
}

// The client area as painted anew: its width and its pixels row by row.
struct Painted {
    int width = 0;
    std::vector<COLORREF> pixels;
};
static Painted PaintedPixels(CStaffView* view) {
    view->Invalidate(FALSE);
    view->UpdateWindow();
    RECT client{};
    view->GetClientRect(&client);
    Painted out{client.right, {}};
    HDC dc = ::GetDC(view->GetSafeHwnd());
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            out.pixels.push_back(::GetPixel(dc, x, y) & 0xFFFFFF);
    ::ReleaseDC(view->GetSafeHwnd(), dc);
    return out;
}
// How many pixels of the rectangle differ between two paintings.
static int Differing(const Painted& a, const Painted& b, RECT r) {
    int count = 0;
    for (int y = std::max<int>(r.top, 0); y < r.bottom; ++y)
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, a.width); ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * a.width + x;
            if (i < a.pixels.size() && i < b.pixels.size() && a.pixels[i] != b.pixels[i]) ++count;
        }
    return count;
}

// The palette's mark buttons choose what the pen places and keep the note value (the dot and
// the triplet switch are off for marks). A click in the chord row above the staff places a copy
// of the program's chord template, framed by the inverted preview while the button is held; one
// in the dynamics row a hairpin of the template's length; one below the staff a pedal-down and
// its pedal-up two beats later. Each is painted and each insert is its own step of the history,
// undone and redone by Ctrl+Z and Ctrl+Y. A chord pressed with any button chosen chooses the
// Chord button and, dragged a beat later, moves there as one step; a hairpin pressed and let go
// in place chooses the Hairpin button and changes nothing.
TEST_F(StaffFrameTest, TheMarkButtonsPlaceChordsHairpinsAndPedalMarksAsUndoableSteps) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    CToolBar* bar = frame->GetEntryBar();
    const auto click = [&](UINT id) {
        const int index = bar->CommandToIndex(id);
        ASSERT_GE(index, 0);
        RECT button{};
        bar->GetItemRect(index, &button);
        QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {},
                          QPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2));
        Pump();
    };
    const auto state = [&](UINT id) {
        bar->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        return bar->Button(bar->CommandToIndex(id)).fsState;
    };
    const CEvent keptChord = notation::ChordTemplate();
    const CEvent keptHairpin = notation::HairpinTemplate();
    const CEvent keptPedal = notation::PedalTemplate();
    const CEvent keptPicked = notation::PickedPedal();
    CStream* stream = doc_->GetTrackById(kStaffFramePiano)->GetStreamAt(0);
    ASSERT_NE(stream, nullptr);
    QWidget* widget = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    // (kind, tick, value) of every event of the piano that is not a note.
    struct Mark {
        int kind;
        std::int32_t tick;
        std::int32_t value;
        bool operator==(const Mark&) const = default;
    };
    const auto marks = [&] {
        std::vector<Mark> out;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            CEvent e;
            stream->GetEventAbs(&e, i);
            if (e.GetKind() == CEvent::NOTE) continue;
            const std::int32_t value = e.GetKind() == CEvent::CONTROL   ? e.GetControlValue()
                                       : e.GetKind() == CEvent::HAIRPIN ? static_cast<std::int32_t>(
                                                                              e.GetDuration(stream->GetConverter(), false).GetTick())
                                                                        : 0;
            out.push_back({e.GetKind(), e.GetTick(), value});
        }
        return out;
    };
    const auto undo = [&](bool redo) {
        ::SetFocus(view->GetSafeHwnd());
        vexil_test::typeKey(view->GetSafeHwnd(), redo ? Qt::Key_Y : Qt::Key_Z, Qt::ControlModifier);
        Pump();
    };

    click(kCmdStaffChord);
    EXPECT_EQ(view->PaletteKind(), CEvent::CHORD);
    EXPECT_TRUE(state(kCmdStaffChord) & TBSTATE_CHECKED);
    EXPECT_FALSE(state(kCmdStaffValueWhole + 2) & TBSTATE_CHECKED);
    EXPECT_FALSE(state(kCmdStaffDot) & TBSTATE_ENABLED);
    EXPECT_FALSE(state(kCmdStaffTriplet) & TBSTATE_ENABLED);
    EXPECT_TRUE(state(kCmdStaffPedal) & TBSTATE_ENABLED);
    EXPECT_EQ(view->Entry().length, 960) << "the note value stays";

    // A chord symbol on beat 2 of the empty second measure.
    const StaffPlace chordPlace = FindMark(view, notation::kHitChordPlace, 3840 + 960);
    ASSERT_TRUE(chordPlace.found) << "the chord row above the staff";
    const int w = view->Layout().Fonts->HeadWidth;
    const int band = 4 * w;
    InkIn(view, 0, 1);
    const int plain = InkAround(view, chordPlace.at, band);
    QTest::mousePress(widget, Qt::LeftButton, {}, chordPlace.at);
    Pump();
    EXPECT_NE(dynamic_cast<CStaffToolDraw*>(view->Tool())->ShownHit().Event.GetKind(), 0);
    EXPECT_GT(InkAround(view, chordPlace.at, band), plain) << "the preview frames the chord's box";
    QTest::mouseRelease(widget, Qt::LeftButton, {}, chordPlace.at);
    Pump();
    ASSERT_EQ(marks(), (std::vector<Mark>{{CEvent::CHORD, 3840 + 960, 0}}));
    {
        CEvent chord;
        stream->GetEventAbs(&chord, 3);
        ASSERT_NE(chord.GetChord(), nullptr);
        EXPECT_EQ(std::u16string(chord.GetChord()->name.GetString()), u"C");
    }
    // Painted above the staff at its beat, gone with the undo.
    const StaffPlace placed = FindMark(view, notation::kHitChord, 3840 + 960);
    ASSERT_TRUE(placed.found);
    const int s = view->Layout().Fonts->StaffSpace;
    const int staffTop = view->Layout().Staves[0].lowestY - view->ScrollOrigin().y;
    const RECT chordBox{placed.hit.X - 3 * w, staffTop - 8 * s, placed.hit.X + 3 * w, staffTop};
    const Painted withChord = PaintedPixels(view);
    undo(false);
    EXPECT_TRUE(marks().empty());
    const Painted withoutChord = PaintedPixels(view);
    EXPECT_GT(Differing(withChord, withoutChord, chordBox), 6) << "the chord is painted";
    EXPECT_EQ(Differing(withChord, withoutChord, RECT{0, staffTop, withChord.width, staffTop + 8 * s}), 0)
        << "the staff itself stays as it was";
    undo(true);
    EXPECT_EQ(marks().size(), 1u);

    // A hairpin on beat 1 of the third measure, a quarter note long.
    click(kCmdStaffHairpin);
    EXPECT_TRUE(state(kCmdStaffHairpin) & TBSTATE_CHECKED);
    EXPECT_FALSE(state(kCmdStaffChord) & TBSTATE_CHECKED);
    const StaffPlace hairpinPlace = FindMark(view, notation::kHitHairpinPlace, 3840 * 2);
    ASSERT_TRUE(hairpinPlace.found) << "the dynamics row below the staff";
    const Painted beforeHairpin = PaintedPixels(view);
    QTest::mouseClick(widget, Qt::LeftButton, {}, hairpinPlace.at);
    Pump();
    EXPECT_EQ(marks(), (std::vector<Mark>{{CEvent::CHORD, 3840 + 960, 0}, {CEvent::HAIRPIN, 3840 * 2, 960}}));
    const RECT hairpinBox{hairpinPlace.hit.X - w, hairpinPlace.at.y() - 2 * s, hairpinPlace.hit.X + 12 * w,
                          hairpinPlace.at.y() + 2 * s};
    EXPECT_GT(Differing(beforeHairpin, PaintedPixels(view), hairpinBox), 6) << "the hairpin is painted";

    // A pedal mark on beat 1 of the fourth measure: down, and up two beats later, two steps.
    click(kCmdStaffPedal);
    const StaffPlace pedalPlace = FindMark(view, notation::kHitPedalPlace, 3840 * 3);
    ASSERT_TRUE(pedalPlace.found) << "the pedal row below the staff";
    QTest::mouseClick(widget, Qt::LeftButton, {}, pedalPlace.at);
    Pump();
    const std::vector<Mark> all{{CEvent::CHORD, 3840 + 960, 0},
                                {CEvent::HAIRPIN, 3840 * 2, 960},
                                {CEvent::CONTROL, 3840 * 3, 127},
                                {CEvent::CONTROL, 3840 * 3 + 1920, 0}};
    EXPECT_EQ(marks(), all);
    undo(false);
    EXPECT_EQ(marks(), (std::vector<Mark>(all.begin(), all.begin() + 3))) << "the pedal-up is its own step";
    undo(false);
    EXPECT_EQ(marks(), (std::vector<Mark>(all.begin(), all.begin() + 2)));
    undo(true);
    undo(true);
    EXPECT_EQ(marks(), all);

    // The chord, pressed with the Pedal button chosen, chooses the Chord button; dragged a beat
    // later it moves there as one step.
    const StaffPlace onChord = FindMark(view, notation::kHitChord, 3840 + 960);
    ASSERT_TRUE(onChord.found);
    const std::int32_t steps = doc_->GetUndoHistory()->GetCount();
    QTest::mousePress(widget, Qt::LeftButton, {}, onChord.at);
    Pump();
    EXPECT_EQ(view->PaletteKind(), CEvent::CHORD);
    const StaffPlace later = FindMark(view, notation::kHitChordPlace, 3840 + 1920);
    ASSERT_TRUE(later.found);
    QTest::mouseMove(widget, later.at);
    Pump();
    QTest::mouseRelease(widget, Qt::LeftButton, {}, later.at);
    Pump();
    EXPECT_EQ(marks(), (std::vector<Mark>{{CEvent::CHORD, 3840 + 1920, 0}, all[1], all[2], all[3]}));
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), steps + 1);
    undo(false);
    EXPECT_EQ(marks(), all);

    // The hairpin pressed and let go in place: the Hairpin button, nothing changed.
    const StaffPlace onHairpin = FindMark(view, notation::kHitHairpin, 3840 * 2);
    ASSERT_TRUE(onHairpin.found);
    QTest::mouseClick(widget, Qt::LeftButton, {}, onHairpin.at);
    Pump();
    EXPECT_EQ(view->PaletteKind(), CEvent::HAIRPIN);
    EXPECT_EQ(marks(), all);
    EXPECT_FALSE(view->IsClosing());

    notation::ChordTemplate() = keptChord;
    notation::HairpinTemplate() = keptHairpin;
    notation::PedalTemplate() = keptPedal;
    notation::PickedPedal() = keptPicked;
}

// Marks already in the piano's stream, picked up with the pen: a lyric dragged to the next note
// and a dynamic dragged a beat later keep their texts (one step each); a Ctrl+press on a
// pedal-up places another pedal-up at the release with no second mark after it; Delete during
// a drag removes the pressed chord symbol; Escape during a drag leaves the dynamic where it is.
TEST_F(StaffFrameTest, ThePenMovesLyricsAndDynamicsCopiesPedalMarksAndDeletesAPressedMark) {
    PianoAndBass();
    CStream* stream = doc_->GetTrackById(kStaffFramePiano)->GetStreamAt(0);
    ASSERT_NE(stream, nullptr);
    CEvent lyric(CEvent::LYRIC, u"la");
    lyric.SetTick(0);
    CEvent dynamic(CEvent::EXPRESSION, u"mf");
    dynamic.SetTick(3840);
    CEvent pedalUp(CEvent::CONTROL, 64, 0);
    pedalUp.SetTick(3840 * 2);
    CEvent chord(CEvent::CHORD, u"G");
    chord.SetTick(3840 * 3);
    for (const CEvent* e : {&lyric, &dynamic, &pedalUp, &chord})
        ASSERT_GE(stream->AddEvent(0, *e), 0);
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    QWidget* widget = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    const CEvent keptChord = notation::ChordTemplate();
    const CEvent keptPedal = notation::PedalTemplate();
    const CEvent keptPicked = notation::PickedPedal();
    struct Mark {
        int kind;
        std::int32_t tick;
        std::u16string text;
        std::int32_t value;
        bool operator==(const Mark&) const = default;
    };
    const auto marks = [&] {
        std::vector<Mark> out;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            CEvent e;
            stream->GetEventAbs(&e, i);
            if (e.GetKind() == CEvent::NOTE) continue;
            const bool text = e.GetKind() == CEvent::LYRIC || e.GetKind() == CEvent::EXPRESSION;
            out.push_back({e.GetKind(), e.GetTick(), text ? std::u16string(e.GetText().GetString()) : u"",
                           e.GetKind() == CEvent::CONTROL ? e.GetControlValue() : 0});
        }
        std::sort(out.begin(), out.end(), [](const Mark& a, const Mark& b) { return a.tick < b.tick; });
        return out;
    };
    const auto drag = [&](QPoint from, QPoint to, Qt::KeyboardModifiers modifiers) {
        QTest::mousePress(widget, Qt::LeftButton, modifiers, from);
        Pump();
        QTest::mouseMove(widget, to);
        Pump();
        QTest::mouseRelease(widget, Qt::LeftButton, modifiers, to);
        Pump();
    };
    const Mark la{CEvent::LYRIC, 0, u"la", 0}, mf{CEvent::EXPRESSION, 3840, u"mf", 0},
        up{CEvent::CONTROL, 3840 * 2, u"", 0}, g{CEvent::CHORD, 3840 * 3, u"", 0};
    ASSERT_EQ(marks(), (std::vector<Mark>{la, mf, up, g}));
    ::SetFocus(view->GetSafeHwnd());

    // The lyric under the first note, dragged to the lyric place of the second.
    view->SendMessage(WM_COMMAND, kCmdStaffLyric, 0);
    const StaffPlace onLyric = FindMark(view, notation::kHitLyric, 0);
    ASSERT_TRUE(onLyric.found) << "the lyric below the staff";
    const StaffPlace secondNote = FindMark(view, notation::kHitLyricPlace, 960);
    ASSERT_TRUE(secondNote.found) << "the second note's lyric place";
    const std::int32_t steps = doc_->GetUndoHistory()->GetCount();
    drag(onLyric.at, secondNote.at, {});
    const Mark laMoved{CEvent::LYRIC, 960, u"la", 0};
    EXPECT_EQ(marks(), (std::vector<Mark>{laMoved, mf, up, g}));
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), steps + 1);

    // The dynamic: Escape during its drag leaves it; dragged a beat later it moves.
    const StaffPlace onDynamic = FindMark(view, notation::kHitExpression, 3840);
    ASSERT_TRUE(onDynamic.found) << "the dynamic below the lyrics";
    EXPECT_EQ(view->PaletteKind(), CEvent::LYRIC);
    QTest::mousePress(widget, Qt::LeftButton, {}, onDynamic.at);
    Pump();
    EXPECT_EQ(view->PaletteKind(), CEvent::EXPRESSION) << "the pressed dynamic chose its button";
    const StaffPlace beatTwo = FindMark(view, notation::kHitExpressionPlace, 3840 + 960);
    ASSERT_TRUE(beatTwo.found);
    QTest::mouseMove(widget, beatTwo.at);
    Pump();
    ASSERT_EQ(::GetCapture(), view->GetSafeHwnd()) << "the dynamic is held";
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Escape, {});
    Pump();
    QTest::mouseRelease(widget, Qt::LeftButton, {}, beatTwo.at);
    Pump();
    EXPECT_EQ(marks(), (std::vector<Mark>{laMoved, mf, up, g}));
    drag(onDynamic.at, beatTwo.at, {});
    const Mark mfMoved{CEvent::EXPRESSION, 3840 + 960, u"mf", 0};
    EXPECT_EQ(marks(), (std::vector<Mark>{laMoved, mfMoved, up, g}));

    // Ctrl+press on the pedal-up, released a beat later: a second pedal-up, nothing after it.
    const StaffPlace onPedal = FindMark(view, notation::kHitPedal, 3840 * 2);
    ASSERT_TRUE(onPedal.found) << "the pedal mark below the staff";
    view->SendMessage(WM_COMMAND, kCmdStaffPedal, 0);
    const StaffPlace pedalLater = FindMark(view, notation::kHitPedalPlace, 3840 * 2 + 960);
    ASSERT_TRUE(pedalLater.found);
    drag(onPedal.at, pedalLater.at, Qt::ControlModifier);
    EXPECT_EQ(marks(), (std::vector<Mark>{laMoved, mfMoved, up, {CEvent::CONTROL, 3840 * 2 + 960, u"", 0}, g}));
    EXPECT_EQ(notation::PedalTemplate().GetControlValue(), 127) << "a pedal-up is no template";

    // Delete while the chord is pressed removes it, one step undone by Ctrl+Z.
    const StaffPlace onChord = FindMark(view, notation::kHitChord, 3840 * 3);
    ASSERT_TRUE(onChord.found);
    QTest::mousePress(widget, Qt::LeftButton, {}, onChord.at);
    Pump();
    ASSERT_EQ(::GetCapture(), view->GetSafeHwnd()) << "the chord is held";
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Delete, {});
    Pump();
    QTest::mouseRelease(widget, Qt::LeftButton, {}, onChord.at);
    Pump();
    EXPECT_EQ(marks(), (std::vector<Mark>{laMoved, mfMoved, up, {CEvent::CONTROL, 3840 * 2 + 960, u"", 0}}));
    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(marks().back(), g);
    EXPECT_FALSE(view->IsClosing());
    notation::ChordTemplate() = keptChord;
    notation::PedalTemplate() = keptPedal;
    notation::PickedPedal() = keptPicked;
}

// The duration box on the second toolbar shows the pen's length as beats and ticks. A length
// typed there with Enter makes the next clicked note that long while the quarter button stays
// chosen; a text left with Escape puts the length back.
TEST_F(StaffFrameTest, TheDurationBoxSetsTheLengthOfTheNextNotes) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    CDurationEdit* box = frame->GetDurationBox();
    ASSERT_NE(box, nullptr);
    const auto shown = [&] {
        WCHAR text[64] = {};
        ::GetWindowTextW(box->GetSafeHwnd(), text, 64);
        return std::u16string(text);
    };
    EXPECT_EQ(shown(), u"1:000") << "a quarter";
    QWidget* field = platform::ui::qt::widgetOf(box->GetSafeHwnd());
    const auto type = [&](const QString& text, Qt::Key end) {
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        ::SetFocus(box->GetSafeHwnd());
        Pump();
        // Everything selected, then typed over.
        ::SendMessageW(box->GetSafeHwnd(), EM_SETSEL, 0, -1);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, end);
        Pump();
    };
    type("0:240", Qt::Key_Return);
    EXPECT_EQ(view->Entry().length, 240);
    EXPECT_EQ(view->EntryExponent(), 2) << "the value button stays";
    EXPECT_EQ(::GetFocus(), view->GetSafeHwnd()) << "the focus is back in the staves";
    type("1:000", Qt::Key_Escape);
    EXPECT_EQ(view->Entry().length, 240) << "Escape discards the text";
    EXPECT_EQ(shown(), u"240") << "less than a beat shows as ticks";

    CStream* stream = doc_->GetTrackById(kStaffFramePiano)->GetStreamAt(0);
    const StaffPlace place = FindPlace(view, 0, 3840, 74, 0);
    ASSERT_TRUE(place.found);
    QTest::mouseClick(platform::ui::qt::widgetOf(view->GetSafeHwnd()), Qt::LeftButton, {}, place.at);
    Pump();
    ASSERT_EQ(stream->GetEventCount(), 4);
    CEvent note;
    stream->GetEventAbs(&note, 3);
    EXPECT_EQ(note.GetDuration(stream->GetConverter(), false).GetTick(), 240);
}

// A pen drag in progress ends without an edit when the arrow is chosen meanwhile (the new tool
// is current, the capture released), and when the view's frame closes while the button is held
// (the heard note is ended too).
TEST_F(StaffFrameTest, ADragEndsWithoutAnEditWhenTheToolChangesOrTheViewCloses) {
    RecordedOutputs outputs;
    PianoAndBass();
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    CStream* stream = doc_->GetTrackById(kStaffFramePiano)->GetStreamAt(0);
    const StaffPlace place = FindPlace(view, 0, 3840, 74, 0);
    ASSERT_TRUE(place.found);
    QWidget* widget = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    QTest::mousePress(widget, Qt::LeftButton, {}, place.at);
    Pump();
    ASSERT_EQ(::GetCapture(), view->GetSafeHwnd());
    view->SendMessage(WM_COMMAND, kCmdStaffToolSelect, 0);
    Pump();
    EXPECT_NE(dynamic_cast<CStaffToolSelect*>(view->Tool()), nullptr);
    EXPECT_NE(::GetCapture(), view->GetSafeHwnd());
    QTest::mouseRelease(widget, Qt::LeftButton, {}, place.at);
    Pump();
    EXPECT_EQ(stream->GetEventCount(), 3) << "the cancelled drag placed nothing";

    view->SendMessage(WM_COMMAND, kCmdStaffToolDraw, 0);
    QTest::mousePress(widget, Qt::LeftButton, {}, place.at);
    Pump();
    ASSERT_EQ(::GetCapture(), view->GetSafeHwnd());
    EXPECT_EQ(outputs.recorder.Sounding(), std::vector<int>{74}) << "the pen's note is heard";
    ::SendMessageW(view->GetParentFrame()->GetSafeHwnd(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_TRUE(StaffViews().empty());
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_EQ(stream->GetEventCount(), 3);
    EXPECT_TRUE(outputs.recorder.Sounding().empty()) << "the drag ended before the view went: no hanging note";
}

// Following playback (the now time as the transport reports it, hint 14, with the transport
// running): the now line is inverted over the blank band above the staves and, as the time moves,
// the old column is given back and the new one inverted; reaching the row's last laid-out measure
// turns the row there, but not while Scroll Lock is on (the real key, toggled) or while a tool
// holds the mouse (the pen pressed on the staff); once the key is off or the mouse let go, the
// next step turns it.
TEST_F(StaffFrameTest, DuringPlaybackTheNowLineMovesAndTheRowTurnsAtItsLastMeasureUnlessScrollLockOrAHeldMouse) {
    RecordedOutputs outputs;
    PianoAndBass();
    Select({kStaffFramePiano, kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    bool playing = false;
    view->TransportRunning = [&playing] { return playing; };
    const HWND wnd = view->GetSafeHwnd();
    const auto follow = [&](std::int64_t tick) {
        doc_->UpdateAllViews(nullptr, 14, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(tick)));
        Pump();
    };
    // The pixel of the blank band above the staves in a column (the window's own coordinates).
    const auto bandPixel = [&](std::int32_t layoutX) {
        HDC dc = ::GetDC(wnd);
        const COLORREF c = ::GetPixel(dc, layoutX - view->ScrollOrigin().x, 1) & 0xFFFFFF;
        ::ReleaseDC(wnd, dc);
        return c;
    };
    struct ScrollLockOff {
        HWND wnd;
        ~ScrollLockOff() {
            if (::GetKeyState(VK_SCROLL) & 1) vexil_test::typeKey(wnd, Qt::Key_ScrollLock);
        }
    } keepOff{wnd};
    playing = true;
    follow(960);
    const std::int32_t first = view->NowLineX();
    ASSERT_NE(first, notation::kNoNowLine);
    EXPECT_EQ(bandPixel(first), 0u) << "the line inverts the white band";
    follow(1920);
    const std::int32_t second = view->NowLineX();
    ASSERT_NE(second, first);
    EXPECT_EQ(bandPixel(first), 0xFFFFFFu) << "the old column given back";
    EXPECT_EQ(bandPixel(second), 0u);

    const std::int32_t last = view->Layout().LastMeasure;
    ASSERT_GE(last, 2);
    const std::int64_t atLast = std::int64_t{3840} * (last - 1);
    ::SetFocus(wnd);
    vexil_test::typeKey(wnd, Qt::Key_ScrollLock);
    Pump();
    ASSERT_TRUE(::GetKeyState(VK_SCROLL) & 1) << "Scroll Lock on";
    follow(atLast);
    EXPECT_EQ(view->StartTime(), 0) << "Scroll Lock keeps the row";
    vexil_test::typeKey(wnd, Qt::Key_ScrollLock);
    Pump();
    ASSERT_FALSE(::GetKeyState(VK_SCROLL) & 1);
    follow(atLast + 240);
    EXPECT_EQ(view->StartTime(), atLast + 240) << "the row turns at the last laid-out measure";

    // Back at the start (outside the row, so it turns back), then the pen held on the staff.
    follow(0);
    ASSERT_EQ(view->StartTime(), 0);
    const std::int32_t lastAgain = view->Layout().LastMeasure;
    const StaffPlace place = FindPlace(view, 0, 0, 74, 0);
    ASSERT_TRUE(place.found);
    QWidget* widget = platform::ui::qt::widgetOf(wnd);
    QTest::mousePress(widget, Qt::LeftButton, {}, place.at);
    Pump();
    ASSERT_EQ(::GetCapture(), wnd);
    follow(std::int64_t{3840} * (lastAgain - 1));
    EXPECT_EQ(view->StartTime(), 0) << "a held mouse keeps the row";
    vexil_test::typeKey(wnd, Qt::Key_Escape);  // the drag ends without an edit
    QTest::mouseRelease(widget, Qt::LeftButton, {}, place.at);
    Pump();
    ASSERT_NE(::GetCapture(), wnd);
    follow(std::int64_t{3840} * (lastAgain - 1) + 240);
    EXPECT_EQ(view->StartTime(), std::int64_t{3840} * (lastAgain - 1) + 240);
    playing = false;
    view->TransportRunning = nullptr;
}

// The snap switch on the toolbar, clicked: its read-out shows the snap length (a quarter) while
// it is on and nothing while it is off; with snap off the pen places a note at the time under
// the pointer instead of the nearer beat.
TEST_F(StaffFrameTest, TheSnapSwitchTurnsThePensSnapOffAndOnWithItsReadout) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    CToolBar* bar = frame->GetMainBar();
    const auto readout = [&] {
        WCHAR text[32] = {};
        ::GetWindowTextW(frame->GetSnapReadout()->GetSafeHwnd(), text, 32);
        return std::u16string(text);
    };
    const auto clickSnap = [&] {
        RECT button{};
        bar->GetItemRect(bar->CommandToIndex(kCmdStaffSnap), &button);
        QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {},
                          QPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2));
        Pump();
        bar->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    };
    ASSERT_GE(bar->CommandToIndex(kCmdStaffSnap), 0);
    EXPECT_EQ(readout(), u"1:000");
    // A place well after beat 2 of measure 2, found while snap is on.
    const StaffPlace place = FindPlace(view, 0, 3840 + 960, 74, 200);
    ASSERT_TRUE(place.found);
    notation::StaffHit raw;
    view->HitTest(place.at.x(), place.at.y(), &raw, false, false, false);
    ASSERT_GT(raw.Event.GetTick(), 3840 + 960 + 100);

    clickSnap();
    EXPECT_FALSE(view->SnapOn());
    EXPECT_FALSE(bar->Button(bar->CommandToIndex(kCmdStaffSnap)).fsState & TBSTATE_CHECKED);
    EXPECT_EQ(readout(), u"");
    CStream* stream = doc_->GetTrackById(kStaffFramePiano)->GetStreamAt(0);
    QTest::mouseClick(platform::ui::qt::widgetOf(view->GetSafeHwnd()), Qt::LeftButton, {}, place.at);
    Pump();
    ASSERT_EQ(stream->GetEventCount(), 4);
    CEvent note;
    stream->GetEventAbs(&note, 3);
    EXPECT_EQ(note.GetTick(), raw.Event.GetTick()) << "placed at the time under the pointer";

    clickSnap();
    EXPECT_TRUE(view->SnapOn());
    EXPECT_TRUE(bar->Button(bar->CommandToIndex(kCmdStaffSnap)).fsState & TBSTATE_CHECKED);
    EXPECT_EQ(readout(), u"1:000");
}

// A snap dialog that answers what the test gives it, keeping where it was asked to open.
class StaffSnapChoiceStub final : public ISnapChoice {
public:
    BOOL RunSnapChoice(IProjectDocument* document, std::int32_t first, std::int32_t last, const POINT* position,
                       BOOL allowZeroCrossing, CWnd*, std::int32_t* ticks, BOOL* enabled) override {
        ++runs;
        asked = {document, first, last, position != nullptr, position ? *position : POINT{}, allowZeroCrossing,
                 *ticks, *enabled};
        if (!confirm) return FALSE;
        *ticks = answer;
        *enabled = TRUE;
        return TRUE;
    }
    struct Asked {
        IProjectDocument* document = nullptr;
        std::int32_t first = 0, last = 0;
        bool placed = false;
        POINT at{};
        BOOL zeroCrossing = FALSE;
        std::int32_t ticks = 0;
        BOOL enabled = FALSE;
    };
    int runs = 0;
    Asked asked;
    bool confirm = true;
    std::int32_t answer = 960;
};

// The snap choice opens from a right click on the snap button at the click, from its arrow at
// its bottom-left corner, and from the Snap Settings command and Shift with the button at its
// own place; a whole note chosen snaps to quarter notes, an eighth to
// eighths; a confirmed choice always turns snapping on; Cancel changes nothing.
TEST_F(StaffFrameTest, TheSnapChoiceOpensFromTheSnapButtonAndKeepsAtMostAQuarterNote) {
    StaffSnapChoiceStub choice;
    ISnapChoice* before = GetStaffSnapChoice();
    SetStaffSnapChoice(&choice);
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    CToolBar* bar = frame->GetMainBar();
    ASSERT_GE(bar->CommandToIndex(kCmdStaffSnap), 0);
    const auto readout = [&] {
        WCHAR text[32] = {};
        ::GetWindowTextW(frame->GetSnapReadout()->GetSafeHwnd(), text, 32);
        return std::u16string(text);
    };
    RECT button{};
    bar->GetItemRect(bar->CommandToIndex(kCmdStaffSnap), &button);
    const QPoint middle((button.left + button.right) / 2, (button.top + button.bottom) / 2);
    QWidget* barWidget = platform::ui::qt::widgetOf(bar->m_hWnd);
    const auto rightClick = [&](QPoint at) {
        QTest::mouseClick(barWidget, Qt::RightButton, {}, at);
        Pump();
        bar->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    };
    // Snap off first: the choice turns it on again.
    QTest::mouseClick(barWidget, Qt::LeftButton, {}, middle);
    Pump();
    ASSERT_FALSE(view->SnapOn());

    choice.answer = 3840;
    rightClick(middle);
    ASSERT_EQ(choice.runs, 1);
    POINT screen{middle.x(), middle.y()};
    ::ClientToScreen(bar->m_hWnd, &screen);
    EXPECT_TRUE(choice.asked.placed);
    EXPECT_EQ(choice.asked.at.x, screen.x) << "at the click";
    EXPECT_EQ(choice.asked.at.y, screen.y);
    EXPECT_EQ(choice.asked.first, 4) << "the note values from the quarter note on";
    EXPECT_EQ(choice.asked.last, -1);
    EXPECT_TRUE(choice.asked.zeroCrossing);
    EXPECT_EQ(choice.asked.document, static_cast<IProjectDocument*>(doc_));
    EXPECT_EQ(view->SnapTicks(), 960) << "a whole note is kept to a quarter";
    EXPECT_TRUE(view->SnapActive());
    EXPECT_TRUE(view->SnapOn());
    EXPECT_TRUE(bar->Button(bar->CommandToIndex(kCmdStaffSnap)).fsState & TBSTATE_CHECKED);
    EXPECT_EQ(readout(), u"1:000");

    // A right click beside the button opens nothing.
    const int other = bar->CommandToIndex(kCmdStaffSnap) - 1;
    ASSERT_GE(other, 0);
    RECT left{};
    bar->GetItemRect(other, &left);
    rightClick(QPoint((left.left + left.right) / 2, (left.top + left.bottom) / 2));
    EXPECT_EQ(choice.runs, 1);

    // The menu's Snap Settings: the dialog's own place; an eighth stays an eighth.
    choice.answer = 480;
    view->GetParentFrame()->SendMessage(WM_COMMAND, kCmdStaffSnapSettings, 0);
    Pump();
    ASSERT_EQ(choice.runs, 2);
    EXPECT_FALSE(choice.asked.placed);
    EXPECT_EQ(choice.asked.ticks, 960) << "the dialog starts from the view's length";
    EXPECT_EQ(view->SnapTicks(), 480);
    EXPECT_EQ(readout(), u"480");

    choice.confirm = false;
    choice.answer = 240;
    rightClick(middle);
    EXPECT_EQ(choice.runs, 3);
    EXPECT_EQ(view->SnapTicks(), 480) << "Cancel keeps the length";
    EXPECT_EQ(readout(), u"480");

    // The button's arrow: the choice at the button's bottom-left corner; snap stays on.
    choice.confirm = true;
    choice.answer = 960;
    QTest::mouseClick(barWidget, Qt::LeftButton, {}, QPoint(button.right - 3, middle.y()));
    Pump();
    ASSERT_EQ(choice.runs, 4);
    POINT corner{button.left, button.bottom};
    ::ClientToScreen(bar->m_hWnd, &corner);
    EXPECT_TRUE(choice.asked.placed);
    EXPECT_EQ(choice.asked.at.x, corner.x);
    EXPECT_EQ(choice.asked.at.y, corner.y);
    EXPECT_TRUE(view->SnapOn());
    EXPECT_EQ(view->SnapTicks(), 960);

    // The snap button with Shift held opens the choice instead of switching snap off.
    choice.answer = 240;
    QTest::keyPress(barWidget, Qt::Key_Shift);
    Pump();
    QTest::mouseClick(barWidget, Qt::LeftButton, Qt::ShiftModifier, middle);
    Pump();
    QTest::keyRelease(barWidget, Qt::Key_Shift);
    Pump();
    EXPECT_EQ(choice.runs, 5);
    EXPECT_FALSE(choice.asked.placed);
    EXPECT_TRUE(view->SnapOn());
    EXPECT_EQ(view->SnapTicks(), 240);
    SetStaffSnapChoice(before);
}

// The resolution combo shows the staves' resolution (sixteenths); choosing eighths with the
// keyboard stores it in the shared settings, lays the row out again and greys the sixteenth
// value; choosing sixteenths again brings it back.
TEST_F(StaffFrameTest, TheResolutionComboChoosesTheFinestValueShown) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    const HWND combo = frame->GetResolutionCombo()->GetSafeHwnd();
    ASSERT_EQ(view->Layout().Settings.Resolution, 2);
    EXPECT_EQ(::SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    CToolBar* entry = frame->GetEntryBar();
    const auto enabled = [&](UINT id) {
        entry->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        return (entry->Button(entry->CommandToIndex(id)).fsState & TBSTATE_ENABLED) != 0;
    };
    EXPECT_TRUE(enabled(kCmdStaffValueWhole + 4));

    ::SetFocus(combo);
    QTest::keyClick(platform::ui::qt::widgetOf(combo), Qt::Key_Up);
    Pump();
    ASSERT_NE(notation::FindStaffDoc(doc_), nullptr);
    EXPECT_EQ(notation::FindStaffDoc(doc_)->Settings.Resolution, 1);
    EXPECT_EQ(view->Layout().Settings.Resolution, 1) << "the view took the new resolution";
    EXPECT_FALSE(enabled(kCmdStaffValueWhole + 4)) << "sixteenths are finer than the staves show";

    ::SetFocus(combo);
    QTest::keyClick(platform::ui::qt::widgetOf(combo), Qt::Key_Down);
    Pump();
    EXPECT_EQ(view->Layout().Settings.Resolution, 2);
    EXPECT_TRUE(enabled(kCmdStaffValueWhole + 4));
}

// The position read-out on the second toolbar follows the pointer over the staves: over an
// empty note place the snapped time and the pitch's name and number.
TEST_F(StaffFrameTest, ThePositionReadoutShowsTheTimeAndPitchUnderThePointer) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    const auto readout = [&] {
        WCHAR text[64] = {};
        ::GetWindowTextW(frame->GetPositionReadout()->GetSafeHwnd(), text, 64);
        return platform::text::toUtf8(text);
    };
    const StaffPlace place = FindPlace(view, 0, 3840 + 960, 74, 150);
    ASSERT_TRUE(place.found);
    QWidget* widget = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    QTest::mouseMove(widget, place.at);
    Pump();
    const std::string shown = readout();
    EXPECT_EQ(shown.rfind("2:02:000  D", 0), 0u) << shown;
    EXPECT_NE(shown.find("(74)"), std::string::npos) << shown;
}

// The chord dialog as the program would run it: confirmed, it renames the chord, fingers it and
// moves it to another time.
class MovingChordDialogs final : public IEventPropsDialogs {
public:
    BOOL EditEventBankPatch(CSeq*, std::int32_t, CEvent*, int) override { return FALSE; }
    BOOL RunChordPropsDialog(CTrack*, CEvent* event) override {
        ++runs;
        if (!event->GetChord()) return FALSE;
        event->GetChord()->name = u"Dm7";
        event->GetChord()->SetSize(6);
        event->SetTick(newTick);
        return TRUE;
    }
    std::int32_t newTick = 0;
    int runs = 0;
};

// A chord edited from its right-click dialog is one step of the project's history, undone and
// redone by Ctrl+Z and Ctrl+Y typed into the staff view; given a time in another clip of its
// track, it moves into that clip; the edited chord becomes the program's chord template.
TEST_F(StaffFrameTest, AChordEditedInItsDialogMovesToTheClipOfItsNewTimeAsOneUndoStep) {
    PianoAndBass();
    CTrack* piano = doc_->GetTrackById(kStaffFramePiano);
    ASSERT_NE(piano, nullptr);
    ASSERT_EQ(piano->GetStreamCount(), 1);
    CStream* first = piano->GetStreamAt(0);
    CEvent chord(CEvent::CHORD, u"C");
    chord.SetTick(0);
    ASSERT_EQ(first->AddEvent(0, chord), 1);
    // A second clip of the piano over measures 11 to 14, with a note.
    auto* time = doc_->GetSeq()->GetTimeServer();
    CStream* later = CStream::CreateStream(piano, 0, CStream::kTrackStream);
    ASSERT_NE(later, nullptr);
    ASSERT_EQ(later->SetOffset(CXTime(time, std::int64_t{3840} * 10 * 65536)), S_OK);
    later->SetLength(CXTime(time, std::int64_t{3840} * 4 * 65536), 0);
    CEvent note(CEvent::NOTE);
    note.SetKey(60);
    note.SetDuration(960);
    note.SetTick(3840 * 10);
    ASSERT_EQ(later->AddEvent(0, note), 1);
    const std::int32_t newTick = 3840 * 11 + 960;
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    RECT client{};
    view->GetClientRect(&client);
    QPoint onChord;
    bool found = false;
    for (int y = 0; y < client.bottom && !found; ++y)
        for (int x = 0; x < client.right && !found; ++x) {
            notation::StaffHit hit;
            found = view->HitTest(x, y, &hit, true, false) == notation::kHitChord;
            onChord = QPoint(x, y);
        }
    ASSERT_TRUE(found) << "the chord symbol is laid out";
    // Where the chords are: (stream, absolute tick, name) of each CHORD event.
    struct Placed {
        CStream* stream;
        std::int64_t tick;
        std::u16string name;
        bool operator==(const Placed&) const = default;
    };
    const auto chords = [&] {
        std::vector<Placed> out;
        for (CStream* s : {first, later})
            for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
                CEvent e;
                s->GetEventAbs(&e, i);
                if (e.GetKind() == CEvent::CHORD && e.GetChord())
                    out.push_back({s, e.GetTicks64() / 65536, std::u16string(e.GetChord()->name.GetString())});
            }
        return out;
    };
    ASSERT_EQ(chords(), (std::vector<Placed>{{first, 0, u"C"}}));

    const CEvent keptTemplate = notation::ChordTemplate();
    MovingChordDialogs dialogs;
    dialogs.newTick = newTick;
    IEventPropsDialogs* const before = GetEventPropsDialogs();
    SetEventPropsDialogs(&dialogs);
    const std::int32_t steps = doc_->GetUndoHistory()->GetCount();
    QTest::mouseClick(platform::ui::qt::widgetOf(view->GetSafeHwnd()), Qt::RightButton, {}, onChord);
    Pump();
    SetEventPropsDialogs(before);
    EXPECT_EQ(dialogs.runs, 1);
    EXPECT_EQ(chords(), (std::vector<Placed>{{later, newTick, u"Dm7"}}));
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), steps + 1) << "one step";
    ASSERT_NE(notation::ChordTemplate().GetChord(), nullptr);
    EXPECT_EQ(std::u16string(notation::ChordTemplate().GetChord()->name.GetString()), u"Dm7");
    EXPECT_EQ(notation::ChordTemplate().GetChordSize(), 6);
    notation::ChordTemplate() = keptTemplate;

    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(chords(), (std::vector<Placed>{{first, 0, u"C"}}));
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(chords(), (std::vector<Placed>{{later, newTick, u"Dm7"}}));
    EXPECT_FALSE(view->IsClosing());
}

// A sliced loop clip takes no event outside its window: a chord moved past the clip's end is
// refused, the message says why, and the chord, the history and the view stay as they were.
TEST_F(StaffFrameTest, AChordMovedOutOfALoopClipIsRefusedWithTheLoopClipMessage) {
    PianoAndBass();
    CTrack* piano = doc_->GetTrackById(kStaffFramePiano);
    ASSERT_NE(piano, nullptr);
    ASSERT_EQ(piano->GetStreamCount(), 1);
    CStream* clip = piano->GetStreamAt(0);
    auto* time = doc_->GetSeq()->GetTimeServer();
    clip->SetLength(CXTime(time, std::int64_t{3840} * 2 * 65536), 0);
    CEvent chord(CEvent::CHORD, u"C");
    chord.SetTick(0);
    ASSERT_EQ(clip->AddEvent(0, chord), 1);
    ASSERT_NE(clip->EnsureLoopRemix(), nullptr);
    clip->GetLoopRemix()->SetLoopClip(1);
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    RECT client{};
    view->GetClientRect(&client);
    QPoint onChord;
    bool found = false;
    for (int y = 0; y < client.bottom && !found; ++y)
        for (int x = 0; x < client.right && !found; ++x) {
            notation::StaffHit hit;
            found = view->HitTest(x, y, &hit, true, false) == notation::kHitChord;
            onChord = QPoint(x, y);
        }
    ASSERT_TRUE(found) << "the chord symbol is laid out";
    const std::int32_t events = clip->GetEventCount();

    const CEvent keptTemplate = notation::ChordTemplate();
    MovingChordDialogs dialogs;
    dialogs.newTick = 3840 * 3;  // a measure past the clip's end
    IEventPropsDialogs* const before = GetEventPropsDialogs();
    SetEventPropsDialogs(&dialogs);
    const std::int32_t steps = doc_->GetUndoHistory()->GetCount();
    messages_.texts.clear();
    QTest::mouseClick(platform::ui::qt::widgetOf(view->GetSafeHwnd()), Qt::RightButton, {}, onChord);
    Pump();
    SetEventPropsDialogs(before);
    notation::ChordTemplate() = keptTemplate;
    ASSERT_EQ(dialogs.runs, 1);
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts.front(), std::u16string(LoadResString(16256)));
    EXPECT_NE(messages_.texts.front(), std::u16string(LoadResString(17146)));
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), steps) << "no step";
    ASSERT_EQ(clip->GetEventCount(), events);
    std::vector<std::u16string> names;
    for (std::int32_t i = 0; i < clip->GetEventCount(); ++i) {
        CEvent e;
        clip->GetEventAbs(&e, i);
        if (e.GetKind() == CEvent::CHORD && e.GetChord()) {
            names.push_back(std::u16string(e.GetChord()->name.GetString()));
            EXPECT_EQ(e.GetTicks64(), 0) << "where it was";
        }
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"C"}));
    ASSERT_EQ(StaffViews().size(), 1u) << "the view stays open";
    EXPECT_FALSE(view->IsClosing());
}

TEST_F(StaffFrameTest, AnEraseThatFailsShowsTheMessageAndClosesTheView) {
    // This fixture has no change journals, so removing the only note of a stream (which goes
    // with its stream) fails.
    PianoAndBass();
    Select({kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    view->SendMessage(WM_COMMAND, kCmdStaffToolErase, 0);
    RECT client{};
    view->GetClientRect(&client);
    notation::StaffHit hit;
    bool found = false;
    for (int y = 0; y < client.bottom && !found; ++y)
        for (int x = 0; x < client.right && !found; ++x)
            found = view->HitTest(x, y, &hit, true, false) == notation::kHitNote;
    ASSERT_TRUE(found);
    CStream* stream = hit.Head.stream;
    messages_.texts.clear();
    QTest::mousePress(platform::ui::qt::widgetOf(view->GetSafeHwnd()), Qt::LeftButton, {},
                      QPoint(hit.X - 2, hit.Y));
    Pump();
    EXPECT_TRUE(StaffViews().empty()) << "the view's frame closed";
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts.front(), std::u16string(LoadResString(17146)));
    EXPECT_EQ(stream->GetEventCount(), 1) << "nothing was removed";
}

// A piano (keys 36 to 84) and a bass reaching measure 300, both selected and View > Staff chosen:
// three staves (the piano split at middle C into treble and bass, the bass on a bass staff),
// each with its clef at its place before the first measure's header, and each track's label
// ("1: Piano", "2: Bass") under its row's first staff, ending half a head before the header; the
// bar's range is measures 1 to 300. Right moves a beat on, Ctrl+Page Down to the next measure,
// Ctrl+End to the last measure, Left a beat back, Ctrl+Home to the first; Page Down on the last
// staff reaches the bottom.
TEST_F(StaffFrameTest, APianoAndABassShowThreeLabelledStavesWithClefsAndScrollByBeatMeasureAndPage) {
    AddTrack(kStaffFramePiano, u"Piano", {{0, 960, 36}, {960, 960, 84}, {1920, 1920, 60}});
    AddTrack(kStaffFrameBass, u"Bass", {{0, 3840, 43}, {3840 * 299, 960, 52}});
    doc_->GetTrackById(kStaffFrameBass)->GetStreamAt(0)->SetLength(
        CXTime(doc_->GetSeq()->GetTimeServer(), std::int64_t{3840} * 300 * 65536), 0);
    Select({kStaffFramePiano, kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    const HWND wnd = view->GetSafeHwnd();
    const notation::CNotationLayout& layout = view->Layout();
    ASSERT_EQ(layout.RowCount, 2);
    ASSERT_EQ(layout.StaffCount, 3) << "the piano on two staves, the bass on one";
    EXPECT_EQ(layout.Rows[0].splitKey, 60);
    EXPECT_EQ(layout.Rows[1].firstStaff, 2);
    EXPECT_EQ(layout.Staves[0].clef, notation::kClefTreble);
    EXPECT_EQ(layout.Staves[1].clef, notation::kClefBass);
    EXPECT_EQ(layout.Staves[2].clef, notation::kClefBass);

    // Pixels of the painted header, in the window's coordinates, in a frame tall enough for all
    // three staves.
    ::MoveWindow(view->GetParentFrame()->GetSafeHwnd(), 0, 0, 900, 600, TRUE);
    Pump();
    view->Invalidate(FALSE);
    view->UpdateWindow();
    const POINT origin = view->ScrollOrigin();
    const std::int32_t s = layout.Fonts->StaffSpace, w = layout.Fonts->HeadWidth;
    const notation::MeasureRecord& m1 = layout.Measures[1];
    const std::int32_t header = m1.left - m1.leftInset - origin.x;
    RECT client{};
    ::GetClientRect(wnd, &client);
    const auto ink = [&](int left, int top, int right, int bottom) {
        HDC dc = ::GetDC(wnd);
        int n = 0;
        for (int y = std::max(top, 0); y < std::min<int>(bottom, client.bottom); ++y)
            for (int x = std::max(left, 0); x < std::min<int>(right, client.right); ++x)
                n += (::GetPixel(dc, x, y) & 0xFFFFFF) == 0 ? 1 : 0;
        ::ReleaseDC(wnd, dc);
        return n;
    };
    // The header's places, right to left: the time signature 2 head widths before the first
    // measure's header, the clef a bass clef's width and a head width before that (drawn 2/3 of a
    // head width in), the labels from the clef's place to half a head before the header.
    const std::int32_t clefPlace = header - 2 * w - (layout.Fonts->GlyphSizes[3].width + w);
    const std::int32_t clefX = clefPlace + 2 * w / 3;
    // Ink between a staff's lines (the lines' own rows left out) in a column range.
    const auto inkBetweenLines = [&](int top, int left, int right) {
        int n = 0;
        for (int line = 0; line < 4; ++line) n += ink(left, top + line * s + 1, right, top + (line + 1) * s);
        return n;
    };
    for (int staff = 0; staff < 3; ++staff) {
        SCOPED_TRACE(staff);
        const int top = layout.Staves[staff].top - origin.y;
        ASSERT_LT(top + 5 * s, client.bottom) << "every staff in the window";
        EXPECT_GT(inkBetweenLines(top, clefX, header - 2 * w), 20) << "the clef at its place";
        int inkedColumns = 0;
        for (int x = clefX - w; x < clefX; ++x) inkedColumns += inkBetweenLines(top, x, x + 1) > 0 ? 1 : 0;
        EXPECT_LE(inkedColumns, 1) << "before the clef's place only the staves' opening line";
    }
    // The labels: under the piano's upper staff, below the treble clef's tail, and under the bass
    // staff (no clef reaches there).
    const int pianoLabel = layout.Staves[0].top - origin.y + 6 * s;
    const int bassLabel = layout.Staves[2].top - origin.y + 5 * s;
    // (The staves' opening line runs down the clef's place: the labels' ink is counted right of it.)
    EXPECT_GT(ink(clefPlace + 1, pianoLabel, header - w / 2, pianoLabel + 2 * s), 10) << "the label \"1: Piano\"";
    EXPECT_GT(ink(clefPlace + 1, bassLabel, header - w / 2, bassLabel + 2 * s), 10) << "the label \"2: Bass\"";
    EXPECT_EQ(ink(header - w / 2 + 1, bassLabel + s / 2, header, bassLabel + 3 * s), 0)
        << "a label stops half a head before the header";

    // The bar's range: the measures of the song.
    SCROLLINFO range{};
    range.cbSize = sizeof(range);
    range.fMask = SIF_RANGE;
    ASSERT_TRUE(::GetScrollInfo(wnd, SB_HORZ, &range));
    EXPECT_EQ(range.nMin, 1);
    EXPECT_EQ(range.nMax, 300);
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
        ::SetFocus(wnd);
        vexil_test::typeKey(wnd, k, modifiers);
        Pump();
    };
    key(Qt::Key_Right);
    EXPECT_EQ(view->StartTime(), 960) << "a beat on";
    key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(view->StartTime(), 3840) << "Ctrl+Page Down: the next measure's start";
    EXPECT_EQ(::GetScrollPos(wnd, SB_HORZ), 2);
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->StartTime(), 3840 * 299) << "the last measure";
    EXPECT_EQ(::GetScrollPos(wnd, SB_HORZ), 300);
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(view->StartTime(), 3840 * 299 - 1920) << "two beats back";
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view->StartTime(), 0);
    EXPECT_EQ(::GetScrollPos(wnd, SB_HORZ), 1);
    const std::int32_t bottom = std::max(layout.TotalHeight / 8 - 1, 0);
    for (int i = 0; i < 10 && view->ScrollPosition() != bottom; ++i) key(Qt::Key_PageDown);
    EXPECT_EQ(view->ScrollPosition(), bottom) << "Page Down on the last staff reaches the bottom";
}

// A score opened with the now time a beat into measure 3 starts at that measure's first tick,
// with the bar at 3 of 1..128. The keys the program binds to its position commands (Home and End
// to the song's ends, Ctrl+Page Up and Down to the markers) scroll the score while it has the
// focus, typed for real through the program's loop: by measures with Ctrl, to the first and the
// last staff without; the now time stays. The same holds once the score floats.
TEST_F(StaffFrameTest, TheProgramsPositionKeysScrollAFocusedScoreOpenedAtTheNowTimesMeasure) {
    PianoAndBass();
    CSeq* seq = doc_->GetSeq();
    ASSERT_EQ(seq->SetNowWholeTicks(3840 * 2 + 960), S_OK);
    Select({kStaffFramePiano, kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    SCROLLINFO range{};
    range.cbSize = sizeof(range);
    range.fMask = SIF_RANGE;
    ASSERT_TRUE(::GetScrollInfo(view->GetSafeHwnd(), SB_HORZ, &range));
    EXPECT_EQ(range.nMax, 128) << "a short song's bar still spans 128 measures";
    EXPECT_EQ(::GetScrollPos(view->GetSafeHwnd(), SB_HORZ), 3);
    EXPECT_EQ(view->StartTime(), 3840 * 2) << "the row opens at the now time's measure";

    // Each step's start time in measures from where the pass began (kSongStart: tick 0) and its
    // vertical position (kBottom: the end of the range).
    constexpr int kSongStart = -1, kBottom = -1;
    struct ScoreStep {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int measuresOn, scrollPosition;
    };
    const ScoreStep steps[] = {
        {Qt::Key_PageDown, Qt::ControlModifier, 1, 0}, {Qt::Key_PageDown, Qt::ControlModifier, 2, 0},
        {Qt::Key_PageUp, Qt::ControlModifier, 1, 0},   {Qt::Key_End, Qt::NoModifier, 1, kBottom},
        {Qt::Key_Home, Qt::NoModifier, 1, 0},          {Qt::Key_Home, Qt::ControlModifier, kSongStart, 0},
    };
    const auto pass = [&](CStaffView* score) {
        const HWND wnd = score->GetSafeHwnd();
        const std::int32_t from = score->StartTime(), bottom = score->Layout().TotalHeight / 8 - 1;
        ASSERT_GT(bottom, 0) << "three staves give the vertical bar room";
        for (const ScoreStep& step : steps) {
            SCOPED_TRACE(testing::Message() << "key " << step.key << " modifiers " << step.modifiers.toInt());
            ::SetFocus(wnd);
            ASSERT_EQ(::GetFocus(), wnd);
            vexil_test::typeKey(wnd, step.key, step.modifiers);
            Pump();
            const int position = step.scrollPosition == kBottom ? bottom : step.scrollPosition;
            EXPECT_EQ(score->StartTime(), step.measuresOn == kSongStart ? 0 : from + 3840 * step.measuresOn);
            EXPECT_EQ(score->ScrollPosition(), position);
            EXPECT_EQ(::GetScrollPos(wnd, SB_VERT), position);
            EXPECT_EQ(seq->GetNowWholeTicks(), 3840 * 2 + 960) << "the now time stays";
        }
    };
    ASSERT_NO_FATAL_FAILURE(pass(view));
    ::SendMessageW(view->GetParentFrame()->m_hWnd, WM_SYSCOMMAND, ID_FRAME_FLOAT, 0);
    Pump();
    ASSERT_EQ(StaffViews().size(), 1u);
    view = StaffViews().front();
    ASSERT_NE(dynamic_cast<CStaffViewFloatingFrame*>(view->GetParentFrame()), nullptr);
    SCOPED_TRACE("floating");
    pass(view);
}

// The toolbar's size buttons: the smaller one steps from 8 to 7 and is then disabled; with Shift
// held (the real key) the larger one jumps to 128 and the smaller one back to 7.
TEST_F(StaffFrameTest, TheSizeButtonsStepToSevenThenAreDisabledAndJumpWithShift) {
    CStaffView* view = nullptr;
    CStaffViewFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPianoStaff(&view, &frame));
    CToolBar* bar = frame->GetMainBar();
    QWidget* barWidget = platform::ui::qt::widgetOf(bar->m_hWnd);
    const auto click = [&](UINT id) {
        RECT r{};
        bar->GetItemRect(bar->CommandToIndex(id), &r);
        QTest::mouseClick(barWidget, Qt::LeftButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        Pump();
        quorvane_->OnIdle(0);
        Pump();
    };
    const auto disabled = [&](UINT id) {
        return (bar->Button(bar->CommandToIndex(id)).fsState & TBSTATE_ENABLED) == 0;
    };
    frame->GetZoomFader()->SetPos(8.0f, TRUE);  // the fader dragged to 8
    Pump();
    ASSERT_EQ(view->DisplayPointSize(), 8);
    click(kCmdStaffPointSizeSmaller);
    EXPECT_EQ(view->DisplayPointSize(), 7);
    EXPECT_EQ(static_cast<int>(frame->GetZoomFader()->GetPos()), 7);
    EXPECT_TRUE(disabled(kCmdStaffPointSizeSmaller)) << "no smaller size";
    click(kCmdStaffPointSizeSmaller);
    EXPECT_EQ(view->DisplayPointSize(), 7);
    QTest::keyPress(barWidget, Qt::Key_Shift);
    Pump();
    click(kCmdStaffPointSizeLarger);
    EXPECT_EQ(view->DisplayPointSize(), 128) << "Shift jumps to the largest";
    EXPECT_TRUE(disabled(kCmdStaffPointSizeLarger));
    click(kCmdStaffPointSizeSmaller);
    EXPECT_EQ(view->DisplayPointSize(), 7) << "and to the smallest";
    QTest::keyRelease(barWidget, Qt::Key_Shift);
    Pump();
    click(kCmdStaffPointSizeLarger);
    EXPECT_EQ(view->DisplayPointSize(), 8);
}

TEST_F(StaffFrameTest, OneTrackTitleAndTheZoomFaderSetsThePointSize) {
    PianoAndBass();
    Select({kStaffFrameBass});
    ChooseViewStaff();
    const auto views = StaffViews();
    ASSERT_EQ(views.size(), 1u);
    CStaffView* view = views.front();
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(ShownIds(view), (std::vector<std::int32_t>{kStaffFrameBass}));
    EXPECT_TRUE(Caption(view->GetParentFrame()).Right(7) == u" - Bass");

    const int before = InkIn(view, 0, 400);
    // The fader's change notification reaches the view through the frame.
    frame->GetZoomFader()->SetPos(40.0f, TRUE);
    Pump();
    EXPECT_EQ(view->DisplayPointSize(), 40);
    EXPECT_GT(InkIn(view, 0, 400), before) << "larger glyphs ink more";
    // The toolbar's smaller-size button steps by one and moves the fader; at 7 it is disabled.
    CToolBar* bar = frame->GetMainBar();
    const auto click = [&](UINT id) {
        RECT r{};
        bar->GetItemRect(bar->CommandToIndex(id), &r);
        QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {},
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        Pump();
        quorvane_->OnIdle(0);
        Pump();
    };
    click(kCmdStaffPointSizeSmaller);
    EXPECT_EQ(view->DisplayPointSize(), 39);
    EXPECT_EQ(static_cast<int>(frame->GetZoomFader()->GetPos()), 39);
    view->SetDisplayPointSize(8);
    click(kCmdStaffPointSizeSmaller);
    EXPECT_EQ(view->DisplayPointSize(), 7);
    const auto disabled = [&](UINT id) {
        return (bar->Button(bar->CommandToIndex(id)).fsState & TBSTATE_ENABLED) == 0;
    };
    EXPECT_TRUE(disabled(kCmdStaffPointSizeSmaller)) << "no smaller size";
    EXPECT_FALSE(disabled(kCmdStaffPointSizeLarger));
    click(kCmdStaffPointSizeSmaller);
    EXPECT_EQ(view->DisplayPointSize(), 7);
}

TEST_F(StaffFrameTest, WithCtrlASecondViewOpensInASecondFrameSharingTheStaffDocument) {
    PianoAndBass();
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ChooseViewStaff();
    EXPECT_EQ(StaffViews().size(), 1u) << "without Ctrl the open view is reused";
    ChooseViewStaffWithCtrl();
    const auto views = StaffViews();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_NE(views[0]->GetParentFrame(), views[1]->GetParentFrame());
    EXPECT_EQ(notation::GetStaffSettings(views[0]), notation::GetStaffSettings(views[1]));
}

// The toolbar's Staff Layout drop-down: its menu shows Fill Durations and Trim Durations with a
// check mark while each is on; Fill Durations chosen there turns the switch of the project's
// staff settings and every score of the project (a second one opened with Ctrl) lays out with
// it; chosen again it is off.
TEST_F(StaffFrameTest, TheStaffLayoutDropDownSwitchesFillDurationsForEveryScoreWithItsCheckMark) {
    PianoAndBass();
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ChooseViewStaffWithCtrl();
    const auto views = StaffViews();
    ASSERT_EQ(views.size(), 2u);
    // The active score's frame, wide enough for the whole bar.
    auto* frame = dynamic_cast<CStaffViewFrame*>(dynamic_cast<CMDIFrameWnd*>(main_)->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    ::MoveWindow(frame->GetViewWnd()->GetSafeHwnd(), 0, 0, 900, 400, TRUE);
    Pump();
    CToolBar* bar = frame->GetMainBar();
    const int index = bar->CommandToIndex(kCmdStaffLayout);
    ASSERT_GE(index, 0) << "the Staff Layout button is on the bar";
    const std::uint8_t before = notation::GetStaffSettings(views[0])->Settings.DurationFill;
    // The arrow clicked; the menu's checked items read, then Fill Durations clicked.
    const auto choose = [&](bool* fillChecked, bool* trimChecked) {
        bool chosen = false;
        vexil_test::whenModal({[&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* menu = qobject_cast<QMenu*>(w);
                if (!menu || !menu->isVisible()) continue;
                for (QAction* a : menu->actions()) {
                    if (a->text() == "&Trim Durations") *trimChecked = a->isChecked();
                    if (a->text() == "&Fill Durations") *fillChecked = a->isChecked();
                }
                for (QAction* a : menu->actions())
                    if (a->text() == "&Fill Durations") {
                        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                        chosen = true;
                        return true;
                    }
            }
            return false;
        }});
        RECT r{};
        bar->GetItemRect(index, &r);
        QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {},
                          QPoint(r.right - 3, (r.top + r.bottom) / 2));
        Pump();
        EXPECT_TRUE(chosen) << "the drop-down menu opened";
    };
    bool fillChecked = true, trimChecked = true;
    choose(&fillChecked, &trimChecked);
    EXPECT_EQ(fillChecked, before != 0);
    EXPECT_EQ(trimChecked, notation::GetStaffSettings(views[0])->Settings.DurationTrim != 0);
    const std::uint8_t after = notation::GetStaffSettings(views[0])->Settings.DurationFill;
    EXPECT_NE(after, before);
    EXPECT_EQ(views[0]->Layout().Settings.DurationFill, after);
    EXPECT_EQ(views[1]->Layout().Settings.DurationFill, after) << "the other score heard the change";
    choose(&fillChecked, &trimChecked);
    EXPECT_EQ(fillChecked, after != 0) << "the check mark follows the switch";
    EXPECT_EQ(notation::GetStaffSettings(views[0])->Settings.DurationFill, before);
    EXPECT_EQ(views[1]->Layout().Settings.DurationFill, before);
}

TEST_F(StaffFrameTest, FloatingAndDockingCarryTheTracksAndChangeWhereTheNextViewOpens) {
    PianoAndBass();
    Select({kStaffFramePiano, kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CFrameWnd* mdi = StaffViews().front()->GetParentFrame();
    StaffViews().front()->SetDisplayPointSize(30);
    // The selection changes meanwhile: the moved view keeps its own tracks.
    doc_->GetSelection()->SelectTrack(kStaffFrameBass, FALSE, 0, 0xFFFFFFFF);
    ::SendMessageW(mdi->m_hWnd, WM_SYSCOMMAND, ID_FRAME_FLOAT, 0);
    Pump();
    auto views = StaffViews();
    ASSERT_EQ(views.size(), 1u);
    auto* floating = dynamic_cast<CStaffViewFloatingFrame*>(views.front()->GetParentFrame());
    ASSERT_NE(floating, nullptr);
    EXPECT_EQ(ShownIds(views.front()), (std::vector<std::int32_t>{kStaffFramePiano, kStaffFrameBass})) << "the window data moved along";
    EXPECT_EQ(views.front()->DisplayPointSize(), 30);
    EXPECT_TRUE(GetStaffViewFactory()->GetDefaultHost() == kFloatingHostGuid);

    ::SendMessageW(floating->m_hWnd, WM_SYSCOMMAND, ID_FRAME_DOCK, 0);
    Pump();
    views = StaffViews();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_NE(dynamic_cast<CStaffViewMDIFrame*>(views.front()->GetParentFrame()), nullptr);
    EXPECT_EQ(ShownIds(views.front()), (std::vector<std::int32_t>{kStaffFramePiano, kStaffFrameBass}));
    EXPECT_TRUE(GetStaffViewFactory()->GetDefaultHost() == kMdiHostGuid);
}

// Tracks of the score deleted in the track view (its delete command on its selection): one of two
// leaves the score with the other; the last shown one deleted closes the score's frame.
TEST_F(StaffFrameTest, DeletingEveryShownTrackInTheTrackViewClosesTheScore) {
    PianoAndBass();
    Select({kStaffFramePiano, kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CTrackView* strips = nullptr;
    CTrackViewFrame* trackFrame = nullptr;
    for (CView* v : doc_->GetViews())
        if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame())) {
            trackFrame = f;
            strips = f->GetTrackView();
        }
    ASSERT_NE(strips, nullptr);
    // The track pane's menu, by a right click below its strips: its last item deletes the track.
    const auto deleteInTrackView = [&](std::int32_t id) {
        for (const std::int32_t other : {kStaffFramePiano, kStaffFrameBass})
            if (doc_->HasTrack(other)) strips->SetItemSelected(other, other == id);
        doc_->SetCurrentTrack(id, FALSE);
        trackFrame->MDIActivate();  // the user brings the track view to the front
        Pump();
        constexpr int kPaneMenuItems = 10, kDeleteTrackItem = 9;
        bool chosen = false;
        vexil_test::whenModal({[&chosen] {
            QMenu* m = vexil_test::popupWithItems(kPaneMenuItems);
            if (!m) return false;
            chosen = m->actions()[kDeleteTrackItem]->isEnabled();
            return vexil_test::clickPopupItem(m, kDeleteTrackItem);
        }});
        RECT pane{};
        strips->GetClientRect(&pane);
        QTest::mouseClick(platform::ui::qt::widgetOf(strips->m_hWnd), Qt::RightButton, {},
                          QPoint(20, pane.bottom - 5));
        Pump();
        ASSERT_TRUE(chosen) << "Delete Track was offered";
        ASSERT_FALSE(doc_->HasTrack(id));
    };
    deleteInTrackView(kStaffFramePiano);
    ASSERT_EQ(StaffViews().size(), 1u) << "the bass is left";
    EXPECT_EQ(ShownIds(StaffViews().front()), (std::vector<std::int32_t>{kStaffFrameBass}));
    deleteInTrackView(kStaffFrameBass);
    Pump();
    EXPECT_TRUE(StaffViews().empty()) << "no shown track left: the score closed";
}

TEST_F(StaffFrameTest, AMeterTheScoreCannotHoldOpensNoView) {
    PianoAndBass();
    Select({kStaffFramePiano});
    // 32/4: 256 thirty-seconds in a measure.
    CMeterEntry wide;
    wide.beats = 32;
    doc_->GetSeq()->GetMeterMap()->Reset(wide);
    messages_.texts.clear();
    ChooseViewStaff();
    EXPECT_TRUE(StaffViews().empty());
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts.front(), std::u16string(LoadResString(notation::kIdsMeterUnsupported)));
}

// The toolbar's track choice: its drop-down's Pick Tracks opens the picker on the shown tracks;
// Cancel changes nothing; OK shows the picked tracks, the new-track row adding an unmuted MIDI
// track at the end as one undo step that Ctrl+Z takes back.
class StaffTrackChoiceTest : public StaffFrameTest {
protected:
    void SetUp() override {
        StaffFrameTest::SetUp();
        SetChangeJournalFactory(&ChangeJournalFactory());
        SetTrackFolderEdits(&edits_);
    }
    void TearDown() override {
        SetTrackFolderEdits(nullptr);
        SetChangeJournalFactory(nullptr);
        StaffFrameTest::TearDown();
    }
    // The arrow of the track button, the menu's Pick Tracks, the picker's rows clicked, then
    // the button; the rows selected when it opened are kept in `opened`.
    void Pick(CStaffViewFrame* frame, std::vector<int> rows, int button, std::set<int>* opened) {
        auto dialog = std::make_shared<HWND>(nullptr);
        std::vector<vexil_test::ModalStep> steps{
            [] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto* menu = qobject_cast<QMenu*>(w);
                    if (!menu || !menu->isVisible())
                        continue;
                    for (QAction* a : menu->actions())
                        if (a->text() == "&Pick Tracks...") {
                            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                            return true;
                        }
                }
                return false;
            },
            [dialog, opened] {
                *dialog = dialog_input::FindEditDialog(CTrackPickerListDlg::kList);
                if (!*dialog)
                    return false;
                const HWND list = ::GetDlgItem(*dialog, CTrackPickerListDlg::kList);
                const int n = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
                for (int i = 0; i < n; ++i)
                    if (::SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0)
                        opened->insert(i);
                return true;
            }};
        for (int row : rows)
            steps.push_back([dialog, row] {
                const HWND list = ::GetDlgItem(*dialog, CTrackPickerListDlg::kList);
                RECT r{};
                ::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
                QTest::mouseClick(platform::ui::qt::widgetOf(list), Qt::LeftButton, {},
                                  QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
                return true;
            });
        steps.push_back([dialog, button] {
            dialog_input::ClickEditDialogButton(*dialog, button);
            return true;
        });
        vexil_test::whenModal(std::move(steps));
        CToolBar* bar = frame->GetMainBar();
        RECT r{};
        bar->GetItemRect(bar->CommandToIndex(kCmdStaffChooseTracks), &r);
        QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {},
                          QPoint(r.right - 3, (r.top + r.bottom) / 2));
        Pump();
        Pump();
    }
    CTrackFolderEdits edits_;
};

TEST_F(StaffTrackChoiceTest, PickedTracksBecomeTheStavesAndTheNewTrackRowMakesATrack) {
    PianoAndBass();
    audioDocs_.graphs.back()->givesTrackIds = true;
    audioDocs_.graphs.back()->consumedIdsJoinTracks = true;
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    auto* frame = dynamic_cast<CStaffViewFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(ShownIds(view), (std::vector<std::int32_t>{kStaffFramePiano}));
    ASSERT_GE(frame->GetMainBar()->CommandToIndex(kCmdStaffChooseTracks), 0);
    const std::int32_t tracks = doc_->GetTrackCount(FALSE);
    const std::int32_t pianoRow = doc_->GetSeq()->GetTrackIndex(kStaffFramePiano);
    const std::int32_t bassRow = doc_->GetSeq()->GetTrackIndex(kStaffFrameBass);
    ASSERT_GE(pianoRow, 0);
    ASSERT_GE(bassRow, 0);
    const int history = doc_->GetUndoHistory()->GetCount();

    // Cancel after changing the choice leaves the staves and the project alone.
    std::set<int> opened;
    Pick(frame, {bassRow}, IDCANCEL, &opened);
    EXPECT_EQ(opened, (std::set<int>{pianoRow}));
    EXPECT_EQ(ShownIds(view), (std::vector<std::int32_t>{kStaffFramePiano}));
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), history);

    // OK with the bass added: both staves, no undo step.
    opened.clear();
    Pick(frame, {bassRow}, IDOK, &opened);
    EXPECT_EQ(ShownIds(view), (std::vector<std::int32_t>{kStaffFramePiano, kStaffFrameBass}));
    EXPECT_EQ(view->Layout().StaffCount, 2);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), history);

    // The piano off and the new-track row on: the bass and a new, unmuted MIDI track.
    opened.clear();
    Pick(frame, {pianoRow, tracks}, IDOK, &opened);
    EXPECT_EQ(opened, (std::set<int>{pianoRow, bassRow}));
    ASSERT_EQ(doc_->GetTrackCount(FALSE), tracks + 1);
    const std::int32_t made = doc_->GetTrackIdAt(tracks, FALSE);
    std::vector<std::int32_t> expected{kStaffFrameBass, made};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ShownIds(view), expected) << "ids in order";
    EXPECT_EQ(view->Layout().StaffCount, 2);
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), history + 1);
    CString name;
    doc_->GetUndoHistory()->GetUndoText(&name);
    EXPECT_GE(name.Find(LoadResString(kInsertMidiTrackName)), 0) << "the undo step's name";
    CTrack* track = doc_->GetTrackById(made);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetStrip().GetStatusFlags() & 1, 0) << "the new track is not muted";

    // Ctrl+Z in the view takes the new track out of the project; Ctrl+Y brings it back.
    ::SetFocus(view->GetSafeHwnd());
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(doc_->GetTrackCount(FALSE), tracks);
    vexil_test::typeKey(view->GetSafeHwnd(), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(doc_->GetTrackCount(FALSE), tracks + 1);
    EXPECT_EQ(doc_->GetTrackIdAt(tracks, FALSE), made);
}

}  // namespace

namespace {

// Staff Layout from the staff menu on a view of a guitar and a bass, with two tablature presets
// stored: the dialog lists both tracks and both presets; the tablature box shows the guitar's
// six-line tablature staff at once; a preset with 25 frets is refused and changes nothing; the
// four-string preset gives the guitar its settings, strings and pitches and the staff four lines;
// the bass stays as it was. On OK the guitar's strings are chosen on the new tuning and the
// four lines are painted under its staff.
TEST_F(StaffFrameTest, TheStaffLayoutDialogShowsTablatureAndAppliesAStoredPresetToTheChosenTrack) {
    AddTrack(kStaffFramePiano, u"Guitar", {{0, 960, 45}, {960, 960, 50}, {1920, 960, 40}});
    AddTrack(kStaffFrameBass, u"Bass", {{0, 3840, 43}});
    CTrack* guitar = doc_->GetTrackById(kStaffFramePiano);
    CTabLayout* tab = GuitarLayout(guitar);
    CTabLayout* bassTab = GuitarLayout(doc_->GetTrackById(kStaffFrameBass));
    vexil_test::TabPresetValues tooHigh = vexil_test::kFourStringPreset;
    tooHigh.highest = 25;
    ASSERT_TRUE(vexil_test::StoreTabPreset(u"Four strings", vexil_test::TabPresetBytes(vexil_test::kFourStringPreset)));
    ASSERT_TRUE(vexil_test::StoreTabPreset(u"Baritone 25 frets", vexil_test::TabPresetBytes(tooHigh)));
    Select({kStaffFramePiano, kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    ASSERT_EQ(view->Layout().Staves[0].tabShown, 0);

    std::vector<std::u16string> tracks, presets;
    int linesWithBox = 0, linesAfterRefused = 0, linesAfterPreset = 0;
    bool bassChecked = true;
    // Each step reads what the input of the step before did.
    dialog_input::WhenDialogWith(
        CStaffLayoutDlg::kTabPreset,
        {[&](HWND d) {
             tracks = ListedRows(::GetDlgItem(d, CStaffLayoutDlg::kTrackList), LB_GETCOUNT, LB_GETTEXT);
             presets = ListedRows(::GetDlgItem(d, CStaffLayoutDlg::kTabPreset), CB_GETCOUNT, CB_GETLBTEXT);
             EXPECT_EQ(dialog_input::ShownText(d, CStaffLayoutDlg::kClef), u"Bass") << "chosen from the low notes";
             EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d, CStaffLayoutDlg::kShowTab)));
             EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d, CStaffLayoutDlg::kSplitKey))) << "one staff";
             dialog_input::ClickEditDialogButton(d, CStaffLayoutDlg::kShowTab);
         },
         [&](HWND d) {
             linesWithBox = view->Layout().Staves[0].tabLines;
             ComboDown(d, CStaffLayoutDlg::kTabPreset);  // "Baritone 25 frets"
         },
         [&](HWND d) {
             linesAfterRefused = view->Layout().Staves[0].tabLines;
             EXPECT_EQ(tab->m_highestFret, 21);
             EXPECT_EQ(tab->m_method, CTabLayout::kWholeNeck);
             ComboDown(d, CStaffLayoutDlg::kTabPreset);  // "Four strings"
         },
         [&](HWND d) {
             linesAfterPreset = view->Layout().Staves[0].tabLines;
             const HWND list = ::GetDlgItem(d, CStaffLayoutDlg::kTrackList);
             ::SetFocus(list);
             vexil_test::typeKey(list, Qt::Key_Down);
         },
         [&](HWND d) {
             bassChecked = ::IsDlgButtonChecked(d, CStaffLayoutDlg::kShowTab) == BST_CHECKED;
             EXPECT_EQ(::SendMessageW(::GetDlgItem(d, CStaffLayoutDlg::kTabPreset), CB_GETCURSEL, 0, 0), CB_ERR)
                 << "no preset chosen for the bass yet";
             dialog_input::ClickEditDialogButton(d, IDOK);
         }});
    bool clicked = false;
    ClickStaffMenuItem(view, kStaffMenuLayoutItem, &clicked);
    Pump();
    ASSERT_TRUE(clicked) << "Staff Layout enabled while the transport stands";
    EXPECT_EQ(tracks, (std::vector<std::u16string>{u"Guitar", u"Bass"}));
    EXPECT_EQ(presets, (std::vector<std::u16string>{u"Baritone 25 frets", u"Four strings"}));
    EXPECT_EQ(linesWithBox, 6);
    EXPECT_EQ(linesAfterRefused, 6) << "the refused preset changed nothing";
    EXPECT_EQ(linesAfterPreset, 4);
    EXPECT_FALSE(bassChecked);

    EXPECT_TRUE(tab->m_showTab);
    EXPECT_EQ(tab->m_method, CTabLayout::kFretWindow);
    EXPECT_EQ(tab->m_fretSpan, 5);
    EXPECT_EQ(tab->m_lowestFret, 3);
    EXPECT_EQ(tab->m_firstChannel, 1);
    EXPECT_EQ(tab->m_highestFret, 24);
    ASSERT_EQ(tab->GetStringCount(), 4);
    EXPECT_EQ((std::vector<int>{tab->GetOpenPitch(1), tab->GetOpenPitch(2), tab->GetOpenPitch(3), tab->GetOpenPitch(4)}),
              (std::vector<int>{43, 38, 33, 28}));
    EXPECT_EQ(bassTab->GetStringCount(), 6);
    EXPECT_FALSE(bassTab->m_showTab);
    // OK chose the strings, on the four-string tuning.
    EXPECT_TRUE(tab->m_active);
    CStream* stream = guitar->GetStreamAt(0);
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        const int string = stream->ReadEvent(i)->GetNoteString();
        EXPECT_TRUE(string >= 1 && string <= 4) << "note " << i << " on string " << string;
    }
    const notation::StaffRecord& staff = view->Layout().Staves[0];
    ASSERT_EQ(staff.tabShown, 1);
    RECT client{};
    view->GetClientRect(&client);
    const int step = 9 * view->Layout().Fonts->StaffSpace / 8;
    const int tabTop = staff.tabTop - view->ScrollOrigin().y;
    EXPECT_EQ(LinesInColumn(view, client.right - 3, tabTop - step / 2, tabTop + 5 * step), 4)
        << "the tablature staff's four lines";
}


// The most lines painted across one of three neighbouring columns near the client's right edge,
// where no note stands (one of them misses any bar line).
int StaffLinesAtRight(CStaffView* view) {
    RECT client{};
    view->GetClientRect(&client);
    int most = 0;
    for (const int x : {client.right - 3, client.right - 6, client.right - 9})
        most = std::max(most, LinesInColumn(view, x, 0, client.bottom));
    return most;
}

// The clef list of the staff layout dialog, keyed: the piano row goes to the bass clef, then to
// two staves split at middle C (the bass row's staff moves down), a typed split key G4 (55) takes
// effect when the field loses the focus, and the alto clef makes one staff again; the bass row
// becomes a one-line percussion staff with default bindings and no tablature. The pedal switch
// turned off is kept in the shared settings and told to the project's other staff view. Pixels:
// a five-line staff and a one-line staff.
TEST_F(StaffFrameTest, TheStaffLayoutDialogsClefListSplitsJoinsAndTurnsStavesToPercussion) {
    PianoAndBass();
    Select({kStaffFramePiano, kStaffFrameBass});
    ChooseViewStaff();
    // A second view of the project: Ctrl held while View > Staff is chosen.
    ChooseViewStaffWithCtrl();
    ASSERT_EQ(StaffViews().size(), 2u);
    CStaffView* view = StaffViews().front();
    CStaffView* other = StaffViews().back();
    ASSERT_EQ(view->Layout().StaffCount, 2);
    ASSERT_TRUE(other->Layout().Settings.ShowPedalEvents);
    CTrack* piano = doc_->GetTrackById(kStaffFramePiano);
    CTrack* bass = doc_->GetTrackById(kStaffFrameBass);
    ASSERT_EQ(piano->GetStaff().clef, notation::kClefTreble);
    const auto& layout = view->Layout();
    std::u16string shownKey;
    bool splitEnabled = false, tabEnabledWhenSplit = true;
    dialog_input::WhenDialogWith(
        CStaffLayoutDlg::kClef,
        {[&](HWND d) { ComboDown(d, CStaffLayoutDlg::kClef); },
         [&](HWND d) {
             EXPECT_EQ(layout.Staves[0].clef, notation::kClefBass);
             EXPECT_EQ(piano->GetStaff().clef, notation::kClefBass);
             ComboDown(d, CStaffLayoutDlg::kClef);
         },
         [&](HWND d) {
             EXPECT_EQ(layout.RowCount, 2);
             EXPECT_EQ(layout.StaffCount, 3);
             EXPECT_EQ(layout.Rows[0].splitKey, 60);
             EXPECT_EQ(layout.Rows[1].firstStaff, 2) << "the bass's staff moved down";
             EXPECT_EQ(layout.Staves[1].clef, notation::kClefBass);
             EXPECT_EQ(piano->GetStaff().clef, notation::kClefAutomatic);
             EXPECT_EQ(piano->GetStaff().splitPitch, 60);
             splitEnabled = ::IsWindowEnabled(::GetDlgItem(d, CStaffLayoutDlg::kSplitKey));
             tabEnabledWhenSplit = ::IsWindowEnabled(::GetDlgItem(d, CStaffLayoutDlg::kShowTab));
             shownKey = dialog_input::ShownText(d, CStaffLayoutDlg::kSplitKey);
             dialog_input::TypeIntoEditDialog(d, CStaffLayoutDlg::kSplitKey, QStringLiteral("G4"));
         },
         // Tab leaves the field.
         [&](HWND d) { vexil_test::typeKey(::GetDlgItem(d, CStaffLayoutDlg::kSplitKey), Qt::Key_Tab); },
         [&](HWND d) {
             EXPECT_EQ(layout.Rows[0].splitKey, 55);
             EXPECT_EQ(piano->GetStaff().splitPitch, 55);
             ComboDown(d, CStaffLayoutDlg::kClef);
         },
         [&](HWND d) {
             EXPECT_EQ(layout.StaffCount, 2) << "one staff again";
             EXPECT_EQ(layout.Rows[0].splitKey, 0);
             EXPECT_EQ(layout.Rows[1].firstStaff, 1);
             EXPECT_EQ(layout.Staves[0].clef, 4);
             EXPECT_EQ(piano->GetStaff().splitPitch, 0);
             const HWND list = ::GetDlgItem(d, CStaffLayoutDlg::kTrackList);
             ::SetFocus(list);
             vexil_test::typeKey(list, Qt::Key_Down);
         },
         [&](HWND d) {
             EXPECT_EQ(dialog_input::ShownText(d, CStaffLayoutDlg::kClef), u"Bass");
             ComboKey(d, CStaffLayoutDlg::kClef, Qt::Key_End);
         },
         [&](HWND d) {
             EXPECT_EQ(layout.Staves[1].clef, notation::kClefPercussionOneLine);
             EXPECT_NE(dynamic_cast<CPercLayout*>(bass->GetPercLayout()), nullptr);
             EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d, CStaffLayoutDlg::kShowTab))) << "no tablature on drums";
             dialog_input::ClickEditDialogButton(d, CStaffLayoutDlg::kShowPedalEvents);
         },
         [&](HWND d) { dialog_input::ClickEditDialogButton(d, IDOK); }});
    bool clicked = false;
    ClickStaffMenuItem(view, kStaffMenuLayoutItem, &clicked);
    Pump();
    Pump();
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(splitEnabled);
    EXPECT_FALSE(tabEnabledWhenSplit);
    EXPECT_EQ(shownKey.substr(0, 1), u"C") << "middle C shown";
    EXPECT_EQ(piano->GetStaff().clef, 4);
    EXPECT_EQ(bass->GetStaff().clef, notation::kClefPercussionOneLine);
    EXPECT_FALSE(view->Layout().Settings.ShowPedalEvents);
    EXPECT_FALSE(other->Layout().Settings.ShowPedalEvents) << "the other view was told";
    StaffViewSettings stored;
    LoadStaffViewSettings(stored);
    EXPECT_EQ(stored.ShowPedalEvents, 0) << "saved";
    EXPECT_EQ(StaffLinesAtRight(view), 5 + 1);
}

// The tablature settings from the staff layout dialog's button: the page starts from the guitar's
// layout (six strings, the standard tuning found in the tuning list); choosing the four-string
// bass tuning sets four strings and greys the fields of strings 5 to 8; Save keeps the page under
// a typed name, which the staff layout dialog then lists (a second one saved and deleted again); OK writes the tuning into the track
// and the tablature staff gets four lines. The saved preset, applied to another track, gives it
// the same tuning (the page saves what the presets read).
TEST_F(StaffFrameTest, TheTablatureSettingsChangeTheTuningAndSaveItAsAPresetTheStaffLayoutLists) {
    AddTrack(kStaffFramePiano, u"Guitar", {{0, 960, 64}, {960, 960, 59}});
    AddTrack(kStaffFrameBass, u"Bass", {{0, 3840, 43}});
    CTrack* guitar = doc_->GetTrackById(kStaffFramePiano);
    CTabLayout* tab = GuitarLayout(guitar);
    tab->SetShowTab(TRUE);
    Select({kStaffFramePiano});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    ASSERT_EQ(view->Layout().Staves[0].tabLines, 6);

    std::u16string firstStrings, firstTuning, afterStrings;
    bool fifthEnabled = true, fourthEnabled = false;
    std::vector<std::u16string> settingsPresets, bothPresets, layoutPresets;
    HWND settings = nullptr;
    vexil_test::whenModal({
        ClickTablatureSettings(),
        [&] {
            settings = dialog_input::FindEditDialog(CTabSettingsDlg::kPresetCombo);
            const HWND page = dialog_input::FindPageWith(CPropPageTab::kStrings);
            if (!settings || !page) return false;
            firstStrings = dialog_input::ShownText(page, CPropPageTab::kStrings);
            firstTuning = dialog_input::ShownText(page, CPropPageTab::kTuning);
            ComboDown(page, CPropPageTab::kTuning);
            return true;
        },
        [&] {
            const HWND page = dialog_input::FindPageWith(CPropPageTab::kStrings);
            afterStrings = dialog_input::ShownText(page, CPropPageTab::kStrings);
            fourthEnabled = ::IsWindowEnabled(::GetDlgItem(page, CPropPageTab::kFirstPitch + 3));
            fifthEnabled = ::IsWindowEnabled(::GetDlgItem(page, CPropPageTab::kFirstPitch + 4));
            TypePresetName(settings, QStringLiteral("My bass"));
            return true;
        },
        [&] {
            dialog_input::ClickEditDialogButton(settings, CTabSettingsDlg::kSavePreset);
            return true;
        },
        // A second preset saved and deleted again.
        [&] {
            TypePresetName(settings, QStringLiteral("Spare"));
            return true;
        },
        [&] {
            dialog_input::ClickEditDialogButton(settings, CTabSettingsDlg::kSavePreset);
            return true;
        },
        [&] {
            bothPresets = ListedRows(::GetDlgItem(settings, CTabSettingsDlg::kPresetCombo), CB_GETCOUNT, CB_GETLBTEXT);
            TypePresetName(settings, QStringLiteral("Spare"));
            return true;
        },
        [&] {
            dialog_input::ClickEditDialogButton(settings, CTabSettingsDlg::kDeletePreset);
            return true;
        },
        [&] {
            settingsPresets = ListedRows(::GetDlgItem(settings, CTabSettingsDlg::kPresetCombo), CB_GETCOUNT, CB_GETLBTEXT);
            dialog_input::ClickEditDialogButton(settings, IDOK);
            return true;
        },
        ConfirmStaffLayoutAfterSettings(&layoutPresets),
    });
    bool clicked = false;
    ClickStaffMenuItem(view, kStaffMenuLayoutItem, &clicked);
    Pump();
    ASSERT_TRUE(clicked);
    EXPECT_EQ(firstStrings, u"6");
    EXPECT_EQ(firstTuning, u"Guitar (standard)") << "the layout's tuning found in the list";
    EXPECT_EQ(afterStrings, u"4");
    EXPECT_TRUE(fourthEnabled);
    EXPECT_FALSE(fifthEnabled) << "four strings: no fifth pitch";
    EXPECT_EQ(bothPresets, (std::vector<std::u16string>{u"My bass", u"Spare"}));
    EXPECT_EQ(settingsPresets, std::vector<std::u16string>{u"My bass"}) << "Spare deleted";
    EXPECT_EQ(layoutPresets, std::vector<std::u16string>{u"My bass"}) << "listed again after the settings";
    ASSERT_EQ(tab->GetStringCount(), 4);
    EXPECT_EQ((std::vector<int>{tab->GetOpenPitch(1), tab->GetOpenPitch(2), tab->GetOpenPitch(3), tab->GetOpenPitch(4)}),
              (std::vector<int>{43, 38, 33, 28}));
    EXPECT_EQ(view->Layout().Staves[0].tabLines, 4);
    RECT client{};
    view->GetClientRect(&client);
    const int step = 9 * view->Layout().Fonts->StaffSpace / 8;
    const int tabTop = view->Layout().Staves[0].tabTop - view->ScrollOrigin().y;
    EXPECT_EQ(LinesInColumn(view, client.right - 3, tabTop - step / 2, tabTop + 5 * step), 4);

    CTabLayout* bassTab = GuitarLayout(doc_->GetTrackById(kStaffFrameBass));
    CTabPreset preset(nullptr, doc_->GetTrackById(kStaffFrameBass));
    ASSERT_TRUE(preset.ApplyPresetAt(0));
    ASSERT_EQ(bassTab->GetStringCount(), 4);
    EXPECT_EQ(bassTab->GetOpenPitch(4), 28);
    EXPECT_EQ(bassTab->m_highestFret, tab->m_highestFret);
}

// The tablature page's rules, keyed in the settings opened from the staff layout dialog: the
// fret window method enables the hand window; 24 frets and then lowest fret 20 leave the span
// 2..4 (a typed 5 is undone), the lowest fret 0..20 and the frets 24..24; by MIDI channel the
// channel is enabled, and skipping channel 10 moves a channel of 10 to 11; the pitches of the
// drop D tuning typed by hand select it in the tuning list. Cancel leaves the track's layout
// as it was.
TEST_F(StaffFrameTest, TheTablaturePageKeepsTheHandWindowInTheNeckAndFindsATuningTypedByHand) {
    CStaffView* view = nullptr;
    CTrack* guitar = nullptr;
    CTabLayout* tab = nullptr;
    OpenGuitarTablature({{0, 960, 64}}, &view, &guitar, &tab);
    HWND page = nullptr;
    std::pair<QRgb, QRgb> handFrame{}, inactiveFrame{};
    std::map<std::string, std::u16string> shown;
    std::map<std::string, bool> enabled;
    const auto text = [&](const char* what, int id) { shown[what] = dialog_input::ShownText(page, id); };
    const auto on = [&](const char* what, int id) { enabled[what] = ::IsWindowEnabled(::GetDlgItem(page, id)) != FALSE; };
    const auto type = [&](int id, const char* value) {
        dialog_input::TypeIntoEditDialog(page, id, QString::fromLatin1(value));
        vexil_test::typeKey(::GetDlgItem(page, id), Qt::Key_Tab);
    };
    const auto method = [&](Qt::Key key) { ComboKey(page, CPropPageTab::kMethod, key); };
    vexil_test::whenModal({
        ClickTablatureSettings(),
        [&] {
            page = dialog_input::FindPageWith(CPropPageTab::kStrings);
            if (!page) return false;
            on("span, whole neck", CPropPageTab::kSpan);
            method(Qt::Key_Up);  // fret window
            return true;
        },
        [&] {
            on("span, fret window", CPropPageTab::kSpan);
            on("channel, fret window", CPropPageTab::kChannel);
            type(CPropPageTab::kFrets, "24");
            return true;
        },
        [&] {
            type(CPropPageTab::kLowestFret, "20");
            return true;
        },
        [&] {
            type(CPropPageTab::kSpan, "5");
            return true;
        },
        [&] {
            text("span", CPropPageTab::kSpan);
            text("lowest", CPropPageTab::kLowestFret);
            text("frets", CPropPageTab::kFrets);
            handFrame = HandWindowEdges(::GetDlgItem(page, CPropPageTab::kFretBox), 20);
            method(Qt::Key_End);  // by MIDI channel
            return true;
        },
        [&] {
            inactiveFrame = HandWindowEdges(::GetDlgItem(page, CPropPageTab::kFretBox), 20);
            on("channel, by channel", CPropPageTab::kChannel);
            on("span, by channel", CPropPageTab::kSpan);
            type(CPropPageTab::kChannel, "10");
            return true;
        },
        [&] {
            dialog_input::ClickEditDialogButton(page, CPropPageTab::kSkipChannel10);
            return true;
        },
        [&] {
            text("channel", CPropPageTab::kChannel);
            text("tuning before", CPropPageTab::kTuning);
            type(CPropPageTab::kFirstPitch + 5, "D3");
            return true;
        },
        [&] {
            text("tuning after", CPropPageTab::kTuning);
            dialog_input::ClickEditDialogButton(dialog_input::FindEditDialog(CTabSettingsDlg::kPresetCombo), IDCANCEL);
            return true;
        },
        ConfirmStaffLayoutAfterSettings(),
    });
    bool clicked = false;
    ClickStaffMenuItem(view, kStaffMenuLayoutItem, &clicked);
    Pump();
    ASSERT_TRUE(clicked);
    EXPECT_FALSE(enabled["span, whole neck"]);
    EXPECT_TRUE(enabled["span, fret window"]);
    EXPECT_FALSE(enabled["channel, fret window"]);
    EXPECT_EQ(shown["span"], u"4") << "a span of 5 does not fit above fret 20";
    EXPECT_EQ(shown["lowest"], u"20");
    EXPECT_EQ(shown["frets"], u"24");
    EXPECT_TRUE(enabled["channel, by channel"]);
    EXPECT_FALSE(enabled["span, by channel"]);
    EXPECT_EQ(shown["channel"], u"11") << "channel 10 is passed over";
    EXPECT_EQ(shown["tuning before"], u"Guitar (standard)");
    EXPECT_EQ(shown["tuning after"], u"Guitar, drop D");
    // The fret box frames the hand window from fret 20 in colour 15, in the shadow colour once
    // the method needs no window; fret 1 lies outside the frame.
    const QRgb table15 = ToQRgb(GetColorFromTable(15));
    EXPECT_EQ(handFrame.first, table15);
    EXPECT_NE(handFrame.second, table15);
    EXPECT_EQ(inactiveFrame.first, ToQRgb(GetSysColor(COLOR_BTNSHADOW)));
    EXPECT_EQ(tab->m_method, CTabLayout::kWholeNeck) << "cancelled";
    EXPECT_EQ(tab->m_highestFret, 21);
    EXPECT_EQ(tab->GetOpenPitch(6), 40);
}

// A view already showing 24 staves: two staves for a track are refused with the message that a
// score shows at most 24, and the row keeps its one staff and clef.
TEST_F(StaffFrameTest, TheStaffLayoutDialogRefusesASecondStaffWhenTheViewShowsTwentyFour) {
    std::vector<std::int32_t> ids;
    for (std::int32_t n = 0; n < notation::kMaxStaves; ++n) {
        ids.push_back(201 + n);
        AddTrack(201 + n, u"", {{0, 960, 72}});
    }
    CSelection* selection = doc_->GetSelection();
    for (const std::int32_t id : ids) selection->SelectTrack(id, TRUE, 0, 0xFFFFFFFF);
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    ASSERT_EQ(view->Layout().StaffCount, notation::kMaxStaves);
    std::u16string clefAfter;
    dialog_input::WhenDialogWith(CStaffLayoutDlg::kClef,
                                 {[&](HWND d) { ComboDown(d, CStaffLayoutDlg::kClef); },
                                  [&](HWND d) { ComboDown(d, CStaffLayoutDlg::kClef); },
                                  [&](HWND d) {
                                      clefAfter = dialog_input::ShownText(d, CStaffLayoutDlg::kClef);
                                      dialog_input::ClickEditDialogButton(d, IDOK);
                                  }});
    bool clicked = false;
    ClickStaffMenuItem(view, kStaffMenuLayoutItem, &clicked);
    Pump();
    ASSERT_TRUE(clicked);
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts.front(), u"A score shows at most 24 staves.");
    EXPECT_EQ(clefAfter, u"Bass") << "the row shows its clef again";
    EXPECT_EQ(view->Layout().StaffCount, notation::kMaxStaves);
    EXPECT_EQ(view->Layout().Rows[0].splitKey, 0);
    EXPECT_EQ(doc_->GetTrackById(201)->GetStaff().splitPitch, 0);
}

// The fretboard page behind the settings' second tab: it starts on the panes' wood with its
// picture; choosing the next wood shows that one's picture; the reversed string order ticked;
// OK makes both the program's (the panes' wood and order, kept in the staff view's key).
TEST_F(StaffFrameTest, TheTablatureSettingsFretboardPageChoosesTheWoodAndTheStringOrderOfEveryPane) {
    struct Restore {
        ~Restore() {
            CFretControlBar::SetFretboardTexture(588);
            CFretControlBar::SetFretboardHiLo(false);
        }
    } restore;
    ASSERT_EQ(CFretControlBar::FretboardTexture(), 588u);
    ASSERT_FALSE(CFretControlBar::IsFretboardHiLo());
    CStaffView* view = nullptr;
    CTrack* guitar = nullptr;
    CTabLayout* tab = nullptr;
    OpenGuitarTablature({{0, 960, 64}}, &view, &guitar, &tab);
    HWND settings = nullptr, page = nullptr;
    std::vector<std::u16string> tabs;
    std::u16string firstWood, nextWood;
    COLORREF firstPicture = 0, nextPicture = 0;
    const auto previewColour = [&] {
        const HWND preview = ::GetDlgItem(page, CPropPageFretboard::kPreview);
        ::UpdateWindow(preview);
        HDC dc = ::GetDC(preview);
        const COLORREF c = ::GetPixel(dc, 6, 6) & 0xFFFFFF;
        ::ReleaseDC(preview, dc);
        return c;
    };
    vexil_test::whenModal({
        ClickTablatureSettings(),
        [&] {
            settings = dialog_input::FindEditDialog(CTabSettingsDlg::kPresetCombo);
            if (!settings) return false;
            const HWND tabControl = ::GetDlgItem(settings, CTabSettingsDlg::kPageTabs);
            for (LRESULT t = 0; t < ::SendMessageW(tabControl, TCM_GETITEMCOUNT, 0, 0); ++t) {
                WCHAR text[32] = {};
                TCITEMW item{};
                item.mask = TCIF_TEXT;
                item.pszText = text;
                item.cchTextMax = 32;
                ::SendMessageW(tabControl, TCM_GETITEMW, static_cast<WPARAM>(t), reinterpret_cast<LPARAM>(&item));
                tabs.emplace_back(text);
            }
            RECT r{};
            ::SendMessageW(tabControl, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
            QTest::mouseClick(platform::ui::qt::widgetOf(tabControl), Qt::LeftButton, Qt::NoModifier,
                              QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
            return true;
        },
        [&] {
            page = dialog_input::FindPageWith(CPropPageFretboard::kHiLo);
            if (!page || !::IsWindowVisible(page)) return false;
            firstWood = dialog_input::ShownText(page, CPropPageFretboard::kTexture);
            firstPicture = previewColour();
            ComboDown(page, CPropPageFretboard::kTexture);
            return true;
        },
        [&] {
            nextWood = dialog_input::ShownText(page, CPropPageFretboard::kTexture);
            nextPicture = previewColour();
            dialog_input::ClickEditDialogButton(page, CPropPageFretboard::kHiLo);
            return true;
        },
        [&] {
            dialog_input::ClickEditDialogButton(settings, IDOK);
            return true;
        },
        ConfirmStaffLayoutAfterSettings(),
    });
    bool clicked = false;
    ClickStaffMenuItem(view, kStaffMenuLayoutItem, &clicked);
    Pump();
    ASSERT_TRUE(clicked);
    EXPECT_EQ(tabs, (std::vector<std::u16string>{u"Tablature", u"Fretboard"}));
    EXPECT_EQ(firstWood, u"Rosewood");
    EXPECT_EQ(nextWood, u"Maple");
    EXPECT_NE(firstPicture, nextPicture) << "the preview shows the chosen wood";
    EXPECT_EQ(CFretControlBar::FretboardTexture(), 605u);
    EXPECT_TRUE(CFretControlBar::IsFretboardHiLo());
    CAppRegKey key(u"Staff View", 0, kRegRootCurrentUser, FALSE);
    EXPECT_EQ(key.GetDWord(u"Fretboard Texture", 0), 605u);
    EXPECT_EQ(key.GetDWord(u"Fretboard HiLo", 0), 1u);
}

// A stored preset chosen in the tablature settings fills the page: a hand window from fret 20 on
// a 24-fret neck is taken although the page's window so far (21 frets) could not hold it.
// Cancel keeps the track's layout.
TEST_F(StaffFrameTest, APresetChosenInTheTablatureSettingsFillsThePageEvenBeyondItsCurrentNeck) {
    const vexil_test::TabPresetValues high{1, 4, 20, 1, false, 24, 6, {64, 59, 55, 50, 45, 40, 40, 40}};
    ASSERT_TRUE(vexil_test::StoreTabPreset(u"High window", vexil_test::TabPresetBytes(high)));
    CStaffView* view = nullptr;
    CTrack* guitar = nullptr;
    CTabLayout* tab = nullptr;
    OpenGuitarTablature({{0, 960, 64}}, &view, &guitar, &tab);
    HWND settings = nullptr;
    std::u16string lowest, frets, span;
    vexil_test::whenModal({
        ClickTablatureSettings(),
        [&] {
            settings = dialog_input::FindEditDialog(CTabSettingsDlg::kPresetCombo);
            if (!settings || !dialog_input::FindPageWith(CPropPageTab::kSpan)) return false;
            ComboDown(settings, CTabSettingsDlg::kPresetCombo);
            return true;
        },
        [&] {
            const HWND page = dialog_input::FindPageWith(CPropPageTab::kSpan);
            lowest = dialog_input::ShownText(page, CPropPageTab::kLowestFret);
            frets = dialog_input::ShownText(page, CPropPageTab::kFrets);
            span = dialog_input::ShownText(page, CPropPageTab::kSpan);
            dialog_input::ClickEditDialogButton(settings, IDCANCEL);
            return true;
        },
        ConfirmStaffLayoutAfterSettings(),
    });
    bool clicked = false;
    ClickStaffMenuItem(view, kStaffMenuLayoutItem, &clicked);
    Pump();
    ASSERT_TRUE(clicked);
    EXPECT_EQ(lowest, u"20");
    EXPECT_EQ(frets, u"24");
    EXPECT_EQ(span, u"4");
    EXPECT_EQ(tab->m_lowestFret, 0) << "cancelled";
    EXPECT_EQ(tab->m_highestFret, 21);
}

// The row of a list chosen the way a user does: the list focused, Home, then Down row times.
void DownTo(HWND list, int row) {
    ::SetFocus(list);
    vexil_test::typeKey(list, Qt::Key_Home);
    for (int i = 0; i < row; ++i) vexil_test::typeKey(list, Qt::Key_Down);
}

HWND PercussionPage() { return dialog_input::FindPageWith(CPercussionBindingsPropPage::kKeys); }
HWND PercussionItem(int id) { return ::GetDlgItem(PercussionPage(), id); }

// Modal steps from the staff layout dialog to the percussion bindings: the clef list's last item
// (a one-line percussion staff), then the Percussion button; enabledBefore (when given) tells
// whether the button was enabled before the clef changed.
std::vector<vexil_test::ModalStep> OpenPercussionBindingsSteps(bool* enabledBefore = nullptr) {
    return {[enabledBefore] {
                const HWND d = dialog_input::FindEditDialog(CStaffLayoutDlg::kTabPreset);
                if (!d) return false;
                if (enabledBefore) *enabledBefore = ::IsWindowEnabled(::GetDlgItem(d, CStaffLayoutDlg::kPercussion));
                ComboKey(d, CStaffLayoutDlg::kClef, Qt::Key_End);
                return true;
            },
            [] {
                const HWND d = dialog_input::FindEditDialog(CStaffLayoutDlg::kTabPreset);
                if (!::IsWindowEnabled(::GetDlgItem(d, CStaffLayoutDlg::kPercussion))) return false;
                dialog_input::ClickEditDialogButton(d, CStaffLayoutDlg::kPercussion);
                return true;
            },
            [] { return PercussionPage() != nullptr; }};
}

// The sheet ended with `end` (IDOK or IDCANCEL), then, once it has gone, the staff layout
// confirmed.
std::vector<vexil_test::ModalStep> EndPercussionBindingsSteps(int end) {
    return {[end] {
                dialog_input::ClickEditDialogButton(::GetParent(PercussionPage()), end);
                return true;
            },
            [] {
                const HWND d = dialog_input::FindEditDialog(CStaffLayoutDlg::kTabPreset);
                if (!d || PercussionPage()) return false;
                dialog_input::ClickEditDialogButton(d, IDOK);
                return true;
            }};
}

void StaffFrameTest::RunPercussionSheet(CStaffView* view, const std::vector<vexil_test::ModalStep>& page, int end,
                                        bool* enabledBefore) {
    std::vector<vexil_test::ModalStep> steps = OpenPercussionBindingsSteps(enabledBefore);
    steps.insert(steps.end(), page.begin(), page.end());
    for (vexil_test::ModalStep& step : EndPercussionBindingsSteps(end)) steps.push_back(std::move(step));
    vexil_test::whenModal(std::move(steps));
    bool clicked = false;
    ClickStaffMenuItem(view, kStaffMenuLayoutItem, &clicked);
    Pump();
    ASSERT_TRUE(clicked);
}

// A step that waits, for at most 30 seconds however busy the machine, until `ready` holds (the
// test then checks what it waited for).
vexil_test::ModalStep WaitUpTo30Seconds(std::function<bool()> ready) {
    auto deadline = std::make_shared<std::chrono::steady_clock::time_point>();
    return [ready = std::move(ready), deadline] {
        if (*deadline == std::chrono::steady_clock::time_point{})
            *deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        return ready() || std::chrono::steady_clock::now() >= *deadline;
    };
}

// The percussion bindings from the staff layout dialog, on a track made a one-line percussion
// staff: the Percussion button opens the sheet "Percussion -- <number>"; key 38 chosen in the key
// list and the third space (C5) in the positions, the cross head and Bind bind them (the key
// marked in the list, the place named); OK keeps the binding. Opened again, a binding made and
// the sheet cancelled leaves the bindings as they were. A line links the selected key to its place.
TEST_F(StaffFrameTest, ThePercussionBindingsBindAKeyToAPlaceAndHeadAndCancelKeepsThemAsTheyWere) {
    AddTrack(kStaffFrameBass, u"Drums", {{0, 480, 36}, {480, 480, 38}});
    Select({kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    CTrack* drums = doc_->GetTrackById(kStaffFrameBass);
    std::u16string caption, keyText, label;
    bool percussionEnabledBefore = true;
    int linkInk = 0;
    // Binds `key` to the position row `position` with the cross head, then ends the sheet with
    // `end` (IDOK or IDCANCEL).
    const auto sheetSteps = [&](int key, int position, int end) {
        const std::vector<vexil_test::ModalStep> bind{
            [&, key] {
                caption = platform::ui::windowText(::GetParent(PercussionPage()));
                DownTo(PercussionItem(CPercussionBindingsPropPage::kKeys), key);
                return true;
            },
            [position] {
                DownTo(PercussionItem(CPercussionBindingsPropPage::kPositions), position);
                return true;
            },
            [] {
                dialog_input::ClickEditDialogButton(PercussionPage(), CPercussionBindingsPropPage::kFirstHead + 1);
                return true;
            },
            [&] {
                label = dialog_input::ShownText(PercussionPage(), CPercussionBindingsPropPage::kPositionLabel);
                dialog_input::ClickEditDialogButton(PercussionPage(), CPercussionBindingsPropPage::kBind);
                return true;
            },
            [&, key] {
                linkInk = LinkInkBetween(PercussionPage(), CPercussionBindingsPropPage::kKeys,
                                         CPercussionBindingsPropPage::kPositions);
                keyText = ListedRows(PercussionItem(CPercussionBindingsPropPage::kKeys), LB_GETCOUNT, LB_GETTEXT)
                              [static_cast<std::size_t>(key)];
                return true;
            }};
        RunPercussionSheet(view, bind, end, &percussionEnabledBefore);
    };
    // Position rows: the natural notes from F3 (53); row 11 is C5 (72).
    sheetSteps(38, 11, IDOK);
    const std::string number = std::to_string(doc_->GetSeq()->GetTrackIndex(kStaffFrameBass) + 1);
    EXPECT_FALSE(percussionEnabledBefore) << "not a percussion staff yet";
    EXPECT_EQ(caption, u"Percussion -- " + std::u16string(number.begin(), number.end()));
    EXPECT_EQ(label, u"Third space");
    EXPECT_EQ(keyText.substr(0, 2), u"*\t") << "the bound key marked";
    EXPECT_GT(linkInk, 10) << "the link from the key to its position drawn between the lists";
    auto* perc = dynamic_cast<CPercLayout*>(drums->GetPercLayout());
    ASSERT_NE(perc, nullptr);
    ASSERT_TRUE(perc->IsKeyBound(38));
    EXPECT_EQ(perc->GetDisplayOf(38).displayKey, 72);
    EXPECT_EQ(perc->GetDisplayOf(38).head, 1);

    sheetSteps(36, 12, IDCANCEL);
    perc = dynamic_cast<CPercLayout*>(drums->GetPercLayout());
    ASSERT_NE(perc, nullptr);
    EXPECT_FALSE(perc->IsKeyBound(36)) << "cancelled";
    EXPECT_EQ(perc->GetDisplayOf(38).displayKey, 72);
}

// Where a colour stands in a window's painted client area: the bounding box and the number of
// its pixels inside `band`, leaving out the rows in `skipRows` (an empty box when none).
struct InkFound {
    RECT box{0, 0, 0, 0};
    int count = 0;
};
InkFound InkOfColour(HWND window, COLORREF colour, const RECT& band, const std::set<int>& skipRows = {}) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    InkFound found;
    HDC dc = ::GetDC(window);
    for (int y = band.top; y < band.bottom; ++y)
        for (int x = band.left; x < band.right; ++x) {
            if (skipRows.count(y)) continue;
            if ((::GetPixel(dc, x, y) & 0xFFFFFF) != (colour & 0xFFFFFF)) continue;
            if (found.count++ == 0) found.box = RECT{x, y, x + 1, y + 1};
            found.box = RECT{std::min<LONG>(found.box.left, x), std::min<LONG>(found.box.top, y),
                             std::max<LONG>(found.box.right, x + 1), std::max<LONG>(found.box.bottom, y + 1)};
        }
    ::ReleaseDC(window, dc);
    return found;
}

// The percussion page's preview, in the staff view's music font at 26 points while the page shows
// (the view's own 20 given back when the sheet closes): key 38 bound to C5 (the third space) with
// the square head and chosen in the key list stands in the selection colour at the third space's
// height, the default's head (on the bottom line) a column of 6 head widths to its right in
// black; a key without a binding chosen turns the default's head and "(default)" to the
// selection colour and the bound head black. The square fills its box, as a round head does not.
TEST_F(StaffFrameTest, ThePercussionPreviewDrawsTheBoundHeadsWithTheChosenKeyInTheSelectionColour) {
    AddTrack(kStaffFrameBass, u"Drums", {{0, 480, 36}, {480, 480, 38}});
    Select({kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    view->SetDisplayPointSize(20);
    const COLORREF selectedColour = GetColorFromTable(notation::kColorEventSelected) & 0xFFFFFF;
    ASSERT_NE(selectedColour, 0u) << "the selection colour must differ from black";
    int sizeWhileOpen = 0, space = 0, headWidth = 0;
    RECT client{};
    InkFound boundSelected, defaultBlack, boundBlack, defaultSelected, defaultTextSelected;
    // The staff's top line lies 6 staff spaces down (room for the highest place and its mark);
    // its lines are left out where black heads are looked for.
    std::set<int> staffLines;
    const auto headBand = [&] { return RECT{0, 0, client.right, 11 * space}; };
    const auto preview = [] { return PercussionItem(CPercussionBindingsPropPage::kPreview); };
    const std::vector<vexil_test::ModalStep> page{
        [&] {
            sizeWhileOpen = view->DisplayPointSize();
            const CNotationFonts* fonts = view->NotationViewOf().fonts;
            space = fonts->StaffSpace;
            headWidth = fonts->HeadWidth;
            for (int line = 0; line < 5; ++line) staffLines.insert((6 + line) * space);
            ::GetClientRect(preview(), &client);
            DownTo(PercussionItem(CPercussionBindingsPropPage::kKeys), 38);
            return true;
        },
        [] {
            DownTo(PercussionItem(CPercussionBindingsPropPage::kPositions), 11);
            return true;
        },
        [] {
            dialog_input::ClickEditDialogButton(PercussionPage(), CPercussionBindingsPropPage::kFirstHead + 3);
            dialog_input::ClickEditDialogButton(PercussionPage(), CPercussionBindingsPropPage::kBind);
            return true;
        },
        [&] {
            boundSelected = InkOfColour(preview(), selectedColour, headBand());
            RECT right = headBand();
            right.left = boundSelected.box.right + 1;
            defaultBlack = InkOfColour(preview(), 0, right, staffLines);
            DownTo(PercussionItem(CPercussionBindingsPropPage::kKeys), 40);
            return true;
        },
        [&] {
            defaultSelected = InkOfColour(preview(), selectedColour, headBand());
            defaultTextSelected =
                InkOfColour(preview(), selectedColour, RECT{0, 12 * space, client.right, client.bottom});
            boundBlack = InkOfColour(preview(), 0, boundSelected.box, staffLines);
            return true;
        }};
    RunPercussionSheet(view, page, IDOK);
    EXPECT_EQ(sizeWhileOpen, 26) << "the preview's size while the page shows";
    EXPECT_EQ(view->DisplayPointSize(), 20) << "the view's own size given back";
    EXPECT_LT(view->NotationViewOf().fonts->StaffSpace, space) << "the view's fonts built again at 20 points";
    ASSERT_GT(space, 3);
    ASSERT_GE(client.bottom, 14 * space) << "the preview has room for the names";
    ASSERT_GT(boundSelected.count, 10) << "the chosen bound key's head in the selection colour";
    // C5 lies 1.5 staff spaces under the top line: the head's middle there.
    EXPECT_NEAR((boundSelected.box.top + boundSelected.box.bottom) / 2, 6 * space + 3 * space / 2, space / 2 + 1);
    const int boxWidth = boundSelected.box.right - boundSelected.box.left;
    const int boxArea = boxWidth * (boundSelected.box.bottom - boundSelected.box.top);
    EXPECT_NEAR(boxWidth, headWidth, 2);
    EXPECT_GT(boundSelected.count * 10, boxArea * 9) << "a square head fills its box";
    // The default's head a column to the right, black, on the bottom line (E4).
    ASSERT_GT(defaultBlack.count, 10);
    EXPECT_NEAR(defaultBlack.box.left - boundSelected.box.left, 6 * headWidth, 2);
    EXPECT_NEAR((defaultBlack.box.top + defaultBlack.box.bottom) / 2, 10 * space, space / 2 + 1);
    // With an unbound key chosen: the default in the selection colour, the bound head black.
    ASSERT_GT(defaultSelected.count, 10);
    EXPECT_NEAR(defaultSelected.box.left - boundSelected.box.left, 6 * headWidth, 2);
    EXPECT_GT(defaultTextSelected.count, 5) << "\"(default)\" under it in the selection colour";
    EXPECT_GT(boundBlack.count * 2, boundSelected.count) << "the bound head black again";
}

// A key played on the MIDI input while the key list has the focus is chosen there, and in the
// position list (the input poll of the page, every 200 ms) its place is chosen and named; the
// poll stops when the focus moves to the default list. The notes come from a loopback
// device through the MIDI core, as a drum pad's would.
TEST_F(StaffFrameTest, AKeyPlayedOnTheMidiInputIsChosenInTheFocusedPercussionList) {
    vexil_test::FakeSeqHost host;
    platform::Event playWake, inputWake;
    auto core = std::make_unique<CSeqCore>();
    // The program's MIDI core given back and the device gone however the test ends.
    struct CoreInUse {
        std::unique_ptr<CSeqCore>& core;
        ~CoreInUse() {
            SetMidiDeviceCore(nullptr);
            core->CloseAll();
            core.reset();
            platform::midi::RemoveAddedLoopbackPairs();
        }
    } inUse{core};
    ASSERT_EQ(core->Init(&host, &playWake, &inputWake), 1);
    platform::midi::LoopbackOptions options;
    options.name = u"Drum Pads";
    const std::size_t pair = platform::midi::AddLoopbackPair(std::move(options));
    HMIDIIN in{};
    ASSERT_EQ(core->InOpen(&in, static_cast<std::uint32_t>(pair)), MMSYSERR_NOERROR);
    ASSERT_EQ(core->InStart(in), MMSYSERR_NOERROR);
    ASSERT_EQ(core->SetSyncMode(0, nullptr), 1);  // the core's clock drains the input
    SetMidiDeviceCore(core.get());
    const auto play = [pair](std::uint8_t key) {
        const std::uint8_t on[3] = {0x99, key, 100};
        platform::midi::InjectLoopbackInput(pair, on, 3);
    };

    AddTrack(kStaffFrameBass, u"Drums", {{0, 480, 36}});
    Select({kStaffFrameBass});
    ChooseViewStaff();
    ASSERT_EQ(StaffViews().size(), 1u);
    CStaffView* view = StaffViews().front();
    const auto selected = [](int list) {
        const HWND l = PercussionItem(list);
        const LRESULT row = ::SendMessageW(l, LB_GETCURSEL, 0, 0);
        return row < 0 ? -1 : static_cast<int>(::SendMessageW(l, LB_GETITEMDATA, static_cast<WPARAM>(row), 0));
    };
    int keyChosen = -1, positionChosen = -1;
    bool pollingInPositions = false, pollingInDefault = true;
    std::u16string label;
    const std::vector<vexil_test::ModalStep> input{
        [&] {
            DownTo(PercussionItem(CPercussionBindingsPropPage::kKeys), 3);
            play(42);
            return true;
        },
        WaitUpTo30Seconds([&] { return selected(CPercussionBindingsPropPage::kKeys) == 42; }),
        [&] {
            keyChosen = selected(CPercussionBindingsPropPage::kKeys);
            DownTo(PercussionItem(CPercussionBindingsPropPage::kPositions), 0);
            play(67);
            return true;
        },
        WaitUpTo30Seconds([&] { return selected(CPercussionBindingsPropPage::kPositions) == 67; }),
        [&] {
            positionChosen = selected(CPercussionBindingsPropPage::kPositions);
            label = dialog_input::ShownText(PercussionPage(), CPercussionBindingsPropPage::kPositionLabel);
            pollingInPositions = ::KillTimer(PercussionPage(), CPercussionBindingsPropPage::kInputPollTimer) != FALSE;
            // The poll again, as the focus coming to the list starts it.
            ::SetFocus(PercussionItem(CPercussionBindingsPropPage::kKeys));
            ::SetFocus(PercussionItem(CPercussionBindingsPropPage::kDefault));
            pollingInDefault = ::KillTimer(PercussionPage(), CPercussionBindingsPropPage::kInputPollTimer) != FALSE;
            return true;
        }};
    RunPercussionSheet(view, input, IDCANCEL);
    EXPECT_TRUE(vexil_test::finishModalRuns());
    EXPECT_EQ(keyChosen, 42) << "the played key chosen in the key list";
    EXPECT_EQ(positionChosen, 67) << "the played key's place chosen in the position list";
    EXPECT_EQ(label, u"Second line") << "the selection change was announced";
    EXPECT_TRUE(pollingInPositions) << "the poll runs while the position list has the focus";
    EXPECT_FALSE(pollingInDefault) << "the poll stops when the focus leaves for the default list";
}

// The font button of the staff layout dialog on the tablature numbers' font: the font chooser
// starts at the font's size (12 points), a larger size chosen there is the project's at once (the
// fret numbers are painted anew) and kept in the settings with OK.
TEST_F(StaffFrameTest, TheStaffLayoutsFontButtonChoosesTheTablatureNumbersFont) {
    CStaffView* view = nullptr;
    CTrack* guitar = nullptr;
    CTabLayout* tab = nullptr;
    OpenGuitarTablature({{0, 960, 64}, {960, 960, 59}, {1920, 960, 55}}, &view, &guitar, &tab);
    // The painted tablature band, pixel by pixel.
    const auto tabInk = [&] {
        view->Invalidate(FALSE);
        view->UpdateWindow();
        const int step = 9 * view->Layout().Fonts->StaffSpace / 8;
        const int top = std::max(view->Layout().Staves[0].tabTop - view->ScrollOrigin().y - step, 0);
        RECT client{};
        view->GetClientRect(&client);
        std::vector<COLORREF> picture;
        HDC dc = ::GetDC(view->GetSafeHwnd());
        for (int y = top; y < std::min<int>(top + 8 * step, client.bottom); ++y)
            for (int x = 0; x < client.right; ++x) picture.push_back(::GetPixel(dc, x, y) & 0xFFFFFF);
        ::ReleaseDC(view->GetSafeHwnd(), dc);
        return picture;
    };
    const std::vector<COLORREF> before = tabInk();
    int startSize = 0;
    QString face;
    dialog_input::WhenDialogWith(CStaffLayoutDlg::kFont,
                                 {[&](HWND d) { ComboKey(d, CStaffLayoutDlg::kFont, Qt::Key_End); },
                                  [&](HWND d) {
                                      EXPECT_EQ(dialog_input::ShownText(d, CStaffLayoutDlg::kFont), u"Tablature numbers");
                                      dialog_input::ClickEditDialogButton(d, CStaffLayoutDlg::kFontButton);
                                  }});
    vexil_test::whenModal({[&] {
                               QDialog* dialog = nullptr;
                               for (QWidget* w : QApplication::topLevelWidgets())
                                   if (w->isVisible() && w->objectName() == QStringLiteral("FontDialog"))
                                       dialog = qobject_cast<QDialog*>(w);
                               if (!dialog) return false;
                               auto* faces = dialog->findChild<QListWidget*>(QStringLiteral("faces"));
                               auto* size = dialog->findChild<QSpinBox*>(QStringLiteral("size"));
                               if (!faces || !size || !faces->currentItem()) return false;
                               startSize = size->value();
                               face = faces->currentItem()->text();
                               size->setValue(24);
                               dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                               return true;
                           },
                           [] {
                               const HWND d = dialog_input::FindEditDialog(CStaffLayoutDlg::kFont);
                               if (!d) return false;
                               dialog_input::ClickEditDialogButton(d, IDOK);
                               return true;
                           }});
    bool clicked = false;
    ClickStaffMenuItem(view, kStaffMenuLayoutItem, &clicked);
    Pump();
    ASSERT_TRUE(clicked);
    EXPECT_EQ(startSize, 12);
    EXPECT_EQ(view->Layout().Settings.FontTablature.size, 24 * 16);
    EXPECT_EQ(view->Layout().Settings.FontTablature.face, CString(face.toStdU16String().c_str()));
    StaffViewSettings stored;
    LoadStaffViewSettings(stored);
    EXPECT_EQ(stored.FontTablature.size, 24 * 16) << "saved with OK";
    EXPECT_NE(tabInk(), before) << "the fret numbers painted in the new font";
}
}  // namespace
