// The track properties dialog over a real project: what the user types and picks reaches the
// track while the dialog is open, Cancel puts everything back, the bank and patch fields
// saturate, and a port beyond the list shows an empty selected entry; the colours reach the
// track only at OK; an audio track's output list routes it in the real audio graph; the patch
// browser button shows its tip and sets bank and patch.
#include <QApplication>
#include <QColorDialog>
#include <QAbstractItemView>
#include <QComboBox>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "audio/graph/topology_manager.h"
#include "interfaces/audio_processor.h"
#include "interfaces/instrument_assignments.h"
#include "midi/core/seq_core.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_enum.h"
#include "midi/ports/port_selection.h"
#include "midi/ports/port_services.h"
#include "model/seq/bus_routing.h"
#include "model/seq/strip.h"
#include "platform/midi/devices.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/fake_project_midi_ports.h"
#include "tests/support/registry_folder.h"
#include "tests/support/loopback_midi_output.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/track/strip_view_fixture.h"
#include "ui/dialogs/base/track_colors.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/track/track_props_dlg.h"

namespace strip_test {
namespace {

// The parser is called directly, with no dialog. The table pins three rules: text that does not
// begin with a digit gives -1, which covers the empty field and a leading blank; digits are read
// up to the first other character, so "12-Pianos" gives 12; a number above the maximum gives the
// maximum, so "200" with 127 gives 127.
TEST(TrackPropsFields, BankAndPatchFieldsSaturate) {
    const struct {
        const char16_t* text;
        // The largest value the field accepts. A MIDI bank number is sent as two seven-bit
        // controller values, hence 127 * 128 + 127 = 16383; a program number is a single seven-bit
        // value, hence 127.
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
    // The thirty-digit rows exceed even a 64-bit integer, so they pass only if the parser
    // saturates and does not clamp an already wrapped number. A failure prints the length of the
    // text, not the text: 5 means "20000", but "abc" and "200" share 3 and the two thirty-digit
    // rows share 30, so the wanted value is needed to tell those apart.
    for (const auto& c : cases)
        EXPECT_EQ(ParseBankPatchField(c.text, c.maximum), c.want) << CString(c.text).GetLength();
}

// Drives a dialog from inside its own modal loop. The helpers reach the controls through the
// dialog pointer, so they work only between the moment a test sets it and the closing of that
// dialog's window.
class TrackPropsTest : public StripViewTest {
protected:
    HWND Item(int id) { return ::GetDlgItem(dialog->GetSafeHwnd(), id); }
    // Returns what the control shows at this moment, which can differ from what was typed once the
    // dialog has corrected it. The copy is bounded by the buffer: text longer than 127 characters
    // comes back cut.
    CString Text(int id) {
        WCHAR buffer[128] = {};
        ::GetDlgItemTextW(dialog->GetSafeHwnd(), id, buffer, 128);
        return CString(buffer);
    }
    // Types into the control as the user does: focus, select all, then the characters.
    void TypeInto(int id, const QString& text) {
        ::SetFocus(Item(id));
        // The keys below go to whichever widget Qt reports as focused, so the focus change has to
        // be processed before that widget is read.
        stripPump();
        QWidget* focus = QApplication::focusWidget();
        // A fatal assertion returns from this helper alone. The step that called it goes on with
        // the field untouched, and the test is marked as failed.
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Home);
        // Shift+End after Home selects the whole line, so the first character typed replaces the
        // old text. Without the selection, typing "7" into a field holding "4" would leave both
        // digits.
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
        // The characters arrive one by one, and a dialog that applies changes live can see the
        // values in between: "20000" passes through 2, 20, 200 and 2000. Callers therefore read
        // the track only after the last character and the pump that follows it.
        QTest::keyClicks(QApplication::focusWidget(), text);
        stripPump();
    }
    // Sends a single key to a control. On a closed combo box the Down key picks the next row
    // without opening the list, which is how the tests change a patch or an output by one.
    void KeyInto(int id, Qt::Key key) {
        ::SetFocus(Item(id));
        stripPump();
        QTest::keyClick(QApplication::focusWidget(), key);
        stripPump();
    }
    // Not owned. It points at the dialog on the test's own stack and is set before DoModal. It
    // stays null in the tests that let ApplyTrackSettingsDialog build the dialog; those use the
    // helpers that take a window handle.
    CTrackPropsDlg* dialog = nullptr;
};

// Counts the pixels of one colour in an image.
int CountColour(const QImage& image, COLORREF colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            // The colour is rebuilt with RGB because the two layouts differ: QRgb keeps red in
            // bits 16 to 23, COLORREF in the lowest byte. RGB(0, 64, 160) is 0xA04000 as a
            // COLORREF while Qt holds 0xFF0040A0. The mask drops the unused top byte of the wanted
            // colour.
            n += RGB(qRed(c), qGreen(c), qBlue(c)) == (colour & 0xFFFFFF);
        }
    return n;
}

// The last entry of a list box of the port dialog, chosen with the End key.
void PickLastPortDlgEntry(HWND list) {
    ::SetFocus(list);
    stripPump();
    // End moves the selection to the last row whatever the number of rows, so callers need not
    // know the count. The key's effects are not pumped here; callers pump before they send Return.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
}

// The entries of a list box of the port dialog: text and item data, in order.
std::vector<std::pair<std::u16string, std::int32_t>> PortDlgListEntries(HWND list) {
    std::vector<std::pair<std::u16string, std::int32_t>> out;
    const int n = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        // LB_GETTEXT is not told the size of the buffer, so the entries read here must have at
        // most 63 characters plus the terminating null.
        WCHAR text[64] = {};
        ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.emplace_back(text, static_cast<std::int32_t>(
                                   ::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
    }
    return out;
}

// The strip gets values that differ from one another, the dialog changes some of them live, and
// each is read twice: in the modal step, to see that the change arrived at once, and after Cancel,
// to see the opening value again.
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
    // The caller fills the dialog's members before DoModal. The velocity offset is deliberately
    // absent from this list in the sense that no member is set for it, yet the field is expected
    // to open with the strip's 9.
    dlg.m_keyOffset.Parse(u"4");

    // Filled inside the modal step and checked after the dialog has closed. The starting values
    // are ones a passing run does not leave behind: "x" where an empty text is expected, and -2
    // for the selection because CB_GETCURSEL itself answers -1 when nothing is selected.
    struct Seen {
        int outputs = -1, outputSelection = -2;
        CString outputText = u"x", bankAfterLetters, velocityShown;
        std::int32_t bankTyped = 0, patchPicked = -5, keyTyped = 0, velocityTyped = 0;
    } seen;
    // The step is registered before DoModal, because that call does not return until the dialog is
    // closed. It answers false while the window is not yet visible, and true once its work is
    // done; its last action closes the dialog, without which DoModal would keep running.
    vexil_test::whenModal({[&] {
        if (!dlg.GetSafeHwnd() || !::IsWindowVisible(dlg.GetSafeHwnd()))
            return false;
        HWND output = Item(CTrackPropsDlg::kOutput);
        seen.outputs = static_cast<int>(::SendMessageW(output, CB_GETCOUNT, 0, 0));
        seen.outputSelection = static_cast<int>(::SendMessageW(output, CB_GETCURSEL, 0, 0));
        seen.outputText = Text(CTrackPropsDlg::kOutput);
        seen.velocityShown = Text(CTrackPropsDlg::kVelocityOffset);

        TypeIntoCombo(CTrackPropsDlg::kBank, QStringLiteral("abc"));
        // Letters alone parse to -1, and the field is expected to replace them with the entry that
        // stands for that value, "-none-".
        seen.bankAfterLetters = Text(CTrackPropsDlg::kBank);
        TypeIntoCombo(CTrackPropsDlg::kBank, QStringLiteral("20000"));
        // Read from the strip while the dialog is still open, so it proves the live change: the
        // typed 20000 has already been limited to 16383.
        seen.bankTyped = strip.bank;
        KeyInto(CTrackPropsDlg::kPatch, Qt::Key_Down);
        seen.patchPicked = strip.patch;
        TypeInto(CTrackPropsDlg::kKeyOffset, QStringLiteral("7"));
        seen.keyTyped = strip.keyOffset;
        TypeInto(CTrackPropsDlg::kVelocityOffset, QStringLiteral("-5"));
        seen.velocityTyped = strip.velocityOffset;
        // The text before and after typing goes into one string, so the single comparison with
        // "9|-5" checks both the opening value and the negative number.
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
    // The step never touched the output. The list showed one empty entry at row 0 for a port it
    // does not know, and closing must leave the strip's own port number in place.
    EXPECT_EQ(strip.GetOutputPort(), 0);
}

// Here ApplyTrackSettingsDialog creates the dialog, so the test has no object to ask and finds the
// window by its handle. Only the key offset and the name are changed; the patch, set to 1
// beforehand, must come through OK unchanged.
TEST_F(TrackPropsTest, TheRunnerAppliesTheAnswerAndTellsTheViews) {
    CTrack* track = doc->GetTrackById(3);
    ASSERT_NE(track, nullptr);
    CStrip& strip = track->GetStrip();
    strip.patch = 1;
    vexil_test::whenModal({[&] {
        HWND d = ::GetActiveWindow();
        // The active window may still be another one, so the dialog is recognised by owning the
        // key offset control. Until then the step answers false.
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
    // Cleared directly before the call, so that the modified flag checked below can only have been
    // set by the runner.
    doc->SetModifiedFlag(FALSE);
    // The result does not tell OK from Cancel: the colour test expects 0 after Escape too. The
    // answer has to be judged from the track.
    EXPECT_EQ(ApplyTrackSettingsDialog(doc.get(), track, &top), 0);
    EXPECT_EQ(strip.keyOffset.load(), -12);
    EXPECT_EQ(track->GetName(TRUE), CString(u"Bass"));
    EXPECT_EQ(strip.patch, 1);
    EXPECT_TRUE(doc->IsModified());
}

// The chosen bus comes back as the bus's id and the chosen port as a zero-based index, while the
// port texts are numbered from one. With no hardware ports the list would read "1-Synth A",
// "2-Synth B", and picking the last row would give bus 11 and port 1.
TEST_F(TrackPropsTest, PortDialogListsBusesAndNumberedPorts) {
    vexil_test::FakeProjectMidiPorts synths;
    synths.synthNames = {u"Synth A", u"Synth B"};
    synths.Install();
    vexil_test::FakeTopologyManager::FakeBus first(10), second(11);
    first.kind = second.kind = 0;
    // The fake topology stores the addresses of these two local buses, so the list is emptied
    // again at the end of the test, before they go out of scope.
    factory.last->topology.auxBuses = {&first, &second};
    std::int32_t bus = 0, port = 0;
    // The dialog writes its answer through the two pointers. The last flag decides whether a port
    // can be chosen: with TRUE the port list is used here, while the next test passes FALSE and
    // expects that list to be disabled.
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
    // The count includes the two synths installed above, so subtracting 2 leaves the hardware
    // ports of the machine that runs the test. The expectations are built on that number and hold
    // with or without MIDI devices.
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

// A bus's kind matches the number of the list it belongs to, 0 for aux and 2 for output buses. The
// aux buses come first in the dialog, so the last row is the output bus, and its item data, the id
// 20, is what the caller gets back.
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
    int busPicturePixels = -1;
    vexil_test::whenModal({[&] {
        HWND d = dlg.GetSafeHwnd();
        if (!d || !::IsWindowVisible(d))
            return false;
        HWND busList = ::GetDlgItem(d, CTrackPortDlg::kBusList);
        listed = PortDlgListEntries(busList);
        // Each bus row starts with the bus picture, whose feed lines are blue.
        stripPump();
        busPicturePixels = CountColour(platform::ui::qt::widgetOf(busList)->grab().toImage(), RGB(0, 64, 160));
        // Starts as true and must turn false, so a step that never ran cannot pass for a disabled
        // list.
        portsEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTrackPortDlg::kPortList)) != FALSE;
        PickLastPortDlgEntry(busList);
        stripPump();
        vexil_test::typeKey(d, Qt::Key_Return);
        return true;
    }});
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(listed, (std::vector<std::pair<std::u16string, std::int32_t>>{{u"Reverb", 10}, {u"Speakers", 20}}));
    // Three feed lines of three blue pixels in each of the two rows.
    EXPECT_EQ(busPicturePixels, 2 * 9);
    EXPECT_FALSE(portsEnabled);
    EXPECT_EQ(bus, 20);
    // The port variable started at 0, so this also shows that the dialog overwrites it with
    // kNothing when no port could be chosen.
    EXPECT_EQ(port, CTrackPortDlg::kNothing);
    topology.auxBuses.clear();
    topology.outputBuses.clear();
}


// ---------------------------------------------------------------- colours

// Every screen colour row is a colour of its own, so that each preset shows other colours.
class PropsColourTable final : public IScreenColorTable {
public:
    // Registers itself as the program's colour table for its lifetime and unregisters in the
    // destructor. A test declares it before opening a dialog, so that the swatches are painted
    // from it.
    PropsColourTable() { SetScreenColorTable(this); }
    ~PropsColourTable() { SetScreenColorTable(nullptr); }
    // Red alone tells the rows apart as long as the index stays below 256. Row 10, for example, is
    // RGB(10, 40, 195).
    COLORREF GetColorFromTable(int index) override { return RGB(index, 40, 200 - index / 2); }
};

// The colour a swatch of the open dialog shows, read from its painted pixels.
COLORREF SwatchPixel(HWND dialog, int id) {
    stripPump();
    HWND swatch = ::GetDlgItem(dialog, id);
    RECT r{};
    ::GetClientRect(swatch, &r);
    HDC dc = ::GetDC(swatch);
    // The centre keeps clear of any border around the swatch, and the mask drops the top byte so
    // that the result compares equal to a plain RGB value.
    const COLORREF c = ::GetPixel(dc, r.right / 2, r.bottom / 2) & 0xFFFFFF;
    ::ReleaseDC(swatch, dc);
    return c;
}

// Sends a real mouse click to the widget behind the control, so it takes the path of a user's
// click, with the pump handling whatever that click posted.
void ClickItem(HWND dialog, int id) {
    QWidget* w = platform::ui::qt::widgetOf(::GetDlgItem(dialog, id));
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    stripPump();
}

// Works on a dialog known only by its handle. The repeat count walks a closed list by several
// rows: two Down keys take the preset from 3 to 5 in the colour test.
void KeyIntoItem(HWND dialog, int id, Qt::Key key, int times = 1) {
    ::SetFocus(::GetDlgItem(dialog, id));
    stripPump();
    for (int i = 0; i < times; ++i)
        QTest::keyClick(QApplication::focusWidget(), key);
    stripPump();
}

// The open track properties dialog, or null.
HWND OpenPropsDialog() {
    HWND d = ::GetActiveWindow();
    // The preset list identifies the dialog. While another window such as the colour chooser is
    // active, the control is not found and the caller gets null, which a step treats as "try
    // again".
    return d && ::GetDlgItem(d, CTrackPropsDlg::kColorPreset) && ::IsWindowVisible(d) ? d : nullptr;
}

// Three dialogs run one after the other on the same track, each starting from what the last one
// left. The first goes from preset 3 to an own first colour, the second is cancelled and must keep
// that colour, the third switches back to presets and ends on preset 0.
TEST_F(TrackPropsTest, ThePresetAndTheChosenColourReachTheTrackOnlyAtOk) {
    PropsColourTable table;
    CTrack* track = doc->GetTrackById(2);
    ASSERT_NE(track, nullptr);
    // The order is preset index, first own colour, second own colour; -1 in a colour means that
    // none is set, so the swatches open with the colours of preset 3.
    track->SetColors(TrackColors{3, -1, -1});
    const COLORREF chosen = RGB(0x11, 0x22, 0x33);
    struct Seen {
        std::int32_t preset = -1;
        LRESULT option = -1;
        COLORREF opened[2] = {}, picked[2] = {}, custom = 0;
        TrackColors duringDialog;
    } seen;
    // Kept outside the steps because the third one needs the dialog's handle again after the
    // chooser has been open on top of it. The first step assigns it anew at each try, so it may be
    // null until the dialog is found.
    HWND props = nullptr;
    vexil_test::whenModal({[&] {
                               HWND d = props = OpenPropsDialog();
                               if (!d)
                                   return false;
                               seen.preset = static_cast<std::int32_t>(::SendMessageW(
                                   ::GetDlgItem(d, CTrackPropsDlg::kColorPreset), CB_GETCURSEL, 0, 0));
                               seen.option = ::SendMessageW(::GetDlgItem(d, CTrackPropsDlg::kPresetOption),
                                                            BM_GETCHECK, 0, 0);
                               seen.opened[0] = SwatchPixel(d, CTrackPropsDlg::kForegroundSwatch);
                               seen.opened[1] = SwatchPixel(d, CTrackPropsDlg::kBackgroundSwatch);
                               // Two presets further down, then an own first colour.
                               KeyIntoItem(d, CTrackPropsDlg::kColorPreset, Qt::Key_Down, 2);
                               seen.picked[0] = SwatchPixel(d, CTrackPropsDlg::kForegroundSwatch);
                               seen.picked[1] = SwatchPixel(d, CTrackPropsDlg::kBackgroundSwatch);
                               ClickItem(d, CTrackPropsDlg::kChooseForeground);
                               return true;
                           },
                           [&] {
                               auto* dialog = vexil_test::visibleTopLevel<QColorDialog>();
                               if (!dialog)
                                   return false;
                               dialog->setCurrentColor(QColor(0x11, 0x22, 0x33));
                               // Queued, so the chooser is accepted only after this step has
                               // returned to the event loop and not from within it.
                               QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                               return true;
                           },
                           [&] {
                               // Once the chooser has given the dialog back its input.
                               HWND d = props;
                               // Both conditions are needed: the chooser must be gone, and the
                               // dialog it had disabled must accept input again, or the OK click
                               // below would not reach it.
                               if (vexil_test::visibleTopLevel<QColorDialog>() || !::IsWindowEnabled(d))
                                   return false;
                               seen.custom = SwatchPixel(d, CTrackPropsDlg::kForegroundSwatch);
                               // Packs two readings into one number: the state now times ten plus
                               // the state at opening. Unchecked is 0 and checked is 1, so the
                               // expected result is 0 * 10 + 1 = 1; an option that had stayed
                               // checked would give 11.
                               seen.option = ::SendMessageW(::GetDlgItem(d, CTrackPropsDlg::kPresetOption),
                                                            BM_GETCHECK, 0, 0) * 10 + seen.option;
                               seen.duringDialog = track->GetColors();
                               ClickItem(d, IDOK);
                               return true;
                           }});
    EXPECT_EQ(ApplyTrackSettingsDialog(doc.get(), track, &top), 0);
    EXPECT_EQ(seen.preset, 3);
    // Checked at opening (no own colours), unchecked by choosing one.
    EXPECT_EQ(seen.option, BST_UNCHECKED * 10 + BST_CHECKED);
    EXPECT_EQ(seen.opened[0], GetDefaultTrackColor(3, TRUE));
    EXPECT_EQ(seen.opened[1], GetDefaultTrackColor2(3, TRUE));
    EXPECT_EQ(seen.picked[0], GetDefaultTrackColor(5, TRUE));
    EXPECT_EQ(seen.picked[1], GetDefaultTrackColor2(5, TRUE));
    EXPECT_EQ(seen.custom, chosen);
    EXPECT_EQ(seen.duringDialog.colorIndex, 3) << "nothing reaches the track before OK";
    EXPECT_EQ(seen.duringDialog.color1, -1);
    // OK: the own first colour, the preset's second one is still unset, so no preset is kept
    // once an own colour is chosen with the option off.
    EXPECT_EQ(track->GetColors().color1, static_cast<std::int32_t>(chosen));
    EXPECT_EQ(track->GetColors().color2, -1);
    EXPECT_EQ(track->GetColors().colorIndex, -1);

    // Cancel after switching the preset option back on keeps the track's colours.
    vexil_test::whenModal({[&] {
        HWND d = OpenPropsDialog();
        if (!d)
            return false;
        // The track now has an own colour and no preset, so the dialog opens with the option off
        // and this click turns it on.
        ClickItem(d, CTrackPropsDlg::kPresetOption);
        KeyIntoItem(d, CTrackPropsDlg::kColorPreset, Qt::Key_Up);
        ::SetFocus(::GetDlgItem(d, CTrackPropsDlg::kName));
        vexil_test::typeKey(d, Qt::Key_Escape);
        return true;
    }});
    EXPECT_EQ(ApplyTrackSettingsDialog(doc.get(), track, &top), 0);
    EXPECT_EQ(track->GetColors().color1, static_cast<std::int32_t>(chosen));
    EXPECT_EQ(track->GetColors().colorIndex, -1);

    // The option on and a preset picked: OK leaves the preset alone and no own colour.
    vexil_test::whenModal({[&] {
        HWND d = OpenPropsDialog();
        if (!d)
            return false;
        ClickItem(d, CTrackPropsDlg::kPresetOption);
        KeyIntoItem(d, CTrackPropsDlg::kColorPreset, Qt::Key_Home);
        ::SetFocus(::GetDlgItem(d, CTrackPropsDlg::kName));
        vexil_test::typeKey(d, Qt::Key_Return);
        return true;
    }});
    EXPECT_EQ(ApplyTrackSettingsDialog(doc.get(), track, &top), 0);
    EXPECT_EQ(track->GetColors().color1, -1);
    EXPECT_EQ(track->GetColors().color2, -1);
    // Home picked the first row, and 0 is a real preset index; having no preset would be -1.
    EXPECT_EQ(track->GetColors().colorIndex, 0);
}

// ---------------------------------------------------------------- patch browser button

class PropsBrowser final : public IPatchBrowser {
public:
    // Installs itself as the program's patch browser for its lifetime, so the button's click ends
    // up in BrowsePatch below.
    PropsBrowser() { SetPatchBrowser(this); }
    ~PropsBrowser() { SetPatchBrowser(nullptr); }
    BOOL BrowsePatch(IInstrument*, CStrip* target, std::int32_t* bank, std::int32_t* patch, CWnd*) override {
        // Noted before the two values are overwritten: asked keeps what the dialog handed in, 2
        // and 10 in the test, while the dialog gets 5 and 7 back, together with TRUE for a choice
        // that was made.
        asked.emplace_back(*bank, *patch);
        targets.push_back(target);
        *bank = 5;
        *patch = 7;
        return TRUE;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> asked;
    std::vector<CStrip*> targets;
};

// The tooltip windows of the thread.
std::vector<HWND> PropsTips() {
    // The callback is a plain function pointer, so its lambda cannot capture anything; the address
    // of this vector travels through the LPARAM argument instead. Returning TRUE keeps the
    // enumeration going past the first match.
    std::vector<HWND> tips;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM found) -> BOOL {
            WCHAR cls[32] = {};
            ::GetClassNameW(hwnd, cls, 32);
            if (std::u16string(cls) == u"tooltips_class32")
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tips));
    return tips;
}

// The browser's answer must be applied live like a typed value: bank and patch reach the strip
// while the dialog is open, the patch list follows, and Cancel brings back the 2 and 10 the strip
// opened with.
TEST_F(TrackPropsTest, ThePatchBrowserButtonShowsItsTipAndSetsBankAndPatchUntilCancel) {
    PropsBrowser browser;
    CTrack* track = doc->GetTrackById(2);
    ASSERT_NE(track, nullptr);
    CStrip& strip = track->GetStrip();
    strip.bank = 2;
    strip.patch = 10;
    CTrackPropsDlg dlg(doc.get(), track, &top);
    dialog = &dlg;
    dlg.m_bank = 2;
    dlg.m_patch = 10;
    struct Seen {
        std::u16string tip;
        bool hasPicture = false;
        std::int32_t bank = 0, patch = 0, patchRow = 0;
        bool focusOnPatch = false;
    } seen;
    vexil_test::whenModal({[&] {
        if (!dlg.GetSafeHwnd() || !::IsWindowVisible(dlg.GetSafeHwnd()))
            return false;
        HWND button = Item(CTrackPropsDlg::kBrowser);
        seen.hasPicture = ::SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
        // The button's tip, as the dialog's tooltip control holds it.
        for (HWND tip : PropsTips()) {
            // A tool is looked up by the pair of owner window and id, here the dialog and the
            // button's handle. The thread may have several tooltip windows; one that does not hold
            // this tool leaves the zeroed buffer empty, so only a non-empty text is kept.
            TTTOOLINFOW ask{};
            WCHAR text[128] = {};
            ask.cbSize = sizeof ask;
            ask.hwnd = dlg.GetSafeHwnd();
            ask.uId = reinterpret_cast<UINT_PTR>(button);
            ask.lpszText = text;
            ::SendMessageW(tip, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&ask));
            if (text[0])
                seen.tip = text;
        }
        ClickItem(dlg.GetSafeHwnd(), CTrackPropsDlg::kBrowser);
        seen.bank = strip.bank;
        seen.patch = strip.patch;
        // The list starts with "-none-" in row 0, so patch n sits in row n + 1 and patch 7 in row
        // 8.
        seen.patchRow = static_cast<std::int32_t>(::SendMessageW(Item(CTrackPropsDlg::kPatch), CB_GETCURSEL, 0, 0));
        seen.focusOnPatch = ::GetFocus() == Item(CTrackPropsDlg::kPatch);
        vexil_test::typeKey(dlg.GetSafeHwnd(), Qt::Key_Escape);
        return true;
    }});
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(seen.hasPicture);
    EXPECT_EQ(seen.tip, std::u16string(u"Browse the instrument's patches"));
    ASSERT_EQ(browser.asked.size(), 1u);
    EXPECT_EQ(browser.asked[0], (std::pair<std::int32_t, std::int32_t>{2, 10}));
    EXPECT_EQ(browser.targets[0], &strip) << "the browser lets the user hear each patch";
    EXPECT_EQ(seen.bank, 5);
    EXPECT_EQ(seen.patch, 7);
    EXPECT_EQ(seen.patchRow, 8) << "after -none-";
    EXPECT_TRUE(seen.focusOnPatch);
    EXPECT_EQ(strip.bank, 2) << "Cancel";
    EXPECT_EQ(strip.patch, 10);
}

// ---------------------------------------------------------------- an audio track's output

// Track 1 as an audio track over the real audio graph: aux buses "Reverb" (100) and "Drums"
// (101) and an output bus "Main Out" (200); the track's output goes to Reverb.
class TrackPropsAudioTest : public TrackPropsTest {
protected:
    void SetUp() override {
        TrackPropsTest::SetUp();
        // The graph's nodes use the same ids as the project's tracks, so track 1 of the document
        // and node 1 of the graph belong together. The dialog relies on that match when it looks
        // up the track's output.
        for (const std::int32_t id : {1, 2, 3, 4}) {
            IAudioBus* bus = nullptr;
            ASSERT_EQ(graph.CreateBus(1, id, 0, &bus), S_OK);
        }
        for (const auto& [kind, id, name] : {std::tuple{0, 100, u"Reverb"}, std::tuple{0, 101, u"Drums"},
                                             std::tuple{2, 200, u"Main Out"}}) {
            IAudioBus* bus = nullptr;
            ASSERT_EQ(graph.CreateBus(kind, id, 0, &bus), S_OK);
            IAudioProcessor* node = nullptr;
            ASSERT_EQ(graph.GetNode(id, &node, nullptr), S_OK);
            node->SetName(name);
        }
        // From here on the document's audio graph is the real one in this fixture. TearDown
        // removes the override before the base class cleans up.
        factory.last->topologyOverride = &graph;
        track = doc->GetTrackById(1);
        ASSERT_NE(track, nullptr);
        // A track without a MIDI port counts as an audio track; the assertion below confirms it
        // before any test relies on it.
        track->GetStrip().port = -1;
        ASSERT_TRUE(track->IsAudioTrack());
        IAudioProcessor* node = nullptr;
        ASSERT_EQ(graph.GetNode(1, &node, nullptr), S_OK);
        // Routing needs the id of the node's output, not only the node's own id. The first
        // output's id is kept for Destination as well.
        ASSERT_EQ(node->GetOutputId(0, &output), S_OK);
        ASSERT_EQ(AssignTrackOutputBus(&graph, 1, output, 100, nullptr), S_OK);
    }
    void TearDown() override {
        factory.last->topologyOverride = nullptr;
        TrackPropsTest::TearDown();
    }
    // The id of the bus that the track's output is connected to, read from the graph itself and
    // not from the dialog. Returns -1 when the graph reports no connection.
    std::int32_t Destination() {
        std::int32_t peer = -1;
        return ConnectedPeer(&graph, 1, output, &peer) == S_OK ? peer : -1;
    }
    CTopologyManager graph;
    CTrack* track = nullptr;
    std::int32_t output = -1;
};

TEST_F(TrackPropsAudioTest, TheOutputListRoutesTheTrackAtOkAndStaysWhileRecording) {
    // The bus picture's blue feed lines, as the list rows draw them.
    const COLORREF feedBlue = RGB(0, 64, 160);
    struct Seen {
        std::vector<std::u16string> entries;
        std::int32_t selected = -1;
        // Both start as the opposite of what the first dialog must show, so neither check can pass
        // without having been read.
        bool outputEnabled = false, browserEnabled = true;
        int facePicture = 0;
        std::int32_t duringDialog = -1;
    } seen;
    vexil_test::whenModal({[&] {
        HWND d = OpenPropsDialog();
        if (!d)
            return false;
        HWND list = ::GetDlgItem(d, CTrackPropsDlg::kOutput);
        const int n = static_cast<int>(::SendMessageW(list, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            WCHAR text[64] = {};
            ::SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            seen.entries.emplace_back(text);
        }
        seen.selected = static_cast<std::int32_t>(::SendMessageW(list, CB_GETCURSEL, 0, 0));
        seen.outputEnabled = ::IsWindowEnabled(list) != FALSE;
        seen.browserEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTrackPropsDlg::kBrowser)) != FALSE;
        QWidget* face = platform::ui::qt::widgetOf(list);
        // The handle's widget may be the combo box itself or a wrapper around it, so both are
        // tried. With neither, the pixel count stays 0 and the check on the picture fails.
        auto* box = face ? (qobject_cast<QComboBox*>(face) ? qobject_cast<QComboBox*>(face) : face->findChild<QComboBox*>())
                         : nullptr;
        if (box)
            seen.facePicture = CountColour(box->grab().toImage(), feedBlue);
        // Selects the last row, "Drums" with id 101. Unlike a typed patch, this choice is held
        // back: the destination read right after it must still be 100.
        KeyIntoItem(d, CTrackPropsDlg::kOutput, Qt::Key_End);
        seen.duringDialog = Destination();
        ::SetFocus(::GetDlgItem(d, CTrackPropsDlg::kName));
        vexil_test::typeKey(d, Qt::Key_Return);
        return true;
    }});
    doc->SetModifiedFlag(FALSE);
    // Reset like the modified flag, so that the value checked after the call comes from the
    // routing change alone.
    doc->GetSeq()->SetPendingRefresh(0);
    EXPECT_EQ(ApplyTrackSettingsDialog(doc.get(), track, &top), 0);
    // The output buses come before the aux buses in this list, the reverse of the port dialog's
    // order. Reverb, the current destination, is therefore row 1.
    EXPECT_EQ(seen.entries, (std::vector<std::u16string>{u"Main Out", u"Reverb", u"Drums"}));
    EXPECT_EQ(seen.selected, 1) << "the current destination";
    EXPECT_TRUE(seen.outputEnabled);
    EXPECT_FALSE(seen.browserEnabled);
    EXPECT_GT(seen.facePicture, 0) << "the chosen entry shows the bus picture";
    EXPECT_EQ(seen.duringDialog, 100) << "the routing changes at OK";
    EXPECT_EQ(Destination(), 101);
    EXPECT_EQ(doc->GetSeq()->GetPendingRefresh(), 3u);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(track->GetStrip().instrument, 0);

    // While recording the list is greyed and OK keeps the routing.
    engine.recording = TRUE;
    vexil_test::whenModal({[&] {
        HWND d = OpenPropsDialog();
        if (!d)
            return false;
        // The first run left this at true, so a false afterwards can only come from this second
        // dialog.
        seen.outputEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTrackPropsDlg::kOutput)) != FALSE;
        ::SetFocus(::GetDlgItem(d, CTrackPropsDlg::kName));
        vexil_test::typeKey(d, Qt::Key_Return);
        return true;
    }});
    EXPECT_EQ(ApplyTrackSettingsDialog(doc.get(), track, &top), 0);
    engine.recording = FALSE;
    EXPECT_FALSE(seen.outputEnabled);
    // Still the bus chosen in the first half: OK was pressed, but a disabled list must not route
    // the track anew.
    EXPECT_EQ(Destination(), 101);
}

TEST_F(TrackPropsAudioTest, AnOutputTheGraphCannotReadEndsTheOpening) {
    // A node the graph does not know: the dialog opens without its remaining set-up.
    ASSERT_EQ(graph.DeleteBus(1), S_OK);
    CTrackPropsDlg dlg(doc.get(), track, &top);
    dialog = &dlg;
    // Starts at -1 so that the 0 expected below is a count that was really read. An empty preset
    // list shows that the set-up stopped before it reached the colours, while the dialog still
    // opened and could be closed with Escape.
    int presets = -1;
    vexil_test::whenModal({[&] {
        if (!dlg.GetSafeHwnd() || !::IsWindowVisible(dlg.GetSafeHwnd()))
            return false;
        presets = static_cast<int>(::SendMessageW(Item(CTrackPropsDlg::kColorPreset), CB_GETCOUNT, 0, 0));
        vexil_test::typeKey(dlg.GetSafeHwnd(), Qt::Key_Escape);
        return true;
    }});
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(presets, 0);
}


// ---------------------------------------------------------------- heard on a device

class TrackPropsDeviceTest : public TrackPropsTest {
protected:
    // Members are built in the order written and destroyed in reverse, so the registry folder
    // exists before the loopback device and is removed after it.
    vexil_test::ScopedRegistryFolder registry;
    LoopbackMidiOutput output{u"Props Out"};
};

// Track 2 plays on the device (port 0, channel 4, bank 2 patch 10, normal bank select): a bank
// typed and a patch picked while the dialog is open are heard at once, and Cancel sends the
// opening bank and patch again.
TEST_F(TrackPropsDeviceTest, BankAndPatchAreHeardWhileOpenAndCancelSendsTheOpeningOnes) {
    ASSERT_TRUE(output.Open());
    // Makes the project the engine's current sequence for the time the dialog is open; it is set
    // back to null once the last messages have been collected.
    engine.current = doc->GetSeq();
    CTrack* track = doc->GetTrackById(2);
    ASSERT_NE(track, nullptr);
    CStrip& strip = track->GetStrip();
    strip.port = 0;
    strip.channel = 3;
    strip.bank = 2;
    strip.patch = 10;
    strip.instrument = 0;
    CTrackPropsDlg dlg(doc.get(), track, &top);
    dialog = &dlg;
    dlg.m_output = 0;
    dlg.m_channel = 3;
    dlg.m_bank = 2;
    dlg.m_patch = 10;
    std::vector<LoopbackMidiOutput::Bytes> typed, picked;
    vexil_test::whenModal({[&] {
        if (!dlg.GetSafeHwnd() || !::IsWindowVisible(dlg.GetSafeHwnd()))
            return false;
        // The result is dropped on purpose. Heard hands out what has arrived since the last call,
        // so this empties the list and keeps messages from the opening out of the first
        // comparison.
        output.Heard();
        // A single digit means a single new bank and so a single group of three messages. A longer
        // number would also be heard at its intermediate values.
        TypeIntoCombo(CTrackPropsDlg::kBank, QStringLiteral("5"));
        typed = output.Heard();
        KeyInto(CTrackPropsDlg::kPatch, Qt::Key_Down);
        picked = output.Heard();
        ::SetFocus(Item(CTrackPropsDlg::kName));
        vexil_test::typeKey(dlg.GetSafeHwnd(), Qt::Key_Escape);
        return true;
    }});
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    const std::vector<LoopbackMidiOutput::Bytes> cancelled = output.Heard();
    engine.current = nullptr;
    using Messages = std::vector<LoopbackMidiOutput::Bytes>;
    // Bank select by controllers 0 and 32 on channel 4, then the program change.
    EXPECT_EQ(typed, (Messages{{0xB3, 0, 0}, {0xB3, 32, 5}, {0xC3, 10}}));
    // Down moved the patch from 10 to 11, and the typed bank is sent again with it. The status
    // bytes are 0xB0 and 0xC0 plus the zero-based channel 3; bank 5 splits into 5 / 128 = 0 and 5
    // % 128 = 5.
    EXPECT_EQ(picked, (Messages{{0xB3, 0, 0}, {0xB3, 32, 5}, {0xC3, 11}}));
    // Guards the iterator arithmetic below. Only the last three messages are compared, because the
    // closing may send others before them; what counts is the state the device ends up in.
    ASSERT_GE(cancelled.size(), 3u);
    EXPECT_EQ(Messages(cancelled.end() - 3, cancelled.end()), (Messages{{0xB3, 0, 0}, {0xB3, 32, 2}, {0xC3, 10}}));
    EXPECT_EQ(strip.bank, 2);
    EXPECT_EQ(strip.patch, 10);
}


// ---------------------------------------------------------------- the drawn method list

// Every port and channel plays the last instrument of the list.
class PropsAssignments final : public IInstrumentAssignments {
public:
    PropsAssignments() { SetInstrumentAssignments(this); }
    ~PropsAssignments() { SetInstrumentAssignments(nullptr); }
    std::int32_t GetPortInstrumentIndex(std::int32_t, std::int32_t) override {
        // The index is worked out at each call from the current list. An empty list gives 0 - 1 =
        // -1, the same answer as a missing one.
        return GetInstruments() ? GetInstruments()->GetCount() - 1 : -1;
    }
};

// The rows of the opened method list end their ink where their text ends, except the row of the
// output device's own method, which carries a mark after its text.
TEST_F(TrackPropsTest, TheMethodListMarksTheDevicesOwnMethod) {
    InitNameLists();
    // Shuts the name lists down when the test ends, also when an assertion returns early. As it is
    // declared before the assignments and the dialog, it is destroyed after both.
    struct Names {
        ~Names() { ShutdownNameLists(); }
    } names;
    PropsAssignments assignments;
    CTrack* track = doc->GetTrackById(2);
    ASSERT_NE(track, nullptr);
    track->GetStrip().channel = 0;
    // The same index that PropsAssignments answers, so this is the instrument the dialog will find
    // for the track. Its method number doubles as the row that must carry the mark.
    IInstrument* instrument = GetInstruments()->GetAt(GetInstruments()->GetCount() - 1);
    ASSERT_NE(instrument, nullptr);
    const int own = instrument->GetBankSelMethod();
    CTrackPropsDlg dlg(doc.get(), track, &top);
    dialog = &dlg;
    dlg.m_channel = 0;
    std::vector<int> beyondText;  // ink columns right of each row's text
    vexil_test::whenModal({[&] {
        if (!dlg.GetSafeHwnd() || !::IsWindowVisible(dlg.GetSafeHwnd()))
            return false;
        HWND method = Item(CTrackPropsDlg::kMethod);
        QWidget* face = platform::ui::qt::widgetOf(method);
        auto* box = qobject_cast<QComboBox*>(face) ? qobject_cast<QComboBox*>(face) : face->findChild<QComboBox*>();
        if (!box)
            return true;
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        stripPump();
        const QImage rows = box->view()->viewport()->grab().toImage();
        HDC dc = ::GetDC(dlg.GetSafeHwnd());
        // The text is measured with the dialog's own font; with the default font of the device
        // context the computed end of the text would not match the drawn rows.
        HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(dlg.GetSafeHwnd(), WM_GETFONT, 0, 0)));
        for (int i = 0; i < 4; ++i) {
            WCHAR text[64] = {};
            ::SendMessageW(method, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            SIZE extent{};
            ::GetTextExtentPoint32W(dc, text, static_cast<int>(std::u16string(text).size()), &extent);
            const QRect row = box->view()->visualRect(box->model()->index(i, 0));
            // A pixel at the left edge, before the text, serves as the row's background colour.
            // Taking it per row matters because the selected row has a highlight of its own, which
            // would otherwise count as ink.
            const QRgb first = rows.pixel(row.left() + 1, row.center().y());
            int ink = 0;
            // Counts what differs from the background to the right of the text. With a row
            // starting at 0 and a text 40 pixels wide, the scan begins at x = 2 + 40 + 1 = 43; it
            // stops two pixels short of the right edge.
            for (int y = row.top(); y <= row.bottom(); ++y)
                for (int x = row.left() + 2 + extent.cx + 1; x < row.right() - 2; ++x)
                    ink += rows.pixel(x, y) != first;
            beyondText.push_back(ink);
        }
        ::SelectObject(dc, old);
        ::ReleaseDC(dlg.GetSafeHwnd(), dc);
        // The popup is closed first, so that the Escape below goes to the dialog and does not
        // merely close the list.
        box->hidePopup();
        stripPump();
        ::SetFocus(Item(CTrackPropsDlg::kName));
        vexil_test::typeKey(dlg.GetSafeHwnd(), Qt::Key_Escape);
        return true;
    }});
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(beyondText.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        if (i == own)
            EXPECT_GT(beyondText[static_cast<std::size_t>(i)], 0) << "the device's own method " << i;
        else
            EXPECT_EQ(beyondText[static_cast<std::size_t>(i)], 0) << "method " << i;
    }
}


// The first port plays an instrument whose own method is "Normal", every other port one whose
// own method is "Controller 32".
class TwoMethodAssignments final : public IInstrumentAssignments {
public:
    // Adds its two instruments to the shared list and then installs itself, so the name lists have
    // to be initialised before it is built. The port passed in is the one that gets the "Normal"
    // instrument.
    explicit TwoMethodAssignments(std::int32_t firstPort) : firstPort_(firstPort) {
        normal.m_bankSelMethod = IInstrument::kBankSelMethod0;
        controller32.m_bankSelMethod = IInstrument::kBankSelMethod1;
        AddInstrument(&normal);
        AddInstrument(&controller32);
        SetInstrumentAssignments(this);
    }
    ~TwoMethodAssignments() { SetInstrumentAssignments(nullptr); }
    std::int32_t GetPortInstrumentIndex(std::int32_t port, std::int32_t) override {
        CInstrument* wanted = port == firstPort_ ? &normal : &controller32;
        // The instruments are found by address because the list may already hold others, so their
        // positions are not known in advance. A missing list or an instrument that is not in it
        // gives -1.
        CInstrumentArray* all = GetInstruments();
        for (int i = 0; all && i < all->GetCount(); ++i)
            if (all->GetAt(i) == wanted)
                return i;
        return -1;
    }
    CInstrument normal{u"Normal Synth"};
    CInstrument controller32{u"Controller 32 Synth"};

private:
    std::int32_t firstPort_;
};

// The pixels a widget shows in its window's back buffer, as last painted (no fresh repaint).
QImage ShownPixels(QWidget* widget) {
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    // QWidget::grab would paint the widget anew and so hide a missed update. QScreen::grabWindow
    // copies what the window already shows; its coordinates are relative to the window, hence the
    // mapping above.
    return window->screen()->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height()).toImage();
}

// A new output picked while the method list is closed shows in the closed method box, which the
// output box above it no longer covers: the mark after the shown method follows the new output
// device's own method, in the pixels the dialog shows without a fresh repaint.
TEST_F(TrackPropsTest, PickingAnOutputShowsTheNewDevicesMarkInTheClosedMethodBox) {
    InitNameLists();
    struct Names {
        ~Names() { ShutdownNameLists(); }
    } names;
    vexil_test::FakeProjectMidiPorts synths;
    synths.synthNames = {u"Synth A", u"Synth B"};
    synths.Install();
    // The synths follow the hardware ports, so the number of hardware ports is also the index of
    // Synth A, and Synth B is one higher.
    const std::int32_t first = COutPortEnum(doc->GetSeq()).GetHardwareAndSynthCount() - 2;
    TwoMethodAssignments assignments(first);
    CTrack* track = doc->GetTrackById(2);
    ASSERT_NE(track, nullptr);
    CStrip& strip = track->GetStrip();
    strip.port = first;
    strip.channel = 0;
    strip.instrument = 0;  // "Normal" shown in the closed box
    CTrackPropsDlg dlg(doc.get(), track, &top);
    dialog = &dlg;
    dlg.m_output = first;
    dlg.m_channel = 0;
    QImage before, after, fresh;
    std::int32_t portAfter = -1;
    vexil_test::whenModal({[&] {
        if (!dlg.GetSafeHwnd() || !::IsWindowVisible(dlg.GetSafeHwnd()))
            return false;
        QWidget* face = platform::ui::qt::widgetOf(Item(CTrackPropsDlg::kMethod));
        auto* box = qobject_cast<QComboBox*>(face) ? qobject_cast<QComboBox*>(face) : face->findChild<QComboBox*>();
        if (!box)
            return true;
        // The field where the owner draws the shown method.
        QStyleOptionComboBox option;
        option.initFrom(box);
        // Only the edit field is compared. The frame and the arrow are left out, so a change there
        // cannot pass for a change of the mark.
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        stripPump();
        before = ShownPixels(box).copy(field);
        KeyInto(CTrackPropsDlg::kOutput, Qt::Key_Down);  // Synth B
        portAfter = strip.GetOutputPort();
        stripPump();
        after = ShownPixels(box).copy(field);
        // Taken after the shown pixels, as the reference for what the box would paint now. The
        // formats are matched first because QImage treats images of different formats as unequal
        // even when their pixels agree.
        fresh = box->grab().toImage().convertToFormat(after.format()).copy(field);
        ::SetFocus(Item(CTrackPropsDlg::kName));
        vexil_test::typeKey(dlg.GetSafeHwnd(), Qt::Key_Escape);
        return true;
    }});
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    SetProjectMidiPortsLookup(nullptr);
    ASSERT_EQ(portAfter, first + 1);
    // If the step had found no combo box the images would still be null, and two null images
    // compare equal. These checks stop the test before such a comparison could mean anything.
    ASSERT_FALSE(before.isNull());
    ASSERT_FALSE(after.isNull());
    // The mark after "Normal" went: the box shows new pixels, and they are what it paints now.
    EXPECT_NE(after, before);
    EXPECT_EQ(after, fresh);
    EXPECT_EQ(strip.GetOutputPort(), first);  // Cancel put the port back
}

}  // namespace
}  // namespace strip_test
