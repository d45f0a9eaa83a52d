// The track pickers: dialogs that let the user choose tracks of a project by position. Two of
// them draw their list themselves, one row per track (its number and name) and a last row that
// stands for a new track (its index is the track count): CPickTrackDlg picks one row,
// CPickTracksDlg a set of rows. CPickTrackSubsetDlg offers the tracks at a given list of
// positions as text rows and answers the chosen track's id. Each dialog reads the caller's value
// when it opens and writes it back only on OK. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/ptr_set.h"
#include "ui/framework/dialogs/gen_dialog.h"

class IProjectDocument;
class CSeq;
struct DRAWITEMSTRUCT;

// The shared base of the two owner-drawn pickers: filling the list and drawing its rows.
class CTrackPickerListDlg : public CGenDialog {
public:
    static constexpr int kList = 1430;
    // The text of the new-track row.
    static constexpr UINT kNewTrackString = 26755;

    CTrackPickerListDlg(UINT nIDTemplate, IProjectDocument* document, CWnd* pParent);

    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The number of track rows (the new-track row comes after them).
    std::int32_t GetTrackCount() const { return m_trackCount; }
    HWND GetList() const;
    void DrawItem(const DRAWITEMSTRUCT* item);

protected:
    CSeq* Seq() const;

    IProjectDocument* m_document;
    std::int32_t m_trackCount = 0;
};

class CPickTrackDlg final : public CTrackPickerListDlg {
public:
    static constexpr UINT kTemplate = 297;
    // `position`: the row selected at opening; on OK the chosen row (the track count for the
    // new-track row, -1 when none is selected).
    CPickTrackDlg(std::int32_t* position, IProjectDocument* document, CWnd* pParent);

    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    std::int32_t* m_position;
};

class CPickTracksDlg final : public CTrackPickerListDlg {
public:
    static constexpr UINT kTemplate = 299;
    // `positions`: the rows selected at opening; on OK the chosen rows, the new-track row as the
    // track count. OK is enabled only while a row is selected; OK with none beeps and keeps the
    // dialog open.
    CPickTracksDlg(CSet<std::int32_t>* positions, IProjectDocument* document, CWnd* pParent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void updateOk();

    CSet<std::int32_t>* m_positions;
};

class CPickTrackSubsetDlg final : public CGenDialog {
public:
    static constexpr UINT kTemplate = 635;
    static constexpr int kList = CTrackPickerListDlg::kList;
    // `trackId`: the track selected at opening when it is offered; on OK the chosen track's id
    // (-1 when none is selected). Positions without a track are left out.
    CPickTrackSubsetDlg(std::int32_t* trackId, const std::vector<std::int32_t>& positions,
                        IProjectDocument* document, CWnd* pParent);

    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    std::int32_t* m_trackId;
    std::vector<std::int32_t> m_offered;
    IProjectDocument* m_document;
};
