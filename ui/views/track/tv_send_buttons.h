// The strips' small two-state buttons and the send name control: a send's on/off switch and its
// pre/post-fader switch, a track's phase and mono/stereo switches, a bus's mono/stereo switch,
// and the name of the bus a send feeds with its drop-down mark.
//
// A send is named by its source node (the strip's track or bus) and the stream id of the output
// that carries it. None of these controls holds a pointer into the audio graph or caches project
// state beyond the shown value and the label: every press, value change and refresh (Update)
// reads the project again through the strip's document. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/cstring.h"
#include "ui/views/track/tv_control.h"

class ITopologyManager;
class IAudTrack;

// The text height of the strips' control font.
int TVStripFontHeight();
// The topology of a strip's project, or null.
ITopologyManager* StripTopology(CTVStripBase* strip);
// The display name of the bus a send feeds; FALSE (name untouched) when the send has no target.
BOOL GetSendTargetName(CTVStripBase* strip, std::int32_t source, std::int32_t send, CString* name);
// The output stream that carries a send; FALSE when the node or the send is unknown.
BOOL GetSendStream(CTVStripBase* strip, std::int32_t source, std::int32_t send, std::int32_t* stream);

// Switches one send on and off.
class CTVBusEnableButton : public CTVButtonControl {
public:
    CTVBusEnableButton(CNWControlSite* site, CTVStripBase* strip, std::int32_t source, std::int32_t send);

    void OnClick() override;
    void Draw(CDC* dc) override;
    void Update() override;
    void SetValue(double value, BOOL notify) override;
    void GetToolTipText(CString* text) override;
    using CTVControl::SetValue;

    std::int32_t GetSendSource() const { return m_source; }
    std::int32_t GetSendIndex() const { return m_send; }

private:
    std::int32_t m_source;
    std::int32_t m_send;
};

// Switches where a send is taken: on (the on text) before the fader, off after it. The project's
// flag is the inverse of the button: it is set exactly while the button shows the off text.
class CTVBusPrePostButton : public CTVButtonControl {
public:
    CTVBusPrePostButton(CNWControlSite* site, CTVStripBase* strip, std::int32_t source, std::int32_t send);

    void OnClick() override;
    void Draw(CDC* dc) override;
    void Update() override;
    void SetValue(double value, BOOL notify) override;
    void GetToolTipText(CString* text) override;
    using CTVControl::SetValue;

private:
    std::int32_t m_source;
    std::int32_t m_send;
    CString m_offText;
    CString m_onText;
};

// Inverts the phase of an audio track. A value of exactly 0.5 counts as on but draws the off
// picture.
class CTVPhaseButton : public CTVButtonControl {
public:
    CTVPhaseButton(CNWControlSite* site, CTVStripBase* strip);
    ~CTVPhaseButton() override;

    void OnClick() override;
    void Draw(CDC* dc) override;
    void Update() override;
    void SetValue(double value, BOOL notify) override;
    void GetToolTipText(CString* text) override;
    using CTVControl::SetValue;

private:
    IAudTrack* AudioSide();
};

// Switches an audio track between mono (value 0.5 or less) and stereo.
class CTVInterleaveButton : public CTVButtonControl {
public:
    CTVInterleaveButton(CNWControlSite* site, CTVStripBase* strip);
    ~CTVInterleaveButton() override;

    void OnClick() override;
    void Draw(CDC* dc) override;
    void Update() override;
    void SetValue(double value, BOOL notify) override;
    void GetToolTipText(CString* text) override;
    using CTVControl::SetValue;

protected:
    // The channel count of the strip's object (1 or 2), 0 when it has no bus.
    std::uint32_t ObjectWidth();
};

// Switches an audio bus between mono and stereo; a width the bus refuses puts it back to the
// other width at once and leaves the button as it was.
class CTVAudioBusInterleaveCtrl : public CTVInterleaveButton {
public:
    CTVAudioBusInterleaveCtrl(CNWControlSite* site, CTVStripBase* strip, std::int32_t busId);

    void Update() override;
    void SetValue(double value, BOOL notify) override;
    using CTVControl::SetValue;

private:
    BOOL IsAudioBusStrip() const;
    std::int32_t m_busId;
};

// The name of the bus a send feeds, with a drop-down mark; Enter hands an empty popup menu to the
// strip (the site's context-menu call, command 0) for the strip to fill with its send menu.
class CTVBusSendNameCtrl : public CTVControl {
public:
    CTVBusSendNameCtrl(CNWControlSite* site, CTVStripBase* strip, std::int32_t source, std::int32_t send);

    void Draw(CDC* dc) override;
    void Update() override;
    BOOL StepValue(int command) override;

private:
    std::int32_t m_source;
    std::int32_t m_send;
};
