#include "ui/commands/audio_edit_helpers.h"

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "ui/commands/selection.h"
#include "ui/framework/dialogs/percent_done.h"
#include "ui/shell/aud_progress_sinks.h"

namespace {

class AudioEventCounter final : public IForEachEvent {
public:
    int Visit(CSelection*, CStream* stream, std::int32_t index) override {
        if (const CEvent* event = stream->ReadEvent(index); event && event->GetKind() == CEvent::WAVE)
            ++count;
        return kNext;
    }
    std::int32_t count = 0;
};

}  // namespace

BOOL SelectionContainsAudio(CSelection* selection, std::int32_t* count) {
    if (!selection) {
        if (count)
            *count = 0;
        return FALSE;
    }
    if (!count)
        return selection->HasSelectedAudioEvents() ? TRUE : FALSE;
    AudioEventCounter counter;
    selection->ForEachSelectedEvent(&counter, FALSE, FALSE, 0);
    *count = counter.count;
    return counter.count > 0 ? TRUE : FALSE;
}

CCmdProgress::CCmdProgress(CSelection* selection, BOOL enable) {
    if (!enable || !SelectionContainsAudio(selection, &m_count))
        return;
    CNestedAudAdvise& nested = GetNestedAudAdvise();
    nested.Reset();
    nested.SetRunCount(m_count);
    SetAudProgressAdvise(&nested);
}

CCmdProgress::~CCmdProgress() {
    if (m_count <= 0)
        return;
    UpdatePercentDoneDlg(nullptr, 0, 0, nullptr, FALSE, nullptr);
    SetAudProgressAdvise(&GetSingleAudAdvise());
}

BOOL StretchAudioEvent(CStream*, std::int32_t, CSelection*, double, double, std::int32_t, double) { return TRUE; }

double AudioShiftFactor(double shift) { return shift >= 0.0 ? 1.0 + shift / 2.0 : 1.0 + shift / 4.0; }

BOOL BeginProjectAudioBatch(CSeq* project) {
    auto* audioDoc = project ? dynamic_cast<CAudDocument*>(project->GetAudioDocument()) : nullptr;
    return BeginAudioBatchEdit(audioDoc) ? TRUE : FALSE;
}

BOOL EndProjectAudioBatch(BOOL result) {
    const int ended = EndAudioBatchEdit();
    return result && ended ? TRUE : FALSE;
}
