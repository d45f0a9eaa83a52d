// The big time view (command 32886, one per project): the project's now time in large digits,
// as measure:beat:tick or as SMPTE time. A left click switches between the two; a right click
// opens the font dialog for the typeface, size and colour, which the "Big Time" settings keep
// for the next start. The frame is sized to the widest time text in the font. Minimised, the view
// shows the measure and beat and repaints only when they change. Each picture is built off
// screen and copied, so the digits do not flicker. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/system/cstring.h"
#include "ui/views/time/time_view_frames.h"

class CQuorvaneDoc;
class CSeq;

namespace time_views {

// The display font's settings under "Big Time".
struct BigTimeSettings {
    static constexpr int kDefaultSize = 30;
    static constexpr COLORREF kDefaultColour = 255;  // red
    static constexpr int kMinSize = 8, kMaxSize = 96;
    CString name;
    int size = kDefaultSize;
    COLORREF colour = kDefaultColour;
};
// A colour written as a decimal number; text that is no number, or a number that is no colour
// (outside 0 to 0xFFFFFF), gives the default red.
COLORREF ParseBigTimeColour(const CString& text);
// A size outside 8 to 96 points gives 30.
int CheckBigTimeSize(std::int64_t size);
// The three values of the user's "Big Time" key, checked as above; missing ones take their
// defaults (the name: string 16927).
BigTimeSettings ReadBigTimeSettings();
void WriteBigTimeSettings(const BigTimeSettings& settings);

}  // namespace time_views

inline constexpr GUID kBigTimeViewTypeGuid = platform::com::guidOf("{1464678B-F781-11CF-B2A5-00AA0061EA5D}");
inline constexpr GUID kBigTimeViewSecondGuid = platform::com::guidOf("{8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}");

class CBigTimeViewFactory : public CAppViewFactory {
public:
    static constexpr UINT kMenu = 421, kTitle = 18174, kAccelerators = 507;
    void GetViewTypeGuid(GUID* out) override { *out = kBigTimeViewTypeGuid; }
    const CRuntimeClass* GetFrameClass(const GUID* host) override;
    const CRuntimeClass* GetViewClass() override;
    void GetSecondGuid(GUID* out) override { *out = kBigTimeViewSecondGuid; }
    UINT GetMenuId() override { return kMenu; }
    UINT GetTitleStringId() override { return kTitle; }
    UINT GetAcceleratorId() override { return kAccelerators; }
};
CBigTimeViewFactory* GetBigTimeViewFactory();
// Registers the factory under command 32886.
BOOL RegisterBigTimeViewType();

inline CBaseAppViewFactory* BigTimeViewFactoryBase() { return GetBigTimeViewFactory(); }
// The frames tell their view each size change of their own, so that it knows when they are
// minimised (a child window keeps its size then).
template <typename Base>
class CBigTimeHostFrame : public Base {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        const LRESULT result = Base::WindowProc(message, wParam, lParam);
        if (message == WM_SIZE && this->m_hWnd)
            if (CView* view = this->GetActiveView(); view && view->GetSafeHwnd())
                view->SendMessage(WM_SIZE, wParam, lParam);
        return result;
    }
};
class CBigTimeViewMDIFrame : public CBigTimeHostFrame<CTimeViewMDIFrame<&BigTimeViewFactoryBase>> {};
class CBigTimeViewFloatingFrame : public CBigTimeHostFrame<CTimeViewFloatingFrame<&BigTimeViewFactoryBase>> {};

class CBigTimeView : public CView, public CAppView {
public:
    static constexpr UINT kFaceName = 16927, kFallbackFace = 16651, kMinimisedFormat = 16652, kViewTitle = 17238;
    // The font dialog's options: screen fonts, from the description, effects (colour), no vector
    // fonts, limited size, existing fonts only.
    static constexpr DWORD kFontDialogFlags = 0x12941;
    static constexpr int kDialogMinSize = 18, kDialogMaxSize = 96;

    CBigTimeView();
    ~CBigTimeView() override;
    static const CRuntimeClass* Class();

    CQuorvaneDoc* Doc() const;
    CSeq* Seq() const;

    BOOL IsSmpte() const { return m_smpte; }
    BOOL IsMinimised() const { return m_minimised; }
    int GetFontSize() const { return m_fontSize; }
    COLORREF GetFontColour() const { return m_fontColour; }
    const CString& GetFontName() const { return m_fontName; }
    SIZE GetPreferredSize() const { return SIZE{m_preferredWidth, m_preferredHeight}; }
    // How many repaints the view asked for (tests count the skipped ones).
    int GetRepaintRequests() const { return m_repaintRequests; }
    // The text the normal form shows now.
    CString TimeText();

    // (Re)creates the display font; with resizing the frame takes the preferred size.
    void CreateDisplayFont(BOOL resize);
    void ChooseFont();
    // Draws the whole picture into a DC of the client's size.
    void DrawPicture(HDC dc, const RECT& client);

    // ---- CView
    void OnDraw(CDC* dc) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // ---- CAppView
    CBaseAppViewFactory* GetFactory() override { return GetBigTimeViewFactory(); }
    int GetViewCommandId() override { return static_cast<int>(ID_VIEW_BIG_TIME); }
    void FormatTitle(CString& title) override;
    CWnd* GetViewWnd() override { return this; }
    CView* GetMainView() override { return this; }
    BOOL SaveState(CFile* file, int mode) override;
    BOOL LoadState(CFile* file, const GUID* guid, std::uint32_t length, int mode) override;

private:
    void repaint(BOOL erase);
    void registerOnce();

    HFONT m_font = nullptr;
    // The off-screen picture, kept while the client keeps its size.
    HBITMAP m_picture = nullptr;
    SIZE m_pictureSize{};
    // The rows the time's text may cover in the last full-size picture, and its client size.
    RECT m_textBand{};
    SIZE m_textBandClient{};
    int m_fontSize = time_views::BigTimeSettings::kDefaultSize;
    COLORREF m_fontColour = time_views::BigTimeSettings::kDefaultColour;
    BOOL m_smpte = FALSE;
    BOOL m_minimised = FALSE;
    CString m_fontName;
    int m_preferredWidth = 0;
    int m_preferredHeight = 0;
    int m_shownMeasure = -1;
    int m_shownBeat = -1;
    int m_repaintRequests = 0;
    CBaseDocument* m_registeredDoc = nullptr;
};
