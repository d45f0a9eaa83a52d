#include "ui/commands/audition_run.h"

#include <atomic>
#include <cmath>
#include <map>

#include "audio/plugins/ui/plugin_dlg.h"
#include "audio/plugins/ui/preset_audition_sheet.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/project_document.h"
#include "model/seq/guid_set.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/clock.h"
#include "ui/commands/command.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/selection.h"

namespace {

std::atomic<IAuditionHost*> g_host{nullptr};

// A command that plays the whole selection still stops after an hour.
constexpr double kWholeSelectionSeconds = 3600.0;
// How long the changed project settles before playback starts.
constexpr std::uint64_t kSettleMs = 500;
constexpr std::int32_t kClockInternal = 0;
constexpr std::int32_t kClockAudio = 3;
// Update hint: everything may have changed.
constexpr std::int32_t kHintAll = 1;

// The selection holds the track itself or selected events of one of its
// streams.
bool SelectionHasTrack(const CTrkEvtSelection& selection, CTrack* track) {
    if (selection.IsTrackSelected(track->GetTrackId()))
        return true;
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
        CStream* stream = track->GetStreamAt(i);
        if (stream && stream->GetEventCount() > 0 && selection.HasSelectedEvents(stream))
            return true;
    }
    return false;
}

// A selected audio track, or selected events of an audio stream.
bool SelectionContainsAudio(const CTrkEvtSelection& selection) {
    CSeq* seq = selection.GetSeq();
    for (const std::int32_t id : selection.GetSelectedTracks()) {
        CTrack* track = nullptr;
        if (SUCCEEDED(seq->GetTrackById(id, &track)) && track && track->IsAudioTrack())
            return true;
    }
    for (CStream* stream : selection.GetStreams())
        if (stream->GetStreamClass() == CStream::kClassAudio && selection.HasSelectedEvents(stream))
            return true;
    return false;
}

template <typename Visit>
void ForEachTrack(CSeq* seq, Visit visit) {
    const std::int32_t count = seq->GetTrackCount(TRUE);
    for (std::int32_t position = 0; position < count; ++position) {
        CTrack* track = nullptr;
        if (SUCCEEDED(seq->GetTrack(position, &track)) && track)
            visit(position, track);
    }
}

// Archives every track the selection leaves out (the caller's own track
// stays as it is), then brings back the audio tracks that carry a synth a
// still audible track plays. Answers the archived flags as they were.
std::map<std::int32_t, BOOL> MuteUnselectedTracks(CSeq* seq, const CTrkEvtSelection& selection,
                                                  IAuditionCaller* caller, IProjectDocument* document) {
    std::map<std::int32_t, BOOL> before;
    const std::int32_t own = caller ? caller->GetOwnTrackPosition() : -1;
    {
        CSeqEditGuard guard(seq, CSeqEditGuard::kNotifyDocument);
        ForEachTrack(seq, [&](std::int32_t position, CTrack* track) {
            if (position == own)
                return;
            before[track->GetTrackId()] = track->GetStrip().archived;
            if (!SelectionHasTrack(selection, track))
                track->GetStrip().SetArchived(TRUE);
            document->Notify(nullptr, IProjectDocument::kHintTrackExchanged, track->GetTrackId());
        });
    }
    GuidSet heard;
    ForEachTrack(seq, [&](std::int32_t, CTrack* track) {
        if (!track->GetStrip().archived && !track->IsAudioTrack())
            track->GetSoftSynths(&heard, FALSE);
    });
    if (heard.empty())
        return before;
    ForEachTrack(seq, [&](std::int32_t, CTrack* track) {
        const auto was = before.find(track->GetTrackId());
        const BOOL wasArchived = was != before.end() && was->second;
        if (!track->IsAudioTrack() || !track->GetStrip().archived || wasArchived)
            return;
        GuidSet carried;
        track->GetSoftSynths(&carried, FALSE);
        for (const GUID& synth : carried)
            if (heard.count(synth)) {
                track->GetStrip().SetArchived(FALSE);
                break;
            }
    });
    return before;
}

void RestoreArchived(CSeq* seq, const std::map<std::int32_t, BOOL>& before, IProjectDocument* document) {
    CSeqEditGuard guard(seq, CSeqEditGuard::kNotifyDocument);
    for (const auto& [id, archived] : before) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track)) || !track)
            continue;  // the track went away meanwhile
        track->GetStrip().SetArchived(archived);
        document->Notify(nullptr, IProjectDocument::kHintTrackExchanged, id);
    }
}

// The project's transport settings, lent to the audition: the clock, the
// now time and the play range.
class LentTransport {
public:
    LentTransport(CSeq* seq, const CTrkEvtSelection& selection, const CXTime& from, const CXTime& end)
        : m_seq(seq), m_clock(seq->GetClockSource()), m_shuttle(seq->GetShuttleProps()) {
        seq->SetClockSource(m_clock == kClockAudio || SelectionContainsAudio(selection) ? kClockAudio
                                                                                        : kClockInternal);
        m_hadNow = SUCCEEDED(seq->GetNow(&m_now));
        seq->SetNow(from);
        CSeqShuttleProps stretch(m_shuttle);
        stretch.flag1 = stretch.flag2 = stretch.flag3 = TRUE;
        stretch.from = from.GetTicks64();
        stretch.thru = end.GetTicks64();
        seq->SetShuttleProps(stretch);
    }
    LentTransport(const LentTransport&) = delete;
    LentTransport& operator=(const LentTransport&) = delete;

    void GiveBack() {
        m_seq->SetShuttleProps(m_shuttle);
        if (m_hadNow)
            m_seq->SetNow(m_now);
        m_seq->SetClockSource(m_clock);
    }

private:
    CSeq* m_seq;
    std::int32_t m_clock;
    CSeqShuttleProps m_shuttle;
    CXTime m_now;
    bool m_hadNow = false;
};

// Plays the lent range once; the caller's button stops it from the start.
void PlayOnce(CSeq* seq, IAuditionCaller* caller, IAuditionHost* host) {
    host->Play(seq);
    if (caller)
        caller->EnableAuditionButton();
    while (host->IsTransportRunning())
        host->DispatchAndPoll();
    // A dropout during the audition has been heard: it is not reported again.
    host->HasNewAudioDropout();
    // However playback ended (its range done, a stop, a dropout), the
    // dialog or sheet is usable again.
    if (caller)
        caller->LeaveAuditionState();
}

}  // namespace

void SetAuditionHost(IAuditionHost* host) {
    g_host.store(host);
}

IAuditionHost* GetAuditionHost() {
    return g_host.load();
}

std::int32_t CAuditionCallerRef::GetOwnTrackPosition() {
    // The dialog's mixing destination is the track it fills itself.
    return m_dialog && m_dialog->showMixingTab ? m_dialog->trackPosition.Get() : -1;
}

void CAuditionCallerRef::EnableAuditionButton() {
    if (m_dialog)
        m_dialog->EnableAuditionButton();
    else if (m_sheet)
        m_sheet->EnableAuditionButton();
}

void CAuditionCallerRef::LeaveAuditionState() {
    if (m_dialog)
        m_dialog->SetAuditionState(FALSE);
    else if (m_sheet)
        m_sheet->SetAuditionState(FALSE);
}

BOOL RunCommandAudition(CCommand* command, IAuditionCaller* caller, IProjectDocument* document,
                        IAuditionHost* host) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    auto* selection = document ? dynamic_cast<CTrkEvtSelection*>(document->GetSelection()) : nullptr;
    if (!command || !host || !seq || !selection)
        return FALSE;

    const double seconds =
        command->AuditionWholeSelection() ? kWholeSelectionSeconds : host->GetAuditionSeconds();
    const CXTime from = selection->GetFrom();
    CXTime end(from);
    end.MakeSeconds();
    CXTime length(end);
    length.SetSamples(std::llround(seconds * 1000.0), 1000);
    end += length;
    if (end.IsAfter(selection->GetThru()))
        end = selection->GetThru();

    const std::map<std::int32_t, BOOL> archived = MuteUnselectedTracks(seq, *selection, caller, document);

    BOOL result = FALSE;
    CSelection* copy = selection->Clone(seq);
    if (auto* stretch = dynamic_cast<CTrkEvtSelection*>(copy)) {
        stretch->SetFromThru(from, end);
        if (command->Do(stretch) && command->IsDone()) {
            result = TRUE;
            const std::uint64_t settleFrom = GetTickCount64();
            while (GetTickCount64() - settleFrom < kSettleMs)
                host->DispatchAndPoll();
            LentTransport lent(seq, *selection, from, end);
            PlayOnce(seq, caller, host);
            // Taken back so that it can be auditioned again.
            command->Undo();
            command->DiscardJournal();
            lent.GiveBack();
            document->Notify(nullptr, kHintAll, -1);
        }
    }
    delete copy;
    RestoreArchived(seq, archived, document);
    return result;
}
