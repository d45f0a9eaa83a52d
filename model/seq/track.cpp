#include "model/seq/track.h"

#include <algorithm>
#include <new>

#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"

CTrack* CTrack::CreateTrack(CSeq* seq, std::int32_t id, std::int32_t port, std::int32_t) {
    if (id < 0 || !seq)
        return nullptr;
    CTrack* track = new (std::nothrow) CTrack(seq->GetTimeServer());
    if (!track)
        return nullptr;
    track->SetParent(seq);
    track->m_seq = seq;
    track->m_index = id;
    track->m_special = id == kSpecialId ? 1 : 0;
    track->m_port = port;
    CTrack* entered = nullptr;
    // An id that already has a track keeps it; the new one would belong to
    // nobody.
    if (FAILED(seq->AddTrack(track)) || FAILED(seq->GetTrackById(id, &entered)) ||
        entered != track) {
        delete track;
        return nullptr;
    }
    return track;
}

void CTrack::DestroyTrack(CTrack* track) {
    if (!track)
        return;
    if (auto* seq = dynamic_cast<CSeq*>(track->GetParent()))
        seq->RemoveTrack(track);
    {
        CSeqContBusyGuard guard(&track->m_spinWords);
        // Each stream leaves the list as it goes.
        while (!track->m_streams.empty()) {
            CStream* last = track->m_streams.back();
            CStream::DestroyStream(last);
            if (!track->m_streams.empty() && track->m_streams.back() == last)
                track->m_streams.pop_back();
        }
    }
    delete track;
}

ITimeConvert* CTrack::GetProjectConverter() {
    return m_seq ? static_cast<ITimeConvert*>(m_seq->GetTimeServer()) : m_start.GetConverter();
}

ISeqAudBridge* CTrack::GetSeqAudBridge() {
    return m_seq ? m_seq->GetAudioBridge() : nullptr;
}

IStreamProject* CTrack::GetStreamProject() {
    return m_seq;
}

std::uint32_t CTrack::GetStateWord(int number) {
    return number >= 1 && number <= 3 ? m_stateWords[number - 1] : 0;
}

int CTrack::AddStream(std::int32_t index, CStream* stream) {
    CSeqContBusyGuard guard(&m_spinWords);
    if (index < 0 || index > GetStreamCount())
        m_streams.push_back(stream);
    else
        m_streams.insert(m_streams.begin() + index, stream);
    return 1;
}

void CTrack::RemoveStream(CStream* stream) {
    CSeqContBusyGuard guard(&m_spinWords);
    auto it = std::find(m_streams.begin(), m_streams.end(), stream);
    if (it != m_streams.end())
        m_streams.erase(it);
}

void CTrack::RemoveStreamAt(std::int32_t index) {
    CSeqContBusyGuard guard(&m_spinWords);
    if (index >= 0 && index < GetStreamCount())
        m_streams.erase(m_streams.begin() + index);
}

CStream* CTrack::GetStreamAt(std::int32_t index) {
    return index >= 0 && index < GetStreamCount() ? m_streams[static_cast<std::size_t>(index)]
                                                  : nullptr;
}
