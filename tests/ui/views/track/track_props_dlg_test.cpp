// The track properties dialog over a real project: what the user types and picks reaches the
// track while the dialog is open, Cancel puts everything back, the bank and patch fields
// saturate, and a port beyond the list shows an empty selected entry.
#include <QApplication>
#include <QMenu>

#include "midi/ports/port_enum.h"
#include "model/seq/strip.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/fake_project_midi_ports.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/track/strip_view_fixture.h"
#include "ui/views/track/track_props_dlg.h"

namespace strip_test {
namespace {

TEST(TrackPropsFields, BankAndPatchFieldsSaturate) {
    const struct {
        const char16_t* text;
        std::int32_t maximum;
        std::int32_t want;
    } cases[] = {
        {u"abc", 16383, -1},
        {u"", 16383, -1},
        {u"-none-", 16383, -1},
        {u" 5", 16383, -1},
        {u"20000", 16383, 16383},
        {u"200", 127, 127},
        {u"123456789012345678901234567890", 16383, 16383},
        {u"123456789012345678901234567890", 127, 127},
        {u"12-Pianos", 16383, 12},
        {u"0", 127, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseBankPatchField(c.text, c.maximum), c.want) << CString(c.text).GetLength();
}

class TrackPropsTest : public StripViewTest {
protected:
    HWND Item(int id) { return ::GetDlgItem(dialog->GetSafeHwnd(), id); }
    CString Text(int id) {
        WCHAR buffer[128] = {};
        ::GetDlgItemTextW(dialog->GetSafeHwnd(), id, buffer, 128);
        return CString(buffer);
    }
    // Types into the control as the user does: focus, select all, then the characters.
    void TypeInto(int id, const QString& text) {
        ::SetFocus(Item(id));
        stripPump();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Home);
        QTest::keyClick(focus, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClicks(focus, text);
        stripPump();
    }
    // The editable combo boxes append what is typed (they keep no text selection): the field
    // is emptied first, then typed into.
    void TypeIntoCombo(int id, const QString& text) {
        ::SetWindowTextW(Item(id), u"");
        ::SetFocus(Item(id));
        stripPump();
        QTest::keyClicks(QApplication::focusWidget(), text);
        stripPump();
    }
    void KeyInto(int id, Qt::Key key) {
        ::SetFocus(Item(id));
        stripPump();
        QTest::keyClick(QApplication::focusWidget(), key);
        stripPump();
    }
    CTrackPropsDlg* dialog = nullptr;
};

// The last entry of a list box of the port dialog, chosen with the End key.
void PickLastPortDlgEntry(HWND list) {
    ::SetFocus(list);
    stripPump();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
}

// The entries of a list box of the port dialog: text and item data, in order.
std::vector<std::pair<std::u16string, std::int32_t>> PortDlgListEntries(HWND list) {
    std::vector<std::pair<std::u16string, std::int32_t>> out;
    const int n = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        WCHAR text[64] = {};
        ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.emplace_back(text, static_cast<std::int32_t>(
                                   ::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
    }
    return out;
}

TEST_F(TrackPropsTest, LiveChangesAndCancelRestoresThem) {
    CTrack* track = doc->GetTrackById(2);
    ASSERT_NE(track, nullptr);
    CStrip& strip = track->GetStrip();
    strip.channel = 3;
    strip.bank = 2;
    strip.patch = 10;
    strip.keyOffset = 4;
    strip.velocityOffset = 9;
    CTrackPropsDlg dlg(doc.get(), track, &top);
    dialog = &dlg;
    dlg.m_output = strip.GetOutputPort();
    dlg.m_channel = strip.channel;
    dlg.m_bank = strip.bank;
    dlg.m_patch = strip.patch;
    dlg.m_keyOffset.Parse(u"4");

    struct Seen {
        int outputs = -1, outputSelection = -2;
        CString outputText = u"x", bankAfterLetters, velocityShown;
        std::int32_t bankTyped = 0, patchPicked = -5, keyTyped = 0, velocityTyped = 0;
    } seen;
    vexil_test::whenModal({[&] {
        if (!dlg.GetSafeHwnd() || !::IsWindowVisible(dlg.GetSafeHwnd()))
            return false;
        HWND output = Item(CTrackPropsDlg::kOutput);
        seen.outputs = static_cast<int>(::SendMessageW(output, CB_GETCOUNT, 0, 0));
        seen.outputSelection = static_cast<int>(::SendMessageW(output, CB_GETCURSEL, 0, 0));
        seen.outputText = Text(CTrackPropsDlg::kOutput);
        seen.velocityShown = Text(CTrackPropsDlg::kVelocityOffset);

        TypeIntoCombo(CTrackPropsDlg::kBank, QStringLiteral("abc"));
        seen.bankAfterLetters = Text(CTrackPropsDlg::kBank);
        TypeIntoCombo(CTrackPropsDlg::kBank, QStringLiteral("20000"));
        seen.bankTyped = strip.bank;
        KeyInto(CTrackPropsDlg::kPatch, Qt::Key_Down);
        seen.patchPicked = strip.patch;
        TypeInto(CTrackPropsDlg::kKeyOffset, QStringLiteral("7"));
        seen.keyTyped = strip.keyOffset;
        TypeInto(CTrackPropsDlg::kVelocityOffset, QStringLiteral("-5"));
        seen.velocityTyped = strip.velocityOffset;
        seen.velocityShown += u"|" + Text(CTrackPropsDlg::kVelocityOffset);
        ::SetFocus(Item(CTrackPropsDlg::kName));
        vexil_test::typeKey(dlg.GetSafeHwnd(), Qt::Key_Escape);
        return true;
    }});
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);

    // The engine has no output ports: the track's port 0 is beyond the list.
    EXPECT_EQ(seen.outputs, 1);
    EXPECT_EQ(seen.outputSelection, 0);
    EXPECT_EQ(seen.outputText, CString(u""));
    EXPECT_EQ(seen.velocityShown, CString(u"9|-5"));
    EXPECT_EQ(seen.bankAfterLetters, CString(u"-none-"));
    EXPECT_EQ(seen.bankTyped, 16383);
    EXPECT_NE(seen.patchPicked, 10);
    EXPECT_EQ(seen.keyTyped, 7);
    EXPECT_EQ(seen.velocityTyped, -5);
    // Cancel: every live change is undone.
    EXPECT_EQ(strip.channel.load(), 3);
    EXPECT_EQ(strip.bank, 2);
    EXPECT_EQ(strip.patch, 10);
    EXPECT_EQ(strip.keyOffset.load(), 4);
    EXPECT_EQ(strip.velocityOffset.load(), 9);
    EXPECT_EQ(strip.GetOutputPort(), 0);
}

TEST_F(TrackPropsTest, TheRunnerAppliesTheAnswerAndTellsTheViews) {
    CTrack* track = doc->GetTrackById(3);
    ASSERT_NE(track, nullptr);
    CStrip& strip = track->GetStrip();
    strip.patch = 1;
    vexil_test::whenModal({[&] {
        HWND d = ::GetActiveWindow();
        if (!d || !::GetDlgItem(d, CTrackPropsDlg::kKeyOffset))
            return false;
        ::SetFocus(::GetDlgItem(d, CTrackPropsDlg::kKeyOffset));
        stripPump();
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focus, QStringLiteral("-12"));
        ::SetFocus(::GetDlgItem(d, CTrackPropsDlg::kName));
        stripPump();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Bass"));
        vexil_test::typeKey(d, Qt::Key_Return);
        return true;
    }});
    doc->SetModifiedFlag(FALSE);
    EXPECT_EQ(ApplyTrackSettingsDialog(doc.get(), track, &top), 0);
    EXPECT_EQ(strip.keyOffset.load(), -12);
    EXPECT_EQ(track->GetName(TRUE), CString(u"Bass"));
    EXPECT_EQ(strip.patch, 1);
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(TrackPropsTest, PortDialogListsBusesAndNumberedPorts) {
    vexil_test::FakeProjectMidiPorts synths;
    synths.synthNames = {u"Synth A", u"Synth B"};
    synths.Install();
    vexil_test::FakeTopologyManager::FakeBus first(10), second(11);
    first.kind = second.kind = 0;
    factory.last->topology.auxBuses = {&first, &second};
    std::int32_t bus = 0, port = 0;
    CTrackPortDlg dlg(doc.get(), &bus, &port, TRUE, TRUE, &top);
    std::vector<std::u16string> ports;
    int buses = -1;
    vexil_test::whenModal({[&] {
        HWND d = dlg.GetSafeHwnd();
        if (!d || !::IsWindowVisible(d))
            return false;
        HWND list = ::GetDlgItem(d, CTrackPortDlg::kPortList);
        for (const auto& [text, data] : PortDlgListEntries(list))
            ports.push_back(text);
        HWND busList = ::GetDlgItem(d, CTrackPortDlg::kBusList);
        buses = static_cast<int>(::SendMessageW(busList, LB_GETCOUNT, 0, 0));
        // The last bus and the last port, chosen with the keyboard; Enter is OK.
        PickLastPortDlgEntry(busList);
        PickLastPortDlgEntry(list);
        stripPump();
        vexil_test::typeKey(d, Qt::Key_Return);
        return true;
    }});
    EXPECT_EQ(dlg.DoModal(), IDOK);
    const std::int32_t hardware = COutPortEnum(doc->GetSeq()).GetHardwareAndSynthCount() - 2;
    ASSERT_EQ(ports.size(), static_cast<std::size_t>(hardware + 2));
    CString synthA, synthB;
    synthA.Format(u"%d-Synth A", hardware + 1);
    synthB.Format(u"%d-Synth B", hardware + 2);
    EXPECT_EQ(ports[static_cast<std::size_t>(hardware)], std::u16string(synthA.GetString()));
    EXPECT_EQ(ports.back(), std::u16string(synthB.GetString()));
    // The buses of list 0; the fake topology refuses list 2, which ends the filling.
    EXPECT_EQ(buses, 2);
    EXPECT_EQ(bus, 11);
    EXPECT_EQ(port, hardware + 1);
    factory.last->topology.auxBuses.clear();
    SetProjectMidiPortsLookup(nullptr);
}

TEST_F(TrackPropsTest, PortDialogListsTheAuxBusesThenTheOutputBuses) {
    vexil_test::FakeTopologyManager::FakeBus aux(10), output(20);
    aux.kind = 0;
    output.kind = 2;
    auto& topology = factory.last->topology;
    topology.auxBuses = {&aux};
    topology.outputBuses = {&output};
    topology.busNames = {{10, u"Reverb"}, {20, u"Speakers"}};
    std::int32_t bus = 0, port = 0;
    CTrackPortDlg dlg(doc.get(), &bus, &port, TRUE, FALSE, &top);
    std::vector<std::pair<std::u16string, std::int32_t>> listed;
    bool portsEnabled = true;
    vexil_test::whenModal({[&] {
        HWND d = dlg.GetSafeHwnd();
        if (!d || !::IsWindowVisible(d))
            return false;
        HWND busList = ::GetDlgItem(d, CTrackPortDlg::kBusList);
        listed = PortDlgListEntries(busList);
        portsEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTrackPortDlg::kPortList)) != FALSE;
        PickLastPortDlgEntry(busList);
        stripPump();
        vexil_test::typeKey(d, Qt::Key_Return);
        return true;
    }});
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(listed, (std::vector<std::pair<std::u16string, std::int32_t>>{{u"Reverb", 10}, {u"Speakers", 20}}));
    EXPECT_FALSE(portsEnabled);
    EXPECT_EQ(bus, 20);
    EXPECT_EQ(port, CTrackPortDlg::kNothing);
    topology.auxBuses.clear();
    topology.outputBuses.clear();
}

}  // namespace
}  // namespace strip_test
