// CBankPatchDlg: the bank-select method, bank and patch of a patch change for one output port
// and channel of a project, chosen from the instrument that serves them; the browse button
// opens the patch browser. The three combo objects keep their values after the dialog's
// windows are gone. CProgramEventPropsDialogs: the event list's picker of a patch event.
// UI thread only.
#pragma once

#include <cstdint>

#include "interfaces/event_props_dialogs.h"
#include "platform/ui/wnd.h"
#include "ui/dialogs/patches/patch_browser_dlg.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CSeq;
struct DRAWITEMSTRUCT;

inline constexpr std::int32_t kMaxBankNumber = 16383;

// The banks of the instrument of a port and channel; -1 stands for no bank.
class CBankCombo : public CWnd {
public:
    explicit CBankCombo(CSeq* project) : m_project(project) {}
    void Fill(std::int32_t port, std::int32_t channel);
    void SetBank(std::int32_t bank);
    std::int32_t GetBank();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CSeq* m_project;
    std::int32_t m_bank = -1;
};

// The four bank-select methods; the instrument's own one is drawn with an asterisk.
class CBankSelMethodCombo : public CWnd {
public:
    static constexpr UINT kMethodTexts[4] = {16571, 16573, 16572, 16574};

    explicit CBankSelMethodCombo(CSeq* project) : m_project(project) {}
    void Fill(std::int32_t port, std::int32_t channel);
    void SetMethod(std::int32_t method);
    std::int32_t GetMethod();
    // The owner-drawn item: its text, followed by "*" for the instrument's own method.
    void DrawItem(const DRAWITEMSTRUCT* item);
    // The instrument's method for the combo's port and channel.
    std::int32_t InstrumentMethod() const;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CSeq* m_project;
    std::int32_t m_port = 0;
    std::int32_t m_channel = 0;
    std::int32_t m_method = 0;
};

class CBankPatchDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 184;
    static constexpr int kPortText = 1053;
    static constexpr int kChannelText = 1054;
    static constexpr int kMethod = 1055;
    static constexpr int kBank = 1056;
    static constexpr int kPatch = 1057;
    static constexpr int kBrowse = 1742;
    static constexpr UINT kBrowseBitmap = 548;

    // focusMode: 0 the method, 1 the bank, any other value the patch gets the focus.
    CBankPatchDlg(CSeq* project, CWnd* parent, int focusMode);
    ~CBankPatchDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CPatchCombo m_patch;
    CBankSelMethodCombo m_method;
    CBankCombo m_bank;
    std::int32_t m_port = 0;
    std::int32_t m_channel = 0;

private:
    void Browse();

    HBITMAP m_bitmap = nullptr;
    CWnd m_browse;
    int m_focusMode;
    CSeq* m_project;
};

// The event list's dialogs of this library: the bank and patch picker of a patch event.
class CProgramEventPropsDialogs final : public IEventPropsDialogs {
public:
    BOOL EditEventBankPatch(CSeq* project, std::int32_t trackId, CEvent* event, int field) override;
    // There is no chord dialog in this program: the request beeps and ends as cancelled.
    BOOL RunChordPropsDialog(CTrack* track, CEvent* event) override;
};

// The picker for a patch event of the track; writes method, bank and patch back on OK.
BOOL EditEventBankPatch(CSeq* project, std::int32_t trackId, CEvent* event, int field);
