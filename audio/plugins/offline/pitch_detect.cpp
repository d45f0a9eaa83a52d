/*
 * Sends a range of a clip through the pitch-and-time component for its findings alone; the audio
 * that comes out is not kept. The function sets up the component, derives a mono format from the
 * clip's, wires source, component and renderer into a system graph and pumps it on the calling
 * thread. The clip source and the frame counter live on the stack and the filters hold plain
 * pointers to them, so the graph is stopped and taken apart before the function returns.
 */
#include "audio/plugins/offline/pitch_detect.h"

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_fx.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_progress.h"
#include "audio/data/last_audio_error.h"
#include "audio/media/graph/media_graph.h"
#include "audio/media/graph/system_graph.h"
#include "audio/plugins/offline/offline_graph.h"

using platform::com::ComPtr;

namespace {

constexpr std::int32_t kAlgorithmCount = 14;

// The filter's pin of that name, counted.
HRESULT FindNamedPin(IBaseFilter* filter, const WCHAR* name, IPin** pin) {
    return filter->FindPin(name, pin);
}

}  // namespace

bool DetectPitch(const CAudEvent* event, const PitchDetectRequest& request) {
    ComPtr<IPitchTimeControl> control;
    ComPtr<IUnknown> component;
    if (!GetAudPitchTime(component.GetAddressOf(), control.GetAddressOf()) || !event)
        return false;

    // Zero after the reduction selects the clip's own setting: 5 stays 5, 19 becomes 5, and 0, 14
    // or 28 take eventAlgorithm, or 0 if that is not positive.
    std::int32_t algorithm = request.algorithm % kAlgorithmCount;
    if (algorithm == 0)
        algorithm = request.eventAlgorithm > 0 ? request.eventAlgorithm : 0;
    control->SetAlgorithm(algorithm);
    control->SetTimeRatio(1.0);
    control->SetPitchShift(0.0);
    control->SetMode(1);
    control->SetAnalysisParams(request.param1, request.param2);
    control->SetResultSink(request.resultSink);

    const WAVEFORMATEX* clipFormat = event->GetImp() ? event->GetImp()->GetFormat() : nullptr;
    if (!clipFormat || clipFormat->wFormatTag == 0)
        return false;
    // Analysed as mono; wider than 16 bits as float.
    WAVEFORMATEX format = *clipFormat;
    format.cbSize = 0;
    if (format.nChannels == 2) {
        format.nChannels = 1;
        format.nBlockAlign = static_cast<std::uint16_t>(format.nBlockAlign / 2);
        format.nAvgBytesPerSec /= 2;
    }
    // Comes after the halving above, so the block size is rebuilt from the new channel count:
    // 24-bit stereo at 44100 Hz goes from 6 bytes to 3 and then to 4, which gives 176400 bytes a
    // second.
    if (format.wBitsPerSample > 16) {
        format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        format.wBitsPerSample = 32;
        format.nBlockAlign = static_cast<std::uint16_t>(4 * format.nChannels);
        format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    }
    CMediaType type;
    InitAudioMediaType(&type, format);

    CAudioEventSource source(event);
    CSourceAdvise advise;
    HRESULT status = S_OK;
    ComPtr<CPlugInSrc> src;
    src.Attach(new (std::nothrow) CPlugInSrc(&status, format, kOfflineBufferBytes));
    if (!src || FAILED(status))
        return false;
    src->Stream()->SetSourceRange(&source, request.start, request.end);
    src->Stream()->SetAdviseSink(&advise);
    ComPtr<CPlugInDst> dst;
    dst.Attach(new (std::nothrow) CPlugInDst(request.document, &status));
    if (!dst || FAILED(status))
        return false;
    // PrepareOutputFiles is not called on this renderer, so it has no files to append to.
    dst->SetMediaType(&type);
    dst->SetOutputBits(format.wBitsPerSample);
    dst->SetSourceRange(&source, request.start, request.end);
    CAudProgress progress(kAudFxProgressTitle, 1u);

    HRESULT result = E_FAIL;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> stretch;
    ComPtr<IPin> in;
    ComPtr<IPin> out;
    ComPtr<IMediaControl> mediaControl;
    ComPtr<IMediaEvent> events;
    // The chain ends at the first failing step and result then keeps E_FAIL. The component's input
    // is connected before its output, because the output pin accepts only the format that the
    // input already has.
    if (SUCCEEDED(CreateSystemFilterGraph(graph.GetAddressOf())) &&
        SUCCEEDED(component.As(&stretch)) &&
        SUCCEEDED(FindNamedPin(stretch.Get(), u"In", in.GetAddressOf())) &&
        SUCCEEDED(FindNamedPin(stretch.Get(), u"Out", out.GetAddressOf())) &&
        SUCCEEDED(graph->AddFilter(src.Get(), u"Src")) &&
        SUCCEEDED(graph->AddFilter(dst.Get(), u"Dst")) &&
        SUCCEEDED(graph->AddFilter(stretch.Get(), u"Stretch")) &&
        SUCCEEDED(graph->ConnectDirect(src->Stream(), in.Get(), &type)) &&
        SUCCEEDED(graph->ConnectDirect(out.Get(), dst->InputPin(), &type)) &&
        SUCCEEDED(graph.As(&mediaControl)) && SUCCEEDED(graph.As(&events))) {
        result = RunOfflineGraph(src.Get(), &progress, mediaControl.Get(), events.Get(),
                                 &advise.delivered, request.end - request.start);
        // RunOfflineGraph returns a success code for a cancelled run, so without this a partial
        // analysis would count as finished.
        if (progress.IsCancelled())
            result = E_ABORT;
    }
    // Failed set-ups pass through here too, hence the null tests. The graph is stopped before any
    // interface or pin is let go.
    if (mediaControl)
        mediaControl->Stop();
    events.Reset();
    mediaControl.Reset();
    if (graph)
        TearDownGraph(graph.Get());
    in.Reset();
    out.Reset();
    stretch.Reset();
    graph.Reset();
    // The run's own status, a success too: a caller reading the word after a
    // finished analysis never sees an earlier operation's failure.
    SetLastAudioError(result);
    return SUCCEEDED(result);
}
