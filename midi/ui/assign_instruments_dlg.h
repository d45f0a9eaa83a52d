// The instrument assignment dialog: every output port's 16 channels on the left, the registered
// instruments on the right. Choosing an instrument assigns it at once to every chosen port and
// channel; lines join the chosen entries of the two lists. OK keeps the assignments (and, with
// the box ticked, writes them to "INSTRMAP.INI" in the configuration folder); Cancel reads that
// file again, so keys it lists take its values back. Define opens the definitions editor.
// UI thread only.
#pragma once

#include <memory>

#include "foundation/ui/list_box_pair_line.h"
#include "platform/ui/cdialog.h"

class CInstrument;

class CAssignInstrumentsDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 10424;
    static constexpr int kPortList = 9606;
    static constexpr int kInstrumentList = 9607;
    static constexpr int kSaveCheck = 9608;
    static constexpr int kDefine = 9609;
    static constexpr std::uint32_t kOutOfMemory = 28069;
    static constexpr std::uint32_t kCloseCaption = 28009;

    CAssignInstrumentsDlg(int port, int channel, CWnd* parent);
    ~CAssignInstrumentsDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The box's state the next dialog starts with (1 before the first dialog closes).
    static int LastSaveChanges();
    static void SetLastSaveChanges(int value);

    int m_saveChanges;

private:
    HWND PortList() const;
    HWND InstrumentList() const;
    void FillInstruments();
    // Selects the instrument all chosen entries share, else none; redraws the lines.
    void SyncInstrumentSelection();
    void AssignSelected();
    void OnDefine();
    void RedrawLines();

    int m_port;
    int m_channel;
    std::unique_ptr<CListBoxPairLine> m_lines;
};

// Runs the dialog with that port and channel chosen.
void ShowAssignInstrumentsDialog(int port, int channel, CWnd* parent);
