// The bank and patch picker by real input over a hand-written instrument definition file: the
// bank list of an instrument without banks, a stored bank the instrument does not list, the
// numbers the bank list reads, the focus of each mode, the asterisk of the instrument's own
// method, the browse button and the event list's picker writing the choice into the event.
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/instrument_files.h"
#include "model/events/event.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/dialogs/patches/bank_patch_dlg.h"

namespace {

using dialog_input::FindEditDialog;
using vexil_test::ModalStep;

// Synth lists two banks, the lowest number and 16383, the largest that fits 14 bits (127 * 128 +
// 127). Both patch lists use numbers 0 and 1, so a wrong bank shows up as a wrong name rather than
// an empty one. Bare defines no bank, for the list that offers nothing but "---".
const char kPickerIns[] =
    ".Patch Names\n"
    "[Keys]\n"
    "0=Acoustic Piano\n"
    "1=Bright Piano\n"
    "[Pads]\n"
    "0=Warm Pad\n"
    "1=Glass Pad\n"
    ".Instrument Definitions\n"
    "[Synth]\n"
    "Patch[0]=Keys\n"
    "Patch[16383]=Pads\n"
    "BankSelMethod=1\n"
    "[Bare]\n";

// Wraps an action as a step for whenModal. The picker is recognised by its bank combo; while no
// such dialog is found the step returns false and act does not run. The actions capture the test's
// locals by reference, so those must live until DoModal returns.
ModalStep InPicker(std::function<void(HWND)> act) {
    return [act] {
        const HWND dialog = FindEditDialog(CBankPatchDlg::kBank);
        if (!dialog) return false;
        act(dialog);
        return true;
    };
}

// Reads the combo's list texts in list order, giving an empty vector for an empty list.
// CB_GETLBTEXT is told no buffer size, so a text here must stay below 80 characters including its
// terminator.
std::vector<std::u16string> BpItems(HWND combo) {
    std::vector<std::u16string> out;
    for (int i = 0, n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0)); i < n; ++i) {
        WCHAR text[80] = {};
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.emplace_back(text);
    }
    return out;
}

// Whether the control, as painted, shows the bitmap pixel for pixel somewhere on its face.
bool ShowsBitmap(HWND control, HBITMAP bitmap) {
    BITMAP size{};
    // An empty bitmap has to fail here: with no pixels to compare, the search below would keep
    // same true and report a match at the first position.
    if (!GetObjectW(bitmap, sizeof size, &size) || size.bmWidth <= 0 || size.bmHeight <= 0) return false;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    std::vector<QRgb> want;
    for (int y = 0; y < size.bmHeight; ++y)
        for (int x = 0; x < size.bmWidth; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            // A COLORREF holds red in its lowest byte and a QRgb holds blue there, so the channels
            // are taken apart and reassembled: 0x00C08040 becomes red 0x40, green 0x80, blue 0xC0.
            want.push_back(qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)));
        }
    // The bitmap belongs to the caller, who deletes it afterwards, so it must not stay selected in
    // this DC.
    SelectObject(dc, old);
    DeleteDC(dc);
    const QImage shown = platform::ui::qt::widgetOf(control)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Tries each position where the bitmap fits completely: a 16 pixel wide bitmap on a 20 pixel
    // wide face is tried at left 0 to 4. A bitmap larger than the face gets no position at all and
    // yields false.
    for (int top = 0; top + size.bmHeight <= shown.height(); ++top)
        for (int left = 0; left + size.bmWidth <= shown.width(); ++left) {
            // The first differing pixel ends both inner loops through same. The mask drops the
            // alpha byte, so the comparison rests on red, green and blue alone.
            bool same = true;
            for (int y = 0; y < size.bmHeight && same; ++y)
                for (int x = 0; x < size.bmWidth && same; ++x)
                    same = (shown.pixel(left + x, top + y) & 0xFFFFFFu) ==
                           (want[static_cast<std::size_t>(y * size.bmWidth + x)] & 0xFFFFFFu);
            if (same) return true;
        }
    return false;
}

// Gives the picker two instruments loaded from the definitions above: port 0 has Synth and port 1
// has Bare. The tests choose between them through the dialog's m_port or the track they edit.
class BankPatchDlgTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        InitNameLists();
        const std::filesystem::path ins = registry_.path() / "picker.ins";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is loaded on the next line.
        std::ofstream(ins, std::ios::binary) << kPickerIns;
        ASSERT_TRUE(LoadInstrumentDefinitions(ins));
        ASSERT_TRUE(FindInstrument(u"Synth", &synth_));
        ASSERT_TRUE(FindInstrument(u"Bare", &bare_));
        // Kept before the replacement below, so that TearDown can put the earlier assignments back
        // for whatever runs next.
        previousAssignments_ = GetInstrumentAssignments();
        SetInstrumentAssignments(&InstrumentAssignmentService());
        AssignInstrument(0, 0, synth_);
        AssignInstrument(1, 0, bare_);
    }
    void TearDown() override {
        vexil_test::UiAppTest::TearDown();
        SetInstrumentAssignments(previousAssignments_);
        ShutdownNameLists();
    }
    vexil_test::ScopedRegistryFolder registry_;
    IInstrumentAssignments* previousAssignments_ = nullptr;
    // Both pointers are filled by FindInstrument in SetUp and are not deleted by this fixture.
    CInstrument* synth_ = nullptr;
    CInstrument* bare_ = nullptr;
};

// Each case opens a fresh dialog, reads the combo while it is up, and reads the bank again after
// OK has closed it. A stored 200 therefore shows as "200" but comes back as -1, since no list item
// stands behind it.
TEST_F(BankPatchDlgTest, BankListsReadOnlyListedBanksAndAnUnlistedBankShowsAsText) {
    struct Case {
        std::int32_t port;
        std::int32_t stored;
        std::vector<std::u16string> items;
        int selected;
        std::u16string edit;
        std::int32_t read;
    };
    const Case cases[] = {
        // Without banks only "no bank" is offered.
        {1, -1, {u"---"}, 0, u"---", -1},
        // A bank the instrument does not list: nothing selected, the number shown, -1 read.
        {0, 200, {u"---", u"0-Keys", u"16383-Pads"}, -1, u"200", -1},
        {0, 16383, {u"---", u"0-Keys", u"16383-Pads"}, 2, u"16383-Pads", 16383},
    };
    for (const Case& c : cases) {
        CBankPatchDlg dialog(nullptr, nullptr, 2);
        dialog.m_port = c.port;
        dialog.m_bank.SetBank(c.stored);
        std::vector<std::u16string> items;
        // CB_GETCURSEL answers -1 for no selection, which one case expects. Starting from -2 keeps
        // a step that never ran from passing as that answer.
        int selected = -2;
        std::u16string edit;
        // The step has to be queued before DoModal, which does not return until the dialog is
        // closed; the click on OK at the end of the step is what closes it.
        vexil_test::whenModal({InPicker([&](HWND d) {
            const HWND bank = GetDlgItem(d, CBankPatchDlg::kBank);
            items = BpItems(bank);
            selected = static_cast<int>(SendMessageW(bank, CB_GETCURSEL, 0, 0));
            edit = platform::ui::windowText(bank);
            dialog_input::ClickEditDialogButton(d, IDOK);
        })});
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(items, c.items) << c.stored;
        EXPECT_EQ(selected, c.selected) << c.stored;
        EXPECT_EQ(edit, c.edit) << c.stored;
        EXPECT_EQ(dialog.m_bank.GetBank(), c.read) << "read after the window is gone, " << c.stored;
    }
}

// Adds an item whose leading number is out of range and reads it through the combo: "99999-Huge"
// must give 16383, not 99999.
TEST_F(BankPatchDlgTest, AnItemNumberAboveTheLargestBankReadsAsTheLargest) {
    CBankPatchDlg dialog(nullptr, nullptr, 2);
    std::int32_t read = 0;
    vexil_test::whenModal({InPicker([&](HWND d) {
        const HWND bank = GetDlgItem(d, CBankPatchDlg::kBank);
        // The returned index is used for the selection, so the test does not depend on where in
        // the list the new item lands.
        const LRESULT at = SendMessageW(bank, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"99999-Huge"));
        SendMessageW(bank, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        read = dialog.m_bank.GetBank();
        dialog_input::ClickEditDialogButton(d, IDCANCEL);
    })});
    dialog.DoModal();
    EXPECT_EQ(read, 16383);
}

TEST_F(BankPatchDlgTest, EachFocusModeFocusesItsComboWhenTheDialogShows) {
    // Mode 7 has no combo of its own and must end up on the patch combo, as mode 2 does.
    const std::pair<int, int> modes[] = {{0, CBankPatchDlg::kMethod}, {1, CBankPatchDlg::kBank}, {2, CBankPatchDlg::kPatch},
                                         {7, CBankPatchDlg::kPatch}};
    for (const auto& [mode, control] : modes) {
        CBankPatchDlg dialog(nullptr, nullptr, mode);
        int focused = -1;
        vexil_test::whenModal({InPicker([&](HWND d) {
            // The focus is read before the Cancel click, while the dialog is still open; -1 would
            // mean the step did not run.
            focused = GetDlgCtrlID(GetFocus());
            dialog_input::ClickEditDialogButton(d, IDCANCEL);
        })});
        dialog.DoModal();
        EXPECT_EQ(focused, control) << "mode " << mode;
    }
}

// Draws each method twice into a bitmap of its own, once through the combo's DrawItem and once as
// bare text, and compares how far right the ink reaches. A trailing asterisk pushes the last inked
// column further out; the other methods must end at the same column.
TEST_F(BankPatchDlgTest, ExactlyTheInstrumentsOwnMethodIsDrawnWithAnAsterisk) {
    CBankPatchDlg dialog(nullptr, nullptr, 0);
    // The width each method's drawn text covers, and the same without a mark.
    std::vector<int> inked, plain;
    vexil_test::whenModal({InPicker([&](HWND d) {
        HDC screen = GetDC(d);
        for (int method = 0; method < 4; ++method) {
            for (bool mark : {true, false}) {
                HDC dc = CreateCompatibleDC(screen);
                // Made compatible with the screen DC, because a fresh memory DC holds a monochrome
                // bitmap and would pass that format on.
                HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 20);
                HGDIOBJ old = SelectObject(dc, bitmap);
                // Zero initialisation leaves itemState empty, so the item is drawn as unselected,
                // in the window colours that the bare text below uses too.
                DRAWITEMSTRUCT item{};
                item.CtlType = ODT_COMBOBOX;
                item.itemID = static_cast<UINT>(method);
                item.hDC = dc;
                item.rcItem = RECT{0, 0, 200, 20};
                if (mark) {
                    dialog.m_method.DrawItem(&item);
                } else {
                    // A system colour index plus one stands in for a brush handle in FillRect; the
                    // offset keeps colour index 0 from looking like a null handle.
                    FillRect(dc, &item.rcItem, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
                    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
                    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
                    const std::u16string text = LoadResString(CBankSelMethodCombo::kMethodTexts[method]);
                    RECT r = item.rcItem;
                    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
                }
                // Columns are visited from left to right, so the last assignment is the rightmost
                // column with a pixel that is not background. It stays -1 for a blank drawing.
                int right = -1;
                for (int x = 0; x < 200; ++x)
                    for (int y = 0; y < 20; ++y)
                        if (GetPixel(dc, x, y) != GetSysColor(COLOR_WINDOW)) right = x;
                (mark ? inked : plain).push_back(right);
                // The bitmap must be out of the DC before it is deleted, and the DC goes last.
                SelectObject(dc, old);
                DeleteObject(bitmap);
                DeleteDC(dc);
            }
        }
        ReleaseDC(d, screen);
        dialog_input::ClickEditDialogButton(d, IDCANCEL);
    })});
    dialog.DoModal();
    // Stops here if the step did not run, since the loop below indexes four entries in each
    // vector.
    ASSERT_EQ(inked.size(), 4u);
    int marked = 0;
    for (int m = 0; m < 4; ++m) {
        if (inked[static_cast<std::size_t>(m)] > plain[static_cast<std::size_t>(m)]) {
            ++marked;
            EXPECT_EQ(m, 1) << "the instrument's method is 1";
        } else {
            EXPECT_EQ(inked[static_cast<std::size_t>(m)], plain[static_cast<std::size_t>(m)]) << m;
        }
    }
    // Without this count a combo that marks no method would pass, because the loop accepts equal
    // widths for method 1 as well.
    EXPECT_EQ(marked, 1);
}

// The same on the screen: the method combo's face, painted as the dialog shows it, holds the
// ink of its method's text, and the instrument's own method (1) the ink of an asterisk more.
TEST_F(BankPatchDlgTest, TheMethodCombosPaintedFaceShowsTheAsteriskOnlyForTheInstrumentsMethod) {
    // Unlike the test before, this one measures the real control: the dark pixels of its face,
    // less those of the empty face, against the dark pixels of the same text drawn alone.
    CBankPatchDlg dialog(nullptr, nullptr, 0);
    // Dark pixels of a text drawn as the combo's owner draws an unselected item.
    auto plainInk = [](HWND d, const std::u16string& text) {
        // With a null window this is the DC of the whole screen, which lets the helper be used
        // again after the dialog has closed.
        HDC screen = GetDC(d);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateBitmap(300, 24, 1, 32, nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT r{0, 0, 300, 24};
        FillRect(dc, &r, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        int dark = 0;
        for (int x = 0; x < 300; ++x)
            for (int y = 0; y < 24; ++y) {
                const COLORREF c = GetPixel(dc, x, y);
                // Grey below 110 counts as ink: black text (0) does, a white background (255) does
                // not, and neither do the lighter pixels of smoothed edges.
                if (qGray(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)) < 110)
                    ++dark;
            }
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(d, screen);
        return dark;
    };
    std::vector<int> shown, plain;
    int empty = -1;
    vexil_test::whenModal({InPicker([&](HWND d) {
        // The focus elsewhere: the face shows its item unselected.
        SetFocus(GetDlgItem(d, IDOK));
        const HWND method = GetDlgItem(d, CBankPatchDlg::kMethod);
        ASSERT_EQ(SendMessageW(method, CB_GETCOUNT, 0, 0), 4);
        // Index -1 clears the selection, so the face shows no text. What is still dark, such as
        // the frame or arrow, is the baseline: with 40 dark pixels empty and 100 with a text, 60
        // belong to the text.
        SendMessageW(method, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        empty = dialog_input::DarkPixelsOf(method, 0.8);
        for (int m = 0; m < 4; ++m) {
            SendMessageW(method, CB_SETCURSEL, static_cast<WPARAM>(m), 0);
            shown.push_back(dialog_input::DarkPixelsOf(method, 0.8) - empty);
            plain.push_back(plainInk(d, std::u16string(LoadResString(CBankSelMethodCombo::kMethodTexts[m]))));
        }
        dialog_input::ClickEditDialogButton(d, IDCANCEL);
    })});
    dialog.DoModal();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_GE(empty, 0);
    // The asterisk must leave dark pixels of its own, or the greater count demanded of method 1
    // below could not come from it.
    EXPECT_GT(plainInk(nullptr, u"*"), 0);
    for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE(m);
        EXPECT_GT(plain[static_cast<std::size_t>(m)], 0);
        if (m == 1)
            EXPECT_GT(shown[1], plain[1]) << "the instrument's method carries the asterisk";
        else
            EXPECT_EQ(shown[static_cast<std::size_t>(m)], plain[static_cast<std::size_t>(m)]);
    }
}

// Goes through three steps: the picker opens the browser, a row is double-clicked there, and the
// picker is closed with OK once the browser has gone.
TEST_F(BankPatchDlgTest, BrowseSetsTheBankAndPatchFromTheBrowser) {
    CBankPatchDlg dialog(nullptr, nullptr, 2);
    // Starting at bank 0 means that the 16383 expected at the end has to come from the browser.
    dialog.m_bank.SetBank(0);
    std::u16string patchShown;
    bool pictured = false;
    vexil_test::whenModal(
        {InPicker([&](HWND d) {
             // The button shows its picture (bitmap 548 in the button colours), not its text.
             HBITMAP picture = static_cast<HBITMAP>(
                 LoadImageW(nullptr, MAKEINTRESOURCEW(CBankPatchDlg::kBrowseBitmap), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
             pictured = picture && ShowsBitmap(GetDlgItem(d, CBankPatchDlg::kBrowse), picture);
             if (picture) DeleteObject(picture);
             dialog_input::ClickEditDialogButton(d, CBankPatchDlg::kBrowse);
         }),
         [&] {
             const HWND browser = FindEditDialog(CPatchBrowserDlg::kList);
             if (!browser) return false;
             // Rows by name: Acoustic Piano, Bright Piano, Glass Pad, Warm Pad.
             const HWND list = GetDlgItem(browser, CPatchBrowserDlg::kList);
             // LVM_GETITEMRECT reads the left member as the part of the row that is wanted; zero
             // asks for the bounds of the whole row. Index 2 is Glass Pad in the order given
             // above.
             RECT r{};
             SendMessageW(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
             const QPoint at(r.left + 10, (r.top + r.bottom) / 2);
             QTest::mouseClick(platform::ui::qt::widgetOf(list), Qt::LeftButton, {}, at);
             QTest::mouseDClick(platform::ui::qt::widgetOf(list), Qt::LeftButton, {}, at);
             return true;
         },
         [&] {
             // While the browser is still up its choice may not have reached the picker, so the
             // step reports false and reads nothing.
             if (FindEditDialog(CPatchBrowserDlg::kList)) return false;
             const HWND d = FindEditDialog(CBankPatchDlg::kBank);
             if (!d) return false;
             patchShown = platform::ui::windowText(GetDlgItem(d, CBankPatchDlg::kPatch));
             dialog_input::ClickEditDialogButton(d, IDOK);
             return true;
         }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Glass Pad is entry 1 of Pads, and Pads belongs to bank 16383, so the one row decides both
    // numbers.
    EXPECT_EQ(dialog.m_bank.GetBank(), 16383);
    EXPECT_EQ(dialog.m_patch.GetPatch(), 1);
    EXPECT_EQ(patchShown, u"Glass Pad");
    EXPECT_TRUE(pictured);
}

TEST_F(BankPatchDlgTest, TheEventListsPickerWritesTheChoiceIntoTheEventAndCancelLeavesIt) {
    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    factory.defaultAutomationDoc = &automationDoc;
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    CTrack* track = CTrack::CreateTrack(seq, 4, 0, 1);
    ASSERT_NE(track, nullptr);
    track->GetStrip().channel = -1;  // any: the event's own channel serves
    // The low bits of the status byte carry the channel: 0 here, which the dialog shows as "1".
    CEvent event(static_cast<std::uint8_t>(CEvent::PATCH | 0));
    event.SetPatch(0, 0, 0);
    CProgramEventPropsDialogs dialogs;
    std::u16string portShown, channelShown;
    int focused = -1;
    vexil_test::whenModal({InPicker([&](HWND d) {
        portShown = dialog_input::ShownText(d, CBankPatchDlg::kPortText);
        channelShown = dialog_input::ShownText(d, CBankPatchDlg::kChannelText);
        focused = GetDlgCtrlID(GetFocus());
        // The bank combo: Down picks 16383-Pads, whose names the patch list then shows.
        const HWND bank = GetDlgItem(d, CBankPatchDlg::kBank);
        SetFocus(bank);
        // The event starts in bank 0, so the list stands on 0-Keys, and one Down moves to the next
        // entry, 16383-Pads.
        QTest::keyClick(platform::ui::qt::widgetOf(bank), Qt::Key_Down);
    }),
                           InPicker([&](HWND d) {
                               const HWND patch = GetDlgItem(d, CBankPatchDlg::kPatch);
                               SetFocus(patch);
                               // From patch 0 one Down leads to patch 1, the number expected in
                               // the event after OK.
                               QTest::keyClick(platform::ui::qt::widgetOf(patch), Qt::Key_Down);
                           }),
                           InPicker([&](HWND d) { dialog_input::ClickEditDialogButton(d, IDOK); })});
    // The 4 is the id the track was created with, and the last argument selects the field that
    // gets the focus. True reports that the event was changed.
    EXPECT_TRUE(dialogs.EditEventBankPatch(seq, 4, &event, 1));
    EXPECT_EQ(portShown, u"1");
    EXPECT_EQ(channelShown, u"1");
    EXPECT_EQ(focused, CBankPatchDlg::kBank) << "field 1 is the bank";
    EXPECT_EQ(event.GetBank(), 16383);
    EXPECT_EQ(event.GetPatchNumber(), 1);
    EXPECT_EQ(event.GetBankMethod(), 0);

    vexil_test::whenModal({InPicker([&](HWND d) {
        const HWND bank = GetDlgItem(d, CBankPatchDlg::kBank);
        SetFocus(bank);
        // Up moves the open dialog from 16383-Pads back to 0-Keys, so there is a pending change
        // for Cancel to discard; the event must still hold 16383 afterwards.
        QTest::keyClick(platform::ui::qt::widgetOf(bank), Qt::Key_Up);
    }),
                           InPicker([&](HWND d) { dialog_input::ClickEditDialogButton(d, IDCANCEL); })});
    EXPECT_FALSE(dialogs.EditEventBankPatch(seq, 4, &event, 1));
    EXPECT_EQ(event.GetBank(), 16383);
    // No step is queued for this call, so it has to return false without opening a dialog, which
    // nothing here would close.
    EXPECT_FALSE(dialogs.EditEventBankPatch(seq, 99, &event, 1)) << "no such track";
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

}  // namespace
