/*
 * Lets the user edit a split command's options in place: the constructor binds controls to fields
 * of the options object, and OnInitDialog adjusts those fields before the base class sets up the
 * dialog. Commands go to the base class first; then a radio click refreshes the value controls,
 * and a new time format rewrites the split time. The options must not be null and, like the
 * selection, must outlive the dialog, because only pointers are kept.
 */
#include "ui/dialogs/split_clips_dlg.h"

#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/cmd_split_clips.h"
#include "ui/commands/selection.h"
#include "ui/framework/dialogs/prop_binder.h"

namespace {

void EnableItem(HWND dialog, int id, BOOL on) {
    if (const HWND control = ::GetDlgItem(dialog, id))
        ::EnableWindow(control, on);
}

// A missing selection, sequence or marker map counts as having no markers.
bool ProjectHasMarkers(CSelection* selection) {
    CSeq* seq = selection ? selection->GetSeq() : nullptr;
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    return markers && markers->GetCount() > 0;
}

}  // namespace

CSplitClipsDlg::CSplitClipsDlg(CSelection* selection, CSplitClipsOptions* options, CWnd* pParent)
    : CGenDialog(kTemplate, pParent), m_selection(selection), m_options(options) {
    BindProperty(kAtTime, &options->type);
    BindProperty(kTime, &options->splitTime);
    BindProperty(kStartMeasure, &options->startMeasure);
    BindProperty(kEvery, &options->everyMeasures);
    BindProperty(kSilence, &options->silenceMeasures);
    BindProperty(kNonDestructive, &options->nonDestructive);
}

BOOL CSplitClipsDlg::OnInitDialog() {
    // Audio and loops are split without losing events whatever the switch says.
    const bool forceNonDestructive = m_selection && !m_selection->HasSelectedMidiEvents();
    if (forceNonDestructive)
        m_options->nonDestructive = CPropBool(TRUE);
    // The combo box has rows for 0 to 3 only. A choice of 4 is replaced by the format the split
    // time already has, so that the loop below has a value to match against a row.
    if (m_options->timeFormatChoice == 4)
        m_options->timeFormatChoice = m_options->splitTime.GetFormat();
    m_options->splitTime.SetFormat(m_options->timeFormatChoice);
    const bool markers = ProjectHasMarkers(m_selection);
    // Done before the base class call, while the rule is still plain data, so the dialog does not
    // start from a rule it is about to disable.
    if (!markers && m_options->type.Get() == ESplitType::kAtMarkers)
        m_options->type = CPropEnum<ESplitType>(ESplitType::kAtTime, ESplitType::kAtTime, ESplitType::kAtSilence);
    const BOOL result = CGenDialog::OnInitDialog();
    if (forceNonDestructive)
        EnableItem(m_hWnd, kNonDestructive, FALSE);
    if (const HWND combo = ::GetDlgItem(m_hWnd, kFormat)) {
        ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        for (std::size_t i = 0; i < std::size(kFormatTexts); ++i) {
            // The row is taken from the reply, not from i, because a sorted combo box can insert a
            // text at another position.
            const LRESULT row = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(kFormatTexts[i])));
            ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(row), kFormatValues[i]);
            if (kFormatValues[i] == m_options->timeFormatChoice)
                ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
        }
    }
    if (!markers) {
        // Focus is looked up before the radio is disabled, so that it can be handed to the
        // split-at-time radio afterwards.
        const HWND radio = ::GetDlgItem(m_hWnd, kAtMarkers);
        const bool hadFocus = radio && ::GetFocus() == radio;
        EnableItem(m_hWnd, kAtMarkers, FALSE);
        if (::IsDlgButtonChecked(m_hWnd, kAtMarkers) == BST_CHECKED) {
            ::CheckRadioButton(m_hWnd, kAtTime, kAtSilence, kAtTime);
            if (hadFocus)
                ::SetFocus(::GetDlgItem(m_hWnd, kAtTime));
        }
    }
    EnableForRule();
    return result;
}

void CSplitClipsDlg::EnableForRule() {
    const auto checked = [this](int id) { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; };
    EnableItem(m_hWnd, kTime, checked(kAtTime) ? TRUE : FALSE);
    EnableItem(m_hWnd, kStartMeasure, checked(kEveryMeasures) ? TRUE : FALSE);
    EnableItem(m_hWnd, kEvery, checked(kEveryMeasures) ? TRUE : FALSE);
    EnableItem(m_hWnd, kSilence, checked(kAtSilence) ? TRUE : FALSE);
}

std::int32_t CSplitClipsDlg::SelectedFormat() const {
    const HWND combo = ::GetDlgItem(m_hWnd, kFormat);
    const LRESULT row = combo ? ::SendMessageW(combo, CB_GETCURSEL, 0, 0) : -1;
    // Covers both a missing combo box and one without a selected row, for which CB_GETCURSEL
    // returns -1; the stored choice then stays in force.
    if (row < 0)
        return m_options->timeFormatChoice;
    return static_cast<std::int32_t>(::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(row), 0));
}

void CSplitClipsDlg::OnFormatChosen() {
    // The new format is read first but applied only after the typed text has been taken in.
    // Applied earlier, it would have text typed in the old format read as if it were in the new
    // one.
    const std::int32_t format = SelectedFormat();
    // The text typed so far is kept, then shown again in the new format.
    if (CDlgItem* item = GetBinder().GetItem(kTime))
        item->Exchange(TRUE, kTime, this);
    m_options->timeFormatChoice = format;
    m_options->splitTime.SetFormat(format);
    if (CDlgItem* item = GetBinder().GetItem(kTime))
        item->Exchange(FALSE, kTime, this);
    ::CheckRadioButton(m_hWnd, kAtTime, kAtSilence, kAtTime);
    EnableForRule();
}

BOOL CSplitClipsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && (id == kAtTime || id == kEveryMeasures || id == kAtMarkers || id == kAtSilence))
        EnableForRule();
    else if (HIWORD(wParam) == CBN_SELCHANGE && id == kFormat)
        OnFormatChosen();
    return handled;
}

// The format combo box is not bound to a property, so its choice is copied here before the base
// class finishes the dialog.
void CSplitClipsDlg::OnOK() {
    m_options->timeFormatChoice = SelectedFormat();
    CGenDialog::OnOK();
}

CUnlinkClipsDlg::CUnlinkClipsDlg(CWnd* pParent) : CGenDialog(kTemplate, pParent) {
    BindProperty(kFirstRadio, &m_method);
}
