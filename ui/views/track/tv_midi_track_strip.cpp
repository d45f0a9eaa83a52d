/*
 * Builds, lays out and refreshes the controls of a MIDI track's strip. CreateWidgetControls makes
 * most of them through CreateControl and adds the input and output choosers that the constructor
 * made, while LoadWidgetOrder settles their order. RecalcLayout hides them all, then places those
 * of the current widget set, looking each one up by id through WidgetControl. OnViewHint answers
 * changes by updating single controls or the whole strip. Until the volume control exists, a
 * layout does no more than the base class's part, so the controls must be created first.
 */
#include "ui/views/track/tv_midi_track_strip.h"

#include <algorithm>

#include "interfaces/fx_chain.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/views/track/tv_combo_controls.h"
#include "ui/views/track/tv_edit_boxes.h"
#include "ui/views/track/tv_fx_chain.h"
#include "ui/views/track/tv_gradient.h"
#include "ui/views/track/tv_layout_mgr.h"
#include "ui/views/track/tv_msr_buttons.h"
#include "ui/views/track/tv_name_controls.h"
#include "ui/views/track/tv_send_buttons.h"

namespace {

// Pixels between neighbouring controls, and below it between lines. The widths in
// CreateWidgetControls count the same gap of 3 as a plain number, so the two must change together.
constexpr int kMidiGap = 3;
constexpr int kMidiLineGap = 2;
constexpr UINT kChorusTitle = 17269;
constexpr UINT kReverbTitle = 17270;
constexpr UINT kChorusLabel = 18242;
constexpr UINT kReverbLabel = 18243;
// The input-meter and meter items a MIDI strip's menu does without.
constexpr UINT kCmdInputMeters = 33457;
constexpr UINT kCmdMeterItem = 33458;

CString MidiStripString(UINT id) { return CString(resources::loadString(id).c_str()); }

}  // namespace

const std::vector<TVWidgetId>& CTVMidiTrackStrip::DefaultWidgetOrder() {
    static const std::vector<TVWidgetId> order{kWidgetVolume, kWidgetPan,  kWidgetTrim,  kWidgetInput, kWidgetOutput,
                                               kWidgetChannel, kWidgetBank, kWidgetPatch, kWidgetKey,   kWidgetTime,
                                               kWidgetFx,      kWidgetChorus, kWidgetReverb};
    return order;
}

CTVMidiTrackStrip::CTVMidiTrackStrip(std::int32_t trackId, CTVBaseView* view, CQuorvaneDoc* document)
    : CTVTrackStrip(trackId, view, document) {
    SetStripKind(kStripMidiTrack);
    // The strip owns both choosers through unique_ptr, unlike the widgets from CreateControl,
    // which DestroyControl deletes. They join the strip's controls later, in CreateWidgetControls.
    m_input = std::make_unique<CTVMidiSourceCtrl>(this, this);
    m_output = std::make_unique<CTVMidiPortCtrl>(this, this);
    m_input->SetCapabilities(4);
    m_output->SetCapabilities(4);
}

CTVMidiTrackStrip::~CTVMidiTrackStrip() {
    // The unique_ptr members are destroyed as soon as this body ends, before the base class's
    // destructor runs. Both choosers are taken out here so that the base is not left with pointers
    // to deleted controls.
    RemoveControl(m_output.get());
    RemoveControl(m_input.get());
}

void CTVMidiTrackStrip::LoadWidgetOrder() {
    // Thirteen entries are read, as many as the default order has. A single id outside the range
    // from kWidgetVolume to kWidgetFx makes the whole order fall back to the default; entries are
    // not repaired one by one.
    ReadWidgetOrder(u"Midi Widgets", 13, DefaultWidgetOrder());
    const bool midiOnly = std::all_of(m_widgetOrder.begin(), m_widgetOrder.end(),
                                      [](TVWidgetId id) { return id >= kWidgetVolume && id <= kWidgetFx; });
    if (!midiOnly)
        m_widgetOrder = DefaultWidgetOrder();
}

// Maps a parameter's GUID to a new control; index is the controller number when the GUID is
// kMidiControllerParam. A null or unknown kind and an unlisted controller give null, so callers
// must test the result. The site argument goes unused, because the strip passes itself as the
// site.
CNWControl* CTVMidiTrackStrip::CreateControl(const GUID* kind, CNWControlSite*, int index) {
    if (!kind)
        return nullptr;
    const GUID& k = *kind;
    CTVControl* control = nullptr;
    std::uint32_t mask = 1;
    bool bind = true;
    double neutral = 0.5;
    double current = 0.5;
    const GUID* type = &kConnectionMixer;
    UINT label = 0;
    if (k == kMidiControllerParam) {
        switch (index) {
            case 7:
                control = new CTVMidiVolumeControl(this, this);
                // 101 of 127 is about 0.795, so the volume's neutral point is not the middle, as
                // it is for pan and velocity trim.
                neutral = current = 101.0 / 127.0;
                break;
            case 10:
                control = new CTVTrackPanControl(this, this);
                break;
            case 93:
                control = new CTVGenericMidiControl(this, this, kChorusTitle, 62);
                neutral = 0.0;
                mask = 2;
                label = kChorusLabel;
                break;
            case 91:
                control = new CTVGenericMidiControl(this, this, kReverbTitle, 63);
                neutral = 0.0;
                mask = 2;
                label = kReverbLabel;
                break;
            default:
                return nullptr;
        }
    } else if (k == kVelocityOffsetParam) {
        control = new CTVVelocityTrimControl(this, this);
        type = &kConnectionTrack;
    } else if (k == kKeyOffsetParam) {
        control = new CTVKeyEditBox(this, this);
        // Key, time, bank, patch and channel are not passed to AttachTrackParam; the four
        // controllers and the velocity trim are.
        bind = false;
    } else if (k == kTimeOffsetParam) {
        control = new CTVTimeEditBox(this, this);
        bind = false;
    } else if (k == kBankParam) {
        control = new CTVBankControl(this, this);
        bind = false;
        mask = 4;
    } else if (k == kPatchParam) {
        control = new CTVPatchControl(this, this);
        bind = false;
        mask = 4;
    } else if (k == kChannelParam) {
        control = new CTVChannelControl(this, this);
        bind = false;
        mask = 4;
    } else {
        return nullptr;
    }
    // The mask is 1 unless a branch changed it: 2 for chorus and reverb, 4 for bank, patch and
    // channel, which is also what the constructor gives the input and output choosers.
    control->SetCapabilities(mask);
    if (label)
        control->SetName(MidiStripString(label));
    // A failing binding leaves the control unbound; it is still placed and shown.
    if (bind)
        AttachTrackParam(control, k, type, neutral, current, static_cast<std::uint32_t>(index));
    return control;
}

int CTVMidiTrackStrip::CreateWidgetControls() {
    const int h = TVStripFontHeight();
    const int w = CTVLayoutMgr::CellWidth();
    // With a cell width of 20 a narrow control is 43 pixels and a wide one 89, which is exactly
    // two narrow ones and a gap (43 + 3 + 43).
    const int narrow = 3 + 2 * w;
    const int wide = 3 * 3 + 4 * w;
    // Makes, adds and sizes one widget. A null result is handed back as it is, so the member stays
    // null and RecalcLayout passes over it. The downcast relies on CreateControl making nothing
    // but CTVControl objects. Bitmap 0 means none is set, as for channel, chorus and reverb.
    auto make = [&](const GUID& kind, int index, int width, UINT bitmap) {
        auto* control = static_cast<CTVControl*>(CreateControl(&kind, this, index));
        if (!control)
            return control;
        AddControl(control, TRUE, FALSE);
        const SIZE size{width, h};
        control->SetSize(&size, FALSE);
        if (bitmap)
            control->SetBitmap(bitmap);
        return control;
    };
    m_key = make(kKeyOffsetParam, -1, narrow, 1026);
    m_time = make(kTimeOffsetParam, -1, narrow, 1027);
    m_bank = make(kBankParam, -1, wide, 1028);
    m_channel = make(kChannelParam, -1, wide, 0);
    m_patch = make(kPatchParam, -1, wide, 1029);
    m_velocity = make(kVelocityOffsetParam, -1, narrow, 1022);
    m_volume = make(kMidiControllerParam, 7, narrow, 1020);
    m_pan = make(kMidiControllerParam, 10, narrow, 1021);
    m_chorus = make(kMidiControllerParam, 93, narrow, 0);
    m_reverb = make(kMidiControllerParam, 91, narrow, 0);

    const SIZE chooser{wide, h};
    for (CTVControl* c : {static_cast<CTVControl*>(m_input.get()), static_cast<CTVControl*>(m_output.get())}) {
        AddControl(c, TRUE, FALSE);
        c->SetSize(&chooser, FALSE);
    }
    m_input->SetBitmap(1025);
    m_output->SetBitmap(1024);
    AddControl(m_fx.get(), TRUE, FALSE);
    const SIZE chain{2 * 3 + 3 * w, h};
    m_fx->SetSize(&chain, FALSE);
    BindEffectsChain(CTVFXChainControl::kMidiChain);
    // While the input controls are hidden the effects chain is laid out as a row among the other
    // widgets; while they are shown it can stand as a list at the right edge. RecalcLayout asks
    // IsRowLayout to choose.
    m_fx->SetRowLayout(!m_inputControlsShown);

    UpdateAll();
    BindHeaderControls();
    if (CTrack* track = GetTrack())
        SetRecordArmed(track->GetStrip().recordArmed != 0, FALSE);
    return 0;
}

CNWControl* CTVMidiTrackStrip::WidgetControl(TVWidgetId id) {
    switch (id) {
        case kWidgetVolume:
            return m_volume;
        case kWidgetPan:
            return m_pan;
        case kWidgetTrim:
            return m_velocity;
        case kWidgetInput:
            return m_input.get();
        case kWidgetOutput:
            return m_output.get();
        case kWidgetChannel:
            return m_channel;
        case kWidgetBank:
            return m_bank;
        case kWidgetPatch:
            return m_patch;
        case kWidgetKey:
            return m_key;
        case kWidgetTime:
            return m_time;
        case kWidgetChorus:
            return m_chorus;
        case kWidgetReverb:
            return m_reverb;
        case kWidgetFx:
            return m_fx.get();
        default:
            return nullptr;
    }
}

// A strip without a track counts as state 0 and gets the unfrozen picture.
UINT CTVMidiTrackStrip::FreezePicture() {
    CTrack* track = GetTrack();
    const std::int32_t state = track ? track->GetStrip().freezeState : 0;
    return state == 1 ? kFrozenPicture : state == 2 ? kFrozen2Picture : kUnfrozenPicture;
}

void CTVMidiTrackStrip::RecalcLayout() {
    CTVTrackStrip::RecalcLayout();
    // A layout asked for before CreateWidgetControls has run finds m_volume null and ends here.
    if (!m_volume)
        return;
    const int h = TVStripFontHeight();
    const int w = CTVLayoutMgr::CellWidth();
    const RECT header = m_header;
    // A chain shown as a list takes its width from the right of the space for the other widgets,
    // but at least 9 + 4w, the width of a wide control, is left. With a header from 0 to 200, a
    // list width of 150 and w of 20, the right edge becomes max(50, 89) = 89.
    RECT reserved = header;
    const int mode = GetWidgetSetMode();
    const bool chainInList = !m_fx->IsRowLayout() && IsInWidgetSet(m_fx.get(), mode);
    if (chainInList)
        reserved.right = std::max<int>(reserved.right - ChainListWidth(), header.left + 3 * kMidiGap + 4 * w);
    // Hiding goes by the default order, which names every id that WidgetControl knows. A widget
    // missing from m_widgetOrder or from the current set therefore stays hidden instead of
    // lingering at its old place.
    for (TVWidgetId id : DefaultWidgetOrder())
        if (CNWControl* c = WidgetControl(id))
            c->SetVisible(0);

    CTVLayoutMgr layout;
    CTVMuteButton* slot = GetShownMuteButton();
    // Placement starts in the header, right of the name, or of the icon when the name is hidden.
    // The row ends before the mute button, and the body is the area from below the header to the
    // strip's bottom.
    POINT pos{(m_name->IsVisible() ? m_name->GetRect().right : m_iconRect.right) + kMidiGap, header.top + 2};
    RECT row{pos.x, header.top, slot->GetRect().left - kMidiGap, header.bottom};
    RECT body{header.left + m_indentWidth, header.bottom + 1, reserved.right, header.top + GetStripSize().cy};
    for (TVWidgetId id : m_widgetOrder) {
        CNWControl* control = WidgetControl(id);
        // A control outside the frame's current widget set takes no room.
        if (!control || !IsInWidgetSet(control, mode))
            continue;
        control->SetVisible(1);
        if (id == kWidgetFx) {
            // The list stands outside the flow, and the continue below keeps it from using up room
            // there. With a header from 0 to 20 and a strip height of 100 it starts at 23 and is
            // 100 - 2 - 23 = 75 high, or one font height if that is more.
            if (chainInList) {
                const int top = header.bottom + 3;
                const int left = reserved.right + 4;
                const SIZE size{std::max<int>(header.right - left, 0),
                                std::max<int>(h, header.top + GetStripSize().cy - 2 - top)};
                m_fx->SetSize(&size, FALSE);
                const POINT at{left, top};
                m_fx->SetPosition(&at, FALSE);
                continue;
            }
            SizeChainRow();
        }
        // Controls go in one at a time, but the layout object, pos, row and body are shared by the
        // whole loop, so that each call can carry on from the one before.
        layout.LayoutControls(&pos, &row, &body, {control}, kMidiGap, kMidiLineGap, FALSE, FALSE);
    }
    // Goes straight to the strip base, since CTVTrackStrip's version has already run at the top.
    CTVStripBase::RecalcLayout();
}

void CTVMidiTrackStrip::OnViewHint(int hint) {
    switch (hint) {
        case 6:
            if (m_echo)
                m_echo->Update();
            RecalcLayout();
            Invalidate(TRUE);
            break;
        case 9:
        case 25:
            UpdateAll();
            InvalidateHost();
            break;
        case 10:
            // Hint 10 refreshes the bank and then, by falling through, the patch as well; hint 11
            // refreshes the patch alone.
            if (m_bank) {
                m_bank->Update();
                InvalidateControl(m_bank);
            }
            [[fallthrough]];
        case 11:
            if (m_patch) {
                m_patch->Update();
                InvalidateControl(m_patch);
            }
            break;
        case 23:
            if (m_echo)
                m_echo->Update();
            InvalidateControl(m_input.get());
            break;
        case 24:
            BindEffectsChain(CTVFXChainControl::kMidiChain);
            break;
        default:
            break;
    }
    CTVTrackStrip::OnViewHint(hint);
}

void CTVMidiTrackStrip::UpdateContextMenu(CMenu* menu) {
    if (HMENU handle = menu ? menu->GetSafeHmenu() : nullptr) {
        // A MIDI track has no sends and no audio effects: the add-send popup and the effects
        // bypass go with the meter items, and so do the separators left leading the menu.
        constexpr int kAddSendPosition = 3;
        constexpr UINT kCmdEffectsBypass = 34062;
        // The popup goes first because it is found by position, and deleting an item above it
        // would shift it. GetSubMenu makes sure that the position really holds a popup. The other
        // items are found by command id, so their order does not matter.
        if (::GetSubMenu(handle, kAddSendPosition))
            ::DeleteMenu(handle, kAddSendPosition, MF_BYPOSITION);
        ::DeleteMenu(handle, kCmdEffectsBypass, MF_BYCOMMAND);
        ::DeleteMenu(handle, kCmdMeterItem, MF_BYCOMMAND);
        ::DeleteMenu(handle, kCmdInputMeters, MF_BYCOMMAND);
        // The count is tested first because GetMenuState returns -1 for an item that does not
        // exist. That value has the separator bit set, so on an emptied menu the loop would never
        // end.
        while (::GetMenuItemCount(handle) > 0 && (::GetMenuState(handle, 0, MF_BYPOSITION) & MF_SEPARATOR))
            ::DeleteMenu(handle, 0, MF_BYPOSITION);
    }
    // A null menu skips the trimming above but is still passed on to the base class.
    CTVTrackStrip::UpdateContextMenu(menu);
}

void CTVMidiTrackStrip::DestroyControl(CNWControl* control) { delete control; }

void CTVMidiTrackStrip::PaintExtra(CDC* dc) {
    if (!m_topEnabled || !dc->RectVisible(&m_iconRect))
        return;
    DrawIconPicture(dc, FreezePicture());
}
