/*
 * Keeps a status bar in step with the project and the audio engine, and turns clicks on its lamps
 * into resets. OnUpdateCmdUI polls disk space, lamps and audio format; RefreshMeters and
 * CheckDropouts are separate entry points for loads and dropouts. They store what they read in
 * members and invalidate or set a pane when a value differs, and DrawItem later paints lamps and
 * meters from those members. A click goes through the WM_LBUTTONUP handler to OnPaneClick, which
 * changes the project itself, so the mute and solo lamps go dark with the next poll.
 */
#include "ui/shell/main_status_bar.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/data/aud_layer.h"
#include "audio/data/file_sys_shortcuts.h"
#include "audio/plugins/params/notify_groups.h"
#include "foundation/settings/help.h"
#include "foundation/settings/reg_key.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/automation.h"
#include "model/seq/track.h"
#include "platform/com/guid.h"
#include "platform/ui/dialog.h"
#include "platform/ui/win_consts.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/main_frame_commands.h"
#include "ui/shell/quorvane_app.h"
#include "foundation/threads/recursive_lock.h"
#include "interfaces/aud_meters.h"
#include "interfaces/audio_document.h"
#include "interfaces/audio_transport_facade.h"
#include "interfaces/aud_config.h"
#include "interfaces/topology_manager.h"
#include "platform/com/unknown.h"
#include "interfaces/engine_state.h"
#include "model/clock/clock_services.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/ui/gdi.h"
#include "platform/ui/system_info.h"
#include "resources/string_table.h"

namespace {

// Texts of the panes.
constexpr UINT kStrMuteLamp = 16200, kStrDiskSpace = 16582, kStrFormat = 17587, kStrCpu = 18245,
    kStrCpuFull = 18246, kStrDisk = 18247, kStrDiskFull = 18248, kStrDropoutPlaying = 18249,
    kStrSoloLamp = 18251, kStrArmLamp = 18252, kStrAutoArmLamp = 18319, kStrDropout = 18336,
    kStrAudioRunning = 18337;
// The meters are read at most this often.
constexpr std::int64_t kMeterReadMs = 500;
// Meter colours: lit and dark, for the green, the light red and the red part.
constexpr COLORREF kMeterLit[3] = {0x5AF050, 0x6666FF, 0x4020FF};
// COLORREF holds blue, green and red from high to low byte, so 0x000080 is a dark red and not a
// blue.
constexpr COLORREF kMeterDark[3] = {0x607B60, 0x656678, 0x000080};

CString paneString(UINT id) { return CString(resources::loadString(id).c_str()); }

constexpr const char16_t* kDropoutKey = u"Audio Dropout";
constexpr const char16_t* kShowDropoutValue = u"Show Dropout Dialog";
constexpr std::uintptr_t kDropoutHelpTopic = 131712;
// The disk space is asked at most this often (while recording: the shorter period).
constexpr std::int64_t kDiskCheckMs = 2000, kDiskCheckRecordingMs = 1000;
constexpr std::int32_t kSpecialTrack = 2047;

using platform::com::guidOf;
// Tracks are muted through kMuteParameter, while buses, the main container and the aux container
// use kSwitchParameter. Solo has one id for tracks and buses alike. OnPaneClick pairs these ids
// with containers accordingly.
constexpr GUID kMuteParameter = guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F");
constexpr GUID kSwitchParameter = guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
constexpr GUID kSoloParameter = guidOf("B7BDD952-001C-11D4-8544-009027DC745A");
constexpr GUID kArmParameter = guidOf("0220D78D-8256-4502-8366-91734E75FC3F");
constexpr GUID kMainContainer = guidOf("4EBCC744-E83E-4C85-AC92-6177217BD097");
constexpr GUID kAuxContainer = guidOf("C4CC0A5F-D848-4AF6-BA70-19645791BCBC");

// Whether a meter reading differs from the one shown (no number stays no number).
bool loadChanged(float a, float b) { return !(a == b || (std::isnan(a) && std::isnan(b))); }

// A value that a meter can show: 0 to 1, NaN as 0.
float meterValue(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

// Tells the project's automation groups of each (container, parameter) pair a value.
void notifyProjectGroups(CSeq* seq, std::initializer_list<std::pair<const GUID*, const GUID*>> targets,
                         double value) {
    // A raw pointer, so the Release after the loop has to be reached once the groups were
    // obtained; a return added in between would leak the reference.
    IParamConnectionGroups* groups = nullptr;
    if (FAILED(seq->GetParamConnectionGroups(&groups)) || !groups) return;
    for (const auto& [container, parameter] : targets)
        NotifyParamConnectionGroups(groups, container, parameter, value, kNoContainer);
    groups->Release();
}

// Whether a group of the project switches a bus or an aux path off: the mute lamp lights for
// those as for muted tracks.
bool anyBusSwitchGroupOn(CSeq* seq) {
    platform::com::ComPtr<IParamConnectionGroups> groups;
    if (FAILED(seq->GetParamConnectionGroups(groups.GetAddressOf())) || !groups) return false;
    for (const GUID& kind : {CONTAINER_BUS, kAuxContainer}) {
        // Just the container kind and the parameter are filled in; the other four attributes go in
        // as GUID_NULL.
        GUID anyType = GUID_NULL, container = kind, anyGuid = GUID_NULL, anyCategory = GUID_NULL,
             anyClass = GUID_NULL, parameter = kSwitchParameter;
        platform::com::ComPtr<IEnumParamConnectionGroups> found;
        std::uint32_t count = 0;
        // A search that fails for buses moves on to the aux paths instead of ending the whole
        // check.
        if (FAILED(groups->FindByAttribute(&anyType, &container, kNoContainer, &anyGuid, &anyCategory, &anyClass,
                                           &parameter, kAnyParameter, nullptr, found.GetAddressOf(), &count)) ||
            !found)
            continue;
        for (;;) {
            // A fresh pointer in each round releases the previous group before the next one is
            // fetched.
            platform::com::ComPtr<IParamConnectionGroup> group;
            std::uint32_t fetched = 0;
            // Compared with S_OK because an enumerator reports its end with S_FALSE, which
            // SUCCEEDED would let through.
            if (found->Next(1, group.GetAddressOf(), &fetched) != S_OK || !group) break;
            double value = 0.0;
            // One group with a non-zero value settles the answer. A group whose value cannot be
            // read is passed over.
            if (SUCCEEDED(group->GetCurrentValue(&value)) && value != 0.0) return true;
        }
    }
    return false;
}

// Whether the project's graph holds a soloed bus: the solo lamp lights for it as for soloed
// tracks.
bool anyBusSoloed(CSeq* seq) {
    IAudioDocument* audio = seq->GetAudioDocument();
    ITopologyManager* topology = audio ? audio->GetTopology() : nullptr;
    // S_FALSE is a success code too, so SUCCEEDED would light the lamp for a "no". A project
    // without audio document or topology counts as not soloed.
    return topology && topology->IsAnyBusSoloed() == S_OK;
}

// Takes the record arming from every automation group of the project.
void disarmAutomation(CSeq* seq) {
    platform::com::ComPtr<IParamConnectionGroups> groups;
    if (FAILED(seq->GetParamConnectionGroups(groups.GetAddressOf())) || !groups) return;
    platform::com::ComPtr<IEnumParamConnectionGroups> all;
    if (FAILED(groups->Enum(all.GetAddressOf())) || !all) return;
    for (;;) {
        platform::com::ComPtr<IParamConnectionGroup> group;
        std::uint32_t fetched = 0;
        if (all->Next(1, group.GetAddressOf(), &fetched) != S_OK || !group) break;
        // The result is not looked at, so a group that refuses does not keep the rest from being
        // disarmed.
        group->EnableRecord(FALSE);
    }
}

// Every track of the project, the special track too.
std::vector<CTrack*> statusBarTracks(CSeq* seq) {
    std::vector<CTrack*> tracks;
    std::vector<std::int32_t> ids = seq->GetAllTrackIds();
    // The id is added just when the list lacks it, so that the special track is not handled twice.
    if (std::find(ids.begin(), ids.end(), kSpecialTrack) == ids.end()) ids.push_back(kSpecialTrack);
    for (std::int32_t id : ids) {
        CTrack* track = nullptr;
        // Ids that give no track are dropped, so the result can be shorter than the id list and
        // holds no null pointers.
        if (SUCCEEDED(seq->GetTrackById(id, &track)) && track) tracks.push_back(track);
    }
    return tracks;
}

// The audio document of the engine's current project, or null.
IAudioDocument* currentAudioDocument() {
    // Goes by the engine's current project, whereas the lamps and the format pane go by the
    // shell's active one. The dropout functions read their counter from here.
    ISeqEngineState* engine = GetSeqEngineState();
    CSeq* seq = engine ? engine->GetCurrentSeq() : nullptr;
    return seq ? seq->GetAudioDocument() : nullptr;
}

}  // namespace

const UINT CMainStatusBar::kIndicators[kPaneCount] = {0, 0, 0, 0, 0, 0, 0, 0, ID_INDICATOR_METERS};

CMainStatusBar::CMainStatusBar(ITransportShell& shell) : m_shell(shell) {
    {
        // The inner block ends the key's life right after the read.
        CAppRegKey key(kDropoutKey, 0, kRegRootCurrentUser, FALSE);
        // A missing value reads as 0xFFFFFFFF and is kept as -1. Only 0 suppresses the report, so
        // it is shown until the user declines it.
        m_showDropoutReport = static_cast<std::int32_t>(key.GetDWord(kShowDropoutValue, 0xFFFFFFFFu));
    }
    // The disk query and the folder lookup are held as callable members; refreshDiskSpace copes
    // with either being empty.
    m_diskSpace = [](const WCHAR* folder, std::uint64_t* total, std::uint64_t* free) {
        return FileSysGetFreeSpace(folder, total, free);
    };
    m_audioFolder = &CMainStatusBar::ProjectAudioFolder;
    onMessage(WM_LBUTTONUP, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        // The coordinates are signed 16-bit halves. Without the cast to short, an x of -1 would
        // arrive as 65535.
        const POINT at{static_cast<short>(LOWORD(static_cast<DWORD>(lParam))),
                       static_cast<short>(HIWORD(static_cast<DWORD>(lParam)))};
        // Relies on the pane numbers from kDropout to kArm being consecutive. The GetCount test
        // covers a bar that has fewer panes.
        for (int pane = kDropout; pane <= kArm && pane < GetCount(); ++pane) {
            RECT r{};
            GetItemRect(pane, &r);
            if (PtInRect(&r, at)) {
                OnPaneClick(pane, (wParam & MK_SHIFT) != 0);
                break;
            }
        }
        // The default handling runs as well, whether or not a pane took the click.
        return Default();
    });
}

CMainStatusBar::~CMainStatusBar() {
    // The DC gets its original bitmap back first, since GDI does not delete a bitmap that is still
    // selected into a DC.
    if (m_meterOldBitmap && m_meterDC.m_hDC) m_meterDC.SelectObject(m_meterOldBitmap);
}

CString CMainStatusBar::ProjectAudioFolder(CSeq* active) {
    // The project's own record folder wins; without a project, or with that folder unset, the
    // application's audio folder is used. The result is empty when there is no application object
    // either, which refreshDiskSpace takes as no answer.
    if (IAudioDocument* audio = active ? active->GetAudioDocument() : nullptr) {
        const std::u16string own = audio->GetRecordFolder();
        if (!own.empty()) return CString(own.c_str());
    }
    CString folder;
    if (CQuorvaneApp* app = GetQuorvaneApp()) app->GetAudioDataDir(folder);
    return folder;
}

CString CMainStatusBar::FormatKilohertz(std::int32_t rate) {
    CString text;
    text.Format(u"%d", rate / 1000);
    // The remainder is cut to two decimals, not rounded: 48000 gives "48", 44100 gives "44.1",
    // 22050 gives "22.05" and 11025 gives "11.02".
    std::int32_t rest = rate % 1000;
    if (rest != 0) {
        text += u".";
        // Hundreds, then tens, stopping when nothing is left.
        for (std::int32_t unit = 100; unit >= 10 && rest != 0; unit /= 10) {
            const WCHAR digit[2] = {static_cast<WCHAR>(u'0' + rest / unit), 0};
            text += digit;
            rest %= unit;
        }
    }
    return text;
}

void CMainStatusBar::invalidatePane(int pane) {
    // Refreshes may come before the window exists or while it has fewer panes; the new value is
    // then just remembered.
    if (!m_hWnd || pane >= GetCount())
        return;
    RECT r{};
    GetItemRect(pane, &r);
    InvalidateRect(&r, TRUE);
}

void CMainStatusBar::ResetDropoutCount() {
    if (IAudioDocument* audio = currentAudioDocument()) {
        // Read once, so that both members get the same number even if the engine counts on
        // meanwhile.
        const std::uint32_t count = audio->GetDropoutCount();
        m_seenDropouts = count;
        m_acknowledgedDropouts = count;
    } else {
        // Without a document there is no counter to read, so what was seen so far becomes
        // acknowledged.
        m_acknowledgedDropouts = m_seenDropouts;
    }
    m_dropoutWhilePlaying = 0;
    if (m_hWnd)
        Invalidate(TRUE);
}

void CMainStatusBar::CheckDropouts() {
    IAudioDocument* audio = currentAudioDocument();
    if (!audio)
        return;
    const std::uint32_t count = audio->GetDropoutCount();
    // Comparing with the last number seen makes repeated calls cheap: nothing below runs until the
    // counter moves.
    if (count == m_seenDropouts)
        return;
    // The previous number becomes the acknowledged one. With 3 seen and a counter of 5,
    // acknowledged becomes 3 and seen 5, and they stay apart until ResetDropoutCount levels them.
    m_acknowledgedDropouts = m_seenDropouts;
    // Stored before the report runs, so a call that comes in while the dialog is open returns
    // early as long as the counter stands still.
    m_seenDropouts = count;
    // Remembered for DrawItem, which picks the pane's text and colours by it.
    m_dropoutWhilePlaying = m_shell.IsPlayingFlag();
    // A dropout while stopped left the clock and the audio transport running on their own: the
    // engine goes back to the project's now time and the audio transport stops.
    if (!m_shell.IsPlayingFlag() && !m_shell.IsRecordingFlag()) {
        if (ISeqEngineState* engine = GetSeqEngineState())
            engine->SetNowWhileStopped();
        if (IAudioTransportFacade* audioTransport = GetAudioTransportFacade())
            audioTransport->StopAudioTransport(1, FALSE);
    }
    if (m_hWnd)
        Invalidate(TRUE);
    // The report, unless the user asked not to see it again.
    IShellDialogs* dialogs = shell::GetShellDialogs();
    // When no report is shown, the function ends before the reset below and the two numbers stay
    // apart.
    if (m_showDropoutReport == 0 || !dialogs)
        return;
    // TRUE at this point, since a setting of 0 has already returned; the dialog can clear it.
    BOOL showAgain = m_showDropoutReport != 0 ? TRUE : FALSE;
    const std::intptr_t answer = dialogs->RunDropoutReport(&showAgain, GetParent());
    // Turns the initial -1 into a plain 1 or 0, which is stored whichever button closed the
    // dialog.
    m_showDropoutReport = showAgain ? 1 : 0;
    {
        CAppRegKey key(kDropoutKey, 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(kShowDropoutValue, static_cast<std::uint32_t>(m_showDropoutReport));
    }
    // Reads the counter anew, so dropouts that happened while the dialog was open are acknowledged
    // too.
    ResetDropoutCount();
    if (answer == IDOK)
        if (CBaseApp* app = GetBaseApp()) app->WinHelp(kDropoutHelpTopic, HELP_CONTEXT);
}

void CMainStatusBar::OnPaneClick(int pane, BOOL shift) {
    // May be null. The dropout pane works without a project, the three lamp panes then change
    // nothing.
    CSeq* seq = m_shell.GetActiveSeq();
    switch (pane) {
    case kDropout:
        if (!shift) {
            ResetDropoutCount();
        } else if (IsDropoutPending()) {
            // The report comes again for the pending dropout, whatever the setting said.
            m_showDropoutReport = 1;
            // Makes the number seen differ from the counter, so that CheckDropouts does not return
            // early. With both at 5, seen drops to 4, then acknowledged becomes 4 and seen 5
            // again.
            --m_seenDropouts;
            CheckDropouts();
        }
        break;
    case kMute:
        if (!seq) break;
        // Buses, the main container and the aux container are reached through their groups alone.
        // The loop that follows clears the mute on the tracks themselves.
        notifyProjectGroups(seq, {{&CONTAINER_TRACK, &kMuteParameter}, {&CONTAINER_BUS, &kSwitchParameter},
                                  {&kMainContainer, &kSwitchParameter}, {&kAuxContainer, &kSwitchParameter}},
                            0.0);
        for (CTrack* track : statusBarTracks(seq)) track->SetMute(FALSE);
        m_shell.NotifyDocument(seq, kHintTrackState, 0);
        break;
    case kSolo:
        if (!seq) break;
        notifyProjectGroups(seq, {{&CONTAINER_TRACK, &kSoloParameter}, {&CONTAINER_BUS, &kSoloParameter}}, 0.0);
        for (CTrack* track : statusBarTracks(seq)) track->SetSolo(FALSE);
        m_shell.NotifyDocument(seq, kHintTrackState, 0);
        break;
    case kArm: {
        // Arming is left untouched while the transport plays or records; the click then merely
        // repaints the bar.
        if (!seq || m_shell.IsPlayingFlag() || m_shell.IsRecordingFlag()) break;
        // Lives until the closing brace of this case, so it spans the disarming and both
        // notifications.
        CTransportPauser pause(seq);
        notifyProjectGroups(seq, {{&CONTAINER_TRACK, &kArmParameter}}, 0.0);
        // The loop over the tracks is skipped when the project counts no armed track. Automation
        // arming is separate and is tested on its own below.
        if (seq->GetCounter(CSeq::kArmedCounter) > 0)
            for (CTrack* track : statusBarTracks(seq)) track->SetRecordArm(FALSE);
        if (m_shell.HasAutomationRecordEnabled(seq))
            disarmAutomation(seq);
        // Cleared here so that the repaint below already shows the lamp dark. Should something
        // still be armed, refreshLamps lights it again.
        m_armLamp = 0;
        m_shell.NotifyDocument(seq, kHintTrackState, 0);
        m_shell.NotifyDocument(seq, kHintTrackStrip, 0);
        break;
    }
    default:
        // Other panes return without the repaint at the end.
        return;
    }
    if (m_hWnd)
        Invalidate(TRUE);
}

void CMainStatusBar::RefreshMeters() {
    const std::int64_t now = m_shell.GetTimeMsec();
    // Zero stands for "not read yet" and lets the first call through. After a reading at 1000 ms,
    // a call at 1400 returns and one at 1500 reads again.
    if (m_lastMeterRead != 0 && now - m_lastMeterRead < kMeterReadMs)
        return;
    m_lastMeterRead = now;
    IAudProcessorMeter* processor = nullptr;
    IAudDiskMeter* disk = nullptr;
    GetProcessorMeter(&processor);
    GetDiskMeter(&disk);
    // Starting from the values shown means that a missing meter leaves them as they are, and the
    // comparison below finds no change.
    float cpu = m_processorLoad;
    float io = m_diskLoad;
    // Without an audio engine the meters keep their last picture.
    if (processor)
        processor->GetLoad(&cpu);
    if (disk)
        disk->GetLoad(&io);
    // loadChanged treats two NaN readings as equal. A plain comparison would find them different
    // each time and repaint the pane at every reading.
    if (loadChanged(cpu, m_processorLoad) || loadChanged(io, m_diskLoad)) {
        m_processorLoad = cpu;
        m_diskLoad = io;
        invalidatePane(kMeters);
    }
}

void CMainStatusBar::refreshFormat(std::int32_t rate, std::int32_t bits) {
    // Remembered even if the bar has no format pane, because OnUpdateCmdUI compares against these
    // members to decide whether to call again.
    m_sampleRate = rate;
    m_bitDepth = bits;
    CString text;
    // The table's text has to take a string first and an integer second, for instance "44.1" and
    // 24.
    text.Format(paneString(kStrFormat).GetString(), FormatKilohertz(rate).GetString(), bits);
    if (kFormat < GetCount())
        SetPaneText(kFormat, text.GetString());
}

void CMainStatusBar::refreshLamps(CSeq* seq) {
    // The track counter is asked first, so the groups are enumerated only when no track is muted.
    // The solo line below works the same way.
    const BOOL mute = seq && (seq->GetCounter(CSeq::kMutedCounter) > 0 || anyBusSwitchGroupOn(seq));
    const BOOL solo = seq && (seq->GetCounter(CSeq::kSoloCounter) > 0 || anyBusSoloed(seq));
    // 0 is dark, 1 means armed tracks and 2 means automation recording alone. Armed tracks win
    // when both apply, and DrawItem chooses the text by this number.
    const std::int32_t arm = !seq                                          ? 0
                             : seq->GetCounter(CSeq::kArmedCounter) > 0   ? 1
                             : m_shell.HasAutomationRecordEnabled(seq)     ? 2
                                                                          : 0;
    bool changed = false;
    if (mute != m_muteLamp) {
        m_muteLamp = mute;
        invalidatePane(kMute);
        changed = true;
    }
    if (solo != m_soloLamp) {
        m_soloLamp = solo;
        invalidatePane(kSolo);
        changed = true;
    }
    if (arm != m_armLamp) {
        m_armLamp = arm;
        invalidatePane(kArm);
        changed = true;
    }
    // Paints the invalidated panes at once instead of waiting for the next paint message, and just
    // when a lamp changed.
    if (changed && m_hWnd)
        UpdateWindow();
}

void CMainStatusBar::refreshDiskSpace(CSeq* seq) {
    const std::int64_t now = m_shell.GetTimeMsec();
    const std::int64_t period = m_shell.IsRecordingFlag() ? kDiskCheckRecordingMs : kDiskCheckMs;
    // The flag lets the first call through whatever the clock says. The period is chosen anew per
    // call: after a check at 10000 ms the next is due at 12000, or at 11000 if recording has
    // started meanwhile.
    if (m_diskChecked && now - m_lastDiskCheck < period)
        return;
    m_diskChecked = TRUE;
    // Stamped before the query, so a folder that gives no answer is also retried only after the
    // period.
    m_lastDiskCheck = now;
    const CString folder = m_audioFolder ? m_audioFolder(seq) : CString();
    std::uint64_t total = 0, free = 0;
    // Without an answer, or for a disk of no size, the pane keeps its text.
    if (folder.IsEmpty() || !m_diskSpace || !m_diskSpace(folder.GetString(), &total, &free) || total == 0)
        return;
    // Shifting by 20 bits turns bytes into units of 1048576: 5368709120 bytes are 5120.
    const std::int64_t freeMb = static_cast<std::int64_t>(free >> 20);
    // Multiplied before dividing, as the integer quotient of free and total would be 0 on a partly
    // filled disk. 30 free of 200 gives 15.
    const std::int64_t percent = static_cast<std::int64_t>(free * 100 / total);
    WCHAR drive = folder[0];
    // Upper case makes "d:" and "D:" the same drive for the comparison below as well as in the
    // text.
    if (drive >= u'a' && drive <= u'z') drive = static_cast<WCHAR>(drive - u'a' + u'A');
    // The text is set only when one of the three numbers it shows has changed.
    if (drive != m_diskDrive || freeMb != m_diskFreeMb || percent != m_diskPercent) {
        CString text;
        text.Format(paneString(kStrDiskSpace).GetString(), drive, static_cast<int>(freeMb), static_cast<int>(percent));
        if (kDiskSpace < GetCount())
            SetPaneText(kDiskSpace, text.GetString());
    }
    m_diskDrive = drive;
    m_diskFreeMb = freeMb;
    m_diskPercent = percent;
}

void CMainStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    CSeq* seq = m_shell.GetActiveSeq();
    refreshDiskSpace(seq);
    // The lamps follow the project's counters, which change without telling the bar.
    refreshLamps(seq);
    if (seq) {
        if (IAudioDocument* audio = seq->GetAudioDocument()) {
            const std::int32_t rate = audio->GetSampleRate();
            const std::int32_t bits = audio->GetBitDepth();
            // A change of project rewrites the text even when rate and depth are equal, since the
            // text may stem from elsewhere.
            if (seq != m_lastSeq || rate != m_sampleRate || bits != m_bitDepth)
                refreshFormat(rate, bits);
        }
    } else if (m_lastSeq) {
        // The last project went: the format the engine would give a new one.
        if (IAudConfig* config = GetEngineConfig()) {
            std::int32_t rate = 0, bits = 0;
            // Both values have to be read successfully; otherwise the pane keeps the format of the
            // project that went.
            if (SUCCEEDED(config->GetDefaultSampleRate(&rate)) && SUCCEEDED(config->GetFileBitDepth(&bits)))
                refreshFormat(rate, bits);
            config->Release();
        }
        if (m_hWnd)
            Invalidate(TRUE);
    }
    // Set after the comparisons above, which need the project of the previous call. The pointer is
    // merely compared here and not followed, so it may refer to a project that has gone.
    m_lastSeq = seq;
    CStatusBar::OnUpdateCmdUI(target, disableIfNoHandler);
}

void CMainStatusBar::drawLamp(CDC& dc, const RECT& rect, UINT text, COLORREF ink, COLORREF paper) {
    dc.SetTextColor(ink);
    dc.SetBkColor(paper);
    dc.SetBkMode(OPAQUE);
    // ETO_OPAQUE fills the whole pane with the paper colour, so no separate erase is needed, and
    // ETO_CLIPPED keeps a long text out of the neighbouring pane.
    dc.ExtTextOut(rect.left + 2, rect.top, ETO_OPAQUE | ETO_CLIPPED, &rect, paneString(text));
}

void CMainStatusBar::drawMeter(CDC& dc, const RECT& rect, float value, UINT textBelowFull,
                               UINT textFull) {
    const int width = rect.right - rect.left;
    // Loads outside 0..1 (or no number at all) still draw inside the meter.
    const float shown = meterValue(value);
    const int lit = static_cast<int>(static_cast<float>(width) * shown);
    // The three colour parts end at 70, 90 and 100 percent of the width. With a width of 200 the
    // bounds are 0, 140, 180 and 200; a load of 0.8 lights 160 pixels, which fills the green part
    // and half of the second.
    const int bounds[4] = {0, static_cast<int>(width * 0.7), static_cast<int>(width * 0.9), width};
    for (int part = 0; part < 3; ++part) {
        const int from = bounds[part];
        const int to = bounds[part + 1];
        // Clamping puts the split at the start of a part beyond the load and at the end of one
        // below it, so such a part is drawn in one colour.
        const int split = std::clamp(lit, from, to);
        if (split > from)
            dc.FillSolidRect(rect.left + from, rect.top, split - from, rect.bottom - rect.top,
                             kMeterLit[part]);
        if (to > split)
            dc.FillSolidRect(rect.left + split, rect.top, to - split, rect.bottom - rect.top,
                             kMeterDark[part]);
    }
    CString text;
    // Written as a negation so that NaN, which fails every comparison, takes the percentage text
    // with 0 rather than the text for a full load.
    if (!(value >= 1.0f))
        text.Format(paneString(textBelowFull).GetString(), static_cast<int>(shown * 100.0f));
    else
        text = paneString(textFull);
    dc.SetTextColor(kBlack);
    // Transparent, so that the bars stay visible behind the letters.
    dc.SetBkMode(TRANSPARENT);
    dc.ExtTextOut(rect.left + 2, rect.top, ETO_CLIPPED, &rect, text);
}

void CMainStatusBar::drawMeters(CDC& dc, const RECT& rect) {
    RECT inner = rect;
    InflateRect(&inner, -1, -1);
    const int w = inner.right - inner.left, h = inner.bottom - inner.top;
    if (w <= 0 || h <= 0)
        return;
    // The position is compared too, not just the size, so a pane that moved gets a new picture as
    // well.
    const bool sameRect = EqualRect(&inner, &m_meterRect) != 0;
    // The picture is drawn again only when a value or the pane changed; otherwise the stored
    // one is copied.
    if (!sameRect || !m_meterDC.m_hDC || loadChanged(m_processorLoad, m_drawnProcessorLoad) ||
        loadChanged(m_diskLoad, m_drawnDiskLoad)) {
        // The memory DC is created at the first drawing and kept for the later ones.
        if (!m_meterDC.m_hDC && !m_meterDC.CreateCompatibleDC(&dc))
            return;
        if (!sameRect || !m_meterBitmap.GetSafeHandle()) {
            // The old bitmap goes back into the DC before the current one is deleted, for the same
            // reason as in the destructor.
            if (m_meterOldBitmap)
                m_meterDC.SelectObject(m_meterOldBitmap);
            m_meterOldBitmap = nullptr;
            m_meterBitmap.DeleteObject();
            if (!m_meterBitmap.CreateCompatibleBitmap(&dc, w, h))
                return;
            // The bitmap that came with the DC is remembered here; a non-null m_meterOldBitmap
            // therefore means that the bar's own bitmap is selected.
            m_meterOldBitmap = m_meterDC.SelectObject(m_meterBitmap);
        }
        const RECT picture{0, 0, w, h};
        m_meterDC.FillSolidRect(&picture, GetSysColor(COLOR_BTNFACE));
        m_meterDC.SelectStockObject(DEFAULT_GUI_FONT);
        // The two meters leave two pixels of face colour between them: at a width of 101 the left
        // one covers 0 to 49 and the right one 51 to 101.
        const int middle = w / 2;
        drawMeter(m_meterDC, RECT{0, 0, middle - 1, h}, m_processorLoad, kStrCpu, kStrCpuFull);
        drawMeter(m_meterDC, RECT{middle + 1, 0, w, h}, m_diskLoad, kStrDisk, kStrDiskFull);
        // Recorded once the picture is complete; the next call compares against these values to
        // decide whether copying is enough.
        m_meterRect = inner;
        m_drawnProcessorLoad = m_processorLoad;
        m_drawnDiskLoad = m_diskLoad;
        ++m_meterPictureDraws;
    }
    dc.BitBlt(inner.left, inner.top, w, h, &m_meterDC, 0, 0, SRCCOPY);
}

void CMainStatusBar::DrawItem(DRAWITEMSTRUCT* item) {
    CDC dc;
    // The DC belongs to the caller and is only borrowed. Detach at the end has to be reached on
    // each path, because the CDC destructor would otherwise delete it, so the cases below break
    // and do not return.
    dc.Attach(item->hDC);
    const RECT rect = item->rcItem;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    dc.SelectStockObject(DEFAULT_GUI_FONT);
    switch (item->itemID) {
    case kDropout:
        // A pending dropout takes precedence over the sign that audio is running.
        if (IsDropoutPending()) {
            if (m_dropoutWhilePlaying)
                drawLamp(dc, rect, kStrDropoutPlaying, kWhite, kRed);
            else
                drawLamp(dc, rect, kStrDropout, kDarkRed, face);
        } else if (m_shell.IsAudioEngineRunning()) {
            drawLamp(dc, rect, kStrAudioRunning, kDarkGreen, face);
        } else {
            // A dark lamp is painted as plain face colour, which also wipes the text of a lamp
            // that was lit before.
            dc.FillSolidRect(&rect, face);
        }
        break;
    case kMute:
        m_muteLamp ? drawLamp(dc, rect, kStrMuteLamp, kBlack, kYellow) : dc.FillSolidRect(&rect, face);
        break;
    case kSolo:
        m_soloLamp ? drawLamp(dc, rect, kStrSoloLamp, kBlack, kGreen) : dc.FillSolidRect(&rect, face);
        break;
    case kArm:
        if (m_armLamp == 0)
            dc.FillSolidRect(&rect, face);
        else
            drawLamp(dc, rect, m_armLamp == 1 ? kStrArmLamp : kStrAutoArmLamp, kBlack, kRed);
        break;
    case kMeters:
        drawMeters(dc, rect);
        break;
    default:
        break;
    }
    dc.Detach();
}
