/*
 * Runs the file-open dialog with an extra child pane and keeps that pane in step with the chosen
 * file. RunAudioFileOpenDialog seeds one static state and blocks in GetOpenFileNameW; meanwhile
 * ImportHookProc serves the pane and ParentSubclassProc watches the file dialog around it.
 * Selection changes from either one end in UpdateImportFileInformation, which fills the text lines
 * and sets the split box. The check boxes are mirrored into the state as they change, because the
 * windows are gone when the results are read. Preview runs through MCI under the single alias
 * "wave", so an opened device has to be closed before the next one can open.
 */
#include "audio/media/ui/import_dialog.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "audio/media/ui/audio_file_info.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "platform/media/acm_stream.h"
#include "platform/system/format.h"
#include "platform/system/mci.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/commands/command_context.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"

namespace {

constexpr std::size_t kTemplateChars = 64;
constexpr std::size_t kPathChars = 260;
constexpr int kFileNameBox = cmb13;  // 1148
constexpr int kFileNameLabel = stc3;  // 1090
constexpr int kUnnamedStatic = -1;
// Flags common to every run; multiple selection is added in RunAudioFileOpenDialog when the caller
// allows it.
constexpr DWORD kDialogFlags = 0x881064;
constexpr std::uint32_t kFilterText = 16797;
constexpr std::uint32_t kDefaultExtension = 16798;
constexpr std::uint32_t kDialogTitle = 17533;
constexpr std::uint32_t kMonoText = 16800;
constexpr std::uint32_t kStereoText = 16801;
constexpr std::uint32_t kChannelsFormat = 17801;
constexpr std::uint32_t kFloatName = 17802;
constexpr std::uint32_t kBroadcastName = 18420;
constexpr std::uint32_t kBroadcastFormat = 18421;
constexpr std::uintptr_t kSelectionHelp = 0x1807C;
constexpr std::uintptr_t kHelpButtonHelp = 0x200FB;
constexpr UINT kHelpContext = 1;

// Shared by the dialog's procedures and the exported functions, and there is just one, so two
// dialogs at once would overwrite each other. The split choice and the folder last from one dialog
// to the next; the copy choice is set anew on each run.
struct ImportDialogState {
    bool previewing = false;
    bool splitToMono = false;
    bool copyAudio = false;
    // Format strings taken from the controls' initial texts in WM_INITDIALOG, before those
    // controls are overwritten. The first is also shown as it stands when a format has no name or
    // the file cannot be read.
    std::array<std::u16string, 3> templates;  // of 1259, 1260 and 1187
    HWND parent = nullptr;
    // The file dialog's own procedure while it is subclassed; set and cleared together with
    // `parent`.
    DLGPROC parentProc = nullptr;
    std::u16string folder;
};

ImportDialogState& State() {
    static ImportDialogState state;
    return state;
}

// A missing string gives an empty one, so callers can use c_str() without a null check.
std::u16string Res(std::uint32_t id) {
    const WCHAR* text = LoadResString(id);
    return text ? std::u16string(text) : std::u16string();
}

// Text beyond `limit` characters is cut; the extra element holds the terminating NUL.
std::u16string ItemText(HWND dialog, int id, std::size_t limit) {
    std::vector<WCHAR> buffer(limit + 1, 0);
    GetDlgItemTextW(dialog, id, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
}

void SetCaption(HWND hook, std::uint32_t id) { SetDlgItemTextW(hook, kImportPlayButton, Res(id).c_str()); }

// The result is dropped, which suits closing an alias that may not be open. `notify` gets
// MM_MCINOTIFY only when the command itself contains the word "notify".
void SendMci(const std::u16string& command, HWND notify) {
    mciSendStringW(command.c_str(), nullptr, 0, notify);
}

void ShowImportMessage(HWND owner, std::uint32_t id) {
    if (CQuorvaneApp* app = GetQuorvaneApp()) {
        app->ShowMessageById(id, 0);
        return;
    }
    MessageBoxW(owner, Res(id).c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
}

void ShowHelp(std::uintptr_t topic) {
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->WinHelp(topic, kHelpContext);
}

// The array starts zeroed, so an unanswered message gives an empty path. With several files
// selected the text is a quoted list, which UpdateImportFileInformation cuts down to its first
// file.
std::u16string CurrentPath(HWND parent) {
    std::array<WCHAR, kPathChars> path{};
    SendMessageW(parent, CDM_GETFILEPATH, path.size(), reinterpret_cast<LPARAM>(path.data()));
    return path.data();
}

// The SMPTE time of a sample count in the active project, "??:??:??:??"
// without one.
std::u16string SmpteText(std::uint64_t samples) {
    CQuorvaneDoc* doc = commands::GetActiveDoc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq)
        return u"??:??:??:??";
    std::int32_t h = 0, m = 0, s = 0, f = 0;
    seq->FramesToHmsf(seq->SamplesToFrames(static_cast<std::int64_t>(samples)), &h, &m, &s, &f);
    return platform::text::formatW(u"%02d:%02d:%02d:%02d", h, m, s, f);
}

// The name comes from the system's codec manager when it knows the tag, then from the program's
// own text for IEEE float, and last from the dialog's initial text. A broadcast-wave file has a
// further name added in brackets.
std::u16string FormatName(const AudioFileInfo& info) {
    ACMFORMATTAGDETAILSW details{};
    details.cbStruct = sizeof details;
    details.dwFormatTag = info.nameTag;
    std::u16string name;
    if (acmFormatTagDetailsW(nullptr, &details, ACM_FORMATTAGDETAILSF_FORMATTAG) == MMSYSERR_NOERROR)
        name = details.szFormatTag;
    else if (info.nameTag == WAVE_FORMAT_IEEE_FLOAT)
        name = Res(kFloatName);
    else
        name = State().templates[0];
    if (info.hasBroadcastWave)
        name = platform::text::formatW(u"%s (%s)", name.c_str(), Res(kBroadcastName).c_str());
    return name;
}

// Only counts above 2 are written as a number; 6 channels, for instance, go through the channels
// format string.
std::u16string ChannelText(std::uint16_t channels) {
    if (channels == 1)
        return Res(kMonoText);
    if (channels <= 2)
        return Res(kStereoText);
    return platform::text::formatW(Res(kChannelsFormat).c_str(), static_cast<int>(channels));
}

// Lays the dialog's own part out over the parent's width.
void LayOut(HWND hook) {
    const HWND parent = GetParent(hook);
    if (!parent)
        return;
    RECT client{};
    GetClientRect(parent, &client);
    RECT own{};
    GetWindowRect(hook, &own);
    // GetWindowRect answers in screen coordinates, but SetWindowPos places a child in its parent's
    // client coordinates, so the corner is converted to keep the pane where it is while its width
    // changes.
    POINT at{own.left, own.top};
    ScreenToClient(parent, &at);
    SetWindowPos(hook, nullptr, at.x, at.y, client.right - client.left, own.bottom - own.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Places in the hook's client coordinates.
    auto place = [hook](HWND window) {
        RECT r{};
        GetWindowRect(window, &r);
        POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        MapWindowPoints(nullptr, hook, corners, 2);
        return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    };
    auto move = [hook](HWND window, int x, int y, int cx, int cy) {
        SetWindowPos(window, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    // Play and Help take the left edge of the file dialog's OK button and keep their own row and
    // size.
    if (const HWND ok = GetDlgItem(parent, IDOK)) {
        const RECT okPlace = place(ok);
        for (const int id : {kImportPlayButton, kImportHelpButton}) {
            if (const HWND button = GetDlgItem(hook, id)) {
                const RECT r = place(button);
                move(button, okPlace.left, r.top, r.right - r.left, r.bottom - r.top);
            }
        }
    }
    HWND box = GetDlgItem(parent, kFileNameBox);
    if (!box)
        box = GetDlgItem(parent, edt1);  // this layer's name box is an edit
    const HWND label = GetDlgItem(parent, kFileNameLabel);
    if (!box)
        return;
    const RECT boxPlace = place(box);
    // Without a label the name box's own left edge stands in for it.
    const int labelLeft = label ? place(label).left : boxPlace.left;
    // Measured before the loop below, which moves the copy box. The split box is shifted by the
    // same distance and so keeps its place relative to it: with the label at 10 and the copy box
    // at 14 the shift is -4, and a split box at 30 goes to 26. On a repeated layout the copy box
    // is already in line, the shift is 0 and nothing drifts.
    int copyShift = 0;
    if (const HWND copy = GetDlgItem(hook, kImportCopyCheck))
        copyShift = labelLeft - place(copy).left;
    // Moving children with SWP_NOZORDER leaves their sibling order alone, so walking the list
    // while placing them visits each one once.
    for (HWND child = GetWindow(hook, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        // An unnamed static's id is compared both as -1 and as 0xFFFF, since the same 16-bit id
        // can come back either way.
        const int id = GetDlgCtrlID(child);
        const RECT r = place(child);
        const int cx = r.right - r.left, cy = r.bottom - r.top;
        if (id == kImportFormatName || id == kImportFormatLine || id == kImportLengthLine)
            move(child, boxPlace.left, r.top, boxPlace.right - boxPlace.left, cy);
        else if (id == kUnnamedStatic || id == static_cast<int>(0xFFFF) || id == kImportBroadcastText)
            move(child, labelLeft, r.top, cx, cy);
        else if (id == kImportCopyCheck)
            move(child, labelLeft, r.top, cx, cy);
        else if (id == kImportSplitCheck)
            move(child, r.left + copyShift, r.top, cx, cy);
    }
}

// Does nothing unless a preview is marked as running, so it can be called on any OK or Cancel.
void StopPreview(HWND notify) {
    if (!State().previewing)
        return;
    State().previewing = false;
    SendMci(u"close wave", notify);
}

// Play and Stop are one button: `previewing` decides which of the two a click means.
void PreviewCommand(HWND hook) {
    const HWND parent = GetParent(hook);
    const std::u16string path = CurrentPath(parent);
    SetFocus(GetDlgItem(hook, kImportFocusTarget));
    if (State().previewing) {
        // Only the flag changes here. The notification asked for by "notify" arrives as
        // MM_MCINOTIFY, and its handler in ImportHookProc closes the device and puts the Play
        // caption back.
        SendMci(u"stop wave notify", hook);
        State().previewing = false;
    } else {
        // Set before opening; each failure path below has to clear it again and restore the
        // caption.
        State().previewing = true;
        SetCaption(hook, kImportStopCaption);
        // The path goes into the command in quotes; a quote inside it would
        // end them early and change the command, so such a path is refused.
        bool opened = false;
        if (path.find(u'"') == std::u16string::npos && !path.empty()) {
            const std::u16string open = u"open waveaudio!\"" + path + u"\" alias wave";
            opened = mciSendStringW(open.c_str(), nullptr, 0, hook) == 0;
        }
        if (!opened) {
            SendMci(u"close wave", hook);
            SetCaption(hook, kImportPlayCaption);
            State().previewing = false;
        }
        // "play" is sent only after a successful open, and a failure of either step reaches the
        // same message. As in the stop case, "notify" makes the end of playback arrive as
        // MM_MCINOTIFY.
        if (!opened || mciSendStringW(u"play wave notify", nullptr, 0, hook) != 0) {
            ShowImportMessage(hook, kImportPreviewFailed);
            SendMci(u"close wave", hook);
            SetCaption(hook, kImportPlayCaption);
            State().previewing = false;
        }
    }
    SetFocus(GetDlgItem(hook, kImportFocusTarget));
}

// The hook's own child dialog (class "#32770") inside the file dialog, or null.
HWND HookChildOf(HWND dialog) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        std::array<WCHAR, 16> cls{};
        GetClassNameW(child, cls.data(), static_cast<int>(cls.size()));
        if (std::u16string(cls.data()) == u"#32770")
            return child;
    }
    return nullptr;
}

// Sits in front of the file dialog's own procedure to see messages the hook pane is not sent.
// Every message is still passed on, so the dialog behaves as before.
LONG_PTR ParentSubclassProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    const DLGPROC old = State().parentProc;
    if (msg == WM_NOTIFY && lParam != 0) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Covers names that come through the file name combo box rather than a list selection,
        // which CDN_SELCHANGE reports to the hook instead.
        if (header->idFrom == static_cast<UINT_PTR>(kFileNameBox) &&
            (header->code == CBEN_ENDEDITW || header->code == CBEN_GETDISPINFOW)) {
            if (HWND hook = HookChildOf(dialog))
                UpdateImportFileInformation(hook, CurrentPath(dialog));
        }
    } else if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        // Runs before the dialog's own procedure handles the button, while the pane still exists.
        StopPreview(HookChildOf(dialog));
    }
    return old ? old(dialog, msg, wParam, lParam) : 0;
}

// Returns 0 for every message, which leaves the file dialog's default handling in place.
LONG_PTR ImportHookProc(HWND hook, UINT msg, WPARAM wParam, LPARAM lParam) {
    ImportDialogState& state = State();
    switch (msg) {
        case WM_INITDIALOG: {
            // The templates must be read before the lines below blank two of these controls;
            // afterwards the format strings could no longer be recovered from the window.
            state.templates[0] = ItemText(hook, kImportFormatName, kTemplateChars - 1);
            state.templates[1] = ItemText(hook, kImportFormatLine, kTemplateChars - 1);
            state.templates[2] = ItemText(hook, kImportLengthLine, kTemplateChars - 1);
            ShowWindow(GetDlgItem(hook, kImportBroadcastText), SW_HIDE);
            SetDlgItemTextW(hook, kImportFormatLine, u"");
            SetDlgItemTextW(hook, kImportLengthLine, u"");
            CheckDlgButton(hook, kImportSplitCheck, state.splitToMono ? BST_CHECKED : BST_UNCHECKED);
            CheckDlgButton(hook, kImportCopyCheck, state.copyAudio ? BST_CHECKED : BST_UNCHECKED);
            // Centred in the work area.
            const HWND parent = GetParent(hook);
            RECT area{}, r{};
            // Half of the spare space goes on each side: in a work area from 0 to 1920 a dialog
            // 800 wide starts at 560.
            if (parent && SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0) && GetWindowRect(parent, &r)) {
                const int cx = r.right - r.left, cy = r.bottom - r.top;
                SetWindowPos(parent, nullptr, area.left + (area.right - area.left - cx) / 2,
                             area.top + (area.bottom - area.top - cy) / 2, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return 0;
        }
        case WM_NOTIFY: {
            const auto* notice = reinterpret_cast<const NMHDR*>(lParam);
            if (!notice)
                return 0;
            const HWND parent = GetParent(hook);
            if (notice->code == CDN_INITDONE) {
                // Subclassing happens once per dialog. A second pass would store
                // ParentSubclassProc as its own predecessor, and forwarding a message would then
                // call itself without end.
                if (parent && !state.parent) {
                    state.parent = parent;
                    state.parentProc = platform::ui::replaceDialogProc(parent, &ParentSubclassProc);
                }
                LayOut(hook);
            } else if (notice->code == CDN_SELCHANGE || notice->code == CDN_TYPECHANGE) {
                UpdateImportFileInformation(hook, CurrentPath(parent));
            } else if (notice->code == CDN_HELP) {
                ShowHelp(kSelectionHelp);
            }
            return 0;
        }
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED)
                return 0;
            switch (LOWORD(wParam)) {
                case kImportPlayButton:
                    PreviewCommand(hook);
                    break;
                case kImportSplitCheck:
                    // Copied at each click because RunAudioFileOpenDialog and GetImportSplitToMono
                    // read the state, not the control.
                    state.splitToMono = IsDlgButtonChecked(hook, kImportSplitCheck) == BST_CHECKED;
                    break;
                case kImportCopyCheck:
                    state.copyAudio = IsDlgButtonChecked(hook, kImportCopyCheck) == BST_CHECKED;
                    break;
                case kImportHelpButton:
                    ShowHelp(kHelpButtonHelp);
                    break;
                default:
                    break;
            }
            return 0;
        // Reached when playback ends and after a stop. Closing here frees the alias "wave" for the
        // next open.
        case MM_MCINOTIFY:
            state.previewing = false;
            SendMci(u"close wave", hook);
            SetCaption(hook, kImportPlayCaption);
            return 0;
        case WM_SIZE:
            LayOut(hook);
            return 0;
        case WM_DESTROY:
            // Puts the file dialog's procedure back, then clears both fields so that the next
            // dialog's CDN_INITDONE subclasses its own parent.
            if (state.parent && state.parentProc)
                platform::ui::replaceDialogProc(state.parent, state.parentProc);
            state.parent = nullptr;
            state.parentProc = nullptr;
            return 0;
        default:
            return 0;
    }
}

}  // namespace

void SetImportSplitToMono(bool split) { State().splitToMono = split; }
bool GetImportSplitToMono() { return State().splitToMono; }

void SetCurrentAudioImportFolder(const std::u16string& folder) { State().folder = folder; }
std::u16string GetCurrentAudioImportFolder() { return State().folder; }

DWORD ImportDialogStructSize(DWORD majorVersion) { return majorVersion >= 5 ? 88 : 76; }

// One string is returned as it is, taken as a whole path. With more, the first is the folder:
// "/music", "a.wav", "b.wav" gives "/music/a.wav" and "/music/b.wav".
std::vector<std::u16string> SplitDialogSelection(const WCHAR* buffer, std::size_t size) {
    std::vector<std::u16string> parts;
    if (!buffer || size == 0)
        return parts;
    std::size_t at = 0;
    // Ends at the empty string that closes the list, or at `size` if the buffer has no such end.
    while (at < size && buffer[at] != 0) {
        std::size_t end = at;
        while (end < size && buffer[end] != 0)
            ++end;
        parts.emplace_back(buffer + at, end - at);
        at = end + 1;
    }
    if (parts.size() <= 1)
        return parts;
    std::vector<std::u16string> paths;
    std::u16string folder = parts.front();
    // A folder that already ends in a slash, such as the root, does not get a second one.
    if (!folder.empty() && folder.back() != u'/')
        folder += u'/';
    for (std::size_t i = 1; i < parts.size(); ++i)
        paths.push_back(folder + parts[i]);
    return paths;
}

void UpdateImportFileInformation(HWND hook, const std::u16string& chosen) {
    ImportDialogState& state = State();
    std::u16string path = chosen;
    bool severalNames = false;
    // A quote, space, quote sequence separates names in a multiple selection. `/music/"a.wav"
    // "b.wav"` is cut to `/music/"a.wav`, and removing the remaining quote leaves `/music/a.wav`,
    // the one file described.
    const std::size_t cut = path.find(u"\" \"");
    if (cut != std::u16string::npos) {
        severalNames = true;
        path.resize(cut);
        const std::size_t quote = path.find(u'"');
        if (quote != std::u16string::npos)
            path.erase(quote, 1);
    }
    AudioFileInfo info;
    const HRESULT hr = ReadAudioFileInfo(path, &info);
    // An unreadable file or a folder resets the texts and returns early, so the split choice and
    // its box stay as they were.
    if (FAILED(hr)) {
        SetDlgItemTextW(hook, kImportFormatName, state.templates[0].c_str());
        SetDlgItemTextW(hook, kImportFormatLine, u"");
        SetDlgItemTextW(hook, kImportLengthLine, u"");
        ShowWindow(GetDlgItem(hook, kImportBroadcastText), SW_HIDE);
        return;
    }
    if (info.hasBroadcastWave) {
        const BroadcastWaveTexts texts = ReadBroadcastWaveTexts(info.broadcastWave);
        // The time reference is given as SMPTE text and as two 32-bit halves, low half first:
        // 0x100000005 is passed as 5 and 1. Arguments must keep the order that the resource's
        // format string expects.
        const std::u16string text = platform::text::formatW(
            Res(kBroadcastFormat).c_str(), texts.description.c_str(), SmpteText(texts.timeReference).c_str(),
            static_cast<std::uint32_t>(texts.timeReference), static_cast<std::uint32_t>(texts.timeReference >> 32),
            texts.originator.c_str(), texts.originatorReference.c_str(), texts.date.c_str(), texts.time.c_str());
        SetDlgItemTextW(hook, kImportBroadcastText, text.c_str());
        ShowWindow(GetDlgItem(hook, kImportBroadcastText), SW_SHOW);
    } else {
        ShowWindow(GetDlgItem(hook, kImportBroadcastText), SW_HIDE);
    }
    SetDlgItemTextW(hook, kImportFormatName, FormatName(info).c_str());
    const std::u16string formatLine =
        platform::text::formatW(state.templates[1].c_str(), info.format.nSamplesPerSec,
                          static_cast<unsigned>(info.format.wBitsPerSample), ChannelText(info.format.nChannels).c_str());
    SetDlgItemTextW(hook, kImportFormatLine, formatLine.c_str());
    std::uint64_t frames = 0, hundredths = 0;
    AudioFileLength(info, &frames, &hundredths);
    // The length is split into whole seconds and the rest: 12345 hundredths become 123 and 45.
    const std::u16string lengthLine =
        platform::text::formatW(state.templates[2].c_str(), frames, hundredths / 100, hundredths % 100);
    SetDlgItemTextW(hook, kImportLengthLine, lengthLine.c_str());
    // More than two channels turn splitting on. A single mono or stereo file turns it off, while a
    // selection of several names keeps the present choice, since only the first of them was looked
    // at.
    if (info.format.nChannels > 2)
        state.splitToMono = true;
    else if (!severalNames)
        state.splitToMono = false;
    // Setting a box from code sends no BN_CLICKED, so the state is changed first and the box
    // follows it.
    CheckDlgButton(hook, kImportSplitCheck, state.splitToMono ? BST_CHECKED : BST_UNCHECKED);
}

// Both flags are read on entry and written only when the user chose OK; after a cancel they keep
// the caller's values.
BOOL RunAudioFileOpenDialog(WCHAR* buffer, DWORD size, BOOL* several, BOOL* copyAudio) {
    if (!several || !copyAudio || !buffer || size == 0)
        return 0;
    ImportDialogState& state = State();
    // The resource separates filter parts with '^' because a NUL would end the string. Each
    // becomes a NUL, and the one appended here together with c_str()'s own forms the double NUL
    // that ends the list.
    std::u16string filter = Res(kFilterText).substr(0, 512);
    std::replace(filter.begin(), filter.end(), u'^', u'\0');
    filter.push_back(u'\0');
    // These locals must live until GetOpenFileNameW returns, as the structure holds only pointers
    // into them.
    const std::u16string title = Res(kDialogTitle);
    const std::u16string extension = Res(kDefaultExtension);
    const std::u16string folder = state.folder;

    OPENFILENAMEW ofn{};
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // When the version query fails, major version 5 is assumed, which selects the larger size.
    ofn.lStructSize = ImportDialogStructSize(GetVersionExW(&version) ? version.dwMajorVersion : 5);
    CWnd* main = AfxGetMainWnd();
    ofn.hwndOwner = main ? main->m_hWnd : nullptr;
    ofn.lpstrFilter = filter.c_str();
    // The dialog also reads this buffer on entry as the initial file name, so the caller has to
    // pass it NUL-terminated.
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = size;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = title.c_str();
    ofn.Flags = kDialogFlags | (*several ? OFN_ALLOWMULTISELECT : 0);
    ofn.lpstrDefExt = extension.c_str();
    ofn.lpfnHook = reinterpret_cast<void*>(&ImportHookProc);
    ofn.lpTemplateName = MAKEINTRESOURCEW(kImportDialogTemplate);
    state.previewing = false;
    // The caller passes the application's "AlwaysCopyAudio" option as the box's first state.
    state.copyAudio = *copyAudio != FALSE;
    // Blocks until the dialog closes; the hook and subclass procedures run inside this call and
    // change `state`.
    const BOOL chosen = GetOpenFileNameW(&ofn);
    // However it closed, no preview outlives the dialog.
    if (state.previewing) {
        state.previewing = false;
        SendMci(u"close wave", nullptr);
    }
    // With several files the first string is only the folder, and the names start after its NUL:
    // "/music" has length 6 and file offset 7, so 6 < 7 means several. For "/music/a.wav" the
    // length is 12 and the offset 7, so it is a single file.
    if (chosen) {
        *several = std::u16string(buffer).size() < ofn.nFileOffset ? TRUE : FALSE;
        *copyAudio = state.copyAudio ? TRUE : FALSE;
    }
    return chosen;
}
