// IControllerPickerCreator: makes the three combo boxes with which a dialog names a kind of
// MIDI controller data (1 pitch wheel, 2 channel aftertouch, 3 controller, 4 RPN, 5 NRPN; 0
// velocity where the type box lists it), a controller or parameter number and a MIDI channel.
// The MIDI editing views implement them and register the creator at start-up; dialogs of lower
// libraries (the clips pane's MIDI parameter dialogs) reach them only through this header.
// Each picker takes over a combo box control of the dialog. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/system/win_scalars.h"

// The window layer's window handle, by name only: the interfaces rank below it.
struct HWND__;
class IProjectDocument;

// The kind list.
class IControllerTypePicker {
public:
    virtual ~IControllerTypePicker() = default;
    // Takes over the dialog's combo box control `id`; FALSE when the dialog has none.
    virtual BOOL AttachToDialog(HWND__* dialog, int id) = 0;
    // Empties the list and adds its entries; selects nothing.
    virtual void Fill() = 0;
    // The selected kind; with nothing selected 0 (no velocity entry) or -1 (with it).
    virtual std::int32_t GetSelectedKind() const = 0;
    // Selects the kind's entry; a kind the list does not hold changes nothing.
    virtual void SelectKind(std::int32_t kind) = 0;
};

// The number list, with an edit field in which a number may be typed.
class IControllerNumberPicker {
public:
    virtual ~IControllerNumberPicker() = default;
    virtual BOOL AttachToDialog(HWND__* dialog, int id) = 0;
    // Fills the list with the instrument's names of the kind and selects `number` when listed
    // (-1: none wanted); kinds 0..2 empty and disable it. Asked again for the kind it holds
    // while it is not empty, it keeps its entries and text.
    virtual void Fill(std::int32_t kind, std::int32_t number) = 0;
    // The number the text stands for: a listed name's number, else the typed number inside the
    // kind's range; -1 when neither applies.
    virtual std::int32_t ReadValue() const = 0;
    // The MIDI channel (0..15) whose instrument names the numbers from the next fill on.
    virtual void SetChannel(std::int32_t channel) = 0;
};

// The channel list: sixteen channels, after an all-channels entry when it has one.
class IControllerChannelPicker {
public:
    virtual ~IControllerChannelPicker() = default;
    virtual BOOL AttachToDialog(HWND__* dialog, int id) = 0;
    // With `enable` the list is filled and the entry at the previous selection index selected
    // again (the first when there was none or it is gone); without, disabled and empty.
    virtual void Fill(BOOL enable) = 0;
    // 0..15; -1 for the all-channels entry or no selection.
    virtual std::int32_t GetSelectedChannel() const = 0;
    virtual void SelectChannel(std::int32_t channel) = 0;
};

class IControllerPickerCreator {
public:
    // A kind list that starts with the velocity entry when `velocityEntry` is set.
    virtual std::unique_ptr<IControllerTypePicker> CreateTypePicker(BOOL velocityEntry) = 0;
    // A number list naming the numbers after the instrument that the document assigns to the
    // MIDI output port and channel.
    virtual std::unique_ptr<IControllerNumberPicker> CreateNumberPicker(IProjectDocument* document,
                                                                        std::int32_t port,
                                                                        std::int32_t channel) = 0;
    // A channel list that starts with the all-channels entry when `allChannelsEntry` is set.
    virtual std::unique_ptr<IControllerChannelPicker> CreateChannelPicker(BOOL allChannelsEntry) = 0;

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
inline IControllerPickerCreator* GetControllerPickerCreator() { return controller_picker_detail::Registered(); }
