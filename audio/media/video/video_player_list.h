// CVideoPlayerList: the video clips of one audio document, kept in timeline
// order, with the lanes they are drawn in, the current clip and the count of
// clips that are not blank. The document owns the list; a mixdown copy gets
// a duplicate. No lock: user-interface thread and the video player's
// transport calls.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/media/video/video_clip.h"
#include "interfaces/video_players.h"

struct IStream;

class CVideoPlayerList final : public IVideoPlayerList {
public:
    CVideoPlayerList() = default;
    ~CVideoPlayerList() override;
    CVideoPlayerList(const CVideoPlayerList&) = delete;
    CVideoPlayerList& operator=(const CVideoPlayerList&) = delete;

    // A clip of the file (null: blank) becomes the current clip. A blank
    // clip is taken only into an empty list or one whose first clip is an
    // AVI file; with `validate` only a valid clip is taken.
    HRESULT AddFile(const WCHAR* path, CVideoClip** added, bool validate);
    // Takes the clip (a refused one is destroyed) and makes it current.
    HRESULT Add(std::unique_ptr<CVideoClip> clip, bool validate);
    // Destroys clip i; the one before it becomes current. Once no clip with
    // a file is left, the blank ones go too.
    HRESULT RemoveAt(std::int32_t index);
    HRESULT RemoveAll() override;
    // Moves clip i (a negative offset is refused).
    HRESULT SetOffsetAt(std::int32_t index, std::int64_t offset);

    std::int32_t GetCount(BOOL all) override;
    HRESULT SetCurrentIndex(std::int32_t index);
    std::int32_t GetCurrentIndex() override { return m_currentIndex; }
    // Null outside the list.
    CVideoClip* GetAt(std::int32_t index) const;
    std::int32_t GetLaneCount() const { return static_cast<std::int32_t>(m_lanes.size()); }

    // Sums over the clips, blank ones included: whole files or trimmed.
    std::int64_t GetTotalLength(bool full) const;
    std::int64_t GetTotalLength() override { return GetTotalLength(false); }
    std::int32_t GetTotalFrames(bool full) const;
    double GetMaxFrameRate() const;
    bool HasAviClip() const;

    // Empties the destination and adds a duplicate of every clip; it then
    // takes this list's current clip. The first failure is recorded and
    // returned.
    HRESULT CopyTo(CVideoPlayerList& destination) const;
    // E_INVALIDARG for a destination that is not a CVideoPlayerList.
    HRESULT CopyTo(IVideoPlayerList* destination) override;

    // The project file's record of the list: a u16 count of the clips with
    // a file, then per clip its path (u16 byte length, Windows-1252 bytes
    // with their terminating zero), offset, trim start and trim stop
    // (little-endian). Blank clips are left out. E_FAIL on a write error.
    HRESULT Save(IStream* stream) const;
    // Replaces the list with the record read from the stream. A file that no
    // longer exists becomes a blank clip of the saved trimmed length, and the
    // result is then 1. A damaged record (short, or a path over 520 bytes)
    // empties the list and gives E_FAIL; a clip the list refuses empties it
    // and gives the refusal.
    HRESULT Load(IStream* stream, bool validate);

private:
    // Appends the clip, counts it, re-lays out and makes it current.
    CVideoClip* Place(std::unique_ptr<CVideoClip> clip);
    // Sorts the clips by offset (equal offsets keep their order) and gives
    // each the first lane where it overlaps no clip.
    void Relayout();
    std::int32_t IndexOf(const CVideoClip* clip) const;

    std::vector<std::unique_ptr<CVideoClip>> m_clips;
    std::vector<std::vector<CVideoClip*>> m_lanes;
    std::int32_t m_currentIndex = -1;
    std::int32_t m_realCount = 0;
};
