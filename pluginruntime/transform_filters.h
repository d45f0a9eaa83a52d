// The wrappers of plug-ins that write output of a format of their own:
// CBufToBufPlugInFilter (each input buffer becomes one output buffer through
// IBufToBufProcessor::Process) and CAsyncPlugInFilter (the plug-in takes the
// input samples and delivers through the output pin itself). The output pin
// offers the candidate formats the plug-in accepts; buffers are sized from the
// input's buffers and the plug-in's frame count.
#pragma once

#include "pluginruntime/filter_core.h"

namespace brindlor {

// What both share: output formats, buffer sizing, start, stop and flushes.
class CTransformPlugInFilter : public CPlugInFilterCore, public CTransformFilter {
public:
    // The candidate output format at enumeration position 0..15: rates 11025,
    // 22050, 44100, 48000 by position mod 4; stereo at 0-3 and 8-11, mono at
    // 4-7 and 12-15; 16-bit PCM at 0-7, 32-bit float at 8-15.
    static WAVEFORMATEX CandidateFormat(int position);

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    HRESULT GetClassID(CLSID* id) override { return CPlugInFilterCore::GetClassID(id); }

    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

protected:
    CTransformPlugInFilter(IPlugInFactory* factory, HRESULT* status, LONG buffers);
    ~CTransformPlugInFilter() override;

    // Before the plug-in starts (the async wrapper hands over its pin).
    virtual void BeforeStart() {}

    IOutputFormatProcessor* m_output = nullptr;  // the core's reference
    std::uint32_t m_inputAlign = 1;
    int m_accepted[16];
    bool m_built = false;
    bool m_streaming = false;  // under both locks
    const LONG m_buffers;
};

class CBufToBufPlugInFilter final : public CTransformPlugInFilter {
public:
    CBufToBufPlugInFilter(IPlugInFactory* factory, HRESULT* status);

    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    HRESULT EndOfStream() override;
};

class CAsyncPlugInFilter final : public CTransformPlugInFilter {
public:
    CAsyncPlugInFilter(IPlugInFactory* factory, HRESULT* status);

    // No output sample is prepared: the plug-in delivers.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    void BeforeStart() override;
};

}  // namespace brindlor
