#include "app/shell_wiring.h"

#include <filesystem>
#include <memory>

#include "foundation/persist/file_stream.h"
#include "foundation/persist/stream_file.h"
#include "midi/host/seq_per_project_host.h"
#include "model/seq/seq.h"
#include "platform/com/trace_log.h"
#include "platform/system/text.h"
#include "ui/commands/cmd_length.h"
#include "ui/commands/cmd_retrograde.h"
#include "ui/commands/cmd_split_clips.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/edit_prompts.h"
#include "ui/framework/controls/console_services.h"
#include "ui/dialogs/base/screen_colors.h"
#include "ui/dialogs/edit_command_dialogs.h"
#include "ui/dialogs/export/file_export_audio_dlg.h"
#include "ui/dialogs/media/audio_command_dialogs.h"
#include "ui/dialogs/media/media_wiring.h"
#include "ui/dialogs/options/global_options_sheet.h"
#include "ui/dialogs/options/midi_input_filter_sheet.h"
#include "ui/dialogs/patches/bank_patch_dlg.h"
#include "ui/dialogs/patches/drum_row_props_dlg.h"
#include "ui/dialogs/patches/patch_browser_dlg.h"
#include "panels/surfaces/ctrl_surface.h"
#include "ui/dialogs/report/folder_track_props_dlg.h"
#include "ui/dialogs/report/ongoing_process_dlg.h"
#include "ui/dialogs/shell_dialogs.h"
#include "ui/dialogs/tracks/chord_library.h"
#include "ui/dialogs/tracks/show_tracks_runner.h"
#include "ui/shell/hardware_owner.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/main_frame_commands.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/play_list_doc.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/shell_prompt.h"
#include "ui/shell/transport_shell.h"
#include "ui/views/midi/drum_presets.h"
#include "ui/views/midi/ev_view.h"
#include "ui/views/track/tv_combo_controls.h"

namespace app {

namespace {

// What the main frame's transport commands, status bar and transport bar ask of the program;
// made with the main frame and kept for the process: a frame still open when the shell's parts
// go (a close refused while playing) may yet ask it.
std::unique_ptr<CProgramTransportShell>& TransportShell() {
    static std::unique_ptr<CProgramTransportShell> shell;
    return shell;
}

// The dialogs the main window runs for other libraries, kept for the process like the shell.
CProgramShellDialogs& ShellDialogs() {
    static CProgramShellDialogs dialogs;
    return dialogs;
}

// The properties of a track folder, which the track view runs.
CProgramFolderPropsDialog& FolderPropsDialog() {
    static CProgramFolderPropsDialog dialog;
    return dialog;
}

// The dialog in which the console and the track view show and hide their strips.
CProgramShowTracksDialog& ShowTracksDialog() {
    static CProgramShowTracksDialog dialog;
    return dialog;
}

// The option dialogs the edit commands ask through.
CProgramEditPrompts& EditPrompts() {
    static CProgramEditPrompts prompts;
    return prompts;
}

// The option dialogs of the audio commands (pitch detection, audio format).
CProgramExportAudioDialog& ExportAudioDialog() {
    static CProgramExportAudioDialog dialog;
    return dialog;
}

CProgramAudioCommandDialogs& AudioCommandDialogs() {
    static CProgramAudioCommandDialogs dialogs;
    return dialogs;
}

// The patch browser of the strips' patch buttons and the event list's bank and patch picker.
CProgramPatchBrowser& PatchBrowser() {
    static CProgramPatchBrowser browser;
    return browser;
}
CProgramEventPropsDialogs& EventPropsDialogs() {
    static CProgramEventPropsDialogs dialogs;
    return dialogs;
}
CProgramDrumRowProps& DrumRowProps() {
    static CProgramDrumRowProps props;
    return props;
}
// The drum-map presets the strips' MIDI port menus offer: the program's preset folder, looked at
// again each time a menu asks.
class CStripDrumMapPresets final : public IStripDrumMapPresets {
public:
    int GetPresetCount() override {
        GetDrumMapPresets().Scan();
        return GetDrumMapPresets().GetCount();
    }
    CString GetPresetName(int preset) override {
        CString name;
        GetDrumMapPresets().GetName(preset, name);
        return name;
    }
    HRESULT ReadPresetInto(CSeq* seq, int preset, IUnknown* router) override {
        auto* host = seq ? dynamic_cast<CSeqPerProjectHost*>(seq->GetPerProjectHost()) : nullptr;
        CString path;
        if (!host || !router || !GetDrumMapPresets().GetPath(preset, path))
            return E_INVALIDARG;
        CStreamFile file;
        if (!file.Open(std::filesystem::path(platform::text::toUtf8(path.str())), CStreamFile::Mode::kRead))
            return E_ACCESSDENIED;
        CFileStream stream(&file);
        host->PersistDrumMap(router, &stream, FALSE);
        file.Close();
        return S_OK;
    }
};
CStripDrumMapPresets& StripDrumMapPresets() {
    static CStripDrumMapPresets presets;
    return presets;
}
CMidiInputFilterSheetRunner& InputFilterSheet() {
    static CMidiInputFilterSheetRunner sheet;
    return sheet;
}

// The control-surface host, made with the main frame and kept until the shell's parts go.
struct SurfaceHostPart {
    std::unique_ptr<CCtrlSurface> host;
    std::unique_ptr<CCtrlSurfacePicker> picker;
};
SurfaceHostPart& SurfaceHost() {
    static SurfaceHostPart part;
    return part;
}

// The host exists before the main frame, whose control-surface bar listens to it, and loads the
// saved surfaces once the frame is there.
void StartSurfaceHost() {
    SurfaceHostPart& part = SurfaceHost();
    if (part.host)
        return;
    part.host = std::make_unique<CCtrlSurface>(GetEngineSurfacePorts(), &shell::GetShellPrompt());
    part.picker = std::make_unique<CCtrlSurfacePicker>(*part.host);
    SetCtrlSurfaceHost(part.host.get());
    SetCtrlSurfacePicker(part.picker.get());
}

// The main frame saved the surfaces when it went; what is left goes, then the host.
void StopSurfaceHost() {
    SurfaceHostPart& part = SurfaceHost();
    if (!part.host)
        return;
    SetCtrlSurfacePicker(nullptr);
    part.host->ReleaseAll();
    SetCtrlSurfaceHost(nullptr);
    part.picker.reset();
    part.host.reset();
}

}  // namespace

void AddShellParts(CQuorvaneAppParts& parts) {
    shell::SetShellDialogs(&ShellDialogs());
    // The document's nudge options command opens the global options on their nudge page.
    commands::SetGlobalOptionsRunner(&global_options::RunGlobalOptionsSheet);
    SetEditCommandPrompts(&EditPrompts());
    SetAudioCommandDialogs(&AudioCommandDialogs());
    SetExportAudioDialog(&ExportAudioDialog());
    // Long operations show the shared progress window; the problem report writes its summary
    // through the trace log service.
    SetOngoingProcessFactory(&MakeOngoingProcessDlg);
    SetFolderPropsDialog(&FolderPropsDialog());
    // Projects' missing audio files, an import's missing media and safe-mode loads ask the user.
    media_dialogs::InstallMediaDialogs();
    SetPatchBrowser(&PatchBrowser());
    SetStripDrumMapPresets(&StripDrumMapPresets());
    SetEventPropsDialogs(&EventPropsDialogs());
    SetDrumRowProps(&DrumRowProps());
    SetShowTracksDialog(&ShowTracksDialog());
    // The track input menus' "Configure..." opens the filter sheet.
    track_inputs::SetMidiInputFilterSheet(&InputFilterSheet());
    platform::com::RegisterTraceLogClass();
    // Every view paints from the screen colour table, loaded before the first view exists.
    LoadScreenColors();
    SetScreenColorTable(GetScreenColorTable());
    SetScreenColorsNotify(&NotifyAllDocs);
    parts.addDocTemplates = [](CQuorvaneApp& app) {
        app.AddDocTemplate(GetProjectDocTemplate());
        app.AddDocTemplate(GetPlayListDocTemplate());
        app.SetPlayListDocTemplate(GetPlayListDocTemplate());
        return true;
    };
    parts.createMainFrame = [](CQuorvaneApp& app) -> CFrameWnd* {
        TransportShell() = std::make_unique<CProgramTransportShell>(app);
        StartSurfaceHost();
        CFrameWnd* frame = CreateProgramMainFrame(app, TransportShell().get());
        BroadcastColorChanges();
        if (frame)
            SurfaceHost().host->PersistAll(FALSE);
        return frame;
    };
    parts.switchHardwareProject = [](IProjectDocument* doc) { shell::SwitchHardwareProject(doc); };
    parts.processShellCommand = [](CQuorvaneApp& app) { return app.RunCommandLine(); };
    // The idle work's transport poll is the main frame's transport commands' poll.
    parts.pollTransportState = [] {
        CMainFrame* frame = GetMainFrame();
        if (CTransportCommands* commands = frame ? frame->GetTransportCommands() : nullptr)
            commands->PollTransportState();
    };
}

void RemoveShellParts() {
    StopSurfaceHost();
    shell::ResetHardwareHandOver();
    shell::SetShellDialogs(nullptr);
    commands::SetGlobalOptionsRunner(nullptr);
    track_inputs::SetMidiInputFilterSheet(nullptr);
    SetEditCommandPrompts(nullptr);
    SetAudioCommandDialogs(nullptr);
    SetExportAudioDialog(nullptr);
    SetOngoingProcessFactory(nullptr);
    SetFolderPropsDialog(nullptr);
    media_dialogs::RemoveMediaDialogs();
    SetPatchBrowser(nullptr);
    SetStripDrumMapPresets(nullptr);
    SetEventPropsDialogs(nullptr);
    ReleaseChordLibrary();
    DrumRowProps().Close();
    SetDrumRowProps(nullptr);
    SetShowTracksDialog(nullptr);
    SetScreenColorsNotify(nullptr);
    SetScreenColorTable(nullptr);
    DeleteColorGdiObjects();
    CProgramEditPrompts::DestroyTransposeDialog();
    CProgramEditPrompts::DestroyUnlinkDialog();
    CCmdSplitClips::DestroyOptions();
    CCmdLength::DestroyDialog();
    CCmdVelocityScale::DestroyDialog();
}

}  // namespace app
