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
class CCmdUI;
class CProperty;
class IEventPropsDialogs;
class CQuorvaneDoc;
class CSeq;
class CStream;
class CTrack;

// The view type's GUID, also the key of its "View Data".
inline constexpr GUID kEventViewTypeGuid = platform::com::guidOf("{14646781-F781-11CF-B2A5-00AA0061EA5D}");

// Hints of the project document the list answers.
inline constexpr LPARAM kEvHintNowTime = 14;
inline constexpr LPARAM kEvHintStreamRemoved = 17;

// Commands of the list: one per event kind hidden or shown, the kind filter dialog, insert,
// delete and listing events outside their clips.
inline constexpr UINT ID_EVENT_LIST_KIND_FIRST = 33183;  // .. 33199
inline constexpr UINT ID_EVENT_LIST_KIND_LAST = 33199;
inline constexpr UINT ID_EVENT_LIST_KIND_SHAPE = 33427;
inline constexpr UINT ID_EVENT_LIST_FILTER = 33200;
inline constexpr UINT ID_EVENT_LIST_INSERT = 33201;
inline constexpr UINT ID_EVENT_LIST_DELETE = 33202;
inline constexpr UINT ID_EVENT_LIST_OUTSIDE_CLIPS = 33545;
// The list's context menu and its messages.
inline constexpr UINT kEventListContextMenu = 570;
inline constexpr UINT kIdsEventListOneTrackShown = 16604;
inline constexpr UINT kIdsEventListEditFailed = 17146;
// The view type opened for an audio event's data cells.
inline constexpr UINT kEventListAudioViewCommand = 32802;
// The kind byte a kind command hides or shows; 0 for other commands.
std::uint8_t EventListKindOfCommand(UINT id);

// The bank/patch picker and the chord dialog of the preferences and dialogs library, which
// ranks above the list; the program registers them at start-up. Without them the edits beep.
void SetEventPropsDialogs(IEventPropsDialogs* dialogs);
IEventPropsDialogs* GetEventPropsDialogs();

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
    // The list's own keys (caret keys, Insert, Delete) reach it before the main window's
    // accelerators, which give some of them other meanings.
    BOOL PreTranslateMessage(MSG* msg) override;

    // ---- rows and cells
    // The text of a cell of an event of a stream; its length (0: empty).
    int GetCellText(CStream* stream, const CEvent& event, int column, CString& text, CellFormat* format);
    int GetRowCount() const { return m_cursor.GetCount(); }
    // The event's whole tick, also for an audio clip timed in samples.
    static std::int32_t EventTick(CStream* stream, const CEvent& event);
    // The key signature that spells the track's notes at the tick (the meter map's key, moved
    // by a key offset that is not whole octaves).
    static int KeySignatureAt(CSeq* seq, CTrack* track, std::int32_t tick);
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

    // ---- moving the current cell, keys, mouse and selection
    // The cell under a client point becomes current (the now time follows the event while
    // stopped); FALSE when the point hits no cell. `cell` receives the cell's rectangle.
    BOOL MoveCaretTo(int x, int y, RECT* cell = nullptr);
    void MoveCaretByKey(UINT key);
    void PaintSelectionMark(int row, BOOL selected);
    int GetMouseMode() const { return m_mouseMode; }
    BOOL IsAuditioning() const { return m_auditioning; }

    // ---- hidden kinds
    // Hides a shown kind or shows a hidden one; the list is rebuilt at the now time and the
    // current row limited, the top row going to 0 when asked.
    void ToggleKind(std::uint8_t kind, BOOL resetTop);
    // Shows or hides a kind without moving the top row.
    void SetKindShown(std::uint8_t kind, BOOL show);
    void UpdateKindCommand(CCmdUI* ui, std::uint8_t kind);
    void ToggleOutsideClips();

    // ---- editing
    // key: VK_RETURN with a first character (0 or a typed one) for the in-cell editor; '+',
    // '-', '[' or ']' to step the value.
    void EditCurrentCell(UINT key, WCHAR first);
    BOOL EditProperty(UINT key, WCHAR first, CProperty* property, BOOL extend);
    BOOL ChangeEventKind(CTrack* track, CEvent* event);
    BOOL ReplaceEvent(CStream* oldStream, std::int32_t oldIndex, CStream* newStream, const CEvent& event,
                      std::int32_t* newIndex);
    static CTrack* FindNeighbourTrack(const CMultiTrackEventCursor::TrackMap& tracks, CTrack* track, int direction,
                                      CQuorvaneDoc* doc);
    void InsertEvent();
    void DeleteCurrentEvent();
    BOOL AuditionCurrentEvent(BOOL noteOff);
    // Set while the chord dialog is open, so that a second one does not open.
    static BOOL IsBusy();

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
    // Input handlers.
    void onKeyDown(UINT key, LPARAM flags);
    void onKeyUp(UINT key);
    void onChar(UINT ch);
    void onLButtonDown(UINT flags, POINT at);
    void onLButtonDblClk(UINT flags, POINT at);
    void onLButtonUp();
    void onMouseMove(UINT flags, POINT at);
    void onCancelMode();
    void onRButtonDown(POINT at);
    void markClick(BOOL ctrl, POINT at);
    void markDrag(POINT at);
    void rangeClick(POINT at);
    void shiftSelect(int from, int to);
    void toggleCurrentSelection();
    void auditionWhileButtonDown();
    void valueDrag(UINT flags, POINT at);
    void installCommands();
    void setNowTick(std::int32_t tick);
    BOOL isPlaying() const;
    // Editing helpers.
    void commitEdit(CStream* stream, std::int32_t index, const CEvent& event);
    void editTime(CStream* stream, std::int32_t index, CEvent event, UINT key, WCHAR first);
    void moveToNeighbour(CStream* stream, std::int32_t index, const CEvent& event, UINT key);
    void rebuildAtNow();
    void invalidateFromCurrentRow();
    void invalidateCurrentCell();
    void showEditFailed();
    CTrack* trackOfStream(CStream* stream) const;
    std::int32_t bankMethodFor(CTrack* track, const CEvent& event) const;
    // The bank/patch picker on a field of a patch event; a beep and FALSE without one.
    BOOL pickBankPatch(CTrack* track, CEvent* event, int field);

    CMultiTrackEventCursor::TrackMap m_tracks;
    CMultiTrackEventCursor m_cursor;
    int m_topRow = 0;
    int m_currentRow = 0;
    int m_currentColumn = 2;
    int m_firstColumn = 0;
    BOOL m_caretShown = TRUE;
    int m_mouseMode = 0;
    RECT m_dragCell{};
    int m_lastDragY = -1;
    BOOL m_toggleDrag = FALSE;
    int m_dragAnchor = 0;
    BOOL m_auditioning = FALSE;
    // Process-wide: the chord dialog is open.
    static BOOL s_busy;
    // Printing.
    HFONT m_printFont = nullptr;
    BOOL m_printContinue = FALSE;
    int m_pageCount = -1;
    LOGFONTW m_printFontDesc{};
    int m_printPointSize = 10;
    BOOL m_printDescSet = FALSE;
};
