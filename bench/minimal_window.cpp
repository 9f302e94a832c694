// The floor for the program's start-up: a bare Qt Widgets window of the main
// window's size and caption, with one label where the chart goes. It does no
// file work at all.

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Form1");
    window.setGeometry(2, 49, 1010, 647);
    QLabel label("Form1", &window);
    label.setGeometry(8, 48, 800, 480);
    window.show();
    return app.exec();
}
