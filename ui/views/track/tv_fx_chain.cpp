/*
 * Shows the plug-ins of one effect chain on a strip and lets the user select, bypass, insert,
 * delete and drag them. Three numbers steer it: m_top is the first shown item, m_current the
 * selected one or -1, and m_visible how many fit. The areas come from the rectangle, the visible
 * count from the areas and the scroll flags from that count, so they are recalculated in this
 * order. The menu and a copying drop both end in InsertPlugIn, and both ways of deleting end in
 * RemoveItem. A drag writes a record that the OnDrop of the receiving chain reads.
 */
#include "ui/views/track/tv_fx_chain.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include "audio/plugins/managers/plugin_managers.h"
#include "audio/plugins/ui/chain_insert_rules.h"
#include "audio/plugins/ui/plugin_menus.h"
#include "foundation/settings/ui_hooks.h"
#include "foundation/text/string_helpers.h"
#include "foundation/ui/drawing.h"
#include "interfaces/effect_props_views.h"
#include "interfaces/fx_chain.h"
#include "interfaces/plugin_linker.h"
#include "interfaces/plugin_ref.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/com/global_memory.h"
#include "platform/com/guid.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/input.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/commands/cmd_aud.h"
#include "ui/commands/quick_delete_dlg.h"
#include "ui/commands/selection.h"
#include "ui/commands/track_commands.h"
#include "ui/framework/controls/nw_control_site.h"
#include "ui/shell/hardware_owner.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "resources/string_table.h"
#include "ui/views/track/tv_drop_target.h"
#include "ui/views/track/tv_fx_drag_record.h"
#include "ui/views/track/tv_send_buttons.h"
#include "ui/views/track/tv_strip_base.h"

namespace {

constexpr std::uint32_t kIdsChainLabel = 17094;
constexpr std::uint32_t kIdsChainTip = 17329;
constexpr std::uint32_t kIdsChainEmpty = 17388;
constexpr std::uint32_t kIdsBypassedSuffix = 17392;
constexpr std::uint32_t kIdsWrapperWord = 17504;

constexpr int kChainColourFrame = 64;
constexpr int kChainColourEditorMark = 72;
constexpr int kChainColourText = 74;
constexpr int kChainColourEmpty = 76;
// The chain menu's items and their texts.
constexpr UINT kCmdChainDelete = 33239;
constexpr UINT kCmdChainBypass = 56063;
constexpr UINT kCmdChainProperties = 55808;
constexpr std::uint32_t kIdsChainDelete = 17362;
constexpr std::uint32_t kIdsChainBypass = 17603;
constexpr std::uint32_t kIdsChainProperties = 17468;
constexpr int kHintEffectsBypass = 24;
constexpr int kHintSendsOrEffects = 9;

constexpr int kHintRouting = 7;
constexpr UINT kIdsMoveFailed = 18360;
// The interface of a plug-in that takes MIDI as a soft synth does.
constexpr GUID kActiveSinkIid = platform::com::guidOf("5BBDF239-3046-4DAA-8ADD-3B9373545B74");

// Interfaces a plug-in is only asked for: it runs in the plug-in wrapper; it has an editor.
constexpr GUID kWrapperIid = platform::com::guidOf("6F26DE72-0BDA-4368-BED0-262DDABC6067");
constexpr GUID kEditorIid = platform::com::guidOf("6D6CBB61-A223-44AA-842F-A2F06750BE6E");

// Counts the living chain controls: the first one makes the shared dotted pen and the last one
// deletes it.
int g_liveChains = 0;
HPEN g_dotPen = nullptr;
UINT g_chainFormat = 0;

// Asks a plug-in for an interface just to learn whether it has it. Both references are given back
// before returning, and a slot without a plug-in counts as no.
bool PlugInAnswers(IFxChain* chain, int index, const GUID& iid) {
    IUnknown* plugIn = nullptr;
    if (FAILED(chain->GetPlugIn(index, &plugIn)) || !plugIn)
        return false;
    void* asked = nullptr;
    const bool yes = SUCCEEDED(plugIn->QueryInterface(iid, &asked)) && asked;
    if (asked)
        static_cast<IUnknown*>(asked)->Release();
    plugIn->Release();
    return yes;
}

CString RecordName(const PlugInRef& ref) {
    char name[sizeof ref.name];
    // The name is copied so that a closing zero can be forced without touching the record; a name
    // that fills its whole field would otherwise run on.
    std::memcpy(name, ref.name, sizeof name);
    name[sizeof name - 1] = 0;
    std::u16string wide;
    // Each byte passes through unsigned char, so 0xE9 becomes character 0x00E9 and is not
    // sign-extended to 0xFFE9.
    for (const char* c = name; *c; ++c)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    return CString(wide.c_str());
}

BOOL ChainRecordAt(IFxChain* chain, int index, PlugInRef* ref) {
    InitPlugInRefEx(ref);
    return chain->GetPlugInInfo(index, ref);
}

// The scroll arrows' pictures in the controls' picture list.
constexpr int kPictureDown = 0, kPictureLeft = 2, kPictureRight = 4, kPictureUp = 6;

// One scroll arrow of the controls' picture list at (x, y), its white left out.
void ChainArrow(CDC* dc, int x, int y, int picture) {
    if (HIMAGELIST images = CTVControl::ControlImages())
        ImageList_Draw(images, picture, dc->GetSafeHdc(), x, y, ILD_TRANSPARENT);
}

}  // namespace

CTVFXChainControl::CTVFXChainControl(CNWControlSite* site, CTVStripBase* strip, CQuorvaneDoc* document,
                                     void* hostView)
    : CTVControl(site, strip), m_document(document) {
    if (g_liveChains++ == 0)
        g_dotPen = ::CreatePen(PS_DOT, 1, RGB(255, 255, 255));
    // The format is registered once and shared by the controls. Windows gives the same number for
    // the same name, so source and target agree on it.
    if (g_chainFormat == 0)
        g_chainFormat = ::RegisterClipboardFormatW(u"VEVOREVE");
    m_strName = CString(LoadResString(kIdsChainLabel));
    // Effects dragged over the strip come to its chain.
    if (m_strip)
        if (CTVDropTarget* target = m_strip->GetDropTarget())
            target->SetTargetControl(this);
}

CTVFXChainControl::~CTVFXChainControl() {
    // The target is cleared only while it still names this control, because another control may
    // have taken its place since.
    if (m_strip)
        if (CTVDropTarget* target = m_strip->GetDropTarget(); target && target->GetTargetControl() == this)
            target->SetTargetControl(nullptr);
    ResetMenu();
    if (--g_liveChains == 0 && g_dotPen) {
        ::DeleteObject(g_dotPen);
        g_dotPen = nullptr;
    }
}

// Gives 0 without a chain, so loops over the items need no null test of their own.
int CTVFXChainControl::Count() { return m_chain ? m_chain->GetPlugInCount() : 0; }

int CTVFXChainControl::TextHeight() { return TVStripFontHeight(); }

// A null chain is ignored and the old one stays. Setting the same chain again does nothing unless
// forced, not even for a different kind.
void CTVFXChainControl::SetChain(IFxChain* chain, int kind, BOOL force) {
    if (!chain || (chain == m_chain && !force))
        return;
    m_chain = chain;
    // The cached menu lists the plug-ins of one kind, so a new kind discards it and the next right
    // click builds another.
    if (kind != m_kind)
        m_menu.reset();
    m_kind = kind;
    ClampPosition();
}

int CTVFXChainControl::GetPreferredSize() {
    if (!m_rowLayout)
        return 3;
    // Up to two effects ask for 5, three for 7 and four for 9.
    return std::max(2 * Count() + 1, 5);
}

void CTVFXChainControl::SetRowLayout(BOOL row) {
    m_rowLayout = row ? TRUE : FALSE;
    // The visible count reads the label and arrow areas, so those have to be set first.
    RecalcAreas();
    RecalcVisibleCount();
}

// ---------------------------------------------------------------- areas and positions

void CTVFXChainControl::RecalcAreas() {
    const RECT& r = m_rect;
    m_labelRect = r;
    m_labelRect.left = r.left + 1;
    // With an average character 6 pixels wide the label gets 5 x 6 - 4 = 26 pixels. The arrows get
    // the same in a row, where they stand side by side, and 13 in a column, where they stand above
    // each other.
    m_labelRect.right = m_labelRect.left + 5 * CTVStripBase::GetAverageCharWidth() - 4;
    const int labelWidth = m_labelRect.right - m_labelRect.left;
    m_arrowsRect = r;
    m_arrowsRect.left = r.right - (m_rowLayout ? labelWidth : labelWidth / 2);
}

void CTVFXChainControl::OnRectChanged() { RecalcAreas(); }

void CTVFXChainControl::RecalcVisibleCount() {
    if (!m_rowLayout) {
        // Each item takes its text height plus one pixel for the line below it: 60 pixels with
        // text 13 high hold 60 / 14 = 4 items.
        m_visible = (m_rect.bottom - m_rect.top) / (TextHeight() + 1);
    } else {
        // The room between label and arrows is shared out. At 6 pixels a character an item needs 3
        // + 16 x 6 = 99, so a control 350 wide with 26 for each end area has 298 left and shows 3.
        // A control narrower than its end areas shows none.
        const int usable = (m_rect.right - m_rect.left) - (m_labelRect.right - m_labelRect.left) -
                           (m_arrowsRect.right - m_arrowsRect.left);
        m_visible = std::max(0, usable) / (3 + 2 * 8 * CTVStripBase::GetAverageCharWidth());
    }
    UpdateScrollFlags();
}

void CTVFXChainControl::UpdateScrollFlags() {
    const BOOL back = m_canBack, forward = m_canForward;
    if (!m_chain) {
        m_canBack = m_canForward = FALSE;
    } else {
        const int count = Count();
        m_canBack = m_visible != 0 && (m_top > 0 || m_current > 0);
        m_canForward = m_visible != 0 && (count >= m_top + m_visible || (m_current != -1 && m_current < count - 1));
        // With the last item current there is nothing more to select, so this rule replaces the
        // general one. Forward stays on only when that item lies below the shown part, or when the
        // shown lines need more height than the control has.
        if (m_current >= 0 && m_current == count - 1) {
            const int line = GetDisplayFonts().lineHeight > 0 ? GetDisplayFonts().lineHeight : TextHeight();
            m_canForward = m_current > m_top - 1 + m_visible || (m_rect.bottom - m_rect.top) < m_visible * line;
        }
    }
    // The flags decide which arrows are drawn and how wide column items are, so a repaint is
    // needed just when one of them changes.
    if (back != m_canBack || forward != m_canForward)
        Redraw();
}

void CTVFXChainControl::ClampTop() {
    // Keeps the last page full: 10 effects with 4 visible allow a top of at most 6. When all of
    // them fit, the top is 0.
    m_top = std::max(0, std::min(m_top, Count() - m_visible));
}

void CTVFXChainControl::ClampPosition() {
    // An empty chain gives -1 here, which is also the value for no current item.
    m_current = std::min(m_current, Count() - 1);
    // Without a current item the list returns to its start. Otherwise the top is pulled up to the
    // current item when that lies above it, so the top stays within the chain.
    if (m_top < 0 || m_current < 0)
        m_top = 0;
    else if (m_current <= m_top)
        m_top = m_current;
    RecalcVisibleCount();
    Redraw();
}

void CTVFXChainControl::SetSize(const SIZE* size, BOOL redraw) {
    CTVControl::SetSize(size, redraw);
    ClampTop();
    RecalcAreas();
    RecalcVisibleCount();
}

void CTVFXChainControl::SetPosition(const POINT* point, BOOL redraw) {
    CTVControl::SetPosition(point, redraw);
    // The areas are held in the host's coordinates, so they have to follow each move.
    RecalcAreas();
    RecalcVisibleCount();
}

RECT CTVFXChainControl::GetItemRect(int index) {
    // An item scrolled out of view has an empty rectangle, and callers use that to tell that it is
    // not shown.
    if (m_visible <= 0 || index < m_top || index >= m_top + m_visible)
        return RECT{};
    RECT r = m_rect;
    r.top += 1;
    r.bottom -= 1;
    const int labelWidth = m_labelRect.right - m_labelRect.left;
    const int height = TextHeight();
    if (!m_rowLayout) {
        // The arrow column is kept free only while an arrow is shown; otherwise the text may use
        // that width too.
        RECT item{r.left + labelWidth, r.top, (m_canBack || m_canForward) ? m_arrowsRect.left : r.right - 1,
                  r.top + height};
        ::OffsetRect(&item, 0, (index - m_top) * (height + 1));
        return item;
    }
    const int usable = (m_rect.right - m_rect.left) - labelWidth - (m_arrowsRect.right - m_arrowsRect.left);
    // The items share the room evenly and stand side by side: 298 pixels for 3 items give 99 - 4 =
    // 95 each, at offsets 0, 95 and 190 from the label.
    const int width = usable / m_visible - 4;
    RECT item{r.left + labelWidth, r.top, r.left + labelWidth + width, r.bottom};
    ::OffsetRect(&item, (index - m_top) * width, 0);
    return item;
}

RECT CTVFXChainControl::GetItemLampRect(int index) {
    const RECT item = GetItemRect(index);
    if (::IsRectEmpty(&item))
        return item;
    const int side = item.bottom - item.top;
    RECT lamp{};
    if (!m_rowLayout) {
        // In a column the lamp is centred in the label area left of the text, and in a row it sits
        // at the item's own left end. Text 13 high gives a square of 13, which shrinks to 7 by 7
        // after the 3 pixels are taken off each side.
        const int left = m_labelRect.left + (m_labelRect.right - m_labelRect.left - side) / 2;
        lamp = RECT{left, item.top, left + side, item.bottom};
    } else {
        lamp = RECT{item.left, item.top, item.left + side, item.bottom};
    }
    ::InflateRect(&lamp, -3, -3);
    return lamp;
}

int CTVFXChainControl::HitTestItem(POINT point) {
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        const RECT item = GetItemRect(i);
        if (::IsRectEmpty(&item))
            continue;
        // In a column only y counts, so a point over the lamp or the arrows also finds the item
        // beside it. Callers therefore test those areas themselves. The one-pixel line between two
        // items belongs to neither and gives -1.
        if (m_rowLayout ? ::PtInRect(&item, point) != FALSE : (point.y >= item.top && point.y < item.bottom))
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------- navigation

BOOL CTVFXChainControl::SelectNext() {
    const int count = Count();
    if (!m_canForward || count == 0)
        return FALSE;
    const int before = m_current;
    // From no current item the first step goes to the top of the chain.
    if (m_current < 0) {
        m_top = 0;
        m_current = 0;
    } else if (m_current < count - 1) {
        ++m_current;
    }
    // Scrolls just far enough to show the item: with 4 visible and the top at 0, going to item 4
    // moves the top to 1.
    if (m_current >= m_top + m_visible)
        m_top = m_current - m_visible + 1;
    if (m_current < m_top)
        m_top = m_current;
    RecalcVisibleCount();
    Redraw();
    // FALSE at the last item lets StepValue hand the key on to the base class.
    return m_current != before;
}

BOOL CTVFXChainControl::SelectPrevious() {
    if (!m_chain)
        return FALSE;
    const int before = m_current;
    if (m_current > 0) {
        --m_current;
        m_top = std::min(m_top, m_current);
    } else if (m_current == 0) {
        // Stepping back from the first item leaves nothing current. One more step changes nothing
        // and answers FALSE, so the key goes on to the base class.
        m_current = -1;
        m_top = 0;
    }
    RecalcVisibleCount();
    Redraw();
    return m_current != before;
}

// ---------------------------------------------------------------- drawing

CString CTVFXChainControl::ItemText(int index, const PlugInRef& ref) {
    CString text;
    // The plug-in manager's own item name is preferred, and the name stored in the chain is used
    // when the class is not found there. A plug-in running in the wrapper is set in parentheses.
    if (CPlugInManager* manager = GetPlugInManagerForChainSlot(m_chain, index))
        if (CPlugIn* entry = manager->FindPlugInByClsid(ref.clsid))
            text = CString(entry->itemName.c_str());
    if (text.IsEmpty())
        text = RecordName(ref);
    if (PlugInAnswers(m_chain, index, kWrapperIid))
        text = CString(u"(") + text + CString(u")");
    return text;
}

void CTVFXChainControl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect))
        return;
    // The saved state brings back the font, colours and background mode at the end, so the code up
    // to RestoreDC must not return early.
    const int saved = dc->SaveDC();
    DrawSplitBox(dc, &m_rect);
    dc->SetBkMode(TRANSPARENT);
    if (HFONT font = ControlFont())
        dc->SelectObject(font);
    const int count = Count();
    const int height = TextHeight();
    // In a column the label area holds the lamps, so the name is drawn there only while the chain
    // is empty.
    if (m_rowLayout || count == 0) {
        dc->SetTextColor(GetColorFromTable(kChainColourText));
        RECT label = m_labelRect;
        dc->DrawText(m_strName, &label, DT_CENTER | DT_SINGLELINE | (m_rowLayout ? DT_VCENTER : 0));
    }
    if (count == 0) {
        dc->SetTextColor(GetColorFromTable(kChainColourEmpty));
        RECT empty{m_labelRect.right, m_rect.top, m_rect.right, m_rect.top + height};
        dc->DrawText(CString(LoadResString(kIdsChainEmpty)), &empty, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // The scroll arrows.
    if (!m_rowLayout) {
        if (m_canBack)
            ChainArrow(dc, m_arrowsRect.left, m_arrowsRect.top, kPictureUp);
        if (m_canForward)
            ChainArrow(dc, m_arrowsRect.left, m_rect.bottom - 11, kPictureDown);
        if (m_canBack || m_canForward) {
            dc->MoveTo(m_arrowsRect.left, m_arrowsRect.top);
            dc->LineTo(m_arrowsRect.left, m_rect.bottom - 2);
        }
    } else {
        if (m_canBack)
            ChainArrow(dc, m_arrowsRect.left, m_arrowsRect.top + 2, kPictureLeft);
        if (m_canForward)
            ChainArrow(dc, (m_arrowsRect.left + m_arrowsRect.right) / 2, m_arrowsRect.top + 2, kPictureRight);
    }
    // The items.
    if (m_top != -1 && m_chain) {
        dc->SetTextColor(GetColorFromTable(kChainColourText));
        const int uiWidth = GetDisplayFonts().avgCharWidth > 0 ? GetDisplayFonts().avgCharWidth
                                                                : CTVStripBase::GetAverageCharWidth();
        for (int i = m_top; i < count && i < m_top + m_visible; ++i) {
            PlugInRef ref{};
            // A record that cannot be read ends the list here, and the later items are not drawn.
            if (!ChainRecordAt(m_chain, i, &ref))
                break;
            const RECT item = GetItemRect(i);
            if (i == m_current && g_dotPen) {
                RECT mark = item;
                // In a column the dotted frame reaches left around the lamp as well, which lies
                // outside the item's rectangle.
                if (!m_rowLayout)
                    mark.left = m_rect.left + 1;
                mark.right -= 1;
                HGDIOBJ before = dc->SelectObject(g_dotPen);
                dc->MoveTo(mark.left, mark.bottom);
                dc->LineTo(mark.left, mark.top);
                dc->LineTo(mark.right, mark.top);
                dc->LineTo(mark.right, mark.bottom);
                dc->LineTo(mark.left, mark.bottom);
                dc->SelectObject(before);
            }
            if (!m_rowLayout) {
                dc->MoveTo(item.left, item.bottom);
                dc->LineTo(item.right, item.bottom);
            }
            if (m_kind == kAudioChain) {
                const RECT lamp = GetItemLampRect(i);
                // An effect that is on has a green lamp; a bypassed one keeps just the frame.
                if (!m_chain->IsPlugInBypassed(i))
                    dc->FillSolidRect(&lamp, RGB(0, 255, 0));
                const COLORREF edge = GetColorFromTable(kChainColourFrame);
                dc->Draw3dRect(&lamp, edge, edge);
            }
            RECT text = item;
            text.bottom -= 1;
            // In a row the lamp lies inside the item, so the text starts after a square as wide as
            // the item is high. In a column one character of space is enough.
            text.left += m_rowLayout ? (item.bottom - item.top) : uiWidth;
            dc->DrawText(ItemText(i, ref), &text, DT_VCENTER | DT_SINGLELINE);
            if (PlugInAnswers(m_chain, i, kEditorIid)) {
                const COLORREF mark = GetColorFromTable(kChainColourEditorMark);
                const int l = item.left, t = item.top;
                // Each entry is a run of pixels from one x to another at a given y. The runs
                // shrink from 4 pixels to 1 and form a small corner triangle, which the slanted
                // line below then closes off.
                for (const auto& [from, to, y] : {std::tuple{1, 4, 1}, {1, 4, 2}, {1, 3, 3}, {1, 2, 4}, {1, 1, 5}})
                    for (int x = from; x <= to; ++x)
                        dc->SetPixel(l + x, t + y, mark);
                CPen pen;
                pen.CreatePen(PS_SOLID, 1, mark);
                HGDIOBJ before = dc->SelectObject(pen);
                dc->MoveTo(l, t + 7);
                dc->LineTo(l + 7, t);
                // The old pen goes back before the new one is destroyed, because a pen still
                // selected into a device context cannot be deleted.
                dc->SelectObject(before);
            }
        }
    }
    // A mark of -2 means that nothing is dragged over the control, -1 marks the end of the chain,
    // and 0 or more the item before which a drop would land.
    if (m_markIndex != -2)
        DrawInsertMark(dc, m_markIndex);
    // The shade is laid over the finished items and before the frame, so a bypassed chain looks
    // dimmed while its border keeps its colour.
    if (m_chain && m_chain->IsBypassed()) {
        CShadeOverlay shade(dc->GetSafeHdc(), 32, 32, 0, 0, 2, 100, RGB(100, 100, 100));
        shade.Draw(dc->GetSafeHdc(), &m_rect);
    }
    dc->SetTextColor(GetColorFromTable(kChainColourFrame));
    DrawFrame(dc);
    dc->RestoreDC(saved);
    m_dirty = FALSE;
}

void CTVFXChainControl::GetToolTipText(CString* text) {
    POINT cursor{};
    ::GetCursorPos(&cursor);
    m_pSite->ScreenToClient(&cursor);
    // The tip follows the effect under the pointer; off the items, or without a chain, the general
    // text for the control is used.
    const int index = m_chain ? HitTestItem(cursor) : -1;
    PlugInRef ref{};
    if (index < 0 || !ChainRecordAt(m_chain, index, &ref)) {
        *text = CString(LoadResString(kIdsChainTip));
        return;
    }
    CString tip;
    if (CPlugInManager* manager = GetPlugInManagerForChainSlot(m_chain, index))
        if (CPlugIn* entry = manager->FindPlugInByClsid(ref.clsid)) {
            tip = CString(entry->name.c_str());
            // The item name is added only when it differs, so that the same name does not appear
            // twice.
            if (entry->itemName != entry->name)
                tip += CString(u" ") + CString(entry->itemName.c_str());
        }
    if (tip.IsEmpty())
        tip = RecordName(ref);
    if (PlugInAnswers(m_chain, index, kWrapperIid))
        tip += CString(u" (") + CString(LoadResString(kIdsWrapperWord)) + CString(u")");
    *text = tip;
}

// ---------------------------------------------------------------- input

void CTVFXChainControl::ShowItemList(int x, int y) {
    CMenu menu;
    menu.CreatePopupMenu();
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        PlugInRef ref{};
        if (!ChainRecordAt(m_chain, i, &ref))
            break;
        CString text = RecordName(ref);
        if (m_chain->IsPlugInBypassed(i))
            text += CString(LoadResString(kIdsBypassedSuffix));
        // The commands start at 1, because the menu answers 0 when it is closed without a choice.
        // The index is the command minus 1.
        menu.AppendMenu(MF_STRING, static_cast<UINT>(i + 1), text);
    }
    POINT at{x, y};
    m_pSite->ClientToScreen(&at);
    const UINT chosen = menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, m_pSite->GetWnd()->GetSafeHwnd());
    menu.DestroyMenu();
    if (chosen == 0)
        return;
    m_current = static_cast<int>(chosen) - 1;
    if (m_strip)
        m_strip->ShowEffectProperties();
    Redraw();
}

void CTVFXChainControl::OnRButtonUp(UINT flags, POINT* point) {
    CTVControl::OnRButtonUp(flags, point);
    if (point)
        ShowContextMenu(point->x, point->y);
}

void CTVFXChainControl::ShowContextMenu(int x, int y) {
    if (!m_chain)
        return;
    const int index = HitTestItem(POINT{x, y});
    // The menu is built once and kept until the kind changes; the states of its items are set anew
    // at each opening.
    if (!m_menu || m_menuKind != m_kind) {
        ResetMenu();
        m_menu = std::make_unique<CMenu>();
        m_menu->CreatePopupMenu();
        m_menuKind = m_kind;
        HMENU built = *m_menu;
        // Each list's title item (command 0) becomes the popup of that list's plug-ins; an
        // empty list drops its title.
        auto list = [built](CPlugInManager& manager) {
            ::AppendMenuW(built, MF_STRING, 0, LoadResString(GetPlugInMenuStrings(manager).placeholder));
            InsertPlugInMenu(manager, built, TRUE);
        };
        m_menu->AppendMenu(MF_STRING, kCmdChainDelete, LoadResString(kIdsChainDelete));
        m_menu->AppendMenu(MF_SEPARATOR);
        if (m_kind == kAudioChain) {
            m_menu->AppendMenu(MF_STRING, kCmdChainBypass, LoadResString(kIdsChainBypass));
            m_menu->AppendMenu(MF_STRING, kCmdChainProperties, LoadResString(kIdsChainProperties));
            m_menu->AppendMenu(MF_SEPARATOR);
            list(CAudioPlugInManager::GetInstance());
            if (StripHostsSynths())
                list(CSynthPlugInManager::GetInstance());
        } else {
            list(CMidiPlugInManager::GetInstance());
        }
    }
    // The chain must not change during recording, so a beep takes the place of the menu.
    if (shell::IsTransportRecording()) {
        ::MessageBeep(0xFFFFFFFF);
        return;
    }
    // The point is kept because the commands look up the item again after the menu has closed.
    m_menuPoint = POINT{x, y};
    BOOL editor = FALSE;
    // Properties needs a plug-in that has an editor, so the interface is asked for and released at
    // once.
    if (index != -1) {
        IUnknown* plugIn = nullptr;
        if (SUCCEEDED(m_chain->GetPlugIn(index, &plugIn)) && plugIn) {
            IUnknown* view = nullptr;
            if (SUCCEEDED(plugIn->QueryInterface(kEditorIid, reinterpret_cast<void**>(&view))) && view) {
                editor = TRUE;
                view->Release();
            }
            plugIn->Release();
        }
    }
    HMENU menu = *m_menu;
    ::EnableMenuItem(menu, kCmdChainDelete, MF_BYCOMMAND | (index == -1 ? MF_GRAYED : MF_ENABLED));
    if (m_kind == kAudioChain) {
        ::CheckMenuItem(menu, kCmdChainBypass, MF_BYCOMMAND | (m_chain->IsBypassed() ? MF_CHECKED : MF_UNCHECKED));
        const BOOL properties = index != -1 && editor && !shell::IsTransportPlaying();
        ::EnableMenuItem(menu, kCmdChainProperties, MF_BYCOMMAND | (properties ? MF_ENABLED : MF_GRAYED));
    }
    // A trailing separator or a title left without a list is not shown.
    const int items = ::GetMenuItemCount(menu);
    // A separator and a title with command 0 both answer 0 here. An item that opens a popup
    // answers -1, so a filled plug-in list at the end stays.
    if (items > 0 && ::GetMenuItemID(menu, items - 1) == 0)
        ::DeleteMenu(menu, static_cast<UINT>(items - 1), MF_BYPOSITION);
    POINT screen{x, y};
    m_pSite->ClientToScreen(&screen);
    const UINT id = static_cast<UINT>(
        m_menu->TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, m_pSite->GetWnd()->GetSafeHwnd()));
    CMidiPlugInManager& midi = CMidiPlugInManager::GetInstance();
    CAudioPlugInManager& audio = CAudioPlugInManager::GetInstance();
    CSynthPlugInManager& synths = CSynthPlugInManager::GetInstance();
    // Each manager owns a range of commands whose last value is not part of it. The ranges are
    // tried before the chain's own commands.
    if (id >= midi.GetFirstCommandId() && id < midi.GetLastCommandId()) {
        InsertFromMenu(id, &midi);
        return;
    }
    if (id >= audio.GetFirstCommandId() && id < audio.GetLastCommandId()) {
        InsertFromMenu(id, &audio);
        return;
    }
    if (id >= synths.GetFirstCommandId() && id < synths.GetLastCommandId()) {
        InsertFromMenu(id, &synths);
        return;
    }
    switch (id) {
    case kCmdChainDelete:
        DeleteAtMenuPoint();
        break;
    case kCmdChainBypass:
        m_chain->SetBypassed(m_chain->IsBypassed() ? FALSE : TRUE);
        if (m_document)
            m_document->Notify(nullptr, kHintEffectsBypass, -1);
        Redraw();
        break;
    case kCmdChainProperties:
        // The choice makes the item under the click current first, since the strip's command works
        // on the current effect.
        if (index != -1) {
            m_current = index;
            if (m_strip)
                m_strip->ShowEffectProperties();
            Redraw();
        }
        break;
    default:
        break;
    }
}

BOOL CTVFXChainControl::StripHostsSynths() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    if (!topology || !m_strip)
        return TRUE;
    // Only a clear yes for a surround bus answers FALSE. A failure, a missing project or a missing
    // strip counts as a strip that can host synths.
    return topology->IsBusSurround(m_strip->GetObjectId()) == S_OK ? FALSE : TRUE;
}

void CTVFXChainControl::InsertFromMenu(UINT command, CPlugInManager* manager) {
    CPlugIn* entry = manager ? manager->GetPlugInFromCommand(command) : nullptr;
    if (!entry)
        return;
    PlugInRef record{};
    InitPlugInRefKind4(&record);
    // The record is named as the user saw it in the menu.
    WCHAR text[256] = {};
    // The entry's own name stays in use when the menu text cannot be read.
    std::u16string name = entry->name;
    if (m_menu && ::GetMenuStringW(*m_menu, command, text, 256, MF_BYCOMMAND) > 0)
        name = text;
    FillPlugInRefEntry(&record, entry->clsid, name);
    record.rackSynth = CSynthPlugInManager::GetInstance().FindPlugInByClsid(entry->clsid) ? 1 : 0;
    if (InsertPlugIn(record, m_menuPoint) && m_strip)
        m_strip->ShowEffectProperties();
    Redraw();
}

// Puts the effect before the item under the point, or at the end when there is none: dropped on
// the second of three effects it takes position 1 and the old second becomes the third. On success
// m_current names the new effect, and CopySettings relies on that. Returns 0 when the surround
// limit or the chain refuses it.
BOOL CTVFXChainControl::InsertPlugIn(const PlugInRef& record, POINT point) {
    if (!m_chain)
        return 0;
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    if (!SurroundLimitAllows(topology, record.clsid, StripHostsSynths(), TRUE))
        return 0;
    CWaitCursorScope wait;
    const int under = HitTestItem(point);
    const bool atEnd = under == -1 && m_top != -1;
    int position = under != -1 ? under : (atEnd ? Count() : 0);
    m_current = position;
    if (!shell::IsTransportPlaying() && m_document)
        shell::SwitchHardwareProject(m_document);
    // The chain gets a copy it may write to, so the caller's record is still unchanged for the
    // failure report.
    PlugInRef copy = record;
    const std::uint32_t flags = record.adapterCreated ? 11u : 3u;
    if (atEnd) {
        // Taking the hardware may have changed the chain: the end is read again.
        position = Count();
        m_current = position;
    }
    const HRESULT hr = m_chain->InsertPlugIn(position, &copy, flags);
    if (FAILED(hr)) {
        m_current = -1;
        ReportChainInsertFailure(hr, m_kind == kMidiChain ? TRUE : FALSE, record);
        return 0;
    }
    // A top of -1 is what removing the only effect leaves behind. It has to return to 0, or the
    // items would not be drawn.
    if (m_top == -1)
        m_top = 0;
    // An effect that takes MIDI like a soft synth and is not wrapped needs a stereo strip.
    BOOL madeStereo = FALSE;
    IUnknown* plugIn = nullptr;
    if (m_kind == kAudioChain && SUCCEEDED(m_chain->GetPlugIn(position, &plugIn)) && plugIn) {
        const bool sink = PlugInAnswers(m_chain, position, kActiveSinkIid);
        plugIn->Release();
        PlugInRef added{};
        InitPlugInRefKind4(&added);
        // Records made by the adapter or marked as a synth used as an effect are left out, so the
        // strip keeps its interleave for those.
        if (sink && m_chain->GetPlugInInfo(position, &added) && !added.adapterCreated && !added.synthAsEffect) {
            madeStereo = TRUE;
            CTrack* track = nullptr;
            if (m_strip && m_document && m_document->HasTrack(m_strip->GetObjectId()) && seq)
                seq->GetTrackById(m_strip->GetObjectId(), &track);
            if (track) {
                if (IAudTrack* audio = track->GetAudioTrack())
                    audio->SetInterleave(2);
            } else if (topology && m_strip && FAILED(topology->SetBusInterleave(m_strip->GetObjectId(), 2))) {
                topology->SetBusInterleave(m_strip->GetObjectId(), 1);
            }
        }
    }
    if (m_document) {
        m_document->Notify(nullptr, kHintRouting, -1);
        m_document->SetModifiedFlag(TRUE);
        m_document->Notify(nullptr, kHintEffectsBypass, -1);
    }
    m_pSite->RecalcLayout();
    if (madeStereo && m_document)
        m_document->Notify(nullptr, kHintSendsOrEffects, -1);
    // Counted after the host's new layout, because that can change the control's size.
    RecalcVisibleCount();
    return 1;
}

void CTVFXChainControl::DeleteAtMenuPoint() {
    const int index = HitTestItem(m_menuPoint);
    if (index != -1)
        RemoveItem(index);
}

void CTVFXChainControl::RemoveItem(int index) {
    if (!m_chain || index < 0 || index >= Count())
        return;
    CWaitCursorScope wait;
    if (!shell::IsTransportPlaying() && m_document)
        shell::SwitchHardwareProject(m_document);
    IUnknown* plugIn = nullptr;
    // The reference taken here keeps the plug-in alive after the chain has dropped it, and it is
    // released only at the end.
    if (FAILED(m_chain->GetPlugIn(index, &plugIn)) || !plugIn)
        return;
    if (m_chain->RemovePlugIn(index)) {
        // No property window may stay open over an effect the chain let go of: it is closed while
        // this reference still keeps the effect alive. A refused removal leaves it open.
        if (IEffectPropsViews* views = GetEffectPropsViews())
            views->CloseEffectPropsViewFor(plugIn);
        // When the last of three effects goes, the current item moves from 2 to 1. Removing the
        // only one leaves both numbers at -1.
        m_current = std::min(m_current, Count() - 1);
        m_top = std::min(m_top, m_current);
    } else {
        ReportLastAudioError();
    }
    plugIn->Release();
    m_pSite->NotifyHost(kHintEffectsBypass, reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
    m_pSite->NotifyHost(kHintSendsOrEffects, reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
    m_pSite->RecalcLayout();
    RecalcVisibleCount();
    m_pSite->InvalidateHost();
    m_pSite->MarkModified();
}

// Answers 1 when the key is used up and 0 when the caller should go on with it. With nothing
// current the key is never taken.
BOOL CTVFXChainControl::DeleteCommand() {
    if (m_current < 0)
        return 0;
    if (shell::IsTransportRecording()) {
        ::MessageBeep(0xFFFFFFFF);
        return 0;
    }
    CQuickDeleteDlg dialog(m_pSite->GetWnd());
    CSelection* selection = m_document ? m_document->GetSelection() : nullptr;
    // With tracks or events selected the Delete key could mean those as well, so the user is
    // asked, and cancelling uses up the key. Otherwise the dialog's two settings apply without it
    // being shown.
    if (selection && (selection->IsAnyTrackSelected() || selection->HasAnySelectedEvents())) {
        if (dialog.DoModal() != IDOK)
            return 1;
    }
    if (dialog.m_remove.Get())
        RemoveItem(m_current);
    return dialog.m_passOn.Get() ? 0 : 1;
}

BOOL CTVFXChainControl::StepValue(int command) {
    switch (command) {
    case kNWCmdDelete:
        return DeleteCommand();
    case kNWCmdActivate:
        // With nothing current the activate key offers the list of effects to choose from;
        // otherwise it opens the current one.
        if (m_current < 0)
            ShowItemList(m_labelRect.right, m_labelRect.bottom);
        else if (m_strip)
            m_strip->ShowEffectProperties();
        return TRUE;
    case 11:
        // A step that cannot move the current item falls through to the base class.
        return SelectPrevious() ? TRUE : CTVControl::StepValue(command);
    case 12:
        return SelectNext() ? TRUE : CTVControl::StepValue(command);
    default:
        return CTVControl::StepValue(command);
    }
}

void CTVFXChainControl::OnLButtonDown(UINT flags, POINT* point) {
    CTVControl::OnLButtonDown(flags, point);
    if (m_rowLayout && ::PtInRect(&m_labelRect, *point)) {
        ShowItemList(point->x, point->y);
        return;
    }
    // Arrows act on release, so a press on them does nothing here.
    if (::PtInRect(&m_arrowsRect, *point) || !m_chain)
        return;
    const int index = HitTestItem(*point);
    if (index < 0)
        return;
    m_current = index;
    Redraw();
    const RECT lamp = GetItemLampRect(index);
    // The lamp also acts on release. It is tested before the label, because in a column it lies
    // inside the label area.
    if (::PtInRect(&lamp, *point))
        return;
    if (!m_rowLayout && ::PtInRect(&m_labelRect, *point)) {
        // In a column the label area beside an item opens the list, and nothing stays current if
        // the user closes it without choosing.
        m_current = -1;
        ShowItemList(point->x, point->y);
        return;
    }
    if (!shell::IsTransportRecording())
        DragItem(index, flags);
}

void CTVFXChainControl::OnLButtonUp(UINT flags, POINT* point) {
    if (Count() > 0) {
        const int index = HitTestItem(*point);
        const RECT lamp = index >= 0 ? GetItemLampRect(index) : RECT{};
        // The lamp is tested before the arrows. The bypass is flipped from the chain's present
        // state, so the control keeps no copy of it.
        if (index >= 0 && ::PtInRect(&lamp, *point)) {
            m_chain->SetPlugInBypass(index, m_chain->IsPlugInBypassed(index) ? FALSE : TRUE);
            m_pSite->NotifyHost(kHintEffectsBypass, reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
        } else if (::PtInRect(&m_arrowsRect, *point)) {
            if (!m_rowLayout) {
                // Each arrow's zone is half the height but at most 12 pixels: a control 60 high
                // has 12 at either end, one 16 high has 8.
                const int h = std::min((m_rect.bottom - m_rect.top) / 2, 12);
                const RECT back{m_arrowsRect.left, m_rect.top, m_rect.right, m_rect.top + h};
                const RECT forward{m_arrowsRect.left, m_rect.bottom - h, m_rect.right, m_rect.bottom};
                if (::PtInRect(&back, *point) && m_canBack)
                    SelectPrevious();
                else if (::PtInRect(&forward, *point) && m_canForward)
                    SelectNext();
            } else if (point->x < (m_arrowsRect.left + m_arrowsRect.right) / 2 && m_canBack) {
                SelectPrevious();
            } else if (m_canForward) {
                SelectNext();
            }
        }
    }
    CTVControl::OnLButtonUp(flags, point);
    Redraw();
}

void CTVFXChainControl::OnLButtonDblClk(UINT, POINT* point) {
    const int index = m_chain ? HitTestItem(*point) : -1;
    if (index < 0 || ::PtInRect(&m_arrowsRect, *point))
        return;
    const RECT lamp = GetItemLampRect(index);
    // Two quick clicks on a lamp are two switches of the bypass and must not open a window.
    if (::PtInRect(&lamp, *point))
        return;
    if (m_strip)
        m_strip->ShowEffectProperties();
}

void CTVFXChainControl::SetFocusState(int state, BOOL redraw) {
    // Entering with the focus starts without a current item. The old state has to be read before
    // the base class replaces it.
    if (state != 0 && GetField(kNWStateFocus) == 0) {
        m_current = -1;
        Redraw();
    }
    CTVControl::SetFocusState(state, redraw);
}

void CTVFXChainControl::OnDragLeave() {
    m_markIndex = -2;
    Redraw();
}

BOOL CTVFXChainControl::OpenCurrentProperties(std::uint32_t ownerKind) {
    IEffectPropsViews* views = GetEffectPropsViews();
    // The current index is checked against the chain's present length, which can have changed
    // since the item was chosen.
    if (!views || !m_chain || m_current < 0 || m_current >= Count()) return FALSE;
    IUnknown* plugin = nullptr;
    if (FAILED(m_chain->GetPlugIn(m_current, &plugin)) || !plugin) return FALSE;
    PlugInRef ref{};
    InitPlugInRefEx(&ref);
    m_chain->GetPlugInInfo(m_current, &ref);
    return views->ShowEffectPropsView(m_document, plugin, &ref, ownerKind);
}

// ---------------------------------------------------------------- drag and drop

namespace {

template <class I>
platform::com::ComPtr<I> AskFor(IUnknown* object) {
    // The result is empty when the object is null or lacks the interface, so callers just test it;
    // the pointer releases its reference by itself.
    platform::com::ComPtr<I> out;
    if (object)
        object->QueryInterface(platform::com::uuidof<I>(), platform::com::ppvArg(out.GetAddressOf()));
    return out;
}

}  // namespace

// Runs the whole drag: DoDragDrop returns only after the drop or a cancel. If the drop lands on
// this same control, its OnDrop runs inside that call and sets the flags that are read afterwards.
void CTVFXChainControl::DragItem(int index, UINT flags) {
    PlugInRef ref{};
    if (!m_chain || !ChainRecordAt(m_chain, index, &ref))
        return;
    m_dragSource.Empty();
    // The record names the chain and the position in it, so the target can fetch the plug-in
    // itself.
    m_dragSource.CacheGlobalData(static_cast<CLIPFORMAT>(g_chainFormat),
                                 WriteFxDragRecord(m_chain, index, m_kind, ref, StripHostsSynths() ? false : true));
    // OnDrop compares the release point with this rectangle to notice an effect let go over
    // itself.
    m_dragSourceRect = GetItemRect(index);
    m_droppedOnSource = FALSE;
    m_movedWithin = FALSE;
    // The pointer must leave the item before the drag begins.
    RECT start = m_dragSourceRect;
    // The two corners of the rectangle are converted in place, each read as a point.
    m_pSite->ClientToScreen(reinterpret_cast<POINT*>(&start.left));
    m_pSite->ClientToScreen(reinterpret_cast<POINT*>(&start.right));
    const DROPEFFECT result =
        m_dragSource.DoDragDrop((flags & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE, &start);
    // The effect went to another chain: nothing here is current any more. A move within this
    // chain has made the moved effect current.
    if ((result & DROPEFFECT_MOVE) && !m_droppedOnSource && !m_movedWithin) {
        m_current = -1;
        m_pSite->NotifyHost(kHintEffectsBypass, reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
        m_pSite->NotifyHost(kHintSendsOrEffects, reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
        RecalcVisibleCount();
    }
    // Cleared so that a later drop from another chain at the same spot is not taken for a drop on
    // the source.
    m_dragSourceRect = RECT{};
    m_dragSource.Empty();
    m_movedWithin = FALSE;
    Redraw();
}

BOOL CTVFXChainControl::CanAcceptDrop(COleDataObject* data) {
    if (!data || !m_chain)
        return FALSE;
    const std::vector<std::uint8_t> bytes = data->GetData(static_cast<CLIPFORMAT>(g_chainFormat));
    TVFxDragRecord record;
    // MIDI and audio chains do not exchange effects, so the kinds must match.
    if (!ReadFxDragRecord(bytes.data(), bytes.size(), &record) || record.kind != m_kind)
        return FALSE;
    if (m_kind == kAudioChain) {
        const BOOL hosts = StripHostsSynths();
        // A strip that cannot host synths takes no soft synth, and it also has to pass the
        // surround limit for the effect's class.
        if (!hosts) {
            if (CSynthPlugInManager::GetInstance().FindPlugInByClsid(record.ref.clsid))
                return FALSE;
            CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
            if (!SurroundLimitAllows(seq ? seq->GetTopology() : nullptr, record.ref.clsid, FALSE, FALSE))
                return FALSE;
        }
        // An effect the adapter wraps stays with its kind of node.
        if (record.ref.adapterCreated && (record.notSynthHost != 0) != (hosts == FALSE))
            return FALSE;
    }
    return TRUE;
}

BOOL CTVFXChainControl::OnDragEnter(const POINT*, COleDataObject* data) { return CanAcceptDrop(data); }

BOOL CTVFXChainControl::OnDragOver(const POINT* point, COleDataObject* data) {
    if (!point || !::PtInRect(&m_rect, *point)) {
        if (m_markIndex != -2) {
            m_markIndex = -2;
            Redraw();
        }
        return FALSE;
    }
    const int under = HitTestItem(*point);
    // This runs for each move of the pointer, so the control repaints only when the mark goes to
    // another item.
    if (under != m_markIndex) {
        m_markIndex = under;
        Redraw();
    }
    return CanAcceptDrop(data);
}

void CTVFXChainControl::DrawInsertMark(CDC* dc, int index) {
    RECT r{};
    if (index >= 0) {
        r = GetItemRect(index);
    } else {
        const int count = Count();
        // For the end of the chain the search runs backwards to the last item that is shown, and
        // the mark goes below it. With no item shown the rectangle stays without width and nothing
        // is drawn.
        for (int i = count - 1; i >= 0 && ::IsRectEmpty(&r); --i)
            r = GetItemRect(i);
        r.top = r.bottom;
        r.bottom += 1;
    }
    if (r.right <= r.left)
        return;
    CPen pen;
    pen.CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
    HGDIOBJ before = dc->SelectObject(pen);
    dc->MoveTo(r.left + 1, r.top);
    if (m_rowLayout)
        dc->LineTo(r.left + 1, r.bottom);
    else
        dc->LineTo(r.right - 2, r.top);
    dc->SelectObject(before);
}

BOOL CTVFXChainControl::OnDrop(const POINT* point, COleDataObject* data, DROPEFFECT effect) {
    if (m_markIndex != -2) {
        m_markIndex = -2;
        Redraw();
    }
    if (!point || !::PtInRect(&m_rect, *point))
        return FALSE;
    m_droppedOnSource = FALSE;
    const CLIPFORMAT format = static_cast<CLIPFORMAT>(g_chainFormat);
    if (!data || !data->IsDataAvailable(format))
        return FALSE;
    // Let go over the dragged effect itself: nothing moves.
    if (!::IsRectEmpty(&m_dragSourceRect) && ::PtInRect(&m_dragSourceRect, *point)) {
        m_droppedOnSource = TRUE;
        return FALSE;
    }
    // The record is read only after the same checks as while hovering, so a record of another
    // process (whose chain address means nothing here) never gets this far.
    if (!CanAcceptDrop(data))
        return FALSE;
    const std::vector<std::uint8_t> bytes = data->GetData(format);
    TVFxDragRecord dragged;
    if (!ReadFxDragRecord(bytes.data(), bytes.size(), &dragged))
        return FALSE;
    IFxChain* source = reinterpret_cast<IFxChain*>(static_cast<std::uintptr_t>(dragged.chain));
    PlugInRef record = dragged.ref;
    // Set anew from the class, as the menu's insertion does, instead of trusting the dragged
    // value.
    record.rackSynth = CSynthPlugInManager::GetInstance().FindPlugInByClsid(record.clsid) ? 1 : 0;
    const BOOL targetNotHost = StripHostsSynths() ? FALSE : TRUE;
    IUnknown* raw = nullptr;
    if (!source || FAILED(source->GetPlugIn(dragged.position, &raw)) || !raw)
        return FALSE;
    // Holds the source effect until the function ends, so it outlives the insertion or the move.
    platform::com::ComPtr<IUnknown> effectSource;
    effectSource.Attach(raw);  // the chain's answer carries its reference
    const bool copy = effect == DROPEFFECT_COPY;
    CLSID wrapped = GUID_NULL;
    BOOL remembered = FALSE, bypassedBefore = FALSE;
    if (auto linker = AskFor<IPluginLinker>(raw)) {
        linker->GetPlugInClass(&wrapped);
        if (copy) {
            // The copy starts bypassed and takes the source's bypass once its settings are in.
            remembered = TRUE;
            bypassedBefore = record.bypassed ? TRUE : FALSE;
            record.bypassed = 1;
        }
        // Copied from a node that does not host synths to one that does, the new effect is made
        // from the class inside the wrapper, when the linker names one.
        if (copy && dragged.notSynthHost == 1 && !targetNotHost && wrapped != GUID_NULL)
            record.clsid = wrapped;
    }
    // The copy lives beside its source, so it gets an instance id of its own. The insertion has to
    // come before CopySettings, which finds the new effect through m_current.
    if (copy) {
        ::CoCreateGuid(&record.instanceId);
        if (!InsertPlugIn(record, *point))
            return FALSE;
        if (!CopySettings(raw, wrapped, (dragged.notSynthHost != 0) == (targetNotHost != FALSE), bypassedBefore,
                          remembered))
            return FALSE;
    } else {
        if (!MovePlugIn(record, *point, source, dragged.position, dragged.notSynthHost ? TRUE : FALSE)) {
            // The source keeps its current item; the drop did not happen.
            m_droppedOnSource = TRUE;
            Redraw();
            return FALSE;
        }
        // Tells DragItem, which is still waiting in the same drag, to keep the current item that
        // MovePlugIn has just set.
        if (source == m_chain)
            m_movedWithin = TRUE;
    }
    Redraw();
    if (copy && m_strip)
        m_strip->ShowEffectProperties();
    m_pSite->MarkModified();
    return TRUE;
}

// Carries the settings over by saving the source into a memory block and loading the new effect at
// m_current from it.
BOOL CTVFXChainControl::CopySettings(IUnknown* source, const CLSID& wrapped, BOOL sameNodeKind, BOOL bypassedBefore,
                                     BOOL remembered) {
    auto from = AskFor<IPersistStream>(source);
    IUnknown* raw = nullptr;
    if (!from || FAILED(m_chain->GetPlugIn(m_current, &raw)) || !raw)
        return FALSE;
    platform::com::ComPtr<IUnknown> made;
    made.Attach(raw);
    auto to = AskFor<IPersistStream>(raw);
    if (!to)
        return FALSE;
    HGLOBAL block = ::GlobalAlloc(GHND, 0);
    if (!block)
        return FALSE;
    // The first stream leaves the block alone when released. A second one is opened for loading,
    // because a new stream starts reading at the beginning while the first stands at the end of
    // what it wrote.
    IStream* saving = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(block, FALSE, &saving)) || !saving) {
        ::GlobalFree(block);
        return FALSE;
    }
    from->Save(saving, TRUE);
    saving->Release();
    // This stream owns the block from here on and frees it when released.
    IStream* loading = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(block, TRUE, &loading)) || !loading) {
        ::GlobalFree(block);
        return FALSE;
    }
    auto linker = AskFor<IPluginLinker>(raw);
    // Between nodes of the same kind the saved data fits as it is; if loading fails, the linker is
    // at least given the class. Between different kinds the linker takes the settings from the
    // block itself.
    if (sameNodeKind) {
        if (FAILED(to->Load(loading)) && linker)
            linker->SetPlugInClass(wrapped);
    } else if (linker) {
        linker->LoadInstanceState(block, static_cast<std::uint32_t>(-1), 1);
    }
    if (remembered && !bypassedBefore)
        m_chain->SetPlugInBypass(m_current, FALSE);
    // Released last, because this frees the block that the linker reads above.
    loading->Release();
    return TRUE;
}

BOOL CTVFXChainControl::MovePlugIn(const PlugInRef& record, POINT point, IFxChain* source, int sourceIndex,
                                   BOOL sourceNotSynthHost) {
    if (!m_chain || !source)
        return 0;
    CWaitCursorScope wait;
    int target = -1;
    // Only the shown items are searched, and here x counts too, unlike in HitTestItem: a drop on
    // the label area of a column goes to the end.
    for (int i = std::max(m_top, 0); i < Count() && i < std::max(m_top, 0) + m_visible; ++i) {
        const RECT item = GetItemRect(i);
        if (::PtInRect(&item, point)) {
            target = i;
            break;
        }
    }
    const bool atEnd = target == -1;
    const BOOL notHost = StripHostsSynths() ? FALSE : TRUE;
    // An effect crossing between kinds of node is rebuilt there: its window goes first.
    if ((sourceNotSynthHost ? TRUE : FALSE) != notHost)
        if (IEffectPropsViews* views = GetEffectPropsViews()) {
            IUnknown* moved = nullptr;
            if (SUCCEEDED(source->GetPlugIn(sourceIndex, &moved)) && moved) {
                views->CloseEffectPropsViewFor(moved);
                moved->Release();
            }
        }
    if (!shell::IsTransportPlaying() && m_document)
        shell::SwitchHardwareProject(m_document);
    // Read after the hardware switch above, so that the end is that of the chain as it is now.
    if (atEnd)
        target = Count();
    if (!source->MovePlugIn(sourceIndex, m_chain, target)) {
        ReportLastAudioError();
        if (CBaseApp* app = GetBaseApp()) {
            std::u16string text = resources::loadString(kIdsMoveFailed);
            // The effect's name replaces the placeholder by hand, so a text without one is shown
            // as it is.
            if (const std::size_t at = text.find(u"%s"); at != std::u16string::npos)
                text.replace(at, 2, RecordName(record).GetString());
            app->ShowMessage(text.c_str(), 0);
        }
        return 0;
    }
    if (atEnd && m_top == -1)
        m_top = 0;
    // Within the chain the effect lands before the one it was dropped on: one place earlier
    // when it came from above.
    if (source == m_chain)
        m_current = target > sourceIndex ? target - 1 : target;
    m_pSite->NotifyHost(kHintEffectsBypass, reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
    m_pSite->NotifyHost(kHintSendsOrEffects, reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
    RecalcVisibleCount();
    return 1;
}
