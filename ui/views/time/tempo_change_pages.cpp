/*
 * Keeps a tempo change page and its option block in step, and switches on only the controls that
 * the chosen options use. Most values travel through the base class's data exchange, while the
 * curve box is carried by hand. On loading, ShowLoaded derives the enabled state from the block;
 * after that OnCommand adjusts it click by click, storing a changed flag or choice first because
 * the rule methods read it back from the block. Without a block nothing is bound and no rule is
 * applied.
 */
#include "ui/views/time/tempo_change_pages.h"

#include "foundation/text/string_helpers.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/tempo_change_props.h"

namespace {

// A VT_BOOL variant holds VARIANT_TRUE, which is -1, so the C++ bool is translated and not just
// assigned.
void StoreBool(CPropBool& property, bool on) {
    VARIANT v{};
    v.vt = VT_BOOL;
    v.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    property.SetValue(v);
}

template <typename Enum>
void StoreEnum(CPropEnum<Enum>& property, std::int32_t value) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = value;
    property.SetValue(v);
}

}  // namespace

// The page keeps the bare pointer and binds the addresses of the block's members, so the block
// must outlive the page.
CTempoChangePage::CTempoChangePage(UINT templateId, CCmdTempoChangeProps* props, UINT caption, bool advanced)
    : CGenPropertyPage(templateId, caption), m_props(props), m_advanced(advanced) {
    if (!m_props)
        return;
    CCmdTempoChangeProps& p = *m_props;
    BindProperty(kStartTempo, &p.startTempo);
    BindProperty(kEndTempo, &p.endTempo);
    BindProperty(kStep, &p.step);
    BindProperty(kValueD, &p.valueD);
    BindProperty(kNoStart, &p.flagA);
    BindProperty(kNoEnd, &p.flagB);
    // Bound without a control id: DoDataExchange moves the index between the block and the curve
    // box itself.
    BindProperty(-1, &p.curveIndex);
    BindProperty(kTempoE, &p.tempoE);
    // Controls of the advanced page only. Wherever else these ids are used m_advanced is tested
    // too, and a new use needs the same test.
    if (m_advanced) {
        BindProperty(kTimeF, &p.timeF);
        BindProperty(kTimeG, &p.timeG);
        BindProperty(kScaleF, &p.scaleMethod);
        BindProperty(kValueH, &p.valueH);
        BindProperty(kValueI, &p.valueI);
    }
    BindProperty(kRandomJ, &p.randomJ);
    BindProperty(kRandomK, &p.randomK);
    BindProperty(kRandomL, &p.randomL);
    BindProperty(kRandomize, &p.randomize);
    // The choice is bound at the first button of its pair; kRandomizeK has no binding, and
    // OnCommand stores the choice when either one is clicked.
    BindProperty(kRandomizeJ, &p.randomizeMethod);
    BindProperty(-1, &p.flagM);
    BindProperty(kFlagN, &p.flagN);
    BindProperty(kMethodRamp, &p.method);
}

BOOL CTempoChangePage::OnInitDialog() {
    // Filled afresh each time the page is made, so that it never holds more than its two.
    if (const HWND curve = ::GetDlgItem(m_hWnd, kCurve)) {
        ::SendMessageW(curve, CB_RESETCONTENT, 0, 0);
        // The order matters: ApplyMethodRule takes index 0 for the first curve, the one that uses
        // the step and value D.
        for (const UINT id : {kIdsCurveFirst, kIdsCurveSecond})
            ::SendMessageW(curve, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(id)));
    }
    // The base comes last because a selection can only be set on entries that already exist, and a
    // load that ran earlier would find the box empty.
    return CGenPropertyPage::OnInitDialog();
}

void CTempoChangePage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    if (!m_props || !m_hWnd)
        return;
    if (pDX->m_bSaveAndValidate) {
        const LRESULT index = ::SendDlgItemMessageW(m_hWnd, kCurve, CB_GETCURSEL, 0, 0);
        // With nothing selected the box answers CB_ERR, and the block then keeps the index it had
        // instead of receiving -1.
        if (index != CB_ERR) {
            VARIANT v{};
            v.vt = VT_I4;
            v.lVal = static_cast<std::int32_t>(index);
            m_props->curveIndex.SetValue(v);
        }
        return;
    }
    ShowLoaded();
}

void CTempoChangePage::Enable(int id, bool on) {
    if (const HWND control = ::GetDlgItem(m_hWnd, id))
        ::EnableWindow(control, on ? TRUE : FALSE);
}

bool CTempoChangePage::Checked(int id) const {
    return ::SendDlgItemMessageW(m_hWnd, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Clears the way for ApplyMethodRule, whose cases other than the ramp only switch controls on. The
// method buttons and the randomize group are left as they are.
void CTempoChangePage::MethodControlsOff() {
    for (const int id : {kStartTempo, kEndTempo, kNoStart, kNoEnd, kStep, kValueD, kCurve, kTempoE})
        Enable(id, false);
    if (m_advanced)
        for (const int id : {kScaleF, kScaleG, kTimeF, kTimeG, kValueH, kValueI})
            Enable(id, false);
}

// Takes the method as an argument, so a click can apply its rule before the block holds the new
// method. The ramp case sets each of its controls on or off and can be repeated alone; for the
// other methods MethodControlsOff has to come first, or the previous method's controls stay
// enabled.
void CTempoChangePage::ApplyMethodRule(std::int32_t method) {
    if (!m_props)
        return;
    const CCmdTempoChangeProps& p = *m_props;
    switch (method) {
        case CCmdTempoChangeProps::kMethodRamp: {
            // A set flag makes its tempo unused: with flagA on and flagB off, the start tempo is
            // disabled and the end tempo stays editable.
            Enable(kStartTempo, !p.flagA.Get());
            Enable(kEndTempo, !p.flagB.Get());
            Enable(kNoStart, true);
            Enable(kNoEnd, true);
            Enable(kCurve, true);
            // The step and value D belong to the first curve only.
            const bool firstCurve = ::SendDlgItemMessageW(m_hWnd, kCurve, CB_GETCURSEL, 0, 0) == 0;
            Enable(kValueD, firstCurve);
            Enable(kStep, firstCurve);
            break;
        }
        case CCmdTempoChangeProps::kMethodTempo:
            Enable(kTempoE, true);
            break;
        case CCmdTempoChangeProps::kMethodTimes:
            if (m_advanced) {
                Enable(kScaleF, true);
                Enable(kScaleG, true);
                // Only the time that belongs to the chosen scaling is enabled; the other one was
                // switched off by MethodControlsOff.
                if (p.scaleMethod.Get() == CCmdTempoChangeProps::kScaleByTimeG)
                    Enable(kTimeG, true);
                else
                    Enable(kTimeF, true);
            }
            break;
        case CCmdTempoChangeProps::kMethodValueH:
            if (m_advanced)
                Enable(kValueH, true);
            break;
        case CCmdTempoChangeProps::kMethodValueI:
            if (m_advanced)
                Enable(kValueI, true);
            break;
        default:
            break;
    }
}

// Sets all five dependent controls both ways, so it needs no clearing pass first. With randomize
// on and the choice at K, both choice buttons, kRandomL and kRandomK are enabled and kRandomJ is
// disabled; with randomize off all five are disabled, whatever the choice.
void CTempoChangePage::ApplyRandomizeRule() {
    if (!m_props)
        return;
    const bool on = m_props->randomize.Get() != FALSE;
    const std::int32_t how = m_props->randomizeMethod.Get();
    Enable(kRandomizeJ, on);
    Enable(kRandomizeK, on);
    Enable(kRandomL, on);
    Enable(kRandomJ, on && how == CCmdTempoChangeProps::kRandomizeByJ);
    Enable(kRandomK, on && how == CCmdTempoChangeProps::kRandomizeByK);
}

void CTempoChangePage::ShowLoaded() {
    if (!m_props)
        return;
    ::SendDlgItemMessageW(m_hWnd, kCurve, CB_SETCURSEL, static_cast<WPARAM>(m_props->curveIndex.Get()), 0);
    ApplyRandomizeRule();
    // Clearing comes before the rule, since the rule would not disable what another method had
    // left on.
    MethodControlsOff();
    ApplyMethodRule(m_props->method.Get());
}

BOOL CTempoChangePage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // The page's own handling comes first; the base still hears of every change.
    const auto base = [&] { return CGenPropertyPage::OnCommand(wParam, lParam); };
    if (m_props && m_hWnd) {
        CCmdTempoChangeProps& p = *m_props;
        const auto method = [this](std::int32_t m) {
            MethodControlsOff();
            ApplyMethodRule(m);
        };
        // The box already reports the new selection when this notification arrives, so the rule
        // can read it there although the block still holds the old index. The ramp is assumed
        // because the box is enabled under that method alone.
        if (code == CBN_SELCHANGE && id == kCurve) {
            ApplyMethodRule(CCmdTempoChangeProps::kMethodRamp);
            return base();
        }
        if (code == BN_CLICKED) {
            switch (id) {
                case kMethodRamp: method(CCmdTempoChangeProps::kMethodRamp); return base();
                case kMethodTempo: method(CCmdTempoChangeProps::kMethodTempo); return base();
                case kNoStart:
                    // Stored before the rule runs, because the rule reads flagA from the block to
                    // decide on the start tempo. No clearing is needed, as the ramp rule covers
                    // all of its own controls.
                    StoreBool(p.flagA, Checked(kNoStart));
                    ApplyMethodRule(CCmdTempoChangeProps::kMethodRamp);
                    return base();
                case kNoEnd:
                    StoreBool(p.flagB, Checked(kNoEnd));
                    ApplyMethodRule(CCmdTempoChangeProps::kMethodRamp);
                    return base();
                case kRandomize:
                    StoreBool(p.randomize, Checked(kRandomize));
                    ApplyRandomizeRule();
                    return base();
                case kRandomizeJ:
                    StoreEnum(p.randomizeMethod, CCmdTempoChangeProps::kRandomizeByJ);
                    ApplyRandomizeRule();
                    return base();
                case kRandomizeK:
                    StoreEnum(p.randomizeMethod, CCmdTempoChangeProps::kRandomizeByK);
                    ApplyRandomizeRule();
                    return base();
                default:
                    break;
            }
            if (m_advanced) {
                switch (id) {
                    case kMethodTimes: method(CCmdTempoChangeProps::kMethodTimes); return base();
                    case kMethodValueH: method(CCmdTempoChangeProps::kMethodValueH); return base();
                    case kMethodValueI: method(CCmdTempoChangeProps::kMethodValueI); return base();
                    case kScaleF:
                        // The choice has to be in the block before the method is applied again,
                        // since the rule picks kTimeF or kTimeG by it. The clearing inside the
                        // call then turns off the time used until now.
                        StoreEnum(p.scaleMethod, CCmdTempoChangeProps::kScaleByTimeF);
                        method(CCmdTempoChangeProps::kMethodTimes);
                        return base();
                    case kScaleG:
                        StoreEnum(p.scaleMethod, CCmdTempoChangeProps::kScaleByTimeG);
                        method(CCmdTempoChangeProps::kMethodTimes);
                        return base();
                    default:
                        break;
                }
            }
        }
    }
    return base();
}
