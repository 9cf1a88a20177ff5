#include "QmlTypes.h"

#include <QQmlEngine>

// Generated from the module's declarations (QmlForeign.h). In a static library nothing else
// refers to it, so the linker would drop the registration without this call.
extern void qml_register_types_Harborly();

void registerQmlTypes() { qml_register_types_Harborly(); }

void addQmlImports(QQmlEngine &engine) { engine.addImportPath(QStringLiteral("qrc:/")); }
