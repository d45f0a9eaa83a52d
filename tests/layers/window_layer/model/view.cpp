// Fixture: the data model reaching for the window layer.
#include "platform/ui/window.h"
