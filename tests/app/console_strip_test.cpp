// The console strip base on a real project and the real automation library: the shared looks and
// pen, a knob dragged by the mouse writing the track volume inside one touch bracket, automation
// moving the knob, refresh stamps, unbinding, typed values in each unit, the value texts, the
// accessibility hint, the painted backgrounds, frame and highlight, and a bound control's menu
// with its automation items and its parameter's envelopes.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "foundation/text/colour.h"
#include "platform/ui/gdi.h"
#include "tests/panels/automation/widget_connection_fixture.h"
#include "tests/app/console_strip_fixture.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/props/prop_gain.h"
#include "panels/automation/widget_automation_menus.h"
#include "ui/dialogs/tracks/automation_context.h"
#include "model/streams/stream.h"
#include "tests/support/ui_modal_driver.h"
#include "model/seq/track.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/splash_window.h"
#include "tests/ui/shell/quiet_startup_log.h"

namespace {

using namespace console_test;

// A colour table whose entries the tests change.
class StripColours final : public IScreenColorTable {
public:
    StripColours() { SetScreenColorTable(this); }
    ~StripColours() { SetScreenColorTable(nullptr); }
    COLORREF GetColorFromTable(int index) override {
        const auto it = colours.find(index);
        return it == colours.end() ? RGB(index, 0, 0) : it->second;
    }
    std::map<int, COLORREF> colours;
};

struct LookRow {
    int look;
    int colour;
    DWORD style;
    int value1;
    int value2;
    DWORD mask;
};

class StripLooks : public StripTest {};

TEST_F(StripLooks, TheElevenLooksAreFilledOnceAndThePenLivesWithTheStrips) {
    StripColours table;
    table.colours = {{100, RGB(1, 2, 3)}, {99, RGB(4, 5, 6)}, {142, RGB(40, 80, 120)}};
    TestStrip* first = MakeStrip();
    const LookRow rows[] = {
        {CMixerBaseStrip::LOOK_A, 100, 0x1154, 1, 0, 0x13C8}, {CMixerBaseStrip::LOOK_B, 100, 0x1151, 0, 5, 0x3348},
        {CMixerBaseStrip::LOOK_C, 100, 0x1151, 0, 4, 0x3348}, {CMixerBaseStrip::LOOK_D, 100, 0x1154, 0, 4, 0x3388},
        {CMixerBaseStrip::LOOK_E, 99, 0x1551, 1, 0, 0x1B48},  {CMixerBaseStrip::LOOK_F, 100, 0x1044, 0, 4, 0x27C8},
        {CMixerBaseStrip::LOOK_G, 100, 0x1141, 0, 4, 0x27C8}, {CMixerBaseStrip::LOOK_H, 100, 0x1045, 0, 4, 0x27C8},
        {CMixerBaseStrip::LOOK_I, 100, 0x1150, 0, 0, 0x0348}, {CMixerBaseStrip::LOOK_J, 100, 0x0150, 0, 0, 0x8348},
        {CMixerBaseStrip::LOOK_K, 100, 0x1151, 0, 0, 0x0348},
    };
    const NWCTRLLOOK defaults = DefaultNWLook();
    for (const LookRow& row : rows) {
        const NWCTRLLOOK& look = CMixerBaseStrip::GetLook(row.look);
        EXPECT_EQ(look.crText, table.GetColorFromTable(row.colour)) << row.look;
        EXPECT_EQ(look.style & 0xFFFF, row.style) << row.look;
        EXPECT_EQ(look.style >> 16, defaults.style >> 16) << row.look;
        EXPECT_EQ(look.nAlign, row.value1) << row.look;
        EXPECT_EQ(look.nMargin, row.value2) << row.look;
        EXPECT_EQ(look.dwMask, row.mask) << row.look;
        EXPECT_EQ(look.crBack, defaults.crBack) << row.look;
        EXPECT_EQ(look.nAbbrevLength, 8) << row.look;
        EXPECT_EQ(look.nLongName, 12) << row.look;
    }
    // The chooser wears LOOK_D.
    NWCTRLLOOK chooser{};
    first->GetDestChooser()->GetLook(&chooser);
    EXPECT_EQ(chooser.crText, RGB(1, 2, 3));

    // A second strip does not fill the looks again.
    table.colours[100] = RGB(9, 9, 9);
    const HPEN pen = CMixerBaseStrip::GetStripPen();
    ASSERT_NE(pen, nullptr);
    LOGPEN logPen{};
    ASSERT_NE(::GetObjectW(pen, sizeof logPen, &logPen), 0);
    EXPECT_EQ(logPen.lopnColor, ShadeColor(RGB(40, 80, 120), 0.25));
    TestStrip* second = MakeStrip(kStripId);
    EXPECT_EQ(CMixerBaseStrip::GetLook(CMixerBaseStrip::LOOK_A).crText, RGB(1, 2, 3));
    EXPECT_EQ(CMixerBaseStrip::GetStripPen(), pen);

    // Hint 26: colour 3 of every look is read again and the controls take it.
    table.colours[99] = RGB(7, 7, 7);
    second->OnMixerHint(8);  // not a hint of the base
    EXPECT_EQ(CMixerBaseStrip::GetLook(CMixerBaseStrip::LOOK_A).crText, RGB(1, 2, 3));
    second->OnMixerHint(26);
    EXPECT_EQ(CMixerBaseStrip::GetLook(CMixerBaseStrip::LOOK_A).crText, RGB(9, 9, 9));
    EXPECT_EQ(CMixerBaseStrip::GetLook(CMixerBaseStrip::LOOK_E).crText, RGB(7, 7, 7));
    second->GetDestChooser()->GetLook(&chooser);
    EXPECT_EQ(chooser.crText, RGB(9, 9, 9));

    // The pen goes with the last strip; a new first strip makes a new one.
    strips.erase(strips.begin());
    EXPECT_EQ(CMixerBaseStrip::GetStripPen(), pen);
    strips.clear();
    EXPECT_EQ(CMixerBaseStrip::GetStripPen(), nullptr);
    EXPECT_EQ(CMixerBaseStrip::GetStripCount(), 0);
    MakeStrip();
    EXPECT_NE(CMixerBaseStrip::GetStripPen(), nullptr);
}

class StripBindings : public StripTest {
protected:
    static std::vector<std::string> Punches(const std::vector<std::string>& calls) {
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call.rfind("punch", 0) == 0)
                out.push_back(call);
        return out;
    }
};

TEST_F(StripBindings, ADraggedKnobWritesTheVolumeInOneTouchBracketAndAutomationMovesIt) {
    TestStrip* strip = MakeStrip();
    ASSERT_EQ(strip->bindResult, S_OK);
    CStripBinding* binding = strip->GetBinding(strip->knob);
    ComPtr<IParamConnectionGroup> group = GroupOf(binding);
    ASSERT_TRUE(group);

    // Another control on the same parameter sees the touches of the group.
    panels_test::RecordingWidget watcher;
    CWidgetParamConnection* raw = nullptr;
    ComPtr<IAutomationDoc> automation;
    ASSERT_EQ(strip->GetAudioDocument()->GetAutomationDoc(automation.GetAddressOf()), S_OK);
    WidgetConnectionParams params = panels_test::StripParams(kVolumeParam);
    params.containerIndex = kStripId;
    ASSERT_EQ(CWidgetConnection::Create(params, &watcher, automation.Get(), &raw), S_OK);
    ComPtr<CWidgetParamConnection> watch;
    watch.Attach(raw);
    ASSERT_EQ(watch->BindToConnectionGroup(), S_OK);
    watcher.calls.clear();  // what joining the group told it

    QWidget* w = WidgetOf(strip);
    const POINT at = CentreOf(strip->knob);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(at.x, at.y));
    Pump();
    for (int dy = 2; dy <= 20; dy += 6) {
        QTest::mouseMove(w, QPoint(at.x, at.y - dy));
        Pump();
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(at.x, at.y));
    Pump();
    EXPECT_GT(strip->knob->GetValue(), 0.5);
    double current = 0;
    ASSERT_EQ(group->GetCurrentValue(&current), S_OK);
    EXPECT_DOUBLE_EQ(current, strip->knob->GetValue());
    // The watcher hears the gesture exactly as it hears one bracket made by hand.
    const std::vector<std::string> gesture = Punches(watcher.calls);
    watcher.calls.clear();
    ASSERT_EQ(binding->BeginTouch(), S_OK);
    ASSERT_EQ(binding->EndTouch(), S_OK);
    const std::vector<std::string> oneBracket = Punches(watcher.calls);
    ASSERT_FALSE(oneBracket.empty());
    EXPECT_EQ(gesture, oneBracket);
    EXPECT_TRUE(doc->IsModified());

    // Automation played on an engine thread moves the knob on the UI thread.
    std::thread([&] { EXPECT_EQ(group->Notify(nullptr, 0.25, FALSE), S_OK); }).join();
    Pump();
    EXPECT_DOUBLE_EQ(strip->knob->GetValue(), 0.25);
    watch->Detach(FALSE);
}

TEST_F(StripBindings, RefreshesFollowTheStampAndUnbindingOnlyTouchesBoundControls) {
    TestStrip* strip = MakeStrip();
    ComPtr<IParamConnectionGroup> group = GroupOf(strip->GetBinding(strip->knob));
    ASSERT_TRUE(group);
    ASSERT_EQ(group->Notify(nullptr, 0.8, FALSE), S_OK);
    Pump();
    strip->knob->SetValue(0.1, FALSE);  // drifted from the parameter
    const std::int32_t stamp = 5;
    strip->RefreshFromParams(&stamp);
    EXPECT_DOUBLE_EQ(strip->knob->GetValue(), 0.8);
    strip->knob->SetValue(0.1, FALSE);
    strip->RefreshFromParams(&stamp);  // same stamp: nothing read
    EXPECT_DOUBLE_EQ(strip->knob->GetValue(), 0.1);

    // An unbound control is only removed; a bound one loses its binding first.
    CNWControl* chooser = strip->GetDestChooser();
    const std::size_t before = strip->GetControls().size();
    EXPECT_EQ(strip->UnbindControl(chooser), E_INVALIDARG);
    strip->RemoveControl(chooser);
    delete chooser;
    EXPECT_EQ(strip->GetControls().size(), before - 1);
    EXPECT_NE(strip->GetBinding(strip->knob), nullptr);
    strip->RemoveControl(strip->knob);
    EXPECT_EQ(strip->GetBinding(strip->knob), nullptr);
    delete strip->knob;
    strip->knob = nullptr;
}

}  // namespace

namespace {

// The program's application object, which holds the accessibility setting and the hint window.
class StripHover : public StripTest {
protected:
    std::unique_ptr<CWinApp> MakeApplication() override {
        auto app = std::make_unique<CQuorvaneApp>(log_, CQuorvaneAppParts{});
        app->AddDocTemplate(GetProjectDocTemplate());
        quorvane_ = app.get();
        return app;
    }
    void TearDown() override {
        shell::DestroyHintWindow();
        StripTest::TearDown();
    }
    std::u16string HintText() {
        WCHAR buffer[128] = {};
        ::GetWindowTextW(shell::GetHintWindow()->m_hWnd, buffer, 128);
        return buffer;
    }
    void Click(TestStrip* strip, CNWControl* control) {
        const POINT at = CentreOf(control);
        QTest::mousePress(WidgetOf(strip), Qt::LeftButton, {}, QPoint(at.x, at.y));
        Pump();
        QTest::mouseRelease(WidgetOf(strip), Qt::LeftButton, {}, QPoint(at.x, at.y));
        Pump();
    }
    shell_test::QuietStartupLog log_;
    CQuorvaneApp* quorvane_ = nullptr;
};

TEST_F(StripHover, ControlTextsReachTheHintWindowOnlyFromAccessibilityModeTwo) {
    ASSERT_NE(shell::EnsureHintWindow(1), nullptr);
    ::SetWindowTextW(shell::GetHintWindow()->m_hWnd, u"before");
    TestStrip* strip = MakeStrip();
    quorvane_->SetAccessibilityMode(1);
    Click(strip, strip->knob);
    EXPECT_EQ(HintText(), u"before");
    quorvane_->SetAccessibilityMode(2);
    Click(strip, strip->knob);
    CString tip;
    strip->knob->GetTipText(&tip);
    EXPECT_FALSE(tip.IsEmpty());
    EXPECT_EQ(HintText(), std::u16string(tip.GetString()));
}

}  // namespace

namespace {

// The automation menu of a bound control, with the program's menus installed.
class StripMenus : public StripTest {
protected:
    void SetUp() override {
        StripTest::SetUp();
        SetWidgetAutomationMenus(&menus);
    }
    void TearDown() override {
        SetWidgetAutomationMenus(nullptr);
        StripTest::TearDown();
    }
    CWidgetAutomationMenus menus;
};

TEST_F(StripMenus, ARightClickOnABoundControlOffersItsAutomationAndWritesTheValueAgain) {
    TestStrip* strip = MakeStrip();
    ComPtr<IParamConnectionGroup> group = GroupOf(strip->GetBinding(strip->knob));
    ASSERT_TRUE(group);
    strip->knob->SetValue(0.7, FALSE);  // shown but not yet written
    bool leaveEnabled = true, armChecked = true;
    vexil_test::whenModal({[&] {
        QMenu* m = vexil_test::menuStartingWith(QStringLiteral("&Write Value"));
        if (!m)
            return false;
        for (QAction* a : m->actions()) {
            if (a->text() == QStringLiteral("&Leave Gang"))
                leaveEnabled = a->isEnabled();
            if (a->text() == QStringLiteral("&Arm Automation"))
                armChecked = a->isChecked();
        }
        QTest::keyClick(m, Qt::Key_W);
        return true;
    }});
    const POINT at = CentreOf(strip->knob);
    QTest::mouseClick(WidgetOf(strip), Qt::RightButton, {}, QPoint(at.x, at.y));
    Pump();
    // The automation menus set the items up: not ganged, not armed.
    EXPECT_FALSE(leaveEnabled);
    EXPECT_FALSE(armChecked);
    double current = 0;
    ASSERT_EQ(group->GetCurrentValue(&current), S_OK);
    EXPECT_DOUBLE_EQ(current, 0.7);

    // An unbound control gets no menu.
    const int before = strip->editors;
    QTest::mouseClick(WidgetOf(strip), Qt::RightButton, {}, QPoint(2, 2));
    Pump();
    EXPECT_EQ(vexil_test::menuStartingWith(QStringLiteral("&Write Value")), nullptr);
    EXPECT_EQ(strip->editors, before);
}

// A bound control's menu ends with the envelopes of its parameter on its own track, checked
// while they play; choosing one switches its playing off and on again.
class StripEnvelopeMenus : public StripMenus {
protected:
    void SetUp() override {
        StripMenus::SetUp();
        SetWidgetAutomationContext(&context);
    }
    void TearDown() override {
        SetWidgetAutomationContext(nullptr);
        for (CStream* s : envelopes)
            CStream::DestroyStream(s);
        StripMenus::TearDown();
    }
    // An envelope stream on the project's track 40 bound to the knob's parameter, or to another
    // container number or parameter.
    void Envelope(CWidgetParamConnection* knob, std::int32_t containerShift, const GUID* otherParameter = nullptr) {
        if (!holder) {
            holder = CTrack::CreateTrack(doc->GetSeq(), 40, 0, 1);
            ASSERT_NE(holder, nullptr);
        }
        GUID container = GUID_NULL, containerGuid = GUID_NULL, category = GUID_NULL, classId = GUID_NULL;
        GUID parameter = GUID_NULL;
        INT containerNumber = 0;
        std::uint32_t parameterNumber = 0;
        ASSERT_EQ(knob->GetContainerAttributes(&container, &containerNumber, &containerGuid), S_OK);
        ASSERT_EQ(knob->GetCategoryAttributes(&category, &classId), S_OK);
        ASSERT_EQ(knob->GetParameterAttributes(&parameter, &parameterNumber), S_OK);
        CStream* s = CStream::CreateStream(holder, 0, CStream::kTrackStream);
        ASSERT_NE(s, nullptr);
        envelopes.push_back(s);
        ASSERT_EQ(s->SetEnvelopeTarget(container, containerNumber + containerShift, containerGuid,
                                       otherParameter ? *otherParameter : parameter, parameterNumber, category,
                                       classId, true),
                  S_OK);
    }
    // Opens the knob's menu by a right click; the envelopes submenu's items (text, checked) are
    // read, and with `choose` its first item is chosen by keys, else the menu is closed.
    std::vector<std::pair<std::string, bool>> OpenEnvelopes(TestStrip* strip, bool choose, bool* hasSubmenu) {
        std::vector<std::pair<std::string, bool>> items;
        *hasSubmenu = false;
        vexil_test::whenModal({[&] {
                                   // The gang submenu comes first: the menu is the one holding "&Write Value".
                                   QMenu* m = nullptr;
                                   for (QWidget* w : QApplication::topLevelWidgets())
                                       if (auto* q = qobject_cast<QMenu*>(w); q && q->isVisible())
                                           for (QAction* a : q->actions())
                                               if (a->text() == QStringLiteral("&Write Value"))
                                                   m = q;
                                   if (!m)
                                       return false;
                                   for (QAction* a : m->actions())
                                       if (a->menu() && a->text() == QStringLiteral("&Envelopes")) {
                                           *hasSubmenu = true;
                                           Q_EMIT a->menu()->aboutToShow();  // submenus fill as they open
                                           for (QAction* e : a->menu()->actions())
                                               items.emplace_back(e->text().toStdString(), e->isChecked());
                                       }
                                   if (choose && *hasSubmenu)
                                       QTest::keyClick(m, Qt::Key_E);  // opens the submenu
                                   else
                                       QTest::keyClick(m, Qt::Key_Escape);
                                   return true;
                               },
                               [&] {
                                   if (!choose || !*hasSubmenu)
                                       return true;
                                   for (QWidget* w : QApplication::topLevelWidgets()) {
                                       auto* sub = qobject_cast<QMenu*>(w);
                                       if (sub && sub->isVisible() && !sub->actions().isEmpty() &&
                                           sub->actions().front()->text().toStdString() == items.front().first) {
                                           if (!sub->activeAction())
                                               QTest::keyClick(sub, Qt::Key_Down);
                                           QTest::keyClick(sub, Qt::Key_Return);
                                           return true;
                                       }
                                   }
                                   return false;
                               }});
        const POINT at = CentreOf(strip->knob);
        QTest::mouseClick(WidgetOf(strip), Qt::RightButton, {}, QPoint(at.x, at.y));
        Pump();
        return items;
    }

    CDialogsAutomationContext context;
    CTrack* holder = nullptr;
    std::vector<CStream*> envelopes;
};

TEST_F(StripEnvelopeMenus, AControlsMenuListsItsParametersEnvelopesAndChoosingOneSwitchesItsPlaying) {
    TestStrip* strip = MakeStrip();
    CWidgetParamConnection* knob = strip->GetBinding(strip->knob)->GetConnection();
    ASSERT_NE(knob, nullptr);
    bool hasSubmenu = true;
    // Without envelopes the menu has no submenu for them.
    EXPECT_TRUE(OpenEnvelopes(strip, false, &hasSubmenu).empty());
    EXPECT_FALSE(hasSubmenu);

    // The envelope of the knob's parameter on its track; one on another track and one of the
    // trim slider's parameter are not its own.
    Envelope(knob, 0);
    Envelope(knob, 1);
    Envelope(knob, 0, &kTrimParam);
    ComPtr<IParamConnectionGroup> group = GroupOf(strip->GetBinding(strip->knob));
    ASSERT_TRUE(group);
    const bool playing = group->IsGroupEnabled() == S_OK;
    using Items = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(OpenEnvelopes(strip, false, &hasSubmenu), (Items{{"Volume", playing}}));
    EXPECT_TRUE(hasSubmenu);

    doc->SetModifiedFlag(FALSE);
    EXPECT_EQ(OpenEnvelopes(strip, true, &hasSubmenu).size(), 1u);
    EXPECT_EQ(group->IsGroupEnabled() == S_OK, !playing) << "the chosen envelope's group switched";
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(OpenEnvelopes(strip, false, &hasSubmenu), (Items{{"Volume", !playing}}));
    OpenEnvelopes(strip, true, &hasSubmenu);
    EXPECT_EQ(group->IsGroupEnabled() == S_OK, playing);
}

}  // namespace

namespace {

class StripLayout : public StripTest {};

TEST_F(StripLayout, TheNameFieldFillsTheFooterAndTheInspectorHidesWhatScrolledAway) {
    TestStrip* strip = MakeStrip();
    auto* name = new CNWBitmapEditControl(strip, 1045, 1);
    strip->AddControl(name, TRUE, FALSE);
    strip->m_pNameCtrl = name;
    const int height = name->GetRect().bottom - name->GetRect().top;
    strip->RecalcLayout();
    const RECT& r = name->GetRect();
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.right, 74);
    EXPECT_EQ(r.top, manager.GetFooterTop() + 2);
    EXPECT_EQ(r.bottom - r.top, height);

    // In the inspector a control scrolled above the top is hidden; the name field never is.
    strip->m_bInInspector = TRUE;
    const POINT above{10, -20};
    strip->knob->SetPosition(&above, FALSE);
    strip->knob->SetVisible(1);
    strip->CMixerBaseStrip::RecalcLayout();
    EXPECT_FALSE(strip->knob->IsVisible());
    EXPECT_TRUE(name->IsVisible());
    EXPECT_EQ(strip->knob->GetField(kNWStateTabStop), 0);  // the tab order follows what is shown
}

TEST_F(StripLayout, AStripFindsItsTrackOnlyThroughItsDocument) {
    TestStrip* strip = MakeStrip(4711);  // no track has this id
    EXPECT_EQ(strip->GetTrack(), nullptr);
    strips.push_back(std::make_unique<TestStrip>(&frame.panes[0], nullptr, kStripId));
    EXPECT_EQ(strips.back()->GetTrack(), nullptr);
    // Focusing one of its controls brings the strip into view.
    frame.panes[0].log.clear();
    strip->SetFocusControl(strip->slider, TRUE);
    EXPECT_EQ(frame.panes[0].log, (std::vector<std::string>{"focus"}));
}

}  // namespace

namespace {

class StripProjectTrack : public StripTest {
protected:
    // A MIDI track of the project with the strip's id.
    CTrack* AddMidiTrack(std::int32_t id) {
        CSeq* seq = doc->GetSeq();
        CTrack* track = CTrack::CreateTrack(seq, id, 0, 0);
        EXPECT_NE(track, nullptr);
        EXPECT_EQ(seq->AddTrack(track), S_OK);
        return track;
    }
};

TEST_F(StripProjectTrack, AMidiTrackStripKeepsItsRecordInTheProjectAndArchivedTracksOfferNoAutomation) {
    CTrack* track = AddMidiTrack(kStripId);
    frame.document = doc;
    // The topology knows no node of the track: the project's own track keeps the strip's entry.
    ASSERT_EQ(manager.SetStripPage(kStripId, 2), S_OK);
    ASSERT_EQ(manager.SaveToProject(doc->GetSeq(), 0), S_OK);
    CMixerManager loaded(&frame);
    ASSERT_EQ(loaded.LoadFromProject(doc->GetSeq(), 0), S_OK);
    std::int32_t page = -1;
    ASSERT_EQ(loaded.GetStripPage(kStripId, &page), S_OK);
    EXPECT_EQ(page, 2);

    TestStrip* strip = MakeStrip();
    EXPECT_EQ(strip->GetTrack(), track);
    // A menu that opens anyway is noted and closed.
    bool menuOpened = false;
    auto rightClick = [&] {
        QTimer::singleShot(200, [&] {
            if (QMenu* m = vexil_test::menuStartingWith(QStringLiteral("&Write Value"))) {
                menuOpened = true;
                QTest::keyClick(m, Qt::Key_Escape);
            }
        });
        const POINT at = CentreOf(strip->knob);
        QTest::mouseClick(WidgetOf(strip), Qt::RightButton, {}, QPoint(at.x, at.y));
        Pump();
        QTest::qWait(300);
        Pump();
    };
    rightClick();
    EXPECT_TRUE(menuOpened);
    menuOpened = false;
    track->GetStrip().archived = TRUE;
    rightClick();
    EXPECT_FALSE(menuOpened);
}

}  // namespace
