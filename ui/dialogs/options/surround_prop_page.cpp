/*
 * Edits the project's surround setup through a working copy, m_config: speaker format, the output
 * of each channel, downmix levels, bass management and crossover. The copy is loaded in the
 * constructor and again in OnInitDialog, which also builds the tables that the combo boxes and the
 * channel list index by position. Control messages then reach the copy through OnCommand and the
 * list's OnChoice callback, and the list and the painted speaker diagram are redrawn from the
 * copy. The preset manager is given the same copy to work on, so the controls are reloaded from it
 * after a preset is applied.
 */
#include "ui/dialogs/options/surround_prop_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "audio/data/aud_layer.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/aud_config.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/props/prop_gain.h"
#include "ui/shell/quorvane_doc.h"

namespace {

// {E8FC91BB-6506-4514-8A86-4490EBF85B4C}: the surround configuration presets.
constexpr CLSID kSurroundPresetClass = {0xE8FC91BB, 0x6506, 0x4514, {0x8A, 0x86, 0x44, 0x90, 0xEB, 0xF8, 0x5B, 0x4C}};

// Two of these are bases of consecutive string ids: speaker names are loaded from
// kFirstSpeakerName plus the speaker number, and the four crossover names from 17698 to 17701. The
// crossover range ends right below kSpeakerHeader, so a fifth mode would pick up the header's
// text.
constexpr std::uint32_t kNoOutput = 17388, kLfeLabel = 17693, kFirstSpeakerName = 16217, kFirstCrossover = 17698,
                        kSpeakerHeader = 17702, kOutputHeader = 17703;
constexpr int kKindChoice = 0, kKindFixed = 5;
constexpr double kMinDb = -144.0, kMaxDb = 0.0;

// A level combo's choices: the decibels shown and the linear gains they stand for.
struct LevelChoices {
    // The two vectors run in parallel: entry i of gains is the linear value of entry i of db, and
    // i is also the position in the combo box.
    std::vector<double> db;
    std::vector<double> gains;
};

// Takes each level as a power of ten of the gain, so both forms come from one number: -0.3 gives
// 20 * -0.3 = -6 dB and a gain of 10^-0.3, about 0.501. Infinity stands for silence, a gain of
// exactly 0.
LevelChoices MakeChoices(std::initializer_list<double> powers) {
    LevelChoices c;
    for (double p : powers) {
        if (std::isinf(p)) {
            c.db.push_back(-std::numeric_limits<double>::infinity());
            c.gains.push_back(0.0);
        } else {
            c.db.push_back(20.0 * p);
            c.gains.push_back(std::pow(10.0, p));
        }
    }
    return c;
}

constexpr double kSilent = -std::numeric_limits<double>::infinity();
// The sets are built once, on the first call, and shared by reference afterwards. Centre offers
// -3, -4.5, -6 dB and silence, surround -3, -6 dB and silence, LFE 0, -12 dB and silence. An id
// other than the centre or surround combo gets the LFE set.
const LevelChoices& ChoicesOf(int combo) {
    static const LevelChoices centre = MakeChoices({-0.15, -0.225, -0.3, kSilent});
    static const LevelChoices surround = MakeChoices({-0.15, -0.3, kSilent});
    static const LevelChoices lfe = MakeChoices({0.0, -0.6, kSilent});
    if (combo == CAudCfgSurroundPropPage::kCentreLevel)
        return centre;
    return combo == CAudCfgSurroundPropPage::kSurroundLevel ? surround : lfe;
}

// A linear gain as the page shows it: one decimal, "-INF" at silence.
CString GainText(double gain) {
    CPropDBFine value(kMinDb, kMinDb, kMaxDb);
    value.SetLinearGain(gain);
    CString text;
    value.Format(text);
    return text;
}

// Silence is minus infinity in the choice table, outside the finite range given to the value, so
// it is passed as the -144 dB floor instead.
CString DbText(double db) {
    CPropDBFine value(std::isinf(db) ? kMinDb : db, kMinDb, kMaxDb);
    CString text;
    value.Format(text);
    return text;
}

void InsertColumn(HWND list, int column, const CString& header, int width) {
    LVCOLUMNW col{};
    col.cx = width;
    col.pszText = const_cast<LPWSTR>(header.GetString());
    ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
}

// LVM_SETITEMTEXTW takes the row from wParam and reads only the column and the text from the item,
// so no mask is set. The row must already exist, which is why FillChannelList inserts it first.
void SetCellText(HWND list, int row, int column, const CString& text) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<LPWSTR>(text.GetString());
    ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void InsertRow(HWND list, int row, const CString& text) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = const_cast<LPWSTR>(text.GetString());
    ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// Reads the text in the combo's edit field, which need not match a list entry. A missing combo
// gives an empty string, and longer text is cut at the preset name limit.
CString ComboText(HWND combo) {
    WCHAR text[CPresetMgr::kMaxNameChars + 1] = {};
    if (combo)
        ::GetWindowTextW(combo, text, CPresetMgr::kMaxNameChars + 1);
    return CString(text);
}

// A missing combo gives -1, the same value as CB_ERR for no selection, so callers need one test
// for both.
int Selection(HWND combo) { return combo ? static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0)) : -1; }

}  // namespace

CAudCfgSurroundPropPage::CAudCfgSurroundPropPage(CQuorvaneMFCDoc* doc, void*)
    : CGenPropertyPage(kTemplate, 0), m_doc(doc), m_channels(this) {
    // The copy holds the project's configuration from the start, so that a sheet closed with OK
    // before this page was shown hands the project back its own values, not the defaults.
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    m_topology = seq ? seq->GetTopology() : nullptr;
    LoadFromProject();
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        Paint();
        return 0;
    });
    onMessage(WM_DRAWITEM, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        // The message goes to the page as the list's parent, with the control id in wParam. Until
        // SubclassList has attached m_channels there is nothing to draw with, so the default
        // handling applies.
        if (wParam != static_cast<WPARAM>(kChannels) || !m_channels.m_hWnd)
            return Default();
        m_channels.DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    });
}

CAudCfgSurroundPropPage::~CAudCfgSurroundPropPage() {
    if (m_presetMgr)
        CPresetMgr::ReleasePresetMgr(m_presetMgr, this);
    m_presetMgr = nullptr;
}

// Gives null while the page has no window, so callers test the handle before using the control.
HWND CAudCfgSurroundPropPage::Item(int id) const { return m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr; }

// Speaker numbers above kSpeakerLfe are held to it, which keeps the string id inside the block of
// speaker names.
CString CAudCfgSurroundPropPage::GetSpeakerName(std::uint32_t speaker) {
    return CString(LoadResString(kFirstSpeakerName + std::min<std::uint32_t>(speaker, kSpeakerLfe)));
}

// Drops the fraction and shows angles past 180 as negative ones: 330 becomes -30°, 270 becomes
// -90°, while 180 stays 180°.
CString CAudCfgSurroundPropPage::AngleText(double angle) {
    int degrees = static_cast<int>(angle);
    if (degrees > 180)
        degrees -= 360;
    CString text;
    text.Format(u"%d\u00B0", degrees);
    return text;
}

HRESULT CAudCfgSurroundPropPage::LoadFromProject() {
    if (!m_topology)
        return E_UNEXPECTED;
    const HRESULT hr = m_topology->GetSurroundConfig(&m_config);
    // The answer comes as an HRESULT, so it is compared with S_OK itself: S_FALSE is a success
    // code too and must count as off. The flag is read even if the call above failed, so that it
    // agrees with whatever the copy holds.
    m_bassManagement = m_config.IsBassManagementOn() == S_OK ? TRUE : FALSE;
    return hr;
}

void CAudCfgSurroundPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    // DDX_Check works on an int, so the flag passes through a local one. Only the member is
    // updated here; the copy gets its value in OnBassManagementClicked.
    int checked = m_bassManagement ? 1 : 0;
    DDX_Check(pDX, kBassManagement, checked);
    m_bassManagement = checked != 0 ? TRUE : FALSE;
}

// Builds the list whose positions serve as output numbers in the channel order. Position 0 is "no
// output", and port p fills positions 2p + 1 and 2p + 2, so the order of the entries must not
// change. With the engine closed only the first entry exists, and that still counts as success.
bool CAudCfgSurroundPropPage::BuildOutputNames() {
    m_outputNames.clear();
    m_outputNames.emplace_back(LoadResString(kNoOutput));
    IAudConfig* config = IsAudioEngineOpen() ? GetEngineConfig() : nullptr;
    if (!config)
        return true;
    bool ok = true;
    CString lastDevice;
    int channel = 1;
    // The number of ports is not asked for: the first port that fails or reports a negative device
    // ends the list.
    for (std::int32_t port = 0;; ++port) {
        std::int32_t device = -1;
        if (FAILED(config->GetEnabledOutputDevice(port, &device)) || device < 0)
            break;
        WCHAR name[256] = {};
        // Leaves the loop instead of returning, so that the configuration is still released below.
        if (FAILED(config->GetOutputDeviceName(device, name, 256))) {
            ok = false;
            break;
        }
        // Devices are told apart by name, and only against the port just before. Ports on A, A and
        // B give A (1), A (2), A (3), A (4), B (1), B (2).
        const CString deviceName(name);
        // Each port is a stereo pair: its device's channels n + 1 and n + 2, counted per device.
        channel = port > 0 && deviceName == lastDevice ? channel + 2 : 1;
        // Stored only after the channel number is worked out, because that comparison needs the
        // previous port's name.
        lastDevice = deviceName;
        for (int side = 0; side < 2; ++side) {
            CString entry;
            entry.Format(u"%s (%d)", deviceName.GetString(), channel + side);
            m_outputNames.push_back(entry);
        }
    }
    config->Release();
    return ok;
}

// Turns the format id and crossover mode of the copy into positions in m_formats and m_crossovers,
// which must be filled first. No match leaves -1, which CB_SETCURSEL takes as "clear the
// selection" and the list and diagram code take as "no format".
void CAudCfgSurroundPropPage::FindIndexes() {
    std::int32_t id = -1;
    m_config.GetFormatId(&id);
    m_formatIndex = -1;
    for (std::size_t i = 0; i < m_formats.size(); ++i)
        if (static_cast<std::int32_t>(m_formats[i].GetFormatIndex()) == id)
            m_formatIndex = static_cast<int>(i);
    std::uint32_t crossover = 0;
    m_config.GetCrossoverMode(&crossover);
    m_crossoverIndex = -1;
    for (std::size_t i = 0; i < m_crossovers.size(); ++i)
        if (m_crossovers[i].second == crossover)
            m_crossoverIndex = static_cast<int>(i);
}

BOOL CAudCfgSurroundPropPage::OnInitDialog() {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    m_topology = seq ? seq->GetTopology() : nullptr;
    // Loaded before the base call, so that a data exchange run from there already finds the
    // project's bass management flag.
    LoadFromProject();
    CGenPropertyPage::OnInitDialog();
    m_channels.SubclassList(kChannels, this);
    if (!BuildOutputNames())
        return FALSE;

    m_formats.clear();
    m_formats.reserve(CSurroundConfig::kFormatCount);
    for (std::uint32_t i = 0; i < CSurroundConfig::kFormatCount; ++i)
        m_formats.emplace_back(i);
    m_crossovers.clear();
    // Each pair holds a string id and the mode it names, from (17698, 0) to (17701, 3).
    for (std::uint32_t i = 0; i < 4; ++i)
        m_crossovers.emplace_back(kFirstCrossover + i, i);
    FindIndexes();

    if (const HWND list = Item(kChannels)) {
        const DisplayFonts& fonts = GetDisplayFonts();
        const int unit = fonts.avgCharWidth > 0 ? fonts.avgCharWidth : 6;
        RECT client{};
        ::GetClientRect(list, &client);
        InsertColumn(list, 0, CString(u"#"), 4 * unit);
        InsertColumn(list, 1, CString(LoadResString(kSpeakerHeader)), 15 * unit);
        InsertColumn(list, 2, CString(LoadResString(kOutputHeader)),
                     std::max(10, static_cast<int>(client.right - client.left) - 19 * unit -
                                      GetSystemMetrics(SM_CXVSCROLL)));
        m_channels.SetColumnData(0, kKindFixed, kKindFixed);
        m_channels.SetColumnData(1, kKindFixed, kKindFixed);
        m_channels.SetColumnData(2, kKindChoice, kKindChoice);
    }

    // The names go in with the order of m_formats, and OnFormatChanged uses the selection as an
    // index into it, so this combo must not sort its entries. The same holds for the crossover
    // combo below.
    if (const HWND format = Item(kFormat)) {
        for (const CSurroundFormat& f : m_formats) {
            CString name;
            f.GetName(&name);
            ::SendMessageW(format, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        }
        ::SendMessageW(format, CB_SETCURSEL, static_cast<WPARAM>(m_formatIndex), 0);
    }
    if (const HWND crossover = Item(kCrossover)) {
        for (const auto& c : m_crossovers)
            ::SendMessageW(crossover, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(c.first)));
        ::SendMessageW(crossover, CB_SETCURSEL, static_cast<WPARAM>(m_crossoverIndex), 0);
    }
    // Needs both the output names and m_formatIndex, so it follows BuildOutputNames and
    // FindIndexes.
    FillChannelList(-1);

    // The manager gets the page as its host and m_config as the object to stream, so presets act
    // on the working copy and not on the project.
    m_presetMgr = CPresetMgr::GetPresetMgr(nullptr, kSurroundPresetClass, this, static_cast<IPersistStream*>(&m_config),
                                           nullptr);
    if (m_presetMgr) {
        m_presetMgr->EnsureClsidRecord();
        m_presetMgr->ResetCurrentPresetIndex();
        m_presetMgr->LoadPresetList(false);
        FillPresetCombo();
        m_presetMgr->SetDialogWord(0);
    }

    // Filled in the order of the choice table, because OnLevelSelected looks up the gain by the
    // selected position.
    for (int combo : {kCentreLevel, kSurroundLevel, kLfeLevel}) {
        const HWND box = Item(combo);
        for (double db : ChoicesOf(combo).db)
            ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(DbText(db).GetString()));
    }
    ShowDownmixLevels();
    UpdateCrossoverEnabling();
    return TRUE;
}

// With row -1 the whole list is rebuilt; another value rewrites only the texts of that existing
// row, which leaves the rows and their selection in place.
void CAudCfgSurroundPropPage::FillChannelList(int row) {
    const HWND list = Item(kChannels);
    if (!list)
        return;
    if (row == -1)
        ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    // Tested after the clearing above, so that a rebuild without a valid format leaves an empty
    // list and not the rows of the previous one.
    if (m_formatIndex < 0 || m_formatIndex >= static_cast<int>(m_formats.size()))
        return;
    const CSurroundFormat& format = m_formats[static_cast<std::size_t>(m_formatIndex)];
    std::uint32_t count = 0;
    format.GetChannelCount(&count);
    std::vector<std::uint32_t> order;
    m_config.GetChannelOrder(&order);
    // The loop below indexes order by channel, so a length other than the format's channel count
    // would read past its end or hide entries. The list is left unfilled then.
    if (order.size() != count)
        return;
    // An output number past the known names is shown as "no output". With the engine closed the
    // list has one entry, so a stored output 5 reads that way, yet the copy keeps the 5.
    // BuildOutputNames adds the first entry before anything else, so front() has something to
    // return.
    auto outputName = [this](std::uint32_t index) {
        return index < m_outputNames.size() ? m_outputNames[index] : m_outputNames.front();
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        if (row != -1 && static_cast<std::uint32_t>(row) != i)
            continue;
        CString speaker;
        format.GetChannelDisplayName(i, &speaker);
        if (row == -1) {
            CString number;
            number.Format(u"%d", static_cast<int>(i + 1));
            InsertRow(list, static_cast<int>(i), number);
        }
        SetCellText(list, static_cast<int>(i), 1, speaker);
        SetCellText(list, static_cast<int>(i), 2, outputName(order[i]));
    }
}

void CAudCfgSurroundPropPage::FillPresetCombo() {
    const HWND combo = Item(kPresets);
    if (!combo || !m_presetMgr)
        return;
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // Resetting the combo also empties its edit field, so a caller that wants the current preset
    // shown must select it afterwards, as OnPresetListChanged does.
    for (int i = 0; i < m_presetMgr->GetPresetCount(); ++i) {
        CString name;
        std::int32_t id = 0;
        if (m_presetMgr->GetPresetAt(i, &name, &id))
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    }
}

void CAudCfgSurroundPropPage::SelectCurrentPreset() {
    if (const HWND combo = Item(kPresets); combo && m_presetMgr)
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(m_presetMgr->GetCurrentIndex()), 0);
}

void CAudCfgSurroundPropPage::ShowDownmixLevels() {
    if (!m_hWnd)
        return;
    ::SetWindowTextW(Item(kCentreLevel), GainText(m_config.GetCentreGain()).GetString());
    ::SetWindowTextW(Item(kSurroundLevel), GainText(m_config.GetSurroundGain()).GetString());
    ::SetWindowTextW(Item(kLfeLevel), GainText(m_config.GetLfeGain()).GetString());
}

namespace {
HRESULT SetLevel(CSurroundConfig& config, int combo, double gain) {
    if (combo == CAudCfgSurroundPropPage::kCentreLevel)
        return config.SetCentreGain(gain);
    if (combo == CAudCfgSurroundPropPage::kSurroundLevel)
        return config.SetSurroundGain(gain);
    return config.SetLfeGain(gain);
}
}  // namespace

// Goes by the selected position and not by the text, since the edit field does not show the new
// choice yet when CBN_SELCHANGE arrives. Position 1 of the centre combo, -4.5 dB, stores a gain of
// about 0.596.
void CAudCfgSurroundPropPage::OnLevelSelected(int combo) {
    const int chosen = Selection(Item(combo));
    const LevelChoices& choices = ChoicesOf(combo);
    if (chosen >= 0 && chosen < static_cast<int>(choices.gains.size()))
        SetLevel(m_config, combo, choices.gains[static_cast<std::size_t>(chosen)]);
}

void CAudCfgSurroundPropPage::OnLevelEdited(int combo) {
    // The decibels are read without limits and then held to the range, so a level typed above 0 dB
    // is unity and one below the floor is silence.
    CPropDBFine typed(0.0, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    // Runs on each edit, so half-typed text is normal: what cannot be parsed leaves the last level
    // in the copy. The field itself is not rewritten until it loses the focus.
    if (!typed.Parse(ComboText(Item(combo)).GetString()))
        return;
    // A typed 3 is held to 0 dB, a gain of 1, and -200 is held to -144.
    const CPropDBFine value(std::clamp(typed.Get(), kMinDb, kMaxDb), kMinDb, kMaxDb);
    SetLevel(m_config, combo, value.GetLinearGain());
}

// Only the control is greyed; the crossover mode stays in the copy while bass management is off.
void CAudCfgSurroundPropPage::UpdateCrossoverEnabling() {
    if (const HWND crossover = Item(kCrossover))
        ::EnableWindow(crossover, m_bassManagement ? TRUE : FALSE);
}

void CAudCfgSurroundPropPage::InvalidateDiagram() {
    // The labels reach past the picture's frame: the whole page is redrawn.
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CAudCfgSurroundPropPage::OnFormatChanged() {
    // Stored before the range test on purpose of later calls: with no selection it becomes -1, and
    // the list and diagram code then treat the page as having no format.
    m_formatIndex = Selection(Item(kFormat));
    if (m_formatIndex < 0 || m_formatIndex >= static_cast<int>(m_formats.size()))
        return;
    // The copy must take the new format before the list is refilled, because FillChannelList
    // compares the copy's channel order with the channel count of the format at m_formatIndex.
    m_config.SetFormat(static_cast<std::int32_t>(m_formats[static_cast<std::size_t>(m_formatIndex)].GetFormatIndex()));
    FillChannelList(-1);
    InvalidateDiagram();
}

void CAudCfgSurroundPropPage::OnCrossoverChanged() {
    m_crossoverIndex = Selection(Item(kCrossover));
    if (m_crossoverIndex >= 0 && m_crossoverIndex < static_cast<int>(m_crossovers.size()))
        m_config.SetCrossoverMode(m_crossovers[static_cast<std::size_t>(m_crossoverIndex)].second);
}

void CAudCfgSurroundPropPage::OnBassManagementClicked() {
    // The member and the copy are set together, so a later data exchange puts the same state back
    // into the check box.
    m_bassManagement = ::IsDlgButtonChecked(m_hWnd, kBassManagement) == BST_CHECKED ? TRUE : FALSE;
    m_config.SetBassManagement(m_bassManagement ? 1u : 0u);
    UpdateCrossoverEnabling();
}

// Brings the controls in line with m_config after it changed as a whole. FindIndexes has to run
// before the two selections and the list are set, since they use the positions it finds, and the
// bass flag has to be read before the crossover combo is enabled or disabled.
void CAudCfgSurroundPropPage::RefreshFromConfig() {
    m_bassManagement = m_config.IsBassManagementOn() == S_OK ? TRUE : FALSE;
    ::CheckDlgButton(m_hWnd, kBassManagement, m_bassManagement ? BST_CHECKED : BST_UNCHECKED);
    FindIndexes();
    ::SendMessageW(Item(kFormat), CB_SETCURSEL, static_cast<WPARAM>(m_formatIndex), 0);
    ::SendMessageW(Item(kCrossover), CB_SETCURSEL, static_cast<WPARAM>(m_crossoverIndex), 0);
    ShowDownmixLevels();
    FillChannelList(-1);
    InvalidateDiagram();
    UpdateCrossoverEnabling();
}

void CAudCfgSurroundPropPage::OnPresetChanged() {
    const int chosen = Selection(Item(kPresets));
    if (!m_presetMgr || chosen < 0)
        return;
    m_presetMgr->ApplyPreset(chosen);
    RefreshFromConfig();
}

void CAudCfgSurroundPropPage::OnSavePreset() {
    // The name is taken from the edit field and not from the selection, so a name that is not in
    // the list yet can be typed.
    if (m_presetMgr)
        m_presetMgr->SavePreset(ComboText(Item(kPresets)).GetString(), true);
}

void CAudCfgSurroundPropPage::OnDeletePreset() {
    if (m_presetMgr)
        m_presetMgr->DeletePreset(ComboText(Item(kPresets)).GetString());
}

BOOL CAudCfgSurroundPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (code == BN_CLICKED && id == kSavePreset) {
        OnSavePreset();
        return TRUE;
    }
    if (code == BN_CLICKED && id == kDeletePreset) {
        OnDeletePreset();
        return TRUE;
    }
    if (code == BN_CLICKED && id == kBassManagement) {
        OnBassManagementClicked();
        return TRUE;
    }
    if (code == CBN_SELCHANGE && id == kFormat) {
        OnFormatChanged();
        return TRUE;
    }
    if (code == CBN_SELCHANGE && id == kCrossover) {
        OnCrossoverChanged();
        return TRUE;
    }
    if (code == CBN_SELCHANGE && id == kPresets) {
        OnPresetChanged();
        return TRUE;
    }
    // The three level combos share one scheme: typing or picking changes only the copy, and
    // leaving the field rewrites all three texts from the copy. Rewriting while the user types
    // would replace the text under the caret.
    if (id == kCentreLevel || id == kSurroundLevel || id == kLfeLevel) {
        if (code == CBN_EDITCHANGE)
            OnLevelEdited(id);
        else if (code == CBN_SELCHANGE)
            OnLevelSelected(id);
        else if (code == CBN_KILLFOCUS)
            ShowDownmixLevels();
        else
            return CGenPropertyPage::OnCommand(wParam, lParam);
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

BOOL CAudCfgSurroundPropPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == static_cast<UINT_PTR>(kChannels) && header->code == LVN_ITEMCHANGED) {
        // The diagram highlights the selected row's speaker. Moving the selection can send several
        // of these notifications, but invalidating only marks the page, so they end in a common
        // repaint.
        InvalidateDiagram();
        if (pResult)
            *pResult = 0;
        return TRUE;
    }
    return CGenPropertyPage::OnNotify(wParam, lParam, pResult);
}

// ---- The channel list's host ------------------------------------------------------------------

void CAudCfgSurroundPropPage::OnChoice(UINT, CEIPListCtrl::Cell& cell) {
    if (cell.column != 2 || cell.selection == -1)
        return;
    std::vector<std::uint32_t> order;
    m_config.GetChannelOrder(&order);
    if (cell.row < 0 || static_cast<std::size_t>(cell.row) >= order.size())
        return;
    // The selection is a position in the names handed out by GetChoices and is stored unchanged as
    // the output number: 0 is no output, and 3 is the first channel of the second port.
    order[static_cast<std::size_t>(cell.row)] = static_cast<std::uint32_t>(cell.selection);
    m_config.SetChannelOrder(order);
    // The row's text is read back from the copy and not from the cell, so it shows what the copy
    // really holds after the call.
    FillChannelList(cell.row);
}

void CAudCfgSurroundPropPage::GetChoices(UINT, CEIPListCtrl::Cell& cell, std::vector<CString>& choices) {
    if (cell.column != 2)
        return;
    // Handed over whole and in order, because OnChoice stores the chosen position as the output
    // number.
    choices = m_outputNames;
}

// Cell buttons, row moves and keys mean nothing on this list.
void CAudCfgSurroundPropPage::OnCellButton(UINT, CEIPListCtrl::Cell&) {}
void CAudCfgSurroundPropPage::OnMoveRow(UINT, int, int) {}
void CAudCfgSurroundPropPage::OnKeyDown(UINT, UINT, CEIPListCtrl::Cell&) {}
void CAudCfgSurroundPropPage::OnKeyUp(UINT, UINT, CEIPListCtrl::Cell&) {}

// ---- Presets -----------------------------------------------------------------------------------

void CAudCfgSurroundPropPage::OnPresetApplied() { SelectCurrentPreset(); }

void CAudCfgSurroundPropPage::OnPresetListChanged() {
    // Refilling drops the selection, so it has to come before the selection is set again.
    FillPresetCombo();
    SelectCurrentPreset();
}

// ---- The speaker diagram -------------------------------------------------------------------------

int CAudCfgSurroundPropPage::SelectedRow() const {
    const HWND list = Item(kChannels);
    // Starting at -1 searches from the first row, and -1 comes back when no row is selected.
    return list ? static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)) : -1;
}

bool CAudCfgSurroundPropPage::DiagramCentre(POINT* centre) const {
    const HWND frame = Item(kDiagram);
    if (!frame || m_formatIndex < 0 || m_formatIndex >= static_cast<int>(m_formats.size()))
        return false;
    RECT r{};
    ::GetWindowRect(frame, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    int width = 0, height = 0;
    if (HBITMAP picture = ::LoadBitmapW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(kDiagramBitmap)))) {
        BITMAP info{};
        ::GetObjectW(picture, sizeof(info), &info);
        width = info.bmWidth;
        height = info.bmHeight;
        ::DeleteObject(picture);
    }
    // Half the picture's size is added, not half the frame's, because Paint draws the picture
    // unscaled from the frame's top left corner. Without a picture the centre falls on that
    // corner.
    centre->x = r.left + width / 2;
    centre->y = r.top + height / 2;
    return true;
}

void CAudCfgSurroundPropPage::Paint() {
    // Created before any early return: it validates the update region, and without that Windows
    // would keep sending WM_PAINT.
    CPaintDC paint(this);
    const HDC dc = paint.m_hDC;
    POINT centre{};
    if (!DiagramCentre(&centre))
        return;
    const HWND frame = Item(kDiagram);
    RECT r{};
    ::GetWindowRect(frame, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    if (HBITMAP picture = ::LoadBitmapW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(kDiagramBitmap)))) {
        BITMAP info{};
        ::GetObjectW(picture, sizeof(info), &info);
        // The picture is selected into a memory context to be copied, and the old object goes back
        // in before the deletes, since a bitmap must not be deleted while it is selected.
        const HDC memory = ::CreateCompatibleDC(dc);
        const HGDIOBJ old = ::SelectObject(memory, picture);
        ::BitBlt(dc, r.left, r.top, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
        ::SelectObject(memory, old);
        ::DeleteDC(memory);
        ::DeleteObject(picture);
    }

    const DisplayFonts& fonts = GetDisplayFonts();
    const HGDIOBJ oldFont = fonts.normal ? ::SelectObject(dc, fonts.normal) : nullptr;
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextAlign(dc, TA_CENTER | TA_BASELINE);

    const int row = SelectedRow();
    // The row number doubles as the channel number. The test for row >= 0 matters when nothing is
    // selected and the format has no LFE channel, as two negative values could otherwise compare
    // equal.
    const bool lfeSelected = row >= 0 && row == m_config.GetLfeChannel();
    // This is a position in the speaker table, not a channel, so it can be compared with the loop
    // index below. The LFE channel is left out because its label is drawn separately at the
    // centre.
    const int highlighted = row >= 0 && !lfeSelected ? m_config.FindSpeakerIndex(static_cast<std::uint32_t>(row)) : -1;

    // Restores the transparent mode and black text after a highlighted label, so that the angle
    // texts and later labels are drawn plain.
    auto label = [dc](int x, int y, const CString& text, bool highlight) {
        if (highlight) {
            ::SetBkMode(dc, OPAQUE);
            ::SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
            ::SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        }
        ::TextOutW(dc, x, y, text.GetString(), text.GetLength());
        if (highlight) {
            ::SetBkMode(dc, TRANSPARENT);
            ::SetTextColor(dc, RGB(0, 0, 0));
        }
    };

    LOGBRUSH brush{};
    brush.lbStyle = BS_SOLID;
    brush.lbColor = RGB(120, 120, 120);
    // PS_ALTERNATE sets every other pixel and is valid only for cosmetic pens, whose width must be
    // 1.
    HPEN pen = ::ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &brush, 0, nullptr);
    const HGDIOBJ oldPen = pen ? ::SelectObject(dc, pen) : nullptr;

    for (std::uint32_t i = 0; i < m_config.GetSpeakerCount(); ++i) {
        const CSurroundConfig::SpeakerEntry& entry = m_config.GetSpeaker(i);
        // Speaker angles count clockwise from straight ahead, while cosine and sine count
        // anticlockwise from the right. An angle of 30 becomes 60 degrees, so c is 0.5 and s about
        // 0.866: up and to the right. The sine is subtracted from y because y grows downwards on
        // the screen.
        const double radians = (90.0 - entry.angle) * std::numbers::pi / 180.0;
        const double c = std::cos(radians), s = std::sin(radians);
        std::uint32_t speaker = 0;
        m_config.GetChannelSpeaker(entry.channel, &speaker);
        label(centre.x + static_cast<int>(kLabelRadius * c), centre.y - static_cast<int>(kLabelRadius * s),
              GetSpeakerName(speaker), static_cast<int>(i) == highlighted);
        const CString angle = AngleText(entry.angle);
        // The small font is used for the angle only; putting the previous one back keeps the next
        // speaker name in the normal font.
        const HGDIOBJ previous = fonts.small ? ::SelectObject(dc, fonts.small) : nullptr;
        ::TextOutW(dc, centre.x + static_cast<int>(kAngleRadius * c), centre.y - static_cast<int>(kAngleRadius * s),
                   angle.GetString(), angle.GetLength());
        if (previous)
            ::SelectObject(dc, previous);
        ::MoveToEx(dc, centre.x, centre.y, nullptr);
        ::LineTo(dc, centre.x + static_cast<int>(kLineRadius * c), centre.y - static_cast<int>(kLineRadius * s));
    }
    // Drawn after the loop, so that the label lies over the lines that all start at the centre.
    if (m_config.GetLfeChannel() >= 0)
        label(centre.x, centre.y, CString(LoadResString(kLfeLabel)), lfeSelected);

    // The pen is created here, so it is taken out of the context and then deleted. The fonts come
    // from the shared display fonts and are only deselected.
    if (oldPen)
        ::SelectObject(dc, oldPen);
    if (pen)
        ::DeleteObject(pen);
    if (oldFont)
        ::SelectObject(dc, oldFont);
}
