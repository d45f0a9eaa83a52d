/*
 * Shows a MIDI track's bank and patch on its console strip and turns mouse and key gestures on an
 * effects-bin entry into calls on the bin. A caption is worked out from the strip at each draw,
 * and a right-button release sends the same strip values through the patch browser and writes the
 * result back. An effects entry keeps only its geometry, highlight and toggle state; selecting,
 * dragging, opening, bypassing and deleting are left to the bin. The press state links its
 * button-down and button-up handlers, and the entries share one counted pen.
 */
#include "ui/framework/controls/nw_mixer_midi.h"

#include <algorithm>

#include "midi/instruments/instrument.h"
#include "midi/ports/port_enum.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/com/task_mem.h"
#include "platform/ui/gdi.h"
#include "resources/string_table.h"

namespace {

// A failed or empty load yields an empty string, so a caption is never built from uninitialised
// buffer contents.
CString loadString(UINT id) {
    WCHAR buffer[256];
    if (resources::LoadStringW(id, buffer, 256) <= 0) buffer[0] = 0;
    return CString(buffer);
}

bool isProjectPort(CTrack* track) {
    const COutPortEnum ports(track->GetSeq());
    return ports.IsProjectPort(track->GetStrip().GetOutputPort());
}

// Whether the instrument names bank `bank` itself (not only through its any-bank list).
bool hasBankName(IInstrument* instrument, std::int32_t bank) {
    // GetBanks hands over a task-allocated array that must be freed here, after the search has
    // finished with it. A null array counts as "not named", and CoTaskMemFree accepts null.
    std::int32_t* banks = nullptr;
    int count = 0;
    instrument->GetBanks(&banks, &count);
    const bool found = banks && std::find(banks, banks + count, bank) != banks + count;
    CoTaskMemFree(banks);
    return found;
}

}  // namespace

// An index outside the array, such as -1 or one left over from a longer list, falls back to the
// default instrument. The caption code still tests the result for null.
IInstrument* StripOutputInstrument(const CStrip& strip) {
    if (CInstrumentArray* all = GetInstruments()) {
        if (strip.instrument >= 0 && strip.instrument < all->GetCount()) return all->GetAt(strip.instrument);
    }
    return GetDefaultInstrument();
}

// ---- bank and patch

CNWMixerMidiCtrl::CNWMixerMidiCtrl(CNWControlSite* site, CNWControlSite* strip, UINT normalId, UINT openId,
                                   UINT thirdId, int stretchBorder)
    : CNWBitmapDropDownCtrl(site, normalId, openId, thirdId, stretchBorder), m_pStrip(strip) {
    // Each style is a two-bit field: the mask clears both bits of the name field, then 1 is put in
    // the value field, so the face shows m_strValueText, which Draw fills.
    m_look.style = (m_look.style & ~(3u << kNWStyleShowName)) | (1u << kNWStyleShowValue);
}

IMixerMidiTrackStrip* CNWMixerMidiCtrl::MidiStrip() const { return dynamic_cast<IMixerMidiTrackStrip*>(m_pStrip); }

CTrack* CNWMixerMidiCtrl::GetTrack() {
    IMixerMidiTrackStrip* strip = MidiStrip();
    return strip ? strip->GetTrack() : nullptr;
}

// The text must be set before the base class draws it. Without a MIDI track, or when
// ComputeCaption returns FALSE, the last text stays.
void CNWMixerMidiCtrl::Draw(CDC* dc) {
    if (CTrack* track = GetTrack()) {
        CString caption;
        if (ComputeCaption(track, &caption)) m_strValueText = caption;
    }
    CNWBitmapDropDownCtrl::Draw(dc);
}

void CNWMixerMidiCtrl::OnRButtonUp(UINT, POINT*) {
    IMixerMidiTrackStrip* strip = MidiStrip();
    CTrack* track = strip ? strip->GetTrack() : nullptr;
    IPatchBrowser* browser = GetPatchBrowser();
    if (track && browser) {
        CStrip& data = track->GetStrip();
        // The browser edits local copies, which reach the strip through SetBank and SetPatch only
        // when it reports a choice.
        std::int32_t bank = data.bank;
        std::int32_t patch = data.patch;
        if (browser->BrowsePatch(StripOutputInstrument(data), &data, &bank, &patch, m_pSite->GetWnd())) {
            data.SetBank(bank);
            data.SetPatch(patch);
            m_pSite->UpdateAll();
            m_pSite->InvalidateHost();
            if (ICurrentStripRefresh* refresh = GetCurrentStripRefresh()) refresh->RefreshCurrentTrackStrip(track);
            // Runs after the strip holds the new values and the views have been told, so an
            // override sees the finished change.
            OnPatchChosen(strip);
        }
    }
    ClearPressState();
}

// Project ports come first, since their caption replaces any bank number. Otherwise -1 gives the
// "no bank" text, and bank 5 gives "5", or "5-Name" when the instrument lists bank 5 itself and
// its patch list has a name.
BOOL CNWMixerBankCtrl::ComputeCaption(CTrack* track, CString* caption) {
    if (isProjectPort(track)) {
        *caption = loadString(kIdsSynthPort);
        return TRUE;
    }
    const CStrip& strip = track->GetStrip();
    if (strip.bank == -1) {
        *caption = loadString(kIdsNoBank);
        return TRUE;
    }
    caption->Format(u"%d", strip.bank);
    IInstrument* instrument = StripOutputInstrument(strip);
    // GetPatchNames alone isn't enough: a list that applies to any bank would put its name behind
    // a bank the instrument doesn't define.
    if (instrument && hasBankName(instrument, strip.bank)) {
        CWComPtr<CNameList> names = instrument->GetPatchNames(strip.bank);
        if (names && !names->GetListName().empty()) {
            *caption += u"-";
            *caption += CString(names->GetListName().c_str());
        }
    }
    return TRUE;
}

BOOL CNWMixerPatchCtrl::ComputeCaption(CTrack* track, CString* caption) {
    if (isProjectPort(track)) {
        *caption = loadString(kIdsSynthPort);
        return TRUE;
    }
    const CStrip& strip = track->GetStrip();
    if (strip.patch == -1) {
        *caption = loadString(kIdsNoPatch);
        return TRUE;
    }
    // The names depend on the bank as well as the instrument, so the same patch number can read
    // differently after a bank change. With no list, the bare number is shown.
    IInstrument* instrument = StripOutputInstrument(strip);
    CWComPtr<CNameList> names = instrument ? instrument->GetPatchNames(strip.bank) : CWComPtr<CNameList>();
    if (names) *caption = CString(names->GetName(strip.patch));
    else caption->Format(u"%d", strip.patch);
    return TRUE;
}

void CNWMixerPatchCtrl::OnPatchChosen(IMixerMidiTrackStrip* strip) { strip->OnStripChange(kStripChangePatch); }

// ---- effects-bin entry

namespace {
// The dotted outline pen every entry shares, made with the first entry and deleted with the last.
int g_fxEntries = 0;
// Guarded by g_fxEntries: non-null only while at least one entry exists, and cleared on deletion
// so that the next first entry makes a new one.
HPEN g_dottedPen = nullptr;
}  // namespace

CNWFxControl::CNWFxControl(CNWControlSite* site, IFxBinControlSite* bin, BOOL hasBypass)
    : CNWToggleControl(site, TRUE), m_pBin(bin), m_bHasBypass(hasBypass) {
    if (g_fxEntries++ == 0) g_dottedPen = ::CreatePen(PS_DOT, 1, RGB(255, 255, 255));
    // Virtual calls made while the base class is being constructed don't reach this override, so
    // the bypass box and text edge are worked out here.
    OnRectChanged();
}

CNWFxControl::~CNWFxControl() {
    if (--g_fxEntries == 0) {
        ::DeleteObject(g_dottedPen);
        g_dottedPen = nullptr;
    }
}

// Centres a 6 by 6 box vertically, 3 pixels in from the left. For a rectangle from (0,0) with
// height 20, the box spans x 3 to 9 and y 7 to 13, and the text starts at 10; without a box it
// starts at 2.
void CNWFxControl::OnRectChanged() {
    if (m_bHasBypass) {
        const int top = (m_rect.top + m_rect.bottom) / 2 - 3;
        m_rcBypass = RECT{m_rect.left + 3, top, m_rect.left + 9, top + 6};
        m_nTextLeft = m_rcBypass.right + 1;
    } else {
        m_rcBypass = RECT{0, 0, 0, 0};
        m_nTextLeft = m_rect.left + 2;
    }
}

// Right and bottom edges are exclusive. A null point or an entry without a box counts as outside.
BOOL CNWFxControl::InBypass(const POINT* point) const {
    return m_bHasBypass && point && point->x >= m_rcBypass.left && point->x < m_rcBypass.right &&
           point->y >= m_rcBypass.top && point->y < m_rcBypass.bottom;
}

void CNWFxControl::SetHighlight(BOOL on) {
    const BOOL was = m_bHighlight;
    // Reduced to TRUE or FALSE so that another non-zero value doesn't look like a change and cause
    // a repaint.
    m_bHighlight = on ? TRUE : FALSE;
    if (was != m_bHighlight) m_pSite->InvalidateControl(this);
}

void CNWFxControl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    RECT text = m_rect;
    text.left = m_nTextLeft;
    HGDIOBJ oldFont = dc->SelectObject(LookHas(kNWStyleBold) ? BoldFont() : NormalFont());
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldColour = dc->SetTextColor(IsInputEnabled() ? m_look.crText : m_look.crTextDisabled);
    dc->DrawText(GetText(), &text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    dc->SetTextColor(oldColour);
    dc->SetBkMode(oldMode);
    dc->SelectObject(oldFont);
    if (m_bHasBypass) dc->FillSolidRect(&m_rcBypass, IsChecked() ? RGB(0, 220, 0) : RGB(64, 64, 64));
    if (m_bHighlight && g_dottedPen) {
        HGDIOBJ oldPen = dc->SelectObject(g_dottedPen);
        // The right and bottom of a RECT lie outside it, hence the -1 that keeps the outline
        // within the entry.
        const int l = m_rect.left, t = m_rect.top, r = m_rect.right - 1, b = m_rect.bottom - 1;
        dc->MoveTo(l, t);
        dc->LineTo(r, t);
        dc->LineTo(r, b);
        dc->LineTo(l, b);
        dc->LineTo(l, t);
        dc->SelectObject(oldPen);
    }
}

void CNWFxControl::OnLButtonDown(UINT flags, POINT* point) {
    if (m_pBin) m_pBin->OnFxSelect(this);
    // The tests short-circuit: a press in the bypass box never offers a drag. On the name, only a
    // result of 1 from the bin continues as an ordinary press; otherwise the press state stays
    // unset, which OnLButtonUp relies on.
    if (InBypass(point) || !m_pBin || m_pBin->OnFxBeginDrag(this) == 1) CNWToggleControl::OnLButtonDown(flags, point);
}

void CNWFxControl::OnLButtonUp(UINT flags, POINT* point) {
    // A press that became a drag ran no press handling, so its release has no gesture to end.
    if (GetPressState() == 0) return;
    if (InBypass(point)) {
        if (m_pBin) m_pBin->OnFxToggleBypass(this);
        CNWToggleControl::OnLButtonUp(flags, point);
    } else {
        // Only the bypass box flips the entry's state: a click on the name leaves it as the
        // effect is.
        CNWControl::OnLButtonUp(flags, point);
    }
}

void CNWFxControl::OnLButtonDblClk(UINT flags, POINT* point) {
    // Two quick clicks on the bypass box must not open the effect, so only the name area does.
    if (!InBypass(point) && m_pBin) m_pBin->OnFxOpen(this);
    CNWToggleControl::OnLButtonDblClk(flags, point);
}

BOOL CNWFxControl::StepValue(int command) {
    if (command == kNWCmdActivate && m_pBin) {
        m_pBin->OnFxOpen(this);
        return TRUE;
    }
    if (command == kNWCmdDelete && m_pBin) {
        // Nothing in this object is touched after the call, which matters if the bin destroys the
        // entry while deleting the effect.
        m_pBin->OnFxDelete(this);
        return TRUE;
    }
    return CNWToggleControl::StepValue(command);
}
