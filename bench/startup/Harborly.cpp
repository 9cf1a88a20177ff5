// Harborly as main() starts it, on the test seams with nothing set up (no tools, no container,
// no settings), for the start-up benchmark.

#include "HarborlyApp.h"
#include "QmlTypes.h"
#include "Report.h"
#include "TestSeams.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestSeams seams;
    registerQmlTypes();
    HarborlyApp harborly;
    if (!harborly.load())
        return 1;
    StartupReport::watch(harborly.mainWindow(), app.arguments(), 1000);
    const int status = app.exec();
    harborly.beforeQuit();
    return status;
}
