/*
 * Implements the mute, solo and record-arm buttons of track and bus strips. A click, a double
 * click or the activate command ends in Toggle, which works out the opposite state and calls
 * SetValue. Where the kind has a track or topology state behind it, SetValue writes that first,
 * then stores 0 or 1 in the button. Update goes the other way and copies the track's state into
 * the button without writing it back. The mute button class adds the mixer-mute pictures and the
 * archived state, which blocks toggling and replaces both picture and tooltip.
 */
#include "ui/views/track/tv_msr_buttons.h"

#include <cstdint>
#include <map>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_transport_facade.h"
#include "interfaces/engine_state.h"
#include "interfaces/topology_manager.h"
#include "model/clock/clock_services.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/quorvane_app.h"
#include "ui/views/track/tv_send_buttons.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_strip.h"

namespace {

constexpr UINT kOnWord = 18268;
constexpr UINT kOffWord = 18269;
constexpr UINT kSoloTip = 17346;
constexpr UINT kArmTip = 17347;
constexpr UINT kBusMuteTip = 17654;
constexpr UINT kArchivedTip = 16708;
// The command the main window gets when a track is armed while the render engine is ready.
constexpr UINT kCmdArmedWithEngine = 33614;

CString MsrString(UINT id) { return CString(resources::loadString(id).c_str()); }

// Without an engine nothing counts as moving. Toggle uses this to refuse a change of the arm state
// during playback or recording.
BOOL TransportMoving() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && (engine->IsPlaying() || engine->IsRecording());
}

// Host notifications carry a plain number in a pointer argument, here a track id, -1 or 2047. The
// result must never be dereferenced.
void* NotifyObject(std::intptr_t value) { return reinterpret_cast<void*>(value); }

// With the live record preview on, an armed audio track's input is metered from the moment it
// is armed: the topology takes the arm state as the record-preview monitor mode of the track's
// source, with the preview's two buffer settings. Without the program's application object the
// options keep their defaults.
void ApplyRecordPreview(CTrack* track, BOOL armed) {
    CQuorvaneApp* app = GetQuorvaneApp();
    const std::uint32_t display = app ? app->m_bDisplayRecordPreview : 1;
    if (display == 0 || !track->IsAudioTrack())
        return;
    CSeq* seq = track->GetSeq();
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    std::int32_t source = -1;
    if (!topology || FAILED(track->GetStrip().GetAudioSource(&source)))
        return;
    // Disarming takes the same path with 0, so the monitor mode set by arming is withdrawn again.
    // The mode belongs to the audio source and not to the track, which is why a track whose source
    // can't be read is left alone above.
    topology->SetBusMonitorMode(source, ITopologyManager::kMonitorRecordPreview, armed ? 1 : 0,
                                app ? app->m_nWavePreviewBufferPages : 8, app ? app->m_nWavePreviewSampleFrequency : 1);
}

// Gives the id of the picture a kind is measured by, not a size. That is an off picture; Draw
// stretches whichever picture is current into the button's rectangle, so the button keeps its size
// when its state changes.
UINT PictureSize(int kind) {
    switch (kind) {
        case CTVMSRButton::kTrackSolo:
        case CTVMSRButton::kBusSolo:
            return CTVMSRButton::kSoloOff;
        case CTVMSRButton::kTrackArm:
            return CTVMSRButton::kArmOff;
        default:
            return CTVMSRButton::kMuteOff;
    }
}

// The caller owns the bitmap and must delete it, as MsrPictureSize and Draw both do.
HBITMAP LoadMsrPicture(UINT id) {
    return ::LoadBitmapW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id)));
}

// A button's size is its picture's, read once per picture: every track strip makes three of these
// buttons, and a large project makes hundreds of strips at once. A picture that does not load
// gives the stand-in size and is tried again next time.
SIZE MsrPictureSize(UINT id) {
    static std::map<UINT, SIZE> known;  // user-interface thread
    if (const auto it = known.find(id); it != known.end())
        return it->second;
    HBITMAP picture = LoadMsrPicture(id);
    if (!picture)
        return SIZE{16, 14};
    BITMAP info{};
    ::GetObjectW(picture, sizeof info, &info);
    ::DeleteObject(picture);
    return known.emplace(id, SIZE{info.bmWidth, info.bmHeight}).first->second;
}

}  // namespace

// Sets up range, input and size only. The track's state is not read here; Update brings it in.
CTVMSRButton::CTVMSRButton(CNWControlSite* site, CTVStripBase* strip, int kind)
    : CTVButtonControl(site, strip), m_kind(kind) {
    SetRange(0.0, 1.0);
    m_switch = TRUE;
    EnableInput(1);
    SIZE size = MsrPictureSize(PictureSize(kind));
    CTVButtonControl::SetSize(&size, FALSE);
}

CTrack* CTVMSRButton::Track() { return m_strip ? m_strip->GetTrack() : nullptr; }

// The state as the track or the topology holds it, not as the button last stored it. A missing
// track, strip or topology reads as off. The bus solo is compared with S_OK because S_FALSE is a
// success code too and would pass a SUCCEEDED test. Mixer mute and bus mute have no state to ask
// for here and answer TRUE.
BOOL CTVMSRButton::CurrentState() {
    CTrack* track = Track();
    switch (m_kind) {
        case kTrackMute:
            return track && (track->GetStrip().GetStatusFlags() & 1) != 0;
        case kTrackSolo:
            return track && track->GetStrip().solo != 0;
        case kTrackArm:
            return track && track->GetStrip().recordArmed != 0;
        case kBusSolo: {
            ITopologyManager* topology = m_strip ? StripTopology(m_strip) : nullptr;
            return topology && topology->IsBusSoloed(m_strip->GetObjectId()) == S_OK;
        }
        default:
            return TRUE;
    }
}

// Track solo and arm ask the track at each call, so their picture is right even before Update has
// run; the bus solo and the mutes go by the stored value. An unavailable MIDI port takes
// precedence over the arm state.
UINT CTVMSRButton::CurrentPicture() {
    const BOOL on = GetValue() >= 0.5;
    switch (m_kind) {
        case kTrackSolo:
            return CurrentState() ? kSoloOn : kSoloOff;
        case kTrackArm: {
            CTrack* track = Track();
            if (track && track->IsMidiPortUnavailable())
                return kArmImpossible;
            return CurrentState() ? kArmOn : kArmOff;
        }
        case kBusSolo:
            return on ? kSoloOn : kSoloOff;
        default:
            return on ? kMuteOn : kMuteOff;
    }
}

// The high bit of GetKeyState means that the key is down. Holding Ctrl limits a click to its own
// track, and a button with a gang color does not carry related tracks along either.
BOOL CTVMSRButton::FollowsRelated(BOOL fromUser) {
    return fromUser && (::GetKeyState(VK_CONTROL) & 0x8000) == 0 && !HasGangColor();
}

void CTVMSRButton::SetValue(double value, BOOL notify) {
    // For the bus mute this is TRUE whatever the button shows. Without its exemption from the test
    // below, a request for 1.0 would count as unchanged and be dropped.
    const BOOL state = CurrentState();
    // The bus mute applies its value again even when it is unchanged.
    if (m_kind != kBusMute && (value >= 0.5) == (state != FALSE))
        return;
    const BOOL on = value >= 0.5;
    CTrack* track = Track();
    // A strip whose track is gone shows nothing new.
    if (!track && (m_kind == kTrackSolo || m_kind == kTrackArm))
        return;
    if (m_kind == kTrackSolo && track) {
        track->SetSolo(on);
        // The related tracks (a synth's MIDI and audio tracks) follow a plain user click.
        if (FollowsRelated(notify))
            track->SetLinkedSolo(on);
    } else if (m_kind == kTrackArm && track) {
        // Nothing to record from: no audio inputs at all, or a track whose device is gone.
        if (on) {
            // Only arming is checked; disarming goes on regardless. The return comes before the
            // button's value is stored, so a refused arm leaves both track and button as they
            // were.
            IAudioTransportFacade* audio = GetAudioTransportFacade();
            if (!audio || audio->GetAudioInputChannelCount() <= 0 || track->IsMidiPortUnavailable())
                return;
        }
        {
            // The pauser gets a sequence only for a notified change on an audio track. The inner
            // block ends its life right after SetRecordArm, before the strip, the topology and the
            // main window are told.
            const bool pause = on != state && notify && track->IsAudioTrack();
            CTransportPauser pauser(pause ? track->GetSeq() : nullptr);
            track->SetRecordArm(on);
        }
        // The strip and the preview get the arm state read back from the track, not the one asked
        // for, so they follow the track should the two differ.
        if (auto* owner = dynamic_cast<CTVTrackStrip*>(m_strip))
            owner->SetRecordArmed(track->GetStrip().recordArmed != 0, FALSE);
        ApplyRecordPreview(track, track->GetStrip().recordArmed != 0);
        if (on) {
            // SendMessageW returns only when the main window has handled the command, so that work
            // is finished before the host is notified below.
            IAudioTransportFacade* audio = GetAudioTransportFacade();
            if (audio && audio->IsRenderEngineReady() && AfxGetMainWnd())
                ::SendMessageW(AfxGetMainWnd()->GetSafeHwnd(), WM_COMMAND, kCmdArmedWithEngine, 0);
        }
        m_pSite->InvalidateHost();
        m_pSite->NotifyHost(8, NotifyObject(track->GetTrackId()));
    } else if (m_kind == kBusSolo && m_strip) {
        if (ITopologyManager* topology = StripTopology(m_strip))
            topology->SetBusSolo(m_strip->GetObjectId(), on);
    }
    // Stores exactly 0 or 1, so 0.7 becomes 1.0. For the bus mute this is the only step that does
    // anything.
    CTVButtonControl::SetValue(on ? 1.0 : 0.0, notify);
}

void CTVMSRButton::Update() {
    // The call names CTVControl's version on purpose: this class's SetValue would write the state
    // back to the track and could set off arming and linked solos. The bus kinds and the mixer
    // mute keep their stored value and are just redrawn.
    if (m_kind == kTrackMute || m_kind == kTrackSolo || m_kind == kTrackArm)
        CTVControl::SetValue(CurrentState() ? 1.0 : 0.0, FALSE);
    m_pSite->InvalidateControl(this);
}

// Kinds with a state in the track or topology flip that state, so a stale button still toggles
// correctly. SetValue is virtual, so a mute button runs its own version from here.
void CTVMSRButton::Toggle() {
    switch (m_kind) {
        case kTrackMute:
            SetValue(CurrentState() ? 0.0 : 1.0, TRUE);
            m_pSite->NotifyHost(6, NotifyObject(-1));
            break;
        case kTrackMixerMute:
        case kBusMute:
            // These two kinds have no state in CurrentState, so the stored value is flipped: 0.0
            // goes to 1.0, and anything from 0.05 up goes to 0.0.
            SetValue(GetValue() < 0.05 ? 1.0 : 0.0, TRUE);
            m_pSite->NotifyHost(7, NotifyObject(2047));
            break;
        case kTrackSolo:
            SetValue(CurrentState() ? 0.0 : 1.0, TRUE);
            m_pSite->NotifyHost(6, NotifyObject(-1));
            break;
        case kTrackArm:
            // The check stands here and not in SetValue, so code that calls SetValue directly is
            // not stopped by a moving transport.
            if (TransportMoving())
                return;
            SetValue(CurrentState() ? 0.0 : 1.0, TRUE);
            break;
        case kBusSolo:
            SetValue(CurrentState() ? 0.0 : 1.0, TRUE);
            m_pSite->NotifyHost(7, NotifyObject(2047));
            break;
        default:
            break;
    }
    m_pSite->InvalidateControl(this);
}

void CTVMSRButton::OnClick() { Toggle(); }

// Windows reports the second press of a quick pair as a double click instead of a button down, so
// that press has to toggle as well.
void CTVMSRButton::OnLButtonDblClk(UINT, POINT*) { Toggle(); }

BOOL CTVMSRButton::StepValue(int command) {
    if (command == kNWCmdActivate) {
        Toggle();
        return TRUE;
    }
    return CTVButtonControl::StepValue(command);
}

void CTVMSRButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect))
        return;
    // The picture is loaded for each paint and deleted afterwards. Magenta, RGB(255, 0, 255), is
    // its transparent color. If loading fails, the markers and the focus frame below are still
    // drawn.
    if (HBITMAP picture = LoadMsrPicture(CurrentPicture())) {
        CDC memory;
        memory.CreateCompatibleDC(dc);
        HGDIOBJ old = memory.SelectObject(picture);
        BITMAP info{};
        ::GetObjectW(picture, sizeof info, &info);
        ::TransparentBlt(dc->GetSafeHdc(), m_rect.left, m_rect.top, m_rect.right - m_rect.left,
                         m_rect.bottom - m_rect.top, memory.GetSafeHdc(), 0, 0, info.bmWidth, info.bmHeight,
                         RGB(255, 0, 255));
        // The old bitmap must be selected back first, because GDI does not delete a bitmap that is
        // still selected into a device context.
        memory.SelectObject(old);
        ::DeleteObject(picture);
    }
    DrawGangMarker(dc);
    DrawDecorations(dc);
    if (GetField(kNWStateFocus) != 0 || GetField(kNWStateDrag) != 0) {
        // The frame is drawn one pixel inside the button's edge, on a copy, so that m_rect stays
        // as it is.
        RECT mark = m_rect;
        ::InflateRect(&mark, -1, -1);
        dc->DrawFocusRect(&mark);
    }
}

void CTVMSRButton::GetToolTipText(CString* text) {
    // The word follows the stored value, not CurrentState. Each tip string serves as a format and
    // needs a place for this one word. Track mute and mixer mute get an empty text here;
    // CTVMuteButton supplies its own.
    const CString word = MsrString(GetValue() >= 0.5 ? kOnWord : kOffWord);
    switch (m_kind) {
        case kTrackSolo:
        case kBusSolo:
            text->Format(MsrString(kSoloTip), word.GetString());
            break;
        case kTrackArm:
            text->Format(MsrString(kArmTip), word.GetString());
            break;
        case kBusMute:
            text->Format(MsrString(kBusMuteTip), word.GetString());
            break;
        default:
            text->Empty();
            break;
    }
}

void CTVMSRButton::OnMouseEnter() {
    m_hover = TRUE;
    SetField(kNWStateHot, 1);
    SetField(kNWStateRedraw, 1);
    // Entering and leaving both end a drag state, so the frame that Draw shows for it goes away
    // with the next paint, unless the button has the focus.
    SetField(kNWStateDrag, 0);
    m_pSite->InvalidateControl(this);
}

void CTVMSRButton::OnMouseLeave() {
    m_hover = FALSE;
    SetField(kNWStateHot, 0);
    SetField(kNWStateDrag, 0);
    SetField(kNWStateRedraw, 1);
    m_pSite->InvalidateControl(this);
}

CTVMuteButton::CTVMuteButton(CNWControlSite* site, CTVStripBase* strip, int kind) : CTVMSRButton(site, strip, kind) {}

BOOL CTVMuteButton::IsArchived() {
    CTrack* track = Track();
    return track && track->GetStrip().archived != 0;
}

// The archived picture wins over any mute value.
UINT CTVMuteButton::CurrentPicture() {
    if (IsArchived())
        return kArchived;
    const BOOL on = GetValue() >= 0.5;
    if (m_kind == kTrackMixerMute)
        return on ? kMixerMuteOn : kMixerMuteOff;
    return on ? kMuteOn : kMuteOff;
}

void CTVMuteButton::SetValue(double value, BOOL notify) {
    // The comparison is with the stored value, not the track's state, and it is exact: with 1.0
    // stored, a request for 0.7 passes and is applied as 1.0 again.
    if (value == GetValue())
        return;
    const BOOL on = value >= 0.5;
    CTrack* track = Track();
    if (m_kind == kTrackMute && !track)
        return;
    if (m_kind == kTrackMute && track) {
        // The track is muted before the button stores its value, and related tracks follow last,
        // only for a change that FollowsRelated accepts. The other kinds just store the value.
        track->SetMute(on);
        m_pSite->InvalidateHost();
    }
    CTVButtonControl::SetValue(on ? 1.0 : 0.0, notify);
    if (m_kind == kTrackMute && track && FollowsRelated(notify))
        track->SetLinkedMute(on);
}

void CTVMuteButton::Update() {
    // Only the track mute is read back from the track, past this class's SetValue, so that the
    // track is not muted again. The other kinds keep their value.
    if (m_kind == kTrackMute)
        CTVControl::SetValue(CurrentState() ? 1.0 : 0.0, FALSE);
    m_pSite->InvalidateControl(this);
}

void CTVMuteButton::Toggle() {
    // Click, double click and the activate command all come through this virtual method, so this
    // one test keeps an archived track's mute unchanged for all three.
    if (m_kind == kTrackMute && IsArchived())
        return;
    CTVMSRButton::Toggle();
}

void CTVMuteButton::GetToolTipText(CString* text) {
    if (IsArchived()) {
        *text = MsrString(kArchivedTip);
        return;
    }
    // The temporary strings live until the call ends, so the pointers taken from them stay valid
    // while the text is formatted.
    text->Format(u"%s: %s", GetText().GetString(), MsrString(GetValue() >= 0.5 ? kOnWord : kOffWord).GetString());
}
