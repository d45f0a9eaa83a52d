/*
 * Edits the metronome settings through a copy held in bound property members: LoadFrom clamps the
 * settings into them, the dialog changes them, and StoreTo writes them back. OnInitDialog only
 * reads the results of FillOutputList and ScanClickFiles, so both have to run before the dialog
 * opens, and LoadFrom before FillOutputList, which replaces an output id of -1 with the default.
 * The output and file lists are not bound: OnApply reads their selected rows and uses them as
 * indexes into m_outputs and m_clickFiles.
 */
#include "ui/dialogs/options/metro_prop_page.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/text/string_helpers.h"
#include "interfaces/audio_bus.h"
#include "interfaces/click_graph.h"
#include "interfaces/topology_manager.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/dialogs/options/option_page_controls.h"

namespace {

using option_pages::EnableControl;

std::filesystem::path PathOf(const CString& text) { return std::filesystem::path(platform::text::toUtf8(text.str())); }

CString NameOf(const std::filesystem::path& path) { return CString(platform::text::fromUtf8(path.filename().string()).c_str()); }

// Cuts at the last dot only, so "a.b.wav" shows as "a.b", and a name without a dot stays whole.
CString WithoutExtension(const CString& name) {
    const std::u16string text = name.str();
    const std::size_t dot = text.rfind(u'.');
    return CString((dot == std::u16string::npos ? text : text.substr(0, dot)).c_str());
}

// Folds only A to Z, so accented letters must match exactly. The sizes are tested first because
// std::equal reads y for the full length of x.
bool SameName(const CString& a, const CString& b) {
    const std::u16string x = a.str(), y = b.str();
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char16_t p, char16_t q) {
               const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
               return lower(p) == lower(q);
           });
}

// A simple file pattern with '*' and '?', without regard to case.
bool Matches(std::u16string_view pattern, std::u16string_view name) {
    if (pattern.empty())
        return name.empty();
    // A star either stands for nothing and is dropped, or takes one character and stays for the
    // next. With "*.wav" and "a.WAV" it takes "a", then the rest is compared letter by letter.
    if (pattern.front() == u'*')
        return Matches(pattern.substr(1), name) || (!name.empty() && Matches(pattern, name.substr(1)));
    if (name.empty())
        return false;
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (pattern.front() != u'?' && lower(pattern.front()) != lower(name.front()))
        return false;
    return Matches(pattern.substr(1), name.substr(1));
}

// A missing control gives CB_ERR, just as a combo without a selection does; CB_ERR is negative, so
// callers test the sign.
LRESULT Selection(HWND page, int id) {
    const HWND combo = ::GetDlgItem(page, id);
    return combo ? ::SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
}

}  // namespace

// BindProperty is given the addresses of the members; LoadFrom later assigns to the same objects,
// so nothing has to be bound again.
CMetroPropPage::CMetroPropPage(const CString& clickFolder) : CGenPropertyPage(kTemplate, 0), m_folder(clickFolder) {
    BindProperty(kClickPlaying, &m_clickPlaying);
    BindProperty(kClickRecording, &m_clickRecording);
    BindProperty(kAccent, &m_accent);
    BindProperty(kCountIn, &m_countIn);
    BindProperty(kCountInUnit, &m_countInUnit);
    BindProperty(kType, &m_type);
    BindProperty(kPort, &m_port);
    BindProperty(kChannel, &m_channel);
    BindProperty(kDuration, &m_duration);
    BindProperty(kFirstNote, &m_firstNote);
    BindProperty(kFirstVelocity, &m_firstVelocity);
    BindProperty(kOtherNote, &m_otherNote);
    BindProperty(kOtherVelocity, &m_otherVelocity);
    BindProperty(kFirstLevel, &m_firstLevel);
    BindProperty(kOtherLevel, &m_otherLevel);
}

CString CMetroPropPage::FolderPath(const CString& name) const {
    return CString(platform::text::fromUtf8((PathOf(m_folder) / PathOf(name)).string()).c_str());
}

// Numbers are clamped before they go into their properties so that each value lies within the
// range given beside it; a stored velocity of 0, for instance, becomes 1.
void CMetroPropPage::LoadFrom(const CMetronome& m, std::int32_t midiPorts) {
    m_clickPlaying = CPropBool(m.m_clickWhilePlaying);
    m_clickRecording = CPropBool(m.m_clickWhileRecording);
    m_accent = CPropBool(m.m_clickFlag3);
    m_countIn = CPropInt(std::clamp(m.m_countInLength, 0, 99), 0, 99);
    m_countInUnit = CPropEnum<CMetronome::ECountInUnits>(
        m.m_countInUnit == CMetronome::kBeats ? CMetronome::kBeats : CMetronome::kMeasures, CMetronome::kMeasures,
        CMetronome::kBeats);
    m_type = CPropEnum<EMetroType>(m.m_clickFlag5 ? kMidiNote : kAudioClick, kAudioClick, kMidiNote);
    // Without an open port only port 1 can be shown; a modulo by zero is never taken.
    const std::int32_t ports = std::max(midiPorts, 1);
    // With 3 ports a stored index of 4 is shown as port 2 (4 % 3 + 1), and StoreTo then writes
    // index 1.
    const std::int32_t shown = m.m_midiPort < 0 || midiPorts <= 0 ? 1 : m.m_midiPort % ports + 1;
    m_port = CPropInt(shown, 1, ports);
    m_channel = CPropInt(std::clamp(m.m_midiChannel + 1, 1, 16), 1, 16);
    m_duration = CPropInt(std::clamp(m.m_noteDuration, 0, 100), 0, 100);
    m_firstNote = CPropPitch(std::clamp(m.m_firstBeatKey, 0, 127), 0, 0, 127);
    m_firstVelocity = CPropInt(std::clamp(m.m_firstBeatVelocity, 1, 127), 1, 127);
    m_otherNote = CPropPitch(std::clamp(m.m_otherBeatKey, 0, 127), 0, 0, 127);
    m_otherVelocity = CPropInt(std::clamp(m.m_otherBeatVelocity, 1, 127), 1, 127);
    m_firstLevel.SetFaderPos(m.m_firstBeatLevel / 127.0);
    m_otherLevel.SetFaderPos(m.m_otherBeatLevel / 127.0);
    m_firstUsesNote = m.m_beatModes[0] == 1 ? TRUE : FALSE;
    m_otherUsesNote = m.m_beatModes[1] == 1 ? TRUE : FALSE;
    m_firstPath = m.m_firstBeatFile;
    m_otherPath = m.m_otherBeatFile;
    m_audioClick = m.m_audioClickOn;
    m_outputId = m.m_selections[1];
}

// Reads the members and not the controls, so it gives the user's choices only after OnApply has
// run. The chosen output is not written here; GetSelectedOutputId answers it.
void CMetroPropPage::StoreTo(CMetronome* m) const {
    if (!m)
        return;
    m->m_clickWhilePlaying = m_clickPlaying.Get();
    m->m_clickWhileRecording = m_clickRecording.Get();
    m->m_clickFlag3 = m_accent.Get();
    m->m_countInLength = m_countIn.Get();
    m->m_countInUnit = m_countInUnit.Get();
    m->m_clickFlag4 = 0;
    m->m_clickFlag5 = m_type.Get() == kMidiNote ? 1 : 0;
    m->m_midiPort = m_port.Get() - 1;
    m->m_midiChannel = m_channel.Get() - 1;
    m->m_noteDuration = m_duration.Get();
    m->m_firstBeatKey = m_firstNote.Get();
    m->m_firstBeatVelocity = m_firstVelocity.Get();
    m->m_otherBeatKey = m_otherNote.Get();
    m->m_otherBeatVelocity = m_otherVelocity.Get();
    m->m_firstBeatLevel = static_cast<float>(m_firstLevel.GetFaderPos() * 127.0);
    m->m_otherBeatLevel = static_cast<float>(m_otherLevel.GetFaderPos() * 127.0);
    m->m_beatModes[0] = m_firstUsesNote ? 1 : 0;
    m->m_beatModes[1] = m_otherUsesNote ? 1 : 0;
    m->m_firstBeatFile = m_firstPath;
    m->m_otherBeatFile = m_otherPath;
    m->m_audioClickOn = m_type.Get() == kAudioClick ? 1 : 0;
}

void CMetroPropPage::FillOutputList(ITopologyManager* topology) {
    // A filled list is kept, so a second call adds no duplicates and leaves m_outputId alone.
    if (!topology || !m_outputs.empty())
        return;
    constexpr std::int32_t kOutputKind = 2, kAuxKind = 0;
    const auto count = [topology](std::int32_t kind) {
        std::uint32_t n = 0;
        return SUCCEEDED(topology->GetBusCount(&n, kind)) ? n : 0u;
    };
    const auto add = [this, topology](std::uint32_t index, std::int32_t kind) {
        IAudioBus* bus = nullptr;
        if (FAILED(topology->GetBusByIndex(index, kind, &bus)) || !bus)
            return;
        const std::int32_t id = bus->GetId();
        std::u16string name;
        if (FAILED(topology->GetBusName(id, &name)))
            name.clear();
        m_outputs.emplace_back(id, CString(name.c_str()));
    };
    const std::uint32_t outputs = count(kOutputKind), aux = count(kAuxKind);
    // With 3 outputs the order is 1, 2, 0, followed by the aux buses; with none, this loop and the
    // step after it add nothing.
    for (std::uint32_t i = 1; i < outputs; ++i)
        add(i, kOutputKind);
    if (outputs > 0)
        add(0, kOutputKind);
    for (std::uint32_t i = 0; i < aux; ++i)
        add(i, kAuxKind);
    if (m_outputId == -1) {
        // Without a graph, or when the call fails, m_outputId stays -1 and OnInitDialog falls back
        // to the first row.
        std::int32_t fallback = -1;
        if (IClickGraph* graph = topology->GetClickGraph(); graph && SUCCEEDED(graph->GetDefaultOutput(&fallback)))
            m_outputId = fallback;
    }
}

std::int32_t CMetroPropPage::GetSelectedOutputId() const {
    if (m_selectedOutput < 0 || static_cast<std::size_t>(m_selectedOutput) >= m_outputs.size())
        return -1;
    return m_outputs[static_cast<std::size_t>(m_selectedOutput)].first;
}

void CMetroPropPage::ScanClickFiles() {
    m_clickFiles.clear();
    const std::u16string pattern = LoadResString(kClickPattern);
    std::error_code error;
    // The error_code forms keep these calls from throwing, so a missing folder just gives an empty
    // list. An entry whose status can't be read is skipped, and the next successful increment
    // clears the error so that the scan goes on.
    for (std::filesystem::directory_iterator it(PathOf(m_folder), error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        const CString name = NameOf(it->path());
        if (Matches(pattern, name.str()))
            m_clickFiles.push_back(name);
    }
}

// Rows are added in the order of m_clickFiles because OnApply uses the row number as an index into
// it; the combo must therefore not sort its entries.
void CMetroPropPage::FillFileCombo(int id, const CString& shownName) {
    const HWND combo = ::GetDlgItem(m_hWnd, id);
    if (!combo)
        return;
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    LRESULT chosen = CB_ERR;
    for (std::size_t i = 0; i < m_clickFiles.size(); ++i) {
        const CString shown = WithoutExtension(m_clickFiles[i]);
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.GetString()));
        if (chosen == CB_ERR && SameName(m_clickFiles[i], shownName))
            chosen = static_cast<LRESULT>(i);
    }
    if (chosen == CB_ERR && !m_clickFiles.empty())
        chosen = 0;
    if (chosen != CB_ERR)
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

BOOL CMetroPropPage::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    if (const HWND list = ::GetDlgItem(m_hWnd, kOutput)) {
        ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
        // The stored output is shown; the first one when it is not in the list.
        int chosen = -1;
        for (std::size_t i = 0; i < m_outputs.size(); ++i) {
            ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m_outputs[i].second.GetString()));
            if (chosen < 0 && m_outputs[i].first == m_outputId)
                chosen = static_cast<int>(i);
        }
        m_selectedOutput = m_outputs.empty() ? -1 : std::max(chosen, 0);
        if (m_selectedOutput >= 0)
            ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(m_selectedOutput), 0);
    }
    // A stored file that is gone gives way to the default name, just as an unset path does. Only
    // the name is handed on, so a file from another folder selects its namesake in the click
    // folder, if there is one.
    const auto shownName = [](const CString& path, const char16_t* fallback) {
        std::error_code error;
        if (!path.IsEmpty() && std::filesystem::exists(PathOf(path), error))
            return NameOf(PathOf(path));
        return CString(fallback);
    };
    FillFileCombo(kFirstFile, shownName(m_firstPath, kFirstDefault));
    FillFileCombo(kOtherFile, shownName(m_otherPath, kOtherDefault));
    UpdateControls();
    return result;
}

// Works from the button on screen and not from m_type, so a click takes effect at once. The two
// groups are switched as wholes first; in audio mode the per-beat calls then override parts of
// that, so they have to come last.
void CMetroPropPage::UpdateControls() {
    const bool audio = ::IsDlgButtonChecked(m_hWnd, kType) == BST_CHECKED;
    m_audioClick = audio ? TRUE : FALSE;
    for (const int id : kMidiControls)
        EnableControl(m_hWnd, id, audio ? FALSE : TRUE);
    for (const int id : kAudioControls)
        EnableControl(m_hWnd, id, audio ? TRUE : FALSE);
    if (!audio)
        return;
    // A beat that takes its level from the MIDI click has its note and velocity instead of a level.
    const auto beat = [this](BOOL usesNote, std::initializer_list<int> level, std::initializer_list<int> note) {
        for (const int id : level)
            EnableControl(m_hWnd, id, usesNote ? FALSE : TRUE);
        for (const int id : note)
            EnableControl(m_hWnd, id, usesNote ? TRUE : FALSE);
    };
    beat(m_firstUsesNote, {2314, kFirstLevel}, {2319, kFirstNote, 2320, kFirstVelocity});
    beat(m_otherUsesNote, {2315, kOtherLevel}, {2321, kOtherNote, 2322, kOtherVelocity});
    // Both beats share one duration, so it is enabled as soon as either uses a note.
    const BOOL duration = m_firstUsesNote || m_otherUsesNote ? TRUE : FALSE;
    EnableControl(m_hWnd, 2318, duration);
    EnableControl(m_hWnd, kDuration, duration);
}

BOOL CMetroPropPage::OnApply() {
    if (::GetDlgItem(m_hWnd, kOutput))
        m_selectedOutput = static_cast<int>(Selection(m_hWnd, kOutput));
    // A combo without a selected row leaves its beat's earlier path as it was.
    const LRESULT first = Selection(m_hWnd, kFirstFile);
    if (first >= 0 && static_cast<std::size_t>(first) < m_clickFiles.size())
        m_firstPath = FolderPath(m_clickFiles[static_cast<std::size_t>(first)]);
    const LRESULT other = Selection(m_hWnd, kOtherFile);
    if (other >= 0 && static_cast<std::size_t>(other) < m_clickFiles.size())
        m_otherPath = FolderPath(m_clickFiles[static_cast<std::size_t>(other)]);
    const BOOL applied = CGenPropertyPage::OnApply();
    // Set after the base class call so that it follows the applied m_type and not merely the last
    // click.
    m_audioClick = m_type.Get() == kAudioClick ? TRUE : FALSE;
    return applied;
}

BOOL CMetroPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL handled = CGenPropertyPage::OnCommand(wParam, lParam);
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if ((id == kType || id == kMidiType) && code == BN_CLICKED) {
        UpdateControls();
        return TRUE;
    }
    if ((id == kFirstFile || id == kOtherFile) && code == CBN_SELCHANGE) {
        // A beat uses the note only while its combo has no selection, so picking a file clears the
        // flag and brings the beat's level controls back.
        const BOOL none = Selection(m_hWnd, id) < 0 ? TRUE : FALSE;
        (id == kFirstFile ? m_firstUsesNote : m_otherUsesNote) = none;
        UpdateControls();
        return TRUE;
    }
    return handled;
}
