// The markers view (command 32826, one per project): a list with one row per marker of the
// project's marker map, in map order, showing its SMPTE time, a lock symbol for a marker locked
// to SMPTE time, its measure:beat:tick time, its pitch and its name, under column headings.
// Selecting rows selects the time range the markers span and moves the now time to the caret's
// marker; the user inserts a marker at the now time, edits, deletes, locks and unlocks markers
// with undo, and prints the list. The list keeps no strings: each row holds its marker's index
// and every text is made from the map when asked. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/guid.h"
#include "platform/ui/printing.h"
#include "ui/framework/controls/flat_bar.h"
#include "ui/views/time/time_view_frames.h"

class CMarkerMap;
class CQuorvaneDoc;
class CSeq;
class CMarkersView;

inline constexpr GUID kMarkersViewTypeGuid = platform::com::guidOf("{14646789-F781-11CF-B2A5-00AA0061EA5D}");
inline constexpr GUID kMarkersViewSecondGuid = platform::com::guidOf("{8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}");

class CMarkersViewFactory : public CAppViewFactory {
public:
    static constexpr UINT kMenu = 413, kTitle = 18176, kAccelerators = 398;
    void GetViewTypeGuid(GUID* out) override { *out = kMarkersViewTypeGuid; }
    // The floating frame for the floating host (given, or else the factory's own), the MDI frame
    // for the null GUID and any other.
    const CRuntimeClass* GetFrameClass(const GUID* host) override;
    const CRuntimeClass* GetViewClass() override;
    void GetSecondGuid(GUID* out) override { *out = kMarkersViewSecondGuid; }
    UINT GetMenuId() override { return kMenu; }
    UINT GetTitleStringId() override { return kTitle; }
    UINT GetAcceleratorId() override { return kAccelerators; }
};
CMarkersViewFactory* GetMarkersViewFactory();
// Registers the factory under command 32826.
BOOL RegisterMarkersViewType();

inline CBaseAppViewFactory* MarkersViewFactoryBase() { return GetMarkersViewFactory(); }
class CMarkersViewMDIFrame : public CTimeViewMDIFrame<&MarkersViewFactoryBase> {};
class CMarkersViewFloatingFrame : public CTimeViewFloatingFrame<&MarkersViewFactoryBase> {};

// The owner-drawn list of the markers view. It keeps no strings: text requests are answered
// from the marker map. Enter, Insert and Delete send the view's properties, insert and delete
// commands when they are enabled, and beep when not.
class CListBoxMv : public time_views::CTimeListBox {
public:
    // Notify, owner-draw fixed, no integral height, wants keyboard input, extended selection,
    // disable-no-scroll.
    static constexpr DWORD kListStyles = 0x1D11;
    // A name is cut at this many characters in the row text.
    static constexpr int kMaxName = 255;

    explicit CListBoxMv(CMarkersView* view);
    BOOL Create(CWnd* parent) { return CreateList(parent, kListStyles); }
    void SetDocument(CQuorvaneDoc* doc) { m_doc = doc; }
    CQuorvaneDoc* GetDocument() const { return m_doc; }

    // "U" or "L", the SMPTE text, the measure:beat:tick text and the name (at most 255
    // characters), separated by spaces; empty for an index past the markers.
    static CString RowText(CSeq* seq, int index);
    // The marker index a row holds.
    int MarkerIndexOfRow(int row) const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CMarkersView* m_view;
    CQuorvaneDoc* m_doc = nullptr;
};

class CMarkersView : public CPrintView, public CAppView {
public:
    // Commands of the view.
    static constexpr UINT kLockToggle = 33161, kInsert = 33162, kDelete = 33163, kProperties = 33164;
    static constexpr UINT kPrintFont = 33117, kPrint = 57607, kPrintPreview = 57609;
    static constexpr UINT kToolbar = 398, kToolbarId = 0xE800;
    static constexpr int kColorBar = 102, kColorBackground = 94;
    static constexpr UINT kLockBitmap = 16061;
    // Column headings, print title, undo names and the view's title.
    static constexpr UINT kHeadSmpte = 16758, kHeadLock = 16759, kHeadMbt = 16760, kHeadPitch = 17425,
                          kHeadName = 16761, kHeadPrintMbt = 16744, kPrintFace = 16742, kPrintTitle = 17005,
                          kLockUndoName = 16883, kDeleteUndoName = 16988, kViewTitle = 17225;
    static constexpr UINT kIdsCommandFailed = 0xF109;

    CMarkersView();
    ~CMarkersView() override;
    static const CRuntimeClass* Class();

    CListBoxMv* GetList() { return &m_list; }
    CFlatBar* GetToolBar() { return m_toolbar.get(); }
    CQuorvaneDoc* Doc() const;
    CSeq* Seq() const;

    // Rebuilds the rows from the marker map, keeping the top row.
    void Refill();
    // 0 none locked, 1 all locked, 2 mixed (also with no row selected).
    int SelectionLockState() const;
    // The list's selection became the project's: the caret's marker becomes the now time while
    // stopped, the selected markers' span the selection's time range.
    void OnListSelectionChanged();

    void InsertMarker();
    void DeleteMarkers();
    void EditMarker();
    void ToggleLocks();
    void ChoosePrintFont();
    BOOL OnFilePrintPreview();

    // ---- CView
    void OnDraw(CDC* dc) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // ---- printing
    BOOL OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrepareDC(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
    int GetLastPage() const { return m_lastPage; }
    int GetPrintPointSize() const { return m_printPointSize; }
    const LOGFONTW& GetPrintFontDescription() const { return m_printFontDesc; }

    // ---- CAppView
    CBaseAppViewFactory* GetFactory() override { return GetMarkersViewFactory(); }
    int GetViewCommandId() override { return static_cast<int>(ID_VIEW_MARKERS); }
    void FormatTitle(CString& title) override;
    CWnd* GetViewWnd() override { return this; }
    CView* GetMainView() override { return this; }
    BOOL SaveState(CFile* file, int mode) override;
    BOOL LoadState(CFile* file, const GUID* guid, std::uint32_t length, int mode) override;
    void OnAppNotify(WPARAM, LPARAM) override {}

private:
    int onCreate();
    void onSize(int cx, int cy);
    void drawItem(const DRAWITEMSTRUCT* item);
    void installCommands();
    void ensurePrintFontDescription();
    BOOL createPrintFont(CDC* printer);
    void registerOnce();

    HACCEL m_accelerators = nullptr;
    std::unique_ptr<CFlatBar> m_toolbar;
    CListBoxMv m_list;
    HFONT m_printFont = nullptr;
    LOGFONTW m_printFontDesc{};
    BOOL m_printFontSet = FALSE;
    BOOL m_continuePrinting = FALSE;
    int m_lastPage = -1;
    int m_printPointSize = 10;
    CBaseDocument* m_registeredDoc = nullptr;
};
