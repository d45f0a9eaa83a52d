// The smallest Qt window program, the yardstick of the program's start-up benchmark: it starts
// Qt, shows one top-level window and ends as soon as that window has painted for the first time.
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

class FirstPaintWindow final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::lightGray);
        if (!painted_) {
            painted_ = true;
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
    }

private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    FirstPaintWindow window;
    window.setWindowTitle("Minimal");
    window.resize(800, 600);
    window.show();
    return QApplication::exec();
}
