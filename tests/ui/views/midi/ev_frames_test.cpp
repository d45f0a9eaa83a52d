// The event list's frames in the program: the factory's answers, floating and docking through
// the frames' system menus (the tracks move along, the next list opens in the same kind of
// frame), view state records written by hand (placement, count, positions) and refused ones,
// the print and preview commands' states, the toolbar's tracks button, and the Japanese column
// widths in the list, its header and print.

#include "tests/ui/views/midi/ev_window_fixture.h"

#include <cstring>

#include <QMenu>

#include "foundation/persist/legacy_file.h"
#include "platform/com/memory_stream.h"
#include "platform/ui/gdi.h"
#include "platform/ui/toolbar.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/view_frames.h"
#include "ui/views/midi/ev_state.h"

namespace ev_window_test {
namespace {

class EventListFramesTest : public EventListWindowTest {
protected:
    std::vector<std::int32_t> ShownIds(CEventView* list) {
        std::vector<std::int32_t> out;
        for (const auto& [id, track] : list->GetShownTracks())
            out.push_back(id);
        return out;
    }
    static std::vector<std::uint8_t> Record(RECT normal, std::uint32_t count, std::vector<std::int32_t> positions) {
        EventListState state;
        state.placement.showCmd = SW_SHOWNORMAL;
        state.placement.rcNormalPosition = normal;
        state.positions = std::move(positions);
        std::vector<std::uint8_t> bytes = WriteEventListState(state);
        // The count as given, whatever the positions.
        for (int i = 0; i < 4; ++i)
            bytes[44 + i] = static_cast<std::uint8_t>(count >> (8 * i));
        return bytes;
    }
    // The frame's LoadState over a memory file of the bytes, with the length given.
    static BOOL LoadThroughFrame(CEventView* list, const std::vector<std::uint8_t>& bytes, std::uint32_t length,
                                 int mode) {
        auto* frame = dynamic_cast<CEventViewFrame*>(list->GetParentFrame());
        platform::com::ComPtr<IStream> stream;
        EXPECT_EQ(platform::com::CreateMemoryStream(bytes, stream.GetAddressOf()), S_OK);
        CFile file(stream.Get());
        return frame->LoadState(&file, &kEventViewTypeGuid, length, mode);
    }
    static BOOL Enabled(CEventView* list, UINT id) {
        CCanDoCmdUI probe;
        return probe.IsCommandEnabled(id, list->GetParentFrame());
    }
};

TEST_F(EventListFramesTest, FactoryAnswers) {
    CEventViewFactory* f = GetEventViewFactory();
    GUID g{};
    f->GetViewTypeGuid(&g);
    EXPECT_EQ(GuidToString(g), CString(u"{14646781-F781-11CF-B2A5-00AA0061EA5D}"));
    f->GetSecondGuid(&g);
    EXPECT_EQ(GuidToString(g), CString(u"{8BB28001-0C82-11D4-9CCD-0050DAC9CAC1}"));
    EXPECT_EQ(f->GetMenuId(), 410u);
    EXPECT_EQ(f->GetTitleStringId(), 18178u);
    EXPECT_EQ(f->GetAcceleratorId(), 509u);
    EXPECT_FALSE(f->IsOneViewPerDocument());
    EXPECT_EQ(f->GetViewClass(), CEventView::Class());
    EXPECT_STREQ(f->GetFrameClass(&kFloatingHostGuid)->m_lpszClassName, "CEventViewFloatingFrame");
    EXPECT_STREQ(f->GetFrameClass(&kMdiHostGuid)->m_lpszClassName, "CEventViewMDIFrame");
    f->SetDefaultHost(GUID_NULL);
    EXPECT_STREQ(f->GetFrameClass(nullptr)->m_lpszClassName, "CEventViewMDIFrame");
    f->SetDefaultHost(kFloatingHostGuid);
    EXPECT_STREQ(f->GetFrameClass(nullptr)->m_lpszClassName, "CEventViewFloatingFrame");
    f->SetDefaultHost(GUID_NULL);
}

// Clicks the item of the open tracks menu with this text; the texts of its items go to `seen`,
// those of its enabled items to `enabled` when given.
vexil_test::ModalStep EvfChooseTracksItem(const QString& text, QStringList* seen, QStringList* enabled = nullptr) {
    return [=] {
        QMenu* m = vexil_test::menuStartingWith(QStringLiteral("&Pick Tracks..."));
        if (!m)
            return false;
        seen->clear();
        QAction* chosen = nullptr;
        for (QAction* a : m->actions()) {
            seen->push_back(a->text());
            if (enabled && a->isEnabled() && !a->isSeparator())
                enabled->push_back(a->text());
            if (a->text() == text)
                chosen = a;
        }
        if (!chosen)
            return false;
        QTest::mouseClick(m, Qt::LeftButton, {}, m->actionGeometry(chosen).center());
        return true;
    };
}

TEST_F(EventListFramesTest, TheTracksButtonOpensTheTracksMenuFromItsArrowAndItsFace) {
    const auto ids = NewProject(3);
    for (std::int32_t id : ids)
        AddStream(id, {{EvwNote(60, 10), 0}});
    CEventView* list = OpenOn({ids[0]});
    ASSERT_NE(list, nullptr);
    auto* frame = dynamic_cast<CEventViewFrame*>(FrameOf(list));
    ASSERT_NE(frame, nullptr);
    CFlatBar* bar = frame->GetToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(frame->GetToolTips(), nullptr);
    const int index = bar->CommandToIndex(ID_EVENT_LIST_TRACKS);
    ASSERT_GE(index, 0);
    EXPECT_NE(bar->GetButtonStyle(index) & TBBS_DROPDOWN, 0u);
    // One face for each of the five buttons in every state's list.
    for (int kind = 0; kind < CFlatBar::kImageKinds; ++kind) {
        HIMAGELIST faces = bar->GetFaceList(static_cast<CFlatBar::ImageKind>(kind));
        ASSERT_NE(faces, nullptr) << kind;
        EXPECT_EQ(ImageList_GetImageCount(faces), 5) << kind;
    }
    auto shown = [list] {
        std::vector<std::int32_t> out;
        for (const auto& [id, track] : list->GetShownTracks())
            out.push_back(id);
        return out;
    };
    RECT r{};
    bar->GetItemRect(index, &r);
    QWidget* barWidget = platform::ui::qt::widgetOf(bar->m_hWnd);

    // The arrow: the menu opens under the button; Next Tracks steps on.
    QStringList seen;
    QStringList enabled;
    vexil_test::whenModal({EvfChooseTracksItem(QStringLiteral("&Next Tracks"), &seen, &enabled)});
    QTest::mouseClick(barWidget, Qt::LeftButton, {}, QPoint(r.right - 3, (r.top + r.bottom) / 2));
    Pump();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("&Pick Tracks..."), QStringLiteral("Pre&vious Tracks"), QStringLiteral("&Next Tracks"), QString(),
                                 QStringLiteral("Show &Track List")}));
    EXPECT_EQ(enabled, (QStringList{QStringLiteral("Pre&vious Tracks"), QStringLiteral("&Next Tracks")}))
        << "picking tracks and the track list are other views' items";
    EXPECT_EQ(shown(), std::vector<std::int32_t>{ids[1]});

    // The button's face opens the same menu; Previous Tracks steps back.
    seen.clear();
    vexil_test::whenModal({EvfChooseTracksItem(QStringLiteral("Pre&vious Tracks"), &seen)});
    QTest::mouseClick(barWidget, Qt::LeftButton, {}, QPoint(r.left + 4, (r.top + r.bottom) / 2));
    Pump();
    EXPECT_FALSE(seen.isEmpty()) << "the menu opened";
    EXPECT_EQ(shown(), std::vector<std::int32_t>{ids[0]});
}

TEST_F(EventListFramesTest, FloatingAndDockingKeepTheTracksAndTheNextListFollows) {
    const auto ids = NewProject(4);
    for (std::int32_t id : ids)
        AddStream(id, {{EvwNote(60, 10), 0}});
    CEventView* list = OpenOn({ids[0], ids[1], ids[3]});
    ASSERT_NE(dynamic_cast<CEventViewMDIFrame*>(FrameOf(list)), nullptr);
    const std::vector<std::int32_t> three = {ids[0], ids[1], ids[3]};
    ASSERT_EQ(ShownIds(list), three);
    // Both kinds of frame answer the view-kind query for kind 0 only.
    auto answersKindZero = [](CEventView* view) {
        auto* frame = dynamic_cast<CEventViewFrame*>(view->GetParentFrame());
        return frame && frame->QuerySecond(0) == 1 && frame->QuerySecond(1) == 0 && frame->QuerySecond(2) == 0;
    };
    EXPECT_TRUE(answersKindZero(list));

    // The frame's system menu: Float.
    ::SendMessageW(FrameOf(list)->m_hWnd, WM_SYSCOMMAND, ID_FRAME_FLOAT, 0);
    Pump();
    ASSERT_EQ(Lists().size(), 1u);
    CEventView* floated = Lists().front();
    ASSERT_NE(dynamic_cast<CEventViewFloatingFrame*>(FrameOf(floated)), nullptr);
    EXPECT_EQ(ShownIds(floated), three);
    EXPECT_TRUE(GetEventViewFactory()->GetDefaultHost() == kFloatingHostGuid);
    EXPECT_EQ(floated->GetCurrentColumn(), 1) << "a restored list starts in column 1";
    EXPECT_TRUE(answersKindZero(floated));

    // Closed, the next list opens floating.
    ::SendMessageW(FrameOf(floated)->m_hWnd, WM_CLOSE, 0, 0);
    Pump();
    ASSERT_TRUE(Lists().empty());
    CEventView* next = OpenOn({ids[2]});
    ASSERT_NE(dynamic_cast<CEventViewFloatingFrame*>(FrameOf(next)), nullptr);
    CSet<std::int32_t> set;
    for (std::int32_t id : three)
        set.Add(id);
    next->ShowTracks(set);

    // Its system menu: Dock. The tracks come back into an MDI frame, and later lists open there.
    ::SendMessageW(FrameOf(next)->m_hWnd, WM_SYSCOMMAND, ID_FRAME_DOCK, 0);
    Pump();
    ASSERT_EQ(Lists().size(), 1u);
    CEventView* docked = Lists().front();
    ASSERT_NE(dynamic_cast<CEventViewMDIFrame*>(FrameOf(docked)), nullptr);
    EXPECT_EQ(ShownIds(docked), three);
    EXPECT_TRUE(GetEventViewFactory()->GetDefaultHost() == kMdiHostGuid);
}

TEST_F(EventListFramesTest, StateRecordsWrittenByHandAndRefusedOnes) {
    const auto ids = NewProject(3);
    for (std::int32_t id : ids)
        AddStream(id, {{EvwNote(60, 10), 0}});
    CEventView* list = OpenOn({ids[1]});
    const RECT normal{30, 40, 530, 440};

    // A move between frames brings the placement and the tracks (positions 2 and 0).
    std::vector<std::uint8_t> bytes = Record(normal, 2, {2, 0});
    ASSERT_EQ(bytes.size(), 56u);
    ASSERT_TRUE(LoadThroughFrame(list, bytes, 56, kStateProjectData));
    EXPECT_EQ(ShownIds(list), (std::vector<std::int32_t>{ids[0], ids[2]}));
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ::GetWindowPlacement(FrameOf(list)->m_hWnd, &wp);
    EXPECT_EQ(wp.rcNormalPosition.left, 30);
    EXPECT_EQ(wp.rcNormalPosition.top, 40);
    EXPECT_EQ(wp.rcNormalPosition.right - wp.rcNormalPosition.left, 500);

    // "View Data" brings the placement only.
    bytes = Record(RECT{60, 50, 460, 350}, 1, {1});
    ASSERT_TRUE(LoadThroughFrame(list, bytes, 52, kStateViewData));
    EXPECT_EQ(ShownIds(list), (std::vector<std::int32_t>{ids[0], ids[2]}));
    ::GetWindowPlacement(FrameOf(list)->m_hWnd, &wp);
    EXPECT_EQ(wp.rcNormalPosition.left, 60);

    // Wrong sizes and counts the record cannot hold change nothing.
    struct Refused {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t length;
    };
    std::vector<std::uint8_t> longer = Record(normal, 1, {1});
    longer.push_back(0);
    const std::vector<Refused> refused = {
        {"one byte more", longer, 53},
        {"a count past the record", Record(normal, 3, {1}), 52},
        {"a count whose size wraps in 32 bits", Record(normal, 0x40000001u, {1}), 52},
        {"the largest count", Record(normal, 0xFFFFFFFFu, {}), 48},
        {"cut inside the placement", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 40), 40},
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(LoadThroughFrame(list, r.bytes, r.length, kStateProjectData)) << r.what;
        EXPECT_EQ(ShownIds(list), (std::vector<std::int32_t>{ids[0], ids[2]})) << r.what;
        EXPECT_FALSE(ReadEventListState(r.bytes.data(), r.bytes.size(), nullptr)) << r.what;
    }

    // The list's own record reads back: placement, then its tracks' positions by id.
    platform::com::ComPtr<IStream> stream;
    ASSERT_EQ(platform::com::CreateMemoryStream(stream.GetAddressOf()), S_OK);
    {
        CFile file(stream.Get());
        ASSERT_TRUE(list->SaveState(&file));
    }
    std::vector<std::uint8_t> saved;
    platform::com::GetMemoryStreamBytes(stream.Get(), &saved);
    EventListState state;
    ASSERT_TRUE(ReadEventListState(saved.data(), saved.size(), &state));
    EXPECT_EQ(state.placement.length, 44u);
    EXPECT_EQ(state.positions, (std::vector<std::int32_t>{0, 2}));

    // Tracks that are gone close the frame.
    bytes = Record(normal, 1, {17});
    EXPECT_TRUE(LoadThroughFrame(list, bytes, 52, kStateProjectData));
    Pump();
    EXPECT_TRUE(Lists().empty());
}

TEST_F(EventListFramesTest, PrintIsGreyedAndPreviewWhilePlayingOrEmpty) {
    const auto ids = NewProject(2);
    AddStream(ids[0], {{EvwNote(60, 10), 0}});
    CEventView* list = OpenOn({ids[0]});
    EXPECT_FALSE(Enabled(list, ID_EVENT_LIST_FILE_PRINT));
    EXPECT_TRUE(Enabled(list, ID_EVENT_LIST_PRINT_PREVIEW));
    shell::SetTransportPlaying(TRUE);
    EXPECT_FALSE(Enabled(list, ID_EVENT_LIST_PRINT_PREVIEW));
    shell::SetTransportPlaying(FALSE);
    ListCommand(list, ID_EVENT_LIST_NEXT_TRACKS);
    ASSERT_EQ(list->GetRowCount(), 0);
    EXPECT_FALSE(Enabled(list, ID_EVENT_LIST_PRINT_PREVIEW)) << "an empty list";
}

// The left edges of the header's cells: the columns of its middle row in the highlight colour.
std::vector<int> EvfHeaderCellEdges(CEventView* list) {
    std::vector<int> edges;
    CEventViewHeader* header = dynamic_cast<CEventViewFrame*>(list->GetParentFrame())->GetHeader();
    if (!header)
        return edges;
    header->Invalidate(TRUE);
    header->UpdateWindow();
    RECT r{};
    header->GetClientRect(&r);
    HDC dc = ::GetDC(header->m_hWnd);
    const COLORREF highlight = ::GetSysColor(COLOR_BTNHIGHLIGHT);
    for (int x = 0; x < r.right; ++x)
        if (::GetPixel(dc, x, r.bottom / 2) == highlight)
            edges.push_back(x);
    ::ReleaseDC(header->m_hWnd, dc);
    return edges;
}

// Where the header's cells start for the column table in force.
std::vector<int> EvfExpectedHeaderEdges() {
    const EventListColumn* cols = GetEventListColumns();
    std::vector<int> out;
    for (int c = 0; c < kEventListColumns; ++c)
        out.push_back(cols[c].start * CEventView::CharWidth() + 2 - (c == 0 ? 1 : 0));
    return out;
}

// The x of the printed page's vertical rules (after columns 1 to 5).
std::vector<int> EvfPrintedRules(CEventView* list) {
    CPrintInfo info;
    std::vector<CPrintedPage> pages;
    std::vector<int> rules;
    if (!list->RunPrintJob(&info, &pages) || pages.empty())
        return rules;
    const CPrintedPage& page = pages.front();
    const int bottom = page.height - page.dpi / 2 - 1;
    auto dark = [&page](int x, int y) { return (page.At(x, y) & 0xFF) < 128; };
    for (int x = 0; x < page.width; ++x)
        if (dark(x, bottom) && dark(x, bottom - 200))
            rules.push_back(x);
    return rules;
}

TEST_F(EventListFramesTest, JapaneseWidensTheTimeAndKindColumnsInViewHeaderAndPrint) {
    const auto ids = NewProject(1);
    AddStream(ids[0], {{EvwNote(60, 10), 0}});
    CEventView* english = OpenOn(ids);
    english->SetCurrentCell(0, 6);
    const RECT before = english->GetCaretRect();
    EXPECT_EQ(EvfHeaderCellEdges(english), EvfExpectedHeaderEdges());
    const std::vector<int> englishRules = EvfPrintedRules(english);
    ASSERT_EQ(englishRules.size(), 5u);
    ::SendMessageW(FrameOf(english)->m_hWnd, WM_CLOSE, 0, 0);
    Pump();

    auto* app = dynamic_cast<CQuorvaneApp*>(quorvane_);
    ASSERT_NE(app, nullptr);
    const std::uint32_t language = app->m_nLanguage;
    app->m_nLanguage = kLangJapanese;
    CEventView* japanese = OpenOn(ids);
    const EventListColumn* cols = GetEventListColumns();
    EXPECT_EQ(cols[2].width, 14);
    EXPECT_EQ(cols[3].width, 14);
    EXPECT_EQ(cols[5].width, 14);
    EXPECT_EQ(cols[6].width, 20);
    EXPECT_EQ(cols[3].start, 24);
    EXPECT_EQ(cols[6].start, 59);
    japanese->SetCurrentCell(0, 6);
    EXPECT_EQ(japanese->GetCaretRect().left - before.left, 5 * CEventView::CharWidth())
        << "column 6 starts five characters later";
    const std::vector<int> edges = EvfHeaderCellEdges(japanese);
    EXPECT_EQ(edges, EvfExpectedHeaderEdges()) << "the header's cells follow the wider columns";
    // Printed: the rule after column 1 stays; the span to the rule after column 5 grows by the
    // five characters the SMPTE, measure and kind columns gained (two, one and two).
    const std::vector<int> japaneseRules = EvfPrintedRules(japanese);
    ASSERT_EQ(japaneseRules.size(), 5u);
    EXPECT_EQ(japaneseRules[0], englishRules[0]);
    const int a = (englishRules[1] - englishRules[0]) / 13;  // column 2 starts 6 later and is 7 wider
    ASSERT_GT(a, 0);
    EXPECT_EQ((japaneseRules[4] - japaneseRules[0]) - (englishRules[4] - englishRules[0]), 5 * a);
    app->m_nLanguage = language;
}

}  // namespace
}  // namespace ev_window_test
