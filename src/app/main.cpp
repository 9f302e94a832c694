// Process entry: the application object, the one window, the event loop.
// Command-line arguments are not read.

#include "ui/INTXT.h"
#include "ui/application.h"

int main(int argc, char** argv) {
    // Only the program's own name reaches Qt, so no argument changes anything.
    char fallbackName[] = "qvix-spectrum";
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;
    // The start-up's file work goes on while the toolkit sets up.
    std::unique_ptr<TForm1::Opening> opening = TForm1::beginOpening();
    qvix::ui::QvixApplication app(qtArgc, qtArgv);

    std::unique_ptr<TForm1> Form1 = TForm1::create(app, std::move(opening));
    Form1->show();
    return app.exec();
}
