// The tempo window's companion panes: CTempoLabelView, the strip left of the graph that labels
// the tempo axis and owns the shared vertical scroll rule, and CTempoListView, the optional list
// at the right edge with one row per tempo entry (time, tab, tempo), kept in step with the
// selection and the now time, from which entries are inserted, edited and deleted.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/doc_view.h"

class CQuorvaneDoc;
class CTempoView;

inline constexpr UINT ID_TEMPO_LIST_INSERT = 33165;
inline constexpr UINT ID_TEMPO_LIST_DELETE = 33166;
inline constexpr UINT ID_TEMPO_LIST_PROPERTIES = 33167;
inline constexpr UINT kIdsTempoDeleteUndo = 16895;
inline constexpr UINT kTempoListBoxId = 59648;

// The tempo dialog that inserts (insert TRUE) or edits the entry in force at the now time; set
// by the part of the program that builds it. Without one, insert and properties are disabled.
using TempoDialogRunner = BOOL (*)(CQuorvaneDoc* doc, BOOL insert);
void SetTempoDialogRunner(TempoDialogRunner runner);
TempoDialogRunner GetTempoDialogRunner();

class CTempoLabelView : public CView {
public:
    CTempoLabelView() = default;
    static const CRuntimeClass* Class();

    // The shared vertical rule: code's high byte is the scroll code. Whether `*top` changes (or
    // would, without doScroll); with doScroll it is changed.
    BOOL ScrollVertical(UINT code, UINT position, BOOL doScroll, std::int32_t* top, std::int32_t scale);
    std::int32_t Scale() const;

    void OnInitialUpdate() override;
    void OnUpdate(CView*, LPARAM, CObject*) override {}
    void OnDraw(CDC* dc) override;
    BOOL OnScroll(UINT code, UINT position, BOOL doScroll) override;

    CTempoView* tempoView = nullptr;
    std::int32_t topTempo = 100000;
};

class CTempoListBox : public CWnd {
public:
    BOOL CreateBox(CWnd* parent);
    void DrawItem(const DRAWITEMSTRUCT* item);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Enter, Insert and Delete are the list's before any key table sees them.
    BOOL PreTranslateMessage(MSG* msg) override;
    // The selected rows, in order.
    std::vector<int> SelectedRows() const;
    int Count() const;
};

class CTempoListView : public CView {
public:
    CTempoListView();
    static const CRuntimeClass* Class();

    void Refresh();
    CTempoListBox& GetListBox() { return listBox; }
    // The row text of tempo entry i.
    CString RowText(int i) const;
    void OnSelChange();
    BOOL CanInsert() const;
    BOOL CanDelete() const;
    BOOL CanEdit() const;
    void DeleteSelected();

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC*) override {}

    CTempoListBox listBox;
    CQuorvaneDoc* document = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    BOOL CommonEnabled() const;
    // Set while the rows are rebuilt: the list box's own selection changes are not the user's.
    bool m_refreshing = false;
};
