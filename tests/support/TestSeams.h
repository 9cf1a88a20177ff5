#pragma once

// The seams as tests need them, installed for the life of one TestSeams object: a sandbox root,
// settings in an INI file of a temporary folder, an in-memory secret store, scripted alerts,
// a recording workspace, a login item under a sandbox home, fixed system facts, a network
// watch that only the test makes speak.

#include "FakeRoot.h"
#include "platform/NetworkWatch.h"
#include "platform/RealSeams.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QTemporaryDir>

#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>

class InMemorySecretStore final : public SecretStore {
public:
    ~InMemorySecretStore() override;
    QCoro::Task<Read> read(QString service, QString account) override;
    QCoro::Task<bool> write(QString service, QString account, QByteArray data) override;
    QCoro::Task<bool> remove(QString service, QString account) override;

    QHash<QString, QByteArray> items; // keyed by service + "/" + account
    bool failing = false; // every operation fails, as with a locked keyring
    int refusedWrites = 0; // this many next writes fail; reads and deletes still work
    // Every operation answers only after this long, as a keychain behind D-Bus may; it looks at
    // the items when it answers.
    std::chrono::milliseconds delay{0};
    // Reads come back unanswered, as after the keychain's time-out.
    bool unanswered = false;
    // While set, reads wait, as one does while macOS asks the person, until answerReads() (or
    // the store's end, which leaves them unanswered).
    bool holdingReads = false;
    void answerReads();
    qsizetype heldReads() const { return qsizetype(m_held.size()); }

private:
    struct Held {
        bool answered = false;
        std::coroutine_handle<> reader;
    };
    std::deque<std::shared_ptr<Held>> m_held;
};

// Questions answered from a script. While `holding`, they stay open, as dialogs on screen do,
// until release() answers them or the alerts go away, which answers them as dismissed.
class ScriptedAlerts final : public Alerts {
public:
    ~ScriptedAlerts() override;
    QCoro::Task<int> ask(AlertRequest request) override;
    QCoro::Task<std::optional<QString>> openPanel(FilePanelRequest request) override;
    QCoro::Task<std::optional<QString>> savePanel(FilePanelRequest request) override;
    void bringToFront() override { ++broughtToFront; }

    void release(); // answers the open questions from the script, oldest first
    qsizetype open() const { return qsizetype(m_open.size()); }

    QList<int> answers; // taken in turn; -1 once they run out
    QList<std::optional<QString>> panelAnswers; // likewise; absent once they run out
    QList<AlertRequest> asked;
    QList<FilePanelRequest> panels;
    int broughtToFront = 0;
    bool holding = false;

    // One open question: the answer is put in before the asker is resumed.
    struct Open {
        bool panel = false;
        int answer = -1;
        std::optional<QString> path;
        std::coroutine_handle<> asker;
    };

private:
    std::deque<std::shared_ptr<Open>> m_open;
};

class RecordingWorkspace final : public Workspace {
public:
    bool open(const QUrl &address) override
    {
        opened << address;
        return true;
    }
    bool isInstalled(const QString &bundleId) const override
    {
        return installed.contains(bundleId);
    }

    QList<QUrl> opened;
    QSet<QString> installed;
};

class TestSeams {
public:
    TestSeams();
    ~TestSeams();
    TestSeams(const TestSeams &) = delete;
    TestSeams &operator=(const TestSeams &) = delete;

    FakeRoot fake;
    QTemporaryDir state; // settings file, home folder
    std::shared_ptr<InMemorySecretStore> secrets;
    std::shared_ptr<ScriptedAlerts> alerts;
    std::shared_ptr<RecordingWorkspace> workspace;
    std::shared_ptr<AutostartLoginItem> loginItem;
    std::shared_ptr<NetworkWatch> network; // silent until a test emits `changed`

    QString settingsPath() const { return state.path() + QStringLiteral("/settings.ini"); }
    QString homePath() const { return state.path() + QStringLiteral("/home"); }
    // A fresh settings store on the same file, as a new process would open it.
    std::shared_ptr<SettingsStore> reopenSettings();

private:
    Seams m_previous;
};

// Installs a clock that runs the application's waits `scale` times faster than real time; 0.0001
// sends a poll loop to sleep for as long as the test lasts.
void useClock(double scale);
