/*
 * Runs the settings dialog of one track, and a smaller dialog that picks a bus and a port.
 * ApplyTrackSettingsDialog copies the track's settings into CTrackPropsDlg, shows it modally and,
 * after OK, writes the collected values back, records script text and notifies the views. While
 * the dialog is open, port, bank, patch, bank method, key offset and velocity offset go straight
 * to the strip, so OnInitDialog takes a snapshot that OnCancel restores. The other settings wait
 * for OK. The patch and bank lists are built from the live strip, which must therefore change
 * before they are refilled.
 */
#include "ui/views/track/track_props_dlg.h"

#include <algorithm>
#include <vector>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/instrument_assignments.h"
#include "interfaces/topology_manager.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "midi/ports/port_enum.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/com/task_mem.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/color_dialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/commands/script_args.h"
#include "ui/dialogs/base/screen_colors.h"
#include "ui/dialogs/base/track_colors.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_track_inputs.h"

namespace {

constexpr UINT kTitleString = 16683;
// Indexed by the bank select method, 0 to 3. The ids are not in ascending order, so they cannot be
// computed from the first one.
constexpr UINT kMethodStrings[4] = {16571, 16573, 16572, 16574};
// The largest 14-bit number, 128 * 128 - 1.
constexpr std::int32_t kMaxBank = 16383;
constexpr std::int32_t kMaxPatch = 127;
// The hints the runner sends the views for a track whose settings changed.
constexpr int kSettingsHints[] = {6, 9, 10, 11, 12};
// The names of the ten colour presets.
constexpr UINT kFirstPresetName = 17779;
constexpr int kPresetCount = CTrack::kDefaultColorCount;
constexpr int kCustomColours = 16;
// The engine refresh an audio track's changed routing needs.
constexpr std::uint32_t kRefreshAudio = 3;
// The bus enumeration's flags for every kind of destination.
constexpr std::uint32_t kAllOutputs = 15;

// Row 0 of the channel, bank and patch lists, standing for -1. OnBankTyped also compares the typed
// text with it, and ParseBankPatchField reads it as -1 because it does not start with a digit.
const WCHAR* NoneText() { return u"-none-"; }

CString PropsString(UINT id) { return CString(resources::loadString(id).c_str()); }

// The node an audio track's first output feeds (-1: none) and that output's stream.
HRESULT TrackOutputDestination(ITopologyManager* topology, std::int32_t node, std::int32_t* stream,
                               std::int32_t* destination) {
    *stream = -1;
    *destination = -1;
    IAudioProcessor* processor = nullptr;
    // A missing topology becomes E_POINTER here, with both results already -1.
    // ApplyTrackSettingsDialog ignores the returned code and relies on those -1 values.
    HRESULT hr = topology ? topology->GetNode(node, &processor, nullptr) : E_POINTER;
    // A call that succeeds without handing out a processor still counts as a failure.
    if (FAILED(hr) || !processor)
        return FAILED(hr) ? hr : E_FAIL;
    if (FAILED(hr = processor->GetOutputId(0, stream)))
        return hr;
    std::int32_t peer = -1;
    // An output that feeds nothing is not an error: the function returns S_OK with the stream
    // filled in and the destination left at -1.
    if (ConnectedPeer(topology, node, *stream, &peer) == S_OK)
        *destination = peer;
    return S_OK;
}

// A picture of the resources, mapped to the 3-D colours; at (cx, cy) when they are not 0. The
// list pictures are shown at the size of a row's picture whatever their file's size.
HBITMAP LoadMappedPicture(UINT id, int cx, int cy) {
    return static_cast<HBITMAP>(::LoadImageW(nullptr, MAKEINTRESOURCEW(id), IMAGE_BITMAP, cx, cy, LR_LOADMAP3DCOLORS));
}
constexpr int kListPictureWidth = 16, kListPictureHeight = 12;
HBITMAP LoadListBitmap(UINT id) { return LoadMappedPicture(id, kListPictureWidth, kListPictureHeight); }

// 0 for a null or unreadable bitmap, so a picture that did not load asks for no more than the two
// spare pixels in ListItemHeight.
int BitmapHeight(HBITMAP bitmap) {
    BITMAP info{};
    return bitmap && ::GetObjectW(bitmap, sizeof info, &info) ? info.bmHeight : 0;
}

// The height of the dialog's list rows: the text of the dialog's font, or each picture and two
// pixels, whichever is more.
int ListItemHeight(HWND dialog, HBITMAP first, HBITMAP second) {
    // A fresh device context carries the system font, so the dialog's own font has to be selected
    // before measuring, and the old one put back before the context is released.
    HDC dc = ::GetDC(dialog);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(dialog, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, old);
    ::ReleaseDC(dialog, dc);
    // The two pixels match DrawListRow, which starts the picture one pixel below the top of the
    // row. With pictures 12 high and text 16 high the row is 16; with text 13 high it is 14.
    return std::max({static_cast<int>(metrics.tmHeight), BitmapHeight(first) + 2, BitmapHeight(second) + 2});
}

// An owner-drawn row: the highlight or window colours, the picture at (left + 2, top + 1), then
// the text (and a suffix) after it; the focus rectangle on a focused row.
void DrawListRow(const DRAWITEMSTRUCT* item, HBITMAP picture, const CString& text, const CString& suffix) {
    HDC dc = item->hDC;
    RECT r = item->rcItem;
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    // itemID is unsigned, and an empty list or a combo box with nothing selected sends -1 in it.
    // There is no text or picture to draw then, only the focus.
    if (static_cast<int>(item->itemID) < 0) {
        if (item->itemState & ODS_FOCUS)
            ::DrawFocusRect(dc, &r);
        return;
    }
    ::FillRect(dc, &r, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    int x = r.left + 2;
    if (picture) {
        BITMAP info{};
        ::GetObjectW(picture, sizeof info, &info);
        HDC source = ::CreateCompatibleDC(dc);
        // The picture is only borrowed from the dialog. The old bitmap goes back before DeleteDC,
        // because a bitmap still selected in a context cannot be deleted by its owner later.
        HGDIOBJ old = ::SelectObject(source, picture);
        ::BitBlt(dc, x, r.top + 1, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
        ::SelectObject(source, old);
        ::DeleteDC(source);
        // A picture 16 wide in a row starting at 0 is drawn at 2, and the text begins at 2 + 16 +
        // 2 = 20. Without a picture the text begins at 2.
        x += info.bmWidth + 2;
    }
    // The font is asked from the control's parent, the dialog, which is also the font
    // ListItemHeight measured.
    HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(::GetParent(item->hwndItem), WM_GETFONT, 0, 0)));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT textRect{x, r.top, r.right, r.bottom};
    const CString shown = text + suffix;
    ::DrawTextW(dc, shown.GetString(), shown.GetLength(), &textRect, DT_SINGLELINE | DT_LEFT | DT_VCENTER | DT_NOPREFIX);
    ::SelectObject(dc, oldFont);
    // Comes last because DrawFocusRect inverts pixels: anything painted afterwards would cover it,
    // and drawing it a second time would erase it.
    if (item->itemState & ODS_FOCUS)
        ::DrawFocusRect(dc, &r);
}

std::int32_t ComboCount(HWND combo) { return static_cast<std::int32_t>(::SendMessageW(combo, CB_GETCOUNT, 0, 0)); }
// -1 (CB_ERR) when no row is selected, so callers test the result before using it as a row.
std::int32_t ComboSelection(HWND combo) {
    return static_cast<std::int32_t>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
}
std::intptr_t ComboData(HWND combo, std::int32_t i) {
    return static_cast<std::intptr_t>(::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
}
// The data is attached to the row number that CB_ADDSTRING returns, so text and data stay together
// even if the control sorts its rows.
void ComboAdd(HWND combo, const CString& text, std::intptr_t data) {
    const LRESULT at = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(data));
}

}  // namespace

// Reads the leading digits and ignores what follows, so a bank row such as "129-Strings" yields
// 129. Null, empty text or anything that starts with another character, a minus sign included,
// yields -1, the value for none.
std::int32_t ParseBankPatchField(const WCHAR* text, std::int32_t maximum) {
    if (!text || *text < u'0' || *text > u'9')
        return -1;
    std::int64_t value = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        // The value is at most the maximum before each step, so the 64-bit product cannot
        // overflow. With a maximum of 16383, "99999" passes 9, 99, 999 and 9999, then reaches
        // 99999 and returns 16383.
        value = value * 10 + (*text - u'0');
        if (value > maximum)
            return maximum;  // saturates: more digits cannot make it smaller
    }
    return static_cast<std::int32_t>(value);
}

CTrackPropsDlg::CTrackPropsDlg(CQuorvaneDoc* doc, CTrack* track, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_doc(doc), m_track(track) {
    // The velocity offset is not bound like these three: OnInitDialog writes that field as text
    // and OnVelocityOffsetEdited parses it.
    BindProperty(kTimeOffset, &m_timeOffset);
    BindProperty(kKeyOffset, &m_keyOffset);
    BindProperty(kName, &m_name);
    // Loaded here and not in OnInitDialog because owner-drawn controls can ask for their row
    // height while the dialog is being created, and ItemHeight needs both pictures for its answer.
    m_portBitmap = LoadListBitmap(kPortBitmap);
    m_busBitmap = LoadListBitmap(kBusBitmap);
}

// The dialog owns the tooltip object and the three pictures. The browser picture and the tooltip
// come into being only if OnInitDialog finds the browser button.
CTrackPropsDlg::~CTrackPropsDlg() {
    delete m_tooltip;
    for (HBITMAP bitmap : {m_browserBitmap, m_busBitmap, m_portBitmap})
        if (bitmap)
            ::DeleteObject(bitmap);
}

// Asks the live strip and not m_output, so the answer reflects a port already changed while the
// dialog is open. A special track counts as MIDI even without an output port.
BOOL CTrackPropsDlg::IsMidiTrack() const {
    return m_track && (m_track->GetStrip().GetOutputPort() >= 0 || m_track->IsSpecial());
}

HWND CTrackPropsDlg::Item(int id) const { return ::GetDlgItem(m_hWnd, id); }

// Holds at most 255 characters; longer text is cut off.
CString CTrackPropsDlg::ItemText(int id) const {
    WCHAR buffer[256] = {};
    ::GetDlgItemTextW(m_hWnd, id, buffer, 256);
    return CString(buffer);
}

void CTrackPropsDlg::RefreshStrip() {
    if (m_doc && m_track)
        m_doc->RefreshCurrentTrackStrip(m_track->GetIndex());
}

BOOL CTrackPropsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    if (!m_track)
        return TRUE;
    CStrip& strip = m_track->GetStrip();
    // The snapshot OnCancel writes back. The values are in the order of the structure's fields,
    // port first and method last, so a new field must be added at the same place in both. It has
    // to be taken before m_ready lets the controls edit the strip.
    m_opening = {strip.GetOutputPort(), strip.channel, strip.bank, strip.patch, strip.keyOffset,
                 strip.velocityOffset, strip.instrument};
    m_velocityOffset = strip.velocityOffset;
    CString count;
    count.Format(u"%d", m_track->GetTotalEventCount());
    ::SetDlgItemTextW(m_hWnd, kEventCount, count);
    CString title;
    // GetTrackIndex gives a position counted from 0 and the title counts from 1, so position 4 is
    // shown as 5.
    title.Format(PropsString(kTitleString), (m_doc ? m_doc->GetTrackIndex(m_track->GetIndex()) : 0) + 1);
    title += m_track->GetName(FALSE);
    ::SetDlgItemTextW(m_hWnd, kTitle, title);

    const BOOL midi = IsMidiTrack();
    // The rows of the two drawn lists are as high as the text or a picture needs.
    const int rowHeight = ItemHeight();
    // Item -1 is the closed box and item 0 stands for the rows of the dropped list; Windows keeps
    // the two heights apart, so both are set.
    for (int id : {kOutput, kMethod}) {
        ::SendMessageW(Item(id), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), rowHeight);
        ::SendMessageW(Item(id), CB_SETITEMHEIGHT, 0, rowHeight);
    }
    // Outputs: an audio track's destinations, or one entry per MIDI output port (a port beyond
    // the list gets an empty entry).
    HWND output = Item(kOutput);
    if (midi) {
        // The row and its data are both the port number. OnOK and DrawListItem read the data.
        const COutPortEnum ports(m_track->GetSeq());
        const std::int32_t count_ = ports.GetCount();
        std::int32_t selected = -1;
        for (std::int32_t p = 0; p < count_; ++p) {
            ComboAdd(output, CString(ports.GetName(p).c_str()), p);
            if (p == m_output)
                selected = p;
        }
        // With 3 ports and m_output 5, a fourth row with data 5 is added and selected, so OK keeps
        // port 5 instead of losing it. An m_output of -1 matches no row and leaves the box without
        // a selection.
        if (m_output >= count_) {
            ComboAdd(output, CString(), m_output);
            selected = ComboCount(output) - 1;
        }
        ::SendMessageW(output, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    } else if (!FillAudioOutputs(output)) {
        return FALSE;
    }

    HWND method = Item(kMethod);
    if (midi) {
        // Row and data are both the method number, which is why m_method and strip.instrument can
        // be passed directly to CB_SETCURSEL.
        for (int i = 0; i < 4; ++i)
            ComboAdd(method, PropsString(kMethodStrings[i]), i);
        if (m_method != -1)
            ::SendMessageW(method, CB_SETCURSEL, static_cast<WPARAM>(m_method), 0);
    } else {
        for (int id : {kMethod, kBrowser, kKeyOffset, kTimeOffset, kVelocityOffset})
            ::EnableWindow(Item(id), FALSE);
    }
    // FillPatchList takes a row, not a patch: row 0 is none, so patch 0 is row 1 and a patch of -1
    // becomes row 0. FillBankList takes the bank itself.
    FillPatchList(m_patch + 1);
    FillBankList(m_bank);

    HWND channel = Item(kChannel);
    if (midi) {
        ComboAdd(channel, NoneText(), -1);
        // The text counts from 1 while the data counts from 0, and the none row shifts everything
        // by one. Channel 9 has the text "10" and sits in row 10, hence m_channel + 1 below and
        // the -1 wherever the selection is read.
        for (int n = 1; n <= 16; ++n) {
            CString text;
            text.Format(u"%d", n);
            ComboAdd(channel, text, n - 1);
        }
        ::SendMessageW(channel, CB_SETCURSEL, static_cast<WPARAM>(m_channel + 1), 0);
    } else {
        ::EnableWindow(channel, FALSE);
    }
    CString velocity;
    velocity.Format(u"%d", m_velocityOffset);
    ::SetDlgItemTextW(m_hWnd, kVelocityOffset, velocity);

    CString input;
    if (midi)
        input = track_inputs::MidiFilterText(m_filter);
    else
        input = m_audioInput == -1 ? PropsString(17317) : track_inputs::AudioInputText(m_track->GetSeq(), m_audioInput);
    ::SetDlgItemTextW(m_hWnd, kInput, input);
    // An audio track's routing does not change while recording.
    if (!midi && track_inputs::IsRecording())
        ::EnableWindow(output, FALSE);

    // The patch browser button: its picture and tip.
    if (HWND browser = Item(kBrowser)) {
        // Size 0 by 0 keeps the picture's own size, unlike the list pictures.
        m_browserBitmap = LoadMappedPicture(kBrowserBitmap, 0, 0);
        if (m_browserBitmap)
            ::SendMessageW(browser, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_browserBitmap));
        // The tip sees the mouse only through PreTranslateMessage, which relays the dialog's
        // messages to it. The destructor deletes it.
        m_tooltip = new COurToolTipCtrl;
        if (m_tooltip->Create(this)) {
            m_tooltip->AddWindowTool(CWnd::FromHandle(browser), PropsString(kBrowserTip).GetString());
            // Shown as the user's tool-tips option says, like every tip of the program.
            ::SendMessageW(m_tooltip->GetSafeHwnd(), TTM_ACTIVATE, COurToolTipCtrl::AreToolTipsActive(), 0);
        }
    }

    // Colours: the track's unless the runner gave some.
    if (m_colorPreset == -1 && m_foreground == kNoColor && m_background == kNoColor) {
        const TrackColors& colors = m_track->GetColors();
        m_colorPreset = colors.colorIndex;
        m_foreground = static_cast<COLORREF>(colors.color1);
        m_background = static_cast<COLORREF>(colors.color2);
    }
    HWND presets = Item(kColorPreset);
    for (int i = 0; i < kPresetCount; ++i)
        ComboAdd(presets, PropsString(kFirstPresetName + static_cast<UINT>(i)), i);
    // Without a preset, the track's index picks the row that is shown. With ten presets, index 23
    // shows row 3. The second addition and remainder keep a negative number in range: -3 gives (-3
    // + 10) % 10 = 7.
    const std::int32_t shownPreset = m_colorPreset != -1 ? m_colorPreset : m_track->GetIndex();
    ::SendMessageW(presets, CB_SETCURSEL, static_cast<WPARAM>(((shownPreset % kPresetCount) + kPresetCount) % kPresetCount), 0);
    ::SendMessageW(Item(kPresetOption), BM_SETCHECK,
                   m_foreground == kNoColor && m_background == kNoColor ? BST_CHECKED : BST_UNCHECKED, 0);
    // A swatch is attached only if the template has its control and only once, since a window
    // object that already has a handle must not be subclassed again.
    if (Item(kForegroundSwatch) && !m_foregroundSwatch.m_hWnd)
        m_foregroundSwatch.SubclassDlgItem(kForegroundSwatch, this);
    if (Item(kBackgroundSwatch) && !m_backgroundSwatch.m_hWnd)
        m_backgroundSwatch.SubclassDlgItem(kBackgroundSwatch, this);
    RefreshSwatches();
    // Filling in the opening colours is no edit. While this stays FALSE, ApplyColorsTo leaves the
    // track's colours alone.
    m_colorsChanged = FALSE;

    // From here on OnCommand acts on notifications. Setting the text of an edit field sends
    // EN_CHANGE just as typing does, so raising this earlier would make the filling above write to
    // the strip.
    m_ready = TRUE;
    if (HWND focus = Item(kInput))
        ::SetFocus(focus);
    // FALSE tells the dialog manager that the focus has been set here; TRUE would move it to the
    // first control.
    return FALSE;
}

// Lists the nodes an audio track may feed, with the node id as row data. Returns FALSE as soon as
// the topology, the current destination or an entry cannot be read, and rows added by then stay.
BOOL CTrackPropsDlg::FillAudioOutputs(HWND output) {
    CSeq* seq = m_track->GetSeq();
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    // The track's index doubles as its node id in the topology.
    const std::int32_t node = m_track->GetIndex();
    std::int32_t stream = -1, current = -1;
    if (!topology || FAILED(TrackOutputDestination(topology, node, &stream, &current)))
        return FALSE;
    CBusEnum buses(topology);
    std::uint32_t count = 0;
    if (FAILED(buses.Enumerate(node, kAllOutputs, current)) || FAILED(buses.GetCount(&count)))
        return FALSE;
    std::int32_t selected = -1;
    for (std::uint32_t i = 0; i < count; ++i) {
        CString name;
        std::int32_t id = -1;
        if (FAILED(buses.GetItem(i, &name, &id, nullptr)))
            return FALSE;
        ComboAdd(output, name, id);
        // A destination the caller put in m_output wins over the one connected now. If neither is
        // listed, the box has no selection and OnOK leaves m_output as it was.
        if (id == (m_output >= 0 ? m_output : current))
            selected = ComboCount(output) - 1;
    }
    ::SendMessageW(output, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    return TRUE;
}

int CTrackPropsDlg::ItemHeight() const { return ListItemHeight(m_hWnd, m_portBitmap, m_busBitmap); }

// An own colour is returned unchanged. Otherwise the default colour comes from the preset or,
// without a preset, from the track's index, and MIDI and audio tracks are told apart for it.
COLORREF CTrackPropsDlg::ShownColor(BOOL foreground, COLORREF own) const {
    if (own != kNoColor)
        return own;
    const std::int32_t index = m_colorPreset != -1 ? m_colorPreset : (m_track ? m_track->GetIndex() : 0);
    const BOOL midi = m_track && !m_track->IsAudioTrack();
    return foreground ? GetDefaultTrackColor(index, midi) : GetDefaultTrackColor2(index, midi);
}

void CTrackPropsDlg::RefreshSwatches() {
    m_foregroundSwatch.SetColor(ShownColor(TRUE, m_foreground));
    m_backgroundSwatch.SetColor(ShownColor(FALSE, m_background));
    // Only swatches that OnInitDialog attached have a window to repaint.
    for (CColorSwatch* swatch : {&m_foregroundSwatch, &m_backgroundSwatch})
        if (swatch->m_hWnd)
            swatch->InvalidateRect(nullptr, TRUE);
}

void CTrackPropsDlg::OnPresetPicked() {
    const std::int32_t i = ComboSelection(Item(kColorPreset));
    // A picked preset takes over only while the preset option is checked. With own colours in
    // force, the pick moves the list and the swatches stay as they are.
    if (::SendMessageW(Item(kPresetOption), BM_GETCHECK, 0, 0) == BST_CHECKED && i >= 0)
        m_colorPreset = i;
    RefreshSwatches();
    m_colorsChanged = TRUE;
}

void CTrackPropsDlg::OnPresetOption() {
    if (::SendMessageW(Item(kPresetOption), BM_GETCHECK, 0, 0) == BST_CHECKED) {
        // The own colours are kept aside while the preset decides.
        m_savedForeground = m_foreground;
        m_savedBackground = m_background;
        // kNoColor in both makes ShownColor fall back to the preset, so they must be saved before
        // this line.
        m_foreground = m_background = kNoColor;
        const std::int32_t i = ComboSelection(Item(kColorPreset));
        if (i >= 0)
            m_colorPreset = i;
    } else {
        // Gives back the colours kept aside. Where none was kept (kNoColor), ShownColor supplies
        // the default on display, so unchecking the option turns the visible colour into an own
        // one and the swatch does not change.
        m_foreground = ShownColor(TRUE, m_savedForeground);
        m_background = ShownColor(FALSE, m_savedBackground);
    }
    RefreshSwatches();
    m_colorsChanged = TRUE;
}

void CTrackPropsDlg::OnChooseColor(BOOL foreground) {
    // A reference, so the one assignment below reaches the right member. Cancelling the colour
    // dialog leaves it untouched.
    COLORREF& colour = foreground ? m_foreground : m_background;
    // ChooseColorW reads and writes exactly 16 custom colours, so the array must keep that size.
    COLORREF custom[kCustomColours] = {};
    LoadCustomColors(custom, sizeof custom);
    CHOOSECOLORW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = m_hWnd;
    request.rgbResult = ShownColor(foreground, colour);
    request.lpCustColors = custom;
    request.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (ChooseColorW(&request)) {
        colour = request.rgbResult;
        // An own colour: the preset no longer decides.
        ::SendMessageW(Item(kPresetOption), BM_SETCHECK, BST_UNCHECKED, 0);
    }
    // Done after a cancel as well, because custom colours can be defined there without choosing
    // one.
    SaveCustomColors(custom, sizeof custom);
    RefreshSwatches();
    m_colorsChanged = TRUE;
}

void CTrackPropsDlg::ApplyColorsTo(CTrack* track) const {
    if (!track || !m_colorsChanged)
        return;
    TrackColors colors;
    colors.color1 = static_cast<std::int32_t>(m_foreground);
    colors.color2 = static_cast<std::int32_t>(m_background);
    // The index is kept only while at least one colour still comes from the preset: preset 13 with
    // no own foreground is stored as 3. Two own colours, or no preset, store -1.
    colors.colorIndex =
        m_colorPreset != -1 && (m_foreground == kNoColor || m_background == kNoColor) ? m_colorPreset % kPresetCount : -1;
    track->SetColors(colors);
}

void CTrackPropsDlg::OnBrowserClicked() {
    // Moves the focus off the button to the patch list through the dialog manager, which also
    // keeps the default button's look right.
    HWND patch = Item(kPatch);
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(patch), TRUE);
    IPatchBrowser* browser = GetPatchBrowser();
    if (!browser || !IsMidiTrack())
        return;
    CStrip& strip = m_track->GetStrip();
    const std::int32_t channel = ComboSelection(Item(kChannel)) - 1;
    // Both go in as the strip's present values and come back as the choice. If the browser reports
    // no choice, these copies are dropped and the strip stays as it is.
    std::int32_t bank = strip.bank;
    std::int32_t patchValue = strip.patch;
    if (!browser->BrowsePatch(track_inputs::InstrumentOf(strip.GetOutputPort(), channel), &strip, &bank, &patchValue,
                              this))
        return;
    // The strip is changed before the lists are refilled, because FillPatchList takes the patch
    // names from the strip's bank. OnCancel can still undo both values.
    strip.SetBank(bank);
    strip.SetPatch(patchValue);
    FillBankList(bank);
    FillPatchList(patchValue + 1);
}

BOOL CTrackPropsDlg::PreTranslateMessage(MSG* pMsg) {
    // Relayed before the normal handling, which may consume the message. The mouse messages go to
    // the button, not to the tip, so the tip would otherwise not notice the pointer.
    if (m_tooltip && m_tooltip->GetSafeHwnd() && pMsg)
        ::SendMessageW(m_tooltip->GetSafeHwnd(), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg));
    return CGenDialog::PreTranslateMessage(pMsg);
}

LRESULT CTrackPropsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // For the two messages handled here wParam is the control's id; for others the number has no
    // such meaning and is not used.
    const int id = static_cast<int>(wParam);
    if (message == WM_MEASUREITEM && (id == kOutput || id == kMethod)) {
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = static_cast<UINT>(ItemHeight());
        return TRUE;
    }
    if (message == WM_DRAWITEM && (id == kOutput || id == kMethod)) {
        DrawListItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    return CGenDialog::WindowProc(message, wParam, lParam);
}

void CTrackPropsDlg::DrawListItem(const DRAWITEMSTRUCT* item) {
    if (!item || !m_track)
        return;
    const int row = static_cast<int>(item->itemID);
    CString text;
    // Row -1 is the closed box with nothing selected. It keeps an empty text, and DrawListRow then
    // draws at most the focus.
    if (row >= 0) {
        WCHAR buffer[256] = {};
        ::SendMessageW(item->hwndItem, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buffer));
        text = buffer;
    }
    if (static_cast<int>(item->CtlID) == kOutput) {
        const BOOL midi = IsMidiTrack();
        // A MIDI port shows the project's label for it on the chosen channel.
        if (midi && row >= 0 && !text.IsEmpty()) {
            // Label and port name differ only on screen: the row keeps the port name as its text,
            // and a port without a label on this channel shows that name. The empty text of a port
            // beyond the list is not looked up.
            const std::int32_t channel = ComboSelection(Item(kChannel)) - 1;
            const std::u16string label = COutPortEnum(m_track->GetSeq())
                                             .GetChannelName(static_cast<std::int32_t>(item->itemData), channel);
            if (!label.empty())
                text = label.c_str();
        }
        DrawListRow(item, midi ? m_portBitmap : m_busBitmap, text, CString());
        return;
    }
    // The output device's own method is marked.
    CString mark;
    IInstrument* instrument = track_inputs::InstrumentOf(m_track->GetStrip().GetOutputPort(), m_track->GetStrip().channel);
    // The row data is the method number, so it can be compared with the device's method directly.
    // The mark depends on the strip's port, which is why OnOutputPicked repaints this box.
    if (row >= 0 && instrument && static_cast<std::intptr_t>(item->itemData) == instrument->GetBankSelMethod())
        mark = u" *";
    DrawListRow(item, nullptr, text, mark);
}

// The argument is a row: 0 for none, patch + 1 for a patch, and a negative number to keep the
// present row while the names change. Names come from the strip's own port, channel and bank, so
// callers update the strip first.
void CTrackPropsDlg::FillPatchList(std::int32_t selection) {
    HWND patch = Item(kPatch);
    if (!IsMidiTrack()) {
        ::EnableWindow(patch, FALSE);
        return;
    }
    ::EnableWindow(patch, TRUE);
    // Must be read before the reset below, which drops the selection together with the rows.
    const std::int32_t keep = ComboSelection(patch);
    ::SendMessageW(patch, CB_RESETCONTENT, 0, 0);
    ComboAdd(patch, NoneText(), -1);
    IInstrument* instrument = track_inputs::InstrumentOf(m_track->GetStrip().GetOutputPort(), m_track->GetStrip().channel);
    CWComPtr<CNameList> names = instrument ? instrument->GetPatchNames(m_track->GetStrip().bank) : CWComPtr<CNameList>();
    // All 128 patches are listed whether or not the device has names, so the row is patch + 1 for
    // every device. Without a name list the rows show plain numbers.
    for (std::int32_t p = 0; p < 128; ++p) {
        CString text;
        if (names)
            text = CString(names->GetName(p));
        else
            text.Format(u"%d", p);
        ComboAdd(patch, text, p);
    }
    // -1 (from a patch of none + 1 = 0 is "-none-") keeps what was selected before.
    const std::int32_t want = selection < 0 ? keep : selection;
    ::SendMessageW(patch, CB_SETCURSEL, static_cast<WPARAM>(std::clamp(want, 0, ComboCount(patch) - 1)), 0);
}

void CTrackPropsDlg::FillBankList(std::int32_t bank) {
    HWND combo = Item(kBank);
    if (!IsMidiTrack()) {
        ::EnableWindow(combo, FALSE);
        return;
    }
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    ComboAdd(combo, NoneText(), -1);
    // Row 0 is right only for bank -1. Any other bank starts as not found and gets a row only if
    // the device lists it.
    std::int32_t selected = bank == -1 ? 0 : -1;
    IInstrument* instrument = track_inputs::InstrumentOf(m_track->GetStrip().GetOutputPort(), m_track->GetStrip().channel);
    std::int32_t* banks = nullptr;
    int count = 0;
    if (instrument)
        instrument->GetBanks(&banks, &count);
    // Copied so that the array GetBanks allocated can be freed at once. A null pointer gives an
    // empty list, and without an instrument the loop below does not run, so its use of instrument
    // is covered.
    std::vector<std::int32_t> sorted(banks, banks + (banks ? count : 0));
    CoTaskMemFree(banks);
    std::sort(sorted.begin(), sorted.end());
    for (std::int32_t b : sorted) {
        // None already has row 0.
        if (b < 0)
            continue;
        CWComPtr<CNameList> names = instrument->GetPatchNames(b);
        CString text;
        // The number has to come first, because ParseBankPatchField reads the bank back from this
        // text, both when a row is picked and at OK.
        text.Format(u"%u-%s", static_cast<unsigned>(b), names ? names->GetListName().c_str() : u"");
        ComboAdd(combo, text, b);
        if (b == bank)
            selected = ComboCount(combo) - 1;
    }
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    // A bank the device does not list is still valid. Bank 200, for example, is written into the
    // edit field as "200" with no row selected, and OnOK reads it from there.
    if (selected < 0) {
        CString text = NoneText();
        if (bank != -1)
            text.Format(u"%u", static_cast<unsigned>(bank));
        ::SetWindowTextW(combo, text);
    }
}

BOOL CTrackPropsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // Closed while OnInitDialog fills the controls and again while OnCancel restores the strip;
    // notifications then go to the base class only. The channel list has no branch here, since its
    // row is read when it is needed.
    if (m_ready && m_track) {
        if (id == kOutput && code == CBN_SELCHANGE) {
            OnOutputPicked();
            return TRUE;
        }
        if (id == kMethod && code == CBN_SELCHANGE) {
            const std::int32_t i = ComboSelection(Item(kMethod));
            if (i >= 0)
                m_track->GetStrip().SetBankSelectMethod(static_cast<std::int32_t>(ComboData(Item(kMethod), i)));
            return TRUE;
        }
        if (id == kBank && code == CBN_EDITCHANGE) {
            OnBankTyped();
            return TRUE;
        }
        if (id == kBank && code == CBN_SELCHANGE) {
            OnBankPicked();
            return TRUE;
        }
        if (id == kPatch && code == CBN_SELCHANGE) {
            OnPatchPicked();
            return TRUE;
        }
        if (id == kKeyOffset && code == EN_CHANGE) {
            OnKeyOffsetEdited();
            return TRUE;
        }
        if (id == kVelocityOffset && code == EN_CHANGE) {
            OnVelocityOffsetEdited();
            return TRUE;
        }
        if (id == kInput && code == BN_CLICKED) {
            OnInputClicked();
            return TRUE;
        }
        if (id == kBrowser && code == BN_CLICKED) {
            OnBrowserClicked();
            return TRUE;
        }
        if (id == kColorPreset && code == CBN_SELCHANGE) {
            OnPresetPicked();
            return TRUE;
        }
        if (id == kPresetOption && code == BN_CLICKED) {
            OnPresetOption();
            return TRUE;
        }
        if ((id == kChooseForeground || id == kChooseBackground) && code == BN_CLICKED) {
            OnChooseColor(id == kChooseForeground);
            return TRUE;
        }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CTrackPropsDlg::OnOutputPicked() {
    HWND output = Item(kOutput);
    const std::int32_t i = ComboSelection(output);
    if (i < 0)
        return;
    CStrip& strip = m_track->GetStrip();
    // Asked while the strip still has its old port, before SetOutputPort below.
    if (!IsMidiTrack())
        return;  // an audio track's new output is the runner's to apply
    // The port comes first: the instrument lookups in both fill functions go through the strip's
    // port, and would otherwise bring the old device's names and banks.
    m_track->SetOutputPort(static_cast<std::int32_t>(ComboData(output, i)));
    // The closed method box marks the new device's own method.
    ::InvalidateRect(Item(kMethod), nullptr, TRUE);
    // The bank in the field is set again under the new port, so that FillPatchList looks up names
    // for the bank the user sees.
    strip.SetBank(ParseBankPatchField(ItemText(kBank), kMaxBank));
    RefreshStrip();
    FillPatchList(-1);
    FillBankList(strip.bank);
    // Shows the method the strip holds after the port change. A value outside 0 to 3 has no row,
    // so the selection is left alone.
    if (strip.instrument >= 0 && strip.instrument < 4)
        ::SendMessageW(Item(kMethod), CB_SETCURSEL, static_cast<WPARAM>(strip.instrument), 0);
}

void CTrackPropsDlg::OnBankTyped() {
    // Rewriting the field below sends another change notification.
    if (m_inBankEdit)
        return;
    m_inBankEdit = TRUE;
    const CString text = ItemText(kBank);
    const std::int32_t bank = ParseBankPatchField(text, kMaxBank);
    // Text that is not a number, such as "abc" or an emptied field, becomes none and is selected
    // whole, so the next digit typed replaces it. The bank is then -1.
    if (bank == -1 && text != CString(NoneText())) {
        ::SetWindowTextW(Item(kBank), NoneText());
        ::SendMessageW(Item(kBank), CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    }
    m_track->GetStrip().SetBank(bank);
    // Keeps the patch row and renews the names, which belong to the new bank.
    FillPatchList(-1);
    m_inBankEdit = FALSE;
}

void CTrackPropsDlg::OnBankPicked() {
    HWND combo = Item(kBank);
    const std::int32_t i = ComboSelection(combo);
    if (i < 0)
        return;
    // When CBN_SELCHANGE arrives the edit field still shows the old text, so the new text is taken
    // from the list and written to the field here.
    WCHAR text[256] = {};
    ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    // Keeps OnBankTyped from acting if writing the field sends a change notification.
    m_inBankEdit = TRUE;
    ::SetWindowTextW(combo, text);
    m_inBankEdit = FALSE;
    m_track->GetStrip().SetBank(ParseBankPatchField(text, kMaxBank));
    FillPatchList(-1);
}

void CTrackPropsDlg::OnPatchPicked() {
    const std::int32_t i = ComboSelection(Item(kPatch));
    // Row 0 is none, so the row minus one is the patch, or -1.
    if (i >= 0)
        m_track->GetStrip().SetPatch(i - 1);
}

void CTrackPropsDlg::OnKeyOffsetEdited() {
    CPropPitchOfs value(0, -127, 127);
    // Text that does not parse, such as a half-typed number, leaves the strip at its last good
    // value.
    if (value.Parse(ItemText(kKeyOffset))) {
        m_track->GetStrip().SetKeyOffset(value.Get());
        RefreshStrip();
    }
}

void CTrackPropsDlg::OnVelocityOffsetEdited() {
    // The velocity field edits the velocity offset from its own value (not the key offset's).
    CPropInt value(0, -127, 127);
    if (value.Parse(ItemText(kVelocityOffset))) {
        m_velocityOffset = value.Get();
        // ApplyTrackSettingsDialog does not write the velocity offset after OK, so this is the
        // write that lasts.
        m_track->GetStrip().SetVelocityOffset(m_velocityOffset);
        RefreshStrip();
    }
}

void CTrackPropsDlg::OnInputClicked() {
    RECT r{};
    ::GetWindowRect(Item(kInput), &r);
    CMenu menu;
    menu.CreatePopupMenu();
    const BOOL midi = IsMidiTrack();
    if (midi)
        track_inputs::BuildMidiSourceMenu(&menu, m_track, m_track->GetSeq());
    else
        track_inputs::BuildAudioInputMenu(&menu, m_track);
    // TPM_RETURNCMD returns the chosen id instead of sending a command, so the choice can be
    // applied right here. 0 means the menu was closed without one.
    const UINT id =
        static_cast<UINT>(menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD, r.left, r.bottom, m_hWnd));
    menu.DestroyMenu();
    if (id == 0)
        return;
    if (midi) {
        // The choice edits a copy; the runner applies it at OK.
        CMidiInputFilter edited = m_filter;
        // A result of 0 means the choice was applied. With any other result the edited copy is
        // dropped, and filter and button text stay as they were.
        if (track_inputs::ApplyMidiSourceFilterChoice(id, &edited, m_track->GetSeq()) == 0) {
            m_filter = edited;
            ::SetDlgItemTextW(m_hWnd, kInput, track_inputs::MidiFilterText(m_filter));
        }
    } else {
        std::int32_t input = -1;
        if (track_inputs::ApplyAudioInputMenuChoice(id, &input, m_track->GetSeq()) == 0) {
            m_audioInput = input;
            ::SetDlgItemTextW(m_hWnd, kInput, input == -1 ? PropsString(17317)
                                                          : track_inputs::AudioInputText(m_track->GetSeq(), input));
        }
    }
}

// Collects the controls into the members the runner reads, and must do so before the base class
// ends the dialog. Colours are the exception: they go to the track from here.
void CTrackPropsDlg::OnOK() {
    if (m_track) {
        HWND output = Item(kOutput);
        const std::int32_t o = ComboSelection(output);
        // Without a selection m_output keeps the value it had on opening, so a destination missing
        // from the list is not turned into -1.
        if (o >= 0)
            m_output = static_cast<std::int32_t>(ComboData(output, o));
        if (IsMidiTrack())
            m_channel = ComboSelection(Item(kChannel)) - 1;
        m_bank = ParseBankPatchField(ItemText(kBank), kMaxBank);
        const std::int32_t p = ComboSelection(Item(kPatch));
        // Row minus one as in OnPatchPicked. With no row selected the field's text is parsed
        // instead, limited to 127.
        m_patch = p >= 0 ? p - 1 : ParseBankPatchField(ItemText(kPatch), kMaxPatch);
        const std::int32_t m = ComboSelection(Item(kMethod));
        if (m >= 0)
            m_method = static_cast<std::int32_t>(ComboData(Item(kMethod), m));
        // A changed audio routing or input needs the engine refreshed.
        ISeqEngineState* engine = GetSeqEngineState();
        CSeq* seq = m_track->GetSeq();
        // Asked for only when the engine is not playing and no refresh is waiting, so a pending
        // one is not replaced. A MIDI track gets here only if it has an audio input set.
        if (seq && !(engine && engine->IsPlaying()) && seq->GetPendingRefresh() == 0 &&
            (!IsMidiTrack() || m_audioInput != -1)) {
            seq->SetPendingRefresh(kRefreshAudio);
            if (m_doc)
                m_doc->SetModifiedFlag(TRUE);
        }
        if (m_colorsChanged) {
            // Read again from the controls, because the option may have been switched or a preset
            // picked without effect on m_colorPreset. Unchecked gives -1, and ApplyColorsTo then
            // stores the own colours alone.
            m_colorPreset = ::SendMessageW(Item(kPresetOption), BM_GETCHECK, 0, 0) == BST_CHECKED
                                ? ComboSelection(Item(kColorPreset))
                                : -1;
            ApplyColorsTo(m_track);
        }
    }
    CGenDialog::OnOK();
}

// Undoes the edits that went straight to the strip. Name, time offset, input and colours have not
// reached the track by now and need no restoring.
void CTrackPropsDlg::OnCancel() {
    m_ready = FALSE;  // the restores below are not the user's edits
    if (m_track) {
        CStrip& strip = m_track->GetStrip();
        // The port goes back before bank, patch and method, so that these are written under the
        // port they belong to. An audio track's output is not changed while the dialog is open.
        if (IsMidiTrack())
            m_track->SetOutputPort(m_opening.port);
        strip.SetChannel(m_opening.channel);
        strip.SetBank(m_opening.bank);
        strip.SetPatch(m_opening.patch);
        strip.SetKeyOffset(m_opening.keyOffset);
        strip.SetVelocityOffset(m_opening.velocityOffset);
        strip.SetBankSelectMethod(m_opening.method);
        RefreshStrip();
    }
    CGenDialog::OnCancel();
}

// Returns 0 on every path, so the result does not tell whether the user pressed OK or Cancel.
int ApplyTrackSettingsDialog(CQuorvaneDoc* doc, CTrack* track, CWnd* parent) {
    if (!doc || !track)
        return 0;
    CStrip& strip = track->GetStrip();
    const bool audio = track->IsAudioTrack();
    CSeq* seq = track->GetSeq();
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    std::int32_t audioStream = -1, audioDestination = -1;
    if (audio)
        TrackOutputDestination(topology, track->GetIndex(), &audioStream, &audioDestination);
    CTrackPropsDlg dlg(doc, track, parent);
    // One member serves both kinds of track: a node id for audio, a port number for MIDI. It has
    // to match the row data the dialog gives its output list.
    dlg.m_output = audio ? audioDestination : strip.GetOutputPort();
    dlg.m_channel = strip.channel;
    dlg.m_bank = strip.bank;
    dlg.m_patch = strip.patch;
    dlg.m_method = strip.instrument;
    CString number;
    number.Format(u"%d", strip.keyOffset.load());
    dlg.m_keyOffset.Parse(number);
    number.Format(u"%d", strip.timeOffset);
    dlg.m_timeOffset.Parse(number);
    dlg.m_name.Parse(track->GetName(TRUE));
    dlg.m_audioInput = strip.input;
    dlg.m_filter = strip.inputFilter;
    // After a cancel there is nothing left to do here, since OnCancel has already put the strip
    // back.
    if (dlg.DoModal() != IDOK)
        return 0;
    // Asked after the dialog closes, because playback may have started or stopped while it was
    // open.
    ISeqEngineState* engine = GetSeqEngineState();
    const bool playing = engine && engine->IsPlaying();
    if (audio) {
        // Rerouted only outside recording and only if a destination was chosen that differs from
        // the one found before the dialog opened. An unchanged choice leaves the topology
        // untouched.
        if (!track_inputs::IsRecording() && topology && audioStream >= 0 && dlg.m_output >= 0 &&
            dlg.m_output != audioDestination) {
            // Lives just for this block, so the guard covers the rerouting and is gone before the
            // remaining settings are written.
            CSeqEditGuard guard(seq, 0);
            AssignTrackOutputBus(topology, track->GetIndex(), audioStream, dlg.m_output, nullptr);
        }
    } else {
        track->SetOutputPort(dlg.m_output);
        // Without a port, channel, bank and patch are left as they are.
        if (dlg.m_output >= 0) {
            strip.SetChannel(dlg.m_channel);
            strip.SetBank(dlg.m_bank);
            strip.SetPatch(dlg.m_patch);
        }
    }
    strip.SetKeyOffset(dlg.m_keyOffset.Get());
    strip.SetTimeOffset(dlg.m_timeOffset.Get());
    track->SetName(dlg.m_name.Get());
    // During playback the input source and its filter stay unchanged, and the user's choice of
    // input is dropped.
    if (!playing) {
        // The two branches differ only in order. Without an audio input the filter is already in
        // place when SetInputSource runs; with one, the filter is written last.
        if (dlg.m_audioInput == -1) {
            strip.inputFilter = dlg.m_filter;
            track->SetInputSource(dlg.m_audioInput);
        } else {
            track->SetInputSource(dlg.m_audioInput);
            strip.inputFilter = dlg.m_filter;
        }
    }
    strip.SetBankSelectMethod(audio ? 0 : dlg.m_method);
    // The script lines name the track by its position in the document, not by its index, and the
    // two need not be equal.
    const std::int32_t position = doc->GetTrackIndex(track->GetIndex());
    RecordScriptText(u"(TrackPort %d %d)", dlg.m_output, position);
    RecordScriptText(u"(TrackChannel %d %d)", dlg.m_channel, position);
    RecordScriptText(u"(TrackBank %d %d)", dlg.m_bank, position);
    RecordScriptText(u"(TrackPatch %d %d)", dlg.m_patch, position);
    RecordScriptText(u"(TrackKey+ %d %d)", dlg.m_keyOffset.Get(), position);
    RecordScriptText(u"(TrackTime+ %d %d)", dlg.m_timeOffset.Get(), position);
    // OnOK may have asked for this refresh already. The test for 0 leaves any waiting request as
    // it is.
    if (audio && !playing && seq && seq->GetPendingRefresh() == 0)
        seq->SetPendingRefresh(kRefreshAudio);
    // The object pointer is not an object: it carries the track's index, and a view must cast it
    // back to a number and not dereference it.
    for (int hint : kSettingsHints)
        doc->UpdateAllViews(nullptr, hint, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(track->GetIndex())));
    doc->SetModifiedFlag(TRUE);
    return 0;
}

// ---------------------------------------------------------------- the port dialog

CTrackPortDlg::CTrackPortDlg(CQuorvaneDoc* doc, std::int32_t* bus, std::int32_t* port, BOOL busesEnabled,
                             BOOL portsEnabled, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_doc(doc),
      m_busValue(bus),
      m_portValue(port),
      m_busesEnabled(busesEnabled),
      m_portsEnabled(portsEnabled) {
    // The same two pictures as in the settings dialog, but loaded separately: each dialog owns its
    // copies and deletes them itself.
    m_portBitmap = LoadListBitmap(CTrackPropsDlg::kPortBitmap);
    m_busBitmap = LoadListBitmap(CTrackPropsDlg::kBusBitmap);
}

CTrackPortDlg::~CTrackPortDlg() {
    for (HBITMAP bitmap : {m_busBitmap, m_portBitmap})
        if (bitmap)
            ::DeleteObject(bitmap);
}

int CTrackPortDlg::ItemHeight() const { return ListItemHeight(m_hWnd, m_portBitmap, m_busBitmap); }

LRESULT CTrackPortDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const int id = static_cast<int>(wParam);
    if (message == WM_MEASUREITEM && (id == kBusList || id == kPortList)) {
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = static_cast<UINT>(ItemHeight());
        return TRUE;
    }
    if (message == WM_DRAWITEM && (id == kBusList || id == kPortList)) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        CString text;
        // An empty list box sends item -1 when it gets the focus; there is no text to fetch for
        // it.
        if (static_cast<int>(item->itemID) >= 0) {
            WCHAR buffer[256] = {};
            ::SendMessageW(item->hwndItem, LB_GETTEXT, static_cast<WPARAM>(item->itemID),
                           reinterpret_cast<LPARAM>(buffer));
            text = buffer;
        }
        DrawListRow(item, id == kBusList ? m_busBitmap : m_portBitmap, text, CString());
        return TRUE;
    }
    return CGenDialog::WindowProc(message, wParam, lParam);
}

BOOL CTrackPortDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    HWND buses = ::GetDlgItem(m_hWnd, kBusList);
    HWND ports = ::GetDlgItem(m_hWnd, kPortList);
    ::EnableWindow(buses, m_busesEnabled);
    ::EnableWindow(ports, m_portsEnabled);
    const int rowHeight = ItemHeight();
    ::SendMessageW(buses, LB_SETITEMHEIGHT, 0, rowHeight);
    ::SendMessageW(ports, LB_SETITEMHEIGHT, 0, rowHeight);
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    const COutPortEnum outputs(seq);
    // The ports carry no row data: OnOK returns the row itself as the port. The list must
    // therefore keep the order of insertion; sorted as text, "10-" would come before "2-". The
    // visible number is one higher, so port 0 reads "1-" and its name.
    for (std::int32_t p = 0; p < outputs.GetCount(); ++p) {
        CString text;
        text.Format(u"%d-%s", p + 1, outputs.GetName(p).c_str());
        ::SendMessageW(ports, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    if (!topology)
        return FALSE;
    // Both groups of buses go into one box, those of 0 first. Each row carries its bus id, so OnOK
    // needs to know neither the group nor the place within it.
    for (std::int32_t list : {0, 2}) {
        std::uint32_t count = 0;
        if (FAILED(topology->GetBusCount(&count, list)))
            return FALSE;
        for (std::uint32_t i = 0; i < count; ++i) {
            IAudioBus* bus = nullptr;
            if (FAILED(topology->GetBusByIndex(i, list, &bus)) || !bus)
                return FALSE;
            std::u16string name;
            topology->GetBusName(bus->GetId(), &name);
            // As in ComboAdd, the id is attached to the row number the control returns.
            const LRESULT at = ::SendMessageW(buses, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
            ::SendMessageW(buses, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(bus->GetId()));
        }
    }
    return TRUE;
}

void CTrackPortDlg::OnOK() {
    HWND buses = ::GetDlgItem(m_hWnd, kBusList);
    const LRESULT bus = ::SendMessageW(buses, LB_GETCURSEL, 0, 0);
    const LRESULT port = ::SendMessageW(::GetDlgItem(m_hWnd, kPortList), LB_GETCURSEL, 0, 0);
    // Either pointer may be null if the caller does not want that value. The bus is returned as
    // its id and the port as its row, with kNothing where no row is selected.
    if (m_busValue)
        *m_busValue = bus >= 0 ? static_cast<std::int32_t>(::SendMessageW(buses, LB_GETITEMDATA,
                                                                          static_cast<WPARAM>(bus), 0))
                               : kNothing;
    if (m_portValue)
        *m_portValue = port >= 0 ? static_cast<std::int32_t>(port) : kNothing;
    CGenDialog::OnOK();
}
