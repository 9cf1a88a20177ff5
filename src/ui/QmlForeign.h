#pragma once

// The model's types as QML knows them, declared here because core does not depend on QML.

#include "commands/OperationRunner.h"
#include "model/AppModel.h"
#include "model/BrowserStep.h"
#include "model/Backups.h"
#include "model/Control.h"
#include "model/DnsStep.h"
#include "model/Lifecycle.h"
#include "model/Maintenance.h"
#include "model/PiholeTests.h"
#include "model/Settings.h"
#include "model/SetupSteps.h"
#include "model/Status.h"
#include "model/SystemChecks.h"
#include "model/WizardRules.h"

#include <QtQml/qqml.h>

struct AppModelForeign {
    Q_GADGET
    QML_FOREIGN(AppModel)
    QML_NAMED_ELEMENT(AppModel)
    QML_UNCREATABLE("The application creates the one model.")
};

struct BrowserAreaForeign {
    Q_GADGET
    QML_FOREIGN(BrowserArea)
    QML_NAMED_ELEMENT(BrowserArea)
    QML_UNCREATABLE("The model owns its areas.")
};

struct BackupsAreaForeign {
    Q_GADGET
    QML_FOREIGN(BackupsArea)
    QML_NAMED_ELEMENT(BackupsArea)
    QML_UNCREATABLE("The model owns its areas.")
};

struct ControlAreaForeign {
    Q_GADGET
    QML_FOREIGN(ControlArea)
    QML_NAMED_ELEMENT(ControlArea)
    QML_UNCREATABLE("The model owns its areas.")
};

struct LifecycleAreaForeign {
    Q_GADGET
    QML_FOREIGN(LifecycleArea)
    QML_NAMED_ELEMENT(LifecycleArea)
    QML_UNCREATABLE("The model owns its areas.")
};

struct StatusAreaForeign {
    Q_GADGET
    QML_FOREIGN(StatusArea)
    QML_NAMED_ELEMENT(StatusArea)
    QML_UNCREATABLE("The model owns its areas.")
};

struct PiholeTestsAreaForeign {
    Q_GADGET
    QML_FOREIGN(PiholeTestsArea)
    QML_NAMED_ELEMENT(PiholeTestsArea)
    QML_UNCREATABLE("The model owns its areas.")
};

struct ChecksAreaForeign {
    Q_GADGET
    QML_FOREIGN(ChecksArea)
    QML_NAMED_ELEMENT(ChecksArea)
    QML_UNCREATABLE("The model owns its areas.")
};

struct SetupAreaForeign {
    Q_GADGET
    QML_FOREIGN(SetupArea)
    QML_NAMED_ELEMENT(SetupArea)
    QML_UNCREATABLE("The model owns its areas.")
};

struct DnsAreaForeign {
    Q_GADGET
    QML_FOREIGN(DnsArea)
    QML_NAMED_ELEMENT(DnsArea)
    QML_UNCREATABLE("The model owns its areas.")
};

struct MaintenanceAreaForeign {
    Q_GADGET
    QML_FOREIGN(MaintenanceArea)
    QML_NAMED_ELEMENT(MaintenanceArea)
    QML_UNCREATABLE("The model owns its areas.")
};

struct OperationForeign {
    Q_GADGET
    QML_FOREIGN(Operation)
    QML_ANONYMOUS
};

struct OperationRunnerForeign {
    Q_GADGET
    QML_FOREIGN(OperationRunner)
    QML_NAMED_ELEMENT(OperationRunner)
    QML_UNCREATABLE("The model owns the runners.")
};

struct SettingsAreaForeign {
    Q_GADGET
    QML_FOREIGN(SettingsArea)
    QML_NAMED_ELEMENT(SettingsArea)
    QML_UNCREATABLE("The model owns its areas.")
};

struct WizardAreaForeign {
    Q_GADGET
    QML_FOREIGN(WizardArea)
    QML_NAMED_ELEMENT(WizardArea)
    QML_UNCREATABLE("The model owns its areas.")
};

// Enumerations only: QML names their cases as WizardTypes.CheckState.ok and so on.
namespace WizardTypesForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(WizardTypes)
QML_NAMED_ELEMENT(WizardTypes)
} // namespace WizardTypesForeign

namespace StatusTypesForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(StatusTypes)
QML_NAMED_ELEMENT(StatusTypes)
} // namespace StatusTypesForeign

namespace PortTypesForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(PortTypes)
QML_NAMED_ELEMENT(PortTypes)
} // namespace PortTypesForeign

namespace BrowserTypesForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(BrowserTypes)
QML_NAMED_ELEMENT(BrowserTypes)
} // namespace BrowserTypesForeign

// ContainerState is a value type; QML reaches its cases as ContainerState.Kind.running.
namespace ContainerStateForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(ContainerState)
QML_NAMED_ELEMENT(ContainerState)
} // namespace ContainerStateForeign
