// The route controls of a bus: which automatable controls each output gets
// for its gain mode, how they are made through the audio parameter factory
// and handed to the mixer, and how an automation group's state is kept in
// the stream record while its control is away.
#include <cstddef>
#include <cstring>
#include <utility>

#include "audio/data/last_audio_error.h"
#include "audio/graph/audio_bus.h"
#include "audio/graph/graph_engine_values.h"
#include "audio/graph/mixer.h"
#include "audio/graph/params/audio_param_factory.h"
#include "audio/graph/surround_config.h"
#include "interfaces/audio_param_connection.h"
#include "interfaces/automation.h"
#include "interfaces/topology_manager.h"
#include "platform/com/unknown.h"

namespace {

using platform::com::guidOf;

// Records the failure as the last audio error and hands the same code back, so an error path can
// do both in its return statement.
HRESULT FailWith(HRESULT hr) {
    SetLastAudioError(hr);
    return hr;
}


// CreateControl picks between these by bus kind; an aux bus is filed under CONTAINER_BUS instead.
constexpr GUID kTrackContainer = guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
constexpr GUID kOutputBusContainer = guidOf("4EBCC744-E83E-4C85-AC92-6177217BD097");

constexpr GUID kBusVolume = guidOf("F2E61C62-284F-11D4-8550-009027DC745A");
constexpr GUID kBusPan = guidOf("F70B12D4-284F-11D4-8550-009027DC745A");

// The type is also the key under which KeepGroupState files a group's state in the stream record.
// Two controls of one output must therefore never share a type, or the later one would overwrite
// the state of the earlier.
constexpr GUID kSendLevel = guidOf("934C883C-1D13-11D4-854E-009027DC745A");
constexpr GUID kSendAngle = guidOf("638B2CDA-96FB-412B-81E0-CB9898B6AEBC");
constexpr GUID kSendFocus = guidOf("50EF9480-CDBF-4F40-B211-9B22938D6ADA");
constexpr GUID kSendLfe = guidOf("897B6960-9F58-46B0-A75E-C53EF4439D0F");
constexpr GUID kSendSpread = guidOf("33381FE0-87FB-4F44-9C17-3A604E6E2A53");
constexpr GUID kSendBalance = guidOf("B49E23AE-221F-4531-9A15-DD636211DF28");
constexpr GUID kSendSpeakers = guidOf("54F3B435-DDE1-40A7-A260-CB91F1DEC56F");
constexpr GUID kSendPan = guidOf("E7C35994-2A89-11D4-8552-009027DC745A");
constexpr GUID kOutputLevel = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kOutputAngle = guidOf("825E90C9-9F03-4873-85BF-94ABCD6D06D2");
constexpr GUID kOutputFocus = guidOf("3397148B-64E8-4F21-835E-D1BC428B654E");
constexpr GUID kOutputLfe = guidOf("F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D");
constexpr GUID kOutputSpread = guidOf("0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88");
constexpr GUID kOutputBalance = guidOf("CFA692BD-659F-48D1-8A4C-716B0B1E6A9B");
constexpr GUID kOutputPan = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kOutputSpeakers = guidOf("0564EB7F-C8BE-43C9-8721-6BEBD8CF621E");
constexpr GUID kTrackMute = guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F");
constexpr GUID kOutputMute = guidOf("B7BDD951-001C-11D4-8544-009027DC745A");

// The neutral value of a spread control stands for the spread width.
constexpr double kSpreadDefault = -1.0;

// A kSend control goes only to outputs after the main one and carries the output's stream id as
// its parameter number. A kWhole control may go to any output and carries 0xFFFFFFFF.
enum Route : std::uint32_t { kSend, kWhole };

// One control an output may get, in the order the mixer pin reads them, and
// the gain modes that carry it (bit per mode).
struct OutputControl {
    GUID type;
    // Becomes the control's initial offset, except that kSpreadDefault is first replaced by the
    // width worked out from the surround configuration.
    double neutral;
    Route route;
    // Tested as 1 << mode, with the mode SetupOutputControls chose.
    std::uint32_t modes;
    bool trackOnly;
};

// Turns a list of gain modes into a bit mask, so Modes({10, 12}) gives 0x1400. Each mode must be
// below 32 for the shift to be valid.
constexpr std::uint32_t Modes(std::initializer_list<std::uint32_t> modes) {
    std::uint32_t bits = 0;
    for (std::uint32_t m : modes)
        bits |= 1u << m;
    return bits;
}

// Modes 8, 9, 11 and 12 arise only for sends, but 7 is also the mode of the main output of a
// surround bus that feeds a surround target. The route check in CreateOutputControls keeps these
// controls off that output.
constexpr std::uint32_t kSends = Modes({7, 8, 9, 11, 12});
constexpr std::uint32_t kAll = 0xFFFFFFFFu;

// Row order is list order, which the mixer reads by position and IsMuted counts back from the end,
// so the mutes must stay last. As an example, mode 8 yields send level, send pan, output level,
// output pan and output mute, in that order.
const OutputControl kOutputControls[] = {
    {kSendLevel, kUnityFader, kSend, kSends, false},
    {kSendAngle, 0.5, kSend, Modes({11, 12}), false},
    {kSendFocus, 1.0, kSend, Modes({11, 12}), false},
    {kSendLfe, 0.0, kSend, Modes({11, 12}), false},
    {kSendSpread, kSpreadDefault, kSend, Modes({11, 12}), false},
    {kSendBalance, 0.5, kSend, Modes({11, 12}), false},
    {kSendSpeakers, 0.0, kSend, Modes({11, 12}), false},
    {kSendPan, 0.5, kSend, Modes({8, 9}), false},
    {kOutputLevel, kUnityFader, kWhole, kAll, false},
    {kOutputAngle, 0.5, kWhole, Modes({10, 12}), false},
    {kOutputFocus, 1.0, kWhole, Modes({10, 12}), false},
    {kOutputLfe, 0.0, kWhole, Modes({10, 12}), false},
    {kOutputSpread, kSpreadDefault, kWhole, Modes({10, 12}), false},
    {kOutputBalance, 0.5, kWhole, Modes({10, 12}), false},
    {kOutputPan, 0.5, kWhole, Modes({6, 8, 9}), false},
    {kOutputSpeakers, 0.0, kWhole, Modes({10, 11, 12}), false},
    {kTrackMute, 0.0, kWhole, Modes({6, 10}), true},
    {kOutputMute, 0.0, kWhole, kAll, false},
};

// A call that succeeds but yields no group counts as having none. On true, the caller's pointer
// holds its own reference, which keeps the group usable after the control has left it.
bool HasGroup(IParamConnection* control, platform::com::ComPtr<IParamConnectionGroup>* group) {
    return SUCCEEDED(control->GetConnectionGroup(group->ReleaseAndGetAddressOf())) && *group;
}

// A control whose connection type cannot be read counts as visible.
bool IsHidden(IParamConnection* control) {
    GUID type = GUID_NULL;
    return SUCCEEDED(control->GetConnectionType(&type)) && type == CONNTYPE_HIDDEN;
}

}  // namespace

// Null when the bus has no input (key -1) or the output has gone; the state helpers then do
// nothing. The pointer leads into the bus's own stream list, so it must not be kept across adding
// or removing a stream.
CAudioProcessor::CStreamInfo* CAudioBus::ControlRecord(std::int32_t key) {
    if (key == -1)
        return MutableInputs().empty() ? nullptr : &MutableInputs()[0];
    std::uint32_t index = 0;
    if (FAILED(GetOutputIndex(key, &index)) || index >= MutableOutputs().size())
        return nullptr;
    return &MutableOutputs()[index];
}

// Saves the group's value, offset and record flag under the control's parameter type, replacing
// any earlier entry. Does nothing without a record or a group, so it has to run while the control
// is still grouped.
void CAudioBus::KeepGroupState(CStreamInfo* record, IParamConnection* control) {
    platform::com::ComPtr<IParamConnectionGroup> group;
    if (!record || !HasGroup(control, &group))
        return;
    GUID type = GUID_NULL;
    std::uint32_t number = 0;
    if (FAILED(control->GetParameterAttributes(&type, &number)))
        return;
    AttributeValue saved;
    group->GetValue(&saved.a);
    group->GetOffsetValue(&saved.b);
    // S_FALSE is a success code too, so only an exact S_OK counts as armed.
    saved.word = group->IsRecordEnabled() == S_OK ? 1u : 0u;
    record->attributes[type] = saved;
}

// The counterpart of KeepGroupState: the control must already be bound to its group. With no entry
// for its type, the group is left as it is. The entry stays in the record after use.
void CAudioBus::RestoreGroupState(CStreamInfo* record, IParamConnection* control) {
    platform::com::ComPtr<IParamConnectionGroup> group;
    if (!record || !HasGroup(control, &group))
        return;
    GUID type = GUID_NULL;
    std::uint32_t number = 0;
    if (FAILED(control->GetParameterAttributes(&type, &number)))
        return;
    const auto found = record->attributes.find(type);
    if (found == record->attributes.end())
        return;
    group->NotifyEx(nullptr, found->second.a, found->second.b);
    group->EnableRecord(static_cast<std::int32_t>(found->second.word));
}

HRESULT CAudioBus::AttachAutomation(ITopologyManager* topology, IAutomationDoc* automation,
                                    std::uint32_t attach) {
    std::uint32_t outputs = 0;
    if (const HRESULT hr = GetOutputCount(&outputs); FAILED(hr))
        return hr;
    m_attached = attach != 0;
    if (attach)
        CreateBusControls(automation);
    else
        RemoveControls(-1);
    for (std::uint32_t i = 0; i < outputs; ++i) {
        std::int32_t id = 0;
        if (const HRESULT hr = GetOutputId(i, &id); FAILED(hr))
            return hr;
        if (attach) {
            // S_FALSE, meaning the output already has suitable controls, is not a failure, so
            // attaching again passes over such outputs.
            if (const HRESULT hr = SetupOutputControls(topology, automation, id); FAILED(hr))
                return hr;
        } else {
            RemoveControls(id);
        }
    }
    // The chain's effects own their controls; a failure there leaves the
    // bus's own controls in place and is reported once the document is kept.
    HRESULT chainResult = S_OK;
    if (IBusEffectsChain* chain = GetChainQueries())
        chainResult = chain->AttachAutomation(automation, attach != 0);
    m_automation = attach ? automation : nullptr;
    return FAILED(chainResult) ? FailWith(chainResult) : S_OK;
}

// Makes the volume and, on a stereo bus, the pan, then links the list to the mixer's output.
// Volume must come first because the mixer reads the list by position. Returns S_FALSE for other
// bus kinds or when the list already exists.
HRESULT CAudioBus::CreateBusControls(IAutomationDoc* automation) {
    if (m_kind != kAuxBus || m_controls.count(-1))
        return S_FALSE;
    try {
        m_controls.emplace(-1, ControlList{});
    } catch (...) {
        return FailWith(E_UNEXPECTED);
    }
    CString name;
    GetName(&name);
    if (const HRESULT hr = CreateControl(automation, -1, name, kUnityFader, kBusVolume, 0xFFFFFFFFu);
        FAILED(hr))
        return hr;
    const bool stereo = !m_surround;
    if (stereo) {
        if (const HRESULT hr = CreateControl(automation, -1, name, 0.5, kBusPan, 0xFFFFFFFFu);
            FAILED(hr))
            return hr;
    }
    if (Outputs().empty())
        return S_OK;
    // The gain mode passed is 2 for stereo and 1 for surround, the same values GetOutputControls
    // reports for key -1.
    return LinkInputControls(Outputs()[0].id, m_controls[-1], stereo ? 2u : 1u);
}

// The mode of a send also depends on where output 0 goes, and it is worked out only when this
// runs. After output 0 is rerouted, the sends must be set up again for their modes to follow.
HRESULT CAudioBus::SetupOutputControls(ITopologyManager* topology, IAutomationDoc* automation,
                                       std::int32_t streamId) {
    std::uint32_t index = 0;
    if (const HRESULT hr = GetOutputIndex(streamId, &index); FAILED(hr))
        return hr;
    if (!topology)
        return FailWith(E_POINTER);
    // Any answer other than FALSE counts as stereo.
    const bool toSurround = topology->IsOutputStereo(m_id, streamId) == FALSE;
    bool mainToSurround = toSurround;
    if (index > 0)
        mainToSurround = topology->IsOutputStereo(m_id, Outputs()[0].id) == FALSE;
    const bool surroundBus = m_surround != 0;

    // For a send, a surround bus gives 7; a stereo bus gives 8 or 11 by the send's own target,
    // plus 1 when output 0 goes to surround. A stereo send beside a surround main output is thus 8
    // + 1 = 9. For output 0 the base is 3 or 6, plus 4 for a surround target, so a stereo bus
    // feeding surround gets 6 + 4 = 10.
    std::uint32_t mode = 0;
    if (index > 0)
        mode = surroundBus ? 7u : (toSurround ? 11u : 8u) + (mainToSurround ? 1u : 0u);
    else
        mode = (surroundBus ? 3u : 6u) + (toSurround ? 4u : 0u);

    if (m_controls.count(streamId)) {
        if (surroundBus || Outputs()[index].word2 == mode)
            return S_FALSE;
        // Removing keeps each group's state by parameter type, so types that both modes share get
        // it back when remade. Going from 8 to 11, the send level is restored, while the send
        // pan's state waits in the record.
        RemoveControls(streamId);
    }
    if (const HRESULT hr = CreateOutputControls(topology, automation, mode, streamId); FAILED(hr))
        return FailWith(hr);
    CStreamInfo* record = ControlRecord(streamId);
    if (!record)
        return FailWith(E_INVALIDARG);
    // Written only once the controls exist, because the comparison above takes this word as the
    // mode of the present list.
    record->word2 = mode;
    return S_OK;
}

HRESULT CAudioBus::CreateOutputControls(ITopologyManager* topology, IAutomationDoc* automation,
                                        std::uint32_t mode, std::int32_t streamId) {
    if (!automation)
        return E_FAIL;
    if (m_kind > kOutputBus)
        return S_OK;
    // The width is the wrap angle as a fraction of a full circle: 90 degrees gives 0.25. Without a
    // surround configuration it stays 0.
    double spread = 0.0;
    if (topology) {
        if (CSurroundConfig* config = topology->GetSurroundConfigPtr())
            spread = config->GetWrapAngle() / 360.0;
    }
    if (m_controls.count(streamId))
        return FailWith(E_UNEXPECTED);
    try {
        m_controls.emplace(streamId, ControlList{});
    } catch (...) {
        return FailWith(E_UNEXPECTED);
    }
    CString name;
    if (const HRESULT hr = GetName(&name); FAILED(hr))
        return FailWith(hr);
    std::uint32_t index = 0;
    if (const HRESULT hr = GetOutputIndex(streamId, &index); FAILED(hr))
        return FailWith(hr);
    for (const OutputControl& control : kOutputControls) {
        if ((control.modes & (1u << mode)) == 0)
            continue;
        // Needed for mode 7, which the main output of a surround bus shares with its sends.
        if (control.route == kSend && index == 0)
            continue;
        if (control.trackOnly && m_kind != kTrackBus)
            continue;
        const double neutral = control.neutral == kSpreadDefault ? spread : control.neutral;
        const std::uint32_t number =
            control.route == kSend ? static_cast<std::uint32_t>(streamId) : 0xFFFFFFFFu;
        if (const HRESULT hr = CreateControl(automation, streamId, name, neutral, control.type, number);
            FAILED(hr))
            return FailWith(hr);
    }
    return S_OK;
}

// Makes one control and appends it to the key's list, which must already exist. A visible control
// is then bound to its group, which gets back any state kept from an earlier control of the same
// type.
HRESULT CAudioBus::CreateControl(IAutomationDoc* automation, std::int32_t key, const WCHAR* name,
                                 double neutral, const GUID& parameterType, std::uint32_t number) {
    const auto list = m_controls.find(key);
    if (list == m_controls.end())
        return E_INVALIDARG;
    GUID connectionType = CONNTYPE_AUDIO;
    // The bus's own controls are always filed under the aux-bus container.
    const std::uint32_t kind = key == -1 ? kAuxBus : m_kind;
    GUID container = kind == kAuxBus     ? CONTAINER_BUS
                     : kind == kTrackBus ? kTrackContainer
                                         : kOutputBusContainer;
    GUID containerGuid = GUID_NULL;
    GUID category = CATEGORY_MIXER;
    GUID categoryClass = GUID_NULL;
    GUID type = parameterType;
    // The factory takes the double as two 32-bit halves, low word first: 0.5 is passed as 0 and
    // 0x3FE00000.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &neutral, sizeof bits);
    IParamConnection* control = nullptr;
    const HRESULT made = CreateAudioParamConnectionEx(
        automation, static_cast<std::uint32_t>(m_controls.size()), name,
        static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32), &connectionType,
        &container, m_id, &containerGuid, &category, &categoryClass, &type, nullptr, number, nullptr,
        &control);
    if (FAILED(made) || !control)
        return FailWith(FAILED(made) ? made : E_FAIL);
    if (const HRESULT hr = control->SetInitialOffset(neutral); FAILED(hr)) {
        control->Release();
        return FailWith(hr);
    }
    try {
        // From here the list owns the reference. Earlier failures release the control by hand;
        // later ones must not, since RemoveControls will.
        list->second.push_back(control);
    } catch (...) {
        control->Release();
        return FailWith(E_OUTOFMEMORY);
    }
    if (IsHidden(control))
        return S_OK;
    if (const HRESULT hr = control->BindToConnectionGroup(); FAILED(hr))
        return FailWith(hr);
    RestoreGroupState(ControlRecord(key), control);
    return S_OK;
}

// The visitor must not add or remove keys in m_controls while the list is being walked. The record
// passed to it may be null.
template <typename Visit>
HRESULT CAudioBus::ForEachControl(std::int32_t key, Visit&& visit) {
    const auto list = m_controls.find(key);
    if (list == m_controls.end())
        return E_INVALIDARG;
    CStreamInfo* record = ControlRecord(key);
    for (IParamConnection* control : list->second)
        visit(record, control);
    return S_OK;
}

HRESULT CAudioBus::RemoveControls(std::int32_t key) {
    const HRESULT hr = ForEachControl(key, [this](CStreamInfo* record, IParamConnection* control) {
        platform::com::ComPtr<IParamConnectionGroup> group;
        if (HasGroup(control, &group)) {
            // Has to come before Unadvise, because the state is reached through the control's
            // group.
            KeepGroupState(record, control);
            group->Unadvise(control);
        }
        control->Release();
    });
    // Erased only after the walk, since the visitor runs over this very list.
    if (SUCCEEDED(hr))
        m_controls.erase(key);
    return hr;
}

void CAudioBus::DetachAllControls() {
    // The bus's own controls, then each output's in output order, then any
    // list whose output has gone already; the chain's effects last.
    if (m_controls.count(-1))
        RemoveControls(-1);
    for (const CStreamInfo& output : Outputs())
        if (m_controls.count(output.id))
            RemoveControls(output.id);
    // These outputs no longer have a record, so their controls are released without their group
    // state being kept. Each pass erases the key it was given, so the loop ends.
    while (!m_controls.empty())
        RemoveControls(m_controls.begin()->first);
    // The chain needs the document it was attached to, so the pointer is cleared only afterwards.
    if (m_automation) {
        if (IBusEffectsChain* chain = GetChainQueries())
            chain->AttachAutomation(m_automation, false);
    }
    m_automation = nullptr;
    m_attached = false;
}

HRESULT CAudioBus::RelinkControls(std::int32_t key) {
    return ForEachControl(key, [this](CStreamInfo* record, IParamConnection* control) {
        // Hidden controls are left ungrouped, just as when CreateControl makes them.
        if (IsHidden(control))
            return;
        control->BindToConnectionGroup();
        RestoreGroupState(record, control);
    });
}

HRESULT CAudioBus::UnlinkControls(std::int32_t key) {
    const auto list = m_controls.find(key);
    if (list == m_controls.end())
        return E_INVALIDARG;
    CStreamInfo* record = ControlRecord(key);
    for (IParamConnection* control : list->second)
        KeepGroupState(record, control);
    return S_OK;
}

// Saves nothing itself: run UnlinkControls first if the state is to survive. The group is still
// reachable after Unadvise through the local reference.
HRESULT CAudioBus::UngroupControls(std::int32_t key) {
    const auto list = m_controls.find(key);
    if (list == m_controls.end())
        return E_INVALIDARG;
    for (IParamConnection* control : list->second) {
        platform::com::ComPtr<IParamConnectionGroup> group;
        if (HasGroup(control, &group)) {
            group->Unadvise(control);
            group->EnableRecord(0);
        }
    }
    return S_OK;
}

HRESULT CAudioBus::RelinkAllControls() {
    RelinkControls(-1);
    for (const CStreamInfo& output : Outputs())
        RelinkControls(output.id);
    return S_OK;
}

// Two passes, because ungrouping disarms a group's recording. If controls of two keys shared a
// group, a single pass would save the second key's record flag after the first had cleared it.
HRESULT CAudioBus::UnlinkAllControls() {
    std::vector<std::int32_t> keys{-1};
    for (const CStreamInfo& output : Outputs())
        keys.push_back(output.id);
    for (std::int32_t key : keys)
        UnlinkControls(key);
    for (std::int32_t key : keys)
        UngroupControls(key);
    return S_OK;
}

// The main output's controls end with the output mute; a track bus keeps
// the track's own mute just before it.
HRESULT CAudioBus::IsMuted() {
    if (Outputs().empty())
        return E_INVALIDARG;
    const auto list = m_controls.find(Outputs()[0].id);
    if (list == m_controls.end())
        return E_INVALIDARG;
    // Counts back from the end, as the list's length varies with the mode. In mode 6 an aux bus
    // holds level, pan and mute, so 3 - 1 gives index 2; a track bus holds one more, and 4 - 2
    // gives index 2, the track mute.
    const std::ptrdiff_t at =
        static_cast<std::ptrdiff_t>(list->second.size()) - (m_kind == kTrackBus ? 2 : 1);
    if (at < 0)
        return E_INVALIDARG;
    const auto* mute = dynamic_cast<const IAudioParamValue*>(list->second[static_cast<std::size_t>(at)]);
    if (!mute)
        return E_INVALIDARG;
    // The mute is a continuous value, taken as on from 0.5 upwards.
    return mute->CurrentValue() >= 0.5 ? S_OK : S_FALSE;
}

// Either out pointer may be null, and neither is written for an absent key. The list belongs to
// the bus and is valid only until the key's controls are removed.
HRESULT CAudioBus::GetOutputControls(std::int32_t key, const ControlList** list,
                                     std::uint32_t* mode) {
    const auto found = m_controls.find(key);
    if (found == m_controls.end())
        return E_INVALIDARG;
    if (list)
        *list = &found->second;
    if (mode) {
        if (key == -1) {
            *mode = m_surround ? 1u : 2u;
        } else {
            const CStreamInfo* record = ControlRecord(key);
            *mode = record ? record->word2 : 0u;
        }
    }
    return S_OK;
}

// The stream's direction decides the target: an input goes to the mixer pin of the same index, the
// main output to the mixer's output. A send returns S_FALSE with nothing linked.
HRESULT CAudioBus::LinkInputControls(std::int32_t streamId, const ControlList& list,
                                     std::uint32_t gainMode) {
    CMixer* mixer = InnerMixer();
    if (!mixer)
        return FailWith(E_UNEXPECTED);
    std::uint32_t isOutput = 0;
    if (const HRESULT hr = GetStreamDirection(streamId, &isOutput); FAILED(hr))
        return FailWith(hr);
    if (isOutput) {
        // Only the main output passes through the mixer's output pin; a
        // send's controls act at the bus input it feeds.
        if (Outputs().empty() || Outputs()[0].id != streamId)
            return S_FALSE;
        return mixer->SetOutputParams(list, gainMode);
    }
    std::uint32_t index = 0;
    if (const HRESULT hr = GetInputIndex(streamId, &index); FAILED(hr))
        return FailWith(hr);
    return mixer->SetInputParams(list, index, gainMode);
}
