/*
 * Puts a plug-in's synth into the project's rack, makes the tracks that go with it and opens the
 * windows the options ask for. InstallSoftSynthRows ties two menu id ranges to InsertSoftSynth and
 * to the test that enables the items. InsertSoftSynth takes the cached options, after a dialog if
 * they call for one, then creates the synth and its tracks with the transport paused and gathers
 * the tracks in one undo group. The options live in a single static state shared by the functions
 * that get, store and forget them.
 */
#include "ui/commands/soft_synth_insert.h"

#include <string>

#include "audio/data/aud_progress.h"
#include "audio/plugins/managers/plugin_managers.h"
#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/edit_command_prompts.h"
#include "interfaces/effect_props_views.h"
#include "interfaces/plugin_ref.h"
#include "interfaces/engine_transport.h"
#include "interfaces/project_document.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/topology_manager.h"
#include "interfaces/track_folder_edits.h"
#include "midi/host/rewire_device.h"
#include "midi/host/synth_rack.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/com/unknown.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/win_consts.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/commands/edit_prompts.h"
#include "ui/commands/track_commands.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/track_folder_commands.h"

namespace commands {

namespace {

using platform::com::ComPtr;

constexpr const char16_t* kSynthOptionsKey = u"InsertDXiSynthOptions";
// The kind value and connection a new synth gets in the rack.
constexpr std::int32_t kNewSynthKindValue = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t kSynthTrackHint = 6;

struct SynthOptionName {
    const char16_t* name;
    BOOL SoftSynthInsertOptions::*field;
};
// Each row ties a registry value to its member. Loading and storing both walk this table, so an
// option without a row would be neither read nor written.
constexpr SynthOptionName kSynthOptionNames[] = {
    {u"CreatePerOutputAudioTracks", &SoftSynthInsertOptions::perOutputTracks},
    {u"CreateMidiSourceTrack", &SoftSynthInsertOptions::midiSourceTrack},
    {u"CreateMasterOutAudioTrack", &SoftSynthInsertOptions::mainOutputTrack},
    {u"AskEveryTime", &SoftSynthInsertOptions::askEveryTime},
    {u"ShowRackOnSynthInsert", &SoftSynthInsertOptions::showRack},
    {u"ShowPropsOnSynthInsert", &SoftSynthInsertOptions::showProperties},
};

struct SynthOptionsState {
    SoftSynthInsertOptions options;
    bool loaded = false;
};
SynthOptionsState& SynthOptions() {
    static SynthOptionsState state;
    return state;
}

CSynthRack* RackOf(IProjectDocument* document) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    return seq ? dynamic_cast<CSynthRack*>(seq->GetSynthRack()) : nullptr;
}

// SendMessage returns only after the command has been handled, so commands sent one after another
// take effect in that order. Without a main window nothing is sent.
void SendToMainWindow(UINT command) {
    if (CWnd* main = AfxGetMainWnd())
        ::SendMessageW(main->GetSafeHwnd(), WM_COMMAND, command, 0);
}

void ReportSynthFailure(bool rewire) {
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ShowMessageById(rewire ? kReWireCreateFailed : kSynthCreateFailed, 0);
}

// A new track at the end of the track order, its insertion added to the group.
CTrack* AddSynthTrack(IProjectDocument* document, CUndoComposite* group, bool audio) {
    // The id is allocated first because the insertion needs it and the new track is then found by
    // it. The track count, read before the insertion, is the position after the last track. The
    // caller must have checked that the document has a sequence; a failure at any step gives null.
    CSeq* seq = document->GetSeq();
    ITrackFolderEdits* edits = GetTrackFolderEdits();
    ITopologyManager* topology = seq->GetTopology();
    std::uint32_t id = 0;
    if (!edits || !topology || FAILED(topology->AllocNodeId(&id, TRUE)))
        return nullptr;
    const auto trackId = static_cast<std::int32_t>(id);
    if (FAILED(edits->InsertTrack(document, group, trackId, seq->GetTrackCount(FALSE), audio ? TRUE : FALSE, -1)))
        return nullptr;
    CTrack* track = nullptr;
    return SUCCEEDED(seq->GetTrackById(trackId, &track)) ? track : nullptr;
}

// The property view kind of a rack entry by its category: 4 for a synth of the rack, 6 for a bus's
// chain, 0 (a track's chain) for a track's and any other.
std::uint32_t PropsViewKindOfCategory(const GUID& category) {
    static constexpr GUID kBusCategory = platform::com::guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227");
    if (category == GUID_SynthOutputKind)
        return 4;
    return category == kBusCategory ? 6 : 0;
}

bool EngineRuns() {
    IRenderEngine* render = GetGuardRenderEngine();
    return render && render->GetRunState() != IRenderEngine::kRunStopped;
}

}  // namespace

SoftSynthInsertOptions& GetSoftSynthInsertOptions() {
    SynthOptionsState& state = SynthOptions();
    if (!state.loaded) {
        state.loaded = true;
        // The defaults are put back first because the loop passes each member's present value as
        // the fallback; after a forget, old values would otherwise serve as defaults. With no
        // stored AskEveryTime, TRUE goes in as 1 and comes back as TRUE. A stored 0 gives FALSE
        // and any other number TRUE.
        state.options = SoftSynthInsertOptions{};
        CAppRegKey key(kSynthOptionsKey, 0, kRegRootCurrentUser, FALSE);
        for (const SynthOptionName& entry : kSynthOptionNames) {
            BOOL& value = state.options.*entry.field;
            value = key.GetDWord(entry.name, value ? 1u : 0u) != 0 ? TRUE : FALSE;
        }
    }
    return state.options;
}

void StoreSoftSynthInsertOptions(const SoftSynthInsertOptions& options) {
    SynthOptionsState& state = SynthOptions();
    state.options = options;
    state.loaded = true;
    CAppRegKey key(kSynthOptionsKey, 1, kRegRootCurrentUser, FALSE);
    for (const SynthOptionName& entry : kSynthOptionNames)
        key.SetDWord(entry.name, options.*entry.field ? 1u : 0u);
}

// Only the flag changes. A reference handed out earlier stays valid and shows the values read by
// the next get.
void ForgetSoftSynthInsertOptions() { SynthOptions().loaded = false; }

BOOL InsertSoftSynth(IProjectDocument* document, CPlugIn* plugin) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    CSynthRack* rack = RackOf(document);
    // These refusals come before the dialog, so the user is not asked about an insertion that
    // cannot start.
    if (!plugin || !seq || !rack || shell::IsTransportRecording())
        return FALSE;
    if (GetSoftSynthInsertOptions().askEveryTime) {
        IEditCommandPrompts* prompts = GetEditCommandPrompts();
        if (!prompts)
            return FALSE;
        // The dialog takes the keyboard focus, which is given back only if the window that had it
        // still exists.
        const HWND focus = ::GetFocus();
        const std::intptr_t answer = prompts->RunInsertSoftSynthOptions();
        if (focus && ::IsWindow(focus))
            ::SetFocus(focus);
        if (answer != IDOK)
            return FALSE;
    }
    // Read after the dialog so that what was chosen there counts, and copied so that the rest
    // works with one fixed set.
    const SoftSynthInsertOptions options = GetSoftSynthInsertOptions();
    std::int32_t rackIndex = -1;
    BOOL done = FALSE;
    {
        // The pause lasts to the end of this block; the window commands and the engine command
        // after it are sent once the pause is over.
        CTransportPauser pause(seq);
        const HRESULT created = rack->CreateSynth(plugin->clsid, plugin->name, GUID_NULL, GUID_SynthOutputKind,
                                                  kNewSynthKindValue, TRUE);
        std::int32_t count = 0;
        rack->GetCount(&count);
        rackIndex = count - 1;
        if (created != S_OK) {
            if (rackIndex >= 0)
                rack->RemoveSynth(rackIndex);
            ReportSynthFailure(dynamic_cast<CReWirePlugIn*>(plugin) != nullptr);
            return FALSE;
        }
        const std::u16string name = rack->GetDisplayName(rackIndex);
        std::int32_t outputs = 0;
        // One track for each output takes precedence over the single main output track. With a
        // count of 1 the loop below asks for output 0 alone.
        if (options.perOutputTracks)
            rack->GetOutputCount(rackIndex, &outputs);
        else if (options.mainOutputTrack)
            outputs = 1;
        // The group is made under the same conditions as the track steps below, so AddSynthTrack
        // is not called without one.
        CUndoComposite* group = nullptr;
        if (outputs > 0 || options.midiSourceTrack)
            group = new CUndoComposite(kInsertSynthUndoName);
        // Closed before the transport resumes.
        CAudProgress progress(kInsertSynthProgressTitle, 0);
        progress.Update(0, 1);
        // For 4 outputs and a MIDI track there are 5 steps: the outputs bring the progress to 4 of
        // 5, and the MIDI track completes it with 1 of 1.
        const std::int64_t steps = outputs + (options.midiSourceTrack ? 1 : 0);
        bool failed = false;
        for (std::int32_t i = 0; i < outputs && !failed; ++i) {
            std::int32_t port = 0;
            std::u16string outputName;
            // An output the rack does not report is passed over.
            if (FAILED(rack->GetOutputPortId(rackIndex, i, &port)) || FAILED(rack->GetOutputPortName(port, &outputName)))
                continue;
            CTrack* track = AddSynthTrack(document, group, true);
            if (!track) {
                failed = true;
                break;
            }
            track->SetName(CString(outputName));
            track->GetStrip().SetVolume(CStrip::kDefaultVolume);
            track->GetStrip().SetPan(CStrip::kDefaultPan);
            track->SetInputSource(port);
            if (IAudTrack* audio = track->GetAudioTrack())
                audio->SetInterleave(2);
            document->Notify(nullptr, kSynthTrackHint, track->GetTrackId());
            progress.Update(i + 1, steps);
        }
        if (!failed && options.midiSourceTrack) {
            ComPtr<IUnknown> synth;
            // GetSynth hands over a reference, and Attach takes it without adding another, so it
            // is released at the end of the scope. A synth that is not loaded leaves the port at
            // -1; no MIDI track is then made, as it would have no synth to play.
            synth.Attach(rack->GetSynth(rackIndex));
            const std::int32_t port = synth ? rack->FindSynthPort(synth.Get()) : -1;
            CTrack* track = port >= 0 ? AddSynthTrack(document, group, false) : nullptr;
            if (track) {
                track->SetName(CString(name));
                track->SetOutputPort(port);
                document->Notify(nullptr, kSynthTrackHint, track->GetTrackId());
                progress.Update(1, 1);
            } else {
                failed = true;
            }
        }
        // The tracks made so far stay (as an undo step) even when a later one failed.
        if (group) {
            // An empty group is deleted because it would be an undo step that does nothing.
            // Without a history nothing else takes the group, so it is deleted here too; once
            // given to Push it must not be deleted.
            CUndoHistory* history = document->GetUndoHistory();
            if (group->GetChildCount() == 0) {
                delete group;
            } else if (!history) {
                delete group;
                failed = true;
            } else if (!history->Push(group)) {
                failed = true;  // the history took the group and let it go
            }
        }
        done = failed ? FALSE : TRUE;
    }
    // These steps run even when a track failed, because the synth itself is in the rack by now.
    // Only the return value tells the caller of the failure.
    if (options.showRack)
        SendToMainWindow(kCmdShowSynthRack);
    if (options.showProperties)
        ShowSynthProperties(document, rackIndex);
    if (!EngineRuns())
        SendToMainWindow(kCmdAudioEnginePower);
    return done;
}

BOOL ShowSynthProperties(IProjectDocument* document, std::int32_t rackIndex) {
    IEffectPropsViews* views = GetEffectPropsViews();
    CSynthRack* rack = RackOf(document);
    auto* shown = dynamic_cast<CDocument*>(document);
    if (!views || !rack || !shown || rackIndex < 0 || rackIndex >= rack->GetSynthCount())
        return FALSE;
    // This reference is owned here until ShowEffectPropsView takes it over, so a return added
    // between the two would have to release it.
    IUnknown* synth = rack->GetSynth(rackIndex);
    if (!synth)
        return FALSE;  // not loaded
    GUID category = GUID_NULL;
    std::int32_t value = 0;
    rack->GetKind(rackIndex, &category, &value);
    const std::uint32_t kind = PropsViewKindOfCategory(category);
    PlugInRef ref{};
    InitPlugInRefKind4(&ref);
    const CLSID clsid = rack->GetClsid(rackIndex);
    FillPlugInRefEntry(&ref, clsid, rack->GetDisplayName(rackIndex));
    ref.words[0] = 0;
    ref.words[1] = 0;
    // The rack keeps one class per entry, which is also the entry's second identifier.
    ref.instanceId = clsid;
    views->ShowEffectPropsView(shown, synth, &ref, kind);  // takes the synth's reference
    return TRUE;
}

BOOL CanInsertSoftSynthFromCommand(CQuorvaneMFCDoc& doc, UINT id) {
    if (shell::IsTransportRunning() || EngineRuns())
        return FALSE;
    // An id past the end of the list has no plug-in to insert.
    if (id < kFirstReWireCommand || id > kLastReWireCommand)
        return CSynthPlugInManager::GetInstance().GetPlugInFromCommand(id) ? TRUE : FALSE;
    CPlugIn* device = CReWirePlugInManager::GetInstance().GetPlugInFromCommand(id);
    // With a device but no rack there is no instance to look for, so the item is enabled.
    CSynthRack* rack = RackOf(&doc);
    if (!device || !rack)
        return device ? TRUE : FALSE;
    // One instance of a device per project.
    const std::int32_t synths = rack->GetSynthCount();
    for (std::int32_t i = 0; i < synths; ++i) {
        ComPtr<IUnknown> synth;
        synth.Attach(rack->GetSynth(i));
        ComPtr<IReWireDevice> face;
        if (!synth ||
            FAILED(synth->QueryInterface(platform::com::uuidof<IReWireDevice>(), platform::com::ppvArg(face.GetAddressOf()))))
            continue;
        // Searching from position 0 makes rfind a test for a prefix: a rack entry shown as "Mixer
        // 2" turns off the device named "Mixer".
        if (rack->GetDisplayName(i).rfind(device->name, 0) == 0)
            return FALSE;
    }
    return TRUE;
}

void InstallSoftSynthRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    const auto insert = [d](UINT id) {
        // One comparison is enough because the handler is registered for two ranges only, 56128 to
        // 56383 and 57120 to 57151: id 56130 goes to the synth list and 57121 to the ReWire list.
        // Another range would need its own test here.
        CPlugInManager& manager = id >= kFirstReWireCommand
                                      ? static_cast<CPlugInManager&>(CReWirePlugInManager::GetInstance())
                                      : static_cast<CPlugInManager&>(CSynthPlugInManager::GetInstance());
        CPlugIn* plugin = manager.GetPlugInFromCommand(id);
        if (plugin && InsertSoftSynth(d, plugin))
            if (CWnd* main = AfxGetMainWnd())
                ::RedrawWindow(main->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    };
    const auto update = [d](CCmdUI* ui) { ui->Enable(CanInsertSoftSynthFromCommand(*d, ui->m_nID)); };
    doc.AddCommandRangeRow(kFirstSoftSynthCommand, kLastSoftSynthCommand, insert);
    doc.AddUpdateRangeRow(kFirstSoftSynthCommand, kLastSoftSynthCommand, update);
    doc.AddCommandRangeRow(kFirstReWireCommand, kLastReWireCommand, insert);
    doc.AddUpdateRangeRow(kFirstReWireCommand, kLastReWireCommand, update);
}

}  // namespace commands
