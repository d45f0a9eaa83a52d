/*
 * Runs the list of plug-ins that a mixer strip shows for one effect chain, with sliders for the
 * parameters of the selected plug-in. The chain holds the real state: gestures and menu commands
 * change it and send document hints, and RebuildRows reads it back into row controls. SelectRow
 * ties the parts together, since a new selection replaces the sliders and lays the strip out
 * again. Rows travel between bins as a block of bytes under a private clipboard format, and the
 * drop target at the end leads the receiving bin through tracking, marker and drop.
 */
#include "ui/views/console/mixer_fx_bin.h"

#include <algorithm>
#include <set>
#include <string>

#include "audio/data/status/last_audio_error.h"
#include "audio/engine/render_engine.h"
#include "audio/graph/surround_config.h"
#include "audio/plugins/managers/plugin_managers.h"
#include "audio/plugins/ui/chain_insert_rules.h"
#include "audio/plugins/ui/plugin_menus.h"
#include "foundation/settings/ui_hooks.h"
#include "foundation/text/colour.h"
#include "interfaces/aud_param_collection.h"
#include "interfaces/automation.h"
#include "interfaces/effect_props_views.h"
#include "interfaces/fx_chain.h"
#include "interfaces/media_params.h"
#include "interfaces/plugin_linker.h"
#include "interfaces/topology_manager.h"
#include "platform/com/guid.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"
#include "platform/system/text.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/commands/cmd_aud.h"
#include "ui/commands/track_commands.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_mixer_midi.h"
#include "ui/framework/controls/nw_sliders.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "platform/ui/input.h"
#include "ui/views/console/fx_drag_block.h"
#include "ui/views/console/mixer_base_strip.h"
#include "ui/views/console/mixer_manager.h"

using platform::com::guidOf;

namespace {

// The program's wrapper filter, whose rows are named after the plug-in it wraps, the interface
// of plug-ins hosted through the adapter.
// of plug-ins hosted through the adapter.
constexpr CLSID kWrapperFilterClsid = guidOf("593B6630-92D8-4FB2-B1E2-EDF029F9AF89");
constexpr GUID kAdapterIid = guidOf("6F26DE72-0BDA-4368-BED0-262DDABC6067");
// The binding of a parameter slider: the parameter kind of plug-in parameters and their container.
constexpr GUID kPlugInParamType = guidOf("F12EFB40-5389-11D4-8ECE-00104BC92503");
constexpr GUID kPlugInContainer = guidOf("934C883E-1D13-11D4-854E-009027DC745A");

constexpr UINT kStrMoveFailed = 18360;
constexpr UINT kStrDelete = 17362, kStrBypassBin = 17603;
// The colour-table entries of the rows and the sliders.
constexpr int kColourRowText = 147, kColourSliderText = 100, kColourSliderFill = 101;

// Asks an object for an interface by identifier; the answer holds a reference (or is null).
IUnknown* Ask(IUnknown* object, const GUID& iid) {
    void* out = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, &out)))
        return nullptr;
    return static_cast<IUnknown*>(out);
}

template <class T>
T* AskFor(IUnknown* object) {
    void* out = nullptr;
    if (!object || FAILED(object->QueryInterface(platform::com::uuidof<T>(), &out)))
        return nullptr;
    return static_cast<T*>(out);
}

// Releases an interface pointer at the end of a scope.
template <class T>
struct Held {
    T* p = nullptr;
    Held() = default;
    // Takes over a reference that the caller already has and does not add one. Copying is ruled
    // out below because two holders would release the same reference.
    explicit Held(T* q) : p(q) {}
    ~Held() {
        if (p)
            p->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// A plug-in and its two parameter interfaces, released together.
struct PlugInParams {
    Held<IUnknown> plugIn;
    Held<IMediaParams> params;
    Held<IMediaParamInfo> info;
    // Takes over the caller's reference; false unless both interfaces answer.
    bool Take(IUnknown* p) {
        // Stored before anything is asked for, so the reference is released with this object even
        // when Take answers false.
        plugIn.p = p;
        params.p = AskFor<IMediaParams>(p);
        info.p = params ? AskFor<IMediaParamInfo>(params.p) : nullptr;
        return params && info;
    }
};

// The name may fill its array without a terminator, so its length is bounded by the array size
// before the ANSI text is converted.
CString RecordName(const PlugInRef& record) {
    const std::size_t n = strnlen(record.name, sizeof record.name);
    return CString(platform::text::fromAnsi(std::string_view(record.name, n)).c_str());
}

PlugInRef FreshRecord() {
    PlugInRef record{};
    InitPlugInRefKind4(&record);
    return record;
}

// Answers by run-time type; the static_cast to the slider class in ApplyLooks relies on this test.
BOOL SliderLooksApply(CNWControl* control) { return dynamic_cast<CNWHorizGradientCtrl*>(control) != nullptr; }

}  // namespace

// Shared by the bins: the count tells the first constructor to create the pen and the last
// destructor to delete it. The clipboard format is registered once and kept.
int CMixerFxBin::s_nBinCount = 0;
HPEN CMixerFxBin::s_pDropPen = nullptr;
UINT CMixerFxBin::s_cfFxInfo = 0;

namespace {

// Offers the dragged row's block under the bin's format.
class CBlockSource final : public COleDataSource {
public:
    // The block is kept here and handed out when a target asks for it, so the source has to
    // outlive the drag. OnFxBeginDrag holds it in m_pDataSource until DoDragDrop returns.
    CBlockSource(UINT format, std::vector<std::uint8_t> block) : m_format(format), m_block(std::move(block)) {
        DelayRenderFileData(static_cast<CLIPFORMAT>(format));
    }
    BOOL OnRenderFileData(CLIPFORMAT format, std::vector<std::uint8_t>* file) override {
        if (format != m_format)
            return FALSE;
        *file = m_block;
        return TRUE;
    }

private:
    UINT m_format;
    std::vector<std::uint8_t> m_block;
};

}  // namespace

// The controls made here are handed to the strip with AddControl, and the bin keeps plain pointers
// to them. The lights argument also decides the sort of bin: with TRUE it gets a bypass button and
// a menu of audio plug-ins, with FALSE a menu of MIDI plug-ins.
CMixerFxBin::CMixerFxBin(CMixerBaseStrip* strip, std::uint32_t ownerKind, IFxChain* chain, CQuorvaneDoc* doc,
                         BOOL lights)
    : m_bHasLights(lights ? TRUE : FALSE), m_pChain(chain), m_pDoc(doc), m_pStrip(strip), m_nOwnerKind(ownerKind) {
    if (m_bHasLights) {
        m_pBypassBtn = new CNWBitmapButton(strip, kBmpBypass, kBmpBypassPressed, 0, TRUE, 0);
        m_pBypassBtn->SetLook(&CMixerBaseStrip::GetLook(CMixerBaseStrip::LOOK_I));
        strip->AddControl(m_pBypassBtn, TRUE, FALSE);
    }
    NWCTRLLOOK scroll = CMixerBaseStrip::GetLook(CMixerBaseStrip::LOOK_J);
    scroll.style &= ~(3u << 6);
    m_pScrollUp = new CNWBitmapButton(strip, kBmpScrollUp, 0, 0, TRUE, 0);
    m_pScrollDown = new CNWBitmapButton(strip, kBmpScrollDown, 0, 0, TRUE, 0);
    for (CNWBitmapButton* b : {m_pScrollUp, m_pScrollDown}) {
        b->SetLook(&scroll);
        strip->AddControl(b, FALSE, FALSE);
        b->SetVisible(0);
    }
    if (m_pBypassBtn)
        m_pBypassBtn->SetVisible(0);

    CBitmapCache* cache = CBitmapCache::GetInstance();
    // The screen's device context is only borrowed for loading. It is detached before ReleaseDC,
    // so that dc no longer holds a handle that is being given back.
    HDC screen = ::GetDC(nullptr);
    CDC dc;
    dc.Attach(screen);
    for (UINT id : {kBmpBin, kBmpBinBypassed})
        cache->LoadBitmap(id, nullptr, &dc, 0, 0);
    dc.Detach();
    ::ReleaseDC(nullptr, screen);
    BITMAP info{};
    // The bitmap is two fixed edges with a repeatable middle: with an edge of 10, a width of 60
    // gives a tile of 40. If it is missing, the sizes are not set here, and Draw tests the height
    // before it paints.
    if (CBitmap* b = cache->GetBitmap(kBmpBin); b && ::GetObjectW(*b, sizeof info, &info)) {
        m_nBitmapWidth = info.bmWidth;
        m_nBinHeight = info.bmHeight;
        m_nTileWidth = std::max(0, info.bmWidth - 2 * kEdgeWidth);
    }
    if (s_nBinCount++ == 0)
        s_pDropPen = ::CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
    if (s_cfFxInfo == 0)
        s_cfFxInfo = ::RegisterClipboardFormatW(u"VEVOREVE");
    // A drag block carries a chain pointer, so the chain is listed for as long as this bin lives;
    // the destructor takes it off again.
    fx_drag::AddLiveChain(m_pChain);
}

CMixerFxBin::~CMixerFxBin() {
    CBitmapCache* cache = CBitmapCache::GetInstance();
    for (UINT id : {kBmpBin, kBmpBinBypassed})
        cache->Release(id);
    ReleaseMenu();
    m_pDataSource.reset();
    fx_drag::RemoveLiveChain(m_pChain);
    if (--s_nBinCount == 0 && s_pDropPen) {
        ::DeleteObject(s_pDropPen);
        s_pDropPen = nullptr;
    }
    // The controls belong to the strip's site, which deletes them with its own.
}

// ---------------------------------------------------------------- helpers

BOOL CMixerFxBin::IsStripStereo() const {
    // Without a strip or a topology the answer is stereo, so the surround limits do not apply.
    ITopologyManager* topology = m_pStrip ? m_pStrip->GetTopology() : nullptr;
    if (!topology)
        return TRUE;
    // S_OK names a surround bus; any other answer (a stereo bus, a track) counts as stereo.
    return topology->IsBusSurround(static_cast<std::int32_t>(m_pStrip->GetStripId())) == S_OK ? FALSE : TRUE;
}

void CMixerFxBin::Notify(int hint, std::intptr_t value) {
    if (m_pDoc)
        m_pDoc->Notify(nullptr, hint, value);
}

// A row's position in m_rows is also its plug-in's index in the chain, because RebuildRows makes
// one row per plug-in in chain order. -1 means that the control is not a row of this bin; the
// gesture handlers then leave the chain alone, while TrackDropPoint takes it as the end of the
// chain.
int CMixerFxBin::IndexOfControl(const CNWControl* control) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i] == control)
            return static_cast<int>(i);
    return -1;
}

// ---------------------------------------------------------------- row gestures

void CMixerFxBin::OnFxSelect(CNWFxControl* row) {
    if (const int i = IndexOfControl(row); i != -1)
        SelectRow(i);
}

void CMixerFxBin::OnFxToggleBypass(CNWFxControl* row) {
    const int i = IndexOfControl(row);
    if (i == -1 || !m_pChain)
        return;
    // The new state is the opposite of what the chain reports, not of what the row shows, so an
    // outdated light does not turn the toggle round.
    m_pChain->SetPlugInBypass(i, m_pChain->IsPlugInBypassed(i) ? FALSE : TRUE);
    SelectRow(i);
    Notify(kHintEffects, -1);
}

void CMixerFxBin::OnFxOpen(CNWFxControl* row) {
    const int i = IndexOfControl(row);
    if (i == -1)
        return;
    SelectRow(i);
    ShowPlugInProperties(i);
}

void CMixerFxBin::OnFxDelete(CNWFxControl* row) {
    if (const int i = IndexOfControl(row); i != -1)
        DeletePlugIn(i);
}

// Returns E_FAIL when no drag could be started, 1 when it ended without a drop and 0 when
// something was dropped. DoDragDrop blocks until the drag is over, so when it returns with an
// effect the receiving side has already dealt with the block.
int CMixerFxBin::OnFxBeginDrag(CNWFxControl* row) {
    const int i = IndexOfControl(row);
    if (i == -1 || !m_pChain)
        return E_FAIL;
    fx_drag::Block block;
    block.kind = static_cast<std::uint32_t>(GetDragKind());
    block.chain = m_pChain;
    block.index = i;
    block.sourceSurround = IsStripStereo() ? FALSE : TRUE;
    if (!m_pChain->GetPlugInInfo(i, &block.record))
        return E_FAIL;
    std::vector<std::uint8_t> bytes = fx_drag::WriteBlock(block);
    if (bytes.empty())
        return E_FAIL;
    m_pDataSource = std::make_unique<CBlockSource>(s_cfFxInfo, std::move(bytes));
    // The Ctrl key is read once, at the start, and fixes the single effect offered for the whole
    // drag.
    const BOOL copy = ::GetKeyState(VK_CONTROL) < 0;
    RECT start = row->GetRect();
    // A RECT is laid out as two POINTs, left/top and right/bottom, so each corner can be converted
    // in place to the screen coordinates that the drag expects.
    m_pStrip->ClientToScreen(reinterpret_cast<POINT*>(&start.left));
    m_pStrip->ClientToScreen(reinterpret_cast<POINT*>(&start.right));
    const int selected = m_nSelected;
    const DROPEFFECT effect = m_pDataSource->DoDragDrop(copy ? DROPEFFECT_COPY : DROPEFFECT_MOVE, &start);
    m_pDataSource.reset();
    if (effect == DROPEFFECT_NONE)
        return 1;
    // The row itself may be gone: the bin reads its chain again.
    RebuildRows();
    // A row that moved away can leave the old selection past the end: with 3 rows and row 2
    // selected, 2 rows remain and row 1 is selected. An emptied bin ends at -1.
    const int count = static_cast<int>(m_rows.size());
    SelectRow(-1);
    SelectRow(selected >= count ? count - 1 : selected);
    return 0;
}

int CMixerFxBin::OnRowClicked(CNWControl* control) {
    const int i = IndexOfControl(control);
    if (i == -1)
        return 0;
    // The click itself does not change the bypass state; the light is set again from the chain,
    // where lit means not bypassed.
    if (m_bHasLights && m_pChain)
        m_rows[static_cast<std::size_t>(i)]->SetCheck(m_pChain->IsPlugInBypassed(i) ? FALSE : TRUE, FALSE);
    return 1;
}

// ---------------------------------------------------------------- rows

CString CMixerFxBin::RowText(int index, const PlugInRef& record) {
    // The name in the plug-in manager's list comes first, and the name stored in the record is the
    // fallback. A plug-in that answers to the adapter interface gets its name in brackets, so Echo
    // shows as (Echo).
    CString text;
    IUnknown* plugIn = nullptr;
    m_pChain->GetPlugIn(index, &plugIn);
    Held<IUnknown> held(plugIn);
    if (CPlugInManager* manager = GetPlugInManagerForChainSlot(m_pChain, index)) {
        // Wrapped plug-ins share the wrapper's class id, so the lookup needs the inner class.
        // Without a linker, or when it fails, the wrapper's own id is looked up.
        CLSID lookUp = record.clsid;
        if (record.clsid == kWrapperFilterClsid)
            if (Held<IPluginLinker> linker(AskFor<IPluginLinker>(plugIn)); linker) {
                // The wrapper names the class it wraps through its linker.
                CLSID wrapped = GUID_NULL;
                if (SUCCEEDED(linker->GetPlugInClass(&wrapped)))
                    lookUp = wrapped;
            }
        if (CPlugIn* entry = manager->FindPlugInByClsid(lookUp))
            text = CString(entry->itemName.c_str());
    }
    if (text.IsEmpty())
        text = RecordName(record);
    if (Held<IUnknown> adapter(Ask(plugIn, kAdapterIid)); adapter)
        text = CString(u"(") + text + CString(u")");
    return text;
}

// Brings the rows into line with the chain. Controls are recreated only when the count differs;
// otherwise the same controls get new names and lights, which is enough for a reordered chain.
// After a recreation, row pointers that a caller still holds are dangling.
void CMixerFxBin::RebuildRows() {
    const int n = m_pChain ? m_pChain->GetPlugInCount() : 0;
    if (n != static_cast<int>(m_rows.size())) {
        for (CNWFxControl* row : m_rows) {
            m_pStrip->RemoveControl(row);
            delete row;
        }
        m_rows.clear();
        for (int i = 0; i < n; ++i) {
            auto* row = new CNWFxControl(m_pStrip, this, m_bHasLights);
            m_pStrip->AddControl(row, TRUE, FALSE);
            m_rows.push_back(row);
        }
    }
    if (m_pBypassBtn)
        m_pBypassBtn->SetCheck(m_pChain && m_pChain->IsBypassed() ? FALSE : TRUE, FALSE);
    // Collects the class and instance ids of the plug-ins that could be read; the manager prunes
    // this strip's stored parameter lists against them below.
    std::set<MIXFXKEY, MixFxKeyLess> present;
    for (int i = 0; i < n; ++i) {
        IUnknown* plugIn = nullptr;
        if (FAILED(m_pChain->GetPlugIn(i, &plugIn)) || !plugIn)
            continue;  // the row stays as it was
        plugIn->Release();
        PlugInRef record = FreshRecord();
        m_pChain->GetPlugInInfo(i, &record);
        CNWFxControl* row = m_rows[static_cast<std::size_t>(i)];
        row->SetName(RowText(i, record));
        if (m_bHasLights)
            row->SetCheck(record.bypassed == 0 ? TRUE : FALSE, FALSE);
        present.insert(MIXFXKEY{record.clsid, record.instanceId});
    }
    int selection = m_nSelected;
    // A bin with rows ends up with one of them selected: the clamp turns -1 into 0, and index 4
    // with 3 rows into 2.
    if (n > 0)
        selection = std::clamp(selection, 0, n - 1);
    else
        selection = -1;
    SelectRow(-1);
    SelectRow(selection);
    if (CMixerManager* manager = m_pStrip->GetManager())
        manager->PrunePluginParamLists(static_cast<std::int32_t>(m_pStrip->GetStripId()), present);
    ApplyLooks();
    EnsureSelectionVisible();
    m_pStrip->UpdateAll();
}

void CMixerFxBin::UpdateRowStates() {
    // Rows of a bypassed chain take no input; a missing chain counts as active.
    const BOOL active = m_pChain && m_pChain->IsBypassed() ? FALSE : TRUE;
    for (CNWFxControl* row : m_rows)
        row->EnableInput(active);
}

// ---------------------------------------------------------------- layout and painting

void CMixerFxBin::Layout(int mode, const RECT* rc) {
    // Mode 0 or a missing rectangle hides the bin's controls. The emptied m_rcBin also makes
    // DragOverPoint and DropAt refuse points, since PtInRect finds nothing in an empty rectangle.
    if (mode == 0 || !rc) {
        for (CNWControl* c : {static_cast<CNWControl*>(m_pBypassBtn), static_cast<CNWControl*>(m_pScrollUp),
                              static_cast<CNWControl*>(m_pScrollDown)})
            if (c)
                c->SetVisible(0);
        for (CNWFxControl* row : m_rows)
            row->SetVisible(0);
        for (CNWControl* c : m_paramCtrls)
            c->SetVisible(0);
        m_rcBin = RECT{};
        return;
    }
    const int visible = GetVisibleRows();
    const int count = static_cast<int>(m_rows.size());
    const BOOL canUp = m_nFirstRow != 0;
    // The list may scroll until one slot stays empty after the last row. With 5 rows and 4
    // visible, the down button shows at first rows 0 and 1 and goes at 2, where 5 - 2 = 3 is below
    // 4. EnsureSelectionVisible and OnScrollButton use the same limit.
    const BOOL canDown = count - m_nFirstRow >= visible;
    const BOOL shown = rc->top > -2;
    m_rcBin = *rc;
    const RECT list{rc->left + 4, rc->top + 6, rc->right - 5, rc->bottom - 2};
    if (m_pBypassBtn)
        m_pBypassBtn->SetVisible(0);
    SIZE button{};
    m_pScrollUp->GetSize(&button);
    const POINT upAt{m_rcBin.right - button.cx - 5, m_rcBin.top + 7};
    m_pScrollUp->SetPosition(&upAt, FALSE);
    m_pScrollUp->SetVisible(shown && canUp ? 1 : 0);
    SIZE downSize{};
    m_pScrollDown->GetSize(&downSize);
    const POINT downAt{m_rcBin.right - downSize.cx - 5, m_rcBin.top + m_nBinHeight - downSize.cy - 2};
    m_pScrollDown->SetPosition(&downAt, FALSE);
    m_pScrollDown->SetVisible(shown && canDown ? 1 : 0);

    // Rows make room as soon as either scroll button is needed, so their width does not depend on
    // which one shows. With a list 91 wide and a button of 10, 91 - 2 = 89, and taking off 11
    // leaves 78.
    int width = (list.right - list.left) - 2;
    if (canUp || canDown)
        width -= button.cx + 1;
    POINT at{list.left, list.top};
    int placed = 0;
    for (int i = 0; i < count; ++i) {
        CNWFxControl* row = m_rows[static_cast<std::size_t>(i)];
        const SIZE size{std::max(0, width), kRowHeight};
        row->SetSize(&size, FALSE);
        row->SetPosition(&at, FALSE);
        // Hidden rows do not advance the position, so the first visible row starts at the top of
        // the list.
        if (i < m_nFirstRow || placed >= visible) {
            row->SetVisible(0);
            continue;
        }
        row->SetVisible(shown ? 1 : 0);
        at.y += kRowHeight;
        ++placed;
    }
    POINT param{m_rcBin.left + 2, list.top + m_nBinHeight};
    // Sliders show in mode 2 alone, stacked below the list with a gap of 2. They keep their own
    // height and take their width from the bin.
    for (CNWControl* c : m_paramCtrls) {
        if (mode != 2) {
            c->SetVisible(0);
            continue;
        }
        SIZE size{};
        c->GetSize(&size);
        size.cx = (m_rcBin.right - m_rcBin.left) - 4;
        c->SetSize(&size, FALSE);
        c->SetPosition(&param, FALSE);
        c->SetVisible(1);
        param.y += size.cy + 2;
    }
}

void CMixerFxBin::Draw(const RECT* rc, CDC* dc) {
    if (!rc || !dc || !dc->RectVisible(rc))
        return;
    const UINT id = m_pChain && m_pChain->IsBypassed() ? kBmpBinBypassed : kBmpBin;
    CBitmap* bitmap = CBitmapCache::GetInstance()->GetBitmap(id);
    if (bitmap && m_nBinHeight > 0) {
        CDC source;
        if (source.CreateCompatibleDC(dc)) {
            const HGDIOBJ old = source.SelectObject(*bitmap);
            RECT r = *rc;
            ::InflateRect(&r, -2, -2);
            dc->BitBlt(r.left, r.top, kEdgeWidth, m_nBinHeight, &source, 0, 0, SRCCOPY);
            // A tile width of 0 would leave x where it is and the loop would not end, hence the
            // test. The last tile is cut to the space left: 100 units with a tile of 40 are filled
            // as 40, 40 and 20.
            if (m_nTileWidth > 0)
                for (int x = r.left + kEdgeWidth; x < r.right - kEdgeWidth; x += m_nTileWidth) {
                    const int w = std::min(m_nTileWidth, static_cast<int>(r.right) - kEdgeWidth - x);
                    dc->BitBlt(x, r.top, w, m_nBinHeight, &source, kEdgeWidth, 0, SRCCOPY);
                }
            dc->BitBlt(r.right - kEdgeWidth, r.top, kEdgeWidth, m_nBinHeight, &source, m_nBitmapWidth - kEdgeWidth, 0,
                       SRCCOPY);
            // The bitmap belongs to the cache, so it is taken out of the temporary context before
            // that goes away.
            source.SelectObject(old);
        }
    }
    if (m_bDropMarker && s_pDropPen) {
        // The line marks where the plug-in would go in: at the top edge of the row with the drop
        // index. Index -1 stands for the end of the chain and is drawn under the last row; an
        // empty bin has the line near its top.
        int y = m_rcBin.top + 6;
        if (!m_rows.empty())
            y = m_nDropIndex == -1 || m_nDropIndex >= static_cast<int>(m_rows.size())
                    ? m_rows.back()->GetRect().bottom
                    : m_rows[static_cast<std::size_t>(m_nDropIndex)]->GetRect().top;
        const HGDIOBJ old = dc->SelectObject(s_pDropPen);
        dc->MoveTo(m_rcBin.left + 2, y);
        dc->LineTo(m_rcBin.right - 2, y);
        dc->SelectObject(old);
    }
}

HRESULT CMixerFxBin::ApplyLooks() {
    const COLORREF rowText = GetColorFromTable(kColourRowText);
    // Each row's current look is read and adjusted, so style bits not named here stay as they
    // were.
    for (CNWFxControl* row : m_rows) {
        NWCTRLLOOK look{};
        row->GetLook(&look);
        look.style &= ~((1u << 1) | (1u << 4) | (1u << 5) | (1u << 12) | (1u << 13));
        look.style |= 1u;
        look.nAlign = 0;
        look.crText = rowText;
        look.crTextDisabled = DarkenColor(rowText, 0.2);
        look.dwMask = 33128;
        row->SetLook(&look);
    }
    const COLORREF sliderText = GetColorFromTable(kColourSliderText);
    for (CNWControl* c : m_paramCtrls) {
        if (!SliderLooksApply(c))
            continue;
        NWCTRLLOOK look = CMixerBaseStrip::GetLook(CMixerBaseStrip::LOOK_G);
        look.style = (look.style & ~(1u << 9)) | (1u << 8);
        look.crText = sliderText;
        look.crTextDisabled = DarkenColor(sliderText, 0.5);
        c->SetLook(&look);
        static_cast<CNWHorizGradientCtrl*>(c)->SetBarColor(GetColorFromTable(kColourSliderFill), 0.2);
    }
    return S_OK;
}

// ---------------------------------------------------------------- selection and scrolling

void CMixerFxBin::SelectRow(int index) {
    // Because an unchanged index ends here, callers select -1 first when another plug-in may now
    // sit at the same index; otherwise the sliders would not be rebuilt.
    if (index == m_nSelected)
        return;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_rows[i]->SetHighlight(static_cast<int>(i) == index ? TRUE : FALSE);
    // The index must be set before the sliders are rebuilt, because RebuildParamControls finds the
    // plug-in through it. The layout comes last, since new sliders still need a place.
    m_nSelected = index;
    RebuildParamControls();
    m_pStrip->RecalcLayout();
}

HRESULT CMixerFxBin::SetFirstRow(int first) {
    if (first < 0)
        return E_INVALIDARG;
    if (first == m_nFirstRow)
        return S_OK;
    m_nFirstRow = first;
    UpdateRowStates();
    m_pStrip->RecalcLayout();
    return S_OK;
}

// Scrolls just far enough. With 4 visible rows from first row 0, selecting row 6 scrolls to 6 - 4
// + 1 = 3, which puts it in the last slot; going back to row 1 then makes 1 the first row. With no
// selection the last branch passes -1, which SetFirstRow refuses, so the position stays.
void CMixerFxBin::EnsureSelectionVisible() {
    const int visible = GetVisibleRows();
    const int count = m_pChain ? m_pChain->GetPlugInCount() : 0;
    const int maxFirst = count - visible + 1;
    const int clamped = maxFirst < 0 ? 0 : std::clamp(m_nFirstRow, 0, maxFirst);
    const int s = m_nSelected;
    if (s >= m_nFirstRow && s < m_nFirstRow + visible)
        SetFirstRow(clamped);
    else if (s >= m_nFirstRow + visible)
        SetFirstRow(s - visible + 1);
    else
        SetFirstRow(s);
}

int CMixerFxBin::SelectAdjacentRow(BOOL next) {
    const int last = static_cast<int>(m_rows.size()) - 1;
    // Stops at the ends instead of wrapping: from the last of 3 rows, next stays at 2. The target
    // is worked out before SelectRow(-1) overwrites the index it starts from.
    const int target = std::clamp(m_nSelected + (next ? 1 : -1), 0, std::max(0, last));
    SelectRow(-1);
    SelectRow(target);
    EnsureSelectionVisible();
    return 1;
}

int CMixerFxBin::OnRowFocus(CNWControl* control) {
    const int i = IndexOfControl(control);
    if (i == -1)
        return 0;
    SelectRow(i);
    EnsureSelectionVisible();
    return 1;
}

// Answers 0 when the control is not the bypass button or there is no chain, and 1 once it has
// acted; the row and scroll handlers use the same two answers.
int CMixerFxBin::OnBypassButton(CNWControl* control) {
    if (!control || control != m_pBypassBtn || !m_pChain)
        return 0;
    m_pChain->SetBypassed(m_pChain->IsBypassed() ? FALSE : TRUE);
    return 1;
}

int CMixerFxBin::OnScrollButton(CNWControl* control) {
    if (!control)
        return 0;
    const int count = static_cast<int>(m_rows.size());
    if (control == m_pScrollUp) {
        SetFirstRow(std::max(m_nFirstRow - 1, 0));
        return 1;
    }
    if (control == m_pScrollDown) {
        // Stops at the limit that EnsureSelectionVisible uses: 6 rows with 4 visible go no further
        // than first row 3. With fewer rows than slots, 2 - 4 + 1 = -1 is raised to 0.
        SetFirstRow(std::max(0, std::min(m_nFirstRow + 1, count - GetVisibleRows() + 1)));
        return 1;
    }
    return 0;
}

int CMixerFxBin::OnRowContextMenu(CNWControl* control) {
    const int i = IndexOfControl(control);
    if (i == -1)
        return 0;
    // The menu opens at the row's top-left corner and acts on that row, whichever one is selected.
    const RECT& r = control->GetRect();
    ShowContextMenu(r.left, r.top, i);
    return 1;
}

// ---------------------------------------------------------------- the menu

void CMixerFxBin::ReleaseMenu() {
    if (m_pMenu)
        m_pMenu->DestroyMenu();
    m_pMenu.reset();
}

// The menu is built once and kept, and ShowContextMenu adjusts its items at each opening.
// InsertFromCommand reads a plug-in's name back from it, so it has to exist until the command has
// been carried out.
void CMixerFxBin::BuildMenu() {
    m_pMenu = std::make_unique<CMenu>();
    m_pMenu->CreatePopupMenu();
    HMENU menu = m_pMenu->GetSafeHmenu();
    auto text = [](UINT id) { return resources::loadString(id); };
    ::AppendMenuW(menu, MF_STRING, kCmdDelete, text(kStrDelete).c_str());
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // Each list's placeholder (its title, command 0) becomes the popup of its plug-ins.
    auto list = [&](CPlugInManager& manager) {
        const PlugInMenuStrings strings = GetPlugInMenuStrings(manager);
        ::AppendMenuW(menu, MF_STRING, 0, text(strings.placeholder).c_str());
        InsertPlugInMenu(manager, menu, TRUE);
    };
    if (!m_bHasLights) {
        list(CMidiPlugInManager::GetInstance());
        return;
    }
    ::AppendMenuW(menu, MF_STRING, kCmdBypassBin, text(kStrBypassBin).c_str());
    ::AppendMenuW(menu, MF_STRING, kCmdParamAutomation, text(CAudioPlugInManager::GetEnvelopeCommandStringId()).c_str());
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    list(CAudioPlugInManager::GetInstance());
    // Synths are left out for a surround bus, in line with CanAcceptDrop, which refuses to take
    // one there.
    if (IsStripStereo())
        list(CSynthPlugInManager::GetInstance());
}

HRESULT CMixerFxBin::ShowContextMenu(int x, int y, int row) {
    if (shell::IsTransportRecording()) {
        ::MessageBeep(0xFFFFFFFF);
        return 0;
    }
    if (!m_pMenu)
        BuildMenu();
    HMENU menu = m_pMenu->GetSafeHmenu();
    BOOL hasParams = FALSE;
    // A row of -1 stands for no row: the delete item is greyed, and an insert goes to the end of
    // the chain.
    if (row != -1) {
        IUnknown* plugIn = nullptr;
        if (!m_pChain || FAILED(m_pChain->GetPlugIn(row, &plugIn)) || !plugIn)
            return E_FAIL;
        Held<IUnknown> held(plugIn);
        Held<IMediaParams> params(AskFor<IMediaParams>(plugIn));
        hasParams = params ? TRUE : FALSE;
    }
    ::EnableMenuItem(menu, kCmdDelete, MF_BYCOMMAND | (row == -1 ? MF_GRAYED : MF_ENABLED));
    // The audio list has no parameter-automation set-up to run yet: the item is greyed always,
    // and would otherwise need a row whose plug-in has parameters and a stopped transport.
    (void)hasParams;
    ::EnableMenuItem(menu, kCmdParamAutomation, MF_BYCOMMAND | MF_GRAYED);
    ::CheckMenuItem(menu, kCmdBypassBin,
                    MF_BYCOMMAND | (m_pChain && m_pChain->IsBypassed() ? MF_CHECKED : MF_UNCHECKED));
    const int count = ::GetMenuItemCount(menu);
    // GetMenuItemID gives 0 for a separator or for a placeholder without a popup, and -1 for an
    // item that has one. This drops an idle last entry and leaves a filled list alone.
    if (count > 0 && ::GetMenuItemID(menu, count - 1) == 0)
        ::DeleteMenu(menu, static_cast<UINT>(count - 1), MF_BYPOSITION);
    const std::u16string synths = resources::loadString(GetPlugInMenuStrings(CSynthPlugInManager::GetInstance()).label);
    // An item with a popup has no command id to find it by, so the synth list is found by its
    // label. It is enabled only while the transport is not playing and the render engine is not
    // streaming.
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        WCHAR buffer[256] = {};
        const int n = ::GetMenuStringW(menu, static_cast<UINT>(i), buffer, 256, MF_BYPOSITION);
        if (n > 0 && std::u16string(buffer, static_cast<std::size_t>(n)) == synths) {
            CRenderEngine* render = GetRenderEngine();
            const bool idle = !shell::IsTransportPlaying() && !(render && render->IsStreaming() == S_OK);
            ::EnableMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | (idle ? MF_ENABLED : MF_GRAYED));
            break;
        }
    }
    const UINT id = m_pStrip->TrackMenuAt(menu, x, y);
    // Nothing was chosen; 1 sets this apart from a command that was carried out, which gives 0.
    if (id == 0)
        return 1;
    CAudioPlugInManager& audio = CAudioPlugInManager::GetInstance();
    CMidiPlugInManager& midi = CMidiPlugInManager::GetInstance();
    CSynthPlugInManager& synth = CSynthPlugInManager::GetInstance();
    // Each manager has a range of command ids that excludes its last value, and the range that
    // holds the id tells which manager can resolve it.
    if (id >= midi.GetFirstCommandId() && id < midi.GetLastCommandId())
        return InsertFromCommand(id, &midi, row);
    if (id >= audio.GetFirstCommandId() && id < audio.GetLastCommandId())
        return InsertFromCommand(id, &audio, row);
    if (id >= synth.GetFirstCommandId() && id < synth.GetLastCommandId())
        return InsertFromCommand(id, &synth, row);
    if (id == kCmdDelete) {
        const HRESULT hr = DeletePlugIn(row);
        return FAILED(hr) ? hr : 0;
    }
    if (id == kCmdBypassBin && m_pChain) {
        m_pChain->SetBypassed(m_pChain->IsBypassed() ? FALSE : TRUE);
        Notify(kHintEffects, -1);
    }
    return 0;
}

HRESULT CMixerFxBin::InsertFromCommand(UINT id, CPlugInManager* manager, int row) {
    if (!manager)
        return E_INVALIDARG;
    // A row of -1 means append: with 3 plug-ins the new one gets index 3. This is settled here
    // because the same index serves for the insert and then for opening the properties.
    if (row == -1)
        row = m_pChain ? m_pChain->GetPlugInCount() : 0;
    CPlugIn* entry = manager->GetPlugInFromCommand(id);
    if (!entry)
        return E_FAIL;
    PlugInRef record = FreshRecord();
    record.rackSynth = CSynthPlugInManager::GetInstance().FindPlugInByClsid(entry->clsid) ? 1 : 0;
    WCHAR text[256] = {};
    std::u16string name;
    if (m_pMenu && ::GetMenuStringW(m_pMenu->GetSafeHmenu(), id, text, 256, MF_BYCOMMAND) > 0)
        name = text;
    else
        name = entry->name;
    FillPlugInRefEntry(&record, entry->clsid, name);
    // A failed insert ends with 0 and not with an error, since InsertPlugIn does the reporting
    // when the chain refuses.
    if (FAILED(InsertPlugIn(&record, row)))
        return 0;
    const HRESULT hr = ShowPlugInProperties(row);
    return FAILED(hr) ? hr : 0;
}

// The tell flag is FALSE while a drag hovers, where the question is put again and again, and TRUE
// for an actual insert.
BOOL CMixerFxBin::CanInsertWithSurround(BOOL tell) {
    return SurroundLimitAllows(m_pStrip->GetTopology(), kSurroundLimitedClsid, FALSE, tell);
}

// Changes the chain first, then brings the document, the hints and the selection up to date, so a
// refusal leaves those alone. On success the new plug-in is the selected one, which CopyPlugIn
// relies on.
HRESULT CMixerFxBin::InsertPlugIn(const PlugInRef* record, int index) {
    if (!m_pChain || !record)
        return E_FAIL;
    if (record->clsid == kSurroundLimitedClsid && !IsStripStereo() && !CanInsertWithSurround(TRUE))
        return E_FAIL;
    CWaitCursorScope wait;
    if (index == -1)
        index = m_pChain->GetPlugInCount();
    // The chain gets a copy to work on, so the caller's record stays as it was. A record created
    // through the adapter adds one bit to the flags: 3 | 8 = 11.
    PlugInRef copy = *record;
    const std::uint32_t flags = record->adapterCreated ? 11u : 3u;
    const HRESULT hr = m_pChain->InsertPlugIn(index, &copy, flags);
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        ReportChainInsertFailure(hr, m_bHasLights ? FALSE : TRUE, *record);
        return E_FAIL;
    }
    IUnknown* plugIn = nullptr;
    if (SUCCEEDED(m_pChain->GetPlugIn(index, &plugIn)) && plugIn) {
        plugIn->Release();
        Notify(kHintChannels, static_cast<std::intptr_t>(m_pStrip->GetStripId()));
    }
    if (m_pDoc)
        m_pDoc->SetModifiedFlag(TRUE);
    Notify(kHintEffects, -1);
    // If the index is already selected, SelectRow alone would return early and leave the sliders
    // on the plug-in that has just moved down one place.
    SelectRow(-1);
    SelectRow(index);
    m_pStrip->RecalcLayout();
    return S_OK;
}

HRESULT CMixerFxBin::DeletePlugIn(int index) {
    if (!m_pChain || index < 0 || index >= m_pChain->GetPlugInCount())
        return E_INVALIDARG;
    CWaitCursorScope wait;
    IUnknown* plugIn = nullptr;
    if (FAILED(m_pChain->GetPlugIn(index, &plugIn)) || !plugIn)
        return E_FAIL;
    Held<IUnknown> held(plugIn);
    if (!m_pChain->RemovePlugIn(index)) {
        ReportLastAudioError();
    } else {
        Notify(kHintEffects, -1);
        Notify(kHintRouted, -1);
        // No property window may stay open over an effect the chain let go of: it closes while
        // this reference still keeps the effect alive.
        if (IEffectPropsViews* views = GetEffectPropsViews())
            views->CloseEffectPropsViewFor(plugIn);
        // Deleting the last of 3 rows while it is selected moves the selection from 2 to 1;
        // deleting the only row gives -1.
        const int count = m_pChain->GetPlugInCount();
        const int selection = m_nSelected >= count ? count - 1 : m_nSelected;
        SelectRow(-1);
        SelectRow(selection);
    }
    if (m_pDoc)
        m_pDoc->SetModifiedFlag(TRUE);
    return S_OK;
}

HRESULT CMixerFxBin::ShowPlugInProperties(int index) {
    IEffectPropsViews* views = GetEffectPropsViews();
    if (!views)
        return 0;
    IUnknown* plugIn = nullptr;
    if (!m_pChain || FAILED(m_pChain->GetPlugIn(index, &plugIn)) || !plugIn)
        return E_FAIL;
    PlugInRef record = FreshRecord();
    // Until the view is shown the reference is still held here, so this failure path has to
    // release it.
    if (!m_pChain->GetPlugInInfo(index, &record)) {
        plugIn->Release();
        return E_FAIL;
    }
    // The view takes over this reference.
    views->ShowEffectPropsView(m_pDoc, plugIn, &record, m_nOwnerKind);
    return 0;
}

// ---------------------------------------------------------------- parameter sliders

HRESULT CMixerFxBin::SelectedPlugIn(IUnknown** out, PlugInRef* record) {
    *out = nullptr;
    // On success the caller owns one reference through out; on failure out is null and there is
    // nothing to release.
    if (!m_pChain || m_nSelected < 0)
        return E_FAIL;
    if (FAILED(m_pChain->GetPlugIn(m_nSelected, out)) || !*out)
        return E_FAIL;
    *record = FreshRecord();
    if (!m_pChain->GetPlugInInfo(m_nSelected, record)) {
        (*out)->Release();
        *out = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

// Fills the list with the parameter behind each slider. The default is one slider per parameter in
// order, so a count of 3 gives 0, 1, 2; a list stored for this strip, class and instance replaces
// it as a whole.
HRESULT CMixerFxBin::CurrentParamList(const PlugInRef& record, std::uint32_t count, std::vector<std::int32_t>* list) {
    list->clear();
    for (std::uint32_t k = 0; k < count; ++k)
        list->push_back(static_cast<std::int32_t>(k));
    if (count == 0)
        return S_OK;
    CMixerManager* manager = m_pStrip->GetManager();
    if (!manager)
        return S_OK;
    std::vector<std::int32_t> stored;
    const HRESULT hr = manager->GetPluginParamList(static_cast<std::int32_t>(m_pStrip->GetStripId()), record.clsid,
                                                   record.instanceId, &stored);
    if (FAILED(hr))
        return hr;
    // S_OK alone means that a stored list was found. Another success code keeps the default, while
    // a failure has already been passed on.
    if (hr == S_OK)
        *list = stored;
    return S_OK;
}

// The binding names the plug-in by class and instance id and not by chain index, so it does not
// depend on the plug-in's place in the chain.
HRESULT CMixerFxBin::BindParamControl(CNWControl* control, const PlugInRef& record, std::uint32_t param,
                                      BOOL toggle) {
    return m_pStrip->BindControl(control, m_pStrip->GetAudioDocument(), 0.0, 0.0, kPlugInParamType, kPlugInContainer,
                                 record.clsid, record.instanceId, FALSE, param, toggle);
}

// Discards the sliders and makes new ones for the selected plug-in. Each old one is taken off the
// strip before it is deleted, so the strip is not left with a dangling pointer. Returns 1 when
// there is nothing to show, as with no selection or a plug-in that lacks the parameter interfaces.
HRESULT CMixerFxBin::RebuildParamControls() {
    for (CNWControl* c : m_paramCtrls) {
        m_pStrip->RemoveControl(c);
        delete c;
    }
    m_paramCtrls.clear();
    if (m_nSelected < 0)
        return 1;
    IUnknown* plugIn = nullptr;
    PlugInRef record{};
    if (FAILED(SelectedPlugIn(&plugIn, &record)))
        return 1;
    PlugInParams held;
    if (!held.Take(plugIn))
        return 1;
    IMediaParams* params = held.params.p;
    IMediaParamInfo* info = held.info.p;
    std::uint32_t n = 0;
    if (FAILED(info->GetParamCount(&n)))
        return 1;
    n = std::min(n, kMaxParamCtrls);
    std::vector<std::int32_t> list;
    if (HRESULT hr = CurrentParamList(record, n, &list); FAILED(hr))
        return hr;
    const bool wrapper = record.clsid == kWrapperFilterClsid;
    for (std::size_t k = 0; k < list.size(); ++k) {
        std::uint32_t p = static_cast<std::uint32_t>(list[k]);
        _MP_PARAMINFO pinfo{};
        if (wrapper) {
            if (k >= n)
                break;
            // In slot 2, for example, a stored parameter 40 that can no longer be read becomes
            // parameter 2. The corrected list is stored, so the next rebuild starts from it.
            if (FAILED(info->GetParamInfo(p, &pinfo))) {
                // The wrapped plug-in changed: the slider falls back to its default parameter.
                list[k] = static_cast<std::int32_t>(k);
                if (CMixerManager* manager = m_pStrip->GetManager())
                    manager->SetPluginParamList(static_cast<std::int32_t>(m_pStrip->GetStripId()), record.clsid,
                                                record.instanceId, list);
                p = static_cast<std::uint32_t>(k);
            }
        }
        float value = 0;
        // The value is not used further; reading it checks that the parameter answers. The first
        // one that does not ends the loop, and the sliders made so far stay.
        if (FAILED(info->GetParamInfo(p, &pinfo)) || FAILED(params->GetParam(p, &value)))
            break;
        auto* slider = new CNWHorizGradientCtrl(m_pStrip, kBmpParamSlider, 7, 0);
        slider->SetName(CString(pinfo.szLabel));
        slider->EnableInput(1);
        m_pStrip->AddControl(slider, TRUE, FALSE);
        if (FAILED(BindParamControl(slider, record, p, pinfo.mpType == MPT_BOOL ? TRUE : FALSE))) {
            // It stays on the site, unbound, and is removed with the next rebuild.
            m_paramCtrls.push_back(slider);
            break;
        }
        m_paramCtrls.push_back(slider);
    }
    ApplyLooks();
    return S_OK;
}

HRESULT CMixerFxBin::AssignParamToControl(CNWControl* control, int param) {
    IUnknown* plugIn = nullptr;
    PlugInRef record{};
    if (!m_pChain || m_nSelected < 0 || FAILED(m_pChain->GetPlugIn(m_nSelected, &plugIn)) || !plugIn)
        return E_FAIL;
    Held<IUnknown> held(plugIn);
    Held<IMediaParams> params(AskFor<IMediaParams>(plugIn));
    if (!params)
        return E_NOINTERFACE;
    Held<IMediaParamInfo> info(AskFor<IMediaParamInfo>(params.p));
    if (!info)
        return E_NOINTERFACE;
    std::uint32_t count = 0;
    if (HRESULT hr = info->GetParamCount(&count); FAILED(hr))
        return hr;
    // The number is checked against the plug-in's full count and not against the slider limit, so
    // a parameter beyond the first kMaxParamCtrls can be reached this way.
    if (param < 0 || static_cast<std::uint32_t>(param) >= count)
        return E_INVALIDARG;
    record = FreshRecord();
    if (!m_pChain->GetPlugInInfo(m_nSelected, &record))
        return E_FAIL;
    const auto at = std::find(m_paramCtrls.begin(), m_paramCtrls.end(), control);
    if (at == m_paramCtrls.end())
        return E_FAIL;
    const std::size_t k = static_cast<std::size_t>(at - m_paramCtrls.begin());
    std::vector<std::int32_t> list;
    if (HRESULT hr = CurrentParamList(record, std::min(count, kMaxParamCtrls), &list); FAILED(hr))
        return hr;
    // A shorter list is filled up with 0 to make room for this slider's slot: size 2 and slot 3
    // give size 4.
    if (k >= list.size())
        list.resize(k + 1, 0);
    if (m_pStrip->GetBinding(control))
        if (HRESULT hr = m_pStrip->UnbindControl(control); FAILED(hr))
            return hr;
    _MP_PARAMINFO pinfo{};
    float value = 0;
    const auto p = static_cast<std::uint32_t>(param);
    if (HRESULT hr = info->GetParamInfo(p, &pinfo); FAILED(hr))
        return hr;
    if (HRESULT hr = params->GetParam(p, &value); FAILED(hr))
        return hr;
    control->SetName(CString(pinfo.szLabel));
    if (HRESULT hr = BindParamControl(control, record, p, pinfo.mpType == MPT_BOOL ? TRUE : FALSE); FAILED(hr))
        return hr;
    // The list is changed and stored only after the binding worked, so a failed attempt does not
    // come back with the next rebuild.
    list[k] = param;
    if (CMixerManager* manager = m_pStrip->GetManager())
        manager->SetPluginParamList(static_cast<std::int32_t>(m_pStrip->GetStripId()), record.clsid, record.instanceId,
                                    list);
    return S_OK;
}

// Returns 0 when the control is not one of this bin's sliders or there is no menu, otherwise 1,
// even if the menu could not be filled completely.
int CMixerFxBin::FillParamMenu(CNWControl* control, CMenu* menu) {
    const auto at = std::find(m_paramCtrls.begin(), m_paramCtrls.end(), control);
    if (at == m_paramCtrls.end() || !menu)
        return 0;
    const std::size_t k = static_cast<std::size_t>(at - m_paramCtrls.begin());
    IUnknown* plugIn = nullptr;
    PlugInRef record{};
    if (FAILED(SelectedPlugIn(&plugIn, &record)))
        return 1;
    PlugInParams held;
    if (!held.Take(plugIn))
        return 1;
    IMediaParams* params = held.params.p;
    IMediaParamInfo* info = held.info.p;
    std::uint32_t count = 0;
    info->GetParamCount(&count);
    for (std::uint32_t i = 0; i < count; ++i) {
        _MP_PARAMINFO pinfo{};
        if (FAILED(info->GetParamInfo(i, &pinfo)))
            return 1;
        // The id is the parameter number plus 1, because 0 stands for no choice. Parameter 4 gets
        // id 5, and OnParamMenuCommand takes the 1 off again.
        menu->AppendMenu(MF_STRING, i + 1, pinfo.szLabel);
    }
    // Without a stored entry, slot k shows parameter k, the same default as in CurrentParamList.
    std::int32_t current = static_cast<std::int32_t>(k);
    std::vector<std::int32_t> stored;
    if (CMixerManager* manager = m_pStrip->GetManager())
        if (manager->GetPluginParamList(static_cast<std::int32_t>(m_pStrip->GetStripId()), record.clsid,
                                        record.instanceId, &stored) == S_OK &&
            k < stored.size())
            current = stored[k];
    ::CheckMenuItem(menu->GetSafeHmenu(), static_cast<UINT>(current + 1), MF_BYCOMMAND | MF_CHECKED);
    return 1;
}

HRESULT CMixerFxBin::OnParamMenuCommand(CNWControl* control, UINT id) {
    if (id == 0)
        return 0;
    const HRESULT hr = AssignParamToControl(control, static_cast<int>(id) - 1);
    return FAILED(hr) ? hr : 0;
}

// ---------------------------------------------------------------- dragging rows between bins

void CMixerFxBin::InvalidateBin() {
    if (HWND wnd = m_pStrip->GetLiveHostWindow())
        ::InvalidateRect(wnd, &m_rcBin, TRUE);
}

BOOL CMixerFxBin::ReadDropData(COleDataObject* data, fx_drag::Block* block) {
    if (!data || s_cfFxInfo == 0 || !data->IsDataAvailable(static_cast<CLIPFORMAT>(s_cfFxInfo)))
        return FALSE;
    const std::vector<std::uint8_t> bytes = data->GetData(static_cast<CLIPFORMAT>(s_cfFxInfo));
    return fx_drag::ReadBlock(bytes.data(), bytes.size(), block);
}

// The block has to be of this bin's drag kind. Bins with lights add the surround rules: a surround
// bin refuses synths, and also the limited plug-in when CanInsertWithSurround says no.
BOOL CMixerFxBin::CanAcceptDrop(COleDataObject* data) {
    fx_drag::Block block;
    if (!ReadDropData(data, &block))
        return FALSE;
    if (block.kind != static_cast<std::uint32_t>(GetDragKind()))
        return FALSE;
    if (m_bHasLights) {
        const BOOL surround = IsStripStereo() ? FALSE : TRUE;
        if (surround) {
            if (CSynthPlugInManager::GetInstance().FindPlugInByClsid(block.record.clsid))
                return FALSE;
            if (block.record.clsid == kSurroundLimitedClsid && !CanInsertWithSurround(FALSE))
                return FALSE;
        }
        // Plug-ins hosted through the adapter do not cross between surround and stereo bins.
        if ((block.sourceSurround ? TRUE : FALSE) != surround && block.record.adapterCreated)
            return FALSE;
    }
    return TRUE;
}

// Remembers the row under the pointer as the insertion point and repaints when it changes, so that
// the marker follows. This happens before the data is judged, and so also for data that is then
// refused.
BOOL CMixerFxBin::TrackDropPoint(POINT pt, COleDataObject* data) {
    const int index = IndexOfControl(m_pStrip->ControlFromPoint(pt));
    if (index != m_nDropIndex) {
        m_nDropIndex = index;
        InvalidateBin();
    }
    return CanAcceptDrop(data);
}

BOOL CMixerFxBin::DragOverPoint(POINT pt, COleDataObject* data) {
    if (!::PtInRect(&m_rcBin, pt))
        return FALSE;
    return TrackDropPoint(pt, data);
}

void CMixerFxBin::SetDropMarker(BOOL on) {
    on = on ? TRUE : FALSE;
    if (on == m_bDropMarker)
        return;
    m_bDropMarker = on;
    InvalidateBin();
    // Switching off forgets the insertion point, so a drop has to be carried out before the marker
    // goes.
    if (!on)
        m_nDropIndex = -1;
}

BOOL CMixerFxBin::DropAt(POINT pt, COleDataObject* data, DROPEFFECT effect) {
    fx_drag::Block block;
    if (!::PtInRect(&m_rcBin, pt) || !ReadDropData(data, &block))
        return FALSE;
    if ((block.chain == m_pChain && block.index == m_nDropIndex) ||
        block.kind != static_cast<std::uint32_t>(GetDragKind()))
        return FALSE;
    if (effect == DROPEFFECT_COPY)
        CopyPlugIn(&block);
    else
        MovePlugIn(&block.record, m_nDropIndex, block.chain, block.index, block.sourceSurround);
    return TRUE;
}

HRESULT CMixerFxBin::MovePlugIn(const PlugInRef* record, int destIndex, IFxChain* source, int sourceIndex,
                                BOOL sourceSurround) {
    CWaitCursorScope wait;
    const BOOL destSurround = IsStripStereo() ? FALSE : TRUE;
    if (!source || !m_pChain || !record)
        return E_FAIL;
    // The plug-in is crossing between surround and stereo, so its property window is closed. This
    // has to come before the move, while sourceIndex still names the plug-in in the source chain.
    if ((sourceSurround ? TRUE : FALSE) != destSurround)
        if (IEffectPropsViews* views = GetEffectPropsViews()) {
            IUnknown* plugIn = nullptr;
            if (SUCCEEDED(source->GetPlugIn(sourceIndex, &plugIn)) && plugIn) {
                views->CloseEffectPropsViewFor(plugIn);
                plugIn->Release();
            }
        }
    if (destIndex == -1)
        destIndex = m_pChain->GetPlugInCount();
    if (!source->MovePlugIn(sourceIndex, m_pChain, destIndex)) {
        ReportLastAudioError();
        if (CBaseApp* app = GetBaseApp()) {
            // The message names the plug-in that could not be moved.
            std::u16string text = resources::loadString(kStrMoveFailed);
            if (const std::size_t at = text.find(u"%s"); at != std::u16string::npos)
                text.replace(at, 2, RecordName(*record).GetString());
            app->ShowMessage(text.c_str(), 0);
        }
        return E_FAIL;
    }
    // Within one chain, taking the plug-in out shifts the later ones up by one: moving row 1 to
    // index 3 leaves it at 2, while moving row 3 to index 1 leaves it at 1. A move from another
    // chain does not touch the selection here.
    if (source == m_pChain)
        m_nSelected = destIndex > sourceIndex ? destIndex - 1 : destIndex;
    Notify(kHintEffects, -1);
    Notify(kHintRouted, -1);
    return S_OK;
}

HRESULT CMixerFxBin::CopyPlugIn(const fx_drag::Block* block) {
    if (!block)
        return E_POINTER;
    IUnknown* source = nullptr;
    if (!block->chain || FAILED(block->chain->GetPlugIn(block->index, &source)) || !source)
        return E_FAIL;
    Held<IUnknown> heldSource(source);
    // The copy gets its own record with a new instance id further down, since parameter lists and
    // slider bindings go by class and instance and would otherwise be shared with the source.
    PlugInRef record = block->record;
    record.rackSynth = CSynthPlugInManager::GetInstance().FindPlugInByClsid(record.clsid) ? 1 : 0;
    const BOOL destSurround = IsStripStereo() ? FALSE : TRUE;
    // Stays GUID_NULL for a plug-in without a linker, and the record then keeps its class.
    CLSID wrapped = GUID_NULL;
    if (Held<IPluginLinker> linker(AskFor<IPluginLinker>(source)); linker)
        linker->GetPlugInClass(&wrapped);
    // A surround-linked plug-in copied into a stereo bin becomes the plug-in it wraps.
    if (block->sourceSurround && !destSurround && wrapped != GUID_NULL)
        record.clsid = wrapped;
    ::CoCreateGuid(&record.instanceId);
    // An index of -1 appends. InsertPlugIn leaves the new plug-in selected, so m_nSelected stands
    // for the copy in the steps below.
    const int at = m_nDropIndex;
    if (FAILED(InsertPlugIn(&record, at)))
        return E_FAIL;
    Held<IPersistStream> persist(AskFor<IPersistStream>(source));
    if (!persist)
        return E_NOINTERFACE;
    // The settings travel through a stream in memory: saved from the source, then loaded into the
    // new plug-in.
    platform::com::ComPtr<IStream> saved;
    if (FAILED(platform::com::CreateMemoryStream({}, saved.GetAddressOf())))
        return E_OUTOFMEMORY;
    if (SUCCEEDED(persist->Save(saved.Get(), TRUE))) {
        IUnknown* made = nullptr;
        if (SUCCEEDED(m_pChain->GetPlugIn(m_nSelected, &made)) && made) {
            Held<IUnknown> heldMade(made);
            Held<IPersistStream> target(AskFor<IPersistStream>(made));
            LARGE_INTEGER zero{};
            // Saving leaves the stream positioned after the data, so it goes back to the start
            // before the load.
            saved->Seek(zero, STREAM_SEEK_SET, nullptr);
            if (target)
                target->Load(saved.Get());
        }
        // E_NOTIMPL does not stop the copy; other failures do, and the properties are then not
        // opened.
        if (HRESULT hr = m_pChain->PushPlugInParamValues(m_nSelected); FAILED(hr) && hr != E_NOTIMPL)
            return hr;
        if (HRESULT hr = ShowPlugInProperties(m_nSelected); FAILED(hr))
            return hr;
    }
    return S_OK;
}

// ---------------------------------------------------------------- the drop target

DROPEFFECT CMixerBinDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point) {
    m_bCanDrop = FALSE;
    if (!m_pBin)
        return DROPEFFECT_NONE;
    // This call skips the rectangle test, so the data is judged even if the pointer enters outside
    // the list. The answer is kept in m_bCanDrop for the whole drag, and OnDragOver then decides
    // on the point.
    m_bCanDrop = m_pBin->TrackDropPoint(point, data);
    m_pBin->SetDropMarker(m_bCanDrop);
    return OnDragOver(wnd, data, keyState, point);
}

DROPEFFECT CMixerBinDropTarget::OnDragOver(CWnd*, COleDataObject* data, DWORD keyState, POINT point) {
    if (!m_pBin)
        return DROPEFFECT_NONE;
    const DROPEFFECT effect =
        !m_bCanDrop ? DROPEFFECT_NONE : (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    // Tests the point and the data and updates the insertion point on the way. Outside the bin's
    // rectangle the marker is switched off, which also resets the insertion point.
    if (m_pBin->DragOverPoint(point, data)) {
        m_pBin->SetDropMarker(TRUE);
        return effect;
    }
    m_pBin->SetDropMarker(FALSE);
    return DROPEFFECT_NONE;
}

BOOL CMixerBinDropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, POINT point) {
    if (!m_pBin)
        return FALSE;
    // The order matters: DropAt reads the insertion point, which SetDropMarker(FALSE) resets to
    // -1. The other way round, a plug-in dropped on a row would land at the end of the chain.
    const BOOL taken = m_pBin->DropAt(point, data, effect);
    m_pBin->SetDropMarker(FALSE);
    return taken;
}

void CMixerBinDropTarget::OnDragLeave(CWnd*) {
    // The drag may come back later, so marker and insertion point are cleared here and OnDragEnter
    // starts afresh.
    if (m_pBin)
        m_pBin->SetDropMarker(FALSE);
}
