#pragma once

// The simulated Mac that harborly-sim starts the application on: the fake Mac's tools and
// network, the fake container engine, the outside world's DNS servers on loopback stand-ins, the
// system resolver following the Mac's DNS settings, the release route, the sandbox home with its
// browsers, and the seams on all of it. Inside a private network and mount namespace only.

#include "FakeEngine.h"
#include "FakeMac.h"
#include "FakeRoot.h"
#include "LoopbackDns.h"
#include "MacResolver.h"
#include "OutsideResolvers.h"
#include "SimOptions.h"
#include "SimulatedBrowser.h"
#include "StandInPihole.h"
#include "platform/Seams.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class SimMac {
public:
    // The Mac's own facts, as its tools and the seams report them.
    static inline const QString userName = QStringLiteral("me");
    static inline const QString newerTag = QStringLiteral("2026.11.0");
    static inline const QString timeZone = QStringLiteral("Europe/Berlin");
    static constexpr double containerWarmUpSeconds = 5; // health "starting" after a start

    // Lays out nothing yet but the sandbox folder.
    explicit SimMac(SimOptions options);
    ~SimMac();
    SimMac(const SimMac &) = delete;
    SimMac &operator=(const SimMac &) = delete;

    QString sandbox() const { return m_root.folder(); }
    QString home() const; // on this machine
    QString runtimeDir() const;

    // Puts the Mac in place, with its scenarios, and installs its seams (the alerts given, or
    // real dialogs). Needs the application object. Empty on success, else what failed.
    QString build(std::shared_ptr<Alerts> alerts = nullptr);
    // What the wizard leaves behind, for the set-up scenario (after build()); the tools'
    // overrides are in force only from its end.
    QCoro::Task<QString> setUp();

    // Where a tool of the simulated Mac lives on this machine; empty when the Mac has none.
    QString toolPath(const QString &tool) const;
    // Runs "TOOL ARG..." as the application would, printing its answer; its exit status, 127
    // when the Mac has no such tool.
    int runTool(const QString &command) const;
    // What the simulated Mac of `options` is, one line per fact: known from the options alone,
    // before anything of it is made.
    static QString describe(const SimOptions &options);

    // The Mac's network and engine as they are now (after build()).
    FakeMacState network() const { return m_mac->state(); }
    FakeEngineState engine() const { return m_engine->state(); }

    QList<QUrl> opened() const;
    int adminPrompts() const;
    // Lets the engine's ended processes go; call now and then.
    void reap();
    // Ends all it started and puts the seams back; before the application object goes.
    void shutDown();

private:
    // The Mac's network and its engine as `options` lay them out, before any set-up.
    static FakeMacState networkState(const SimOptions &options);
    static FakeEngineState engineState(const SimOptions &options);
    // What the set-up scenario must not meet while it sets up; on from then on.
    static void applyEngineScenarios(FakeEngineState &state, const SimOptions &options);
    // Pi-hole first and the public resolver second, as the set-up leaves Wi-Fi.
    static void pointAtPihole(FakeMacState &state);
    // The tag the release route offers.
    static QString offeredTag(const SimOptions &options);
    static std::shared_ptr<FixedFacts> facts(const SimOptions &options);

    SimOptions m_options;
    FakeRoot m_root;
    std::optional<FakeMac> m_mac;
    std::optional<FakeEngine> m_engine;
    std::unique_ptr<OutsideResolvers> m_outside;
    std::unique_ptr<MacResolver> m_resolver;
    std::unique_ptr<LoopbackDns> m_port53Holder;
    std::unique_ptr<StandInPihole> m_release;
    QString m_offeredTag;
    std::shared_ptr<SimulatedBrowser> m_browser;
    Seams m_previous;
    bool m_installed = false;
};
