#include "ui/commands/cmd_aud_mixdown.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_layer.h"
#include "audio/data/region.h"
#include "audio/data/status/last_audio_error.h"
#include "audio/engine/render_engine.h"
#include "audio/engine/wave_device_table.h"
#include "audio/graph/audio_bus.h"
#include "audio/graph/surround_config.h"
#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "audio/graph/nodes/audio_processor.h"
#include "interfaces/fx_chain.h"
#include "interfaces/plugin_adapter.h"
#include "platform/com/global_memory.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/com/guid.h"
#include "platform/com/task_mem.h"
#include "platform/system/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/win_app.h"
#include "interfaces/aud_config.h"
#include "interfaces/aud_engine.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/audio_renderer.h"
#include "interfaces/audio_transport_facade.h"
#include "interfaces/automation.h"
#include "interfaces/engine_state.h"
#include "interfaces/export_audio_dialog.h"
#include "interfaces/time_server.h"
#include "interfaces/topology_manager.h"
#include "midi/core/seq_core.h"
#include "model/clock/clock_services.h"
#include "model/automation/param_connection_envelope.h"
#include "model/events/event.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/dialog.h"
#include "ui/commands/cmd_aud.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/external_encoder_run.h"
#include "ui/commands/mixdown_dlg.h"
#include "ui/commands/mixdown_graph.h"
#include "ui/commands/mixdown_placement.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_app.h"

namespace {

constexpr HRESULT kFileNotFinished = static_cast<HRESULT>(0x8CA00106);

void ShowMixdownMessage(UINT id) {
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ShowMessageById(id, 0);
}

CAudDocument* AudioDocOf(CSeq* seq) {
    return seq ? dynamic_cast<CAudDocument*>(seq->GetAudioDocument()) : nullptr;
}

// An offline render's sink: nothing to begin or end, never stops early (the
// engine's progress box is where a user cancels).
class MixdownRenderSink final : public IRenderSink {
public:
    HRESULT Begin() override { return S_OK; }
    HRESULT End() override { return S_OK; }
    HRESULT Advance(std::int64_t) override { return S_OK; }
    BOOL ShouldStop(std::int64_t, std::int64_t) override { return FALSE; }
};

// The file title of a path: no folder, no extension.
std::u16string FileTitle(const std::u16string& path) {
    return std::filesystem::path(path).stem().u16string();
}

std::u16string NumberText(std::int32_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// The state of the plug-in at `fromIndex` of one chain loaded into the one at `toIndex` of
// another, through a memory stream: S_OK, S_FALSE when the original keeps no state to save, or
// the failure.
HRESULT CopyPlugInState(IFxChain* from, std::int32_t fromIndex, IFxChain* to, std::int32_t toIndex) {
    using platform::com::ComPtr;
    const auto persistOf = [](IFxChain* chain, std::int32_t index, ComPtr<IUnknown>* object) {
        ComPtr<IPersistStream> persist;
        if (chain->GetPlugInFilter(index, object->ReleaseAndGetAddressOf()) && *object)
            (*object)->QueryInterface(platform::com::uuidof<IPersistStream>(),
                                      platform::com::ppvArg(persist.GetAddressOf()));
        return persist;
    };
    ComPtr<IUnknown> source, target;
    ComPtr<IPersistStream> saver = persistOf(from, fromIndex, &source);
    if (!saver)
        return S_FALSE;
    ComPtr<IPersistStream> loader = persistOf(to, toIndex, &target);
    if (!loader)
        return E_NOINTERFACE;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
    if (!block)
        return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    {
        ComPtr<IStream> writer;
        if (FAILED(hr = CreateStreamOnHGlobal(block, FALSE, writer.GetAddressOf())) ||
            FAILED(hr = saver->Save(writer.Get(), TRUE))) {
            writer = nullptr;
            GlobalFree(block);
            return hr;
        }
    }
    // The reading stream owns the block from here on.
    ComPtr<IStream> reader;
    if (FAILED(hr = CreateStreamOnHGlobal(block, TRUE, reader.GetAddressOf()))) {
        GlobalFree(block);
        return hr;
    }
    ComPtr<IPlugInAdapter> wrapper;
    if (SUCCEEDED(target->QueryInterface(platform::com::uuidof<IPlugInAdapter>(),
                                         platform::com::ppvArg(wrapper.GetAddressOf()))) &&
        wrapper)
        wrapper->SetStateSize(static_cast<std::uint32_t>(GlobalSize(block)));
    hr = loader->Load(reader.Get());
    return FAILED(hr) ? hr : S_OK;
}

// A project bus's effects made again in the copy's bus: each plug-in by its class (an effect of
// its own, not sharing the original's identity) with the original's state and bypass, then the
// chain's bypass. A plug-in that cannot be made is left out, as a project opened without it
// plays without it; a state that cannot be carried fails the copy rather than render an effect
// with other settings than the project's.
HRESULT CopyBusEffects(IFxChain* from, IFxChain* to) {
    if (!from || from->GetPlugInCount() == 0)
        return S_OK;
    if (!to)
        return E_UNEXPECTED;
    std::int32_t made = 0;
    for (std::int32_t i = 0; i < from->GetPlugInCount(); ++i) {
        PlugInRef ref{};
        ref.version = 3;
        if (!from->GetPlugInInfo(i, &ref))
            return E_UNEXPECTED;
        ref.instanceId = GUID_NULL;
        if (FAILED(to->InsertPlugIn(made, &ref, 0)))
            continue;
        if (const HRESULT hr = CopyPlugInState(from, i, to, made); FAILED(hr))
            return hr;
        to->SetPlugInBypass(made, from->IsPlugInBypassed(i));
        ++made;
    }
    to->SetBypassed(from->IsBypassed());
    return S_OK;
}

// The sends of node `id` made again in the copy: each output above the main one that feeds an
// aux bus (or a main, as the copy's main at its place) feeds it in the copy too, on, pre- or
// post-fader and linked as in the project; then the node's controls are attached when the
// project's are. A send keeps the stream id it has in the project
// where the copy's node has not used it: its level and pan are controls of the automation
// document the copy shares, found by the node and that id, so the copy's send plays at the
// project's settings. One whose id the copy's node already gave away is made under a new id
// and left at its neutral level rather than take the settings of another send.
template <typename MainFor>
HRESULT CopySends(ITopologyManager* project, ITopologyManager* copy, std::int32_t id, MainFor copyMainFor) {
    IAudioProcessor* from = nullptr;
    IAudioProcessor* to = nullptr;
    if (FAILED(project->GetNode(id, &from, nullptr)) || !from || FAILED(copy->GetNode(id, &to, nullptr)) || !to)
        return S_OK;
    std::uint32_t outputs = 0;
    HRESULT hr = from->GetOutputCount(&outputs);
    if (FAILED(hr))
        return hr;
    // By stream id, so that the copy's counter only moves up.
    std::map<std::int32_t, std::uint32_t> sends;
    for (std::uint32_t o = 1; o < outputs; ++o) {
        std::int32_t stream = 0;
        if (SUCCEEDED(from->GetOutputId(o, &stream)))
            sends.emplace(stream, o);
    }
    for (const auto& [stream, output] : sends) {
        std::int32_t peer = -1, peerInput = -1;
        IAudioBus* fed = nullptr;
        if (project->GetConnection(id, stream, &peer, &peerInput) != S_OK || FAILED(project->GetBus(peer, &fed)) || !fed)
            continue;
        const std::int32_t target = fed->GetKind() == IAudioBus::kAuxBus      ? peer
                                    : fed->GetKind() == IAudioBus::kOutputBus ? copyMainFor(peer)
                                                                               : -1;
        IAudioBus* targetBus = nullptr;
        if (target < 0 || FAILED(copy->GetBus(target, &targetBus)) || !targetBus)
            continue;
        if (auto* node = dynamic_cast<CAudioProcessor*>(to)) {
            std::uint32_t taken = 0;
            const bool free = FAILED(node->GetOutputIndex(stream, &taken)) && FAILED(node->GetInputIndex(stream, &taken));
            auto* original = dynamic_cast<CAudioProcessor*>(from);
            if (free)
                node->AdvanceStreamIdsTo(stream);
            else if (original)
                node->AdvanceStreamIdsTo(original->NextStreamId());
        }
        std::int32_t made = -1, input = -1;
        if (FAILED(hr = AddSend(copy, id, targetBus, IAudioBus::kAuxBus, 0, &made, &input)))
            return hr;
        std::uint32_t index = 0;
        if (FAILED(hr = to->GetOutputIndex(made, &index)))
            return hr;
        const HRESULT pre = project->IsBusOutputPreFader(id, output);
        if (SUCCEEDED(pre) && FAILED(hr = copy->SetBusOutputPreFader(id, index, pre == S_OK ? TRUE : FALSE)))
            return hr;
        const HRESULT mode = project->IsBusOutputModeSet(id, output);
        if (SUCCEEDED(mode) && FAILED(hr = copy->SetBusOutputMode(id, index, mode == S_OK ? 1u : 0u)))
            return hr;
        const HRESULT on = IsBusEnabled(project, id, stream);
        if (SUCCEEDED(on) && FAILED(hr = SetBusEnabled(copy, id, made, on == S_OK ? TRUE : FALSE)))
            return hr;
    }
    // The node's controls (its level and pan, and each send's) join the groups of the automation
    // document the copy shares, as the project's node has them: without them the copy's node
    // would play every send and its own output at their neutral settings.
    auto* original = dynamic_cast<CAudioBus*>(from);
    auto* copied = dynamic_cast<CAudioBus*>(to);
    if (original && copied && original->IsAutomationAttached() && !copied->IsAutomationAttached() &&
        FAILED(hr = copy->AttachNodeAutomation(id, TRUE)))
        return hr;
    return S_OK;
}

// The copy's main that stands for the project's main `main`: the surround main for the surround
// main, else the main at the same place among the other mains (the first when the copy has fewer);
// -1 when `main` is no main of the project or the copy has none to match it. The copy's graph makes
// its mains anew, so their ids need not be the project's.
std::int32_t CopyMainFor(ITopologyManager* project, ITopologyManager* copy, std::int32_t main) {
    if (!project || !copy)
        return -1;
    IAudioBus* projectSurround = nullptr;
    IAudioBus* copySurround = nullptr;
    if (project->GetMainBus(&projectSurround) != S_OK)
        projectSurround = nullptr;
    if (copy->GetMainBus(&copySurround) != S_OK)
        copySurround = nullptr;
    if (projectSurround && projectSurround->GetId() == main)
        return copySurround ? copySurround->GetId() : -1;
    // The mains of a graph other than its surround main, in list order.
    const auto others = [](ITopologyManager* topology, IAudioBus* surround) {
        std::vector<std::int32_t> ids;
        std::uint32_t count = 0;
        if (FAILED(topology->GetBusCount(&count, IAudioBus::kOutputBus)))
            return ids;
        for (std::uint32_t i = 0; i < count; ++i) {
            IAudioBus* bus = nullptr;
            if (SUCCEEDED(topology->GetBusByIndex(i, IAudioBus::kOutputBus, &bus)) && bus && bus != surround)
                ids.push_back(bus->GetId());
        }
        return ids;
    };
    const std::vector<std::int32_t> from = others(project, projectSurround);
    const std::vector<std::int32_t> to = others(copy, copySurround);
    const auto at = std::find(from.begin(), from.end(), main);
    if (at == from.end() || to.empty())
        return -1;
    const auto index = static_cast<std::size_t>(at - from.begin());
    return index < to.size() ? to[index] : to.front();
}

// The aux buses of the project, made in the copy's graph under their own ids with their name,
// width and surround flag, and the routes into them: a bus's output goes where it goes in the
// project (another aux bus, or the copy's main for a main), and each track whose main output
// feeds an aux bus feeds it in the copy too. The copy's graph starts with the tracks and the
// main alone, so without this a bus of the project would not sound in the render, and a render
// of the bus itself would find no such node.
HRESULT CopyAuxBuses(ITopologyManager* project, ITopologyManager* copy, CSeq* copySeq) {
    // Without a graph on either side there is no bus to copy.
    if (!project || !copy || !copySeq)
        return S_OK;
    std::uint32_t count = 0;
    HRESULT hr = project->GetBusCount(&count, IAudioBus::kAuxBus);
    if (FAILED(hr))
        return hr;
    std::vector<std::int32_t> buses;
    for (std::uint32_t i = 0; i < count; ++i) {
        IAudioBus* bus = nullptr;
        if (FAILED(hr = project->GetBusByIndex(i, IAudioBus::kAuxBus, &bus)) || !bus)
            return FAILED(hr) ? hr : E_POINTER;
        const std::int32_t id = bus->GetId();
        IAudioBus* existing = nullptr;
        if (SUCCEEDED(copy->GetBus(id, &existing)) && existing)
            continue;
        IAudioBus* made = nullptr;
        const bool surround = bus->IsSurround() == S_OK;
        // Flag 2: a surround bus.
        if (FAILED(hr = copy->CreateBus(IAudioBus::kAuxBus, id, surround ? 2u : 0u, &made)))
            return hr;
        buses.push_back(id);
        if (!surround) {
            std::uint32_t channels = 0;
            std::uint32_t now = 0;
            if (SUCCEEDED(bus->GetChannelCount(&channels)) && made && SUCCEEDED(made->GetChannelCount(&now)) &&
                channels > 0 && channels != now && FAILED(hr = copy->SetBusInterleave(id, static_cast<std::int32_t>(channels))))
                return hr;
        }
        std::u16string name;
        IAudioProcessor* node = nullptr;
        if (SUCCEEDED(project->GetNodeName(id, &name)) && SUCCEEDED(copy->GetNode(id, &node, nullptr)) && node)
            node->SetName(reinterpret_cast<const WCHAR*>(name.c_str()));
        if (FAILED(hr = CopyBusEffects(bus->GetFxChain(), made ? made->GetFxChain() : nullptr)))
            return hr;
    }
    // The project's surround main, made in the copy too, so that what plays into it in the
    // project plays into it in the copy (and a render of the mains by the project's ids finds
    // it). Made after the aux buses: they keep their ids.
    IAudioBus* surroundMain = nullptr;
    if (project->GetMainBus(&surroundMain) == S_OK && surroundMain) {
        IAudioBus* made = nullptr;
        if (FAILED(hr = copy->EnsureMainBus(&made)) || !made)
            return FAILED(hr) ? hr : E_POINTER;
    }
    const auto copyMainFor = [&](std::int32_t main) { return CopyMainFor(project, copy, main); };
    // Each main of the copy is named as the project's main it stands for: the files of a render
    // of the mains are named by them.
    std::uint32_t mains = 0;
    if (SUCCEEDED(project->GetBusCount(&mains, IAudioBus::kOutputBus))) {
        std::set<std::int32_t> named;
        for (std::uint32_t i = 0; i < mains; ++i) {
            IAudioBus* main = nullptr;
            std::u16string name;
            IAudioProcessor* node = nullptr;
            if (FAILED(project->GetBusByIndex(i, IAudioBus::kOutputBus, &main)) || !main)
                continue;
            const std::int32_t standIn = copyMainFor(main->GetId());
            if (standIn >= 0 && named.insert(standIn).second && SUCCEEDED(project->GetNodeName(main->GetId(), &name)) &&
                SUCCEEDED(copy->GetNode(standIn, &node, nullptr)) && node)
                node->SetName(reinterpret_cast<const WCHAR*>(name.c_str()));
        }
    }
    // Where output 0 of `id` goes in the project, as a node of the copy; -1 for nowhere.
    const auto targetOf = [&](std::int32_t id) {
        IAudioProcessor* node = nullptr;
        std::int32_t out = 0, peer = -1, peerInput = -1;
        if (FAILED(project->GetNode(id, &node, nullptr)) || !node || FAILED(node->GetOutputId(0, &out)) ||
            project->GetConnection(id, out, &peer, &peerInput) != S_OK)
            return -1;
        IAudioBus* target = nullptr;
        if (FAILED(project->GetBus(peer, &target)) || !target)
            return -1;
        if (target->GetKind() == IAudioBus::kAuxBus)
            return peer;
        return target->GetKind() == IAudioBus::kOutputBus ? copyMainFor(peer) : -1;
    };
    const auto route = [&](std::int32_t id, std::int32_t target) {
        IAudioProcessor* node = nullptr;
        std::int32_t out = 0;
        if (target < 0)
            return S_OK;
        HRESULT routed = copy->GetNode(id, &node, nullptr);
        if (SUCCEEDED(routed) && node)
            routed = node->GetOutputId(0, &out);
        return FAILED(routed) ? routed : AssignTrackOutputBus(copy, id, out, target, nullptr);
    };
    for (const std::int32_t id : buses)
        if (FAILED(hr = route(id, targetOf(id))))
            return hr;
    for (std::int32_t i = 0; i < copySeq->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(copySeq->GetTrack(i, &track)) || !track || !track->IsAudioTrack())
            continue;
        // A track into an aux bus feeds that bus in the copy, and one into a main the copy's main
        // that stands for it: the copy's tracks start on its first main, so a track playing
        // straight into the surround main would otherwise play into the first main in the copy.
        const std::int32_t target = targetOf(track->GetTrackId());
        IAudioBus* bus = nullptr;
        if (target >= 0 && SUCCEEDED(copy->GetBus(target, &bus)) && bus &&
            (bus->GetKind() == IAudioBus::kAuxBus || bus->GetKind() == IAudioBus::kOutputBus) &&
            FAILED(hr = route(track->GetTrackId(), target)))
            return hr;
    }
    // The sends of the audio tracks and of the aux buses.
    std::vector<std::int32_t> senders(buses.begin(), buses.end());
    for (std::int32_t i = 0; i < copySeq->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(copySeq->GetTrack(i, &track)) && track && track->IsAudioTrack())
            senders.push_back(track->GetTrackId());
    }
    for (const std::int32_t id : senders)
        if (FAILED(hr = CopySends(project, copy, id, copyMainFor)))
            return hr;
    // The buses soloed in the project are soloed in the copy (a main by the copy's main that
    // stands for it): the copy's graph rebuild then silences the other buses as the project's
    // does, so the render hears what the project plays.
    for (const std::int32_t kind : {std::int32_t{IAudioBus::kAuxBus}, std::int32_t{IAudioBus::kOutputBus}}) {
        std::uint32_t n = 0;
        if (FAILED(project->GetBusCount(&n, kind)))
            continue;
        for (std::uint32_t i = 0; i < n; ++i) {
            IAudioBus* bus = nullptr;
            if (FAILED(project->GetBusByIndex(i, kind, &bus)) || !bus || project->IsBusSoloed(bus->GetId()) != S_OK)
                continue;
            const std::int32_t soloed = kind == IAudioBus::kAuxBus ? bus->GetId() : copyMainFor(bus->GetId());
            if (soloed >= 0 && FAILED(hr = copy->SetBusSolo(soloed, TRUE)))
                return hr;
        }
    }
    return S_OK;
}

}  // namespace

CCmdAudMixdown::CCmdAudMixdown() = default;

CCmdAudMixdown::~CCmdAudMixdown() {
    // A copy prepared but never rendered to its end still gives the MIDI outputs back.
    if (MidiSwitchWasOn)
        SetMidiOutputSwitch(true);
    TearDown();
}

ITopologyManager* CCmdAudMixdown::CopyTopology() const {
    CAudDocument* doc = AudioDocOf(Copy);
    return doc ? doc->GetTopology() : nullptr;
}

std::int32_t CCmdAudMixdown::OutputCount(IAudioRenderer* renderer) {
    if (!renderer)
        return 0;
    WAVEFORMATEXTENSIBLE format{};
    std::uint32_t split = 0;
    if (FAILED(renderer->GetFormat(&format, &split)))
        return 1;
    return split ? std::max<std::int32_t>(format.Format.nChannels, 1) : 1;
}

BOOL CCmdAudMixdown::Run(CSelection* selection) {
    if (!selection || !selection->GetSeq())
        return FALSE;
    Project = selection->GetSeq();
    CAudDocument* projectDoc = AudioDocOf(Project);
    const std::uint32_t rate = projectDoc ? static_cast<std::uint32_t>(projectDoc->GetSampleRate()) : 0;

    // The range: an empty one is the whole project.
    const CXTime from = selection->GetFrom();
    const CXTime thru = selection->GetThru();
    StartSamples = from.GetSamples(nullptr, rate);
    LengthSamples = thru.GetSamples(nullptr, rate) - StartSamples;
    if (LengthSamples <= 0) {
        LengthSamples = 0;
        StartTicks = 0;
        EndTicks = Project->GetEndTicks(0);
    } else {
        StartTicks = from.GetTick();
        EndTicks = thru.GetTick();
    }

    MidiSwitchWasOn = 0;
    TimeoutPunchWasOn = 0;
    BOOL success = TRUE;
    SavedNow = Project->GetNowWholeTicks();
    SavedPlayRange = Project->GetShuttleProps();
    if (SavedPlayRange.flag1 || SavedPlayRange.flag2) {
        CSeqShuttleProps cleared = SavedPlayRange;
        cleared.flag1 = 0;
        cleared.flag2 = 0;
        Project->SetShuttleProps(cleared);
    }

    HRESULT error = S_OK;
    CRenderEngine* engine = GetRenderEngine();
    IAudioDocument* engineDocBefore = nullptr;
    if (engine)
        engine->GetDocument(&engineDocBefore);
    // An error left by earlier work is not this export's: the message names what failed here.
    SetLastAudioError(S_OK);
    if (!PrepareMixdownCopy(selection)) {
        error = E_FAIL;
    } else if (!engine) {
        error = E_ACCESSDENIED;
    } else {
        ITopologyManager* topology = CopyTopology();
        if (!topology) {
            error = E_POINTER;
        } else {
            Format = BuildMixdownFormat(Settings, 2, topology->GetSurroundConfigPtr());
            error = BuildRenderGraph();
            if (error != S_OK && FAILED(error))
                SetLastAudioError(error);
            if (SUCCEEDED(error) && error != 1) {
                const HRESULT bus = MixEnables.ApplyBusMixEnables(topology);
                if (FAILED(bus))
                    error = bus;
            }
            if (SUCCEEDED(error) && error != 1) {
                const HRESULT rendered = RenderCopy();
                if (FAILED(rendered)) {
                    // Its own message; not reported again below.
                    CString second;
                    if (rendered == kFileNotFinished)
                        second = CString(LoadResString(kFileNotFinishedText));
                    else
                        second.Format(u"0x%08X", static_cast<unsigned>(rendered));
                    const std::u16string text =
                        std::u16string(LoadResString(kRenderFailedText)) + u"\n" + second.GetString();
                    if (CQuorvaneApp* app = GetQuorvaneApp())
                        app->ShowMessage(text.c_str(), 0);
                    SetLastAudioError(S_OK);
                }
                if (rendered != S_OK)
                    success = FALSE;
            }
        }
    }
    if (FAILED(error)) {
        success = FALSE;
        if (FAILED(PeekLastAudioError())) {
            ReportLastAudioErrorFor(Project);
            SetLastAudioError(S_OK);
        } else {
            ShowMixdownMessage(kMixdownFailedText);
        }
    } else if (error == 1) {
        success = FALSE;
    }

    RestoreAfterRender();
    // The engine renders the project again.
    if (engine) {
        engine->SetDocument(engineDocBefore);
    }
    if (!success) {
        TearDown();
        return FALSE;
    }
    // The rendered files, finished and under their own names, before the
    // placement reads them.
    OutputFiles.clear();
    UnnamedOutput = -1;
    std::int32_t position = 0;
    for (IAudioRenderer* renderer : Renderers) {
        std::vector<std::u16string> names;
        for (std::int32_t i = 0; i < OutputCount(renderer); ++i, ++position) {
            WCHAR* name = nullptr;
            if (SUCCEEDED(renderer->GetFileName(static_cast<std::uint32_t>(i), &name)) && name) {
                names.emplace_back(reinterpret_cast<const char16_t*>(name));
                CoTaskMemFree(name);
            } else {
                // Not an empty name: the renderer could not say what it wrote.
                names.emplace_back();
                if (UnnamedOutput < 0)
                    UnnamedOutput = position;
            }
        }
        OutputFiles.push_back(std::move(names));
    }
    RemoveRenderGraph();
    if (Settings.ChannelFormat == BOUNCE_SETTINGS::kSplit && Format.Format.nChannels > 0) {
        const WORD channels = Format.Format.nChannels;
        Format.Format.nBlockAlign = static_cast<WORD>(Format.Format.nBlockAlign / channels);
        Format.Format.nAvgBytesPerSec /= channels;
        Format.Format.nChannels = 1;
    }
    const BOOL done = Do(selection);
    if (!done)
        TearDown();
    else if (!SurroundMaps[0].empty())
        ApplyNewTrackPanning();
    return done;
}

void CCmdAudMixdown::ApplyNewTrackPanning() {
    ITopologyManager* topology = Project ? Project->GetTopology() : nullptr;
    CAudDocument* doc = AudioDocOf(Project);
    if (!topology || !doc)
        return;
    // The first surround bus of the project, mains before aux buses.
    std::int32_t surroundBus = -1;
    for (const std::uint32_t kind : {std::uint32_t{IAudioBus::kOutputBus}, std::uint32_t{IAudioBus::kAuxBus}}) {
        std::uint32_t count = 0;
        if (surroundBus >= 0 || FAILED(topology->GetBusCount(&count, kind)))
            continue;
        for (std::uint32_t i = 0; i < count && surroundBus < 0; ++i) {
            IAudioBus* bus = nullptr;
            if (SUCCEEDED(topology->GetBusByIndex(i, kind, &bus)) && bus && bus->IsSurround() == S_OK)
                surroundBus = bus->GetId();
        }
    }
    static const GUID kParams[kSurroundPanParams] = {
        platform::com::guidOf("825E90C9-9F03-4873-85BF-94ABCD6D06D2"),
        platform::com::guidOf("3397148B-64E8-4F21-835E-D1BC428B654E"),
        platform::com::guidOf("F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D"),
        platform::com::guidOf("0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88"),
        platform::com::guidOf("CFA692BD-659F-48D1-8A4C-716B0B1E6A9B"),
        platform::com::guidOf("0564EB7F-C8BE-43C9-8721-6BEBD8CF621E")};
    static const GUID kTrackContainer = platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
    IParamConnectionGroups* groups = doc->GetParamConnectionGroupsBorrowed();
    for (const auto& entry : SurroundMaps[0]) {
        const std::int32_t id = entry.first;
        IAudioProcessor* node = nullptr;
        std::int32_t stream = 0, input = 0;
        if (surroundBus >= 0 && SUCCEEDED(topology->GetNode(id, &node, nullptr)) && node &&
            SUCCEEDED(node->GetOutputId(0, &stream)))
            AssignTrackOutputBus(topology, id, stream, surroundBus, &input);
        for (std::size_t k = 0; k < kSurroundPanParams && groups; ++k) {
            const auto found = SurroundMaps[k].find(id);
            if (found != SurroundMaps[k].end())
                NotifyGroupsByAttribute(groups, &kTrackContainer, &kParams[k], found->second.first, id);
        }
    }
}

BOOL CCmdAudMixdown::PrepareMixdownCopy(CSelection* selection) {
    if (!dynamic_cast<CTrkEvtSelection*>(selection))
        return FALSE;
    // The MIDI outputs stay quiet while the copy is rendered.
    if (IsMidiOutputSwitchOn()) {
        SetMidiOutputSwitch(false);
        MidiSwitchWasOn = 1;
    }
    // The project's automation must not punch out while the copy plays it.
    if (CAudDocument* doc = AudioDocOf(Project)) {
        if (IParamConnectionGroups* groups = doc->GetParamConnectionGroupsBorrowed()) {
            std::int32_t enabled = 0;
            if (SUCCEEDED(groups->GetTimeoutPunchEnable(&enabled)) && enabled) {
                groups->SetTimeoutPunchEnable(FALSE);
                TimeoutPunchWasOn = 1;
            }
        }
    }
    Copy = Project->CreateMixdownCopy(TRUE, 1);
    if (!Copy)
        return FALSE;
    // The failure is the one the export reports.
    if (const HRESULT hr = CopyAuxBuses(Project->GetTopology(), CopyTopology(), Copy); FAILED(hr)) {
        SetLastAudioError(hr);
        return FALSE;
    }
    Copy->SetShuttleProps(CSeqShuttleProps{});
    Copy->SetNowWholeTicks(StartTicks);
    Project->SetNowWholeTicks(StartTicks);
    CAudDocument* copyDoc = AudioDocOf(Copy);
    // The project's own format: rendered files become its clips.
    CAudDocument* projectDoc = AudioDocOf(Project);
    if (Settings.SampleRate < 1)
        Settings.SampleRate = projectDoc ? projectDoc->GetSampleRate() : 44100;
    if (Settings.BitDepth < 1)
        Settings.BitDepth = projectDoc ? projectDoc->GetBitDepth() : 16;
    NewStreams.clear();
    MixEnables.Clear();
    MixEnables.ApplyTrackMixEnables(Copy, Project);
    for (std::int32_t i = 0; i < Copy->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(Copy->GetTrack(i, &track)) && track && track->IsAudioTrack())
            track->SetRecordArm(0);
    }
    if (LengthSamples == 0) {
        StartSamples = 0;
        EndTicks = Copy->GetEndTicks(0);
        const std::uint32_t rate = static_cast<std::uint32_t>(copyDoc ? copyDoc->GetSampleRate() : 0);
        const CXTime whole(Copy->GetTimeServer(), EndTicks);
        // The end in whole ticks is rounded, so it can fall before the last clip's last samples:
        // the render then goes on to the exact end, so that nothing of the project is cut.
        CXTime exact;
        Copy->GetEndTime(0, &exact);
        LengthSamples = std::max(whole.GetSamples(nullptr, rate), exact.GetSamples(nullptr, rate));
    } else {
        TrimCopy(selection);
    }
    SwitchToBounceBuffer();
    return TRUE;
}

namespace {

// The live devices stopped and closed, and a latency of `frames` frames applied to them: the
// device table takes a new buffer size only while it is closed, rounded to what the device can
// take. The configuration is not saved: the bounce's
// size is the device's for the bounce alone.
HRESULT ApplyDeviceBuffer(IAudConfig* config, std::int32_t device, std::int32_t frames) {
    if (IAudioTransportFacade* transport = GetAudioTransportFacade())
        transport->StopAudioTransport(1, FALSE);
    if (IWaveDev* dev = GetAudWaveDev())
        dev->StopEngine(1);
    HRESULT hr = config->SetLatencySamples(device, frames);
    if (SUCCEEDED(hr))
        hr = GetWaveDeviceTable().ApplyConfiguration();
    return hr;
}

}  // namespace

void CCmdAudMixdown::SwitchToBounceBuffer() {
    CRenderEngine* engine = GetRenderEngine();
    IAudConfig* config = GetEngineConfig();
    if (!engine || !config) {
        if (config)
            config->Release();
        return;
    }
    std::int32_t device = 0, current = 0, bounce = 0;
    if (SUCCEEDED(config->GetPlaybackTimingDevice(&device)) && SUCCEEDED(config->GetLatencySamples(device, &current)) &&
        SUCCEEDED(config->GetBounceBufferSamples(device, &bounce)) && current > 0 && bounce > 0 &&
        bounce != current) {
        SavedBufferFrames = current;
        // The configured latency is put back as it was, not as the frames' nearest milliseconds.
        if (FAILED(config->GetLatencyMsec(device, &m_savedLatencyMsec)))
            m_savedLatencyMsec = 0;
        // A size the devices refuse leaves them at their own; the rounds still take the
        // bounce's size where the device's buffer holds it.
        if (FAILED(ApplyDeviceBuffer(config, device, bounce)))
            RestoreDeviceBuffer(config, device);
        engine->SetOfflineRoundFrames(bounce);
    }
    config->Release();
}

void CCmdAudMixdown::RestoreBufferSize() {
    if (SavedBufferFrames == 0)
        return;
    if (CRenderEngine* engine = GetRenderEngine())
        engine->SetOfflineRoundFrames(0);
    if (IAudConfig* config = GetEngineConfig()) {
        std::int32_t device = 0;
        if (SUCCEEDED(config->GetPlaybackTimingDevice(&device)))
            RestoreDeviceBuffer(config, device);
        config->Release();
    }
    SavedBufferFrames = 0;
    m_savedLatencyMsec = 0;
}

void CCmdAudMixdown::RestoreDeviceBuffer(IAudConfig* config, std::int32_t device) {
    std::int32_t frames = 0;
    if (FAILED(config->GetLatencySamples(device, &frames)) || frames != SavedBufferFrames)
        ApplyDeviceBuffer(config, device, SavedBufferFrames);
    // The device's buffer need not be what its configured latency gives when applied afresh:
    // the buffer is put back by its frames, the configured figure as it was.
    if (m_savedLatencyMsec > 0)
        config->SetLatencyMsec(device, m_savedLatencyMsec);
}

// A partial range: tracks the selection does not hold are silenced in the
// copy (a range without tracks holds them all, by time), and on the tracks it holds
// the copy keeps only what the selection chose: streams it does not cover are
// emptied, events outside it go, a note crossing the range end ends there.
// Only the copy is changed: each stream stops sharing its events first (one
// that cannot is left whole rather than changing the project's events).
void CCmdAudMixdown::TrimCopy(CSelection* selection) {
    bool any = false;
    const std::int32_t count = Copy->GetTrackCount(FALSE);
    for (std::int32_t i = 0; i < count && !any; ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(Copy->GetTrack(i, &track)) && track && selection->IsTrackSelected(track->GetTrackId()))
            any = true;
    }
    auto* events = dynamic_cast<CTrkEvtSelection*>(selection);
    const std::int64_t rangeEnd = StartSamples + LengthSamples;
    for (std::int32_t i = 0; i < count; ++i) {
        CTrack* track = nullptr;
        if (FAILED(Copy->GetTrack(i, &track)) || !track)
            continue;
        if (any && !selection->IsTrackSelected(track->GetTrackId())) {
            track->GetStrip().SetArchived(TRUE);
            continue;
        }
        CTrack* source = nullptr;
        if (!events || FAILED(Project->GetTrackById(track->GetTrackId(), &source)) || !source ||
            source->GetStreamCount() != track->GetStreamCount())
            continue;
        for (std::int32_t s = track->GetStreamCount() - 1; s >= 0; --s) {
            CStream* copy = track->GetStreamAt(s);
            CStream* original = source->GetStreamAt(s);
            if (!copy || !original || copy->GetEventCount() != original->GetEventCount() || !copy->DetachSharedData())
                continue;
            if (any && !events->IsStreamSelected(original)) {
                copy->DeleteAllEvents();
                continue;
            }
            if (any && events->IsStreamWhollySelected(original, TRUE))
                continue;
            // Chosen event by event, or through the whole track within the range.
            const bool bySet = any && events->HasSelectedEvents(original) != FALSE;
            for (std::int32_t e = copy->GetEventCount() - 1; e >= 0; --e) {
                std::int32_t from = 0, to = 0;
                const CEvent* event = copy->GetEventSamples(e, &from, &to);
                if (!event)
                    continue;
                // A controller, patch or other state before the range sets what the range
                // plays with; it stays, as it does when the project plays from there. Notes
                // and audio sound only where they lie.
                const bool sounds = event->GetKind() == CEvent::NOTE || event->GetKind() == CEvent::WAVE;
                const bool stateBefore = !sounds && from < StartSamples;
                if (bySet && !events->IsEventInSelection(original, e)) {
                    if (!stateBefore)
                        copy->DeleteEvents(e, 1);
                    continue;
                }
                if (from >= StartSamples && to <= rangeEnd)
                    continue;
                if (from < rangeEnd && rangeEnd < to) {
                    if (event->GetKind() == CEvent::NOTE) {
                        CEvent shortened;
                        copy->GetEventAbs(&shortened, e);
                        std::int32_t tick = 0;
                        copy->GetEventAndTick(e, &tick);
                        shortened.SetDuration(std::max(EndTicks - tick, 0));
                        copy->ReplaceEvent(e, shortened);
                    }
                    continue;
                }
                if (!stateBefore && (from >= StartSamples || to <= StartSamples))
                    copy->DeleteEvents(e, 1);
            }
        }
    }
}

HRESULT CCmdAudMixdown::AddRendererFor(std::int32_t node, std::int32_t channels, std::int32_t* counter) {
    ITopologyManager* topology = CopyTopology();
    IAudioRenderer* renderer = nullptr;
    const std::int32_t kind = MixdownRendererKind(Settings.FileType);
    HRESULT hr = topology->CreateRenderer(static_cast<std::uint32_t>(kind), &renderer);
    if (FAILED(hr) || !renderer)
        return FAILED(hr) ? hr : E_FAIL;
    Renderers.push_back(renderer);
    WAVEFORMATEXTENSIBLE format = Format;
    const auto n = static_cast<WORD>(MixdownChannelsFor(Settings, channels));
    // A file of another width than the mix's gets its own format: one wider than stereo is
    // extensible, with the speakers of the surround configuration in its channel mask.
    if (n != format.Format.nChannels && n > 0)
        format = BuildMixdownFormat(Settings, channels, topology->GetSurroundConfigPtr());
    const std::uint32_t split = Settings.ChannelFormat == BOUNCE_SETTINGS::kSplit ? 1u : 0u;
    // Fed by a new output of the node, which the node keeps feeding where it fed; without a tee
    // the node's own output 0 is taken from where it fed and feeds the renderer alone.
    const auto id = static_cast<std::int32_t>(renderer->GetRendererId());
    std::int32_t out = 0;
    std::int32_t in = 0;
    IAudioBus* bus = nullptr;
    CAudioBus* processor = nullptr;
    std::uint32_t position = 0;
    // Track sources are rendered with every bus cut, and a track plays only while its output 0
    // is connected: a tee for a track source is a bus the render makes, fed by output 0.
    const bool teeBus = UsesTee() && Settings.SourceKind == BOUNCE_SETTINGS::kTrackSources;
    if (UsesTee() && !teeBus) {
        if (FAILED(hr = topology->AddNodeOutput(node, &out)))
            return hr;
        m_tees.emplace_back(node, out);
    } else {
        IAudioProcessor* source = nullptr;
        std::int32_t peer = -1, peerInput = -1;
        if (FAILED(hr = topology->GetNode(node, &source, nullptr)) || !source ||
            FAILED(hr = source->GetOutputId(0, &out)))
            return FAILED(hr) ? hr : E_POINTER;
        if (topology->GetConnection(node, out, &peer, &peerInput) == S_OK && FAILED(hr = topology->Disconnect(node, out)))
            return hr;
    }
    // The output `stream` of bus `from` switched on.
    const auto enable = [&](std::int32_t from, std::int32_t stream) {
        HRESULT result = S_OK;
        if (FAILED(result = topology->GetBus(from, &bus)) || !(processor = dynamic_cast<CAudioBus*>(bus)) ||
            FAILED(result = processor->GetOutputIndex(stream, &position)) ||
            (processor->IsOutputDisabled(position) != S_OK &&
             FAILED(result = topology->EnableNodeOutput(from, position, TRUE))))
            return FAILED(result) ? result : E_FAIL;
        return S_OK;
    };
    // A source wider than the file (a surround bus into a stereo file or clip) reaches the
    // renderer through a bus of the file's width that the render makes: its mixer folds the
    // surround signal down as a stereo main folds a surround bus that feeds it. The renderer
    // takes only its own width, and a bus hands every output the width of its mix. A track
    // source's tee is such a bus, of the file's width.
    std::int32_t feed = node;
    if ((channels > 2 && n < channels) || teeBus) {
        std::uint32_t fold = 0;
        IAudioBus* made = nullptr;
        IAudioProcessor* foldNode = nullptr;
        std::int32_t foldInput = 0;
        // Flag 2: a surround bus, for a file wider than stereo.
        if (FAILED(hr = enable(node, out)) || FAILED(hr = topology->AllocNodeId(&fold, TRUE)) ||
            FAILED(hr = topology->CreateBus(IAudioBus::kAuxBus, static_cast<std::int32_t>(fold), n > 2 ? 2u : 0u, &made)))
            return hr;
        feed = static_cast<std::int32_t>(fold);
        CreatedBuses.push_back(feed);
        if ((n == 1 && FAILED(hr = topology->SetBusInterleave(feed, 1))) ||
            FAILED(hr = topology->GetNode(feed, &foldNode, nullptr)) || !foldNode ||
            FAILED(hr = AssignTrackOutputBus(topology, node, out, feed, &foldInput)) ||
            FAILED(hr = foldNode->GetOutputId(0, &out)))
            return FAILED(hr) ? hr : E_POINTER;
        foldNode->SetName(u"Bounce Tee Bus");
    }
    if (FAILED(hr = topology->AddNodeInput(id, &in)) || FAILED(hr = topology->Connect(feed, out, id, in)) ||
        FAILED(hr = enable(feed, out))) {
        return hr;
    }
    // The file format once the input is connected (the renderer takes the
    // input's channels from the graph).
    if (FAILED(hr = renderer->SetFormat(&format, split, Settings.ExtensibleFormat ? 1u : 0u))) {
        return hr;
    }
    // The renderer hears the feeding output at that output's width: the graph hands a renderer
    // no width when it is connected, and without it a surround source reaches the renderer as
    // stereo.
    {
        IAudioProcessor* feedNode = nullptr;
        std::uint32_t width = 0, inputIndex = 0;
        if (FAILED(hr = topology->GetNode(feed, &feedNode, nullptr)) || !feedNode ||
            FAILED(hr = feedNode->GetOutputIndex(out, &position)) ||
            FAILED(hr = feedNode->GetOutputChannels(position, &width)) ||
            FAILED(hr = renderer->GetInputIndex(in, &inputIndex)) ||
            (width > 0 && FAILED(hr = renderer->SetInputChannels(inputIndex, width))))
            return FAILED(hr) ? hr : E_POINTER;
    }
    MixdownBroadcastSource broadcast;
    if (Project) {
        broadcast.projectPath = Project->GetFilePath().GetString();
        broadcast.title = Project->GetText(0).GetString();
        broadcast.author = Project->GetText(3).GetString();
    }
    broadcast.startSamples = StartSamples;
    if (FAILED(hr = ConfigureMixdownRenderer(renderer, Settings, broadcast))) {
        return hr;
    }
    // An MP3 or Windows Media file asks for its encoder options (none registered: the
    // renderer's own stay); Cancel abandons the export without a message.
    if (Settings.Destination == BOUNCE_SETTINGS::kToFiles && (Settings.FileType == 5 || Settings.FileType == 4)) {
        if (IExportAudioDialog* dialog = GetExportAudioDialog()) {
            IUnknown* props = nullptr;
            const BOOL confirmed =
                SUCCEEDED(renderer->GetProperties(&props)) && props &&
                (Settings.FileType == 5 ? dialog->AskMp3Options(Project, props)
                                        : dialog->AskWmaOptions(Project, props, format.Format.nChannels));
            if (props)
                props->Release();
            if (!confirmed)
                return S_FALSE;
        }
    }
    // The renderer's files: the named targets of a file bounce; new wave files of the project
    // for the tracks and clips, and for a plain file bounce given no name (which then records
    // the first one).
    const bool encodedType = Settings.FileType == 3 || Settings.FileType == 6;
    if (Settings.Destination == BOUNCE_SETTINGS::kToFiles && (!Settings.FileName.empty() || encodedType)) {
        CAudDocument* doc = AudioDocOf(Project);
        if (FAILED(hr = AssignFileTargets(renderer, topology, Settings, doc ? doc->GetAudioFolder() : u"", node,
                                          counter))) {
            return hr;
        }
    } else {
        CAudDocument* doc = AudioDocOf(Project);
        if (!doc)
            return E_POINTER;
        const std::int32_t outputs = split ? format.Format.nChannels : 1;
        std::u16string nodeName;
        if (FAILED(topology->GetNodeName(node, &nodeName)))
            nodeName = u"Bounce";
        for (std::int32_t i = 0; i < outputs; ++i) {
            std::u16string path;
            const std::u16string title =
                outputs < 2 ? nodeName : nodeName + u"-" + NumberText(i + 1);
            if (FAILED(hr = doc->CreateWaveFile(&path, u"", 0, title, nullptr, 1, false)) ||
                FAILED(hr = renderer->SetFileName(static_cast<std::uint32_t>(i), reinterpret_cast<const WCHAR*>(path.c_str()))))
                return hr;
            ++*counter;
        }
    }
    return S_OK;
}

HRESULT CCmdAudMixdown::WireWholeMix(std::int32_t* counter) {
    ITopologyManager* topology = CopyTopology();
    // The mix is what the mains the tracks reach hand the hardware outputs.
    std::vector<std::int32_t> mains;
    for (const std::int32_t id : Settings.Sources) {
        IAudioBus* bus = nullptr;
        if (SUCCEEDED(topology->GetBus(id, &bus)) && bus && bus->GetKind() == IAudioBus::kOutputBus)
            mains.push_back(id);
    }
    if (mains.empty())
        return E_UNEXPECTED;
    HRESULT hr = S_OK;
    if (mains.size() == 1) {
        IAudioBus* bus = nullptr;
        if (FAILED(hr = topology->GetBus(mains.front(), &bus)) || !bus)
            return FAILED(hr) ? hr : E_POINTER;
        std::uint32_t channels = 2;
        bus->GetChannelCount(&channels);
        if (channels <= 2 || channels <= Format.Format.nChannels)
            return AddRendererFor(bus->GetId(), static_cast<std::int32_t>(channels), counter);
    }
    // Several mains, or one wider than the mix (the surround main in a stereo mix), are summed
    // into one bus of the file's width ("Entire mix"), and the file hears that bus: each main
    // gets a new output into it and keeps feeding its hardware output. A surround main folds
    // down into a stereo mix as it would into any stereo bus.
    const bool wide = Format.Format.nChannels > 2;
    std::uint32_t id = 0;
    IAudioBus* mix = nullptr;
    IAudioProcessor* mixNode = nullptr;
    if (FAILED(hr = topology->AllocNodeId(&id, TRUE)) ||
        FAILED(hr = topology->CreateBus(IAudioBus::kAuxBus, static_cast<std::int32_t>(id), wide ? 2u : 0u, &mix)))
        return hr;
    const auto mixId = static_cast<std::int32_t>(id);
    CreatedBuses.push_back(mixId);
    if (SUCCEEDED(topology->GetNode(mixId, &mixNode, nullptr)) && mixNode)
        mixNode->SetName(reinterpret_cast<const WCHAR*>(std::u16string(LoadResString(kEntireMixName)).c_str()));
    for (const std::int32_t main : mains) {
        std::int32_t out = 0;
        std::int32_t input = 0;
        IAudioBus* bus = nullptr;
        CAudioBus* processor = nullptr;
        std::uint32_t position = 0;
        if (FAILED(hr = topology->AddNodeOutput(main, &out)))
            return hr;
        m_tees.emplace_back(main, out);
        if (FAILED(hr = topology->GetBus(main, &bus)) || !(processor = dynamic_cast<CAudioBus*>(bus)) ||
            FAILED(hr = processor->GetOutputIndex(out, &position)) ||
            (processor->IsOutputDisabled(position) != S_OK &&
             FAILED(hr = topology->EnableNodeOutput(main, position, TRUE))) ||
            FAILED(hr = AssignTrackOutputBus(topology, main, out, mixId, &input)))
            return FAILED(hr) ? hr : E_FAIL;
    }
    std::uint32_t channels = 2;
    if (mix)
        mix->GetChannelCount(&channels);
    return AddRendererFor(mixId, static_cast<std::int32_t>(channels), counter);
}

HRESULT CollectMixSources(CSeq* seq, ITopologyManager* topology, std::int32_t kind, std::set<std::int32_t>* set) {
    if (!seq)
        return E_INVALIDARG;
    if (!topology)
        return E_POINTER;
    if (kind < 0 || kind > 3 || !set)
        return E_INVALIDARG;
    set->clear();
    // Kind 0 the track sources themselves, 1 the buses (kind 0 nodes) the
    // tracks feed, 2 and 3 the mains (kind 2 nodes) they reach.
    const std::int32_t nodeKind = kind == 1 ? 0 : 2;
    for (std::int32_t i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(i, &track)) || !track || !track->IsAudioTrack() || track->GetStrip().archived)
            continue;
        const std::int32_t id = track->GetTrackId();
        IAudioProcessor* node = nullptr;
        if (FAILED(topology->GetNode(id, &node, nullptr)) || !node)
            continue;
        if (kind == 0) {
            set->insert(id);
            continue;
        }
        std::uint32_t outputs = 0;
        node->GetOutputCount(&outputs);
        for (std::uint32_t o = 0; o < outputs; ++o) {
            std::int32_t stream = 0;
            // S_OK (0) is an enabled output.
            if (node->IsOutputDisabled(o) != S_OK)
                continue;
            if (FAILED(node->GetOutputId(o, &stream)))
                continue;
            if (const HRESULT hr = topology->CollectBusIds(id, stream, &nodeKind, set); FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT CCmdAudMixdown::WireSources(std::int32_t* counter) {
    ITopologyManager* topology = CopyTopology();
    for (std::int32_t source : Settings.Sources) {
        // The mains are chosen by the project's ids; the copy's mains stand for them.
        if (Settings.SourceKind == BOUNCE_SETTINGS::kMains && Project)
            if (const std::int32_t main = CopyMainFor(Project->GetTopology(), topology, source); main >= 0)
                source = main;
        IAudioBus* bus = nullptr;
        if (FAILED(topology->GetBus(source, &bus)) || !bus)
            return E_UNEXPECTED;
        // Track sources render through their track's bus; buses and mains as they are.
        const std::uint32_t want = Settings.SourceKind == BOUNCE_SETTINGS::kTrackSources ? 1u
                                   : Settings.SourceKind == BOUNCE_SETTINGS::kMains  ? 2u
                                                                                    : 0u;
        if (bus->GetKind() != want)
            return E_UNEXPECTED;
        std::uint32_t channels = 2;
        bus->GetChannelCount(&channels);
        // S_FALSE: the user abandoned the export.
        if (const HRESULT hr = AddRendererFor(source, static_cast<std::int32_t>(channels), counter); hr != S_OK)
            return hr;
    }
    return S_OK;
}

HRESULT CCmdAudMixdown::BuildRenderGraph() {
    ITopologyManager* topology = CopyTopology();
    if (!topology)
        return E_POINTER;
    if (Settings.SourceKind < 0 || Settings.SourceKind > 3)
        return E_UNEXPECTED;
    std::int32_t counter = 0;
    if (Settings.SourceKind == BOUNCE_SETTINGS::kWholeMix) {
        if (const HRESULT hr = CollectMixSources(Copy, topology, 3, &Settings.Sources); FAILED(hr))
            return hr;
        // The mix is as wide as its widest main allows: a surround main makes a surround file
        // when the channels are kept as the source's.
        if (const HRESULT hr = BuildMixdownFormat(Settings, topology, &Format); FAILED(hr))
            return hr;
        return WireWholeMix(&counter);
    }
    // The connections as they were, for the end of the render: the wiring below cuts some.
    if (!m_savedConnections) {
        if (const HRESULT hr = topology->PushConnections(); FAILED(hr))
            return hr;
        m_savedConnections = true;
    }
    if (const HRESULT hr = WireSources(&counter); hr != S_OK)
        return hr;
    // A render into clips, and any render of track sources, hears nothing but its sources: every
    // aux bus and main (none of which the render made) is cut from everything, so the rest of the
    // mix is not computed for nothing while the tracks render.
    if (Settings.Destination == BOUNCE_SETTINGS::kToClips || Settings.SourceKind == BOUNCE_SETTINGS::kTrackSources) {
        for (const std::int32_t kind : {std::int32_t{IAudioBus::kAuxBus}, std::int32_t{IAudioBus::kOutputBus}}) {
            std::uint32_t count = 0;
            if (const HRESULT hr = topology->GetBusCount(&count, kind); FAILED(hr))
                return hr;
            std::vector<std::int32_t> ids;
            for (std::uint32_t i = 0; i < count; ++i) {
                IAudioBus* bus = nullptr;
                if (SUCCEEDED(topology->GetBusByIndex(i, kind, &bus)) && bus)
                    ids.push_back(bus->GetId());
            }
            for (const std::int32_t id : ids) {
                if (std::find(CreatedBuses.begin(), CreatedBuses.end(), id) != CreatedBuses.end())
                    continue;
                if (const HRESULT hr = topology->DisconnectNode(id); FAILED(hr))
                    return hr;
            }
        }
    }
    return S_OK;
}

bool CCmdAudMixdown::UsesTee() const {
    return Settings.Destination != BOUNCE_SETTINGS::kToClips &&
           !(Settings.SourceKind == BOUNCE_SETTINGS::kTrackSources && !Settings.ApplyTrackAutomation);
}

HRESULT CCmdAudMixdown::RemoveRenderGraph() {
    ITopologyManager* topology = CopyTopology();
    HRESULT first = S_OK;
    for (IAudioRenderer* renderer : Renderers) {
        const HRESULT hr = topology ? topology->RemoveRenderer(static_cast<std::int32_t>(renderer->GetRendererId()))
                                    : E_POINTER;
        if (SUCCEEDED(first) && FAILED(hr))
            first = hr;
    }
    Renderers.clear();
    // The outputs the renderers were fed by.
    for (const auto& [node, output] : m_tees)
        if (topology) {
            // One that feeds a fold-down bus is still connected.
            std::int32_t peer = -1, peerInput = -1;
            if (topology->GetConnection(node, output, &peer, &peerInput) == S_OK)
                topology->Disconnect(node, output);
            topology->RemoveNodeOutput(node, output);
        }
    m_tees.clear();
    for (const std::int32_t id : CreatedBuses)
        if (topology)
            topology->DeleteBus(id);
    CreatedBuses.clear();
    if (m_savedConnections) {
        const HRESULT hr = topology ? topology->PopConnections() : E_POINTER;
        if (SUCCEEDED(first) && FAILED(hr))
            first = hr;
        m_savedConnections = false;
    }
    return first;
}

HRESULT CCmdAudMixdown::RenderCopy() {
    CRenderEngine* engine = GetRenderEngine();
    CAudDocument* copyDoc = AudioDocOf(Copy);
    if (!engine || !copyDoc)
        return E_ACCESSDENIED;
    HRESULT hr = engine->SetDocument(copyDoc);
    if (FAILED(hr))
        return hr;
    GetWaveDeviceTable().SetPosition(static_cast<std::int32_t>(StartSamples));
    const std::int64_t rate = std::max(copyDoc->GetSampleRate(), 1);
    const std::int64_t duration = LengthSamples * 10'000'000 / rate;
    // The automation the settings take part in: the copy's document renders only those kinds,
    // and gets its former mode back whatever the render's outcome.
    IAutomationDoc* automation = nullptr;
    AUTOMATION_RENDERMODE kept = AUTOMATION_RENDERMODE_ALL;
    bool changed = false;
    if (SUCCEEDED(copyDoc->GetAutomationDoc(&automation)) && automation) {
        std::int32_t mode = 0;
        if (Settings.ApplyTrackAutomation)
            mode |= AUTOMATION_RENDERMODE_TRACK;
        if (Settings.ApplyClipAutomation)
            mode |= AUTOMATION_RENDERMODE_CLIP;
        if (Settings.ApplyBusAutomation)
            mode |= AUTOMATION_RENDERMODE_BUS;
        if (Settings.ApplyEffectsAutomation)
            mode |= AUTOMATION_RENDERMODE_EFFECTS;
        if (Settings.ApplyMixerAutomation)
            mode |= AUTOMATION_RENDERMODE_MIXER;
        changed = SUCCEEDED(automation->GetRenderMode(&kept)) &&
                  SUCCEEDED(automation->SetRenderMode(static_cast<AUTOMATION_RENDERMODE>(mode)));
    }
    MixdownRenderSink sink;
    hr = engine->RenderToSink(StartSamples + LengthSamples, &sink, duration, Settings.RenderOption,
                              Settings.FastBounce ? TRUE : FALSE);
    if (automation) {
        if (changed)
            automation->SetRenderMode(kept);
        automation->Release();
    }
    return hr;
}

BOOL CCmdAudMixdown::RestoreAfterRender() {
    if (Project) {
        Project->SetNowWholeTicks(SavedNow);
        Project->SetShuttleProps(SavedPlayRange);
        if (MidiSwitchWasOn) {
            SetMidiOutputSwitch(true);
            MidiSwitchWasOn = 0;
        }
        if (TimeoutPunchWasOn) {
            if (CAudDocument* doc = AudioDocOf(Project))
                if (IParamConnectionGroups* groups = doc->GetParamConnectionGroupsBorrowed())
                    groups->SetTimeoutPunchEnable(TRUE);
            TimeoutPunchWasOn = 0;
        }
    }
    if (!Copy)
        return FALSE;
    MixEnables.RestoreMixEnables(Copy, Project, CopyTopology());
    return TRUE;
}

BOOL CCmdAudMixdown::TearDown() {
    RestoreBufferSize();
    if (!Copy)
        return FALSE;
    RemoveRenderGraph();
    CSeq::Destroy(Copy);
    Copy = nullptr;
    return TRUE;
}

BOOL CCmdAudMixdown::Prepare(CSelection* selection, CDuperSwapper* journal) {
    if (!selection || !journal)
        return FALSE;
    if (Settings.Destination == BOUNCE_SETTINGS::kToFiles || Settings.FirstTrack < 0)
        return TRUE;
    CSeq* seq = selection->GetSeq();
    const std::vector<std::int32_t> positions =
        MixdownDuplicatePositions(Settings.FirstTrack, static_cast<std::int32_t>(OutputFiles.size()),
                                  Settings.ChannelFormat == BOUNCE_SETTINGS::kSplit, seq->GetTrackCount(FALSE));
    for (const std::int32_t position : positions) {
        std::int32_t id = -1;
        CTrack* duplicate = nullptr;
        if (FAILED(seq->GetTrackIndexAt(position, &id)) || !journal->DupeTrack(id, &duplicate))
            return FALSE;
    }
    return TRUE;
}

BOOL CCmdAudMixdown::DoIt(CSelection* working) {
    NewStreams.clear();
    for (auto& map : SurroundMaps)
        map.clear();
    CSeq* seq = working ? working->GetSeq() : nullptr;
    CAudDocument* doc = AudioDocOf(Project);
    if (!seq || !doc)
        return FALSE;
    std::vector<std::u16string> files;
    std::vector<std::int64_t> lengths;
    // Each file's output index within its renderer and that renderer's output count: a new
    // track's name and pan follow its own renderer's outputs (split channels), not the others'.
    std::vector<std::pair<std::int32_t, std::int32_t>> outputOf;
    std::vector<std::unique_ptr<CAudEvent, void (*)(CAudEvent*)>> events;
    for (const std::vector<std::u16string>& outputs : OutputFiles) {
        std::int32_t index = 0;
        for (const std::u16string& path : outputs) {
            outputOf.emplace_back(index++, static_cast<std::int32_t>(outputs.size()));
            std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
            CRegion block;
            if (path.empty()) {
                ShowMixdownMessage(kMixdownFailedText);
                return FALSE;
            }
            if (!clip || block.BindToFile(doc, reinterpret_cast<const WCHAR*>(path.c_str())) != 1) {
                ShowMixdownMessage(kMixdownFailedText);
                return FALSE;
            }
            clip->GetImp()->SetBlocks({block});
            files.push_back(path);
            lengths.push_back(clip->GetLength());
            events.push_back(std::move(clip));
        }
    }
    ITopologyManager* topology = Project->GetTopology();
    CDuperSwapper* journal = GetJournal();
    const std::vector<MixdownOutputPlace> places =
        PlanMixdownOutputs(Settings.FirstTrack, Project->GetTrackCount(FALSE), lengths);
    // The channel names of the project's surround format, for tracks made from split channels.
    std::int32_t surroundFormat = -1;
    if (CSurroundConfig* surround = topology ? topology->GetSurroundConfigPtr() : nullptr)
        surround->GetFormatId(&surroundFormat);
    const CSurroundFormat channelNames(static_cast<std::uint32_t>(surroundFormat));
    const CSurroundConfig* speakers = topology ? topology->GetSurroundConfigPtr() : nullptr;
    for (std::size_t i = 0; i < places.size() && i < events.size(); ++i) {
        const MixdownOutputPlace& place = places[i];
        if (place.skipped)
            continue;
        CTrack* track = nullptr;
        if (!place.newTrack) {
            // An existing destination: its duplicate in the journal.
            std::int32_t id = -1;
            if (!journal || FAILED(Project->GetTrackIndexAt(place.position, &id)) ||
                !journal->DupeTrack(id, &track))
                track = nullptr;
        }
        if (!track) {
            std::int32_t id = -1;
            if (!topology || FAILED(topology->GetNextTrackId(&id, TRUE)))
                return FALSE;
            // An audio track (negative port): it plays the clip it gets.
            track = CTrack::CreateTrack(seq, id, -1, 1);
            if (!track)
                return FALSE;
            JournalAddNewTrack(track, place.position);
            const auto [output, outputs] = outputOf[i];
            CString channel;
            if (outputs > 2 && FAILED(channelNames.GetChannelDisplayName(static_cast<std::uint32_t>(output), &channel)))
                channel = CString(NumberText(output + 1).c_str());
            const MixdownTrackLook look =
                MixdownNewTrackLook(FileTitle(files[i]), output, outputs, channel.GetString());
            track->SetName(CString(look.name.c_str()));
            track->SetMixParam(0, 0, 0.7952755905511811f);
            track->SetMixParam(1, 0, static_cast<float>(look.pan));
            if (outputs > 2) {
                // The surround panner puts the track at its channel's speaker; the LFE channel
                // goes to the LFE send alone.
                const bool lfe = speakers && speakers->GetLfeChannel() == output;
                double angle = 0.0;
                const int speaker = speakers && !lfe ? speakers->FindSpeakerIndex(static_cast<std::uint32_t>(output)) : -1;
                if (speaker >= 0)
                    angle = AngleToPanPosition(speakers->GetSpeaker(static_cast<std::uint32_t>(speaker)).angle);
                const std::int32_t id = track->GetTrackId();
                SurroundMaps[0][id] = {angle, 0.5};
                SurroundMaps[1][id] = {lfe ? 0.0 : 1.0, 0.0};
                SurroundMaps[2][id] = {lfe ? 0.7952755905511811 : 0.0, 0.0};
                SurroundMaps[3][id] = {0.0, 0.0};
                SurroundMaps[4][id] = {0.5, 0.5};
                SurroundMaps[5][id] = {0.0, 0.0};
            }
        }
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        if (!stream) {
            ShowMixdownMessage(kClipFailedText);
            return FALSE;
        }
        JournalAddNewStream(stream);
        CEvent event(*events[i]);
        CXTime at(stream->GetConverter(), std::int32_t{0});
        at.SetSamples(StartSamples, static_cast<std::uint32_t>(doc->GetSampleRate()));
        event.SetTime(at);
        if (!stream->InsertEvent(0, event)) {
            ShowMixdownMessage(kClipFailedText);
            return FALSE;
        }
        NewStreams[track->GetTrackId()] = stream;
    }
    TearDown();
    return TRUE;
}

// ---- Bounce to files

CCmdAudBounceToFile::CCmdAudBounceToFile() {
    Settings.SourceKind = BOUNCE_SETTINGS::kWholeMix;
    Settings.Destination = BOUNCE_SETTINGS::kToFiles;
    Settings.FileType = 1;
}

BOOL CCmdAudBounceToFile::Prepare(CSelection* selection, CDuperSwapper* journal) {
    if (!CCmdAudMixdown::Prepare(selection, journal))
        return FALSE;
    m_keepSelection = FALSE;
    return TRUE;
}

BOOL CCmdAudBounceToFile::DoIt(CSelection*) {
    const bool encoded = Settings.FileType == 3 || Settings.FileType == 6;
    // An encoded file goes beside the name the user chose; its WAVE was rendered into the
    // project's audio folder.
    std::u16string folder;
    if (Settings.FileType != 1 && Settings.FileType != 2) {
        const std::size_t slash = Settings.FileName.find_last_of(u'/');
        if (slash != std::u16string::npos)
            folder = Settings.FileName.substr(0, slash + 1);
    }
    std::int32_t position = 0;
    for (const std::vector<std::u16string>& outputs : OutputFiles) {
        for (const std::u16string& file : outputs) {
            if (position++ == UnnamedOutput) {
                ShowMixdownMessage(kMixdownFailedText);
                return FALSE;
            }
            if (file.empty())
                continue;
            if (!encoded) {
                if (Settings.FileName.empty())
                    Settings.FileName = file;
                continue;
            }
            const std::size_t slash = file.find_last_of(u'/');
            std::u16string name = slash == std::u16string::npos ? file : file.substr(slash + 1);
            name.resize(name.size() > kTemporarySuffix ? name.size() - kTemporarySuffix : 0);
            const std::u16string target = folder + name;
            const BOOL encodedOk =
                Settings.FileType == 3
                    ? ExportRealAudioFile(file.c_str(), target.c_str(), &Format.Format, Project)
                    : RunExternalEncoder(file.c_str(), target.c_str(), Settings.EncoderClassId, Project);
            std::error_code ec;
            std::filesystem::remove(std::filesystem::path(platform::text::toUtf8(file)), ec);
            if (!encodedOk) {
                if (CQuorvaneApp* app = GetQuorvaneApp())
                    app->ShowMessage(LoadResString(kEncodeFailedText), kEncodeFailedText);
            }
        }
    }
    TearDown();
    return TRUE;
}

BOOL CCmdAudBounceToFile::ExportRealAudioFile(const WCHAR* input, const WCHAR* output, const WAVEFORMATEX* format,
                                              CSeq* project) {
    IExportAudioDialog* dialog = GetExportAudioDialog();
    if (!dialog) {
        ShowMixdownMessage(kRealAudioMissingText);
        return FALSE;
    }
    return dialog->ExportRealAudio(input, output, format, project);
}

BOOL CCmdAudBounceToFile::RunInteractive(CSelection* selection) {
    IExportAudioDialog* dialog = GetExportAudioDialog();
    CSeq* project = selection ? selection->GetSeq() : nullptr;
    if (!dialog || !project)
        return FALSE;
    if (LastFileBounceSettings().Destination == BOUNCE_SETTINGS::kToFiles)
        Settings = LastFileBounceSettings();
    CAudDocument* projectDoc = AudioDocOf(project);
    if (Settings.SampleRate < 0)
        Settings.SampleRate = projectDoc ? projectDoc->GetSampleRate() : 44100;
    if (Settings.BitDepth < 0)
        Settings.BitDepth = projectDoc ? projectDoc->GetBitDepth() : 16;
    if (dialog->RunExportAudio(project, &Settings) != IDOK)
        return FALSE;
    LastFileBounceSettings() = Settings;
    return RunWithSettings(selection);
}

BOOL CCmdAudBounceToFile::RunWithSettings(CSelection* selection) {
    return Run(selection);
}

// ---- Bounce to tracks

CCmdAudBounceToTrack::CCmdAudBounceToTrack() {
    Settings.Destination = BOUNCE_SETTINGS::kToTracks;
    Settings.FirstTrack = -1;
    Settings.ChannelFormat = BOUNCE_SETTINGS::kStereo;
}

CString CCmdAudBounceToTrack::GetName() {
    return CString(LoadResString(kName));
}

BOOL CCmdAudBounceToTrack::RunInteractive(CSelection* selection) {
    CSeq* project = selection ? selection->GetSeq() : nullptr;
    if (!project)
        return FALSE;
    if (LastTrackBounceSettings().Destination == BOUNCE_SETTINGS::kToTracks) {
        Settings = LastTrackBounceSettings();
        Settings.FirstTrack = -1;
        Settings.SampleRate = -1;
        Settings.BitDepth = -1;
    }
    CAudDocument* projectDoc = AudioDocOf(project);
    if (Settings.SampleRate < 0)
        Settings.SampleRate = projectDoc ? projectDoc->GetSampleRate() : 44100;
    if (Settings.BitDepth < 0)
        Settings.BitDepth = projectDoc ? projectDoc->GetBitDepth() : 16;
    Settings.Sources.clear();
    {
        CMixdownDlg dialog(project, selection, &Settings, AfxGetMainWnd());
        if (dialog.DoModal() != IDOK)
            return FALSE;
    }
    LastTrackBounceSettings() = Settings;
    return RunWithSettings(selection);
}

BOOL CCmdAudBounceToTrack::RunWithSettings(CSelection* selection) {
    CTransportPauser pause(selection ? selection->GetSeq() : nullptr);
    if (!Settings.ApplyClipAutomation)
        Settings.ApplyTrackGain = 0;
    return Run(selection);
}

// ---- Bounce to clips

CCmdAudBounceToClip::CCmdAudBounceToClip() {
    Settings.Destination = BOUNCE_SETTINGS::kToClips;
    Settings.FirstTrack = -1;
    Settings.ChannelFormat = BOUNCE_SETTINGS::kStereo;
    Settings.SourceKind = BOUNCE_SETTINGS::kTrackSources;
    Settings.ApplyTrackAutomation = 0;
    Settings.ApplyBusAutomation = 0;
    Settings.ApplyEffectsAutomation = 0;
    Settings.ApplyBusEffects = 0;
    Settings.ApplyTrackEffects = 0;
    Settings.ApplyTrackMute = 0;
    Settings.ApplyStripArchive = 0;
    Settings.ApplyTrackPhase = 0;
    Settings.ApplyTrackGain = 0;
    Settings.ApplySends = 0;
}

CString CCmdAudBounceToClip::GetName() {
    return CString(LoadResString(CCmdAudBounceToTrack::kName));
}

BOOL CCmdAudBounceToClip::Prepare(CSelection* selection, CDuperSwapper* journal) {
    if (!CCmdAudMixdown::Prepare(selection, journal))
        return FALSE;
    m_keepSelection = FALSE;
    return TRUE;
}

BOOL CCmdAudBounceToClip::RunWithSettings(CSelection* selection) {
    if (SuppressClipAutomation) {
        Settings.ApplyMixerAutomation = 0;
        Settings.ApplyClipAutomation = 0;
    }
    return Run(selection);
}
