/*
 * Runs the tablature settings dialog, with one page for a track's generation settings and tuning
 * and one for the look of the fretboard. The tablature page copies the layout into properties,
 * checks each edit against their ranges and keeps the fret window inside the neck. The same page
 * is the stream that the preset manager works with, so its properties must be up to date before a
 * preset is saved. OK collects both pages, writes the first into the track's layout and hands the
 * second to the fret control bar.
 */
#include "ui/views/notation/tablature/tab_settings_dlg.h"

#include <algorithm>
#include <memory>
#include <string>

#include "model/seq/track.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "resources/string_table.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/props/property.h"
#include "ui/views/notation/fret/fret_control_bar.h"
#include "ui/views/notation/tablature/tab_preset.h"
#include "ui/views/notation/track_layouts.h"

namespace {

// The method list's texts, in method order 1..3.
constexpr UINT kIdsTabMethodText[3] = {16441, 16442, 16480};

// Gives null for a null track as well as for a track whose layout is absent or of another type, so
// callers need one test only.
CTabLayout* TabLayoutOf(CTrack* track) { return track ? dynamic_cast<CTabLayout*>(track->GetTabLayout()) : nullptr; }

}  // namespace

// Each row holds a name string, the string count and eight pitches from the highest string down.
// Places past the count repeat the last real pitch: the second row has 4 strings, 43, 38, 33 and
// 28, and then 28 four more times. MatchTuning ignores these fillers, while ChooseTuning copies
// them.
const CPropPageTab::Tuning CPropPageTab::kTunings[kTuningCount] = {
    {16482, 6, {64, 59, 55, 50, 45, 40, 40, 40}}, {16486, 4, {43, 38, 33, 28, 28, 28, 28, 28}},
    {16487, 6, {63, 58, 54, 49, 44, 39, 39, 39}}, {16488, 6, {64, 59, 55, 50, 45, 38, 38, 38}},
    {16490, 6, {64, 60, 55, 48, 43, 40, 40, 40}}, {16492, 6, {62, 57, 54, 50, 45, 38, 38, 38}},
    {16493, 6, {62, 57, 53, 50, 45, 38, 38, 38}}, {16494, 6, {62, 57, 55, 50, 45, 38, 38, 38}},
    {16495, 6, {64, 59, 56, 52, 47, 40, 40, 40}}, {17056, 6, {64, 59, 55, 52, 47, 40, 40, 40}},
    {17058, 6, {65, 57, 53, 48, 45, 41, 41, 41}}, {17059, 6, {62, 59, 55, 50, 43, 38, 38, 38}},
    {17057, 6, {62, 58, 55, 50, 43, 38, 38, 38}}, {17060, 4, {43, 38, 33, 26, 26, 26, 26, 26}},
    {17061, 5, {43, 38, 33, 28, 23, 23, 23, 23}}, {17062, 6, {52, 47, 43, 38, 33, 28, 28, 28}},
};

// ---- the page

CPropPageTab::CPropPageTab(CTrack* track) : CGenPropertyPage(kTemplate, 0), m_track(track) {
    // The saved order is the tablature presets' order.
    BindProperty(-1, &m_method);
    // The method above is bound without a control id because its combo box holds item data rather
    // than a number as text; DoDataExchange moves it by hand.
    BindProperty(kSpan, &m_span);
    BindProperty(kLowestFret, &m_lowest);
    BindProperty(kChannel, &m_channel);
    BindProperty(kSkipChannel10, &m_skip);
    BindProperty(kFrets, &m_frets);
    BindProperty(kStrings, &m_strings);
    // The pitch fields have consecutive ids, so string s is always at kFirstPitch + s - 1.
    for (int i = 0; i < 8; ++i) BindProperty(kFirstPitch + i, &m_pitches[i]);
}

BOOL CPropPageTab::OnInitDialog() {
    CGenPropertyPage::OnInitDialog();
    const CTabLayout* layout = TabLayoutOf(m_track);
    // Without a layout the page stays unfilled, and OnCommand uses this flag to leave its messages
    // to the base class.
    m_hasLayout = layout != nullptr;
    if (!layout) return FALSE;
    const HWND methods = ::GetDlgItem(m_hWnd, kMethod);
    for (std::int32_t method = 1; method <= 3; ++method) {
        const std::u16string text = resources::loadString(kIdsTabMethodText[method - 1]);
        // The method number travels as item data, so the row a text lands on does not matter when
        // the choice is read back.
        const LRESULT at = ::SendMessageW(methods, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        ::SendMessageW(methods, CB_SETITEMDATA, static_cast<WPARAM>(at), method);
    }
    // Values from the layout are clamped before they become properties, so each one starts inside
    // the range it is later checked against. Method 0 is kept although the list has no entry for
    // it.
    m_method = CPropInt(std::clamp(layout->m_method, 0, 3), 0, 3);
    m_frets = CPropInt(std::clamp(layout->m_highestFret, 19, 24), 19, 24);
    m_span = CPropInt(std::clamp(layout->m_fretSpan, 2, 24), 2, 24);
    m_lowest = CPropInt(std::clamp(layout->m_lowestFret, 0, 20), 0, 20);
    // The layout counts channels from 0 and the page from 1: a stored 9 is shown as 10.
    m_channel = CPropInt(std::clamp(layout->m_firstChannel + 1, 1, 16), 1, 16);
    m_skip = CPropBool(layout->m_skipChannel10);
    m_strings = CPropInt(std::clamp(layout->GetStringCount(), 1, 8), 1, 8);
    // Strings beyond the layout's count have no pitch to ask for and start at 0.
    for (std::int32_t s = 1; s <= 8; ++s)
        m_pitches[s - 1] = CPropPitch(s <= layout->GetStringCount() ? layout->GetOpenPitch(s) : 0, 0, 0, 127);
    const HWND tunings = ::GetDlgItem(m_hWnd, kTuning);
    for (const Tuning& tuning : kTunings) {
        const std::u16string text = resources::loadString(tuning.name);
        ::SendMessageW(tunings, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    m_fretBox->Create(this, kFretBox);
    // This must follow the filling of both lists, since it shows the values and thereby selects
    // the matching method and tuning rows.
    AdjustRanges();
    return TRUE;
}

void CPropPageTab::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    const HWND methods = ::GetDlgItem(m_hWnd, kMethod);
    if (pDX->m_bSaveAndValidate) {
        const LRESULT at = ::SendMessageW(methods, CB_GETCURSEL, 0, 0);
        // With no row selected the method stays as it was, so a layout with method 0 keeps it
        // unless the user picks another.
        if (at >= 0)
            m_method = CPropInt(static_cast<std::int32_t>(::SendMessageW(methods, CB_GETITEMDATA, static_cast<WPARAM>(at), 0)), 0, 3);
        return;
    }
    // Stays -1 when no entry carries the method, as with method 0, and the combo box then shows no
    // selection.
    LRESULT chosen = -1;
    for (LRESULT i = 0; i < ::SendMessageW(methods, CB_GETCOUNT, 0, 0); ++i)
        if (::SendMessageW(methods, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == m_method.Get()) chosen = i;
    ::SendMessageW(methods, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    // Runs each time values are shown, so the enabled fields and the tuning row follow the
    // properties however these were changed.
    EnablePitches();
    MatchTuning();
    EnableForMethod();
}

HRESULT CPropPageTab::Load(IStream* stream) {
    // A preset is read against the values' own ranges, not against the hand window shown.
    m_span.SetRange(2, 24);
    // AdjustRanges narrows the ranges to fit the current window. With 21 frets and lowest fret 5,
    // for instance, the span may be at most 16, and a preset with span 18 and lowest fret 0 would
    // be refused although it is valid.
    m_lowest.SetRange(0, 20);
    m_frets.SetRange(19, 24);
    const HRESULT hr = CGenPropertyPage::Load(stream);
    // The ranges are narrowed again whether or not the load succeeded, since they were widened in
    // both cases.
    if (m_hWnd) AdjustRanges();
    return hr;
}

// Passing FALSE moves the values to the controls through DoDataExchange, which also refreshes the
// enabling and the tuning row.
void CPropPageTab::ShowValues() {
    if (m_hWnd) UpdateData(FALSE);
}

// Keeps lowest fret plus span within the fret count, then gives each of the three fields the range
// that the other two leave it. The lowest fret gives way first, and the span shrinks only when it
// exceeds the whole neck. With 21 frets, span 6 and lowest fret 18, the sum of 24 is too large, so
// the lowest fret becomes 15; the span may then be 2 to 6, the lowest fret 0 to 15 and the fret
// count 21 to 24.
void CPropPageTab::AdjustRanges() {
    const std::int32_t frets = m_frets.Get();
    std::int32_t span = std::min(m_span.Get(), frets);
    std::int32_t lowest = m_lowest.Get();
    if (lowest + span > frets) lowest = frets - span;
    m_span = CPropInt(span, 2, std::max(frets - lowest, 2));
    m_lowest = CPropInt(lowest, 0, std::max(frets - span, 0));
    m_frets = CPropInt(frets, std::max(span + lowest, 19), 24);
    ShowValues();
    m_fretBox->SetWindow(span, lowest);
}

// The fret window matters to method 1 only, the channel and its skip flag to method 3 only, and
// method 2 uses neither group. For method 0 the fields stay as they are.
void CPropPageTab::EnableForMethod() {
    const std::int32_t method = m_method.Get();
    if (method < 1 || method > 3) return;
    for (const int id : {kSpan, kLowestFret}) ::EnableWindow(::GetDlgItem(m_hWnd, id), method == 1);
    m_fretBox->SetActive(method == 1);
    for (const int id : {kChannel, kSkipChannel10}) ::EnableWindow(::GetDlgItem(m_hWnd, id), method == 3);
}

void CPropPageTab::EnablePitches() {
    for (int s = 1; s <= 8; ++s) ::EnableWindow(::GetDlgItem(m_hWnd, kFirstPitch + s - 1), s <= m_strings.Get());
}

// Selects the first table row with the same string count and the same pitches on those strings, or
// clears the selection when there is none. Six strings at 64, 59, 55, 50, 45 and 40 give row 0;
// lowering the last to 38 gives row 3. The row number doubles as the index into kTunings, here and
// in ChooseTuning, so the list must keep the table's order.
void CPropPageTab::MatchTuning() {
    int found = -1;
    for (int row = 0; row < kTuningCount && found < 0; ++row) {
        const Tuning& tuning = kTunings[row];
        if (tuning.strings != m_strings.Get()) continue;
        bool same = true;
        for (int s = 0; s < tuning.strings; ++s) same = same && m_pitches[s].GetNote() == tuning.pitches[s];
        if (same) found = row;
    }
    ::SendMessageW(::GetDlgItem(m_hWnd, kTuning), CB_SETCURSEL, static_cast<WPARAM>(found), 0);
}

void CPropPageTab::ChooseTuning(int row) {
    if (row < 0 || row >= kTuningCount) return;
    const Tuning& tuning = kTunings[row];
    m_strings = CPropInt(tuning.strings, 1, 8);
    // All eight pitches are replaced, even those past the count. Row 1 sets 4 strings and puts 28
    // into fields 5 to 8, which ShowValues then disables.
    for (int s = 0; s < 8; ++s) m_pitches[s] = CPropPitch(tuning.pitches[s], 0, 0, 127);
    ShowValues();
}

// Covers only the fields edited as text. For other ids it returns null, which Validate takes as
// nothing to check.
CProperty* CPropPageTab::FieldProperty(int id) {
    switch (id) {
    case kSpan: return &m_span;
    case kLowestFret: return &m_lowest;
    case kChannel: return &m_channel;
    case kFrets: return &m_frets;
    case kStrings: return &m_strings;
    default: return id >= kFirstPitch && id < kFirstPitch + 8 ? &m_pitches[id - kFirstPitch] : nullptr;
    }
}

// Takes one control's content into its property as soon as the user leaves or changes it. FALSE
// means that the typed text was refused; OnCommand does not read the result and carries on with
// the value kept.
BOOL CPropPageTab::Validate(int id) {
    if (id == kSkipChannel10) {
        m_skip = CPropBool(::IsDlgButtonChecked(m_hWnd, kSkipChannel10) == BST_CHECKED);
        return TRUE;
    }
    if (id == kMethod) {
        const HWND methods = ::GetDlgItem(m_hWnd, kMethod);
        const LRESULT at = ::SendMessageW(methods, CB_GETCURSEL, 0, 0);
        if (at >= 0)
            m_method = CPropInt(static_cast<std::int32_t>(::SendMessageW(methods, CB_GETITEMDATA, static_cast<WPARAM>(at), 0)), 0, 3);
        return TRUE;
    }
    CProperty* property = FieldProperty(id);
    if (!property) return TRUE;
    const std::u16string typed = platform::ui::windowText(::GetDlgItem(m_hWnd, id));
    // Parsing goes into a copy, so refused text cannot disturb the property.
    std::unique_ptr<CProperty> copy = property->Clone();
    if (copy && copy->Parse(typed.c_str())) {
        property->CopyFrom(*copy);
        return TRUE;
    }
    // A refused value is undone: the field shows the value kept.
    CString kept;
    property->Format(kept);
    ::SetWindowTextW(::GetDlgItem(m_hWnd, id), kept.GetString());
    return FALSE;
}

BOOL CPropPageTab::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (!m_hasLayout) return CGenPropertyPage::OnCommand(wParam, lParam);
    // While a number is typed the picture shows it.
    if (code == EN_CHANGE && (id == kSpan || id == kLowestFret)) {
        // The typed number goes to the picture only and is not range-checked until the field loses
        // focus. An empty field does not read as a number and leaves the picture alone.
        BOOL read = FALSE;
        const auto typed = static_cast<std::int32_t>(::GetDlgItemInt(m_hWnd, id, &read, FALSE));
        if (read) m_fretBox->SetWindow(id == kSpan ? typed : m_span.Get(), id == kLowestFret ? typed : m_lowest.Get());
        return TRUE;
    }
    // The field is stored first, because AdjustRanges works from the properties and then rewrites
    // all three fields. Lowering the fret count can therefore move the lowest fret.
    if (code == EN_KILLFOCUS && (id == kSpan || id == kLowestFret || id == kFrets)) {
        Validate(id);
        AdjustRanges();
        return TRUE;
    }
    if ((id == kChannel && code == EN_KILLFOCUS) || (id == kSkipChannel10 && code == BN_CLICKED)) {
        Validate(id);
        // A first channel of 10 contradicts passing over channel 10, so it moves on to 11. The
        // test runs after either control changes: ticking the box with 10 entered has the same
        // effect as entering 10 with the box ticked.
        if (m_skip.Get() && m_channel.Get() == 10) {
            m_channel = CPropInt(11, 1, 16);
            ShowValues();
        }
        return TRUE;
    }
    // The range test relies on the pitch ids and kStrings forming one run, with kStrings last.
    if (code == EN_KILLFOCUS && id >= kFirstPitch && id <= kStrings) {
        // The string count and the pitches: the pitch fields follow the count, the tuning list
        // the pitches.
        Validate(id);
        ShowValues();
        return TRUE;
    }
    if (id == kMethod && code == CBN_SELCHANGE) {
        Validate(id);
        EnableForMethod();
        return TRUE;
    }
    if (id == kTuning && code == CBN_SELCHANGE) {
        const int row = static_cast<int>(::SendMessageW(::GetDlgItem(m_hWnd, kTuning), CB_GETCURSEL, 0, 0));
        Validate(id);
        ChooseTuning(row);
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

// Copies the properties as they stand, so the caller must have run UpdateData(TRUE) first to pick
// up what is still only in the controls.
void CPropPageTab::WriteInto(CTabLayout* layout) const {
    if (!layout) return;
    layout->SetGenerationSettings(m_method.Get(), m_span.Get(), m_lowest.Get(), m_channel.Get() - 1, m_skip.Get(),
                                  m_frets.Get());
    // The string count is set first because the loop is bounded by what the layout then reports.
    layout->SetStringCount(m_strings.Get());
    for (std::int32_t s = 1; s <= layout->GetStringCount(); ++s) layout->SetOpenPitch(s, m_pitches[s - 1].GetNote());
}

// ---- the fretboard page

namespace {

// The woods in the order listed, with their names.
struct TextureName {
    UINT picture;
    UINT name;
};
constexpr TextureName kTextureNames[CPropPageFretboard::kTextureCount] = {
    {588, 16483}, {605, 16484}, {606, 16485}, {609, 16585}, {610, 16629}, {611, 16628}};

}  // namespace

CTexturePreview::CTexturePreview() {
    // The background is filled before the wood is drawn, so the control shows plain face colour
    // when no picture is set or its bitmap cannot be attached.
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        PAINTSTRUCT ps{};
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
        CMaskedBitmap wood;
        if (m_picture && wood.Attach(::LoadBitmapW(nullptr, MAKEINTRESOURCEW(m_picture)))) {
            CDC wrap;
            wrap.Attach(dc);
            wood.DrawTiled(&wrap, client);
            // The device context belongs to BeginPaint and EndPaint, so the wrapper must let go of
            // it before it is destroyed.
            wrap.Detach();
        }
        ::EndPaint(m_hWnd, &ps);
        return 0;
    });
    // Reports the background as erased, since the paint handler covers the whole client area; a
    // separate erase would only add flicker.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
}

// Puts the preview where the template has a placeholder, under the same id. The rectangle must be
// read and converted to the parent's coordinates before the placeholder is destroyed. Returns
// FALSE when there is no parent or no placeholder.
BOOL CTexturePreview::Create(CWnd* parent, int id) {
    const HWND place = parent ? ::GetDlgItem(parent->GetSafeHwnd(), id) : nullptr;
    if (!place) return FALSE;
    RECT r{};
    ::GetWindowRect(place, &r);
    ::MapWindowPoints(nullptr, parent->GetSafeHwnd(), reinterpret_cast<POINT*>(&r), 2);
    ::DestroyWindow(place);
    LPCWSTR cls = AfxRegisterWndClass(0, nullptr, ::GetSysColorBrush(COLOR_BTNFACE), nullptr);
    return CreateEx(WS_EX_CLIENTEDGE, cls, u"", WS_CHILD | WS_VISIBLE, r, parent, static_cast<UINT>(id));
}

// The picture is remembered even without a window, and the first paint then uses it.
void CTexturePreview::SetPicture(UINT picture) {
    m_picture = picture;
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

CPropPageFretboard::CPropPageFretboard()
    : CGenPropertyPage(kTemplate, 0), m_hiLo(CFretControlBar::IsFretboardHiLo() ? TRUE : FALSE) {
    BindProperty(kHiLo, &m_hiLo);
}

BOOL CPropPageFretboard::OnInitDialog() {
    CGenPropertyPage::OnInitDialog();
    const HWND combo = ::GetDlgItem(m_hWnd, kTexture);
    const UINT current = CFretControlBar::FretboardTexture();
    for (const TextureName& texture : kTextureNames) {
        const std::u16string text = resources::loadString(texture.name);
        const LRESULT row = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(row), texture.picture);
        // When the current texture is not in the table no row is selected, and ApplyChoice then
        // leaves the texture setting alone.
        if (texture.picture == current) ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    }
    m_preview.Create(this, kPreview);
    m_preview.SetPicture(current);
    return TRUE;
}

// A new choice changes the preview only; the control bar's setting waits for ApplyChoice.
BOOL CPropPageFretboard::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kTexture && HIWORD(wParam) == CBN_SELCHANGE) {
        const HWND combo = ::GetDlgItem(m_hWnd, kTexture);
        const LRESULT row = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
        if (row >= 0) m_preview.SetPicture(static_cast<UINT>(::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(row), 0)));
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

// Does nothing when the page window was never created, because there are no controls to read and
// the settings must stay as they are.
void CPropPageFretboard::ApplyChoice() {
    if (!m_hWnd) return;
    // Brings the check box into m_hiLo, which is read below.
    UpdateData(TRUE);
    const HWND combo = ::GetDlgItem(m_hWnd, kTexture);
    const LRESULT row = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (row >= 0)
        CFretControlBar::SetFretboardTexture(static_cast<UINT>(::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(row), 0)));
    CFretControlBar::SetFretboardHiLo(m_hiLo.Get() != FALSE);
}

// ---- the dialog

CTabSettingsDlg::CTabSettingsDlg(CWnd* parent, CTrack* track)
    : CGenDialog(kTemplate, parent), m_track(track), m_page(track) {}

CTabSettingsDlg::~CTabSettingsDlg() {
    if (m_manager) CPresetMgr::ReleasePresetMgr(m_manager, this);
}

BOOL CTabSettingsDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    // Without a track neither pages nor preset manager are set up, which is why the later handlers
    // test for both.
    if (!m_track) return result;
    // The pages stand where the placeholder was, chosen by the tabs above it.
    const HWND place = ::GetDlgItem(m_hWnd, kPagePlace);
    RECT r{};
    if (place) {
        ::GetWindowRect(place, &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        ::ShowWindow(place, SW_HIDE);
    }
    const HWND tabs = ::GetDlgItem(m_hWnd, kPageTabs);
    int index = 0;
    for (CPropertyPage* page : {static_cast<CPropertyPage*>(&m_page), static_cast<CPropertyPage*>(&m_fretPage)}) {
        // A page that cannot be created gets no tab either.
        if (!page->CreatePage(this)) continue;
        ::SetWindowPos(page->GetSafeHwnd(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
        CString caption = page->GetCaption();
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<WCHAR*>(caption.GetString());
        if (tabs) ::SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        ++index;
    }
    ShowPage(0);
    // The page is given as both streams, so presets are loaded into and saved from its properties,
    // while the dialog itself is the listener.
    m_manager = CPresetMgr::GetPresetMgr(m_track->GetSeq(), CTabPreset::kPresetClass, this,
                                         static_cast<IPersistStream*>(&m_page), static_cast<IPersistStream*>(&m_page));
    if (m_manager) {
        m_manager->EnsureClsidRecord();
        m_manager->ResetCurrentPresetIndex();
        m_manager->LoadPresetList(false);
        FillPresetCombo();
        m_manager->SetDialogWord(0);
    }
    return result;
}

void CTabSettingsDlg::ShowPage(int index) {
    ::ShowWindow(m_page.GetSafeHwnd(), index == 0 ? SW_SHOW : SW_HIDE);
    ::ShowWindow(m_fretPage.GetSafeHwnd(), index == 1 ? SW_SHOW : SW_HIDE);
    // Selecting a tab by message sends no TCN_SELCHANGE, so this does not call back into ShowPage
    // through OnNotify.
    if (const HWND tabs = ::GetDlgItem(m_hWnd, kPageTabs)) ::SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
}

BOOL CTabSettingsDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && static_cast<int>(header->idFrom) == kPageTabs && header->code == TCN_SELCHANGE) {
        ShowPage(static_cast<int>(::SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
        return TRUE;
    }
    return CGenDialog::OnNotify(wParam, lParam, pResult);
}

void CTabSettingsDlg::FillPresetCombo() {
    const HWND combo = ::GetDlgItem(m_hWnd, kPresetCombo);
    if (!combo || !m_manager) return;
    // The name is read first because CB_RESETCONTENT also empties the edit field. If the new list
    // still holds that name, its row is selected again; otherwise the field stays empty.
    const CString typed = TypedName();
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < m_manager->GetPresetCount(); ++i) {
        CString name;
        std::int32_t id = 0;
        if (!m_manager->GetPresetAt(i, &name, &id)) continue;
        const LRESULT row = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        if (row >= 0 && !typed.IsEmpty() && name.str() == typed.str())
            ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    }
}

// Text longer than kMaxNameChars is cut, and surrounding blanks are dropped, so a name made of
// blanks counts as empty and is neither saved nor deleted.
CString CTabSettingsDlg::TypedName() const {
    WCHAR text[CPresetMgr::kMaxNameChars + 1] = {};
    ::GetWindowTextW(::GetDlgItem(m_hWnd, kPresetCombo), text, CPresetMgr::kMaxNameChars + 1);
    CString name(text);
    name.Trim();
    return name;
}

BOOL CTabSettingsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (id == kPresetCombo && code == CBN_SELCHANGE) {
        const LRESULT row = ::SendMessageW(::GetDlgItem(m_hWnd, kPresetCombo), CB_GETCURSEL, 0, 0);
        if (m_manager && row >= 0) m_manager->ApplyPreset(static_cast<int>(row));
        return TRUE;
    }
    // Save keeps the page's values under the typed name (a name in use is replaced only when
    // the user agrees); Delete removes the preset of that name.
    if (id == kSavePreset && code == BN_CLICKED) {
        const CString name = TypedName();
        // UpdateData must come before SavePreset, as the preset is written from the page's
        // properties and not from its controls. If the exchange fails, nothing is saved.
        if (m_manager && !name.IsEmpty() && m_page.UpdateData(TRUE)) m_manager->SavePreset(name.GetString(), true);
        return TRUE;
    }
    if (id == kDeletePreset && code == BN_CLICKED) {
        const CString name = TypedName();
        // The name field is cleared only after a successful deletion; otherwise the typed name
        // stays for another try.
        if (m_manager && !name.IsEmpty() && m_manager->DeletePreset(name.GetString()))
            ::SetWindowTextW(::GetDlgItem(m_hWnd, kPresetCombo), u"");
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CTabSettingsDlg::OnOK() {
    // A failed exchange keeps the dialog open with nothing written. When the page was never
    // created, both this test and the write are passed over and the dialog simply closes.
    if (m_page.GetSafeHwnd() && !m_page.UpdateData(TRUE)) return;
    if (m_page.GetSafeHwnd()) m_page.WriteInto(TabLayoutOf(m_track));
    m_fretPage.ApplyChoice();
    CGenDialog::OnOK();
}
