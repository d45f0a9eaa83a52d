#include "audio/media/video/video_player_list.h"

#include <algorithm>
#include <new>
#include <utility>

#include "audio/data/last_audio_error.h"

namespace {

HRESULT Failed(HRESULT status) {
    SetLastAudioError(status);
    return status;
}

// The clip's last unit on the timeline; an unmeasured clip runs to the end.
std::int64_t LastUnit(const CVideoClip& clip) {
    const std::int64_t length = clip.GetLength(false);
    if (length > CVideoClip::kUnmeasured - clip.GetOffset())
        return CVideoClip::kUnmeasured;
    return clip.GetOffset() + length - 1;
}

// Each one's start lies before the other one's last unit.
bool Overlap(const CVideoClip& a, const CVideoClip& b) {
    return a.GetOffset() < LastUnit(b) && b.GetOffset() < LastUnit(a);
}

}  // namespace

CVideoPlayerList::~CVideoPlayerList() {
    RemoveAll();
}

HRESULT CVideoPlayerList::AddFile(const WCHAR* path, CVideoClip** added, bool validate) {
    HRESULT status = S_OK;
    std::unique_ptr<CVideoClip> clip(new (std::nothrow) CVideoClip(path, &status, validate));
    if (!clip)
        return Failed(E_OUTOFMEMORY);
    if (FAILED(status))
        return Failed(status);
    if (validate && !clip->IsValid())
        return Failed(E_INVALIDARG);
    if (clip->IsBlank() && !m_clips.empty() && m_clips.front()->GetKind() != ClipKindAvi)
        return Failed(E_INVALIDARG);
    CVideoClip* placed = Place(std::move(clip));
    if (added != nullptr)
        *added = placed;
    return S_OK;
}

HRESULT CVideoPlayerList::Add(std::unique_ptr<CVideoClip> clip, bool validate) {
    if (!clip || (validate && !clip->IsValid()))
        return Failed(E_INVALIDARG);
    Place(std::move(clip));
    return S_OK;
}

CVideoClip* CVideoPlayerList::Place(std::unique_ptr<CVideoClip> clip) {
    if (!clip->IsBlank())
        ++m_realCount;
    CVideoClip* placed = clip.get();
    m_clips.push_back(std::move(clip));
    Relayout();
    m_currentIndex = IndexOf(placed);
    return placed;
}

HRESULT CVideoPlayerList::RemoveAt(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(m_clips.size()))
        return Failed(E_INVALIDARG);
    if (!m_clips[index]->IsBlank())
        --m_realCount;
    m_clips.erase(m_clips.begin() + index);
    m_currentIndex = index - 1;
    if (m_currentIndex < 0 && !m_clips.empty())
        m_currentIndex = 0;
    if (m_realCount == 0 && !m_clips.empty())
        return RemoveAll();
    Relayout();
    return S_OK;
}

HRESULT CVideoPlayerList::RemoveAll() {
    m_lanes.clear();
    m_clips.clear();
    m_currentIndex = -1;
    m_realCount = 0;
    return S_OK;
}

HRESULT CVideoPlayerList::SetOffsetAt(std::int32_t index, std::int64_t offset) {
    if (offset < 0 || index < 0 || index >= static_cast<std::int32_t>(m_clips.size()))
        return Failed(E_INVALIDARG);
    CVideoClip& clip = *m_clips[index];
    if (clip.GetOffset() == offset)
        return S_OK;
    clip.SetOffset(offset);
    Relayout();
    return S_OK;
}

std::int32_t CVideoPlayerList::GetCount(BOOL all) {
    return all ? static_cast<std::int32_t>(m_clips.size()) : m_realCount;
}

HRESULT CVideoPlayerList::SetCurrentIndex(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(m_clips.size()))
        return Failed(E_INVALIDARG);
    m_currentIndex = index;
    return S_OK;
}

CVideoClip* CVideoPlayerList::GetAt(std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(m_clips.size()))
        return nullptr;
    return m_clips[index].get();
}

std::int64_t CVideoPlayerList::GetTotalLength(bool full) const {
    // Saturates: a clip nobody measured counts as the largest time.
    std::int64_t total = 0;
    for (const auto& clip : m_clips) {
        const std::int64_t length = clip->GetLength(full);
        total = length > 0 && total > CVideoClip::kUnmeasured - length ? CVideoClip::kUnmeasured
                                                                        : total + length;
    }
    return total;
}

std::int32_t CVideoPlayerList::GetTotalFrames(bool full) const {
    std::int32_t total = 0;
    for (const auto& clip : m_clips)
        total += clip->GetFrameCount(full);
    return total;
}

double CVideoPlayerList::GetMaxFrameRate() const {
    double rate = 0.0;
    for (const auto& clip : m_clips)
        rate = std::max(rate, clip->GetFrameRate());
    return rate;
}

bool CVideoPlayerList::HasAviClip() const {
    return std::any_of(m_clips.begin(), m_clips.end(),
                       [](const auto& clip) { return clip->GetKind() == ClipKindAvi; });
}

HRESULT CVideoPlayerList::CopyTo(CVideoPlayerList& destination) const {
    if (&destination == this)
        return S_OK;
    destination.RemoveAll();
    HRESULT first = S_OK;
    for (const auto& source : m_clips) {
        HRESULT status = S_OK;
        std::unique_ptr<CVideoClip> copy(new (std::nothrow) CVideoClip(*source, &status, false));
        if (!copy)
            status = E_OUTOFMEMORY;
        else if (SUCCEEDED(status))
            status = destination.Add(std::move(copy), true);
        if (FAILED(status) && SUCCEEDED(first))
            first = status;
    }
    if (FAILED(first))
        // The destination keeps the counts of the clips it did take, so its
        // current index never points past its end.
        return Failed(first);
    destination.m_currentIndex = m_currentIndex;
    destination.m_realCount = m_realCount;
    return S_OK;
}

HRESULT CVideoPlayerList::CopyTo(IVideoPlayerList* destination) {
    auto* list = dynamic_cast<CVideoPlayerList*>(destination);
    if (list == nullptr)
        return Failed(E_INVALIDARG);
    return CopyTo(*list);
}

std::int32_t CVideoPlayerList::IndexOf(const CVideoClip* clip) const {
    for (std::size_t i = 0; i < m_clips.size(); ++i) {
        if (m_clips[i].get() == clip)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

void CVideoPlayerList::Relayout() {
    std::stable_sort(m_clips.begin(), m_clips.end(), [](const auto& a, const auto& b) {
        return a->GetOffset() < b->GetOffset();
    });
    m_lanes.clear();
    for (const auto& clip : m_clips) {
        std::size_t lane = 0;
        for (; lane < m_lanes.size(); ++lane) {
            const auto& placed = m_lanes[lane];
            if (std::none_of(placed.begin(), placed.end(),
                             [&](const CVideoClip* other) { return Overlap(*clip, *other); }))
                break;
        }
        if (lane == m_lanes.size())
            m_lanes.emplace_back();
        m_lanes[lane].push_back(clip.get());
        clip->SetLane(static_cast<std::int32_t>(lane));
    }
}
