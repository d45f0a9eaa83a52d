// The composition root's share of the shell: the project template, the main window with what it asks of the application, the hardware hand-over and the command
// line, handed to the application object as its start-up parts. Main thread only.
#pragma once

#include "ui/shell/quorvane_app.h"

namespace app {

// Fills the parts of the document templates, the main frame, the hardware hand-over and the
// command line.
void AddShellParts(CQuorvaneAppParts& parts);
// Forgets the hand-over's parts at exit.
void RemoveShellParts();

}  // namespace app
