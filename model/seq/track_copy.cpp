// Copies of tracks: the clone, the settings copy between two tracks with the
// automation values, the exchange the change journal makes, and the move of
// a track into another project.
#include <algorithm>
#include <utility>
#include <vector>

#include "interfaces/effects_bin.h"
#include "interfaces/folder_tracks.h"
#include "interfaces/time_server.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/track_layouts.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/com/global_memory.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;

// Builds a new track from an existing one, writes one track's settings onto another, exchanges two
// tracks in place and moves a track between sequences. Clone drives the copying: it makes the
// track, then copies effects, settings and streams in that order, and destroys the half-built
// track when a step fails. Effects come before settings because the automation copy pairs the
// plug-ins of both bins by their position. Automation values go into the destination's parameter
// groups, or are kept on it as pending values where no group is found.
constexpr GUID kPlugInParam = guidOf("F12EFB40-5389-11D4-8ECE-00104BC92503");

// Parameter types whose groups carry an offset beside their value.
constexpr GUID kOffsetableTypes[] = {
    guidOf("B7BDD94F-001C-11D4-8544-009027DC745A"), guidOf("B7BDD95B-001C-11D4-8544-009027DC745A"),
    guidOf("B7BDD950-001C-11D4-8544-009027DC745A"), guidOf("E7C35994-2A89-11D4-8552-009027DC745A"),
    guidOf("934C883C-1D13-11D4-854E-009027DC745A"), guidOf("F70B12D4-284F-11D4-8550-009027DC745A"),
    guidOf("F2E61C62-284F-11D4-8550-009027DC745A"),
};

// Decides in CopyParamStateTo whether a value is passed on together with its offset or alone.
bool IsOffsetableType(const GUID& type) {
    return std::find(std::begin(kOffsetableTypes), std::end(kOffsetableTypes), type) !=
           std::end(kOffsetableTypes);
}

// The automation document of a track's project, or null.
ComPtr<IAutomationDoc> AutomationDocOf(CSeq* seq) {
    // Stays null for a null sequence. Callers compare the returned pointers, so two tracks without
    // a document count as having the same one.
    ComPtr<IAutomationDoc> doc;
    if (seq)
        seq->GetAutomationDoc(doc.GetAddressOf());
    return doc;
}

}  // namespace

CTrack* CTrack::Clone(CSeq* seq, std::int32_t streamMode, std::int32_t settingsMode,
                      std::int32_t idMode, std::int32_t newId, BOOL copyEffects,
                      CDict<CStream*, CStream*>* streamMap, std::int32_t created,
                      BOOL allStreams) {
    if (!seq)
        return nullptr;
    // With idMode 1 newId is ignored, so cloning into the track's own sequence under its own id
    // ends at the next test. That test has to come before CreateTrack, which leaves an id already
    // in the map to its present track.
    const std::int32_t id = idMode == 1 ? m_index : newId;
    if (seq->HasTrackId(id))
        return nullptr;
    // Making the track also tells the project's audio side about it.
    CTrack* copy = CreateTrack(seq, id, m_strip.port, created);
    if (!copy)
        return nullptr;
    // Must run before CopySettingsFrom: CopyParamStateTo finds plug-in instances by comparing both
    // bins, and an empty destination bin would give it no pairs.
    if (copyEffects && !CopyEffectsTo(copy)) {
        DestroyTrack(copy);
        return nullptr;
    }
    if (settingsMode == 1)
        CopySettingsFrom(copy);
    else
        copy->SetOutputPort(m_strip.port);
    if (streamMode == 0)
        return copy;
    // Any mode other than 0 and 1 makes private copies: 1 stays 1, while 2 or 3 both become 2.
    const std::int32_t clipMode = streamMode == 1 ? 1 : 2;
    std::vector<GUID> copiedClips;
    // The loop walks a copy of the list, so changes to m_streams while clips are duplicated cannot
    // invalidate it.
    const std::vector<CStream*> sources = m_streams;
    for (CStream* s : sources) {
        // Frozen clips are left out unless allStreams is set; a stream without a clip is not
        // subject to this test.
        CClip* clip = s->GetClipPtr();
        if (!allStreams && clip && clip->TestFlags(CClip::kFrozen))
            continue;
        GUID guid = GUID_NULL;
        s->GetClipGuid(&guid);
        // The first stream of a clip copies the clip with all its streams.
        if (std::find(copiedClips.begin(), copiedClips.end(), guid) != copiedClips.end())
            continue;
        // For streams A1, A2 and B1 of clips A and B, A1 duplicates all of A, A2 is skipped
        // because A is already listed, and B1 duplicates B.
        copiedClips.push_back(guid);
        // Collects source-to-copy pairs for this clip alone; they reach the caller's streamMap
        // once the clip has been copied successfully.
        CDict<CStream*, CStream*> copied;
        bool ok;
        if (clip) {
            ok = SUCCEEDED(clip->Duplicate(this, copy, clipMode, &copied));
        } else {
            CStream* c = s->Clone(copy, clipMode, 1, nullptr);
            ok = c != nullptr && copied.SetAt(s, c);
        }
        if (!ok) {
            // Also destroys the streams that earlier rounds gave the copy.
            DestroyTrack(copy);
            return nullptr;
        }
        if (streamMap)
            for (int i = 0; i < copied.GetCount(); ++i)
                streamMap->SetAt(copied.GetKeyAt(i), copied.GetAt(i));
    }
    return copy;
}

// Copies from this track to the argument, the reverse of what the name suggests. A null
// destination or the track itself is ignored.
void CTrack::CopySettingsFrom(CTrack* destination) {
    CTrack* d = destination;
    if (!d || d == this)
        return;
    d->SetName(GetName(TRUE));
    d->m_text2 = m_text2;
    d->m_colors = m_colors;
    // The mark survives only on a destination whose id is 2047; a special track copied to id 5
    // gives an ordinary track.
    d->m_special = m_special && d->m_index == kSpecialId ? 1 : 0;
    m_strip.CopySettingsTo(d->m_strip);
    d->SetOutputPort(m_strip.port);
    d->SetSolo(m_strip.solo);
    // Masks out the user's mute bit, so other bits of the status word do not turn into a mute on
    // the destination.
    d->SetMute(m_strip.statusFlags & CStrip::kMutedByUser);
    d->SetRecordArm(m_strip.recordArmed);
    d->m_strip.SetInputEcho(m_strip.inputEcho);
    // A track of the same document under the same id already has these
    // values in its groups.
    if (AutomationDocOf(m_seq).Get() != AutomationDocOf(d->m_seq).Get() || m_index != d->m_index)
        CopyParamStateTo(d);
    d->m_staff = m_staff;
    // Each track owns its layouts, so the destination gets clones; sharing a pointer would let one
    // track destroy the other's layout. Passing null first discards the old ones.
    d->SetPercLayout(nullptr);
    d->SetTabLayout(nullptr);
    d->SetPercLayout(m_percLayout ? m_percLayout->Clone() : nullptr);
    d->SetTabLayout(m_tabLayout ? m_tabLayout->Clone() : nullptr);
    if (GetParent() && d->GetParent() && m_seq)
        if (ISeqAudBridge* bridge = m_seq->GetAudioBridge())
            bridge->CopyTrackAudioSettings(this, d);
    // The layer count is carried over only while layers are shown, and is at least 1: a count of 4
    // gives 4 with the switch on and 1 with it off, and a count of 0 gives 1.
    d->m_stateWords[1] = m_stateWords[2] == 0 ? 1 : std::max<std::uint32_t>(m_stateWords[1], 1);
    d->m_stateWords[2] = m_stateWords[2];
}

namespace {

// The plug-in object of an effect as a persistable one; null when either
// cannot be had.
ComPtr<IPersistStream> PersistOfEffect(IEffectsBin* bin, std::int32_t index,
                                       ComPtr<IUnknown>* object) {
    // The object is handed back as well, even when it turns out not to be persistable, because
    // CopyEffectState queries the target for a second interface.
    ComPtr<IPersistStream> persist;
    if (SUCCEEDED(bin->GetEffectObject(index, object->ReleaseAndGetAddressOf())) && *object)
        (*object)->QueryInterface(platform::com::uuidof<IPersistStream>(),
                                  platform::com::ppvArg(persist.GetAddressOf()));
    return persist;
}

// Saves one effect's state into a memory block and loads it into the other.
bool CopyEffectState(IEffectsBin* from, IEffectsBin* to, std::int32_t index) {
    // Starts with an empty movable block that the writing stream enlarges as the effect saves.
    // Until the reader takes it over, each failing exit has to free it.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
    if (!block)
        return false;
    ComPtr<IUnknown> source, target;
    ComPtr<IPersistStream> saver = PersistOfEffect(from, index, &source);
    ComPtr<IStream> writer;
    if (!saver || FAILED(CreateStreamOnHGlobal(block, FALSE, writer.GetAddressOf())) ||
        FAILED(saver->Save(writer.Get(), TRUE))) {
        // The writer goes first, since it still refers to the block being freed. It was created
        // with FALSE, so releasing it leaves the block alive.
        writer = nullptr;
        GlobalFree(block);
        return false;
    }
    writer = nullptr;
    ComPtr<IPersistStream> loader = PersistOfEffect(to, index, &target);
    if (!loader) {
        GlobalFree(block);
        return false;
    }
    // The reading stream owns the block from here on.
    ComPtr<IStream> reader;
    // A failed creation takes no ownership, so the block is still freed here.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, reader.GetAddressOf()))) {
        GlobalFree(block);
        return false;
    }
    // An adapter is told the state size before Load. GlobalSize reports the allocated size, which
    // may exceed the bytes saved.
    ComPtr<IPlugInAdapter> wrapper;
    if (SUCCEEDED(target->QueryInterface(platform::com::uuidof<IPlugInAdapter>(),
                                         platform::com::ppvArg(wrapper.GetAddressOf()))) &&
        wrapper)
        wrapper->SetStateSize(static_cast<std::uint32_t>(GlobalSize(block)));
    return SUCCEEDED(loader->Load(reader.Get()));
}

}  // namespace

BOOL CTrack::CopyEffectsTo(CTrack* destination) {
    if (!destination)
        return FALSE;
    // A missing source bin just means there are no effects; a missing destination bin fails the
    // copy once there are some.
    IEffectsBin* from = m_strip.GetOutputDevice(FALSE);
    // A track without effects has nothing to copy.
    if (!from || from->GetEffectCount() == 0)
        return TRUE;
    IEffectsBin* to = destination->m_strip.GetOutputDevice(TRUE);
    if (!to)
        return FALSE;
    to->SetBinValue(from->GetBinValue());
    const std::int32_t count = from->GetEffectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        PlugInReference reference;
        if (FAILED(from->GetEffectReference(i, &reference)))
            return FALSE;
        // An effect that cannot be inserted is passed over and the copy goes on, whereas a failed
        // reference or state copy returns FALSE and makes Clone discard its track.
        if (FAILED(to->InsertEffect(i, reference, 3)))
            continue;
        if (!CopyEffectState(from, to, i))
            return FALSE;
    }
    return TRUE;
}

HRESULT CTrack::CopyParamStateTo(CTrack* destination) {
    if (!destination || !m_seq)
        return E_POINTER;
    ComPtr<IParamConnectionGroups> groups;
    HRESULT hr = m_seq->GetParamConnectionGroups(groups.GetAddressOf());
    if (FAILED(hr))
        return hr;
    // The search is narrowed by container kind and this track's index; the other attributes are
    // left open.
    GUID any = GUID_NULL, container = CONTAINER_TRACK;
    ComPtr<IEnumParamConnectionGroups> found;
    std::uint32_t count = 0;
    hr = groups->FindByAttribute(&any, &container, m_index, &any, &any, &any, &any, kAnyParameter,
                                 nullptr, found.GetAddressOf(), &count);
    // Anything but S_OK means there is nothing to walk, and the code goes back to the caller
    // unchanged.
    if (hr != S_OK || !found)
        return hr;
    // Effects at the same place of two bins of one length are the same
    // effect: their parameters follow the instance.
    std::vector<std::pair<GUID, GUID>> instances;
    IEffectsBin* fromBin = m_strip.GetOutputDevice(FALSE);
    IEffectsBin* toBin = destination->m_strip.GetOutputDevice(FALSE);
    // Two bins of two effects give the pairs (a0, b0) and (a1, b1). Bins of two and three give
    // none, so plug-in parameters are then looked up with a null instance.
    if (fromBin && toBin && fromBin->GetEffectCount() == toBin->GetEffectCount()) {
        for (std::int32_t i = 0; i < fromBin->GetEffectCount(); ++i) {
            PlugInReference a, b;
            if (SUCCEEDED(fromBin->GetEffectReference(i, &a)) &&
                SUCCEEDED(toBin->GetEffectReference(i, &b)))
                instances.emplace_back(a.instance, b.instance);
        }
    }
    HRESULT last = hr;
    ComPtr<IParamConnectionGroup> group;
    while (found->Next(1, group.ReleaseAndGetAddressOf(), nullptr) == S_OK && group) {
        double value = 0.0, offset = 0.0;
        group->GetValue(&value);
        group->GetOffsetValue(&offset);
        // Compared with S_OK because S_FALSE is also a success code and must not count as enabled.
        const BOOL enabled = group->IsGroupEnabled() == S_OK ? TRUE : FALSE;
        // The group's first member tells which parameter it stands for, so a group without members
        // is skipped.
        ComPtr<IEnumParamConnections> members;
        ComPtr<IParamConnection> first;
        if (FAILED(group->EnumParamConnections(members.GetAddressOf())) || !members ||
            members->Next(1, first.GetAddressOf(), nullptr) != S_OK || !first)
            continue;
        GUID type = GUID_NULL;
        std::uint32_t number = kAnyParameter;
        first->GetParameterAttributes(&type, &number);
        // Both stay null except for plug-in parameters, which need class and instance to tell
        // apart equal parameter numbers of different effects.
        GUID categoryClass = GUID_NULL, instance = GUID_NULL;
        if (type == kPlugInParam) {
            GUID category = GUID_NULL, kind = GUID_NULL, sourceInstance = GUID_NULL;
            INT containerNumber = 0;
            first->GetCategoryAttributes(&category, &categoryClass);
            first->GetContainerAttributes(&kind, &containerNumber, &sourceInstance);
            for (const auto& [from, to] : instances)
                if (from == sourceInstance)
                    instance = to;
        }
        ComPtr<IParamConnectionGroup> target;
        // Overwritten for each group, so the function returns the result of the last lookup.
        last = destination->FindParamGroup(target.GetAddressOf(), type, number, instance,
                                           categoryClass);
        if (target) {
            target->EnableGroup(enabled);
            if (IsOffsetableType(type))
                target->NotifyEx(nullptr, value, offset);
            else
                target->Notify(nullptr, value, 0);
        } else {
            // The pending entry is keyed by type and number alone; the enabled state travels as
            // its flag.
            destination->SetPendingParam(type, number, value, offset, enabled);
        }
    }
    return last;
}

void CTrack::SwapForJournal(CTrack* other) {
    if (!other || other == this)
        return;
    // Both guards are held to the end of the function, covering the setters and the audio
    // exchange.
    CSeqContBusyGuard mine(&m_spinWords);
    CSeqContBusyGuard theirs(&other->m_spinWords);
    const CString name = GetName(TRUE);
    SetName(other->GetName(TRUE));
    other->SetName(name);
    std::swap(m_colors, other->m_colors);
    std::swap(m_special, other->m_special);
    {
        // The first copy overwrites this strip, so its old settings must be held: with A here and
        // B there, this track gets B and the other gets A from the held copy.
        const CStrip held(m_strip);
        other->m_strip.CopySettingsTo(m_strip);
        held.CopySettingsTo(other->m_strip);
    }
    // Kept before the setter replaces it. For two MIDI tracks on ports 1 and 3, this one takes 3
    // and the other then gets the kept 1. Solo, echo and arm follow the same pattern.
    const std::int32_t port = m_strip.port;
    SetOutputPort(other->m_strip.port);
    other->SetOutputPort(port);
    const BOOL solo = m_strip.solo;
    SetSolo(other->m_strip.solo);
    other->SetSolo(solo);
    const std::int32_t echo = m_strip.inputEcho;
    m_strip.SetInputEcho(other->m_strip.inputEcho);
    other->m_strip.SetInputEcho(echo);
    std::swap(m_staff, other->m_staff);
    // Swapping the pointers moves ownership with them; SetPercLayout and SetTabLayout would
    // destroy the layouts being exchanged.
    std::swap(m_percLayout, other->m_percLayout);
    std::swap(m_tabLayout, other->m_tabLayout);
    if (m_seq)
        if (ISeqAudBridge* bridge = m_seq->GetAudioBridge())
            bridge->SwapTrackForJournal(this, other);
    const BOOL armed = m_strip.recordArmed;
    SetRecordArm(other->m_strip.recordArmed);
    other->SetRecordArm(armed);
}

void CTrack::MoveToSequence(CSeq* seq) {
    if (!seq)
        return;
    CSeq* old = m_seq;
    if (old == seq)
        return;
    // Keeps the sequences' totals in step with their tracks. A soloed, armed track takes 1 off
    // both counters of the old sequence before leaving and adds 1 to both in the new one at the
    // end.
    auto count = [this](CSeq* s, std::int32_t delta) {
        if (m_strip.solo)
            s->AdjustCounter(CSeq::kSoloCounter, delta);
        if (m_strip.statusFlags & CStrip::kMutedByUser)
            s->AdjustCounter(CSeq::kMutedCounter, delta);
        if (m_strip.recordArmed)
            s->AdjustCounter(CSeq::kArmedCounter, delta);
    };
    if (old)
        count(old, -1);
    // Connections are rebuilt when there was no old sequence or exactly one of the two is
    // connected. Between two connected sequences UpdateConnections is not called.
    const bool reconnect = !old || (old->IsConnected() != 0) != (seq->IsConnected() != 0);
    if (old)
        old->RemoveTrack(this);
    seq->AddTrack(this);
    if (old)
        old->RemoveMidiFxInsert(m_index);
    SetParent(seq);
    // Must be set before UpdateConnections, which follows the connected state of the track's
    // sequence.
    m_seq = seq;
    SetConverter(static_cast<ITimeConvert*>(seq->GetTimeServer()));
    if (old && old->GetAudioBridge() && seq->GetAudioBridge())
        old->GetAudioBridge()->ExchangeTrackAudio(this, seq->GetAudioBridge());
    if (old && old->IsConnected())
        if (IFolderTracks* folders = old->GetFolderTracks())
            folders->Changed(1);
    if (reconnect)
        UpdateConnections();
    count(seq, 1);
}
