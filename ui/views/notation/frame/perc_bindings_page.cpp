/*
 * Edits how a track's percussion keys appear on a staff: which position each key is drawn at, with
 * which head, mark and circle. The layout object of the track holds the bindings, and the lists
 * and buttons are only a view of it, rebuilt after a change of bindings. List selections decide
 * what a button edits: with no position selected, head and mark buttons edit the default look
 * instead of a binding. Selection changes end in EnableButtons, which also repaints the preview
 * and the line linking the two lists. The stream methods carry the same layout as a
 * length-prefixed block behind the base page's data.
 */
#include "ui/views/notation/frame/perc_bindings_page.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "midi/engine/engine_settings.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "model/seq/track.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/message_box.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/props/pitch_str.h"
#include "ui/views/notation/draw/fill_line.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/draw/notation_glyphs.h"
#include "ui/views/notation/frame/staff_view.h"
#include "ui/views/notation/layout/layout_records.h"
#include "ui/views/notation/layout/notation_layout.h"
#include "ui/views/notation/track_layouts.h"
#include "ui/views/track/tv_track_inputs.h"

namespace {

// The position label's texts: string 17010 + the diatonic steps above middle C (0..17).
constexpr UINT kIdsFirstPositionName = 17010;
constexpr int kPositionNames = 18;
// "Remove every binding?"
constexpr UINT kIdsRemoveAllBindings = 17028;
constexpr std::int32_t kMiddleC = 60;
constexpr int kHeads = 5;
constexpr int kMarks = 4;
// Counts the whole row text of a key, with its marker and tabs, not just the name.
constexpr int kLongestKeyText = 32;
// The preview: names of at most 31 characters in columns of 5 head widths, 6 apart.
constexpr std::size_t kLongestPreviewName = 31;
constexpr int kColumnHeads = 5;
constexpr int kColumnStepHeads = 6;
constexpr WCHAR kDefaultLabel[] = u"(default)";
// A head's duration code in the preview: a quarter note (filled head).
constexpr std::int32_t kPreviewHeadCode = 8;

// The row of a list whose item data is `data`; -1 for none.
LRESULT RowOfData(HWND list, std::int32_t data) {
    // Callers select by key number and not by row, because the positions list leaves out the black
    // keys and its rows do not match key numbers.
    const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT row = 0; row < count; ++row)
        if (::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(row), 0) == data) return row;
    return -1;
}

// Expects a key of 0 or more; a negative remainder would match no case and answer false.
bool IsNatural(std::int32_t key) {
    switch (key % 12) {
    case 0: case 2: case 4: case 5: case 7: case 9: case 11: return true;
    default: return false;
    }
}

// The natural note's diatonic step counted from C of octave 0.
std::int32_t DiatonicStep(std::int32_t key) {
    // A sharp shares the step of the natural below it. For key 64 the result is 64 / 12 * 7 + 2 =
    // 37, two steps above middle C at 35.
    static constexpr std::int32_t kLetter[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    return key / 12 * 7 + kLetter[key % 12];
}

}  // namespace

// The window keeps only a reference to the page and asks it to draw at each paint, so the page has
// to outlive it.
CPercussionKey::CPercussionKey(const CPercussionBindingsPropPage& page) : m_page(page) {
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        PAINTSTRUCT ps{};
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        m_page.DrawPreview(dc, client);
        ::EndPaint(m_hWnd, &ps);
        return 0;
    });
    // Claims the erase as done, since DrawPreview fills the whole client area itself; a separate
    // erase would make it flicker.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
}

// The frame control in the dialog template only marks the place: its rectangle is turned from
// screen to page coordinates and shrunk by 2 pixels on each side, so the frame's border stays
// visible. Fails when the page or the frame control is missing.
BOOL CPercussionKey::Create(CWnd* page, int frameId, int id) {
    const HWND frame = page ? ::GetDlgItem(page->GetSafeHwnd(), frameId) : nullptr;
    if (!frame) return FALSE;
    RECT r{};
    ::GetWindowRect(frame, &r);
    ::MapWindowPoints(nullptr, page->GetSafeHwnd(), reinterpret_cast<POINT*>(&r), 2);
    ::InflateRect(&r, -2, -2);
    LPCWSTR cls = AfxRegisterWndClass(0, nullptr, ::GetSysColorBrush(COLOR_WINDOW), nullptr);
    return CreateEx(0, cls, u"", WS_CHILD | WS_VISIBLE, r, page, static_cast<UINT>(id));
}

CPercussionBindingsPropPage::CPercussionBindingsPropPage(CStaffView* view, CTrack* track)
    : CGenPropertyPage(kTemplate, 0), m_view(view), m_track(track) {}

CPercussionBindingsPropPage::~CPercussionBindingsPropPage() {
    // Covers a font still held here; WM_DESTROY deletes it and clears the handle, so it is not
    // deleted twice.
    if (m_textFont) ::DeleteObject(m_textFont);
}

// Asked for anew at each use and not cached. Null when there is no track or its layout is of
// another type, so every caller checks it.
CPercLayout* CPercussionBindingsPropPage::Layout() const {
    return m_track ? dynamic_cast<CPercLayout*>(m_track->GetPercLayout()) : nullptr;
}

BOOL CPercussionBindingsPropPage::OnInitDialog() {
    CGenPropertyPage::OnInitDialog();
    // Row texts are marker, tab, note name, tab, drum name, so two stops are enough. List boxes
    // measure them in dialog units, not pixels.
    const int stops[2] = {6, 26};
    for (const int id : {kKeys, kPositions, kDefault})
        ::SendMessageW(::GetDlgItem(m_hWnd, id), LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
    FillLists();
    // Created once the lists are filled; until then the null pointer keeps WM_PAINT and
    // EnableButtons from using it.
    m_link = std::make_unique<CListBoxPairLine>(PS_SOLID, 1, ::GetSysColor(COLOR_BTNTEXT), ::GetSysColor(COLOR_BTNFACE));
    m_link->Attach(m_hWnd, ::GetDlgItem(m_hWnd, kKeys), ::GetDlgItem(m_hWnd, kPositions));
    if (HFONT shared = GetDisplayFonts().normal)
        ::SendMessageW(::GetDlgItem(m_hWnd, kPositionLabel), WM_SETFONT, reinterpret_cast<WPARAM>(shared), FALSE);
    m_preview.Create(this, kPreviewFrame, kPreview);
    if (m_view) {
        // The old size is kept before the switch so that WM_DESTROY can put it back. The view's
        // fonts are read only after the switch, so the text font is derived from the preview's
        // size.
        m_savedPointSize = m_view->DisplayPointSize();
        m_view->UsePointSizeForAWhile(kPreviewPointSize);
        if (const CNotationFonts* fonts = m_view->NotationViewOf().fonts) {
            LOGFONTW text = fonts->MakeFaceFontSpec();
            // Asks for a proportional serif face for the drum names. The page owns the created
            // font.
            text.lfPitchAndFamily = VARIABLE_PITCH | FF_ROMAN;
            m_textFont = ::CreateFontIndirectW(&text);
        }
    }
    ::SetFocus(::GetDlgItem(m_hWnd, kKeys));
    // FALSE tells the dialog manager that the focus is already set; TRUE would move it to the
    // control it chose itself.
    return FALSE;
}

LRESULT CPercussionBindingsPropPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The base class paints first, so its background cannot cover the line. The line then goes
    // through a dc from GetDC, because the paint cycle is over and its update region is already
    // validated.
    if (message == WM_PAINT && m_link) {
        const LRESULT result = CGenPropertyPage::WindowProc(message, wParam, lParam);
        HDC dc = ::GetDC(m_hWnd);
        m_link->DrawLink(dc, ::GetDlgItem(m_hWnd, kKeys), ::GetDlgItem(m_hWnd, kPositions));
        ::ReleaseDC(m_hWnd, dc);
        return result;
    }
    if (message == WM_TIMER && wParam == kInputPollTimer) {
        PollInput();
        return 0;
    }
    // The parent gets this message while its child windows still exist, so the link can be dropped
    // before the lists go. The size is reset to -1 to keep it from being restored a second time.
    if (message == WM_DESTROY) {
        ::KillTimer(m_hWnd, kInputPollTimer);
        m_link.reset();
        if (m_view && m_savedPointSize >= 0) m_view->UsePointSizeForAWhile(m_savedPointSize);
        m_savedPointSize = -1;
        if (m_textFont) ::DeleteObject(m_textFont);
        m_textFont = nullptr;
    }
    return CGenPropertyPage::WindowProc(message, wParam, lParam);
}

// The timer runs only while the keys or positions list has the focus, so played notes do not move
// selections while another control is in use.
void CPercussionBindingsPropPage::ListFocused(int id, bool focused) {
    if (!focused) {
        ::KillTimer(m_hWnd, kInputPollTimer);
        return;
    }
    const HWND list = ::GetDlgItem(m_hWnd, id);
    if (id == kDefault) {
        // Entering the default list shows the default look and clears the position selection. That
        // cleared selection is what makes LookChanged edit the default; the key selection stays as
        // it was.
        ShowLook(-1);
        ::SendMessageW(::GetDlgItem(m_hWnd, kPositions), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        ShowPositionLabel();
        EnableButtons();
        return;
    }
    // Turns the caret row into the selection, so a list whose selection was cleared gets one again
    // when it is entered. LB_SETCURSEL sends no notification, so the look buttons keep their state
    // here.
    const LRESULT caret = ::SendMessageW(list, LB_GETCARETINDEX, 0, 0);
    if (caret >= 0) ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(caret), 0);
    EnableButtons();
    ::SetTimer(m_hWnd, kInputPollTimer, kInputPollMs, nullptr);
}

// Lets the user pick a row by playing a note. A value outside 0 to 127 counts as no note.
void CPercussionBindingsPropPage::PollInput() {
    std::int32_t note = -1;
    ::GetLastMidiInNote(&note, nullptr);
    if (note < 0 || note > 127) return;
    const HWND focus = ::GetFocus();
    for (const int id : {kKeys, kPositions}) {
        const HWND list = ::GetDlgItem(m_hWnd, id);
        if (focus != list) continue;
        // A note without a row is ignored: key 61 is a sharp and so is missing from the positions
        // list. LBN_SELCHANGE is sent by hand because LB_SETCURSEL does not raise it, and without
        // it the look, label and buttons would stay behind.
        if (const LRESULT row = RowOfData(list, note); row >= 0) {
            ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
            ::SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        }
    }
}

// Follows the track's port and channel to an instrument, then its bank and patch to a list of note
// names. A gap anywhere on that way gives an empty string. The name is copied into the result
// before the list's reference is released.
std::u16string CPercussionBindingsPropPage::DrumName(std::int32_t key) const {
    if (!m_track) return {};
    const CStrip& strip = m_track->GetStrip();
    if (IInstrument* instrument = track_inputs::InstrumentOf(strip.port.load(), strip.channel.load()))
        if (CWComPtr<CNameList> names = instrument->GetNoteNames(strip.bank, strip.patch))
            if (const WCHAR* drum = names->GetName(key)) return drum;
    return {};
}

void CPercussionBindingsPropPage::DrawPreview(HDC dc, const RECT& client) const {
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_WINDOW));
    const CPercLayout* layout = Layout();
    const notation::NotationView view = m_view ? m_view->NotationViewOf() : notation::NotationView{};
    const CNotationFonts* fonts = view.fonts;
    // Without a layout or usable fonts the preview stays an empty background; the sizes below are
    // all multiples of these two measures.
    if (!layout || !fonts || !fonts->MusicFont || fonts->StaffSpace <= 0 || fonts->HeadWidth <= 0) return;
    const std::int32_t s = fonts->StaffSpace, w = fonts->HeadWidth;
    // A treble staff whose top line is F5, with room above for the highest position's head and
    // mark; the names go under the lowest position.
    notation::StaffRecord staff{};
    staff.clef = notation::kClefTreble;
    staff.reference = static_cast<std::int8_t>(notation::g_staffBase + 10);
    staff.top = client.top + 6 * s;
    const auto positionOf = [](std::int32_t key) {
        return static_cast<std::int32_t>(static_cast<std::int8_t>(NoteToSpelling(key, 0, 0) & 0xFF));
    };
    const std::int32_t namesTop =
        notation::PositionY(staff.top, staff.reference, positionOf(kLowestPosition), s) + s;

    // The matching RestoreDC also takes the page's fonts out of the dc, so they are not selected
    // there when they are deleted later.
    const int savedDC = ::SaveDC(dc);
    ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
    ::SelectObject(dc, ::GetStockObject(BLACK_BRUSH));
    ::SelectObject(dc, fonts->MusicFont);
    ::SetTextColor(dc, 0);
    ::SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    ::SetBkMode(dc, TRANSPARENT);
    for (std::int32_t line = 0; line < 5; ++line)
        FillLine(dc, client.left, staff.top + line * s, client.right, staff.top + line * s);
    const std::int32_t clefX = client.left + w / 2;
    notation::DrawClef(view, dc, clefX, staff.top, notation::kClefTreble);
    // The clef's width is measured with the music font selected above, so the font has to be
    // chosen first. One head width is left free after it.
    std::int32_t column = clefX + MeasureGlyph(dc, u'&').width + w;

    const COLORREF selectedColour = GetColorFromTable(kColorNotationSelected);
    const std::int32_t selected = SelectedData(kKeys);
    // One head in its column with its text centred under it.
    const auto drawColumn = [&](const CPercLayout::Look& look, std::int32_t displayKey, const std::u16string& text,
                                bool inSelection) {
        const COLORREF colour = inSelection ? selectedColour : 0;
        notation::NoteHead head{};
        head.spelling = static_cast<std::uint16_t>(NoteToSpelling(displayKey, 0, 0));
        head.percussion = PercussionLookByte(look, 127);
        head.eventIndex = -1;
        // Centres the head: with a head width of 10 the column is 50 wide and the head starts 20
        // in. The music font and baseline alignment are selected again for each column, because
        // the text of the previous one replaced them.
        const std::int32_t headX = column + (kColumnHeads * w - w) / 2;
        ::SelectObject(dc, fonts->MusicFont);
        ::SetTextAlign(dc, TA_BASELINE | TA_LEFT);
        notation::DrawNoteHead(view, dc, staff, head, kPreviewHeadCode, headX, headX, 0, colour, false);
        if (m_textFont) ::SelectObject(dc, m_textFont);
        ::SetTextAlign(dc, TA_TOP | TA_LEFT);
        ::SetTextColor(dc, colour);
        // Long names wrap inside the column and may run down to the bottom edge. DT_NOPREFIX keeps
        // an ampersand in a drum name from turning into an underline.
        RECT box{column, namesTop, column + kColumnHeads * w, client.bottom};
        ::DrawTextW(dc, text.c_str(), -1, &box, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
        ::SetTextColor(dc, 0);
        column += kColumnStepHeads * w;
    };
    for (std::int32_t position = kLowestPosition; position <= kHighestPosition; ++position) {
        // Positions without a bound key take no room. A position shared by several keys gets one
        // column for each of them, since their looks and names can differ.
        if (!IsNatural(position) || !layout->IsDisplayKeyUsed(position)) continue;
        const std::int32_t keys = layout->GetKeyCountAt(position);
        for (std::int32_t i = 0; i < keys; ++i) {
            CPercLayout::Look look;
            const std::int32_t key = layout->GetKeyAt(position, i, &look);
            std::u16string name = DrumName(key);
            // Cut first, then trimmed, so a cut that falls just after a space leaves no blank to
            // push the centred name sideways.
            if (name.size() > kLongestPreviewName) name.resize(kLongestPreviewName);
            while (!name.empty() && name.back() == u' ') name.pop_back();
            drawColumn(look, position, name, key == selected);
        }
    }
    const CPercLayout::Look fallback = layout->GetDefaultValue();
    // The default column closes the row. It is highlighted when the selected key has no binding of
    // its own.
    drawColumn(fallback, fallback.displayKey, kDefaultLabel, selected >= 0 && !layout->IsKeyBound(selected));
    ::RestoreDC(dc, savedDC);
}

CString CPercussionBindingsPropPage::KeyText(std::int32_t key) const {
    const CPercLayout* layout = Layout();
    CString name;
    CPitchStr::Get().FormatNote(key, 0, name, 0);
    // The star marks a bound key; the blank in its place keeps the columns aligned.
    std::u16string text = (layout && layout->IsKeyBound(key)) ? u"*\t" : u" \t";
    text += name.GetString();
    if (const std::u16string drum = DrumName(key); !drum.empty()) {
        text += u"\t";
        text += drum;
    }
    if (text.size() > kLongestKeyText) text.resize(kLongestKeyText);
    return CString(text.c_str());
}

CString CPercussionBindingsPropPage::PositionText(std::int32_t position) const {
    const CPercLayout* layout = Layout();
    CString name;
    CPitchStr::Get().FormatNote(position, 0, name, 0);
    // Here the star means that at least one key is drawn at this position.
    std::u16string text = (layout && layout->IsDisplayKeyUsed(position)) ? u"*\t" : u" \t";
    text += name.GetString();
    return CString(text.c_str());
}

void CPercussionBindingsPropPage::FillLists() {
    // Emptying a list loses its selection, so both are remembered as key numbers and set again at
    // the end. Clearing or binding a key therefore keeps the user's place.
    const std::int32_t key = SelectedData(kKeys), position = SelectedData(kPositions);
    const auto fill = [this](int id, const std::vector<std::pair<CString, std::int32_t>>& rows) {
        const HWND list = ::GetDlgItem(m_hWnd, id);
        const LRESULT top = ::SendMessageW(list, LB_GETTOPINDEX, 0, 0);
        ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
        for (const auto& [text, data] : rows) {
            const LRESULT row = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
            ::SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(row), data);
        }
        // Restores the scroll position as well, so the list does not jump to its top after each
        // edit.
        if (top > 0) ::SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
    };
    std::vector<std::pair<CString, std::int32_t>> keys, positions;
    for (std::int32_t k = 0; k < 128; ++k) keys.emplace_back(KeyText(k), k);
    for (std::int32_t p = kLowestPosition; p <= kHighestPosition; ++p)
        if (IsNatural(p)) positions.emplace_back(PositionText(p), p);
    fill(kKeys, keys);
    fill(kPositions, positions);
    const CPercLayout* layout = Layout();
    // Without a layout the single default row shows middle C.
    const std::int32_t shownDefault = layout ? layout->GetDefaultValue().displayKey : kMiddleC;
    fill(kDefault, {{PositionText(shownDefault), shownDefault}});
    if (key >= 0) SelectData(kKeys, key);
    if (position >= 0) SelectData(kPositions, position);
    // Has to come after the selections are back, because the buttons are enabled from them.
    EnableButtons();
}

std::int32_t CPercussionBindingsPropPage::SelectedData(int id) const {
    const HWND list = ::GetDlgItem(m_hWnd, id);
    const LRESULT row = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
    // An empty selection comes back as a negative row and is passed on as -1, which callers read
    // as nothing selected.
    return row < 0 ? -1 : static_cast<std::int32_t>(::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(row), 0));
}

// A value with no row in the list gives row -1, which clears the selection.
void CPercussionBindingsPropPage::SelectData(int id, std::int32_t data) {
    const HWND list = ::GetDlgItem(m_hWnd, id);
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(RowOfData(list, data)), 0);
}

// Relies on the head buttons having consecutive ids. With none checked it falls back to head 0;
// Mark works the same way.
std::int32_t CPercussionBindingsPropPage::Head() const {
    for (int i = 0; i < kHeads; ++i)
        if (::IsDlgButtonChecked(m_hWnd, kFirstHead + i) == BST_CHECKED) return i;
    return 0;
}

std::int32_t CPercussionBindingsPropPage::Mark() const {
    for (int i = 0; i < kMarks; ++i)
        if (::IsDlgButtonChecked(m_hWnd, kFirstMark + i) == BST_CHECKED) return i;
    return 0;
}

BOOL CPercussionBindingsPropPage::Circled() const { return ::IsDlgButtonChecked(m_hWnd, kCircled) == BST_CHECKED; }

void CPercussionBindingsPropPage::ShowLook(std::int32_t key) {
    const CPercLayout* layout = Layout();
    if (!layout) return;
    // A negative key stands for the default look. Setting the checks from code raises no click, so
    // showing a look does not run LookChanged and write it back.
    const CPercLayout::Look look = key >= 0 ? layout->GetDisplayOf(key) : layout->GetDefaultValue();
    for (int i = 0; i < kHeads; ++i) ::CheckDlgButton(m_hWnd, kFirstHead + i, look.head == i ? BST_CHECKED : BST_UNCHECKED);
    for (int i = 0; i < kMarks; ++i) ::CheckDlgButton(m_hWnd, kFirstMark + i, look.mark == i ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, kCircled, look.circled ? BST_CHECKED : BST_UNCHECKED);
}

void CPercussionBindingsPropPage::Bind() {
    CPercLayout* layout = Layout();
    const std::int32_t key = SelectedData(kKeys), position = SelectedData(kPositions);
    // The checks run from left to right, so SetBinding is reached only with a layout and both
    // selections. A refusal by the layout beeps like a missing selection and leaves the lists
    // alone.
    if (!layout || key < 0 || position < 0 || !layout->SetBinding(key, position, Head(), Mark(), Circled())) {
        ::MessageBeep(0);
        return;
    }
    // The refill brings the stars up to date for both the key and its position.
    FillLists();
    ::SetFocus(::GetDlgItem(m_hWnd, kKeys));
}

void CPercussionBindingsPropPage::Unbind() {
    CPercLayout* layout = Layout();
    const std::int32_t key = SelectedData(kKeys);
    if (!layout || key < 0 || !layout->RemoveBinding(key)) {
        ::MessageBeep(0);
        return;
    }
    FillLists();
}

void CPercussionBindingsPropPage::SetDefault() {
    CPercLayout* layout = Layout();
    if (!layout) return;
    std::int32_t key = SelectedData(kKeys), position = SelectedData(kPositions);
    // A missing selection keeps that half of the present default, so the user can change only the
    // key, only the position or only the look.
    if (key < 0) key = static_cast<std::int32_t>(layout->GetDefaultKey());
    if (position < 0) position = layout->GetDefaultValue().displayKey;
    layout->SetDefault(key, position, Head(), Mark(), Circled());
    FillLists();
}

void CPercussionBindingsPropPage::RemoveAll() {
    CPercLayout* layout = Layout();
    if (!layout) return;
    const std::u16string question = resources::loadString(kIdsRemoveAllBindings);
    const std::u16string caption = resources::loadString(1);
    // Closing the box or choosing Cancel leaves the bindings untouched.
    if (::MessageBoxW(m_hWnd, question.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
    layout->RemoveAll();
    FillLists();
}

void CPercussionBindingsPropPage::LookChanged() {
    CPercLayout* layout = Layout();
    if (!layout) return;
    const std::int32_t key = SelectedData(kKeys), position = SelectedData(kPositions);
    // With no position selected the buttons change the default's look, keeping its key and
    // position. With a bound key and its own position selected they change that binding at once.
    // In other cases the buttons only hold the look until Bind or SetDefault reads it.
    if (position < 0) {
        layout->SetDefault(static_cast<std::int32_t>(layout->GetDefaultKey()), layout->GetDefaultValue().displayKey,
                           Head(), Mark(), Circled());
    } else if (key >= 0 && layout->IsKeyBound(key) && layout->GetDisplayOf(key).displayKey == position) {
        if (!layout->SetBinding(key, position, Head(), Mark(), Circled())) ::MessageBeep(0);
    }
}

void CPercussionBindingsPropPage::ShowPositionLabel() {
    const std::int32_t position = SelectedData(kPositions);
    // For position 64 this is 37 - 35 = 2 and string 17012 is loaded. Position 59 gives 34 - 35 =
    // -1, which falls outside the names and empties the label, as having no selection does.
    const std::int32_t steps = position >= 0 ? DiatonicStep(position) - DiatonicStep(kMiddleC) : -1;
    const std::u16string text =
        steps >= 0 && steps < kPositionNames ? resources::loadString(kIdsFirstPositionName + static_cast<UINT>(steps)) : u"";
    ::SetWindowTextW(::GetDlgItem(m_hWnd, kPositionLabel), text.c_str());
}

void CPercussionBindingsPropPage::EnableButtons() {
    const CPercLayout* layout = Layout();
    const std::int32_t key = SelectedData(kKeys), position = SelectedData(kPositions);
    bool any = false;
    // Stops at the first bound key. Without a layout nothing is looked at and Remove All stays
    // disabled.
    for (std::int32_t k = 0; layout && k < 128 && !any; ++k) any = layout->IsKeyBound(k);
    ::EnableWindow(::GetDlgItem(m_hWnd, kBind), key >= 0 && position >= 0);
    ::EnableWindow(::GetDlgItem(m_hWnd, kUnbind), layout && key >= 0 && layout->IsKeyBound(key));
    ::EnableWindow(::GetDlgItem(m_hWnd, kRemoveAll), any);
    // The link and the preview follow the selections.
    if (m_link) ::InvalidateRect(m_hWnd, &m_link->gap, TRUE);
    // No erase is asked for, since the preview paints its own background.
    if (m_preview.GetSafeHwnd()) ::InvalidateRect(m_preview.GetSafeHwnd(), nullptr, FALSE);
}

BOOL CPercussionBindingsPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    const CPercLayout* layout = Layout();
    // LBN_KILLFOCUS has the same value as BN_DOUBLECLICKED, so a list losing the focus also enters
    // this block. Its id has to match none of these cases to reach the focus test further down.
    if (code == BN_CLICKED || code == BN_DOUBLECLICKED) {
        switch (id) {
        case kBind: Bind(); return TRUE;
        case kUnbind: Unbind(); return TRUE;
        case kSetDefault: SetDefault(); return TRUE;
        case kRemoveAll: RemoveAll(); return TRUE;
        default:
            // One range test serves the head and mark buttons, which relies on the head ids coming
            // before the mark ids.
            if ((id >= kFirstHead && id <= kFirstMark + kMarks - 1)) {
                LookChanged();
                EnableButtons();
                return TRUE;
            }
        }
    }
    if ((id == kKeys || id == kPositions || id == kDefault) && (code == LBN_SETFOCUS || code == LBN_KILLFOCUS)) {
        ListFocused(id, code == LBN_SETFOCUS);
        return TRUE;
    }
    if (id == kKeys && code == LBN_SELCHANGE) {
        const std::int32_t key = SelectedData(kKeys);
        ShowLook(key);
        // A bound key pulls its position along. For an unbound key the position selection stays,
        // so the user can pick a position first and then a key to bind to it.
        if (layout && key >= 0 && layout->IsKeyBound(key)) {
            SelectData(kPositions, layout->GetDisplayOf(key).displayKey);
            ShowPositionLabel();
        }
        EnableButtons();
        return TRUE;
    }
    if (id == kPositions && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
        ShowPositionLabel();
        // A single click only moves the label and buttons, leaving the key free for Bind. A double
        // click goes the other way and selects the first key drawn at this position, with its
        // look.
        if (code == LBN_DBLCLK && layout) {
            CPercLayout::Look look;
            const std::int32_t key = layout->GetKeyAt(SelectedData(kPositions), 0, &look);
            SelectData(kKeys, key);
            ShowLook(key);
        }
        EnableButtons();
        return TRUE;
    }
    // A double click on the default row selects the key that the default stands for and shows the
    // default look, not that key's own.
    if (id == kDefault && code == LBN_DBLCLK && layout) {
        SelectData(kKeys, static_cast<std::int32_t>(layout->GetDefaultKey()));
        ShowLook(-1);
        EnableButtons();
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

// Reads in the order Save writes: the base page's data, a four-byte length with the low byte
// first, then the layout's block. A read that comes up short fails before the layout is touched.
HRESULT CPercussionBindingsPropPage::Load(IStream* stream) {
    if (!stream) return E_POINTER;
    HRESULT hr = CGenPropertyPage::Load(stream);
    if (FAILED(hr)) return hr;
    std::uint8_t head[4] = {};
    ULONG read = 0;
    if (FAILED(stream->Read(head, 4, &read)) || read != 4) return E_FAIL;
    // Bytes 44, 1, 0, 0 give 44 + 256 = 300. The top byte is made unsigned before its shift,
    // because 24 places could overflow a signed int.
    const std::uint32_t size = head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
    // A length of 0 still allocates one byte. The nothrow form turns a failed allocation into an
    // error code instead of an exception crossing the interface.
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size ? size : 1]);
    if (!block) return E_OUTOFMEMORY;
    if (FAILED(stream->Read(block.get(), size, &read)) || read != size) return E_FAIL;
    CPercLayout* layout = Layout();
    if (!layout || !layout->ReadBlock(block.get(), size)) return E_FAIL;
    // Before the window exists there are no lists to refill; OnInitDialog fills them from the
    // layout later.
    if (m_hWnd) FillLists();
    return S_OK;
}

HRESULT CPercussionBindingsPropPage::Save(IStream* stream, BOOL clearDirty) {
    if (!stream) return E_POINTER;
    const HRESULT hr = CGenPropertyPage::Save(stream, clearDirty);
    if (FAILED(hr)) return hr;
    const CPercLayout* layout = Layout();
    if (!layout) return E_FAIL;
    const auto size = static_cast<std::uint32_t>(layout->GetBlockSize());
    // Length and block go into one buffer and one Write, so a single count check detects a short
    // write of either. The shifts fix the byte order that Load puts together again.
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                    static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    bytes.resize(4 + size);
    layout->WriteBlock(bytes.data() + 4);
    ULONG written = 0;
    if (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) || written != bytes.size())
        return E_FAIL;
    return S_OK;
}

HRESULT CPercussionBindingsPropPage::GetSizeMax(ULARGE_INTEGER* size) {
    const HRESULT hr = CGenPropertyPage::GetSizeMax(size);
    if (FAILED(hr)) return hr;
    if (const CPercLayout* layout = Layout()) size->QuadPart += layout->GetBlockSize();
    return S_OK;
}
