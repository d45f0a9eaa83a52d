/*
 * Holds a video clip's place, trim range and length, and derives its kind from the file name
 * alone. The constructors go through Open, which decides between a file clip and a blank one;
 * nothing here reads the file itself. Stream media types come from SetMediaTypes or from a copied
 * clip, and IsValid judges by them. Opening a file with validation therefore succeeds only if
 * suitable types are already in place.
 */
#include "audio/media/video/video_clip.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "audio/data/last_audio_error.h"
#include "platform/system/text.h"

namespace {

// Compares the end of the path without regard to case. The extension includes its dot, so
// "film.wmv" does not match ".wm".
bool HasExtension(const std::u16string& path, std::u16string_view extension) {
    return path.size() >= extension.size() &&
           platform::text::equalNoCase(
               std::u16string_view(path).substr(path.size() - extension.size()), extension);
}

// The file names the player reads as QuickTime and as Windows Media files.
constexpr std::array<std::u16string_view, 3> kQuickTimeExtensions{u".mov", u".qt", u".mp4"};
constexpr std::array<std::u16string_view, 3> kWindowsMediaExtensions{u".wmv", u".asf", u".wm"};

}  // namespace

// The first match wins and anything unlisted is ClipKindOther; "film.MP4" counts as QuickTime.
ClipKind VideoClipKindOf(const std::u16string& path) {
    if (HasExtension(path, u".avi"))
        return ClipKindAvi;
    if (HasExtension(path, u".mpg"))
        return ClipKindMpeg;
    for (std::u16string_view extension : kQuickTimeExtensions) {
        if (HasExtension(path, extension))
            return ClipKindQuickTime;
    }
    for (std::u16string_view extension : kWindowsMediaExtensions) {
        if (HasExtension(path, extension))
            return ClipKindWindowsMedia;
    }
    return ClipKindOther;
}

// Opening without a path also sets the kind to AVI, so a blank clip does not keep the field's
// default of ClipKindOther.
CVideoClip::CVideoClip() {
    Open(nullptr, false);
}

CVideoClip::CVideoClip(const WCHAR* path, HRESULT* status, bool validate) {
    const HRESULT hr = Open(path, validate);
    if (status != nullptr)
        *status = hr;
}

// The frame rate is not copied: Open sets it again for a clip with a path. If validation rejects
// the source, Open is not called, and the path and media types stay empty while the copied numbers
// remain.
CVideoClip::CVideoClip(const CVideoClip& source, HRESULT* status, bool validate)
    : m_offset(source.m_offset),
      m_trimStart(source.m_trimStart),
      m_trimStop(source.m_trimStop),
      m_fileLength(source.m_fileLength),
      m_frameCount(source.m_frameCount),
      m_isBlank(source.m_isBlank),
      m_kind(source.m_kind),
      m_lane(source.m_lane) {
    HRESULT hr = E_INVALIDARG;
    if (!validate || source.IsValid()) {
        // The types must be in place before Open, because its validation calls IsValid, which
        // reads them.
        m_streamType = source.m_streamType;
        m_videoType = source.m_videoType;
        m_audioType = source.m_audioType;
        hr = Open(source.m_path.c_str(), validate);
    } else {
        SetLastAudioError(hr);
    }
    if (status != nullptr)
        *status = hr;
}

HRESULT CVideoClip::Open(const WCHAR* path, bool validate) {
    const std::u16string_view text = path != nullptr ? std::u16string_view(path) : u"";
    if (!text.empty()) {
        m_isBlank = 0;
        // Longer paths are cut to kMaxPath characters.
        m_path.assign(text.substr(0, kMaxPath));
        // No media detector answers for the frame rate: the usual default.
        m_frameRate = 30.0;
        m_kind = VideoClipKindOf(m_path);
    } else {
        m_isBlank = 1;
        m_kind = ClipKindAvi;
        m_fileLength = m_trimStop - m_trimStart;
        m_path.clear();
        m_trimStop = m_trimStop - m_trimStart;
    }
    // On failure the path, kind and blank flag set above are kept; only the result and the last
    // audio error report it.
    if (!validate || IsValid())
        return S_OK;
    // Measuring a file needs the media layer's probing, which this program
    // does not offer yet.
    return StoreLastAudioError(E_NOTIMPL);
}

bool CVideoClip::IsValid() const {
    if (m_isBlank != 0)
        return true;
    // The video type is required. The stream and audio types may be GUID_NULL, so a file without
    // sound still passes.
    const GUID& stream = m_streamType.majortype;
    const GUID& audio = m_audioType.majortype;
    return (stream == MEDIATYPE_Stream || stream == GUID_NULL || stream == MEDIATYPE_Video) &&
           m_videoType.majortype == MEDIATYPE_Video &&
           (audio == MEDIATYPE_Audio || audio == GUID_NULL);
}

void CVideoClip::SetMediaTypes(const CMediaType& stream, const CMediaType& video,
                               const CMediaType& audio) {
    m_streamType = stream;
    m_videoType = video;
    m_audioType = audio;
}

std::int64_t CVideoClip::GetLength(bool full) const {
    return full ? m_fileLength : m_trimStop - m_trimStart;
}

// Without `reset`, a trim of 40 to 90 cut to length 60 becomes 40 to 60. Cut to length 30 it
// becomes 30 to 30, an empty range rather than one with its start after its stop.
HRESULT CVideoClip::SetLength(std::int64_t length, bool reset) {
    m_fileLength = length;
    if (reset) {
        m_trimStart = 0;
        m_trimStop = length;
    } else {
        m_trimStop = std::min(m_trimStop, length);
        if (m_trimStart > length)
            m_trimStart = m_trimStop;
    }
    return S_OK;
}

void CVideoClip::SetOffset(std::int64_t offset) {
    if (offset >= 0)
        m_offset = offset;
}

void CVideoClip::GetTrim(std::int64_t* start, std::int64_t* stop) const {
    if (start != nullptr)
        *start = m_trimStart;
    if (stop != nullptr)
        *stop = m_trimStop;
}

HRESULT CVideoClip::SetTrim(std::int64_t start, std::int64_t stop) {
    // A refused range leaves the old trim untouched. An empty range (start equal to stop) is
    // accepted.
    if (start > stop || stop > m_fileLength || start < 0 || stop < 0)
        return StoreLastAudioError(E_INVALIDARG);
    m_trimStart = start;
    m_trimStop = stop;
    return S_OK;
}

std::int32_t CVideoClip::GetFrameCount(bool full) const {
    if (full)
        return m_frameCount;
    // Keeps the division below from dividing by zero.
    if (m_fileLength <= 0)
        return 0;
    // In double: the trimmed length times the frame count does not fit 64
    // bits for a clip nobody measured.
    const double frames = static_cast<double>(GetLength(false)) * m_frameCount /
                          static_cast<double>(m_fileLength);
    // The fraction is dropped: 300 frames over a length of 100, trimmed to 25, give 75, and
    // trimmed to 33 give 99.
    return static_cast<std::int32_t>(frames);
}

HRESULT CVideoClip::SetFrameCount(std::int32_t frames) {
    m_frameCount = frames;
    return S_OK;
}

HRESULT CVideoClip::SetLane(std::int32_t lane) {
    m_lane = lane;
    return S_OK;
}
