// CNWControl: the base of every windowless, owner-drawn control. A control has no window; it
// lives on a CNWControlSite, which paints it, routes input to it and takes its notifications.
// It holds a rectangle, a double value with range, default and steps, a name and a value text, a
// look record, a word of 2-bit state fields, and the protocol of a user gesture (press, drag,
// release) bracketed by BeginUserEdit/EndUserEdit. UI thread only.
#pragma once

#include <cstdint>

#include "platform/system/cstring.h"
#include "platform/ui/cdc.h"
#include "platform/ui/ole_drop.h"
#include "ui/framework/controls/nw_control_site.h"

// The look of a control: colours and text options. SetLook copies the fields whose bit is set
// in dwMask.
struct NWCTRLLOOK {
    COLORREF crBack;
    COLORREF crBackChecked;
    COLORREF crBackDisabled;
    COLORREF crText;
    COLORREF crTextChecked;
    COLORREF crTextDisabled;
    COLORREF crFrame;
    DWORD style;
    int nAlign;
    int nMargin;
    int nAbbrevLength;
    int nLongName;
    DWORD dwMask;
};

// Mask bits of NWCTRLLOOK.
inline constexpr DWORD NWLM_BACK = 0x1, NWLM_BACKCHECKED = 0x2, NWLM_BACKDISABLED = 0x4, NWLM_TEXT = 0x8,
    NWLM_TEXTCHECKED = 0x10, NWLM_TEXTDISABLED = 0x20, NWLM_SHOWNAME = 0x40, NWLM_SHOWVALUE = 0x80,
    NWLM_HOTTRACK = 0x100, NWLM_FOCUSFRAME = 0x200, NWLM_VALUETIP = 0x400, NWLM_BOLD = 0x800,
    NWLM_ALIGN = 0x1000, NWLM_MARGIN = 0x2000, NWLM_ABBREV = 0x4000, NWLM_INTERACTIVE = 0x8000,
    NWLM_OWNFONT = 0x10000, NWLM_FRAME = 0x20000, NWLM_TRANSPARENT = 0x4000, NWLM_ALL = 0xFFFFFFFF;

// Style fields of the look (2 bits each; a field is on when not 0), by their lowest bit.
enum NWLookStyle : int {
    kNWStyleShowName = 0,
    kNWStyleShowValue = 2,
    kNWStyleHotTrack = 4,
    kNWStyleFocusFrame = 6,
    kNWStyleValueTip = 8,
    kNWStyleBold = 10,
    kNWStyleInteractive = 12,
    kNWStyleTransparent = 14,
    kNWStyleOwnFont = 16,
};

// Fields of the state word (signed 2-bit fields), by their lowest bit.
enum NWStateField : int {
    kNWStateUser = 0,
    kNWStateDrag = 2,
    kNWStateVisible = 4,
    kNWStateTabStop = 6,
    kNWStateFocus = 8,
    kNWStateHot = 10,
    kNWStateRedraw = 12,
    kNWStateMenuOpen = 14,
    kNWStateInput = 18,
    kNWStateRecent = 20,
    kNWStateAltRange = 22,
    kNWStateIndicator = 24,
    kNWStateOutline = 26,
    kNWStateThickOutline = 28,
    kNWStatePlainText = 30,
};

// The look every control starts with.
NWCTRLLOOK DefaultNWLook();

class CNWControl {
public:
    explicit CNWControl(CNWControlSite* site);
    CNWControl(const CNWControl&) = delete;
    CNWControl& operator=(const CNWControl&) = delete;
    virtual ~CNWControl();

    virtual void Draw(CDC* dc) = 0;
    // A host event with one argument; kinds that react to their host override it.
    virtual void OnHostEvent(DWORD) {}
    virtual void SetFocusState(int state, BOOL redraw);
    virtual void Update();
    virtual void SetSize(const SIZE* size, BOOL redraw);
    virtual void GetSize(SIZE* size);
    virtual void SetPosition(const POINT* point, BOOL redraw);
    // Field 0 of the state word, free for control kinds; setting it does not redraw.
    virtual int GetStateField0() { return GetField(kNWStateUser); }
    virtual void SetStateField0(int state) { SetField(kNWStateUser, state); }
    int GetUserState() { return GetStateField0(); }
    void SetUserState(int state) { SetStateField0(state); }
    virtual void SetVisible(int visible);
    virtual void EnableInput(int enable);
    // The input-enabled field: the control has a value the user (and the keyboard) may change.
    virtual int GetValueFlags() { return GetField(kNWStateInput); }
    BOOL IsInputEnabled() { return GetValueFlags() != 0; }
    virtual DWORD GetTimeSinceChange();
    virtual void UpdateRecentChange();
    virtual BOOL CanTakeFocus(DWORD) { return TRUE; }
    virtual void SetLook(const NWCTRLLOOK* look);
    virtual void GetLook(NWCTRLLOOK* look);
    virtual BOOL HitTest(const POINT* point);
    // The press (drag-state) field: 1 while a gesture that began on the control is in progress.
    virtual int GetPressState() { return GetField(kNWStateDrag); }
    virtual void ClearPressState() { SetField(kNWStateDrag, 0); }
    int GetDragState() { return GetPressState(); }
    void ClearDragState() { ClearPressState(); }
    virtual void OnLButtonDown(UINT flags, POINT* point);
    virtual void OnLButtonUp(UINT flags, POINT* point);
    virtual void BeginTrack(UINT flags, POINT* point);
    virtual void OnRButtonDown(UINT flags, POINT* point);
    virtual void OnRButtonUp(UINT flags, POINT* point);
    virtual void OnLButtonDblClk(UINT flags, POINT* point);
    virtual void OnMouseMove(UINT flags, POINT* point);
    virtual BOOL StepValue(int command);
    virtual BOOL OnCommand(int) { return FALSE; }
    virtual void OnKeyHook(DWORD) {}
    virtual void OnMouseEnter();
    virtual void OnMouseLeave();
    virtual BOOL OnDrop(const POINT*, COleDataObject*, DROPEFFECT) { return FALSE; }
    // Asked when a drag enters the host: TRUE when the control could take the data.
    virtual BOOL OnDragEnter(const POINT*, COleDataObject*) { return FALSE; }
    virtual BOOL OnDragOver(const POINT*, COleDataObject*) { return FALSE; }
    virtual void ShowDropHighlight(BOOL) {}
    virtual BOOL BeginUserEdit();
    virtual BOOL EndUserEdit();
    virtual const CString& GetText() { return m_strName; }
    const CString& GetName() { return GetText(); }
    virtual void SetName(const CString& name);
    // The caption: the value text, which toggles, buttons and drop-downs show.
    virtual CString GetCaption() { return m_strValueText; }
    CString GetValueText() { return GetCaption(); }
    virtual void GetToolTipText(CString* text);
    virtual double GetValue() { return m_dValue; }
    virtual void SetValue(double value, BOOL notify);
    virtual double GetDefaultValue();
    virtual void SetDefaultValue(double value);
    virtual void SetRange(double minimum, double maximum);
    // The caption again; kinds that edit text answer their own text.
    virtual CString GetCaptionRef() { return m_strValueText; }
    CString GetEditText() { return GetCaptionRef(); }
    // The two words are the indicator box's width and height (negative: from the right or bottom).
    virtual void SetUserWords(int cx, int cy);
    void SetIndicatorSize(int cx, int cy) { SetUserWords(cx, cy); }
    virtual void UpdateToolRect();
    // The third text: the separator between name and value text in tips.
    virtual void SetExtraText(const CString& separator) { m_strSeparator = separator; }
    void SetSeparator(const CString& separator) { SetExtraText(separator); }
    virtual void GetTipText(CString* text);
    // The host's own tag for the control (-1 at construction).
    virtual int GetCommandId() { return m_nUserData; }
    virtual void SetCommandId(int id) { m_nUserData = id; }
    virtual void SetAltRange(int on) { SetFieldAndInvalidate(kNWStateAltRange, on); }
    virtual void ShowIndicator(int on) { SetFieldAndInvalidate(kNWStateIndicator, on); }
    virtual void SetIndicatorColor(COLORREF colour);
    virtual void SetOutline(int on) { SetFieldAndInvalidate(kNWStateOutline, on); }
    // The record state: the outline field (armed controls draw the red outline).
    virtual int GetRecordState() { return GetField(kNWStateOutline); }
    int GetOutline() { return GetRecordState(); }
    virtual void SetThickOutline(int on) { SetFieldAndInvalidate(kNWStateThickOutline, on); }
    virtual void SetPlainText(int on) { SetFieldAndInvalidate(kNWStatePlainText, on); }
    virtual double GetSmallStep() { return (m_dMax - m_dMin) / m_dSmallDiv; }
    virtual double GetLargeStep() { return (m_dMax - m_dMin) / m_dLargeDiv; }
    // Kinds that show a value on another scale than they store override both.
    virtual double ValueToDisplay(double v) { return v; }
    virtual double DisplayToValue(double v) { return v; }
    virtual void RebuildDisplayName();
    virtual void DrawFrame(CDC* dc);
    virtual void DrawIndicator(CDC* dc);
    virtual void ShowValueTip(POINT point);
    virtual void UpdateValueTip(const POINT* point);
    virtual void HideValueTip();
    virtual void DrawOutline(CDC* dc);
    virtual void DrawThickOutline(CDC* dc);
    virtual void OnRectChanged() {}
    virtual const RECT& GetRect() { return m_rect; }

    void SetTabStop(int on) { SetField(kNWStateTabStop, on); }
    void SetFont(const LOGFONTW* font);
    // The menu-open state; while it is set, where receives the point of the menu request.
    int GetMenuState(POINT* where);

    UINT GetId() const { return m_nId; }
    double GetMinimum() const { return m_dMin; }
    double GetMaximum() const { return m_dMax; }
    CNWControlSite* GetSite() const { return m_pSite; }
    const CString& GetDisplayName() const { return m_strDisplayName; }
    int GetEditDepth() const { return m_nEditDepth; }
    DWORD GetStateWord() const { return m_dwState; }
    // Reads a state field as a signed 2-bit value (a stored 3 reads -1).
    int GetField(int bit) const;
    // Stores the low two bits of value in the field, without redraw.
    void SetField(int bit, int value);
    BOOL IsVisible() const { return GetField(kNWStateVisible) != 0; }
    BOOL LookHas(int styleBit) const { return ((m_look.style >> styleBit) & 3) != 0; }

    // The shared drawing objects (valid while any control exists).
    static HFONT SmallFont();
    static HFONT NormalFont();
    static HFONT LargeFont();
    static HFONT BoldFont();
    static int InstanceCount();

protected:
    // The decorations every kind draws after its content, in the shared order: raised edge while
    // hot, indicator, focus frame, red outline.
    void DrawDecorations(CDC* dc);
    // The font the drawing conventions pick: own, bold or normal.
    HFONT TextFont() const;
    // The text colour the drawing conventions pick: crText, or crTextDisabled without input.
    COLORREF TextColour();
    // Draws text single-line, vertically centred, end-ellipsis, in the rectangle inset by
    // nMargin on the alignment's side.
    void DrawLookText(CDC* dc, const CString& text, RECT area);
    // DrawLookText with the font and colour on a transparent background; the DC's settings are
    // restored afterwards.
    void DrawTextIn(CDC* dc, const CString& text, const RECT& area, HFONT font, COLORREF colour);
    // The raised edge while hot with hot tracking, and the focus frame while focused with the
    // focus-frame option: the decorations of kinds that draw them apart from the others.
    void DrawHotEdge(CDC* dc);
    void DrawFocusFrameIfFocused(CDC* dc);
    // Fills r with colour by an opaque empty text output, keeping the background colour.
    static void FillSolid(CDC* dc, const RECT& r, COLORREF colour);
    void SetFieldAndInvalidate(int bit, int value);
    void MarkGeometryChange(bool changed);

    CNWControlSite* m_pSite;
    UINT m_nId;
    RECT m_rcExtra1{};
    RECT m_rcExtra2{};
    int m_nUserData = -1;
    RECT m_rect{};
    POINT m_ptAnchor{};
    POINT m_ptLast{};
    double m_dValue = -1.0;
    double m_dDefault = 0.5;
    double m_dAltDefault = 0.5;
    double m_dMin = 0.0;
    double m_dMax = 1.0;
    double m_dSmallDiv = 127.0;
    double m_dLargeDiv = 30.0;
    CString m_strName;
    CString m_strDisplayName;
    CString m_strValueText;
    std::uint32_t m_dwChangeTime = 0;
    int m_nEditDepth = 0;
    NWCTRLLOOK m_look;
    CString m_strSeparator;
    DWORD m_dwState = 0x40041050;
    COLORREF m_crIndicator = 0;
    CString m_strExtra;
    int m_nIndicatorWidth = 5;
    int m_nIndicatorHeight = 4;
    HFONT m_hOwnFont = nullptr;
};
