/*
 * Builds the table of main-window commands and carries out both those commands and the private
 * messages that other subsystems post to the window. Commands() pairs each id with a state query
 * and an action. Most positioning actions end in MoveNow, the mute, solo and arm actions share
 * SwitchAll, and the fade and crop actions write both the live setting and the stored one. Posted
 * messages take another path: OnForwardedMessage looks up a registered handler through Dispatch,
 * then pulls queued messages of the same kind. Handlers, the refresh callback and the desktop
 * opener live in function-local statics, so they are shared by the whole process and can be
 * registered before a CMainFrameCommands exists.
 */
#include "ui/shell/main_frame_commands.h"

#include <sys/stat.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "audio/plugins/params/notify_groups.h"
#include "foundation/settings/help.h"
#include "foundation/settings/reg_key.h"
#include "foundation/settings/ui_hooks.h"
#include "foundation/settings/user_paths.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/automation.h"
#include "interfaces/engine_state.h"
#include "midi/ui/assign_instruments_dlg.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "platform/com/guid.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/wnd.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/dialogs/quick_start_dlg.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/fade_settings.h"
#include "ui/shell/quorvane_app.h"

namespace shell {

namespace {

using platform::com::guidOf;

constexpr GUID kMuteParameter = guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F");
constexpr GUID kSoloParameter = guidOf("B7BDD952-001C-11D4-8544-009027DC745A");
constexpr GUID kArmParameter = guidOf("0220D78D-8256-4502-8366-91734E75FC3F");

constexpr std::int32_t kHintNowMoved = 14;
constexpr std::int32_t kHintAudioOptions = 27;
constexpr UINT kStrTimeCaption = 17191, kStrTimePrompt = 17192;
constexpr UINT kStrReadMeFile = 16898, kStrFileNotFound = 16599, kStrCannotOpen = 16600;
constexpr UINT kStrNoVirtualKeyboard = 17109, kStrHomePage = 17129;
// Parallel to kCmdWebPages: the entry at index i is the string id of the address that command i
// opens. Both arrays must keep the same length and order.
constexpr UINT kStrWebPages[] = {17413, 17414, 17415, 17416, 17417, 17418};
constexpr std::uintptr_t kHelpTopicsContext = 98518, kHelp2Context = 99107;

// The map is built on first use, so a registration made during another file's static
// initialisation still finds it. There is no lock, so registration and dispatch must stay on the
// UI thread.
std::map<UINT, FrameMessageHandler>& messageHandlers() {
    static std::map<UINT, FrameMessageHandler> handlers;
    return handlers;
}
std::function<void()>& refreshDone() {
    static std::function<void()> done;
    return done;
}
DesktopOpener& desktopOpener() {
    static DesktopOpener opener;
    return opener;
}

CString stringOf(UINT id) { return CString(resources::loadString(id).c_str()); }

// Turns UTF-16 text into UTF-8 bytes for stat and the opener's arguments, up to the first null
// unit. For example, 0xE9 takes the two-byte branch and gives C3 A9, and 0x20AC takes the
// three-byte branch and gives E2 82 AC.
std::string narrow(const CString& text) {
    std::string out;
    for (const char16_t* p = text.GetString(); *p; ++p) {
        const char32_t c = *p;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
    for (std::size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Resolves the ids to track pointers first, so callers can loop without checking. An id that
// cannot be resolved is left out, so the result may be shorter than the id list.
std::vector<CTrack*> allTracks(CSeq* seq) {
    std::vector<CTrack*> tracks;
    for (std::int32_t id : seq->GetAllTrackIds()) {
        CTrack* track = nullptr;
        if (SUCCEEDED(seq->GetTrackById(id, &track)) && track) tracks.push_back(track);
    }
    return tracks;
}

// Opens exactly the given topic. Unlike ShowCommandHelp it gives 0 no special meaning, so requests
// for the finder must go through that function. Without an application object nothing happens.
void showHelp(std::uintptr_t context) {
    if (CBaseApp* app = GetBaseApp()) app->WinHelp(context, HELP_CONTEXT);
}

}  // namespace

void ShowCommandHelp(std::uintptr_t context) {
    if (CBaseApp* app = GetBaseApp()) app->WinHelp(context, context != 0 ? HELP_CONTEXT : HELP_FINDER);
}

// Registering a message again replaces its earlier handler. An empty handler removes the entry,
// after which Dispatch drops that message.
void SetFrameMessageHandler(UINT message, FrameMessageHandler handler) {
    if (handler)
        messageHandlers()[message] = std::move(handler);
    else
        messageHandlers().erase(message);
}

void SetSurfaceRefreshDone(std::function<void()> done) { refreshDone() = std::move(done); }
void SetDesktopOpener(DesktopOpener opener) { desktopOpener() = std::move(opener); }

// Returns TRUE only if the target passes the checks below and the opener reports success. An empty
// target is refused before any file lookup. The result is the only sign of failure, so a caller
// that wants to tell the user must test it.
BOOL OpenWithDesktop(const CString& target) {
    const std::string text = narrow(target);
    if (text.empty()) return FALSE;
    // An address is opened only when it is a web address; anything else must be a file that
    // exists and is not a program (a document the desktop shows). A program name or another scheme is never handed
    // over, so that nothing is run on the strength of a stored text.
    const bool web = startsWithNoCase(text, "http://") || startsWithNoCase(text, "https://");
    if (!web) {
        // A text with any other scheme is looked up as a file path here, so "mailto:x" passes only
        // if a file of that name exists. Directories and devices fail the regular-file test, and
        // one execute bit for owner, group or others is enough to refuse a file.
        struct stat info {};
        if (::stat(text.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return FALSE;
        if (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return FALSE;  // a program, not a document
    }
    const std::vector<std::string> argv{"xdg-open", text};
    // A registered opener replaces the desktop launch entirely; its result is not followed by a
    // second attempt with the default.
    const DesktopOpener& opener = desktopOpener();
    return (opener ? opener(argv) : foundation::LaunchDesktopViewer(argv)) ? TRUE : FALSE;
}

// Both arguments are kept as references, so the shell and the frame must outlive this object.
CMainFrameCommands::CMainFrameCommands(ITransportShell& shell, CWnd& frame) : m_shell(shell), m_frame(frame) {}

// While playing or recording, the project is the one the engine is running, which may differ from
// the one in front. If there is no engine or it has no current project, the active project is
// used. The result can be null.
CSeq* CMainFrameCommands::WorkingSeq() {
    if (m_shell.IsPlayingFlag() || m_shell.IsRecordingFlag()) {
        ISeqEngineState* engine = GetSeqEngineState();
        if (CSeq* current = engine ? engine->GetCurrentSeq() : nullptr) return current;
    }
    return m_shell.GetActiveSeq();
}

void RunQuickStartDialog(CWnd* owner) {
    CQuickStartDlg dialog(kQuickStartNewCommand, kQuickStartHelpContext, owner);
    {
        // The inner scope ends this key's life before the modal dialog starts, so it is not held
        // while the user decides. A missing value counts as 1, so the box starts out checked.
        CAppRegKey key(nullptr, 0, kRegRootCurrentUser, FALSE);
        dialog.m_bShowAtStartup = key.GetDWord(kShowQuickStartValue, 1) != 0 ? 1 : 0;
    }
    dialog.DoModal();
    // The box is stored whatever way the dialog was closed, because the result of DoModal is not
    // looked at.
    CAppRegKey key(nullptr, 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(kShowQuickStartValue, static_cast<std::uint32_t>(dialog.m_bShowAtStartup));
}

// The common last step of the positioning commands. The caller must pass a project that is not
// null. Only GoToMeasure asks for the position hint.
void CMainFrameCommands::MoveNow(CSeq* seq, std::int32_t ticks, BOOL notifyPosition) {
    seq->SetNowWholeTicks(ticks);
    // This time carries 16 fractional bits, so 960 ticks become 62914560. The widening must come
    // before the shift: in 32 bits the result would already overflow at 32768 ticks.
    m_shell.SetDocAuxTime(seq, static_cast<std::int64_t>(ticks) << 16);
    if (notifyPosition) m_shell.NotifyDocument(seq, kHintNowMoved, ticks);
}

// Without a project or a selected range the now time stays where it is.
void CMainFrameCommands::GoToSelection(BOOL end) {
    CSeq* seq = m_shell.GetActiveSeq();
    std::int64_t from = 0, thru = 0;
    if (!seq || !m_shell.GetSelectedRange(seq, &from, &thru)) return;
    // The range has 16 fractional bits, and the shift drops them: a start of 31490048, which is
    // 480.5 ticks, moves to tick 480.
    MoveNow(seq, static_cast<std::int32_t>((end ? thru : from) >> 16), FALSE);
}

// Next goes to the start of the following measure. Previous first returns to the start of the
// current one and steps back only if already there: from 5:3:0 it goes to 5:1:0, from 5:1:0 to
// 4:1:0. At 1:1:0 it stays, since measures count from 1.
void CMainFrameCommands::GoToMeasure(BOOL next) {
    CSeq* seq = m_shell.GetActiveSeq();
    if (!seq) return;
    const std::int32_t now = seq->GetNowWholeTicks();
    std::int32_t measure = 1, beat = 1, tick = 0;
    seq->TicksToMbt(now, &measure, &beat, &tick);
    if (next)
        ++measure;
    else if (beat == 1 && tick == 0 && measure >= 2)
        --measure;  // already on a measure start: the one before
    std::int32_t target = 0;
    seq->MbtToTicks(&target, measure, 1, 0);
    MoveNow(seq, target, TRUE);
}

void CMainFrameCommands::GoToStart() {
    CSeq* seq = m_shell.GetActiveSeq();
    if (!seq) return;
    {
        // The guard covers only the reset and the rewind; its scope closes before MoveNow runs.
        CSeqEditGuard guard(seq, 0);
        m_shell.SetDocAuxTime(seq, 0);
        seq->Rewind();
    }
    // The position is read back after Rewind instead of being taken as 0, so the now time and the
    // document's own time end up equal wherever Rewind left the project.
    MoveNow(seq, seq->GetNowWholeTicks(), FALSE);
}

void CMainFrameCommands::GoToTime() {
    CSeq* seq = WorkingSeq();
    if (!seq) return;
    // The field starts at the current position and takes whole ticks from 0 to the largest 32-bit
    // signed value, so the result fits MoveNow. It is declared before the dialog because the
    // dialog keeps a pointer to it and must be destroyed first.
    CPropTime time(m_shell.GetTimeHostProvider(seq), seq->GetNowWholeTicks(), 0, 0x7FFFFFFF, FALSE);
    CSinglePropDlg dlg(&time, kStrTimeCaption, kStrTimePrompt, 0, &m_frame);
    if (dlg.DoModal() != IDOK) return;
    MoveNow(seq, time.Get(), FALSE);
}

// The argument indexes both tables below, so it must be 0, 1 or 2, and the tables must keep the
// same order as the branches in the track loop.
void CMainFrameCommands::SwitchAll(int which) {
    static constexpr int kCounters[] = {CSeq::kMutedCounter, CSeq::kSoloCounter, CSeq::kArmedCounter};
    static constexpr const GUID* kParameters[] = {&kMuteParameter, &kSoloParameter, &kArmParameter};
    CSeq* working = WorkingSeq();
    CSeq* seq = m_shell.GetActiveSeq();
    if (!working || !seq) return;
    // None has it: on for all; some have it: off for all.
    const BOOL on = working->GetCounter(kCounters[which]) == 0;
    // The connection groups are told the new value before the tracks are set, and the document is
    // notified once after the loop rather than for each track. If no groups can be had, the tracks
    // are still switched.
    auto apply = [&] {
        IParamConnectionGroups* groups = nullptr;
        if (SUCCEEDED(seq->GetParamConnectionGroups(&groups)) && groups) {
            NotifyParamConnectionGroups(groups, &CONTAINER_TRACK, kParameters[which], on ? 1.0 : 0.0, kNoContainer);
            groups->Release();
        }
        for (CTrack* track : allTracks(seq)) {
            if (which == 0)
                track->SetMute(on);
            else if (which == 1)
                track->SetSolo(on);
            else
                track->SetRecordArm(on);
        }
        m_shell.NotifyDocument(seq, kHintTrackState, 0);
    };
    // Arming runs with the transport pauser and the wait cursor in scope until the second
    // notification is done. Mute and solo are applied directly, without either.
    if (which == 2) {
        CWaitCursorScope wait;
        CTransportPauser pause(seq);
        apply();
        m_shell.NotifyDocument(seq, kHintTrackStrip, 0);
    } else {
        apply();
    }
}

// Does nothing if no owner has registered the dialog, so a command that arrives without a state
// query is harmless. An answer of 0 is the one that leads to a notification; any other leaves the
// documents untold.
void CMainFrameCommands::RunSetupDialog(IShellDialogs::Dialog which, BOOL notifyAll) {
    IShellDialogs* dialogs = GetShellDialogs();
    if (!dialogs || !dialogs->HasDialog(which)) return;
    const std::intptr_t answer = dialogs->RunDialog(which, &m_frame);
    // The argument -1: every part of every project is concerned.
    if (notifyAll && answer == 0) m_shell.NotifyAllDocs(kHintAudioOptions, -1);
}

// A plain fade passes null as its second name, and then only the first value is written. Each
// value goes to the key and to the live settings, which the check marks in Commands() read, so
// both must be kept in step.
void CMainFrameCommands::StoreFade(const char16_t* first, std::int32_t a, const char16_t* second, std::int32_t b) {
    // The open track views' tools take the new kind at once; the setting keeps it for the next start.
    TrackViewFadeSettings& fades = GetTrackViewFadeSettings();
    // Names are compared by their characters, not by pointer. A name that is none of the four
    // would be stored in the key but would change no live setting.
    auto keep = [&fades](const char16_t* name, std::int32_t kind) {
        const std::u16string_view n(name);
        if (n == kFadeCurveA) fades.fadeIn = kind;
        else if (n == kFadeCurveB) fades.fadeOut = kind;
        else if (n == kCrossfadeCurveFirst) fades.crossfadeIn = kind;
        else if (n == kCrossfadeCurveSecond) fades.crossfadeOut = kind;
    };
    CAppRegKey key(nullptr, 1, kRegRootCurrentUser, FALSE);
    // A kind of -2 is stored as 0xFFFFFFFE, so a reader must turn the value back into a signed
    // number to recover it.
    key.SetDWord(first, static_cast<std::uint32_t>(a));
    keep(first, a);
    if (second) {
        key.SetDWord(second, static_cast<std::uint32_t>(b));
        keep(second, b);
    }
}

// The application's field takes precedence; the stored value is read only when there is no
// application object, and a missing value counts as off.
BOOL CMainFrameCommands::IsCropMidi() {
    if (CQuorvaneApp* app = GetQuorvaneApp()) return app->m_bCropMidi != 0;
    CAppRegKey key(nullptr, 0, kRegRootCurrentUser, FALSE);
    return key.GetDWord(u"CropMidi", 0) != 0;
}

// The new value is worked out before either copy is written. Both are updated, because IsCropMidi
// reads the field in this run while the stored value outlasts it.
void CMainFrameCommands::ToggleCropMidi() {
    const std::uint32_t value = IsCropMidi() ? 0 : 1;
    if (CQuorvaneApp* app = GetQuorvaneApp()) app->m_bCropMidi = value;
    CAppRegKey key(nullptr, 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(u"CropMidi", value);
}

// Returns fresh rows at each call. Many of their functions hold this object's pointer, so the rows
// must not be called after it is gone. They read the shell's state when called, not when the table
// is built.
std::vector<FrameCommand> CMainFrameCommands::Commands() {
    std::vector<FrameCommand> rows;
    auto add = [&rows](UINT id, std::function<TransportCommandState()> state, std::function<void()> run) {
        rows.push_back(FrameCommand{id, std::move(state), std::move(run)});
    };
    auto always = [] { return TransportCommandState{TRUE, FALSE}; };
    // Allowed during playback, but not while recording or without an active project.
    auto projectNotRecording = [this] {
        return TransportCommandState{m_shell.GetActiveSeq() != nullptr && !m_shell.IsRecordingFlag(), FALSE};
    };

    // Positioning.
    add(kCmdGoToEnd, projectNotRecording, [this] {
        if (CSeq* seq = m_shell.GetActiveSeq()) MoveNow(seq, seq->GetEndTicks(0), FALSE);
    });
    add(kCmdGoToSelectionStart, projectNotRecording, [this] { GoToSelection(FALSE); });
    add(kCmdGoToSelectionEnd, projectNotRecording, [this] { GoToSelection(TRUE); });
    add(kCmdNextMeasure, projectNotRecording, [this] { GoToMeasure(TRUE); });
    add(kCmdPreviousMeasure, projectNotRecording, [this] { GoToMeasure(FALSE); });
    add(kCmdGoToStart, projectNotRecording, [this] { GoToStart(); });
    add(kCmdGoToTime, [this] { return TransportCommandState{Stopped() && WorkingSeq() != nullptr, FALSE}; },
        [this] { GoToTime(); });

    // Track switches: checked while some track of the working project has the state.
    auto counterSet = [this](int counter) {
        CSeq* seq = WorkingSeq();
        return seq && seq->GetCounter(counter) > 0;
    };
    add(kCmdMuteAll, [this, counterSet] { return TransportCommandState{m_shell.GetActiveSeq() != nullptr, counterSet(CSeq::kMutedCounter)}; },
        [this] { SwitchAll(0); });
    add(kCmdSoloAll, [this, counterSet] { return TransportCommandState{m_shell.GetActiveSeq() != nullptr, counterSet(CSeq::kSoloCounter)}; },
        [this] { SwitchAll(1); });
    add(kCmdArmAll,
        [this, counterSet] {
            CSeq* seq = m_shell.GetActiveSeq();
            return TransportCommandState{seq && m_shell.HasDocument(seq) && !m_shell.IsPlayingFlag(),
                                         counterSet(CSeq::kArmedCounter)};
        },
        [this] {
            if (!m_shell.IsPlayingFlag()) SwitchAll(2);
        });

    // Set-up dialogs, each enabled once its owner offers it.
    struct Setup {
        UINT id;
        IShellDialogs::Dialog dialog;
        // True bars the dialog while the playing flag is set; false bars it only while the
        // recording flag is set, so the meter options can be opened during playback.
        bool whileStopped;
        bool notifyAll;
    };
    static constexpr Setup kSetups[] = {
        {kCmdMidiDevices, IShellDialogs::Dialog::kMidiPorts, true, false},
        {kCmdAudioOptions, IShellDialogs::Dialog::kAudioOptions, true, true},
        {kCmdIniFiles, IShellDialogs::Dialog::kIniFiles, true, false},
        {kCmdScreenColors, IShellDialogs::Dialog::kScreenColors, true, false},
        {kCmdGlobalOptions, IShellDialogs::Dialog::kGlobalOptions, true, false},
        {kCmdMeterOptions, IShellDialogs::Dialog::kMeterOptions, false, false},
        {kCmdCleanAudioDisk, IShellDialogs::Dialog::kCleanAudioDisk, true, false},
    };
    for (const Setup& s : kSetups) {
        // Whether the dialog is on offer is asked at each state query, so an owner that registers
        // later enables its command without the table being rebuilt.
        add(s.id,
            [this, s] {
                IShellDialogs* dialogs = GetShellDialogs();
                const BOOL allowed = s.whileStopped ? !m_shell.IsPlayingFlag() : !m_shell.IsRecordingFlag();
                return TransportCommandState{dialogs && dialogs->HasDialog(s.dialog) && allowed, FALSE};
            },
            [this, s] { RunSetupDialog(s.dialog, s.notifyAll); });
    }

    // The instrument assignments, for no particular track.
    add(kCmdInstruments, [this] { return TransportCommandState{!m_shell.IsPlayingFlag(), FALSE}; },
        [this] { ShowAssignInstrumentsDialog(0, 0, &m_frame); });

    // Default fade shapes: the codes the clips pane reads.
    struct Fade {
        UINT id;
        const char16_t* first;
        std::int32_t a;
        const char16_t* second;
        std::int32_t b;
    };
    // Six rows set one plain fade each, and nine cover every pairing of 1, 2 and -2 for a
    // crossfade. That completeness is what lets fadeChecked find a row for any pair of known
    // kinds.
    static const Fade kFades[] = {
        {33718, kFadeCurveA, 1, nullptr, 0},   {33720, kFadeCurveA, 2, nullptr, 0},
        {33722, kFadeCurveA, -2, nullptr, 0},  {33717, kFadeCurveB, 1, nullptr, 0},
        {33719, kFadeCurveB, -2, nullptr, 0},  {33721, kFadeCurveB, 2, nullptr, 0},
        {33725, kCrossfadeCurveFirst, 1, kCrossfadeCurveSecond, 1},
        {33728, kCrossfadeCurveFirst, 2, kCrossfadeCurveSecond, 1},
        {33729, kCrossfadeCurveFirst, -2, kCrossfadeCurveSecond, 1},
        {33731, kCrossfadeCurveFirst, 1, kCrossfadeCurveSecond, 2},
        {33723, kCrossfadeCurveFirst, 2, kCrossfadeCurveSecond, 2},
        {33727, kCrossfadeCurveFirst, -2, kCrossfadeCurveSecond, 2},
        {33730, kCrossfadeCurveFirst, 1, kCrossfadeCurveSecond, -2},
        {33726, kCrossfadeCurveFirst, 2, kCrossfadeCurveSecond, -2},
        {33724, kCrossfadeCurveFirst, -2, kCrossfadeCurveSecond, -2},
    };
    // Each shape shows checked while it is the program's (a kind other than 1, 2 and -2 counts as
    // 1, a crossfade with such a kind as the plain pair), so an opened menu marks the kinds in use.
    auto fadeChecked = [](const Fade& f) {
        const TrackViewFadeSettings& now = GetTrackViewFadeSettings();
        auto kind = [](std::int32_t k) { return k == 2 || k == -2 ? k : 1; };
        if (!f.second) return kind(std::u16string_view(f.first) == kFadeCurveA ? now.fadeIn : now.fadeOut) == f.a;
        const bool known = kind(now.crossfadeIn) == now.crossfadeIn && kind(now.crossfadeOut) == now.crossfadeOut;
        return known ? now.crossfadeIn == f.a && now.crossfadeOut == f.b : f.a == 1 && f.b == 1;
    };
    // Each row is copied into its functions, so they do not refer to the loop variable after the
    // loop.
    for (const Fade& f : kFades)
        add(f.id, [f, fadeChecked] { return TransportCommandState{TRUE, fadeChecked(f) ? TRUE : FALSE}; },
            [this, f] { StoreFade(f.first, f.a, f.second, f.b); });

    add(kCmdCropMidi, [] { return TransportCommandState{TRUE, IsCropMidi()}; }, [this] { ToggleCropMidi(); });

    // Help and the web.
    add(kCmdHelpTopics, always, [] { showHelp(kHelpTopicsContext); });
    add(kCmdHelp2, always, [] { showHelp(kHelp2Context); });
    // The help's finder, for the framework's finder and default-help commands alike.
    for (UINT id : {kCmdHelpFinder, kCmdDefaultHelp})
        add(id, always, [] { ShowCommandHelp(0); });
    // F1: with a menu the frame's own help request, without one a fixed topic.
    add(kCmdHelp, always, [this] {
        if (::GetMenu(m_frame.m_hWnd))
            m_frame.SendMessage(kMsgCommandHelp, 0, 0);
        else
            showHelp(kNoMenuHelpContext);
    });
    // The quick-start dialog, with the show-at-start-up box read from and written back to
    // "ShowQuickStart".
    add(kCmdQuickStart, always, [this] { RunQuickStartDialog(&m_frame); });
    // Only the string id is captured; the address itself is loaded when the command runs. The
    // result of the opening is ignored, so a refused address shows no message.
    for (std::size_t i = 0; i < std::size(kCmdWebPages); ++i) {
        const UINT text = kStrWebPages[i];
        add(kCmdWebPages[i], always, [text] { OpenWithDesktop(stringOf(text)); });
    }
    // The file is looked for here first, although OpenWithDesktop checks it too, so that a missing
    // file and one that cannot be opened give different messages. The empty test must come before
    // the last character is read, since an empty path has none.
    add(kCmdReadMe, always, [this] {
        CString path = foundation::ProgramFolder();
        if (!path.IsEmpty() && path[path.GetLength() - 1] != u'/') path += u"/";
        path += stringOf(kStrReadMeFile);
        struct stat info {};
        if (::stat(narrow(path).c_str(), &info) != 0) {
            m_shell.ShowMessageById(kStrFileNotFound);
            return;
        }
        if (!OpenWithDesktop(path)) m_shell.ShowMessageById(kStrCannotOpen);
    });
    add(kCmdHomePage, always, [] {
        CAppRegKey key(nullptr, 0, kRegRootCurrentUser, FALSE);
        CString address;
        // A stored address takes the place of the one in the string table. It passes through the
        // same checks in OpenWithDesktop as any other target.
        key.GetString(u"Quorvane URL", stringOf(kStrHomePage).GetString(), &address);
        OpenWithDesktop(address);
    });
    // The virtual keyboard program is not part of this program.
    add(kCmdVirtualKeyboard, always, [this] { m_shell.ShowMessageById(kStrNoVirtualKeyboard); });

    // These ids still get rows, with a default state and an action that does nothing, so the frame
    // finds them in the table like the others.
    for (UINT id : kCmdNeverEnabled) add(id, [] { return TransportCommandState{}; }, [] {});
    return rows;
}

// A message without a registered handler is silently dropped. The handler runs from a copy because
// erasing or replacing its map entry during the call would otherwise destroy the function being
// executed.
void CMainFrameCommands::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    auto& handlers = messageHandlers();
    auto it = handlers.find(message);
    if (it != handlers.end() && it->second) {
        FrameMessageHandler handler = it->second;  // the handler may unregister itself
        handler(wParam, lParam);
    }
}

// The message that arrived is handled before any queued one, which keeps the order of posting.
// Messages other than the surface and refresh ones end after that first dispatch.
void CMainFrameCommands::OnForwardedMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    Dispatch(message, wParam, lParam);
    HWND hwnd = m_frame.m_hWnd;
    MSG next{};
    if (message == kMsgSurfaceA || message == kMsgSurfaceB) {
        // A burst of surface messages is drained in one go, one after another.
        while (::PeekMessageW(&next, hwnd, kMsgSurfaceA, kMsgSurfaceB, PM_REMOVE | PM_NOYIELD))
            Dispatch(next.message, next.wParam, next.lParam);
    } else if (message == kMsgSurfaceRefresh) {
        // The count is tested before the queue is read; the other way round, the message after the
        // last permitted one would be removed and lost. With the one that arrived, a pass handles
        // at most 53 refresh messages and leaves the rest queued, so a steady stream cannot hold
        // the UI thread here.
        for (int i = 0; i < kSurfaceRefreshBurst &&
                        ::PeekMessageW(&next, hwnd, kMsgSurfaceRefresh, kMsgSurfaceRefresh, PM_REMOVE);
             ++i)
            Dispatch(next.message, next.wParam, next.lParam);
        // Called once for the whole pass, after its last message, and also when no further refresh
        // message was waiting.
        if (refreshDone()) refreshDone()();
    }
}

}  // namespace shell
