#include "ui/commands/split_event.h"

#include "model/events/event.h"
#include "model/streams/stream.h"

int SplitEventAt(CStream* stream, std::int32_t index, const CXTime& time, CStream** newStream) {
    if (!stream || index < 0 || index >= stream->GetEventCount())
        return 0;
    const std::int32_t loopValue = stream->GetLoopValue();
    if (newStream)
        *newStream = nullptr;
    CEvent second;
    stream->GetEventAbs(&second, index);
    if (!second.HasSpan())
        return 0;
    CEvent first;
    second.SplitAt(first, time);
    if (first.GetKind() == 0 || second.GetKind() == 0)
        return 0;
    const bool audio = first.GetKind() == CEvent::WAVE;

    CXTime lo;
    CXTime hi;
    stream->GetContentRange(&lo, &hi, 1);
    if (!stream->DetachSharedData())
        return 0;
    CContainerPin pin(stream);
    stream->ReplaceEvent(index, first);

    if (audio && stream->GetEventCount() == 1) {
        // A clip of one audio event ends where its audio now ends.
        stream->SetStart(lo - stream->GetAbsOffset());
        if (!time.IsAfter(lo)) {
            stream->SetLength(CXTime(stream->GetConverter(), std::int64_t{0}), 0);
        } else if (!time.IsAfter(hi)) {
            CXTime end(time);
            if (lo.IsTickForm())
                end.MakeTicks();
            else
                end.MakeSeconds();
            stream->SetLength(end - lo, 0);
        }
    }

    if (audio && loopValue == 0) {
        // A plain audio clip holds one stretch of audio: the rest goes into a
        // clip of its own, or is dropped when the caller wants a trim.
        if (!newStream)
            return 0;
        CStream* rest = CStream::CreateStream(stream->GetTrack(), 1, CStream::kTrackStream);
        if (!rest)
            return 0;
        if (!rest->AddEvent(0, second)) {
            CStream::DestroyStream(rest);
            return 0;
        }
        if (time < hi)
            rest->SetLength(hi - time, 0);
        else
            rest->SetLength(CXTime(rest->GetConverter(), std::int64_t{0}), 0);
        *newStream = rest;
        return 1;
    }
    return stream->AddEvent(index + 1, second);
}
