/*
 * Shows the program's soft synth insert options as six check boxes and stores them together on OK.
 * The constructor copies the options into the properties and binds each to its control, after
 * which UpdateData carries the values in either direction. OnCommand keeps the two audio track
 * choices from being checked together, and OnOK builds a new options record from the properties.
 */
#include "ui/dialogs/insert_soft_synth_options_dlg.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "ui/commands/soft_synth_insert.h"

CInsertSoftSynthOptionsDlg::CInsertSoftSynthOptionsDlg(CWnd* pParent) : CGenDialog(kTemplate, pParent) {
    const commands::SoftSynthInsertOptions& options = commands::GetSoftSynthInsertOptions();
    m_perOutputTracks = CPropBool(options.perOutputTracks);
    m_midiSourceTrack = CPropBool(options.midiSourceTrack);
    m_mainOutputTrack = CPropBool(options.mainOutputTrack);
    m_askEveryTime = CPropBool(options.askEveryTime);
    m_showRack = CPropBool(options.showRack);
    m_showProperties = CPropBool(options.showProperties);
    BindProperty(kPerOutputTracks, &m_perOutputTracks);
    BindProperty(kMidiSourceTrack, &m_midiSourceTrack);
    BindProperty(kMainOutputTrack, &m_mainOutputTrack);
    BindProperty(kAskEveryTime, &m_askEveryTime);
    BindProperty(kShowRack, &m_showRack);
    BindProperty(kShowProperties, &m_showProperties);
}

BOOL CInsertSoftSynthOptionsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The base class sees the click first, and its answer is returned whatever the exclusion below
    // does.
    const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && (id == kMainOutputTrack || id == kPerOutputTracks)) {
        // One audio track for the first output, or one for every output: checking one clears
        // the other.
        UpdateData(TRUE);
        // Only a box that has just been checked clears the other; unchecking one leaves the other
        // alone, so both may be off.
        if (id == kMainOutputTrack && m_mainOutputTrack.Get())
            m_perOutputTracks = CPropBool(FALSE);
        if (id == kPerOutputTracks && m_perOutputTracks.Get())
            m_mainOutputTrack = CPropBool(FALSE);
        UpdateData(FALSE);
    }
    return handled;
}

void CInsertSoftSynthOptionsDlg::OnOK() {
    // A failed transfer leaves the dialog open and stores nothing.
    if (!UpdateData(TRUE))
        return;
    commands::SoftSynthInsertOptions options;
    options.perOutputTracks = m_perOutputTracks.Get();
    options.midiSourceTrack = m_midiSourceTrack.Get();
    options.mainOutputTrack = m_mainOutputTrack.Get();
    options.askEveryTime = m_askEveryTime.Get();
    options.showRack = m_showRack.Get();
    options.showProperties = m_showProperties.Get();
    commands::StoreSoftSynthInsertOptions(options);
    EndDialog(IDOK);
}
