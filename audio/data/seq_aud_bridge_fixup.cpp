// The bridge's pass over a project that was just read: clip formats, the
// order of the clip lists, the automation of tracks that older files
// numbered by position, the interleave of their tracks, the deferred plug-in
// states; and the move of a container's automation to another container.
#include "audio/data/seq_aud_bridge.h"

#include <cstring>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_track.h"
#include "audio/data/region.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_renderer.h"
#include "interfaces/audio_source.h"
#include "interfaces/automation.h"
#include "files/work_file_legacy_state.h"
#include "foundation/text/path_utils.h"
#include "interfaces/synth_rack.h"
#include "interfaces/topology_manager.h"
#include "midi/click/metronome_audio.h"
#include "model/automation/named_connection.h"
#include "model/automation/param_connection_support.h"
#include "model/project/metronome.h"
#include "model/seq/legacy_automation.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/com/persist.h"
#include "platform/com/unknown.h"
#include "ui/shell/attributes/connection_attributes.h"

using platform::com::ComPtr;

namespace {

constexpr std::size_t kWaveFormatBytes = 18;

// A track's channel layout as automation sees it: 0.0 mono, 1.0 stereo.
constexpr GUID kInterleaveParameterType =
    platform::com::guidOf("4243FE6A-92BB-47A3-89B5-43598BF077FB");

// Blocks whose file has another format than the clip's first file turn
// silent: the clip's data is read in one format.
void SilenceForeignBlocks(CAudEvent* audio) {
    CAudEventImp* imp = audio ? audio->GetImp() : nullptr;
    if (imp == nullptr)
        return;
    const WAVEFORMATEX* reference = nullptr;
    for (std::int32_t i = 0; i < imp->GetBlockCount() && reference == nullptr; ++i)
        if (imp->GetBlock(i).GetFile() != nullptr)
            reference = imp->GetBlock(i).GetBlockFormatPtr();
    if (reference == nullptr)
        return;
    std::vector<CRegion> blocks;
    blocks.reserve(static_cast<std::size_t>(imp->GetBlockCount()));
    bool changed = false;
    for (std::int32_t i = 0; i < imp->GetBlockCount(); ++i) {
        blocks.push_back(imp->GetBlock(i));
        CRegion& block = blocks.back();
        if (block.GetFile() == nullptr)
            continue;
        const WAVEFORMATEX* format = block.GetBlockFormatPtr();
        if (format != nullptr && std::memcmp(format, reference, kWaveFormatBytes) == 0)
            continue;
        block.SetFile(nullptr);
        changed = true;
    }
    if (changed)
        imp->SetBlocks(std::move(blocks));
}

// An audio track's input that is one of the synth rack's outputs.
bool TakesRackOutput(const CAudTrack& aud, ISynthRack* rack) {
    return rack != nullptr && rack->TestPort(aud.GetInputPort()) == 0;
}

// The interleave an older file's track gets: a stored "mono" is checked
// against what the track plays (its clips, or else whether a synth feeds
// it); any other value is rounded to mono or stereo.
double CorrectedInterleave(double stored, const CAudTrack& aud, ISynthRack* rack) {
    if (stored != 0.0)
        return stored > 0.5 ? 1.0 : 0.0;
    if (aud.GetEventCount() > 0)
        return aud.GetMaxChannelsInRange(0, -1) != 1 ? 1.0 : 0.0;
    return TakesRackOutput(aud, rack) ? 1.0 : 0.0;
}

// A click file's name without the folders of the machine that saved it
// (either separator); empty for an empty path, and for a name that would
// step out of the folder it is put in.
CString ClickFileName(const CString& stored) {
    const std::u16string path(stored.GetString());
    const std::size_t cut = path.find_last_of(u"/\\:");
    std::u16string name = cut == std::u16string::npos ? path : path.substr(cut + 1);
    if (name == u"." || name == u"..")
        name.clear();
    return CString(name);
}

// The click file in the program's click folder, or empty when there is no
// name or the path would be too long.
CString LocalClickFile(const CString& stored) {
    const CString name = ClickFileName(stored);
    if (name.IsEmpty())
        return CString();
    CString path = GetClickSoundFolder();
    return AppendPath(&path, name.GetString()) != 0 ? path : CString();
}

}  // namespace

HRESULT CSeqAudBridge::ReparentConnections(IAutomationDoc* document, IParamConnection* temporary,
                                           const GUID& oldCategory, std::int32_t oldNumber,
                                           const GUID& newCategory, std::int32_t newNumber) {
    return ReparentConnections(document, temporary, oldCategory, oldNumber, newCategory,
                               newNumber, nullptr);
}

HRESULT CSeqAudBridge::ReparentConnections(IAutomationDoc* document, IParamConnection* temporary,
                                           const GUID& oldCategory, std::int32_t oldNumber,
                                           const GUID& newCategory, std::int32_t newNumber,
                                           const ParameterRemap* remap) {
    if (document == nullptr || temporary == nullptr)
        return E_INVALIDARG;
    if (oldNumber == newNumber && oldCategory == newCategory)
        return S_FALSE;
    ComPtr<IParamConnectionGroups> groups;
    HRESULT hr = document->QueryInterface(platform::com::uuidof<IParamConnectionGroups>(),
                                          platform::com::ppvArg(groups.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    if (!groups)
        return E_NOINTERFACE;
    GUID anyType = GUID_NULL, container = oldCategory, anyGuid = GUID_NULL;
    GUID anyCategory = GUID_NULL, anyClass = GUID_NULL, anyParameter = GUID_NULL;
    ComPtr<IEnumParamConnectionGroups> found;
    std::uint32_t count = 0;
    hr = groups->FindByAttribute(&anyType, &container, oldNumber, &anyGuid, &anyCategory,
                                 &anyClass, &anyParameter,
                                 connection_attributes::kAnyParameterNumber, nullptr,
                                 found.GetAddressOf(), &count);
    if (FAILED(hr))
        return hr;
    // Collected first: every move changes the document's index under the
    // enumeration.
    const auto moving =
        TakeAllFrom<IParamConnectionGroup>(hr == S_OK ? found.Get() : nullptr);
    for (const auto& group : moving) {
        CONNECTION_ATTRIBUTES record = connection_attributes::Fresh();
        if (FAILED(ReadConnectionAttributes(&record, group.Get(), TRUE, TRUE, TRUE, TRUE)))
            break;
        std::uint32_t connections = 0;
        if (FAILED(group->GetConnectionCount(&connections)))
            connections = 0;
        const bool keptByAttributes = connections == 0;
        if (keptByAttributes) {
            // A group that only its stored attributes keep has no connection
            // to move: the temporary connection stands in for one.
            temporary->Lock(TRUE);
            GUID oldContainer = oldCategory, noGuid = GUID_NULL;
            hr = temporary->SetContainerAttributes(&oldContainer, oldNumber, &noGuid);
            if (FAILED(hr)) {
                temporary->Lock(FALSE);
                return hr;
            }
            ApplyConnectionAttributes(record, temporary, TRUE, TRUE, TRUE, FALSE);
            if (temporary->IsOffsetable() == S_OK) {
                double neutral = 0.0;
                if (SUCCEEDED(GetParamDefaultValue(record.guidParameterType,
                                                   record.dwParameterNum, &neutral))) {
                    temporary->SetNeutralValue(neutral);
                    temporary->SetInitialOffset(neutral);
                }
            }
            temporary->Lock(FALSE);
            temporary->BindToConnectionGroup();
        }
        record.guidContainerID = newCategory;
        record.nContainerNum = newNumber;
        BOOL parameterMoved = FALSE;
        if (remap != nullptr) {
            const auto type = remap->find(record.guidParameterType);
            if (type != remap->end()) {
                const auto number = type->second.find(record.dwParameterNum);
                if (number != type->second.end()) {
                    record.dwParameterNum = number->second;
                    parameterMoved = TRUE;
                }
            }
        }
        ReattributeConnectionGroup(group.Get(), record, parameterMoved, TRUE, FALSE);
        if (keptByAttributes)
            group->UnadviseEx(temporary, static_cast<UNADVISE_OPTIONS>(UNADVISE_KEEP_GROUP |
                                                                       UNADVISE_KEEP_ATTRIBUTES));
    }
    return S_OK;
}

void CSeqAudBridge::ReparentTrackContainers() {
    ComPtr<IAutomationDoc> automation;
    if (m_document == nullptr || FAILED(m_document->GetAutomationDoc(automation.GetAddressOf())) ||
        !automation)
        return;
    ComPtr<IParamConnection> temporary;
    if (FAILED(CreateNamedConnection(u"_reparenting_connection_", 0.0,
                                     connection_attributes::kAnyContainerNumber,
                                     kReparentingParameterType, nullptr,
                                     connection_attributes::kAnyParameterNumber, automation.Get(),
                                     temporary.GetAddressOf())) ||
        !temporary)
        return;
    ISynthRack* rack = m_seq ? m_seq->GetSynthRack() : nullptr;
    const std::int32_t busCount = GetLegacyWorkFileState(m_seq).busRecords;
    const std::vector<CAudTrack*> tracks = m_document->GetTracks();
    for (auto i = static_cast<std::int32_t>(tracks.size()) - 1; i >= 0; --i) {
        CAudTrack* aud = tracks[static_cast<std::size_t>(i)];
        const std::int32_t id = aud->GetId();
        if (id == CTrack::kSpecialId)
            continue;
        CTrack* track = nullptr;
        const bool isAudio = m_seq == nullptr || FAILED(m_seq->GetTrackById(id, &track)) ||
                             track == nullptr || track->IsAudioTrack();
        ParameterRemap remap;
        if (isAudio) {
            std::map<std::uint32_t, std::uint32_t> byBus;
            IAudioSource* source = aud->GetAudioSource();
            for (std::int32_t k = 0; source != nullptr && k < busCount; ++k) {
                std::uint32_t number = 0;
                if (SUCCEEDED(source->GetBusParameterNumber(k + 1, &number)))
                    byBus[static_cast<std::uint32_t>(k)] = number;
            }
            for (const GUID& type : kTrackSendParameterTypes)
                remap[type] = byBus;
        }
        if (FAILED(ReparentConnections(automation.Get(), temporary.Get(), CONTAINER_TRACK, i,
                                       CONTAINER_TRACK, id, isAudio ? &remap : nullptr)))
            continue;
        ComPtr<IParamConnectionGroups> groups;
        if (FAILED(automation->QueryInterface(platform::com::uuidof<IParamConnectionGroups>(),
                                              platform::com::ppvArg(groups.GetAddressOf()))) ||
            !groups)
            continue;
        ComPtr<IParamConnectionGroup> interleave;
        interleave.Attach(FindFirstConnectionGroup(groups.Get(), CONTAINER_TRACK, id,
                                                   kInterleaveParameterType,
                                                   connection_attributes::kAnyParameterNumber));
        double value = 0.0;
        if (interleave && SUCCEEDED(interleave->GetCurrentValue(&value)))
            interleave->Notify(nullptr, CorrectedInterleave(value, *aud, rack), FALSE);
        for (std::int32_t s = 0; rack != nullptr && s < rack->GetSynthCount(); ++s) {
            GUID category{};
            std::int32_t number = 0;
            if (SUCCEEDED(rack->GetOutputTarget(s, &category, &number)) &&
                category == CONTAINER_TRACK && number == i)
                rack->SetOutputTarget(s, CONTAINER_TRACK, id);
        }
    }
}

void CSeqAudBridge::RebindGraphParameters() {
    ITopologyManager* topology = m_document ? m_document->GetTopology() : nullptr;
    if (topology == nullptr)
        return;
    // Track buses of tracks that are gone, or that play MIDI, have no
    // parameters of their own to bind.
    std::vector<std::int32_t> ids;
    std::uint32_t count = 0;
    if (SUCCEEDED(topology->GetBusCount(&count, ITopologyManager::kListAll))) {
        for (std::uint32_t j = 0; j < count; ++j) {
            IAudioBus* bus = nullptr;
            if (FAILED(topology->GetBusByIndex(j, ITopologyManager::kListAll, &bus)) || !bus)
                continue;
            const std::int32_t id = bus->GetId();
            CTrack* track = nullptr;
            if (bus->GetKind() != IAudioBus::kTrackBus ||
                (id != CTrack::kSpecialId && m_seq != nullptr &&
                 SUCCEEDED(m_seq->GetTrackById(id, &track)) && track && track->IsAudioTrack()))
                ids.push_back(id);
        }
    }
    for (std::int32_t id : ids)
        topology->AttachNodeAutomation(id, TRUE);
    IAudioRenderer* renderer = nullptr;
    if (SUCCEEDED(topology->GetRendererByIndex(0, &renderer)) && renderer)
        topology->AttachNodeAutomation(static_cast<std::int32_t>(renderer->GetRendererId()), TRUE);
}

void CSeqAudBridge::RelocateClickFiles() {
    CMetronome* metronome = m_seq ? m_seq->GetMetronome() : nullptr;
    if (metronome == nullptr || !metronome->m_audioClickOn ||
        !(metronome->m_clickWhilePlaying || metronome->m_clickWhileRecording ||
          metronome->m_countInLength > 0))
        return;
    auto* click = dynamic_cast<CMetronomeAudio*>(metronome->GetAudio());
    if (click == nullptr)
        return;
    ITopologyManager* topology = m_document ? m_document->GetTopology() : nullptr;
    if (IClickGraph* graph = topology ? topology->GetClickGraph() : nullptr)
        click->SetUp(graph);
    const CString first = LocalClickFile(click->GetFirstBeatSound());
    if (!first.IsEmpty()) {
        metronome->m_firstBeatFile = first;
        click->SetFirstBeatSound(first);
    }
    const CString other = LocalClickFile(click->GetOtherBeatSound());
    if (!other.IsEmpty()) {
        metronome->m_otherBeatFile = other;
        click->SetOtherBeatSound(other);
    }
    click->CheckClickFiles();
}

std::int32_t CSeqAudBridge::FixUpAfterLoad(std::int32_t rebind) {
    const std::int32_t major = m_seq ? m_seq->GetFileVersion(0) : -1;
    if (m_document != nullptr) {
        for (CAudTrack* aud : m_document->GetTracks()) {
            if (rebind != 0)
                for (std::int32_t i = 0; i < aud->GetEventCount(); ++i)
                    SilenceForeignBlocks(aud->GetEvent(i));
            aud->SortEvents();
        }
    }
    if (major < CSeq::kFirstCurrentMajor) {
        // Older files numbered tracks by position, outputs and aux buses by
        // number; their automation and synth targets move to the tracks'
        // ids and to the buses that replaced the others.
        ReparentTrackContainers();
        ReparentOutputConnections();
        ReparentAuxConnections();
    }
    RebindGraphParameters();
    if (major == CSeq::kFirstCurrentMajor)
        ReparentOutputConnections();
    std::int32_t result = kFixUpDone;
    for (auto& [plugIn, state] : m_deferred) {
        if (FAILED(plugIn->Load(state)))
            result = kFixUpPlugInStateLost;
    }
    ClearDeferredLoads();
    if (major < CSeq::kFirstCurrentMajor && m_document != nullptr && m_seq != nullptr) {
        ISynthRack* rack = m_seq->GetSynthRack();
        for (CAudTrack* aud : m_document->GetTracks())
            if (TakesRackOutput(*aud, rack))
                aud->SetInterleave(2);
    }
    // Click files were saved with the folders of the machine that wrote the
    // project; the program's own click folder holds them here.
    RelocateClickFiles();
    return result;
}
