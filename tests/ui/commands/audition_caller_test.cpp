// A command auditioned from the real plug-in dialog and the real preset
// sheet: once playback starts the caller's audition button is enabled and
// focused while the rest stays disabled, when it ends the dialog or sheet
// is usable again, and the dialog's mixing destination keeps its track as
// it is.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/plugins/ui/plugin_dlg.h"
#include "audio/plugins/ui/preset_audition_sheet.h"
#include "platform/system/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/templates.h"
#include "tests/support/fake_edit_guard_neighbours.h"
#include "tests/support/fake_property_pages.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/ui_journal_fixture.h"
#include "tests/ui/commands/renaming_command.h"
#include "ui/commands/audition_run.h"
#include "ui/commands/command_audition.h"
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

// What the caller's window looked like once the audition had returned.
struct AfterAudition {
    bool auditioning = true;
    bool okEnabled = false;
    std::u16string caption;
};

class AuditionCallerTest : public vexil_test::UiJournalFixture {
protected:
    void SetUp() override {
        UiJournalFixture::SetUp();
        selection->SelectTrackId(2, TRUE);
        SetAuditionHost(&host_);
    }
    void TearDown() override {
        SetAuditionHost(nullptr);
        SetMixingPageFactory(nullptr);
        UiJournalFixture::TearDown();
    }
    // Once `shown` answers the caller's window, presses its audition button,
    // records the window while the audition plays and after it, then cancels.
    void pressAuditionOnceShown(std::function<HWND()> shown, int auditionId, std::function<BOOL()> auditioning) {
        seen_ = {};
        after_ = {};
        host_.whilePlaying = [this, auditionId] {
            const HWND audition = GetDlgItem(window_, auditionId);
            seen_.auditionEnabled = IsWindowEnabled(audition);
            seen_.auditionFocused = GetFocus() == audition;
            seen_.okEnabled = IsWindowEnabled(GetDlgItem(window_, IDOK));
            seen_.caption = platform::ui::windowText(audition);
            seen_.firstTrackArchived = Track(1)->GetStrip().archived;
        };
        vexil_test::whenModal({[this, shown, auditionId, auditioning] {
            window_ = shown();
            if (!window_) return false;
            SendMessageW(window_, WM_COMMAND, MAKEWPARAM(auditionId, BN_CLICKED), 0);
            after_.auditioning = auditioning();
            after_.okEnabled = IsWindowEnabled(GetDlgItem(window_, IDOK));
            after_.caption = platform::ui::windowText(GetDlgItem(window_, auditionId));
            PostMessageW(window_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return true;
        }});
    }
    // While playing only the audition button, enabled and focused, reads
    // "Stop"; afterwards the window is usable again with its idle caption.
    void expectButtonBackThenIdle(const std::u16string& idleCaption) {
        EXPECT_TRUE(command_.IsUndone());
        EXPECT_TRUE(seen_.auditionEnabled);
        EXPECT_TRUE(seen_.auditionFocused);
        EXPECT_FALSE(seen_.okEnabled);
        EXPECT_EQ(seen_.caption, u"Stop");
        EXPECT_FALSE(after_.auditioning);
        EXPECT_TRUE(after_.okEnabled);
        EXPECT_EQ(after_.caption, idleCaption);
        EXPECT_FALSE(Track(1)->GetStrip().archived);
    }

    vexil_test::GuardJournal guardJournal_;
    vexil_test::FakeEngineTransport transport_{&guardJournal_};
    OnePollHost host_;
    HWND window_ = nullptr;
    WhilePlaying seen_;
    AfterAudition after_;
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
        CPlugInDlg dlg(&document, kEchoPlugIn, &classes.plugIn, u"Echo", &audition_, nullptr);
        dlg.showMixingTab = mixing;
        pressAuditionOnceShown([&dlg] { return dlg.m_hWnd && IsWindowVisible(dlg.m_hWnd) ? dlg.m_hWnd : nullptr; },
                               CPlugInDlg::kAudition, [&dlg] { return dlg.IsAuditioning(); });
        dlg.DoModal();
        expectButtonBackThenIdle(u"&Audition");
        EXPECT_EQ(seen_.firstTrackArchived, mixing ? FALSE : TRUE);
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
    pressAuditionOnceShown([&sheet] { return sheet.m_hWnd; }, CPresetAuditionPropertySheet::kAudition,
                           [&sheet] { return sheet.IsAuditioning(); });
    sheet.DoModal();
    expectButtonBackThenIdle(u"Audition");
    EXPECT_EQ(seen_.firstTrackArchived, TRUE);  // a sheet has no track of its own
}

}  // namespace
