/*
 * Asks for the target and the mixdown settings of an audio export, and for the extra options of
 * the MP3, WMA and RealAudio encoders. The dialog works on the caller's BOUNCE_SETTINGS: the
 * constructor builds the type list, OnInitDialog brings the settings into the controls, the
 * command handlers keep both in step, and OnFileNameOK reads the controls back, checks them and
 * stores the path. Filter pairs and type entries share one order, built-in types first and
 * external encoders after them, and a filter index counts from 1 in that order. The option dialogs
 * hand their results to the renderer or encoder instead of the settings.
 */
#include "ui/dialogs/export/file_export_audio_dlg.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "audio/data/status/last_audio_error.h"
#include "audio/media/render/mp3_file_renderer.h"
#include "foundation/settings/user_paths.h"
#include "foundation/text/path_utils.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/audio_processor.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "platform/com/task_mem.h"
#include "platform/system/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/commands/bounce_settings.h"
#include "ui/commands/mixdown_graph.h"
#include "ui/dialogs/base/external_encoders.h"
#include "ui/dialogs/base/message_boxes.h"
#include "ui/dialogs/export/mp3_export_options_dlg.h"
#include "ui/dialogs/export/ms_audio_options_dlg.h"
#include "ui/dialogs/export/realaudio_export.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"

namespace {

constexpr DWORD kExportAudioFlags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_SHOWHELP | OFN_HIDEREADONLY |
                               OFN_ENABLETEMPLATE | OFN_ENABLEHOOK;

// In filter order, counted from 0 here and from 1 in the filter index: index 4 is ".wma". The
// first two types share an extension, so the extension alone does not tell the type.
const WCHAR* const kExportExtensions[CFileExportAudioDlg::kBuiltInTypes] = {u".wav", u".wav", u".rm", u".wma",
                                                                              u".mp3"};

CUserPath* ExportWavFolder() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app ? &app->GetUserFolder(CQuorvaneApp::kWavFileFolder) : nullptr;
}

void ExportMessage(UINT id) {
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ShowMessageById(id, id);
}

void ExportMessageWithPath(UINT id, const std::u16string& path) {
    CString text;
    // The resource text serves as the format, so it must hold exactly one string placeholder for
    // the path.
    text.Format(LoadResString(id), path.c_str());
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ShowMessage(text.GetString(), id);
}

bool ExportRateIsOneOf(std::int32_t value, std::initializer_list<std::int32_t> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// A combo's item whose data is `value`, 0 when none is.
int ExportIndexOfData(HWND combo, std::int32_t value) {
    const int count = combo ? static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0)) : 0;
    for (int i = 0; i < count; ++i)
        if (::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == value)
            return i;
    return 0;
}

}  // namespace

CFileExportAudioDlg::CFileExportAudioDlg(CQuorvaneDoc* document, BOUNCE_SETTINGS* settings, CWnd* parent,
                                         CSeq* project)
    : CFileDlgWithEditHook(TRUE, nullptr, nullptr, kExportAudioFlags, nullptr, parent),
      CMixDlgHlpr(project ? project : (document ? document->GetSeq() : nullptr), settings) {
    // A project passed in wins over the document's own; the document serves only when no project
    // is given.
    m_ofn.Flags = kExportAudioFlags;
    m_ofn.lpstrDefExt = nullptr;
    // Built-in types carry -1 as their user value. External ones carry their encoder number, which
    // OnFileNameOK uses to look the encoder up again.
    for (int i = 0; i < kBuiltInTypes; ++i)
        InsertTypeExtension(kExportExtensions[i], i, static_cast<std::uint32_t>(-1));

    // The built-in pairs, then one pair per readable external encoder; the
    // list grows as needed, so no entry is ever cut.
    std::u16string builtIn = resources::loadString(kFilter);
    // The resource writes '^' where the filter list needs a null character. Two nulls in a row end
    // such a list, so trailing marks go first; otherwise the external encoders' pairs appended
    // below would lie behind the end.
    while (!builtIn.empty() && builtIn.back() == u'^')
        builtIn.pop_back();
    std::replace(builtIn.begin(), builtIn.end(), u'^', u'\0');
    m_filter = builtIn;
    m_filter.push_back(u'\0');
    const DWORD encoders = CountExternalEncoders();
    for (DWORD i = 0; i < encoders; ++i) {
        CLSID clsid{};
        LPWSTR name = nullptr, extension = nullptr;
        // An encoder that cannot be read is skipped in both the filter and the type list, which
        // keeps their positions equal. If encoder 0 fails and encoder 1 succeeds, encoder 1 comes
        // directly after the built-in types with user value 1.
        if (GetExternalEncoder(i, &clsid, &name, nullptr, &extension, nullptr, nullptr, nullptr) == S_OK) {
            std::u16string ext = extension ? extension : u"";
            // Accepts extensions with or without the period: "ogg" and ".ogg" both give the
            // pattern "*.ogg".
            if (!ext.empty() && ext.front() != u'.')
                ext.insert(ext.begin(), u'.');
            m_filter += std::u16string(name ? name : u"") + u'\0' + u"*" + ext + u'\0';
            InsertTypeExtension(ext.c_str(), static_cast<int>(GetTypes().size()), i);
        }
        // Runs for skipped encoders as well; CoTaskMemFree accepts null.
        CoTaskMemFree(name);
        CoTaskMemFree(extension);
    }
    // This second null ends the list. The pointer is taken only afterwards, because appending may
    // move the string's buffer.
    m_filter.push_back(u'\0');
    m_ofn.lpstrFilter = m_filter.c_str();

    m_title = resources::loadString(kTitle).substr(0, 64);
    m_ofn.lpstrTitle = m_title.c_str();
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(kTemplate);
    m_nHelpId = kHelpId;
    if (CUserPath* folder = ExportWavFolder()) {
        m_folder = folder->GetCurrentPath().str();
        m_ofn.lpstrInitialDir = m_folder.empty() ? nullptr : m_folder.c_str();
    }
    // A stored type below 1 or past the end of the list falls back to the first entry, for
    // instance when an external encoder is no longer there. The application's m_bExportBwf
    // overrides the stored type with the second entry.
    DWORD index = settings && settings->FileType >= 1 ? static_cast<DWORD>(settings->FileType) : 1;
    if (index > GetTypes().size())
        index = 1;
    if (CQuorvaneApp* app = GetQuorvaneApp(); app && app->m_bExportBwf)
        index = 2;
    m_ofn.nFilterIndex = index;
}

// The 1-based type as currently shown. This dialog's window is a child of the common dialog, which
// owns the type combo, so the combo is looked up in the parent. Row 3 gives 4; without a window or
// a selected row the value in m_ofn serves.
DWORD CFileExportAudioDlg::FilterIndex() const {
    const HWND outer = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    const HWND types = outer ? ::GetDlgItem(outer, kTypeCombo) : nullptr;
    const LRESULT sel = types ? ::SendMessageW(types, CB_GETCURSEL, 0, 0) : CB_ERR;
    return sel == CB_ERR ? m_ofn.nFilterIndex : static_cast<DWORD>(sel + 1);
}

// Rebuilds the channel format rows while keeping the choice. Type, source and source kind changes
// call it, since they decide whether the fourth row is offered. Row number and format value are
// used interchangeably here, so the rows must stay in the order 0 to 3.
void CFileExportAudioDlg::FillChannelFormatCombo() {
    const HWND combo = Item(kChannelFormat);
    if (!combo)
        return;
    // Has to be read before the reset, which clears the selection. No selection means the combo
    // has not been filled yet.
    const LRESULT remembered = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
    const int previous = remembered == CB_ERR ? -1 : static_cast<int>(remembered);
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (int format = 0; format < 3; ++format) {
        const LRESULT at =
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(kChannelFormatText[format])));
        ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), format);
    }
    const DWORD filter = FilterIndex();
    // The first filling offers the fourth format regardless of the sources, so a stored value of 3
    // finds its row. Later fillings offer it only when a selected source is flagged and the filter
    // is 1 or 4.
    const bool multichannel = previous == -1 || (AnySelectedSourceFlagged() && (filter == 4 || filter == 1));
    if (multichannel) {
        const LRESULT at =
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(kChannelFormatText[3])));
        ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), 3);
    }
    const int value = previous == -1 ? m_settings->ChannelFormat : previous;
    // Format 3 falls back to 1 when its row is gone: switching from filter 1 to filter 5 with row
    // 3 chosen leaves row 1 selected. A value outside 0 to 3 leaves the combo without a selection.
    int select = -1;
    if (value >= 0 && value <= 2)
        select = value;
    else if (value == 3)
        select = multichannel ? 3 : 1;
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

// Moves values between settings and controls; FALSE means that an exchange or check threw. Loading
// returns before the sample rate, which FillSampleRateCombo handles. Saving checks the rate last,
// so after a refusal the other settings are already stored.
BOOL CFileExportAudioDlg::UpdateData(BOOL save) {
    CDataExchange dx(this, save);
    try {
        const HWND formats = Item(kChannelFormat), kinds = Item(kSourceKind);
        // The exchange works with row numbers, so stored values are turned into rows first; a
        // value without a row becomes row 0.
        int format = ExportIndexOfData(formats, m_settings->ChannelFormat);
        int kind = ExportIndexOfData(kinds, m_settings->SourceKind);
        // Row 0 is 16 bits and row 1 is 24. A stored depth other than 16 shows as 24, and saving
        // yields only these two values.
        int depth = m_settings->BitDepth == 16 ? 0 : 1;
        DDX_CBIndex(&dx, kChannelFormat, format);
        DDX_CBIndex(&dx, kSourceKind, kind);
        DDX_CBIndex(&dx, kBitDepth, depth);
        for (int i = 0; i < 9; ++i) {
            int value = *IncludeFlag(i) ? 1 : 0;
            DDX_Check(&dx, kIncludeBoxes[i], value);
            if (save)
                *IncludeFlag(i) = value;
        }
        if (!save)
            return TRUE;
        if (format >= 0) {
            // Back from row to value through the item data. With no row selected, or an error from
            // the combo, the stored setting stays.
            const LRESULT data = ::SendMessageW(formats, CB_GETITEMDATA, static_cast<WPARAM>(format), 0);
            if (data >= 0)
                m_settings->ChannelFormat = static_cast<std::int32_t>(data);
        }
        if (kind >= 0) {
            const LRESULT data = ::SendMessageW(kinds, CB_GETITEMDATA, static_cast<WPARAM>(kind), 0);
            if (data >= 0)
                m_settings->SourceKind = static_cast<std::int32_t>(data);
        }
        m_settings->BitDepth = depth == 1 ? 24 : 16;
        int rate = 0;
        DDX_Text(&dx, kSampleRate, rate);
        // Both limits are allowed: 100 and 500000 pass, 99 is refused. The refusal arrives as a
        // CUserException and ends in the FALSE return below.
        DDV_MinMaxInt(&dx, rate, 100, 500000);
        m_settings->SampleRate = rate;
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

BOOL CFileExportAudioDlg::OnInitDialog() {
    // The combos get their rows before the base class runs and before UpdateData selects among
    // them; a selection made in an empty combo would be lost.
    AttachControls(m_hWnd);
    FillChannelFormatCombo();
    FillSampleRateCombo(Item(kSampleRate), resources::loadString(kSampleRates).c_str());
    FillBitDepthCombo(Item(kBitDepth));
    const BOOL result = CFileDlgWithEditHook::OnInitDialog();
    if (result != TRUE)
        return result;
    // The settings reach the controls before the sources are listed: the channel format's
    // second filling then starts from the stored format's row.
    UpdateData(FALSE);
    const HWND outer = ::GetParent(m_hWnd);
    if (outer)
        ::SetDlgItemTextW(outer, IDOK, LoadResString(kOkText));
    // A failure here closes the whole dialog. The cancel is posted, not sent, so it is handled
    // only after initialization has returned; hiding the window first keeps it from showing until
    // then.
    if (!InitControls()) {
        if (outer) {
            ::ShowWindow(outer, SW_HIDE);
            ::PostMessageW(outer, WM_COMMAND, IDCANCEL, 0);
        }
        return 0;
    }
    // The combo now has a selection and the sources are known, so the fourth row stays only if
    // source and type allow it.
    FillChannelFormatCombo();
    return result;
}

void CFileExportAudioDlg::OnTypeChange() {
    CFileDlgWithEditHook::OnTypeChange();
    // Follows the base class's handling because the rows depend on the type: the fourth is
    // possible for filters 1 and 4 only.
    FillChannelFormatCombo();
}

BOOL CFileExportAudioDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    switch (id) {
    case kSourceList:
        if (code == LBN_SELCHANGE) {
            // The selection is settled first, since the refill asks whether a selected source is
            // flagged.
            EnsureSelection();
            FillChannelFormatCombo();
            return TRUE;
        }
        if (code == LBN_KILLFOCUS) {
            EnsureSelection();
            return TRUE;
        }
        break;
    case kSourceKind:
        if (code == CBN_SELCHANGE) {
            OnSourceKindChange();
            FillChannelFormatCombo();
            return TRUE;
        }
        if (code == CBN_EDITCHANGE) {
            OnSourceKindChange();
            return TRUE;
        }
        break;
    case kChannelFormat:
        if (code == CBN_EDITCHANGE) {
            EnsureSelection();
            return TRUE;
        }
        break;
    case kSampleRate:
        if (code == CBN_SELCHANGE) {
            // Takes the rate from the row's item data: at CBN_SELCHANGE the combo's edit field
            // still holds the old text. A typed rate is read by UpdateData instead.
            const HWND combo = Item(kSampleRate);
            const LRESULT sel = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
            if (sel != CB_ERR)
                m_settings->SampleRate =
                    static_cast<std::int32_t>(::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
            return TRUE;
        }
        break;
    case kPresetCombo:
        if (code == CBN_SELCHANGE) {
            ApplySelectedPreset();
            return TRUE;
        }
        break;
    case kSavePreset:
        if (code == BN_CLICKED) {
            // The filter index is kept as it is: a preset of an external encoder names that
            // encoder's own entry.
            if (UpdateData(TRUE)) {
                m_settings->FileType = static_cast<std::int32_t>(FilterIndex());
                SavePreset();
            }
            return TRUE;
        }
        break;
    case kDeletePreset:
        if (code == BN_CLICKED) {
            DeletePreset();
            return TRUE;
        }
        break;
    default:
        break;
    }
    return CFileDlgWithEditHook::OnCommand(wParam, lParam);
}

// Copies the chosen preset into the settings and then refreshes the controls. When no preset can
// be loaded, settings and controls stay as they are.
void CFileExportAudioDlg::ApplySelectedPreset() {
    if (!LoadSelectedPreset())
        return;
    // Stores what is on screen first, so values the preset does not supply are not replaced by
    // older settings when the controls are loaded again.
    UpdateData(TRUE);
    const BOUNCE_SETTINGS& preset = PresetCopy();
    BOUNCE_SETTINGS& settings = *m_settings;
    // Format and type only from a preset saved by a file export: a preset of a bounce to
    // tracks knows no file type.
    if (settings.Destination == BOUNCE_SETTINGS::kToFiles && preset.Destination == BOUNCE_SETTINGS::kToFiles) {
        settings.FileType = preset.FileType;
        settings.SampleRate = preset.SampleRate;
        settings.BitDepth = preset.BitDepth;
    }
    settings.ChannelFormat = preset.ChannelFormat;
    settings.SourceKind = preset.SourceKind;
    for (int i = 0; i < 9; ++i)
        *IncludeFlag(i) = *IncludeFlagOf(*m_presetCopy, i);
    // SelectType counts from 0, FileType from 1: type 4 selects entry 3.
    SelectType(settings.FileType - 1);
    UpdateData(FALSE);
    FillSampleRateCombo(Item(kSampleRate), resources::loadString(kSampleRates).c_str());
    FillBitDepthCombo(Item(kBitDepth));
    OnSourceKindChange();
    // Reads the rate back from the row the refilled combo has selected, so that the setting agrees
    // with what the user sees.
    const HWND rates = Item(kSampleRate);
    const LRESULT sel = rates ? ::SendMessageW(rates, CB_GETCURSEL, 0, 0) : CB_ERR;
    if (sel != CB_ERR)
        settings.SampleRate =
            static_cast<std::int32_t>(::SendMessageW(rates, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
}

// Marks with '*' the place where each file's own part of the name goes, in front of the last
// period: "/out/mix.wav" becomes "/out/mix*.wav". A period in a folder name does not count, so
// "/out.d/mix" becomes "/out.d/mix*".
std::u16string CFileExportAudioDlg::MultiFilePattern(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u"/\\");
    const std::size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || dot < nameStart)
        return path + u"*";
    std::u16string pattern = path;
    pattern.insert(dot, u"*");
    return pattern;
}

// A nonzero return keeps the dialog open. The settings come from the controls first because the
// later checks, the file list and the stored path are all based on them.
BOOL CFileExportAudioDlg::OnFileNameOK() {
    if (const BOOL refused = CFileDlgWithEditHook::OnFileNameOK())
        return refused;
    if (!UpdateData(TRUE))
        return 1;
    BOUNCE_SETTINGS& settings = *m_settings;
    if (settings.SourceKind != BOUNCE_SETTINGS::kWholeMix) {
        if (SourceCount() == 0) {
            ExportMessage(kNoSources);
            return 1;
        }
        // Replaces the sources of an earlier attempt; without the clear, sources deselected since
        // then would still be exported. For the whole mix the set is left as it was.
        settings.Sources.clear();
        for (const std::int32_t id : SelectedSources())
            settings.Sources.insert(id);
    }

    const HWND outer = ::GetParent(m_hWnd);
    WCHAR folderBuffer[1024] = {};
    // Asks the common dialog for the folder it shows now; only the name part of lpstrFile is
    // joined to it. The folder is remembered before the format checks, so it is kept even when one
    // of them refuses the settings.
    if (outer)
        ::SendMessageW(outer, CDM_GETFOLDERPATH, 1024, reinterpret_cast<LPARAM>(folderBuffer));
    std::u16string folder = folderBuffer;
    if (CUserPath* wav = ExportWavFolder(); wav && !folder.empty())
        wav->SetCurrentPath(folder.c_str());
    const std::u16string name = PathGetFileName(CString(m_ofn.lpstrFile)).str();
    // Only a folder without a closing slash gets one, so the root "/" does not become "//".
    if (!folder.empty() && folder.back() != u'/')
        folder += u'/';
    std::u16string path = folder + name;

    std::int32_t type = static_cast<std::int32_t>(FilterIndex());
    // External encoders are all stored as type 6, with the class id telling them apart. Filter
    // index 8 reads entry 7, and that entry's user value is the encoder number to look up.
    if (type > kBuiltInTypes && static_cast<std::size_t>(type) <= GetTypes().size()) {
        CLSID clsid{};
        if (GetExternalEncoder(GetTypes()[static_cast<std::size_t>(type - 1)].userValue, &clsid, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr) == S_OK)
            settings.EncoderClassId = clsid;
        type = 6;
    }
    settings.FileType = type;

    // UpdateData stores 16 or 24, so in practice this turns down 24 bits for types 3 and 5.
    const bool depthOk = settings.BitDepth == 8 || settings.BitDepth == 16;
    if (type == 3 && (!ExportRateIsOneOf(settings.SampleRate, {8000, 11025, 16000, 22050, 32000, 44100}) || !depthOk)) {
        ExportMessage(kRealAudioFormat);
        return 1;
    }
    if (type == 5 &&
        (!ExportRateIsOneOf(settings.SampleRate, {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) || !depthOk)) {
        ExportMessage(kMp3Format);
        return 1;
    }

    BOOL result = 0;
    std::error_code ec;
    // One file per source, per channel or both: the path becomes a pattern, and the user confirms
    // the list of resulting names instead of a single replacement.
    if (settings.SourceKind != BOUNCE_SETTINGS::kWholeMix || settings.ChannelFormat == BOUNCE_SETTINGS::kSplit) {
        path = MultiFilePattern(path);
        ITopologyManager* topology = m_project ? m_project->GetTopology() : nullptr;
        // Returns 0 on any failure, so in a split export such a source adds no names to the list.
        auto channelsOf = [topology](std::int32_t id) -> std::int32_t {
            IAudioProcessor* node = nullptr;
            std::uint32_t channels = 0;
            if (!topology || FAILED(topology->GetNode(id, &node, nullptr)) || !node ||
                FAILED(node->GetOutputChannels(0, &channels)))
                return 0;
            return static_cast<std::int32_t>(channels);
        };
        std::u16string list;
        bool anyExists = false;
        std::int32_t k = 0;
        // Adds one line to the list and marks names that already exist with "(!)". A name that
        // cannot be made is left out.
        auto add = [&](std::int32_t source, std::int32_t index) {
            std::u16string file;
            if (FAILED(MakeBounceFileName(&file, path, topology, settings, source, index)))
                return;
            const bool exists = std::filesystem::exists(std::filesystem::path(platform::text::toUtf8(file)), ec);
            anyExists = anyExists || exists;
            list += exists ? u"\n (!) " : u"\n     ";
            list += file;
        };
        const std::vector<std::int32_t> selected = SelectedSources();
        if (settings.SourceKind != BOUNCE_SETTINGS::kWholeMix) {
            for (const std::int32_t source : selected) {
                // The index runs on across sources: split sources with 2 and 1 channels use 0 and
                // 1 for the first and 2 for the second. Without splitting, each source gives one
                // file.
                const std::int32_t n = settings.ChannelFormat == BOUNCE_SETTINGS::kSplit ? channelsOf(source) : 1;
                for (std::int32_t c = 0; c < n; ++c)
                    add(source, k++);
            }
        } else {
            // A split whole mix gets as many files as its widest source has channels: sources with
            // 2 and 6 channels give 6. The source id passed on is 0, as these files belong to no
            // single source.
            std::int32_t widest = 0;
            for (const std::int32_t source : selected)
                widest = std::max(widest, channelsOf(source));
            for (std::int32_t c = 0; c < widest; ++c)
                add(0, c);
        }
        CString text;
        text.Format(LoadResString(kFilesList), list.c_str(), anyExists ? LoadResString(kSomeExist) : u"");
        if (dialogs::MessageBoxOkCancel(text.GetString(), anyExists ? MB_ICONEXCLAMATION : MB_ICONINFORMATION,
                                        kFilesList) != IDOK)
            result = 1;
    } else if (std::filesystem::exists(std::filesystem::path(platform::text::toUtf8(path)), ec)) {
        CString text;
        text.Format(LoadResString(kReplaceOne), path.c_str());
        if (dialogs::MessageBoxOkCancel(text.GetString(), MB_ICONEXCLAMATION, kReplaceOne) != IDOK)
            return 1;
        // Opening for both reading and writing neither creates nor truncates, so this tests write
        // access while the existing content stays intact.
        std::fstream probe(std::filesystem::path(platform::text::toUtf8(path)), std::ios::in | std::ios::out);
        if (!probe.is_open()) {
            ExportMessageWithPath(kCannotWrite, path);
            return 1;
        }
    }
    // For several files this is the pattern with its '*', not a finished name. It is stored even
    // when the list was declined; the dialog then stays open and the next accepted attempt stores
    // it anew.
    settings.FileName = path;
    return result;
}

int CProgramExportAudioDialog::RunExportAudio(CSeq* project, BOUNCE_SETTINGS* settings) {
    // A missing project or settings looks like a cancelled dialog to the caller.
    if (!project || !settings)
        return IDCANCEL;
    // The dialog writes into these settings while it is open, for example when a preset is
    // applied, so they may have changed even if the result is IDCANCEL.
    CFileExportAudioDlg dialog(CQuorvaneDoc::GetDocFromSeq(project), settings, AfxGetMainWnd(), project);
    return static_cast<int>(dialog.DoModal());
}

BOOL CProgramExportAudioDialog::AskMp3Options(CSeq* project, IUnknown* rendererProperties) {
    ILameMP3RendererProps* props = nullptr;
    if (!rendererProperties ||
        FAILED(rendererProperties->QueryInterface(platform::com::uuidof<ILameMP3RendererProps>(),
                                                  reinterpret_cast<void**>(&props))) ||
        !props)
        return FALSE;
    // TRUE needs both OK and a successful SetSettings. The inner block destroys the dialog, which
    // was given props, before the interface is released.
    BOOL confirmed = FALSE;
    {
        CMP3ExportOptionsDlg dialog(props, AfxGetMainWnd());
        // Loaded before the project's texts are filled in, so that title, artist and comment come
        // from the project.
        dialog.LoadSettings();
        if (project) {
            dialog.m_settings.title = project->GetText(0).str();
            dialog.m_settings.artist = project->GetText(3).str();
            dialog.m_settings.comment = project->GetText(4).str();
        }
        if (dialog.DoModal() == IDOK)
            confirmed = SUCCEEDED(props->SetSettings(&dialog.m_settings)) ? TRUE : FALSE;
    }
    props->Release();
    return confirmed;
}

BOOL CProgramExportAudioDialog::AskWmaOptions(CSeq* project, IUnknown* rendererProperties, int channels) {
    IWMPFileRenderProps* props = nullptr;
    if (!rendererProperties ||
        FAILED(rendererProperties->QueryInterface(platform::com::uuidof<IWMPFileRenderProps>(),
                                                  reinterpret_cast<void**>(&props))) ||
        !props)
        return FALSE;
    BOOL confirmed = FALSE;
    {
        CMSAudioOptionsDlg dialog(props, AfxGetMainWnd());
        dialog.m_listFlag = lastWma.listFlag;
        HRESULT listed = dialog.EnsureProfiles();
        // A runtime may offer no pair of the kept list kind (the one built here encodes
        // constant bit rates only): the dialog opens on the other kind when that one offers
        // pairs, else on the kept kind with nothing to confirm.
        if (SUCCEEDED(listed) && FAILED(dialog.GetSelectedFormat(nullptr, nullptr, nullptr))) {
            dialog.m_listFlag = lastWma.listFlag ? 0 : 1;
            listed = dialog.EnsureProfiles();
            if (SUCCEEDED(listed) && FAILED(dialog.GetSelectedFormat(nullptr, nullptr, nullptr))) {
                dialog.m_listFlag = lastWma.listFlag;
                listed = dialog.EnsureProfiles();
            }
        }
        if (FAILED(listed)) {
            // No list of profiles to choose from: said once, and the export stops.
            if (CQuorvaneApp* app = GetQuorvaneApp())
                app->ShowMessageById(kWmaNoProfiles, 0);
        } else {
            const bool sameKind = dialog.m_listFlag == lastWma.listFlag;
            // The indexes only mean something within one list of pairs, so the last choice returns
            // only for the same list kind and channel count.
            if (sameKind && channels == lastWma.channels && lastWma.codecIndex >= 0 && lastWma.formatIndex >= 0) {
                dialog.m_codecIndex = lastWma.codecIndex;
                dialog.m_formatIndex = lastWma.formatIndex;
            }
            lastWma.channels = channels;
            if (project) {
                dialog.m_title = project->GetText(0);
                dialog.m_author = project->GetText(3);
                dialog.m_description = project->GetText(6);
                dialog.m_copyright = project->GetText(4);
            }
            if (dialog.DoModal() == IDOK) {
                DWORD codec = 0, format = 0;
                int listFlag = 1;
                // From here hr carries the first failure: later steps are skipped, the error is
                // recorded for the caller and the answer is FALSE.
                HRESULT hr = dialog.GetSelectedFormat(&codec, &format, &listFlag);
                if (SUCCEEDED(hr)) {
                    // Kept before the renderer is asked, so the choice is offered again even if
                    // the renderer refuses it.
                    lastWma = {dialog.m_codecIndex, dialog.m_formatIndex, listFlag, channels};
                    hr = props->SetCodecFormat(codec, format, listFlag ? TRUE : FALSE);
                }
                const std::pair<const WCHAR*, const CString*> texts[] = {{u"Title", &dialog.m_title},
                                                                         {u"Author", &dialog.m_author},
                                                                         {u"Description", &dialog.m_description},
                                                                         {u"Rating", &dialog.m_rating},
                                                                         {u"Copyright", &dialog.m_copyright}};
                for (const auto& [name, text] : texts)
                    if (SUCCEEDED(hr))
                        hr = props->AddAttribute(name, text->GetString(), 1);
                if (FAILED(hr))
                    SetLastAudioError(hr);
                confirmed = SUCCEEDED(hr) ? TRUE : FALSE;
            }
        }
    }
    props->Release();
    return confirmed;
}

BOOL CProgramExportAudioDialog::ExportRealAudio(const WCHAR* input, const WCHAR* output, const WAVEFORMATEX* format,
                                                CSeq* project) {
    RealAudioClipInfo info;
    if (project) {
        info.title = project->GetText(0).str();
        info.author = project->GetText(3).str();
        info.copyright = project->GetText(4).str();
    }
    // Gets the address of info, which is declared earlier in this function and so outlives state.
    RealAudioExport state(input, output, format, &info, realAudioLibrary);
    if (!state.IsAvailable()) {
        ExportMessage(kRealAudioMissing);
        return FALSE;
    }
    // Cancelled: nothing written and nothing to report.
    if (state.RunRealAudioSettingsSheet(AfxGetMainWnd()) != IDOK)
        return TRUE;
    // 0 counts as success. Result 2 shows a message only if a real error is on record, so neither
    // an abort nor a clear error state raises one; other results return FALSE without a message
    // from here.
    switch (state.RunRealAudioEncode(AfxGetMainWnd())) {
    case 0:
        return TRUE;
    case 2: {
        const HRESULT last = PeekLastAudioError();
        if (last != S_OK && last != E_ABORT)
            ExportMessage(kRealAudioNotReady);
        return FALSE;
    }
    default:
        return FALSE;
    }
}
