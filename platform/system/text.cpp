// Placeholder so that the platform library has a source; replaced by the text stand-in.
#include "platform/system/text.h"
