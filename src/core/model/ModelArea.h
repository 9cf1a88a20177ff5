#pragma once

#include <QObject>
#include <QPointer>

#include <type_traits>
#include <utility>

class AppModel;

// Writes `value` into `field` and emits `changed` when it differs.
template <typename Owner, typename T, typename U>
void assignField(Owner *owner, T &field, U &&value, void (Owner::*changed)())
{
    if (field == value)
        return;
    field = std::forward<U>(value);
    emit(owner->*changed)();
}

// Getter and change-only setter of the observable field m_<name>; <name>Changed is its signal.
#define HARBORLY_FIELD(Type, name, setter)                                                         \
    Type name() const { return m_##name; }                                                         \
    void setter(Type value)                                                                        \
    {                                                                                              \
        assignField(this, m_##name, std::move(value),                                              \
                    &std::remove_pointer_t<decltype(this)>::name##Changed);                        \
    }

// The same for an optional field; QML reads <name>Value(), null when absent.
#define HARBORLY_OPTIONAL(Type, name, setter)                                                      \
    HARBORLY_FIELD(std::optional<Type>, name, setter)                                              \
    QVariant name##Value() const { return qmlValue(m_##name); }

// One area of the model: its state, what its rules make of it and its operations, side by side.
// The model makes each area once, owns it and reaches the others through it.
class ModelArea : public QObject {
    Q_OBJECT

public:
    explicit ModelArea(AppModel *model);

protected:
    AppModel *model() const { return m_model; }

    // An operation takes one before its first await and tests it after each: the model's end
    // (which ends its areas) turns it false, and the operation then touches nothing.
    using Alive = QPointer<AppModel>;
    Alive alive() const;

private:
    AppModel *m_model;
};
