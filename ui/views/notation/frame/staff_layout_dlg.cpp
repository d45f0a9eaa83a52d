/*
 * Lets the user set how the tracks of a staff view are drawn, and applies the choices. Clef,
 * split, tablature, percussion and font choices go straight into the selected track or the
 * document's shared settings, and the view is rebuilt at once, so Cancel does not take them back.
 * The three switches wait in the dialog's own copies until RunStaffLayout reads them after OK. The
 * controls are filled from the built layout, not from the track, so a handler writes the track,
 * calls Changed, and then ShowRow.
 */
#include "ui/views/notation/frame/staff_layout_dlg.h"

#include <algorithm>
#include <memory>
#include <new>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "platform/ui/printing.h"
#include "ui/framework/dialogs/gen_property_sheet.h"
#include "ui/views/notation/frame/perc_bindings_page.h"
#include "ui/views/notation/frame/staff_doc.h"
#include "ui/views/notation/frame/staff_view.h"
#include "ui/views/notation/layout/layout_records.h"
#include "ui/views/notation/layout/staff_view_settings.h"
#include "ui/views/notation/tablature/gen_tab.h"
#include "ui/views/notation/tablature/tab_preset.h"
#include "ui/views/notation/tablature/tab_settings_dlg.h"
#include "ui/views/notation/track_layouts.h"

namespace {

// The clef list's texts in item order, and the clef code of each item (two staves: the upper's).
constexpr UINT kIdsClefItem[CStaffLayoutDlg::kClefItemCount] = {16608, 16609, 16610, 16611, 16612,
                                                                16613, 16626, 16614, 17241};
constexpr std::int8_t kClefOfItem[CStaffLayoutDlg::kClefItemCount] = {
    notation::kClefTreble, notation::kClefBass, notation::kClefTreble, 4, 2, 3, notation::kClefLowBass,
    notation::kClefPercussionFiveLine, notation::kClefPercussionOneLine};
// The font list's texts: track names, measure numbers, lyrics, expressions, chord names, tuplet
// numbers, tablature numbers.
constexpr UINT kIdsFontItem[7] = {17262, 17263, 17264, 17265, 17266, 17267, 16481};
constexpr UINT kIdsLayoutUnnamedTrack = 16627;
// The percussion sheet's caption, joined with the track's number.
constexpr UINT kIdsLayoutPercussionCaption = 17029;
// "No more than %d staves".
constexpr UINT kIdsTooManyStaves = 16584;
// Shown in the disabled key field of an unsplit row and stored when two staves are chosen. It must
// not be 0, since a split key of 0 means one staff.
constexpr std::int32_t kLayoutDefaultSplitKey = 60;
// The update hint of a changed track (its id as the object).
constexpr LPARAM kLayoutHintTrackChanged = 15;
// Told to the other staff views when the pedal marks are switched on or off.
constexpr UINT kMsgLayoutPedalChanged = 0x80CA;

// Finds the list item for a single staff's clef. The two-staves item is skipped because its table
// entry repeats the treble code and says nothing about a split. A code that the table lacks is
// shown as treble.
int LayoutItemOfClef(std::int32_t clef) {
    for (int item = 0; item < CStaffLayoutDlg::kClefItemCount; ++item)
        if (item != CStaffLayoutDlg::kItemTwoStaves && kClefOfItem[item] == clef) return item;
    return CStaffLayoutDlg::kItemTreble;
}

// Tablature goes with a single, non-percussion staff. ShowRow uses this to enable the tablature
// controls, and ChooseClef to switch tablature off when the new item has no room for it.
bool LayoutAllowsTablature(int item) {
    return item != CStaffLayoutDlg::kItemTwoStaves && item != CStaffLayoutDlg::kItemPercussionFive &&
           item != CStaffLayoutDlg::kItemPercussionOne;
}

}  // namespace

// Takes the switches by value: edits stay in these members, and the caller reads them back after
// OK.
CStaffLayoutDlg::CStaffLayoutDlg(CStaffView* view, BOOL beamRests, BOOL showPedalEvents, BOOL showChordGrids)
    : CGenDialog(kTemplate, view),
      m_view(view),
      m_beamRests(beamRests),
      m_showPedalEvents(showPedalEvents),
      m_showChordGrids(showChordGrids) {
    BindProperty(kSplitKey, &m_splitKey);
    BindProperty(kBeamRests, &m_beamRests);
    BindProperty(kShowPedalEvents, &m_showPedalEvents);
    BindProperty(kShowChordGrids, &m_showChordGrids);
}

CStaffLayoutDlg::~CStaffLayoutDlg() = default;

BOOL CStaffLayoutDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    const notation::CNotationLayout& layout = m_view->Layout();
    const HWND list = ::GetDlgItem(m_hWnd, kTrackList);
    // Adds one entry for each row in row order, even for a row without a track, because
    // SelectedRow uses the list index as the row number.
    for (std::int32_t row = 0; row < layout.RowCount && row < notation::kMaxStaves; ++row) {
        CTrack* track = layout.TrackOfRow(row);
        CString name = track ? track->GetName(TRUE) : CString();
        if (name.IsEmpty()) {
            const std::u16string format = resources::loadString(kIdsLayoutUnnamedTrack);
            // An unnamed track is numbered by its place in the project, counted from 1: index 4
            // gives 5. Without a track or project the row's own place is used.
            const std::int32_t number =
                track && layout.Project ? layout.Project->GetTrackIndex(track->GetTrackId()) + 1 : row + 1;
            name.Format(format.c_str(), number);
        }
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    }
    ::SendMessageW(list, LB_SETCURSEL, 0, 0);
    const HWND clefs = ::GetDlgItem(m_hWnd, kClef);
    for (const UINT id : kIdsClefItem) {
        const std::u16string text = resources::loadString(id);
        ::SendMessageW(clefs, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    const HWND fonts = ::GetDlgItem(m_hWnd, kFont);
    // The order must match the array in SharedNotationFont, which is indexed by this list's
    // selection.
    for (const UINT id : kIdsFontItem) {
        const std::u16string text = resources::loadString(id);
        ::SendMessageW(fonts, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    ::SendMessageW(fonts, CB_SETCURSEL, 0, 0);
    // Made after the first row is selected, since SelectedTrack reads the selection from the list.
    m_preset = std::make_unique<CTabPreset>(::GetDlgItem(m_hWnd, kTabPreset), SelectedTrack());
    ShowRow();
    return result;
}

// Gives -1 when nothing is selected (LB_GETCURSEL then returns -1) or when the index is past the
// current layout's rows, so a result of 0 or more can index Rows.
std::int32_t CStaffLayoutDlg::SelectedRow() const {
    const LRESULT row = ::SendMessageW(::GetDlgItem(m_hWnd, kTrackList), LB_GETCURSEL, 0, 0);
    return row >= 0 && row < m_view->Layout().RowCount ? static_cast<std::int32_t>(row) : -1;
}

// May be null even with a row selected, so callers check the track separately.
CTrack* CStaffLayoutDlg::SelectedTrack() const {
    const std::int32_t row = SelectedRow();
    return row >= 0 ? m_view->Layout().TrackOfRow(row) : nullptr;
}

// Sets the controls from the selected row as the layout now holds it. After an edit it has to
// follow Changed, or it would show the old state.
void CStaffLayoutDlg::ShowRow() {
    const std::int32_t row = SelectedRow();
    if (row < 0) return;
    const notation::CNotationLayout& layout = m_view->Layout();
    const notation::StaffRow& staffRow = layout.Rows[row];
    const notation::StaffRecord& staff = layout.Staves[staffRow.firstStaff];
    const bool split = staffRow.splitKey != 0;
    // A split row counts as two staves whatever clef its first staff has; the clef decides only
    // for an unsplit row.
    const int item = split ? kItemTwoStaves : LayoutItemOfClef(staff.clef);
    ::SendMessageW(::GetDlgItem(m_hWnd, kClef), CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    m_splitKey = CPropPitch(split ? staffRow.splitKey : kLayoutDefaultSplitKey, 0, 0, 127);
    UpdateData(FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, kSplitKey), split);
    const bool tabAllowed = LayoutAllowsTablature(item);
    ::EnableWindow(::GetDlgItem(m_hWnd, kPercussion), item == kItemPercussionFive || item == kItemPercussionOne);
    for (const int id : {kShowTab, kTabPreset, kTabProperties}) ::EnableWindow(::GetDlgItem(m_hWnd, id), tabAllowed);
    ::CheckDlgButton(m_hWnd, kShowTab, tabAllowed && staff.tabShown ? BST_CHECKED : BST_UNCHECKED);
}

// Rebuilds this view's staves first, then tells the document's views. The hint's object is the
// track id cast to a pointer, not a real object, so a receiver must cast it back and not
// dereference it.
void CStaffLayoutDlg::Changed(CTrack* track) {
    m_view->RebuildStaves();
    if (CDocument* doc = m_view->GetDocument(); doc && track)
        doc->UpdateAllViews(nullptr, kLayoutHintTrackChanged,
                            reinterpret_cast<CObject*>(static_cast<std::intptr_t>(track->GetTrackId())));
}

// Stores the chosen item as the track's clef and split pitch. The three fields are set together: a
// split pitch is kept only for two staves, and percussion bindings only for the percussion items,
// where choosing one replaces the bindings with defaults.
void CStaffLayoutDlg::ChooseClef(int item) {
    const std::int32_t row = SelectedRow();
    CTrack* track = SelectedTrack();
    if (row < 0 || !track || item < 0 || item >= kClefItemCount) return;
    const notation::CNotationLayout& layout = m_view->Layout();
    const bool split = layout.Rows[row].splitKey != 0;
    CTrackStaffProps& stored = track->GetStaff();
    if (item == kItemTwoStaves) {
        // Choosing two staves again keeps the split key already set instead of putting it back to
        // 60.
        if (split) return;
        // A split needs one more staff. At the limit nothing is stored, and ShowRow returns the
        // clef list to the row's real item.
        if (layout.StaffCount >= notation::kMaxStaves) {
            CString text;
            text.Format(resources::loadString(kIdsTooManyStaves).c_str(), notation::kMaxStaves);
            if (CBaseApp* app = GetBaseApp()) app->ShowMessage(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
            ShowRow();
            return;
        }
        stored.clef = notation::kClefAutomatic;
        stored.splitPitch = kLayoutDefaultSplitKey;
        track->SetPercLayout(nullptr);
    } else if (item == kItemPercussionFive || item == kItemPercussionOne) {
        stored.clef = kClefOfItem[item];
        stored.splitPitch = 0;
        // The old bindings go even when the new ones cannot be made.
        track->SetPercLayout(nullptr);
        track->SetPercLayout(MakeDefaultPercLayout(item == kItemPercussionFive ? 5 : 1));
    } else {
        stored.clef = kClefOfItem[item];
        stored.splitPitch = 0;
        track->SetPercLayout(nullptr);
    }
    // A staff without tablature room keeps no tablature.
    if (!LayoutAllowsTablature(item))
        if (auto* tab = dynamic_cast<CTabLayout*>(track->GetTabLayout())) tab->SetShowTab(FALSE);
    // The layout must be rebuilt before ShowRow reads it.
    Changed(track);
    ShowRow();
}

// Stores the edited split key. A row that is not split is left alone, so the default shown in its
// field never splits it.
void CStaffLayoutDlg::TakeSplitKey() {
    const std::int32_t row = SelectedRow();
    CTrack* track = SelectedTrack();
    if (row < 0 || !track || m_view->Layout().Rows[row].splitKey == 0) return;
    if (!UpdateData(TRUE)) return;
    const std::int32_t key = m_splitKey.GetNote() & 0x7F;
    CTrackStaffProps& stored = track->GetStaff();
    stored.clef = notation::kClefAutomatic;
    // Key 0 is stored as 1, because a split pitch of 0 would turn the row back into one staff; 60
    // stays 60.
    stored.splitPitch = key ? key : 1;
    Changed(track);
    ShowRow();
}

// Makes a tablature layout for a track that has none, then shows or hides it by the state of the
// check box.
void CStaffLayoutDlg::ToggleTablature() {
    CTrack* track = SelectedTrack();
    if (!track) return;
    auto* tab = dynamic_cast<CTabLayout*>(track->GetTabLayout());
    if (!tab) {
        tab = new CTabLayout;
        track->SetTabLayout(tab);
    }
    const bool on = ::IsDlgButtonChecked(m_hWnd, kShowTab) == BST_CHECKED;
    // An inactive layout without strings gets six when it is switched on, so that the staff has
    // strings to draw; an existing string count is kept.
    if (on && !tab->m_active && tab->GetStringCount() < 1) tab->SetStringCount(6);
    tab->SetShowTab(on ? TRUE : FALSE);
    Changed(track);
    ShowRow();
}

// The layout is made before the settings dialog opens, as the dialog edits the track's layout; it
// stays with the track after Cancel too.
void CStaffLayoutDlg::EditTablatureSettings() {
    CTrack* track = SelectedTrack();
    if (!track) return;
    if (!dynamic_cast<CTabLayout*>(track->GetTabLayout())) track->SetTabLayout(new CTabLayout);
    CTabSettingsDlg settings(this, track);
    // OK gives the tablature staff the layout's strings.
    if (settings.DoModal() == IDOK) Changed(track);
    // Done after Cancel as well as OK, so the list does not depend on how the settings dialog was
    // closed.
    if (m_preset) m_preset->ReloadPresets();
    ShowRow();
}

// Edits the selected font in the shared settings themselves; once the font dialog is confirmed,
// the change shows without waiting for this dialog's OK.
void CStaffLayoutDlg::ChooseFont() {
    const int item = static_cast<int>(::SendMessageW(::GetDlgItem(m_hWnd, kFont), CB_GETCURSEL, 0, 0));
    // With no selection the index is -1, for which SharedNotationFont gives null.
    FontDesc* font = m_view->SharedNotationFont(item);
    if (!font) return;
    HDC screen = ::GetDC(m_hWnd);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ::ReleaseDC(m_hWnd, screen);
    // The size is kept in sixteenths of a point.
    LOGFONTW chosen{};
    // 1152 is 72 points to the inch times 16. A size of 192 (12 points) at 96 dpi gives 192 * 96 /
    // 1152 = 16; the minus sign asks for character height rather than cell height.
    chosen.lfHeight = -(font->size * dpi / 1152);
    chosen.lfWeight = font->bold ? 700 : 400;
    chosen.lfItalic = font->italic ? 1 : 0;
    chosen.lfCharSet = static_cast<BYTE>(font->charset);
    // At most 31 characters are copied, so the last of the 32 places keeps the zero from the
    // initialisation and ends the name.
    std::copy_n(font->face.GetString(), std::min(font->face.GetLength(), 31), chosen.lfFaceName);
    CFontDialog dialog(&chosen, CFontDialog::kLimitSize, nullptr, this);
    // Sixteenths become tenths of a point: 192 * 10 / 16 = 120.
    dialog.m_pointTenths = font->size * 10 / 16;
    dialog.m_sizeMin = 1;
    dialog.m_sizeMax = 1024;
    if (dialog.DoModal() != IDOK) return;
    const LOGFONTW& picked = dialog.GetLogFont();
    font->face = CString(picked.lfFaceName);
    font->charset = picked.lfCharSet;
    font->italic = picked.lfItalic ? 1 : 0;
    font->bold = picked.lfWeight >= 700 ? 1 : 0;
    // Back from tenths to sixteenths, dropping the fraction of a point: 105 gives 10, stored as
    // 160. The upper limit of 1024 points gives 16384, which fits 16 bits.
    font->size = static_cast<std::uint16_t>(std::clamp(dialog.GetSize() / 10, 1, 1024) * 16);
    m_view->TakeSharedFonts();
}

// The sheet works on the track's live bindings, so they are saved to a block first and read back
// unless the result is IDOK. Returns IDCANCEL for a track without a percussion layout, 3 when the
// block cannot be allocated, else the sheet's result.
LONG_PTR CStaffLayoutDlg::EditPercussion() {
    CTrack* track = SelectedTrack();
    auto* layout = track ? dynamic_cast<CPercLayout*>(track->GetPercLayout()) : nullptr;
    if (!layout) return IDCANCEL;
    // The bindings as they were, for a sheet that is not confirmed.
    const std::size_t size = layout->GetBlockSize();
    std::unique_ptr<std::uint8_t[]> kept(new (std::nothrow) std::uint8_t[size]);
    if (!kept) return 3;
    layout->WriteBlock(kept.get());
    const notation::CNotationLayout& shown = m_view->Layout();
    const std::int32_t number = shown.Project ? shown.Project->GetTrackIndex(track->GetTrackId()) + 1 : 1;
    CString caption;
    caption.Format(u"%s -- %d", resources::loadString(kIdsLayoutPercussionCaption).c_str(), number);
    CPercussionBindingsPropPage page(m_view, track);
    CGenPropertySheet sheet(caption.GetString(), this, 0);
    sheet.AddPage(&page);
    const LONG_PTR result = sheet.DoModal();
    // Restored before Changed, so that the rebuilt staves and the other views see the old
    // bindings.
    if (result != IDOK) layout->ReadBlock(kept.get(), size);
    Changed(track);
    return result;
}

// Applies the preset selected in the list to the selected track; the staves are rebuilt only when
// the preset was applied.
void CStaffLayoutDlg::ApplyPreset() {
    const LRESULT row = ::SendMessageW(::GetDlgItem(m_hWnd, kTabPreset), CB_GETCURSEL, 0, 0);
    CTrack* track = SelectedTrack();
    if (!m_preset || !track || row < 0) return;
    m_preset->SetTrack(track);
    if (m_preset->ApplyPresetAt(static_cast<int>(row))) Changed(track);
}

BOOL CStaffLayoutDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (id == kTrackList && code == LBN_SELCHANGE) {
        // The preset list follows the newly selected track. Its selection is cleared so that a
        // preset picked for the previous track does not seem to apply to this one.
        if (m_preset) {
            m_preset->SetTrack(SelectedTrack());
            m_preset->FillPresetCombo();
            ::SendMessageW(::GetDlgItem(m_hWnd, kTabPreset), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        }
        ShowRow();
        return TRUE;
    }
    if (id == kClef && code == CBN_SELCHANGE) {
        ChooseClef(static_cast<int>(::SendMessageW(::GetDlgItem(m_hWnd, kClef), CB_GETCURSEL, 0, 0)));
        return TRUE;
    }
    // The key is taken when the field loses focus, not at each keystroke, so half-typed keys do
    // not rebuild the staves.
    if (id == kSplitKey && code == EN_KILLFOCUS) {
        TakeSplitKey();
        return TRUE;
    }
    if (id == kShowTab && code == BN_CLICKED) {
        ToggleTablature();
        return TRUE;
    }
    if (id == kFontButton && (code == BN_CLICKED || code == BN_DOUBLECLICKED)) {
        ChooseFont();
        return TRUE;
    }
    if (id == kPercussion && (code == BN_CLICKED || code == BN_DOUBLECLICKED)) {
        EditPercussion();
        return TRUE;
    }
    if (id == kTabProperties && code == BN_CLICKED) {
        EditTablatureSettings();
        return TRUE;
    }
    if (id == kTabPreset && code == CBN_SELCHANGE) {
        ApplyPreset();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

// Runs the dialog on copies of the shared switches and, after OK, stores and saves them, generates
// tablature where it is due, and notifies the views.
LONG_PTR CStaffView::RunStaffLayout() {
    if (!m_staffDoc) return IDCANCEL;
    StaffViewSettings& shared = m_staffDoc->Settings;
    CStaffLayoutDlg dialog(this, shared.BeamRests, shared.ShowPedalEvents, shared.ShowChordGrids);
    const LONG_PTR result = dialog.DoModal();
    if (result != IDOK) return result;
    // Compared before the shared value is overwritten below. Both sides are reduced to true or
    // false, so different nonzero values do not count as a change.
    const bool pedalChanged = (shared.ShowPedalEvents != 0) != (dialog.ShowPedalEvents() != FALSE);
    shared.BeamRests = dialog.BeamRests() ? 1 : 0;
    shared.ShowPedalEvents = dialog.ShowPedalEvents() ? 1 : 0;
    shared.ShowChordGrids = dialog.ShowChordGrids() ? 1 : 0;
    SaveStaffViewSettings(shared);
    TakeSharedSwitches();
    // This view has already taken the switch through TakeSharedSwitches, so only the document's
    // other staff views with a window are told.
    if (pedalChanged)
        if (CDocument* doc = GetDocument())
            for (CView* other : doc->GetViews())
                if (auto* staff = dynamic_cast<CStaffView*>(other); staff && staff != this && staff->GetSafeHwnd())
                    ::PostMessageW(staff->GetSafeHwnd(), kMsgLayoutPedalChanged, 0, 0);
    if (const notation::TrackSet* shown = m_layout.GetTrackSet())
        for (const auto& [position, track] : *shown) {
            const auto* tab = track ? dynamic_cast<const CTabLayout*>(track->GetTabLayout()) : nullptr;
            // Tablature is generated for shown tracks whose tablature is visible and either
            // inactive or marked for regeneration; the rest keep what they have.
            if (tab && tab->m_showTab && (!tab->m_active || tab->m_regenerateAll))
                GenerateTrackTablature(m_layout.Project, track, 0);
        }
    // Carries -1 in place of a track id, since no single track is meant. It comes after the
    // generation so that the views find the new tablature.
    if (CDocument* doc = GetDocument()) doc->UpdateAllViews(nullptr, kLayoutHintTrackChanged, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(-1)));
    return result;
}

// Copies the switches into this view's layout settings but lays nothing out; that is left to the
// caller.
void CStaffView::TakeSharedSwitches() {
    if (!m_staffDoc) return;
    m_layout.Settings.BeamRests = m_staffDoc->Settings.BeamRests;
    m_layout.Settings.ShowPedalEvents = m_staffDoc->Settings.ShowPedalEvents;
    m_layout.Settings.ShowChordGrids = m_staffDoc->Settings.ShowChordGrids;
}

// Returns a pointer into the shared settings, so writing through it changes them directly. Null
// without a document or for an index outside 0 to 6.
FontDesc* CStaffView::SharedNotationFont(int item) {
    if (!m_staffDoc) return nullptr;
    StaffViewSettings& shared = m_staffDoc->Settings;
    FontDesc* fonts[7] = {&shared.FontTrack, &shared.FontMeasNum, &shared.FontLyric, &shared.FontExpr,
                          &shared.FontChordText, &shared.FontTuplet, &shared.FontTablature};
    return item >= 0 && item < 7 ? fonts[item] : nullptr;
}

// The layout works on its own copies of the fonts, so they are copied first, then the fonts are
// rebuilt, and then the rows are laid out again.
void CStaffView::TakeSharedFonts() {
    if (!m_staffDoc) return;
    const StaffViewSettings& shared = m_staffDoc->Settings;
    m_layout.Settings.FontTrack = shared.FontTrack;
    m_layout.Settings.FontMeasNum = shared.FontMeasNum;
    m_layout.Settings.FontLyric = shared.FontLyric;
    m_layout.Settings.FontExpr = shared.FontExpr;
    m_layout.Settings.FontChordText = shared.FontChordText;
    m_layout.Settings.FontTuplet = shared.FontTuplet;
    m_layout.Settings.FontTablature = shared.FontTablature;
    RebuildFonts();
    Relayout(-1);
    if (CWnd* parent = GetParent(); parent && parent->GetSafeHwnd()) parent->Invalidate(FALSE);
}

void CStaffView::RebuildStaves() {
    const notation::TrackSet* shown = m_layout.GetTrackSet();
    if (!shown) return;
    // Kept aside and set again after the new layout, so that an edit in the dialog does not move
    // the view.
    const std::int32_t scroll = m_scrollPosition;
    // The shown set is reached through the layout that is about to be rebuilt, so BuildStaves is
    // handed a separate copy to own.
    m_layout.BuildStaves(std::make_unique<notation::TrackSet>(*shown));
    Relayout(-1);
    SetVerticalScroll(scroll);
    if (CWnd* parent = GetParent(); parent && parent->GetSafeHwnd()) parent->Invalidate(FALSE);
}

// A null view gives the same result as a cancelled dialog.
LONG_PTR RunStaffLayoutDialog(CStaffView* view) { return view ? view->RunStaffLayout() : IDCANCEL; }
