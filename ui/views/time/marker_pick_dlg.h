// CMarkerPickDlg offers the named times of a project (the now time, the start and end, the
// selection's bounds, the punch and loop points) and then every marker, each row with its SMPTE
// and measure:beat:tick times, and returns the chosen one; a double click is OK. CMarkMidiDlg is
// a dialog of one check box. CTimeViewDialogs hands the picker and the meter/key dialog to the
// shell and the project document. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/time_view_dialogs.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CBaseDocument;

class CMarkerPickDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 16059;
    static constexpr int kList = 16060;
    // The labels of the nine fixed rows.
    static constexpr UINT kFirstLabel = 16206;
    static constexpr int kFixedRows = 9;

    struct Row {
        BOOL locked = FALSE;
        std::int64_t time = 0;  // 48.16 ticks
    };

    CMarkerPickDlg(CBaseDocument* document, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    const std::vector<Row>& GetRows() const { return m_rows; }
    // The chosen time; -1 (all bits set) until a row was chosen with OK.
    std::int64_t GetResult() const { return m_result; }

private:
    void drawRow(const DRAWITEMSTRUCT* item);

    CBaseDocument* m_document;
    std::vector<Row> m_rows;
    std::int64_t m_result = -1;
};

class CMarkMidiDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 243;
    static constexpr int kCheck = 1225;
    static constexpr UINT kHelpCommand = 0xE146;
    static constexpr std::uintptr_t kHelpContext = 0x200F3;

    explicit CMarkMidiDlg(CWnd* parent);
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    BOOL m_mark = FALSE;
};

// The dialogs the shell and the document run, registered at start-up.
class CTimeViewDialogs final : public ITimeViewDialogs {
public:
    BOOL PickMarkerTime(void* document, std::int64_t* uticks) override;
    BOOL RunMeterKeyDialog(void* document) override;
    BOOL RunTempoDialog(void* document, BOOL insert) override;
    BOOL RunSeriesOfTemposDialog(void* document) override;
    BOOL InsertMarkerAtNow(void* document) override;
    BOOL EditMarker(void* document, CMarkerMap* map, CMarker* marker, CWnd* parent) override;
};
CTimeViewDialogs& GetTimeViewDialogsImpl();
