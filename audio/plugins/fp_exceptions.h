// Plug-ins run with every floating-point exception masked, whatever a library load, a plug-in's
// own set-up or a previous call left in the control word. Called before handing control to one.
#pragma once

#include <cfenv>

inline void MaskFloatingPointExceptions() {
    fedisableexcept(FE_ALL_EXCEPT);
}
