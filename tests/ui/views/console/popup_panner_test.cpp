// The surround popup panner over a project graph with a 5.1 bus: which targets are eligible,
// where it opens, its LFE and width rules, typed values, the target menu, the fixed frame and
// retargeting.
#include "tests/ui/views/console/console_window_fixture.h"

#include "audio/graph/surround_config.h"
#include "audio/graph/surround_pan_mode.h"
#include "foundation/persist/legacy_file.h"
#include "platform/com/memory_stream.h"
#include "resources/string_table.h"
#include "tests/support/recording_automation_menus.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_sliders.h"
#include "ui/framework/controls/nw_surround.h"
#include "ui/views/console/mixer_bus_strip.h"
#include "ui/views/console/popup_panner.h"
#include "interfaces/widget_automation_menus.h"
#include "ui/framework/controls/widget_automation.h"
#include "ui/framework/menus/color_menu.h"

namespace console_window_test {

class PopupPannerTest : public ConsoleWindowTest {
protected:
    void SetUp() override {
        ConsoleWindowTest::SetUp();
        ASSERT_TRUE(RegisterPopupPannerViewType());
        SetPopupPannerService(&GetPopupPannerServiceImpl());
    }
    void TearDown() override {
        SetPopupPannerService(nullptr);
        ConsoleWindowTest::TearDown();
    }
    // Tracks: audio A (main output and first send to the stereo bus, second send to the 5.1
    // bus), audio B (main output to the 5.1 bus), MIDI C (main output to the 5.1 bus).
    void BuildGraph() {
        ids_ = NewProject(2, 1);
        ASSERT_EQ(ids_.size(), 3u);
        graph_->surroundConfig = &config_;
        stereo_ = graph_->AddBus(IAudioBus::kAuxBus, 0, u"Stereo Bus")->id;
        surround_ = graph_->AddBus(IAudioBus::kAuxBus, 2, u"5.1 Bus")->id;
        auto route = [&](std::int32_t track, std::size_t output, std::int32_t to) {
            auto* node = graph_->At(track);
            while (node->outputs.size() <= output)
                node->NewOutput();
            graph_->Disconnect(track, node->outputs[output].word);
            graph_->Feed(track, output, to);
        };
        route(ids_[0], 0, stereo_);
        route(ids_[0], 1, stereo_);
        route(ids_[0], 2, surround_);
        route(ids_[1], 0, surround_);
        route(ids_[2], 0, surround_);
        doc_->GetTrackById(ids_[0])->SetName(CString(u"Guitar"));
        doc_->GetTrackById(ids_[1])->SetName(CString(u"Keys"));
    }
    CPopupPannerView* Open() {
        ::PostMessageW(main_->m_hWnd, WM_COMMAND, ID_VIEW_SURROUND_PANNER, 0);
        Pump();
        return FindPopupPannerView(doc_);
    }

    CSurroundConfig config_;
    std::vector<std::int32_t> ids_;
    std::int32_t stereo_ = -1, surround_ = -1;
};

TEST_F(PopupPannerTest, EligibilityFollowsThePathsIntoSurroundBuses) {
    BuildGraph();
    const std::int32_t own = -1, first = 0, second = 1;
    struct Row {
        std::int32_t target;
        const std::int32_t* position;
        BOOL eligible;
    };
    const Row rows[] = {
        {ids_[0], nullptr, TRUE},  {ids_[0], &own, FALSE},   {ids_[0], &first, FALSE}, {ids_[0], &second, TRUE},
        {ids_[1], nullptr, TRUE},  {ids_[1], &own, TRUE},    {ids_[2], nullptr, FALSE},  // a MIDI track never
        {surround_, nullptr, FALSE},                                                      // a surround bus never
        {stereo_, nullptr, FALSE}, {12345, nullptr, FALSE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.target << " at " << (r.position ? *r.position : -99));
        EXPECT_EQ(CPopupPannerBaseWnd::IsTargetEligible(doc_, r.position, r.target), r.eligible);
    }
}

TEST_F(PopupPannerTest, OpensOnTheSendThatFeedsTheSurroundBusWithTheSendParameters) {
    BuildGraph();
    doc_->SetCurrentTrack(ids_[0], FALSE);
    CPopupPannerView* view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Open(), view) << "one panner view per document";
    CPopupPannerPolarWnd* panner = view->GetPanner();
    ASSERT_NE(panner, nullptr);
    ASSERT_TRUE(panner->AreControlsCreated());
    EXPECT_EQ(panner->GetTarget(), ids_[0]);
    EXPECT_EQ(panner->GetOutputPosition(), 1);
    EXPECT_EQ(panner->GetOutput(), graph_->At(ids_[0])->outputs[2].word);
    ASSERT_TRUE(panner->IsBound(panner->GetAngle()));
    EXPECT_TRUE(panner->IsBound(panner->GetField()->FindPart(3)));
    EXPECT_TRUE(::IsWindowVisible(panner->m_hWnd));
    EXPECT_TRUE(panner->GetTargetText().Find(u"Guitar") >= 0);

    // The same pair again changes nothing; another pair rebinds.
    CWidgetAutomationImpl* before = panner->BindingOf(panner->GetAngle());
    RetargetPopupPanner(view, ids_[0], panner->GetOutput());
    EXPECT_EQ(panner->BindingOf(panner->GetAngle()), before);
    RetargetPopupPanner(view, ids_[1], -1);
    EXPECT_EQ(panner->GetTarget(), ids_[1]);
    EXPECT_EQ(panner->GetOutput(), -1);
    EXPECT_TRUE(panner->IsBound(panner->GetAngle()));

    // Hint 23 with the same current track does nothing; hint 40 for an unknown id neither.
    doc_->SetCurrentTrack(ids_[1], TRUE);
    Pump();
    EXPECT_EQ(panner->GetTarget(), ids_[1]);
    doc_->UpdateAllViews(nullptr, 40, reinterpret_cast<CObject*>(std::intptr_t{99999}));
    Pump();
    EXPECT_EQ(panner->GetTarget(), ids_[1]);
    doc_->UpdateAllViews(nullptr, 40, reinterpret_cast<CObject*>(std::intptr_t{ids_[0]}));
    Pump();
    EXPECT_EQ(panner->GetTarget(), ids_[0]);
}

TEST_F(PopupPannerTest, LfeOnlyDisablesAllButItsButtonAndTheLfeSliderAndHidesWithoutAnLfeChannel) {
    BuildGraph();
    doc_->SetCurrentTrack(ids_[1], FALSE);
    CPopupPannerView* view = Open();
    ASSERT_NE(view, nullptr);
    CPopupPannerPolarWnd* panner = view->GetPanner();
    ASSERT_TRUE(panner->HasLfe()) << "the default format is 5.1";
    panner->GetLfeOnly()->SetValue(1.0, FALSE);
    panner->OnControlClicked(panner->GetLfeOnly(), 0);
    ASSERT_TRUE(panner->IsLfeOnly());
    for (CNWControl* c : panner->GetRegisteredControls()) {
        const bool keeps = c == panner->GetLfeOnly() || c == panner->GetLfe();
        EXPECT_EQ(c->IsInputEnabled() != 0, keeps);
    }
    // A format without LFE: slider and button hide, the stored LFE-only mask stops disabling.
    ASSERT_EQ(config_.SetFormat(1), S_OK);
    ASSERT_LT(config_.GetLfeChannel(), 0);
    panner->Refresh();
    EXPECT_FALSE(panner->GetLfe()->IsVisible());
    EXPECT_FALSE(panner->GetLfeOnly()->IsVisible());
    EXPECT_TRUE(panner->GetAngle()->IsInputEnabled());
    EXPECT_TRUE(panner->GetFocus()->IsInputEnabled());
}

TEST_F(PopupPannerTest, TypedValuesAndTheWidthDefaultStoreTheNormalizedParameters) {
    struct Row {
        int control;  // 0 angle, 1 focus, 2 front/rear, 3 width
        double typed, stored;
    };
    const Row rows[] = {{0, 90, 0.25}, {0, -180, 1.0}, {0, 0, 0.5}, {2, 100, 1.0}, {2, -100, 0.0},
                        {1, 55, 0.55}};
    BuildGraph();
    graph_->At(ids_[1])->outputs[0].channels = 1;  // a mono track: its width does nothing
    doc_->SetCurrentTrack(ids_[1], FALSE);
    CPopupPannerPolarWnd* panner = Open()->GetPanner();
    ASSERT_NE(panner, nullptr);
    CNWControl* controls[4] = {panner->GetAngle(), panner->GetFocus(), panner->GetFrontRear(), panner->GetWidth()};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        ASSERT_TRUE(panner->ApplyTypedValue(controls[r.control], r.typed));
        EXPECT_NEAR(controls[r.control]->GetValue(), r.stored, 1e-9);
    }
    EXPECT_FALSE(panner->ApplyTypedValue(panner->GetLfeOnly(), 1.0));
    // The width slider is disabled outside pan mode 2: a typed width changes nothing then.
    ASSERT_EQ(panner->GetPanMode(), kSurroundPanPoint);
    EXPECT_FALSE(panner->GetWidth()->IsInputEnabled());
    const double width = panner->GetWidth()->GetValue();
    panner->ApplyTypedValue(panner->GetWidth(), 120.0);
    EXPECT_EQ(panner->GetWidth()->GetValue(), width);
    EXPECT_NEAR(panner_values::WidthStored(120.0), 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(panner_values::WidthDefault(120.0), 1.0 / 3.0, 1e-12);
    // A double-click on the width slider restores wrap angle / 360.
    panner->GetWidth()->SetValue(0.9, FALSE);
    EXPECT_NEAR(panner->GetWidth()->GetDefaultValue(), config_.GetWrapAngle() / 360.0, 1e-12);
}

TEST_F(PopupPannerTest, TargetMenuListsEligiblePathsAndItsEmptyTexts) {
    BuildGraph();
    doc_->SetCurrentTrack(ids_[1], FALSE);
    CPopupPannerPolarWnd* panner = Open()->GetPanner();
    ASSERT_NE(panner, nullptr);
    auto menu = panner->BuildTargetMenu();
    ASSERT_EQ(menu.size(), 2u) << "the send of Guitar and the own path of Keys; the project's buses qualify not";
    EXPECT_EQ(menu[0].target, ids_[0]);
    EXPECT_EQ(menu[0].output, graph_->At(ids_[0])->outputs[2].word);
    EXPECT_EQ(menu[1].target, ids_[1]);
    EXPECT_EQ(menu[1].output, -1);
    // An unnamed track is listed by its position.
    doc_->GetTrackById(ids_[1])->SetName(CString());
    CString name;
    name.Format(CString(resources::loadString(17563).c_str()).GetString(), 2);
    EXPECT_EQ(panner->GetTargetName(ids_[1], -1).Find(name.GetString()), 0);
    // No eligible tracks: the disabled "no tracks" item first.
    for (std::int32_t id : {ids_[0], ids_[1]})
        graph_->Disconnect(id, graph_->At(id)->outputs[id == ids_[0] ? 2 : 0].word);
    menu = panner->BuildTargetMenu();
    ASSERT_FALSE(menu.empty());
    EXPECT_TRUE(menu[0].disabled);
    EXPECT_EQ(menu[0].text, CString(resources::loadString(17605).c_str()));
    // A project without buses: the disabled "no buses" item last.
    graph_->DeleteBus(stereo_);
    graph_->DeleteBus(surround_);
    menu = panner->BuildTargetMenu();
    ASSERT_FALSE(menu.empty());
    EXPECT_TRUE(menu.back().disabled);
    EXPECT_EQ(menu.back().text, CString(resources::loadString(17606).c_str()));
    // Tool tips are cut at 79 characters.
    EXPECT_EQ(CPopupPannerBaseWnd::CutTip(CString(std::u16string(120, u'x').c_str())).GetLength(), 79);
    EXPECT_EQ(CPopupPannerBaseWnd::CutTip(CString(u"short")), CString(u"short"));
}

TEST_F(PopupPannerTest, TheFrameKeepsItsFixedSize) {
    BuildGraph();
    CPopupPannerView* view = Open();
    ASSERT_NE(view, nullptr);
    CFrameWnd* frame = view->GetParentFrame();
    ASSERT_NE(frame, nullptr);
    const SIZE fixed = CPopupPannerView::FixedOuterSize();
    RECT r{};
    ::GetWindowRect(frame->m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, fixed.cx);
    EXPECT_EQ(r.bottom - r.top, fixed.cy);
    ::MoveWindow(frame->m_hWnd, r.left, r.top, 600, 700, TRUE);
    Pump();
    ::GetWindowRect(frame->m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, fixed.cx);
    EXPECT_EQ(r.bottom - r.top, fixed.cy);

    // The placement: 44 bytes; taken only whole, and forced back to the fixed size.
    platform::com::ComPtr<IStream> out;
    ASSERT_EQ(platform::com::CreateMemoryStream(out.GetAddressOf()), S_OK);
    {
        CFile file(out.Get());
        ASSERT_TRUE(view->SaveState(&file, 0));
    }
    std::vector<std::uint8_t> placement;
    ASSERT_EQ(platform::com::GetMemoryStreamBytes(out.Get(), &placement), S_OK);
    ASSERT_EQ(placement.size(), 44u);
    WINDOWPLACEMENT wp{};
    std::memcpy(&wp, placement.data(), 44);
    wp.rcNormalPosition = RECT{40, 50, 40 + 500, 50 + 600};  // a placement from another size
    std::memcpy(placement.data(), &wp, 44);
    auto load = [&](const std::vector<std::uint8_t>& bytes, std::uint32_t length) {
        platform::com::ComPtr<IStream> in;
        platform::com::CreateMemoryStream(bytes, in.GetAddressOf());
        CFile file(in.Get());
        return view->LoadState(&file, &kPopupPannerTypeGuid, length, 0);
    };
    RECT before{};
    ::GetWindowRect(frame->m_hWnd, &before);
    EXPECT_FALSE(load(std::vector<std::uint8_t>(placement.begin(), placement.begin() + 43), 44)) << "cut";
    EXPECT_FALSE(load(placement, 40)) << "another length";
    ::GetWindowRect(frame->m_hWnd, &r);
    EXPECT_EQ(r.left, before.left);
    EXPECT_EQ(r.top, before.top);
    EXPECT_TRUE(load(placement, 44));
    WINDOWPLACEMENT now{};
    now.length = 44;
    ::GetWindowPlacement(frame->m_hWnd, &now);
    EXPECT_EQ(now.rcNormalPosition.left, 40);
    EXPECT_EQ(now.rcNormalPosition.right - now.rcNormalPosition.left, fixed.cx);
    EXPECT_EQ(now.rcNormalPosition.bottom - now.rcNormalPosition.top, fixed.cy);
}

TEST_F(PopupPannerTest, MouseAndCommandsDriveTheLfeSwitchTheTargetMenuAndTheStepping) {
    BuildGraph();
    doc_->SetCurrentTrack(ids_[1], FALSE);
    CPopupPannerView* view = Open();
    ASSERT_NE(view, nullptr);
    CPopupPannerPolarWnd* panner = view->GetPanner();
    ASSERT_EQ(panner->GetTarget(), ids_[1]);

    // A click on the LFE-only switch turns it on, a second one off.
    const POINT lfeOnly = Centre(panner->GetLfeOnly()->GetRect());
    Click(panner, lfeOnly);
    EXPECT_TRUE(panner->IsLfeOnly());
    EXPECT_FALSE(panner->GetAngle()->IsInputEnabled());
    EXPECT_TRUE(panner->GetLfe()->IsInputEnabled());
    Click(panner, lfeOnly);
    EXPECT_FALSE(panner->IsLfeOnly());
    EXPECT_TRUE(panner->GetAngle()->IsInputEnabled());

    // The drop-down opens the target menu; choosing Guitar's send retargets the panner.
    const CString guitar = panner->GetTargetName(ids_[0], graph_->At(ids_[0])->outputs[2].word);
    vexil_test::whenModal({[guitar] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(w);
            if (!menu || !menu->isVisible())
                continue;
            for (QAction* a : menu->actions())
                if (QString(a->text()).remove(u'&') == QString::fromUtf16(guitar.GetString()).remove(u'&')) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                    return true;
                }
        }
        return false;
    }});
    QTest::mousePress(WidgetOf(panner), Qt::LeftButton, {}, QPoint(Centre(panner->GetDropDown()->GetRect()).x,
                                                                   Centre(panner->GetDropDown()->GetRect()).y));
    Pump();
    QTest::mouseRelease(WidgetOf(panner), Qt::LeftButton, {}, QPoint(0, 0));
    Pump();
    EXPECT_EQ(panner->GetTarget(), ids_[0]);
    EXPECT_EQ(panner->GetOutput(), graph_->At(ids_[0])->outputs[2].word);
    EXPECT_TRUE(panner->IsBound(panner->GetAngle()));

    // Next target (34016) steps from Guitar to Keys; another step passes over the MIDI track.
    CFrameWnd* frame = view->GetParentFrame();
    ::SendMessageW(frame->m_hWnd, WM_COMMAND, 34016, 0);
    Pump();
    EXPECT_EQ(panner->GetTarget(), ids_[1]);
    ::SendMessageW(frame->m_hWnd, WM_COMMAND, 34016, 0);
    Pump();
    EXPECT_EQ(panner->GetTarget(), ids_[0]);
    ::SendMessageW(frame->m_hWnd, WM_COMMAND, 34017, 0);
    Pump();
    EXPECT_EQ(panner->GetTarget(), ids_[1]) << "and back";
}

TEST_F(PopupPannerTest, EnterOnASliderOpensItsValueEditorAndTheTypedValueIsStored) {
    BuildGraph();
    doc_->SetCurrentTrack(ids_[1], FALSE);
    CPopupPannerView* view = Open();
    ASSERT_NE(view, nullptr);
    CPopupPannerPolarWnd* panner = view->GetPanner();
    struct Row {
        CNWControl* control;
        const char16_t* typed;
        double stored;
    };
    const Row rows[] = {{panner->GetAngle(), u"90", 0.25},
                        {panner->GetAngle(), u"-180", 1.0},
                        // The balance property reads a bare number on the 0..127 scale; 100 toward
                        // the front is "100F".
                        {panner->GetFrontRear(), u"100F", 1.0},
                        {panner->GetFrontRear(), u"50R", 0.25},
                        {panner->GetFocus(), u"55", 0.55}};
    for (const Row& r : rows) {
        SCOPED_TRACE(QString::fromUtf16(r.typed).toStdString());
        ::SetFocus(view->m_hWnd);
        panner->SetFocusControl(r.control, FALSE);
        vexil_test::whenModal({[&] {
            HWND editor = ::GetFocus();
            if (!editor || editor == view->m_hWnd || editor == panner->m_hWnd)
                return false;
            ::SetWindowTextW(editor, r.typed);
            vexil_test::typeKey(editor, Qt::Key_Return);
            return true;
        }});
        QTest::keyClick(WidgetOf(view), Qt::Key_Return);
        Pump();
        EXPECT_NEAR(r.control->GetValue(), r.stored, 1e-9);
    }
}

// The target's pan mode comes from its node: a stereo track spreads its two channels by the
// width (mode 2, slider enabled, a typed width stored), a mono track is one point (mode 1, the
// slider disabled). LFE only disables the width in mode 2 too, and turning it off gives it back.
TEST_F(PopupPannerTest, TheWidthIsEnabledExactlyForAStereoTargetOutsideLfeOnly) {
    BuildGraph();
    graph_->At(ids_[1])->outputs[0].channels = 1;
    doc_->SetCurrentTrack(ids_[1], FALSE);
    CPopupPannerView* view = Open();
    ASSERT_NE(view, nullptr);
    CPopupPannerPolarWnd* panner = view->GetPanner();
    ASSERT_TRUE(panner->IsBound(panner->GetWidth()));
    EXPECT_EQ(panner->GetPanMode(), kSurroundPanPoint);
    EXPECT_FALSE(panner->GetWidth()->IsInputEnabled());
    EXPECT_TRUE(panner->GetAngle()->IsInputEnabled());

    // The track becomes stereo: the next refresh reads the node's mode again.
    graph_->At(ids_[1])->outputs[0].channels = 2;
    ASSERT_EQ(panner->Refresh(), 0);
    EXPECT_EQ(panner->GetPanMode(), kSurroundPanSpread);
    ASSERT_TRUE(panner->GetWidth()->IsInputEnabled());

    // Typed through the value editor the Enter key opens: 120 degrees are stored as 1/3.
    ::SetFocus(view->m_hWnd);
    panner->SetFocusControl(panner->GetWidth(), FALSE);
    vexil_test::whenModal({[&] {
        HWND editor = ::GetFocus();
        if (!editor || editor == view->m_hWnd || editor == panner->m_hWnd)
            return false;
        ::SetWindowTextW(editor, u"120");
        vexil_test::typeKey(editor, Qt::Key_Return);
        return true;
    }});
    QTest::keyClick(WidgetOf(view), Qt::Key_Return);
    Pump();
    EXPECT_NEAR(panner->GetWidth()->GetValue(), 1.0 / 3.0, 1e-9);
    // A double click on the slider restores the front opening over the circle.
    const POINT width = Centre(panner->GetWidth()->GetRect());
    QTest::mouseDClick(WidgetOf(panner), Qt::LeftButton, {}, QPoint(width.x, width.y));
    Pump();
    EXPECT_NEAR(panner->GetWidth()->GetValue(), config_.GetWrapAngle() / 360.0, 1e-9);

    // LFE only, clicked on and off with the mouse.
    const POINT lfeOnly = Centre(panner->GetLfeOnly()->GetRect());
    Click(panner, lfeOnly);
    ASSERT_TRUE(panner->IsLfeOnly());
    EXPECT_FALSE(panner->GetWidth()->IsInputEnabled());
    Click(panner, lfeOnly);
    ASSERT_FALSE(panner->IsLfeOnly());
    EXPECT_TRUE(panner->GetWidth()->IsInputEnabled());

    // Retargeted to the stereo Guitar's send the mode stays 2; a node without outputs is one point.
    RetargetPopupPanner(view, ids_[0], graph_->At(ids_[0])->outputs[2].word);
    EXPECT_EQ(panner->GetPanMode(), kSurroundPanSpread);
    std::int32_t mode = 0, nextWord = 1;
    vexil_test::FakeGraphNode bare(7, 0, 0, &nextWord);
    EXPECT_TRUE(FAILED(GetSurroundPanMode(&bare, &mode)));
    EXPECT_EQ(GetSurroundPanMode(nullptr, &mode), E_POINTER);
}

// The speaker commands (34018 to 34029 move the position to the keypad key's speaker, 34030 to
// 34041 switch that speaker in the mask) over the topology's 5.1 configuration: 8 is the front
// centre, 7 the front left, 5 the centre of the field; a key whose speaker the format lacks
// moves nothing, and 0 does nothing at all.
TEST_F(PopupPannerTest, SpeakerCommandsMoveToAKeysSpeakerOrSwitchItInTheMask) {
    BuildGraph();
    graph_->answerSurroundConfig = [this](CSurroundConfig* c) {
        *c = config_;
        return S_OK;
    };
    doc_->SetCurrentTrack(ids_[1], FALSE);
    CPopupPannerView* view = Open();
    ASSERT_NE(view, nullptr);
    CPopupPannerPolarWnd* panner = view->GetPanner();
    CNWSurroundCtrl* field = panner->GetField();
    ASSERT_TRUE(panner->IsBound(field->FindPart(kSurroundAngle)));
    // Where the format puts its front left speaker: angle = 0.5 - its signed degrees / 360.
    std::uint32_t leftChannel = 0;
    ASSERT_EQ(config_.GetSpeakerChannel(kSpeakerFrontLeft, &leftChannel), S_OK);
    double leftDegrees = 1000.0;
    for (std::uint32_t i = 0; i < config_.GetSpeakerCount(); ++i)
        if (config_.GetSpeaker(i).channel == leftChannel) leftDegrees = config_.GetSpeaker(i).angle;
    ASSERT_NE(leftDegrees, 1000.0);
    const double leftAngle = 0.5 - (leftDegrees > 180.0 ? leftDegrees - 360.0 : leftDegrees) / 360.0;
    ASSERT_NE(leftAngle, 0.5);
    std::uint32_t bothSide = 0;
    ASSERT_NE(config_.GetSpeakerChannel(kSpeakerFrontLeftOfCentre, &bothSide), S_OK) << "5.1 has no left of centre";

    CFrameWnd* frame = view->GetParentFrame();
    auto command = [&](UINT id) {
        ::SendMessageW(frame->m_hWnd, WM_COMMAND, id, 0);
        Pump();
    };
    auto part = [&](std::int32_t key) { return field->FindPart(key)->GetValue(); };
    field->FindPart(kSurroundFocus)->SetValue(0.3, TRUE);
    field->FindPart(kSurroundAngle)->SetValue(0.1, TRUE);
    struct Row {
        UINT id;
        double angle, focus;
    };
    const Row rows[] = {{34018 + 8, 0.5, 1.0},       {34018 + 7, leftAngle, 1.0},
                        {34018 + 5, 0.0, 0.0},       {34018 + 10, 0.0, 0.0},  // no such speaker in 5.1
                        {34018 + 0, 0.0, 0.0},       {34018 + 2, 1.0, 1.0}};  // back centre: straight back
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        command(r.id);
        EXPECT_NEAR(part(kSurroundAngle), r.angle, 1e-9);
        EXPECT_NEAR(part(kSurroundFocus), r.focus, 1e-9);
    }
    // The toggles: front left switched in the mask and back; the position stays.
    const std::uint32_t leftBit = SpeakerIndexToChannelMask(kSpeakerFrontLeft);
    const std::uint32_t mask = field->GetMask();
    command(34030 + 7);
    EXPECT_EQ(field->GetMask(), mask ^ leftBit);
    EXPECT_NEAR(part(kSurroundAngle), 1.0, 1e-9);
    command(34030 + 7);
    EXPECT_EQ(field->GetMask(), mask);
    command(34030 + 10);
    EXPECT_EQ(field->GetMask(), mask) << "a speaker the format lacks is never switched";
}

// Chooses the item of the open popup menu with this text (ampersands ignored); the texts seen
// go into `seen`.
vexil_test::ModalStep ChooseMenuItem(QString text, QStringList* seen = nullptr) {
    return [text, seen] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(w);
            if (!menu || !menu->isVisible())
                continue;
            if (seen)
                for (QAction* a : menu->actions())
                    seen->push_back(QString(a->text()).remove(u'&'));
            for (QAction* a : menu->actions())
                if (QString(a->text()).remove(u'&') == text) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                    return true;
                }
        }
        return false;
    };
}

// A right click on a bound slider offers its automation items (handled by the automation
// menus, with its own connection) and Write Value, which the menus leave to the window: the
// shown value becomes what a double click restores. The field's menu carries the five bindings
// and the speakers (choosing one switches it in the mask) but not the command that opens the
// panner; an unbound control has no menu.
TEST_F(PopupPannerTest, ARightClickOnAControlOffersItsAutomationAndTheFieldItsSpeakers) {
    BuildGraph();
    graph_->answerSurroundConfig = [this](CSurroundConfig* c) {
        *c = config_;
        return S_OK;
    };
    vexil_test::RecordingAutomationMenus menus;
    SetWidgetAutomationMenus(&menus);
    struct Uninstall {
        ~Uninstall() { SetWidgetAutomationMenus(nullptr); }
    } uninstall;
    doc_->SetCurrentTrack(ids_[1], FALSE);
    CPopupPannerView* view = Open();
    ASSERT_NE(view, nullptr);
    CPopupPannerPolarWnd* panner = view->GetPanner();
    CNWControl* angle = panner->GetAngle();
    ASSERT_TRUE(panner->IsBound(angle));
    CWidgetParamConnection* const angleConnection = panner->BindingOf(angle)->GetConnection();

    vexil_test::whenModal({ChooseMenuItem(QStringLiteral("Automation Item"))});
    Click(panner, Centre(angle->GetRect()), Qt::RightButton);
    Pump();
    EXPECT_EQ(menus.appended, std::vector<CWidgetParamConnection*>{angleConnection});
    EXPECT_EQ(menus.handledIds, std::vector<std::uint32_t>{vexil_test::RecordingAutomationMenus::kItem});
    EXPECT_EQ(menus.handledWith, std::vector<CWidgetParamConnection*>{angleConnection});

    angle->SetValue(0.8, FALSE);
    ASSERT_NE(angle->GetDefaultValue(), 0.8);
    vexil_test::whenModal({ChooseMenuItem(QStringLiteral("Write Value"))});
    Click(panner, Centre(angle->GetRect()), Qt::RightButton);
    Pump();
    EXPECT_EQ(menus.handledIds.back(), 40075u);
    EXPECT_DOUBLE_EQ(angle->GetDefaultValue(), 0.8);

    // The field: five bindings, the speakers of 5.1, no 33012.
    CNWSurroundCtrl* field = panner->GetField();
    const std::uint32_t mask = field->GetMask();
    QStringList seen;
    vexil_test::whenModal({[&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(w);
            if (!menu || !menu->isVisible())
                continue;
            for (QAction* a : menu->actions())
                seen.push_back(QString(a->text()).remove(u'&'));
            for (QAction* a : menu->actions())
                if (a->text().startsWith(QStringLiteral("Exclude "))) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                    return true;
                }
        }
        return false;
    }});
    const RECT f = field->GetRect();
    Click(panner, POINT{f.left + 3, f.top + 3}, Qt::RightButton);
    Pump();
    ASSERT_EQ(menus.appended.size(), 5u);
    EXPECT_EQ(menus.appended[0], panner->BindingOf(field->FindPart(0))->GetConnection());
    EXPECT_EQ(menus.appended[4], panner->BindingOf(panner->GetLfe())->GetConnection());
    EXPECT_TRUE(seen.contains(QStringLiteral("Automation Item")));
    EXPECT_FALSE(seen.contains(QStringLiteral("Surround Panner..."))) << "the command that opens the panner is taken out";
    EXPECT_TRUE(seen.contains(QStringLiteral("Angle"))) << "the menu's own items stay";
    EXPECT_EQ(seen.filter(QStringLiteral("Exclude ")).size(), static_cast<qsizetype>(config_.GetSpeakerCount()));
    EXPECT_NE(field->GetMask(), mask) << "the first speaker switched";
    EXPECT_EQ(menus.handledIds.size(), 2u) << "a speaker command is the field's";

    // Unbound: the LFE-only switch has no menu.
    ASSERT_FALSE(panner->IsBound(panner->GetLfeOnly()));
    menus.appended.clear();
    Click(panner, Centre(panner->GetLfeOnly()->GetRect()), Qt::RightButton);
    Pump();
    EXPECT_TRUE(menus.appended.empty());
}

// A double click on a console strip's send panner outside its circle opens the project's popup
// panner on that send; one inside the circle is the panner's own.
TEST_F(PopupPannerTest, ADoubleClickOnAStripsSendPannerPointsThePopupPannerAtTheSend) {
    BuildGraph();
    connections_.keepsAttributes = true;
    graph_->answersBusSurround = true;
    graph_->answerSurroundConfig = [this](CSurroundConfig* c) {
        *c = config_;
        return S_OK;
    };
    doc_->SetCurrentTrack(ids_[1], FALSE);
    CMixerViewFrame* frame = OpenConsole();
    ASSERT_NE(frame, nullptr);
    frame->GetManager().SetModuleState(4, 2);  // every send row shown
    Pump();
    CMixerBaseStrip* guitar = nullptr;
    for (CMixerBaseStrip* s : frame->GetTrackPane()->GetStrips())
        if (static_cast<std::int32_t>(s->GetStripId()) == ids_[0])
            guitar = s;
    ASSERT_NE(guitar, nullptr);
    CNWSurroundCtrl* sendPanner = nullptr;
    for (const SENDREC& rec : guitar->GetSends())
        if (rec.pSurround && rec.pSurround->IsVisible() && guitar->GetBinding(rec.pSurround->FindPart(kSurroundAngle)))
            sendPanner = rec.pSurround;
    ASSERT_NE(sendPanner, nullptr) << "the send into the 5.1 bus has a bound panner";
    // A point of the control outside its circle and its speaker marks.
    const RECT r = sendPanner->GetRect();
    POINT corner{-1, -1};
    for (int y = r.top; y < r.bottom && corner.x < 0; ++y)
        for (int x = r.left; x < r.right && corner.x < 0; ++x) {
            auto* bitmap = dynamic_cast<CNWBitmapSurroundCtrl*>(sendPanner);
            if (!sendPanner->IsInsideField(x, y) && (!bitmap || bitmap->HitTestSpeaker(POINT{x, y}) < 0))
                corner = POINT{x, y};
        }
    ASSERT_GE(corner.x, 0) << "rect " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    auto doubleClick = [&](POINT at) {
        QTest::mouseDClick(WidgetOf(guitar), Qt::LeftButton, {}, QPoint(at.x, at.y));
        Pump();
    };

    // Inside the circle the double click is the panner's own: no popup panner.
    ASSERT_EQ(FindPopupPannerView(doc_), nullptr);
    const POINT inside = sendPanner->FieldCentre();
    ASSERT_TRUE(sendPanner->IsInsideField(inside.x, inside.y));
    doubleClick(inside);
    EXPECT_EQ(FindPopupPannerView(doc_), nullptr);
    // Outside it, the popup panner opens on the send.
    doubleClick(corner);
    CPopupPannerView* view = FindPopupPannerView(doc_);
    ASSERT_NE(view, nullptr);
    CPopupPannerPolarWnd* panner = view->GetPanner();
    EXPECT_EQ(panner->GetTarget(), ids_[0]);
    EXPECT_EQ(panner->GetOutput(), graph_->At(ids_[0])->outputs[2].word);
}

// A stereo bus feeding the 5.1 bus: its strip's panner is bound to the bus's own path, and Enter
// on the focused panner (the strip active in the console's bus pane) opens the popup panner on
// that path; a double click outside the panner's circle does the same once the panner shows
// something else.
TEST_F(PopupPannerTest, TheBusStripsPannerOpensThePopupPannerOnTheBussPath) {
    BuildGraph();
    connections_.keepsAttributes = true;
    graph_->answersBusSurround = true;
    graph_->answerSurroundConfig = [this](CSurroundConfig* c) {
        *c = config_;
        return S_OK;
    };
    graph_->Disconnect(stereo_, graph_->At(stereo_)->outputs[0].word);
    graph_->Feed(stereo_, 0, surround_);
    doc_->SetCurrentTrack(ids_[1], FALSE);
    CMixerViewFrame* frame = OpenConsole();
    ASSERT_NE(frame, nullptr);
    CMixerBaseView* pane = frame->GetBusPane();
    ASSERT_NE(pane, nullptr);
    CMixerBusStrip* strip = nullptr;
    for (CMixerBaseStrip* s : pane->GetStrips())
        if (static_cast<std::int32_t>(s->GetStripId()) == stereo_)
            strip = dynamic_cast<CMixerBusStrip*>(s);
    ASSERT_NE(strip, nullptr);
    CNWBitmapSurroundCtrl* busPanner = strip->m_pSurroundPanner;
    ASSERT_NE(busPanner, nullptr);
    ASSERT_EQ(strip->GetCreateResult(), S_OK);
    ASSERT_NE(strip->GetBinding(busPanner->FindPart(kSurroundAngle)), nullptr) << "the bus feeds the 5.1 bus";
    ASSERT_EQ(FindPopupPannerView(doc_), nullptr);

    pane->SetActiveStrip(strip, TRUE);
    strip->SetFocusControl(busPanner, FALSE);
    pane->SetFocus();
    vexil_test::typeKey(pane->m_hWnd, Qt::Key_Return);
    Pump();
    CPopupPannerView* view = FindPopupPannerView(doc_);
    ASSERT_NE(view, nullptr);
    CPopupPannerPolarWnd* panner = view->GetPanner();
    EXPECT_EQ(panner->GetTarget(), stereo_);
    EXPECT_EQ(panner->GetOutput(), -1);
    EXPECT_TRUE(panner->IsBound(panner->GetAngle()));

    // Pointed elsewhere, a double click outside the bus panner's circle brings it back.
    RetargetPopupPanner(view, ids_[1], -1);
    ASSERT_EQ(panner->GetTarget(), ids_[1]);
    const RECT r = busPanner->GetRect();
    POINT corner{-1, -1};
    for (int y = r.top; y < r.bottom && corner.x < 0; ++y)
        for (int x = r.left; x < r.right && corner.x < 0; ++x)
            if (!busPanner->IsInsideField(x, y) && busPanner->HitTestSpeaker(POINT{x, y}) < 0)
                corner = POINT{x, y};
    ASSERT_GE(corner.x, 0);
    QTest::mouseDClick(WidgetOf(strip), Qt::LeftButton, {}, QPoint(corner.x, corner.y));
    Pump();
    EXPECT_EQ(panner->GetTarget(), stereo_);
    EXPECT_EQ(panner->GetOutput(), -1);
}

}  // namespace console_window_test
