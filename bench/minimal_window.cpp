// The floor for the program's start-up: the same window built from stock Qt
// Widgets with nothing behind it. It has the main window's caption, client
// size, font, colours and controls with their captions in the same places, and
// a blank picture of the chart's size where the chart goes; it reads, draws
// and writes no file.
//   qvix-minimal-window [--spin MS]
// With --spin, a thread that only spins (no memory, no file, no system call
// but the clock's) runs for MS milliseconds beside the start-up from before
// the application object, and is joined before the window shows, as the
// program's start-up thread is: what the machine charges the toolkit's own
// start-up for a second running thread, whatever that thread does.
#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

void button(QWidget* parent, const char* text, QRect geometry) {
    (new QPushButton(QString::fromUtf8(text), parent))->setGeometry(geometry);
}

void edit(QWidget* parent, const char* text, QRect geometry) {
    (new QLineEdit(QString::fromUtf8(text), parent))->setGeometry(geometry);
}

void staticText(QWidget* parent, const char* text, QRect geometry) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setTextFormat(Qt::PlainText);
    l->setAutoFillBackground(true);
    l->setGeometry(geometry);
    l->setFixedHeight(17);
    l->adjustSize();
}

}  // namespace

int main(int argc, char** argv) {
    std::thread spinner;
    if (argc == 3 && std::strcmp(argv[1], "--spin") == 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[2]));
        spinner = std::thread([until] {
            while (std::chrono::steady_clock::now() < until) {
            }
        });
        argc = 1;
    }
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Form1");
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans Narrow")});
    font.setPixelSize(11);
    window.setFont(font);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    window.setPalette(pal);
    window.setAutoFillBackground(true);

    auto* image = new QLabel(&window);
    image->setGeometry(8, 48, 800, 480);
    QImage blank(800, 480, QImage::Format_RGB32);
    blank.fill(Qt::white);
    image->setPixmap(QPixmap::fromImage(blank));

    edit(&window, "", {40, 544, 425, 21});
    button(&window, "ADD TEXT", {488, 544, 97, 25});
    staticText(&window, "WAVE LENGTH", {40, 584, 83, 17});
    staticText(&window, "NUMBER OF LINE IN FILE", {232, 584, 134, 17});
    button(&window, "REBUILD GRAPH FROM L1 TO L2", {616, 544, 201, 25});
    button(&window, "SET REBUILD START b1", {464, 584, 161, 25});
    button(&window, "SET REBUILD END b2", {736, 584, 161, 25});
    staticText(&window, "StaticText3", {648, 584, 58, 17});
    staticText(&window, "StaticText4", {856, 456, 58, 17});
    button(&window, "GO ON", {832, 224, 57, 49});
    button(&window, "HELP", {824, 64, 73, 25});
    auto* container = new QFrame(&window);
    container->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    container->setGeometry(824, 120, 89, 73);
    button(&window, "Edit data", {840, 136, 57, 49});
    button(&window, "REWRITE DATA - RED SHIFT", {816, 360, 169, 49});
    edit(&window, "Z(Red Shift)", {824, 304, 137, 21});

    window.move(2, 49);
    window.setFixedSize(1002, 620);
    if (spinner.joinable()) spinner.join();
    window.show();
    return app.exec();
}
