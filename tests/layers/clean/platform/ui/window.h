// Fixture header: the window layer's public header, free of Qt.
#include "platform/system/messages.h"
