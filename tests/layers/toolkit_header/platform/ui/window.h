// Fixture: a public header of the window layer including Qt.
#include <QWidget>
