/*
 * Puts the staff view into its two kinds of window, an MDI child frame and a floating frame, and
 * gives both the same toolbars, time ruler and fretboard pane. The factory picks the frame class;
 * the frame's OnCreateClient lets its base make the view, finds it with TakeView and then builds
 * the rest in CreateSharedPart. From then on the controls pass choices to the view through m_view,
 * and the OnStaff... methods bring the view's state back into the controls. Moving between the
 * frame kinds saves the old view's window data as bytes, opens the new frame and loads the bytes
 * into its view.
 */
#include "ui/views/notation/frame/staff_view_frame.h"

#include "ui/views/notation/fret/fret_control_bar.h"
#include "ui/views/notation/frame/staff_time_ruler.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/com/memory_stream.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/bar_styles.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/views/base_app_frame.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/notation/frame/meter_support.h"
#include "ui/views/notation/frame/staff_doc.h"
#include "ui/views/notation/frame/staff_window_data.h"

namespace {

// Each of the three pairs a class name with a function that makes a new object. The factory hands
// out their addresses, so they have to last as long as the program; being constants at namespace
// level, they do.
const CRuntimeClass kStaffViewClass("CStaffView", []() -> CWnd* { return new CStaffView; });
const CRuntimeClass kStaffMDIFrameClass("CStaffViewMDIFrame", []() -> CWnd* { return new CStaffViewMDIFrame; });
const CRuntimeClass kStaffFloatingFrameClass("CStaffViewFloatingFrame",
                                             []() -> CWnd* { return new CStaffViewFloatingFrame; });

// The staff base the program runs with.
constexpr std::int8_t kStaffBaseAtStartUp = 35;
// The zoom fader's size on the bar.
constexpr int kZoomFaderWidth = 96;
constexpr int kZoomFaderHeight = 16;
// The duration box: wide enough for "000:000".
constexpr int kDurationBoxWidth = 56;
constexpr int kDurationBoxHeight = 18;
// The toolbars' pictures: point size smaller and larger, arrow, pen, eraser, scrub, snap and
// track choice; the six note values, the dot and the triplet.
constexpr UINT kMainBarPictures = 386;
constexpr UINT kEntryBarPictures = 388;
// The snap read-out: as wide as "0:000".
constexpr int kSnapReadoutWidth = 40;
constexpr int kResolutionComboWidth = 72;
// The position read-out: as wide as "18:888 G#8 (88)" and more for longer times.
constexpr int kPositionReadoutWidth = 150;

// The resolution combo: a drop-down list whose choice and close-up it reports.
class CResolutionComboBox final : public CWnd {
public:
    // Both notifications come back reflected from the parent bar. The index reported is the list
    // position, 0 for the quarter to 3 for the thirty-second, because the items are added in that
    // order and the list isn't sorted.
    CResolutionComboBox(std::function<void(int)> chosen, std::function<void()> closed) {
        onReflectCommand(CBN_SELCHANGE, [this, chosen] {
            chosen(static_cast<int>(::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0)));
            return TRUE;
        });
        onReflectCommand(CBN_CLOSEUP, [closed] {
            closed();
            return TRUE;
        });
    }
};

// The resolution combo's note pictures, quarter to thirty-second, one per item.
constexpr UINT kResolutionPictures[4] = {377, 378, 379, 380};

// Draws a resolution item: its picture centred on the highlight colours when selected, else on
// the window colours; the picture's black pixels take the text colour. A focus rectangle on a
// focused item.
void DrawResolutionItem(const DRAWITEMSTRUCT& item) {
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    const COLORREF ink = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    HBRUSH brush = CreateSolidBrush(back);
    FillRect(item.hDC, &item.rcItem, brush);
    DeleteObject(brush);
    // The item data holds the picture's resource id, set when the combo is filled. With 0, or a
    // picture that fails to load, the item shows just its background and, if focused, the focus
    // rectangle.
    const UINT id = static_cast<UINT>(item.itemData);
    HBITMAP picture = id ? LoadBitmapW(nullptr, MAKEINTRESOURCEW(id)) : nullptr;
    if (picture) {
        BITMAP info{};
        GetObjectW(picture, sizeof(info), &info);
        HDC source = CreateCompatibleDC(item.hDC);
        const HGDIOBJ old = SelectObject(source, picture);
        // Half of what the picture leaves free goes on either side: an item from 0 to 72 with a
        // picture 16 wide gives (0 + 72 - 16) / 2 = 28. A picture wider than the item starts left
        // of it.
        const int left = (item.rcItem.left + item.rcItem.right - info.bmWidth) / 2;
        const int top = (item.rcItem.top + item.rcItem.bottom - info.bmHeight) / 2;
        // The mask drops the top byte before the test for black. A failed GetPixel gives
        // 0xFFFFFFFF, which becomes 0xFFFFFF and so isn't taken for black. Other colours are
        // skipped, which lets the background show through.
        for (int y = 0; y < info.bmHeight; ++y)
            for (int x = 0; x < info.bmWidth; ++x)
                if ((GetPixel(source, x, y) & 0xFFFFFF) == 0) SetPixel(item.hDC, left + x, top + y, ink);
        // The picture must be out of the DC before it is deleted, since GDI doesn't delete a
        // bitmap that is still selected.
        SelectObject(source, old);
        DeleteDC(source);
        DeleteObject(picture);
    }
    // DrawFocusRect inverts, so a second call on the same spot would erase the frame. The
    // background fill above gives it a fresh ground at each drawing.
    if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &item.rcItem);
}

// The main toolbar: the resolution combo on it is drawn by its items' pictures, each item as
// large as the finest value's picture.
class CStaffMainBar final : public CToolBar {
public:
    CStaffMainBar() {
        // Windows sends this to the combo's parent while the combo is still being created, so the
        // handler is set in the bar's constructor, long before CreateSharedPart makes the combo.
        // Messages for other controls, or a picture that doesn't load, go to the default handling.
        onMessage(WM_MEASUREITEM, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
            auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            if (wParam != kStaffResolutionComboId || !item) return Default();
            HBITMAP picture = LoadBitmapW(nullptr, MAKEINTRESOURCEW(kResolutionPictures[3]));
            if (!picture) return Default();
            BITMAP info{};
            GetObjectW(picture, sizeof(info), &info);
            DeleteObject(picture);
            item->itemWidth = static_cast<UINT>(info.bmWidth);
            item->itemHeight = static_cast<UINT>(info.bmHeight);
            return TRUE;
        });
        onMessage(WM_DRAWITEM, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (wParam != kStaffResolutionComboId || !item) return Default();
            DrawResolutionItem(*item);
            return TRUE;
        });
    }
};

}  // namespace

// ---------------------------------------------------------------- factory

const CRuntimeClass* CStaffViewFactory::GetFrameClass(const GUID* host) {
    // A null host means the default one. Whatever isn't the floating host gets the MDI frame,
    // unknown ids included.
    const GUID kind = host ? *host : GetDefaultHost();
    return kind == kFloatingHostGuid ? &kStaffFloatingFrameClass : &kStaffMDIFrameClass;
}

const CRuntimeClass* CStaffViewFactory::GetViewClass() { return &kStaffViewClass; }

// Two ids count as this view's: the current one and the one that marks older data. IsViewTypeData
// accepts the same pair for saved state, so a new id has to go into both.
BOOL CStaffViewFactory::IsViewType(const GUID* guid) {
    return guid && (*guid == kStaffViewTypeGuid || *guid == kStaffViewOlderDataGuid) ? TRUE : FALSE;
}

// Sets the shared staff base once at start-up, before views draw by it.
BOOL CStaffViewFactory::OnInitInstance() {
    notation::g_staffBase = kStaffBaseAtStartUp;
    return TRUE;
}

// Gives no view without a document, for a document of another kind, or for a sequence whose meter
// map the notation can't handle. Callers must be ready for null.
CBaseAppView* CStaffViewFactory::CreateView(CBaseDocument* doc, const GUID* host) {
    auto* project = doc ? dynamic_cast<CQuorvaneDoc*>(doc) : nullptr;
    if (!project || notation::MeterMapUnsupported(project->GetSeq())) return nullptr;
    return CAppViewFactory::CreateView(doc, host);
}

// The factory is made at the first call and stays the same object afterwards. Registration,
// FloatAt and AttachToHost thus all work with one factory.
CStaffViewFactory* GetStaffViewFactory() {
    static CStaffViewFactory factory;
    return &factory;
}

BOOL RegisterStaffViewType() {
    return RegisterAppViewFactory(static_cast<int>(ID_VIEW_STAFF), GetStaffViewFactory());
}

// ---------------------------------------------------------------- shared part

CStaffViewFrame::CStaffViewFrame(CFrameWnd* host) : CAppView(host), m_host(host) {}

// The accelerator table is the one handle freed by hand here; m_view is a plain pointer and isn't
// deleted.
CStaffViewFrame::~CStaffViewFrame() {
    if (m_accelerators) DestroyAcceleratorTable(m_accelerators);
}

// Appends to the title it is given, so the caller's text stays in front: " - ", the view's title,
// " - ", then the track's name if exactly one track is shown. With two tracks, with none, or
// before there is a view, the text for several tracks stands there instead.
void CStaffViewFrame::FormatTitle(CString& title) {
    title += u" - ";
    if (LPCWSTR text = LoadResString(kIdsStaffTitle)) title += text;
    title += u" - ";
    const notation::TrackSet* set = m_view ? m_view->Layout().GetTrackSet() : nullptr;
    if (set && set->size() == 1 && set->begin()->second) {
        title += set->begin()->second->GetName();
    } else if (LPCWSTR several = LoadResString(kIdsStaffSeveralTracks)) {
        title += several;
    }
}

// The view takes the same two arguments in the opposite order. Without a view the set is left
// untouched and the result is FALSE.
BOOL CStaffViewFrame::CollectTracks(CSet<std::int32_t>* ids, BOOL all) {
    return m_view ? m_view->GetShownTracks(all, ids) : FALSE;
}

// Refuses data of a foreign type before reading from the file, so the file position hasn't moved
// when FALSE comes back for that reason.
BOOL CStaffViewFrame::LoadState(CFile* file, const GUID* guid, std::uint32_t length, int mode) {
    if (!m_view || !guid || !IsViewTypeData(*guid)) return FALSE;
    // "View Data" belongs to the view type, not to one view: it brings the placement and the
    // switches, never another view's tracks.
    return m_view->LoadWindowData(file, *guid, length, mode == kStateViewData ? TRUE : FALSE);
}

BOOL CStaffViewFrame::IsViewTypeData(const GUID& guid) {
    return guid == kStaffViewTypeGuid || guid == kStaffViewOlderDataGuid;
}

// The mode is ignored: the record written is the same for each purpose, and the difference is made
// when loading.
BOOL CStaffViewFrame::SaveState(CFile* file, int) { return m_view ? m_view->SaveWindowData(file) : FALSE; }

void CStaffViewFrame::ShowCurrentContent() {
    if (m_view) m_view->ShowTracksOfActiveView();
}

// Compares whole sizes, because OnSharedCommand passes the fader's position on cut to an integer.
// A fader at 12.6 asks for size 12; when the view reports 12 back, the fader stays at 12.6 and
// doesn't jump under the user's hand.
void CStaffViewFrame::OnStaffPointSize(int size) {
    if (m_zoom && static_cast<int>(m_zoom->GetPos()) != size) m_zoom->SetPos(static_cast<float>(size), FALSE);
}

// Empties the read-out when snap is off, when there is no view or when the length is zero or less;
// otherwise CPropDur writes the ticks as text.
void CStaffViewFrame::OnStaffSnapLength(std::int32_t ticks, BOOL snapOn) {
    if (!m_snapReadout || !m_snapReadout->GetSafeHwnd()) return;
    CString text;
    if (snapOn && m_view) {
        CPropDur length(dynamic_cast<CQuorvaneDoc*>(m_view->GetDocument()), ticks);
        if (ticks > 0) text = length.Format();
    }
    ::SetWindowTextW(m_snapReadout->GetSafeHwnd(), text.GetString());
}

void CStaffViewFrame::OnStaffPosition(const CString& text) {
    if (m_positionReadout && m_positionReadout->GetSafeHwnd())
        ::SetWindowTextW(m_positionReadout->GetSafeHwnd(), text.GetString());
}

// Runs from the view to the combo. CB_SETCURSEL sends no CBN_SELCHANGE, so this doesn't lead back
// into ChooseResolution.
void CStaffViewFrame::OnStaffResolution(int resolution) {
    if (!m_resolutionCombo || !m_resolutionCombo->GetSafeHwnd()) return;
    if (::SendMessageW(m_resolutionCombo->GetSafeHwnd(), CB_GETCURSEL, 0, 0) != resolution)
        ::SendMessageW(m_resolutionCombo->GetSafeHwnd(), CB_SETCURSEL, static_cast<WPARAM>(resolution), 0);
}

// CreateSharedPart makes m_entryLength without a time host. The document is supplied here, at the
// first call that has a view, and must be in place before the box formats the ticks.
void CStaffViewFrame::SetDurationBox(std::int32_t ticks) {
    if (!m_durationBox || !m_entryLength) return;
    if (m_view && !m_entryLength->GetTimeHost())
        m_entryLength->SetTimeHost(dynamic_cast<CQuorvaneDoc*>(m_view->GetDocument()));
    m_durationBox->Show(ticks);
}

// The title names the track when a single one is shown, so a change of tracks has to rebuild it.
void CStaffViewFrame::OnStaffTracksChanged() {
    if (m_host && m_host->GetSafeHwnd()) m_host->OnUpdateFrameTitle(TRUE);
}

// Looks for the view under the id a frame gives its main pane. The base class's OnCreateClient
// must have made the view by then; otherwise this finds nothing and the frame's creation fails.
BOOL CStaffViewFrame::TakeView() {
    m_view = dynamic_cast<CStaffView*>(m_host->GetDlgItem(static_cast<int>(AFX_IDW_PANE_FIRST)));
    return m_view ? TRUE : FALSE;
}

// Returns 0 on success and -1 on failure, which both frames turn into a failed OnCreateClient.
// TakeView has to come first, since the fader's start value, the ruler and the fret pane take
// m_view. The bars are filled before their controls are made, because a control gets its place
// from the rectangle of a separator already on the bar.
int CStaffViewFrame::CreateSharedPart() {
    if (!m_accelerators) m_accelerators = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(kStaffViewAccelerators));
    m_mainBar = std::make_unique<CStaffMainBar>();
    if (!m_mainBar->CreateEx(m_host, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, kStaffMainBarId)) return -1;
    // The zoom fader sits on a separator as wide as itself.
    const UINT ids[1] = {0};
    // A bar with one separator is made just to read back a filled-in TBBUTTON. It serves as the
    // pattern for the places and gaps below, and the bar is emptied again before the real buttons
    // go in.
    if (!m_mainBar->SetButtons(ids, 1)) return -1;
    TBBUTTON place = m_mainBar->Button(0);
    // For a separator, iBitmap is the width in pixels and not a picture index. That is how the bar
    // keeps 96 pixels free for the fader.
    place.iBitmap = kZoomFaderWidth;
    place.idCommand = static_cast<int>(kStaffZoomFaderId);
    m_mainBar->SetButtons(nullptr, 0);
    if (!m_mainBar->InsertButton(0, place)) return -1;
    // The tools: the arrow, the pen, the eraser and the scrub.
    TBBUTTON gap = m_mainBar->Button(0);
    gap.iBitmap = CToolBar::kSeparatorWidth;
    gap.idCommand = 0;
    // The buttons' pictures, in the order of kMainBarPictures.
    m_mainBar->LoadBitmap(kMainBarPictures);
    // The eraser is the pattern for the buttons that stay pressed; the others copy it and change
    // what differs. iBitmap counts pictures in the loaded strip, whose order isn't the order on
    // the bar: the arrow is picture 2 but button 4.
    TBBUTTON erase{};
    erase.idCommand = static_cast<int>(kCmdStaffToolErase);
    erase.fsState = TBSTATE_ENABLED;
    erase.fsStyle = TBSTYLE_CHECK;
    erase.iBitmap = 4;
    TBBUTTON draw = erase;
    draw.idCommand = static_cast<int>(kCmdStaffToolDraw);
    draw.iBitmap = 3;
    TBBUTTON scrub = erase;
    scrub.idCommand = static_cast<int>(kCmdStaffToolScrub);
    scrub.iBitmap = 5;
    TBBUTTON select = erase;
    select.idCommand = static_cast<int>(kCmdStaffToolSelect);
    select.iBitmap = 2;
    // The pattern for plain push buttons, which don't stay pressed.
    TBBUTTON smaller = erase;
    smaller.idCommand = static_cast<int>(kCmdStaffPointSizeSmaller);
    smaller.fsStyle = TBSTYLE_BUTTON;
    smaller.iBitmap = 0;
    TBBUTTON larger = smaller;
    larger.idCommand = static_cast<int>(kCmdStaffPointSizeLarger);
    larger.iBitmap = 1;
    // The drop-down style makes the bar send TBN_DROPDOWN, which OnSharedNotify answers with a
    // menu. A further drop-down button needs its command added there too.
    TBBUTTON tracks = smaller;
    tracks.idCommand = static_cast<int>(kCmdStaffChooseTracks);
    tracks.fsStyle = TBSTYLE_BUTTON | TBSTYLE_DROPDOWN;
    tracks.iBitmap = 7;
    // The neighbouring tracks: the shown set one place back or on in the project.
    TBBUTTON previousTracks = smaller;
    previousTracks.idCommand = static_cast<int>(kCmdStaffPreviousTracks);
    previousTracks.iBitmap = 8;
    TBBUTTON nextTracks = smaller;
    nextTracks.idCommand = static_cast<int>(kCmdStaffNextTracks);
    nextTracks.iBitmap = 9;
    TBBUTTON snap = erase;
    snap.idCommand = static_cast<int>(kCmdStaffSnap);
    // Its arrow opens the snap choice.
    snap.fsStyle = TBSTYLE_CHECK | TBSTYLE_DROPDOWN;
    snap.iBitmap = 6;
    TBBUTTON staffLayout = smaller;
    staffLayout.idCommand = static_cast<int>(kCmdStaffLayout);
    staffLayout.fsStyle = TBSTYLE_BUTTON | TBSTYLE_DROPDOWN;
    staffLayout.iBitmap = 10;
    TBBUTTON readoutPlace = place;
    readoutPlace.iBitmap = kSnapReadoutWidth;
    readoutPlace.idCommand = static_cast<int>(kStaffSnapReadoutId);
    // The fader, the two point-size steps, the tools, the snap switch with its read-out, then
    // the track choice with the steps to the neighbouring tracks.
    if (!m_mainBar->InsertButton(1, smaller) || !m_mainBar->InsertButton(2, larger) ||
        !m_mainBar->InsertButton(3, gap) || !m_mainBar->InsertButton(4, select) ||
        !m_mainBar->InsertButton(5, draw) || !m_mainBar->InsertButton(6, erase) ||
        !m_mainBar->InsertButton(7, scrub) || !m_mainBar->InsertButton(8, gap) ||
        !m_mainBar->InsertButton(9, snap) || !m_mainBar->InsertButton(10, readoutPlace) ||
        !m_mainBar->InsertButton(11, gap) || !m_mainBar->InsertButton(12, tracks) ||
        !m_mainBar->InsertButton(13, previousTracks) || !m_mainBar->InsertButton(14, nextTracks) ||
        !m_mainBar->InsertButton(15, gap))
        return -1;
    // The resolution combo sits on a separator at the end.
    TBBUTTON comboPlace = place;
    comboPlace.iBitmap = kResolutionComboWidth;
    comboPlace.idCommand = static_cast<int>(kStaffResolutionComboId);
    // Then the staff layout with its drop-down.
    if (!m_mainBar->InsertButton(16, comboPlace) || !m_mainBar->InsertButton(17, gap) ||
        !m_mainBar->InsertButton(18, staffLayout))
        return -1;
    // Position 16 is the combo's place and 10, used further down, the snap read-out's. They repeat
    // the numbers given to InsertButton above, so inserting a button before them means changing
    // both. Later buttons are added to the right and don't shift these rectangles.
    RECT comboRect{};
    m_mainBar->GetItemRect(16, &comboRect);
    m_resolutionCombo = std::make_unique<CResolutionComboBox>(
        [this](int index) {
            if (m_view) m_view->ChooseResolution(index);
        },
        [this] {
            // Closing the list hands the focus back to the staves, because TranslateSharedKeys
            // lets the shortcuts work just while the view or the frame has it. If the focus has
            // already gone elsewhere, it stays there.
            if (m_view && ::GetFocus() == m_resolutionCombo->GetSafeHwnd()) ::SetFocus(m_view->GetSafeHwnd());
        });
    // For a drop-down list the height covers the opened list too, hence 200 pixels from the top
    // and not the height of the place on the bar.
    if (!m_resolutionCombo->CreateEx(0, u"COMBOBOX", u"",
                                     WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED |
                                         CBS_HASSTRINGS,
                                     RECT{comboRect.left, comboRect.top, comboRect.right, comboRect.top + 200},
                                     m_mainBar.get(), kStaffResolutionComboId))
        return -1;
    // With CBS_HASSTRINGS the combo keeps text and item data apart, so the data is free for the
    // picture's id that DrawResolutionItem reads. The names aren't drawn.
    const char16_t* const names[4] = {u"Note04", u"Note08", u"Note16", u"Note32"};
    for (int i = 0; i < 4; ++i) {
        const LRESULT at =
            ::SendMessageW(m_resolutionCombo->GetSafeHwnd(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i]));
        ::SendMessageW(m_resolutionCombo->GetSafeHwnd(), CB_SETITEMDATA, static_cast<WPARAM>(at),
                       static_cast<LPARAM>(kResolutionPictures[i]));
    }

    // The read-out covers its separator exactly. Its first text is a placeholder until
    // OnStaffSnapLength sets the real one.
    RECT readoutRect{};
    m_mainBar->GetItemRect(10, &readoutRect);
    m_snapReadout = std::make_unique<CWnd>();
    if (!m_snapReadout->CreateEx(0, u"STATIC", u"0:000", WS_CHILD | WS_VISIBLE | SS_CENTER, readoutRect, m_mainBar.get(),
                                 kStaffSnapReadoutId))
        return -1;
    // The second toolbar: the six note values, the dot and the triplet switch, then the marks.
    m_entryBar = std::make_unique<CToolBar>();
    if (!m_entryBar->CreateEx(m_host, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, kStaffEntryBarId)) return -1;
    // Pictures of the values, the dot and the triplet, in their command order.
    m_entryBar->LoadBitmap(kEntryBarPictures);
    int entryIndex = 0;
    // Relies on the command ids from the whole note to the triplet being consecutive, as the
    // picture is the distance from the first id. The gap before the dot takes a button position
    // but no picture: with six values at 0 to 5, the gap is button 6 and the dot is button 7 with
    // picture 6.
    for (UINT id = kCmdStaffValueWhole; id <= kCmdStaffTriplet; ++id) {
        if (id == kCmdStaffDot && !m_entryBar->InsertButton(entryIndex++, gap)) return -1;
        TBBUTTON value = erase;
        value.idCommand = static_cast<int>(id);
        value.iBitmap = static_cast<int>(id - kCmdStaffValueWhole);
        if (!m_entryBar->InsertButton(entryIndex++, value)) return -1;
    }
    // Then the five mark buttons, pictured after the triplet.
    if (!m_entryBar->InsertButton(entryIndex++, gap)) return -1;
    // The first free picture after the triplet's. With six values, the dot and the triplet it is 7
    // + 1 = 8, so the marks use 8 to 12.
    int markPicture = static_cast<int>(kCmdStaffTriplet - kCmdStaffValueWhole) + 1;
    // The marks are listed by name, so their ids needn't be consecutive; the order in the list
    // must match the order of the pictures.
    for (const UINT id : {kCmdStaffLyric, kCmdStaffChord, kCmdStaffDynamic, kCmdStaffHairpin, kCmdStaffPedal}) {
        TBBUTTON mark = erase;
        mark.idCommand = static_cast<int>(id);
        mark.iBitmap = markPicture++;
        if (!m_entryBar->InsertButton(entryIndex++, mark)) return -1;
    }
    // The duration box sits on a separator after them.
    if (!m_entryBar->InsertButton(entryIndex++, gap)) return -1;
    TBBUTTON boxPlace = place;
    boxPlace.iBitmap = kDurationBoxWidth;
    boxPlace.idCommand = static_cast<int>(CDurationEdit::kId);
    // Kept because entryIndex moves on before the box's rectangle is asked for.
    const int boxIndex = entryIndex;
    if (!m_entryBar->InsertButton(entryIndex++, boxPlace)) return -1;
    // The box works on this object through a bare pointer, so it has to live as long as the box.
    // It starts at 960 ticks with no time host; SetDurationBox adds the host later.
    m_entryLength = std::make_unique<CPropDur>(nullptr, 960);
    m_durationBox = std::make_unique<CDurationEdit>(m_entryLength.get(), [this](bool committed) {
        if (!m_view) return;
        // A committed entry becomes the view's entry length. A cancelled one is overwritten with
        // the length the view still holds, so the box doesn't go on showing text that has no
        // effect.
        if (committed)
            m_view->SetEntryLength(m_entryLength->Get());
        else
            SetDurationBox(m_view->Entry().length);
        // Ends the typing by giving the keyboard back to the staves, where the shortcuts work
        // again.
        if (m_view->GetSafeHwnd() && ::GetFocus() != m_view->GetSafeHwnd()) ::SetFocus(m_view->GetSafeHwnd());
    });
    // Then the position read-out.
    if (!m_entryBar->InsertButton(entryIndex++, gap)) return -1;
    TBBUTTON positionPlace = place;
    positionPlace.iBitmap = kPositionReadoutWidth;
    positionPlace.idCommand = static_cast<int>(kStaffPositionReadoutId);
    const int positionIndex = entryIndex;
    if (!m_entryBar->InsertButton(entryIndex++, positionPlace)) return -1;
    RECT positionRect{};
    m_entryBar->GetItemRect(positionIndex, &positionRect);
    m_positionReadout = std::make_unique<CWnd>();
    if (!m_positionReadout->CreateEx(0, u"STATIC", u"18:888 G#8 (88)", WS_CHILD | WS_VISIBLE | SS_LEFT, positionRect,
                                     m_entryBar.get(), kStaffPositionReadoutId))
        return -1;
    RECT boxRect{};
    m_entryBar->GetItemRect(boxIndex, &boxRect);
    // Centres the box in the button's height: from 2 to 24 the top is 2 + (22 - 18) / 2 = 4. On a
    // bar lower than the box, say 0 to 14, the sum is -2 and the limit makes it 0, so the upper
    // edge isn't cut off.
    const int boxTop = std::max<int>(boxRect.top + (boxRect.bottom - boxRect.top - kDurationBoxHeight) / 2, 0);
    if (!m_durationBox->CreateEx(WS_EX_CLIENTEDGE, u"EDIT", u"", WS_CHILD | WS_VISIBLE | ES_CENTER | ES_AUTOHSCROLL,
                                 RECT{boxRect.left, boxTop, boxRect.left + kDurationBoxWidth, boxTop + kDurationBoxHeight},
                                 m_entryBar.get(), CDurationEdit::kId))
        return -1;
    RECT r{};
    m_mainBar->GetItemRect(0, &r);
    // The same centring as for the duration box, with the fader's height.
    const int top = std::max<int>(r.top + (r.bottom - r.top - kZoomFaderHeight) / 2, 0);
    // Without a view the fader starts at its lower end, 7.
    const int initial = m_view ? m_view->DisplayPointSize() : 7;
    m_zoom = std::make_unique<CZoomFader>(7.0f, 128.0f, 7.0f, 128.0f, static_cast<float>(initial), 26.0f, FALSE,
                                          CZoomFader::kHorizontal, u"Zoom", u"", TRUE, 128,
                                          GetSysColor(COLOR_3DSHADOW), FALSE, FALSE, FALSE, FALSE, 1.0f, 4, FALSE,
                                          GetSysColor(COLOR_BTNTEXT), FALSE, GetSysColor(COLOR_3DFACE));
    m_zoom->SetCount(2);
    // The marks sit on the two ends of the fader's range. Whoever changes 7 or 128 in the
    // constructor call must change them here as well.
    m_zoom->SetMarking(0, u"Out", 7.0f, 0);
    m_zoom->SetMarking(1, u"In", 128.0f, 0);
    if (!m_zoom->Create(nullptr, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                        RECT{r.left, top, r.left + kZoomFaderWidth, top + kZoomFaderHeight}, m_mainBar.get(),
                        kStaffZoomFaderId))
        return -1;
    // The fader is a child of the toolbar, but its change command is handled by the frame in
    // OnSharedCommand, hence the frame as owner.
    m_zoom->SetOwner(m_host);
    // The time ruler between the toolbars and the staves; without it the staves go on alone.
    m_ruler = std::make_unique<CStaffTimeRulerWnd>();
    if (m_ruler->Create(WS_VISIBLE, RECT{0, 0, 0, CStaffTimeRulerWnd::GetHeight()}, m_host, kStaffRulerId)) {
        // Ruler and view learn of each other, the view by window handle. The fret pane is made in
        // this branch too, so a frame without the ruler has no fret pane either.
        m_ruler->SetView(m_view);
        if (m_view) m_view->SetRuler(m_ruler->GetSafeHwnd());
        // The fretboard pane along the bottom; a frame without it is not made.
        m_fretPane = std::make_unique<CFretControlBar>();
        if (!m_fretPane->Create(m_host, m_view, WS_VISIBLE | CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP, kStaffFretPaneId))
            return -1;
        if (m_view) m_view->SetFretPane(m_fretPane.get());
    } else {
        m_ruler.reset();
    }
    // Comes last, when the bars, the ruler and the pane exist, so that the frame shares out its
    // area among them and the view in one go.
    m_host->RecalcLayout();
    return 0;
}

// Takes the fader's change notification and leaves other commands to the frame by returning FALSE.
// The position is cut to a whole size, so 12.6 becomes 12. The message counts as handled even when
// there is no view.
BOOL CStaffViewFrame::OnSharedCommand(WPARAM wParam) {
    if (LOWORD(wParam) != kStaffZoomFaderId || HIWORD(wParam) != CZoomFader::kChanged) return FALSE;
    if (m_view && m_zoom) m_view->SetDisplayPointSize(static_cast<int>(m_zoom->GetPos()));
    return TRUE;
}

// Answers the arrows of the track choice, the snap switch and the layout button on the main bar;
// other notifications return FALSE and go to the default handling. On TRUE the frames return 0,
// which tells the toolbar that the drop-down was dealt with.
BOOL CStaffViewFrame::OnSharedNotify(LPARAM lParam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (!header || header->code != TBN_DROPDOWN || !m_mainBar || header->hwndFrom != m_mainBar->GetSafeHwnd())
        return FALSE;
    const auto* bar = reinterpret_cast<const NMTOOLBARW*>(header);
    const UINT id = static_cast<UINT>(bar->iItem);
    if (id != kCmdStaffChooseTracks && id != kCmdStaffSnap && id != kCmdStaffLayout) return FALSE;
    // The button's rectangle comes in the toolbar's coordinates, while menus open at screen
    // positions. The rectangle is converted as two points, its upper left and lower right corners.
    RECT r = bar->rcButton;
    ::MapWindowPoints(header->hwndFrom, nullptr, reinterpret_cast<POINT*>(&r), 2);
    if (id == kCmdStaffSnap) {
        const POINT corner{r.left, r.bottom};
        if (m_view) m_view->ChooseSnap(&corner);
        return TRUE;
    }
    const UINT menuId = id == kCmdStaffLayout ? kStaffLayoutMenu : kStaffTracksMenu;
    // The loaded menu is a menu bar, and what pops up is its first submenu; destroying the bar
    // frees the submenu with it. The chosen command goes to the frame as WM_COMMAND. If the menu
    // can't be loaded, nothing opens but the notification still counts as handled.
    if (HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(menuId))) {
        // The clean-up switches show their state.
        const notation::CStaffDoc* staffDoc = m_view ? notation::GetStaffSettings(m_view) : nullptr;
        if (id == kCmdStaffLayout && staffDoc) {
            HMENU switches = ::GetSubMenu(menu, 0);
            ::CheckMenuItem(switches, kCmdStaffDurationFill,
                            MF_BYCOMMAND | (staffDoc->Settings.DurationFill ? MF_CHECKED : MF_UNCHECKED));
            ::CheckMenuItem(switches, kCmdStaffDurationTrim,
                            MF_BYCOMMAND | (staffDoc->Settings.DurationTrim ? MF_CHECKED : MF_UNCHECKED));
        }
        ::TrackPopupMenu(::GetSubMenu(menu, 0), TPM_LEFTALIGN | TPM_LEFTBUTTON, r.left, r.bottom, 0, m_host->m_hWnd,
                         nullptr);
        ::DestroyMenu(menu);
    }
    return TRUE;
}

// A right click on the snap button opens the same choice as its arrow, but at the pointer and not
// under the button. Clicks on other buttons, or outside the main bar, return FALSE and keep their
// usual handling.
BOOL CStaffViewFrame::OnSharedContextMenu(HWND from, POINT screen) {
    if (!m_mainBar || !m_mainBar->GetSafeHwnd() || !from) return FALSE;
    const HWND bar = m_mainBar->GetSafeHwnd();
    if (from != bar && !::IsChild(bar, from)) return FALSE;
    // Asks for the position by command, so this goes on working when buttons are moved. A negative
    // index means that the bar has no such button.
    const int index = m_mainBar->CommandToIndex(kCmdStaffSnap);
    if (index < 0) return FALSE;
    RECT button{};
    m_mainBar->GetItemRect(index, &button);
    POINT client = screen;
    ::ScreenToClient(bar, &client);
    if (!::PtInRect(&button, client)) return FALSE;
    if (m_view) m_view->ChooseSnap(&screen);
    return TRUE;
}

namespace {

// Home, End, Page Up, Page Down and the arrows, alone or with Ctrl: the keys the staff view
// scrolls by.
bool IsViewScrollKey(const MSG& msg) {
    if (msg.message != WM_KEYDOWN) return false;
    switch (msg.wParam) {
    case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
    case VK_UP: case VK_DOWN: case VK_LEFT: case VK_RIGHT: break;
    default: return false;
    }
    // Ctrl isn't tested, so the key counts with or without it. With Shift or Alt held the result
    // is false, and the key takes the usual way through the program's tables.
    return (GetKeyState(VK_SHIFT) & 0x8000) == 0 && (GetKeyState(VK_MENU) & 0x8000) == 0;
}

}  // namespace

// Returns TRUE when the message is used up. The view's own accelerators are tried first, then the
// scroll keys.
BOOL CStaffViewFrame::TranslateSharedKeys(MSG* msg) {
    if (!m_accelerators || !msg || !m_host->GetSafeHwnd()) return FALSE;
    const HWND focus = ::GetFocus();
    const bool viewFocused = m_view && focus && focus == m_view->GetSafeHwnd();
    // With the focus in the duration box, the combo or another control, the keys are left alone.
    // Otherwise single-key shortcuts would swallow what is being typed.
    if (focus != m_host->m_hWnd && !viewFocused) return FALSE;
    if (TranslateAcceleratorW(m_host->m_hWnd, m_accelerators, msg)) return TRUE;
    // The program's tables bind some of the view's scroll keys for its other windows (Home and
    // End to the song's ends, Ctrl+Page Up and Down to the markers). While the view has the
    // focus they are its own: the key goes to the view here, before any table further up sees it.
    if (viewFocused && msg->hwnd == focus && IsViewScrollKey(*msg)) {
        ::TranslateMessage(msg);
        ::DispatchMessageW(msg);
        // The message has been dispatched just above. TRUE keeps the message loop from dispatching
        // it again, which would scroll twice.
        return TRUE;
    }
    return FALSE;
}

// Gives the view's window data as bytes, or an empty vector when there is no view, no stream or
// the saving fails. LoadWindowDataInto does nothing with an empty vector, so after a failure the
// new frame keeps its own settings.
std::vector<std::uint8_t> CStaffViewFrame::SavedWindowData() {
    std::vector<std::uint8_t> out;
    platform::com::ComPtr<IStream> stream;
    if (!m_view || FAILED(platform::com::CreateMemoryStream(stream.GetAddressOf()))) return out;
    {
        // The file ends with the inner block, so its destructor has run before the bytes are taken
        // from the stream.
        CFile file(stream.Get());
        if (!m_view->SaveWindowData(&file)) return out;
    }
    platform::com::GetMemoryStreamBytes(stream.Get(), &out);
    return out;
}

// Without a view or bytes nothing happens, so callers can pass on the results of NewestStaffViewOf
// and SavedWindowData untested. A null rectangle leaves the placement as loading the record left
// it.
void CStaffViewFrame::LoadWindowDataInto(CStaffView* view, const std::vector<std::uint8_t>& bytes, const RECT* rect) {
    platform::com::ComPtr<IStream> stream;
    if (!view || bytes.empty() || FAILED(platform::com::CreateMemoryStream(bytes, stream.GetAddressOf()))) return;
    {
        CFile file(stream.Get());
        // FALSE, where LoadState passes TRUE for "View Data": this record comes from the very view
        // being moved, so its tracks come along too.
        view->LoadWindowData(&file, kStaffViewTypeGuid, static_cast<std::uint32_t>(bytes.size()), FALSE);
    }
    // The record carries the old frame's placement; the new frame keeps the rectangle it was
    // opened at.
    CWnd* frame = view->GetParent();
    if (rect && frame && frame->GetSafeHwnd())
        ::SetWindowPos(frame->m_hWnd, nullptr, rect->left, rect->top, rect->right - rect->left,
                       rect->bottom - rect->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// The staff view of the frame just made for the document by a move between frame kinds.
CStaffView* NewestStaffViewOf(CDocument* doc, CStaffView* old) {
    // Keeps the last match, which counts on a new view standing after the older ones in the
    // document's list. The old view is just compared by address, so it needn't exist any more.
    // Null if there is no other staff view.
    CStaffView* found = nullptr;
    for (CView* v : doc->GetViews())
        if (auto* staff = dynamic_cast<CStaffView*>(v); staff && staff != old) found = staff;
    return found;
}

}  // namespace

// ---------------------------------------------------------------- MDI frame

CStaffViewMDIFrame::CStaffViewMDIFrame() : CLockingChildFrame(kStaffViewLockMenu, TRUE), CStaffViewFrame(this) {
    // The shared handler has the first say; what it doesn't take goes on to the base class. Both
    // frames set up the same four handlers, so a change to one usually belongs in the other as
    // well.
    onMessage(WM_COMMAND, [this](WPARAM wParam, LPARAM) -> LRESULT {
        if (OnSharedCommand(wParam)) return 0;
        return Default();
    });
    onMessage(WM_NOTIFY, [this](WPARAM, LPARAM lParam) -> LRESULT {
        if (OnSharedNotify(lParam)) return 0;
        return Default();
    });
    onMessage(WM_CONTEXTMENU, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        // The coordinates are read with their sign, as a monitor left of the main one has negative
        // positions: x = -200 read as an unsigned word would be 65336.
        if (OnSharedContextMenu(reinterpret_cast<HWND>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return 0;
        return Default();
    });
    // A window gets WM_DESTROY before its children do, so the view is still there. It must drop
    // its pointer to the fret pane now, as the pane belongs to this frame and goes with it.
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        if (CStaffView* view = GetView()) {
            view->SetFretPane(nullptr);
            if (auto* doc = dynamic_cast<CBaseDocument*>(view->GetDocument())) UnregisterFromFactory(doc);
        }
        return Default();
    });
}

CStaffViewMDIFrame::~CStaffViewMDIFrame() = default;

// The order matters: the base makes the view, TakeView finds it and CreateSharedPart builds on it.
// If one of them fails, so does the creation of the frame.
BOOL CStaffViewMDIFrame::OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) {
    if (!CLockingChildFrame::OnCreateClient(cs, pContext) || !TakeView()) return FALSE;
    return CreateSharedPart() == 0 ? TRUE : FALSE;
}

// Runs before the base class, so that the staff's keys win over the tables the base would try.
BOOL CStaffViewMDIFrame::PreTranslateMessage(MSG* pMsg) {
    if (TranslateSharedKeys(pMsg)) return TRUE;
    return CLockingChildFrame::PreTranslateMessage(pMsg);
}

// Moves the view into a floating frame at the rectangle. The document and the window data are
// fetched before FloatView, since the old view can't be relied on afterwards. Without a document,
// or if floating fails, it stops there.
void CStaffViewMDIFrame::FloatAt(const RECT* rect) {
    CStaffView* old = GetView();
    CDocument* doc = old ? old->GetDocument() : nullptr;
    if (!doc) return;
    const std::vector<std::uint8_t> data = SavedWindowData();
    if (!FloatView(GetStaffViewFactory(), rect, kFloatingHostGuid)) return;
    LoadWindowDataInto(NewestStaffViewOf(doc, old), data, rect);
}

// ---------------------------------------------------------------- floating frame

CStaffViewFloatingFrame::CStaffViewFloatingFrame() : CStaffViewFrame(this) {
    onMessage(WM_COMMAND, [this](WPARAM wParam, LPARAM) -> LRESULT {
        if (OnSharedCommand(wParam)) return 0;
        return Default();
    });
    onMessage(WM_NOTIFY, [this](WPARAM, LPARAM lParam) -> LRESULT {
        if (OnSharedNotify(lParam)) return 0;
        return Default();
    });
    onMessage(WM_CONTEXTMENU, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (OnSharedContextMenu(reinterpret_cast<HWND>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return 0;
        return Default();
    });
    // As in the MDI frame: the view lets go of the fret pane, then the document is signed off from
    // the factory, while both can still be reached.
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        if (CStaffView* view = GetView()) {
            view->SetFretPane(nullptr);
            if (auto* doc = dynamic_cast<CBaseDocument*>(view->GetDocument())) UnregisterFromFactory(doc);
        }
        return Default();
    });
}

CStaffViewFloatingFrame::~CStaffViewFloatingFrame() = default;

BOOL CStaffViewFloatingFrame::OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) {
    if (!CFloatingFrame::OnCreateClient(cs, pContext) || !TakeView()) return FALSE;
    return CreateSharedPart() == 0 ? TRUE : FALSE;
}

BOOL CStaffViewFloatingFrame::PreTranslateMessage(MSG* pMsg) {
    if (TranslateSharedKeys(pMsg)) return TRUE;
    return CFloatingFrame::PreTranslateMessage(pMsg);
}

// The reverse of FloatAt. Just the two MDI hosts are handled here; a null host, another host or a
// frame without a document goes to the base class.
void CStaffViewFloatingFrame::AttachToHost(const GUID* host) {
    CStaffView* old = GetView();
    CDocument* doc = old ? old->GetDocument() : nullptr;
    if (!doc || !host || !(*host == kMdiMainHostGuid || *host == kMdiHostGuid)) {
        CFloatingFrame::AttachToHost(host);
        return;
    }
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    // The window's rectangle is in screen coordinates and may lie outside the MDI area, so it is
    // fitted before it serves as the docked frame's place.
    FitFloatingRectToMDIClient(&r);
    const std::vector<std::uint8_t> data = SavedWindowData();
    // Either MDI host id leads to the same one here. As in FloatAt, the data was saved before the
    // move, and the new view is then looked up in the document and filled from it.
    if (!DockView(GetStaffViewFactory(), &r, kMdiHostGuid)) return;
    LoadWindowDataInto(NewestStaffViewOf(doc, old), data, &r);
}
