/*
 * Runs the modal paste dialog and turns the answers into CPasteChoices. One dialog object is kept
 * between pastes: the host's Attach creates or re-targets it, and Run seeds its properties, shows
 * it and copies the properties back on OK. Inside the dialog each choice exists twice, as a
 * property and as a control state, so handlers first pull the controls into the properties and
 * then recompute which controls are enabled from those properties and the clipboard's content.
 * Options are read from the registry at the first opening and written back on every saving data
 * exchange. Attach must come before Run.
 */
#include "ui/commands/paste_dlg.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/audio_bus.h"
#include "interfaces/time_server.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/time/marker_map.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/input.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/commands/clipboard_fill.h"
#include "ui/commands/command_context.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/shell/quorvane_doc.h"

using namespace paste_dlg_ids;

namespace {

constexpr std::int64_t kPasteDlgUTick = 65536;
// The multiplication is done in 64 bits: 2147483647 * 65536 = 140737488289792, which a 32-bit
// product could not hold. It is the upper limit of both time properties.
constexpr std::int64_t kLargestTime = std::int64_t{2147483647} * kPasteDlgUTick;
constexpr UINT kIdsNewTrackEntry = 26755;
constexpr UINT kIdsAdvanced = 17156;
constexpr WCHAR kPasteOptionsKey[] = u"PasteOptions";

// Set at the first opening, so later openings keep the values held in the dialog's properties
// instead of reading the registry again. The flag is separate from the dialog object: destroying
// the dialog leaves it set, and ResetLoadedFlag clears it.
bool& OptionsLoaded() {
    static bool loaded = false;
    return loaded;
}

// Sole owner of the dialog. It stays empty until the host's first Attach, then lives on between
// pastes, which is how repetitions, for example, carry over although they are not stored in the
// registry.
std::unique_ptr<CEditPasteDlg>& DialogObject() {
    static std::unique_ptr<CEditPasteDlg> dialog;
    return dialog;
}

void PasteDlgSetBool(CPropBool& p, BOOL on) { p.CopyFrom(CPropBool(on ? TRUE : FALSE)); }

// Clamps to the range the property has at this moment, so a range must be set before the value.
// With the range 0 to 2046, a track index of -1 is stored as 0.
void PasteDlgSetInt(CPropInt& p, std::int32_t v) {
    std::int32_t lo = 0;
    std::int32_t hi = 0;
    p.GetMinMax(&lo, &hi);
    p.CopyFrom(CPropInt(std::clamp(v, lo, hi), lo, hi));
}

// Guards against registry values outside the enumeration. For Existing, a stored 7 becomes kSlide
// (2), and 0xFFFFFFFF, which turns into -1 in the cast, becomes kBlend (0).
template <class E>
void PasteDlgSetEnum(CPropEnum<E>& p, std::int32_t v, E first, E last) {
    p.CopyFrom(CPropEnum<E>(static_cast<E>(std::clamp<std::int32_t>(
                                v, static_cast<std::int32_t>(first), static_cast<std::int32_t>(last))),
                            first, last));
}

// A snapshot of what the clipboard offers, used to decide which controls make sense. `source` is
// compared by address with the dialog's project and is not dereferenced here.
struct ClipContent {
    bool midi = false;
    bool audio = false;
    bool clipAutomation = false;
    bool trackBusAutomation = false;
    bool tempos = false;
    bool meterKey = false;
    bool markers = false;
    std::int32_t tracks = 0;
    CSeq* source = nullptr;
};

// Copying char by char into UTF-16 works because std::to_string yields nothing but ASCII digits
// and a possible minus sign.
std::u16string NumberText(std::int32_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// Taken afresh by each caller rather than cached. Without a clipboard project the track count
// stays 0 and markers stay false, while the other flags still come from the record.
ClipContent ReadClipContent() {
    ClipContent c;
    const CClipboardSeqRecord& r = GetClipboardSeqRecord();
    c.midi = r.hasMidi != 0;
    c.audio = r.hasAudio != 0;
    c.clipAutomation = r.hasClipAutomation != 0;
    c.trackBusAutomation = r.hasTrackBusAutomation != 0;
    c.tempos = r.hasTempos != 0;
    c.meterKey = r.hasMeterKey != 0;
    c.source = r.source;
    if (r.project) {
        c.tracks = static_cast<std::int32_t>(r.project->GetAllTrackIds().size());
        c.markers = r.project->GetMarkerMap() && r.project->GetMarkerMap()->GetCount() > 0;
    }
    return c;
}

// The registry values in their stored order.
constexpr const WCHAR* kValueNames[] = {
    u"PasteAdvanced",         u"PasteDoWithExisting",     u"PasteMarkers",
    u"PasteTempos",           u"PasteAlignToMeasures",    u"PasteToOneTrack",
    u"PasteLinkRepetitions",  u"PasteLinkToSource",       u"PasteEventsAndClips",
    u"PasteClipAutomation",   u"PasteTrackBusAutomation", u"PasteMeterKey",
    u"PasteIntoNewOrExistingClips"};

}  // namespace

CEditPasteDlg::CEditPasteDlg(ITimePropertyHostProvider* times, CSeq* project, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      PasteTime(&m_timeHost, std::int64_t{0}, std::int64_t{0}, kLargestTime),
      Interval(&m_timeHost, std::int64_t{0}, std::int64_t{0}, kLargestTime) {
    PasteTime.SetFormat(0);
    Interval.SetFormat(0);
    // TrackIndex, BusNumber and BusMode have no binding: the two lists and the track/bus buttons
    // are filled and read by hand. Existing and Method are each bound through the id of their
    // first radio button.
    BindProperty(kMarkers, &Markers);
    BindProperty(kTempos, &Tempos);
    BindProperty(kAlign, &AlignToMeasures);
    BindProperty(kRepetitions, &Repetitions);
    BindProperty(kToOneTrack, &ToOneTrack);
    BindProperty(kLinkRepetitions, &LinkRepetitions);
    BindProperty(kLinkToSource, &LinkToSource);
    BindProperty(kEventsAndClips, &EventsAndClips);
    BindProperty(kClipAutomation, &ClipAutomation);
    BindProperty(kTrackBusAutomation, &TrackBusAutomation);
    BindProperty(kMeterKey, &MeterKey);
    BindProperty(kTime, &PasteTime);
    BindProperty(kInterval, &Interval);
    BindProperty(kBlend, &Existing);
    BindProperty(kNewClips, &Method);
    Attach(times, project);
}

// Runs again before each paste, because the kept dialog may now serve another project.
// ClipboardLength keeps its tick count and is merely rebuilt on the new converter; with no project
// the converters become null.
void CEditPasteDlg::Attach(ITimePropertyHostProvider* times, CSeq* project) {
    m_timeHost.m_target = times;
    Project = project;
    ITimeConvert* converter = project ? project->GetTimeServer() : nullptr;
    PasteTime.SetTimeConverter(converter);
    Interval.SetTimeConverter(converter);
    ClipboardLength = CXTime(converter, ClipboardLength.GetTicks64());
}

void CEditPasteDlg::ResetLoadedFlag() { OptionsLoaded() = false; }

// The temporary carries just the ticks and the limits, so the converter and the display format are
// applied after the copy.
void CEditPasteDlg::SetPasteTime(const CXTime& t) {
    PasteTime.CopyFrom(CPropXTime(&m_timeHost, t.GetTicks64(), 0, kLargestTime));
    PasteTime.SetTimeConverter(Project ? Project->GetTimeServer() : nullptr);
    PasteTime.SetFormat(0);
}

void CEditPasteDlg::SetInterval(const CXTime& t) {
    Interval.CopyFrom(CPropXTime(&m_timeHost, t.GetTicks64(), 0, kLargestTime));
    Interval.SetTimeConverter(Project ? Project->GetTimeServer() : nullptr);
    Interval.SetFormat(0);
}

void CEditPasteDlg::SetTrackIndex(std::int32_t index) { PasteDlgSetInt(TrackIndex, index); }

// The second argument of each GetDWord is the value used when the registry has no entry. Times,
// repetitions, track and bus are not stored options and are left as they are.
void CEditPasteDlg::LoadOptions() {
    const ClipContent c = ReadClipContent();
    CAppRegKey key(kPasteOptionsKey, 1, kRegRootCurrentUser, FALSE);
    Advanced = key.GetDWord(u"PasteAdvanced", 0) ? TRUE : FALSE;
    PasteDlgSetEnum(Existing, static_cast<std::int32_t>(key.GetDWord(u"PasteDoWithExisting", 0)),
            CPasteArgs::kBlend, CPasteArgs::kSlide);
    PasteDlgSetBool(Markers, key.GetDWord(u"PasteMarkers", 1));
    PasteDlgSetBool(Tempos, key.GetDWord(u"PasteTempos", 1));
    PasteDlgSetBool(AlignToMeasures, key.GetDWord(u"PasteAlignToMeasures", 0));
    PasteDlgSetBool(ToOneTrack, key.GetDWord(u"PasteToOneTrack", 0));
    PasteDlgSetBool(LinkRepetitions, key.GetDWord(u"PasteLinkRepetitions", 0));
    PasteDlgSetBool(LinkToSource, key.GetDWord(u"PasteLinkToSource", 0));
    PasteDlgSetBool(EventsAndClips, key.GetDWord(u"PasteEventsAndClips", 1));
    // Without a stored choice, the two automation options start out on when the clipboard holds
    // that kind of automation.
    PasteDlgSetBool(ClipAutomation, key.GetDWord(u"PasteClipAutomation", c.clipAutomation ? 1 : 0));
    PasteDlgSetBool(TrackBusAutomation,
            key.GetDWord(u"PasteTrackBusAutomation", c.trackBusAutomation ? 1 : 0));
    PasteDlgSetBool(MeterKey, key.GetDWord(u"PasteMeterKey", 1));
    PasteDlgSetEnum(Method, static_cast<std::int32_t>(key.GetDWord(u"PasteIntoNewOrExistingClips", 0)),
            CPasteArgs::kNewClips, CPasteArgs::kExistingClips);
}

void CEditPasteDlg::SaveOptions() {
    CAppRegKey key(kPasteOptionsKey, 1, kRegRootCurrentUser, FALSE);
    // Paired with kValueNames by index: both arrays must have the same length and order, or values
    // land under the wrong names or the loop reads past the end. LoadOptions looks values up by
    // name, so a mismatch here would show up at the next load.
    const std::uint32_t values[] = {
        Advanced ? 1u : 0u,
        static_cast<std::uint32_t>(Existing.Get()),
        static_cast<std::uint32_t>(Markers.Get()),
        static_cast<std::uint32_t>(Tempos.Get()),
        static_cast<std::uint32_t>(AlignToMeasures.Get()),
        static_cast<std::uint32_t>(ToOneTrack.Get()),
        static_cast<std::uint32_t>(LinkRepetitions.Get()),
        static_cast<std::uint32_t>(LinkToSource.Get()),
        static_cast<std::uint32_t>(EventsAndClips.Get()),
        static_cast<std::uint32_t>(ClipAutomation.Get()),
        static_cast<std::uint32_t>(TrackBusAutomation.Get()),
        static_cast<std::uint32_t>(MeterKey.Get()),
        static_cast<std::uint32_t>(Method.Get()),
    };
    for (std::size_t i = 0; i < std::size(kValueNames); ++i)
        key.SetDWord(kValueNames[i], values[i]);
}

void CEditPasteDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    if (pDX->m_bSaveAndValidate) {
        // CB_GETCURSEL gives -1 when nothing is selected; TrackIndex then keeps its earlier value.
        const LRESULT track = SendDlgItemMessageW(m_hWnd, kTrackList, CB_GETCURSEL, 0, 0);
        if (track >= 0)
            PasteDlgSetInt(TrackIndex, static_cast<std::int32_t>(track));
        // This runs on any saving exchange, not just on OK: the UpdateData(TRUE) in
        // OnAlignToMeasures stores the options as well.
        SaveOptions();
    }
}

void CEditPasteDlg::Enable(int id, bool on) {
    ::EnableWindow(::GetDlgItem(m_hWnd, id), on ? TRUE : FALSE);
}

bool CEditPasteDlg::IsEnabled(int id) const {
    return ::IsWindowEnabled(::GetDlgItem(m_hWnd, id)) != FALSE;
}

// Asks the button itself. Its answer can differ from the bound property until ReadControls has
// run.
bool CEditPasteDlg::IsChecked(int id) const {
    return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED;
}

// Brings the properties up to date with a click or keystroke before the Update methods use them.
// Paste time, interval and the two lists are not read here; OnAlignToMeasures uses UpdateData for
// the times.
void CEditPasteDlg::ReadControls() {
    const std::pair<int, CPropBool*> boxes[] = {
        {kMarkers, &Markers},
        {kTempos, &Tempos},
        {kAlign, &AlignToMeasures},
        {kToOneTrack, &ToOneTrack},
        {kLinkRepetitions, &LinkRepetitions},
        {kLinkToSource, &LinkToSource},
        {kEventsAndClips, &EventsAndClips},
        {kClipAutomation, &ClipAutomation},
        {kTrackBusAutomation, &TrackBusAutomation},
        {kMeterKey, &MeterKey},
    };
    for (const auto& [id, prop] : boxes)
        PasteDlgSetBool(*prop, IsChecked(id) ? TRUE : FALSE);
    // An empty or non-numeric field leaves ok FALSE, so Repetitions keeps its last value while the
    // user is retyping the number.
    BOOL ok = FALSE;
    const UINT reps = ::GetDlgItemInt(m_hWnd, kRepetitions, &ok, FALSE);
    if (ok)
        PasteDlgSetInt(Repetitions, static_cast<std::int32_t>(reps));
    // Relies on the three radio ids being consecutive and in the order of CPasteArgs::Existing: a
    // checked kSlide gives kSlide - kBlend = 2.
    for (int id = kBlend; id <= kSlide; ++id)
        if (IsChecked(id))
            PasteDlgSetEnum(Existing, id - kBlend, CPasteArgs::kBlend, CPasteArgs::kSlide);
    if (IsChecked(kNewClips))
        PasteDlgSetEnum(Method, 0, CPasteArgs::kNewClips, CPasteArgs::kExistingClips);
    else if (IsChecked(kExistingClips))
        PasteDlgSetEnum(Method, 1, CPasteArgs::kNewClips, CPasteArgs::kExistingClips);
}

BOOL CEditPasteDlg::OnInitDialog() {
    // The options have to be in the properties before the base class initialises the dialog, since
    // that call puts the bound properties into the controls.
    if (!OptionsLoaded()) {
        OptionsLoaded() = true;
        LoadOptions();
    }
    CGenDialog::OnInitDialog();
    const ClipContent c = ReadClipContent();
    const bool data = c.midi || c.audio;
    const bool both = c.midi && c.audio;
    Enable(kEventsAndClips, data);

    // The track list: the project's tracks numbered from 1, then a new track.
    SendDlgItemMessageW(m_hWnd, kTrackList, CB_RESETCONTENT, 0, 0);
    // An entry's list position is used directly as the track index, so the list must keep
    // insertion order. With three tracks the entries are 1, 2, 3 and the new-track entry, and
    // index 3 means a new track.
    const std::int32_t count = Project ? Project->GetTrackCount(FALSE) : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::u16string text = NumberText(i + 1);
        SendDlgItemMessageW(m_hWnd, kTrackList, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(text.c_str()));
    }
    SendDlgItemMessageW(m_hWnd, kTrackList, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(LoadResString(kIdsNewTrackEntry)));
    SendDlgItemMessageW(m_hWnd, kTrackList, CB_SETCURSEL, static_cast<WPARAM>(TrackIndex.Get()), 0);

    // The bus list: the project's buses in the topology's order.
    SendDlgItemMessageW(m_hWnd, kBusList, CB_RESETCONTENT, 0, 0);
    // A missing topology or a failed count leaves the list empty; a bus that cannot be fetched is
    // skipped, and one without a name is shown by its id.
    std::uint32_t buses = 0;
    ITopologyManager* topology = Project ? Project->GetTopology() : nullptr;
    if (topology && FAILED(topology->GetBusCount(&buses, 0)))
        buses = 0;
    for (std::uint32_t i = 0; i < buses; ++i) {
        IAudioBus* bus = nullptr;
        if (FAILED(topology->GetBusByIndex(i, 0, &bus)) || !bus)
            continue;
        const std::int32_t id = bus->GetId();
        std::u16string name;
        if (FAILED(topology->GetBusName(id, &name)))
            name = NumberText(id);
        const LRESULT at = SendDlgItemMessageW(m_hWnd, kBusList, CB_ADDSTRING, 0,
                                               reinterpret_cast<LPARAM>(name.c_str()));
        // Skipped buses make the list position differ from the topology index, so the bus id
        // travels as item data. The selection handler reads it back from there into BusNumber.
        SendDlgItemMessageW(m_hWnd, kBusList, CB_SETITEMDATA, static_cast<WPARAM>(at), id);
        if (id == BusNumber.Get())
            SendDlgItemMessageW(m_hWnd, kBusList, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
    BusNumber.SetRange(0, buses > 0 ? 2147483647 : 0);

    ::CheckDlgButton(m_hWnd, kToOneTrack, c.tracks == 1 && data ? BST_CHECKED : BST_UNCHECKED);
    // A clipboard with both MIDI and audio does not get the one-track option: it is cleared in the
    // property and on the button here, and disabled further down.
    if (both) {
        PasteDlgSetBool(ToOneTrack, FALSE);
        Refresh();
        ::CheckDlgButton(m_hWnd, kToOneTrack, BST_UNCHECKED);
    }
    // Audio or clip automation forces new clips. The flag outlives this method because
    // UpdateMethodAndTrackControls consults it each time, so switching events off and on again
    // does not bring kExistingClips back.
    MethodLocked = c.audio || c.clipAutomation;
    if (MethodLocked) {
        PasteDlgSetEnum(Method, 0, CPasteArgs::kNewClips, CPasteArgs::kExistingClips);
        Refresh();
        Enable(kNewClips, true);
        Enable(kExistingClips, false);
    }
    UpdateMethodAndTrackControls();
    Enable(kToOneTrack, c.tracks != 1 && data && !both);
    Enable(kInterval, !IsChecked(kAlign));
    UpdateIntervalControls();
    UpdateContentControls();
    UpdateLinkRepetitions();
    // Linking to the source is offered just when the clipboard was copied from this same project.
    // Otherwise the property is cleared too, so that an earlier TRUE is not handed to the paste.
    const bool same = c.source != nullptr && c.source == Project;
    if (!same) {
        PasteDlgSetBool(LinkToSource, FALSE);
        Refresh();
    }
    Enable(kLinkToSource, same);
    ::CheckRadioButton(m_hWnd, kToTracks, kToBus, kToTracks);
    // Reads the radio pair to set BusMode, so it follows the call that selects kToTracks. Each
    // opening therefore starts in track mode, whatever the previous paste used.
    UpdateTrackBusChoice();
    ::CheckDlgButton(m_hWnd, kAdvanced, Advanced ? BST_CHECKED : BST_UNCHECKED);
    // Comes last because Layout records which advanced controls are enabled, and the steps above
    // decide that.
    Layout(true);
    return TRUE;
}

// The destination list is useful while there is something to send to it: events or track
// automation for tracks, track/bus automation for a bus. The method buttons and clip automation
// depend on events alone. Controls of the mode that is not selected are left untouched.
void CEditPasteDlg::UpdateMethodAndTrackControls() {
    const ClipContent c = ReadClipContent();
    const bool events = EventsAndClips.Get() != FALSE;
    if (IsChecked(kToTracks)) {
        Enable(kTrackList, events || TrackBusAutomation.Get());
        Enable(kNewClips, events);
        Enable(kExistingClips, events && !MethodLocked);
        Enable(kClipAutomation, events && c.clipAutomation);
    } else if (IsChecked(kToBus)) {
        Enable(kBusList, TrackBusAutomation.Get() != FALSE);
    }
    if (IsEnabled(kToOneTrack))
        Enable(kToOneTrack, events);
}

// A single blended paste has no use for an interval, so field, label and alignment are all
// disabled. With 3 repetitions, or 1 repetition and kReplace or kSlide, they come back, except
// that the field stays disabled while alignment supplies its value.
void CEditPasteDlg::UpdateIntervalControls() {
    if (Repetitions.Get() == 1 && Existing.Get() == CPasteArgs::kBlend) {
        Enable(kInterval, false);
        Enable(kIntervalLabel, false);
        Enable(kAlign, false);
    } else {
        Enable(kInterval, !AlignToMeasures.Get());
        Enable(kIntervalLabel, true);
        Enable(kAlign, true);
    }
}

void CEditPasteDlg::UpdateContentControls() {
    const ClipContent c = ReadClipContent();
    const bool slide = Existing.Get() == CPasteArgs::kSlide;
    // Worked out first, since the enabling of tempos, meter/key and markers below depends on it.
    // Those three are disabled in bus mode; in track mode, sliding offers them even when the
    // clipboard holds none.
    PasteDlgSetBool(BusMode, c.trackBusAutomation && IsEnabled(kToBus) && IsChecked(kToBus));
    Enable(kClipAutomation, IsEnabled(kEventsAndClips) && EventsAndClips.Get() && c.clipAutomation);
    Enable(kTrackBusAutomation, c.trackBusAutomation);
    if (!BusMode.Get()) {
        Enable(kTempos, slide || c.tempos);
        Enable(kMeterKey, slide || c.meterKey);
        Enable(kMarkers, slide || c.markers);
    } else {
        Enable(kTempos, false);
        Enable(kMeterKey, false);
        Enable(kMarkers, false);
    }
    Enable(kToBus, c.trackBusAutomation);
}

// Needs events, new clips and more than one repetition. When any of these is missing the choice is
// cleared as well as disabled, so the paste does not receive it. Going from 3 repetitions to 1 and
// back to 3 leaves the box enabled but unchecked.
void CEditPasteDlg::UpdateLinkRepetitions() {
    BOOL ok = FALSE;
    const UINT reps = ::GetDlgItemInt(m_hWnd, kRepetitions, &ok, FALSE);
    const std::int32_t n = ok ? static_cast<std::int32_t>(reps) : Repetitions.Get();
    if (IsChecked(kEventsAndClips) && IsChecked(kNewClips) && n > 1) {
        Enable(kLinkRepetitions, true);
        return;
    }
    if (LinkRepetitions.Get() || IsChecked(kLinkRepetitions)) {
        PasteDlgSetBool(LinkRepetitions, FALSE);
        ::CheckDlgButton(m_hWnd, kLinkRepetitions, BST_UNCHECKED);
    }
    Enable(kLinkRepetitions, false);
}

// Also serves the track/bus buttons, because the content controls depend on that choice as well as
// on the existing-material choice. ReadControls must come first: both updates work from the
// properties.
void CEditPasteDlg::OnExistingChanged() {
    ReadControls();
    UpdateIntervalControls();
    UpdateContentControls();
}

// Bus mode requires track/bus automation both in the clipboard and switched on by the user. If
// either is missing, the choice falls back to tracks and BusMode is cleared, even if the bus
// button was selected.
void CEditPasteDlg::UpdateTrackBusChoice() {
    const ClipContent c = ReadClipContent();
    if (!c.trackBusAutomation || !TrackBusAutomation.Get()) {
        ::CheckDlgButton(m_hWnd, kToTracks, BST_CHECKED);
        ::CheckDlgButton(m_hWnd, kToBus, BST_UNCHECKED);
        Enable(kTrackList, EventsAndClips.Get() || TrackBusAutomation.Get());
        Enable(kBusList, false);
        Enable(kToBus, false);
        PasteDlgSetBool(BusMode, FALSE);
        return;
    }
    Enable(kTrackList, IsChecked(kToTracks));
    Enable(kBusList, IsChecked(kToBus));
    Enable(kToBus, true);
    PasteDlgSetBool(BusMode, IsChecked(kToBus) ? TRUE : FALSE);
}

void CEditPasteDlg::OnAlignToMeasures() {
    ReadControls();
    // Fetches the typed paste time and interval, which ReadControls leaves out, so the alignment
    // starts from what the user sees.
    UpdateData(TRUE);
    if (AlignToMeasures.Get())
        SetInterval(AlignLengthToMeasures(commands::GetActiveSeq() ? commands::GetActiveSeq() : Project,
                                          PasteTime.Get(), Interval.Get()));
    else
        SetInterval(ClipboardLength);
    Enable(kInterval, !AlignToMeasures.Get());
    Refresh();
}

// Fits the dialog to its short or expanded form: first the button column, then the advanced
// controls, then the window size. Positions are taken in client coordinates, hence the mapping in
// rectOf.
void CEditPasteDlg::Layout(bool initial) {
    const bool advanced = Advanced != FALSE;
    auto rectOf = [this](int id) {
        RECT r{};
        HWND h = ::GetDlgItem(m_hWnd, id);
        ::GetWindowRect(h, &r);
        POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        ::MapWindowPoints(nullptr, m_hWnd, corners, 2);
        return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    };
    LONG edge = 0;
    // One control's right edge fixes the button column in the short form and for language 0. In
    // the expanded form for other languages, the widest of the listed controls decides, so that
    // none of them runs under the buttons.
    if (CBaseApp::GetUILanguage() == 0 || !advanced) {
        edge = rectOf(advanced ? kExistingClips : kAdvancedGroup).right;
    } else {
        for (int id : {kEventsAndClips, kNewClips, kExistingClips, kTempos, kMeterKey, kMarkers,
                       kClipAutomation, kTrackBusAutomation})
            edge = std::max(edge, rectOf(id).right);
    }
    LONG right = 0;
    // The new left side comes from `edge` and not from the button's old place, so repeated
    // toggling does not make the buttons drift. With edge 300 and a width of 75, a button spans
    // 302 to 377.
    for (int id : {IDOK, IDCANCEL, kHelp}) {
        const RECT r = rectOf(id);
        ::MoveWindow(::GetDlgItem(m_hWnd, id), edge + 2, r.top, r.right - r.left, r.bottom - r.top,
                     TRUE);
        right = std::max<LONG>(right, edge + 2 + (r.right - r.left));
    }
    CString caption(LoadResString(kIdsAdvanced));
    caption += advanced ? u"<<" : u">>";
    ::SetWindowTextW(::GetDlgItem(m_hWnd, kAdvanced), caption.GetString());
    // Hiding a control also disables it, so its real enabled state is saved first and put back on
    // expanding. A tempo box disabled for lack of tempos thus stays disabled when it reappears.
    // The count 19 must match both kAdvancedControls and m_remembered.
    for (int i = 0; i < 19; ++i) {
        HWND h = ::GetDlgItem(m_hWnd, kAdvancedControls[i]);
        if (initial || !advanced) {
            m_remembered[i] = ::IsWindowEnabled(h) != FALSE;
            ::EnableWindow(h, advanced && m_remembered[i] ? TRUE : FALSE);
        } else {
            ::EnableWindow(h, m_remembered[i] ? TRUE : FALSE);
        }
        ::ShowWindow(h, advanced ? SW_SHOW : SW_HIDE);
    }
    LONG bottom = rectOf(advanced ? kAdvancedGroup : kAdvanced).bottom;
    for (int id : {IDOK, IDCANCEL, kHelp})
        bottom = std::max(bottom, rectOf(id).bottom);
    RECT window{};
    RECT client{};
    ::GetWindowRect(m_hWnd, &window);
    ::GetClientRect(m_hWnd, &client);
    // SetWindowPos takes the outer size, while `right` and `bottom` are client positions; the
    // difference between window and client rectangles covers the borders and caption.
    const int frameW = (window.right - window.left) - (client.right - client.left);
    const int frameH = (window.bottom - window.top) - (client.bottom - client.top);
    const int width = right + ::GetSystemMetrics(30) + frameW;
    const int height = bottom + ::GetSystemMetrics(31) + frameH;
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    // Checked after resizing, as the expanded form may reach beyond the screen where the short one
    // fitted.
    RecentreIfOffScreen();
    ::SetFocus(::GetDlgItem(m_hWnd, kTime));
}

void CEditPasteDlg::RecentreIfOffScreen() {
    RECT placed{};
    ::GetWindowRect(m_hWnd, &placed);
    // The virtual screen spans all monitors and its origin can be negative, so the right and
    // bottom edges are computed from the origin rather than taken as the width and height.
    const int screenLeft = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int screenTop = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int screenRight = screenLeft + ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int screenBottom = screenTop + ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (placed.left >= screenLeft && placed.top >= screenTop && placed.right <= screenRight &&
        placed.bottom <= screenBottom)
        return;
    CWnd* frame = commands::GetMainFrame();
    if (!frame || !frame->m_hWnd)
        return;
    RECT area{};
    ::GetClientRect(frame->m_hWnd, &area);
    POINT corners[2] = {{area.left, area.top}, {area.right, area.bottom}};
    ::MapWindowPoints(frame->m_hWnd, nullptr, corners, 2);
    const int width = placed.right - placed.left;
    const int height = placed.bottom - placed.top;
    // Centres over the main frame's client area: a client area from 100 to 1100 and a dialog 400
    // wide give x = 100 + (1000 - 400) / 2 = 400.
    const int x = corners[0].x + ((corners[1].x - corners[0].x) - width) / 2;
    const int y = corners[0].y + ((corners[1].y - corners[0].y) - height) / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// Clicks first refresh the properties, then the dependent controls. Except for the Advanced
// button, which is fully handled here, every message still goes on to the base class.
BOOL CEditPasteDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (code == BN_CLICKED) {
        switch (id) {
            case kAdvanced:
                Advanced = Advanced ? FALSE : TRUE;
                Layout(false);
                return TRUE;
            case kEventsAndClips:
                ReadControls();
                UpdateMethodAndTrackControls();
                UpdateLinkRepetitions();
                break;
            case kAlign:
                OnAlignToMeasures();
                break;
            case kBlend:
            case kReplace:
            case kSlide:
                OnExistingChanged();
                break;
            case kNewClips:
            case kExistingClips:
                ReadControls();
                UpdateLinkRepetitions();
                break;
            case kToTracks:
            case kToBus:
                // The order matters: OnExistingChanged enables the bus button from the clipboard's
                // content alone, and UpdateTrackBusChoice then also takes the automation checkbox
                // into account.
                OnExistingChanged();
                UpdateTrackBusChoice();
                break;
            case kClipAutomation:
            case kTrackBusAutomation:
                ReadControls();
                UpdateMethodAndTrackControls();
                UpdateTrackBusChoice();
                break;
            default:
                break;
        }
    } else if (code == EN_CHANGE && id == kRepetitions) {
        ReadControls();
        UpdateIntervalControls();
        UpdateLinkRepetitions();
    } else if (code == CBN_SELCHANGE && id == kTrackList) {
        const LRESULT at = SendDlgItemMessageW(m_hWnd, kTrackList, CB_GETCURSEL, 0, 0);
        if (at >= 0)
            PasteDlgSetInt(TrackIndex, static_cast<std::int32_t>(at));
    } else if (code == CBN_SELCHANGE && id == kBusList) {
        const LRESULT at = SendDlgItemMessageW(m_hWnd, kBusList, CB_GETCURSEL, 0, 0);
        if (at >= 0)
            PasteDlgSetInt(BusNumber, static_cast<std::int32_t>(
                                  SendDlgItemMessageW(m_hWnd, kBusList, CB_GETITEMDATA,
                                                      static_cast<WPARAM>(at), 0)));
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

// --- the program's dialog host ---

namespace {

// A null selection or document, or a document of another class, gives null, because dynamic_cast
// passes null through and fails to null on pointers.
ITimePropertyHostProvider* TimesOf(CSelection* selection) {
    IProjectDocument* doc = selection ? selection->GetDocument() : nullptr;
    return dynamic_cast<CBaseDocument*>(doc);
}

class CProgramPasteDialogHost final : public IPasteDialogHost {
public:
    BOOL Attach(CSelection* selection) override {
        CSeq* project = selection ? selection->GetSeq() : nullptr;
        std::unique_ptr<CEditPasteDlg>& dialog = DialogObject();
        if (!dialog) {
            // The non-throwing new lets a failed allocation be reported to the user and returned
            // as FALSE.
            dialog.reset(new (std::nothrow) CEditPasteDlg(TimesOf(selection), project, nullptr));
            if (!dialog) {
                clipboard_fill::ReportOutOfMemory();
                return FALSE;
            }
        }
        // Redundant for a dialog just built, but needed for a kept one, which would otherwise
        // still point at the previous paste's document and project.
        dialog->Attach(TimesOf(selection), project);
        return TRUE;
    }
    std::int32_t ProposedTrackIndex(CSelection* selection) override {
        CSeq* project = selection ? selection->GetSeq() : nullptr;
        IProjectDocument* doc = selection ? selection->GetDocument() : nullptr;
        auto* own = dynamic_cast<CBaseDocument*>(doc);
        CBaseAppView* focused = GetFocusedAppView();
        CView* view = focused ? focused->GetMainView() : nullptr;
        // The current track counts only when the focused view shows this selection's own document.
        // If that track is not in the project the proposal is 0; the clipboard fallback below can
        // return -1.
        if (own && view && view->GetDocument() == own->GetDocument()) {
            const std::int32_t p = TrackPositionOf(project, own->GetCurrentTrack());
            return p < 0 ? 0 : p;
        }
        return ClipboardFirstTrackPosition(project);
    }
    // Returns FALSE without touching `choices` when there is no dialog or the user cancels.
    BOOL Run(CSelection*, CPasteChoices* choices) override {
        CEditPasteDlg* dialog = DialogObject().get();
        if (!dialog)
            return FALSE;
        dialog->SetPasteTime(choices->pasteTime);
        // Set ahead of the index, which is clamped to the range in force.
        dialog->SetTrackIndexRange(0, 2046);
        dialog->SetTrackIndex(choices->trackIndex);
        // Keeps the interval before any alignment, so that unchecking the align box can restore
        // it.
        dialog->ClipboardLength = choices->interval;
        dialog->SetInterval(choices->interval);
        if (dialog->AlignToMeasures.Get())
            dialog->SetInterval(AlignLengthToMeasures(dialog->Project, choices->pasteTime,
                                                      choices->interval));
        if (dialog->DoModal() != IDOK)
            return FALSE;
        // The window is gone once DoModal returns; the properties, filled by the exchange on OK
        // and by the handlers, still hold the answers.
        choices->pasteTime = dialog->PasteTime.Get();
        choices->trackIndex = dialog->TrackIndex.Get();
        choices->busMode = dialog->BusMode.Get();
        choices->busNumber = dialog->BusNumber.Get();
        choices->toOneTrack = dialog->ToOneTrack.Get();
        choices->repetitions = dialog->Repetitions.Get();
        choices->interval = dialog->Interval.Get();
        choices->method = dialog->Method.Get();
        choices->existing = dialog->Existing.Get();
        choices->alignToMeasures = dialog->AlignToMeasures.Get();
        choices->linkRepetitions = dialog->LinkRepetitions.Get();
        choices->linkToSource = dialog->LinkToSource.Get();
        choices->eventsAndClips = dialog->EventsAndClips.Get();
        choices->clipAutomation = dialog->ClipAutomation.Get();
        choices->trackBusAutomation = dialog->TrackBusAutomation.Get();
        choices->tempos = dialog->Tempos.Get();
        choices->meterKey = dialog->MeterKey.Get();
        choices->markers = dialog->Markers.Get();
        return TRUE;
    }
};

}  // namespace

// The host is a static object, so the caller must not delete the pointer; the same one is returned
// on each call.
IPasteDialogHost* GetProgramPasteDialogHost() {
    static CProgramPasteDialogHost host;
    return &host;
}

// Null before the first successful Attach and after DestroyPasteDialog. The pointer is borrowed
// and dangles once the dialog is destroyed.
CEditPasteDlg* GetPasteDialogObject() { return DialogObject().get(); }

// Must not be called while Run is showing the dialog, since Run goes on using the object after
// DoModal. A later Attach builds a new one.
void DestroyPasteDialog() { DialogObject().reset(); }
