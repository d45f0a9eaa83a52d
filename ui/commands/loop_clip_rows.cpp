/*
 * Steps the pitch of the selected loop clips by a semitone and binds the up and down commands to
 * that step. Clips without a loop form or without selected events are passed over, and a clip
 * whose command is refused is not counted.
 */
#include "ui/commands/loop_clip_rows.h"

#include <cmath>

#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "ui/commands/loop_remix.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_doc.h"

namespace commands {

int StepLoopClipPitch(CQuorvaneMFCDoc& doc, bool up) {
    static const double kSemitone = std::pow(2.0, 1.0 / 12.0);
    CSelection* base = doc.GetSelection();
    if (!base || !base->IsTrackEventSelection())
        return 0;
    auto* selection = static_cast<CTrkEvtSelection*>(base);
    int changed = 0;
    // Each step records a command that may change the dictionary's sets, never its streams.
    for (std::int32_t i = 0; i < selection->GetStreamCount(); ++i) {
        CStream* stream = selection->GetStreamAt(i);
        // A stream no longer on a track has left the project.
        if (!stream || !stream->GetTrack())
            continue;
        CStreamLoopRemix* remix = stream->GetLoopRemix();
        if (!remix || stream->GetLoopValue() == 0 || !selection->HasSelectedEvents(stream))
            continue;
        // The step is relative to the clip's present ratio: 1.0 goes up to about 1.0595, and
        // twelve steps up reach 2.0.
        const double ratio = remix->GetPitchRatio();
        if (ApplyLoopRemixToStream(stream, up ? ratio * kSemitone : ratio / kSemitone, &doc))
            ++changed;
    }
    return changed;
}

void InstallLoopClipRows(CQuorvaneMFCDoc& doc) {
    // The handlers keep a plain pointer to the document, so they must not run after it is gone.
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdLoopPitchUp, [d] { StepLoopClipPitch(*d, true); });
    doc.AddCommandRow(kCmdLoopPitchDown, [d] { StepLoopClipPitch(*d, false); });
}

}  // namespace commands
