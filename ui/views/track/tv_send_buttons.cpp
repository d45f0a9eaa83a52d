/*
 * Draws the strips' small send, phase and width controls and carries their values between screen
 * and project. A click works out the new value and calls the button's own SetValue with notify on,
 * which writes the project and then lets the base class store the shown value. Update runs the
 * other way: it reads the project and calls the base class setter directly, so a refresh never
 * writes back what it has just read. Sends and buses are reached from the strip through its
 * document and sequence to the topology, phase through the strip's track. The buttons with
 * pictures share them through the bitmap cache, so their loads and releases must stay paired.
 */
#include "ui/views/track/tv_send_buttons.h"

#include <string>

#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/topology_edit_guard.h"
#include "interfaces/topology_manager.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/cmenu.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_control_site.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/track/tv_strip_base.h"

namespace {

constexpr std::uint32_t kIdsPostText = 17287;
constexpr std::uint32_t kIdsPreText = 17420;
constexpr std::uint32_t kIdsPhaseOnTip = 18220;
constexpr std::uint32_t kIdsPhaseOffTip = 18221;
constexpr std::uint32_t kIdsSendOnTip = 18222;
constexpr std::uint32_t kIdsSendOffTip = 18239;
constexpr std::uint32_t kIdsPostTip = 18240;
constexpr std::uint32_t kIdsPreTip = 18241;
constexpr std::uint32_t kIdsStereoTip = 18253;
constexpr std::uint32_t kIdsMonoTip = 18254;

constexpr UINT kBmpStereo = 730;
constexpr UINT kBmpPhaseOn = 733;
constexpr UINT kBmpPhaseOff = 734;
constexpr UINT kBmpMono = 735;
constexpr COLORREF kSendKey = RGB(255, 0, 255);

constexpr int kSendColourText = 64;
constexpr int kSendColourName = 74;

// View hints the buttons send: a track's state, or another object's.
constexpr std::int32_t kHintTrackState = 6;
constexpr std::int32_t kHintObjectState = 7;
// What the bus-width change must redo at the end of its bracket.
constexpr std::uint32_t kBusWidthReason = 0x17;

// Counts the phase buttons alive. The first one constructed loads both phase pictures and the last
// one destroyed releases them, so constructor and destructor must keep changing it in step. It is
// a plain int because the controls live on the user-interface thread.
int g_livePhaseButtons = 0;

// A null strip, document or sequence gives null, so callers need a single test.
CSeq* StripSeq(CTVStripBase* strip) {
    CQuorvaneDoc* document = strip ? strip->GetDocument() : nullptr;
    return document ? document->GetSeq() : nullptr;
}

BOOL IsRecording() { return shell::IsTransportRecording(); }

// RectVisible tests against the clipping region, so a control scrolled or clipped out of the paint
// area is skipped. The Draw methods then return before clearing m_dirty, and the control stays
// marked until it is really painted.
bool RectShown(CNWControl* control, CDC* dc) { return control->IsVisible() && dc->RectVisible(&control->GetRect()); }

// Copies a cached bitmap at its own size to (x, y) of the DC; the size is answered, {0, 0}
// when the bitmap is not cached.
SIZE SendBitmapSize(UINT id) {
    CBitmapCache* cache = CBitmapCache::GetInstance();
    CBitmap* bitmap = cache ? cache->GetBitmap(id) : nullptr;
    BITMAP bm{};
    // GetObjectW answers 0 on failure, which is treated like a bitmap that is not cached.
    if (!bitmap || ::GetObjectW(*bitmap, sizeof(bm), &bm) == 0)
        return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

void SendBitmapCopy(CDC* dc, UINT id, int x, int y) {
    CBitmapCache* cache = CBitmapCache::GetInstance();
    CBitmap* bitmap = cache ? cache->GetBitmap(id) : nullptr;
    const SIZE size = SendBitmapSize(id);
    // Without a picture nothing is drawn; the callers still draw their frame.
    if (!bitmap || size.cx == 0)
        return;
    CDC memory;
    memory.CreateCompatibleDC(dc);
    HGDIOBJ before = memory.SelectObject(*bitmap);
    dc->BitBlt(x, y, size.cx, size.cy, &memory, 0, 0, SRCCOPY);
    // The bitmap belongs to the cache and can be selected into one DC at a time, so it has to
    // leave the memory DC before that DC is destroyed. Otherwise the next selection of the same
    // picture would fail.
    memory.SelectObject(before);
}

void LoadSendBitmap(UINT id, COLORREF key) {
    if (CBitmapCache* cache = CBitmapCache::GetInstance())
        cache->LoadBitmap(id, nullptr, nullptr, 0, key);
}

void ReleaseSendBitmap(UINT id) {
    if (CBitmapCache* cache = CBitmapCache::GetInstance())
        cache->Release(id);
}

// Tells the document that the state of the strip's object changed.
void NotifyObjectState(CTVStripBase* strip) {
    CQuorvaneDoc* document = strip ? strip->GetDocument() : nullptr;
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (!seq)
        return;
    const std::int32_t id = strip->GetObjectId();
    // The strip's object may be a track or something else with an id, such as a bus. An id the
    // sequence knows as a track sends hint 6, any other id hint 7.
    document->Notify(nullptr, seq->HasTrackId(id) ? kHintTrackState : kHintObjectState, id);
}

void SetDocumentModified(CTVStripBase* strip) {
    if (CQuorvaneDoc* document = strip ? strip->GetDocument() : nullptr)
        document->SetModifiedFlag(TRUE);
}

// The loaded resource string is itself the format and gets the label as its one argument, so its
// text must not ask for more than one string.
CString FormatWithLabel(std::uint32_t id, const CString& label) {
    CString text;
    text.Format(LoadResString(id), label.GetString());
    return text;
}

}  // namespace

// ---------------------------------------------------------------- shared send look-ups

int TVStripFontHeight() { return CTVControl::ControlTextHeight(); }

ITopologyManager* StripTopology(CTVStripBase* strip) {
    CSeq* seq = StripSeq(strip);
    return seq ? seq->GetTopology() : nullptr;
}

// Resolves the send to its target id, then the target to a node, then the node to a name. The name
// is assigned last, so each failure leaves the caller's string alone, and a button that refreshes
// its label this way keeps the last known one when the send is gone.
BOOL GetSendTargetName(CTVStripBase* strip, std::int32_t source, std::int32_t send, CString* name) {
    ITopologyManager* topology = StripTopology(strip);
    std::int32_t target = -1, second = 0;
    if (!topology || FAILED(topology->FindSend(source, send, &target, &second)))
        return FALSE;
    // The node pointer is not used afterwards; the call checks that the target id still resolves.
    IAudioProcessor* node = nullptr;
    if (FAILED(topology->GetNode(target, &node, nullptr)))
        return FALSE;
    std::u16string text;
    if (FAILED(topology->GetNodeName(target, &text)))
        return FALSE;
    *name = CString(text.c_str());
    return TRUE;
}

// The send number is already the stream id, so on success it is handed back unchanged. The node is
// asked for the output index just to check that the send exists: index 0 is refused as not being a
// send, index 1 or higher is accepted.
BOOL GetSendStream(CTVStripBase* strip, std::int32_t source, std::int32_t send, std::int32_t* stream) {
    ITopologyManager* topology = StripTopology(strip);
    IAudioProcessor* node = nullptr;
    if (!topology || FAILED(topology->GetNode(source, &node, nullptr)) || !node)
        return FALSE;
    std::uint32_t output = 0;
    if (FAILED(node->GetOutputIndex(send, &output)) || output == 0)
        return FALSE;
    *stream = send;
    return TRUE;
}

// ---------------------------------------------------------------- send enable

CTVBusEnableButton::CTVBusEnableButton(CNWControlSite* site, CTVStripBase* strip, std::int32_t source,
                                       std::int32_t send)
    : CTVButtonControl(site, strip), m_source(source), m_send(send) {
    // Reads the label only; the on or off state arrives with Update.
    GetSendTargetName(m_strip, m_source, m_send, &m_strName);
}

void CTVBusEnableButton::OnClick() {
    if (IsRecording() || shell::IsTransportStartPending())
        return;
    // The direction is taken from the project, not from the shown value. Any answer other than
    // S_OK, including a failure, counts as off and so asks for on.
    const BOOL on = IsBusEnabled(StripTopology(m_strip), m_source, m_send) == S_OK;
    SetValue(on ? 0.0 : 1.0, TRUE);
}

void CTVBusEnableButton::SetValue(double value, BOOL notify) {
    const bool on = value >= 0.5;
    // Both values are reduced to on or off at 0.5 before comparing. With 1.0 shown, a new value of
    // 0.7 is no change and touches neither the project nor the button.
    if (on == (m_dValue >= 0.5))
        return;
    CSeq* seq = StripSeq(m_strip);
    if (!seq)
        return;
    // The guard lasts to the end of the function, so both the send write and the base class update
    // happen inside the edit.
    CSeqEditGuard guard(seq, 1);
    SetBusEnabled(seq->GetTopology(), m_source, m_send, on ? TRUE : FALSE);
    // The project is written whether or not notify is set; notify decides only about the modified
    // mark and what the base class does with it.
    if (notify)
        m_pSite->MarkModified();
    CTVButtonControl::SetValue(value, notify);
}

void CTVBusEnableButton::Update() {
    const double value = IsBusEnabled(StripTopology(m_strip), m_source, m_send) == S_OK ? 1.0 : 0.0;
    GetSendTargetName(m_strip, m_source, m_send, &m_strName);
    // The qualified call bypasses this class's SetValue, which would write the value just read
    // back into the project.
    CTVButtonControl::SetValue(value, FALSE);
    SetParamValue(value);
}

void CTVBusEnableButton::Draw(CDC* dc) {
    if (!RectShown(this, dc))
        return;
    const int side = m_rect.bottom - m_rect.top;
    // The lamp is a square as high as the control, centred across it and inset by 3 pixels. For a
    // control 40 wide and 16 high at the origin, side is 16, left is 12, and the box runs from 15
    // to 25 across and 3 to 13 down.
    const int left = m_rect.left + (m_rect.right - m_rect.left - side) / 2;
    RECT box{left + 3, m_rect.top + 3, left + side - 3, m_rect.bottom - 3};
    // At a height of 6 or less the inset leaves no box, and only the frame is drawn.
    if (box.right > box.left && box.bottom > box.top) {
        if (m_dValue >= 0.5)
            dc->FillSolidRect(&box, RGB(0, 255, 0));
        const COLORREF edge = GetColorFromTable(kSendColourText);
        dc->Draw3dRect(&box, edge, edge);
    }
    DrawFrame(dc);
    m_dirty = FALSE;
}

void CTVBusEnableButton::GetToolTipText(CString* text) {
    *text = FormatWithLabel(m_dValue >= 0.5 ? kIdsSendOnTip : kIdsSendOffTip, m_strName);
}

// ---------------------------------------------------------------- send pre/post

CTVBusPrePostButton::CTVBusPrePostButton(CNWControlSite* site, CTVStripBase* strip, std::int32_t source,
                                         std::int32_t send)
    : CTVButtonControl(site, strip), m_source(source), m_send(send) {
    GetSendTargetName(m_strip, m_source, m_send, &m_strName);
    m_offText = CString(LoadResString(kIdsPostText));
    m_onText = CString(LoadResString(kIdsPreText));
    // -1 lies outside the 0 to 1 range and marks a button that has shown nothing yet. SetValue
    // tests for it, since -1 would otherwise pass for off and swallow a first value of 0.
    m_dValue = -1.0;
    m_shown = -1.0;
}

void CTVBusPrePostButton::OnClick() {
    // Success here also proves that the topology exists, which is why it can be dereferenced
    // without a test below.
    std::int32_t stream = 0;
    if (IsRecording() || !GetSendStream(m_strip, m_source, m_send, &stream))
        return;
    // S_OK means the send is taken after the fader. Such a send asks for 1.0, which SetValue
    // stores as the flag FALSE, that is, before the fader; the next click finds the flag clear and
    // asks for 0.0.
    const BOOL post = StripTopology(m_strip)->GetSendPrePost(m_source, stream) == S_OK;
    SetValue(post ? 1.0 : 0.0, TRUE);
    // Sent after SetValue so that views which reread the project find the new flag.
    NotifyObjectState(m_strip);
}

void CTVBusPrePostButton::SetValue(double value, BOOL notify) {
    const bool on = value >= 0.5;
    // A button never set (-1) takes its first value whatever the project shows.
    if (on == (m_dValue >= 0.5) && m_dValue >= 0.0)
        return;
    std::int32_t stream = 0;
    // An unknown send leaves the project and the shown value as they were.
    if (!GetSendStream(m_strip, m_source, m_send, &stream))
        return;
    StripTopology(m_strip)->SetSendPrePost(m_source, stream, on ? FALSE : TRUE);
    if (notify)
        SetDocumentModified(m_strip);
    CTVButtonControl::SetValue(value, notify);
}

void CTVBusPrePostButton::Update() {
    std::int32_t stream = 0;
    if (!GetSendStream(m_strip, m_source, m_send, &stream))
        return;
    // The same inversion as in SetValue: flag set reads as 0.0, flag clear as 1.0.
    const double value = StripTopology(m_strip)->GetSendPrePost(m_source, stream) == S_OK ? 0.0 : 1.0;
    GetSendTargetName(m_strip, m_source, m_send, &m_strName);
    CTVButtonControl::SetValue(value, FALSE);
    SetParamValue(value);
}

void CTVBusPrePostButton::Draw(CDC* dc) {
    if (!RectShown(this, dc))
        return;
    const int mode = dc->SetBkMode(TRANSPARENT);
    // Without a control font the text is drawn in whatever font the DC already has, and there is
    // then nothing to put back.
    HFONT font = ControlFont();
    HGDIOBJ before = font ? dc->SelectObject(font) : nullptr;
    RECT text = m_rect;
    text.left += 3;
    dc->DrawText(m_dValue >= 0.5 ? m_onText : m_offText, &text, DT_VCENTER | DT_SINGLELINE);
    if (before)
        dc->SelectObject(before);
    dc->SetBkMode(mode);
    DrawFrame(dc);
    m_dirty = FALSE;
}

void CTVBusPrePostButton::GetToolTipText(CString* text) {
    *text = FormatWithLabel(m_dValue >= 0.5 ? kIdsPreTip : kIdsPostTip, m_strName);
}

// ---------------------------------------------------------------- phase

CTVPhaseButton::CTVPhaseButton(CNWControlSite* site, CTVStripBase* strip) : CTVButtonControl(site, strip) {
    if (g_livePhaseButtons++ == 0) {
        LoadSendBitmap(kBmpPhaseOn, kSendKey);
        LoadSendBitmap(kBmpPhaseOff, 0);
    }
}

CTVPhaseButton::~CTVPhaseButton() {
    if (--g_livePhaseButtons == 0) {
        ReleaseSendBitmap(kBmpPhaseOn);
        ReleaseSendBitmap(kBmpPhaseOff);
    }
}

// Null for a strip without a track and for a track without an audio side. OnClick and Update then
// do nothing, while SetValue still stores the shown value.
IAudTrack* CTVPhaseButton::AudioSide() {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    return track ? track->GetAudioTrack() : nullptr;
}

void CTVPhaseButton::OnClick() {
    IAudTrack* audio = AudioSide();
    if (!audio)
        return;
    // The audio track's phase word is its polarity: 1 plays as recorded, 0 inverts. The button
    // is down while the track is inverted.
    SetValue(audio->GetPhase() == 0 ? 0.0 : 1.0, TRUE);
}

void CTVPhaseButton::SetValue(double value, BOOL notify) {
    if (IAudTrack* audio = AudioSide()) {
        // The word is the inverse of the button: value 1.0 writes 0 (inverted), value 0.0 writes 1
        // (as recorded).
        const std::int32_t flag = value >= 0.5 ? 0 : 1;
        // Writing only on a real difference keeps a repeated value from marking the document
        // modified.
        if (flag != audio->GetPhase()) {
            audio->SetPhase(flag);
            if (notify)
                SetDocumentModified(m_strip);
        }
    }
    CTVButtonControl::SetValue(value, notify);
}

void CTVPhaseButton::Update() {
    IAudTrack* audio = AudioSide();
    if (!audio)
        return;
    const double value = audio->GetPhase() == 0 ? 1.0 : 0.0;
    CTVButtonControl::SetValue(value, FALSE);
    SetParamValue(value);
}

void CTVPhaseButton::Draw(CDC* dc) {
    if (!RectShown(this, dc))
        return;
    const UINT id = m_dValue > 0.5 ? kBmpPhaseOn : kBmpPhaseOff;
    const SIZE size = SendBitmapSize(id);
    // Centred both ways: a picture 14 wide in a control 20 wide starts 3 pixels in.
    SendBitmapCopy(dc, id, m_rect.left + (m_rect.right - m_rect.left - size.cx) / 2,
                   m_rect.top + (m_rect.bottom - m_rect.top - size.cy) / 2);
    DrawGangMarker(dc);
    DrawFrame(dc);
    m_dirty = FALSE;
}

void CTVPhaseButton::GetToolTipText(CString* text) {
    *text = CString(LoadResString(m_dValue >= 0.5 ? kIdsPhaseOnTip : kIdsPhaseOffTip));
}

// ---------------------------------------------------------------- interleave

CTVInterleaveButton::CTVInterleaveButton(CNWControlSite* site, CTVStripBase* strip)
    : CTVButtonControl(site, strip) {
    // Each button makes its own pair of loads, matched by the two releases in its destructor;
    // there is no shared count as for the phase button.
    LoadSendBitmap(kBmpStereo, kSendKey);
    LoadSendBitmap(kBmpMono, kSendKey);
    m_dValue = -1.0;
    m_shown = -1.0;
}

CTVInterleaveButton::~CTVInterleaveButton() {
    ReleaseSendBitmap(kBmpStereo);
    ReleaseSendBitmap(kBmpMono);
}

// Looks up the bus by the strip's object id. A missing topology or bus and a failed count all come
// back as 0, which the two Update methods read differently.
std::uint32_t CTVInterleaveButton::ObjectWidth() {
    ITopologyManager* topology = StripTopology(m_strip);
    IAudioBus* bus = nullptr;
    std::uint32_t channels = 0;
    if (!topology || FAILED(topology->GetBus(m_strip->GetObjectId(), &bus)) || !bus ||
        FAILED(bus->GetChannelCount(&channels)))
        return 0;
    return channels;
}

void CTVInterleaveButton::OnClick() {
    if (IsRecording())
        return;
    // Toggles from the shown value, so a button still at -1 goes to stereo first.
    SetValue(m_dValue > 0.5 ? 0.0 : 1.0, TRUE);
    NotifyObjectState(m_strip);
}

void CTVInterleaveButton::SetValue(double value, BOOL notify) {
    const std::int32_t before = m_dValue > 0.5 ? 2 : 1;
    const std::int32_t after = value > 0.5 ? 2 : 1;
    // -1 and 0 both convert to width 1, so the never-set case is tested by itself; without it a
    // first request for mono would not reach the track.
    if ((m_dValue == -1.0 || before != after) && notify) {
        CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
        IAudTrack* audio = track ? track->GetAudioTrack() : nullptr;
        SetDocumentModified(m_strip);
        // Without an audio track, or when it does not answer S_OK, the button keeps its old value.
        if (!audio || audio->SetInterleave(after) != S_OK)
            return;
    }
    CTVButtonControl::SetValue(value, notify);
}

void CTVInterleaveButton::Update() {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    if (!track || !track->GetAudioTrack())
        return;
    // Only a width of exactly 1 reads as mono, so an object without a bus (0) shows stereo here,
    // while the bus version below shows mono for it.
    const double value = ObjectWidth() == 1 ? 0.0 : 1.0;
    if (value == m_dValue)
        return;
    CTVButtonControl::SetValue(value, FALSE);
    SetParamValue(value);
}

void CTVInterleaveButton::Draw(CDC* dc) {
    if (!RectShown(this, dc))
        return;
    const UINT id = m_dValue > 0.5 ? kBmpStereo : kBmpMono;
    const SIZE size = SendBitmapSize(id);
    SendBitmapCopy(dc, id, m_rect.left + 1, m_rect.top + (m_rect.bottom - m_rect.top - size.cy) / 2);
    DrawGangMarker(dc);
    DrawFrame(dc);
    m_dirty = FALSE;
}

void CTVInterleaveButton::GetToolTipText(CString* text) {
    *text = CString(LoadResString(m_dValue > 0.5 ? kIdsStereoTip : kIdsMonoTip));
}

CTVAudioBusInterleaveCtrl::CTVAudioBusInterleaveCtrl(CNWControlSite* site, CTVStripBase* strip,
                                                     std::int32_t busId)
    : CTVInterleaveButton(site, strip), m_busId(busId) {
    // Replaces the base class's -1 with mono, because this class's SetValue has no never-set case.
    m_dValue = 0.0;
    m_shown = 0.0;
}

// On strips of another kind SetValue changes the shown value without touching the project, and
// Update does nothing.
BOOL CTVAudioBusInterleaveCtrl::IsAudioBusStrip() const {
    return m_strip && m_strip->GetStripKind() == kStripAudioBus;
}

void CTVAudioBusInterleaveCtrl::SetValue(double value, BOOL notify) {
    const std::int32_t before = m_dValue > 0.5 ? 2 : 1;
    const std::int32_t after = value > 0.5 ? 2 : 1;
    if (before != after && notify && IsAudioBusStrip()) {
        ITopologyManager* topology = StripTopology(m_strip);
        if (!topology)
            return;
        // Opened before the width changes and closed on leaving the block, so the rebuild named by
        // the reason runs once for the whole change.
        CTopologyEditGuard guard(topology, kBusWidthReason);
        if (FAILED(topology->SetBusInterleave(m_strip->GetObjectId(), after))) {
            // Runs inside the same bracket, so the work at its end meets the restored width. As
            // before and after differ, the other width is the one shown: a refused 2 goes back to
            // 1.
            topology->SetBusInterleave(m_strip->GetObjectId(), after == 2 ? 1 : 2);
            return;
        }
    }
    CTVButtonControl::SetValue(value, notify);
}

void CTVAudioBusInterleaveCtrl::Update() {
    if (!IsAudioBusStrip())
        return;
    CTVButtonControl::SetValue(ObjectWidth() == 2 ? 1.0 : 0.0, FALSE);
}

// ---------------------------------------------------------------- send name

CTVBusSendNameCtrl::CTVBusSendNameCtrl(CNWControlSite* site, CTVStripBase* strip, std::int32_t source,
                                       std::int32_t send)
    : CTVControl(site, strip), m_source(source), m_send(send) {
    // A virtual call made during construction does not reach a derived class; the qualified name
    // makes that plain.
    CTVBusSendNameCtrl::Update();
}

void CTVBusSendNameCtrl::Update() {
    CString name;
    // Unlike the buttons, which keep their last label, this control goes blank when the send has
    // no target.
    if (!GetSendTargetName(m_strip, m_source, m_send, &name))
        name = CString();
    m_strName = name;
}

void CTVBusSendNameCtrl::Draw(CDC* dc) {
    if (!RectShown(this, dc))
        return;
    HFONT font = ControlFont();
    HGDIOBJ fontBefore = font ? dc->SelectObject(font) : nullptr;
    const int mode = dc->SetBkMode(TRANSPARENT);
    const COLORREF colour = GetColorFromTable(kSendColourName);
    const COLORREF textBefore = dc->SetTextColor(colour);
    RECT text = m_rect;
    text.left += 3;
    dc->DrawText(m_strName, &text, DT_VCENTER | DT_SINGLELINE);
    dc->SetTextColor(textBefore);
    dc->SetBkMode(mode);
    if (fontBefore)
        dc->SelectObject(fontBefore);
    // The drop-down mark: a small triangle left of the right edge.
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ penBefore = dc->SelectObject(pen);
    // LineTo leaves out its end pixel, which shapes this path. With x 95 and y 8 it paints 93 to
    // 97 on row 7, 94 to 96 on row 8 and 95 on row 9; the last LineTo is there to paint that tip.
    const int x = m_rect.right - 5;
    const int y = (m_rect.top + m_rect.bottom) / 2;
    dc->MoveTo(x - 2, y - 1);
    dc->LineTo(x + 2, y - 1);
    dc->LineTo(x + 1, y);
    dc->LineTo(x - 1, y);
    dc->LineTo(x, y + 1);
    dc->LineTo(x, y);
    // The pen must be out of the DC before the CPen destructor deletes it.
    dc->SelectObject(penBefore);
    DrawFrame(dc);
    m_dirty = FALSE;
}

BOOL CTVBusSendNameCtrl::StepValue(int command) {
    if (command != kNWCmdActivate)
        return CTVControl::StepValue(command);
    CMenu menu;
    menu.CreatePopupMenu();
    m_pSite->OnControlContextMenu(this, 0, menu.GetSafeHmenu());
    // The menu is destroyed as soon as the site returns, so the handler must be finished with the
    // handle by then.
    menu.DestroyMenu();
    return TRUE;
}
