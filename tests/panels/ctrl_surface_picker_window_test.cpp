// Options > Control Surfaces in the program's main window, by mouse: the picker lists the host's
// surfaces with their ports; its buttons (and a double click on a row) add a registered surface
// on the ports chosen in the surface dialog, change a surface's ports and remove it, and every
// change is in the host and in the saved state file at once.
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interfaces/ctrl_surface_host.h"
#include "panels/surfaces/ctrl_surface.h"
#include "panels/surfaces/ctrl_surface_picker_dlg.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "tests/panels/surface_test_kit.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/doc_catalogue_rows.h"

namespace {

using Picker = CControlSurfacePickerDlg;
using Props = CCtrlSurfaceProps;
using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using surface_test::Log;

// Options: Global, Audio, MIDI Devices, Instruments, Key Bindings, Colors, Meters, INI Files, a
// separator, Tempo, Metronome, Crop MIDI, MIDI Activity Icon, Cache Patches, Sync, Click,
// SoundFonts, Project and Control Surfaces.
constexpr int kOptionsMenu = 4, kOptionsItems = 19, kControlSurfacesItem = 18;

// Runs the picker in the real main window over a host whose ports are plain lists and whose state
// file lies below the test's registry folder. The helpers read dialogs through window messages and
// give input through the Qt widgets behind the handles. The picker is not installed in SetUp,
// because one test needs the menu without it and another uses just the host; a test that wants it
// calls SetCtrlSurfacePicker itself.
class ControlSurfacePickerWindowTest : public doc_window_test::DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        ports_.inputs = {u"In 1", u"In 2"};
        ports_.outputs = {u"Out 1", u"Out 2"};
        host_.SetStateFolders(registry_.path() / "user", registry_.path() / "program");
        surface_test::RegisterSurfaceEntry(surface_test::kSurfaceA, u"Fader Box");
    }
    // The program's global pointers are cleared first, since picker_ and host_ die with the
    // fixture. The surfaces are released while their classes are still there, and the base window
    // goes last. Releasing a host that is already empty also answers S_OK.
    void TearDown() override {
        SetCtrlSurfacePicker(nullptr);
        SetCtrlSurfaceHost(nullptr);
        EXPECT_EQ(host_.ReleaseAll(), S_OK);
        DocWindowTest::TearDown();
    }
    // Clicks the menu item and hands the steps on to be run while the dialogs it opens are modal.
    // A step returns false when its window is not there yet and true when it is done.
    void ByMenu(std::vector<vexil_test::ModalStep> steps) {
        ClickMenu(kOptionsMenu, kOptionsItems, kControlSurfacesItem, {}, std::move(steps));
    }
    // Reads the file as raw bytes. A missing file gives an empty vector, so callers check the size
    // before they index into it.
    std::vector<std::uint8_t> Saved() {
        std::ifstream in(host_.StateFilePath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static std::u16string Cell(HWND picker, int row, int column) {
        WCHAR text[64] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        // The limit counts the terminator, so a cell's text comes back with at most 63 characters.
        item.cchTextMax = 64;
        SendMessageW(GetDlgItem(picker, Picker::kList), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
        return text;
    }
    static QPoint RowPoint(HWND picker, int row) {
        RECT r{};
        // LVM_GETITEMRECT reads the wanted kind of rectangle from left before it overwrites the
        // structure, so left has to be set ahead of the call.
        r.left = LVIR_BOUNDS;
        SendMessageW(GetDlgItem(picker, Picker::kList), LVM_GETITEMRECT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&r));
        // Ten pixels in from the left edge and halfway down, so that the click falls inside the
        // row and not on its border.
        return QPoint(r.left + 10, (r.top + r.bottom) / 2);
    }
    static void ClickRow(HWND picker, int row) {
        QWidget* list = platform::ui::qt::widgetOf(GetDlgItem(picker, Picker::kList));
        QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, RowPoint(picker, row));
    }
    // Dark pixels (each colour channel under 100) of the button as it paints itself now.
    static int DarkPixelsOf(HWND button) {
        // Both calls are needed: the first marks the button as out of date, the second paints it
        // at once. Without them the pixels could still show the state before the last change.
        InvalidateRect(button, nullptr, FALSE);
        UpdateWindow(button);
        RECT r{};
        GetClientRect(button, &r);
        HDC dc = GetDC(button);
        int dark = 0;
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x) {
                const COLORREF c = GetPixel(dc, x, y);
                // A COLORREF holds one byte per channel. Grey 99 counts as dark and grey 100 does
                // not; a failed GetPixel gives CLR_INVALID, whose channels are all 255, and is not
                // counted.
                if ((c & 0xFF) < 100 && ((c >> 8) & 0xFF) < 100 && ((c >> 16) & 0xFF) < 100)
                    ++dark;
            }
        ReleaseDC(button, dc);
        return dark;
    }
    static bool Enabled(HWND picker, int id) { return IsWindowEnabled(GetDlgItem(picker, id)) != FALSE; }
    // Gives -1 when no entry is chosen, which is different from 0, the first entry.
    static int Selection(HWND dialog, int combo) {
        return static_cast<int>(SendMessageW(GetDlgItem(dialog, combo), CB_GETCURSEL, 0, 0));
    }
    static void Key(HWND dialog, int combo, Qt::Key key) {
        const HWND box = GetDlgItem(dialog, combo);
        // The combo box needs the focus before the key is sent, since Up and Down are meant for
        // this box and not for whatever had the focus before.
        SetFocus(box);
        QTest::keyClick(platform::ui::qt::widgetOf(box), key);
    }

    // The order matters: host_ refers to ports_ and picker_ to host_, and members are destroyed in
    // reverse, so the user goes before what it uses.
    surface_test::SurfaceClasses classes_;
    surface_test::ListPorts ports_;
    CCtrlSurface host_{ports_, &messages_};
    CCtrlSurfacePicker picker_{host_};
};

TEST_F(ControlSurfacePickerWindowTest, TheItemIsOffWithoutTheControlSurfacePart) {
    // With item -1 no entry is clicked; the call gives back the state of the listed commands. The
    // menu is looked at anew after the picker is set, which is how the change becomes visible.
    const auto off = ClickMenu(kOptionsMenu, kOptionsItems, -1, {commands::kCmdControlSurfaces});
    ASSERT_EQ(off.size(), 1u);
    EXPECT_FALSE(off[0].enabled);
    SetCtrlSurfacePicker(&picker_);
    const auto on = ClickMenu(kOptionsMenu, kOptionsItems, -1, {commands::kCmdControlSurfaces});
    ASSERT_EQ(on.size(), 1u);
    EXPECT_TRUE(on[0].enabled);
    EXPECT_EQ(on[0].text, u"Control S&urfaces...");
}

TEST_F(ControlSurfacePickerWindowTest, TheOptionsItemAddsRePortsAndRemovesASurfaceSavingEachChange) {
    SetCtrlSurfacePicker(&picker_);
    // The handles live in shared storage because a window found in one step is used in later ones;
    // the lambdas copy the pointer, not the handle.
    auto picker = std::make_shared<HWND>(nullptr);
    auto props = std::make_shared<HWND>(nullptr);
    const auto findPicker = [picker] {
        *picker = FindEditDialog(Picker::kList);
        return *picker != nullptr;
    };
    const auto findProps = [props] {
        *props = FindEditDialog(Props::kSurfaceCombo);
        return *props != nullptr;
    };
    // -1 cannot come from counting, so a step that never ran fails the checks at the end instead
    // of looking like a picture without dark pixels.
    int addDark = -1, removeDarkOff = -1, removeDarkOn = -1;
    // Each step gives input; what it did is looked at in the next one, once the window layer
    // has taken the input from its queue.
    ByMenu({
        // The empty list: only Add is on.
        [&, findPicker] {
            if (!findPicker())
                return false;
            EXPECT_EQ(SendMessageW(GetDlgItem(*picker, Picker::kList), LVM_GETITEMCOUNT, 0, 0), 0);
            EXPECT_TRUE(Enabled(*picker, Picker::kAddButton));
            EXPECT_FALSE(Enabled(*picker, Picker::kRemoveButton));
            EXPECT_FALSE(Enabled(*picker, Picker::kPortsButton));
            ClickEditDialogButton(*picker, Picker::kAddButton);
            return true;
        },
        // Adding: the registered surface and the first ports are chosen; the output goes to Out 2.
        [&, findProps] {
            if (!findProps())
                return false;
            EXPECT_EQ(SendMessageW(GetDlgItem(*props, Props::kSurfaceCombo), CB_GETCOUNT, 0, 0), 1);
            EXPECT_EQ(Selection(*props, Props::kSurfaceCombo), 0);
            // Entry 0 of a port box is None, so port n stands at entry n + 1; entry 1 is the first
            // port.
            EXPECT_EQ(Selection(*props, Props::kInputCombo), 1);
            EXPECT_EQ(Selection(*props, Props::kOutputCombo), 1);
            EXPECT_EQ(SendMessageW(GetDlgItem(*props, Props::kInputCombo), CB_GETCOUNT, 0, 0), 3) << "None and two";
            // One step down moves the output from entry 1 to entry 2, which is port 1, Out 2.
            Key(*props, Props::kOutputCombo, Qt::Key_Down);
            ClickEditDialogButton(*props, IDOK);
            return true;
        },
        // Listed, attached and saved; the row is clicked.
        [&] {
            EXPECT_EQ(host_.GetSurfaceCount(), 1);
            // 9 is neither a port in the lists nor the -1 for none, so a value the host did not
            // write shows up.
            std::int32_t input = 9, output = 9;
            host_.GetSurfacePorts(0, &input, &output);
            EXPECT_EQ(input, 0);
            EXPECT_EQ(output, 1);
            EXPECT_TRUE(host_.IsSurfaceAttached(0));
            const std::vector<std::uint8_t> saved = Saved();
            // Four bytes of count and one block: 52 bytes of fixed fields and the surface's single
            // state byte.
            EXPECT_EQ(saved.size(), 4u + 53u);
            // A failed EXPECT lets the step go on, so the empty case is caught here before the
            // first byte is read.
            EXPECT_EQ(saved.empty() ? -1 : saved[0], 1);
            EXPECT_EQ(Cell(*picker, 0, 0), u"Fader Box");
            EXPECT_EQ(Cell(*picker, 0, 1), u"In 1");
            EXPECT_EQ(Cell(*picker, 0, 2), u"Out 2");
            addDark = DarkPixelsOf(GetDlgItem(*picker, Picker::kAddButton));
            // Taken before the row is clicked, while Remove is still off; the next step counts the
            // same button when it is on.
            removeDarkOff = DarkPixelsOf(GetDlgItem(*picker, Picker::kRemoveButton));
            ClickRow(*picker, 0);
            return true;
        },
        // The click turned Remove and Ports on; Ports is pressed.
        [&] {
            EXPECT_TRUE(Enabled(*picker, Picker::kRemoveButton));
            EXPECT_TRUE(Enabled(*picker, Picker::kPortsButton));
            removeDarkOn = DarkPixelsOf(GetDlgItem(*picker, Picker::kRemoveButton));
            // With the file gone and the log empty, a save or a new attach caused by the coming OK
            // cannot be missed.
            std::filesystem::remove(host_.StateFilePath());
            Log().calls.clear();
            ClickEditDialogButton(*picker, Picker::kPortsButton);
            return true;
        },
        // Changing: the surface is named, not to be chosen; OK without a change changes nothing.
        [&, findProps] {
            if (!findProps())
                return false;
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(*props, Props::kSurfaceCombo)));
            // The dialog opens on the surface's present ports: input 0 is entry 1 and output 1 is
            // entry 2.
            EXPECT_EQ(Selection(*props, Props::kInputCombo), 1);
            EXPECT_EQ(Selection(*props, Props::kOutputCombo), 2);
            ClickEditDialogButton(*props, IDOK);
            return true;
        },
        [&] {
            EXPECT_TRUE(Log().calls.empty()) << "nothing detached or attached again";
            EXPECT_FALSE(std::filesystem::exists(host_.StateFilePath())) << "nothing saved";
            QWidget* list = platform::ui::qt::widgetOf(GetDlgItem(*picker, Picker::kList));
            // The single click selects the row, so the double click acts on a selected one.
            QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, RowPoint(*picker, 0));
            QTest::mouseDClick(list, Qt::LeftButton, Qt::NoModifier, RowPoint(*picker, 0));
            return true;
        },
        // A double click changes the ports too: the input goes to None.
        [&, findProps] {
            if (!findProps())
                return false;
            // One step up from entry 1 reaches entry 0, None, which the host keeps as -1.
            Key(*props, Props::kInputCombo, Qt::Key_Up);
            ClickEditDialogButton(*props, IDOK);
            return true;
        },
        [&] {
            std::int32_t input = 9, output = 9;
            host_.GetSurfacePorts(0, &input, &output);
            EXPECT_EQ(input, -1);
            EXPECT_EQ(output, 1);
            // The log was cleared before the unchanged OK and stayed empty, so this pair belongs
            // to the port change alone: the surface is detached and then attached again.
            EXPECT_EQ(Log().calls, (std::vector<std::string>{"detach", "attach"}));
            EXPECT_EQ(Saved().size(), 4u + 53u);
            EXPECT_EQ(Cell(*picker, 0, 1), u"None");
            // Remove needs a selected row, so the row is clicked again after the change.
            ClickRow(*picker, 0);
            return true;
        },
        [&] {
            ClickEditDialogButton(*picker, Picker::kRemoveButton);
            return true;
        },
        [&] {
            EXPECT_EQ(host_.GetSurfaceCount(), 0);
            // Removing the last surface still writes the file, with a count of zero. Without that
            // the old list would come back at the next load.
            EXPECT_EQ(Saved(), (std::vector<std::uint8_t>{0, 0, 0, 0}));
            EXPECT_EQ(SendMessageW(GetDlgItem(*picker, Picker::kList), LVM_GETITEMCOUNT, 0, 0), 0);
            EXPECT_FALSE(Enabled(*picker, Picker::kRemoveButton));
            // The picker has to be closed by a step, because the menu click does not come back
            // while it is modal.
            ClickEditDialogButton(*picker, IDOK);
            return true;
        },
    });
    EXPECT_EQ(FindEditDialog(Picker::kList), nullptr) << "closed";
    EXPECT_GT(addDark, 0) << "the button's picture is drawn";
    EXPECT_EQ(removeDarkOff, 0) << "the greyed picture has no dark ink";
    EXPECT_GT(removeDarkOn, 0);
    EXPECT_EQ(Log().alive, 0);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0) << "not an edit of the project";
}

// Without registered surfaces the dialog offers none; OK without an output adds nothing.
TEST_F(ControlSurfacePickerWindowTest, WithNothingRegisteredAddingAddsNothing) {
    // SetUp registered a surface for all tests; the whole key is deleted here so that the dialog
    // finds none.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, kCtrlSurfacesKey), ERROR_SUCCESS);
    SetCtrlSurfacePicker(&picker_);
    auto picker = std::make_shared<HWND>(nullptr);
    ByMenu({
        [picker] {
            *picker = FindEditDialog(Picker::kList);
            if (!*picker)
                return false;
            ClickEditDialogButton(*picker, Picker::kAddButton);
            return true;
        },
        [] {
            const HWND props = FindEditDialog(Props::kSurfaceCombo);
            if (!props)
                return false;
            EXPECT_EQ(SendMessageW(GetDlgItem(props, Props::kSurfaceCombo), CB_GETCOUNT, 0, 0), 0);
            // No entry at all is chosen here, not even None, although the port lists are filled as
            // usual.
            EXPECT_EQ(Selection(props, Props::kOutputCombo), -1);
            // OK closes the surface dialog even though it adds nothing; the next step then closes
            // the picker behind it.
            ClickEditDialogButton(props, IDOK);
            return true;
        },
        [picker] {
            ClickEditDialogButton(*picker, IDOK);
            return true;
        },
    });
    EXPECT_EQ(host_.GetSurfaceCount(), 0);
    // An OK that adds nothing must not save either, so no file comes into being.
    EXPECT_FALSE(std::filesystem::exists(host_.StateFilePath()));
}

// When the main window goes, the surfaces are saved with their state and let go.
TEST_F(ControlSurfacePickerWindowTest, TheMainWindowSavesAndReleasesTheSurfacesWhenItGoes) {
    // The main window finds the host through this pointer when it closes; the picker is not needed
    // for that.
    SetCtrlSurfaceHost(&host_);
    // Set before the surface is connected, because it is the state byte this surface will later
    // save.
    Log().nextState = 5;
    ASSERT_EQ(host_.ConnectSurface(host_.AddSurface(surface_test::kSurfaceA, u"Fader Box"), 1, 0), S_OK);
    ASSERT_EQ(Log().alive, 1);
    doc_->RemoveView(&view_);
    // Closing a document takes it off the template's list, so the loop takes the front one until
    // none is left.
    while (!GetProjectDocTemplate()->GetDocuments().empty())
        GetProjectDocTemplate()->GetDocuments().front()->OnCloseDocument();
    // The document no longer exists at this point, so the pointers are cleared before the frame
    // goes, to keep later code from using them.
    doc_ = nullptr;
    app_->m_pMainWnd = nullptr;
    frame_->DestroyWindow();
    shell_test::pump();
    EXPECT_EQ(host_.GetSurfaceCount(), 0);
    EXPECT_EQ(Log().alive, 0);
    // One detach, and yet the file below holds a surface: the list is saved before it is emptied,
    // otherwise the count would be 0.
    EXPECT_EQ(Log().calls, (std::vector<std::string>{"attach", "detach"}));
    const std::vector<std::uint8_t> saved = Saved();
    ASSERT_EQ(saved.size(), 4u + 53u);
    EXPECT_EQ(saved[0], 1);
    // Within a block the class takes 16 bytes and the instance number 4, so the input port starts
    // at byte 20.
    EXPECT_EQ(saved[4 + 20], 1) << "its input";
    EXPECT_EQ(saved[4 + 52], 5) << "its own state";
}

}  // namespace
