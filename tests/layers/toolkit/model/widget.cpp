// Fixture: a toolkit header below the UI framework.
#include <QWidget>
