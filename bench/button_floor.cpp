// The toolkit's share of a hand-off: a stock Qt button where REBUILD's is,
// whose handler (a queued call, as the window's are) writes the
// CLOCK_MONOTONIC nanoseconds at which it runs into $QVIX_BENCH_STAMP and
// closes the window. Timed from the press like a hand-off, it is what the
// press to a handler costs before any file is written or program started.
#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* stamp = std::getenv("QVIX_BENCH_STAMP");
    if (!stamp) return 2;
    QWidget window;
    window.setWindowTitle("Form1");
    window.move(2, 49);
    window.setFixedSize(1002, 620);
    auto* button = new QPushButton("REBUILD GRAPH FROM L1 TO L2", &window);
    button->setGeometry(616, 544, 201, 25);
    QObject::connect(
        button, &QPushButton::clicked, &window,
        [&] {
            timespec t;
            clock_gettime(CLOCK_MONOTONIC, &t);
            char text[32];
            const int n = std::snprintf(text, sizeof text, "%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
            // Written under another name and renamed, so a reader never sees half.
            const std::string part = std::string(stamp) + ".part";
            const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, text, std::size_t(n)) != n || ::close(fd) != 0) std::exit(1);
            if (std::rename(part.c_str(), stamp) != 0) std::exit(1);
            window.close();
        },
        Qt::QueuedConnection);
    window.show();
    return app.exec();
}
