/*
 * Runs the track view's options dialog and applies the result. RunTrackViewOptions gathers the
 * current settings from the frame, the splitter and the clips pane into the dialog's members, and
 * on OK hands them back to the same owners. It then writes the clips pane's choices to the
 * registry and repaints. Cancelling leaves everything as it was.
 */
#include "ui/views/track/tv_options_dlg.h"

#include "foundation/settings/reg_key.h"
#include "interfaces/clips_pane.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// What a double-click on a clip opens, by the clips pane's viewer value.
constexpr const char16_t* kTVViewerNames[CTrackViewOptionsDlg::kViewerChoices] = {
    u"Nothing", u"Loop Construction", u"Event List", u"Lyrics", u"Piano Roll", u"Staff", u"Clip Properties",
};

// Accepts a null pane or one whose window doesn't exist yet, so callers can pass a lookup or cast
// result directly.
void TVOptionsInvalidate(CWnd* pane) {
    if (pane && pane->m_hWnd)
        ::InvalidateRect(pane->m_hWnd, nullptr, TRUE);
}

}  // namespace

CTrackViewOptionsDlg::CTrackViewOptionsDlg(CWnd* parent) : CGenDialog(kTemplate, parent) {
    // Each control id is tied to the address of a member. RunTrackViewOptions later assigns new
    // values into those same members, so the bindings stay valid.
    BindProperty(kTrackSeparators, &m_trackSeparators);
    BindProperty(kVerticalRules, &m_verticalRules);
    BindProperty(kClipNames, &m_clipNames);
    BindProperty(kClipContents, &m_clipContents);
    BindProperty(kNowOnLeftClick, &m_nowOnLeftClick);
    BindProperty(kNowOnRightClick, &m_nowOnRightClick);
    BindProperty(kScaleShown, &m_scaleShown);
}

BOOL CTrackViewOptionsDlg::OnInitDialog() {
    // The position in the list is the viewer value itself: index 4 is Piano Roll. The names must
    // therefore be added in table order, and a sorting combo box would break the mapping.
    for (int id : {kAudioViewer, kMidiViewer}) {
        if (const HWND combo = ::GetDlgItem(m_hWnd, id)) {
            ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
            for (const char16_t* name : kTVViewerNames)
                ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        }
    }
    // Runs after the lists are filled, because an index can be selected only once its entry
    // exists.
    return CGenDialog::OnInitDialog();
}

void CTrackViewOptionsDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    // The index is -1 when nothing is selected, which RunTrackViewOptions checks for before using
    // it.
    DDX_CBIndex(pDX, kAudioViewer, m_audioViewer);
    DDX_CBIndex(pDX, kMidiViewer, m_midiViewer);
}

BOOL RunTrackViewOptions(CTrackViewFrame* frame, IClipsPane* clips) {
    if (!frame || !clips)
        return FALSE;
    ClipsPaneOptions options;
    clips->GetDisplayOptions(&options);
    CTrackFrameSplitterWnd& splitter = frame->GetInnerSplitter();

    CTrackViewOptionsDlg dlg(frame);
    dlg.m_audioViewer = options.audioViewer;
    dlg.m_midiViewer = options.midiViewer;
    dlg.m_trackSeparators = CPropBool(frame->GetTrackSeparators());
    dlg.m_verticalRules = CPropBool(frame->GetVerticalRules());
    dlg.m_clipNames = CPropBool(options.drawClipNames);
    dlg.m_clipContents = CPropBool(options.drawClipContents);
    dlg.m_nowOnLeftClick = CPropBool(frame->GetSetNowOnLeftClick());
    dlg.m_nowOnRightClick = CPropBool(frame->GetSetNowOnRightClick());
    dlg.m_audioAsDb = CPropBool(options.audioAsDb);
    dlg.m_scaleShown = CPropBool(splitter.IsScaleShown());
    if (dlg.DoModal() != IDOK)
        return FALSE;

    // Starts as a copy of the current options, so fields that aren't assigned below keep their
    // values.
    ClipsPaneOptions chosen = options;
    chosen.drawClipNames = dlg.m_clipNames.Get();
    chosen.drawClipContents = dlg.m_clipContents.Get();
    chosen.audioAsDb = dlg.m_audioAsDb.Get();
    // A combo box left without a selection keeps the pane's choice.
    if (dlg.m_audioViewer >= 0)
        chosen.audioViewer = dlg.m_audioViewer;
    if (dlg.m_midiViewer >= 0)
        chosen.midiViewer = dlg.m_midiViewer;
    frame->SetNowOnLeftClick(dlg.m_nowOnLeftClick.Get());
    frame->SetNowOnRightClick(dlg.m_nowOnRightClick.Get());
    frame->SetVerticalRules(dlg.m_verticalRules.Get());
    frame->SetTrackSeparators(dlg.m_trackSeparators.Get());
    clips->SetDisplayOptions(chosen);
    if (chosen.audioAsDb != options.audioAsDb)
        TVOptionsInvalidate(frame->GetInnerPane(2, 0));
    splitter.SetScaleShown(dlg.m_scaleShown.Get());

    CAppRegKey key(u"Track View", 1, kRegRootCurrentUser, FALSE);
    // Flags are stored as exactly 1 or 0, whatever nonzero value stands for true in memory.
    key.SetDWord(u"DrawClipNames", chosen.drawClipNames ? 1 : 0);
    key.SetDWord(u"DrawClipContents", chosen.drawClipContents ? 1 : 0);
    key.SetDWord(u"AudioAsDb", chosen.audioAsDb ? 1 : 0);
    key.SetDWord(u"AudioViewer", static_cast<std::uint32_t>(chosen.audioViewer));
    key.SetDWord(u"MidiViewer", static_cast<std::uint32_t>(chosen.midiViewer));
    // The layout can be recomputed only when the splitter has a window.
    if (splitter.m_hWnd)
        splitter.RecalcLayout();
    // The interface is cast across to the window class; if the pane isn't a window the result is
    // null and the repaint is skipped.
    TVOptionsInvalidate(dynamic_cast<CWnd*>(clips));
    TVOptionsInvalidate(frame->GetInnerPane(3, 1));
    return TRUE;
}
