// The console's module label pane and output strip in the program's console window: captions,
// lines and pictures of the shown modules in pixels; the all-meters, width and meter-options
// controls working on the strip panes' records; the output strip's columns for the graph's
// output pairs and which of its controls each module shows.
#include "tests/ui/views/console/console_window_fixture.h"

#include <QApplication>
#include <QMenu>

#include "model/undo/undo_history.h"
#include "tests/support/fake_vu_meter.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/track_folder_edits.h"
#include "ui/shell/track_folder_commands.h"
#include "model/undo/undo_services.h"
#include "ui/framework/controls/nw_bitmap.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/framework/controls/nw_sliders.h"
#include "ui/views/console/mixer_audio_track_strip.h"
#include "ui/views/console/mixer_output_strip.h"

namespace {

using console_window_test::ConsoleWindowTest;

// Widget connections that refuse the n-th one asked for (counted from 1); the others are the
// fixture's stand-ins.
class FailingNthConnection final : public IWidgetParamConnectionFactory {
public:
    FailingNthConnection(IWidgetParamConnectionFactory* inner, int failAt) : m_inner(inner), m_failAt(failAt) {
        SetWidgetParamConnectionFactory(this);
    }
    ~FailingNthConnection() { SetWidgetParamConnectionFactory(m_inner); }
    HRESULT CreateWidgetParamConnection(const WidgetConnectionParams& params, CWidgetAdvise* widget,
                                        IAutomationDoc* automation, CWidgetParamConnection** out) override {
        if (++m_count == m_failAt)
            return E_FAIL;
        return m_inner->CreateWidgetParamConnection(params, widget, automation, out);
    }

private:
    IWidgetParamConnectionFactory* m_inner;
    int m_failAt;
    int m_count = 0;
};

// The items of the open popup menu (texts without ampersands, whether enabled and checked); then
// the one with the text `choose` is clicked, or, when there is no such enabled item, the menu is
// closed by Escape.
struct MenuItemSeen {
    QString text;
    bool enabled = false, checked = false;
    bool operator==(const MenuItemSeen&) const = default;
};
vexil_test::ModalStep ReadMenuAndChoose(std::vector<MenuItemSeen>* seen, QString choose) {
    return [seen, choose] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(w);
            if (!menu || !menu->isVisible())
                continue;
            QAction* pick = nullptr;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                const QString text = QString(a->text()).remove(u'&');
                seen->push_back({text, a->isEnabled(), a->isChecked()});
                if (text == choose)
                    pick = a;
            }
            if (pick && pick->isEnabled())
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(pick).center());
            else
                QTest::keyClick(menu, Qt::Key_Escape);
            return true;
        }
        return false;
    };
}

class ConsolePanesTest : public ConsoleWindowTest {
protected:
    CMixerViewFrame* OpenTall() {
        CMixerViewFrame* frame = OpenConsole();
        if (frame) {
            ::SetWindowPos(frame->GetHostWindow()->m_hWnd, nullptr, 0, 0, 1200, 950, SWP_NOZORDER);
            Pump();
        }
        return frame;
    }
    // How many pixels of the colour lie in the band of rows [top, bottom) across the pane.
    static int CountColour(CWnd* pane, int top, int bottom, COLORREF colour) {
        ::InvalidateRect(pane->m_hWnd, nullptr, TRUE);
        ::UpdateWindow(pane->m_hWnd);
        RECT client{};
        pane->GetClientRect(&client);
        HDC dc = ::GetDC(pane->m_hWnd);
        int n = 0;
        for (int y = std::max<int>(top, 0); y < bottom && y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x)
                n += ::GetPixel(dc, x, y) == colour ? 1 : 0;
        ::ReleaseDC(pane->m_hWnd, dc);
        return n;
    }
    // Picks an item of a submenu of the next popup that opens.
    static void PickInSubmenu(const QString& sub, const QString& item) {
        vexil_test::whenModal({[sub] {
                                   for (QWidget* w : QApplication::topLevelWidgets())
                                       if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                                           for (QAction* a : m->actions())
                                               if (a->text() == sub) {
                                                   m->setActiveAction(a);
                                                   QTest::keyClick(m, Qt::Key_Right);
                                                   return true;
                                               }
                                   return false;
                               },
                               [item] {
                                   for (QWidget* w : QApplication::topLevelWidgets())
                                       if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                                           for (QAction* a : m->actions())
                                               if (a->text() == item) {
                                                   m->setActiveAction(a);
                                                   QTest::keyClick(m, Qt::Key_Return);
                                                   return true;
                                               }
                                   return false;
                               }});
    }
    static METEROPTS ViewStateOf(IMixerStripPane* pane, bool second = false) {
        METEROPTS o{};
        if (second)
            pane->GetSecondViewState(&o);
        else
            pane->GetViewState(&o);
        return o;
    }
};

TEST_F(ConsolePanesTest, LabelsDrawLinesCaptionsAndPicturesOfShownModulesOnly) {
    NewProject(1, 0);
    CMixerViewFrame* frame = OpenTall();
    ASSERT_NE(frame, nullptr);
    CMixerModuleLabelView* labels = frame->GetLabelPane();
    CMixerManager& m = frame->GetManager();
    const int line = GetDisplayFonts().lineHeight;
    ASSERT_GT(line, 0);
    // Caption band of a module: from 12 pixels under its line to two text heights under it.
    auto captionPixels = [&](int module) {
        const int top = m.GetModuleTop(module);
        return CountColour(labels, top + 12, top + 2 * line, CMixerModuleLabelView::kCaptionColour);
    };
    auto linePixels = [&](int module) {
        const int top = m.GetModuleTop(module);
        return CountColour(labels, top, top + 1, CMixerModuleLabelView::kLineColour);
    };
    // Volume (1) and pan (2) are shown with captions; buttons (3) and effects (5) have no caption.
    for (int module : {1, 2})
        EXPECT_GT(captionPixels(module), 0) << module;
    for (int module : {3, 5}) {
        EXPECT_EQ(captionPixels(module), 0) << module;
        EXPECT_GT(linePixels(module), 0) << module;
        EXPECT_TRUE(labels->GetModulePicture(module)->IsVisible()) << module;
    }
    // A hidden module: no picture, no line, no caption.
    EXPECT_EQ(m.GetModuleState(4), 0);
    EXPECT_FALSE(labels->GetModulePicture(4)->IsVisible());
    const int panTop = m.GetModuleTop(2);
    ASSERT_GT(CountColour(labels, panTop + 12, panTop + 2 * line, CMixerModuleLabelView::kCaptionColour), 0);
    m.SetModuleState(2, 0);
    labels->RecalcLayout();
    Pump();
    EXPECT_FALSE(labels->GetModulePicture(2)->IsVisible());
    EXPECT_EQ(CountColour(labels, panTop + 12, panTop + 2 * line, CMixerModuleLabelView::kCaptionColour), 0)
        << "no caption where the pan module was";
    // Pictures of modules at or below the button block's text height are hidden.
    const int limit = labels->LabelLimit(0);
    for (int i = 0; i < CMixerModuleLabelView::kModules; ++i)
        if (m.GetModuleState(i) != 0 && m.GetModuleTop(i) > limit)
            EXPECT_FALSE(labels->GetModulePicture(i)->IsVisible()) << i;
}

TEST_F(ConsolePanesTest, AllMetersWidthAndMeterOptionsWorkOnThePanesRecords) {
    NewProject(1, 1);
    CMixerViewFrame* frame = OpenTall();
    ASSERT_NE(frame, nullptr);
    CMixerModuleLabelView* labels = frame->GetLabelPane();
    IMixerStripPane* tracks = frame->GetPane(0);
    IMixerStripPane* buses = frame->GetPane(1);
    IMixerStripPane* mains = frame->GetPane(2);
    CMixerManager& m = frame->GetManager();

    // All meters: checked while any record shows meters; a click clears all four.
    labels->UpdateAll();
    EXPECT_EQ(labels->GetAllMetersButton()->GetValue(), 1.0);
    Click(labels, Centre(labels->GetAllMetersButton()->GetRect()));
    EXPECT_EQ(ViewStateOf(tracks).f[4], 0);
    EXPECT_EQ(ViewStateOf(tracks, true).f[4], 0);
    EXPECT_EQ(ViewStateOf(buses).f[4], 0);
    EXPECT_EQ(ViewStateOf(mains).f[4], 0);
    EXPECT_EQ(labels->GetAllMetersButton()->GetValue(), 0.0);
    METEROPTS only = ViewStateOf(mains);
    only.f[4] = 1;
    ASSERT_EQ(m.ApplyPaneViewState(only, 8), S_OK);
    labels->UpdateAll();
    EXPECT_EQ(labels->GetAllMetersButton()->GetValue(), 1.0) << "one record shows meters";

    // Width: from narrow every pane goes normal; from wide every pane goes narrow.
    ASSERT_EQ(m.SetPaneWidthMode(CMixerManager::kPaneTracks, 0), S_OK);
    Click(labels, Centre(labels->GetWidthButton()->GetRect()));
    for (IMixerStripPane* p : {tracks, buses, mains})
        EXPECT_EQ(p->GetDefaultWidthMode(), 1);
    EXPECT_EQ(labels->GetWidthButton()->GetValue(), 1.0);
    ASSERT_EQ(m.SetPaneWidthMode(CMixerManager::kPaneTracks, 2), S_OK);
    Click(labels, Centre(labels->GetWidthButton()->GetRect()));
    for (IMixerStripPane* p : {tracks, buses, mains})
        EXPECT_EQ(p->GetDefaultWidthMode(), 0);

    // A meter-options choice changes only its own record: the buses' range.
    const METEROPTS t0 = ViewStateOf(tracks), t1 = ViewStateOf(tracks, true), mn = ViewStateOf(mains);
    PickInSubmenu(QStringLiteral("&Buses"), QStringLiteral("&60 dB"));
    Click(labels, Centre(labels->GetMeterOptions()->GetRect()));
    EXPECT_EQ(ViewStateOf(buses).f[3], 3);
    for (auto [now, was] : {std::pair{ViewStateOf(tracks), t0}, std::pair{ViewStateOf(tracks, true), t1},
                            std::pair{ViewStateOf(mains), mn}})
        for (int w = 0; w < kMeterOptsWords; ++w)
            EXPECT_EQ(now.f[w], was.f[w]) << w;
    // The second tracks record by its own command.
    labels->ApplyMeterCommand(33671);
    EXPECT_EQ(ViewStateOf(tracks, true).f[1] & 3, 3);
    EXPECT_EQ(ViewStateOf(tracks).f[1], t0.f[1]);
}

TEST_F(ConsolePanesTest, OutputStripShowsAColumnPerOutputPairPastTheFirstAndNotTheSurroundBus) {
    NewProject(1, 0);
    CMixerViewFrame* frame = OpenTall();
    ASSERT_NE(frame, nullptr);
    CMixerBaseView* mains = frame->GetMainsPane();
    auto strip = [&] { return dynamic_cast<CMixerOutputStrip*>(mains->GetStrips().at(0)); };
    ASSERT_EQ(strip()->GetColumnCount(), 2u);
    EXPECT_EQ(strip()->GetCreateResult(), S_OK);
    // Names under the columns are the outputs' names.
    EXPECT_EQ(std::u16string(strip()->GetNames()[0]->GetText().GetString()), u"Out 2");
    // The surround bus gets no column.
    graph_->At(graph_->lists[2][2])->surround = true;
    ASSERT_EQ(mains->RebuildStrips(), S_OK);
    EXPECT_EQ(strip()->GetColumnCount(), 1u);
    EXPECT_EQ(std::u16string(strip()->GetNames()[0]->GetText().GetString()), u"Out 2");
    // Only the first output: no column, and the strip is still made.
    graph_->lists[2].resize(1);
    ASSERT_EQ(mains->RebuildStrips(), S_OK);
    EXPECT_EQ(strip()->GetColumnCount(), 0u);
    EXPECT_EQ(strip()->GetCreateResult(), S_OK);
    // No output at all: the pane keeps what it had.
    CMixerBaseStrip* kept = mains->GetStrips().at(0);
    graph_->lists[2].clear();
    EXPECT_TRUE(FAILED(mains->RebuildStrips()));
    ASSERT_EQ(mains->GetStrips().size(), 1u);
    EXPECT_EQ(mains->GetStrips()[0], kept);
}

TEST_F(ConsolePanesTest, OutputModulesShowAndHideTheirControls) {
    NewProject(1, 0);
    CMixerViewFrame* frame = OpenTall();
    ASSERT_NE(frame, nullptr);
    CMixerManager& m = frame->GetManager();
    auto* out = dynamic_cast<CMixerOutputStrip*>(frame->GetMainsPane()->GetStrips().at(0));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->GetColumnCount(), 2u);
    auto visible = [](const auto& list) {
        int n = 0;
        for (CNWControl* c : list)
            n += c->IsVisible() ? 1 : 0;
        return n;
    };
    auto relayout = [&] {
        out->RecalcLayout();
        Pump();
    };
    relayout();
    EXPECT_EQ(visible(out->GetLevels()), 4);
    EXPECT_EQ(visible(out->GetLevelValues()), 4);
    EXPECT_EQ(visible(out->GetMeters()), 2);
    EXPECT_EQ(visible(out->GetPeakReadouts()), 2);
    EXPECT_EQ(visible(out->GetLinkButtons()), 2);
    EXPECT_EQ(visible(out->GetChannelButtons()), 4);
    // Each column: left knob, readout band, right knob, left to right; the link between the values.
    for (std::size_t c = 0; c < 2; ++c) {
        const RECT& l = out->GetLevels()[2 * c]->GetRect();
        const RECT& r = out->GetLevels()[2 * c + 1]->GetRect();
        const RECT& meter = out->GetMeters()[c]->GetRect();
        EXPECT_LE(l.right, meter.left) << c;
        EXPECT_LE(meter.right, r.left) << c;
        EXPECT_EQ(out->GetNames()[c]->GetRect().top, m.GetFooterTop()) << c;
    }
    EXPECT_LE(out->GetLevels()[1]->GetRect().right, out->GetLevels()[2]->GetRect().left) << "columns side by side";

    // Module 0 hidden: only the links go.
    m.SetModuleState(0, 0);
    relayout();
    EXPECT_EQ(visible(out->GetLinkButtons()), 0);
    EXPECT_EQ(visible(out->GetLevels()), 4);
    EXPECT_EQ(visible(out->GetMeters()), 2);
    m.SetModuleState(0, 1);
    // Module 1 hidden: levels, values, meters, readouts and links go; the channel buttons stay.
    m.SetModuleState(1, 0);
    relayout();
    for (int n : {visible(out->GetLevels()), visible(out->GetLevelValues()), visible(out->GetMeters()),
                  visible(out->GetPeakReadouts()), visible(out->GetLinkButtons())})
        EXPECT_EQ(n, 0);
    EXPECT_EQ(visible(out->GetChannelButtons()), 4);
    m.SetModuleState(1, 1);
    // Meters off in the strip's record: meters detached and hidden with their readouts.
    METEROPTS opts{};
    ASSERT_EQ(m.GetStripViewState(static_cast<std::int32_t>(out->GetStripId()), &opts), S_OK);
    opts.f[4] = 0;
    ASSERT_EQ(m.SetStripViewState(static_cast<std::int32_t>(out->GetStripId()), opts), S_OK);
    EXPECT_EQ(out->EnableMeters(TRUE), 0);
    Pump();
    EXPECT_EQ(visible(out->GetMeters()), 0);
    EXPECT_EQ(visible(out->GetPeakReadouts()), 0);
    for (CNWVertBitmapVUMeter* meter : out->GetMeters())
        EXPECT_EQ(meter->GetVUMeter(), nullptr);
    EXPECT_EQ(visible(out->GetLevels()), 4);
}

TEST_F(ConsolePanesTest, AColumnLeftIncompleteByAFailedCreationIsSkippedByLayoutAndMeters) {
    NewProject(1, 0);
    CMixerViewFrame* frame = OpenTall();
    ASSERT_NE(frame, nullptr);
    CMixerBaseView* mains = frame->GetMainsPane();
    // Each column binds seven controls; the second column's link (the 14th) is refused, so that
    // column has its levels, values, buttons, meter and link but no name.
    FailingNthConnection failing(&connections_, 14);
    ASSERT_EQ(mains->RebuildStrips(), S_OK);
    auto* out = dynamic_cast<CMixerOutputStrip*>(mains->GetStrips().at(0));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetCreateResult(), E_FAIL);
    ASSERT_EQ(out->GetLinkButtons().size(), 2u);
    ASSERT_EQ(out->GetNames().size(), 1u);
    out->RecalcLayout();
    EXPECT_EQ(out->EnableMeters(TRUE), 0);
    out->UpdateMeters();
    Pump();
    // The complete column is laid out; the incomplete one is not shown.
    EXPECT_TRUE(out->GetLevels()[0]->IsVisible());
    EXPECT_LT(out->GetLevels()[0]->GetRect().right, out->GetLevels()[1]->GetRect().right);
    EXPECT_EQ(out->GetNames()[0]->GetRect().top, frame->GetManager().GetFooterTop());
    for (CNWControl* c : {static_cast<CNWControl*>(out->GetLevels()[2]), static_cast<CNWControl*>(out->GetMeters()[1]),
                          static_cast<CNWControl*>(out->GetLinkButtons()[1])})
        EXPECT_FALSE(c->IsVisible());
}

TEST_F(ConsolePanesTest, InTheInspectorOnlyItsColumnShows) {
    NewProject(1, 0);
    CMixerViewFrame* frame = OpenTall();
    ASSERT_NE(frame, nullptr);
    CMixerBaseView* mains = frame->GetMainsPane();
    auto* strip = new CMixerOutputStrip(mains, doc_, mains->GetStrips().at(0)->GetStripId(), 1);
    strip->SetInInspector(TRUE);
    ASSERT_TRUE(strip->Create(nullptr, u"outstrip", WS_CHILD | WS_VISIBLE, RECT{0, 0, 92, 600}, mains, 0));
    strip->RecalcLayout();
    Pump();
    ASSERT_EQ(strip->GetColumnCount(), 2u);
    EXPECT_EQ(strip->GetStripWidth(0), 55);
    EXPECT_EQ(strip->GetStripWidth(2), 92);
    for (std::size_t c = 0; c < 2; ++c) {
        const bool shown = c == 1;
        EXPECT_EQ(strip->GetLevels()[2 * c]->IsVisible() != 0, shown) << c;
        EXPECT_EQ(strip->GetLinkButtons()[c]->IsVisible() != 0, shown) << c;
        EXPECT_EQ(strip->GetChannelButtons()[2 * c]->IsVisible() != 0, shown) << c;
        EXPECT_FALSE(strip->GetPeakReadouts()[c]->IsVisible()) << "no readout in the inspector " << c;
    }
    strip->DestroyWindow();
    delete strip;
}

}  // namespace

namespace {

// The colours of a control's rectangle in its strip, row by row.
std::vector<COLORREF> ConsoleControlPixels(CWnd* strip, CNWControl* control) {
    ::InvalidateRect(strip->m_hWnd, nullptr, TRUE);
    ::UpdateWindow(strip->m_hWnd);
    const RECT r = control->GetRect();
    std::vector<COLORREF> out;
    HDC dc = ::GetDC(strip->m_hWnd);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            out.push_back(::GetPixel(dc, x, y));
    ::ReleaseDC(strip->m_hWnd, dc);
    return out;
}

TEST_F(ConsolePanesTest, TrackMetersLightWithTheirLevelsAndFollowTheAllMetersButton) {
    NewProject(2, 0);
    CMixerViewFrame* frame = OpenTall();
    ASSERT_NE(frame, nullptr);
    CMixerBaseView* tracks = frame->GetTrackPane();
    auto* loud = dynamic_cast<CMixerAudioTrackStrip*>(tracks->GetStrips().at(0));
    auto* quiet = dynamic_cast<CMixerAudioTrackStrip*>(tracks->GetStrips().at(1));
    ASSERT_TRUE(loud && quiet && loud->m_pMeter && quiet->m_pMeter);
    ASSERT_EQ(loud->GetCreateResult(), S_OK);
    ASSERT_TRUE(loud->AreControlsCreated());
    ASSERT_TRUE(loud->m_pMeter->IsVisible()) << "the tracks' record shows meters";
    vexil_test::FakeVUMeter playing, silent;
    loud->m_pMeter->SetVUMeter(&playing);
    quiet->m_pMeter->SetVUMeter(&silent);
    loud->UpdateMeters();
    quiet->UpdateMeters();
    ASSERT_EQ(ConsoleControlPixels(loud, loud->m_pMeter), ConsoleControlPixels(quiet, quiet->m_pMeter))
        << "both dark alike";
    playing.SetAll(-3.0f, -6.0f, -3.0f, -3.0f);
    loud->UpdateMeters();
    quiet->UpdateMeters();
    const auto lit = ConsoleControlPixels(loud, loud->m_pMeter);
    const auto dark = ConsoleControlPixels(quiet, quiet->m_pMeter);
    ASSERT_EQ(lit.size(), dark.size());
    int differing = 0;
    for (std::size_t i = 0; i < lit.size(); ++i)
        differing += lit[i] != dark[i] ? 1 : 0;
    EXPECT_GT(differing, static_cast<int>(lit.size()) / 10) << "the playing strip's meter lights";
    loud->m_pMeter->SetVUMeter(nullptr);
    quiet->m_pMeter->SetVUMeter(nullptr);

    // All meters off: the track strips' meters and readouts are hidden.
    CMixerModuleLabelView* labels = frame->GetLabelPane();
    Click(labels, Centre(labels->GetAllMetersButton()->GetRect()));
    EXPECT_FALSE(loud->m_pMeter->IsVisible());
    EXPECT_FALSE(loud->m_pPeakReadout->IsVisible());
    Click(labels, Centre(labels->GetAllMetersButton()->GetRect()));
    EXPECT_TRUE(loud->m_pMeter->IsVisible());
}

// Module 7's button opens its menu once on a right click: "Off" and 6, 12 and 18 rows, the
// current option checked; a choice sets the option, Escape keeps it.
TEST_F(ConsolePanesTest, ModuleSevenMenuChecksTheCurrentOptionAndAChoiceSetsIt) {
    NewProject(1, 0);
    CMixerViewFrame* frame = OpenTall();
    ASSERT_NE(frame, nullptr);
    CMixerModuleLabelView* labels = frame->GetLabelPane();
    CMixerManager& m = frame->GetManager();
    ASSERT_EQ(m.GetModule7Option(), 0);
    const POINT button = Centre(labels->GetModuleButton(7)->GetRect());
    auto open = [&](QString choose) {
        std::vector<MenuItemSeen> seen;
        vexil_test::whenModal({ReadMenuAndChoose(&seen, choose)});
        Click(labels, button, Qt::RightButton);
        return seen;
    };
    auto items = [](int checked) {
        std::vector<MenuItemSeen> want{{"Off"}, {"6 Rows"}, {"12 Rows"}, {"18 Rows"}};
        for (std::size_t i = 0; i < want.size(); ++i) {
            want[i].enabled = true;
            want[i].checked = static_cast<int>(i) == checked;
        }
        return want;
    };
    EXPECT_EQ(open("12 Rows"), items(0));
    EXPECT_EQ(m.GetModule7Option(), 2);
    EXPECT_EQ(open(""), items(2));
    EXPECT_EQ(m.GetModule7Option(), 2) << "a closed menu changes nothing";
    EXPECT_EQ(open("Off"), items(2));
    EXPECT_EQ(m.GetModule7Option(), 0);
    // A right click on another module's button opens no menu.
    Click(labels, Centre(labels->GetModuleButton(6)->GetRect()), Qt::RightButton);
    EXPECT_EQ(vexil_test::visibleTopLevel<QMenu>(), nullptr);
}

// The track pane's menu by a right click: an audio or a MIDI track inserted after the last track
// as one undo step each, which Ctrl+Z takes back and Ctrl+Y brings again; the console shows a
// strip for every track. While recording both insert items are grey and the show/hide item is not.
TEST_F(ConsolePanesTest, TrackPaneMenuInsertsTracksAsUndoableStepsAndIsGreyWhileRecording) {
    // Track insertion as the program wires it.
    struct ScopedEdits {
        ScopedEdits() {
            SetChangeJournalFactory(&ChangeJournalFactory());
            SetTrackFolderEdits(&edits);
        }
        ~ScopedEdits() {
            SetTrackFolderEdits(nullptr);
            SetChangeJournalFactory(nullptr);
        }
        CTrackFolderEdits edits;
    } scoped;
    NewProject(1, 0);
    // New track ids come from the graph and join its track order, as the program's graph does.
    graph_->givesTrackIds = true;
    graph_->consumedIdsJoinTracks = true;
    CMixerViewFrame* frame = OpenTall();
    ASSERT_NE(frame, nullptr);
    CMixerBaseView* tracks = frame->GetTrackPane();
    RECT client{};
    tracks->GetClientRect(&client);
    const POINT empty{client.right - 5, client.bottom - 40};
    auto choose = [&](QString item) {
        std::vector<MenuItemSeen> seen;
        vexil_test::whenModal({ReadMenuAndChoose(&seen, item)});
        Click(tracks, empty, Qt::RightButton);
        return seen;
    };
    auto kinds = [&] {
        std::vector<bool> audio;
        for (CMixerBaseStrip* s : tracks->GetStrips()) {
            CTrack* track = doc_->GetTrackById(static_cast<std::int32_t>(s->GetStripId()));
            audio.push_back(track && track->IsAudioTrack());
        }
        return audio;
    };
    ASSERT_EQ(kinds(), (std::vector<bool>{true}));
    const std::int32_t entries = doc_->GetUndoHistory()->GetCount();

    const std::vector<MenuItemSeen> offered{
        {"Insert Audio Track", true}, {"Insert MIDI Track", true}, {"Show/Hide Strips...", true}};
    EXPECT_EQ(choose("Insert MIDI Track"), offered);
    EXPECT_EQ(doc_->GetTrackCount(FALSE), 2);
    choose("Insert Audio Track");
    EXPECT_EQ(doc_->GetTrackCount(FALSE), 3);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), entries + 2);
    EXPECT_EQ(kinds(), (std::vector<bool>{true, false, true})) << "a strip per track, the new ones last";
    EXPECT_TRUE(::IsWindowVisible(tracks->GetStrips().back()->m_hWnd));

    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc_->GetTrackCount(FALSE), 2);
    EXPECT_EQ(kinds(), (std::vector<bool>{true, false}));
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(kinds(), (std::vector<bool>{true}));
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(kinds(), (std::vector<bool>{true, false}));

    // While recording the inserts are grey and choosing them does nothing.
    engine_.recording = TRUE;
    std::vector<MenuItemSeen> grey = offered;
    grey[0].enabled = grey[1].enabled = false;
    EXPECT_EQ(choose("Insert Audio Track"), grey);
    EXPECT_EQ(doc_->GetTrackCount(FALSE), 2);
    engine_.recording = FALSE;
}

}  // namespace
