// CTVSurroundCtrl: the small surround panner of a strip whose output or send goes to a surround
// bus. It is the surround field of the control framework with five parts that are strip
// controls (CTVOwnedSurroundCtrl), so that each part holds a parameter connection, a record-arm
// state and a value text like any strip control: angle, focus, width, the speaker mask (a
// switch) and the fifth value, under the keys 0 to 4. The strip binds the parts; the panner
// draws them together, animates them from their automation, restores all five on a double-click
// and opens the project's popup panner on Enter. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/framework/controls/nw_surround.h"
#include "ui/views/track/tv_control.h"

class CTVSurroundCtrl;

// One part of the panner: a strip control that is never drawn or hit by itself.
class CTVOwnedSurroundCtrl : public CTVControl {
public:
    CTVOwnedSurroundCtrl(CNWControlSite* site, CTVStripBase* strip, CTVSurroundCtrl* owner);

    using CTVControl::SetValue;
    // Only a changed value, and only with an owner: then the owner repaints and the part's
    // value text is made anew.
    void SetValue(double value, BOOL notify) override;
    HRESULT SetRecordArm(int state, BOOL apply, BOOL redraw) override;
    // The speaker-mask part converts through the mask itself: its value is a bit pattern whose
    // number is denormal, and arithmetic on it reads 0 on a thread that flushes denormals.
    double ParamPositionOf(double value) const override;
    double ValueOfParamPosition(double position) const override;
    void Draw(CDC*) override {}
    void SetValueText(const CString& text) { m_strValueText = text; }
    CTVSurroundCtrl* GetOwner() const { return m_owner; }

private:
    CTVSurroundCtrl* m_owner;
};

class CTVSurroundCtrl : public CNWSurroundCtrl, public ITVAnimatedCtrl {
public:
    // The panner's control kind.
    static constexpr GUID kControlKind = platform::com::guidOf("7C3138C6-24EE-4506-8198-526AF724354C");
    // The bus panner's parameters, by part key: they give the scale of each part's value text.
    static const GUID kPartParams[5];
    // A send panner's parameters, by part key.
    static const GUID kSendPartParams[5];

    CTVSurroundCtrl(CNWControlSite* site, CTVStripBase* strip, int height, ITopologyManager* topology);
    ~CTVSurroundCtrl() override;

    // One part to bind: its key, the parameter it drives, its connection kind and starting value.
    struct PartBinding {
        std::int32_t key;
        const GUID* parameter;
        const GUID* kind;
        double value;
    };
    // The panner of a strip's own output (send < 0) or of its send `send`, named and sized for the
    // strip, each part given the panner's capability and its starting value as default, and bound
    // through `bind`: the four continuous parts with the connection kind `continuous`, the speaker
    // mask with `toggle`. The width starts at the project's wrap angle.
    static CTVSurroundCtrl* MakeForStrip(CNWControlSite* site, CTVStripBase* strip, ITopologyManager* topology,
                                         int send, const GUID& continuous, const GUID& toggle,
                                         const std::function<void(CTVOwnedSurroundCtrl*, const PartBinding&)>& bind);

    CTVOwnedSurroundCtrl* GetPart(std::int32_t key) const;
    // Bit 0: the panner of the strip's own output; bit 1: the panner of a send.
    void SetCapabilityMask(std::uint32_t mask) { m_capabilities = mask; }
    BOOL GetCapability(int which);
    // The channel count of the panned stream (1 until set).
    void SetChannelCount(int channels) { m_channels = channels; }
    int GetChannelCount() const { return m_channels; }
    // 0 greys the field and refuses input; 1 and up edit.
    void SetEditState(int state);
    int GetEditState() { return GetField(kNWStateInput); }
    void UpdateColors();
    // The value text of a part after its value changed.
    void FormatPartText(CTVOwnedSurroundCtrl* part);

    // ITVAnimatedCtrl: E_FAIL while a part but the mask or its connection is missing.
    HRESULT Animate() override;

    // ---- CNWControl
    void Draw(CDC* dc) override;
    // A press and its release bracket the gesture for every part: each part's touch of its
    // parameter stays open from the press to the release, so that a drag is one touch.
    void OnLButtonDown(UINT flags, POINT* point) override;
    void OnLButtonUp(UINT flags, POINT* point) override;
    // Every part back to its default, each as a user change.
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    // The project's popup panner on the parameter of part 0; nothing while part 0 is unbound.
    void OpenPopupPanner();
    // Enter (7) opens the popup panner on the parameter of part 0, then the field's own handling.
    BOOL StepValue(int command) override;
    void OnRectChanged() override;
    const RECT& GetInnerRect() const { return m_inner; }
    void GetColours(COLORREF* first, COLORREF* second, COLORREF* third) const {
        *first = m_first;
        *second = m_second;
        *third = m_third;
    }

protected:
    CNWControl* SurroundPart(std::int32_t key) override;
    void GetFieldColours(COLORREF* fill, COLORREF* ring, COLORREF* spot) override;

private:
    CTVStripBase* m_strip;
    std::uint32_t m_capabilities = 0;
    int m_channels = 1;
    std::array<std::unique_ptr<CTVOwnedSurroundCtrl>, 5> m_tvParts;
    COLORREF m_first = 0, m_second = 0, m_third = 0;
    RECT m_inner{};
};
