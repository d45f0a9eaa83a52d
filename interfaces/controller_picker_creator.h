// IControllerPickerCreator: makes the three controller pickers of the MIDI editing views (the
// kind of controller data, the controller or parameter number, the MIDI channel) for dialogs of
// lower subsystems, which bind them to their combo-box controls. The MIDI views register it at
// start-up (SetControllerPickerCreator); without one a dialog shows plain lists.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CWnd;
class CQuorvaneDoc;

// The kind list: 0 velocity (only with the velocity entry), 1 pitch wheel, 2 channel aftertouch,
// 3 controller, 4 RPN, 5 NRPN.
class IControllerTypePicker {
public:
    virtual CWnd* GetWindow() = 0;
    virtual void Fill() = 0;
    virtual std::int32_t GetSelectedKind() = 0;
    virtual void SelectKind(std::int32_t kind) = 0;
    virtual ~IControllerTypePicker() = default;
};

// The number list: names of the instrument of its port and channel, or a typed number.
class IControllerNumberPicker {
public:
    virtual CWnd* GetWindow() = 0;
    virtual void Fill(std::int32_t kind, std::int32_t number) = 0;
    // The number the text stands for, or -1.
    virtual std::int32_t ReadValue() = 0;
    virtual ~IControllerNumberPicker() = default;
};

// The channel list: channels 0..15, with an all-channels entry (-1) when asked for.
class IControllerChannelPicker {
public:
    virtual CWnd* GetWindow() = 0;
    virtual void Fill(BOOL enable) = 0;
    virtual std::int32_t GetSelectedChannel() = 0;
    virtual void SelectChannel(std::int32_t channel) = 0;
    virtual ~IControllerChannelPicker() = default;
};

class IControllerPickerCreator {
public:
    // Each picker is new, owned by the caller and not yet bound to a control (bind its window
    // with the dialog's control binding).
    virtual IControllerTypePicker* CreateTypePicker(BOOL withVelocity) = 0;
    virtual IControllerNumberPicker* CreateNumberPicker(CQuorvaneDoc* document, std::int32_t port,
                                                        std::int32_t channel) = 0;
    virtual IControllerChannelPicker* CreateChannelPicker(BOOL withAllChannels) = 0;

protected:
    ~IControllerPickerCreator() = default;
};

namespace controller_picker_detail {
inline IControllerPickerCreator*& Registered() {
    static IControllerPickerCreator* creator = nullptr;
    return creator;
}
}  // namespace controller_picker_detail

// Null unregisters.
inline void SetControllerPickerCreator(IControllerPickerCreator* creator) {
    controller_picker_detail::Registered() = creator;
}
inline IControllerPickerCreator* GetControllerPickerCreator() {
    return controller_picker_detail::Registered();
}
