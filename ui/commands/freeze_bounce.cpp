#include "ui/commands/freeze_bounce.h"

#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/region.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/time_server.h"
#include "interfaces/undo_action.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "ui/commands/cmd_aud_mixdown.h"
#include "ui/commands/cmd_freeze_tracks.h"
#include "ui/commands/selection.h"

namespace {

// The bounce of one track source through its own effects and their
// automation into a file; nothing is placed in the project by the command
// (the freeze places the clip itself so that the track object it holds
// stays the project's).
class CFreezeBounce final : public CCmdAudMixdown {
public:
    CFreezeBounce(std::int32_t trackId, BOOL fastBounce) {
        Settings.Destination = BOUNCE_SETTINGS::kToClips;
        Settings.SourceKind = BOUNCE_SETTINGS::kTrackSources;
        Settings.Sources = {trackId};
        Settings.FirstTrack = -1;
        Settings.ChannelFormat = BOUNCE_SETTINGS::kStereo;
        Settings.FastBounce = fastBounce ? 1 : 0;
        // The frozen clip plays through the track's fader, pan, sends and
        // mute again: only the effects (and what automates them) go into it.
        Settings.ApplyTrackEffects = 1;
        Settings.ApplyEffectsAutomation = 1;
        Settings.ApplyTrackAutomation = 0;
        Settings.ApplyBusAutomation = 0;
        Settings.ApplyBusEffects = 0;
        Settings.ApplyTrackMute = 0;
        Settings.ApplyStripArchive = 0;
        Settings.ApplyTrackPhase = 0;
        Settings.ApplyTrackGain = 0;
        Settings.ApplySends = 0;
    }
    std::uint32_t GetCommandId() override { return CCmdFreezeTracks::kCommandId; }
    BOOL IsDone() override { return FALSE; }
    // No change journal: the framework's would duplicate the selected track
    // and swap the duplicate in, leaving the freeze's recorded streams and
    // clip ids naming objects the project no longer holds.
    BOOL Do(CSelection* selection) override { return DoIt(selection); }
    BOOL DoIt(CSelection*) override {
        TearDown();
        return TRUE;
    }
    BOOL RunWithSettings(CSelection* selection) override { return Run(selection); }
};

// Takes the frozen clip's stream off its track and puts it back; owns the
// stream while it is off.
class CFreezeClipRecord final : public CUndoAction {
public:
    CFreezeClipRecord(CSeq* seq, CTrack* track, CStream* stream) : m_seq(seq), m_track(track), m_stream(stream) {}
    ~CFreezeClipRecord() override {
        if (!m_onTrack)
            CStream::DestroyStream(m_stream);
    }
    CString GetName() override { return CString(); }
    BOOL IsDone() override { return m_onTrack; }
    BOOL IsUndone() override { return !m_onTrack; }
    BOOL Undo() override {
        if (!m_onTrack)
            return FALSE;
        {
            CSeqEditGuard guard(m_seq, CSeqEditGuard::kNotifyDocument);
            // The clip leaves the track's audio too, not only its list.
            if (ISeqAudBridge* bridge = m_track->GetSeqAudBridge())
                bridge->OnStreamRemoved(m_stream);
            m_track->RemoveStream(m_stream);
        }
        m_onTrack = FALSE;
        return TRUE;
    }
    BOOL Redo() override {
        if (m_onTrack)
            return FALSE;
        {
            CSeqEditGuard guard(m_seq, CSeqEditGuard::kNotifyDocument);
            m_track->AddStream(-1, m_stream);
            if (ISeqAudBridge* bridge = m_track->GetSeqAudBridge())
                for (std::int32_t i = 0; i < m_stream->GetEventCount(); ++i)
                    if (const CEvent* event = m_stream->GetEvent(i); event && event->GetKind() == CEvent::WAVE)
                        bridge->OnStreamEventAdded(m_stream, *event);
        }
        m_onTrack = TRUE;
        return TRUE;
    }

private:
    CSeq* m_seq;
    CTrack* m_track;
    CStream* m_stream;
    BOOL m_onTrack = TRUE;
};

}  // namespace

BOOL RenderFreezeRangeByBounce(CSelection* range, CTrack* track, BOOL fastBounce, FreezeRenderResult* out) {
    if (!range || !track || !out || !range->GetSeq())
        return FALSE;
    CSeq* seq = range->GetSeq();
    auto* doc = dynamic_cast<CAudDocument*>(seq->GetAudioDocument());
    if (!doc)
        return FALSE;
    // The range's bounds are whole ticks, both inside: the render reaches to
    // the end of the last tick, else a clip's last samples past its final
    // whole tick would be cut from the frozen audio.
    const CXTime from = range->GetFrom();
    const CXTime thru = range->GetThru();
    const CXTime through(seq->GetTimeServer(), thru.GetTick() + 1);
    range->SetTimeRange(&from, &through, 0);
    CFreezeBounce bounce(track->GetTrackId(), fastBounce);
    if (!bounce.RunWithSettings(range) || bounce.OutputFiles.size() != 1 || bounce.OutputFiles.front().size() != 1)
        return FALSE;
    const std::u16string& path = bounce.OutputFiles.front().front();
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
    CRegion block;
    if (path.empty() || !clip || block.BindToFile(doc, reinterpret_cast<const WCHAR*>(path.c_str())) != 1)
        return FALSE;
    clip->GetImp()->SetBlocks({block});
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    if (!stream)
        return FALSE;
    CEvent event(*clip);
    CXTime at(stream->GetConverter(), std::int32_t{0});
    at.SetSamples(bounce.StartSamples, static_cast<std::uint32_t>(doc->GetSampleRate()));
    event.SetTime(at);
    if (!stream->InsertEvent(0, event)) {
        track->RemoveStream(stream);
        CStream::DestroyStream(stream);
        return FALSE;
    }
    out->newStream = stream;
    out->record = new CFreezeClipRecord(seq, track, stream);
    return TRUE;
}

void RegisterFreezeBounceRenderer() { SetFreezeRangeRenderer(&RenderFreezeRangeByBounce); }
