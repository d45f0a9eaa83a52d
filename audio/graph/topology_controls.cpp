// The topology's side of the route controls: attaching a node's automation,
// and handing an output's controls and flags to the mixer input it feeds.
#include <vector>

#include "audio/data/last_audio_error.h"
#include "audio/graph/hw_renderer.h"
#include "audio/graph/mixer.h"
#include "audio/graph/topology_manager.h"
#include "interfaces/audio_document.h"
#include "interfaces/automation.h"
#include "interfaces/topology_edit_guard.h"

namespace {

// Records the failure as the last audio error and hands the same code back, so a caller can record
// and return in one statement. Exits that return a code directly record nothing here.
HRESULT ControlFail(HRESULT hr) {
    SetLastAudioError(hr);
    return hr;
}

// The automation document of a topology's project, released on every way out.
class AutomationRef {
public:
    // A null document, or one that fails to give its automation document, leaves the pointer null,
    // and Get then returns null. The reset after a failure keeps the destructor from releasing a
    // pointer that a failed call may have written.
    explicit AutomationRef(IAudioDocument* document) {
        if (document && FAILED(document->GetAutomationDoc(&m_doc)))
            m_doc = nullptr;
    }
    ~AutomationRef() {
        if (m_doc)
            m_doc->Release();
    }
    // A copy would release the same reference a second time.
    AutomationRef(const AutomationRef&) = delete;
    AutomationRef& operator=(const AutomationRef&) = delete;
    IAutomationDoc* Get() const { return m_doc; }

private:
    IAutomationDoc* m_doc = nullptr;
};

}  // namespace

// Attaches or detaches by the same path. For a bus, the node's own lists change first, then the
// bypass flag of its kind is applied again, and last each output is relinked, because the inputs
// it feeds still hold the lists from before. Of the renderers, only the hardware renderer with
// this id is accepted.
HRESULT CTopologyManager::AttachNodeAutomation(std::int32_t id, BOOL attach) {
    IAudioProcessor* node = nullptr;
    std::int32_t kind = 0;
    if (FAILED(GetNode(id, &node, &kind)))
        return E_INVALIDARG;
    // Declared before the guard, so it is destroyed after it: the edit ends first, then the
    // automation document is released.
    AutomationRef automation(m_document);
    // The audio thread reads the bus's control lists and the mixer's (the
    // mute, gains and pans) in every round: while the engine plays, the
    // lists change only while no round runs. Nothing is to be redone.
    CTopologyEditGuard guard(this, 0);
    if (kind == kNodeBus) {
        CAudioBus* bus = FindBus(id);
        if (!bus)
            return ControlFail(E_UNEXPECTED);
        if (const HRESULT hr = bus->AttachAutomation(this, automation.Get(), attach ? 1u : 0u);
            FAILED(hr))
            return ControlFail(hr);
        ApplyControlBypass(bus, m_controlBypass[bus->GetKind() % kListCount]);
        std::uint32_t outputs = 0;
        bus->GetOutputCount(&outputs);
        HRESULT last = S_OK;
        for (std::uint32_t p = 0; p < outputs; ++p) {
            // An unconnected output gives S_FALSE, which is not a failure, so the loop goes on.
            // The caller gets the code of the last output: S_FALSE then S_OK returns S_OK, the
            // reverse order returns S_FALSE, and a bus without outputs returns S_OK.
            last = RelinkOutputDownstream(bus, p);
            if (FAILED(last))
                return ControlFail(last);
        }
        return last;
    }
    if (kind == kNodeRenderer) {
        if (!m_hwRenderer || static_cast<std::int32_t>(m_hwRenderer->GetRendererId()) != id)
            return ControlFail(E_UNEXPECTED);
        return m_hwRenderer->SetParamsAttached(automation.Get(), attach);
    }
    return E_INVALIDARG;
}

// Brings the far end of one output in line with the output's current controls and flags. It opens
// no edit guard itself; AttachNodeAutomation calls it with one held. A far node that is neither a
// bus nor the hardware renderer is left alone with S_OK.
HRESULT CTopologyManager::RelinkOutputDownstream(CAudioBus* bus, std::uint32_t position) {
    std::int32_t outputId = 0;
    if (const HRESULT hr = bus->GetOutputId(position, &outputId); FAILED(hr))
        return ControlFail(hr);
    const bool enabled = bus->IsOutputDisabled(position) == 0;
    const CAudioBus::ControlList* controls = nullptr;
    std::uint32_t mode = 0;
    std::int32_t farNode = 0;
    std::int32_t farStream = 0;
    if (FAILED(bus->GetOutputControls(outputId, &controls, &mode))) {
        // An output without controls (automation detached) must not leave
        // its former controls steering the mixer input it feeds.
        if (SUCCEEDED(GetConnection(bus->GetId(), outputId, &farNode, &farStream))) {
            if (CAudioBus* target = FindBus(farNode))
                target->LinkInputControls(farStream, {}, 0);
        }
        return S_OK;
    }
    // The output has controls but feeds nothing, so there is nothing to link.
    if (FAILED(GetConnection(bus->GetId(), outputId, &farNode, &farStream)))
        return S_FALSE;
    std::int32_t farKind = 0;
    if (const HRESULT hr = GetNode(farNode, nullptr, &farKind); FAILED(hr))
        return ControlFail(hr);
    if (farKind == kNodeBus) {
        CAudioBus* target = FindBus(farNode);
        if (!target)
            return ControlFail(E_UNEXPECTED);
        const CAudioBus::ControlList none;
        // A disabled output still relinks its target, with an empty list and mode 0, so that its
        // controls stop acting on that input.
        const HRESULT linked = enabled ? target->LinkInputControls(farStream, *controls, mode)
                                       : target->LinkInputControls(farStream, none, 0);
        if (FAILED(linked))
            return ControlFail(linked);
        CMixer* mixer = target->GetMixer();
        std::uint32_t input = 0;
        // Controls are linked by stream id, but the mixer calls below take the input's index, so
        // the id is translated first.
        if (!mixer || FAILED(target->GetInputIndex(farStream, &input)))
            return ControlFail(E_UNEXPECTED);
        // The flag queries answer with an HRESULT, so they are compared with S_OK: another success
        // code such as S_FALSE must count as no. Each later step runs only while hr is still a
        // success, and the first failure is the one reported.
        HRESULT hr = mixer->SetInputChannelGains(input, bus->IsOutputPreFader(position) == S_OK);
        // This only turns the bypass on; with the flag at zero the input's bypass setting is not
        // touched here.
        if (SUCCEEDED(hr) && m_controlBypass[bus->GetKind() % kListCount])
            hr = mixer->SetInputParamBypass(input, 1);
        if (SUCCEEDED(hr))
            hr = mixer->SetInputAlternatePan(input, bus->IsOutputModeSet(position) == S_OK);
        if (FAILED(hr))
            return ControlFail(hr);
    } else if (farKind == kNodeRenderer && m_hwRenderer &&
               static_cast<std::int32_t>(m_hwRenderer->GetRendererId()) == farNode) {
        // The hardware renderer applies its own output controls: the bus's
        // output level is not applied twice.
        if (const HRESULT hr = bus->LinkInputControls(outputId, {}, 0); FAILED(hr))
            return ControlFail(hr);
    }
    return S_OK;
}

// Links the controls of one source output, from a bus or the hardware renderer, to an input of a
// target bus. Both ends are checked before the guard is opened, so a refused call does not start
// an edit.
HRESULT CTopologyManager::RelinkInputControls(std::int32_t sourceNode, std::int32_t sourceOutput,
                                              std::int32_t targetBus, std::int32_t targetInput) {
    std::int32_t sourceKind = 0;
    std::int32_t targetKind = 0;
    if (FAILED(GetNode(sourceNode, nullptr, &sourceKind)) ||
        FAILED(GetNode(targetBus, nullptr, &targetKind)))
        return E_INVALIDARG;
    std::vector<IParamConnection*> fetched;
    const std::vector<IParamConnection*>* controls = nullptr;
    std::uint32_t mode = 0;
    if (sourceKind == kNodeBus) {
        CAudioBus* source = FindBus(sourceNode);
        if (!source)
            return E_UNEXPECTED;
        if (FAILED(source->GetOutputControls(sourceOutput, &controls, &mode)))
            return E_INVALIDARG;
    } else if (sourceKind == kNodeRenderer && m_hwRenderer &&
               static_cast<std::int32_t>(m_hwRenderer->GetRendererId()) == sourceNode) {
        std::vector<IParamConnection*>* params = nullptr;
        if (FAILED(m_hwRenderer->GetParams(sourceOutput, &params, &mode)) || !params)
            return E_INVALIDARG;
        controls = params;
    } else {
        return E_INVALIDARG;
    }
    if (targetKind != kNodeBus)
        return E_INVALIDARG;
    CAudioBus* target = FindBus(targetBus);
    if (!target)
        return E_UNEXPECTED;
    // The mixer input's lists are read by the rounds, as above.
    CTopologyEditGuard guard(this, 0);
    // The list named fetched is never filled, so the first call links an empty list with mode 0
    // before the second links the source's controls.
    if (FAILED(target->LinkInputControls(targetInput, fetched, 0)) ||
        FAILED(target->LinkInputControls(targetInput, *controls, mode)))
        return E_INVALIDARG;
    return S_OK;
}

// Sets up the controls for a connection between two buses. Ends with automation attached are
// attached again first, which also relinks their outputs; the lists are read only after that.
HRESULT CTopologyManager::LinkConnectionControls(CAudioBus* source, std::int32_t sourceOutput,
                                                 std::uint32_t outputPosition, CAudioBus* target,
                                                 std::int32_t targetInput) {
    for (CAudioBus* bus : {source, target}) {
        if (bus->IsAutomationAttached()) {
            if (const HRESULT hr = AttachNodeAutomation(bus->GetId(), TRUE); FAILED(hr))
                return hr;
        }
    }
    const CAudioBus::ControlList* controls = nullptr;
    std::uint32_t mode = 0;
    // The id -1 takes the place of an output id here, and the list it yields is linked within the
    // source bus under its first output's id. The empty check protects the access to element 0.
    if (!source->Outputs().empty() && SUCCEEDED(source->GetOutputControls(-1, &controls, &mode))) {
        if (const HRESULT hr = source->LinkInputControls(source->Outputs()[0].id, *controls, mode);
            FAILED(hr))
            return hr;
    }
    // An enabled output that has no controls leaves the target input as it is; a disabled one
    // gives it an empty list.
    if (source->IsOutputDisabled(outputPosition) == 0) {
        if (SUCCEEDED(source->GetOutputControls(sourceOutput, &controls, &mode))) {
            if (const HRESULT hr = target->LinkInputControls(targetInput, *controls, mode);
                FAILED(hr))
                return hr;
        }
    } else if (const HRESULT hr = target->LinkInputControls(targetInput, {}, 0); FAILED(hr)) {
        return hr;
    }
    return S_OK;
}
