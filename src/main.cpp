// Quorvel: n-grams and p-frames of a corpus, with frequency, range and per-slot statistics.
#include "QuorvelMain.h"
#include "helpers/helper_GetBaseNames.h"

#include <QtGlobal>

int main(int argc, char **argv)
{
#ifdef Q_OS_MACOS
    // Before the toolkit starts: layer-backed views on newer macOS.
    qputenv("QT_MAC_WANTS_LAYER", "1");
#endif
    Q_INIT_RESOURCE(icons);
#ifdef QUORVEL_PACKAGED
    // Installed: the help document among the installation's data, the working files in the user's folders.
    GetBaseNames::setPackagedRun(true);
#endif
    return runQuorvel(argc, argv);
}
