#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

// The result of one wizard check row. A namespace with its own meta-object so that QML can
// name the cases once the namespace is registered (WizardTypes.ok).
namespace WizardTypes {
Q_NAMESPACE
enum class CheckState { unknown, running, ok, warning, failed };
Q_ENUM_NS(CheckState)
} // namespace WizardTypes

using WizardTypes::CheckState;

// The last result of one wizard test, kept per test key for the life of the process.
struct TestOutcome {
    Q_GADGET
    Q_PROPERTY(bool passed MEMBER passed)
    Q_PROPERTY(QString summary MEMBER summary)
    Q_PROPERTY(QDateTime date MEMBER date)
public:
    bool passed = false;
    QString summary;
    QDateTime date;

    friend bool operator==(const TestOutcome &, const TestOutcome &) = default;
};

// One row of a check list; `id` is the producer's stable key ("cpu", "ports").
struct CheckRow {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(WizardTypes::CheckState state MEMBER state)
    Q_PROPERTY(QString detail MEMBER detail)
public:
    QString id;
    QString title;
    CheckState state = CheckState::unknown;
    QString detail;

    friend bool operator==(const CheckRow &, const CheckRow &) = default;
};
