/*
 * Turns the format of an OMF file into import options, shows them, and applies them to the
 * sequence on OK. SetFormats has to run before the dialog opens, because initialisation derives
 * the options from the values it stores. The tempo travels through a bound property, while the
 * project name and folders go through m_ganged, and only when per-project audio is allowed. The
 * sequence is changed as the last step, after the exchange and the folder commit have both
 * succeeded.
 */
#include "ui/dialogs/files/unpack_omf_dlg.h"

#include <string>
#include <utility>

#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/shell/shell_state.h"

namespace {

constexpr UINT kRateFormat = 17557, kDepthFormat = 17558;

// The project's tempo at its start, in hundredths (100.00 without a map).
std::int32_t omfFirstTempo(CSeq* seq) {
    // A null sequence, a missing map and a map without a first entry all end in the same default.
    // An entry of 12050 stands for 120.50.
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    const CTempoEntry* first = map ? map->GetEntry(0) : nullptr;
    return first ? first->tempo : 10000;
}

// The string resource must contain exactly one integer placeholder, since a single int is passed
// to Format.
CString omfFormatted(UINT id, std::int32_t value) {
    CString text;
    text.Format(LoadResString(id), static_cast<int>(value));
    return text;
}

}  // namespace

// The 10000 here is only a starting value; OnInitDialog replaces it with the tempo from the
// options.
CUnpackOMFDlg::CUnpackOMFDlg(CSeq* seq, const CString& omfPath, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_tempo(10000, kOmfMinTempo, kOmfMaxTempo, 1, 100), m_seq(seq), m_path(omfPath) {
    BindProperty(kTempo, &m_tempo);
}

// Only stores the values; they are read in OnInitDialog, so a call after the dialog has opened
// changes nothing in it. The rates are taken by value and moved, so the caller's vector need not
// outlive the call.
void CUnpackOMFDlg::SetFormats(std::int32_t rateNumerator, std::int32_t rateDenominator, std::int32_t bitDepth,
                               std::int32_t driverRate, std::vector<std::int32_t> offeredRates) {
    m_rateNumerator = rateNumerator;
    m_rateDenominator = rateDenominator;
    m_bitDepth = bitDepth;
    m_driverRate = driverRate;
    m_offeredRates = std::move(offeredRates);
}

HWND CUnpackOMFDlg::Item(int id) const { return m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr; }

BOOL CUnpackOMFDlg::OnInitDialog() {
    // Without the file's format there is nothing to choose.
    if (!InitOmfImportOptions(m_options, m_rateNumerator, m_rateDenominator, m_bitDepth, m_driverRate, m_offeredRates,
                              omfFirstTempo(m_seq))) {
        // Ending a dialog during its initialisation closes it before it is shown. The caller gets
        // IDCANCEL, and the sequence has not been touched.
        CGenDialog::OnInitDialog();
        EndDialog(IDCANCEL);
        return TRUE;
    }
    // Set before the base initialisation, so that the bound control starts from this tempo and not
    // from the constructor's 10000.
    m_tempo.CopyFrom(CPropIntFix100(m_options.tempo, kOmfMinTempo, kOmfMaxTempo, 1, 100));
    CGenDialog::OnInitDialog();
    const int slash = m_path.ReverseFind(u'/');
    ::SetDlgItemTextW(m_hWnd, kFileName, (slash < 0 ? m_path : m_path.Mid(slash + 1)).GetString());
    ::SetDlgItemTextW(m_hWnd, kRateText, omfFormatted(kRateFormat, m_options.sampleRate).GetString());
    ::SetDlgItemTextW(m_hWnd, kDepthText, omfFormatted(kDepthFormat, m_options.bitDepth).GetString());
    CString note;
    // A note id of 0 means there is nothing to say. With both notes present the text has two
    // lines, rate first; with one it has no line break.
    if (m_options.rateNote) note = omfFormatted(m_options.rateNote, m_options.sampleRate);
    if (m_options.depthNote) {
        if (!note.IsEmpty()) note += u"\n";
        note += omfFormatted(m_options.depthNote, m_options.bitDepth);
    }
    ::SetDlgItemTextW(m_hWnd, kNote, note.GetString());
    // The setting is read once and kept, so the later handlers agree with the state the controls
    // were given here.
    m_useFolders = shell::GetAllowPerProjectAudio() != FALSE;
    m_perProject = m_useFolders ? 1 : 0;
    m_ganged.Attach(this, CGangedProj::kNameEdit, CGangedProj::kProjectFolderEdit, CGangedProj::kAudioFolderEdit);
    GroupRule(m_perProject);
    // GroupRule leaves the check box alone, so it is greyed separately when folders are not
    // allowed.
    if (const HWND box = Item(kPerProject)) ::EnableWindow(box, m_useFolders ? TRUE : FALSE);
    return TRUE;
}

void CUnpackOMFDlg::GroupRule(BOOL flag) {
    // Both conditions must hold: a flag of 1 with m_useFolders false still disables the group.
    const BOOL on = flag && m_useFolders ? TRUE : FALSE;
    for (int id : {kNameLabel, kProjectLabel, kBrowseProject, kAudioLabel, kBrowseAudio})
        if (const HWND item = Item(id)) ::EnableWindow(item, on);
    m_ganged.EnableControls(on);
}

void CUnpackOMFDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    // Disabled folder fields are left out of the exchange, so their contents cannot hold up an
    // import that does not use them.
    if (m_useFolders && m_ganged.IsEnabled()) m_ganged.DoDataExchange(pDX);
    if (Item(kPerProject)) DDX_Check(pDX, kPerProject, m_perProject);
}

void CUnpackOMFDlg::OnOK() {
    // The tempo's range and, with the folders in use, the name and folders are checked first.
    if (!UpdateData(TRUE)) return;
    // Commit follows UpdateData because it needs the typed name and folders. Either failure
    // returns with the dialog open and the options not yet applied.
    if (m_useFolders && m_ganged.IsEnabled() && !m_ganged.Commit()) return;
    // The tempo goes back in hundredths, the unit it was read in, so 120.50 is stored as 12050. It
    // has to be copied before the options are applied, or the user's change would be lost.
    m_options.tempo = m_tempo.Get();
    ApplyOmfImportOptions(m_options, m_seq);
    EndDialog(IDOK);
}

BOOL CUnpackOMFDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    // Without per-project folders, the handlers below have nothing to keep in step, so the command
    // goes straight to the base.
    if (!m_useFolders) return CGenDialog::OnCommand(wParam, lParam);
    if (id == kPerProject && code == BN_CLICKED) {
        // Read from the button itself, because m_perProject would otherwise keep its old value
        // until the next exchange.
        m_perProject = ::SendMessageW(Item(kPerProject), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
        GroupRule(m_perProject);
    } else if (id == CGangedProj::kNameEdit && code == EN_CHANGE) {
        m_ganged.UpdatePath();
    } else if (id == CGangedProj::kProjectFolderEdit && code == EN_KILLFOCUS) {
        m_ganged.OnProjectFolderChanged();
    } else if (id == CGangedProj::kAudioFolderEdit && code == EN_KILLFOCUS) {
        m_ganged.OnAudioFolderChanged();
    } else if (code == BN_CLICKED && (id == kBrowseProject || id == kBrowseAudio)) {
        // The focus moves to the edit belonging to the pressed button before browsing, so leaving
        // that edit later triggers its folder handler. Returning TRUE marks the click as handled,
        // and the base does not see it.
        if (const HWND edit = Item(id == kBrowseProject ? CGangedProj::kProjectFolderEdit : CGangedProj::kAudioFolderEdit))
            ::SetFocus(edit);
        if (id == kBrowseProject)
            m_ganged.BrowseProjectFolder();
        else
            m_ganged.BrowseAudioFolder();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
