// A bare Qt window of the main window's size with a menu bar: what the
// start-up measurement (scripts/measure_startup.sh) sets vedron's window
// against, so that the figure is a ratio to Qt's own start on this machine.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.menuBar()->addMenu(QStringLiteral("Файл"));
    window.setFixedSize(798, 492);
    window.show();
    return app.exec();
}
