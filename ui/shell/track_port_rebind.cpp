/*
 * Goes through the template's open documents and gives each non-audio track with a stored port
 * identity the index that identity now has in the port list.
 */
#include "ui/shell/track_port_rebind.h"

#include <cstdint>

#include "midi/ports/port_enum.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"

void RebindTrackPortsByGuid() {
    CQuorvaneDocTemplate* tmpl = GetProjectDocTemplate();
    if (!tmpl) return;
    std::size_t pos = 0;
    while (pos < tmpl->GetDocuments().size()) {
        // The loop has no increment of its own: this call has to move pos on, also for a document
        // that is skipped below.
        CQuorvaneMFCDoc* doc = tmpl->GetNextProjectDoc(pos);
        CSeq* seq = doc ? doc->GetSeq() : nullptr;
        if (!seq) continue;
        const COutPortEnum ports(seq);
        for (const std::int32_t id : seq->GetAllTrackIds()) {
            CTrack* track = nullptr;
            if (FAILED(seq->GetTrackById(id, &track)) || !track || track->IsAudioTrack()) continue;
            const GUID identity = track->GetStrip().portGuid;
            if (identity == GUID_NULL) continue;
            std::int32_t index = -1;
            if (ports.FindByGuid(identity, nullptr, &index) && index != track->GetStrip().GetOutputPort())
                track->SetOutputPort(index);
        }
    }
}
