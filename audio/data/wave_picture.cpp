#include "audio/data/wave_picture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// <fcntl.h> defines LOCK_WRITE, a flock() flag this file does not use, as a
// macro; dropped here so that it cannot rewrite the stream lock type of that
// name in sources compiled together with this one.
#undef LOCK_WRITE

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "audio/data/aud_config.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_transport.h"
#include "audio/data/bus_fault_guard.h"
#include "audio/data/file_sys.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "foundation/threads/recursive_lock.h"
#include "platform/system/text.h"
#include "platform/system/thread.h"

namespace {

constexpr HRESULT kPictureReadFailed = static_cast<HRESULT>(0x8CA00105);
constexpr HRESULT kPictureOpenFailed = static_cast<HRESULT>(0x8CA00103);
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kFileTimeEpochSeconds = 11644473600LL;
// The longest path a picture name may grow from (the file system's 260 less 7).
constexpr std::size_t kPictureNameLimit = 253;
constexpr std::int32_t kPictureCreateMode = kWaveCreate;

// Serialises every reduction and every use of the records' audio readers.
platform::RecursiveLock& PictureLock() {
    static platform::RecursiveLock lock;
    return lock;
}

// The batch buffer the reductions read audio into (under the picture lock).
unsigned char* PictureScratch() {
    alignas(16) static unsigned char buffer[kPictureBatchBytes];
    return buffer;
}

bool PictureTransportRuns() {
    return GetAudioTransport().IsAudioTransportActive() != FALSE;
}

std::string PictureNative(const std::u16string& path) {
    return platform::text::toUtf8(path);
}

bool PictureFileExists(const std::u16string& path) {
    struct stat st {};
    return !path.empty() && ::stat(PictureNative(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void PictureRemoveFile(const std::u16string& path) {
    if (!path.empty())
        ::unlink(PictureNative(path).c_str());
}

// Marks a picture as just used: the folder trim deletes the oldest first.
void PictureTouch(const std::u16string& path) {
    ::utimensat(AT_FDCWD, PictureNative(path).c_str(), nullptr, 0);
}

std::uint64_t PictureStatTime(const struct timespec& t) {
    return PictureFileTime(t.tv_sec, t.tv_nsec);
}

HRESULT PictureOpenForReading(const std::u16string& path, platform::com::ComPtr<IFile>& file) {
    if (file)
        return S_OK;
    IFile* opened = nullptr;
    const HRESULT hr = GetAudFileSysOrProcess().OpenFile(path.c_str(), kWaveRead, 0, 0, &opened);
    if (FAILED(hr) || opened == nullptr)
        return FAILED(hr) ? hr : kPictureOpenFailed;
    file.Attach(opened);
    return S_OK;
}

std::int32_t PictureReduceChannels(const WAVEFORMATEX* format) {
    if (format == nullptr || format->nChannels == 0)
        return 0;
    const std::int32_t bytes = format->nBlockAlign / format->nChannels;
    if (format->nChannels > 2 || bytes < 2 || bytes > 4 ||
        bytes * format->nChannels != format->nBlockAlign)
        return 0;
    return format->nChannels;
}

HRESULT PictureFail(HRESULT hr) {
    SetLastAudioError(hr);
    return hr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries, times and names

void InitPeakEntry(std::int32_t channels, void* entry, std::int32_t bytesPerValue) {
    if (channels == 1 && bytesPerValue >= 4) {
        const std::int32_t v[2] = {kPeakEmptyMin, kPeakEmptyMax};
        std::memcpy(entry, v, 8);
    } else if (channels == 1) {
        const std::int16_t v[2] = {0x7FFF, static_cast<std::int16_t>(0x8000)};
        std::memcpy(entry, v, 4);
    } else {
        const std::int16_t v[4] = {0x7FFF, 0x7FFF, static_cast<std::int16_t>(0x8000),
                                   static_cast<std::int16_t>(0x8000)};
        std::memcpy(entry, v, 8);
    }
}

void MergePeakEntry(std::int32_t channels, void* into, const void* from) {
    if (channels == 1) {
        std::int32_t a[2];
        std::int32_t b[2];
        std::memcpy(a, into, 8);
        std::memcpy(b, from, 8);
        a[0] = std::min(a[0], b[0]);
        a[1] = std::max(a[1], b[1]);
        std::memcpy(into, a, 8);
        return;
    }
    std::int16_t a[4];
    std::int16_t b[4];
    std::memcpy(a, into, 8);
    std::memcpy(b, from, 8);
    for (int i = 0; i < 2; ++i) {
        a[i] = std::min(a[i], b[i]);
        a[2 + i] = std::max(a[2 + i], b[2 + i]);
    }
    std::memcpy(into, a, 8);
}

std::uint64_t PictureFileTime(std::int64_t seconds, std::int64_t nanoseconds) {
    return static_cast<std::uint64_t>(seconds + kFileTimeEpochSeconds) * 10000000ULL +
           static_cast<std::uint64_t>(nanoseconds / 100);
}

std::uint64_t PictureLastWriteTime(const std::u16string& path) {
    struct stat st {};
    if (path.empty() || ::stat(PictureNative(path).c_str(), &st) != 0)
        return 0;
    return PictureStatTime(st.st_mtim);
}

namespace {

// The picture file of an audio file as its name and write time stand now.
std::u16string PictureNameFor(const std::u16string& audioPath) {
    std::u16string name = audioPath;
    const std::size_t slash = name.find_last_of(u'/');
    if (slash != std::u16string::npos)
        name.erase(0, slash + 1);
    for (char16_t& ch : name) {
        const bool alnum =
            (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z');
        if (!alnum)
            ch = u'-';
    }
    std::u16string path = GetAudConfig().pictureDir;
    if (!path.empty() && path.back() != u'/')
        path += u'/';
    const std::size_t folderLength = path.size();
    path += name;
    if (path.size() > kPictureNameLimit)
        path.resize(std::max(kPictureNameLimit, folderLength));
    // The write time replaces the tail of the name (never the folder), so a
    // rewritten audio file gets a new picture.
    const std::size_t nameLength = path.size() - folderLength;
    path.resize(path.size() - std::min<std::size_t>(3, nameLength));
    const std::uint64_t written = PictureLastWriteTime(audioPath);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%x%08x", static_cast<unsigned>(written >> 32),
                  static_cast<unsigned>(written & 0xFFFFFFFFu));
    path += platform::text::fromUtf8(stamp);
    path += u".WOV";
    return path;
}

}  // namespace

HRESULT CFileRef::MakePictureName() {
    if (m_picture == nullptr)
        return E_OUTOFMEMORY;
    m_picture->picturePath = PictureNameFor(m_path);
    return S_OK;
}

bool CFileRef::IsPictureStale() const {
    return m_picture != nullptr && m_picture->picturePath != PictureNameFor(m_path);
}

std::u16string CFileRef::GetPicturePath() const {
    return m_picture != nullptr ? m_picture->picturePath : std::u16string();
}

std::int32_t CFileRef::GetPictureLength() const {
    return m_picture != nullptr ? m_picture->pictureLength : 0;
}

// ---------------------------------------------------------------------------
// Requests (user-interface thread)

HRESULT CFileRef::EnsurePicture() {
    if (!m_file)
        return 0;
    const std::int32_t length = m_file->GetLength();
    if (length <= 0)
        return 0;
    if (m_picture != nullptr)
        return m_picture->direct ? 0 : 1;
    m_picture = new (std::nothrow) PictureData;
    if (m_picture == nullptr)
        return PictureFail(E_OUTOFMEMORY);
    if (FAILED(MakePictureName()))
        return PictureFail(E_OUTOFMEMORY);
    PictureData& pic = *m_picture;

    if (PictureFileExists(pic.picturePath)) {
        platform::com::ComPtr<IFile> existing;
        std::int32_t entries = 0;
        if (SUCCEEDED(PictureOpenForReading(pic.picturePath, existing)))
            entries = existing->GetLength() / 2;
        existing.Reset();
        // A picture never has more entries than its audio has frames; one
        // that cannot be read is ignored and the audio read directly.
        pic.pictureLength = std::min(entries, length);
        if (pic.pictureLength <= 0) {
            pic.direct = true;
            return 0;
        }
        PictureTouch(pic.picturePath);
        return 1;
    }

    const std::int32_t zoom = std::max(GetAudConfig().picCacheZoom, 1);
    pic.pictureLength = std::max(1, length / zoom);
    if (pic.pictureLength >= length) {
        pic.pictureLength = length;
        pic.direct = true;
        return 0;
    }
    if (!m_file->IsOpen()) {
        const HRESULT opened = ReopenForReading();
        if (FAILED(opened))
            return PictureFail(opened);
    }
    if (GetRenderer().Add(this) < 0)
        return PictureFail(E_OUTOFMEMORY);
    return 0;
}

HRESULT CFileRef::ReadPeaks(IFile* source, std::int32_t start, std::int32_t end, void* out,
                            std::int32_t n, bool mark) {
    platform::RecursiveLockGuard guard(PictureLock());
    if (source == nullptr || out == nullptr)
        return PictureFail(kPictureReadFailed);
    const WAVEFORMATEX* format = source->GetFormat();
    const std::int32_t channels = PictureReduceChannels(format);
    if (channels == 0)
        return PictureFail(kPictureReadFailed);
    const std::int32_t align = format->nBlockAlign;
    PeakScanBlock block;
    block.step = end - start;
    block.dest = out;
    block.decrement = n;
    block.phase0 = end - start;
    block.phase1 = end - start;
    block.bytesPerSample = align / channels;
    block.wideRecords = channels == 1 ? 1 : 0;
    const std::int32_t perRead = kPictureBatchBytes / align;
    unsigned char* scratch = PictureScratch();
    bool first = true;
    for (std::int32_t at = start; at < end;) {
        const std::int32_t want = std::min(perRead, end - at);
        const std::int32_t got = source->Read(at, 0, scratch, want);
        if (got <= 0)
            return PictureFail(kPictureReadFailed);
        if (first && mark)
            InitPeakEntry(channels, block.dest, channels == 1 ? 4 : 2);
        first = false;
        block.source = scratch;
        block.count = std::min(got, want);
        if (channels == 1)
            ScanPeaksMono(block);
        else
            ScanPeaksStereo(block);
        at += block.count;
    }
    return S_OK;
}

HRESULT CFileRef::GetPeaksDirect(std::int32_t start, std::int32_t end, void* output,
                                 std::int32_t count) {
    if (!m_file)
        return PictureFail(kPictureReadFailed);
    if (!m_file->IsOpen()) {
        const HRESULT opened = ReopenForReading();
        if (FAILED(opened))
            return PictureFail(opened);
    }
    const std::int32_t n = std::max(count, 1);
    // The reduction leaves an unfinished entry behind the last one.
    std::vector<unsigned char> entries(static_cast<std::size_t>(n + 1) * 8);
    HRESULT hr;
    {
        platform::RecursiveLockGuard guard(PictureLock());
        platform::com::ComPtr<IFile> own;
        platform::com::ComPtr<IFile>& reader = m_picture != nullptr ? m_picture->readFile : own;
        hr = PictureOpenForReading(m_path, reader);
        if (FAILED(hr))
            return PictureFail(hr);
        hr = ReadPeaks(reader.Get(), start, end, entries.data(), n, true);
    }
    if (SUCCEEDED(hr))
        std::memcpy(output, entries.data(), static_cast<std::size_t>(n) * 8);
    return hr;
}

HRESULT CFileRef::GetPeaks(std::int32_t start, std::int32_t end, double framesPerEntry,
                           void** output, std::int32_t count) {
    if (output == nullptr || *output == nullptr)
        return PictureFail(E_INVALIDARG);
    auto* out = static_cast<unsigned char*>(*output);
    if (!m_file) {
        if (count > 0)
            std::memset(out, 0, static_cast<std::size_t>(count) * 8);
        *output = out + static_cast<std::size_t>(std::max(count, 0)) * 8;
        return 0;
    }
    const std::int32_t length = m_file->GetLength();
    start = std::min(start, length);
    end = std::min(end, length);
    if (!(framesPerEntry >= 1.0) || start > end || start < 0 || count < 0)
        return PictureFail(E_INVALIDARG);
    if (length <= 0 || start == end)
        return 0;
    const std::int32_t n = std::max(count, 1);

    const HRESULT ensured = EnsurePicture();
    if (FAILED(ensured))
        return ensured;
    if (GetRenderer().IsQueued(this))
        return 1;
    PictureData& pic = *m_picture;
    const std::int32_t P = pic.pictureLength;
    const std::int32_t zoom = std::max(GetAudConfig().picCacheZoom, 1);

    if (pic.direct || framesPerEntry <= zoom) {
        const HRESULT hr = GetPeaksDirect(start, end, out, n);
        *output = out + static_cast<std::size_t>(count) * 8;
        return hr;
    }
    if (P <= 0)
        return 1;

    if (pic.levels.empty()) {
        try {
            pic.levels.resize(static_cast<std::size_t>(std::max(GetAudConfig().picCacheLevels, 2)));
        } catch (const std::bad_alloc&) {
            return PictureFail(E_OUTOFMEMORY);
        }
    }
    const std::int64_t L = static_cast<std::int64_t>(length / framesPerEntry) + 1;
    PictureZoomLevel* level = nullptr;
    for (PictureZoomLevel& candidate : pic.levels)
        if (candidate.framesPerEntry == framesPerEntry) {
            level = &candidate;
            break;
        }
    if (level == nullptr) {
        level = &pic.levels[0];
        for (PictureZoomLevel& candidate : pic.levels)
            if (candidate.lastUse < level->lastUse)
                level = &candidate;
        level->framesPerEntry = framesPerEntry;
        level->lastUse = 0;
        level->computed.SetSize(0);
        try {
            const std::size_t bytes = static_cast<std::size_t>(L + 1) * 8;
            if (level->entries.size() < bytes)
                level->entries.resize(bytes);
        } catch (const std::bad_alloc&) {
            return PictureFail(E_OUTOFMEMORY);
        }
    }
    const std::int32_t channels = std::clamp<std::int32_t>(
        m_file->GetFormat() != nullptr ? m_file->GetFormat()->nChannels : 1, 1, 2);

    const std::int64_t first =
        (static_cast<std::int64_t>(start) * P / length) / kPictureChunkEntries;
    const std::int64_t last =
        (static_cast<std::int64_t>(end) * P / length + kPictureChunkEntries - 1) /
        kPictureChunkEntries;
    level->lastUse = GetTimeMsec();
    HRESULT status = S_OK;
    for (std::int64_t c = first; c <= last; ++c) {
        if (level->computed.Overlaps(static_cast<std::int32_t>(c),
                                     static_cast<std::int32_t>(c + 1)))
            continue;
        {
            platform::RecursiveLockGuard guard(PictureLock());
            status = PictureOpenForReading(pic.picturePath, pic.pictureReadFile);
        }
        if (FAILED(status))
            return PictureFail(status);
        const bool previous = level->computed.Overlaps(static_cast<std::int32_t>(c - 1),
                                                       static_cast<std::int32_t>(c));
        const std::int64_t pictureEnd = std::min<std::int64_t>((c + 1) * kPictureChunkEntries, P);
        const std::int64_t a = c * kPictureChunkEntries * L / P;
        const std::int64_t b = pictureEnd * L / P;
        unsigned char kept[8] = {};
        if (b < L)
            std::memcpy(kept, &level->entries[static_cast<std::size_t>(b) * 8], 8);
        status = ReadPeaks(pic.pictureReadFile.Get(),
                           static_cast<std::int32_t>(c * 2 * kPictureChunkEntries),
                           static_cast<std::int32_t>(2 * pictureEnd),
                           &level->entries[static_cast<std::size_t>(a) * 8],
                           static_cast<std::int32_t>(b - a), !previous);
        if (FAILED(status))
            break;  // a chunk that could not be read stays uncomputed
        if (b < L)
            MergePeakEntry(channels, &level->entries[static_cast<std::size_t>(b) * 8], kept);
        level->computed.AddRange(static_cast<std::int32_t>(c), static_cast<std::int32_t>(c + 1));
        if (pictureEnd == P)
            break;
    }

    std::int64_t a = static_cast<std::int64_t>(start) * L / length;
    std::int64_t b = static_cast<std::int64_t>(end) * L / length;
    if (b - a < n)
        b = std::min<std::int64_t>(a + n, L);
    if (a != b) {
        // Reduce level entries a..b (two frames each) into n output entries.
        std::vector<unsigned char> entries(static_cast<std::size_t>(n + 1) * 8);
        platform::RecursiveLockGuard guard(PictureLock());
        PeakScanBlock block;
        const std::int32_t frames = static_cast<std::int32_t>(2 * (b - a));
        block.step = frames;
        block.source = &level->entries[static_cast<std::size_t>(a) * 8];
        block.count = frames;
        block.dest = entries.data();
        block.decrement = n;
        block.phase0 = frames;
        block.phase1 = frames;
        block.bytesPerSample = channels == 1 ? 4 : 2;
        block.wideRecords = 1;
        InitPeakEntry(channels, entries.data(), channels == 1 ? 4 : 2);
        if (channels == 1)
            ScanPeaksMono(block);
        else
            ScanPeaksStereo(block);
        std::memcpy(out, entries.data(), static_cast<std::size_t>(n) * 8);
        *output = out + static_cast<std::size_t>(count) * 8;
    }
    return FAILED(status) ? status : S_OK;
}

// ---------------------------------------------------------------------------
// Building (renderer thread)

namespace {

// Maps the samples of a picture's audio for reading in place: a WAVE file
// read through the system cache, mapped up to the end of its samples as its
// length stands now. Nothing is mapped (the samples are read into the
// scratch buffer) when any of it cannot be had.
// (A template over the record's private picture data.)
template <class Picture>
void MapPictureAudio(Picture& pic, std::int32_t frames) {
    auto* wave = dynamic_cast<CRiffWaveFile*>(pic.readFile.Get());
    if (wave == nullptr || GetAudConfig().readCache == 0 || frames <= 0 || pic.audioBlockAlign <= 0)
        return;
    const int handle = wave->GetHandle();
    const std::int64_t offset = wave->GetDataOffset();
    const std::int64_t end = offset + static_cast<std::int64_t>(frames) * pic.audioBlockAlign;
    struct stat st {};
    if (handle < 0 || offset <= 0 || ::fstat(handle, &st) != 0 || st.st_size < end)
        return;
    const int copy = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return;
    const std::int64_t page = GetSystemPageSize();
    const std::int64_t first = offset / page * page;
    const auto bytes = static_cast<std::size_t>(end - first);
    void* view = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, copy, static_cast<off_t>(first));
    if (view == MAP_FAILED) {
        ::close(copy);
        return;
    }
    ::madvise(view, bytes, MADV_SEQUENTIAL);
    pic.audioHandle = copy;
    pic.audioView = view;
    pic.audioViewBytes = bytes;
    pic.audioData = static_cast<const unsigned char*>(view) + (offset - first);
    pic.audioDataOffset = offset;
    pic.audioFrames = frames;
}

template <class Picture>
void UnmapPictureAudio(Picture& pic) {
    if (pic.audioView != nullptr)
        ::munmap(pic.audioView, pic.audioViewBytes);
    if (pic.audioHandle >= 0)
        ::close(pic.audioHandle);
    pic.audioHandle = -1;
    pic.audioView = nullptr;
    pic.audioViewBytes = 0;
    pic.audioData = nullptr;
    pic.audioFrames = 0;
}

// The scan of the block the state holds: the guarded read.
template <class Picture>
void ScanPictureBlock(void* context) {
    auto& pic = *static_cast<Picture*>(context);
    if (pic.audioChannels == 1)
        ScanPeaksMono(pic.state);
    else
        ScanPeaksStereo(pic.state);
}

// Scans the next block in place through the mapping: true when it was
// scanned. A file shortened under it (a page that cannot be read, or a
// length short of the block afterwards) leaves the state as it was and ends
// the mapping, so that the block is read the ordinary way, from the file as
// it now is.
template <class Picture>
bool ScanMappedBlock(Picture& pic, std::int32_t want) {
    PeakScanBlock& state = pic.state;
    const std::int32_t count = std::min(want, pic.audioFrames - state.processed);
    if (count <= 0) {
        UnmapPictureAudio(pic);
        return false;
    }
    const PeakScanBlock before = state;
    const std::size_t at = static_cast<std::size_t>(state.processed) * static_cast<std::size_t>(pic.audioBlockAlign);
    state.source = pic.audioData + at;
    state.count = count;
    struct stat st {};
    const std::int64_t blockEnd =
        pic.audioDataOffset + static_cast<std::int64_t>(at) + static_cast<std::int64_t>(count) * pic.audioBlockAlign;
    if (RunGuardedAgainstBusFault(&ScanPictureBlock<Picture>, &pic) && ::fstat(pic.audioHandle, &st) == 0 &&
        st.st_size >= blockEnd) {
        state.source = PictureScratch();
        state.processed += count;
        return true;
    }
    state = before;
    UnmapPictureAudio(pic);
    return false;
}

}  // namespace

HRESULT CFileRef::CreatePictureFile() {
    PictureData* pic = m_picture;
    if (pic == nullptr)
        return E_UNEXPECTED;
    std::int32_t length = 0;
    WAVEFORMATEX audioFormat{};
    {
        // The reader is shared with direct requests of the user interface.
        platform::RecursiveLockGuard guard(PictureLock());
        const HRESULT opened = PictureOpenForReading(m_path, pic->readFile);
        if (FAILED(opened))
            return PictureFail(opened);
        length = pic->readFile->GetLength();
        if (const WAVEFORMATEX* format = pic->readFile->GetFormat())
            audioFormat = *format;
    }
    TrimPictureCache();

    const WAVEFORMATEX* audio = &audioFormat;
    const std::int32_t channels = PictureReduceChannels(audio);
    if (channels == 0 || length <= 0)
        return PictureFail(kPictureOpenFailed);
    const std::int32_t P = pic->pictureLength;
    const std::int32_t valueBits = audio->wBitsPerSample == 16 || channels == 2 ? 16 : 32;
    WAVEFORMATEX format{};
    format.wFormatTag = audio->wFormatTag;
    format.nChannels = static_cast<std::uint16_t>(channels);
    format.nSamplesPerSec = audio->nSamplesPerSec;
    format.wBitsPerSample = static_cast<std::uint16_t>(valueBits);
    format.nBlockAlign = static_cast<std::uint16_t>(valueBits / 8 * channels);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.cbSize = 0;

    {
        IFile* created = nullptr;
        HRESULT hr = GetAudFileSysOrProcess().OpenFile(pic->picturePath.c_str(), kPictureCreateMode,
                                                       format.nBlockAlign, 2 * (P + 1), &created);
        if (FAILED(hr) || created == nullptr)
            return PictureFail(kPictureOpenFailed);
        platform::com::ComPtr<IFile> file;
        file.Attach(created);
        // The entries are filled in through the mapping; writing their room
        // now gives the header its final data size.
        std::vector<unsigned char> room;
        try {
            room.assign(static_cast<std::size_t>(2) * P * format.nBlockAlign, 0);
        } catch (const std::bad_alloc&) {
            file->Close();
            return PictureFail(E_OUTOFMEMORY);
        }
        if (FAILED(file->SetFormat(&format)) || file->Write(room.data(), 2 * P) != 2 * P) {
            file->Close();
            return PictureFail(kPictureOpenFailed);
        }
        if (FAILED(file->Close()))
            return PictureFail(kPictureOpenFailed);
    }

    const std::size_t header = GetSystemPageSize();
    const std::size_t bytes = header + static_cast<std::size_t>(P + 1) * 2 * format.nBlockAlign;
    const int fd = ::open(PictureNative(pic->picturePath).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return PictureFail(kPictureOpenFailed);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (static_cast<std::size_t>(st.st_size) < bytes &&
                                  ::ftruncate(fd, static_cast<off_t>(bytes)) != 0)) {
        ::close(fd);
        return PictureFail(kPictureOpenFailed);
    }
    void* view = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        ::close(fd);
        return PictureFail(E_OUTOFMEMORY);
    }
    platform::RecursiveLockGuard guard(PictureLock());
    pic->mapHandle = fd;
    pic->view = static_cast<unsigned char*>(view);
    pic->viewBytes = bytes;
    pic->audioBlockAlign = audio->nBlockAlign;
    pic->audioChannels = channels;
    PeakScanBlock& state = pic->state;
    state = PeakScanBlock{};
    state.step = length;
    state.source = PictureScratch();
    state.dest = pic->view + header;
    state.decrement = P;
    state.phase0 = length;
    state.phase1 = length;
    state.processed = 0;
    state.bytesPerSample = audio->nBlockAlign / channels;
    state.wideRecords = channels == 1 && state.bytesPerSample > 2 ? 1 : 0;
    InitPeakEntry(channels, state.dest, audio->wBitsPerSample == 16 ? 2 : 4);
    MapPictureAudio(*pic, length);
    return S_OK;
}

HRESULT CFileRef::RenderStep() {
    platform::RecursiveLockGuard guard(PictureLock());
    PictureData* pic = m_picture;
    if (pic == nullptr || pic->view == nullptr || !pic->readFile)
        return E_UNEXPECTED;
    PeakScanBlock& state = pic->state;
    if (state.processed >= state.step)
        return 1;
    const std::int32_t want =
        std::min(kPictureBatchBytes / pic->audioBlockAlign, state.step - state.processed);
    if (pic->audioData != nullptr && ScanMappedBlock(*pic, want))
        return 0;
    unsigned char* scratch = PictureScratch();
    const std::int32_t got = pic->readFile->Read(state.processed, 0, scratch, want);
    if (got <= 0)
        return PictureFail(kPictureReadFailed);
    state.source = scratch;
    state.count = std::min(got, want);
    if (pic->audioChannels == 1)
        ScanPeaksMono(state);
    else
        ScanPeaksStereo(state);
    state.processed += state.count;
    return 0;
}

HRESULT CFileRef::ClosePicture(bool deleteFile) {
    CRenderer& renderer = GetRenderer();
    platform::RecursiveLockGuard rendererGuard(renderer.Lock());
    renderer.Remove(this);
    PictureData* pic = m_picture;
    if (pic == nullptr)
        return 0;
    platform::RecursiveLockGuard guard(PictureLock());
    UnmapPictureAudio(*pic);
    if (pic->view != nullptr)
        ::munmap(pic->view, pic->viewBytes);
    pic->view = nullptr;
    pic->viewBytes = 0;
    if (pic->mapHandle >= 0)
        ::close(pic->mapHandle);
    pic->mapHandle = -1;
    if (deleteFile) {
        PictureRemoveFile(pic->picturePath);
        // Nothing to draw from: later requests read the audio.
        pic->direct = true;
    }
    return 0;
}

HRESULT CFileRef::DiscardPicture() {
    if (m_picture != nullptr) {
        ClosePicture(true);
        const std::u16string path = m_picture->picturePath;
        FreePicture();
        PictureRemoveFile(path);
        return 0;
    }
    m_picture = new (std::nothrow) PictureData;
    if (m_picture == nullptr)
        return PictureFail(E_OUTOFMEMORY);
    const HRESULT named = MakePictureName();
    const std::u16string path = m_picture->picturePath;
    delete m_picture;
    m_picture = nullptr;
    if (FAILED(named))
        return PictureFail(named);
    PictureRemoveFile(path);
    return 0;
}

void CFileRef::FreePicture() {
    if (m_picture == nullptr)
        return;
    {
        // A picture still being built is unfinished: it goes.
        CRenderer& renderer = GetRenderer();
        platform::RecursiveLockGuard guard(renderer.Lock());
        ClosePicture(m_picture->view != nullptr || renderer.Contains(this));
    }
    {
        platform::RecursiveLockGuard guard(PictureLock());
        m_picture->readFile.Reset();
        m_picture->pictureReadFile.Reset();
    }
    delete m_picture;
    m_picture = nullptr;
}

HRESULT CFileRef::TrimPictureCache() {
    const CAudConfig& config = GetAudConfig();
    CFindDataArray list;
    if (list.Fill(config.pictureDir, u".WOV", config.picCacheMB * 16, CFindDataArray::kDirectory,
                  0) == 0)
        return 0;
    const std::int32_t P = m_picture != nullptr ? m_picture->pictureLength : 0;
    std::uint64_t total = GetSystemPageSize() + static_cast<std::uint64_t>(P) * 4 + 4;
    for (const CWin32FindData& entry : list.entries)
        total += entry.size & 0xFFFFFFFFu;
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::max(config.picCacheMB, 0)) * 1048576;
    if (total <= limit)
        return 0;
    list.Sort(1);
    std::u16string folder = config.pictureDir;
    if (!folder.empty() && folder.back() != u'/')
        folder += u'/';
    for (const CWin32FindData& entry : list.entries) {
        if (total <= limit)
            break;
        PictureRemoveFile(folder + entry.name);
        total -= std::min<std::uint64_t>(total, entry.size & 0xFFFFFFFFu);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The renderer

CFileRef::CRenderer& CFileRef::GetRenderer() {
    static CRenderer renderer;
    return renderer;
}

CFileRef::CRenderer::~CRenderer() {
    Stop();
}

void CFileRef::CRenderer::SetTransportQuery(TransportQuery query) {
    platform::RecursiveLockGuard guard(lock_);
    transportQuery_ = query;
}

int CFileRef::CRenderer::Add(CFileRef* record) {
    platform::RecursiveLockGuard guard(lock_);
    if (std::find(queue_.begin(), queue_.end(), record) != queue_.end())
        return 0;
    try {
        if (queue_.size() == queue_.capacity())
            queue_.reserve(queue_.size() + 16);
        queue_.push_back(record);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return Start() ? 1 : -1;
}

int CFileRef::CRenderer::Remove(CFileRef* record) {
    platform::RecursiveLockGuard guard(lock_);
    const auto it = std::find(queue_.begin(), queue_.end(), record);
    if (it != queue_.end())
        queue_.erase(it);
    if (queue_.empty() && worker_ && !worker_->IsPaused())
        worker_->Pause();
    return 1;
}

bool CFileRef::CRenderer::IsQueued(CFileRef* record) {
    std::unique_ptr<CAudWorkerThread> idle;
    bool queued = false;
    {
        platform::RecursiveLockGuard guard(lock_);
        if (queue_.empty())
            idle = std::move(worker_);
        else
            queued = std::find(queue_.begin(), queue_.end(), record) != queue_.end();
    }
    // Stopped outside the lock: the worker may be waiting for it.
    if (idle)
        idle->Stop();
    return queued;
}

bool CFileRef::CRenderer::Contains(CFileRef* record) {
    platform::RecursiveLockGuard guard(lock_);
    return std::find(queue_.begin(), queue_.end(), record) != queue_.end();
}

bool CFileRef::CRenderer::Start() {
    platform::RecursiveLockGuard guard(lock_);
    if (!worker_) {
        worker_ = std::make_unique<CAudWorkerThread>();
        worker_->SetClient(this);
        worker_->SetWaitTime(1);
        if (!worker_->Start()) {
            worker_.reset();
            return false;
        }
        worker_->SetPriority(THREAD_PRIORITY_NORMAL);
    }
    worker_->Resume();
    return true;
}

void CFileRef::CRenderer::Stop() {
    std::unique_ptr<CAudWorkerThread> worker;
    {
        platform::RecursiveLockGuard guard(lock_);
        worker = std::move(worker_);
    }
    if (worker)
        worker->Stop();
}

std::uint32_t CFileRef::CRenderer::Work() {
    platform::RecursiveLockGuard guard(lock_);
    if (queue_.empty())
        return 1;
    const TransportQuery runs =
        transportQuery_ != nullptr ? transportQuery_ : &PictureTransportRuns;
    if (runs())
        return 0;
    CFileRef* record = queue_.front();
    const HRESULT hr = record->m_picture == nullptr         ? E_UNEXPECTED
                       : record->m_picture->view == nullptr ? record->CreatePictureFile()
                                                            : record->RenderStep();
    if (hr != 0)
        record->ClosePicture(hr < 0);
    return 0;
}

// ---------------------------------------------------------------------------
// Folder listing

std::int32_t CFindDataArray::Fill(const std::u16string& folder, const std::u16string& extension,
                                  std::int32_t initialSize, std::uint32_t exclude,
                                  std::uint32_t require) {
    entries.clear();
    entries.reserve(static_cast<std::size_t>(std::clamp(initialSize, 0, 65536)));
    const auto lower = [](std::u16string s) {
        for (char16_t& ch : s)
            if (ch >= u'A' && ch <= u'Z')
                ch = static_cast<char16_t>(ch - u'A' + u'a');
        return s;
    };
    const std::u16string wanted = lower(extension);
    std::error_code ec;
    std::filesystem::directory_iterator it(PictureNative(folder), ec);
    if (ec)
        return 0;
    for (const auto& item : it) {
        const std::u16string name = platform::text::fromUtf8(item.path().filename().string());
        if (name.size() < wanted.size() ||
            lower(name.substr(name.size() - wanted.size())) != wanted)
            continue;
        struct stat st {};
        if (::stat(item.path().c_str(), &st) != 0)
            continue;
        const std::uint32_t attributes = S_ISDIR(st.st_mode) ? std::uint32_t{kDirectory} : 0u;
        if ((attributes & exclude) != 0 || (attributes & require) != require)
            continue;
        CWin32FindData entry;
        entry.name = name;
        entry.size = static_cast<std::uint64_t>(st.st_size);
        entry.lastWrite = PictureStatTime(st.st_mtim);
        entry.lastAccess = PictureStatTime(st.st_atim);
        entry.creation = PictureStatTime(st.st_ctim);
        entry.directory = S_ISDIR(st.st_mode);
        entries.push_back(std::move(entry));
    }
    return static_cast<std::int32_t>(entries.size());
}

void CFindDataArray::Sort(int key) {
    const auto lower = [](char16_t ch) {
        return ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch - u'A' + u'a') : ch;
    };
    const auto before = [&](const CWin32FindData& a, const CWin32FindData& b) {
        switch (key) {
            case 0:
                return std::lexicographical_compare(
                    a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                    [&](char16_t x, char16_t y) { return lower(x) < lower(y); });
            case 2:
                return a.lastAccess < b.lastAccess;
            case 3:
                return a.creation < b.creation;
            default:
                return a.lastWrite < b.lastWrite;
        }
    };
    std::stable_sort(entries.begin(), entries.end(), before);
}
