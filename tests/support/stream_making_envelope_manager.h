// An envelope manager that makes envelope streams on a track as the clips pane would: an envelope
// of a clip joins the clip the record names. Test thread only.
#pragma once

#include "interfaces/envelope_manager.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "ui/commands/clip_mute_time.h"
#include "ui/shell/attributes/connection_attributes_ex.h"

namespace vexil_test {

class StreamMakingEnvelopeManager final : public IEnvelopeManager {
public:
    void ShowEnvelopesOnAllTracks(const EnvelopeParamRef&) override {}
    CString GetMessageString(std::uint32_t) override { return CString(); }
    CStream* CreateEnvelope(CTrack* track, CUndoComposite*, ConnectionAttributesEx* record) override {
        if (!track || !record)
            return nullptr;
        record->Stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        if (!record->Stream)
            return nullptr;
        // An envelope of a clip joins the clip the record names.
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* s = track->GetStreamAt(i);
            GUID guid = GUID_NULL;
            s->GetClipGuid(&guid);
            if (s != record->Stream && guid == record->attributes.guidContainerGUID) {
                // The clip's streams share one window: the envelope takes the clip's.
                const CXTime offset(s->GetAbsOffset()), start(s->GetStart()), length(s->GetLength());
                record->Stream->SetClip(s->GetClipPtr());
                record->Stream->SetOffset(offset);
                record->Stream->SetStart(start);
                record->Stream->SetLength(length, 0);
                break;
            }
        }
        if (FAILED(commands::MergeEnvelopes(record, 0)))
            return nullptr;
        ++made;
        return record->Stream;
    }
    // The clip mute finds its envelope itself; this one is never asked.
    CStream* FindEnvelope(CTrack*, const GUID&, std::int32_t) override { return nullptr; }
    int made = 0;
};

}  // namespace vexil_test
