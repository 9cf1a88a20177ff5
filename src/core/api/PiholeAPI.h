#pragma once

#include "api/PiholeTypes.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <chrono>
#include <coroutine>
#include <deque>
#include <optional>
#include <utility>
#include <variant>

class QNetworkAccessManager;

// Why a call to Pi-hole's web API failed; description() is the sentence the user sees.
class PiholeAPIError {
public:
    // seatsExceeded and rateLimited are the two 429 answers of Pi-hole's login.
    // passwordUnknown: the client was given no password to log in with (the keychain has not
    // handed it over), so it did not try.
    enum class Kind {
        http,
        unreachable,
        unauthorized,
        badResponse,
        seatsExceeded,
        rateLimited,
        passwordUnknown
    };

    static PiholeAPIError http(int status) { return PiholeAPIError(Kind::http, status); }
    static PiholeAPIError unreachable() { return PiholeAPIError(Kind::unreachable); }
    static PiholeAPIError unauthorized() { return PiholeAPIError(Kind::unauthorized); }
    static PiholeAPIError badResponse() { return PiholeAPIError(Kind::badResponse); }
    static PiholeAPIError seatsExceeded() { return PiholeAPIError(Kind::seatsExceeded); }
    static PiholeAPIError rateLimited() { return PiholeAPIError(Kind::rateLimited); }
    static PiholeAPIError passwordUnknown() { return PiholeAPIError(Kind::passwordUnknown); }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; } // only for http
    QString description() const;

    friend bool operator==(const PiholeAPIError &, const PiholeAPIError &) = default;

private:
    explicit PiholeAPIError(Kind kind, int status = 0)
        : m_kind(kind)
        , m_status(status)
    { }
    Kind m_kind;
    int m_status;
};

// A value or the reason there is none.
template <typename T> class PiholeResult {
public:
    // Empty results exist only for holders that need a default (QCoro::waitFor); they read as a
    // failure, never as a value.
    PiholeResult()
        : m_value(PiholeAPIError::badResponse())
    { }
    PiholeResult(T value)
        : m_value(std::move(value))
    { }
    PiholeResult(PiholeAPIError error)
        : m_value(std::move(error))
    { }

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T &value() const { return std::get<0>(m_value); }
    const PiholeAPIError &error() const { return std::get<1>(m_value); }

private:
    std::variant<T, PiholeAPIError> m_value;
};

// The value of a call that answers nothing. Not std::monostate: QCoro's task keeps its result in a
// variant whose empty state is std::monostate, so `co_return std::monostate{}` would leave the task
// without a result and its awaiter would never resume.
struct PiholeNothing {
    friend bool operator==(const PiholeNothing &, const PiholeNothing &) = default;
};
using PiholeDone = PiholeResult<PiholeNothing>;

// Hands out turns in the order they were asked for, to coroutines on the owner's thread. A waiter
// is resumed from the event loop (never inside the previous holder's unlock), so a turn never runs
// nested in another. Once closed, every waiter resumes at once and every later wait ends at once:
// those turns guard nothing, so the owner must have stopped its work by then.
class AsyncTurns {
public:
    explicit AsyncTurns(QObject *context)
        : m_context(context)
    { }
    AsyncTurns(const AsyncTurns &) = delete;
    AsyncTurns &operator=(const AsyncTurns &) = delete;

    class Turn {
    public:
        explicit Turn(AsyncTurns *owner)
            : m_owner(owner)
        { }
        Turn(Turn &&other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr))
        { }
        Turn &operator=(Turn &&) = delete;
        ~Turn()
        {
            if (m_owner)
                m_owner->release();
        }

    private:
        AsyncTurns *m_owner;
    };

    struct Awaiter {
        AsyncTurns *owner;
        bool await_ready()
        {
            if (owner->m_closed)
                return true;
            if (owner->m_held)
                return false;
            owner->m_held = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) { owner->m_waiting.push_back(waiter); }
        Turn await_resume() { return Turn(owner); }
    };

    // co_await turns.next() -> a Turn; the next waiter goes when it is destroyed.
    Awaiter next() { return Awaiter{this}; }

    void close();

private:
    void release();
    void passOn();

    QObject *m_context;
    bool m_held = false;
    bool m_closed = false;
    // A waiter stays here until it is resumed, also while the turn is on its way to it.
    std::deque<std::coroutine_handle<>> m_waiting;
};

// The one client of Pi-hole's web API on 127.0.0.1: login, session, the single retry after an
// expired session, and the calls the app makes. Main thread only; it lives as long as the model.
// Destroying it ends every call still running with unreachable, inside the destructor.
//
// Pi-hole holds few sessions (16) for 30 minutes each, so the client ends those it stops using:
// logout() before it goes, and configure() for the old port or password.
//
// Serialised: each operation waits for its turn (AsyncTurns) and keeps it until its answer is in,
// so the session fields change under one operation at a time and requests issued together share
// one login instead of each making their own. webAnswers takes no turn: it reads the port once,
// before its first wait, and needs no session.
class PiholeAPI : public QObject {
    Q_OBJECT
public:
    // Idle time-out, whole-transfer limit, and the per-request limits (ordinary, admin page, and
    // ending a session, which is short because it runs while Harborly quits).
    struct Limits {
        std::chrono::milliseconds idle{8000};
        std::chrono::milliseconds transfer{30000};
        std::chrono::milliseconds request{60000};
        std::chrono::milliseconds adminPage{5000};
        std::chrono::milliseconds logout{2000};
    };

    using QueryItems = QList<QPair<QString, QString>>;

    explicit PiholeAPI(QObject *parent = nullptr);
    ~PiholeAPI() override;

    // Drops the session only when the port or the password changes, and then ends it on
    // Pi-hole's side (at the old port) before any later call goes out. Without a password no
    // login goes out: every call that needs one fails with passwordUnknown.
    void configure(int port, std::optional<QString> password);

    // Ends the session on Pi-hole's side (DELETE /api/auth) and drops it; without a session it
    // sends nothing. The session is dropped whatever the answer; one Pi-hole no longer knows
    // counts as ended.
    QCoro::Task<PiholeDone> logout();

    // The admin page answers with 200 to 399; no login, no session header. Never fails.
    QCoro::Task<bool> webAnswers();

    QCoro::Task<PiholeResult<PiholeSummary>> summary();
    QCoro::Task<PiholeResult<PiholeBlocking>> blocking();
    QCoro::Task<PiholeDone> setBlocking(bool enabled, std::optional<qint64> timerSeconds);
    QCoro::Task<PiholeResult<QList<PiholeQuery>>> recentQueries(qint64 length);
    QCoro::Task<PiholeResult<QByteArray>> teleporterDownload();
    QCoro::Task<PiholeDone> teleporterUpload(QByteArray archive, QString filename);

    // Reading and building the bodies, without the network.
    static PiholeResult<PiholeSummary> readSummary(const QByteArray &body);
    static PiholeResult<PiholeBlocking> readBlocking(const QByteArray &body);
    static PiholeResult<QList<PiholeQuery>> readQueries(const QByteArray &body);
    static QByteArray blockingBody(bool enabled, std::optional<qint64> timerSeconds);
    static QByteArray multipartBody(const QByteArray &archive, const QString &filename,
                                    const QString &boundary);
    // The name as it may stand between the quotes of a Content-Disposition header.
    static QByteArray quotedFilename(const QString &filename);
    // The name an upload is sent under: Pi-hole takes an archive only when its name ends in
    // ".zip", in lower case.
    static QString uploadFilename(const QString &filename);

    // Tests shrink these; the defaults are the app's.
    void setLimits(Limits limits) { m_limits = limits; }
    bool hasSession() const { return m_sid.has_value(); }

private:
    struct Answer {
        std::optional<int> status; // absent: the transfer failed or the answer was not HTTP
        bool transferFailed = false;
        QByteArray body;
    };

    QCoro::Task<Answer> transfer(int port, std::optional<QByteArray> sid, QByteArray method,
                                 QString path, QueryItems query, std::optional<QByteArray> body,
                                 std::optional<QByteArray> contentType,
                                 std::chrono::milliseconds requestLimit);
    QCoro::Task<PiholeDone> authenticate();
    QCoro::Task<PiholeDone> endSession(int port, QByteArray sid);
    // endSession in a turn of its own, for a session dropped outside any turn.
    QCoro::Task<> farewell(int port, QByteArray sid);
    // Call only while holding a turn.
    QCoro::Task<PiholeResult<QByteArray>> sendInTurn(QByteArray method, QString path,
                                                     QueryItems query,
                                                     std::optional<QByteArray> body,
                                                     std::optional<QByteArray> contentType,
                                                     bool retry);
    QCoro::Task<PiholeResult<QByteArray>> send(
        QByteArray method, QString path, QueryItems query = {},
        std::optional<QByteArray> body = std::nullopt,
        std::optional<QByteArray> contentType = std::nullopt);

    int m_port = 8080;
    std::optional<QString> m_password = QString();
    std::optional<QByteArray> m_sid;
    // Bumped by every configure() that drops the session, so that a login begun under the old
    // port or password does not leave its session behind.
    quint64 m_generation = 0;
    bool m_closing = false; // set by the destructor: no request goes out any more
    Limits m_limits;
    QNetworkAccessManager *m_session;
    AsyncTurns m_turns;
};
