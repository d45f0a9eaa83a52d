// CTVStripBase: the base of every strip of the track view, one child window per track, bus or
// folder, hosted by a strip-hosting view (CTVBaseView). A strip is a window, the site of its
// windowless controls and the factory that makes them. The base owns what all strips share:
// which object the strip shows, its size and size state with the minimise and maximise buttons,
// the widget kinds to show and their order from the settings file, the saved strip-state record,
// the meter settings, the reaction to view hints, the program-wide strip resources, and the
// layout, painting helpers, mouse handling and menus every kind uses (tv_strip_input.cpp).
// User-interface thread only, except UpdateMeterValues (the view's meter tick, under the view's
// strip-list lock) and PostDeferredApply (any thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/guid.h"
#include "platform/system/cstring.h"
#include "platform/ui/wnd.h"
#include "ui/framework/controls/nw_control_site.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/track/strip_record_preview.h"

class CFile;
class CMenu;
class CNWMeterCtrl;
class CProperty;
class CQuorvaneDoc;
class CTrack;
class CTVBaseView;
class CTVControl;
class CTVDropTarget;
class CTVMaximizeButton;
class CTVMinimizeButton;
class CTVNameControl;

enum TVStripKind : std::int32_t {
    kStripAudioTrack = 0,
    kStripMidiTrack = 1,
    kStripAudioBus = 2,
    kStripSurroundBus = 3,
    kStripFolder = 4,
};

// The widget kinds a strip can show (13, 16 and 17 have no name).
enum TVWidgetId : std::int32_t {
    kWidgetVolume = 0,
    kWidgetPan = 1,
    kWidgetTrim = 2,
    kWidgetInput = 3,
    kWidgetOutput = 4,
    kWidgetChannel = 5,
    kWidgetBank = 6,
    kWidgetPatch = 7,
    kWidgetKey = 8,
    kWidgetTime = 9,
    kWidgetChorus = 10,
    kWidgetReverb = 11,
    kWidgetFx = 12,
    kWidgetInterleave = 14,
    kWidgetAux = 15,
    kWidgetInputGain = 18,
    kWidgetInputPan = 19,
};
// The widget of a settings-file name (compared without regard to case); FALSE for none.
BOOL WidgetIdFromName(const CString& name, TVWidgetId* id);

// Hit areas of a strip (HitTestArea).
enum TVStripArea : int {
    kAreaBody = 0,
    kAreaHeader = 1,
    kAreaTopBorder = 2,
    kAreaBottomBorder = 3,
    kAreaBottom = 4,
    kAreaNameGrip = 5,
    kAreaNameText = 6,
    kAreaTop = 7,
};

// One send of the strip's object and its controls (tv_strip_sends.cpp). The strip owns the
// controls; a fresh record has no controls, ids -1 and a stereo target.
struct TVSendGroup {
    CNWControl* level = nullptr;
    CNWControl* pan = nullptr;
    CNWControl* panner = nullptr;
    CNWControl* lfe = nullptr;
    CNWControl* enable = nullptr;
    CNWControl* prePost = nullptr;
    CNWControl* name = nullptr;
    std::int32_t sendId = -1;
    std::int32_t second = -1;
    std::int32_t target = -1;
    BOOL targetSurround = FALSE;
};

// The control kinds of a send group, as the strips' factories know them.
inline constexpr GUID kSendLevelKind = platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A");
inline constexpr GUID kSendEnableKind = platform::com::guidOf("E86E49D7-898C-462F-9880-66DBD395A0AD");
inline constexpr GUID kSendPrePostKind = platform::com::guidOf("E1B532A8-5AB9-47D5-8CD8-539F6888F3D6");
inline constexpr GUID kSendPanKind = platform::com::guidOf("E7C35994-2A89-11D4-8552-009027DC745A");
inline constexpr GUID kSendPannerKind = platform::com::guidOf("638B2CDA-96FB-412B-81E0-CB9898B6AEBC");
inline constexpr GUID kSendLfeKind = platform::com::guidOf("897B6960-9F58-46B0-A75E-C53EF4439D0F");

// The little-endian words of the strips' saved records.
std::uint32_t StripRecordWord(const std::uint8_t* at);
void PutStripRecordWord(std::uint8_t* at, std::uint32_t value);
// Reads a saved record: the 16-byte tag, the version and the length of what follows, then the
// `need` bytes of fields this version has into `fields` (at most `capacity`), and the rest of the
// length, which is read rather than jumped over so that a length past the bytes left shows as a
// cut record. 1: read; 0: another tag; -1: a cut or lying record. Unless 1, the file stands
// where it was.
int ReadStripRecord(CFile* file, const GUID& tag, std::uint32_t (*need)(std::uint32_t version), std::uint8_t* fields,
                    std::uint32_t capacity, std::uint32_t* version);

// Makes and deletes the controls of a strip kind, by control-kind identifier.
class CTVControlFactory {
public:
    virtual CNWControl* CreateControl(const GUID*, CNWControlSite*, int) { return nullptr; }
    virtual void DestroyControl(CNWControl*) {}

protected:
    ~CTVControlFactory() = default;
};

class CTVStripBase : public CWnd, public CNWControlSite, public CTVControlFactory {
public:
    // The strip-state record's identifier and the version SaveState writes.
    static constexpr GUID kStateId = platform::com::guidOf("B45CF1C0-7CB2-11D4-9CD2-0050DAC9CAC1");
    static constexpr std::uint32_t kStateVersion = 4;
    static constexpr GUID kMinimizeKind = platform::com::guidOf("340A03C8-2C5A-45CD-8F70-6F4BF6FF5AD8");
    static constexpr GUID kMaximizeKind = platform::com::guidOf("F4F81E46-CA32-4AF7-B106-D556504BAF48");
    // The height of the header band and the width of the borders the user drags.
    static constexpr int kHeaderHeight = 18;
    // The header band's tiles: plain, and while the strip's track is (or, for a folder, holds)
    // the current track.
    static constexpr UINT kTilePicture = 2355, kCurrentTilePicture = 2357;
    static constexpr int kBorderWidth = 3;
    // The window command that hides the strip, and the message that shows values other threads
    // handed to the strip's controls.
    static constexpr UINT kCmdHideStrip = 33520;
    // The control-menu item that links a send's pan to the pan of the bus or of the track it
    // is sent from.
    static constexpr UINT kCmdLinkBusSend = 17917;
    static constexpr UINT kCmdLinkTrackSend = 17918;

    CTVStripBase(std::int32_t objectId, CTVBaseView* view, CQuorvaneDoc* document);
    ~CTVStripBase() override;

    // ---- the strip's virtual operations
    virtual SIZE GetStripSize() { return m_size; }
    virtual int SetStripSizeState(SIZE size, int state);
    virtual void SetStripSize(SIZE size) { SetStripSizeState(size, kStripUserSized); }
    virtual BOOL IsTrackStrip() { return FALSE; }
    virtual void GetContainerGuid(GUID* out) = 0;
    virtual CString GetName();
    virtual void SetInputControlsShown(BOOL on) { m_inputControlsShown = on; }
    virtual void OnViewHint(int hint);
    virtual void SetPlaybackMeters(BOOL on, BOOL redraw);
    virtual void SetRecordMeters(BOOL on, BOOL redraw);
    virtual void UpdateMeterValues();
    virtual BOOL HasInputMeterOption() { return FALSE; }
    virtual BOOL AreInputMetersOn() { return FALSE; }
    virtual void SetMeterDisplayFlags(int flags);
    virtual void SetMeterRange(int index);
    virtual BOOL LoadState(CFile* file);
    virtual BOOL SaveState(CFile* file);
    virtual void GetMeterRect(RECT* out);
    virtual int GetMeterWidth();
    // The strip's track's clip-layers switch (command 0x8480); nothing, and FALSE, without a track.
    virtual void SetTrackFlag(BOOL on);
    virtual BOOL GetTrackFlag();
    virtual void OnStripActivate(BOOL activate, BOOL notify);
    virtual BOOL ShowEffectProperties() { return FALSE; }
    virtual void SetTopRectEnabled(BOOL on) { m_topEnabled = on; }
    virtual void SetBottomRectEnabled(BOOL on) { m_bottomEnabled = on; }
    virtual void SetAltNameLayout(BOOL on);
    virtual CString GetDescription() { return CString(); }
    virtual void OnNowChanged(const std::int64_t* value);
    virtual HRESULT SetRecordArmAll(int state);
    virtual void SetHighlighted(BOOL on);
    virtual void SetNameWidth(std::int32_t packedWidth);
    virtual BOOL UpdateSendControlStates() { return TRUE; }
    // Sends (tv_strip_sends.cpp): the groups follow the strip object's sends, ordered by their
    // targets' bus order; S_FALSE for a track without audio.
    virtual HRESULT RebuildSendControls();
    virtual HRESULT UpdateSendNames();
    // The square at the right end of a shown group's name control.
    virtual BOOL HitTestSendButton(POINT point, int* index);
    virtual void DrawSendGroups(CDC* dc);
    // Releases the remote-control bindings of a group's controls.
    virtual void OnSendGroupCommand(TVSendGroup* group);
    const std::vector<TVSendGroup>& GetSendGroups() const { return m_sendGroups; }
    virtual void LayoutHeader() {}
    virtual void ResetMeters();
    virtual void LayoutMeters() {}
    virtual void ApplyMeterSettings();
    // Gives both meters these settings, then lays the strip out again.
    void ApplyMeterSettingsOf(int displayFlags, int range, int mode);
    virtual void MeterConnect(BOOL) {}
    virtual void LoadWidgetOrder() = 0;
    virtual void PaintExtra(CDC*) {}
    virtual void PaintBackground(CDC*) {}
    virtual int GetMinNameWidth();
    virtual int GetDefaultNameWidth();
    virtual BOOL CanStartStripDrag() { return TRUE; }
    virtual BOOL IsBottomRectActive() { return TRUE; }
    virtual int BindHeaderControls() { return 0; }
    virtual int HitTestArea(POINT point);
    virtual void UpdateContextMenu(CMenu* menu);
    virtual BOOL OnContextCommand(UINT id);
    virtual CTVNameControl* GetNameControl() = 0;
    virtual int GetMaxNameWidth();
    virtual void FillBody(CDC* dc);
    virtual BOOL OnControlCommand(UINT id, int x, int y);
    virtual void ShowControlMenu(CTVControl* control);
    virtual void ShowStripMenu(int x, int y);
    // A track strip's freeze items: those of the track's own audio or those of the synths it
    // plays, the other three (all six for a MIDI track that plays no synth) into `removals`, and
    // the freeze item's text by the state.
    void AdjustFreezeItems(CMenu* menu, std::vector<UINT>* removals);
    // Flips the pan link of the send whose pan or LFE control this is (nothing while the
    // transport is busy, for a control of no send or without the strip object's node), then
    // tells the project's views (hint 6 for a track, 7 for a bus).
    virtual void ToggleSendLink(CTVControl* control);
    virtual void DrawFocusMark(CDC* dc);
    // A vertical separator line of the strip at x from top to bottom (bottom left out).
    void DrawSeparator(CDC* dc, int x, int top, int bottom);
    // Tiles the band from `left` up to `right` (the last tile cut there) with the picture, each
    // tile as wide as the picture and `height` high from `top`.
    static void TileHeader(CDC* dc, UINT picture, int left, int right, int top, int height);
    // The widget set the track view frame shows (its selected strip tab): 0 every control, 1 to 3
    // the controls whose capability mask has bit 0, 1 or 2. 0 outside a track view frame.
    int GetWidgetSetMode();
    // Whether the control belongs to the current widget set: a strip control or a strip panner
    // by its capability for the mode, any other control always. A layout asks for the mode once
    // and passes it for each of its controls: finding the frame walks the window tree.
    BOOL IsInWidgetSet(CNWControl* control);
    static BOOL IsInWidgetSet(CNWControl* control, int mode);

    // ---- CNWControlSite
    void InvalidateHost() override;
    void ClientToScreen(POINT* point) override;
    void ScreenToClient(POINT* point) override;
    CWnd* GetWnd() override { return this; }
    // Hides every control outside the frame's current widget set (its size kept, so that it
    // comes back as it was), then the bounds, the tool rectangles, the focus and the meters.
    void RecalcLayout() override;
    void NotifyHost(int hint, void* data) override;
    // A click on either meter resets the meters of the strip's object in the other views.
    void OnControlActivated(CNWControl* control) override;
    void MarkModified() override;
    // The control's tip as the hint of the program's hint mode: none (0), the text of the
    // strip's parent window (1), or the program's hint window (above 1).
    void ShowControlStatus(CNWControl* control) override;
    BOOL SendValueCommand(int command) override;
    void SetFocusControl(CNWControl* control, BOOL reveal) override;
    void RemoveControl(CNWControl* control) override;

    // ---- identity and size
    std::int32_t GetObjectId() const { return m_objectId; }
    CTVBaseView* GetView() const { return m_view; }
    CQuorvaneDoc* GetDocument() const { return m_document; }
    CTrack* GetTrack();
    int GetStripKind() const { return m_kind; }
    int GetSizeState() const { return m_state; }
    void Maximize();
    void Minimize();
    void RestoreNormal();
    SIZE GetNormalSize();
    void SetNormalSize(const SIZE* size);
    BOOL IsStripVisible() const { return m_visible; }
    void SetVisible(BOOL visible, BOOL relayout);
    double GetScale() const { return m_scale; }
    CTVMinimizeButton* GetMinimizeButton() const { return m_minimize.get(); }
    CTVMaximizeButton* GetMaximizeButton() const { return m_maximize.get(); }
    const RECT& GetHeaderRect() const { return m_header; }
    const RECT& GetControlBounds() const { return m_bounds; }
    BOOL IsHighlighted() const { return m_highlighted; }
    std::int32_t GetPackedNameWidth() const { return m_nameWidth; }
    // The strip's control of a kind (the control-kind identifier, sub identifier and index),
    // or null; the focus traversal of the view looks for matching controls with it.
    virtual CNWControl* FindControlOfKind(const GUID& kind, const GUID& sub, int index);

    // ---- meter settings
    int GetMeterDisplayFlags() const { return m_displayFlags; }
    int GetMeterRange() const { return m_meterRange; }
    int GetMeterMode() const { return m_meterMode; }
    int GetMeterTap() const { return m_meterTap; }
    BOOL ArePlaybackMetersOn() const { return m_playbackMeters; }
    BOOL AreRecordMetersOn() const { return m_recordMeters; }
    void SetMeterMode(int mode);
    void SetMeterTap(int tap);

    // ---- widgets
    const std::vector<TVWidgetId>& GetWidgetOrder() const { return m_widgetOrder; }
    // The common reading of the widget order: keys "W0" .. of the section, all of which must
    // name a widget; otherwise the default order.
    void ReadWidgetOrder(LPCWSTR section, int count, const std::vector<TVWidgetId>& defaults);

    // ---- program-wide
    static void SetDefaultStripHeight(int height);
    // The display name of a parameter or object GUID from the automation library's named-GUID
    // list; empty when it is not there.
    static CString GetGuidNameString(const GUID& id);
    static int InstanceCount();
    // The average character width of the strip font, the unit of name widths.
    static int GetAverageCharWidth();
    static void SetAverageCharWidth(int width);
    // The size of the header icon picture (bitmap 757), measured once when the first strip is
    // made; the kinds size their header icon and top hit rectangles by it. Half its height,
    // rounded up.
    static SIZE GetHeaderIconSize();
    static int GetHeaderIconHalfHeight();
    // Whether the strip was on screen when the view last laid the strips out (read by the
    // meter tick on the timer thread).
    BOOL IsOnScreen() const { return m_onScreen.load() ? TRUE : FALSE; }
    void SetOnScreen(BOOL on) { m_onScreen = on != FALSE; }
    // Asks for values other threads handed to the controls to be shown (any thread).
    void PostDeferredApply();

    // The in-place editor over a control's rectangle, starting from the property's text; TRUE
    // with the new text when the user changed it. The view gets the focus back afterwards.
    BOOL EditControlText(CProperty* property, const RECT& rect, CString* text);

    // The meter range menu at the meter's top-right corner (screen point given by the kinds),
    // the meter's range checked; the chosen command, 0 for none.
    UINT ShowMeterMenu(CNWMeterCtrl* meter, POINT screen);

    // The strip window's drop target, registered while the window exists; the kinds give it
    // the control that takes the drags (their effects chain).
    CTVDropTarget* GetDropTarget() const { return m_dropTarget.get(); }

    // The recording preview of the strip's row, which the clips pane keeps and draws.
    TVRecordPreviewState& GetRecordPreview() { return m_recordPreview; }
    void SetRecordPreview(CRecordPreviewEvent* preview) { m_recordPreview.SetRecordPreview(preview); }

    // ---- painting helpers of the kinds
    void DrawHeaderControls(CDC* dc, const RECT* clip);
    void DrawBodyControls(CDC* dc, const RECT* clip);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void SetStripKind(int kind) { m_kind = kind; }
    // Mouse and size handlers (tv_strip_input.cpp).
    void OnSize(int cx, int cy);
    void OnLButtonDown(UINT flags, POINT point);
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    void OnLButtonDblClk(UINT flags, POINT point);
    void OnRButtonUp(UINT flags, POINT point);
    void OnMouseLeaveStrip();
    int OnCreate();
    void ApplyDeferredValues();
    CNWMeterCtrl* ActiveMeter();
    // Stores one of the two meter switches and connects or disconnects the meters.
    void SetMeterFlag(BOOL* flag, BOOL on, BOOL redraw);

    std::vector<TVWidgetId> m_widgetOrder;
    CTVBaseView* m_view;
    std::int32_t m_objectId;
    CQuorvaneDoc* m_document;
    std::unique_ptr<CTVMinimizeButton> m_minimize;
    std::unique_ptr<CTVMaximizeButton> m_maximize;
    std::unique_ptr<CTVDropTarget> m_dropTarget;
    RECT m_client{};
    RECT m_bounds{};
    RECT m_header{};
    RECT m_topHit{};
    RECT m_bottomHit{};
    SIZE m_size{0, kMinimizedStripHeight};
    SIZE m_normal{0, 0};
    POINT m_lastPress{-1, -1};
    int m_dragPrepared = 0;
    int m_dragStarted = 0;
    POINT m_dragPoint{0, 0};
    double m_scale = 1.0;
    BOOL m_visible = TRUE;
    int m_kind = kStripAudioTrack;
    int m_state = kStripMinimized;
    TVRecordPreviewState m_recordPreview;
    std::int64_t m_lastNow = 0;
    BOOL m_inputControlsShown = TRUE;
    BOOL m_altNameLayout = FALSE;
    CNWMeterCtrl* m_meters[2] = {nullptr, nullptr};
    int m_meterRange = 2;
    int m_meterTap = 0;
    int m_meterMode = 1;
    int m_meterFlagWord = 1;
    int m_displayFlags = 2;
    BOOL m_playbackMeters = TRUE;
    BOOL m_recordMeters = TRUE;
    BOOL m_indent = FALSE;
    int m_indentWidth = 0;
    BOOL m_topEnabled = TRUE;
    BOOL m_bottomEnabled = TRUE;
    std::int32_t m_nameWidth = 0;
    BOOL m_highlighted = FALSE;
    CNWControl* m_hover = nullptr;
    BOOL m_leaveTracked = FALSE;
    std::atomic<bool> m_onScreen{false};

protected:
    std::vector<TVSendGroup> m_sendGroups;
    // The send-link item of a send pan, send panner or send LFE control's menu, after a
    // separator; nothing for other controls or when the send's stream cannot be had.
    void AppendSendLinkItem(CTVControl* control, CMenu* menu);

private:
    // Takes a group's controls off the site and deletes them.
    void DestroySendGroup(TVSendGroup* group);
    HRESULT MakeSendGroup(std::int32_t sendId, BOOL sourceSurround, TVSendGroup* out);
};
