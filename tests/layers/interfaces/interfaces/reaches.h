// Fixture: an interface header including a foundation header.
#include "foundation/thing.h"
