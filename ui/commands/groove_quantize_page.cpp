/*
 * Runs the groove page of the quantize sheet and keeps the file and pattern lists, the settings
 * controls and the options in step. Choosing a file refills the patterns, then takes over the
 * settings stored with the pattern, reloads the shared current groove and updates the buttons; the
 * order matters, as later steps read what earlier ones show. The shared file and pattern name
 * buffers carry the choice to and from the Define and Browse steps. The clipboard is listed like a
 * file, and two empty names stand for it when a pattern is loaded.
 */
#include "ui/commands/groove_quantize_page.h"

#include <algorithm>
#include <filesystem>

#include "audio/plugins/ui/preset_audition_sheet.h"
#include "foundation/text/string_helpers.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/groove_browse_dlg.h"
#include "ui/commands/groove_define_dlg.h"
#include "ui/commands/groove_file.h"
#include "ui/commands/quantize_page.h"

// Ties each strength's slider, edit field and option together. The order time, duration, velocity
// has to match the sources array in SetPageGrooveSettings, which is indexed alongside.
const CEditGrooveQuantizeDlg::Strength CEditGrooveQuantizeDlg::kStrengths[3] = {
    {kTimeSlider, kTimeStrength, &GrooveOptions::timeStrength},
    {kDurationSlider, kDurationStrength, &GrooveOptions::durationStrength},
    {kVelocitySlider, kVelocityStrength, &GrooveOptions::velocityStrength},
};

CEditGrooveQuantizeDlg::CEditGrooveQuantizeDlg(GrooveOptions* options, BOOL canAudition)
    : CGenPropertyPage(kTemplate, 0), m_options(options), m_canAudition(canAudition) {
    // The page keeps pointers into the options, so they have to outlive it. The ones bound with -1
    // have no control id here; apart from spareFlag, DoDataExchange moves them by hand.
    BindProperty(-1, &options->resolution);
    BindProperty(kWindow, &options->window);
    BindProperty(kTimeStrength, &options->timeStrength);
    BindProperty(kDurationStrength, &options->durationStrength);
    BindProperty(kVelocityStrength, &options->velocityStrength);
    BindProperty(-1, &options->outsideWindow);
    BindProperty(-1, &options->fileIndex);
    BindProperty(-1, &options->patternIndex);
    BindProperty(kAllKinds, &options->allKinds);
    BindProperty(-1, &options->spareFlag);
    BindProperty(-1, &options->fileName);
    BindProperty(-1, &options->patternName);
}

// The capacity includes the terminating null, so 260 yields at most 259 characters. An empty field
// or a missing control gives an empty string.
std::u16string CEditGrooveQuantizeDlg::ShownText(int id, int capacity) const {
    std::u16string text(static_cast<std::size_t>(capacity), u'\0');
    const int n = ::GetDlgItemTextW(m_hWnd, id, text.data(), capacity);
    text.resize(static_cast<std::size_t>(std::max(0, n)));
    return text;
}

// The text decides, not the list index, so typing the clipboard entry's words by hand counts as
// choosing it.
bool CEditGrooveQuantizeDlg::ShowsClipboard() const {
    return CString(ShownText(kFile, 260)).CompareNoCase(LoadResString(kClipboardText)) == 0;
}

int CEditGrooveQuantizeDlg::FillGrooveFileList(bool selectBuffer) {
    const HWND combo = ::GetDlgItem(m_hWnd, kFile);
    if (!combo)
        return 0;
    // Read before the reset, which also empties the combo's edit field. The buffer serves when a
    // dialog has set the choice, the shown text otherwise.
    const std::u16string remembered = selectBuffer ? GrooveFileBuffer() : ShownText(kFile, 260);
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    int count = 0;
    if (ClipboardHasNoteStream()) {
        ::SendMessageW(combo, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(LoadResString(kClipboardText)));
        ++count;
    }
    for (const std::u16string& file : EnumerateGrooveFiles(GetCurrentGrooveFolder())) {
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(file.c_str()));
        ++count;
    }
    LRESULT at = remembered.empty()
                     ? CB_ERR
                     : ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(remembered.c_str()));
    // A remembered file that is no longer listed falls back to entry 0; an empty list gets -1, no
    // selection.
    if (at == CB_ERR)
        at = 0;
    ::SendMessageW(combo, CB_SETCURSEL,
                   count > 0 ? static_cast<WPARAM>(at) : static_cast<WPARAM>(-1), 0);
    return count;
}

// The file combo has to be filled first, since the file it shows decides what is listed. With no
// file shown the pattern list stays empty.
void CEditGrooveQuantizeDlg::ListPatterns(bool selectBuffer) {
    const HWND combo = ::GetDlgItem(m_hWnd, kPattern);
    if (!combo)
        return;
    const std::u16string remembered =
        selectBuffer ? GroovePatternNameBuffer() : ShownText(kPattern, 128);
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // The clipboard has one pattern without a name; the empty entry gives the combo a selection,
    // which UpdateOkButton looks for.
    if (ShowsClipboard()) {
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u""));
        ::SendMessageW(combo, CB_SETCURSEL, 0, 0);
        return;
    }
    const std::u16string file = ShownText(kFile, 260);
    if (file.empty())
        return;
    const auto names = ListGroovePatternNames(BuildGroovePath(file));
    for (const std::u16string& name : names)
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    LRESULT at = ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                reinterpret_cast<LPARAM>(remembered.c_str()));
    if (at == CB_ERR)
        at = 0;
    if (!names.empty())
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

// The stored values are clamped to what the controls can show: a window of 0 becomes 1, a strength
// of 250 becomes 100. Constants with GroovePattern:: index the settings, while the bare kWindow
// and kMode are control ids. The mode goes to its combo only; the options take it when
// DoDataExchange saves.
void CEditGrooveQuantizeDlg::SetPageGrooveSettings(const GroovePattern& pattern) {
    std::int32_t resolution = pattern.settings[GroovePattern::kResolution];
    FillNoteValueCombo(m_hWnd, kResolution, &resolution);
    m_options->resolution = CPropInt(resolution, INT32_MIN, INT32_MAX);
    const std::int32_t window = std::clamp(pattern.settings[GroovePattern::kWindow], 1, 100);
    m_options->window = CPropInt(window, 1, 100);
    ::SetDlgItemInt(m_hWnd, kWindow, static_cast<UINT>(window), FALSE);
    ::SendDlgItemMessageW(
        m_hWnd, kMode, CB_SETCURSEL,
        static_cast<WPARAM>(std::clamp(pattern.settings[GroovePattern::kOutsideMode], 0, 3)), 0);
    const int sources[3] = {GroovePattern::kTimeStrength, GroovePattern::kDurationStrength,
                            GroovePattern::kVelocityStrength};
    for (int i = 0; i < 3; ++i)
        m_options->*kStrengths[i].option =
            CPropInt(std::clamp(pattern.settings[sources[i]], 0, 100), 0, 100);
    SetSliders();
}

// A vertical trackbar has its minimum at the top, so the position is 100 minus the strength: 80
// sits at position 20. OnSlider and OnStrengthEdited use the same mirroring.
void CEditGrooveQuantizeDlg::SetSliders() {
    for (const Strength& s : kStrengths) {
        const std::int32_t value = (m_options->*s.option).Get();
        ::SendDlgItemMessageW(m_hWnd, s.slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
        ::SendDlgItemMessageW(m_hWnd, s.slider, TBM_SETPAGESIZE, 0, 10);
        ::SendDlgItemMessageW(m_hWnd, s.slider, TBM_SETPOS, TRUE, 100 - value);
        ::SetDlgItemInt(m_hWnd, s.edit, static_cast<UINT>(value), FALSE);
    }
}

// A pattern without kHasSettings leaves the page's values as they are, and so does the clipboard,
// which has no stored settings.
void CEditGrooveQuantizeDlg::ApplyStoredGrooveSettings() {
    if (ShowsClipboard())
        return;
    const std::u16string file = ShownText(kFile, 260);
    if (file.empty())
        return;
    if (auto pattern = LoadGroovePattern(BuildGroovePath(file), ShownText(kPattern, 128), 960))
        if (pattern->flags & GroovePattern::kHasSettings)
            SetPageGrooveSettings(*pattern);
}

// Replaces the shared current groove by what is shown, or by none when nothing can be loaded. File
// patterns are read at 960 ticks per quarter, the same resolution ClipboardGrooveSize gives to
// clipboard patterns, so both kinds arrive in one unit.
void CEditGrooveQuantizeDlg::ReloadCurrentGroove() {
    const std::u16string file = ShowsClipboard() ? std::u16string() : ShownText(kFile, 260);
    const std::u16string name = ShowsClipboard() ? std::u16string() : ShownText(kPattern, 128);
    if (file.empty() && name.empty())
        CurrentGroove() = ClipboardHasNoteStream()
                              ? GrooveFromClipboard(m_options->resolution.Get(), {})
                              : nullptr;
    else
        CurrentGroove() = LoadGroovePattern(BuildGroovePath(file), name, 960);
}

// OK and the audition button belong to the sheet and are looked up on the root window, while
// Define is on this page. Audition needs a selected pattern or clipboard notes besides an entry in
// the file list.
void CEditGrooveQuantizeDlg::UpdateOkButton() {
    const bool any = ::SendDlgItemMessageW(m_hWnd, kFile, CB_GETCOUNT, 0, 0) > 0;
    const HWND sheet = ::GetAncestor(m_hWnd, GA_ROOT);
    if (const HWND ok = ::GetDlgItem(sheet, IDOK))
        ::EnableWindow(ok, any ? TRUE : FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, kDefine), any ? TRUE : FALSE);
    if (m_canAudition)
        if (const HWND audition = ::GetDlgItem(sheet, CPresetAuditionPropertySheet::kAudition))
            ::EnableWindow(audition, any && (::SendDlgItemMessageW(m_hWnd, kPattern, CB_GETCURSEL,
                                                                   0, 0) >= 0 ||
                                             ClipboardHasNoteStream())
                                         ? TRUE
                                         : FALSE);
}

BOOL CEditGrooveQuantizeDlg::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    if (const HWND mode = ::GetDlgItem(m_hWnd, kMode)) {
        ::SendMessageW(mode, CB_RESETCONTENT, 0, 0);
        // The combo index is the stored mode, so reordering kModeTexts would change the meaning of
        // saved values 0 to 3.
        for (std::uint32_t text : kModeTexts)
            ::SendMessageW(mode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(text)));
        ::SendMessageW(mode, CB_SETCURSEL,
                       static_cast<WPARAM>(std::clamp(m_options->outsideWindow.Get(), 0, 3)), 0);
    }
    ::SendDlgItemMessageW(m_hWnd, kFile, CB_LIMITTEXT, 128, 0);
    FillGrooveFileList(false);
    ListPatterns(false);
    m_options->spareFlag = CPropBool(FALSE);
    SetSliders();
    UpdateOkButton();
    return result;
}

void CEditGrooveQuantizeDlg::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    if (!m_hWnd)
        return;
    if (pDX->m_bSaveAndValidate) {
        const std::u16string file = ShownText(kFile, 260);
        const std::u16string pattern = ShownText(kPattern, 128);
        if (ShowsClipboard()) {
            GrooveFileBuffer().clear();
            GroovePatternNameBuffer().clear();
        } else {
            GrooveFileBuffer() = file;
            GroovePatternNameBuffer() = pattern;
        }
        m_options->resolution =
            CPropInt(ReadNoteValueCombo(m_hWnd, kResolution), INT32_MIN, INT32_MAX);
        // A combo without a selection returns -1. The mode then becomes 0, but the two indexes
        // below keep the -1, and the loading branch skips a negative index.
        const LRESULT mode = ::SendDlgItemMessageW(m_hWnd, kMode, CB_GETCURSEL, 0, 0);
        m_options->outsideWindow =
            CPropInt(mode >= 0 ? static_cast<std::int32_t>(mode) : 0, INT32_MIN, INT32_MAX);
        m_options->patternIndex = CPropInt(
            static_cast<std::int32_t>(::SendDlgItemMessageW(m_hWnd, kPattern, CB_GETCURSEL, 0, 0)),
            INT32_MIN, INT32_MAX);
        m_options->fileIndex = CPropInt(
            static_cast<std::int32_t>(::SendDlgItemMessageW(m_hWnd, kFile, CB_GETCURSEL, 0, 0)),
            INT32_MIN, INT32_MAX);
        m_options->patternName = CPropText(CString(pattern), 127);
        m_options->fileName = CPropText(CString(file), 259);
    } else {
        // Selecting from code sends no CBN_SELCHANGE, so OnCommand does not refill the patterns;
        // the indexes apply to the lists as they are filled now.
        if (m_options->fileIndex.Get() >= 0)
            ::SendDlgItemMessageW(m_hWnd, kFile, CB_SETCURSEL,
                                  static_cast<WPARAM>(m_options->fileIndex.Get()), 0);
        ::SendDlgItemMessageW(m_hWnd, kMode, CB_SETCURSEL,
                              static_cast<WPARAM>(std::clamp(m_options->outsideWindow.Get(), 0, 3)),
                              0);
        if (m_options->patternIndex.Get() >= 0)
            ::SendDlgItemMessageW(m_hWnd, kPattern, CB_SETCURSEL,
                                  static_cast<WPARAM>(m_options->patternIndex.Get()), 0);
        std::int32_t resolution = m_options->resolution.Get();
        FillNoteValueCombo(m_hWnd, kResolution, &resolution);
        m_options->resolution = CPropInt(resolution, INT32_MIN, INT32_MAX);
        SetSliders();
    }
}

// An empty field or a number above 100 leaves option and slider at their last value while the user
// is typing. The edit field itself is not written, which would send EN_CHANGE again and disturb
// the caret.
void CEditGrooveQuantizeDlg::OnStrengthEdited(int edit) {
    for (const Strength& s : kStrengths) {
        if (s.edit != edit)
            continue;
        BOOL ok = FALSE;
        const UINT value = ::GetDlgItemInt(m_hWnd, edit, &ok, FALSE);
        if (ok && value <= 100) {
            m_options->*s.option = CPropInt(static_cast<std::int32_t>(value), 0, 100);
            ::SendDlgItemMessageW(m_hWnd, s.slider, TBM_SETPOS, TRUE,
                                  100 - static_cast<LPARAM>(value));
        }
    }
}

// Line and page codes step from the stored strength, and up raises it; 95 and a page up give 105,
// held at 100. Writing the edit field sends EN_CHANGE, upon which OnStrengthEdited stores the same
// value again, so the exchange ends there.
void CEditGrooveQuantizeDlg::OnSlider(HWND slider, WPARAM code) {
    for (const Strength& s : kStrengths) {
        if (::GetDlgItem(m_hWnd, s.slider) != slider)
            continue;
        std::int32_t value = (m_options->*s.option).Get();
        switch (LOWORD(code)) {
            case SB_LINEUP:
                value += 1;
                break;
            case SB_LINEDOWN:
                value -= 1;
                break;
            case SB_PAGEUP:
                value += 10;
                break;
            case SB_PAGEDOWN:
                value -= 10;
                break;
            case SB_THUMBPOSITION:
            case SB_THUMBTRACK:
                // The high word holds the thumb position, mirrored back here: 30 from the top is a
                // strength of 70.
                value = 100 - static_cast<std::int16_t>(HIWORD(code));
                break;
            case SB_TOP:
                value = 100;
                break;
            case SB_BOTTOM:
                value = 0;
                break;
            default:
                return;  // the end of a scroll changes nothing
        }
        value = std::clamp(value, 0, 100);
        m_options->*s.option = CPropInt(value, 0, 100);
        ::SendMessageW(slider, TBM_SETPOS, TRUE, 100 - value);
        ::SetDlgItemInt(m_hWnd, s.edit, static_cast<UINT>(value), FALSE);
    }
}

LRESULT CEditGrooveQuantizeDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam is the control's window. It is 0 for a window's own scroll bar, and that case goes to
    // the base class.
    if (message == WM_VSCROLL && lParam) {
        OnSlider(reinterpret_cast<HWND>(lParam), wParam);
        return 0;
    }
    return CGenPropertyPage::WindowProc(message, wParam, lParam);
}

void CEditGrooveQuantizeDlg::OnDefine() {
    const HWND focus = ::GetFocus();
    const bool clipboard = ShowsClipboard();
    const std::u16string file = clipboard ? std::u16string() : ShownText(kFile, 260);
    const std::u16string name = clipboard ? std::u16string() : ShownText(kPattern, 128);
    GrooveFileBuffer() = file;
    GroovePatternNameBuffer() = name;
    const std::int32_t resolution = ReadNoteValueCombo(m_hWnd, kResolution);
    std::unique_ptr<GroovePattern> pattern;
    if (!file.empty() || !name.empty())
        pattern = LoadGroovePattern(BuildGroovePath(file), name, 960);
    else
        pattern = GrooveFromClipboard(resolution, {});
    if (!pattern)
        return;
    // Without this flag ApplyStoredGrooveSettings would pass over the settings copied in below.
    pattern->flags |= GroovePattern::kHasSettings;
    const LRESULT mode = ::SendDlgItemMessageW(m_hWnd, kMode, CB_GETCURSEL, 0, 0);
    // The values follow the order of GroovePattern::Setting; the copy goes by position, so a
    // swapped pair would be stored unnoticed.
    const std::int32_t settings[6] = {resolution,
                                      m_options->window.Get(),
                                      mode >= 0 ? static_cast<std::int32_t>(mode) : 0,
                                      m_options->timeStrength.Get(),
                                      m_options->durationStrength.Get(),
                                      m_options->velocityStrength.Get()};
    std::copy(std::begin(settings), std::end(settings), pattern->settings);
    CGrooveDefineDlg dialog(pattern.get(), ShownText(kFile, 260), this);
    bool changed = false;
    if (dialog.DoModal() == IDOK) {
        // The buffers are read again instead of file and name, since the dialog may have changed
        // them.
        pattern->name = GroovePatternNameBuffer();
        SaveGroovePattern(BuildGroovePath(GrooveFileBuffer()), *pattern,
                          dialog.NewerLayout() != FALSE);
        changed = true;
    }
    // Files can change in the dialog even when it is cancelled, so FilesChanged is asked as well.
    if (changed || dialog.FilesChanged()) {
        // A change to the files cannot be cancelled any more: the sheet's Cancel becomes Close.
        ::SetDlgItemTextW(::GetAncestor(m_hWnd, GA_ROOT), IDCANCEL, LoadResString(kCloseText));
        FillGrooveFileList(true);
        ListPatterns(true);
        ApplyStoredGrooveSettings();
        UpdateOkButton();
    }
    if (focus)
        ::SetFocus(focus);
}

void CEditGrooveQuantizeDlg::OnBrowse() {
    CGrooveBrowseDlg dialog(this);
    if (dialog.DoModal() == IDOK) {
        if (dialog.FolderChosen) {
            SetCurrentGrooveFolder(GetConfiguredGrooveFolder());
            // Only a folder was picked; the empty name makes FillGrooveFileList fall back to entry
            // 0.
            GrooveFileBuffer().clear();
        } else {
            const std::filesystem::path chosen(
                platform::text::toUtf8(dialog.GetPathName().GetString()));
            // Splits the path in two: /grooves/swing.grv gives the folder /grooves and the file
            // swing.grv. The bare name can be found in the list, which holds paths relative to
            // that folder.
            SetCurrentGrooveFolder(platform::text::fromUtf8(chosen.parent_path().string()));
            GrooveFileBuffer() = platform::text::fromUtf8(chosen.filename().string());
        }
    }
    // This runs after Cancel as well, with the selection taken from the buffers.
    FillGrooveFileList(true);
    ListPatterns(true);
    ApplyStoredGrooveSettings();
    ReloadCurrentGroove();
    UpdateOkButton();
    ::SetFocus(::GetDlgItem(m_hWnd, kFile));
}

BOOL CEditGrooveQuantizeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kBrowse && code == BN_CLICKED) {
        OnBrowse();
        return TRUE;
    }
    if (id == kDefine && code == BN_CLICKED) {
        OnDefine();
        return TRUE;
    }
    // Browse and Define are finished above; the other commands go to the base class first, and its
    // answer is returned whatever the page does afterwards.
    const BOOL handled = CGenPropertyPage::OnCommand(wParam, lParam);
    if (code == EN_CHANGE &&
        (id == kTimeStrength || id == kDurationStrength || id == kVelocityStrength)) {
        OnStrengthEdited(id);
    } else if (id == kFile && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
        ListPatterns(false);
        ApplyStoredGrooveSettings();
        ReloadCurrentGroove();
        UpdateOkButton();
    } else if (id == kPattern && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
        // The pattern list is not refilled here: that would empty the combo and put an existing
        // name in place of one still being typed.
        ApplyStoredGrooveSettings();
        ReloadCurrentGroove();
        UpdateOkButton();
    }
    return handled;
}
