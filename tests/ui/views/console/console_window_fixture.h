// The console window under the program's application and main frame: a new project with audio and
// MIDI tracks (each a track bus of the project's graph) and the graph's three output pairs, the
// View menu's command 32809 opening the console, and helpers for clicks and commands.
#pragma once

#include "tests/ui/shell/program_frame_fixture.h"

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
#include "model/seq/track.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/selection_holder.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/views/console/mixer_base_strip.h"
#include "ui/views/console/mixer_label_view.h"
#include "ui/views/console/mixer_panes.h"
#include "ui/views/console/mixer_view_frame.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace console_window_test {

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
