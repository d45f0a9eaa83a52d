/*
 * Runs the global options sheet as one pass of loading, editing and storing. RunGlobalOptionsSheet
 * fills page objects from the application, engine and subsystem settings, shows them modally, and
 * after OK calls the Apply functions in a fixed order. Changes are found by comparison: general
 * values against a second page filled the same way, MIDI and audio-data values against a Before
 * record, folders against the paths in force. The engine configuration is held for the whole run
 * because both loading and storing use it. The page last shown is kept in a static for later runs.
 */
#include "ui/dialogs/options/global_options_sheet.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_layer.h"
#include "files/midi_file_options.h"
#include "foundation/settings/reg_key.h"
#include "foundation/settings/user_paths.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/aud_config.h"
#include "interfaces/project_document.h"
#include "midi/core/seq_options.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/seq_engine.h"
#include "midi/host/synth_rack.h"
#include "midi/ports/port_selection.h"
#include "midi/sysx/sysx_bank_option.h"
#include "midi/sysx/sysx_input.h"
#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/strip.h"
#include "model/streams/stream_audio_files.h"
#include "platform/ui/dialog.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/commands/edit_prop_page.h"
#include "ui/commands/nudge_settings.h"
#include "ui/commands/shape_cache.h"
#include "ui/dialogs/options/audio_data_prop_page.h"
#include "ui/dialogs/options/folders_prop_page.h"
#include "ui/dialogs/options/general_pages.h"
#include "ui/dialogs/options/midi_prop_page.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/framework/dialogs/gen_property_sheet.h"
#include "ui/framework/props/pitch_str.h"
#include "ui/framework/props/prop_settings.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/midi_activity_monitor.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/drum_presets.h"
#include "ui/views/midi/note_inspector_bar.h"
#include "ui/views/midi/pattern_library.h"

namespace global_options {

namespace {

// One length serves both the buffer the engine fills and the limit of the two audio folder fields,
// so a folder the engine returns also fits its field.
constexpr std::int32_t kMaxFolderChars = 260;
constexpr UINT kCmdShowMbt = 32831;
constexpr UINT kCmdShowSmpte = 32832;
// The hint codes go to project documents after the matching setting has changed. kHintEnvelopes
// serves two settings, the pan-envelope orientation and the gain shape scaling.
constexpr std::int32_t kHintBaseOctave = 15;
constexpr std::int32_t kHintEchoCurrentTrack = 6;
constexpr std::int32_t kHintEnvelopes = 32;
// The title string of the main window's note inspector bar.
constexpr UINT kNoteInspectorTitle = 18422;

// Returning a reference lets the one function both read and write the page number.
int& LastPage() {
    static int page = 0;
    return page;
}

// Releases the engine configuration when the sheet is done with it.
struct ConfigRef {
    // The destructor gives the reference back on every way out of RunGlobalOptionsSheet, the early
    // returns included. The struct must not be copied, because each copy would release the same
    // reference.
    IAudConfig* config = nullptr;
    ~ConfigRef() {
        if (config) config->Release();
    }
};

// An engine folder, or false when the engine does not answer.
bool ReadEngineFolder(IAudConfig* config, bool picture, CString* out) {
    WCHAR buffer[kMaxFolderChars] = {};
    const HRESULT hr = picture ? config->GetPictureFolder(buffer, kMaxFolderChars)
                               : config->GetDataFolder(buffer, kMaxFolderChars);
    // The output is written only on success, so callers must go by the return value.
    // ApplyAudioData reads both folders into one string, and after a failed second read that
    // string still holds the first folder.
    if (FAILED(hr)) return false;
    *out = buffer;
    return true;
}

bool SameFolderIgnoringCase(const CString& a, const CString& b) { return a.CompareNoCase(b.GetString()) == 0; }

// Opens the application's key anew for each write, so callers share no key object. A signed number
// is stored by its bit pattern: base octave -1 is written as 4294967295.
void WriteAppValue(LPCWSTR name, std::uint32_t value) {
    CAppRegKey key(u"", 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(name, value);
}

std::uint32_t Flag(const CPropBool& p) { return p.Get() ? 1u : 0u; }

// The project whose input properties the MIDI page edits: the one the engine plays while the
// transport runs, else the active view's.
CSeq* WorkingSeq(CQuorvaneApp& app) {
    IProjectDocument* doc = app.GetWorkingProjectDocument();
    return doc ? doc->GetSeq() : nullptr;
}

void NotifyActiveDocument(CQuorvaneApp& app, std::int32_t hint) {
    if (IProjectDocument* doc = app.GetActiveProjectDocument()) doc->Notify(nullptr, hint, 0);
}

// Each open project's first view hears the new time display.
void PostToMainViews(CQuorvaneApp& app, UINT command) {
    for (CDocTemplate* docTemplate : app.GetDocTemplates()) {
        for (CDocument* document : docTemplate->GetDocuments()) {
            if (!dynamic_cast<IProjectDocument*>(document)) continue;
            const std::vector<CView*>& views = document->GetViews();
            // A view without a window is passed over. The command is posted, so it waits in the
            // message queue and is not handled inside this call.
            if (!views.empty() && views.front() && views.front()->m_hWnd)
                ::PostMessageW(views.front()->m_hWnd, WM_COMMAND, command, 0);
        }
    }
}

// Everything read before the sheet opened, to tell what the user changed.
struct Before {
    std::uint32_t eventMask = 0;
    BOOL sysxRecord = FALSE;
    std::int32_t sysxBuffers = 0;
    BOOL sysxEcho = FALSE;
    std::int32_t freeMem = 0;
    BOOL alwaysCopyAudio = FALSE;
    BOOL allowPerProjectAudio = FALSE;
};

// Runs twice per sheet, once for the shown page and once for the reference copy, so it must only
// read and must give the same result both times. Both copies are clamped alike: a stored audition
// duration of 40 shows as 25 in each, does not count as a change, and stays stored until the user
// edits the field. The free-memory switch is left to the caller, which obtains the engine
// configuration only afterwards.
void FillGeneral(CQuorvaneApp& app, CMainFrame* frame, CGeneralPropPage& page) {
    using options_values::SetBool;
    using options_values::SetClamped;
    SetBool(page.m_nonVexilOffsetMode, app.m_nNonVexilOffsetMode != 0);
    SetBool(page.m_nonVexilDefaultDrumMap, app.m_bNonVexilDefaultDrumMap != 0);
    SetClamped(page.m_autoSaveMinutes, app.m_nAutoSaveMinutes);
    SetClamped(page.m_autoSaveChanges, app.m_nAutoSaveChanges);
    SetBool(page.m_toolTips, COurToolTipCtrl::AreToolTipsActive() != FALSE);
    // This switch reflects what is on screen, not a stored setting. IsWindowVisible also requires
    // the parent windows to be visible, so a hidden main frame makes it read as off.
    const bool statusShown = frame && frame->GetStatusBar().m_hWnd && ::IsWindowVisible(frame->GetStatusBar().m_hWnd);
    SetBool(page.m_statusBar, statusShown);
    SetBool(page.m_midiMonitor, shell::IsMidiActivityMonitorRunning() != FALSE);
    SetBool(page.m_askSysxAutoSend, app.m_bAskSysxAutoSend != 0);
    SetClamped(page.m_baseOctave, CPitchStr::Get().GetBaseOctave());
    SetBool(page.m_singleDocMode, GetSingleDocMode() != FALSE);
    SetBool(page.m_smpteDisplay, GetPropDisplaySettings().smpteDisplay != FALSE);
    SetClamped(page.m_auditionDuration, app.m_nAuditionDuration);
    SetBool(page.m_allowUnArmedRecord, app.m_bAllowUnArmedRecord != 0);
    SetBool(page.m_alwaysUseSysxBanks, GetAlwaysUseSysxBanks() != FALSE);
    SetBool(page.m_useCableMetaEvents, GetUseCableMetaEvents() != 0);
    SetBool(page.m_leftOnTop, GetDisplayLeftOnTopForMidiPanEnvelopes() != 0);
    SetBool(page.m_gainShapeScaling, GetGainShapeScaling() != 0);
    SetBool(page.m_displayRecordPreview, app.m_bDisplayRecordPreview != 0);
    SetBool(page.m_alwaysEchoCurrTrk, GetAlwaysEchoCurrentTrack());
    SetBool(page.m_stickyNow, app.m_bStickyNow != 0);
}

void FillMidi(CQuorvaneApp& app, CMidiPropPage& page, Before& before) {
    using options_values::SetBool;
    using options_values::SetClamped;
    CSeq* seq = WorkingSeq(app);
    // Without a working project the page starts from default-constructed input properties.
    const CSeqInputProps props = seq ? seq->GetInputProps() : CSeqInputProps();
    before.eventMask = props.filterMask;
    page.SetEventMask(props.filterMask);
    SetBool(page.m_echoToAllTracks, GetEchoDxiInputToAllMidiTracks() != 0);
    // Reduced to TRUE or FALSE here so that ApplyMidi can compare it directly with the page's
    // value.
    before.sysxRecord = GetSysxRecordEnabled() ? TRUE : FALSE;
    SetBool(page.m_sysxRecord, before.sysxRecord != FALSE);
    SetClamped(page.m_sysxBuffers, GetSysxRecordBuffers());
    // Read back from the property after clamping, so a stored count outside the page's range does
    // not look like an edit in ApplyMidi.
    before.sysxBuffers = page.m_sysxBuffers.Get();
    before.sysxEcho = GetSysxEchoEnabled() ? TRUE : FALSE;
    SetBool(page.m_sysxEcho, before.sysxEcho != FALSE);
    SetClamped(page.m_pumpMsec, GetPumpDataMsec());
    std::vector<std::u16string> names;
    std::vector<std::int32_t> echoing;
    for (std::int32_t i = 0, n = GetMidiOutPortCount(); i < n; ++i) {
        CMidiOutDev* port = GetMidiOutPort(i);
        // A port without a device object still adds a name, which keeps list positions equal to
        // port indices. The echo list below and the loop in ApplyMidi both count ports that way.
        names.push_back(port ? port->GetName() : GetMidiOutPortName(i));
        if (port && port->GetEcho()) echoing.push_back(i);
    }
    page.SetPortNames(std::move(names));
    // With more than the page can hold, the first ones in port order are listed.
    page.SetEchoPorts(echoing);
}

// Compares each row with the reference copy and acts on those that differ. Two rows work
// otherwise: single-document mode is passed on every time, and auto-crossfade is compared with the
// application's current value. Some rows, such as the status bar, the MIDI monitor and sticky now,
// have no WriteAppValue call, so nothing is stored for them from here and any storing is up to the
// function called.
void ApplyGeneral(CQuorvaneApp& app, CMainFrame* frame, const CGeneralPropPage& now, const CGeneralPropPage& was,
                  const CEditOptions& edit) {
    auto changed = [](const CPropBool& a, const CPropBool& b) { return a.Get() != b.Get(); };
    if (changed(now.m_toolTips, was.m_toolTips)) {
        COurToolTipCtrl::ActivateAll(now.m_toolTips.Get());
        WriteAppValue(u"ToolTips", Flag(now.m_toolTips));
        if (frame) frame->ApplyToolTipSetting();
    }
    // The monitor is switched by a toggle, so this may run only on a real change; a call with
    // equal values would leave it in the opposite state.
    if (changed(now.m_midiMonitor, was.m_midiMonitor)) shell::ToggleMidiActivityMonitor();
    if (changed(now.m_smpteDisplay, was.m_smpteDisplay)) {
        const bool smpte = now.m_smpteDisplay.Get() != FALSE;
        // The shared setting changes before the views and the inspector are told, so that a
        // refresh does not work from the old form.
        GetPropDisplaySettings().smpteDisplay = smpte ? TRUE : FALSE;
        // The stored value has the opposite sense: choosing SMPTE writes 0, and leaving it writes
        // 1.
        WriteAppValue(u"DisplayTimeMBT", smpte ? 0u : 1u);
        PostToMainViews(app, smpte ? kCmdShowSmpte : kCmdShowMbt);
        // The note inspector shows its time in the form just chosen.
        if (auto* inspector = frame ? dynamic_cast<CNoteInspectorToolBar*>(frame->GetBarByTitle(kNoteInspectorTitle))
                                    : nullptr)
            inspector->UpdateFields();
    }
    if (changed(now.m_statusBar, was.m_statusBar) && frame && frame->GetStatusBar().m_hWnd)
        frame->ShowControlBar(&frame->GetStatusBar(), now.m_statusBar.Get(), FALSE);
    if (changed(now.m_askSysxAutoSend, was.m_askSysxAutoSend)) {
        app.m_bAskSysxAutoSend = Flag(now.m_askSysxAutoSend);
        WriteAppValue(u"AskSysxAutoSend", app.m_bAskSysxAutoSend);
    }
    if (changed(now.m_alwaysUseSysxBanks, was.m_alwaysUseSysxBanks)) SetAlwaysUseSysxBanks(now.m_alwaysUseSysxBanks.Get());
    // The MIDI-file writer keeps the value it read; its own setter updates that copy too.
    if (changed(now.m_useCableMetaEvents, was.m_useCableMetaEvents))
        SetUseCableMetaEvents(static_cast<std::int32_t>(Flag(now.m_useCableMetaEvents)));
    SetSingleDocMode(now.m_singleDocMode.Get());
    // The two numbers are stored as a pair: a change to either rewrites both, the other one with
    // its clamped value.
    if (now.m_autoSaveMinutes.Get() != was.m_autoSaveMinutes.Get() ||
        now.m_autoSaveChanges.Get() != was.m_autoSaveChanges.Get()) {
        app.m_nAutoSaveMinutes = static_cast<std::uint32_t>(now.m_autoSaveMinutes.Get());
        app.m_nAutoSaveChanges = static_cast<std::uint32_t>(now.m_autoSaveChanges.Get());
        WriteAppValue(u"AutoSaveMinutes", app.m_nAutoSaveMinutes);
        WriteAppValue(u"AutoSaveChanges", app.m_nAutoSaveChanges);
    }
    if (changed(now.m_nonVexilOffsetMode, was.m_nonVexilOffsetMode)) {
        app.m_nNonVexilOffsetMode = Flag(now.m_nonVexilOffsetMode);
        WriteAppValue(u"NonVexilOffsetMode", app.m_nNonVexilOffsetMode);
    }
    if (changed(now.m_nonVexilDefaultDrumMap, was.m_nonVexilDefaultDrumMap)) {
        app.m_bNonVexilDefaultDrumMap = Flag(now.m_nonVexilDefaultDrumMap);
        WriteAppValue(u"NonVexilDefaultDrumMap", app.m_bNonVexilDefaultDrumMap);
    }
    // The editing page's auto-crossfade switch is applied among the general rows, here.
    if ((edit.AutoCrossfade.Get() != FALSE) != (app.m_bAutoCrossfade != 0)) app.SetAutoCrossfade(Flag(edit.AutoCrossfade));
    if (now.m_auditionDuration.Get() != was.m_auditionDuration.Get()) {
        app.m_nAuditionDuration = static_cast<std::uint32_t>(now.m_auditionDuration.Get());
        WriteAppValue(u"AuditionDuration", app.m_nAuditionDuration);
    }
    if (now.m_baseOctave.Get() != was.m_baseOctave.Get()) {
        // The pitch formatter gets the new octave before the active document is notified, so pitch
        // names made in response already use it.
        CPitchStr::Get().SetBaseOctave(now.m_baseOctave.Get());
        WriteAppValue(u"BaseOctave", static_cast<std::uint32_t>(now.m_baseOctave.Get()));
        NotifyActiveDocument(app, kHintBaseOctave);
    }
    if (changed(now.m_allowUnArmedRecord, was.m_allowUnArmedRecord)) {
        app.m_bAllowUnArmedRecord = Flag(now.m_allowUnArmedRecord);
        WriteAppValue(u"AllowUnarmedRecord", app.m_bAllowUnArmedRecord);
    }
    if (changed(now.m_alwaysEchoCurrTrk, was.m_alwaysEchoCurrTrk)) {
        SetAlwaysEchoCurrentTrack(now.m_alwaysEchoCurrTrk.Get() != FALSE);
        WriteAppValue(u"AlwaysEchoCurrTrk", Flag(now.m_alwaysEchoCurrTrk));
        NotifyActiveDocument(app, kHintEchoCurrentTrack);
    }
    if (changed(now.m_leftOnTop, was.m_leftOnTop)) {
        SetDisplayLeftOnTopForMidiPanEnvelopes(static_cast<int>(Flag(now.m_leftOnTop)));
        NotifyActiveDocument(app, kHintEnvelopes);
    }
    if (changed(now.m_gainShapeScaling, was.m_gainShapeScaling)) {
        SetGainShapeScaling(Flag(now.m_gainShapeScaling));
        WriteAppValue(u"GainShapeScaling", Flag(now.m_gainShapeScaling));
        // This row tells all documents, where the other envelope row above tells only the active
        // one.
        app.NotifyAllDocs(kHintEnvelopes, -1);
    }
    if (changed(now.m_displayRecordPreview, was.m_displayRecordPreview)) {
        app.m_bDisplayRecordPreview = Flag(now.m_displayRecordPreview);
        WriteAppValue(u"DisplayRecordPreview", app.m_bDisplayRecordPreview);
    }
    if (changed(now.m_stickyNow, was.m_stickyNow)) app.SetStickyNow(Flag(now.m_stickyNow));
}

// The event mask, the input echo, the pump time and the port echo flags are written on every OK;
// the three sysex values only when they differ from what FillMidi recorded.
void ApplyMidi(CQuorvaneApp& app, const CMidiPropPage& page, const Before& before) {
    const std::uint32_t mask = page.GetEventMask();
    WriteAppValue(u"RxEventMask", mask);
    CSeqInputProps::SetDefaultFilterMask(mask);
    // The working sequence is looked up afresh, because the answer depends on whether the
    // transport runs at this moment. Its properties are read, changed in one field and written
    // back whole, so the other input properties survive. Without a project, the mask reaches only
    // the stored setting and the class default.
    if (CSeq* seq = WorkingSeq(app)) {
        CSeqInputProps props = seq->GetInputProps();
        props.filterMask = mask;
        seq->SetInputProps(props);
    }
    SetEchoDxiInputToAllMidiTracks(static_cast<std::int32_t>(Flag(page.m_echoToAllTracks)));
    // Buffer count and echo are set ahead of the record switch, so they are already in place when
    // recording is turned on.
    if (page.m_sysxBuffers.Get() != before.sysxBuffers) SetSysxRecordBuffers(page.m_sysxBuffers.Get());
    if (page.m_sysxEcho.Get() != before.sysxEcho) SetSysxEchoEnabled(page.m_sysxEcho.Get() != FALSE);
    if (page.m_sysxRecord.Get() != before.sysxRecord) SetSysxRecordEnabled(page.m_sysxRecord.Get() != FALSE);
    SetPumpDataMsec(page.m_pumpMsec.Get());
    const std::vector<std::int32_t> echoing = page.GetEchoPorts();
    // Each port with a device object gets a flag, not just the listed ones, because a port taken
    // off the list must have its echo turned off. With ports 0 to 3 and a list of 1 and 3, ports 0
    // and 2 are given false.
    for (std::int32_t i = 0, n = GetMidiOutPortCount(); i < n; ++i) {
        CMidiOutDev* port = GetMidiOutPort(i);
        if (!port) continue;
        bool echo = false;
        for (std::int32_t e : echoing) echo = echo || e == i;
        port->SetEcho(echo);
    }
    // Comes after the loop, so the save happens with the echo flags in their final state.
    SaveMidiOutputSelection();
}

void ApplyFolders(CQuorvaneApp& app, const CFoldersPropPage& page) {
    // The order in which the folders are stored; the drum-map and pattern folders are compared
    // with the folder in force before the change.
    static constexpr CQuorvaneApp::UserFolder kOrder[] = {
        CQuorvaneApp::kWrkFolder,     CQuorvaneApp::kTplFolder,       CQuorvaneApp::kLayoutFolder,
        CQuorvaneApp::kWavFileFolder, CQuorvaneApp::kVideoFileFolder, CQuorvaneApp::kDrumMapFolder,
        CQuorvaneApp::kPatternFolder, CQuorvaneApp::kPlayListFolder,  CQuorvaneApp::kQemFolder,
        CQuorvaneApp::kSysxFileFolder, CQuorvaneApp::kGrooveFolder,   CQuorvaneApp::kPanelFolder};
    for (CQuorvaneApp::UserFolder which : kOrder) {
        const CString* value = nullptr;
        // The page's values follow the order of kFolders, which differs from the storing order:
        // counted from 0, the pattern folder is entry 5 there but entry 6 here. The index is
        // therefore found by folder identity and must not be taken from the loop position.
        for (int i = 0; i < CFoldersPropPage::kFolderCount; ++i)
            if (CFoldersPropPage::kFolders[i].which == which) value = &page.m_folders[static_cast<std::size_t>(i)].Get();
        if (!value) continue;
        CUserPath& folder = app.GetUserFolder(which);
        // Must be worked out before SetPath, which replaces the path it is compared with;
        // afterwards the two would match and neither reload below would run. SetPath itself is
        // called regardless, so a change of case alone is still taken over, but without a reload.
        const bool differs = !SameFolderIgnoringCase(*value, folder.GetPath());
        folder.SetPath(value->GetString(), TRUE);
        // The reloads follow SetPath so that they work from the new folder.
        if (which == CQuorvaneApp::kDrumMapFolder && differs) GetDrumMapPresets().Scan();
        if (which == CQuorvaneApp::kPatternFolder && differs) GetPatternLibrary().Reset(false);
    }
}

// Gathers in one flag whether an engine setting changed, so that ApplyAndSave runs at most once
// however many did. The caller has already handed the free-memory switch to the engine, so here it
// is only compared.
void ApplyAudioData(CQuorvaneApp& app, IAudConfig* config, const CAudioDataPropPage& page, const Before& before,
                    std::int32_t freeMemNow) {
    bool reconfigure = freeMemNow != before.freeMem;
    CString current;
    // The conditions are tested in order: the engine reports its present folder, the page's text
    // differs from it, and the engine accepts the new one. SetDataFolder is thus called only for a
    // real change, and a refused folder does not raise the flag. The picture folder is treated the
    // same way.
    if (ReadEngineFolder(config, false, &current) && !SameFolderIgnoringCase(current, page.m_audioFolder.Get()) &&
        SUCCEEDED(config->SetDataFolder(page.m_audioFolder.Get().GetString())))
        reconfigure = true;
    if (ReadEngineFolder(config, true, &current) && !SameFolderIgnoringCase(current, page.m_pictureFolder.Get()) &&
        SUCCEEDED(config->SetPictureFolder(page.m_pictureFolder.Get().GetString())))
        reconfigure = true;
    if (page.m_alwaysCopyAudio.Get() != before.alwaysCopyAudio) {
        if (SUCCEEDED(config->SetCopyOnImport(static_cast<std::int32_t>(Flag(page.m_alwaysCopyAudio)))))
            reconfigure = true;
        app.SetAlwaysCopyAudio(Flag(page.m_alwaysCopyAudio));
    }
    if (reconfigure) {
        CSeq* seq = WorkingSeq(app);
        // The pauser lives only to the end of this block, so the transport is held for the
        // reconfiguration and no longer. It is given a null sequence when there is no working
        // project.
        CTransportPauser pause(seq);
        config->ApplyAndSave();
    }
    if (page.m_allowPerProjectAudio.Get() != before.allowPerProjectAudio) {
        shell::SetAllowPerProjectAudio(page.m_allowPerProjectAudio.Get());
        WriteAppValue(u"AllowPerProjectAudio", Flag(page.m_allowPerProjectAudio));
    }
    // These three switches are passed on at each OK without a comparison. Only the offset switch
    // is also stored from here.
    app.SetUseBwfTimestamps(Flag(page.m_useBwfTimestamps));
    app.SetExportBwf(Flag(page.m_exportBwf));
    SetAddOffsetToBwfTimestamps(Flag(page.m_addOfsToBwfTimestamps));
    WriteAppValue(u"AddOfsToBwfTimestamps", Flag(page.m_addOfsToBwfTimestamps));
}

}  // namespace

int GetLastPage() { return LastPage(); }
// Accepts any number; the range is checked when the sheet next opens.
void SetLastPage(int page) { LastPage() = page; }

// The pages, the editing options and the before record belong to this call, so their values can
// still be read once DoModal has returned. The early returns for a missing application object,
// engine configuration or engine folder come before the sheet opens, and so skip the applying as
// well.
void RunGlobalOptionsSheet(CMainFrame* frame, int startPage) {
    CQuorvaneApp* app = GetQuorvaneApp();
    if (!app) return;
    using options_values::SetBool;
    auto before = std::make_unique<Before>();

    // 1. General; a second copy, never shown, keeps the values as they were.
    CGeneralPropPage general;
    FillGeneral(*app, frame, general);
    CGeneralPropPage was;
    FillGeneral(*app, frame, was);
    // 2. The engine configuration; without one there is no sheet.
    ConfigRef engine{GetEngineConfig()};
    if (!engine.config) return;
    std::int32_t freeMem = 0;
    // An engine that cannot report the switch is treated as having it off, so leaving the box
    // clear does not by itself cause a reconfiguration.
    if (FAILED(engine.config->GetFreeMemOnUnload(&freeMem))) freeMem = 0;
    before->freeMem = freeMem;
    SetBool(general.m_freeMemOnUnload, freeMem != 0);
    SetBool(was.m_freeMemOnUnload, freeMem != 0);
    // 3. Time code.
    CTimecodePropPage timecode;
    // A value beyond the last choice is cut to it, 7 to 3 for example, since the group has no
    // button for it. The on-play mode below is cut to 1 in the same way.
    timecode.m_switchMode = CPropEnum<CQuorvaneApp::ESmpteSwitchMode>(
        static_cast<CQuorvaneApp::ESmpteSwitchMode>(std::min<std::uint32_t>(app->m_eSmpteSwitchMode, 3)),
        CQuorvaneApp::ESmpteSwitchMode{0}, CQuorvaneApp::ESmpteSwitchMode{3});
    timecode.m_onPlaySwitchMode = CPropEnum<CQuorvaneApp::ESmpteOnPlaySwitchMode>(
        static_cast<CQuorvaneApp::ESmpteOnPlaySwitchMode>(std::min<std::uint32_t>(app->m_eSmpteOnPlaySwitchMode, 1)),
        CQuorvaneApp::ESmpteOnPlaySwitchMode{0}, CQuorvaneApp::ESmpteOnPlaySwitchMode{1});
    // 4. MIDI.
    CMidiPropPage midi;
    FillMidi(*app, midi, *before);
    // 5. Folders.
    CFoldersPropPage folders;
    // The elements are assigned in place and the vector is never resized, which keeps the
    // addresses bound by the page valid.
    for (int i = 0; i < CFoldersPropPage::kFolderCount; ++i)
        folders.m_folders[static_cast<std::size_t>(i)] =
            CPropText(app->GetUserFolder(CFoldersPropPage::kFolders[i].which).GetPath(), 2147483647);
    // 6. Editing.
    CEditOptions editOptions;
    // The options object is declared before the page that receives its address, so it also
    // outlives that page. After OK it is read twice, by ApplyGeneral for auto-crossfade and then
    // by CommitEditOptions.
    BeginEditOptions(&editOptions);
    CEditPropPage edit(&editOptions, kDragContextOptions, FALSE);
    // 7. Nudge.
    CNudgePropPage nudge;
    HandNudgeSettingsTo(nudge);
    // 8. Audio data.
    CAudioDataPropPage audioData;
    CString audioFolder, pictureFolder;
    // Without this return a failed read would leave its field empty, and OK could then hand the
    // empty text to the engine as a new folder.
    if (!ReadEngineFolder(engine.config, false, &audioFolder) || !ReadEngineFolder(engine.config, true, &pictureFolder))
        return;
    audioData.m_audioFolder = CPropText(audioFolder, kMaxFolderChars);
    audioData.m_pictureFolder = CPropText(pictureFolder, kMaxFolderChars);
    SetBool(audioData.m_alwaysCopyAudio, app->m_bAlwaysCopyAudio != 0);
    SetBool(audioData.m_allowPerProjectAudio, shell::GetAllowPerProjectAudio() != FALSE);
    SetBool(audioData.m_useBwfTimestamps, app->m_bUseBwfTimestamps != 0);
    SetBool(audioData.m_addOfsToBwfTimestamps, GetAddOffsetToBwfTimestamps() != 0);
    SetBool(audioData.m_exportBwf, app->m_bExportBwf != 0);
    // Taken from the page's own properties, so both sides of the later comparison have the same
    // form.
    before->alwaysCopyAudio = audioData.m_alwaysCopyAudio.Get();
    before->allowPerProjectAudio = audioData.m_allowPerProjectAudio.Get();

    // 9. The sheet.
    const std::u16string* caption = resources::strings().find(kCaption);
    CGenPropertySheet sheet(caption ? caption->c_str() : u"", nullptr, 0);
    // The order must match the Page enum, because the start page and the remembered page are
    // indices into this array. A new page needs an entry in both, at the same position.
    CPropertyPage* pages[kPageCount] = {&general, &timecode, &midi, &folders, &edit, &nudge, &audioData};
    for (CPropertyPage* page : pages) sheet.AddPage(page);
    const int first = startPage == kLastShownPage ? LastPage() : startPage;
    // An index outside 0 to 6 opens the general page: 9 or -2 becomes 0. This also covers whatever
    // was given to SetLastPage.
    sheet.m_psh.nStartPage = static_cast<UINT>(first >= 0 && first < kPageCount ? first : 0);
    const LONG_PTR answer = sheet.DoModal();
    // The sheet keeps the page it closed on as its next start page.
    if (startPage == kLastShownPage) LastPage() = static_cast<int>(sheet.m_psh.nStartPage);
    // The page number has been remembered by now, so a cancelled -1 run updates it too.
    if (answer != IDOK) return;

    // Applying, in order.
    ApplyGeneral(*app, frame, general, was, editOptions);
    // Must come before ApplyAudioData, whose ApplyAndSave call then takes in the new switch.
    engine.config->SetFreeMemOnUnload(static_cast<std::int32_t>(Flag(general.m_freeMemOnUnload)));
    app->m_eSmpteSwitchMode = timecode.m_switchMode.Get();
    app->m_eSmpteOnPlaySwitchMode = timecode.m_onPlaySwitchMode.Get();
    WriteAppValue(u"SmpteSwitchMode", static_cast<std::uint32_t>(app->m_eSmpteSwitchMode));
    WriteAppValue(u"SmpteOnPlaySwitchMode", static_cast<std::uint32_t>(app->m_eSmpteOnPlaySwitchMode));
    ApplyMidi(*app, midi, *before);
    ApplyFolders(*app, folders);
    CommitEditOptions(editOptions);
    TakeNudgeSettingsFrom(nudge);
    ApplyAudioData(*app, engine.config, audioData, *before, static_cast<std::int32_t>(Flag(general.m_freeMemOnUnload)));
}

}  // namespace global_options
