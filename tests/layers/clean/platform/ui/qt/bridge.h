// Fixture: the bridge to a window's widget may include Qt.
#include <QWidget>
