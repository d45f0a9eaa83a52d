// The controller pickers that dialogs bind to their combo boxes: the kind of controller data
// (CControllerTypeComboBox), the controller or parameter number named by the instrument of a
// port and channel (CControllerComboBox) and the MIDI channel (CControllerChannelComboBox);
// and the creator through which lower subsystems' dialogs get them. User-interface thread only.
#pragma once

#include <cstdint>
#include <climits>

#include "interfaces/controller_picker_creator.h"
#include "midi/connections/base_midi_connection.h"
#include "platform/ui/wnd.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_text.h"

class IProjectDocument;

class CControllerTypeComboBox : public CWnd, public IControllerTypePicker {
public:
    explicit CControllerTypeComboBox(BOOL withVelocity) : m_velocity(withVelocity) {}
    BOOL AttachToDialog(HWND__* dialog, int id) override;
    void Fill() override;
    std::int32_t GetSelectedKind() const override;
    void SelectKind(std::int32_t kind) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    BOOL m_velocity;
};

class CControllerComboBox : public CWnd, public IControllerNumberPicker {
public:
    CControllerComboBox(IProjectDocument* document, std::int32_t port, std::int32_t channel)
        : m_port(port), m_channel(channel) {}
    BOOL AttachToDialog(HWND__* dialog, int id) override;
    void Fill(std::int32_t kind, std::int32_t number) override;
    std::int32_t ReadValue() const override;
    void SetChannel(std::int32_t channel) override { m_channel = channel; }

private:
    std::int32_t m_kind = -1;
    std::int32_t m_port;
    std::int32_t m_channel;
};

class CControllerChannelComboBox : public CWnd, public IControllerChannelPicker {
public:
    explicit CControllerChannelComboBox(BOOL withAllChannels) : m_all(withAllChannels) {}
    BOOL AttachToDialog(HWND__* dialog, int id) override;
    void Fill(BOOL enable) override;
    std::int32_t GetSelectedChannel() const override;
    void SelectChannel(std::int32_t channel) override;

private:
    BOOL m_all;
};

// The settings of a MIDI parameter connection as the control panels edit them: the message
// type, two notes, the controller, RPN and NRPN numbers, a value, the channel and two byte
// strings.
struct CMidiParamConnectionProps {
    CPropEnum<CBaseMidiConnection::eMsgType> messageType{CBaseMidiConnection::MSG_NOTE_TOGGLE,
                                                         CBaseMidiConnection::MSG_CONTROLLER,
                                                         CBaseMidiConnection::MSG_CHANPRESSURE};
    CPropPitch note1{0, 0, 0, 127};
    CPropPitch note2{0, 0, 0, 127};
    CPropInt controller{0, 0, 119};
    CPropInt rpn{0, 0, 16383};
    CPropInt nrpn{0, 0, 16383};
    CPropInt value{-1, INT32_MIN, INT32_MAX};
    CPropInt channel{0, 0, 15};
    CPropHexText bytes1{10, nullptr};
    CPropHexText bytes2{10, nullptr};
};

// The creator the program registers at start-up; its pickers bind to a dialog's combo boxes
// (AttachToDialog) or are created as child windows of their own.
IControllerPickerCreator* GetControllerPickerCreatorImpl();
