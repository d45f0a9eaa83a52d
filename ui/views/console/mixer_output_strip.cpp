// The console's output strip: a column of level controls, meter and link per output pair.
#include "ui/views/console/mixer_output_strip.h"

#include <algorithm>

#include "interfaces/audio_bus.h"
#include "interfaces/audio_document.h"
#include "interfaces/audio_processor.h"
#include "interfaces/automation.h"
#include "interfaces/topology_manager.h"
#include "interfaces/widget_param_connection.h"
#include "platform/com/unknown.h"
#include "platform/ui/menu.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/framework/controls/nw_sliders.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/console/mixer_manager.h"
#include "ui/views/console/strip_controls.h"

namespace {

using console_strip::ControlSize;
using console_strip::KeepUsableSize;
using console_strip::PlaceControl;
using console_strip::ShowControl;
using platform::com::ComPtr;

// Passed as the category with each parameter the columns bind, through the bind helper in
// CreateColumns.
constexpr GUID kOutputParamCategory = platform::com::guidOf("B7BDD966-001C-11D4-8544-009027DC745A");

CString OutputText(UINT id) { return CString(resources::loadString(id).c_str()); }

}  // namespace

// Construction records the inspector column and makes no controls. The column lists stay empty
// until CreateControls runs, and m_hrCreate reads S_OK until then.
CMixerOutputStrip::CMixerOutputStrip(IMixerStripPane* pane, CQuorvaneDoc* doc, UINT id, std::int32_t inspectorColumn)
    : CMixerBaseStrip(pane, doc, id), m_nInspectorColumn(inspectorColumn) {}

// The strip owns the menu that LoadContextMenu loaded last, and it is freed here. Handles given
// out through holder, and the submenu taken from it, end with the strip.
CMixerOutputStrip::~CMixerOutputStrip() {
    if (m_hMenuHolder)
        ::DestroyMenu(m_hMenuHolder);
}

HRESULT CMixerOutputStrip::GetStripClassId(GUID* id) {
    if (!id)
        return E_POINTER;
    *id = output_strip::kStripClass;
    return S_OK;
}

// The width follows from the number of level knobs, two per finished column, so it is meaningful
// after CreateControls. Two columns give k = 4: 43 * 4 - 6 = 166 pixels in state 0, and 56 * 4 =
// 224 in other states. The 6 taken off matches the gap LayoutLevelModule leaves after a column,
// which the last one does not need. In the inspector the width is fixed, because one column at
// most is shown there.
int CMixerOutputStrip::GetStripWidth(int state) {
    if (m_bInInspector)
        return state == 0 ? 55 : state == 2 ? 92 : 76;
    const int k = static_cast<int>(m_levels.size());
    return state == 0 ? 43 * k - 6 : 56 * k;
}

// Without a manager the answer is 1, the ordinary width. State 0 is the narrow one that the looks
// and layout code test for.
int CMixerOutputStrip::WidthState() {
    std::int32_t mode = 1;
    if (CMixerManager* m = GetManager())
        m->GetStripWidthMode(static_cast<std::int32_t>(m_nId), &mode);
    return mode;
}

// ---------------------------------------------------------------- creation

void CMixerOutputStrip::CreateControls() {
    // Columns made before a failure stay; the strip lays out and meters the complete ones.
    m_hrCreate = CreateColumns();
    // The base class step runs even when CreateColumns failed. The failure is kept in m_hrCreate,
    // where GetCreateResult reports it, and is not passed up from here.
    CMixerBaseStrip::CreateControls();
}

// Builds the columns bus by bus, appending to parallel lists. The order of appending is the link
// between them: column i has its two channels at 2i and 2i + 1 in the per-channel lists and sits
// at i in the others. Controls are listed before they are bound, so a failed binding returns with
// a column whose lists are partly filled; IsColumnComplete exists to detect that.
HRESULT CMixerOutputStrip::CreateColumns() {
    auto fail = [](HRESULT hr) { return hr; };
    ITopologyManager* topology = GetTopology();
    if (!topology)
        return fail(E_FAIL);
    std::uint32_t count = 0;
    if (HRESULT hr = topology->GetBusCount(&count, IAudioBus::kOutputBus); FAILED(hr))
        return fail(hr);
    IAudioBus* surround = nullptr;
    // E_NOTIMPL is accepted as "no such bus": surround then stays null and the pointer comparison
    // in the loop matches nothing, since a null bus has already been turned into a failure. Other
    // errors end the creation.
    if (HRESULT hr = topology->GetMainBus(&surround); FAILED(hr) && hr != E_NOTIMPL)
        return fail(hr);
    const std::set<GUID>* gangIds = nullptr;
    // A document of another type leaves gangIds null. The columns are still made, but they get no
    // gang identifier, so their links have nothing to join.
    if (auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(m_pDoc))
        gangIds = &doc->GetGangIds();
    auto nextGang = gangIds ? gangIds->begin() : std::set<GUID>::const_iterator{};
    IAudioDocument* audio = GetAudioDocument();
    const CString levelLabel = OutputText(kIdsLevel);
    // Counting starts at 1 because index 0 is the main output. A skipped bus takes no column
    // number: with buses 1, 2 and 3 where 2 is surround, bus 3 becomes column 1. Code that needs
    // the bus of a column must therefore go through m_busIds and not compute it from the column.
    for (std::uint32_t p = 1; p < count; ++p) {
        IAudioBus* bus = nullptr;
        if (HRESULT hr = topology->GetBusByIndex(p, IAudioBus::kOutputBus, &bus); FAILED(hr) || !bus)
            return fail(FAILED(hr) ? hr : E_FAIL);
        if (bus == surround || bus->IsSurround() == S_OK)
            continue;
        const std::int32_t busId = bus->GetId();
        IAudioProcessor* node = nullptr;
        std::int32_t connection = -1, destination = -1, outputIndex = -1;
        std::u16string name;
        // The four queries form a chain in which the first failure skips the rest, and one test at
        // the end handles them all. The connection found for the node's output 0 is what
        // GetConnection needs to tell which node it feeds and under which index. All this is done
        // before any control of the column exists, so a failure here leaves no partial column.
        HRESULT hr = topology->GetNode(busId, &node, nullptr);
        if (SUCCEEDED(hr))
            hr = node ? node->GetOutputId(0, &connection) : E_FAIL;
        if (SUCCEEDED(hr))
            hr = topology->GetConnection(busId, connection, &destination, &outputIndex);
        if (SUCCEEDED(hr))
            hr = topology->GetNodeName(busId, &name);
        if (FAILED(hr))
            return fail(hr);
        // The levels belong to the node the outputs feed, each under its output's index.
        m_nBindContainer = destination;
        const auto index = static_cast<std::uint32_t>(outputIndex);
        // Captures by reference, so it uses the index of the bus in hand. It relies on
        // m_nBindContainer having been set for this bus just before, and both must be in place
        // before the first binding.
        auto bind = [&](CNWControl* c, const GUID& param, double value, BOOL toggle) {
            return BindControl(c, audio, value, value, param, kOutputParamCategory, GUID_NULL, GUID_NULL, FALSE, index,
                               toggle);
        };
        CString levelName = levelLabel;
        levelName += u"(";
        levelName += CString(name.c_str());
        levelName += u")";
        // Left before right is what puts the left channel at the even position. The layout, the
        // link handling and IsColumnLinked all count on this order.
        for (const GUID* param : {&output_strip::kLeftLevel, &output_strip::kRightLevel}) {
            auto* knob = new CNWBitmapKnob(this, 1053, console_strip::kFaderFrames, 1, -1, -1);
            SetControlIdentity(knob, output_strip::kLevelIdentity);
            knob->SetName(levelName);
            knob->SetDefaultValue(output_strip::kUnityLevel);
            knob->SetValue(output_strip::kUnityLevel, FALSE);
            AddControl(knob, TRUE, FALSE);
            m_levels.push_back(knob);
            if (HRESULT b = bind(knob, *param, output_strip::kUnityLevel, FALSE); FAILED(b))
                return fail(b);
        }
        // The value fields bind to the same two parameters as the knobs, so knob and field of a
        // channel are two views of one level. They start from the same default, 101 / 127 or about
        // 0.795.
        for (const GUID* param : {&output_strip::kLeftLevel, &output_strip::kRightLevel}) {
            auto* value = new CNWBitmapEditControl(this, 1030, 7);
            value->SetName(levelLabel);
            value->SetDefaultValue(output_strip::kUnityLevel);
            value->SetValue(output_strip::kUnityLevel, FALSE);
            AddControl(value, TRUE, FALSE);
            m_levelValues.push_back(value);
            if (HRESULT b = bind(value, *param, output_strip::kUnityLevel, FALSE); FAILED(b))
                return fail(b);
        }
        for (const GUID* param : {&output_strip::kLeftButton, &output_strip::kRightButton}) {
            auto* button = new CNWBitmapButton(this, 437, 438, 0, TRUE, 1);
            button->SetName(OutputText(kIdsChannel));
            AddControl(button, TRUE, FALSE);
            m_channelButtons.push_back(button);
            if (HRESULT b = bind(button, *param, 0.0, TRUE); FAILED(b))
                return fail(b);
        }
        // The bitmap choice here is a starting point: RefreshLooks chooses again from the width
        // state, and in the inspector it keeps this small bitmap for the narrow state alone.
        auto* meter = m_bInInspector ? new CNWVertBitmapVUMeter(this, 2375, 4, 3, 5, 9, 2)
                                     : new CNWVertBitmapVUMeter(this, kBmpMeterStereo, 9, 8, 5, 9, 2);
        meter->SetShowScale(m_bInInspector ? FALSE : TRUE);
        m_meters.push_back(meter);
        AddControl(meter, FALSE, FALSE);
        auto* peak = new CNWMeterTextDisplay(this, 1030, 0, 0, FALSE, 1);
        peak->SetName(OutputText(kIdsPeak));
        m_peaks.push_back(peak);
        AddControl(peak, FALSE, FALSE);
        // Ties the readout to its meter. The two share a column index as well, which
        // OnControlClicked uses to get from a clicked readout to the meter.
        meter->SetTextDisplay(peak);
        auto* link = new CNWBitmapButton(this, 2358, 2359, 2358, TRUE, 0);
        link->SetName(OutputText(kIdsLink));
        m_links.push_back(link);
        AddControl(link, TRUE, FALSE);
        if (HRESULT b = bind(link, output_strip::kLink, 0.0, TRUE); FAILED(b))
            return fail(b);
        // Identifiers are dealt out in the set's sorted order, one per column, until they run out.
        // The push has to precede IsColumnLinked, which looks up the column's identifier and also
        // needs the link in m_links and the knobs already bound; otherwise it would answer FALSE
        // and a linked pair would come up with its button off.
        if (gangIds && nextGang != gangIds->end()) {
            m_gangIds.push_back(*nextGang++);
            link->SetValue(IsColumnLinked(link) ? 1.0 : 0.0, FALSE);
        }
        CNWControl* nameCtrl = nullptr;
        if (m_bInInspector) {
            auto* drop = new CNWBitmapDropDownCtrl(this, 1056, 0, 0, 6);
            drop->SetTextMargins(0, 2, 0, 0);
            nameCtrl = drop;
        } else {
            auto* edit = new CNWBitmapEditControl(this, 1056, 6);
            edit->SetMargins(0, 2, 0, 0);
            nameCtrl = edit;
        }
        nameCtrl->SetName(CString(name.c_str()));
        m_names.push_back(nameCtrl);
        AddControl(nameCtrl, FALSE, FALSE);
        // Added last, so a bus id is present just for columns that were made to the end.
        // EnableMeters stops at the shorter of the two lists for that reason.
        m_busIds.push_back(busId);
    }
    return S_OK;
}

// ---------------------------------------------------------------- looks and layout

void CMixerOutputStrip::RefreshLooks() {
    // Chooses bitmaps from two facts, inspector or console and narrow or not. The knob shrinks in
    // steps: 1053 for the console, 1069 for the narrow console and the ordinary inspector, 2377
    // for the narrow inspector. Since LayoutLevelModule measures the knob and meter, a layout must
    // follow for the new sizes to take effect.
    const int width = WidthState();
    const bool narrow = width == 0;
    const UINT knob = m_bInInspector ? (narrow ? 2377 : 1069) : (narrow ? 1069 : 1053);
    for (CNWBitmapKnob* k : m_levels)
        if (k)
            k->SetBitmap(knob, console_strip::kFaderFrames, 1);
    for (CNWVertBitmapVUMeter* meter : m_meters) {
        if (!meter)
            continue;
        if (m_bInInspector && narrow)
            meter->SetMeterBitmap(2375, 4, 3);
        else
            meter->SetMeterBitmap(kBmpMeterStereo, 9, 8);
        // The same condition, console and not narrow, adds the label room to meterWidth in
        // LayoutLevelModule. Change the two together, or the meter gets a width that does not suit
        // its scale.
        meter->SetShowScale(!m_bInInspector && !narrow ? TRUE : FALSE);
    }
    CMixerBaseStrip::RefreshLooks();
}

HRESULT CMixerOutputStrip::ApplyLooks() {
    const int width = WidthState();
    // A copy is changed, because GetLook hands out the stored look itself, and clearing the style
    // bits there would alter it for its other users. The title and meter looks below are copied
    // for the same reason.
    NWCTRLLOOK knob = GetLook(LOOK_H);
    knob.style &= ~0x3u;
    for (CNWBitmapKnob* k : m_levels)
        if (k) {
            k->SetLook(&knob);
            k->SetUserWords(8, -6);
        }
    for (CNWControl* c : m_levelValues)
        if (c)
            c->SetLook(&GetLook(LOOK_A));
    for (CNWControl* c : m_peaks)
        if (c)
            c->SetLook(&GetLook(LOOK_A));
    for (CNWControl* c : m_channelButtons)
        if (c)
            c->SetLook(&GetLook(LOOK_I));
    for (CNWControl* c : m_links)
        if (c)
            c->SetLook(&GetLook(LOOK_I));
    NWCTRLLOOK title = GetLook(LOOK_E);
    title.dwMask |= 0x4020;
    // Disabled title text takes the background colour, so it does not stand out from the strip.
    title.crTextDisabled = title.crBack;
    title.nAbbrevLength = width == 0 ? 9 : 13;
    // The product is cut down to a whole number: 9 gives 13 (from 13.5) in the narrow state, and
    // 13 gives 19 (from 19.5) otherwise.
    title.nLongName = static_cast<int>(title.nAbbrevLength * 1.5);
    for (CNWControl* c : m_names)
        if (c)
            c->SetLook(&title);
    NWCTRLLOOK meter = GetLook(LOOK_J);
    meter.style &= ~0x30u;
    for (CNWControl* c : m_meters)
        if (c)
            c->SetLook(&meter);
    return CMixerBaseStrip::ApplyLooks();
}

// In the console pane this is true for any index. In the inspector a negative column number counts
// as 0, while a number past the last column matches none, so the strip then shows no column.
bool CMixerOutputStrip::IsColumnShown(std::size_t column) const {
    return !m_bInInspector || column == static_cast<std::size_t>(std::max(0, m_nInspectorColumn));
}

// The right channel's index, 2 * column + 1, is the larger one, so testing it covers the left as
// well: column 1 needs at least four entries in each per-channel list. The gang and bus lists are
// not tested, so users of those must check their own bounds.
bool CMixerOutputStrip::IsColumnComplete(std::size_t column) const {
    return 2 * column + 1 < m_levels.size() && 2 * column + 1 < m_levelValues.size() &&
           2 * column + 1 < m_channelButtons.size() && column < m_meters.size() && column < m_peaks.size() &&
           column < m_links.size() && column < m_names.size();
}

// Places knobs, value fields, meter and readout from left to right with a running x. RecalcLayout
// runs it first, because the buttons, links and names are positioned from the rectangles set here.
void CMixerOutputStrip::LayoutLevelModule(CMixerManager* m, const METEROPTS& opts) {
    const bool module = m->GetModuleState(kModVolume) != 0;
    const bool metersShown = module && opts.f[4] != 0;
    RECT rc{};
    GetClientRect(&rc);
    ::InflateRect(&rc, -2, -2);
    int x = rc.left;
    const int top = m->GetModuleTop(kModVolume) + 2;
    const int avg = std::max(1, GetDisplayFonts().avgCharWidth);
    const int width = WidthState();
    for (std::size_t i = 0; i < m_links.size(); ++i) {
        if (!IsColumnComplete(i)) {
            // What a failed creation left of the column is not shown.
            for (std::size_t c = 2 * i; c < 2 * i + 2; ++c) {
                ShowControl(c < m_levels.size() ? m_levels[c] : nullptr, false);
                ShowControl(c < m_levelValues.size() ? m_levelValues[c] : nullptr, false);
            }
            ShowControl(i < m_meters.size() ? m_meters[i] : nullptr, false);
            ShowControl(i < m_peaks.size() ? m_peaks[i] : nullptr, false);
            continue;
        }
        CNWBitmapKnob* left = m_levels[2 * i];
        CNWBitmapKnob* right = m_levels[2 * i + 1];
        CNWControl* leftValue = m_levelValues[2 * i];
        CNWControl* rightValue = m_levelValues[2 * i + 1];
        CNWVertBitmapVUMeter* meter = m_meters[i];
        CNWMeterTextDisplay* peak = m_peaks[i];
        const bool shown = module && IsColumnShown(i);
        for (CNWControl* c : {static_cast<CNWControl*>(left), static_cast<CNWControl*>(right), leftValue, rightValue})
            ShowControl(c, shown);
        ShowControl(meter, shown && metersShown);
        ShowControl(peak, shown && metersShown && !m_bInInspector);
        // A column that is not shown leaves x where it was, so the inspector's chosen column
        // starts at the left edge whatever its number.
        if (!IsColumnShown(i))
            continue;
        const SIZE knob = ControlSize(left);
        // The field is as wide as the knob or three average characters, whichever is more: a knob
        // of 30 with characters of 6 gives 30, with characters of 12 it gives 36.
        const int valueWidth = std::max<int>(knob.cx, 3 * avg);
        KeepUsableSize(leftValue, valueWidth, 14);
        KeepUsableSize(rightValue, valueWidth, 14);
        KeepUsableSize(peak, 4 * avg, 14);
        const int w = meter->GetMeterThickness();
        const int readout = std::max(4 * avg, w + 2);
        const int meterWidth = (!m_bInInspector && width != 0) ? w + 2 * avg : w;
        const SIZE meterSize{meterWidth, knob.cy};
        // The size must be set before the meter is measured below, as the control may settle on a
        // larger one.
        meter->SetSize(&meterSize, FALSE);
        // A meter with its scale takes the room its labels need, which may be more than it was
        // given: the band between the two level controls is at least that wide, so that the
        // meter never paints over them.
        const int meterTaken = std::max(meterWidth, static_cast<int>(ControlSize(meter).cx));
        PlaceControl(left, x, top);
        PlaceControl(leftValue, x, top + knob.cy, valueWidth);
        x += valueWidth;
        int rightEdge = x;
        if (!m_bInInspector) {
            // The band holds the wider of readout and meter, with the meter centred in it. With
            // characters of 6 and a meter thickness of 9, the readout needs 24 and the meter asks
            // for 9 + 12 = 21; if it takes just that, the band is 24 and the meter starts 1 pixel
            // in.
            const int band = std::max(readout, meterTaken);
            PlaceControl(meter, x + (band - meterTaken) / 2, top);
            SIZE peakSize = ControlSize(peak);
            peakSize.cx = readout;
            peak->SetSize(&peakSize, FALSE);
            PlaceControl(peak, x, top + knob.cy);
            rightEdge = x + band;
        } else {
            // In the inspector the meter sits directly against the left knob and no readout is
            // placed. The left knob must already be in position, since its rectangle is read here.
            PlaceControl(meter, left->GetRect().right, top);
            rightEdge = left->GetRect().right + meterTaken;
        }
        PlaceControl(right, rightEdge, top);
        PlaceControl(rightValue, rightEdge, top + knob.cy, valueWidth);
        // Continuing with x = 2 and a knob width of 30: the left side ends at 32, the band of 24
        // puts the right knob at 56, and the next column starts at 56 + 30 + 6 = 92.
        x = rightEdge + valueWidth + 6;
    }
}

void CMixerOutputStrip::RecalcLayout() {
    CMixerManager* m = GetManager();
    // Without controls, a manager or a window there is nothing to measure or place, and just the
    // base class layout runs.
    if (m_bControlsCreated && m && GetSafeHwnd()) {
        METEROPTS opts = DefaultMeterOpts(CMixerManager::kPaneMains);
        m->GetStripViewState(static_cast<std::int32_t>(m_nId), &opts);
        LayoutLevelModule(m, opts);
        const bool buttons = m->GetModuleState(kModButtons) != 0;
        const bool links = m->GetModuleState(kModOutput) != 0 && m->GetModuleState(kModVolume) != 0;
        const int buttonBottom = m->GetModuleTop(kModButtons) + m->GetModuleHeight(kModButtons);
        for (std::size_t i = 0; i < m_links.size(); ++i) {
            const bool complete = IsColumnComplete(i);
            const bool column = complete && IsColumnShown(i);
            // Channel buttons are visited even for an incomplete column, so that they get hidden.
            // The knob lookup below is reached for complete columns alone, where m_levels[c] is
            // known to exist.
            for (std::size_t c = 2 * i; c < 2 * i + 2 && c < m_channelButtons.size(); ++c) {
                CNWBitmapButton* b = m_channelButtons[c];
                ShowControl(b, buttons && column);
                if (buttons && column) {
                    KeepUsableSize(b, 22, 14);
                    // Aligned to the bottom of the button module: a module from 100 to 120 and a
                    // button 14 high give a top of 106.
                    PlaceControl(b, m_levels[c]->GetRect().left, buttonBottom - ControlSize(b).cy);
                }
            }
            CNWBitmapButton* link = m_links[i];
            ShowControl(link, links && column);
            if (links && column) {
                KeepUsableSize(link, 16, 10);
                const RECT& l = m_levelValues[2 * i]->GetRect();
                const RECT& r = m_levelValues[2 * i + 1]->GetRect();
                // Centres the link under the pair of value fields. With fields spanning 2 to 32
                // and 56 to 86 the centre is 44, so a link 16 wide starts at 36.
                const int centre = (l.left + r.right) / 2;
                PlaceControl(link, centre - ControlSize(link).cx / 2, l.bottom + 2);
            }
            if (i < m_names.size()) {
                CNWControl* name = m_names[i];
                ShowControl(name, column);
                if (column) {
                    const int left = m_levels[2 * i]->GetRect().left;
                    const int right = m_levels[2 * i + 1]->GetRect().right;
                    // The name spans from the left knob's left edge to the right knob's right
                    // edge, and so follows the width the level row came out at.
                    KeepUsableSize(name, right - left, 16);
                    PlaceControl(name, left, m->GetFooterTop(), right - left);
                }
            }
        }
    }
    CMixerBaseStrip::RecalcLayout();
}

// ---------------------------------------------------------------- meters

int CMixerOutputStrip::EnableMeters(BOOL connect) {
    CMixerManager* m = GetManager();
    if (!m)
        return E_FAIL;
    // Of the view-state words, word 4 switches the meters on, word 0 goes to the meter client, and
    // words 1, 2 and 3 set mode, hold display and range.
    METEROPTS opts = DefaultMeterOpts(CMixerManager::kPaneMains);
    if (HRESULT hr = m->GetStripViewState(static_cast<std::int32_t>(m_nId), &opts); FAILED(hr))
        return hr;
    for (std::size_t i = 0; i < m_meters.size() && i < m_busIds.size(); ++i) {
        CNWVertBitmapVUMeter* meter = m_meters[i];
        if (!meter)
            continue;
        IVUMeter* client =
            opts.f[4] != 0 && connect ? CreateMeterClient(m_busIds[i], static_cast<std::uint32_t>(opts.f[0])) : nullptr;
        // A null client is passed on purpose: it disconnects the meter when connect is FALSE or
        // word 4 is off. The strip gives up its own reference straight afterwards and keeps no
        // pointer to the client.
        meter->SetVUMeter(client);
        if (client)
            client->Release();
        meter->SetRange(opts.f[3]);
        meter->SetHoldDisplay(opts.f[2]);
        meter->SetMeterMode(opts.f[1]);
    }
    // Word 4 also decides whether meters and readouts are visible, so the layout is redone with
    // the connection.
    RecalcLayout();
    return 0;
}

void CMixerOutputStrip::UpdateMeters() {
    // Hidden meters are skipped, which spares the work for columns the inspector does not show and
    // for meters switched off.
    for (CNWVertBitmapVUMeter* meter : m_meters)
        if (meter && meter->GetField(kNWStateVisible) != 0)
            meter->UpdateLevels();
}

int CMixerOutputStrip::ResetMeterPeaks() {
    for (CNWVertBitmapVUMeter* meter : m_meters)
        if (meter)
            meter->ResetPeaks();
    return 0;
}

// ---------------------------------------------------------------- hints, menus and controls

void CMixerOutputStrip::OnMixerHint(int code) {
    // These codes refresh the whole strip. The base class still receives each code afterwards,
    // including those handled here.
    if ((code >= 5 && code <= 9) || code == 21 || code == 22)
        UpdateAll();
    if (code == kHintResetPeaks)
        ResetMeterPeaks();
    CMixerBaseStrip::OnMixerHint(code);
}

HMENU CMixerOutputStrip::LoadContextMenu(HMENU* holder) {
    // Each call replaces the previous menu, so a submenu returned earlier becomes invalid. The
    // strip keeps ownership even when holder receives the handle; a caller that destroyed it would
    // cause a second destruction here or in the destructor.
    if (m_hMenuHolder)
        ::DestroyMenu(m_hMenuHolder);
    m_hMenuHolder = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kStripMenu));
    if (holder)
        *holder = m_hMenuHolder;
    return m_hMenuHolder ? ::GetSubMenu(m_hMenuHolder, kStripSubMenu) : nullptr;
}

void CMixerOutputStrip::PrepareContextMenu(HMENU menu, const POINT* point) {
    // Without a manager the defaults stand, and their word 4 is 1, so the meter item shows as
    // checked.
    METEROPTS opts = DefaultMeterOpts(CMixerManager::kPaneMains);
    if (CMixerManager* m = GetManager())
        m->GetStripViewState(static_cast<std::int32_t>(m_nId), &opts);
    ::CheckMenuItem(menu, kCmdMetersC, MF_BYCOMMAND | (opts.f[4] != 0 ? MF_CHECKED : MF_UNCHECKED));
    CMixerBaseStrip::PrepareContextMenu(menu, point);
}

void CMixerOutputStrip::OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) {
    if (std::find(m_meters.begin(), m_meters.end(), control) != m_meters.end()) {
        ShowMeterMenu(control, TRUE);
        return;
    }
    if (std::find(m_names.begin(), m_names.end(), control) != m_names.end()) {
        RECT r = control->GetRect();
        POINT corner{r.left, r.bottom};
        ClientToScreen(&corner);
        // Posted and not sent, so this handler finishes before the parent opens its picker. The
        // screen position is packed into two 16-bit halves: an x of -10, possible on a monitor
        // left of the main one, travels as 0xFFF6 and must be read back as a signed value.
        if (CWnd* parent = GetParent(); parent && parent->GetSafeHwnd())
            ::PostMessageW(parent->m_hWnd, InspectorPickerMessage(), 0,
                           MAKELPARAM(static_cast<WORD>(corner.x), static_cast<WORD>(corner.y)));
        return;
    }
    CMixerBaseStrip::OnControlContextMenu(control, flags, menu);
}

void CMixerOutputStrip::OnControlClicked(CNWControl* control, UINT flags) {
    // A click on a peak readout clears the readout and the held peaks of the meter in the same
    // column. It is not passed to the base class.
    if (auto it = std::find(m_peaks.begin(), m_peaks.end(), control); it != m_peaks.end()) {
        (*it)->Reset();
        const std::size_t column = static_cast<std::size_t>(it - m_peaks.begin());
        if (column < m_meters.size() && m_meters[column])
            m_meters[column]->ResetPeaks();
        return;
    }
    CMixerBaseStrip::OnControlClicked(control, flags);
}

// Null for a control without a binding, so callers test the result before using it.
CWidgetParamConnection* CMixerOutputStrip::ConnectionOf(CNWControl* control) const {
    CStripBinding* binding = GetBinding(control);
    return binding ? binding->GetConnection() : nullptr;
}

// The caller receives a reference of its own from QueryInterface and must release it; both callers
// do so by attaching it to a ComPtr. Null stands for any failure on the way.
IParamGangs* CMixerOutputStrip::FindGangs() {
    IAudioDocument* audio = GetAudioDocument();
    ComPtr<IAutomationDoc> automation;
    if (!audio || FAILED(audio->GetAutomationDoc(automation.GetAddressOf())) || !automation)
        return nullptr;
    IParamGangs* gangs = nullptr;
    if (FAILED(automation->QueryInterface(platform::com::uuidof<IParamGangs>(), reinterpret_cast<void**>(&gangs))))
        return nullptr;
    return gangs;
}

void CMixerOutputStrip::OnControlValueChanged(CNWControl* control) {
    const auto it = std::find(m_links.begin(), m_links.end(), control);
    if (it != m_links.end() && control) {
        const std::size_t column = static_cast<std::size_t>(it - m_links.begin());
        CWidgetParamConnection* levels[2] = {
            2 * column + 1 < m_levels.size() ? ConnectionOf(m_levels[2 * column]) : nullptr,
            2 * column + 1 < m_levels.size() ? ConnectionOf(m_levels[2 * column + 1]) : nullptr};
        // Both levels first leave whatever gang they are in, for linking and unlinking alike.
        // Turning the link off needs no more than this, and turning it on starts from a clean
        // state, so a level is not still held by another gang when it joins this one.
        for (CWidgetParamConnection* c : levels)
            if (c && c->QueryGang() == 0)
                c->LeaveGang();
        // A column without a gang identifier has nothing to join.
        if (control->GetValue() >= 0.5 && column < m_gangIds.size()) {
            ComPtr<IParamGangs> gangs;
            gangs.Attach(FindGangs());
            ComPtr<IParamGang> gang;
            GUID id = m_gangIds[column];
            // If the gang cannot be found, the levels stay ungrouped while the button keeps its
            // value.
            if (gangs && SUCCEEDED(gangs->Find(&id, gang.GetAddressOf())) && gang)
                for (CWidgetParamConnection* c : levels)
                    if (c)
                        c->JoinGang(gang.Get());
        }
    }
    CMixerBaseStrip::OnControlValueChanged(control);
}

void CMixerOutputStrip::FormatControlValue(CNWControl* control, CString* text) {
    // Uses the same threshold of 0.5 as OnControlValueChanged, so the text agrees with what a
    // change of the button does.
    if (text && std::find(m_links.begin(), m_links.end(), control) != m_links.end()) {
        *text = OutputText(control->GetValue() >= 0.5 ? kIdsLinked : kIdsUnlinked);
        return;
    }
    CMixerBaseStrip::FormatControlValue(control, text);
}

BOOL CMixerOutputStrip::IsColumnLinked(CNWControl* linkButton) {
    const auto it = std::find(m_links.begin(), m_links.end(), linkButton);
    if (it == m_links.end())
        return FALSE;
    const std::size_t column = static_cast<std::size_t>(it - m_links.begin());
    if (2 * column + 1 >= m_levels.size() || column >= m_gangIds.size())
        return FALSE;
    CWidgetParamConnection* left = ConnectionOf(m_levels[2 * column]);
    CWidgetParamConnection* right = ConnectionOf(m_levels[2 * column + 1]);
    // QueryGang answers 0 for a connection that is in a gang. One ungrouped level is enough to
    // make the column count as not linked.
    if (!left || !right || left->QueryGang() != 0 || right->QueryGang() != 0)
        return FALSE;
    ComPtr<IParamGangs> gangs;
    gangs.Attach(FindGangs());
    ComPtr<IParamGang> wanted, a, b;
    GUID id = m_gangIds[column];
    if (!gangs || FAILED(gangs->Find(&id, wanted.GetAddressOf())) || !wanted ||
        FAILED(left->GetGang(a.GetAddressOf())) || FAILED(right->GetGang(b.GetAddressOf())))
        return FALSE;
    // Membership is decided by comparing gang pointers, so two levels that share some other gang
    // give FALSE. Both must be in the very gang found under this column's identifier.
    return a.Get() == wanted.Get() && b.Get() == wanted.Get() ? TRUE : FALSE;
}
