#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// What Docker says about the container "pihole". Two cases carry the text the engine printed:
// `stopped` its state word (possibly empty), `running` its health ("none" without a health
// check). Built only through the four factories, so the other two cases never carry a text.
class ContainerState {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind)
    Q_PROPERTY(QString text READ text)
public:
    enum class Kind { stopped, running, dockerDown, missing };
    Q_ENUM(Kind)

    ContainerState() = default; // dockerDown
    static ContainerState stopped(QString stateWord)
    {
        return {Kind::stopped, std::move(stateWord)};
    }
    static ContainerState running(QString health) { return {Kind::running, std::move(health)}; }
    static ContainerState dockerDown() { return {}; }
    static ContainerState missing() { return {Kind::missing, {}}; }

    Kind kind() const { return m_kind; }
    // The state word of `stopped` or the health of `running`; empty for the other cases.
    QString text() const { return m_text; }
    bool isRunning() const { return m_kind == Kind::running; }

    friend bool operator==(const ContainerState &, const ContainerState &) = default;

private:
    ContainerState(Kind kind, QString text)
        : m_kind(kind)
        , m_text(std::move(text))
    { }

    Kind m_kind = Kind::dockerDown;
    QString m_text;
};

// One DNS question asked with dig. It "answers" when replied, NOERROR and answers not empty.
struct DigResult {
    Q_GADGET
    Q_PROPERTY(bool replied MEMBER replied)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QStringList answers MEMBER answers)
    Q_PROPERTY(QString output MEMBER output)
public:
    bool replied = false; // dig ended with 0 and printed a DNS status
    QString status; // "NOERROR", "NXDOMAIN", ...; empty without a reply header
    QStringList answers; // each answer record's data field, as printed
    QString output; // everything dig printed

    bool answered() const
    {
        return replied && status == QLatin1String("NOERROR") && !answers.isEmpty();
    }

    friend bool operator==(const DigResult &, const DigResult &) = default;
};
