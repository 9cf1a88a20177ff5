#pragma once

#include <QPointer>
#include <QString>

class AppModel;

// Holds one key of AppModel::busy for as long as it lives, and takes the key out again on every
// way out of the operation that made it: a return, an exception, the end of its coroutine
// frame. Once the model is gone it touches nothing.
//
//     const BusyGuard busy(this, WizardKeys::checks);
//     if (!busy)
//         co_return; // already running: nothing changed
class BusyGuard {
public:
    enum class Mode {
        unlessHeld, // the wizard tests: a key already held means "running", and nothing happens
        always, // inserted and removed without the test ("services", "applydns", ...)
    };

    BusyGuard(AppModel *model, QString key, Mode mode = Mode::unlessHeld);
    ~BusyGuard();
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

    // False when the key was held by someone else already (Mode::unlessHeld only).
    explicit operator bool() const { return m_held; }

private:
    QPointer<AppModel> m_model;
    QString m_key;
    bool m_held = false;
};
