// A project's automation record arming: the groups of the connections that
// match a set of attributes are armed or disarmed, passing over the
// parameters a track of the other kind cannot record.
#include <iterator>

#include "interfaces/automation.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;

// Parameters of MIDI tracks, which an audio track's arming passes over.
constexpr GUID kMidiOnlyParams[] = {
    guidOf("B7BDD95B-001C-11D4-8544-009027DC745A"),  // MIDI controller
    guidOf("8F81D335-CBC4-415A-8B7D-8753144D5D7D"),
};
// Parameters of audio tracks (volume, pan, mute and one more), which the
// arming of a MIDI track or the special track passes over.
constexpr GUID kAudioOnlyParams[] = {
    guidOf("B7BDD94F-001C-11D4-8544-009027DC745A"),
    guidOf("B7BDD950-001C-11D4-8544-009027DC745A"),
    guidOf("B7BDD951-001C-11D4-8544-009027DC745A"),
    guidOf("F12EFB40-5389-11D4-8ECE-00104BC92503"),
};

template <std::size_t N>
bool IsOneOf(const GUID& type, const GUID (&set)[N]) {
    for (const GUID& g : set)
        if (g == type)
            return true;
    return false;
}

bool AnyNull(const CSeq::AutomationAttributes& a) {
    return !a.connectionType || !a.containerKind || !a.containerGuid || !a.categoryId ||
           !a.categoryClsid || !a.parameterType;
}

// One of the connection groups' searches by attributes.
template <class Enum>
using Search = HRESULT (IParamConnectionGroups::*)(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*,
                                                    std::uint32_t, LPWSTR, Enum**,
                                                    std::uint32_t*);

// S_OK with what matches; 1 when nothing does, E_FAIL without connection
// groups, or the search's failure.
template <class Enum>
HRESULT FindMatching(CSeq* seq, Search<Enum> search, const CSeq::AutomationAttributes& a,
                     ComPtr<Enum>* found, std::uint32_t* count) {
    ComPtr<IParamConnectionGroups> groups;
    if (FAILED(seq->GetParamConnectionGroups(groups.GetAddressOf())) || !groups)
        return E_FAIL;
    *count = 0;
    const HRESULT hr = (groups.Get()->*search)(
        a.connectionType, a.containerKind, a.containerNumber, a.containerGuid, a.categoryId,
        a.categoryClsid, a.parameterType, a.parameterNumber, a.parameterName,
        found->GetAddressOf(), count);
    if (FAILED(hr))
        return hr;
    return (hr != S_OK || !found->Get() || *count == 0) ? 1 : S_OK;
}

}  // namespace

HRESULT CSeq::EnableAutomationRecord(BOOL on, const AutomationAttributes& attributes,
                                     std::uint32_t* count) {
    if (AnyNull(attributes) || !count)
        return E_POINTER;
    ComPtr<IEnumParamConnections> found;
    const HRESULT hr = FindMatching<IEnumParamConnections>(
        this, &IParamConnectionGroups::FindConnectionsByAttribute, attributes, &found, count);
    if (hr != S_OK)
        return hr;

    // Only a request for any parameter of a track is narrowed to its kind.
    bool skipMidi = false, skipAudio = false;
    CTrack* track = nullptr;
    if (*attributes.parameterType == GUID_NULL &&
        SUCCEEDED(GetTrackById(attributes.containerNumber, &track)) && track) {
        skipMidi = track->IsAudioTrack() != 0;
        skipAudio = !skipMidi;
    }
    HRESULT result = 1;
    ComPtr<IParamConnection> connection;
    while (found->Next(1, connection.ReleaseAndGetAddressOf(), nullptr) == S_OK && connection) {
        if (skipMidi || skipAudio) {
            GUID type = GUID_NULL;
            std::uint32_t number = 0;
            if (SUCCEEDED(connection->GetParameterAttributes(&type, &number)) &&
                ((skipMidi && IsOneOf(type, kMidiOnlyParams)) ||
                 (skipAudio && IsOneOf(type, kAudioOnlyParams))))
                continue;
        }
        ComPtr<IParamConnectionGroup> group;
        if (connection->GetConnectionGroup(group.GetAddressOf()) != S_OK || !group)
            continue;
        result = group->EnableRecord(on ? TRUE : FALSE);
        if (FAILED(result))
            break;
    }
    return result;
}

HRESULT CSeq::IsAutomationRecordEnabled(BOOL* enabled, const AutomationAttributes& attributes,
                                        std::uint32_t* count) {
    if (AnyNull(attributes) || !enabled || !count)
        return E_POINTER;
    *enabled = FALSE;
    ComPtr<IEnumParamConnectionGroups> found;
    const HRESULT hr = FindMatching<IEnumParamConnectionGroups>(
        this, &IParamConnectionGroups::FindByAttribute, attributes, &found, count);
    if (hr != S_OK)
        return hr;
    HRESULT result = 1;
    ComPtr<IParamConnectionGroup> group;
    while (found->Next(1, group.ReleaseAndGetAddressOf(), nullptr) == S_OK && group) {
        result = group->IsRecordEnabled();
        if (result == S_OK) {
            *enabled = TRUE;
            return S_OK;
        }
    }
    return result;
}
