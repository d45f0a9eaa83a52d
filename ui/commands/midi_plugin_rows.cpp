/*
 * Connects a range of command ids to the registered MIDI plug-ins, the offset from the first id
 * being the index in the registry list. Running a command creates the plug-in, connects it to the
 * sequence's MIDI-effect context, describes it in a reference record and passes both to the
 * property views. The update row uses the same id arithmetic to enable only entries that exist
 * while nothing is playing.
 */
#include "ui/commands/midi_plugin_rows.h"

#include <string>

#include "audio/plugins/ui/plugin_menus.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/effect_props_views.h"
#include "interfaces/engine_transport.h"
#include "interfaces/midi_fx_context.h"
#include "interfaces/plugin_ref.h"
#include "model/seq/seq.h"
#include "platform/com/class_registry.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/ui/cmd_target.h"
#include "ui/commands/track_commands.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace commands {

namespace {

using platform::com::ComPtr;

// With no render engine at all, the engine counts as stopped.
bool AudioEngineRuns() {
    IRenderEngine* render = GetGuardRenderEngine();
    return render && render->GetRunState() != IRenderEngine::kRunStopped;
}

}  // namespace

BOOL ShowRegisteredMidiPlugIn(CQuorvaneMFCDoc& doc, UINT id) {
    if (id < kFirstRegisteredMidiPlugInCommand || id > kLastRegisteredMidiPlugInCommand)
        return FALSE;
    CLSID clsid{};
    std::u16string name;
    DWORD type = 0;
    // Id 57155 asks for entry 3. An index past the end of the list fails here, before anything is
    // created.
    if (EnumRegisteredMidiPlugIns(id - kFirstRegisteredMidiPlugInCommand, &clsid, &name, &type) != S_OK)
        return FALSE;
    // Without the property views there is nowhere to show the plug-in: it is not made at all.
    IEffectPropsViews* views = GetEffectPropsViews();
    CSeq* seq = doc.GetSeq();
    if (!views || !seq)
        return FALSE;
    // The smart pointer releases the plug-in on each early return below.
    ComPtr<IUnknown> plugin;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IMfxContextClient::iid,
                                platform::com::ppvArg(plugin.GetAddressOf()))) ||
        !plugin)
        return FALSE;
    if (FAILED(seq->ConnectToMidiFxContext(plugin.Get())))
        return FALSE;
    PlugInRef ref{};
    InitPlugInRefKind4(&ref);
    // A failed GUID is not fatal: the plug-in is still shown, with a null instance id.
    if (FAILED(CoCreateGuid(&ref.instanceId)))
        ref.instanceId = GUID_NULL;
    FillPlugInRefEntry(&ref, clsid, name);
    ref.words[0] = 0;
    ref.words[1] = 0;
    // Detach gives the reference away with the call, so this function no longer releases the
    // plug-in, whatever the result.
    return views->ShowEffectPropsView(&doc, plugin.Detach(), &ref, kStandalonePropsViewKind);
}

BOOL CanShowRegisteredMidiPlugIn(UINT id) {
    if (shell::IsTransportRunning() || AudioEngineRuns())
        return FALSE;
    if (id < kFirstRegisteredMidiPlugInCommand || id > kLastRegisteredMidiPlugInCommand)
        return FALSE;
    // The range check above keeps this unsigned subtraction from wrapping. With three registered
    // plug-ins, ids 57152 to 57154 are enabled.
    return id - kFirstRegisteredMidiPlugInCommand < GetRegisteredMidiPlugInCount() ? TRUE : FALSE;
}

void InstallRegisteredMidiPlugInRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRangeRow(kFirstRegisteredMidiPlugInCommand, kLastRegisteredMidiPlugInCommand,
                           [d](UINT id) { ShowRegisteredMidiPlugIn(*d, id); });
    doc.AddUpdateRangeRow(kFirstRegisteredMidiPlugInCommand, kLastRegisteredMidiPlugInCommand,
                          [](CCmdUI* ui) { ui->Enable(CanShowRegisteredMidiPlugIn(ui->m_nID)); });
}

}  // namespace commands
