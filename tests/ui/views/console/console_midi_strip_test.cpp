// The console's MIDI track strip in the program's console window: the channel, bank and patch
// selectors in module 4 (their menus opened from the arrow pick a value for the track; the "+"
// and "-" keys step a focused selector by one within its range), the velocity offset under the
// input selector in module 8 (a drag to either end gives -127 and 127), the key-offset field under
// the patch selector (a double click edits the offset in place), and the input and output selectors' menus of MIDI sources and output ports (with the
// drum-map presets).
#include "tests/ui/views/console/console_window_fixture.h"

#include <tuple>

#include <QApplication>
#include <QMenu>

#include "foundation/text/string_helpers.h"
#include "model/seq/strip.h"
#include "midi/ports/port_enum.h"
#include "tests/support/fake_project_midi_ports.h"
#include "tests/support/fake_seq_host_objects.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_mixer_midi.h"
#include "ui/views/console/mixer_manager.h"
#include "ui/views/console/mixer_midi_track_strip.h"
#include "ui/views/track/tv_combo_controls.h"

namespace {

using console_window_test::ConsoleWindowTest;
using console_window_test::ControlPixels;

// Reads the open popup menu (texts, the checked one, the column breaks, which the platform menu
// shows as separators) and clicks the item with the text.
vexil_test::ModalStep PickItem(QString text, QStringList* seen, QString* checked, int* breaks = nullptr) {
    return [text, seen, checked, breaks] {
        QMenu* menu = vexil_test::visibleTopLevel<QMenu>();
        if (!menu)
            return false;
        QAction* pick = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) {
                if (breaks)
                    ++*breaks;
                continue;
            }
            const QString t = QString(a->text()).remove(u'&');
            seen->push_back(t);
            if (a->isChecked())
                *checked = t;
            // A channel item carries the port's instrument after its number, a port item its name
            // after "n-".
            if (!text.isEmpty() && (t == text || t.startsWith(text + u':') || (text.endsWith(u'-') && t.startsWith(text))))
                pick = a;
        }
        if (pick)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(pick).center());
        else
            QTest::keyClick(menu, Qt::Key_Escape);
        return true;
    };
}


class ConsoleMidiStripTest : public ConsoleWindowTest {
protected:
    void SetUp() override {
        ConsoleWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ids_ = NewProject(1, 1);
        ASSERT_EQ(ids_.size(), 2u);
        frame_ = OpenConsole();
        ASSERT_NE(frame_, nullptr);
        ::SetWindowPos(frame_->GetHostWindow()->m_hWnd, nullptr, 0, 0, 1200, 950, SWP_NOZORDER);
        Pump();
        // Module 4 shown by its label button's command.
        if (frame_->GetManager().GetModuleState(CMixerMidiTrackStrip::kModSelectors) == 0)
            Command(frame_, 34071);
        for (CMixerBaseStrip* s : frame_->GetTrackPane()->GetStrips())
            if (auto* midi = dynamic_cast<CMixerMidiTrackStrip*>(s))
                strip_ = midi;
        ASSERT_NE(strip_, nullptr);
        ASSERT_EQ(strip_->GetCreateResult(), S_OK);
        track_ = doc_->GetTrackById(ids_[1]);
        ASSERT_NE(track_, nullptr);
    }
    // Opens a selector's menu by a click on its arrow and picks the item; the items seen.
    QStringList Pick(CNWDropDownCtrl* selector, QString item, QString* checked = nullptr, int* breaks = nullptr) {
        QStringList seen;
        QString mark;
        vexil_test::whenModal({PickItem(item, &seen, &mark, breaks)});
        const RECT arrow = selector->GetArrowRect();
        Click(strip_, Centre(arrow));
        if (checked)
            *checked = mark;
        return seen;
    }
    // A key typed into the pane while the selector has the focus (a press on its text area).
    void StepKey(CNWControl* selector, Qt::Key key) {
        const RECT r = selector->GetRect();
        Click(strip_, POINT{r.left + 3, (r.top + r.bottom) / 2});
        CMixerBaseView* pane = frame_->GetTrackPane();
        ::SetFocus(pane->m_hWnd);
        vexil_test::typeKey(pane->m_hWnd, key);
        Pump();
    }
    void DragTo(CNWControl* control, int dx) {
        const RECT r = control->GetRect();
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        QWidget* w = WidgetOf(strip_);
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, y));
        Pump();
        for (int step = 1; step <= 10; ++step) {
            QTest::mouseMove(w, QPoint(x + dx * step / 10, y - dx * step / 10));
            Pump();
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(x + dx, y - dx));
        Pump();
    }

    std::vector<std::int32_t> ids_;
    CMixerViewFrame* frame_ = nullptr;
    CMixerMidiTrackStrip* strip_ = nullptr;
    CTrack* track_ = nullptr;
};

TEST_F(ConsoleMidiStripTest, SelectorMenusSetTheTracksChannelBankAndPatch) {
    CStrip& settings = track_->GetStrip();
    ASSERT_NE(frame_->GetManager().GetModuleState(CMixerMidiTrackStrip::kModSelectors), 0);
    for (CNWControl* c : {static_cast<CNWControl*>(strip_->m_pChannel), static_cast<CNWControl*>(strip_->m_pBank),
                          static_cast<CNWControl*>(strip_->m_pPatch)})
        ASSERT_TRUE(c->IsVisible());
    EXPECT_TRUE(strip_->m_pKeyOffset->IsVisible());
    // Module 4 hidden hides them.
    Command(frame_, 34071);
    Command(frame_, 34071);
    ASSERT_EQ(frame_->GetManager().GetModuleState(CMixerMidiTrackStrip::kModSelectors), 0);
    EXPECT_FALSE(strip_->m_pChannel->IsVisible());
    EXPECT_FALSE(strip_->m_pPatch->IsVisible());
    EXPECT_FALSE(strip_->m_pKeyOffset->IsVisible());
    Command(frame_, 34071);
    ASSERT_TRUE(strip_->m_pChannel->IsVisible());
    // Stacked in module 4: the bank 2 pixels under the channel, the patch 4 under the bank.
    const int top = frame_->GetManager().GetModuleTop(CMixerMidiTrackStrip::kModSelectors);
    EXPECT_EQ(strip_->m_pChannel->GetRect().top, top + 4);
    EXPECT_EQ(strip_->m_pBank->GetRect().top, strip_->m_pChannel->GetRect().bottom + 2);
    EXPECT_EQ(strip_->m_pPatch->GetRect().top, strip_->m_pBank->GetRect().bottom + 4);
    EXPECT_EQ(strip_->m_pKeyOffset->GetRect().top, strip_->m_pPatch->GetRect().bottom + 4);

    // The channel menu: "None", then 1 to 16; the current channel checked; a choice sets it.
    settings.SetChannel(-1);
    strip_->UpdateAll();
    const std::vector<COLORREF> noChannel = ControlPixels(strip_, strip_->m_pChannel);
    QString checked;
    const QStringList channels = Pick(strip_->m_pChannel, QStringLiteral("3"), &checked);
    ASSERT_EQ(channels.size(), 17);
    EXPECT_EQ(channels.front(), QStringLiteral("None"));
    EXPECT_EQ(checked, QStringLiteral("None"));
    EXPECT_EQ(settings.channel, 2);
    // The selector shows the number, and the port's instrument after it.
    EXPECT_TRUE(QString::fromUtf16(strip_->m_pChannel->GetEditText().GetString()).startsWith(u'3'))
        << "the selector shows the channel";
    EXPECT_NE(ControlPixels(strip_, strip_->m_pChannel), noChannel) << "the selector paints its new text";
    Pick(strip_->m_pChannel, QString(), &checked);
    EXPECT_TRUE(checked.startsWith(u'3'));
    Pick(strip_->m_pChannel, QStringLiteral("None"));
    EXPECT_EQ(settings.channel, -1);
    EXPECT_EQ(strip_->m_pChannel->GetEditText(), CString(u"None"));

    // The patch menu: "(no patch)" and the 128 patches by the instrument's names; a choice sets it.
    const QStringList patches = Pick(strip_->m_pPatch, QString());
    ASSERT_EQ(patches.size(), 129);
    EXPECT_EQ(patches.front(), QStringLiteral("(no patch)"));
    EXPECT_EQ(settings.patch, -1) << "a closed menu sets nothing";
    const std::vector<COLORREF> noPatch = ControlPixels(strip_, strip_->m_pPatch);
    Pick(strip_->m_pPatch, patches[6]);
    EXPECT_EQ(settings.patch, 5);
    EXPECT_NE(ControlPixels(strip_, strip_->m_pPatch), noPatch) << "the patch selector paints the patch's name";
    Pick(strip_->m_pPatch, QStringLiteral("(no patch)"));
    EXPECT_EQ(settings.patch, -1);

    // With "MultiCol Menus" the patches run in columns of the screen's rows (here 40): a new
    // column before the 41st, 81st and 121st patch; without it, one column.
    struct Columns {
        ~Columns() {
            SetStripMenuRowsPerColumn(0);
            SetStripMultiColumnMenus(true);
        }
    } restore;
    SetStripMenuRowsPerColumn(40);
    int breaks = 0;
    EXPECT_EQ(Pick(strip_->m_pPatch, QString(), nullptr, &breaks).size(), 129);
    EXPECT_EQ(breaks, 3);
    SetStripMultiColumnMenus(false);
    breaks = 0;
    Pick(strip_->m_pPatch, QString(), nullptr, &breaks);
    EXPECT_EQ(breaks, 0);

    // The bank menu starts with "(no bank)"; choosing it clears the bank.
    settings.SetBank(3);
    const QStringList banks = Pick(strip_->m_pBank, QStringLiteral("(no bank)"));
    ASSERT_FALSE(banks.empty());
    EXPECT_EQ(banks.front(), QStringLiteral("(no bank)"));
    EXPECT_EQ(settings.bank, -1);
}

// "+" and "-" step a focused selector by one and stop at its ends; the velocity offset spans
// -127..127 from the slider's ends.
TEST_F(ConsoleMidiStripTest, SelectorStepsStopAtTheirEndsAndTheVelocityOffsetSpansItsRange) {
    CStrip& settings = track_->GetStrip();
    auto channel = [&] { return settings.channel.load(); };
    settings.SetChannel(0);
    StepKey(strip_->m_pChannel, Qt::Key_Minus);
    EXPECT_EQ(channel(), -1) << "down from channel 1 is no channel";
    StepKey(strip_->m_pChannel, Qt::Key_Minus);
    EXPECT_EQ(channel(), -1);
    settings.SetChannel(15);
    StepKey(strip_->m_pChannel, Qt::Key_Plus);
    EXPECT_EQ(channel(), 15);
    StepKey(strip_->m_pChannel, Qt::Key_Minus);
    EXPECT_EQ(channel(), 14);

    settings.SetBank(16383);
    StepKey(strip_->m_pBank, Qt::Key_Plus);
    EXPECT_EQ(settings.bank, 16383);
    StepKey(strip_->m_pBank, Qt::Key_Minus);
    EXPECT_EQ(settings.bank, 16382);
    settings.SetBank(-1);
    StepKey(strip_->m_pBank, Qt::Key_Minus);
    EXPECT_EQ(settings.bank, -1);

    settings.SetPatch(127);
    StepKey(strip_->m_pPatch, Qt::Key_Plus);
    EXPECT_EQ(settings.patch, 127);
    settings.SetPatch(-1);
    StepKey(strip_->m_pPatch, Qt::Key_Minus);
    EXPECT_EQ(settings.patch, -1);
    StepKey(strip_->m_pPatch, Qt::Key_Plus);
    EXPECT_EQ(settings.patch, 0);

    // Module 8: the velocity offset 3 pixels under the input selector.
    CNWControl* velocity = strip_->m_pTrim;
    ASSERT_NE(velocity, nullptr);
    ASSERT_TRUE(velocity->IsVisible());
    EXPECT_EQ(velocity->GetRect().top, strip_->m_pInput->GetRect().bottom + 3);
    EXPECT_DOUBLE_EQ(velocity->GetValue(), 0.5) << "an offset of 0 sits in the middle";
    DragTo(velocity, 600);
    EXPECT_EQ(settings.velocityOffset.load(), 127);
    DragTo(velocity, -600);
    EXPECT_EQ(settings.velocityOffset.load(), -127);
}

// A double click on the key-offset field opens an editor over it holding the offset; a typed
// offset within -127..127 is set on the track and the field (refreshed by the strip's hint 12)
// shows and paints it; one outside the range is refused with the editor left open, and Escape
// leaves the offset as it was.
TEST_F(ConsoleMidiStripTest, ADoubleClickOnTheKeyOffsetEditsItInPlace) {
    CStrip& settings = track_->GetStrip();
    CNWBitmapEditControl* field = strip_->m_pKeyOffset;
    ASSERT_TRUE(field->IsVisible());
    ASSERT_EQ(settings.keyOffset.load(), 0);
    auto edit = [&](std::vector<vexil_test::ModalStep> steps) {
        vexil_test::whenModal(std::move(steps));
        const POINT at = Centre(field->GetRect());
        QTest::mouseDClick(WidgetOf(strip_), Qt::LeftButton, {}, QPoint(at.x, at.y));
        Pump();
    };
    auto type = [](const char16_t* text, Qt::Key end = Qt::Key_Return) -> vexil_test::ModalStep {
        return [text, end] {
            ::SetWindowTextW(::GetFocus(), text);
            vexil_test::typeKey(::GetFocus(), end);
            return true;
        };
    };
    const std::vector<COLORREF> zero = ControlPixels(strip_, field);
    std::u16string offered;
    bool stillOpen = false;
    edit({[&] {
              WCHAR text[32] = {};
              ::GetWindowTextW(::GetFocus(), text, 32);
              offered = text;
              return true;
          },
          type(u"200"),
          [&] {
              // A refused value keeps the editor; Escape closes it.
              stillOpen = ::GetFocus() != nullptr && ::GetFocus() != strip_->m_hWnd;
              vexil_test::typeKey(::GetFocus(), Qt::Key_Escape);
              return true;
          }});
    EXPECT_EQ(offered, u"0") << "the editor starts from the track's offset";
    EXPECT_TRUE(stillOpen) << "200 is outside -127..127";
    EXPECT_EQ(settings.keyOffset.load(), 0);

    edit({type(u"-12")});
    EXPECT_EQ(settings.keyOffset.load(), -12);
    EXPECT_EQ(field->GetEditText(), CString(u"-12")) << "the strip's hint 12 refreshed the field";
    const std::vector<COLORREF> lowered = ControlPixels(strip_, field);
    EXPECT_NE(lowered, zero) << "the field paints the new offset";

    edit({type(u"127")});
    EXPECT_EQ(settings.keyOffset.load(), 127);
    edit({type(u"5", Qt::Key_Escape)});
    EXPECT_EQ(settings.keyOffset.load(), 127) << "Escape keeps the offset";
    EXPECT_EQ(field->GetEditText(), CString(u"127"));
    edit({type(u"-12")});
    EXPECT_EQ(ControlPixels(strip_, field), lowered) << "the same offset paints the same field";
}

// The output selector (module 0) opens the MIDI output ports from its arrow: "1-", "2-" with the
// port's names, the track's checked, then the drum map manager; a port chosen moves the track and
// the selector shows it.
TEST_F(ConsoleMidiStripTest, OutputSelectorMenuMovesTheTrackToTheChosenPort) {
    vexil_test::FakeProjectMidiPorts ports;  // two drum maps after the hardware and synths
    ports.projectOutputs = 2;
    ports.Install();
    const std::int32_t first = COutPortEnum(doc_->GetSeq()).GetHardwareAndSynthCount();
    track_->GetStrip().SetOutputPort(first);
    strip_->UpdateAll();
    auto* output = dynamic_cast<CNWDropDownCtrl*>(strip_->GetDestChooser());
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(output->IsVisible());
    const QString one = QString::number(first + 1) + u'-', two = QString::number(first + 2) + u'-';
    EXPECT_TRUE(QString::fromUtf16(output->GetEditText().GetString()).startsWith(one));
    const std::vector<COLORREF> before = ControlPixels(strip_, output);
    QStringList seen;
    QString checked;
    vexil_test::whenModal({PickItem(two, &seen, &checked)});
    Click(strip_, Centre(output->GetArrowRect()));
    ASSERT_EQ(seen.size(), static_cast<qsizetype>(first + 3));
    EXPECT_TRUE(checked.startsWith(one));
    EXPECT_EQ(seen.back(), QStringLiteral("Drum Map Manager..."));
    EXPECT_EQ(track_->GetStrip().GetOutputPort(), first + 1);
    EXPECT_TRUE(QString::fromUtf16(output->GetEditText().GetString()).startsWith(two));
    EXPECT_NE(ControlPixels(strip_, output), before) << "the selector paints the new port";
}

// A patch chosen from the patch menu marks the project modified by the strip itself; a bank or
// a channel chosen leaves that to the hints the strip sends (which mark it through the
// document while its notification switch is on). With the switch off only the strip's own
// marking is left.
TEST_F(ConsoleMidiStripTest, APatchChoiceMarksTheProjectModifiedAndBankAndChannelChoicesDoNot) {
    CStrip& settings = track_->GetStrip();
    settings.SetBank(3);
    settings.SetChannel(-1);
    strip_->UpdateAll();
    auto* base = dynamic_cast<CBaseDocument*>(doc_);
    ASSERT_NE(base, nullptr);
    base->SetTrackingViews(FALSE);
    struct Restore {
        CBaseDocument* doc;
        ~Restore() { doc->SetTrackingViews(TRUE); }
    } restore{base};
    doc_->SetModifiedFlag(FALSE);
    Pick(strip_->m_pChannel, QStringLiteral("3"));
    ASSERT_EQ(settings.channel, 2);
    EXPECT_FALSE(doc_->IsModified()) << "a channel";
    Pick(strip_->m_pBank, QStringLiteral("(no bank)"));
    ASSERT_EQ(settings.bank, -1);
    EXPECT_FALSE(doc_->IsModified()) << "a bank";
    const QStringList patches = Pick(strip_->m_pPatch, QString());
    ASSERT_GT(patches.size(), 6);
    Pick(strip_->m_pPatch, patches[6]);
    ASSERT_EQ(settings.patch, 5);
    EXPECT_TRUE(doc_->IsModified()) << "a patch";
}

// A track on one of the project's own outputs (a drum map) shows the project-port text in its
// channel selector, whatever its channel; back on a hardware port it shows the channel again.
TEST_F(ConsoleMidiStripTest, AProjectPortShowsItsOwnTextInTheChannelSelector) {
    vexil_test::FakeProjectMidiPorts ports;
    ports.projectOutputs = 1;
    ports.Install();
    const std::int32_t drumMap = COutPortEnum(doc_->GetSeq()).GetHardwareAndSynthCount();
    ASSERT_TRUE(COutPortEnum(doc_->GetSeq()).IsProjectPort(drumMap));
    track_->GetStrip().SetChannel(4);
    track_->GetStrip().SetOutputPort(drumMap);
    strip_->UpdateAll();
    const CString projectText(LoadResString(kIdsSynthPort));
    ASSERT_FALSE(projectText.IsEmpty());
    EXPECT_EQ(strip_->m_pChannel->GetEditText(), projectText);
    const std::vector<COLORREF> painted = ControlPixels(strip_, strip_->m_pChannel);
    track_->GetStrip().SetOutputPort(-1);
    strip_->UpdateAll();
    EXPECT_EQ(strip_->m_pChannel->GetEditText(), CString(u"5"));
    EXPECT_NE(ControlPixels(strip_, strip_->m_pChannel), painted);
}

// The drum-map presets the output menu offers: two named kits, every read kept.
class ConsoleDrumPresets final : public IStripDrumMapPresets {
public:
    ConsoleDrumPresets() { SetStripDrumMapPresets(this); }
    ~ConsoleDrumPresets() { SetStripDrumMapPresets(nullptr); }
    int GetPresetCount() override { return 2; }
    CString GetPresetName(int preset) override { return CString(preset == 0 ? u"Kit A" : u"Kit B"); }
    HRESULT ReadPresetInto(CSeq* seq, int preset, IUnknown* router) override {
        reads.emplace_back(seq, preset, router);
        return S_OK;
    }
    std::vector<std::tuple<CSeq*, int, IUnknown*>> reads;
};

// The project's MIDI host is a fake one (made before the project) that has one drum map.
class ConsoleDrumPresetTest : public ConsoleMidiStripTest {
protected:
    ConsoleDrumPresetTest() {
        hosts_.host.routers = {Token(0)};
        hosts_.host.nextRouter = Token(1);
    }
    // Stand-ins for the host's drum-map objects: only compared, never used.
    IUnknown* Token(int i) { return reinterpret_cast<IUnknown*>(&tokens_[i]); }
    int tokens_[2] = {};
    vexil_test::FakePerProjectHosts hosts_;
};

// The output selector's menu has the presets popup; a kit chosen there goes into a new drum map
// of the project, which the track then plays, and the selector shows that port.
TEST_F(ConsoleDrumPresetTest, APresetFromTheOutputMenuMakesTheDrumMapTheTrackPlays) {
    ASSERT_EQ(doc_->GetSeq()->GetPerProjectHost(), &hosts_.host);
    ConsoleDrumPresets presets;
    vexil_test::FakeProjectMidiPorts ports;  // the two drum maps the host has once the kit is in
    ports.projectOutputs = 2;
    ports.Install();
    strip_->UpdateAll();
    auto* output = dynamic_cast<CNWDropDownCtrl*>(strip_->GetDestChooser());
    ASSERT_NE(output, nullptr);
    const CString before = output->GetEditText();
    QStringList kits;
    vexil_test::whenModal({[&] {
        QMenu* menu = vexil_test::visibleTopLevel<QMenu>();
        if (!menu)
            return false;
        for (QAction* a : menu->actions()) {
            if (!a->menu() || QString(a->text()).remove(u'&') != QStringLiteral("Drum Map Presets"))
                continue;
            QMenu* sub = a->menu();
            emit sub->aboutToShow();
            for (QAction* kit : sub->actions())
                kits.push_back(kit->text());
            for (QAction* kit : sub->actions())
                if (kit->text() == QStringLiteral("Kit B")) {
                    sub->setActiveAction(kit);
                    kit->trigger();
                }
        }
        if (menu->isVisible())
            menu->close();
        return true;
    }});
    Click(strip_, Centre(output->GetArrowRect()));
    Pump();
    EXPECT_EQ(kits, (QStringList{QStringLiteral("Kit A"), QStringLiteral("Kit B")}));
    EXPECT_EQ(hosts_.host.calls, (std::vector<std::string>{"add drum map"}));
    ASSERT_EQ(presets.reads.size(), 1u);
    EXPECT_EQ(presets.reads[0], std::make_tuple(doc_->GetSeq(), 1, Token(1))) << "the new map, not the one there was";
    EXPECT_EQ(track_->GetStrip().GetOutputPort(), COutPortEnum(doc_->GetSeq()).GetHardwareAndSynthCount() + 1);
    const QString shown = QString::fromUtf16(output->GetEditText().GetString());
    EXPECT_NE(shown, QString::fromUtf16(before.GetString()));
    EXPECT_TRUE(shown.startsWith(QString::number(track_->GetStrip().GetOutputPort() + 1) + u'-'))
        << "the selector shows the new port: " << shown.toStdString();
}

class ConsoleSynthOpener final : public ISynthWindowOpener {
public:
    ConsoleSynthOpener() { SetSynthWindowOpener(this); }
    ~ConsoleSynthOpener() { SetSynthWindowOpener(nullptr); }
    BOOL ShowSynthProperties(CTrack*, std::int32_t synth) override {
        opened.push_back(synth);
        return TRUE;
    }
    std::vector<std::int32_t> opened;
};

// A click on the output selector's text opens the window of the synth the track's port plays;
// on another port it opens nothing (and no menu).
TEST_F(ConsoleMidiStripTest, OutputSelectorTextOpensTheSynthOfASynthPort) {
    vexil_test::FakeProjectMidiPorts synths;
    synths.synthNames = {u"Synth A", u"Synth B"};
    synths.projectOutputs = 1;
    synths.Install();
    ConsoleSynthOpener opener;
    const COutPortEnum ports(doc_->GetSeq());
    const std::int32_t second = ports.GetHardwareAndSynthCount() - 1;
    ASSERT_TRUE(ports.IsSynthPort(second));
    auto* output = dynamic_cast<CNWDropDownCtrl*>(strip_->GetDestChooser());
    ASSERT_NE(output, nullptr);
    const RECT text = output->GetTextRect();
    ASSERT_LT(text.left, text.right);
    const POINT onText{text.left + 2, (text.top + text.bottom) / 2};
    track_->GetStrip().SetOutputPort(second);
    strip_->UpdateAll();
    Click(strip_, onText);
    EXPECT_EQ(opener.opened, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(vexil_test::visibleTopLevel<QMenu>(), nullptr);
    track_->GetStrip().SetOutputPort(ports.GetHardwareAndSynthCount());  // the project's port
    strip_->UpdateAll();
    Click(strip_, onText);
    EXPECT_EQ(opener.opened.size(), 1u);
}

// The input selector's menu lists the MIDI sources; "none" clears the track's input filter and
// the selector shows the new input.
TEST_F(ConsoleMidiStripTest, InputSelectorMenuSetsTheTracksMidiSource) {
    CMidiInputFilter& filter = track_->GetStrip().inputFilter;
    filter.SetName(CString(u"Keys"));
    strip_->UpdateAll();
    auto* input = dynamic_cast<CNWDropDownCtrl*>(strip_->m_pInput);
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(input->IsVisible());
    const CString named = input->GetEditText();
    const std::vector<COLORREF> before = ControlPixels(strip_, input);
    QStringList seen;
    QString checked;
    vexil_test::whenModal({PickItem(QStringLiteral("none"), &seen, &checked)});
    Click(strip_, Centre(input->GetRect()));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), QStringLiteral("none"));
    EXPECT_TRUE(filter.GetName().IsEmpty()) << "none clears the filter";
    EXPECT_NE(input->GetEditText(), named);
    EXPECT_NE(ControlPixels(strip_, input), before) << "the selector paints the new input";
}

}  // namespace
