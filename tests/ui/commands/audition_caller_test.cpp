// A command auditioned from the real plug-in dialog and the real preset
// sheet: once playback starts the caller's audition button is enabled and
// focused while the rest stays disabled, when it ends the dialog or sheet
// is usable again, and the dialog's mixing destination keeps its track as
// it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/plugins/ui/plugin_dlg.h"
#include "audio/plugins/ui/preset_audition_sheet.h"
#include "platform/system/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/templates.h"
#include "tests/support/fake_edit_guard_neighbours.h"
#include "tests/support/fake_property_pages.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/journal_fixture.h"
#include "tests/ui/commands/renaming_command.h"
#include "ui/commands/audition_run.h"
#include "ui/commands/command_audition.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/dialogs/gen_dialog.h"

namespace {

constexpr CLSID kEchoPlugIn = platform::com::guidOf("6B2C2222-0000-4000-8000-0000000000AB");

// Playback lasts one poll, which runs `whilePlaying`.
class OnePollHost final : public IAuditionHost {
public:
    double GetAuditionSeconds() override { return 3; }
    BOOL IsTransportRunning() override { return running; }
    void Play(CSeq*) override { running = TRUE; }
    void DispatchAndPoll() override {
        if (!running) {
            clock.advance(100);
            return;
        }
        if (whilePlaying)
            whilePlaying();
        running = FALSE;
    }
    BOOL HasNewAudioDropout() override { return FALSE; }

    platform::ManualClock clock;
    BOOL running = FALSE;
    std::function<void()> whilePlaying;
};

// What the caller's window looked like while the audition played.
struct WhilePlaying {
    bool auditionEnabled = false;
    bool auditionFocused = false;
    bool okEnabled = true;
    std::u16string caption;
    BOOL firstTrackArchived = -1;
};

class AuditionCallerTest : public vexil_test::JournalFixture {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        JournalFixture::SetUp();
        app_ = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        app_->CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
        selection->SelectTrackId(2, TRUE);
        SetAuditionHost(&host_);
    }
    void TearDown() override {
        SetAuditionHost(nullptr);
        SetMixingPageFactory(nullptr);
        platform::ui::destroyThreadWindows();
        app_.reset();
        JournalFixture::TearDown();
    }
    // Records the caller's window while the audition plays.
    void watch(HWND* window, int auditionId) {
        host_.whilePlaying = [this, window, auditionId] {
            const HWND audition = GetDlgItem(*window, auditionId);
            seen_.auditionEnabled = IsWindowEnabled(audition);
            seen_.auditionFocused = GetFocus() == audition;
            seen_.okEnabled = IsWindowEnabled(GetDlgItem(*window, IDOK));
            seen_.caption = platform::ui::windowText(audition);
            seen_.firstTrackArchived = Track(1)->GetStrip().archived;
        };
    }
    static void press(HWND window, int id) { SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

    std::unique_ptr<CBaseApp> app_;
    vexil_test::GuardJournal guardJournal_;
    vexil_test::FakeEngineTransport transport_{&guardJournal_};
    OnePollHost host_;
    WhilePlaying seen_;
    vexil_test::RenamingCommand command_;
    CCommandAudition audition_{&command_};
};

TEST_F(AuditionCallerTest, ThePlugInDialogGetsItsButtonBackAndLeavesTheStateWhenPlaybackEnds) {
    vexil_test::FakePageClasses classes;
    classes.pages({{u"Main", {200, 120}, false, false, "a"}});
    SetMixingPageFactory([](MixingTabProps*) -> IPropertyPage* {
        return new vexil_test::FakePage({u"Mixing", {200, 100}, false, false, "m"});
    });
    // With the mixing tab the dialog fills the first track without streams
    // (position 0) itself: that track stays audible; without it, it is muted.
    for (const BOOL mixing : {TRUE, FALSE}) {
        SCOPED_TRACE(mixing);
        seen_ = {};
        CPlugInDlg dlg(&document, kEchoPlugIn, &classes.plugIn, u"Echo", &audition_, nullptr);
        dlg.showMixingTab = mixing;
        HWND window = nullptr;
        watch(&window, CPlugInDlg::kAudition);
        bool auditioningAfter = true, okAfter = false;
        std::u16string captionAfter;
        vexil_test::whenModal({[&] {
            if (!dlg.m_hWnd || !IsWindowVisible(dlg.m_hWnd)) return false;
            window = dlg.m_hWnd;
            press(window, CPlugInDlg::kAudition);
            auditioningAfter = dlg.IsAuditioning();
            okAfter = IsWindowEnabled(GetDlgItem(window, IDOK));
            captionAfter = platform::ui::windowText(GetDlgItem(window, CPlugInDlg::kAudition));
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return true;
        }});
        dlg.DoModal();

        EXPECT_TRUE(command_.IsUndone());
        EXPECT_TRUE(seen_.auditionEnabled);
        EXPECT_TRUE(seen_.auditionFocused);
        EXPECT_FALSE(seen_.okEnabled);
        EXPECT_EQ(seen_.caption, u"Stop");
        EXPECT_EQ(seen_.firstTrackArchived, mixing ? FALSE : TRUE);
        EXPECT_FALSE(auditioningAfter);
        EXPECT_TRUE(okAfter);
        EXPECT_EQ(captionAfter, u"&Audition");
        EXPECT_FALSE(Track(1)->GetStrip().archived);
    }
}

class OptionsPage final : public CGenPropertyPage {
public:
    explicit OptionsPage(const resources::DialogTemplate* t) : CGenPropertyPage(0, 0) {
        m_lpDialogTemplate = t;
        m_strCaption = t->caption.c_str();
    }
};

TEST_F(AuditionCallerTest, ThePresetSheetGetsItsButtonBackAndLeavesTheStateWhenPlaybackEnds) {
    const auto layout = resources::parseDialog(
        "DIALOG 0 0 120 60\nSTYLE 0x40000000\nCAPTION \"Quantize\"\nCONTROL 10 \"EDIT\" \"\" 0x50810080 4 4 60 12\n");
    ASSERT_TRUE(layout);
    OptionsPage page(&*layout);
    CPresetAuditionPropertySheet sheet(&document, nullptr, &audition_, nullptr, nullptr, 0);
    sheet.AddPage(&page);
    HWND window = nullptr;
    watch(&window, CPresetAuditionPropertySheet::kAudition);
    bool auditioningAfter = true, okAfter = false;
    std::u16string captionAfter;
    vexil_test::whenModal({[&] {
        if (!sheet.m_hWnd) return false;
        window = sheet.m_hWnd;
        press(window, CPresetAuditionPropertySheet::kAudition);
        auditioningAfter = sheet.IsAuditioning();
        okAfter = IsWindowEnabled(GetDlgItem(window, IDOK));
        captionAfter = platform::ui::windowText(GetDlgItem(window, CPresetAuditionPropertySheet::kAudition));
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    }});
    sheet.DoModal();

    EXPECT_TRUE(command_.IsUndone());
    EXPECT_TRUE(seen_.auditionEnabled);
    EXPECT_TRUE(seen_.auditionFocused);
    EXPECT_FALSE(seen_.okEnabled);
    EXPECT_EQ(seen_.caption, u"Stop");
    EXPECT_EQ(seen_.firstTrackArchived, TRUE);  // a sheet has no track of its own
    EXPECT_FALSE(auditioningAfter);
    EXPECT_TRUE(okAfter);
    EXPECT_EQ(captionAfter, u"Audition");
}

}  // namespace
