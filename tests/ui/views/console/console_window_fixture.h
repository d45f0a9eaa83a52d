// The console window under the program's application and main frame: a new project with audio and
// MIDI tracks (each a track bus of the project's graph) and the graph's three output pairs, the
// View menu's command 32809 opening the console, and helpers for clicks and commands.
#pragma once

#include "tests/ui/shell/program_frame_fixture.h"

#include <QImage>
#include <QTest>

#include <memory>
#include <vector>

#include "model/seq/seq.h"
// Qt's keyword macro would rename the fake bin's slot list.
#pragma push_macro("slots")
#undef slots
#include "tests/support/fake_effects_bin.h"
#pragma pop_macro("slots")
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/fake_track_connection_factory.h"
#include "tests/support/fake_widget_connection.h"
#include "tests/support/ui_modal_driver.h"
#include "model/seq/track.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "resources/bitmaps.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/selection_holder.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/framework/controls/nw_bitmap_draw.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_sliders.h"
#include "ui/views/console/mixer_base_strip.h"
#include "ui/views/console/mixer_label_view.h"
#include "ui/views/console/mixer_panes.h"
#include "ui/views/console/mixer_view_frame.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace console_window_test {

// A volume fader's filmstrip: its frames side by side in one row.
constexpr int kFaderFrames = 117;

// Frame `column` of a fader's filmstrip as the resources hold it, row by row, its outer pixel
// left out; empty when there is no such picture.
inline std::vector<COLORREF> FilmstripFrame(UINT id, int column) {
    const std::span<const unsigned char> png = resources::bitmapPng(id);
    QImage image;
    if (png.empty() || !image.loadFromData(png.data(), static_cast<int>(png.size())))
        return {};
    const int w = image.width() / kFaderFrames;
    std::vector<COLORREF> out;
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = column * w + 1; x < (column + 1) * w - 1; ++x) {
            const QRgb c = image.pixel(x, y);
            out.push_back(RGB(qRed(c), qGreen(c), qBlue(c)));
        }
    return out;
}

// A fader's image area as painted in its strip, without its outer pixel (where a focused control
// draws its frame).
inline std::vector<COLORREF> PaintedFader(CWnd* strip, CNWBitmapKnob* fader) {
    ::InvalidateRect(strip->m_hWnd, nullptr, TRUE);
    ::UpdateWindow(strip->m_hWnd);
    const RECT r = fader->GetImageRect();
    std::vector<COLORREF> out;
    HDC dc = ::GetDC(strip->m_hWnd);
    for (int y = r.top + 1; y < r.bottom - 1; ++y)
        for (int x = r.left + 1; x < r.right - 1; ++x)
            out.push_back(::GetPixel(dc, x, y));
    ::ReleaseDC(strip->m_hWnd, dc);
    return out;
}

class ConsoleWindowTest : public shell_doc_test::ProgramFrameTest {
protected:
    CQuorvaneAppParts Parts() override { return {}; }
    void SetUp() override {
        ProgramFrameTest::SetUp();
        // Registered once the project's tracks are made (see NewProject).
        SetTrackMidiConnectionFactory(nullptr);
        trackConnections_.bindTo = &trackGroup_;
        SetSelectionHolderFactory(&GetSelectionHolders());
        // The edit commands (undo and redo among them) join every new document.
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        if (GetDisplayFonts().avgCharWidth <= 0)
            quorvane_->CreateDisplayFonts(8, 0, 700, nullptr, nullptr);
        ASSERT_TRUE(RegisterTrackViewType());
        ASSERT_TRUE(RegisterMixerViewType());
        ASSERT_TRUE(RegisterAppViewFactories());
        GetMixerViewFactory()->SetDefaultHost(GUID_NULL);
        ::MoveWindow(main_->m_hWnd, 0, 0, 1400, 1000, TRUE);
    }
    void TearDown() override {
        ProgramFrameTest::TearDown();
        SetDocCommandRowsInstaller(nullptr);
        ClearAppViewFactories();
        GetMixerViewFactory()->SetDefaultHost(GUID_NULL);
    }

    // A new project with audio tracks, then MIDI tracks; the ids in project order.
    std::vector<std::int32_t> NewProject(int audio, int midi) {
        Key(Qt::Key_N, Qt::ControlModifier);
        EXPECT_EQ(Tmpl()->GetDocuments().size(), 1u);
        if (Tmpl()->GetDocuments().empty())
            return {};
        doc_ = dynamic_cast<CQuorvaneDoc*>(Tmpl()->GetDocuments().front());
        graph_ = audioDocs_.graphs.back().get();
        for (int i = 0; i < audio + midi; ++i) {
            const std::int32_t id = graph_->AddBus(ITopologyManager::kListTracks)->id;
            CTrack* track = i < audio ? CTrack::CreateTrack(doc_->GetSeq(), id, -1, 0)
                                      : CTrack::CreateTrack(doc_->GetSeq(), id, 0, 1);
            EXPECT_NE(track, nullptr);
        }
        // The tracks keep connection lists without connections of their own; what the strips
        // add is made by the test's factory, held by the project's automation stand-in and
        // joins the test's group.
        for (auto& automation : audioDocs_.automations)
            automation->acceptConnections = true;
        SetTrackMidiConnectionFactory(&trackConnections_);
        doc_->Notify(nullptr, 20, -1);
        Pump();
        return Order();
    }
    std::vector<std::int32_t> Order() {
        std::vector<std::int32_t> ids;
        for (int i = 0; i < doc_->GetTrackCount(FALSE); ++i)
            ids.push_back(doc_->GetTrackIdAt(i, FALSE));
        return ids;
    }
    // The console of the project, or null.
    CMixerViewFrame* Console() {
        auto* base = dynamic_cast<CBaseDocument*>(doc_);
        return base ? dynamic_cast<CMixerViewFrame*>(GetMixerViewFactory()->GetOpenView(base)) : nullptr;
    }
    // View > Console, as the menu sends it to the main window.
    CMixerViewFrame* OpenConsole() {
        ::PostMessageW(main_->m_hWnd, WM_COMMAND, ID_VIEW_CONSOLE, 0);
        Pump();
        return Console();
    }
    std::vector<std::int32_t> StripIds(CMixerBaseView* pane) {
        std::vector<std::int32_t> ids;
        for (CMixerBaseStrip* s : pane->GetStrips())
            ids.push_back(static_cast<std::int32_t>(s->GetStripId()));
        return ids;
    }
    void Command(CMixerViewFrame* frame, UINT id) {
        ::PostMessageW(frame->GetHostWindow()->m_hWnd, WM_COMMAND, id, 0);
        Pump();
    }
    static QWidget* WidgetOf(CWnd* w) { return platform::ui::qt::widgetOf(w->GetSafeHwnd()); }
    static POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    void Click(CWnd* wnd, POINT at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(WidgetOf(wnd), button, {}, QPoint(at.x, at.y));
        Pump();
    }
    // A point of the strip that no shown control covers, where a right click opens the strip menu.
    static POINT EmptyPoint(CMixerBaseStrip* strip) {
        RECT client{};
        strip->GetClientRect(&client);
        for (int y = client.bottom - 4; y > client.top; y -= 3)
            for (int x = client.left + 3; x < client.right - 3; x += 3) {
                bool covered = false;
                for (CNWControl* c : strip->GetControls()) {
                    const RECT r = c->GetRect();
                    covered = covered || (c->IsVisible() && x >= r.left - 1 && x <= r.right && y >= r.top - 1 && y <= r.bottom);
                }
                if (!covered)
                    return POINT{x, y};
            }
        return POINT{-1, -1};
    }
    // The strip menu's width item, as a user narrows or widens one strip.
    void ChooseWidth(CMixerBaseStrip* strip, const QString& item) {
        const POINT at = EmptyPoint(strip);
        ASSERT_GE(at.x, 0);
        vexil_test::pickNextMenuItem(item);
        Click(strip, at, Qt::RightButton);
        ASSERT_TRUE(vexil_test::finishModalRuns());
    }
    // The fader dragged down by the mouse from the middle of its picture, `pixels` in all, in
    // steps of a quarter.
    void DragDown(CMixerBaseStrip* strip, CNWBitmapKnob* fader, int pixels) {
        QWidget* w = WidgetOf(strip);
        const POINT c = Centre(fader->GetImageRect());
        const QPoint from(c.x, c.y);
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        Pump();
        for (int step = 1; step <= 4; ++step) {
            QTest::mouseMove(w, from + QPoint(0, pixels * step / 4));
            Pump();
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, from + QPoint(0, pixels));
        Pump();
    }
    // The fader shows its picture `id`, one frame in size, painted with the frame its value
    // stands for.
    static void ExpectPaintedFrame(CMixerBaseStrip* strip, CNWBitmapKnob* fader, UINT id) {
        EXPECT_EQ(fader->GetBitmapId(), id);
        const SIZE picture = nwdraw::BitmapSize(id);
        const RECT r = fader->GetImageRect();
        EXPECT_EQ(r.right - r.left, picture.cx / kFaderFrames) << id;
        EXPECT_EQ(r.bottom - r.top, picture.cy) << id;
        const int column = fader->CurrentColumn();
        EXPECT_EQ(column, static_cast<int>(fader->GetValue() * (kFaderFrames - 1) + 0.5)) << id;
        const std::vector<COLORREF> frame = FilmstripFrame(id, column);
        ASSERT_FALSE(frame.empty()) << id;
        EXPECT_EQ(PaintedFader(strip, fader), frame) << id << " frame " << column;
    }


    CQuorvaneDoc* doc_ = nullptr;
    vexil_test::FakeTopologyGraph* graph_ = nullptr;
    // Controls bind through a stand-in of the program's widget connections.
    vexil_test::FakeWidgetConnectionFactory connections_;
    // Every track has an effects bin, as in the program.
    vexil_test::FakeTrackEffectsBins bins_;
    // The MIDI connections a MIDI strip's controller sliders need; the project's automation
    // stand-in keeps no groups, so they all join one of the test's.
    vexil_test::FakeParamGroup trackGroup_{platform::com::guidOf("5E1B7A30-2C4D-4E8F-9A0B-1C2D3E4F5A6B")};
    vexil_test::FakeTrackConnectionFactory trackConnections_;
};

// The program's audio transport replaced, between Install and Remove, by one that reports four
// audio inputs (so that audio tracks can be armed); the program's comes back afterwards.
class ArmableInputs {
public:
    void Install() {
        program_ = GetAudioTransportFacade();
        transport_ = std::make_unique<vexil_test::FakeAudioTransport>(&journal_);
        transport_->audioInputChannels = 4;
    }
    void Remove() {
        transport_.reset();
        SetAudioTransportFacade(program_);
    }

private:
    vexil_test::ClockJournal journal_;
    std::unique_ptr<vexil_test::FakeAudioTransport> transport_;
    IAudioTransportFacade* program_ = nullptr;
};

// The console window with the arming transport installed around each test.
class ConsoleArmingTest : public ConsoleWindowTest {
protected:
    void SetUp() override {
        ConsoleWindowTest::SetUp();
        inputs_.Install();
    }
    void TearDown() override {
        inputs_.Remove();
        ConsoleWindowTest::TearDown();
    }

private:
    ArmableInputs inputs_;
};

// The colours of a control's rectangle in its strip, row by row, painted afresh; `inset` pixels
// of its edge left out.
inline std::vector<COLORREF> ControlPixels(CWnd* strip, CNWControl* control, int inset = 0) {
    ::InvalidateRect(strip->m_hWnd, nullptr, TRUE);
    ::UpdateWindow(strip->m_hWnd);
    const RECT r = control->GetRect();
    std::vector<COLORREF> out;
    HDC dc = ::GetDC(strip->m_hWnd);
    for (int y = r.top + inset; y < r.bottom - inset; ++y)
        for (int x = r.left + inset; x < r.right - inset; ++x)
            out.push_back(::GetPixel(dc, x, y));
    ::ReleaseDC(strip->m_hWnd, dc);
    return out;
}

}  // namespace console_window_test
