/*
 * Drives a RealAudio export in three stages: binding the encoder library, editing the settings on
 * a two-page property sheet, and running the encode behind a progress window. The constructor
 * binds the library and fills the defaults, and a failed bind shows only as a null DoInit. The
 * sheet's pages work directly on the fields of the RealAudioExport object, and FillBlock later
 * turns those fields into the fixed block the library reads. The progress window and the run share
 * the binding's abortFlag, which tells a cancelled encode from a finished one.
 */
#include "ui/dialogs/export/realaudio_export.h"

#include <algorithm>
#include <cstring>

#include "foundation/settings/user_paths.h"
#include "foundation/text/string_helpers.h"
#include "platform/system/text.h"
#include "platform/ui/cdialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/window.h"

namespace {

// The text in Windows-1252, at most `maxChars` characters, into a zeroed field.
void PutText(char* field, std::size_t fieldBytes, const std::u16string& text, std::size_t maxChars) {
    // The copy below writes no terminator, so the zeroes set here end the text.
    std::memset(field, 0, fieldBytes);
    std::string ansi = platform::text::toAnsi(text);
    if (ansi.size() > maxChars)
        ansi.resize(maxChars);
    // The second bound holds whatever limit the caller gives: one byte of the field stays zero. A
    // path of 300 characters is cut to 259 and byte 259 of its 260 remains the terminator.
    std::memcpy(field, ansi.data(), std::min(ansi.size(), fieldBytes - 1));
}

}  // namespace

// Everything is cleared before the load, so an early return leaves no pointer from an earlier
// bind.
bool BindRealAudioEncoder(RealAudioEncoderBinding* binding, const std::filesystem::path& file) {
    binding->abortFlag = 0;
    binding->DoInit = nullptr;
    binding->DoAbort = nullptr;
    binding->DoEnd = nullptr;
    binding->DoEncode = nullptr;
    if (!binding->module.load(file))
        return false;
    // The lookups go into locals first and reach the binding only when all four succeeded. Testing
    // DoInit alone therefore answers for the other three as well.
    auto init = binding->module.function<TavrencInitFn>("DoInit");
    auto abort = binding->module.function<TavrencAbortFn>("DoAbort");
    auto end = binding->module.function<TavrencEndFn>("DoEnd");
    auto encode = binding->module.function<TavrencEncodeFn>("DoEncode");
    if (!init || !abort || !end || !encode) {
        binding->module.unload();
        return false;
    }
    binding->DoInit = init;
    binding->DoAbort = abort;
    binding->DoEnd = end;
    binding->DoEncode = encode;
    return true;
}

// The pointers lead into the library, so they are cleared before it is unloaded. This also works
// after a failed bind, when no module is loaded.
void UnbindRealAudioEncoder(RealAudioEncoderBinding* binding) {
    binding->DoInit = nullptr;
    binding->DoAbort = nullptr;
    binding->DoEnd = nullptr;
    binding->DoEncode = nullptr;
    if (binding->module.isLoaded())
        binding->module.unload();
}

// Both paths are kept as bare pointers, not copied, so the caller's strings must outlive this
// object. The project's texts are copied.
RealAudioExport::RealAudioExport(const WCHAR* inputPath, const WCHAR* outputPath, const WAVEFORMATEX* format,
                                 const RealAudioClipInfo* info, const std::filesystem::path& library)
    : m_input(inputPath), m_output(outputPath) {
    const std::filesystem::path file =
        library.empty() ? std::filesystem::path(platform::text::toUtf8(foundation::ProgramFolder().GetString())) /
                              kRealAudioEncoderFile
                        : library;
    BindRealAudioEncoder(&m_binding, file);
    if (info) {
        // Each text starts with at most 127 characters: one of 200 is cut to 127, a shorter or
        // empty one is taken whole.
        m_title = info->title.substr(0, 127);
        m_author = info->author.substr(0, 127);
        m_copyright = info->copyright.substr(0, 127);
    }
    // Without a format the source counts as not mono, and the default audio format 3 stays.
    if (format && format->nChannels == 1) {
        m_monoSource = true;
        AudioFormat = 2;
    }
}

RealAudioExport::~RealAudioExport() { UnbindRealAudioEncoder(&m_binding); }

void RealAudioExport::FillBlock(RealAudioEncodeBlock* block) const {
    std::memset(block, 0, sizeof *block);
    // Paths fill their 260 bytes up to the last, which stays zero.
    PutText(block->inputPath, sizeof block->inputPath, m_input ? m_input : u"", 259);
    PutText(block->outputPath, sizeof block->outputPath, m_output ? m_output : u"", 259);
    // The settings page stores what was typed without a length limit, so the cut to 254 has to be
    // made here and not only in the constructor.
    PutText(block->title, sizeof block->title, m_title, 254);
    PutText(block->author, sizeof block->author, m_author, 254);
    PutText(block->copyright, sizeof block->copyright, m_copyright, 254);
    std::copy(std::begin(audiences), std::end(audiences), block->audiences);
    block->TargetCode = TargetCode;
    block->AudioFormat = AudioFormat;
    block->ClipOption1 = ClipOption1;
    block->ClipOption2 = ClipOption2;
    block->ClipOption3 = ClipOption3;
}

namespace {

constexpr UINT kRealAudioSheetCaption = 17113, kNoAudience = 17114;
constexpr int kOutputPath = 1357, kTitleEdit = 1358, kAuthorEdit = 1359, kCopyrightEdit = 1360;
// The position in this array is the option's number less one, and the ids do not follow that
// order: the third option is box 1361.
constexpr int kClipOptionBoxes[3] = {1362, 1363, 1361};
// Audiences use 1915 to 1920 and formats 1922 to 1925, each found by adding an index to the first
// id. A seventh audience would run into the target box at 1921.
constexpr int kFirstAudience = 1915, kTargetBox = 1921, kFirstFormat = 1922, kMonoOnlyFormat = 1925;
constexpr int kFormatButtons = 4;

void SetCheck(HWND page, int id, bool on) { ::SendMessageW(::GetDlgItem(page, id), BM_SETCHECK, on ? 1 : 0, 0); }
bool IsChecked(HWND page, int id) { return ::SendMessageW(::GetDlgItem(page, id), BM_GETCHECK, 0, 0) == 1; }

// Clip information: the output file, the texts and the three clip options.
class RealAudioClipPage final : public CPropertyPage {
public:
    explicit RealAudioClipPage(RealAudioExport* state, const WCHAR* output)
        : CPropertyPage(280), m_state(state), m_output(output ? output : u"") {}
    BOOL OnSetActive() override {
        ::SetDlgItemTextW(m_hWnd, kOutputPath, m_output.c_str());
        ::SetDlgItemTextW(m_hWnd, kTitleEdit, m_state->m_title.c_str());
        ::SetDlgItemTextW(m_hWnd, kAuthorEdit, m_state->m_author.c_str());
        ::SetDlgItemTextW(m_hWnd, kCopyrightEdit, m_state->m_copyright.c_str());
        const std::int32_t options[3] = {m_state->ClipOption1, m_state->ClipOption2, m_state->ClipOption3};
        for (int i = 0; i < 3; ++i)
            SetCheck(m_hWnd, kClipOptionBoxes[i], options[i] != 0);
        return TRUE;
    }
    // Leaving the page stores its controls in the export at once. The output path is only
    // displayed and is not read back.
    BOOL OnKillActive() override {
        m_state->m_title = platform::ui::windowText(::GetDlgItem(m_hWnd, kTitleEdit));
        m_state->m_author = platform::ui::windowText(::GetDlgItem(m_hWnd, kAuthorEdit));
        m_state->m_copyright = platform::ui::windowText(::GetDlgItem(m_hWnd, kCopyrightEdit));
        m_state->ClipOption1 = IsChecked(m_hWnd, kClipOptionBoxes[0]) ? 1 : 0;
        m_state->ClipOption2 = IsChecked(m_hWnd, kClipOptionBoxes[1]) ? 1 : 0;
        m_state->ClipOption3 = IsChecked(m_hWnd, kClipOptionBoxes[2]) ? 1 : 0;
        return TRUE;
    }

private:
    RealAudioExport* m_state;
    std::u16string m_output;
};

// Target audiences and the audio format; at least one audience must be chosen.
class RealAudioTargetPage final : public CPropertyPage {
public:
    explicit RealAudioTargetPage(RealAudioExport* state) : CPropertyPage(278), m_state(state) {}
    BOOL OnSetActive() override {
        for (int i = 0; i < 6; ++i)
            SetCheck(m_hWnd, kFirstAudience + i, m_state->audiences[i] != 0);
        // The box stands for two values only: a code below 6 shows it checked, and leaving the
        // page stores 5 for checked and 6 for unchecked.
        SetCheck(m_hWnd, kTargetBox, m_state->TargetCode < 6);
        for (int i = 0; i < kFormatButtons; ++i)
            SetCheck(m_hWnd, kFirstFormat + i, i == m_state->AudioFormat);
        EnableFormats();
        return TRUE;
    }
    BOOL OnKillActive() override {
        bool any = false;
        for (int i = 0; i < 6; ++i) {
            m_state->audiences[i] = IsChecked(m_hWnd, kFirstAudience + i) ? 1 : 0;
            any = any || m_state->audiences[i];
        }
        m_state->TargetCode = IsChecked(m_hWnd, kTargetBox) ? 5 : 6;
        // The value stays -1 when no format button is checked, and OnSetActive then checks none of
        // them.
        m_state->AudioFormat = -1;
        for (int i = 0; i < kFormatButtons; ++i)
            if (IsChecked(m_hWnd, kFirstFormat + i))
                m_state->AudioFormat = i;
        // FALSE keeps this page active, so neither a page change nor OK goes through until an
        // audience is checked. The values read above are already stored by then.
        if (!any) {
            ::MessageBoxW(m_hWnd, LoadResString(kNoAudience), LoadResString(kRealAudioSheetCaption), MB_OK);
            return FALSE;
        }
        return TRUE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        const BOOL handled = CPropertyPage::OnCommand(wParam, lParam);
        if (HIWORD(wParam) == BN_CLICKED)
            EnableFormats();
        return handled;
    }

private:
    // The last format is for sources of more than one channel.
    void EnableFormats() { ::EnableWindow(::GetDlgItem(m_hWnd, kMonoOnlyFormat), m_state->m_monoSource ? FALSE : TRUE); }

    RealAudioExport* m_state;
};

// The encode's progress window: Cancel stops the encode.
class RealAudioProgressWnd final : public CDialog {
public:
    explicit RealAudioProgressWnd(RealAudioEncoderBinding* binding) : m_binding(binding) {}
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == IDCANCEL) {
            // The flag is what makes RunRealAudioEncode return 1 after DoEncode comes back. The
            // command is not passed to CDialog, so the window stays until that method destroys it.
            m_binding->abortFlag = 1;
            if (m_binding->DoAbort)
                m_binding->DoAbort();
            return TRUE;
        }
        return CDialog::OnCommand(wParam, lParam);
    }

private:
    RealAudioEncoderBinding* m_binding;
};

}  // namespace

int RealAudioExport::RunRealAudioSettingsSheet(CWnd* owner) {
    // The sheet works with these two pages while DoModal runs, so they are declared before it and
    // outlive it.
    RealAudioClipPage clip(this, m_output);
    RealAudioTargetPage target(this);
    CPropertySheet sheet(LoadResString(kRealAudioSheetCaption), owner);
    sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_HASHELP;
    sheet.AddPage(&clip);
    sheet.AddPage(&target);
    return static_cast<int>(sheet.DoModal());
}

int RealAudioExport::RunRealAudioEncode(CWnd* owner) {
    bool anyAudience = false;
    for (const std::int32_t a : audiences)
        anyAudience = anyAudience || a != 0;
    // Tested before any window is made or the library is called, so result 2 leaves nothing to
    // undo.
    if (!m_binding.DoInit || !anyAudience)
        return 2;
    // A flag left from a cancelled run would make this one report 1 as well.
    m_binding.abortFlag = 0;
    // The window has to exist before the encode, because DoEncode is given its control 1343.
    RealAudioProgressWnd progress(&m_binding);
    progress.Create(279, owner);
    progress.ShowWindow(SW_SHOW);
    m_binding.DoInit(owner ? owner->m_hWnd : nullptr);
    RealAudioEncodeBlock block;
    FillBlock(&block);
    m_binding.DoEncode(::GetDlgItem(progress.m_hWnd, 1343), &block);
    progress.DestroyWindow();
    // Closes what DoInit opened, once the encode has returned and the window is gone.
    m_binding.DoEnd();
    return m_binding.abortFlag ? 1 : 0;
}
