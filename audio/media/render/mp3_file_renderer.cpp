/*
 * Encodes 16-bit mono or stereo frames to MP3 with LAME, using one encoder and one stdio file per
 * output; m_encoders and m_files run in parallel, so an output's index finds both. OpenFile
 * creates the encoders, applies the settings held by the properties object and then opens the
 * files. WriteFrames encodes into the shared buffer m_encoded and Emit writes the bytes out.
 * CloseFile drains what the encoders still hold before closing files and encoders, so a run is
 * complete only after it.
 */
#include "audio/media/render/mp3_file_renderer.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

#include "audio/data/last_audio_error.h"
#include "platform/system/text.h"

// The library still exports the automatic mid/side switch, though its header
// hides the declaration.
extern "C" int lame_set_mode_automs(lame_global_flags* flags, int on);

namespace {

// Swallows LAME's messages, which would otherwise go to the library's default output.
void QuietLameReport(const char*, va_list) {}

// The genre enumeration's callback: one entry per genre, in its order.
struct Mp3GenreSink {
    std::vector<std::pair<std::int32_t, std::string>> entries;
};
// LAME passes the sink back through the cookie. A null name is stored as empty text, because a
// std::string must not be built from a null pointer.
void CollectMp3Genre(int number, const char* name, void* cookie) {
    static_cast<Mp3GenreSink*>(cookie)->entries.emplace_back(number, name != nullptr ? name : "");
}

// The text in the ANSI code page, cut to fit its slot with its terminator.
void StoreTagText(const std::u16string& text, std::array<char, CMP3FileRenderer::kTagTextBytes>* slot) {
    const std::string ansi = platform::text::toAnsi(text);
    // One byte is held back for the terminator, so a slot of N bytes takes at most N - 1 bytes of
    // text.
    const std::size_t bytes = std::min(ansi.size(), slot->size() - 1);
    std::memcpy(slot->data(), ansi.data(), bytes);
    (*slot)[bytes] = '\0';
}

}  // namespace

// ---- Settings object

void GetLameVersion(int* major, int* minor) {
    // The library's text is "<major>.<minor>" followed by anything.
    const char* text = get_lame_version();
    int numbers[2] = {0, 0};
    // "3.99.5" gives 3 and 99: the first pass stops at the dot and steps over it, the second stops
    // at the next dot. Without a dot after the first number the text becomes null, which ends the
    // loop and leaves the minor at 0.
    for (int k = 0; k < 2 && text; ++k) {
        while (*text >= '0' && *text <= '9')
            numbers[k] = numbers[k] * 10 + (*text++ - '0');
        text = *text == '.' ? text + 1 : nullptr;
    }
    if (major)
        *major = numbers[0];
    if (minor)
        *minor = numbers[1];
}

HRESULT CMP3FileRendererProps::GetSettings(MP3_SETTINGS* settings) {
    if (settings == nullptr)
        return StoreLastAudioError(E_POINTER);
    *settings = m_settings;
    return S_OK;
}

// Stores a copy without checking the values. Configure reads them while the files are being
// opened, so a change made during a run waits for the next open, and a value LAME refuses shows up
// there as E_FAIL.
HRESULT CMP3FileRendererProps::SetSettings(const MP3_SETTINGS* settings) {
    if (settings == nullptr)
        return StoreLastAudioError(E_POINTER);
    m_settings = *settings;
    return S_OK;
}

HRESULT CMP3FileRendererProps::GetFileSampleRate(std::uint32_t* rate) {
    if (rate == nullptr)
        return StoreLastAudioError(E_POINTER);
    *rate = m_renderer->GetFileFormat()->Format.nSamplesPerSec;
    return S_OK;
}

// Fills the list on first use and keeps it, so an index stays valid between GetGenreCount and
// GetGenre. Names are cut to 199 UTF-16 units.
void CMP3FileRendererProps::FillGenres() {
    if (!m_genres.empty())
        return;
    Mp3GenreSink sink;
    id3tag_genre_list(&CollectMp3Genre, &sink);
    for (const auto& [number, name] : sink.entries) {
        std::u16string wide = platform::text::fromAnsi(name);
        if (wide.size() > 199)
            wide.resize(199);
        m_genres.push_back(Genre{std::move(wide), number});
    }
}

HRESULT CMP3FileRendererProps::GetGenreCount(std::uint32_t* count) {
    if (count == nullptr)
        return StoreLastAudioError(E_POINTER);
    FillGenres();
    *count = static_cast<std::uint32_t>(m_genres.size());
    return S_OK;
}

// The index is a position in the cached list, while the number handed back is LAME's own genre
// number. The name may be left out by passing null; the number may not.
HRESULT CMP3FileRendererProps::GetGenre(std::uint32_t index, std::u16string* name, std::int32_t* number) {
    FillGenres();
    if (index >= m_genres.size())
        return StoreLastAudioError(E_INVALIDARG);
    if (number == nullptr)
        return StoreLastAudioError(E_POINTER);
    if (name != nullptr)
        *name = m_genres[index].name;
    *number = m_genres[index].number;
    return S_OK;
}

// ---- Renderer

HRESULT CreateMP3FileRenderer(CMP3FileRenderer** renderer) {
    if (renderer == nullptr)
        return StoreLastAudioError(E_POINTER);
    *renderer = new (std::nothrow) CMP3FileRenderer();
    return *renderer != nullptr ? S_OK : E_OUTOFMEMORY;
}

CMP3FileRenderer::~CMP3FileRenderer() {
    // This has to happen here: by the time the base destructor runs, this class's CloseFile,
    // encoders and file handles are gone.
    FinishForDestruction();
}

HRESULT CMP3FileRenderer::Pause() {
    const HRESULT hr = CBaseAudioFileRenderer::Pause();
    if (FAILED(hr))
        return hr;
    // Success from the base is not enough: a run may start only with a non-null file for each
    // output, since WriteFrames relies on it.
    if (m_files.size() != GetFileCount() ||
        std::any_of(m_files.begin(), m_files.end(), [](std::FILE* f) { return f == nullptr; }))
        return StoreLastAudioError(E_UNEXPECTED);
    return hr;
}

HRESULT CMP3FileRenderer::Configure(lame_global_struct* encoder, std::size_t file) {
    const MP3_SETTINGS& s = m_props.Settings();
    const WAVEFORMATEX& format = GetFileFormat()->Format;
    // A nonzero setting passes 0, which lets LAME choose the filter; zero passes -1, which
    // switches it off.
    const int lowPass = s.lowPass != 0 ? 0 : -1;
    const int highPass = s.highPass != 0 ? 0 : -1;
    const bool refused =
        lame_set_num_channels(encoder, format.nChannels) < 0 ||
        lame_set_in_samplerate(encoder, static_cast<int>(format.nSamplesPerSec)) < 0 ||
        lame_set_mode_automs(encoder, s.autoMidSide) < 0 || lame_set_brate(encoder, s.bitRate) < 0 ||
        lame_set_mode(encoder, static_cast<MPEG_mode>(s.channelMode)) < 0 ||
        lame_set_lowpassfreq(encoder, lowPass) < 0 || lame_set_lowpasswidth(encoder, lowPass) < 0 ||
        lame_set_highpassfreq(encoder, highPass) < 0 || lame_set_highpasswidth(encoder, highPass) < 0 ||
        lame_set_quality(encoder, s.quality) < 0 ||
        (s.vbrMode != 0 && (lame_set_VBR(encoder, static_cast<vbr_mode>(s.vbrMode)) < 0 ||
                            lame_set_VBR_q(encoder, 0) < 0));
    if (refused)
        return E_FAIL;
    // The tag has to be filled in before lame_init_params. Track and genre are the setters that
    // can refuse a value, so empty text skips them and -1 fails the open.
    if (s.writeTag != 0) {
        TagTexts& texts = *m_tagTexts[file];
        id3tag_init(encoder);
        const std::u16string* sources[7] = {&s.title, &s.artist, &s.album, &s.year,
                                            &s.comment, &s.track, &s.genre};
        for (std::size_t i = 0; i < 7; ++i)
            StoreTagText(*sources[i], &texts[i]);
        id3tag_set_title(encoder, texts[0].data());
        id3tag_set_artist(encoder, texts[1].data());
        id3tag_set_album(encoder, texts[2].data());
        id3tag_set_year(encoder, texts[3].data());
        id3tag_set_comment(encoder, texts[4].data());
        if (texts[5][0] != '\0' && id3tag_set_track(encoder, texts[5].data()) == -1)
            return E_FAIL;
        // A name the genre list lacks is kept as the tag's own text (-2);
        // only a number outside the list is refused.
        if (texts[6][0] != '\0' && id3tag_set_genre(encoder, texts[6].data()) == -1)
            return E_FAIL;
    }
    // Comes last because LAME works out its internal state from the settings made above; encoding
    // must not start before it succeeds.
    return lame_init_params(encoder) < 0 ? E_FAIL : S_OK;
}

HRESULT CMP3FileRenderer::OpenFile() {
    // Releases encoders left by an earlier open that returned early, so that both vectors start
    // again at index 0.
    CloseFile();
    const WAVEFORMATEX& format = GetFileFormat()->Format;
    if (format.nChannels < 1 || format.nChannels > 2)
        return StoreLastAudioError(E_UNEXPECTED);
    // The encoder takes 16-bit samples only.
    if (format.wBitsPerSample != 16 || format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        return StoreLastAudioError(E_UNEXPECTED);
    // Encoders are made and configured before a file is opened, so refused settings create nothing
    // on disk. A recorded error stops the loops, and the size check further down then turns the
    // open away.
    for (std::uint32_t i = 0; i < GetFileCount() && !HasFailed(); ++i) {
        lame_global_struct* encoder = lame_init();
        if (encoder == nullptr)
            return StoreLastAudioError(E_OUTOFMEMORY);
        m_encoders.push_back(encoder);
        m_tagTexts.push_back(std::make_unique<TagTexts>());
        lame_set_errorf(encoder, &QuietLameReport);
        lame_set_debugf(encoder, &QuietLameReport);
        lame_set_msgf(encoder, &QuietLameReport);
    }
    for (std::size_t i = 0; i < m_encoders.size() && !HasFailed(); ++i) {
        // CloseFile empties m_encoders but leaves m_tagTexts, so this open's text blocks are the
        // last ones. With 2 old blocks and 2 new encoders, the size is 4 and the blocks used are 4
        // - 2 + 0 = 2 and 3.
        const std::size_t block = m_tagTexts.size() - m_encoders.size() + i;
        if (const HRESULT hr = Configure(m_encoders[i], block); FAILED(hr))
            return StoreLastAudioError(hr);
    }
    HRESULT hr = S_OK;
    for (std::uint32_t i = 0; i < GetFileCount() && !HasFailed(); ++i) {
        const std::u16string& path = GetWritePathAt(i);
        std::FILE* file = path.empty() ? nullptr : std::fopen(platform::text::toUtf8(path).c_str(), "wb");
        if (file == nullptr) {
            SetFlags(kWriteFailed);
            hr = kFileOpenError;
            break;
        }
        m_files.push_back(file);
    }
    if (FAILED(hr)) {
        // The files already opened must be closed before Cleanup deletes them, as Windows normally
        // refuses to delete an open file.
        CloseFile();
        Cleanup(true);
        return StoreLastAudioError(hr);
    }
    if (m_files.size() != m_encoders.size() || m_files.size() != GetFileCount())
        return StoreLastAudioError(E_UNEXPECTED);
    SetFlags(kOpen);
    return S_OK;
}

// Zero bytes is a normal result, since LAME gathers samples until it has a whole MP3 frame. A
// short write counts as a failure.
HRESULT CMP3FileRenderer::Emit(std::size_t index, const unsigned char* bytes, int count) {
    if (count <= 0)
        return S_OK;
    if (std::fwrite(bytes, 1, static_cast<std::size_t>(count), m_files[index]) != static_cast<std::size_t>(count))
        return StoreLastAudioError(kFileWriteError);
    return S_OK;
}

HRESULT CMP3FileRenderer::CloseFile() {
    HRESULT result = S_OK;
    if (!m_files.empty()) {
        // 7200 bytes is the room LAME asks for when flushing.
        unsigned char tail[7200];
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            if (m_files[i] == nullptr)
                continue;
            // The flush writes the samples still held in the encoder; without it the end of the
            // sound would be lost. After a first failure the remaining files are closed but no
            // longer flushed.
            if (SUCCEEDED(result) && i < m_encoders.size()) {
                const int bytes = lame_encode_flush(m_encoders[i], tail, sizeof(tail));
                if (bytes < 0)
                    result = E_FAIL;
                else
                    result = Emit(i, tail, bytes);
            }
            // The result matters because stdio may write its last buffered bytes only now. An
            // earlier error is kept.
            if (std::fclose(m_files[i]) != 0 && SUCCEEDED(result))
                result = StoreLastAudioError(kFileWriteError);
            m_files[i] = nullptr;
        }
        if (FAILED(result))
            SetFlags(kCloseFailed);
    }
    for (lame_global_struct* encoder : m_encoders)
        lame_close(encoder);
    m_encoders.clear();
    m_files.clear();
    // Answers from the flag, not from this call's result, so a repeated close with nothing open
    // still reports the failure until the flag is cleared.
    return (GetFlags() & kCloseFailed) != 0 ? kWriteError : S_OK;
}

HRESULT CMP3FileRenderer::IsStreamClosed(std::uint32_t index) {
    if (HasFailed() || index >= GetFileCount())
        return E_INVALIDARG;
    // A valid output has no entry before OpenFile has opened its file and after CloseFile.
    if (index >= m_files.size())
        return E_ACCESSDENIED;
    return m_files[index] == nullptr ? 1 : 0;
}

// Takes all the frames or fails; *frames is read but not changed. The error bits are not set here,
// so the caller learns of a failure from the result alone.
HRESULT CMP3FileRenderer::WriteFrames(std::uint32_t index, const void* data, std::int32_t* frames) {
    if (HasFailed() || index >= GetFileCount())
        return E_INVALIDARG;
    if (index >= m_files.size() || index >= m_encoders.size())
        return E_ACCESSDENIED;
    if (m_files[index] == nullptr)
        return StoreLastAudioError(E_FAIL);
    const std::int32_t count = *frames;
    if (count <= 0)
        return S_OK;
    // The encoder's worst case for a block: 1.25 bytes a frame and 7200 more.
    const std::size_t need = static_cast<std::size_t>(count) * 5 / 4 + 7200;
    if (m_encoded.size() < need) {
        try {
            m_encoded.resize(need);
        } catch (const std::bad_alloc&) {
            return StoreLastAudioError(E_OUTOFMEMORY);
        }
    }
    const auto* pcm = static_cast<const short*>(data);
    const int room = static_cast<int>(std::min<std::size_t>(m_encoded.size(), 0x7FFFFFFF));
    int bytes = 0;
    switch (GetFileFormat()->Format.nChannels) {
    case 2:
        // The count is in samples per channel, not in both channels together.
        bytes = lame_encode_buffer_interleaved(m_encoders[index], const_cast<short*>(pcm), count, m_encoded.data(),
                                               room);
        break;
    case 1:
        // Mono data is a single plane, so the same pointer serves as left and right.
        bytes = lame_encode_buffer(m_encoders[index], pcm, pcm, count, m_encoded.data(), room);
        break;
    default:
        return StoreLastAudioError(E_UNEXPECTED);
    }
    if (bytes < 0)
        return StoreLastAudioError(E_FAIL);
    return Emit(index, m_encoded.data(), bytes);
}
