// CTVControl: the base of every windowless control inside a track-view strip. It is a
// CNWControl hosted by its strip, the widget side (CWidgetAdvise) of a parameter connection, and
// an animated control that refreshes itself from its connection while the project plays. A user
// change never touches the project: the value goes to the connection, and a gesture becomes one
// automation touch (punch-in at its start, punch-out at its end). CTVButtonControl is the base of
// the strips' two-state buttons.
//
// Threads: drawing, mouse and keys on the user-interface thread. The connection may call the
// CWidgetAdvise side from the automation engine's threads; every control then keeps the value
// and has it shown on the user-interface thread (through the registered deferred notifier, or,
// without one, through a message to its strip), never touching its window from the engine's
// thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "interfaces/widget_param_connection.h"
#include "platform/com/guid.h"
#include "platform/ui/cdc.h"
#include "ui/framework/controls/nw_control.h"

class CFile;
class CTVStripBase;

// A control that refreshes itself from its parameter while the now time moves.
class ITVAnimatedCtrl {
public:
    // 0: nothing to refresh or refreshed; 1: the parameter has no envelope.
    virtual HRESULT Animate() = 0;

protected:
    ~ITVAnimatedCtrl() = default;
};

class CTVControl : public CWidgetAdvise, public CNWControl, public ITVAnimatedCtrl {
public:
    // The tag of a control's saved layout record.
    static constexpr GUID kStateTag = platform::com::guidOf("3699B8A1-3BCF-11D4-9CD2-0050DAC9CAC1");
    static constexpr std::uint32_t kStateVersion = 1;
    // The automation category every strip parameter is bound in.
    static constexpr GUID kStripCategory = platform::com::guidOf("B7BDD966-001C-11D4-8544-009027DC745A");

    CTVControl(CNWControlSite* site, CTVStripBase* strip);
    ~CTVControl() override;

    // ---- CWidgetAdvise (what the connection asks of the control)
    HRESULT GetRange(double* minimum, double* maximum) override;
    // A value from the connection: shown without reporting back; from another thread it is
    // handed to the user-interface thread.
    HRESULT SetValue(double value) override;
    HRESULT GetValue(double* value) override;
    HRESULT OnEnableRecord(std::int32_t enabled) override;
    // The gang's tag stands for its colour (null: no gang).
    HRESULT SetGang(const std::uint32_t* tag) override;
    BOOL IsEnabled() override { return !m_readSuspended; }
    HRESULT OnEnableGroup(std::int32_t enabled) override;
    HRESULT OnReserved() override { return 0; }
    HRESULT OnUnadvise(std::uint32_t) override { return 0; }
    HRESULT OnAdvise(std::uint32_t) override { return 0; }
    HRESULT OnPunch(BOOL in) override;
    HRESULT OnModeChange(std::int32_t mode) override;
    BOOL IsContinuous() override { return !m_switch; }
    // Shows the value another thread handed over (user-interface thread).
    HRESULT Refresh() override;

    // ---- the control's own operations
    virtual HRESULT SetRecordArm(int state, BOOL apply, BOOL redraw);
    virtual BOOL IsAutomated();
    virtual CWidgetParamConnection* GetParamConnection() { return m_connection; }
    virtual int QueryFlag() { return 0; }
    virtual BOOL GetCapability(int which);
    virtual int QueryOption(int) { return 0; }
    virtual void OnDragLeave() {}
    virtual void SetValueRange(double minimum, double maximum) { SetRange(minimum, maximum); }
    virtual void GetValueRange(double* minimum, double* maximum);
    virtual void GetDisplayRange(double* minimum, double* maximum);
    // The saved layout record (tag, version, rectangle, header state). LoadState leaves the
    // file where it was and answers FALSE for a record of another tag, and for a cut record.
    virtual BOOL LoadState(CFile* file);
    virtual BOOL SaveState(CFile* file);

    // ITVAnimatedCtrl
    HRESULT Animate() override;

    // ---- CNWControl
    void Draw(CDC*) override {}
    void OnLButtonDown(UINT flags, POINT* point) override;
    void OnLButtonUp(UINT flags, POINT* point) override;
    void OnRButtonDown(UINT flags, POINT* point) override;
    void OnRButtonUp(UINT, POINT*) override {}
    // Whether the strip opens the control menu on a right click; a control with a menu of its
    // own answers FALSE.
    virtual BOOL UsesControlMenu() { return TRUE; }
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    void OnMouseMove(UINT flags, POINT* point) override;
    BOOL StepValue(int command) override;
    BOOL OnCommand(int command) override;
    void OnMouseEnter() override {}
    void OnMouseLeave() override {}
    BOOL BeginUserEdit() override;
    BOOL EndUserEdit() override;
    double GetValue() override { return m_dValue; }
    // A user change (notify) or a shown value: clamped into the range; a user change goes to the
    // connection as one touch unless a gesture is open.
    void SetValue(double value, BOOL notify) override;
    void DrawFrame(CDC* dc) override;

    // Binds the control to a parameter; 0 when it already has a connection, E_ACCESSDENIED
    // when the project has no audio document, else the creation's or the binding's result.
    HRESULT AttachParam(const WCHAR* name, double neutralValue, double initialOffset, const GUID* connectionType,
                        const GUID* container, std::uint32_t containerIndex, const GUID* parameter,
                        const WCHAR* parameterLabel, std::uint32_t parameterIndex);
    // Hands a value of the control's range to the connection as a position 0..1;
    // E_NOINTERFACE without a connection.
    HRESULT SetParamValue(double value);
    // The position 0..1 the connection carries for a value of the control's range, and the
    // value of a position the connection reports.
    virtual double ParamPositionOf(double value) const;
    virtual double ValueOfParamPosition(double position) const;
    BOOL HasParamGuid(const GUID& parameter) const;
    void Show(BOOL show, BOOL animate);
    void SetBitmap(UINT id);
    // Which of the control's edit capabilities (GetCapability) are on, one bit each.
    void SetCapabilities(std::uint32_t mask) { m_capabilities = mask; }
    // Maps a value to a position 0..1 and back, over the display range while the automation
    // mode is 0 and the offset range otherwise.
    double ValueToPosition(double value) const;
    double PositionToValue(double position) const;

    // Drawing helpers of the kinds.
    static void DrawCutFrame(CDC* dc, const RECT* r);
    static void DrawButtonBox(CDC* dc, const RECT* r);
    static void Draw3dFrame(CDC* dc, const RECT* r);
    // The label and value panels of a one-line control: the label part (five average
    // characters of the strip font) and the value part in their colours, the cut frame and a
    // separator between them.
    static void DrawSplitBox(CDC* dc, const RECT* r);

    CTVStripBase* GetStrip() const { return m_strip; }
    BOOL IsTouching() const { return m_touching; }
    BOOL IsReadSuspended() const { return m_readSuspended; }
    int GetAutomationMode() const { return m_mode; }
    int GetHeaderState() const { return m_headerState; }
    void SetHeaderState(int state) { m_headerState = state; }
    BOOL HasGangColor() const { return m_hasGang; }
    COLORREF GetGangColor() const { return m_gangColor; }
    const GUID& GetParamGuid() const { return m_paramGuid; }
    std::uint32_t GetParamIndex() const { return m_paramIndex; }
    // The number of live strip controls (the shared resources live while it is above 0).
    static int LiveCount();
    // The control font every strip control draws its texts in (the plain controls' font while
    // no strip control lives or it could not be made), and its text height and average
    // character width, measured once: the unit strips size and place their controls in.
    static HFONT ControlFont();
    // The controls' picture list (9-pixel pictures of bitmap 763, white transparent): arrows
    // down, left, right and up at 0, 2, 4 and 6, each followed by its greyed form. Null while
    // no strip control lives.
    static HIMAGELIST ControlImages();
    static int ControlTextHeight();
    static int ControlCharWidth();

protected:
    // Holds a value from another thread and asks for it to be shown on the user-interface
    // thread. Buttons skip a value they already show.
    void DeferValue(double value);
    void Redraw();

    CTVStripBase* m_strip;
    double m_displayMin = 0.0;
    double m_displayMax = 127.0;
    double m_offsetMin = -127.0;
    double m_offsetMax = 127.0;
    BOOL m_switch = FALSE;
    CWidgetParamConnection* m_connection = nullptr;
    BOOL m_touching = FALSE;
    std::uint32_t m_capabilities = 7;
    BOOL m_readSuspended = FALSE;
    UINT m_bitmapId = 0;
    GUID m_paramGuid = GUID_NULL;
    std::uint32_t m_paramIndex = 0;
    int m_headerState = 0;
    int m_mode = 0;
    BOOL m_hasGang = FALSE;
    COLORREF m_gangColor = 0;
    BOOL m_dirty = FALSE;
    // Whether the open touch's BeginUserEdit ran the plain control's gesture start.
    BOOL m_baseEditOpen = FALSE;
    // The value as last shown, readable from any thread, and the value waiting to be shown.
    std::atomic<double> m_shown{-1.0};
    std::atomic<double> m_deferred{0.0};
    std::atomic<bool> m_deferredPending{false};
    BOOL m_skipSameDeferred = FALSE;
};

class CTVButtonControl : public CTVControl {
public:
    CTVButtonControl(CNWControlSite* site, CTVStripBase* strip);
    ~CTVButtonControl() override;

    // The button's action: a left click released inside it, or Enter.
    virtual void OnClick() = 0;

    void Draw(CDC* dc) override;
    void SetSize(const SIZE* size, BOOL redraw) override;
    void SetPosition(const POINT* point, BOOL redraw) override;
    void OnLButtonUp(UINT flags, POINT* point) override;
    void OnLButtonDblClk(UINT, POINT*) override {}
    BOOL StepValue(int command) override;
    void DrawGangMarker(CDC* dc);

    const RECT& GetMarkerRect() const { return m_marker; }
    static int LiveButtons();

private:
    void UpdateRects();
    RECT m_marker{};
    RECT m_whole{};
};
