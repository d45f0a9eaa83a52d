// Fixture: the UI framework using Qt and the window layer.
#include <QWidget>
#include "platform/ui/window.h"
