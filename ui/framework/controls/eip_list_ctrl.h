// CEIPListCtrl: a report list whose cells are edited where they stand. A column's kind decides
// how its cells draw and what a click on them does (a pop-up list of choices, a host toggle, a
// host button, a check box or plain text); its activation decides what a double-click, Space or
// F2 does. The control keeps a current column for the keyboard, greys disabled cells and lets
// rows be dragged onto others; everything that changes data goes to the owner through IHost.
//
// The list is a "SysListView32" window with LVS_REPORT | LVS_OWNERDRAWFIXED that the owner creates
// and attaches (SubclassDlgItem); the owner passes WM_DRAWITEM for it on to DrawItem. Settings,
// disabled cells and values are keyed by row and column numbers: after reordering or refilling
// rows the owner sets them again.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/wnd.h"

class CProperty;

class CEIPListCtrl : public CWnd {
public:
    static constexpr int kGlyphSize = 9;

    // Row, column and the index a pop-up list chose (-1 unless a list set it).
    struct Cell {
        std::int32_t row;
        std::int32_t column;
        std::int32_t selection;
    };

    class IHost {
    public:
        virtual ~IHost() = default;
        virtual void OnChoice(UINT id, Cell& cell) = 0;
        // Fills the choices and sets cell.selection to the current one (-1 for none).
        virtual void GetChoices(UINT id, Cell& cell, std::vector<CString>& choices) = 0;
        virtual void OnCellButton(UINT id, Cell& cell) = 0;
        // target -1: dropped below the last row.
        virtual void OnMoveRow(UINT id, int source, int target) = 0;
        virtual void OnKeyDown(UINT id, UINT vk, Cell& cell) = 0;
        virtual void OnKeyUp(UINT id, UINT vk, Cell& cell) = 0;
        virtual void OnToggle(UINT id, Cell& cell) {}
        virtual void OnChanged() {}
    };

    // Reasons for HandleCellClick.
    static constexpr int kReasonList = 0, kReasonF2 = 2, kReasonToggle = 3, kReasonDouble = 5;

    explicit CEIPListCtrl(IHost* host);
    ~CEIPListCtrl() override;

    void SetColumnData(int column, int kind, int activation);
    void SetCellDisabled(int row, int column, BOOL disabled);
    BOOL IsCellDisabled(int row, int column) const;
    void SetCellValue(int row, int column, int value);
    // 0 clear, 1 checked, 2 mixed; 2 for a cell never set.
    int GetCellValue(int row, int column) const;

    void HandleCellClick(int reason);
    // Edits the current cell of the focused row through the property; TRUE when its text changed.
    BOOL EditCell(CProperty* property, void* editorOwner);

    void SetCurrentColumn(int column);
    int GetCurrentColumn() const { return m_currentColumn; }
    int GetFocusedItem() const;
    UINT GetItemStateMask(int row) const;
    BOOL IsItemSelected(int row) const;
    void DeselectAll();
    void GetCellRect(int row, int column, RECT* out) const;
    const CString& GetLastEditText() const { return m_lastEditText; }
    void SetColumnBreak(BOOL on) { m_columnBreak = on; }
    int GetDragTarget() const { return m_dragTarget; }

    // The owner's WM_DRAWITEM for this list.
    void DrawItem(const DRAWITEMSTRUCT* dis);

    // After SubclassDlgItem: the handlers of the list's own messages.
    BOOL SubclassList(UINT id, CWnd* parent);

private:
    void registerHandlers();
    int columnCount() const;
    int rowCount() const;
    CString cellText(int row, int column) const;
    void setCellText(int row, int column, const CString& text);
    bool settingsOf(int column, int* kind, int* activation) const;
    void activateByKind(int kind);
    void openChoices();
    void hostButton();
    void hostToggle();
    void onClick(const NMITEMACTIVATE* nm);
    void onKey(UINT vk);
    void onDragMove(POINT p);
    void onDragRelease();
    void invalidateCell(int row, int column);
    void invalidateRowWide(int row);
    void eraseBackground(HDC dc);

    IHost* m_host;
    std::map<int, std::pair<std::int32_t, std::int32_t>> m_columns;
    std::vector<std::pair<int, int>> m_disabled;
    struct Value {
        int row, column, value;
    };
    std::vector<Value> m_values;
    int m_currentColumn = -1;
    int m_dragSource = -1;
    int m_dragTarget = -1;
    CString m_lastEditText;
    BOOL m_columnBreak = TRUE;
};
