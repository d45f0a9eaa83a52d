// The project document's lookup of a track's envelope stream by the parameter and container its
// envelope is bound to.
#include "interfaces/automation.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/com/unknown.h"
#include "ui/shell/quorvane_doc.h"

CStream* CQuorvaneMFCDoc::FindEnvelopeStream(CTrack* track, const GUID& parameter, std::int32_t index,
                                             const GUID* container, const GUID* kind, const INT* number) {
    if (!track)
        return nullptr;
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
        CStream* stream = track->GetStreamAt(i);
        // Only streams that already carry an envelope: asking the others would make one.
        if (!stream || !stream->HasEnvelopeObject())
            continue;
        platform::com::ComPtr<IParamConnectionEnvelope> connection;
        connection.Attach(stream->GetEnvelopeConnection());
        if (!connection)
            continue;
        // Bound envelopes only: an unbound connection names no parameter yet.
        GUID type = GUID_NULL;
        if (FAILED(connection->GetConnectionType(&type)) || type != CONNTYPE_ENVELOPE)
            continue;
        GUID boundKind = GUID_NULL, boundContainer = GUID_NULL;
        INT boundNumber = 0;
        if (FAILED(connection->GetContainerAttributes(&boundKind, &boundNumber, &boundContainer)))
            continue;
        if (kind && *kind != GUID_NULL && *kind != boundKind)
            continue;
        if (number && *number != boundNumber)
            continue;
        if (container && *container != boundContainer)
            continue;
        GUID boundParameter = GUID_NULL;
        std::uint32_t boundIndex = 0;
        if (FAILED(connection->GetParameterAttributes(&boundParameter, &boundIndex)))
            continue;
        if (boundParameter == parameter && (index == -1 || static_cast<std::uint32_t>(index) == boundIndex))
            return stream;
    }
    return nullptr;
}
