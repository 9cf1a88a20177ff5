#include "DesktopSeams.h"
#include "MenuBarItem.h"
#include "QmlTypes.h"
#include "model/AppModel.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QTimer>

int main(int argc, char *argv[])
{
    // Harborly takes no options, not even Qt's own: only the program name reaches Qt.
    char fallbackName[] = "Harborly";
    char *qtArgv[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Harborly"));

    Seams::install(desktopSeams());
    registerQmlTypes();

    AppModel model;
    MenuBarItem menuBar;

    QQmlApplicationEngine engine;
    addQmlImports(engine);
    engine.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}});
    engine.load(QUrl(QStringLiteral("qrc:/Harborly/qml/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    const int status = app.exec();
    // The container runs on; only Pi-hole's session ends with Harborly.
    model.signOutBeforeQuit();
    return status;
}
