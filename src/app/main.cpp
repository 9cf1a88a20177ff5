#include "DesktopSeams.h"
#include "HarborlyApp.h"
#include "QmlTypes.h"
#include "platform/SingleInstance.h"

#include <QApplication>

#ifdef HARBORLY_FIRST_FRAME
#include "FirstFrame.h"
#endif

int main(int argc, char *argv[])
{
    // Harborly takes no options, not even Qt's own: only the program name reaches Qt.
    char fallbackName[] = "Harborly";
    char *qtArgv[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Harborly"));

    // A second Harborly would save over the first one's files: the first comes forward instead.
    SingleInstance instance;
    if (!instance.claim())
        return 0;

    Seams::install(desktopSeams());
    registerQmlTypes();

    HarborlyApp harborly;
    if (!harborly.load())
        return 1;
    QObject::connect(&instance, &SingleInstance::activationRequested, &harborly,
                     &HarborlyApp::showMainWindow);
#ifdef HARBORLY_FIRST_FRAME
    quitAfterFirstFrame(*harborly.mainWindow());
#endif
    const int status = app.exec();
    // The container runs on; only Pi-hole's session ends with Harborly.
    harborly.beforeQuit();
    return status;
}
