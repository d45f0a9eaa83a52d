// CInPlacePlugInFilter: the wrapper filter of in-place and synth plug-ins.
// Each input sample is processed where it lies (IInPlaceProcessor::Process,
// or ProcessAt with the sample's frame position when the plug-in offers
// IInPlaceProcessor2 and the sample has a start time) and passed on; the end
// of the stream drains the plug-in's tail.
#pragma once

#include "pluginruntime/filter_core.h"

namespace brindlor {

class CInPlacePlugInFilter final : public CPlugInFilterCore, public CTransInPlaceFilter {
public:
    CInPlacePlugInFilter(IPlugInFactory* factory, HRESULT* status);

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    HRESULT GetClassID(CLSID* id) override { return CPlugInFilterCore::GetClassID(id); }

    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Transform(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    ~CInPlacePlugInFilter() override;

    IInPlaceProcessor* m_inPlace = nullptr;      // the core's reference
    IInPlaceProcessor2* m_positional = nullptr;  // counted while streaming
    bool m_streaming = false;                    // under both locks
};

}  // namespace brindlor
