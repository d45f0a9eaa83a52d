// CEventView: the event list. One row per event of the shown tracks, merged in time order by a
// CMultiTrackEventCursor, in nine fixed-width columns (selection mark, track, SMPTE time,
// measure:beat:tick, channel, kind and three data columns whose meaning depends on the kind),
// each row in its kind's colour. A caret marks the current cell; the current row follows the
// project's now time while the transport moves. It scrolls by rows and columns, answers the
// document's hints, steps to the previous or next tracks, keeps its view state (placement and
// tracks) and prints itself as a plain table in a fixed-pitch font. Events are copied out of
// their streams for every row drawn. User-interface thread only.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/containers/ptr_set.h"
#include "platform/com/guid.h"
#include "platform/ui/printing.h"
#include "ui/views/midi/ev_cursor.h"

class CEvent;
class CFile;
class CQuorvaneDoc;
class CStream;
class CTrack;

// The view type's GUID, also the key of its "View Data".
inline constexpr GUID kEventViewTypeGuid = platform::com::guidOf("{14646781-F781-11CF-B2A5-00AA0061EA5D}");

// Hints of the project document the list answers.
inline constexpr LPARAM kEvHintNowTime = 14;
inline constexpr LPARAM kEvHintStreamRemoved = 17;

class CEventView : public CPrintView {
public:
    // Cell texts are right-aligned unless marked left; a clipped cell is cut at its column.
    struct CellFormat {
        BOOL rightAlign = TRUE;
        BOOL clip = FALSE;
    };

    CEventView();
    ~CEventView() override;
    static const CRuntimeClass* Class();

    // Set by every constructor: "WindowEyes", then "ScreenReader" of the INI file, or the
    // system's screen reader.
    static BOOL IsScreenReaderMode();

    // ---- CView
    void OnDraw(CDC* dc) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    BOOL OnScroll(UINT code, UINT position, BOOL doScroll) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // ---- rows and cells
    // The text of a cell of an event of a stream; its length (0: empty).
    int GetCellText(CStream* stream, const CEvent& event, int column, CString& text, CellFormat* format);
    int GetRowCount() const { return m_cursor.GetCount(); }
    // The cell text of a row (the event copied out of its stream); empty past the events.
    CString GetRowCellText(int row, int column);
    CMultiTrackEventCursor& Cursor() { return m_cursor; }

    // Fills the shown tracks from the document's app view and rebuilds at the now time.
    virtual void ResetTracks();
    BOOL IsTrackShown(std::int32_t trackId) const { return m_tracks.count(trackId) != 0; }
    const CMultiTrackEventCursor::TrackMap& GetShownTracks() const { return m_tracks; }
    // Replaces the shown tracks (ids the project has) and rebuilds at the now time.
    void ShowTracks(const CSet<std::int32_t>& ids);
    BOOL CollectTracks(CSet<std::int32_t>* ids, BOOL all);
    // Every shown track replaced by the track delta positions away (-1 or +1).
    void ShiftShownTracks(int delta);
    // The title after the document's: " - ", the list's name, " - ", the track or several.
    void GetTitle(CString& text);
    BOOL HasEvents() const { return m_cursor.GetCount() > 0 ? TRUE : FALSE; }
    void CloseFrame();

    // ---- caret and scrolling
    void DrawCaret(CDC* dc);
    void ShowCaret(CDC* dc);
    void HideCaret(CDC* dc);
    BOOL IsCaretShown() const { return m_caretShown; }
    // The caret's rectangle of the current cell, client coordinates.
    RECT GetCaretRect() const;
    void InvalidateCurrentRow(BOOL update);
    void ComputeTopRow(BOOL centre);
    void UpdateVScroll();
    void UpdateHScroll();
    int RowsPerPage() const;
    int GetTopRow() const { return m_topRow; }
    int GetCurrentRow() const { return m_currentRow; }
    int GetCurrentColumn() const { return m_currentColumn; }
    int GetFirstColumn() const { return m_firstColumn; }
    void SetCurrentCell(int row, int column);

    // ---- view state
    BOOL SaveState(CFile* file);
    // keepTracks: "View Data" of the view type, which brings the placement only.
    BOOL LoadState(CFile* file, std::uint32_t size, BOOL keepTracks);
    BOOL LoadStateBytes(const std::uint8_t* data, std::size_t size, BOOL keepTracks);

    // ---- printing
    BOOL OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrepareDC(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
    BOOL OnFilePrintPreview();
    // Command 33117: the font dialog on the print font (fixed-pitch faces).
    void ChoosePrintFont();
    BOOL CreatePrintFont(CDC* printer);
    int GetPageCount() const { return m_pageCount; }
    int GetPrintPointSize() const { return m_printPointSize; }
    const LOGFONTW& GetPrintFontDescription() const { return m_printFontDesc; }

    static int LineHeight();
    static int CharWidth();

private:
    void onPaint();
    void onSize();
    BOOL onMouseWheel(WPARAM wParam);
    void followNow(std::int32_t now);
    void rebuildKeepingRow();
    void repaintNow();
    void refreshFrameTitle();
    BOOL isMinimised() const;
    void ensurePrintFontDescription();
    void scrollRows(int rows);
    CQuorvaneDoc* projectDoc() const;
    std::int32_t nowTick() const;

    CMultiTrackEventCursor::TrackMap m_tracks;
    CMultiTrackEventCursor m_cursor;
    int m_topRow = 0;
    int m_currentRow = 0;
    int m_currentColumn = 2;
    int m_firstColumn = 0;
    BOOL m_caretShown = TRUE;
    int m_mouseMode = 0;
    // Printing.
    HFONT m_printFont = nullptr;
    BOOL m_printContinue = FALSE;
    int m_pageCount = -1;
    LOGFONTW m_printFontDesc{};
    int m_printPointSize = 10;
    BOOL m_printDescSet = FALSE;
};
