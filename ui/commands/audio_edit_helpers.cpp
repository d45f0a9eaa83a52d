/*
 * Gives the audio commands their shared groundwork: testing or counting selected audio events,
 * showing progress over several events, and bracketing edits in a project batch. CCmdProgress
 * builds on the count: its constructor installs the nested progress sink for that many runs, and
 * its destructor puts the single sink back. The batch functions are meant as a pair around the
 * edits.
 */
#include "ui/commands/audio_edit_helpers.h"

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "interfaces/audio_document.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "ui/commands/selection.h"
#include "ui/framework/dialogs/percent_done.h"
#include "ui/shell/aud_progress_sinks.h"

namespace {

// Counts the selected audio events that overlap From..Thru: one that starts
// at Thru or ends at From lies outside.
class AudioEventCounter final : public IForEachEvent {
public:
    AudioEventCounter(std::int32_t from, std::int32_t thru) : m_from(from), m_thru(thru) {}
    int Visit(CSelection*, CStream* stream, std::int32_t index) override {
        if (stream->GetAudioEventCount() == 0)
            return kSkipStream;
        std::int32_t start = 0;
        std::int32_t end = 0;
        const CEvent* event = stream->GetEventSamples(index, &start, &end);
        // With a range of 1000..2000, events at 500..1000 and 2000..3000 are not counted, but one
        // at 500..1001 is.
        if (event && event->GetKind() == CEvent::WAVE && start < m_thru && end > m_from)
            ++count;
        return kNext;
    }
    std::int32_t count = 0;

private:
    std::int32_t m_from;
    std::int32_t m_thru;
};

std::int32_t SelectionSamples(CSelection* selection, const CXTime& time) {
    CSeq* seq = selection->GetSeq();
    IAudioDocument* audio = seq ? seq->GetAudioDocument() : nullptr;
    // Without a project or audio document the rate passed on is 0.
    const auto rate = static_cast<std::uint32_t>(audio ? audio->GetSampleRate() : 0);
    return static_cast<std::int32_t>(time.GetSamples(nullptr, rate));
}

}  // namespace

BOOL SelectionContainsAudio(CSelection* selection, std::int32_t* count) {
    if (!selection) {
        if (count)
            *count = 0;
        return FALSE;
    }
    // Without a count the selection answers directly. With one, the answer rests on the events
    // overlapping From..Thru.
    if (!count)
        return selection->HasSelectedAudioEvents() ? TRUE : FALSE;
    AudioEventCounter counter(SelectionSamples(selection, selection->GetFrom()),
                              SelectionSamples(selection, selection->GetThru()));
    // A walk that fails reports 0, not the partial count.
    if (!selection->ForEachSelectedEvent(&counter, FALSE, FALSE, 0)) {
        *count = 0;
        return FALSE;
    }
    *count = counter.count;
    return counter.count > 0 ? TRUE : FALSE;
}

CCmdProgress::CCmdProgress(CSelection* selection, BOOL enable) {
    // When progress is disabled the count is not taken, and the destructor uses m_count to tell
    // whether a sink was installed.
    if (!enable || !SelectionContainsAudio(selection, &m_count))
        return;
    CNestedAudAdvise& nested = GetNestedAudAdvise();
    // The nested sink is one shared object, so the state of an earlier command is cleared before
    // the new run count is set.
    nested.Reset();
    nested.SetRunCount(m_count);
    SetAudProgressAdvise(&nested);
}

CCmdProgress::~CCmdProgress() {
    if (m_count <= 0)
        return;
    UpdatePercentDoneDlg(nullptr, 0, 0, nullptr, FALSE, nullptr);
    // This restores the single sink, not whichever one was set before, so these objects should not
    // be nested.
    SetAudProgressAdvise(&GetSingleAudAdvise());
}

BOOL StretchAudioEvent(CStream*, std::int32_t, CSelection*, double, double, std::int32_t, double) { return TRUE; }

// Upward shifts weigh twice as much as downward ones: 1 gives 1.5, -1 gives 0.75 and 0 gives 1.
double AudioShiftFactor(double shift) { return shift >= 0.0 ? 1.0 + shift / 2.0 : 1.0 + shift / 4.0; }

BOOL BeginProjectAudioBatch(CSeq* project) {
    // The cast gives null for a missing project or another document type, and that null is passed
    // on to the batch call.
    auto* audioDoc = project ? dynamic_cast<CAudDocument*>(project->GetAudioDocument()) : nullptr;
    return BeginAudioBatchEdit(audioDoc) ? TRUE : FALSE;
}

BOOL EndProjectAudioBatch(BOOL result) {
    // Called before `result` is looked at, so the batch is ended even when the edit failed. Moved
    // into the && below, it would be skipped.
    const int ended = EndAudioBatchEdit();
    return result && ended ? TRUE : FALSE;
}
