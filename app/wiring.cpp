/*
 * Builds the table of start-up parts that the application object runs, and joins the program's
 * layers by handing each one pointers to objects and functions of another. ProgramAppParts fills
 * the table; its connectServices part runs ConnectModelServices, then the script set-up, the
 * automation start and the EQ check, and its disconnectServices part takes the connections back.
 * The plug-in lists have their own start and stop parts. What is handed out lives mostly in
 * function-local statics, so the pointers stay valid from registration until DisconnectServices
 * clears them. Order matters at both ends: a helper is registered before the step that uses it,
 * and is withdrawn before it is closed or deleted.
 */
#include "app/wiring.h"

#include "audio/media/graph/wm_runtime_loader.h"
#include "audio/media/graph/media_graph.h"
#include "platform/ui/property_frame.h"
#include "script/script_services.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/shell/file_script_functions.h"
#include "ui/shell/quorvane_app.h"
#include "ui/commands/audio_import_command.h"
#include "ui/commands/track_folder_edits.h"
#include "ui/shell/track_folder_commands.h"

#include <cstdint>
#include <memory>
#include <string>

#include "app/audio_documents.h"
#include "app/audition_host.h"
#include "app/engine_graph_values_link.h"
#include "app/project_sections.h"
#include "app/shell_wiring.h"
#include "app/track_connection_factory.h"
#include "audio/data/aud_event_layer.h"
#include "audio/data/aud_progress_reporter.h"
#include "audio/data/aud_transport.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_event_record.h"
#include "audio/data/aud_omf_import_audio.h"
#include "audio/data/aud_project_file_audio.h"
#include "files/midi_stream_loader.h"
#include "files/omf_import.h"
#include "files/project_file.h"
#include "interfaces/project_file_audio.h"
#include "panels/automation/deferred_notify.h"
#include "panels/automation/widget_automation_menus.h"
#include "panels/automation/widget_connection.h"
#include "audio/data/aud_stream_audio_files.h"
#include "audio/data/seq_aud_bridge.h"
#include "audio/engine/aud_extension.h"
#include "audio/engine/ui/bad_format_dlg.h"
#include "audio/engine/ui/wave_profiler_dialog.h"
#include "audio/engine/core_asio.h"
#include "audio/engine/core_ks.h"
#include "audio/engine/engine_graph_values.h"
#include "audio/engine/render_engine_state.h"
#include "audio/media/import/decode_to_wave.h"
#include "audio/media/ui/audio_import.h"
#include "platform/ui/input.h"
#include "platform/ui/win_consts.h"
#include "audio/media/render/file_renderer_maker.h"
#include "audio/media/video/video_factory.h"
#include "audio/plugins/chain/effects_bin.h"
#include "audio/plugins/eq/filter/eq_filter_ids.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/host/synth_filter_capsule.h"
#include "audio/plugins/managers/plugin_inventory.h"
#include "audio/plugins/offline/pitch_time_component.h"
#include "audio/plugins/offline/wave_import_converter.h"
#include "audio/data/aud_prompt.h"
#include "audio/plugins/params/audio_param_connection.h"
#include "audio/graph/hw_renderer.h"
#include "audio/graph/mixer.h"
#include "audio/graph/topology_manager.h"
#include "audio/graph/mix_schedule.h"
#include "audio/plugins/params/aud_param_collection.h"
#include "foundation/threads/seq_edit_guard.h"
#include "midi/automation_host.h"
#include "midi/click/metronome_audio.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine/transport_control.h"
#include "midi/engine_state.h"
#include "midi/host/mfx_document.h"
#include "midi/host/midi_fx_context.h"
#include "midi/host/midi_fx_chain.h"
#include "midi/host/seq_per_project_host.h"
#include "midi/host/synth_rack.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/mfx/mfx_pattern_event.h"
#include "midi/ports/port_services.h"
#include "midi/translate/record_event_translator.h"
#include "model/events/audio_event_layer.h"
#include "model/clock/clock_services.h"
#include "model/project/j5_pattern.h"
#include "model/seq/seq_persist.h"
#include "model/seq/seq_services.h"
#include "model/undo/dupe_swap_records.h"
#include "ui/dialogs/files/file_info_view.h"
#include "ui/dialogs/export/export_mgc_dlg.h"
#include "ui/dialogs/patches/bank_patch_insert.h"
#include "ui/dialogs/report/problem_report.h"
#include "ui/dialogs/tracks/automation_context.h"
#include "model/seq/track_effects_bins.h"
#include "model/seq/bus_routing.h"
#include "model/seq/project_body_helpers.h"
#include "audio/data/aud_error.h"
#include "model/streams/loop_services.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream_audio_files.h"
#include "model/undo/undo_services.h"
#include "audio/plugins/managers/plugin_managers.h"
#include "audio/plugins/commands/plugin_apply_host.h"
#include "audio/plugins/commands/plugin_prompts.h"
#include "audio/plugins/commands/plugin_setup_dialog.h"
#include "platform/audio/jack_sound_output.h"
#include "platform/com/class_registry.h"
#include "platform/system/dynlib.h"
#include "platform/system/sound_output.h"
#include "platform/ui/mci_notices.h"
#include "ui/commands/clip_doc_commands.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/cmd_aud_fade.h"
#include "ui/commands/cmd_freeze_tracks.h"
#include "ui/commands/freeze_bounce.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/midi_to_shapes.h"
#include "ui/commands/selection_holder.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_prompt.h"
#include "ui/shell/startup.h"
#include "ui/views/notation/draw/meter_key_preview.h"
#include "ui/views/notation/frame/staff_view.h"
#include "ui/views/notation/frame/staff_view_frame.h"
#include "ui/views/notation/track_layouts.h"
#include "ui/views/clips/clip_props_dlg.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/clips/envelopes/envelope_ctl.h"
#include "ui/views/clips/envelopes/envelope_manager.h"
#include "ui/views/clips/envelopes/envelope_picker_dlg.h"
#include "ui/views/clips/envelopes/midi_param_dialogs.h"
#include "ui/views/time/snap_grid_face.h"
#include "ui/views/time/tempo_dlg.h"
#include "ui/views/time/tempo_edits.h"
#include "ui/views/time/tempo_panes.h"
#include "ui/views/time/x_time_ruler_view.h"
#include "ui/views/time/time_ruler_view.h"
#include "ui/views/midi/pr_panes.h"
#include "ui/views/clips/mini_clips_frames.h"
#include "ui/views/track/mains_data_view.h"
#include "ui/views/track/tv_mains_view.h"
#include "ui/views/track/tv_track_view_frame.h"
#include "ui/views/track/tv_snap_rows.h"
#include "ui/views/midi/ev_frames.h"
#include "ui/views/midi/ctrl_pickers.h"
#include "ui/views/midi/pr_hosts.h"
#include "ui/views/midi/evt_filter_service.h"
#include "ui/views/midi/step_record_dlg.h"
#include "ui/views/midi/note_inspector_bar.h"
#include "ui/views/midi/drum_map_mgr_dlg.h"
#include "ui/views/time/tempo_frame.h"
#include "ui/views/console/mixer_view_frame.h"
#include "ui/views/time/big_time_view.h"
#include "ui/views/time/marker_pick_dlg.h"
#include "ui/views/time/markers_view.h"
#include "ui/views/time/meter_key_view.h"
#include "ui/views/console/effect_props_frames.h"
#include "ui/views/console/popup_panner.h"
#include "ui/views/console/mixing_prop_page.h"

namespace app {

namespace {
// Like the accessors after it, this makes its object on the first call and keeps it until the
// process exits. The address given to a setter therefore stays good however late a caller uses it,
// and connecting a second time hands over the same object instead of a new one.
CDialogsAutomationContext& WidgetAutomationContext() {
    static CDialogsAutomationContext context;
    return context;
}

CWidgetAutomationMenus& WidgetAutomationMenus() {
    static CWidgetAutomationMenus menus;
    return menus;
}

CWidgetConnectionFactory& WidgetConnections() {
    static CWidgetConnectionFactory factory;
    return factory;
}

// Made on the user-interface thread, whose messages carry its posted refreshes.
std::unique_ptr<CDeferredNotify>& DeferredNotify() {
    // Holds a pointer, not the object itself, so that ConnectModelServices decides when and on
    // which thread the receiver is made and DisconnectServices can destroy it before the process
    // exits. It is empty outside that span, so the accessor must not be dereferenced before
    // connecting or after disconnecting.
    static std::unique_ptr<CDeferredNotify> notify;
    return notify;
}

CRecordEventTranslator& RecordTranslator() {
    static CRecordEventTranslator translator;
    return translator;
}
CTrackLayoutFactory& TrackLayouts() {
    static CTrackLayoutFactory layouts;
    return layouts;
}
CTrackFolderEdits& TrackFolderEdits() {
    static CTrackFolderEdits edits;
    return edits;
}
// One object answers for the engine in several roles: ConnectModelServices registers it as the
// sequencer's engine state and as the transport of the edit guard, and the audition host receives
// it twice. All of them therefore see the same state.
CEngineState& EngineState() {
    static CEngineState state;
    return state;
}
CProgramAuditionHost& AuditionHost() {
    // EngineState() is evaluated before the host is constructed, so the state is complete first
    // and, since statics are destroyed in reverse order, goes after the host at exit. The host can
    // rely on both pointers for its whole life.
    static CProgramAuditionHost host(&EngineState(), &EngineState(), &PollEngineTransportEnd);
    return host;
}
platform::audio::JackSoundOutput& SoundOutput() {
    static platform::audio::JackSoundOutput output;
    return output;
}
}  // namespace

namespace {

// The engine's notices reach the user as the application's own messages do (through its prompt,
// which a test may record), so that a notice while the program starts, before any window is
// there, waits on no box.
class EnginePromptRelay final : public IUserPrompt {
public:
    // This and the other overrides look the target up again on each call and pass arguments and
    // answer through unchanged, so the relay itself holds no state.
    bool BrowseForFolder(const WCHAR* title, std::u16string& folder) override {
        return Target().BrowseForFolder(title, folder);
    }
    void ShowMessage(const WCHAR* caption, const WCHAR* text, std::uint32_t icon, std::int32_t help) override {
        Target().ShowMessage(caption, text, icon, help);
    }
    bool AskYesNo(const WCHAR* caption, const WCHAR* text, std::uint32_t icon) override {
        return Target().AskYesNo(caption, text, icon);
    }
    void Beep() override { Target().Beep(); }

private:
    // Picks the receiver at the moment of the call: the application's prompt if there is an
    // application object and it has one, otherwise the shell's prompt. The relay can thus be
    // registered before the application has a prompt and still follows one that is set or replaced
    // later. The result is a reference, so the callers need no null check.
    static IUserPrompt& Target() {
        CQuorvaneApp* app = GetQuorvaneApp();
        IUserPrompt* prompt = app != nullptr ? app->GetPrompt() : nullptr;
        return prompt != nullptr ? *prompt : shell::GetShellPrompt();
    }
};

}  // namespace

// Makes the connections one subsystem at a time and logs after each group, so the last line in the
// log shows how far start-up came. The empty braces are the detail text, which only the audition
// entry fills. The setters receive addresses, not ownership: whatever is added here must outlive
// its registration, and an entry that has to be gone before exit needs its counterpart in
// DisconnectServices.
void ConnectModelServices(shell::StartupLog& log) {
    SetAudioEventLayer(&GetAudEventLayer());
    log.done("audio events of the data model", {});
    SetRecordEventTranslator(&RecordTranslator());
    // Without the record path a take keeps every note-off as a note of its own and no note
    // of it ever ends.
    InstallRecordedEventPath();
    log.done("controller translation of recording", {});
    // The same service object stands for input and output ports but is registered in two places,
    // so both pointers have to be cleared at exit.
    SetMidiInPorts(&MidiPortServices());
    SetMidiOutPorts(&MidiPortServices());
    log.done("MIDI ports of the engine", {});
    SetTrackLayoutFactory(&TrackLayouts());
    SetInstrumentAssignments(&InstrumentAssignmentService());
    log.done("notation layouts of tracks", {});
    // The factory enters every input connection it makes into one manager. That is why
    // DisconnectServices empties the manager through ReleaseTrackMidiInputs well before it clears
    // this pointer.
    SetTrackMidiConnectionFactory(&TrackConnectionFactory());
    log.done("parameter connections of tracks", {});
    SetPatternEventFactory(&GetMfxPatternEventFactory());
    SetProgressReporter(&GetAudProgressReporter());
    log.done("event patterns and loop-clip progress", {});
    SetChangeJournalFactory(&ChangeJournalFactory());
    log.done("change journals of undo records", {});
    SetSeqDocuments(&GetProjectDocuments());
    SetSelectionHolderFactory(&GetSelectionHolders());
    SetEnvelopeManagerFactory(&GetClipsEnvelopeManagerFactory());
    log.done("project documents and their selections", {});
    SetTrackFolderEdits(&TrackFolderEdits());
    log.done("track folder operations of project documents", {});
    // The edit commands' rows, then the run-script command.
    SetDocCommandRowsInstaller(+[](CQuorvaneMFCDoc& doc) {
        // The unary plus turns the lambda into a plain function pointer, which works only while it
        // captures nothing; whatever an installer needs must come from the document or from a
        // global accessor. All the installers add to the same document, with the edit commands'
        // rows first.
        commands::InstallDocCommandRows(doc);
        qem::InstallScriptCommandRows(doc);
        InstallProblemReportCommandRows(doc);
        InstallPatchCommandRows(doc);
        InstallGrooveClipCommandRows(doc);
        InstallTrackViewSnapRows(doc);
    });
    log.done("edit commands of project documents", {});
    // Each view subsystem's factory joins the registry under its command here
    // (RegisterAppViewFactory), in the order of the view-type table, as the view
    // types are built; the application lets them load their settings at start-up.
    RegisterTrackViewType();
    // These four register window classes and have no log line of their own; the entry after them
    // stands for the track view as a whole. If start-up stops in one of them, the last line in the
    // log is still the one about edit commands.
    RegisterClipsViewClass();
    RegisterXTimeRulerViewClass();
    RegisterMainsViewClass();
    RegisterMainsDataViewClass();
    log.done("track view (the project document's frame and view type 33428)", {});
    // The creator and the dialog services that follow are statics inside the function because the
    // setters take their addresses. As ordinary locals they would be gone when the function
    // returns, long before a user opens one of the dialogs.
    static CEnvelopeCtlCreator gainCurves;
    SetFadeCurveControlCreator(&gainCurves);
    static CEnvelopePickerService envelopePicker;
    SetEnvelopePicker(&envelopePicker);
    static CMidiToShapesDialogService midiToShapes;
    SetMidiToShapesDialog(&midiToShapes);
    static CClipPropertiesDialogService clipProperties;
    commands::SetClipPropertiesDialog(&clipProperties);
    log.done("gain-curve control, envelope picker, MIDI-to-shapes and clip properties dialogs (clips pane)", {});
    RegisterStaffViewType();
    // Staff views open the snap dialog through the time views' snap grid.
    static CSnapGridChoice staffSnapChoice;
    SetStaffSnapChoice(&staffSnapChoice);
    // The transport tells the staff views and fretboards when playback starts and stops.
    static CNotationPlayback notationPlayback;
    SetNotationPlayback(&notationPlayback);
    log.done("staff view (view type 32875)", {});
    static notation::CMeterKeyPreviewDrawer meterKeyPreview;
    SetMeterKeyPreviewDrawer(&meterKeyPreview);
    static notation::CNoteGlyphDrawer noteGlyphs;
    SetNoteGlyphDrawer(&noteGlyphs);
    log.done("meter and key preview and note symbols (notation)", {});
    RegisterNavigatorViewType();
    log.done("project navigator (view type 33278)", {});
    RegisterPianoRollViewType();
    RegisterStepRecordDialog();
    RegisterDrumMapManager();
    RegisterNoteInspectorBar();
    // The grid editors' time ruler stands above the piano roll's column.
    SetPianoRollPaneClass(PianoRollPane::TimeRuler, CTimeRulerView::Class());
    SetControllerPickerCreator(GetControllerPickerCreatorImpl());
    log.done("piano roll (view type 32803)", {});
    RegisterEventViewType();
    log.done("event list (view type 32801)", {});
    RegisterTempoViewType();
    SetTempoDialogRunner(&RunTempoDialog);
    // Clips a tempo edit would start before zero are trimmed in the edit's own undo step.
    SetTempoDrawingHook(&FixClipStartsAfterTempoChange);
    log.done("tempo view (view type 32882)", {});
    RegisterMarkersViewType();
    log.done("markers view (view type 32826)", {});
    RegisterMeterKeyViewType();
    log.done("meter/key view (view type 32883)", {});
    RegisterBigTimeViewType();
    log.done("big time view (view type 32886)", {});
    RegisterFileInfoViewType();
    log.done("file information view (view type 32842)", {});
    SetTimeViewDialogs(&GetTimeViewDialogsImpl());
    log.done("marker picker and meter/key dialog", {});
    RegisterMixerViewType();
    log.done("console (view type 32809)", {});
    RegisterPopupPannerViewType();
    SetPopupPannerService(&GetPopupPannerServiceImpl());
    log.done("surround popup panner (view type 33012)", {});
    RegisterMixingPage();
    RegisterEffectPropsViewType();
    log.done("mixing tab of the apply-plug-in dialog and plug-in property windows", {});
    // The engine state goes to the sequencer and to the edit guard, while the guard asks a
    // separate object about rendering. The three calls belong together: with one missing, edits
    // would be checked against only part of what the engine is doing.
    SetSeqEngineState(&EngineState());
    SetGuardTransport(&EngineState());
    SetGuardRenderEngine(&GetRenderEngineState());
    log.done("engine state, transport and render state of edits", {});
    RegisterAudioParamConnections();
    log.done("parameter connections of the audio graph", {});
    SetAudParamCollectionFactory(&CreateAudParamCollection);
    log.done("automatable parameter collections of mixer inputs", {});
    SetAudioTransportFacade(&GetAudioTransport());
    log.done("audio transport of the clocks", {});
    SetVideoFactory(&GetMediaVideoFactory());
    log.done("video players and engines of audio documents", {});
    SetFileRendererMaker(&MakeMixdownFileRenderer);
    log.done("mixdown file renderers (WAVE, MP3)", {});
    RegisterFreezeBounceRenderer();
    log.done("freeze track renderer (offline bounce)", {});
    SetWaveImportConverter(&ProgramWaveImportConverter());
    log.done("wave import converter", {});
    SetAudioExtensionFactory(&GetAudExtensionFactory());
    log.done("audio engine root", {});
    // Each driver core is registered under its model constant, together with the function that
    // initialises it. Registering the same constant with a null core, as DisconnectServices does,
    // takes the entry out again, so the constants used in the two places must match.
    RegisterDriverCore(CAudExtension::kModelKernelStreaming, &CCoreKS::Instance(),
                       &InitKernelStreamingCore);
    RegisterDriverCore(CAudExtension::kModelAsio, &CCoreAsio::Instance(), &InitAsioCore);
    // A root closing its core frees what either layer holds, whichever model it ran.
    SetDriverCoreShutdown([] {
        // Both shutdowns run each time, without asking which model was active, so each of them has
        // to cope with a core that was not started.
        ShutdownKernelStreamingCore();
        ShutdownAsioCore();
    });
    log.done("kernel-streaming and ASIO driver cores", {});
    SetProgramPlugInInventory(&ProgramPlugInInventory());
    log.done("plug-in inventory of the audio engine", {});
    {
        // The engine's own windows: the refused-format question and the profiler's progress.
        static EnginePromptRelay relay;
        // The relay is declared before the dialog that takes its address, so it is constructed
        // first and destroyed last. Both are static because the engine's dialog registration keeps
        // referring to them after this block ends.
        static CBadFormatDlg badFormat(nullptr, &relay);
        static CWaveProfilerDialog profilerView;
        SetProgramEngineDialogs(&badFormat, &profilerView);
    }
    log.done("dialogs of the audio engine", {});
    SetAudRefClockHook(&ProgramAudRefClockHook());
    log.done("reference clock of the audio engine", {});
    // A cancelled media decode keeps what it decoded while Shift is held.
    SetDecodeShiftStateHook([] { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; });
    // GetKeyState reports a pressed key in the high bit and the toggle state in the low bit, so
    // the mask is needed. With Shift down the value may be 0x8001, which gives 0x8000 and true;
    // with Shift up but toggled it is 0x0001, which gives 0 and false. Testing the whole value
    // against zero would report Shift as held in the second case too.
    log.done("Shift state of the media decode", {});
    // A media filter's property pages open in the window layer's property frame.
    SetPropertyFrameHook(+[](std::uintptr_t owner, int x, int y, const WCHAR* caption, ULONG objectCount,
                             IUnknown** objects, ULONG pageCount, const CLSID* pages) {
        // The owner window travels through the hook as an integer and becomes a window handle
        // again only here. The result of the call goes straight back to the media filter's side,
        // so a failure to open the frame is reported there and not logged.
        return OleCreatePropertyFrame(reinterpret_cast<HWND>(owner), static_cast<UINT>(x), static_cast<UINT>(y), caption,
                                      objectCount, objects, pageCount, pages);
    });
    log.done("property frame of the media filters", {});
    // The import command, the track view's drop and the event list bring audio files in through it.
    commands::SetAudioImportService(&GetMediaAudioImportService());
    log.done("audio file import", {});
    RegisterPitchTimeComponent();
    log.done("pitch-and-time component of the audio engine", {});
    // What is registered here is a function rather than an object: the audio engine calls it to
    // pass on its set of output devices, and the hardware renderers receive the set without either
    // side naming the other. The engine values below travel the same way.
    SetOutputDeviceSetSink(&SetOutputDeviceSet);
    log.done("output devices of the hardware renderers", {});
    SetEngineGraphValuesSink(&LinkEngineGraphValues);
    log.done("engine values of the audio graph", {});
    RegisterBusEffectsChains();
    log.done("effects chains of audio buses", {});
    RegisterMixScheduleFactory();
    log.done("mix workers of the render rounds", {});
    SetMidiFxContextFactory(&MidiFxContextFactory());
    log.done("MIDI-effect host contexts of projects", {});
    SetMidiFxInsertFactory(&MidiFxInsertFactory());
    log.done("MIDI-effect chains of tracks", {});
    static CTrackEffectsBins trackEffectsBins;
    SetTrackEffectsBins(&trackEffectsBins);
    log.done("effects bins of tracks", {});
    SetSeqPerProjectHostFactory(&SeqPerProjectHostFactory());
    log.done("per-project MIDI hosts and drum maps", {});
    SetProjectMidiPortsLookup(&ProjectMidiPortsOf);
    log.done("drum-map routers in the project's output ports", {});
    SetSynthRackFactory(&SynthRackFactory());
    log.done("soft-synth racks of projects", {});
    SetSynthCapsuleFactory(&ProgramSynthCapsuleFactory());
    log.done("audio capsules of rack synths", {});
    SetMetronomeAudioFactory(&MetronomeAudioFactory());
    log.done("audio clicks of projects' metronomes", {});
    SetSeqStreamLoader(&GetMidiFileStreamLoader());
    log.done("MIDI-file reader of streams", {});
    SetProjectFileAudio(&GetAudProjectFileAudio());
    log.done("audio side of project files", {});
    SetOmfImportAudio(&GetAudOmfImportAudio());
    log.done("audio side of interchange-file imports", {});
    SetSeqFileSections(&ProjectSections());
    SetStreamAudioFiles(&GetAudStreamAudioFiles());
    log.done("audio data of saved projects and stream audio files", {});
    // The data model wants only the number, so both pointer arguments are null and the return
    // value is passed on. The lambda captures nothing and asks afresh each time, so the model gets
    // the number current at the call and not one stored at start-up.
    SetLastAudioErrorNumberSource([] { return GetLastAudioError(nullptr, nullptr); });
    // Capture and transport read their settings through the same function, so the two cannot end
    // up working from different configurations. What is registered is the function, not a
    // configuration, which leaves the reading until a caller needs it.
    SetStreamCaptureConfigSource(&GetEngineConfig);
    SetTransportConfigSource(&GetEngineConfig);
    log.done("audio error numbers and capture folder of the data model", {});
    SetSeqAudBridgeFactory(&GetAudSeqBridgeFactory());
    log.done("audio bridges of projects", {});
    SetAudioDocumentFactory(&ProgramAudioDocuments());
    log.done("audio documents of projects, each with its graph", {});
    // Controls bound to automated parameters, and their refreshes on the user-interface thread.
    SetWidgetParamConnectionFactory(&WidgetConnections());
    // One receiver of the refresh message at a time: the old one goes first.
    SetDeferredNotify(nullptr);
    // The registered pointer was cleared just before, so nobody can reach the old receiver while
    // it is destroyed. On a first connection both steps find nothing to do; they matter when the
    // services are connected again. The new receiver is registered only after it is fully
    // constructed.
    DeferredNotify().reset();
    DeferredNotify() = std::make_unique<CDeferredNotify>();
    SetDeferredNotify(DeferredNotify().get());
    SetWidgetAutomationContext(&WidgetAutomationContext());
    SetWidgetAutomationMenus(&WidgetAutomationMenus());
    log.done("parameter connections of controls", {});
    // Questions, messages and beeps of the audio layers (a preset about to be replaced, a
    // factory preset that cannot be deleted) reach the user through the shell.
    SetAudUserPrompt(&shell::GetShellPrompt());
    log.done("prompt of the audio layers", {});
    // Commands auditioned from the plug-in dialog and the preset sheet play through the engine.
    AuditionHost().ReadOptions();
    // The options are read before the host is registered, so the first audition already uses the
    // user's length, and the log line below reports the value that was read and not a default.
    SetAuditionHost(&AuditionHost());
    log.done("command auditions",
             "AuditionDuration=" + std::to_string(static_cast<long long>(AuditionHost().GetAuditionSeconds())));
    // The sequencer engine's one-time driver-model message goes the same way.
    SetSeqEngineUserPrompt(&shell::GetShellPrompt());
    log.done("prompt of the sequencer engine", {});
    // The speaker tone and the wave preview sound on the JACK server, and a preview's end
    // notice reaches the window that asked for it.
    platform::SetSoundOutput(&SoundOutput());
    // Notices are switched on after the output is in place, since they report the end of sounds
    // played on it. DisconnectServices undoes the two in the opposite order.
    platform::ui::ConnectMciNotices(true);
    log.done("speaker tone and wave preview output", {});
}

// Tries the automation host once and, when the failure says that the class or its library cannot
// be found, registers the library from the program's folder and tries once more. If Start gives
// REGDB_E_CLASSNOTREG and registration succeeds, the caller receives the result of the second
// Start. Any other first result, success included, returns at once, because registering again
// would not change it.
HRESULT StartAutomation() {
    HRESULT hr = TheAutomationHost().Start();
    // Unregistered, or registered from a folder the library has left (a moved or rebuilt
    // installation): the library beside the program registers itself again.
    if (hr != REGDB_E_CLASSNOTREG && hr != CO_E_DLLNOTFOUND)
        return hr;
    platform::DynamicLibrary library;
    // If the library cannot be loaded, or has no registration entry as tested below, the first
    // error is returned. The log then names the reason the transport failed and not the failed
    // attempt at repair.
    if (!library.load(platform::executableFolder() / "libPelmoxa.so"))
        return hr;
    auto registerServer = library.function<HRESULT (*)()>("DllRegisterServer");
    if (!registerServer)
        return hr;
    const HRESULT registered = registerServer();
    // A failed registration replaces the first error, since it is now the more exact reason, and
    // the second start is skipped because it would look up the same missing class.
    if (FAILED(registered))
        return registered;
    return TheAutomationHost().Start();
}

// Makes sure that the EQ filter's class can be found, without creating a filter: the class factory
// is requested only as a test and is released when the function returns. Unlike StartAutomation,
// it tries to register after any failure, whatever the code, and takes the result of the
// registration as its answer without asking for the class again.
HRESULT RegisterEqFilter() {
    platform::com::ComPtr<IClassFactory> factory;
    const HRESULT hr = CoGetClassObject(CLSID_EqFilter, CLSCTX_INPROC_SERVER, nullptr,
                                        IID_IClassFactory,
                                        reinterpret_cast<void**>(factory.GetAddressOf()));
    if (SUCCEEDED(hr))
        return S_OK;
    // Unregistered, or registered from a folder the library has left.
    platform::DynamicLibrary library;
    if (!library.load(platform::executableFolder() / "libVexilEq.so"))
        return hr;
    auto registerServer = library.function<HRESULT (*)()>("DllRegisterServer");
    // Without the registration entry the error of the first lookup is returned, so the caller
    // still sees a failure and logs it.
    return registerServer ? registerServer() : hr;
}

// Withdraws the connections at exit, and its first steps depend on their order: sound stops, MIDI
// input connections and bound controls let go of automation, and only then is the automation host
// shut down and its library freed. The long run of setters after that only clears pointers. Moving
// the automation shutdown further up would leave connections holding objects whose code may
// already be unloaded.
void DisconnectServices() {
    // No sound outlasts its output: closing it ends every tone and preview.
    platform::ui::ConnectMciNotices(false);
    platform::SetSoundOutput(nullptr);
    // The output is closed after the platform layer has been told to drop it, so it is not closed
    // while still registered. The object itself is a static and stays until the process ends.
    SoundOutput().Close();
    // Input connections let go of their automation groups while the library
    // is still loaded.
    ReleaseTrackMidiInputs();
    SetWidgetParamConnectionFactory(nullptr);
    SetDeferredNotify(nullptr);
    // Destroyed only after the registered pointer is cleared, as in ConnectModelServices, so no
    // refresh can be posted to a receiver that is being deleted.
    DeferredNotify().reset();
    SetWidgetAutomationMenus(nullptr);
    SetWidgetAutomationContext(nullptr);
    TheAutomationHost().Shutdown();
    // COM normally waits a while before it unloads a library that is no longer in use; a delay of
    // zero asks for it at once. This helps only after the host's shutdown above, because a library
    // with live objects is not unloaded.
    CoFreeUnusedLibrariesEx(0, 0);
    SetMidiOutPorts(nullptr);
    SetMidiInPorts(nullptr);
    SetAudioEventLayer(nullptr);
    SetRecordEventTranslator(nullptr);
    SetRecordPathHook(nullptr);
    SetTrackLayoutFactory(nullptr);
    SetTrackMidiConnectionFactory(nullptr);
    SetInstrumentAssignments(nullptr);
    SetPatternEventFactory(nullptr);
    SetProgressReporter(nullptr);
    SetChangeJournalFactory(nullptr);
    SetDocCommandRowsInstaller(nullptr);
    SetSelectionHolderFactory(nullptr);
    SetEnvelopeManagerFactory(nullptr);
    SetSeqDocuments(nullptr);
    SetAudioTransportFacade(nullptr);
    SetAudioExtensionFactory(nullptr);
    SetDriverCoreShutdown(nullptr);
    // A null core under the same model constant removes what ConnectModelServices registered; the
    // initialising function is left to its default.
    RegisterDriverCore(CAudExtension::kModelKernelStreaming, nullptr);
    RegisterDriverCore(CAudExtension::kModelAsio, nullptr);
    SetProgramPlugInInventory(nullptr);
    SetProgramEngineDialogs(nullptr, nullptr);
    SetAudRefClockHook(nullptr);
    SetDecodeShiftStateHook(nullptr);
    SetPropertyFrameHook(nullptr);
    commands::SetAudioImportService(nullptr);
    // One function does both jobs: called without an argument at start-up it registers, and with
    // false it takes the registration back. The buses' effects chains below work the same way.
    RegisterPitchTimeComponent(false);
    SetOutputDeviceSetSink(nullptr);
    SetEngineGraphValuesSink(nullptr);
    RegisterBusEffectsChains(false);
    SetGuardRenderEngine(nullptr);
    // The guard and the sequencer were given the same engine state, so each pointer is cleared
    // separately; clearing one leaves the other set.
    SetGuardTransport(nullptr);
    SetSeqEngineState(nullptr);
    UnregisterAudioParamConnections();
    SetVideoFactory(nullptr);
    SetFileRendererMaker(nullptr);
    SetFreezeRangeRenderer(nullptr);
    SetWaveImportConverter(nullptr);
    SetSeqFileSections(nullptr);
    SetStreamAudioFiles(nullptr);
    SetAudParamCollectionFactory(nullptr);
    SetMidiFxContextFactory(nullptr);
    SetMidiFxInsertFactory(nullptr);
    SetTrackEffectsBins(nullptr);
    SetSeqPerProjectHostFactory(nullptr);
    SetProjectMidiPortsLookup(nullptr);
    SetSynthRackFactory(nullptr);
    SetSynthCapsuleFactory(nullptr);
    SetMetronomeAudioFactory(nullptr);
    SetSeqStreamLoader(nullptr);
    SetProjectFileAudio(nullptr);
    SetOmfImportAudio(nullptr);
    SetSeqAudBridgeFactory(nullptr);
    SetAudioDocumentFactory(nullptr);
    SetAudUserPrompt(nullptr);
    SetAuditionHost(nullptr);
    SetSeqEngineUserPrompt(nullptr);
}

// Sets up what the plug-in lists call on, then builds them. Both helpers are registered first so
// that they are in place for anything the managers do while they start. The result tells the
// application whether the lists were built.
bool StartPlugInLists(shell::StartupLog& log) {
    // Applying a listed plug-in and excluding a failed one go through the commands' layer.
    static CPlugInApplyHost applyHost;
    SetPlugInListHost(&applyHost);
    // Applying an audio or MIDI effect first shows the plug-in dialog.
    static CPlugInSetupDialogPrompt setupPrompt;
    SetPlugInSetupPrompt(&setupPrompt);
    // The result is kept until after logging, so the four counts are written even when building
    // failed; a count of zero beside the others shows which list came out empty.
    const bool built = StartPlugInManagers();
    log.done("plug-in lists",
             "audio=" + std::to_string(CAudioPlugInManager::GetInstance().GetCount()) +
                 " midi=" + std::to_string(CMidiPlugInManager::GetInstance().GetCount()) +
                 " synths=" + std::to_string(CSynthPlugInManager::GetInstance().GetCount()) +
                 " rewire=" + std::to_string(CReWirePlugInManager::GetInstance().GetCount()));
    return built;
}

void StopPlugInLists() {
    // The managers unload while the host and the prompt are still registered, so anything they
    // call on the way out finds them. The pointers are then cleared in the reverse order of
    // StartPlugInLists.
    UnloadPlugInManagers();
    SetPlugInSetupPrompt(nullptr);
    SetPlugInListHost(nullptr);
}

// Mostly stores functions for the application to call later; only AddShellParts at the end acts at
// once, registering the shell's dialogs and colours. Two of the stored functions hold the log by
// reference, so the log must outlive every call of connectServices and startPlugIns. A null
// version is replaced by an empty text.
CQuorvaneAppParts ProgramAppParts(shell::StartupLog& log, const char* version) {
    CQuorvaneAppParts parts;
    parts.version = version ? version : "";
    parts.loadMediaRuntime = [] { LoadWindowsMediaRuntime(); };
    parts.unloadMediaRuntime = [] { UnloadWindowsMediaRuntime(); };
    parts.connectServices = [&log] {
        ConnectModelServices(log);
        // The interpreter is set up before anything is registered with it: the file functions and
        // the event filter services below both use its script services.
        qem::InitProgramScripts();
        // The shell answers the script rows FileMerge and FileExtract.
        shell::RegisterFileScriptFunctions(
            qem::GetScriptServices(),
            {[](const std::u16string* path) -> long { return LoadFileIntoClipboard(path ? path->c_str() : nullptr); },
             [] {
                 // True only when there is an application object and it has an active project
                 // document. The object is tested first because the lambda may be called when
                 // there is none, and the answer is worked out anew on each call as projects open
                 // and close.
                 CQuorvaneApp* app = GetQuorvaneApp();
                 return app && app->GetActiveProjectDocument() != nullptr;
             }});
        RegisterEventFilterServices(qem::GetScriptServices());
        log.done("script interpreter", {});
        // The engine's transport needs the automation library, every effects chain the EQ.
        if (const HRESULT hr = StartAutomation(); FAILED(hr))
            log.failed("the automation transport could not be created (" + std::to_string(hr) + ")");
        // A failure here or in the automation start is logged and start-up goes on, since this
        // part returns nothing to stop it. The code is written as a signed decimal, so
        // REGDB_E_CLASSNOTREG, 0x80040154, appears in the log as -2147221164.
        if (const HRESULT hr = RegisterEqFilter(); FAILED(hr))
            log.failed("the built-in EQ filter is not available (" + std::to_string(hr) + ")");
    };
    parts.disconnectServices = [] {
        // The parts nearest the user go first. RemoveShellParts releases the control surfaces,
        // which were made with the engine's ports, so it has to run before DisconnectServices
        // takes the MIDI ports and the engine state away.
        UnregisterEventFilterServices();
        RemoveShellParts();
        DisconnectServices();
    };
    parts.startPlugIns = [&log] { return StartPlugInLists(log); };
    parts.stopPlugIns = &StopPlugInLists;
    // The same script services object fills both roles, so the scripts that are listed and the
    // ones that are run come from one place.
    parts.scripts = &qem::GetScriptServices();
    parts.scriptRunner = &qem::GetScriptServices();
    // Fills the parts left open so far: document templates, main frame, hardware hand-over,
    // command line and transport poll. Because it also registers the shell's dialogs immediately,
    // those are in place before connectServices runs; disconnectServices removes them again.
    AddShellParts(parts);
    return parts;
}

}  // namespace app
