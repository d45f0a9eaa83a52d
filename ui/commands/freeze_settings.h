// The freeze options that every freeze and thaw of tracks and soft synths
// reads: fast bounce, the tail rendered after each range, hiding the MIDI
// tracks of a frozen synth, one render per track and silence removal from
// the rendered clips with an option set of its own. One instance for the
// process, kept under "FreezeSettings" of the application's settings (the
// remove-silence set is not stored there), and the options page through
// which the user edits it. User-interface thread only.
#pragma once

#include <memory>

#include "ui/commands/remove_silence_options.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

struct FREEZE_SETTINGS {
    static constexpr double kDefaultTail = 5.0;
    static constexpr double kMaxTail = 86400.0;

    CPropBool FastBounce{TRUE};
    // Seconds added after the end of every rendered range.
    CPropDouble FreezeTailDuration{kDefaultTail, 0.0, kMaxTail};
    CPropBool HideMidiTracks{FALSE};
    CPropBool SingleBouncePerTrack{TRUE};
    CPropBool RemoveSilence{FALSE};
    // Owned; filled with the remove-silence defaults.
    std::unique_ptr<RemoveSilenceOptions> RemoveSilenceSettings;

    FREEZE_SETTINGS();
    // Back to the defaults above (the remove-silence set is left alone).
    void Reset();
};
using CFreezeSettings = FREEZE_SETTINGS;

// The instance, made with the defaults and read from the registry on the
// first call.
FREEZE_SETTINGS& GetFreezeSettings();
// save 0 reads the five values (a missing one keeps its default; the tail
// only from a value of exactly 8 bytes holding a finite number inside its
// range), 1 writes all five.
void LoadSaveFreezeSettings(FREEZE_SETTINGS& settings, BOOL save);

class CFreezeOptionsDlg : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 2381;
    static constexpr int kFastBounce = 2225;
    static constexpr int kTailDuration = 1010;
    static constexpr int kHideMidiTracks = 2281;
    static constexpr int kSingleBounce = 2282;
    static constexpr int kRemoveSilence = 2283;
    static constexpr int kRemoveSilenceOptions = 1958;

    explicit CFreezeOptionsDlg(FREEZE_SETTINGS* settings);

    // Writes the settings to the registry, then the base's apply.
    BOOL OnApply() override;
    // The remove-silence button opens that set's sheet.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    FREEZE_SETTINGS* m_settings;
};

// The document's freeze-options command: the page in a sheet of its own.
void RunFreezeOptionsCommand();
