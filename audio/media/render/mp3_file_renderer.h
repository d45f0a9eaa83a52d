// CMP3FileRenderer: the file renderer of type 3. It encodes the converted mix
// (16-bit PCM, one or two channels a file) to MP3 with the LAME library, one
// encoder and one plain file per output file, optionally with an ID3 tag.
// Its settings object carries the encoder settings and the tag texts and
// lists the encoder's ID3 genres for the export dialog.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/media/render/base_file_renderer.h"
#include "audio/media/render/renderer_props.h"

struct lame_global_struct;

// The encoder settings; the defaults are those of a new renderer.
struct MP3_SETTINGS {
    std::int32_t bitRate = 128;        // kilobits per second
    std::int32_t autoMidSide = 0;      // 0 or 1; the channel mode set afterwards decides
    std::int32_t lowPass = 0;          // nonzero: the encoder picks the low-pass; zero: none
    std::int32_t highPass = 0;         // the same for the high-pass
    std::int32_t quality = 1;          // 0 best .. 9 fastest
    std::int32_t vbrMode = 0;          // 0 constant bit rate; 1 to 4 the encoder's VBR modes
    std::int32_t channelMode = 0;      // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    std::int32_t writeTag = 0;         // nonzero: the texts go into an ID3 tag
    std::u16string title, artist, album, year, comment, track, genre;
};

struct ILameMP3RendererProps : IUnknown {
    VEXIL_INTERFACE_ID(ILameMP3RendererProps, "997F1C66-C0B5-426B-8F65-16081ED1BBBA");
    virtual HRESULT GetSettings(MP3_SETTINGS* settings) = 0;
    // Taken at the next open.
    virtual HRESULT SetSettings(const MP3_SETTINGS* settings) = 0;
    virtual HRESULT GetFileSampleRate(std::uint32_t* rate) = 0;
    virtual HRESULT GetGenreCount(std::uint32_t* count) = 0;
    // The name (at most 199 characters) and ID3 number of genre `index`.
    virtual HRESULT GetGenre(std::uint32_t index, std::u16string* name, std::int32_t* number) = 0;

protected:
    ~ILameMP3RendererProps() = default;
};

// The major and minor version numbers of the linked LAME library.
void GetLameVersion(int* major, int* minor);

class CMP3FileRenderer;

class CMP3FileRendererProps final : public CRendererPropsBase<ILameMP3RendererProps> {
public:
    explicit CMP3FileRendererProps(CMP3FileRenderer* renderer) : m_renderer(renderer) {}
    HRESULT GetSettings(MP3_SETTINGS* settings) override;
    HRESULT SetSettings(const MP3_SETTINGS* settings) override;
    HRESULT GetFileSampleRate(std::uint32_t* rate) override;
    HRESULT GetGenreCount(std::uint32_t* count) override;
    HRESULT GetGenre(std::uint32_t index, std::u16string* name, std::int32_t* number) override;
    const MP3_SETTINGS& Settings() const { return m_settings; }

private:
    struct Genre {
        std::u16string name;
        std::int32_t number;
    };
    void FillGenres();

    CMP3FileRenderer* m_renderer;
    MP3_SETTINGS m_settings;
    std::vector<Genre> m_genres;
};

class CMP3FileRenderer final : public CBaseAudioFileRenderer {
public:
    // What failed file writes report, and an output that cannot be created.
    static constexpr HRESULT kFileWriteError = static_cast<HRESULT>(0x8003001D);
    static constexpr HRESULT kFileOpenError = static_cast<HRESULT>(0x80030103);
    // Bytes of one tag text, terminator included.
    static constexpr std::size_t kTagTextBytes = 200;

    ~CMP3FileRenderer() override;

    std::uint32_t GetRendererType() override { return 3; }
    HRESULT Pause() override;

    HRESULT OpenFile() override;
    HRESULT CloseFile() override;
    HRESULT IsStreamClosed(std::uint32_t index) override;
    HRESULT WriteFrames(std::uint32_t index, const void* data, std::int32_t* frames) override;
    // The encoder takes its input through WriteFrames only.
    BYTE* GetFrameSpace(std::uint32_t, std::int32_t* frames) override {
        *frames = 0;
        return nullptr;
    }
    HRESULT CommitFrameSpace(std::uint32_t, std::int32_t) override { return E_UNEXPECTED; }

private:
    IUnknown* PropertiesObject() override { return &m_props; }
    friend HRESULT CreateMP3FileRenderer(CMP3FileRenderer** renderer);
    CMP3FileRenderer() : m_props(this) {}
    HRESULT Configure(lame_global_struct* encoder, std::size_t file);
    // Writes encoded bytes to file `index`; kFileWriteError when they do not all reach it.
    HRESULT Emit(std::size_t index, const unsigned char* bytes, int count);

    using TagTexts = std::array<std::array<char, kTagTextBytes>, 7>;
    std::vector<lame_global_struct*> m_encoders;
    std::vector<std::FILE*> m_files;
    std::vector<std::unique_ptr<TagTexts>> m_tagTexts;
    std::vector<unsigned char> m_encoded;
    CMP3FileRendererProps m_props;
};

// E_POINTER for null; E_OUTOFMEMORY when none can be made.
HRESULT CreateMP3FileRenderer(CMP3FileRenderer** renderer);
