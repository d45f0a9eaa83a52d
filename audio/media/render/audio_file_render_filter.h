// CAudioFileRenderer: a renderer filter for the program's media graphs whose
// one input pin takes uncompressed audio and hands every sample to a
// mixdown file renderer (WAVE or MP3), which writes it: the bridge between a
// decoding graph and the program's own file writers. Made by the program
// only, never registered. More than two channels are split into one chained
// engine sample per channel pair, reused from sample to sample.
//
// State changes and connections come from the thread that drives the graph;
// Receive, EndOfStream and flushing from its streaming thread. The filter
// lock comes before the receive lock; the stream bits change only under the
// receive lock. Seeking asked of the filter (IMediaSeeking, IMediaPosition)
// goes upstream through a position pass-through made on the first request,
// which answers the current position from the samples received.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/media/render/base_file_renderer.h"
#include "platform/media/base_filter.h"
#include "platform/media/media_event.h"
#include "platform/media/pos_pass_thru.h"

class CAudMediaSample;
class CAudioFileRenderer;

class CAudioFileRenderPin final : public CBaseInputPin {
public:
    CAudioFileRenderPin(CAudioFileRenderer* filter, std::recursive_mutex* lock, HRESULT* status);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT BreakConnect() override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT Receive(IMediaSample* sample) override;

    // Whether the streaming checks of the base pin pass.
    HRESULT CheckStreaming(IMediaSample* sample) { return CBaseInputPin::Receive(sample); }
    bool IsFlushing() const { return m_flushing.load(); }

private:
    CAudioFileRenderer* m_owner;
};

class CAudioFileRenderer final : public CBaseFilter {
public:
    // The stream bits, kept in the file renderer's state word.
    static constexpr std::uint32_t kRunning = 0x20;
    static constexpr std::uint32_t kEndOfStream = 0x40;
    static constexpr std::uint32_t kCompleted = 0x80;

    // A filter writing through a renderer of `type` (2 WAVE, 3 MP3; others
    // E_NOTIMPL), with one reference. E_POINTER for null.
    static HRESULT CreateInstance(std::uint32_t type, IBaseFilter** filter);

    HRESULT SetAcceptMultichannel(BOOL accept);
    bool IsStereoOnly() const { return m_acceptMultichannel == FALSE; }
    HRESULT SetFileFormat(const void* format, BOOL split);
    HRESULT SetFileName(std::uint32_t index, const WCHAR* name);
    HRESULT GetFileName(std::uint32_t index, WCHAR** name);
    // 0 after a file error.
    HRESULT GetFileCount(std::uint32_t* count);
    // The format agreed on the pin; VFW_E_NOT_CONNECTED before one.
    HRESULT GetInputFormat(WAVEFORMATEX* format);
    HRESULT SetOutputTarget(CSurroundConfig* config);
    HRESULT GetOutputTarget(CSurroundConfig** config);
    // Forgets the files, deleting them when `discard` is set or after an error.
    HRESULT Close(BOOL discard);
    HRESULT GetPosition(std::int64_t* position);

    // IMediaSeeking and IMediaPosition come from the position pass-through
    // (E_OUTOFMEMORY when it cannot be made); everything else from the base.
    HRESULT QueryInterface(REFIID riid, void** out) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    CBaseAudioFileRenderer* FileRenderer() const { return m_file.get(); }
    CAudioFileRenderPin* InputPin() { return &m_pin; }
    // The chained pair samples (none for one or two channels).
    std::size_t PairSampleCount() const { return m_pairs.size(); }
    IMediaSample* PairSample(std::size_t k) const;

private:
    friend class CAudioFileRenderPin;
    CAudioFileRenderer(std::uint32_t type, HRESULT* status);
    ~CAudioFileRenderer() override;

    HRESULT CheckType(const CMediaType* type);
    HRESULT SetType(const CMediaType* type);
    HRESULT BuildPairSamples(std::uint32_t pairs, std::size_t bytes);
    void ReleasePairSamples();
    HRESULT Convert(IMediaSample* sample, IMediaSample** converted);
    HRESULT DoReceive(IMediaSample* sample);
    HRESULT DoEndOfStream();
    HRESULT CommitAllocator(bool commit);
    void ClearStreamBits(std::uint32_t bits);

    std::recursive_mutex m_filterLock;
    std::recursive_mutex m_receiveLock;
    std::unique_ptr<CBaseAudioFileRenderer> m_file;
    BOOL m_acceptMultichannel = TRUE;
    std::vector<CAudMediaSample*> m_pairs;
    std::size_t m_pairBytes = 0;
    bool m_runtimeError = false;
    CAudioFileRenderPin m_pin;
    // Made on the first request for a seeking face; guarded by the filter lock.
    std::unique_ptr<CRendererPosPassThru> m_seeking;
};
