// CDurationEdit: the staff frame's duration box, the length in ticks of the notes the pen
// places, shown as beats and ticks. Enter, Tab or an arrow key past the text's end takes the
// typed length (a text that does not parse puts the view's length back); Escape or a click
// elsewhere discards it. Either way the focus returns to the staff view. UI thread only.
#pragma once

#include <functional>

#include "ui/framework/dialogs/prop_edit_ctrl.h"
#include "ui/framework/props/prop_time.h"

class CDurationEdit final : public CPropEditCtrl {
public:
    static constexpr UINT kId = 1648;

    // value: the frame's entry length; taken(commit) runs when the edit ends, after the text was
    // parsed into the value when committing.
    CDurationEdit(CPropDur* value, std::function<void(bool committed)> taken);

    // The box shows the length.
    void Show(std::int32_t ticks);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    LRESULT OnKeyDown(WPARAM vk, LPARAM lParam) override;
    LRESULT OnChar(WPARAM ch, LPARAM lParam) override;
    LRESULT OnKillFocus(WPARAM wParam, LPARAM lParam) override;
    void End(bool commit);

    CPropDur* m_value;
    std::function<void(bool)> m_taken;
    bool m_commit = false;
    bool m_done = true;
};
