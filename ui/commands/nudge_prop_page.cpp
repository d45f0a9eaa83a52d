/*
 * Runs a settings page made of several identical groups, each choosing between a note value, an
 * absolute amount in one of five units, and the snap grid. m_settings holds the state of all
 * groups; the amount fields are bound to it once in the constructor, while radio buttons and combo
 * boxes are carried by hand. OnInitDialog fills the combos from it, and OnCommand keeps enabled
 * and visible controls in step with the user's choices. DoDataExchange reads the radios and combos
 * back when the page is saved.
 */
#include "ui/commands/nudge_prop_page.h"

#include "foundation/text/string_helpers.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

// A control missing from the dialog is passed over, so callers need not check.
void EnableControl(HWND page, int id, BOOL on) {
    if (const HWND control = ::GetDlgItem(page, id))
        ::EnableWindow(control, on);
}

// The order must match the rows of the unit combo and the values of EAbsUnits, because UpdateUnit
// uses the combo row as an index into this array.
std::array<int, 5> AmountControls(const CNudgePropPage::GroupControls& c) {
    return {c.seconds, c.milliseconds, c.frames, c.samples, c.ticks};
}

LRESULT ComboSelection(HWND page, int id) {
    const HWND combo = ::GetDlgItem(page, id);
    // CB_ERR is -1 and also means that no row is selected, so callers treat any negative answer as
    // no choice.
    return combo ? ::SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
}

}  // namespace

// Sets the unit and the one amount that belongs to it; the other amounts and the time type keep
// their defaults. The bounds for seconds and milliseconds are the same span, 24 hours. A unit not
// matched by the tests falls to seconds, where the whole number becomes a double.
CNudgeProps CNudgeProps::Absolute(EAbsUnits unit, std::int32_t amount) {
    CNudgeProps props;
    props.absoluteUnit = CPropEnum<EAbsUnits>(unit, kSeconds, kTicks);
    if (unit == kMilliseconds)
        props.milliseconds = CPropInt(amount, 0, 86400000);
    else if (unit == kFrames)
        props.frames = CPropInt(amount, 0, 2592000);
    else if (unit == kSamples)
        props.samples = CPropInt(amount, 0, 2147483647);
    else if (unit == kTicks)
        props.ticks = CPropInt(amount, 0, 2147483647);
    else
        props.seconds = CPropDouble(amount, 0.0, 86400.0);
    return props;
}

std::int32_t CNudgePropPage::GetNoteValue(std::int32_t index) {
    // An index outside the 12 rows, such as the -1 of an empty combo selection, answers 1 instead
    // of reading past the table.
    return index >= 0 && index < 12 ? kNoteValues[index].value : 1;
}

CNudgePropPage::CNudgePropPage() : CGenPropertyPage(kTemplate, 0) {
    for (int g = 0; g < kGroups; ++g) {
        const GroupControls& c = kControls[g];
        CNudgeProps& s = m_settings[static_cast<std::size_t>(g)];
        // The binding takes addresses inside m_settings, so that array must stay where it is for
        // the life of the page.
        BindProperty(c.seconds, &s.seconds);
        BindProperty(c.milliseconds, &s.milliseconds);
        BindProperty(c.frames, &s.frames);
        BindProperty(c.samples, &s.samples);
        BindProperty(c.ticks, &s.ticks);
    }
}

// Copies into the existing array, which keeps the bound addresses valid. No control is touched:
// the combos and radios show these values only if this is called before OnInitDialog.
void CNudgePropPage::SetSettings(const std::array<CNudgeProps, kGroups>& settings) { m_settings = settings; }

BOOL CNudgePropPage::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    for (int g = 0; g < kGroups; ++g) {
        const GroupControls& c = kControls[g];
        const CNudgeProps& s = m_settings[static_cast<std::size_t>(g)];
        // Emptied first so the rows can't appear twice, and selected last because CB_SETCURSEL
        // fails for a row that doesn't exist yet.
        if (const HWND notes = ::GetDlgItem(m_hWnd, c.noteCombo)) {
            ::SendMessageW(notes, CB_RESETCONTENT, 0, 0);
            for (const NoteValue& row : kNoteValues) {
                // The text as the resource library gives it, cut to 64 characters.
                const CString text = CString(LoadResString(row.text)).Left(63);
                ::SendMessageW(notes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
            }
            ::SendMessageW(notes, CB_SETCURSEL, static_cast<WPARAM>(s.musicalResolution.Get()), 0);
        }
        if (const HWND units = ::GetDlgItem(m_hWnd, c.unitCombo)) {
            ::SendMessageW(units, CB_RESETCONTENT, 0, 0);
            for (UINT id : kUnitTexts)
                ::SendMessageW(units, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(id)));
            ::SendMessageW(units, CB_SETCURSEL, static_cast<WPARAM>(s.absoluteUnit.Get()), 0);
        }
        // Has to follow the filling of the unit combo, since UpdateUnit reads the row selected
        // there. Setting the row from code sends no CBN_SELCHANGE, so nothing else would bring the
        // controls into line.
        UpdateTimeType(g);
    }
    return result;
}

void CNudgePropPage::UpdateTimeType(int group) {
    const GroupControls& c = kControls[group];
    const CNudgeProps::ETimeType type = m_settings[static_cast<std::size_t>(group)].timeType.Get();
    // CheckRadioButton clears every button in the id range from musical to snapGrid before
    // checking one, so the three ids of a group must lie together with these two at the ends.
    const int radio = type == CNudgeProps::kMusical ? c.musical : type == CNudgeProps::kAbsolute ? c.absolute : c.snapGrid;
    ::CheckRadioButton(m_hWnd, c.musical, c.snapGrid, radio);
    switch (type) {
    case CNudgeProps::kMusical:
        EnableControl(m_hWnd, c.noteCombo, TRUE);
        EnableControl(m_hWnd, c.unitCombo, FALSE);
        for (int id : AmountControls(c))
            EnableControl(m_hWnd, id, FALSE);
        break;
    case CNudgeProps::kAbsolute:
        EnableControl(m_hWnd, c.noteCombo, FALSE);
        EnableControl(m_hWnd, c.unitCombo, TRUE);
        // Decides which of the five amount fields is live, so they are not enabled here.
        UpdateUnit(group);
        break;
    // The snap grid takes neither a note value nor an amount, so all inputs of the group are
    // disabled.
    default:
        EnableControl(m_hWnd, c.noteCombo, FALSE);
        EnableControl(m_hWnd, c.unitCombo, FALSE);
        for (int id : AmountControls(c))
            EnableControl(m_hWnd, id, FALSE);
        break;
    }
}

void CNudgePropPage::UpdateUnit(int group) {
    const GroupControls& c = kControls[group];
    const std::array<int, 5> amounts = AmountControls(c);
    // All five are hidden before one is shown, so the field of the previous unit can't remain
    // visible or keep taking input.
    for (int id : amounts) {
        if (const HWND control = ::GetDlgItem(m_hWnd, id)) {
            ::EnableWindow(control, FALSE);
            ::ShowWindow(control, SW_HIDE);
        }
    }
    // The row comes from the combo and not from m_settings, which still holds the old unit until
    // the page is saved. With no selection, row 0 (seconds) is used; row 3 shows the samples
    // field.
    LRESULT unit = ComboSelection(m_hWnd, c.unitCombo);
    if (unit < 0 || unit >= static_cast<LRESULT>(amounts.size()))
        unit = 0;
    if (const HWND control = ::GetDlgItem(m_hWnd, amounts[static_cast<std::size_t>(unit)])) {
        ::ShowWindow(control, SW_SHOW);
        ::EnableWindow(control, TRUE);
    }
}

void CNudgePropPage::DoDataExchange(CDataExchange* pDX) {
    // Only the direction from controls to data is handled here; the opposite one is done by
    // OnInitDialog. Without a window there is nothing to read.
    if (pDX->m_bSaveAndValidate && m_hWnd) {
        for (int g = 0; g < kGroups; ++g) {
            const GroupControls& c = kControls[g];
            CNudgeProps& s = m_settings[static_cast<std::size_t>(g)];
            // Starts from the stored type, so a group with no checked button keeps what it had.
            CNudgeProps::ETimeType type = s.timeType.Get();
            if (::IsDlgButtonChecked(m_hWnd, c.musical) == BST_CHECKED)
                type = CNudgeProps::kMusical;
            else if (::IsDlgButtonChecked(m_hWnd, c.absolute) == BST_CHECKED)
                type = CNudgeProps::kAbsolute;
            else if (::IsDlgButtonChecked(m_hWnd, c.snapGrid) == BST_CHECKED)
                type = CNudgeProps::kSnapGrid;
            s.timeType = CPropEnum<CNudgeProps::ETimeType>(type, CNudgeProps::kMusical, CNudgeProps::kSnapGrid);
            // Rows are checked before the cast to the enum; with no selection (-1) the stored note
            // value stays, and the unit below follows the same rule.
            if (const LRESULT note = ComboSelection(m_hWnd, c.noteCombo); note >= 0 && note <= 11)
                s.musicalResolution = CPropEnum<CNudgeProps::EMusUnits>(static_cast<CNudgeProps::EMusUnits>(note),
                                                                       CNudgeProps::kFirstNoteValue,
                                                                       CNudgeProps::kLastNoteValue);
            if (const LRESULT unit = ComboSelection(m_hWnd, c.unitCombo); unit >= 0 && unit <= 4)
                s.absoluteUnit = CPropEnum<CNudgeProps::EAbsUnits>(static_cast<CNudgeProps::EAbsUnits>(unit),
                                                                  CNudgeProps::kSeconds, CNudgeProps::kTicks);
        }
    }
    // Called in both directions, as the bound amount fields are left to the base class.
    CGenPropertyPage::DoDataExchange(pDX);
}

BOOL CNudgePropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    for (int g = 0; g < kGroups; ++g) {
        const GroupControls& c = kControls[g];
        CNudgeProps& s = m_settings[static_cast<std::size_t>(g)];
        // Control ids are compared group by group, so a click changes only the group that owns the
        // button.
        if (code == BN_CLICKED && (id == c.musical || id == c.absolute || id == c.snapGrid)) {
            const CNudgeProps::ETimeType type = id == c.musical    ? CNudgeProps::kMusical
                                                : id == c.absolute ? CNudgeProps::kAbsolute
                                                                   : CNudgeProps::kSnapGrid;
            // Stored at once, because UpdateTimeType takes the type from m_settings and would
            // otherwise check the old button again.
            s.timeType = CPropEnum<CNudgeProps::ETimeType>(type, CNudgeProps::kMusical, CNudgeProps::kSnapGrid);
            UpdateTimeType(g);
            return TRUE;
        }
        if (code == CBN_SELCHANGE && id == c.unitCombo) {
            // Changes only what is shown; the chosen unit reaches m_settings in DoDataExchange.
            UpdateUnit(g);
            return TRUE;
        }
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}
