// The file information view (command 32842, one per project): the project's seven descriptive
// texts in six one-line edits and a notes edit, with a button that shows the project's
// statistics. Tab and Shift+Tab step between the edits by control id, Escape brings the view's
// frame to the front, and typing marks the project modified. Saving the project hands the texts
// back to it. Print Preview lays the texts out on pages: a header, on the first page the six
// one-line texts under their labels and a rule, then the notes wrapped at spaces over as many
// pages as they need. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/system/cstring.h"
#include "platform/ui/printing.h"
#include "platform/ui/wnd.h"
#include "ui/shell/app_view.h"
#include "ui/shell/view_frames.h"

class CBaseDocument;
class CFileInfoView;
class CQuorvaneDoc;

inline constexpr GUID kFileInfoViewTypeGuid = platform::com::guidOf("{35E187C0-0A3D-11D0-B2A5-00AA0061EA5D}");
inline constexpr GUID kFileInfoViewHostGuid = platform::com::guidOf("{8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}");

class CFileInfoViewFactory : public CAppViewFactory {
public:
    static constexpr UINT kMenu = 422, kAccelerators = 510;
    void GetViewTypeGuid(GUID* out) override { *out = kFileInfoViewTypeGuid; }
    const CRuntimeClass* GetFrameClass(const GUID* host) override;
    const CRuntimeClass* GetViewClass() override;
    void GetSecondGuid(GUID* out) override { *out = kFileInfoViewHostGuid; }
    UINT GetMenuId() override { return kMenu; }
    UINT GetAcceleratorId() override { return kAccelerators; }
};
CFileInfoViewFactory* GetFileInfoViewFactory();
// Registers the factory under command 32842.
BOOL RegisterFileInfoViewType();

// The view's MDI frame: a child frame that takes the view type from the factory.
class CFileInfoViewFrame : public CChildFrame {
public:
    CFileInfoViewFrame();
};

// The notes as printed lines: each carriage return (with its line feed) ends a line and adds a
// blank one; a longer paragraph is broken at spaces so that each line fits (`fits` answers
// whether a text is narrow enough), the spaces at a break dropped, a word wider than a whole line
// cut where it stops fitting. With `byCharacter` (the Japanese interface) lines break after any
// character, except that a line never starts with closing punctuation.
std::vector<std::u16string> WrapNotesText(const std::u16string& text,
                                          const std::function<bool(const std::u16string&)>& fits, bool byCharacter);

// One of the view's edits: Tab, Shift+Tab and Escape are the view's; their characters are
// swallowed.
class CFileInfoEdit : public CWnd {
public:
    CFileInfoEdit() = default;
    void Bind(CFileInfoView* view, int id) {
        m_view = view;
        m_id = id;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CFileInfoView* m_view = nullptr;
    int m_id = 0;
};

class CFileInfoView : public CPrintView, public CAppView {
public:
    static constexpr int kTextCount = 7, kLineCount = 6;
    static constexpr int kNotes = 6, kStatsButton = 7;
    static constexpr UINT kFirstLabel = 16997, kButtonText = 17003, kViewTitle = 17348;
    static constexpr UINT kPrintHeader = 16670, kPrintFace = 16674, kFirstPrintLabel = 16676, kWidestLabel = 16720;
    static constexpr UINT kPrint = 57607, kPrintPreview = 57609;
    // The point size of the print font.
    static constexpr int kPrintPointSize = 12;
    static constexpr int kPageLimit = 32767;

    CFileInfoView();
    ~CFileInfoView() override;
    static const CRuntimeClass* Class();

    CQuorvaneDoc* Doc() const;
    CWnd* Edit(int id) { return id >= 0 && id < kTextCount ? &m_edits[id] : nullptr; }
    CWnd* Button() { return &m_button; }
    CString GetEditText(int id) const;
    // The width of the label column and the id of the control that had the focus last, shared
    // by all views of this kind.
    static int GetLabelWidth();
    static int GetLastFocusId();

    // Moves the focus from edit `id` to the next control (Tab) or the previous edit
    // (Shift+Tab).
    void StepFocus(int id, bool back);
    // Brings the view's frame to the front of the MDI client.
    void ActivateOwnFrame();
    void ShowStatistics();
    BOOL OnFilePrintPreview();

    // ---- CView
    void OnDraw(CDC*) override {}
    void OnInitialUpdate() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrepareDC(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;

    // ---- CAppView
    CBaseAppViewFactory* GetFactory() override { return GetFileInfoViewFactory(); }
    int GetViewCommandId() override { return static_cast<int>(ID_VIEW_FILE_INFO); }
    void FormatTitle(CString& title) override;
    CWnd* GetViewWnd() override { return this; }
    CView* GetMainView() override { return this; }
    // With the project's data the texts (and whether the view is shown) go back to the project
    // first; the state itself is the frame's placement.
    BOOL SaveState(CFile* file, int context) override;
    // A placement record of any size but 44 bytes is ignored unread.
    BOOL LoadState(CFile* file, const GUID* guid, std::uint32_t length, int context) override;

private:
    int onCreate();
    void layout(int cx, int cy);
    void attachDocument();
    void fill();
    // Lays out the pages up to `page` and draws that one; whether notes remain after it.
    bool printPage(HDC dc, int page, bool draw);

    CWnd m_labels[kLineCount];
    CFileInfoEdit m_edits[kTextCount];
    CWnd m_button;
    bool m_updating = false;
    bool m_attached = false;
    CBaseDocument* m_registeredDoc = nullptr;
    HFONT m_printFont = nullptr;
    bool m_notesRemain = false;
    int m_lastPage = 0;
    int m_pageLimit = kPageLimit;
};
