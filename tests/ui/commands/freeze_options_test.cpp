// The freeze options: their defaults and registry values (a tail of another
// size, not a number or out of range is not taken), and the options page
// through real input: Apply writes the five values, an out-of-range tail is
// refused, Cancel puts the page's values back and the remove-silence button
// opens the freeze settings' own remove-silence sheet.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "foundation/settings/reg_key.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/freeze_settings.h"
#include "ui/commands/remove_silence_page.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/dialogs/gen_property_sheet.h"

namespace {

using dialog_input::ClickEditDialogButton;

// What the registry holds, read without going through the settings code, so a test can check what
// was really written. The defaulted comparison needs an exact match of the tail, which works
// because values such as 2.25 have an exact binary form.
struct FreezeStored {
    std::uint32_t fastBounce, hideMidi, singleBounce, removeSilence;
    double tail;
    bool operator==(const FreezeStored&) const = default;
};

// Each test gets its own registry folder and application object. The load tests write raw values
// and read them through LoadSaveFreezeSettings; the page tests drive a real sheet with queued
// input steps and compare the settings with Stored.
class FreezeOptionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        app_ = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        app_->CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
    }
    void TearDown() override {
        // The windows go first, while the application object they were created under still exists.
        platform::ui::destroyThreadWindows();
        app_.reset();
    }
    static FreezeStored Stored() {
        CAppRegKey key(u"FreezeSettings", 0, kRegRootCurrentUser, FALSE);
        // 99 marks a missing number and -1.0 a missing tail; neither can pass for a value that the
        // page writes.
        FreezeStored out{key.GetDWord(u"FastBounce", 99), key.GetDWord(u"HideMidiTracks", 99),
                         key.GetDWord(u"SingleBouncePerTrack", 99), key.GetDWord(u"szRemoveSilence", 99),
                         -1.0};
        // A size other than eight bytes also counts as missing. The marker is set again because
        // the read may already have put something into the variable.
        if (key.GetBinary(u"FreezeTailDuration", &out.tail, sizeof(out.tail)) != sizeof(out.tail))
            out.tail = -1.0;
        return out;
    }
    // Takes raw bytes and a size instead of a double, so that tests can store values of the wrong
    // length.
    static void StoreTailBytes(const void* data, std::uint32_t size) {
        CAppRegKey key(u"FreezeSettings", 1, kRegRootCurrentUser, FALSE);
        key.SetBinary(u"FreezeTailDuration", data, size);
    }
    // Recognises the page by its tail field, as the sheet has other child windows too. It returns
    // null until the page is visible, which the steps use to report that they cannot act yet.
    static HWND FindFreezePage() {
        const HWND dialog = dialog_input::FindEditDialog(IDOK);
        if (!dialog)
            return nullptr;
        HWND found = nullptr;
        // The callback has no captures, as a plain function pointer requires, so the result
        // travels through the LPARAM. Returning FALSE ends the search at the first match.
        EnumChildWindows(
            dialog,
            [](HWND child, LPARAM out) {
                if (GetDlgItem(child, CFreezeOptionsDlg::kTailDuration)) {
                    *reinterpret_cast<HWND*>(out) = child;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found && IsWindowVisible(found) ? found : nullptr;
    }
    // The box that refuses a value, answered with OK; false while none is up.
    static bool DismissRefusal(bool* seen) {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box)
            return false;
        *seen = true;
        box->button(QMessageBox::Ok)->click();
        return true;
    }
    // The page over `settings` in a sheet; `steps` act on it.
    static LONG_PTR RunPage(FREEZE_SETTINGS* settings, std::vector<vexil_test::ModalStep> steps) {
        // Queued before DoModal, which does not return until one of the steps closes the sheet.
        vexil_test::whenModal(std::move(steps));
        // Declared before the sheet that holds its address, so the page is destroyed after it.
        CFreezeOptionsDlg page(settings);
        CGenPropertySheet sheet(nullptr, nullptr, 0);
        sheet.AddPage(&page);
        return sheet.DoModal();
    }

    // Being a member, the folder exists before SetUp creates the application and outlasts its
    // reset in TearDown.
    vexil_test::ScopedRegistryFolder registry_;
    std::unique_ptr<CBaseApp> app_;
};

TEST_F(FreezeOptionsTest, NoKeyGivesTheDefaultsAndStoredValuesAreRead) {
    FREEZE_SETTINGS settings;
    // FALSE loads. With no key stored yet, what follows are the defaults.
    LoadSaveFreezeSettings(settings, FALSE);
    EXPECT_TRUE(settings.FastBounce.Get());
    EXPECT_EQ(settings.FreezeTailDuration.Get(), 5.0);
    EXPECT_FALSE(settings.HideMidiTracks.Get());
    EXPECT_TRUE(settings.SingleBouncePerTrack.Get());
    EXPECT_FALSE(settings.RemoveSilence.Get());
    ASSERT_NE(settings.RemoveSilenceSettings, nullptr);
    EXPECT_EQ(settings.RemoveSilenceSettings->defaultsLoaded, 1);

    {
        // Each number stored is the opposite of its default, so one that was not read would show
        // up. The inner block closes the key before the settings are loaded.
        CAppRegKey key(u"FreezeSettings", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(u"FastBounce", 0);
        key.SetDWord(u"HideMidiTracks", 1);
        key.SetDWord(u"SingleBouncePerTrack", 0);
        key.SetDWord(u"szRemoveSilence", 1);
        // The plain name is not the one the settings keep.
        key.SetDWord(u"RemoveSilence", 0);
    }
    const double tail = 12.5;
    StoreTailBytes(&tail, sizeof(tail));
    LoadSaveFreezeSettings(settings, FALSE);
    EXPECT_FALSE(settings.FastBounce.Get());
    EXPECT_EQ(settings.FreezeTailDuration.Get(), 12.5);
    EXPECT_TRUE(settings.HideMidiTracks.Get());
    EXPECT_FALSE(settings.SingleBouncePerTrack.Get());
    EXPECT_TRUE(settings.RemoveSilence.Get());
}

TEST_F(FreezeOptionsTest, ATailOfAnotherSizeOrNotAFiniteNumberInRangeKeepsFiveSeconds) {
    struct TailCase {
        const char* what;
        std::uint8_t bytes[8];
        std::uint32_t size;
    };
    // Copies the double byte by byte, which also carries NaN and infinity over unchanged.
    auto bytesOf = [](double v, TailCase& c) { std::memcpy(c.bytes, &v, sizeof(v)); };
    TailCase cases[] = {{"four bytes", {}, 4}, {"nine-byte value's first eight", {}, 9},
                        {"NaN", {}, 8},        {"infinity", {}, 8},
                        {"negative", {}, 8},   {"over a day", {}, 8}};
    // Read as a float these four bytes would be a valid tail of 1.0, so the case fails if the size
    // is ignored.
    const float shortTail = 1.0f;
    std::memcpy(cases[0].bytes, &shortTail, sizeof(shortTail));
    // The first eight of the nine bytes are a valid 2.0. A loader that read just those would give
    // 2.0 instead of keeping 5.0.
    bytesOf(2.0, cases[1]);
    bytesOf(std::numeric_limits<double>::quiet_NaN(), cases[2]);
    bytesOf(std::numeric_limits<double>::infinity(), cases[3]);
    bytesOf(-1.0, cases[4]);
    // Half a second above the upper bound of 86400; the bound itself is accepted further down.
    bytesOf(86400.5, cases[5]);
    for (const TailCase& c : cases) {
        // A new object for each case, so the 5.0 cannot be left over from an earlier load.
        FREEZE_SETTINGS settings;
        // The case holds eight bytes, so the nine-byte value is put together here; its last byte
        // is zero.
        if (c.size == 9) {
            std::uint8_t nine[9] = {};
            std::memcpy(nine, c.bytes, 8);
            StoreTailBytes(nine, 9);
        } else {
            StoreTailBytes(c.bytes, c.size);
        }
        LoadSaveFreezeSettings(settings, FALSE);
        EXPECT_EQ(settings.FreezeTailDuration.Get(), 5.0) << c.what;
    }
    // The bounds themselves are taken.
    for (const double edge : {0.0, 86400.0}) {
        FREEZE_SETTINGS settings;
        StoreTailBytes(&edge, sizeof(edge));
        LoadSaveFreezeSettings(settings, FALSE);
        EXPECT_EQ(settings.FreezeTailDuration.Get(), edge);
    }
}

TEST_F(FreezeOptionsTest, ApplyWritesAllFiveValuesAndAnOutOfRangeTailIsRefused) {
    FREEZE_SETTINGS settings;
    // Out of range: OK is refused with a box and the page stays open; then a
    // good value.
    bool stayedOpen = false, refusedBox = false;
    const LONG_PTR result = RunPage(
        &settings,
        {[&] {
             const HWND page = FindFreezePage();
             if (!page)
                 return false;
             // The clicks toggle the defaults: fast bounce goes from on to off, hiding MIDI tracks
             // and removing silence from off to on. Single bounce is not touched and stays on.
             ClickEditDialogButton(page, CFreezeOptionsDlg::kFastBounce);
             ClickEditDialogButton(page, CFreezeOptionsDlg::kHideMidiTracks);
             ClickEditDialogButton(page, CFreezeOptionsDlg::kRemoveSilence);
             dialog_input::TypeIntoEditDialog(page, CFreezeOptionsDlg::kTailDuration, "90000");
             // OK belongs to the sheet, the page's parent. The value 90000 is above 86400, so this
             // click brings up the box that the next step answers.
             ClickEditDialogButton(GetParent(page), IDOK);
             return true;
         },
         [&] { return DismissRefusal(&refusedBox); },
         [&] {
             const HWND page = FindFreezePage();
             // The page must still be there once the box is gone. If it is not, the step ends
             // anyway and the check after the run reports it.
             stayedOpen = page != nullptr;
             if (!page)
                 return true;
             // Just the tail is typed again; the boxes clicked in the first step must have
             // survived the refusal.
             dialog_input::TypeIntoEditDialog(page, CFreezeOptionsDlg::kTailDuration, "2.25");
             ClickEditDialogButton(GetParent(page), IDOK);
             return true;
         }});
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(refusedBox);
    EXPECT_TRUE(stayedOpen) << "a tail over 86400 seconds was taken";
    // In the order fast bounce, hide MIDI, single bounce, remove silence, tail: the three toggled
    // values, the untouched 1 and the second tail typed.
    EXPECT_EQ(Stored(), (FreezeStored{0, 1, 1, 1, 2.25}));
    EXPECT_EQ(settings.FreezeTailDuration.Get(), 2.25);

    // A minus sign is refused at the keyboard; Cancel then leaves the
    // settings and the registry as they were.
    std::u16string shownTail;
    RunPage(&settings, {[&] {
                            const HWND page = FindFreezePage();
                            if (!page)
                                return false;
                            // Changes one value on the page, so that Cancel has something to drop;
                            // the setting must still be on afterwards.
                            ClickEditDialogButton(page, CFreezeOptionsDlg::kSingleBounce);
                            dialog_input::TypeIntoEditDialog(page, CFreezeOptionsDlg::kTailDuration, "-1");
                            // Read before Cancel, since the field is gone once the sheet closes.
                            shownTail = dialog_input::ShownText(page, CFreezeOptionsDlg::kTailDuration);
                            ClickEditDialogButton(GetParent(page), IDCANCEL);
                            return true;
                        }});
    EXPECT_EQ(shownTail.find(u'-'), std::u16string::npos) << "a minus sign reached the tail";
    EXPECT_TRUE(settings.SingleBouncePerTrack.Get());
    EXPECT_EQ(settings.FreezeTailDuration.Get(), 2.25);
    EXPECT_EQ(Stored(), (FreezeStored{0, 1, 1, 1, 2.25}));
}

TEST_F(FreezeOptionsTest, TheRemoveSilenceButtonOpensTheFreezeSettingsOwnSheet) {
    FREEZE_SETTINGS settings;
    std::u16string shownLookAhead;
    // Three steps over two nested sheets: open the inner one, edit and accept it, then accept the
    // outer one.
    RunPage(&settings, {[&] {
                            const HWND page = FindFreezePage();
                            if (!page)
                                return false;
                            ClickEditDialogButton(page, CFreezeOptionsDlg::kRemoveSilenceOptions);
                            return true;
                        },
                        [&] {
                            // The inner sheet is a window of its own, so its page is found by its
                            // look-ahead field and not through the freeze page.
                            const HWND page = dialog_input::FindVisiblePageWith(CRemoveSilenceDlg::kLookAhead);
                            if (!page)
                                return false;
                            // Taken before typing, to show that the inner page starts from the
                            // value in these settings.
                            shownLookAhead = dialog_input::ShownText(page, CRemoveSilenceDlg::kLookAhead);
                            dialog_input::TypeIntoEditDialog(page, CRemoveSilenceDlg::kLookAhead, "25");
                            ClickEditDialogButton(GetAncestor(page, GA_ROOT), IDOK);
                            return true;
                        },
                        [&] {
                            const HWND page = FindFreezePage();
                            if (page)
                                ClickEditDialogButton(GetParent(page), IDOK);
                            // Returns true even when the page is missing, so the steps come to an
                            // end; the checks below then show what went wrong.
                            return true;
                        }});
    EXPECT_EQ(shownLookAhead, u"10");
    // The 25 typed in the inner sheet has reached the set that this settings object owns.
    EXPECT_EQ(settings.RemoveSilenceSettings->lookAhead.Get(), 25);
    // The command's own set is another object.
    EXPECT_NE(settings.RemoveSilenceSettings.get(), &GetRemoveSilenceOptions());
}

}  // namespace
