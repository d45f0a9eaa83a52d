/*
 * Provides combo boxes for choosing a controller's kind, number and channel, and the factory that
 * makes them. A picker can take over a dialog's existing box through AttachToDialog, after which
 * its contents come from Fill. List positions are translated to kinds and channels by a fixed
 * offset that depends on whether the optional first entry is present. The number picker remembers
 * the kind it was last filled for, because reading its text back depends on that kind.
 */
#include "ui/views/midi/ctrl_pickers.h"

#include <memory>
#include <string>

#include "foundation/text/string_helpers.h"
#include "midi/instruments/name_list.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/views/midi/ctrl_kinds.h"
#include "ui/views/midi/ctrl_numbers.h"
#include "ui/views/midi/ctrl_view.h"

namespace {

int CpkCount(HWND list) {
    return static_cast<int>(::SendMessageW(list, CB_GETCOUNT, 0, 0));
}
int CpkSelected(HWND list) {
    return static_cast<int>(::SendMessageW(list, CB_GETCURSEL, 0, 0));
}
// A null text still adds an empty entry, so later entries keep the positions from which their kind
// or channel is computed.
void CpkAdd(HWND list, LPCWSTR text) {
    ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : u""));
}

// Each call makes a new picker that belongs to the caller; the creator keeps no reference to it.
class CControllerPickerCreator final : public IControllerPickerCreator {
public:
    std::unique_ptr<IControllerTypePicker> CreateTypePicker(BOOL withVelocity) override {
        return std::make_unique<CControllerTypeComboBox>(withVelocity);
    }
    std::unique_ptr<IControllerNumberPicker> CreateNumberPicker(IProjectDocument* document, std::int32_t port,
                                                                std::int32_t channel) override {
        return std::make_unique<CControllerComboBox>(document, port, channel);
    }
    std::unique_ptr<IControllerChannelPicker> CreateChannelPicker(BOOL withAllChannels) override {
        return std::make_unique<CControllerChannelComboBox>(withAllChannels);
    }
};

// A picker bound to a dialog's combo box: the box's messages run through the picker.
BOOL CpkAttach(CWnd* picker, HWND dialog, int id) {
    // A picker that already has a window reports success and is not subclassed a second time,
    // whatever dialog and id are passed.
    if (picker->m_hWnd)
        return TRUE;
    return dialog ? picker->SubclassDlgItem(static_cast<UINT>(id), CWnd::FromHandle(dialog)) : FALSE;
}

}  // namespace

BOOL CControllerTypeComboBox::AttachToDialog(HWND__* dialog, int id) { return CpkAttach(this, dialog, id); }
BOOL CControllerComboBox::AttachToDialog(HWND__* dialog, int id) { return CpkAttach(this, dialog, id); }
BOOL CControllerChannelComboBox::AttachToDialog(HWND__* dialog, int id) { return CpkAttach(this, dialog, id); }

IControllerPickerCreator* GetControllerPickerCreatorImpl() {
    // One shared creator, made at the first call and kept until the program ends. Callers must not
    // delete it.
    static CControllerPickerCreator creator;
    return &creator;
}

// ---------------------------------------------------------------- kinds

LRESULT CControllerTypeComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
        // Fills the box only after a successful creation. Attaching to an existing box sends no
        // WM_CREATE, so Fill has to be called separately then.
        if (r != -1)
            Fill();
        return r;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CControllerTypeComboBox::Fill() {
    if (!m_hWnd)
        return;
    ::SendMessageW(m_hWnd, CB_RESETCONTENT, 0, 0);
    // Entries are added in kind order, which the index arithmetic below depends on; a box that
    // sorts its entries would break it.
    for (int kind = m_velocity ? 0 : 1; kind < ctrl_kinds::kKindCount; ++kind)
        CpkAdd(m_hWnd, LoadResString(ctrl_kinds::kKindStrings[kind]));
}

std::int32_t CControllerTypeComboBox::GetSelectedKind() const {
    const int index = m_hWnd ? CpkSelected(m_hWnd) : -1;
    // Without the velocity entry the list begins at kind 1, so index 2 is kind 3, the controller.
    return m_velocity ? index : index + 1;
}

void CControllerTypeComboBox::SelectKind(std::int32_t kind) {
    const int index = m_velocity ? kind : kind - 1;
    // An index out of range would make CB_SETCURSEL clear the selection, so such a kind is ignored
    // and the current choice stays. This includes velocity in a list without it, where the index
    // is -1.
    if (m_hWnd && index >= 0 && index < CpkCount(m_hWnd))
        ::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// ---------------------------------------------------------------- numbers

void CControllerComboBox::Fill(std::int32_t kind, std::int32_t number) {
    // A list already filled for this kind keeps its entries and selection, and `number` is then
    // not used. A box without names has a count of 0, so its text is renewed at each call.
    if (!m_hWnd || (kind == m_kind && CpkCount(m_hWnd) > 0))
        return;
    ::SendMessageW(m_hWnd, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(m_hWnd, CB_RESETCONTENT, 0, 0);
    // ReadValue interprets the text by this kind, so it is set even when the box is about to be
    // disabled.
    m_kind = kind;
    // Velocity, wheel and channel pressure have no number to choose. A negative kind matches
    // neither branch and only empties the box.
    if (kind >= 0 && kind < ctrl_kinds::kController) {
        ::EnableWindow(m_hWnd, FALSE);
        ::SetWindowTextW(m_hWnd, u"");
    } else if (kind >= ctrl_kinds::kController) {
        ::EnableWindow(m_hWnd, TRUE);
        if (CWComPtr<CNameList> names = ControllerNameListFor(kind, m_port, m_channel)) {
            std::int32_t position = -1, n = 0;
            const WCHAR* text = nullptr;
            bool first = true;
            // If the names carry the numbers 1, 7 and 7 and 7 is asked for, the selection moves
            // from the first entry to the second and then the third. If 20 is asked for, the first
            // entry stays selected.
            while (names->EnumNames(&position, &n, &text)) {
                const LRESULT at = ::SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : u""));
                // The first entry, then every entry of the number: the last match wins.
                if (at >= 0 && (first || n == number))
                    ::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
                first = false;
            }
        }
        // Without names the text shows the number asked for (not 0, which would lose it).
        if (CpkSelected(m_hWnd) < 0)
            ::SetWindowTextW(m_hWnd, FormatControllerNumber(kind, number).GetString());
    }
    ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

std::int32_t CControllerComboBox::ReadValue() const {
    if (!m_hWnd)
        return -1;
    // One character more than the reported length, for the terminating null that GetWindowTextW
    // writes.
    std::u16string buffer(static_cast<std::size_t>(::GetWindowTextLengthW(m_hWnd)) + 1, u'\0');
    ::GetWindowTextW(m_hWnd, buffer.data(), static_cast<int>(buffer.size()));
    const CString text(buffer.c_str());
    // The temporary smart pointer lives until the end of this statement, so the raw list pointer
    // stays valid throughout the parse.
    return ParseControllerNumber(m_kind, text, ControllerNameListFor(m_kind, m_port, m_channel).Get());
}

// ---------------------------------------------------------------- channels

void CControllerChannelComboBox::Fill(BOOL enable) {
    if (!m_hWnd)
        return;
    // Must be read before the reset, which clears the selection.
    const int remembered = CpkSelected(m_hWnd);
    ::SendMessageW(m_hWnd, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(m_hWnd, CB_RESETCONTENT, 0, 0);
    // A disabled box is left empty, so the earlier choice is lost and the next enabling selects
    // the first entry.
    if (!enable) {
        ::EnableWindow(m_hWnd, FALSE);
    } else {
        ::EnableWindow(m_hWnd, TRUE);
        if (m_all)
            CpkAdd(m_hWnd, LoadResString(CControllerView::kAllChannelsString));
        const CString format(LoadResString(CControllerView::kChannelFormatString));
        // The texts count channels from 1 to 16, while the picker's values run from 0 to 15.
        for (int c = 1; c <= 16; ++c) {
            CString text;
            text.Format(format.GetString(), c);
            CpkAdd(m_hWnd, text.GetString());
        }
        const int count = CpkCount(m_hWnd);
        const int index = remembered >= 0 && remembered < count ? remembered : 0;
        if (count > 0)
            ::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
}

// With the all-channels entry in front, index 0 gives -1 for all channels and index 10 gives
// channel 9, shown as 10.
std::int32_t CControllerChannelComboBox::GetSelectedChannel() const {
    const int index = m_hWnd ? CpkSelected(m_hWnd) : -1;
    return m_all ? index - 1 : index;
}

// The inverse of GetSelectedChannel. The box must have been filled and enabled first, since
// otherwise there is no entry to select.
void CControllerChannelComboBox::SelectChannel(std::int32_t channel) {
    if (m_hWnd)
        ::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(m_all ? channel + 1 : channel), 0);
}
