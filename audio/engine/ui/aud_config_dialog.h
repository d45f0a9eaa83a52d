// CAudConfigDialog: the audio engine's own small dialogs (the bad-format list, the profiler's
// progress) run straight on the window layer's dialog calls, without the application framework.
// The object is the dialog's user data; its virtual operations receive the dialog's messages.
// F1 (without Ctrl or Shift) in a modal run with the help hook reaches OnHelp through a message
// filter of the modal loop. UI thread only.
#pragma once

#include <cstdint>

#include "platform/system/text.h"
#include "platform/ui/win_types.h"

// The command a help request arrives as.
inline constexpr int kAudDialogHelpCommand = 11024;

class CAudConfigDialog {
public:
    CAudConfigDialog(HINSTANCE instance, UINT resource, HWND owner);
    virtual ~CAudConfigDialog();
    CAudConfigDialog(const CAudConfigDialog&) = delete;
    CAudConfigDialog& operator=(const CAudConfigDialog&) = delete;

    virtual bool OnInitDialog() { return true; }
    virtual void OnCommand(int /*id*/, HWND /*control*/, int /*notification*/) {}
    virtual void OnHelp() {}
    virtual LRESULT OnMessage(HWND /*window*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
        return 0;
    }

    // Runs the dialog modally over the owner; with `helpHook` F1 calls OnHelp. The dialog's result.
    LONG_PTR DoModal(bool helpHook);
    // Creates the dialog modeless (hidden until shown); null when it cannot be made.
    HWND CreateModeless();
    HWND Window() const { return window_; }
    HWND Owner() const { return owner_; }

    void SetItemLong(int id, long value);
    void SetItemInt(int id, int value);
    // Optional leading white space, then an optional sign and decimal digits to the end; a lone
    // sign counts, empty text does not.
    static bool IsIntegerText(const WCHAR* text);
    // The list's first character separates its parts; each part becomes an item. The list is
    // cut at the separators in place. An empty (or null) list only empties the control.
    void FillComboBox(int id, WCHAR* list);
    void FillListBox(int id, WCHAR* list);
    // Offset from `first` of the first checked button in first..last, -1 when none is.
    int GetCheckedRadio(int first, int last) const;
    // Beeps, gives the control the focus and selects its text; answers 0.
    int RejectField(int id);

    // The most recently initialised engine dialog, which receives F1.
    static HWND CurrentDialogWindow();

protected:
    void SetOwner(HWND owner) { owner_ = owner; }

private:
    static LONG_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT HelpFilter(int code, WPARAM wParam, LPARAM lParam);
    void Fill(int id, WCHAR* list, UINT reset, UINT add);

    HINSTANCE instance_;
    UINT resource_;
    HWND window_ = nullptr;
    HWND owner_;
};
