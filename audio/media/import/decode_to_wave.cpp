/*
 * Decodes the audio of a media file into wave files through a filter graph and makes an event for
 * each file kept. DecodeMediaFileToWave joins a render filter to each source pin that accepts one,
 * names the output files, runs the graph while polling for progress, and then binds the files to
 * events. CreateDecodeRenderer prepares a renderer before it is connected, while NameDecodeFiles
 * needs it connected, because the input format decides the number and names of the files. The
 * graph stops before any file is bound. One cleanup after the run serves success, failure and
 * cancelling alike.
 */
#include "audio/media/import/decode_to_wave.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_progress.h"
#include "audio/data/file_ref.h"
#include "audio/data/region.h"
#include "audio/data/status/last_audio_error.h"
#include "audio/graph/surround_config.h"
#include "audio/media/graph/media_graph.h"
#include "audio/media/graph/media_sources.h"
#include "audio/media/graph/system_graph.h"
#include "audio/media/render/audio_file_render_filter.h"
#include "interfaces/topology_manager.h"
#include "platform/com/task_mem.h"
#include "platform/media/media_event.h"
#include "platform/media/media_file.h"
#include "platform/system/cstring.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

constexpr std::uint32_t kProgressTitle = 27051;
constexpr LONG kPollMs = 100;
constexpr const char16_t* kRendererName = u"ZRB Audio File Renderer";

std::atomic<DecodeShiftStateFn> gShiftHook{nullptr};

// Without a hook the key counts as up. The hook is loaded once, so the pointer tested is the one
// called.
bool ShiftDown() {
    const DecodeShiftStateFn hook = gShiftHook.load();
    return hook && hook();
}

// Null for a filter of another class. The decode loop uses the result untested, because its list
// holds only filters that CreateDecodeRenderer has already checked.
CAudioFileRenderer* RendererOf(IBaseFilter* filter) {
    return dynamic_cast<CAudioFileRenderer*>(filter);
}

// The file name without folder and extension.
std::u16string BaseName(const WCHAR* path) {
    std::u16string name(path);
    const std::size_t slash = name.find_last_of(u"/\\");
    if (slash != std::u16string::npos)
        name.erase(0, slash + 1);
    // Only the last extension goes: "take.1.wav" becomes "take.1". A name that starts with its
    // only dot, such as ".wav", is kept whole.
    const std::size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// A new render filter in the graph under the importer's name, with its input pin.
HRESULT AddRenderer(IGraphBuilder* graph, CAudDocument* document, bool split,
                    ComPtr<IBaseFilter>* renderer, IPin** input) {
    // On failure the graph may already hold the filter; the callers then give up the whole graph.
    HRESULT hr = CreateDecodeRenderer(renderer->GetAddressOf(), document, split);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = graph->AddFilter(renderer->Get(), kRendererName)))
        return hr;
    return FindPinByDirection(renderer->Get(), PINDIR_INPUT, input);
}


}  // namespace

void SetDecodeShiftStateHook(DecodeShiftStateFn hook) { gShiftHook.store(hook); }

HRESULT CreateDecodeRenderer(IBaseFilter** out, CAudDocument* document, bool splitToMono) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!document)
        return E_INVALIDARG;
    ComPtr<IBaseFilter> filter;
    HRESULT hr = CAudioFileRenderer::CreateInstance(2, filter.GetAddressOf());
    if (FAILED(hr))
        return hr;
    // A borrowed pointer; the filter variable keeps the reference until it is detached at the end,
    // so each early return releases the renderer.
    CAudioFileRenderer* renderer = RendererOf(filter.Get());
    if (!renderer)
        return E_UNEXPECTED;
    if (FAILED(hr = renderer->SetAcceptMultichannel(FALSE)))
        return hr;
    // A document without a topology skips this step, and the renderer keeps the output target it
    // has.
    if (ITopologyManager* topology = document->GetTopology())
        if (FAILED(hr = renderer->SetOutputTarget(topology->GetSurroundConfigPtr())))
            return hr;
    // The renderer takes no format without channels; the connected input's
    // channel count replaces this one before any file opens.
    constexpr std::uint16_t kUntilConnected = 2;
    CMediaType type;
    if (FAILED(hr = BuildAudioMediaType(&type, document, WAVE_FORMAT_PCM, kUntilConnected,
                                        static_cast<std::uint32_t>(document->GetSampleRate()),
                                        static_cast<std::uint16_t>(document->GetBitDepth()))))
        return hr;
    // Points into the block owned by the type, so the type has to outlive the use of it.
    const WAVEFORMATEX* format = type.WaveFormat();
    if (!format)
        return E_UNEXPECTED;
    if (FAILED(hr = renderer->SetFileFormat(format, splitToMono ? TRUE : FALSE)))
        return hr;
    *out = filter.Detach();
    return S_OK;
}

HRESULT NameDecodeFiles(IBaseFilter* filter, CAudDocument* document, const std::u16string& base,
                        bool splitToMono) {
    CAudioFileRenderer* renderer = filter ? RendererOf(filter) : nullptr;
    // Answers 1, which is a success code: a test with FAILED does not catch this case.
    if (!renderer || !document)
        return 1;
    WAVEFORMATEX format{};
    HRESULT hr = renderer->GetInputFormat(&format);
    if (FAILED(hr))
        return hr;
    // Unsplit audio goes into one file for all channels, at index 0.
    if (!splitToMono) {
        std::u16string path;
        document->CreateWaveFile(&path, base, 0, u"", nullptr, 1, false);
        renderer->SetFileName(0, path.c_str());
        return 0;
    }
    std::uint32_t mask = 3;  // front left and right
    const CMediaType& connected = renderer->InputPin()->CurrentMediaType();
    // The length is tested as well as the tag, because the mask lies beyond the basic wave format.
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
        connected.cbFormat >= platform::media::kWaveFormatExtensibleBytes) {
        mask = platform::media::LoadWaveFormatExtensible(connected.pbFormat).dwChannelMask;
        // A mask of 0 becomes front left alone. A stereo input then gets bit 1 from the mask and
        // bit 2 from the fallback below, the same pair as the default mask.
        if (mask == 0)
            mask = 1;
    }
    for (std::uint32_t c = 0; c < format.nChannels; ++c) {
        // The c-th set bit of the mask; past its bits front left and right alternate.
        std::uint32_t bit = 0;
        std::uint32_t seen = 0;
        // With mask 0x3F and c = 3, bits 1, 2 and 4 are counted as seen and bit 8 is taken. The
        // walk ends at 0x40000000, so the top bit of the mask is not considered.
        for (std::uint32_t b = 1; b != 0 && b <= 0x40000000u; b <<= 1) {
            if (mask & b) {
                if (seen == c) {
                    bit = b;
                    break;
                }
                ++seen;
            }
        }
        // With mask 3, channel 2 gives 0 + 1 = 1 and channel 3 gives 1 + 1 = 2.
        if (bit == 0)
            bit = (c & 1) + 1;
        CString speaker;
        CSurroundFormat::LoadSpeakerName(ChannelMaskToSpeakerIndex(bit, 0), &speaker);
        const std::u16string name = base + u", " + std::u16string(speaker.GetString());
        std::u16string path;
        document->CreateWaveFile(&path, name, 0, u"", nullptr, 1, false);
        // The file index is the channel number, so each channel's name has to be set under its own
        // c.
        renderer->SetFileName(c, path.c_str());
    }
    return 0;
}

// Events are appended to the caller's list, which is not cleared first; after a failure part of
// the way through, those already made are still in it.
HRESULT DecodeMediaFileToWave(CAudDocument* document, const WCHAR* path,
                              std::vector<CAudEvent*>* events, std::uint32_t maxFilesPerStream,
                              bool splitToMono, const std::int64_t* stopTime) {
    if (!document || !path || !events)
        return E_INVALIDARG;
    CAudProgress progress(kProgressTitle, 1);
    // The graph and the renderers live outside the lambda, so the cleanup can reach them wherever
    // the run ended.
    ComPtr<IGraphBuilder> graph;
    std::vector<ComPtr<IBaseFilter>> renderers;
    bool keepPartial = false;
    HRESULT result = S_OK;
    // The whole path, however long: a cut copy could name another file.
    const std::u16string file(path);
    const std::u16string base = BaseName(path);

    // A lambda, so that its many early returns all pass through the cleanup below.
    const auto run = [&]() -> HRESULT {
        if (!progress.Update(0, 100))
            return kDecodeCancelled;
        HRESULT hr = CreateSystemFilterGraph(graph.GetAddressOf());
        if (FAILED(hr))
            return hr;
        ComPtr<IBaseFilter> source;
        // Windows Media is tested first. Both tests search the whole path, folders included, so a
        // path that matches both kinds is opened with the ASF reader.
        if (IsWindowsMediaFile(file.c_str()))
            hr = AddWindowsMediaSourceFilter(file.c_str(), graph.Get(), source.GetAddressOf());
        else if (IsQuickTimeFile(file.c_str()))
            hr = AddQuickTimeSourceFilter(file.c_str(), graph.Get(), source.GetAddressOf());
        else
            hr = graph->AddSourceFilter(file.c_str(), u"Audio File Source", source.GetAddressOf());
        if (FAILED(hr))
            return hr;
        if (!source)
            return E_UNEXPECTED;

        ComPtr<IEnumPins> pins;
        if (FAILED(hr = source->EnumPins(pins.GetAddressOf())))
            return hr;
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            ComPtr<IPin> out;
            // Attach takes over the reference Next handed out without adding one, so the pin is
            // released at the end of each pass.
            out.Attach(pin);
            ComPtr<IBaseFilter> renderer;
            ComPtr<IPin> input;
            // Each pin gets a new renderer, since a file may hold several audio streams.
            if (FAILED(hr = AddRenderer(graph.Get(), document, splitToMono, &renderer,
                                        input.GetAddressOf())))
                return hr;
            if (SUCCEEDED(graph->Connect(out.Get(), input.Get()))) {
                renderers.push_back(renderer);
            } else if (FAILED(hr = graph->RemoveFilter(renderer.Get()))) {
                return hr;
            }
        }

        if (renderers.empty()) {
            // The graph's own rendering may find what a pin-by-pin connect did not.
            if (FAILED(hr = TearDownGraph(graph.Get())))
                return hr;
            // The source of the first attempt is let go before the file is rendered afresh.
            source.Reset();
            ComPtr<IPin> audio;
            if (FAILED(hr = RenderFileToAudioPin(file.c_str(), graph.Get(), audio.GetAddressOf())))
                return hr;
            ComPtr<IBaseFilter> renderer;
            ComPtr<IPin> input;
            if (FAILED(hr = AddRenderer(graph.Get(), document, splitToMono, &renderer,
                                        input.GetAddressOf())))
                return hr;
            // Listed before connecting, so the cleanup closes this renderer even when the
            // connection fails.
            renderers.push_back(renderer);
            // A plain refusal to connect is reported as "no readable media", while other failures
            // keep their own status.
            if (FAILED(hr = graph->Connect(audio.Get(), input.Get())))
                return hr == VFW_E_CANNOT_CONNECT ? kNoReadableMedia : hr;
        }

        EnableHighResolutionDecoding(graph.Get());
        // Naming waits until all connections are made, because it reads the format of each
        // renderer's connected input.
        for (const auto& r : renderers)
            NameDecodeFiles(r.Get(), document, base, splitToMono);

        ComPtr<IMediaControl> control;
        ComPtr<IMediaSeeking> seeking;
        ComPtr<IMediaEvent> mediaEvent;
        if (FAILED(hr = graph->QueryInterface(uuidof<IMediaControl>(),
                                              platform::com::ppvArg(control.GetAddressOf()))) ||
            FAILED(hr = graph->QueryInterface(uuidof<IMediaSeeking>(),
                                              platform::com::ppvArg(seeking.GetAddressOf()))) ||
            FAILED(hr = graph->QueryInterface(uuidof<IMediaEvent>(),
                                              platform::com::ppvArg(mediaEvent.GetAddressOf()))))
            return hr;
        LONGLONG duration = 0;
        // The duration serves only the progress display, so failing to get one is not an error.
        // The fallback keeps whole milliseconds in units of 100 ns: 2.5 seconds become 2,500 *
        // 10,000 = 25,000,000.
        if (FAILED(seeking->GetDuration(&duration)) || duration <= 0) {
            duration = 0;
            double seconds = 0;
            if (SUCCEEDED(GetMediaStreamLength(file.c_str(), MEDIATYPE_Audio, &seconds)) &&
                seconds > 0)
                duration = static_cast<LONGLONG>(seconds * 1000) * 10000;
        }
        // Without a reference clock the graph runs as fast as its filters can work instead of at
        // playing speed. When the interface is missing, decoding still goes ahead.
        ComPtr<IMediaFilter> asFilter;
        if (SUCCEEDED(graph->QueryInterface(uuidof<IMediaFilter>(),
                                            platform::com::ppvArg(asFilter.GetAddressOf()))) &&
            asFilter)
            asFilter->SetSyncSource(nullptr);
        if (stopTime) {
            LONGLONG start = 0;
            LONGLONG stop = *stopTime;
            // The stop time is absolute and in the same 100 ns units. If the source refuses it,
            // the whole file is decoded and progress is still measured against the full duration.
            if (SUCCEEDED(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                                AM_SEEKING_AbsolutePositioning)))
                duration = stop;
        }
        // Catches a cancel made while the graph was being built, before it starts to run.
        if (!progress.Update(0, 100))
            return kDecodeCancelled;
        if (FAILED(hr = control->Pause()) || FAILED(hr = control->Run()))
            return hr;

        int completion = 0;  // 1 complete, 2 cancelled or stopped by an error
        HRESULT loop = S_OK;
        while (completion == 0) {
            std::int64_t position = 0;
            // The stream that has got furthest sets the progress. A failing renderer ends the loop
            // with completion still 0 and its status in loop.
            for (const auto& r : renderers) {
                std::int64_t p = 0;
                if (FAILED(loop = RendererOf(r.Get())->GetPosition(&p)))
                    break;
                position = std::max(position, p);
            }
            if (FAILED(loop))
                break;
            // Position 30,000,000 of 120,000,000 gives 25. An unknown duration shows a steady 50,
            // and the clamp below covers a position beyond an estimated duration.
            const std::int64_t percent = duration > 0 ? position * 100 / duration : 50;
            if (!progress.Update(std::clamp<std::int64_t>(percent, 0, 100), 100)) {
                // Cancelling with Shift down keeps what has been decoded so far: it counts as
                // complete and goes on to make events. Without Shift it ends as cancelled.
                if (ShiftDown()) {
                    keepPartial = true;
                    completion = 1;
                    loop = S_OK;
                } else {
                    completion = 2;
                    loop = kDecodeCancelled;
                }
                break;
            }
            LONG code = 0;
            LONG_PTR p1 = 0;
            LONG_PTR p2 = 0;
            // Waits up to 100 ms for an event, which also paces the loop. On a timeout the loop
            // just goes round again to update progress and test for cancel.
            if (mediaEvent->GetEvent(&code, &p1, &p2, kPollMs) == S_OK) {
                if (code == EC_COMPLETE) {
                    completion = 1;
                } else if (code == EC_ERRORABORT || code == EC_USERABORT) {
                    completion = 2;
                    // An error abort carries its status in the first parameter, which is passed on
                    // when it is a failure; a user abort, or an abort without a failure code,
                    // becomes E_FAIL.
                    loop = code == EC_ERRORABORT && FAILED(static_cast<HRESULT>(p1))
                               ? static_cast<HRESULT>(p1)
                               : E_FAIL;
                }
            }
        }
        // Stops the graph however the loop ended, before its result is looked at; a failure to
        // stop takes precedence over the loop's own status.
        if (FAILED(hr = control->Stop()))
            return hr;
        if (FAILED(loop))
            return loop;
        if (completion != 1)
            return E_FAIL;
        // A cancel seen only at this last update still discards the result, unless a partial one
        // was already kept or Shift is down.
        if (!progress.Update(1, 1) && !keepPartial && !ShiftDown())
            return kDecodeCancelled;

        for (const auto& r : renderers) {
            CAudioFileRenderer* renderer = RendererOf(r.Get());
            std::uint32_t count = 0;
            renderer->GetFileCount(&count);
            for (std::uint32_t i = 0; i < count; ++i) {
                WCHAR* name = nullptr;
                if (FAILED(hr = renderer->GetFileName(i, &name)) || !name)
                    return FAILED(hr) ? hr : E_FAIL;
                // Copied so the task memory can be freed at once, ahead of the returns below.
                const std::u16string written(name);
                CoTaskMemFree(name);
                // Files past the limit are deleted from disk: with a limit of 2 and six files,
                // indexes 0 and 1 become events and 2 to 5 are removed. A failed deletion is
                // ignored.
                if (i >= maxFilesPerStream) {
                    std::error_code ignored;
                    std::filesystem::remove(platform::text::toUtf8(written), ignored);
                    continue;
                }
                CAudEvent* event = CAudEvent::Create();
                if (!event)
                    return E_OUTOFMEMORY;
                // Listed before the file is bound, so an event that fails in a later step is still
                // in the caller's hands.
                events->push_back(event);
                CRegion block;
                if (!block.BindToFile(document, written.c_str()))
                    return kDecodeFileNotBound;
                // A new file of the project, in no saved file list yet.
                if (CFileRef* entry = block.GetFile())
                    entry->SetSavedIndex(0);
                if (!event->GetImp()->InsertBlock(block, 0))
                    return E_FAIL;
                event->DiscardPictures();
            }
        }
        return S_OK;
    };

    // The files are closed (their final names taken) before the events are
    // made: the render filters stop with the graph.
    result = run();

    // The graph is null when the run was cancelled before creating it or the creation failed.
    if (graph)
        TearDownGraph(graph.Get());
    // The list still holds a reference to each renderer after the graph is taken apart, so they
    // can be closed here and told whether the decode failed.
    for (const auto& r : renderers)
        if (CAudioFileRenderer* renderer = RendererOf(r.Get()))
            renderer->Close(FAILED(result) ? TRUE : FALSE);
    renderers.clear();
    // Set after the cleanup and on success too, so the word holds this result and not one left by
    // a helper call that was allowed to fail.
    SetLastAudioError(result);
    graph.Reset();
    return result;
}
