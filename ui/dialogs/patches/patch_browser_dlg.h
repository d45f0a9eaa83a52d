// CPatchBrowserDlg: every patch name of an instrument definition, across its banks, in one list
// that sorts by name, bank or patch number and filters by a search text. Moving through the list
// sends the patch to the target strip (when there is one) so that it is heard at once; Cancel
// gives the strip back what it had. The search field keeps the last ten searches in the
// registry. CPatchCombo: a combo box of the 128 patch names of one bank of a project's port and
// channel. CProgramPatchBrowser: the browser as the console and track strips' patch buttons
// reach it. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/containers/wcom_ptr.h"
#include "midi/instruments/name_list.h"
#include "platform/ui/wnd.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CSeq;
class CStrip;
class IInstrument;

class CPatchBrowserDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 545;
    static constexpr int kList = 1743;
    static constexpr int kSearch = 1744;
    static constexpr UINT_PTR kSearchTimer = 1;
    static constexpr UINT kSearchDelayMs = 1000;
    static constexpr int kMruCount = 10;
    static constexpr const char16_t* kRegistryKey = u"Patch Browser";
    enum SortColumn : int { kSortName = 0, kSortBank = 1, kSortPatch = 2 };

    // target: the strip that hears the selection, or null.
    CPatchBrowserDlg(IInstrument* instrument, CStrip* target, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Refills the list from the instrument with the search text, sorted by name ascending.
    void FillList();
    // The list's sort callback; sortRecord points at the dialog's SortRecord.
    static int ComparePatches(LPARAM first, LPARAM second, LPARAM sortRecord);
    // 0 loads the recent searches into the search field's list, 1 saves them.
    void LoadSaveMru(int save);

    // After OK: the chosen bank (-1 for none) and patch.
    std::int32_t GetBank() const { return m_chosenBank; }
    std::int32_t GetPatch() const { return m_chosenPatch; }
    // How often the list was refilled (the search field's timer refills once per pause).
    int GetFillCount() const { return m_fills; }

    // A row's item data: the patch in the high half, the bank in the low half.
    static LPARAM PackRow(std::int32_t bank, std::int32_t patch) {
        return static_cast<LPARAM>((static_cast<std::uint32_t>(patch) << 16) |
                                   (static_cast<std::uint32_t>(bank) & 0xFFFFu));
    }
    static std::int32_t RowBank(LPARAM data) { return static_cast<std::int16_t>(data & 0xFFFF); }
    static std::int32_t RowPatch(LPARAM data) { return static_cast<std::int16_t>((data >> 16) & 0xFFFF); }

    struct SortRecord {
        IInstrument* instrument = nullptr;
        int column = kSortName;
        bool ascending = true;
        std::int32_t cachedBanks[2] = {static_cast<std::int32_t>(0x80000000u),
                                       static_cast<std::int32_t>(0x80000000u)};
        CWComPtr<CNameList> cachedLists[2];
    };

private:
    HWND List() const;
    HWND Search() const;
    void Sort();
    void OnItemChanged(const NMLISTVIEW* change);
    void EnableOK();

    SortRecord m_sort;
    IInstrument* m_instrument;
    CStrip* m_target;
    std::int32_t m_oldBank = -1;
    std::int32_t m_oldPatch = -1;
    std::int32_t m_chosenBank = -1;
    std::int32_t m_chosenPatch = 0;
    int m_fills = 0;
};

// The 128 patch names of one bank of a port and channel of a project.
class CPatchCombo : public CWnd {
public:
    explicit CPatchCombo(CSeq* project) : m_project(project) {}
    ~CPatchCombo() override;

    void FillPatches(std::int32_t port, std::int32_t channel, std::int32_t bank);
    void SetPatch(std::int32_t patch);
    std::int32_t GetPatch();

    // The window goes: its selection is kept first.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::int32_t m_patch = 0;
    CSeq* m_project;
};

// The instrument that serves a port and channel of a project (the default instrument when none
// is assigned).
IInstrument* InstrumentOfPortChannel(CSeq* project, std::int32_t port, std::int32_t channel);

// The browser for the strips' patch buttons: the strip hears the patches moved through; OK
// answers the chosen bank and patch.
class CProgramPatchBrowser final : public IPatchBrowser {
public:
    BOOL BrowsePatch(IInstrument* instrument, CStrip* target, std::int32_t* bank, std::int32_t* patch,
                     CWnd* parent) override;
};
