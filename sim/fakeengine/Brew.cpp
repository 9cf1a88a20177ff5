// The fake `brew`: installs the fake `colima` and `docker` beside itself and runs Colima as a
// login service.

#include "Tools.h"

namespace FakeTools {

namespace {

constexpr auto colimaVersion = "0.9.1";
constexpr auto dockerVersion = "27.3.1";
constexpr auto label = "homebrew.mxcl.colima";

QByteArray text(const QString &s) { return s.toUtf8(); }

Out install(const Context &context, FakeEngineState &state, const QStringList &formulae)
{
    const QString prefix = state.brewPrefix;
    for (const QString &formula : formulae) {
        if (formula != QLatin1String("colima") && formula != QLatin1String("docker"))
            return Out{{},
                       text(QStringLiteral("Warning: No available formula with the name \"%1\".\n")
                                .arg(formula)),
                       1};
    }
    if (state.scenario.brewNotWritable) {
        // Homebrew's check before any download, as it words it.
        return Out{{},
                   text(QStringLiteral("Error: The following directories are not writable by your "
                                       "user:\n%1\n\nYou should change the ownership of these "
                                       "directories to your user.\n  sudo chown -R $(whoami) %1\n\n"
                                       "And make sure that your user has write permission.\n  "
                                       "chmod u+w %1\n")
                            .arg(prefix)),
                   1};
    }
    if (state.installed) {
        Out r;
        for (const QString &formula : formulae) {
            const QString version = formula == QLatin1String("colima")
                ? QLatin1StringView(colimaVersion)
                : QLatin1StringView(dockerVersion);
            r.err += text(QStringLiteral("Warning: %1 %2 is already installed and up-to-date.\n"
                                         "To reinstall %2, run:\n  brew reinstall %1\n")
                              .arg(formula, version));
        }
        return r;
    }
    Out r;
    for (const QString &formula : formulae) {
        const QString version = formula == QLatin1String("colima")
            ? QLatin1StringView(colimaVersion)
            : QLatin1StringView(dockerVersion);
        r.out += text(QStringLiteral("==> Downloading https://ghcr.io/v2/homebrew/core/%1/"
                                     "manifests/%2\n")
                          .arg(formula, version));
        if (state.scenario.offline) {
            r.err += text(QStringLiteral("curl: (6) Could not resolve host: ghcr.io\n"
                                         "Error: %1: Failed to download resource \"%1_bottle_"
                                         "manifest\"\nDownload failed: https://ghcr.io/v2/homebrew/"
                                         "core/%1/manifests/%2\n")
                              .arg(formula, version));
            r.status = 1;
            return r;
        }
    }
    for (const QString &formula : formulae) {
        const QString version = formula == QLatin1String("colima")
            ? QLatin1StringView(colimaVersion)
            : QLatin1StringView(dockerVersion);
        r.out += text(QStringLiteral("==> Pouring %1--%2.arm64_sequoia.bottle.tar.gz\n")
                          .arg(formula, version));
        if (!FakeEnginePaths::writeTool(context.sandbox, prefix + QStringLiteral("/bin/") + formula,
                                        context.helper, formula, context.statePath)) {
            r.err += text(
                QStringLiteral("Error: Permission denied @ dir_s_mkdir - %1/bin\n").arg(prefix));
            r.status = 1;
            return r;
        }
        r.out += text(QStringLiteral("\xf0\x9f\x8d\xba  %1/Cellar/%2/%3: 12 files, 24.1MB\n")
                          .arg(prefix, formula, version));
    }
    state.installed = true;
    r.out += text(QStringLiteral("==> Caveats\n==> colima\nTo start colima now and restart at "
                                 "login:\n  brew services start colima\nOr, if you don't want/need "
                                 "a background service you can just run:\n  %1/opt/colima/bin/"
                                 "colima start -f\n")
                      .arg(prefix));
    if (qEnvironmentVariable("HOMEBREW_NO_ENV_HINTS").isEmpty())
        r.out += "Hide these hints with HOMEBREW_NO_ENV_HINTS (see `man brew`).\n";
    return r;
}

Out services(const Context &context, FakeEngineState &state, const QStringList &args)
{
    const QString verb = args.value(0);
    if (args.value(1) != QLatin1String("colima") || args.size() != 2)
        return Out{{}, "Error: the fake Homebrew runs only the colima service.\n", 1};
    if (!state.installed)
        return Out{{}, "Error: Formula `colima` is not installed.\n", 1};
    if (verb == QLatin1String("start")) {
        if (state.service)
            return Out{{},
                       "Warning: Service `colima` already started, use `brew services restart "
                       "colima` to restart.\n",
                       0};
        if (state.scenario.serviceBootstrapFails) {
            // launchctl's answer, passed on by Homebrew; the plist stays, the service does not.
            return Out{{},
                       text(QStringLiteral("Bootstrap failed: 5: Input/output error\nTry "
                                           "re-running the command as root for richer errors.\n"
                                           "Error: Failure while executing; `/bin/launchctl "
                                           "bootstrap gui/501 /Users/%1/Library/LaunchAgents/%2."
                                           "plist` exited with 5.\n")
                                .arg(qEnvironmentVariable("USER", QStringLiteral("me")),
                                     QLatin1StringView(label))),
                       1};
        }
        state.service = true;
        // launchd runs `colima start -f` in the background: the engine answers a little later.
        if (state.engine == QLatin1String("stopped") && !state.scenario.serviceStaysDown) {
            state.engine = QStringLiteral("starting");
            state.engineUpAt =
                Engine::nowMs() + Engine::scaledMs(state, state.scenario.serviceDelaySeconds);
            Engine::settle(state, context);
        }
        return Out{text(QStringLiteral("==> Successfully started `colima` (label: %1)\n")
                            .arg(QLatin1StringView(label))),
                   {},
                   0};
    }
    if (verb == QLatin1String("stop")) {
        if (!state.service)
            return Out{{}, "Error: Service `colima` is not started.\n", 1};
        state.service = false;
        Engine::down(state, context);
        return Out{text(QStringLiteral("Stopping `colima`... (might take a while)\n==> "
                                       "Successfully stopped `colima` (label: %1)\n")
                            .arg(QLatin1StringView(label))),
                   {},
                   0};
    }
    return Out{{}, text(QStringLiteral("Error: Unknown command: services %1\n").arg(verb)), 1};
}

} // namespace

Out brew(const Context &context, const QStringList &args)
{
    LockedEngineState locked(context.statePath);
    FakeEngineState &state = locked.state;
    if (state.scenario.brewAsRoot)
        return Out{{},
                   "Error: Running Homebrew as root is extremely dangerous and no longer "
                   "supported.\nAs Homebrew does not drop privileges on installation you would "
                   "be giving all\nbuild scripts full access to your system.\n",
                   1};
    Engine::settle(state, context);
    const QString verb = args.value(0);
    Out r;
    if (verb == QLatin1String("--prefix"))
        r = Out{text(state.brewPrefix + QLatin1Char('\n')), {}, 0};
    else if (verb == QLatin1String("install") && args.size() > 1)
        r = install(context, state, args.mid(1));
    else if (verb == QLatin1String("services"))
        r = services(context, state, args.mid(1));
    else
        r = Out{{}, text(QStringLiteral("Error: Unknown command: %1\n").arg(verb)), 1};
    locked.save();
    return r;
}

} // namespace FakeTools
