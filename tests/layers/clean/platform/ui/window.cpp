// Fixture: a source of the window layer using Qt.
#include <QWidget>
#include "platform/ui/window.h"
