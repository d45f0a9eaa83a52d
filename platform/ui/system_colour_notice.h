// Who hears of a change of the desktop's colour scheme (setSystemColour, resetSystemColours):
// one listener, called on the UI thread right after GetSysColor starts answering the new
// scheme, so that a holder of resolved system colours can resolve them again. Null removes it.
#pragma once

namespace platform::ui {

using SystemColoursChanged = void (*)();
void setSystemColoursListener(SystemColoursChanged listener);

}  // namespace platform::ui
