/*
 * Edits a drum map row through bound properties: LoadRow copies the row into them, FillCombos
 * rebuilds the port, bank and patch lists, and Show moves the properties into the controls. A
 * field losing focus or a list pick goes through OnCommand to ApplyRow, which writes what differs
 * to the map or the project's destinations and then runs those three steps again. LoadRow comes
 * first because the lists depend on the port, channel and indices it sets. The m_busy flag keeps
 * notifications raised meanwhile from starting another ApplyRow. The owner at the end keeps one
 * dialog and points it at other rows.
 */
#include "ui/dialogs/patches/drum_row_props_dlg.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/containers/wcom_ptr.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/mfx_filters.h"
#include "midi/host/seq_per_project_host.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "midi/ports/port_enum.h"
#include "model/project/destinations.h"
#include "model/seq/seq.h"
#include "platform/com/task_mem.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/midi/drum_grid.h"
#include "ui/views/midi/drum_labels.h"

namespace {

using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

void PutInt(CPropInt& property, std::int32_t value) {
    VARIANT v{};
    vexil_props::PutI4(&v, value);
    property.SetValue(v);
}

void PutText(CPropText& property, const CString& text) {
    VARIANT v{};
    vexil_props::PutText(&v, text);
    property.SetValue(v);
    // Unlike the integer variant, a text variant can own a string, so it is cleared once the
    // property has been set.
    VariantClear(&v);
}

// Rounds instead of truncating: 1.15f times 100 is slightly below 115 and would otherwise show as
// 114.
int PercentOf(float scale) { return static_cast<int>(std::lround(static_cast<double>(scale) * 100.0)); }

void AddItem(HWND combo, const CString& text) {
    ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
}

// The banks of the instrument of the project's output device for a port and channel.
std::vector<std::int32_t> DeviceBanks(CSeq* seq, std::int32_t port, std::int32_t channel) {
    // The order matters: m_bankIndex is a position in this list, and LoadRow, FillCombos and
    // ApplyRow all go between position and bank number through it. The result is empty when there
    // is no instrument or it gives no banks.
    std::vector<std::int32_t> out;
    auto* instrument = seq ? dynamic_cast<IInstrument*>(seq->GetChannelInstrument(port, channel)) : nullptr;
    std::int32_t* banks = nullptr;
    int count = 0;
    if (instrument && instrument->GetBanks(&banks, &count) && banks)
        out.assign(banks, banks + std::max(0, count));
    CoTaskMemFree(banks);
    return out;
}

CDestinations* DestinationsOf(CSeq* seq) {
    CSeqPerProjectHost* host = seq ? PerProjectHostOf(seq) : nullptr;
    return host ? host->GetDestinations() : nullptr;
}

// Whether (port, channel) is among the map's outputs.
bool IsMapOutput(IDrumMap* map, std::int32_t port, std::int32_t channel) {
    ComPtr<IMfxRouter> router;
    if (!map || FAILED(map->QueryInterface(uuidof<IMfxRouter>(), ppvArg(router.GetAddressOf()))) || !router)
        return false;
    std::int32_t count = 0;
    MfxRouterOutput* outputs = nullptr;
    if (FAILED(router->GetOutputs(&count, &outputs)))
        return false;
    bool found = false;
    for (std::int32_t i = 0; outputs && i < count && !found; ++i)
        found = outputs[i].port == port && outputs[i].channel == channel;
    // The array is the caller's to free with the COM task allocator, whether or not a match was
    // found.
    CoTaskMemFree(outputs);
    return found;
}

}  // namespace

CDrmMapRowPropsDlg::CDrmMapRowPropsDlg(CDrumGridView* grid, CQuorvaneDoc* doc, int row, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_row(row), m_grid(grid), m_doc(doc) {
    // The properties are bound before Create because creating the window runs OnInitDialog, which
    // already loads the row into them.
    BindProperty(kInNote, &m_inNote);
    BindProperty(kOutNote, &m_outNote);
    BindProperty(kChannel, &m_channel);
    BindProperty(kVelOffset, &m_velOffset);
    BindProperty(kScale, &m_scale);
    BindProperty(kName, &m_name);
    Create(kTemplate, parent);
}

CDrmMapRowPropsDlg::~CDrmMapRowPropsDlg() {
    // The window goes while this object is still whole, so messages sent during destruction still
    // reach its own handlers.
    if (m_hWnd)
        DestroyWindow();
}

IDrumMap* CDrmMapRowPropsDlg::Map() const {
    CDrumLabelView* labels = m_grid ? m_grid->GetLabels() : nullptr;
    return labels ? labels->GetDrumMap() : nullptr;
}

bool CDrmMapRowPropsDlg::FindDestination(IDrumMap* map, std::int32_t* words) const {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    // Both numbers count from zero, while the channel field counts from one: 10 in the field is
    // channel 9 here, and 0 in the field becomes -1. They come from the loaded properties, so the
    // port and channel must be set before this is called.
    const std::int32_t port = m_portIndex, channel = OutputChannel();
    if (!IsMapOutput(map, port, channel))
        return false;
    CDestinations* destinations = DestinationsOf(seq);
    return destinations && SUCCEEDED(destinations->GetDestination(port, channel, words));
}

void CDrmMapRowPropsDlg::LoadRow() {
    IDrumMap* map = Map();
    if (!map)
        return;
    std::int32_t count = 0;
    map->GetEntryCount(&count);
    // Without a destination for the row's port and channel, both indices stay -1 and the lists
    // show no selection.
    m_bankIndex = m_patchIndex = -1;
    DrumMapKey key;
    DrumMapEntry entry;
    // An index outside the map is an expected case, not an error: it leads to the defaults for a
    // new row.
    if (m_row >= 0 && m_row < count && map->GetEntryAt(m_row, &key, &entry) == S_OK) {
        m_exists = true;
        PutInt(m_inNote, key.note);
        PutInt(m_outNote, static_cast<std::int32_t>(entry.note));
        // A stored channel 9 shows as 10. A stored 0xFFFFFFFF reads as -1 and shows as 0, which is
        // what ApplyRow stores for a field holding 0.
        PutInt(m_channel, static_cast<std::int32_t>(entry.channel) + 1);
        PutInt(m_velOffset, entry.velocityOffset);
        PutInt(m_scale, PercentOf(entry.velocityScale));
        // Ends the name inside its array, so that building the string cannot run past it when all
        // 32 places are filled.
        entry.name[31] = u'\0';
        PutText(m_name, CString(entry.name));
        m_portIndex = static_cast<int>(entry.port);
        // Mute and solo have no control here. They are kept so that writing the row back does not
        // lose them.
        m_word8 = entry.mute;
        m_word9 = entry.solo;
        m_keyWord2 = key.word2;
        m_keyWord3 = key.word3;
        std::int32_t words[CDestinations::kWords] = {};
        // This needs m_channel and m_portIndex, which were set just above.
        if (FindDestination(map, words)) {
            m_patchIndex = words[CDestinations::kPatch];
            const std::vector<std::int32_t> banks =
                DeviceBanks(m_doc->GetSeq(), m_portIndex, OutputChannel());
            // Turns the bank number into its list position: with banks -1, 0 and 128, bank 128
            // gives 2. A bank the instrument does not list gives -1.
            const auto at = std::find(banks.begin(), banks.end(), words[CDestinations::kBank]);
            m_bankIndex = at == banks.end() ? -1 : static_cast<int>(at - banks.begin());
        }
    } else {
        // A note of the grid that the map has no row for: a new row, made on the first change.
        m_exists = false;
        CDrumLabelView* labels = m_grid ? m_grid->GetLabels() : nullptr;
        // A missing label view or a negative note falls back to note 0, the lowest the note fields
        // accept.
        const int note = labels ? std::max(0, labels->GetRowNote(m_row)) : 0;
        PutInt(m_inNote, note);
        PutInt(m_outNote, note);
        CString name;
        name.Format(LoadResString(kNewRowNameText), note);
        // The entry's name holds 31 characters and a terminator, so a longer translated text is
        // cut here.
        PutText(m_name, name.Left(kMaxName));
        PutInt(m_channel, 0);
        PutInt(m_velOffset, 0);
        PutInt(m_scale, 100);
        m_portIndex = 0;
        m_word8 = m_word9 = 0;
        m_keyWord2 = 0;
        m_keyWord3 = 0;
    }
    map->Release();
}

// Rebuilds the three lists for the loaded row. The bank and patch lists stay empty when
// FindDestination fails, since there is then no bank or patch to choose.
void CDrmMapRowPropsDlg::FillCombos() {
    const HWND port = ::GetDlgItem(m_hWnd, kPort);
    const HWND bank = ::GetDlgItem(m_hWnd, kBank);
    const HWND patch = ::GetDlgItem(m_hWnd, kPatch);
    if (!port || !bank || !patch)
        return;
    m_busy = true;
    ::SendMessageW(port, CB_RESETCONTENT, 0, 0);
    ::SendMessageW(bank, CB_RESETCONTENT, 0, 0);
    ::SendMessageW(patch, CB_RESETCONTENT, 0, 0);
    IDrumMap* map = Map();
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (map && seq) {
        const COutPortEnum ports(seq);
        // A channel field of 0 gives -1, which is no channel to look an instrument up by, so
        // channel 0 stands in for it.
        const std::int32_t channel = std::max(0, OutputChannel());
        for (std::int32_t p = 0; p < ports.GetHardwareAndSynthCount(); ++p) {
            std::u16string name = ports.GetName(p);
            // An instrument's own name replaces the port's name, unless it is the default
            // instrument or has no name.
            if (auto* instrument = dynamic_cast<IInstrument*>(seq->GetChannelInstrument(p, channel));
                instrument && instrument != GetDefaultInstrument() && instrument->GetName())
                name = instrument->GetName();
            CString text;
            // Ports are numbered from one for the user: port 0 appears as "1-" and its name.
            // ApplyRow takes the list position as the port number, so no port may be left out
            // here.
            text.Format(u"%d-%s", p + 1, name.c_str());
            AddItem(port, text);
        }
        ::SendMessageW(port, CB_SETCURSEL, static_cast<WPARAM>(m_portIndex), 0);
        std::int32_t words[CDestinations::kWords] = {};
        if (FindDestination(map, words)) {
            auto* instrument =
                dynamic_cast<IInstrument*>(seq->GetChannelInstrument(m_portIndex, OutputChannel()));
            // Rows are added in DeviceBanks order because a selected row is turned back into a
            // bank number by its position.
            for (const std::int32_t b : DeviceBanks(seq, m_portIndex, OutputChannel())) {
                CString text;
                if (b == -1) {
                    text = LoadResString(kNoBankText);
                } else {
                    CWComPtr<CNameList> names = instrument ? instrument->GetPatchNames(b) : CWComPtr<CNameList>();
                    text.Format(u"%u-%s", static_cast<unsigned>(b), names ? names->GetListName().c_str() : u"");
                }
                AddItem(bank, text);
            }
            // The patch names belong to the destination's current bank, so choosing another bank
            // needs the refill at the end of ApplyRow.
            CWComPtr<CNameList> names = instrument ? instrument->GetPatchNames(words[CDestinations::kBank])
                                                   : CWComPtr<CNameList>(GetDefaultPatchNames());
            // All 128 patches get a row, named or not, because the row's position is used as the
            // patch number.
            for (std::int32_t p = 0; p < 128; ++p) {
                CString text;
                if (names)
                    text = CString(names->GetName(p));
                else
                    text.Format(u"%d", p);
                AddItem(patch, text);
            }
            ::SendMessageW(bank, CB_SETCURSEL, static_cast<WPARAM>(m_bankIndex), 0);
            ::SendMessageW(patch, CB_SETCURSEL, static_cast<WPARAM>(m_patchIndex), 0);
        }
    }
    if (map)
        map->Release();
    m_busy = false;
}

void CDrmMapRowPropsDlg::Show() {
    // Filling the controls can raise the same notifications as the user's edits, and the flag
    // stops these from being applied.
    m_busy = true;
    UpdateData(FALSE);
    m_busy = false;
}

void CDrmMapRowPropsDlg::Tell() {
    if (m_doc)
        m_doc->UpdateAllViews(nullptr, kHintDrumMap, nullptr);
}

// Keeps the values shown before, reads the controls, and writes only if something differs. A
// changed input note is a changed key, so the row is removed and set again; other edits overwrite
// the entry in place. Bank and patch go to the project's destinations instead of the map.
void CDrmMapRowPropsDlg::ApplyRow() {
    if (m_busy || !m_hWnd)
        return;
    // What was shown before this change.
    const std::int32_t oldNote = m_inNote.Get();
    DrumMapEntry shown;
    shown.port = static_cast<std::uint32_t>(m_portIndex);
    shown.channel = static_cast<std::uint32_t>(OutputChannel());
    shown.velocityOffset = m_velOffset.Get();
    shown.note = static_cast<std::uint32_t>(m_outNote.Get());
    const CString shownName = m_name.Get().Left(kMaxName);
    std::copy_n(shownName.GetString(), shownName.GetLength(), shown.name);
    const int shownScale = m_scale.Get();
    const int shownBank = m_bankIndex, shownPatch = m_patchIndex;

    // The controls' values.
    if (!UpdateData(TRUE))
        return;
    // A list without a selection (no port offered) keeps the row's port.
    const int port = static_cast<int>(::SendMessageW(::GetDlgItem(m_hWnd, kPort), CB_GETCURSEL, 0, 0));
    if (port >= 0)
        m_portIndex = port;
    m_bankIndex = static_cast<int>(::SendMessageW(::GetDlgItem(m_hWnd, kBank), CB_GETCURSEL, 0, 0));
    m_patchIndex = static_cast<int>(::SendMessageW(::GetDlgItem(m_hWnd, kPatch), CB_GETCURSEL, 0, 0));
    IDrumMap* map = Map();
    if (!map)
        return;
    // Set before the question box below can open: its taking the focus may make a field report
    // EN_KILLFOCUS, which would otherwise apply the row a second time.
    m_busy = true;
    std::int32_t count = 0;
    map->GetEntryCount(&count);
    DrumMapKey oldKey{oldNote, m_keyWord2, m_keyWord3};
    if (m_exists && m_row < count) {
        DrumMapEntry current;
        // The map may have changed while the dialog stayed open, so the key, mute and solo are
        // taken from it again and not from the last load.
        if (map->GetEntryAt(m_row, &oldKey, &current) == S_OK) {
            m_word8 = current.mute;
            m_word9 = current.solo;
        }
    }
    const std::int32_t newNote = m_inNote.Get();
    std::int32_t oldPosition = -1;
    bool stop = false;
    if (m_exists && newNote != oldKey.note && map->FindEntry(oldKey, &oldPosition, nullptr) == S_OK) {
        const DrumMapKey probe{newNote, 0, 0};
        // Asks only when the new note already has an entry, because moving the row there would
        // replace it.
        if (map->FindEntry(probe, nullptr, nullptr) == S_OK &&
            MessageBoxW(m_hWnd, LoadResString(kReplaceRowText), nullptr, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
            // Nothing is written after a No, neither to the map nor to the destinations, and the
            // reload below puts the old note back in the field.
            stop = true;
        } else if (SUCCEEDED(map->RemoveEntry(&oldKey))) {
            // The row moves to its new note and keeps its place and its other values.
            DrumMapEntry moved = shown;
            moved.velocityScale = static_cast<float>(shownScale) * 0.01f;
            moved.mute = m_word8;
            moved.solo = m_word9;
            const DrumMapKey newKey{newNote, 0xFFFFFFFFu, oldKey.word3};
            if (SUCCEEDED(map->SetEntry(&newKey, &moved))) {
                // The map decides where a newly set key lands, so the row is looked up and moved
                // back. If row 5 is set again and found at 9, it moves from 9 to 5, and m_row
                // still points at it.
                std::int32_t at = -1;
                if (map->FindEntry(newKey, &at, nullptr) == S_OK && at >= 0 && at != oldPosition)
                    map->MoveEntry(at, oldPosition);
            }
            Tell();
        }
    } else {
        DrumMapEntry edited;
        edited.port = static_cast<std::uint32_t>(m_portIndex);
        edited.channel = static_cast<std::uint32_t>(OutputChannel());
        edited.velocityOffset = m_velOffset.Get();
        edited.velocityScale = static_cast<float>(m_scale.Get()) * 0.01f;
        edited.note = static_cast<std::uint32_t>(m_outNote.Get());
        edited.mute = m_word8;
        edited.solo = m_word9;
        const CString name = m_name.Get().Left(kMaxName);
        std::copy_n(name.GetString(), name.GetLength(), edited.name);
        // Leaving a field untouched must not write to the map or update the views. The scale is
        // compared as a whole percentage, so float rounding in the stored factor does not count as
        // a change.
        const bool changed = newNote != oldNote || edited.channel != shown.channel || edited.note != shown.note ||
                             edited.velocityOffset != shown.velocityOffset || edited.port != shown.port ||
                             m_scale.Get() != shownScale || name != shownName;
        if (changed) {
            // An existing row is written under its own key words, so that SetEntry reaches that
            // entry; a new row starts with 0xFFFFFFFF and 0.
            const DrumMapKey key{newNote, m_exists ? oldKey.word2 : 0xFFFFFFFFu, m_exists ? oldKey.word3 : 0u};
            if (SUCCEEDED(map->SetEntry(&key, &edited)) && !m_exists) {
                // The new row is the map's: point at it.
                std::int32_t at = -1;
                if (map->FindEntry(key, &at, nullptr) == S_OK && at >= 0)
                    m_row = at;
            }
            Tell();
        }
    }
    // This runs after the map is written, because FindDestination checks the port and channel
    // against the map's current outputs. The destination belongs to that pair, so other rows
    // sending to the same port and channel get the new bank and patch too.
    if (!stop && (m_bankIndex != shownBank || m_patchIndex != shownPatch)) {
        std::int32_t words[CDestinations::kWords] = {};
        CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
        if (FindDestination(map, words)) {
            const std::vector<std::int32_t> banks = DeviceBanks(seq, m_portIndex, OutputChannel());
            // Only the patch and bank words are replaced. The rest go back as FindDestination read
            // them.
            words[CDestinations::kPatch] = m_patchIndex;
            words[CDestinations::kBank] =
                m_bankIndex >= 0 && m_bankIndex < static_cast<int>(banks.size()) ? banks[static_cast<std::size_t>(m_bankIndex)] : -1;
            // FindDestination has just succeeded with the destinations of this same sequence, so
            // the pointer is not null here.
            CDestinations* destinations = DestinationsOf(seq);
            destinations->SetDestination(m_portIndex, OutputChannel(), words);
            destinations->SendPatches();
            Tell();
        }
    }
    map->Release();
    m_busy = false;
    // Shows what the map now holds, not what was typed, so a refused or failed change disappears
    // from the fields. The flag is no counter: FillCombos and Show each set it and leave it false.
    LoadRow();
    FillCombos();
    Show();
}

void CDrmMapRowPropsDlg::SetRow(int row) {
    // Choosing the row already shown reloads nothing. Call Refresh when the map itself has
    // changed.
    if (row == m_row)
        return;
    m_row = row;
    Refresh();
}

void CDrmMapRowPropsDlg::Refresh() {
    LoadRow();
    FillCombos();
    Show();
}

BOOL CDrmMapRowPropsDlg::OnInitDialog() {
    // The properties and lists are filled before the base class sets the dialog up, and the flag
    // covers the notifications that setup may raise.
    LoadRow();
    FillCombos();
    m_busy = true;
    const BOOL result = CGenDialog::OnInitDialog();
    m_busy = false;
    return result;
}

void CDrmMapRowPropsDlg::OnOK() {
    // Pressing Enter does not take the focus from a field, so its pending text is applied here.
    // The window is then hidden, not destroyed, and can be shown again for another row.
    ApplyRow();
    ::ShowWindow(m_hWnd, SW_HIDE);
}

void CDrmMapRowPropsDlg::OnCancel() {
    // The values shown at opening come back into the fields; what was applied stays applied.
    m_busy = true;
    CGenDialog::OnCancel();
    m_busy = false;
    // The handle is tested after the base handler has run, since that call may have changed it.
    if (m_hWnd)
        ::ShowWindow(m_hWnd, SW_HIDE);
}

BOOL CDrmMapRowPropsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    switch (id) {
        case kInNote:
        case kOutNote:
        case kChannel:
        case kVelOffset:
        case kScale:
        case kName:
            // Fields are applied when left, not at each keystroke, so a half-typed number such as
            // the 1 of 127 does not reach the map.
            if (code == EN_KILLFOCUS) {
                ApplyRow();
                return TRUE;
            }
            break;
        case kPort:
        case kBank:
        case kPatch:
            if (code == CBN_SELCHANGE) {
                ApplyRow();
                return TRUE;
            }
            break;
        case kManager:
            if (code == BN_CLICKED) {
                // The main window gets this as if it were a menu command: the id fits in the low
                // word, leaving the notification code 0.
                if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd)
                    ::SendMessageW(main->m_hWnd, WM_COMMAND, kManagerCommand, 0);
                return TRUE;
            }
            break;
        default:
            break;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

// ---- the drum grid's dialog ---------------------------------------------------------------------

CProgramDrumRowProps::~CProgramDrumRowProps() = default;

// The given position is used only when a dialog is created. One already open for this grid changes
// its row and stays where the user put it.
void CProgramDrumRowProps::ShowDrumRowProps(CDrumGridView* grid, std::int32_t row, std::int32_t left,
                                            std::int32_t top) {
    if (!grid)
        return;
    // A dialog keeps the grid and document it was built with, so another grid needs a new one.
    if (m_dialog && m_dialog->GetGrid() != grid)
        m_dialog.reset();
    if (!m_dialog) {
        m_dialog = std::make_unique<CDrmMapRowPropsDlg>(grid, grid->GetProjectDocument(), row, AfxGetMainWnd());
        // A dialog whose window could not be created is dropped, so the next request tries again.
        if (!m_dialog->m_hWnd) {
            m_dialog.reset();
            return;
        }
        ::SetWindowPos(m_dialog->m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    } else {
        m_dialog->SetRow(row);
    }
    ::ShowWindow(m_dialog->m_hWnd, SW_SHOW);
}

void CProgramDrumRowProps::DrumGridClosing(CDrumGridView* grid) {
    // The dialog holds a plain pointer to its grid and must go before the grid does. The closing
    // of another grid leaves it open.
    if (m_dialog && m_dialog->GetGrid() == grid)
        m_dialog.reset();
}
