/*
 * Binds the controls of the general, time-code and auto-save pages to their value members, and
 * supplies the clamping helper used to load numbers into such properties. Each constructor makes
 * its bindings before a window exists, so the values can be filled in before the dialog runs and
 * read after it ends. The general page also sets the enabled state of three controls once its
 * window is up.
 */
#include "ui/dialogs/options/general_pages.h"

#include <algorithm>

#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/shell/quorvane_doc_template.h"

namespace options_values {

// The 64-bit parameter lets an unsigned 32-bit setting arrive without turning negative: 4294967295
// is cut to the upper limit (25 for the audition duration), not to the lower one. The property
// object is assigned in place with the same limits, so an address a page has bound stays valid.
void SetClamped(CPropInt& property, std::int64_t value) {
    std::int32_t low = 0, high = 0;
    property.GetMinMax(&low, &high);
    property = CPropInt(static_cast<std::int32_t>(std::clamp<std::int64_t>(value, low, high)), low, high);
}

}  // namespace options_values

CGeneralPropPage::CGeneralPropPage() : CGenPropertyPage(kTemplate, 0) {
    BindProperty(kToolTips, &m_toolTips);
    BindProperty(kMidiMonitor, &m_midiMonitor);
    BindProperty(kSmpteDisplay, &m_smpteDisplay);
    BindProperty(kStatusBar, &m_statusBar);
    BindProperty(kAskSysxAutoSend, &m_askSysxAutoSend);
    BindProperty(kAlwaysUseSysxBanks, &m_alwaysUseSysxBanks);
    BindProperty(kUseCableMetaEvents, &m_useCableMetaEvents);
    BindProperty(kSingleDocMode, &m_singleDocMode);
    BindProperty(kAutoSaveMinutes, &m_autoSaveMinutes);
    BindProperty(kAutoSaveChanges, &m_autoSaveChanges);
    BindProperty(kNonVexilOffsetMode, &m_nonVexilOffsetMode);
    BindProperty(kNonVexilDefaultDrumMap, &m_nonVexilDefaultDrumMap);
    BindProperty(kAuditionDuration, &m_auditionDuration);
    BindProperty(kBaseOctave, &m_baseOctave);
    BindProperty(kAllowUnArmedRecord, &m_allowUnArmedRecord);
    BindProperty(kAlwaysEchoCurrTrk, &m_alwaysEchoCurrTrk);
    BindProperty(kLeftOnTop, &m_leftOnTop);
    BindProperty(kGainShapeScaling, &m_gainShapeScaling);
    BindProperty(kDisplayRecordPreview, &m_displayRecordPreview);
    BindProperty(kStickyNow, &m_stickyNow);
    BindProperty(kFreeMemOnUnload, &m_freeMemOnUnload);
}

BOOL CGeneralPropPage::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    // The auto-save values are shown, not edited, here.
    ::EnableWindow(::GetDlgItem(m_hWnd, kAutoSaveMinutes), FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, kAutoSaveChanges), FALSE);
    // A play list that holds single-document mode aside owns it until it closes.
    ::EnableWindow(::GetDlgItem(m_hWnd, kSingleDocMode), IsSingleDocModeSuspended() ? FALSE : TRUE);
    return result;
}

// Each group is bound through its first radio button, and the value is the offset from it: switch
// mode 2 is control 1703.
CTimecodePropPage::CTimecodePropPage() : CGenPropertyPage(kTemplate, 0) {
    BindProperty(kSwitchMode, &m_switchMode);
    BindProperty(kOnPlaySwitchMode, &m_onPlaySwitchMode);
}

const char* const CAutoSavePropPage::kClassName = "CAutoSavePropPage";

namespace {

// No sheet of the program adds the page; it is made by its class name.
const CRuntimeClass kAutoSavePageClass(CAutoSavePropPage::kClassName, []() -> CWnd* { return new CAutoSavePropPage; });

}  // namespace

// The control numbers equal those of the general page's disabled auto-save fields, but they belong
// to another template and are bound to this page's own members.
CAutoSavePropPage::CAutoSavePropPage() : CGenPropertyPage(kTemplate, 0) {
    BindProperty(kMinutes, &m_minutes);
    BindProperty(kChanges, &m_changes);
}

const CRuntimeClass* CAutoSavePropPage::GetRuntimeClass() { return &kAutoSavePageClass; }
