// CVideoClip: one video file placed on a project's timeline: where it
// starts (offset), the part of the file that plays (trim range), the file's
// length and frame count, its frame rate, frame size, kind and the media
// types of its streams, and the lane it is drawn in. A clip without a file
// is a blank placeholder (a file that was missing when the project was
// read). Times are 100-ns units. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/hresult.h"
#include "platform/media/media_file.h"
#include "platform/media/media_sample.h"
#include "platform/system/win_scalars.h"

enum ClipKind : std::int32_t {
    ClipKindOther = 0,
    ClipKindAvi = 1,
    ClipKindMpeg = 2,
    ClipKindQuickTime = 3,
    ClipKindWindowsMedia = 4,
};


class CVideoClip {
public:
    // The largest time: the length and trim end of a clip nobody measured.
    static constexpr std::int64_t kUnmeasured = INT64_MAX;
    // Longest path kept, in characters.
    static constexpr std::size_t kMaxPath = 259;

    // A blank clip.
    CVideoClip();
    // A clip of the file (null or empty: blank), opened with the flag; the
    // result of opening goes to *status.
    CVideoClip(const WCHAR* path, HRESULT* status, bool validate);
    // A duplicate of the source for another list: its place, trim, length,
    // frame count, kind, lane and media types, reopened from its path. With
    // `validate` an invalid source gives E_INVALIDARG.
    CVideoClip(const CVideoClip& source, HRESULT* status, bool validate);
    CVideoClip(const CVideoClip&) = delete;
    CVideoClip& operator=(const CVideoClip&) = delete;

    // Takes the path: its kind follows the file name; an empty path makes
    // the clip blank, its length the trimmed length. With `validate`, a clip
    // that is not valid yet must be measured by probing the file.
    HRESULT Open(const WCHAR* path, bool validate);
    // Blank, or with media types of a file with a video stream.
    bool IsValid() const;
    // The media types of the whole file, its video stream and its audio
    // stream, as probing the file finds them.
    void SetMediaTypes(const CMediaType& stream, const CMediaType& video, const CMediaType& audio);

    // The whole file's length, or the trimmed length.
    std::int64_t GetLength(bool full) const;
    // A new file length; `reset` makes the whole file play, otherwise the
    // trim range is cut back to fit.
    HRESULT SetLength(std::int64_t length, bool reset);
    std::int64_t GetOffset() const { return m_offset; }
    // A negative offset is ignored.
    void SetOffset(std::int64_t offset);
    void GetTrim(std::int64_t* start, std::int64_t* stop) const;
    // E_INVALIDARG unless 0 <= start <= stop <= file length.
    HRESULT SetTrim(std::int64_t start, std::int64_t stop);
    // The file's frames, or those of the trimmed range.
    std::int32_t GetFrameCount(bool full) const;
    HRESULT SetFrameCount(std::int32_t frames);
    std::int32_t GetLane() const { return m_lane; }
    HRESULT SetLane(std::int32_t lane);

    bool IsBlank() const { return m_isBlank != 0; }
    ClipKind GetKind() const { return m_kind; }
    const std::u16string& GetPath() const { return m_path; }
    double GetFrameRate() const { return m_frameRate; }

private:
    std::u16string m_path;
    std::int64_t m_offset = 0;
    std::int64_t m_trimStart = 0;
    std::int64_t m_trimStop = kUnmeasured;
    std::int64_t m_fileLength = kUnmeasured;
    double m_frameRate = 0.0;
    std::int32_t m_frameCount = 0;
    std::int32_t m_isBlank = 1;
    ClipKind m_kind = ClipKindOther;
    std::int32_t m_lane = 0;
    CMediaType m_streamType;
    CMediaType m_videoType;
    CMediaType m_audioType;
};

// The kind of a video file, from its name.
ClipKind VideoClipKindOf(const std::u16string& path);
