// Test helper: the three controller pickers over a dialog's real combo boxes, with a fixed
// instrument: controllers 1 "Modulation", 7 "Volume", 10 "Pan"; RPN 0 "Pitch Bend Range"; no
// NRPN names. Typed numbers are read as the pickers read them (a controller by the integer
// property in 0..127, a parameter number by the RPN property). The creator notes what it was
// asked to make and keeps the last pickers it made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/controller_picker_creator.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "ui/framework/props/prop_numeric.h"

namespace vexil_test {

// Keeps the pickers' state in real combo boxes, so a test can drive them through window messages
// just as a user would. The type picker yields a kind number, the number picker's Fill takes it,
// and the stored kind then decides which names are listed and how typed text is read. Each box has
// to be attached to its dialog control before it is filled or read. The creator gives the caller
// ownership and keeps plain pointers, valid only while the caller holds the pickers.
inline const std::vector<std::pair<std::int32_t, std::u16string>>& FakeInstrumentNames(std::int32_t kind) {
    static const std::vector<std::pair<std::int32_t, std::u16string>> controllers{
        {1, u"Modulation"}, {7, u"Volume"}, {10, u"Pan"}};
    static const std::vector<std::pair<std::int32_t, std::u16string>> rpns{{0, u"Pitch Bend Range"}};
    // The tables are static so that the returned reference stays valid; kinds without names share
    // this empty one.
    static const std::vector<std::pair<std::int32_t, std::u16string>> none;
    return kind == 3 ? controllers : kind == 4 ? rpns : none;
}

class FakePickerBox : public CWnd {
public:
    // A second call succeeds without subclassing again, because a CWnd can be tied to only one
    // window; its dialog and id are then ignored.
    BOOL Attach(HWND__* dialog, int id) { return m_hWnd ? TRUE : SubclassDlgItem(static_cast<UINT>(id), CWnd::FromHandle(dialog)); }
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    void Add(const std::u16string& text) const { Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())); }
    std::u16string Text() const {
        // Zero-filled, so a failed read gives an empty string. Longer text is cut at 127
        // characters plus the terminator.
        WCHAR text[128] = {};
        ::GetWindowTextW(m_hWnd, text, 128);
        return text;
    }
};

class FakeTypePicker final : public IControllerTypePicker {
public:
    explicit FakeTypePicker(BOOL velocity) : velocity(velocity) {}
    BOOL AttachToDialog(HWND__* dialog, int id) override { return box.Attach(dialog, id); }
    void Fill() override {
        box.Send(CB_RESETCONTENT);
        if (velocity)
            box.Add(u"Velocity");
        // This order defines the kinds: Wheel is 1, ChanAft 2, Control 3, RPN 4 and NRPN 5, with
        // Velocity as 0 when present. Reordering the names would break the index arithmetic below.
        for (const char16_t* name : {u"Wheel", u"ChanAft", u"Control", u"RPN", u"NRPN"})
            box.Add(name);
    }
    std::int32_t GetSelectedKind() const override {
        const auto at = static_cast<std::int32_t>(box.Send(CB_GETCURSEL));
        // Without the Velocity entry the list starts at kind 1: Control sits at index 2 and still
        // reads as 3.
        return velocity ? at : at + 1;
    }
    void SelectKind(std::int32_t kind) override {
        const std::int32_t at = velocity ? kind : kind - 1;
        // A kind that is not in the list, such as 0 without the Velocity entry, leaves the
        // selection as it was.
        if (at >= 0 && at < static_cast<std::int32_t>(box.Send(CB_GETCOUNT)))
            box.Send(CB_SETCURSEL, static_cast<WPARAM>(at));
    }
    BOOL velocity;
    FakePickerBox box;
};

class FakeNumberPicker final : public IControllerNumberPicker {
public:
    FakeNumberPicker(IProjectDocument* document, std::int32_t port, std::int32_t channel)
        : document(document), port(port), channel(channel) {}
    BOOL AttachToDialog(HWND__* dialog, int id) override { return box.Attach(dialog, id); }
    void Fill(std::int32_t newKind, std::int32_t number) override {
        // Logged before the early return, so a test also sees requests that change nothing.
        fills.push_back({newKind, number});
        // Refilling with the same kind keeps the user's choice and ignores number. NRPN has no
        // entries, so it fails the count check and is reset to "0" each time.
        if (newKind == kind && box.Send(CB_GETCOUNT) > 0)
            return;
        box.Send(CB_RESETCONTENT);
        kind = newKind;
        // Only kinds 3 to 5 take a number; for the others the box is emptied and disabled, but the
        // kind is still remembered.
        if (kind < 3 || kind > 5) {
            ::EnableWindow(box.m_hWnd, FALSE);
            ::SetWindowTextW(box.m_hWnd, u"");
            return;
        }
        ::EnableWindow(box.m_hWnd, TRUE);
        const auto& names = FakeInstrumentNames(kind);
        for (std::size_t i = 0; i < names.size(); ++i) {
            box.Add(names[i].second);
            // The first entry is the fallback and a later match replaces it: controller 10 ends on
            // "Pan", while 64 has no name here and stays on "Modulation".
            if (i == 0 || names[i].first == number)
                box.Send(CB_SETCURSEL, i);
        }
        if (names.empty())
            ::SetWindowTextW(box.m_hWnd, u"0");
    }
    std::int32_t ReadValue() const override {
        const std::u16string text = box.Text();
        // Names are tried before numbers and without regard to case, so "volume" gives 7.
        for (const auto& [number, name] : FakeInstrumentNames(kind))
            if (CString(name.c_str()).CompareNoCase(text.c_str()) == 0)
                return number;
        if (kind == 3) {
            CPropInt value(0, 0, 127);
            // Text that cannot be parsed gives -1, which lies outside the range 0 to 127 and so
            // cannot be mistaken for a controller.
            return value.Parse(text.c_str()) ? value.Get() : -1;
        }
        CPropRPN value(0, 0);
        if (!value.Parse(text.c_str()))
            return -1;
        VARIANT out{};
        value.GetValue(&out);
        return out.lVal;
    }
    // Only the field changes; the names do not depend on the channel, so no refill is needed.
    void SetChannel(std::int32_t newChannel) override { channel = newChannel; }

    IProjectDocument* document;
    std::int32_t port;
    std::int32_t channel;
    std::int32_t kind = -1;
    std::vector<std::pair<std::int32_t, std::int32_t>> fills;
    FakePickerBox box;
};

class FakeChannelPicker final : public IControllerChannelPicker {
public:
    explicit FakeChannelPicker(BOOL all) : all(all) {}
    BOOL AttachToDialog(HWND__* dialog, int id) override { return box.Attach(dialog, id); }
    void Fill(BOOL enable) override {
        // Read before the reset, which discards the selection along with the entries.
        const auto previous = box.Send(CB_GETCURSEL);
        box.Send(CB_RESETCONTENT);
        ::EnableWindow(box.m_hWnd, enable);
        // A disabled box stays empty, so the next enabling Fill finds no earlier selection and
        // starts at the first entry.
        if (!enable)
            return;
        if (all)
            box.Add(u"Any");
        // Builds two digits by hand: 7 becomes "Ch 07" and 16 becomes "Ch 16".
        for (int c = 1; c <= 16; ++c)
            box.Add(u"Ch " + std::u16string(1, static_cast<char16_t>(u'0' + c / 10)) +
                    std::u16string(1, static_cast<char16_t>(u'0' + c % 10)));
        box.Send(CB_SETCURSEL, previous >= 0 && previous < box.Send(CB_GETCOUNT) ? previous : 0);
    }
    std::int32_t GetSelectedChannel() const override {
        const auto at = static_cast<std::int32_t>(box.Send(CB_GETCURSEL));
        if (at < 0)
            return -1;
        // Channels count from 0, so "Ch 01" is 0. With the "Any" entry in front, index 0 becomes
        // -1, the same value as for no selection.
        return all ? at - 1 : at;
    }
    void SelectChannel(std::int32_t channel) override {
        // Reverses that shift: -1 selects "Any" when it is present, and otherwise clears the
        // selection.
        box.Send(CB_SETCURSEL, static_cast<WPARAM>(all ? channel + 1 : channel));
    }
    BOOL all;
    FakePickerBox box;
};

class FakeControllerPickerCreator final : public IControllerPickerCreator {
public:
    std::unique_ptr<IControllerTypePicker> CreateTypePicker(BOOL velocityEntry) override {
        auto picker = std::make_unique<FakeTypePicker>(velocityEntry);
        // The address is taken before ownership moves to the caller. It dangles once the caller
        // destroys the picker, and the next create call overwrites it.
        type = picker.get();
        return picker;
    }
    std::unique_ptr<IControllerNumberPicker> CreateNumberPicker(IProjectDocument* document, std::int32_t port,
                                                                std::int32_t channel) override {
        auto picker = std::make_unique<FakeNumberPicker>(document, port, channel);
        number = picker.get();
        return picker;
    }
    std::unique_ptr<IControllerChannelPicker> CreateChannelPicker(BOOL allChannelsEntry) override {
        auto picker = std::make_unique<FakeChannelPicker>(allChannelsEntry);
        channel = picker.get();
        return picker;
    }
    FakeTypePicker* type = nullptr;
    FakeNumberPicker* number = nullptr;
    FakeChannelPicker* channel = nullptr;
};

}  // namespace vexil_test
