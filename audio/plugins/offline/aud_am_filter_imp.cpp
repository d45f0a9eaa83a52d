/*
 * Runs a DirectShow filter offline over audio and writes the result back into tracks.
 * ProcessTracks is the entry: it builds a small graph of source, plug-in and renderer, and
 * RunRange then drives that graph once per clip and pass, or once per pass over a stereo mix. The
 * renderer writes into output files; afterwards a clip that points at the new stretch of file
 * replaces the processed range, or is inserted into the destination track. The graph must exist
 * before any run, and the progress object shared by the runs carries a cancel from one to the
 * next.
 */
#include "audio/plugins/offline/aud_am_filter_imp.h"

#include <algorithm>
#include <new>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_list.h"
#include "audio/data/aud_fx.h"
#include "audio/data/aud_progress.h"
#include "audio/data/aud_track.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/region.h"
#include "audio/media/graph/media_graph.h"
#include "audio/media/graph/system_graph.h"
#include "audio/plugins/offline/mix_reader.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

// Clips come from CAudEvent::Create and must go back through CAudEvent::Delete, so a unique_ptr
// needs this instead of its default deleter.
struct EventDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};

// The bit depth of the first clip of the track, or the document's.
std::int32_t OutputBitsOf(CAudTrack* track, CAudDocument* document) {
    // Clips without a format or with a zero depth are passed over. The answer is only ever 16 or
    // 24: an 8-bit clip gives 16, a 32-bit one gives 24. A null track falls through to the
    // document, and a null document gives 16.
    for (std::int32_t i = 0; track && i < track->GetEventCount(); ++i) {
        CAudEvent* event = track->GetEvent(i);
        const WAVEFORMATEX* format = event && event->GetImp() ? event->GetImp()->GetFormat()
                                                               : nullptr;
        if (format && format->wBitsPerSample)
            return format->wBitsPerSample > 16 ? 24 : 16;
    }
    return document && document->GetBitDepth() > 16 ? 24 : 16;
}

}  // namespace

// Null when memory runs out, since the allocation does not throw.
CAudAMFilterImp* CAudAMFilterImp::Create(CAudDocument* document, IBaseFilter* plugin) {
    return new (std::nothrow) CAudAMFilterImp(document, plugin);
}

CAudAMFilterImp::CAudAMFilterImp(CAudDocument* document, IBaseFilter* plugin)
    : m_plugin(plugin), m_document(document) {
    if (document)
        m_sampleRate = document->GetSampleRate();
    // A plug-in without the multi-pass interface is run without BeginPass calls. A reported count
    // below 1 is raised to 1, so that the pass loops run at least once.
    if (plugin && SUCCEEDED(m_plugin.As(&m_multiPass)) && m_multiPass) {
        std::int32_t passes = 1;
        if (SUCCEEDED(m_multiPass->GetPassCount(&passes)))
            m_passCount = std::max(passes, 1);
    }
}

// The graph goes first, while the source, the plug-in and the renderer it holds are still
// referenced here. A created event that nobody fetched with TakeCreatedEvent is deleted last.
CAudAMFilterImp::~CAudAMFilterImp() {
    TearDownGraph();
    m_multiPass.Reset();
    m_plugin.Reset();
    m_progress.reset();
    if (m_source)
        m_source->Release();
    if (m_renderer)
        m_renderer->Release();
    if (m_created)
        CAudEvent::Delete(m_created);
}

// Records the code as the last audio error and returns it, so a failure can be stored and passed
// up in one statement. A code that passes through several levels is simply recorded again.
HRESULT CAudAMFilterImp::Fail(HRESULT hr) {
    SetLastAudioError(hr);
    return hr;
}

bool CAudAMFilterImp::Cancelled() const {
    return m_progress && m_progress->IsCancelled();
}

// Reads the stream's current format, so after ReconnectSource it tells the width really in use,
// not the one BuildGraph was asked for. Zero before the source exists.
std::int32_t CAudAMFilterImp::GetSourceChannels() const {
    return m_source && m_source->Stream() ? m_source->Stream()->GetFormat().nChannels : 0;
}

// Hands the mixed event to the caller, who must then delete it; a second call returns null.
CAudEvent* CAudAMFilterImp::TakeCreatedEvent() {
    CAudEvent* event = m_created;
    m_created = nullptr;
    return event;
}

// ---- graph -------------------------------------------------------------------------

HRESULT CAudAMFilterImp::ReconnectSource(std::int32_t channels) {
    // Disconnect releases one end only, so both pins are disconnected before the new attempt. The
    // stream's format is set to match the offered type before connecting. Needs m_pluginIn, which
    // BuildGraph clears once it succeeds.
    CPlugInSrcStream* pin = m_source->Stream();
    m_graph->Disconnect(pin);
    m_graph->Disconnect(m_pluginIn.Get());
    CMediaType type;
    WAVEFORMATEX format{};
    BuildFloatMediaType(m_sampleRate, channels, &type, &format);
    pin->SetFormat(format);
    return m_graph->ConnectDirect(pin, m_pluginIn.Get(), &type);
}

HRESULT CAudAMFilterImp::BuildGraph(std::int32_t inChannels, std::int32_t outChannels,
                                    std::int32_t outBits) {
    // A graph that is already built is kept as it is, and the arguments have no effect; other
    // widths take effect only after TearDownGraph.
    if (m_built)
        return S_OK;
    if (!m_plugin)
        return Fail(E_POINTER);
    HRESULT hr = CreateSystemFilterGraph(m_graph.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return Fail(hr);
    CMediaType inType;
    WAVEFORMATEX inFormat{};
    BuildFloatMediaType(m_sampleRate, inChannels, &inType, &inFormat);
    CMediaType outType;
    BuildFloatMediaType(m_sampleRate, outChannels, &outType, nullptr);

    // Source and renderer outlive TearDownGraph and are reused by the next build, so an existing
    // source only gets the new format.
    if (!m_source) {
        HRESULT status = S_OK;
        m_source = new (std::nothrow) CPlugInSrc(&status, inFormat, kOfflineBufferBytes);
        if (!m_source)
            return Fail(E_OUTOFMEMORY);
        if (FAILED(status))
            return Fail(status);
        m_source->Stream()->SetAdviseSink(this);
    } else {
        m_source->Stream()->SetFormat(inFormat);
    }
    if (!m_renderer) {
        HRESULT status = S_OK;
        m_renderer = new (std::nothrow) CPlugInDst(m_document, &status);
        if (!m_renderer)
            return Fail(E_OUTOFMEMORY);
        if (FAILED(status))
            return Fail(status);
    }
    m_renderer->SetMediaType(&inType);
    m_renderer->SetOutputBits(outBits);
    // Clears the conversion that an earlier build may have switched on in the reused renderer.
    m_renderer->SetConvert(false);

    // The plug-in's first two pins: one in, one out.
    {
        ComPtr<IEnumPins> pins;
        hr = m_plugin->EnumPins(pins.GetAddressOf());
        if (FAILED(hr))
            return Fail(hr);
        IPin* found[2] = {nullptr, nullptr};
        ULONG got = 0;
        pins->Next(2, found, &got);
        ComPtr<IPin> first;
        ComPtr<IPin> second;
        // Attach takes over the references that Next returned. It comes before the count check so
        // that a lone pin is released as well when the plug-in has fewer than two.
        first.Attach(found[0]);
        second.Attach(found[1]);
        if (got < 2)
            return Fail(VFW_E_NOT_FOUND);
        // Only the first pin is asked for its direction; the second is taken to be the opposite
        // one.
        PIN_DIRECTION dir = PINDIR_INPUT;
        first->QueryDirection(&dir);
        const bool outputFirst = dir == PINDIR_OUTPUT;
        m_pluginIn = outputFirst ? second : first;
        m_pluginOut = outputFirst ? first : second;
    }

    // All three filters must be in the graph before their pins can be connected.
    if (FAILED(hr = m_graph->AddFilter(m_renderer, u"PlugIn render")) ||
        FAILED(hr = m_graph->AddFilter(m_plugin.Get(), u"PlugIn xform")) ||
        FAILED(hr = m_graph->AddFilter(m_source, u"PlugIn source")))
        return Fail(hr);

    CPlugInSrcStream* srcPin = m_source->Stream();
    IPin* renderPin = m_renderer->InputPin();
    hr = m_graph->ConnectDirect(srcPin, m_pluginIn.Get(), &inType);
    if (FAILED(hr)) {
        // Mono and stereo swap at the input.
        hr = ReconnectSource(3 - inChannels);
        if (FAILED(hr))
            return Fail(hr);
    }
    // The output is tried in steps. With a mono source and stereo wanted, 1 in and 2 out has just
    // failed, so 2 in and 2 out comes next, then 1 in and 1 out with the renderer converting. In
    // the other cases the second step is skipped.
    const std::int32_t used = GetSourceChannels();
    hr = m_graph->ConnectDirect(m_pluginOut.Get(), renderPin, &outType);
    if (FAILED(hr)) {
        m_graph->Disconnect(m_pluginOut.Get());
        m_graph->Disconnect(renderPin);
        bool triedStereo = false;
        if (used == 1 && outChannels == 2) {
            triedStereo = true;
            // If the reconnection fails, hr still holds the earlier output failure, so the
            // fallback below is entered either way.
            if (SUCCEEDED(ReconnectSource(2)))
                hr = m_graph->ConnectDirect(m_pluginOut.Get(), renderPin, &outType);
        }
        if (FAILED(hr)) {
            // The stereo attempt changed the input, so the mono input is restored before the other
            // output width is tried.
            if (triedStereo) {
                m_graph->Disconnect(m_pluginOut.Get());
                m_graph->Disconnect(renderPin);
                hr = ReconnectSource(1);
                if (FAILED(hr))
                    return Fail(hr);
            }
            // The other width, swapped back when the renderer writes.
            BuildFloatMediaType(m_sampleRate, 3 - outChannels, &outType, nullptr);
            m_renderer->SetConvert(true);
            hr = m_graph->ConnectDirect(m_pluginOut.Get(), renderPin, &outType);
            if (FAILED(hr))
                return Fail(hr);
        }
    }
    srcPin->SetBuilderFlag(true);
    m_built = true;
    // The pins are needed only while connecting; from here on the graph holds the connections.
    m_pluginIn.Reset();
    m_pluginOut.Reset();
    return S_OK;
}

HRESULT CAudAMFilterImp::TearDownGraph() {
    if (m_graph) {
        // m_control is set by RunRange, so a graph that never ran has to be asked for its control
        // interface here. Both interfaces are released before the graph is taken apart.
        if (m_control)
            m_control->Stop();
        else if (ComPtr<IMediaControl> control; SUCCEEDED(m_graph.As(&control)))
            control->Stop();
        m_events.Reset();
        m_control.Reset();
        const HRESULT hr = ::TearDownGraph(m_graph.Get());
        // On failure the graph pointer and m_built stay set, so the object still counts as built.
        if (FAILED(hr))
            return Fail(hr);
        m_graph.Reset();
    }
    m_pluginIn.Reset();
    m_pluginOut.Reset();
    m_built = false;
    return S_OK;
}

// ---- running -------------------------------------------------------------------------

HRESULT CAudAMFilterImp::RunRange(CAudDataSource* source, std::int32_t r0, std::int32_t r1) {
    // Source and renderer must get the same range. It is relative to the clip when called from
    // ProcessTrackEvents, but in document positions when called for a mix.
    m_source->Stream()->SetSourceRange(source, r0, r1);
    m_renderer->SetSourceRange(source, r0, r1);
    HRESULT hr = m_graph.As(&m_control);
    if (SUCCEEDED(hr))
        hr = m_graph.As(&m_events);
    if (FAILED(hr))
        return Fail(hr);
    // Created at the first run and kept, so Cancelled can answer true only from then on.
    // m_delivered is likewise not cleared between runs, only at the start of ProcessTracks.
    if (!m_progress) {
        m_progress = std::make_unique<CAudProgress>(kAudFxProgressTitle, 1u);
    }
    hr = RunOfflineGraph(m_source, m_progress.get(), m_control.Get(), m_events.Get(),
                         &m_delivered, m_total);
    return FAILED(hr) ? Fail(hr) : hr;
}

HRESULT CAudAMFilterImp::ProcessTracks(const AudTrackSet& tracks, const AudTrackSet& destinations,
                                       std::int32_t start, std::int32_t end, std::int32_t mode) {
    const std::int32_t channels = mode == kMono ? 1 : 2;
    if (tracks.empty())
        return S_FALSE;
    // The first track decides the depth for the whole run, even when other tracks hold clips of
    // another depth.
    const std::int32_t bits = OutputBitsOf(tracks.begin()->second, m_document);
    m_total = 0;
    m_delivered = 0;
    HRESULT hr = S_OK;

    auto failed = [&](HRESULT code) {
        // Files of a run that did not finish go when nothing refers to them.
        if (m_renderer)
            m_renderer->DiscardOutputFiles();
        return Fail(code);
    };

    if (mode == kMixToTrack) {
        if (FAILED(hr = BuildGraph(2, 2, bits)) ||
            FAILED(hr = m_renderer->PrepareOutputFiles(tracks.begin()->second->GetId())) ||
            FAILED(hr = ProcessMixToTrack(tracks, destinations, start, end)))
            return failed(hr);
    } else {
        // The clips of the selection; a clip of the other width that lies
        // only partly inside is converted whole first.
        std::int32_t widest = 1;
        // A partly covered clip keeps old audio beside the new, so its width must match the
        // output. With a selection of 1000 to 2000, a clip at 900 of length 300 is partly covered.
        // Groove clips are exempt because they are always processed whole. Clips left unconverted
        // may still be wider, and widest sizes the graph's input for them.
        for (const auto& [id, track] : tracks) {
            if (Cancelled())
                break;
            for (std::int32_t i = 0; i < track->GetEventCount(); ++i) {
                std::int32_t at = 0;
                CAudEvent* event = nullptr;
                track->GetEventAt(i, &at, &event);
                if (!event || at >= end)
                    break;
                const std::int32_t length = event->GetLength();
                if (at + length <= start)
                    continue;
                const bool partly = at < start || at + length > end;
                if (event->GetChannelCount() != channels && partly && !event->IsGrooveClip()) {
                    if (!track->GetDocument())
                        track->SetDocument(m_document);
                    if (FAILED(track->ConvertEventChannels(i, channels)))
                        return failed(E_ABORT);
                }
                widest = std::max(widest, event->GetChannelCount());
            }
        }
        // The first round only adds up m_total, so the total is complete before anything runs. It
        // needs no graph or renderer, which are set up at the start of the second round.
        for (int pass = 0; pass < 2; ++pass) {
            m_counting = pass == 0;
            if (pass == 1) {
                if (FAILED(hr = BuildGraph(widest, channels, bits)) ||
                    FAILED(hr = m_renderer->PrepareOutputFiles(tracks.rbegin()->second->GetId())))
                    return failed(hr);
            }
            for (const auto& [id, track] : tracks) {
                if (Cancelled())
                    break;
                if (track->GetEventCount() == 0)
                    continue;
                if (FAILED(hr = ProcessTrackEvents(track, start, end)))
                    return failed(hr);
            }
        }
        m_counting = false;
    }

    // The loops above leave quietly on a cancel, so it is turned into E_ABORT here. Clips finished
    // before the cancel keep their new audio.
    if (Cancelled())
        return failed(E_ABORT);
    if (FAILED(hr = m_renderer->FinishOutputFiles()))
        return failed(hr);
    for (CAudEvent* event : m_changedGrooveClips)
        if (FAILED(event->DiscardPictures()))
            return Fail(E_OUTOFMEMORY);
    return S_OK;
}

HRESULT CAudAMFilterImp::ProcessTrackEvents(CAudTrack* track, std::int32_t start,
                                            std::int32_t end) {
    for (std::int32_t i = 0; i < track->GetEventCount(); ++i) {
        if (Cancelled())
            return S_OK;
        std::int32_t at = 0;
        CAudEvent* event = nullptr;
        track->GetEventAt(i, &at, &event);
        if (!event || at > end)
            return S_OK;
        const std::int32_t length = event->GetLength();
        // The selection is cut to the clip and made relative to it. For a clip at 1000 of length
        // 500 and a selection of 1200 to 1400, r0 is 200 and r1 is 400. A clip that ends before
        // the selection gives r0 >= r1 and is skipped.
        std::int32_t r0 = std::max(start, at) - at;
        std::int32_t r1 = std::min(end, at + length) - at;
        if (r0 >= r1)
            continue;
        const bool groove = event->IsGrooveClip();
        if (groove) {
            r0 = 0;
            r1 = length;
        }
        if (m_counting) {
            // Every pass counts: 200 frames in two passes add 400.
            m_total += (r1 - r0) * m_passCount;
            continue;
        }
        const bool mono = m_renderer->GetOutputChannels() == 1;
        const int file = mono ? 0 : 1;
        // Taken before the passes, so the difference afterwards is what the renderer added for
        // this clip, which may be more than r1 - r0. File 0 holds mono output, file 1 stereo.
        const std::int32_t fileStart = m_renderer->GetFramesWritten(file);
        for (std::int32_t pass = 0; pass < m_passCount && !Cancelled(); ++pass) {
            if (m_multiPass)
                m_multiPass->BeginPass(pass, std::max(start, at), r1 - r0);
            // Each pass reads the clip through a new source. The clip is edited only after the
            // last pass, so all passes read the same original audio, and a cancel in between
            // leaves it untouched.
            CAudioEventSource source(event);
            const HRESULT hr = RunRange(&source, r0, r1);
            if (FAILED(hr))
                return hr;
        }
        if (Cancelled())
            return S_OK;
        const HRESULT hr = ReplaceEventRange(event, fileStart,
                                             m_renderer->GetFramesWritten(file) - fileStart, r0,
                                             r1, mono);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CAudAMFilterImp::ProcessMixToTrack(const AudTrackSet& tracks,
                                           const AudTrackSet& destinations, std::int32_t start,
                                           std::int32_t end) {
    m_total = m_passCount * (end - start);
    const std::int32_t fileStart = m_renderer->GetFramesWritten(1);
    for (std::int32_t pass = 0; pass < m_passCount && !Cancelled(); ++pass) {
        if (m_multiPass)
            m_multiPass->BeginPass(pass, start, end - start);
        CAudioStereoMixSource mix(tracks, start, end);
        const HRESULT hr = RunRange(&mix, start, end);
        if (FAILED(hr))
            return hr;
    }
    if (Cancelled())
        return E_ABORT;
    if (destinations.empty())
        return Fail(E_OUTOFMEMORY);
    // Only the first destination track receives the mix.
    CAudTrack* destination = destinations.begin()->second;
    CAudEvent* event =
        CreateEventFromOutput(true, fileStart, m_renderer->GetFramesWritten(1) - fileStart);
    if (!event)
        return Fail(E_OUTOFMEMORY);
    // An index still below zero means that nothing was inserted, so the event is deleted here.
    std::int32_t index = -1;
    destination->InsertEvent(start, event, nullptr, &index, false);
    if (index < 0) {
        CAudEvent::Delete(event);
        return Fail(E_OUTOFMEMORY);
    }
    // The event stays owned by this object after the insertion, until TakeCreatedEvent, the next
    // mix or the destructor; an earlier one that was not fetched is deleted first.
    if (m_created)
        CAudEvent::Delete(m_created);
    m_created = event;
    return S_OK;
}

// ---- editing the clips -------------------------------------------------------------

CAudEvent* CAudAMFilterImp::CreateEventFromOutput(bool stereo, std::int32_t fileStart,
                                                  std::int32_t frames) {
    // The new clip holds one block that refers to the written stretch by its offset in the file.
    // Null for a missing file or no frames; otherwise the caller owns the clip.
    CFileRef* file = m_renderer->GetOutputFile(stereo ? 1 : 0);
    if (!file || frames <= 0)
        return nullptr;
    CAudEvent* event = CAudEvent::Create();
    if (!event)
        return nullptr;
    CRegion block;
    block.SetFile(file);
    block.start = 0;
    block.fileOffset = fileStart;
    block.length = frames;
    try {
        std::vector<CRegion> blocks;
        blocks.push_back(std::move(block));
        event->GetImp()->SetBlocks(std::move(blocks));
    } catch (const std::bad_alloc&) {
        CAudEvent::Delete(event);
        return nullptr;
    }
    return event;
}

HRESULT CAudAMFilterImp::ReplaceEventRange(CAudEvent* event, std::int32_t fileStart,
                                           std::int32_t frames, std::int32_t r0, std::int32_t r1,
                                           bool mono) {
    const std::int32_t length = event->GetLength();
    const bool groove = event->IsGrooveClip();
    // A groove clip must keep its length, so a tail beyond it is left out. Other clips take all
    // frames written.
    const std::int32_t blockFrames = groove ? length : frames;
    std::unique_ptr<CAudEvent, EventDeleter> block(
        CreateEventFromOutput(!mono, fileStart, blockFrames));
    // A null block is an error only when frames were expected; with none written, the range is
    // just deleted.
    if (blockFrames > 0 && !block)
        return Fail(E_OUTOFMEMORY);
    std::int32_t from = r0;
    std::int32_t to = r1;
    if (groove) {
        from = 0;
        to = length;
    } else if (frames > r1 - r0) {
        to = r0 + frames;  // the tail replaces what follows
    }
    // The deletion cannot pass the clip's end, though the whole block is still inserted. With r0
    // 200, r1 400 and 250 frames, to becomes 450; in a clip of length 430 it is cut to 430.
    to = std::min(to, length);
    if (!event->DeleteRange(from, to))
        return Fail(E_OUTOFMEMORY);
    if (block && !event->InsertEvent(from, *block))
        return Fail(E_OUTOFMEMORY);
    // Remembered so that ProcessTracks can discard the clip's pictures once the output files are
    // finished.
    if (groove)
        m_changedGrooveClips.insert(event);
    return S_OK;
}
