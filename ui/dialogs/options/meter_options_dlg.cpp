/*
 * Lets the user edit the audio meters' attack, release, peak-hold and period settings. The
 * function copies them from the application object into the dialog's bound properties, runs the
 * dialog modally, and on OK passes the numbers back through the application's setters. Any other
 * answer leaves the settings as they were.
 */
#include "ui/dialogs/options/meter_options_dlg.h"

#include <cstdint>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/project_document.h"
#include "model/seq/seq.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/dialog.h"
#include "ui/dialogs/options/general_pages.h"
#include "ui/shell/quorvane_app.h"

CAudioMeterOptsDlg::CAudioMeterOptsDlg(CWnd* parent) : CGenDialog(kTemplate, parent) {
    BindProperty(kRmsAttack, &m_rmsAttack);
    BindProperty(kRmsRelease, &m_rmsRelease);
    BindProperty(kPeakAttack, &m_peakAttack);
    BindProperty(kPeakRelease, &m_peakRelease);
    BindProperty(kPeakHoldTime, &m_peakHoldTime);
    BindProperty(kPeakHoldDecayRate, &m_peakHoldDecayRate);
    BindProperty(kMeterPeriod, &m_meterPeriod);
}

LONG_PTR RunMeterOptionsDialog(CWnd* parent) {
    CQuorvaneApp* app = GetQuorvaneApp();
    if (!app) return IDCANCEL;
    CAudioMeterOptsDlg dialog(parent);
    std::uint32_t rmsAttack = 0, rmsRelease = 0, peakAttack = 0, peakRelease = 0, holdTime = 0, decayRate = 0;
    app->GetMeterBallistics(&rmsAttack, &rmsRelease, &peakAttack, &peakRelease);
    app->GetPeakHold(&holdTime, &decayRate);
    // Stored values outside a field's range are shown at its nearest end.
    using options_values::SetClamped;
    // OK stores the clamped numbers without checking for a change, so a setting outside its
    // field's range is replaced by the limit even if the user never touched that field.
    SetClamped(dialog.m_rmsAttack, rmsAttack);
    SetClamped(dialog.m_rmsRelease, rmsRelease);
    SetClamped(dialog.m_peakAttack, peakAttack);
    SetClamped(dialog.m_peakRelease, peakRelease);
    SetClamped(dialog.m_peakHoldTime, holdTime);
    SetClamped(dialog.m_peakHoldDecayRate, decayRate);
    SetClamped(dialog.m_meterPeriod, app->m_nVUMeterPeriod);
    const LONG_PTR answer = dialog.DoModal();
    if (answer != IDOK) return answer;
    IProjectDocument* project = app->GetActiveProjectDocument();
    // The guard lasts to the end of the function, so the three setter calls below run inside it.
    // With no active project it is given a null sequence, and the settings are still passed on.
    CSeqEditGuard guard(project ? project->GetSeq() : nullptr, CSeqEditGuard::kNotifyDocument);
    auto value = [](const CPropInt& p) { return static_cast<std::uint32_t>(p.Get()); };
    app->SetMeterBallistics(value(dialog.m_rmsAttack), value(dialog.m_rmsRelease), value(dialog.m_peakAttack),
                            value(dialog.m_peakRelease));
    app->SetPeakHold(value(dialog.m_peakHoldTime), value(dialog.m_peakHoldDecayRate));
    app->SetVUMeterPeriod(value(dialog.m_meterPeriod));
    return answer;
}
