/*
 * Makes two passes over one plug-in's parameters, with the picker in between. The first finds the
 * automation connection of a parameter by container, class and number, looks for the matching
 * envelope stream on the track and gathers both into a list entry; the second writes the picker's
 * choices back to the connections. Connections are looked up by the owner's own number, envelope
 * streams by the handle the automation document gives for it, so the two numbers must not be
 * swapped. A missing document, chain, plug-in or picker ends the command before anything is
 * changed.
 */
#include "audio/plugins/commands/plugin_envelopes.h"

#include <algorithm>
#include <vector>

#include "audio/plugins/commands/plugin_prompts.h"
#include "interfaces/automation.h"
#include "interfaces/fx_chain.h"
#include "interfaces/media_params.h"
#include "interfaces/project_document.h"
#include "model/automation/param_connection_envelope.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"

namespace {

using platform::com::ComPtr;

// Envelopes name their container by the automation document's handle for
// it; the number itself when the document gives none.
INT ContainerHandle(CSeq* seq, const GUID& owner, std::int32_t ownerId) {
    ComPtr<IAutomationDoc> automation;
    // A copy, because the call takes a pointer it could write through. Any result other than S_OK,
    // S_FALSE included, falls back to the owner's number.
    GUID kind = owner;
    INT handle = ownerId;
    if (FAILED(seq->GetAutomationDoc(automation.GetAddressOf())) || !automation ||
        automation->GetContainerHandle(&kind, ownerId, &handle) != S_OK)
        return ownerId;
    return handle;
}

// The track's automation stream whose envelope drives this parameter of
// this plug-in class; null when there is none.
CStream* FindEnvelopeStream(CTrack* track, const GUID& owner, INT ownerHandle,
                            const CLSID& clsid, std::uint32_t index) {
    if (!track)
        return nullptr;
    for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
        CStream* stream = track->GetStreamAt(s);
        IParamConnection* envelope = stream->GetEnvelopeObject();
        if (!envelope)
            continue;
        GUID type = GUID_NULL;
        std::uint32_t number = 0;
        GUID category = GUID_NULL;
        GUID plugInClass = GUID_NULL;
        GUID container = GUID_NULL;
        INT containerNumber = 0;
        GUID containerGuid = GUID_NULL;
        if (FAILED(envelope->GetParameterAttributes(&type, &number)) ||
            FAILED(envelope->GetCategoryAttributes(&category, &plugInClass)) ||
            FAILED(envelope->GetContainerAttributes(&container, &containerNumber, &containerGuid)))
            continue;
        // All five must agree. The number is compared with the handle from ContainerHandle, not
        // with the owner's id.
        if (type == kPlugInParameterType && number == index && plugInClass == clsid &&
            container == owner && containerNumber == ownerHandle)
            return stream;
    }
    return nullptr;
}

// The automation connection of one parameter, with a reference; null when
// the parameter has none.
ComPtr<IParamConnection> FindConnection(IParamConnectionGroups* groups, const GUID& owner,
                                        std::int32_t ownerId, const CLSID& clsid,
                                        std::uint32_t index) {
    GUID type = CONNTYPE_AUDIO;
    GUID container = owner;
    GUID category = CATEGORY_PLUGIN;
    GUID plugInClass = clsid;
    GUID parameter = kPlugInParameterType;
    ComPtr<IEnumParamConnections> found;
    std::uint32_t count = 0;
    ComPtr<IParamConnection> connection;
    if (FAILED(groups->FindConnectionsByAttribute(&type, &container, ownerId, nullptr, &category,
                                                  &plugInClass, &parameter, index, nullptr,
                                                  found.GetAddressOf(), &count)) ||
        !found || count == 0)
        return connection;
    std::uint32_t fetched = 0;
    // A count above zero is not enough: a pointer that came with any other result is dropped, so
    // the caller gets either a fetched connection or null.
    if (found->Next(1, connection.GetAddressOf(), &fetched) != S_OK || fetched != 1)
        connection.Reset();
    return connection;
}

// The entries hold one reference on their connections until the end.
struct Entries {
    std::vector<EnvelopePickerEntry> list;
    // Runs on each way out of ChoosePlugInEnvelopes, including the return for a missing track and
    // a cancelled picker.
    ~Entries() {
        for (EnvelopePickerEntry& entry : list)
            if (entry.connection)
                entry.connection->Release();
    }
};

}  // namespace

void ChoosePlugInEnvelopes(IProjectDocument* document, const GUID& owner, std::int32_t ownerId,
                           IFxChain* chain, std::int32_t slot) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (!seq || !chain)
        return;
    ComPtr<IParamConnectionGroups> groups;
    if (FAILED(seq->GetParamConnectionGroups(groups.GetAddressOf())) || !groups)
        return;
    ComPtr<IUnknown> plugIn;
    if (!chain->GetPlugInFilter(slot, plugIn.GetAddressOf()) || !plugIn)
        return;
    PlugInRef ref{};
    if (!chain->GetPlugInInfo(slot, &ref))
        return;
    ComPtr<IMediaParamInfo> info;
    if (FAILED(plugIn->QueryInterface(platform::com::uuidof<IMediaParamInfo>(),
                                      platform::com::ppvArg(info.GetAddressOf()))) ||
        !info)
        return;
    std::uint32_t count = 0;
    if (FAILED(info->GetParamCount(&count)))
        return;

    // A bus's envelopes live on the mains track.
    const bool onTrack = owner == CONTAINER_TRACK;
    CTrack* track = nullptr;
    // The result is not tested here; the null test in the loop below catches a missing track.
    seq->GetTrackById(onTrack ? ownerId : CTrack::kSpecialId, &track);
    const INT handle = ContainerHandle(seq, owner, ownerId);

    Entries entries;
    for (std::uint32_t index = 0; index < count; ++index) {
        ComPtr<IParamConnection> connection =
            FindConnection(groups.Get(), owner, ownerId, ref.clsid, index);
        if (!connection)
            continue;
        if (!track)
            return;  // no track to show the envelopes on
        _MP_PARAMINFO parameter{};
        if (FAILED(info->GetParamInfo(index, &parameter)))
            continue;
        CStream* stream = FindEnvelopeStream(track, owner, handle, ref.clsid, index);
        EnvelopePickerEntry entry;
        const WCHAR* label = parameter.szLabel;
        // The label is a fixed array of 32 characters; bounding the search keeps a label without a
        // terminator from running past it.
        entry.name.assign(label, std::find(label, label + 32, WCHAR{0}));
        entry.parameterType = kPlugInParameterType;
        entry.parameterIndex = index;
        connection->GetID(&entry.connectionId);
        // Only S_OK means hidden, so a failed query counts as shown.
        entry.shown = connection->IsEnvelopeHidden() == S_OK ? FALSE : TRUE;
        entry.hasEnvelopeData = stream && stream->GetEventCount() > 0 ? TRUE : FALSE;
        // -1 stands for a missing stream. It is not written back, because hasEnvelopeData is FALSE
        // in that case too.
        entry.streamAttribute = stream ? stream->GetDataAttribute() : -1;
        // The reference passes from the smart pointer to the entry, and Entries releases it.
        entry.connection = connection.Detach();
        entries.list.push_back(std::move(entry));
    }

    IEnvelopePicker* picker = GetEnvelopePicker();
    if (!picker || !picker->RunEnvelopePicker(document, &entries.list))
        return;
    for (const EnvelopePickerEntry& entry : entries.list) {
        // Showing or hiding an envelope must not change its stream's look.
        CStream* stream = FindEnvelopeStream(track, owner, handle, ref.clsid, entry.parameterIndex);
        // The stream is looked up again after the picker instead of being kept from the first
        // pass. One that held no data then is left alone.
        if (stream && entry.hasEnvelopeData)
            stream->SetDataAttribute(entry.streamAttribute);
        if (FAILED(entry.connection->SetEnvelopeShown(entry.shown)))
            break;  // the rest keep their state
    }
    // Sent even when the loop broke off, since earlier connections may already have changed. A
    // track owner passes its id, a bus -1.
    document->Notify(nullptr, IProjectDocument::kHintTrackExchanged, onTrack ? ownerId : -1);
    document->Notify(nullptr, IProjectDocument::kHintEnvelopesShown, -1);
}
