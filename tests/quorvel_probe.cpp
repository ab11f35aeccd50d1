// Runs the program's own start-up sequence and then does one thing to the shown window, chosen by
// QUORVEL_PROBE: "exit" triggers the Exit command, "close" closes the window. The exit status is
// what the test reads.
#include "MainWindow.h"
#include "QuorvelMain.h"

#include <QTimer>

int main(int argc, char **argv)
{
    const QByteArray mode = qgetenv("QUORVEL_PROBE");
    return runQuorvel(argc, argv, [mode](MainWindow *window) {
        QTimer::singleShot(50, window, [window, mode] {
            if (mode == "exit")
                window->actionQuit->trigger();
            else if (mode == "close")
                window->close();
        });
    });
}
