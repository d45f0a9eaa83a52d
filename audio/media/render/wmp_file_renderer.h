// CWMPFileRenderer: the file renderer of type 4. It writes the converted mix
// as Windows Media audio files through the media runtime's writer, one
// writer per output file. Its settings object lists the codec formats that
// fit the mix, builds the writer profile from the one the user picks and
// queues the header attributes (title, author, ...) every file receives.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/media/render/base_file_renderer.h"
#include "audio/media/render/renderer_props.h"
#include "platform/media/wm_runtime.h"

// One header attribute waiting for the next files.
struct WM_ATTRIBUTE_RECORD {
    std::uint32_t type = 0;            // WMT_ATTR_DATATYPE
    BYTE value[8192] = {};
    WCHAR name[128] = {};              // at most 127 characters, terminated
    std::uint16_t length = 0;          // bytes of value in use
};

// One codec and the indices of its formats that fit.
struct WM_CODEC_FORMATS {
    DWORD codec = 0;
    std::vector<DWORD> formats;
};

struct IWMPFileRenderProps : IUnknown {
    VEXIL_INTERFACE_ID(IWMPFileRenderProps, "7C0FAB7C-0311-4FC5-9DC1-82F930162C99");
    // The formats of the runtime's audio codecs that fit the file format:
    // two channels for a mono mix (else the mix's count), the mix's rate
    // with at least its bits; when none, those of higher rates appended.
    virtual HRESULT GetCompatibleFormats(std::vector<WM_CODEC_FORMATS>* list, BOOL variableBitRate) = 0;
    // A new profile of one audio stream of that codec format.
    virtual HRESULT SetCodecFormat(DWORD codec, DWORD format, BOOL variableBitRate) = 0;
    virtual HRESULT GetProfileManager(IWMProfileManager** manager) = 0;
    // Queues an attribute for every later file; an empty value queues nothing
    // (S_FALSE). Type 0 takes the decimal value of the text, type 1 the text
    // cut to 4095 characters with its terminator, others the text's first
    // (character count) bytes.
    virtual HRESULT AddAttribute(const WCHAR* name, const WCHAR* value, std::uint32_t type) = 0;

protected:
    ~IWMPFileRenderProps() = default;
};

class CWMPFileRenderer;

class CWMPFileRendererProps final : public CRendererPropsBase<IWMPFileRenderProps> {
public:
    explicit CWMPFileRendererProps(CWMPFileRenderer* renderer) : m_renderer(renderer) {}
    ~CWMPFileRendererProps();
    HRESULT Initialise();

    HRESULT GetCompatibleFormats(std::vector<WM_CODEC_FORMATS>* list, BOOL variableBitRate) override;
    HRESULT SetCodecFormat(DWORD codec, DWORD format, BOOL variableBitRate) override;
    HRESULT GetProfileManager(IWMProfileManager** manager) override;
    HRESULT AddAttribute(const WCHAR* name, const WCHAR* value, std::uint32_t type) override;

    IWMProfile* Profile() const { return m_profile.Get(); }
    const std::vector<WM_ATTRIBUTE_RECORD>& Attributes() const { return m_attributes; }

private:
    HRESULT SetEnumeration(DWORD codec, BOOL variableBitRate);

    CWMPFileRenderer* m_renderer;
    platform::com::ComPtr<IWMProfile> m_profile;
    platform::com::ComPtr<IWMProfileManager> m_manager;
    platform::com::ComPtr<IWMCodecInfo3> m_codecInfo;
    std::vector<WM_ATTRIBUTE_RECORD> m_attributes;
};

class CWMPFileRenderer final : public CBaseAudioFileRenderer {
public:
    // The longest output name the writer is given.
    static constexpr std::size_t kMaxFileName = 1023;

    ~CWMPFileRenderer() override;

    std::uint32_t GetRendererType() override { return 4; }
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

    CWMPFileRendererProps& Props() { return m_props; }

private:
    IUnknown* PropertiesObject() override { return &m_props; }
    friend HRESULT CreateWMPFileRenderer(CWMPFileRenderer** renderer);
    CWMPFileRenderer() : m_props(this) {}
    HRESULT OpenWriter(std::uint32_t index, const CMediaType& input);

    struct Slot {
        platform::com::ComPtr<IWMWriter> writer;
        bool writing = false;
    };
    std::vector<Slot> m_writers;
    CWMPFileRendererProps m_props;
};

// E_POINTER for null; E_OUTOFMEMORY when none can be made; the failure of
// making the profile manager or of asking it for its codec information.
HRESULT CreateWMPFileRenderer(CWMPFileRenderer** renderer);
