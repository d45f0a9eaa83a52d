/*
 * Keeps clips sorted by offset, packs overlapping ones into lanes, and saves and loads them as a
 * binary record. AddFile and Add both end in Place, which counts the clip, lays the list out and
 * looks up the clip's index only after the sort. The lanes hold bare pointers to clips that
 * m_clips owns, so code that destroys clips must rebuild or clear the lanes as well. Load also
 * goes through AddFile and then restores the trim and offset of the clip just placed.
 */
#include "audio/media/video/video_player_list.h"

#include <algorithm>
#include <new>
#include <utility>

#include "audio/data/last_audio_error.h"
#include "platform/com/stream.h"
#include "platform/system/text.h"

#include <unistd.h>

namespace {

// The clip's last unit on the timeline; an unmeasured clip runs to the end.
std::int64_t LastUnit(const CVideoClip& clip) {
    const std::int64_t length = clip.GetLength(false);
    // Compared by subtraction, so that a huge length cannot overflow the sum. Offset 100 with
    // length 50 gives 149 as the last unit.
    if (length > CVideoClip::kUnmeasured - clip.GetOffset())
        return CVideoClip::kUnmeasured;
    return clip.GetOffset() + length - 1;
}

// Each one's start lies before the other one's last unit.
bool Overlap(const CVideoClip& a, const CVideoClip& b) {
    // A clip of length 50 at 0 has last unit 49, so one starting at 50 can share its lane; another
    // of length 50 at 30 cannot.
    return a.GetOffset() < LastUnit(b) && b.GetOffset() < LastUnit(a);
}

// The record's longest path, in bytes with the terminating zero.
constexpr std::uint16_t kMaxRecordPath = 520;

bool WriteAll(IStream* stream, const void* bytes, ULONG size) {
    ULONG written = 0;
    // A short write is a failure even when the stream itself reports success.
    return SUCCEEDED(stream->Write(bytes, size, &written)) && written == size;
}

bool ReadAll(IStream* stream, void* bytes, ULONG size) {
    ULONG read = 0;
    // A stream may report success for a short read at its end, so the byte count decides. This is
    // how a truncated record is noticed.
    return SUCCEEDED(stream->Read(bytes, size, &read)) && read == size;
}

// Integers of the record are little-endian, as is every target we build.
template <typename T>
bool WriteValue(IStream* stream, T value) {
    return WriteAll(stream, &value, sizeof value);
}

template <typename T>
bool ReadValue(IStream* stream, T* value) {
    return ReadAll(stream, value, sizeof *value);
}

bool FileExists(const std::u16string& path) {
    // Tests existence only. A file that is there but cannot be read passes, and AddFile has to
    // deal with it.
    return !path.empty() && ::access(platform::text::toUtf8(path).c_str(), F_OK) == 0;
}

// One clip of a saved list.
struct ClipRecord {
    std::u16string path;
    std::int64_t offset = 0;
    std::int64_t trimStart = 0;
    std::int64_t trimStop = 0;
};

bool ReadRecord(IStream* stream, ClipRecord* record) {
    std::uint16_t size = 0;
    // The length is checked before it sizes the buffer: 520 is accepted, 521 fails the record.
    if (!ReadValue(stream, &size) || size > kMaxRecordPath)
        return false;
    std::string bytes(size, '\0');
    if (!ReadAll(stream, bytes.data(), size))
        return false;
    // Cuts at the first zero, which drops the terminator that Save writes and whatever follows it.
    // Bytes without a zero are kept whole.
    bytes.resize(bytes.find('\0') == std::string::npos ? bytes.size() : bytes.find('\0'));
    record->path = platform::text::fromAnsi(bytes);
    if (record->path.size() > CVideoClip::kMaxPath)
        record->path.resize(CVideoClip::kMaxPath);
    // The order must match the one in Save, as the record carries no field names.
    return ReadValue(stream, &record->offset) && ReadValue(stream, &record->trimStart) &&
           ReadValue(stream, &record->trimStop);
}

// The saved trimmed length, none for a range that runs backwards.
std::int64_t TrimmedLength(const ClipRecord& record) {
    // With a start of at least 0 and a stop no smaller, the subtraction cannot overflow: 200 to
    // 500 gives 300.
    if (record.trimStart < 0 || record.trimStop < record.trimStart)
        return 0;
    return record.trimStop - record.trimStart;
}

}  // namespace

CVideoPlayerList::~CVideoPlayerList() {
    RemoveAll();
}

HRESULT CVideoPlayerList::AddFile(const WCHAR* path, CVideoClip** added, bool validate) {
    HRESULT status = S_OK;
    std::unique_ptr<CVideoClip> clip(new (std::nothrow) CVideoClip(path, &status, validate));
    if (!clip)
        return StoreLastAudioError(E_OUTOFMEMORY);
    if (FAILED(status))
        return StoreLastAudioError(status);
    if (validate && !clip->IsValid())
        return StoreLastAudioError(E_INVALIDARG);
    if (clip->IsBlank() && !m_clips.empty() && m_clips.front()->GetKind() != ClipKindAvi)
        return StoreLastAudioError(E_INVALIDARG);
    // The list owns the clip from here on. The pointer handed out is borrowed and ends with the
    // clip's removal.
    CVideoClip* placed = Place(std::move(clip));
    if (added != nullptr)
        *added = placed;
    return S_OK;
}

HRESULT CVideoPlayerList::Add(std::unique_ptr<CVideoClip> clip, bool validate) {
    // Unlike AddFile, this does not check where a blank clip may go, so CopyTo can duplicate blank
    // clips whatever kind the first clip is.
    if (!clip || (validate && !clip->IsValid()))
        return StoreLastAudioError(E_INVALIDARG);
    Place(std::move(clip));
    return S_OK;
}

CVideoClip* CVideoPlayerList::Place(std::unique_ptr<CVideoClip> clip) {
    // This count must stay in step with m_clips: Save writes it as the number of records, and
    // RemoveAt empties the list when it reaches zero.
    if (!clip->IsBlank())
        ++m_realCount;
    // Kept because the move empties `clip`, and the sort in Relayout may take the new clip away
    // from the end of the list.
    CVideoClip* placed = clip.get();
    m_clips.push_back(std::move(clip));
    Relayout();
    m_currentIndex = IndexOf(placed);
    return placed;
}

HRESULT CVideoPlayerList::RemoveAt(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(m_clips.size()))
        return StoreLastAudioError(E_INVALIDARG);
    // Asked before the erase, which destroys the clip.
    if (!m_clips[index]->IsBlank())
        --m_realCount;
    m_clips.erase(m_clips.begin() + index);
    // Removing clip 3 makes clip 2 current. Removing clip 0 makes the new first clip current, or
    // leaves -1 when none remains.
    m_currentIndex = index - 1;
    if (m_currentIndex < 0 && !m_clips.empty())
        m_currentIndex = 0;
    if (m_realCount == 0 && !m_clips.empty())
        return RemoveAll();
    // Since the erase, a lane has held a pointer to the destroyed clip; rebuilding the lanes drops
    // it.
    Relayout();
    return S_OK;
}

HRESULT CVideoPlayerList::RemoveAll() {
    // The lanes go first, since they point to the clips destroyed next.
    m_lanes.clear();
    m_clips.clear();
    m_currentIndex = -1;
    m_realCount = 0;
    return S_OK;
}

HRESULT CVideoPlayerList::SetOffsetAt(std::int32_t index, std::int64_t offset) {
    if (offset < 0 || index < 0 || index >= static_cast<std::int32_t>(m_clips.size()))
        return StoreLastAudioError(E_INVALIDARG);
    CVideoClip& clip = *m_clips[index];
    if (clip.GetOffset() == offset)
        return S_OK;
    clip.SetOffset(offset);
    // The sort may move the clip, so `index` can name a different clip afterwards.
    Relayout();
    return S_OK;
}

std::int32_t CVideoPlayerList::GetCount(BOOL all) {
    return all ? static_cast<std::int32_t>(m_clips.size()) : m_realCount;
}

HRESULT CVideoPlayerList::SetCurrentIndex(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(m_clips.size()))
        return StoreLastAudioError(E_INVALIDARG);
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
        // Tested before adding, so the sum itself cannot overflow. Once the total is kUnmeasured,
        // each further positive length leaves it there.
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
    // Copying onto itself would otherwise empty the source before it is read.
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
        // A failed clip does not end the loop: the later ones are still copied, and only the first
        // failure is reported.
        if (FAILED(status) && SUCCEEDED(first))
            first = status;
    }
    if (FAILED(first))
        // The destination keeps the counts of the clips it did take, so its
        // current index never points past its end.
        return StoreLastAudioError(first);
    // Each Add made its own clip current, so the source's index is put in place last.
    destination.m_currentIndex = m_currentIndex;
    destination.m_realCount = m_realCount;
    return S_OK;
}

HRESULT CVideoPlayerList::CopyTo(IVideoPlayerList* destination) {
    auto* list = dynamic_cast<CVideoPlayerList*>(destination);
    if (list == nullptr)
        return StoreLastAudioError(E_INVALIDARG);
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
    // A stable sort keeps clips of equal offset in their order, so their lanes do not swap from
    // one layout to the next.
    std::stable_sort(m_clips.begin(), m_clips.end(), [](const auto& a, const auto& b) {
        return a->GetOffset() < b->GetOffset();
    });
    m_lanes.clear();
    // Take clips of length 100 at 0, 50 and 100. The first opens lane 0, the second overlaps it
    // and opens lane 1, and the third overlaps only the second, so it goes back to lane 0.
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

HRESULT CVideoPlayerList::Save(IStream* stream) const {
    if (stream == nullptr)
        return StoreLastAudioError(E_POINTER);
    // Counts only clips with a file, as the loop below skips the blank ones; Load reads exactly
    // this many records.
    if (!WriteValue(stream, static_cast<std::uint16_t>(m_realCount)))
        return StoreLastAudioError(E_FAIL);
    for (const std::unique_ptr<CVideoClip>& clip : m_clips) {
        if (!clip)
            return StoreLastAudioError(E_POINTER);
        if (clip->IsBlank())
            continue;
        std::string bytes = platform::text::toAnsi(clip->GetPath());
        // Leaves room for the zero: a path of 600 bytes is cut to 519 and, with its terminator,
        // makes the 520 that Load still accepts.
        if (bytes.size() >= kMaxRecordPath)
            bytes.resize(kMaxRecordPath - 1);
        bytes.push_back('\0');
        std::int64_t trimStart = 0;
        std::int64_t trimStop = 0;
        clip->GetTrim(&trimStart, &trimStop);
        if (!WriteValue(stream, static_cast<std::uint16_t>(bytes.size())) ||
            !WriteAll(stream, bytes.data(), static_cast<ULONG>(bytes.size())) ||
            !WriteValue(stream, clip->GetOffset()) || !WriteValue(stream, trimStart) ||
            !WriteValue(stream, trimStop))
            return StoreLastAudioError(E_FAIL);
    }
    return S_OK;
}

HRESULT CVideoPlayerList::Load(IStream* stream, bool validate) {
    // The old clips go before anything is checked, so even a null stream leaves the list empty.
    RemoveAll();
    if (stream == nullptr)
        return StoreLastAudioError(E_POINTER);
    std::uint16_t count = 0;
    if (!ReadValue(stream, &count))
        return StoreLastAudioError(E_FAIL);
    bool missing = false;
    for (std::uint16_t i = 0; i < count; ++i) {
        ClipRecord record;
        HRESULT hr = S_OK;
        if (!ReadRecord(stream, &record)) {
            hr = E_FAIL;
        } else if (!FileExists(record.path)) {
            // The placeholder keeps the clip's time; where it stood is lost.
            CVideoClip* blank = nullptr;
            // AddFile's rule for blank clips holds here too: if the first clip is not an AVI file,
            // the placeholder is refused and the whole load fails.
            hr = AddFile(nullptr, &blank, validate);
            if (SUCCEEDED(hr)) {
                blank->SetLength(TrimmedLength(record), false);
                // AddFile laid out the lanes before the clip had its saved length, so they are
                // worked out again.
                Relayout();
            }
            missing = true;
        } else {
            CVideoClip* clip = nullptr;
            hr = AddFile(record.path.c_str(), &clip, validate);
            if (SUCCEEDED(hr)) {
                // A range the file cannot hold leaves the whole file playing.
                clip->SetTrim(record.trimStart, record.trimStop);
                // AddFile has just made this clip current, so m_currentIndex is its index. A
                // negative saved offset is refused and fails the load.
                if (FAILED(SetOffsetAt(m_currentIndex, record.offset)))
                    hr = E_OUTOFMEMORY;
            }
        }
        // One failed clip discards those already loaded, so no caller sees half a list.
        if (FAILED(hr)) {
            RemoveAll();
            return StoreLastAudioError(hr);
        }
    }
    // A list of nothing but placeholders is emptied, yet the result is still 1 when files were
    // missing.
    if (m_realCount == 0) {
        RemoveAll();
    } else {
        // The clip added last is current at this point; the first one with a file takes over.
        for (std::size_t i = 0; i < m_clips.size(); ++i) {
            if (!m_clips[i]->IsBlank()) {
                m_currentIndex = static_cast<std::int32_t>(i);
                break;
            }
        }
    }
    return missing ? 1 : S_OK;
}
