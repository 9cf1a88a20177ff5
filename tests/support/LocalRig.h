#pragma once

// A lighter Mac than EngineRig's for operations that talk to Pi-hole's API more than to the
// container: the stand-in Pi-hole in this process (so that a test sees every request and session),
// a fake docker that reports it running, a fake dig that Pi-hole answers, the fake Mac's resolver.
// The poll loop sleeps for hours: only the test refreshes. Meant for a private network namespace,
// where the admin ports are free.

#include "FakeMac.h"
#include "StandInPihole.h"
#include "TaskWait.h"
#include "TestSeams.h"
#include "container/PiholeController.h"
#include "model/AppModel.h"
#include "model/Settings.h"

#include <QtTest>

#include <memory>

struct LocalRig {
    static inline const QString password = QStringLiteral("Harbor-local.2");
    static inline const QString passwordItem = QStringLiteral("Harborly/pihole-admin-password");
    static inline const QString dockerPath = QStringLiteral("/opt/homebrew/bin/docker");
    static constexpr quint16 webPort = 8083;

    TestSeams seams;
    FakeMac mac{seams.fake};
    QTemporaryDir data; // XDG_DATA_HOME: the support folder lies below it
    StandInPihole pihole{StandInPihole::Options{password, {}}};
    std::unique_ptr<AppModel> model;

    // `setUp`: the compose file is there, as after the wizard.
    explicit LocalRig(bool setUp = true)
    {
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        Seams s = Seams::current();
        s.clock = std::make_shared<ScaledClock>(0.0001);
        Seams::install(s);
        seams.fake.addScript(dockerPath,
                             QStringLiteral("case \"$1\" in\n"
                                            "  info) echo 27.3.1 ;;\n"
                                            "  compose) echo 'Docker Compose version "
                                            "v2.29.7' ;;\n"
                                            "  inspect) echo 'running|healthy' ;;\n"
                                            "esac\n"));
        seams.fake.addTool(QStringLiteral("/usr/bin/dig"),
                           FakeAnswer{QStringLiteral(";; ->>HEADER<<- opcode: QUERY, status: "
                                                     "NOERROR, id: 1\n\nexample.com.\t0\tIN\tA\t"
                                                     "93.184.215.14\n"),
                                      {},
                                      0});
        seams.secrets->items.insert(passwordItem, password.toUtf8());
        Seams::current().settings->setValue(QStringLiteral("webPort"), webPort);
        if (setUp)
            QVERIFY(
                !PiholeController::writeFiles(SettingsArea::defaultPinnedTag, webPort, password));
        QVERIFY(pihole.listen(webPort));
    }
    ~LocalRig() { model.reset(); }

    AppModel &start()
    {
        model = std::make_unique<AppModel>();
        waitTask(model->ready());
        return *model;
    }

    int requests(const QString &method, const QString &path) const
    {
        int n = 0;
        for (const StandInPihole::Request &r : pihole.requests())
            n += r.method == method && r.path == path;
        return n;
    }
};
