/*
 * Runs two dialogs that edit one BOUNCE_SETTINGS, one for bouncing to tracks and one for the
 * mixdown of a video export, both built on CMixDlgHlpr. OnInitDialog attaches the window, has the
 * helper fill the shared controls, fills the dialog's own combos and then shows the settings with
 * ExchangeSettings(FALSE). While the dialog is open, OnCommand passes notifications to the helper,
 * and ExchangeSettings(TRUE) gathers the controls before a preset is saved or OK is accepted. The
 * selected source ids reach the settings only in OnOK.
 */
#include "ui/commands/mixdown_dlg.h"

#include <string>

#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "platform/system/cstring.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/commands/bounce_settings.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_app.h"

namespace {

// The item of a combo whose data is `value`; -1 when none is.
int RowOfData(HWND combo, std::int32_t value) {
    // A missing combo counts as empty and gives -1, which callers pass on to CB_SETCURSEL, where
    // it clears the choice.
    const int count = combo ? static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0)) : 0;
    for (int i = 0; i < count; ++i)
        if (::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == value)
            return i;
    return -1;
}

// The data of the combo's chosen item; `fallback` when none is chosen.
std::int32_t ChosenData(HWND combo, std::int32_t fallback) {
    // Callers pass the current setting as `fallback`, so a missing combo or one without a choice
    // leaves that setting unchanged.
    const LRESULT at = combo ? ::SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
    if (at == CB_ERR)
        return fallback;
    return static_cast<std::int32_t>(::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

void AddRow(HWND combo, const WCHAR* text, std::int32_t data) {
    const LRESULT at = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (at >= 0)
        ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
}

void ShowNoSources() {
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ShowMessageById(CMixDlgHlpr::kNoSources, CMixDlgHlpr::kNoSources);
}

// The nine include check boxes to and from the settings.
void ExchangeIncludeFlags(CDataExchange* dx, CMixDlgHlpr* helper, BOOL save) {
    for (int i = 0; i < 9; ++i) {
        // Any nonzero flag is shown as checked. When saving, DDX_Check overwrites `value` with the
        // box's state, so the stored flag becomes what the user sees; when loading, the flag is
        // not written at all.
        int value = *helper->IncludeFlag(i) ? 1 : 0;
        DDX_Check(dx, CMixDlgHlpr::kIncludeBoxes[i], value);
        if (save)
            *helper->IncludeFlag(i) = value;
    }
}

}  // namespace

// ---- Bounce to tracks

CMixdownDlg::CMixdownDlg(CSeq* project, const CSelection* selection, BOUNCE_SETTINGS* settings, CWnd* parent)
    : CGenDialog(kTemplate, parent), CMixDlgHlpr(project, settings), m_selection(selection) {}

BOOL CMixdownDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    // The helper finds controls through this window, so it has to be attached before InitControls.
    AttachControls(m_hWnd);
    // On failure the helper has already told the user that there are no sources. Ending the dialog
    // here closes it before it is shown, and the caller sees a cancel.
    if (!InitControls()) {
        EndDialog(IDCANCEL);
        return FALSE;
    }
    ShowRangeInCaption();
    FillDestinationCombo();
    FillChannelFormatCombo();
    // Comes last because the combos need their rows before a stored value can be selected in them.
    ExchangeSettings(FALSE);
    return TRUE;
}

// Appends the range to the caption already there, so it must run once per dialog; a second call
// would add the range again. An empty or reversed range leaves the caption as it is.
void CMixdownDlg::ShowRangeInCaption() {
    if (!m_selection || !m_project)
        return;
    const CXTime from = m_selection->GetFrom();
    const CXTime thru = m_selection->GetThru();
    const std::int32_t fromTick = from.GetTick();
    const std::int32_t thruTick = thru.GetTick();
    CMeterMap* meters = m_project->GetMeterMap();
    if (thruTick <= fromTick || !meters)
        return;
    // The first three entries are measure, beat and tick of the start, the last three those of the
    // end, in the order the caption's format takes them.
    std::int32_t mbt[6] = {};
    meters->TicksToMbt(fromTick, &mbt[0], &mbt[1], &mbt[2]);
    meters->TicksToMbt(thruTick, &mbt[3], &mbt[4], &mbt[5]);
    CString range;
    range.Format(LoadResString(kRangeCaption), mbt[0], mbt[1], mbt[2], mbt[3], mbt[4], mbt[5]);
    WCHAR caption[256] = {};
    ::GetWindowTextW(m_hWnd, caption, 256);
    const std::u16string text = std::u16string(caption) + u" - " + range.str();
    ::SetWindowTextW(m_hWnd, text.c_str());
}

// Each row shows a one-based number but carries the zero-based track position. With an audio, a
// MIDI and an audio track the rows are <1>, <3> and <4> with data 0, 2 and 3, the last being the
// new track.
void CMixdownDlg::FillDestinationCombo() {
    const HWND combo = Item(kDestination);
    if (!combo || !m_project)
        return;
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    const std::int32_t count = m_project->GetTrackCount(FALSE);
    for (std::int32_t i = 0; i < count; ++i) {
        CTrack* track = nullptr;
        if (FAILED(m_project->GetTrack(i, &track)) || !track || !track->IsAudioTrack())
            continue;
        std::u16string name = track->GetName(TRUE).str();
        if (name.empty()) {
            CString numbered;
            numbered.Format(LoadResString(kTrackName), i + 1);
            name = numbered.str();
        }
        CString entry;
        entry.Format(u"<%d> %s", i + 1, name.c_str());
        AddRow(combo, entry.GetString(), i);
    }
    // The new track's data equals the track count, one past the last existing position, which is
    // how FirstTrack can name a track that doesn't exist yet. This row is added last and chosen by
    // default.
    CString fresh;
    fresh.Format(u"<%d> %s", count + 1, LoadResString(kNewTrack));
    AddRow(combo, fresh.GetString(), count);
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(::SendMessageW(combo, CB_GETCOUNT, 0, 0) - 1), 0);
}

void CMixdownDlg::FillChannelFormatCombo() {
    const HWND combo = Item(kChannelFormat);
    if (!combo)
        return;
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // The format value indexes kFormatText and is also stored as item data, so kFormatOrder can
    // arrange the rows freely without changing what a choice means.
    for (const std::int32_t format : kFormatOrder)
        AddRow(combo, LoadResString(kFormatText[format]), format);
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(RowOfData(combo, m_settings->ChannelFormat)), 0);
}

// FALSE moves the settings into the controls, TRUE the controls into the settings. The destination
// isn't part of it: OnOK reads that alone, so saving a preset doesn't pick up a newly chosen
// destination.
BOOL CMixdownDlg::ExchangeSettings(BOOL save) {
    CDataExchange dx(this, save);
    try {
        if (!save) {
            if (const HWND formats = Item(kChannelFormat))
                ::SendMessageW(formats, CB_SETCURSEL, static_cast<WPARAM>(RowOfData(formats, m_settings->ChannelFormat)), 0);
            if (const HWND kinds = Item(kSourceKind))
                ::SendMessageW(kinds, CB_SETCURSEL, static_cast<WPARAM>(RowOfData(kinds, m_settings->SourceKind)), 0);
        } else {
            m_settings->ChannelFormat = ChosenData(Item(kChannelFormat), m_settings->ChannelFormat);
            m_settings->SourceKind = ChosenData(Item(kSourceKind), m_settings->SourceKind);
        }
        ExchangeIncludeFlags(&dx, this, save);
    } catch (const CUserException&) {
        // The data exchange routines throw CUserException when a control's content is refused.
        // Callers take FALSE as a sign to stay open and skip the save or close.
        return FALSE;
    }
    return TRUE;
}

void CMixdownDlg::OnOK() {
    if (!ExchangeSettings(TRUE))
        return;
    m_settings->FirstTrack = ChosenData(Item(kDestination), m_settings->FirstTrack);
    // The whole mix needs no list of sources, so Sources keeps its earlier content in that case.
    if (m_settings->SourceKind != BOUNCE_SETTINGS::kWholeMix) {
        if (SourceCount() == 0) {
            ShowNoSources();
            return;
        }
        // Cleared first, or ids from an earlier run would be mixed with the current selection.
        m_settings->Sources.clear();
        for (const std::int32_t id : SelectedSources())
            m_settings->Sources.insert(id);
    }
    EndDialog(IDOK);
}

BOOL CMixdownDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    switch (id) {
    case kSavePreset:
        if (code == BN_CLICKED) {
            // The controls are gathered first, because SavePreset copies m_settings and would
            // otherwise store values from before the user's latest edits.
            if (ExchangeSettings(TRUE))
                SavePreset();
            return TRUE;
        }
        break;
    case kDeletePreset:
        if (code == BN_CLICKED) {
            DeletePreset();
            return TRUE;
        }
        break;
    case kSourceList:
        // A multiple-selection list lets the user deselect the last entry; EnsureSelection then
        // picks the first row, so OnOK finds at least one source.
        if (code == LBN_KILLFOCUS || code == LBN_SELCHANGE) {
            EnsureSelection();
            return TRUE;
        }
        break;
    case kChannelFormat:
        if (code == CBN_EDITCHANGE) {
            EnsureSelection();
            return TRUE;
        }
        break;
    case kSourceKind:
        if (code == CBN_SELCHANGE) {
            OnSourceKindChange();
            return TRUE;
        }
        break;
    case kPresetCombo:
        if (code == CBN_SELCHANGE) {
            ApplySelectedPreset();
            return TRUE;
        }
        break;
    default:
        break;
    }
    // Commands not answered above, including the dialog's standard buttons, go to the base class.
    return CGenDialog::OnCommand(wParam, lParam);
}

// Takes single fields from the preset rather than the whole copy, so the destination track and the
// stored source ids of the live settings survive.
void CMixdownDlg::ApplySelectedPreset() {
    if (!LoadSelectedPreset())
        return;
    const BOUNCE_SETTINGS& preset = PresetCopy();
    // A stored value outside its range leaves the live one.
    if (preset.ChannelFormat >= BOUNCE_SETTINGS::kMono && preset.ChannelFormat <= BOUNCE_SETTINGS::kAsSource)
        m_settings->ChannelFormat =
            preset.ChannelFormat == BOUNCE_SETTINGS::kAsSource ? BOUNCE_SETTINGS::kStereo : preset.ChannelFormat;
    // Only kinds from track sources to the whole mix are accepted, since the value goes on to
    // choose a combo row and the list's content.
    if (preset.SourceKind >= BOUNCE_SETTINGS::kTrackSources && preset.SourceKind <= BOUNCE_SETTINGS::kWholeMix)
        m_settings->SourceKind = preset.SourceKind;
    for (int i = 0; i < 9; ++i)
        *IncludeFlag(i) = *IncludeFlagOf(*m_presetCopy, i);
    // The order matters: this puts the preset's kind into the combo, and OnSourceKindChange then
    // reads it from there, refills the list and selects every source.
    ExchangeSettings(FALSE);
    OnSourceKindChange();
}

// ---- Mixdown options of a video export

CMixdownOptionsDlg::CMixdownOptionsDlg(CSeq* project, BOUNCE_SETTINGS* settings, CWnd* parent)
    : CGenDialog(kTemplate, parent), CMixDlgHlpr(project, settings) {}

BOOL CMixdownOptionsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    AttachControls(m_hWnd);
    if (!InitControls()) {
        EndDialog(IDCANCEL);
        return FALSE;
    }
    FillChannelFormatCombo();
    // The rate and depth combos are filled before the exchange. The fill also shows the current
    // rate, which ExchangeSettings(FALSE) leaves alone.
    FillSampleRateCombo(Item(kSampleRate), resources::loadString(kSampleRates).c_str());
    FillBitDepthCombo(Item(kBitDepth));
    ExchangeSettings(FALSE);
    return TRUE;
}

// Runs after the source list is filled, because whether the all-channels row is offered depends on
// the selected sources.
void CMixdownOptionsDlg::FillChannelFormatCombo() {
    const HWND combo = Item(kChannelFormat);
    if (!combo)
        return;
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    AddRow(combo, LoadResString(CMixdownDlg::kFormatText[0]), BOUNCE_SETTINGS::kMono);
    AddRow(combo, LoadResString(CMixdownDlg::kFormatText[1]), BOUNCE_SETTINGS::kStereo);
    // Offered only if m_allowMultichannel is set and a selected bus is surround. Otherwise a
    // stored kAsSource is changed to stereo in the settings, so that the selection below finds a
    // row.
    const bool multichannel = m_allowMultichannel && AnySelectedSourceFlagged();
    if (multichannel)
        AddRow(combo, LoadResString(CMixdownDlg::kFormatText[3]), BOUNCE_SETTINGS::kAsSource);
    else if (m_settings->ChannelFormat == BOUNCE_SETTINGS::kAsSource)
        m_settings->ChannelFormat = BOUNCE_SETTINGS::kStereo;
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(RowOfData(combo, m_settings->ChannelFormat)), 0);
}

BOOL CMixdownOptionsDlg::ExchangeSettings(BOOL save) {
    CDataExchange dx(this, save);
    try {
        // The setting is turned into a row, 0 for 16 and 1 for anything else. When saving,
        // DDX_CBIndex replaces it with the chosen row, which is turned back into 16 or 24 further
        // down.
        int depth = m_settings->BitDepth == 16 ? 0 : 1;
        DDX_CBIndex(&dx, kBitDepth, depth);
        if (!save) {
            if (const HWND formats = Item(kChannelFormat))
                ::SendMessageW(formats, CB_SETCURSEL, static_cast<WPARAM>(RowOfData(formats, m_settings->ChannelFormat)), 0);
            if (const HWND kinds = Item(kSourceKind))
                ::SendMessageW(kinds, CB_SETCURSEL, static_cast<WPARAM>(RowOfData(kinds, m_settings->SourceKind)), 0);
        }
        ExchangeIncludeFlags(&dx, this, save);
        // The rate is read as edit text, so a typed rate counts as well as a listed one. A value
        // outside 100..500000 throws before rate, depth, format and kind are stored; the include
        // flags have been written by then.
        if (save) {
            int rate = 0;
            DDX_Text(&dx, kSampleRate, rate);
            DDV_MinMaxInt(&dx, rate, 100, 500000);
            m_settings->SampleRate = rate;
            m_settings->BitDepth = depth == 0 ? 16 : 24;
            m_settings->ChannelFormat = ChosenData(Item(kChannelFormat), m_settings->ChannelFormat);
            m_settings->SourceKind = ChosenData(Item(kSourceKind), m_settings->SourceKind);
        }
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

void CMixdownOptionsDlg::OnOK() {
    if (!ExchangeSettings(TRUE))
        return;
    // As in the bounce dialog, the whole mix leaves Sources untouched; any other kind replaces
    // them with the current selection.
    if (m_settings->SourceKind != BOUNCE_SETTINGS::kWholeMix) {
        m_settings->Sources.clear();
        for (const std::int32_t id : SelectedSources())
            m_settings->Sources.insert(id);
    }
    EndDialog(IDOK);
}

// Uses the row's item data, set by FillSampleRateCombo. With typed text no row is current, and the
// setting stays as it was until ExchangeSettings(TRUE) reads the text.
void CMixdownOptionsDlg::ReadRateFromCombo() {
    const HWND rates = Item(kSampleRate);
    const LRESULT at = rates ? ::SendMessageW(rates, CB_GETCURSEL, 0, 0) : CB_ERR;
    if (at != CB_ERR)
        m_settings->SampleRate =
            static_cast<std::int32_t>(::SendMessageW(rates, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

BOOL CMixdownOptionsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    switch (id) {
    case kHelp:
        if (code == BN_CLICKED) {
            if (CQuorvaneApp* app = GetQuorvaneApp())
                app->WinHelp(kHelpId, 1);
            return TRUE;
        }
        break;
    case kSavePreset:
        if (code == BN_CLICKED) {
            // A refused rate makes the exchange return FALSE, and no preset is written.
            if (ExchangeSettings(TRUE))
                SavePreset();
            return TRUE;
        }
        break;
    case kDeletePreset:
        if (code == BN_CLICKED) {
            DeletePreset();
            return TRUE;
        }
        break;
    case kSourceList:
        // The check waits until the list loses focus, so the user may clear the selection for a
        // moment while choosing others.
        if (code == LBN_KILLFOCUS) {
            EnsureSelection();
            return TRUE;
        }
        break;
    case kSourceKind:
        if (code == CBN_SELCHANGE) {
            OnSourceKindChange();
            return TRUE;
        }
        break;
    case kChannelFormat:
        if (code == CBN_SELCHANGE) {
            // All channels in one file needs both the creator's leave and such a source.
            if (ChosenData(Item(kChannelFormat), -1) == BOUNCE_SETTINGS::kAsSource && AnySelectedSourceFlagged() &&
                !m_allowMultichannel)
                ::SendMessageW(Item(kChannelFormat), CB_SETCURSEL,
                               static_cast<WPARAM>(RowOfData(Item(kChannelFormat), BOUNCE_SETTINGS::kStereo)), 0);
            return TRUE;
        }
        break;
    case kSampleRate:
        if (code == CBN_SELCHANGE) {
            ReadRateFromCombo();
            return TRUE;
        }
        break;
    case kPresetCombo:
        if (code == CBN_SELCHANGE) {
            ApplySelectedPreset();
            return TRUE;
        }
        break;
    default:
        break;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CMixdownOptionsDlg::ApplySelectedPreset() {
    if (!LoadSelectedPreset())
        return;
    const BOUNCE_SETTINGS& preset = PresetCopy();
    BOUNCE_SETTINGS& settings = *m_settings;
    // Rate and depth are taken only when both the live settings and the preset write to files;
    // otherwise the live values stay.
    if (settings.Destination == BOUNCE_SETTINGS::kToFiles && preset.Destination == BOUNCE_SETTINGS::kToFiles) {
        settings.SampleRate = preset.SampleRate;
        settings.BitDepth = preset.BitDepth;
    }
    // kAsSource is accepted here, because FillChannelFormatCombo below reduces it to stereo when
    // that row can't be offered.
    if (preset.ChannelFormat >= BOUNCE_SETTINGS::kMono && preset.ChannelFormat <= BOUNCE_SETTINGS::kAsSource)
        settings.ChannelFormat = preset.ChannelFormat;
    for (int i = 0; i < 9; ++i)
        *IncludeFlag(i) = *IncludeFlagOf(*m_presetCopy, i);
    // Shows the copied flags and format before the combos are rebuilt, each of which selects its
    // row from the settings again.
    ExchangeSettings(FALSE);
    FillSampleRateCombo(Item(kSampleRate), resources::loadString(kSampleRates).c_str());
    FillBitDepthCombo(Item(kBitDepth));
    FillChannelFormatCombo();
    // The preset's source kind isn't taken over, so this refills the list for the kind already
    // shown and selects every source.
    OnSourceKindChange();
    // Stores the rate of the selected row. When the preset's rate isn't in the list no row is
    // selected, and the copied rate stands.
    ReadRateFromCombo();
}
