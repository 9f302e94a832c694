// The floor for the program's start-up: a bare Qt Widgets window with the main
// window's caption and client size (1010 x 647 outside, less a standard frame),
// with one label where the chart goes. It does no file work at all.

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Form1");
    window.setGeometry(2, 49, 1002, 620);
    QLabel label("Form1", &window);
    label.setGeometry(8, 48, 800, 480);
    window.show();
    return app.exec();
}
