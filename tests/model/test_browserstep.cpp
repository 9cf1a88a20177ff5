// The browser step: the three moments that read the browsers' settings (and only with consent),
// the sentence about automatic secure DNS, and the live browser test against a real resolver and
// the stand-in's query log. In a private network namespace of its own.

#include "FakeMac.h"
#include "RealPeers.h"
#include "TaskWait.h"
#include "TestSeams.h"
#include "model/AppModel.h"
#include "model/WizardRules.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <functional>
#include <memory>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

const QString support = QStringLiteral("/Library/Application Support/");
const QString chromeFolder = support + QStringLiteral("Google/Chrome");
const QString profilesFolder = support + QStringLiteral("Firefox/Profiles");

const QString chromeAutomatic =
    QStringLiteral("Secure DNS is on 'automatic': it is used only if the system DNS server "
                   "supports it, so Pi-hole stays in charge.");
const QString chromeNotSet =
    QStringLiteral("Not set by you. The default only upgrades to secure DNS when the system DNS "
                   "server supports it, which Pi-hole does not.");
const QString firefoxNotSet =
    QStringLiteral("Not set by you. Firefox enables secure DNS by default in some countries, "
                   "so check the setting.");

// Builds the text the model should append, so it starts with a space and is added straight after
// chromeAutomatic or chromeNotSet. The server is quoted exactly as the Mac lists it, without
// shortening.
QString upgradeNote(const QString &server)
{
    return QStringLiteral(" This Mac lists ") + server +
        QStringLiteral(" as a DNS server, and the browser knows its secure DNS, so in automatic "
                       "mode it may send every lookup there and never ask Pi-hole: choose "
                       "'Pi-hole only' in step 6, or switch the browser's secure DNS off.");
}

void useClock(double scale)
{
    // Only the clock is replaced: the other seams are copied from the current set and installed
    // again with it.
    Seams s = Seams::current();
    s.clock = std::make_shared<ScaledClock>(scale);
    Seams::install(s);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // QVERIFY2 returns from this helper only. A failed open is recorded against the running test,
    // but the caller goes on.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

QByteArray localState(const QString &mode)
{
    // An empty mode writes valid JSON without the secure DNS key, which is how "never set" differs
    // from an explicit "off".
    if (mode.isEmpty())
        return "{\"browser\":{\"enabled_labs_experiments\":[]}}";
    return "{\"dns_over_https\":{\"mode\":\"" + mode.toUtf8() + "\"}}";
}

// Counts every opening of a file or folder below the watched folders, as the kernel sees it.
class OpenWatch {
public:
    // The descriptor does not block, so the read loop in opened() ends once the queue is empty
    // instead of waiting for another event.
    explicit OpenWatch(const QStringList &folders)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // A watch covers a folder and its direct entries, not deeper levels, so the caller must
        // list nested folders one by one.
        for (const QString &folder : folders)
            m_watches += ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~OpenWatch() { ::close(m_fd); }
    // inotify_add_watch gives -1 on failure. Without this check a dead watch would count zero
    // openings and look like proof that nothing was read.
    bool watching() const { return m_fd >= 0 && !m_watches.contains(-1); }
    // Openings since the last call.
    int opened()
    {
        int n = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        while ((got = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char *p = buffer; p < buffer + got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                n += (event->mask & IN_OPEN) != 0;
                // Events vary in length: a fixed header, then `len` bytes of name. Stepping by the
                // header alone would land inside the name.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return n;
    }

private:
    int m_fd;
    QList<int> m_watches;
};

// A model on the fake Mac with the browsers' files in the sandbox home; the poll loop sleeps
// for hours after its first pass, the step's own waits run twenty times faster than real time.
struct Rig {
    QTemporaryDir data;
    TestSeams seams;
    // Built from seams.fake, so it must stay declared after `seams`.
    FakeMac mac{seams.fake};
    // Saved by the member initialiser, before the constructor's body points HOME at the sandbox.
    QByteArray previousHome = qgetenv("HOME");
    std::unique_ptr<AppModel> model;

    Rig()
    {
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        qputenv("HOME", QFile::encodeName(seams.homePath()));
        for (const char *id : {"com.apple.Safari", "com.google.Chrome", "org.mozilla.firefox"})
            seams.workspace->installed.insert(QString::fromLatin1(id));
        writeFile(home(chromeFolder + "/Local State"), localState("off"));
        writeFile(home(profilesFolder + "/x.default-release/prefs.js"),
                  "user_pref(\"browser.startup.page\", 3);\n");
        // At this scale one second of the model's clock lasts 10,000 real ones, nearly three
        // hours. The fast clock goes in only after ready(), when the first pass is over.
        useClock(0.0001);
        model = std::make_unique<AppModel>();
        waitTask(model->ready());
        useClock(20);
    }
    ~Rig()
    {
        // The model goes first, while HOME still names the sandbox and the seams and fake Mac it
        // was built on still exist.
        model.reset();
        qputenv("HOME", previousHome);
    }
    QString home(const QString &path) const { return seams.homePath() + path; }
    void macServers(const QStringList &servers)
    {
        // This is a copy, so the new servers count only once setState hands it back.
        FakeMacState s = mac.state();
        s.find("Wi-Fi")->servers = servers;
        mac.setState(s);
    }
    BrowserInfo browser(const QString &id) const
    {
        for (const BrowserInfo &b : model->browsers()) {
            if (b.id == id)
                return b;
        }
        // An unknown id gives a default entry, so a missing browser shows up as a failed
        // comparison.
        return {};
    }
};

} // namespace

class TestBrowserStep : public QObject {
    Q_OBJECT
public:
    explicit TestBrowserStep(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so without a namespace no test here
        // touches the real network.
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
    }

    // Nothing is read before consent; once the list is there a revisit reads nothing again, and
    // "check again" does.
    void readsOnlyWithConsent()
    {
        Rig rig;
        // Created after the Rig, because the folders must exist and the openings made while
        // writing the fixtures must not be counted.
        OpenWatch watch({rig.home(chromeFolder), rig.home(profilesFolder),
                         rig.home(profilesFolder + "/x.default-release")});
        QVERIFY(watch.watching());

        waitTask(rig.model->browserStepShown());
        waitTask(rig.model->checkBrowsersAgain());
        QCOMPARE(watch.opened(), 0);
        QVERIFY(rig.model->browsers().isEmpty());
        QVERIFY(!rig.model->browserReadAllowed());

        waitTask(rig.model->allowBrowserCheck());
        QVERIFY(watch.opened() > 0);
        QCOMPARE(rig.model->browsers().size(), 5);
        QCOMPARE(rig.browser("chrome").detail, "Secure DNS is off. Good.");
        // Looks in the stored settings, not in the model, since the second model below depends on
        // what was stored.
        QVERIFY(rig.seams.reopenSettings()->value("browserReadAllowed").toBool());

        writeFile(rig.home(chromeFolder + "/Local State"), localState("secure"));
        // writeFile has just opened the watched file itself. This call throws those events away,
        // so the next count covers the revisit alone.
        watch.opened();
        waitTask(rig.model->browserStepShown());
        QCOMPARE(watch.opened(), 0);
        // The file already says "secure". The old state shows that the revisit used the list it
        // had.
        QCOMPARE(rig.browser("chrome").state, SecureDNSState::off);

        waitTask(rig.model->checkBrowsersAgain());
        QVERIFY(watch.opened() > 0);
        QCOMPARE(rig.browser("chrome").state, SecureDNSState::on);

        // A new start of the application remembers the consent and reads when shown.
        rig.model = std::make_unique<AppModel>();
        // Remembered consent alone fills nothing in: the list stays empty until the step is shown.
        QVERIFY(rig.model->browsers().isEmpty());
        waitTask(rig.model->browserStepShown());
        QCOMPARE(rig.browser("chrome").state, SecureDNSState::on);
    }

    // Chromium in automatic mode takes the secure DNS of a public server the Mac lists.
    void automaticUpgrade_data()
    {
        QTest::addColumn<QString>("mode"); // empty: never set
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QString>("detail");
        // The public server comes second, so these rows also show that the note does not depend on
        // it being the first one listed.
        const QStringList fallback{"127.0.0.1", "1.1.1.1"};
        QTest::newRow("automatic, 1.1.1.1 listed")
            << "automatic" << fallback << chromeAutomatic + upgradeNote("1.1.1.1");
        QTest::newRow("automatic, Pi-hole only")
            << "automatic" << QStringList{"127.0.0.1"} << chromeAutomatic;
        QTest::newRow("never set, 1.1.1.1 listed")
            << "" << fallback << chromeNotSet + upgradeNote("1.1.1.1");
        QTest::newRow("off") << "off" << fallback << "Secure DNS is off. Good.";
        QTest::newRow("secure") << "secure" << QStringList{"127.0.0.1", "8.8.8.8"}
                                << "Secure DNS is ON. This bypasses Pi-hole.";
        // The same address as 2606:4700:4700::1111. The long form must be recognised too, and
        // quoted as it was listed.
        QTest::newRow("automatic, IPv6 spelled out")
            << "automatic" << QStringList{"127.0.0.1", "2606:4700:4700:0:0:0:0:1111"}
            << chromeAutomatic + upgradeNote("2606:4700:4700:0:0:0:0:1111");
        QTest::newRow("automatic, the router only")
            << "automatic" << QStringList{"192.168.1.1"} << chromeAutomatic;
    }
    void automaticUpgrade()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, servers);
        Rig rig;
        // Servers and file are both in place before consent, because giving it starts the read
        // checked below.
        rig.macServers(servers);
        writeFile(rig.home(chromeFolder + "/Local State"), localState(mode));
        waitTask(rig.model->allowBrowserCheck());
        QTEST(rig.browser("chrome").detail, "detail");
        // Firefox's sentence must stay the same in all rows, whatever the servers: its prefs.js
        // holds no secure DNS setting.
        QCOMPARE(rig.browser("firefox").detail, firefoxNotSet);
    }

    // With no log to read, the browser is not blamed; a second press while it runs opens nothing.
    void unreadableLog()
    {
        Rig rig;
        // A QCoro task starts running when called and returns at its first suspension, so this
        // test is still under way when the second press comes.
        QCoro::Task<> first = rig.model->runBrowserTest();
        waitTask(rig.model->runBrowserTest());
        QCOMPARE(rig.seams.workspace->opened.size(), 1);
        // The second press has returned, yet the text is still the first one's progress message,
        // so it did not overwrite it.
        QVERIFY(rig.model->browserTestDetail().startsWith("Opened hb-"));
        waitTask(first);

        const QString sentence = "Pi-hole's query log could not be read, so this test cannot tell "
                                 "whether your default browser uses Pi-hole: Pi-hole did not "
                                 "answer on 127.0.0.1.";
        QCOMPARE(rig.model->browserTestDetail(), sentence);
        const TestOutcome outcome = rig.model->outcomes().value(WizardKeys::browser);
        QVERIFY(!outcome.passed);
        QCOMPARE(outcome.summary, sentence);
        // The early ending must clear the busy state too, or the model would go on looking
        // occupied.
        QVERIFY(rig.model->busy().isEmpty());
        QCOMPARE(rig.seams.workspace->opened.size(), 1);
    }

private:
    QString m_noNamespace;
};

int main(int argc, char **argv)
{
    // Entered before the Qt application exists. A non-empty answer is the reason it failed, and
    // becomes the skip message.
    const QString noNamespace = PrivateNetwork::enter(argc, argv);
    QCoreApplication app(argc, argv);
    TestBrowserStep test(noNamespace);
    return QTest::qExec(&test, argc, argv);
}

#include "test_browserstep.moc"
