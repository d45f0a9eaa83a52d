// CTrack::ConvertControllersToShapes: the event side of turning MIDI
// controller data into an envelope.
#include <vector>

#include "foundation/threads/seq_edit_guard.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"

namespace {

bool TakesControllerEvent(const CEvent& event, std::uint8_t kind, std::int32_t number, std::int32_t channel) {
    if (event.GetKind() != kind)
        return false;
    if (channel >= 0 && channel <= 15 && event.IsChannelKind() && event.GetChannel() != channel)
        return false;
    if (kind == CEvent::CONTROL || kind == CEvent::RPN || kind == CEvent::NRPN)
        return event.GetControlNumber() == number;
    return true;
}

}  // namespace

CStream* CTrack::ConvertControllersToShapes(std::uint8_t kind, std::int32_t number, std::int32_t channel,
                                            std::int64_t from, std::int64_t thru) {
    CSeqEditGuard guard(m_seq, 0);
    CStream* target = CStream::CreateStream(this, 0, CStream::kTrackStream);
    if (!target)
        return nullptr;
    const std::int64_t lo = from * 65536;
    const std::int64_t hi = thru * 65536;
    // Taken from the last stream and the last event down, then put in order.
    std::vector<CEvent> taken;
    for (std::int32_t k = GetStreamCount(); k-- > 0;) {
        CStream* stream = GetStreamAt(k);
        if (!stream || stream == target || stream->GetStreamClass() == CStream::kClassAutomation)
            continue;
        if (stream->GetAbsEnd().GetTicks64() <= lo || stream->GetAbsStart().GetTicks64() >= hi)
            continue;
        // The indexes go in one pass, so a long clip is not shifted once per event.
        std::vector<std::int32_t> indexes;
        for (std::int32_t i = stream->GetEventCount(); i-- > 0;) {
            std::int64_t at = 0;
            const CEvent* event = stream->ReadEvent(i, &at);
            if (at < lo || at >= hi || !TakesControllerEvent(*event, kind, number, channel))
                continue;
            if (indexes.empty()) {
                taken.reserve(taken.size() + static_cast<std::size_t>(i) + 1);
                indexes.reserve(static_cast<std::size_t>(i) + 1);
            }
            stream->GetEventAbs(&taken.emplace_back(), i);
            indexes.push_back(i);
        }
        if (indexes.empty())
            continue;
        // Only this clip loses the events, not clips sharing them.
        stream->DetachSharedData();
        stream->DeleteEventsAt(std::vector<std::int32_t>(indexes.rbegin(), indexes.rend()));
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        target->AppendEvent(*it);
    target->Resort();
    if (target->GetEventCount() > 0) {
        std::int64_t last = 0;
        target->ReadEvent(target->GetEventCount() - 1, &last);
        const CXTime start = target->GetAbsStart();
        target->SetLength(CXTime(target->GetConverter(), last + 65536 - start.GetTicks64()), 0);
    }
    return target;
}
