// The two dialogs that edit a mixdown's BOUNCE_SETTINGS before it renders.
// CMixdownDlg asks a bounce to tracks for its sources, channel format,
// destination track and include flags; CMixdownOptionsDlg asks the audio
// part of a video export for its sources, channel format, sample rate, bit
// depth and include flags. Both share CMixDlgHlpr (sources and presets), are
// modal, and leave the choices in the caller's settings after OK.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/commands/mix_dlg_hlpr.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CSelection;

class CMixdownDlg : public CGenDialog, public CMixDlgHlpr {
public:
    static constexpr UINT kTemplate = 261, kHelpId = 261;
    static constexpr int kDestination = 1021, kChannelFormat = 1454;
    static constexpr UINT kNewTrack = 17391, kRangeCaption = 17321;
    // The channel formats offered, in combo order, with their texts.
    static constexpr std::int32_t kFormatOrder[3] = {2, 0, 1};
    static constexpr UINT kFormatText[4] = {18072, 18073, 18074, 18103};

    // `selection` (may be null) gives the range shown in the caption.
    CMixdownDlg(CSeq* project, const CSelection* selection, BOUNCE_SETTINGS* settings, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Settings into the controls (FALSE) or back (TRUE).
    BOOL ExchangeSettings(BOOL save);
    // The preset chosen in combo 2110: its channel format (3 as stereo),
    // source kind and include flags.
    void ApplySelectedPreset();

protected:
    void FillDestinationCombo();
    void FillChannelFormatCombo();
    // The caption with the selection's range in measures, beats and ticks.
    void ShowRangeInCaption();

    const CSelection* m_selection;
};

class CMixdownOptionsDlg : public CGenDialog, public CMixDlgHlpr {
public:
    static constexpr UINT kTemplate = 852, kHelpId = 852;
    static constexpr int kChannelFormat = 1454, kSampleRate = 1015, kBitDepth = 2031, kHelp = 57670;
    // The list of rates offered (a separator-led text).
    static constexpr UINT kSampleRates = 18793;

    CMixdownOptionsDlg(CSeq* project, BOUNCE_SETTINGS* settings, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // FALSE when saving met a sample rate outside 100..500000.
    BOOL ExchangeSettings(BOOL save);
    // The preset chosen in combo 2110: rate and depth only when both it and
    // the live settings are a file bounce's; channel format and include flags.
    void ApplySelectedPreset();

    // Set by the creator: the "all channels in one file" format may be offered.
    BOOL m_allowMultichannel = FALSE;

protected:
    // Mono and stereo, and all channels in one file when allowed and a
    // selected source carries more than two channels; a format not offered
    // falls back to stereo.
    void FillChannelFormatCombo();
    void ReadRateFromCombo();
};
