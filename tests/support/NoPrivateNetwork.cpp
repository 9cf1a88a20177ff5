#include "TestMain.h"

QString enterPrivateNetwork(int, char **)
{
    return QStringLiteral("no private network namespace: this build has no simulated Mac "
                          "(HARBORLY_BUILD_SIM is OFF)");
}
