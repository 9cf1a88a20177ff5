/*
 * Works out from settings files on disk whether each browser resolves names through its own secure
 * DNS and so goes past Pi-hole. scan() builds one record per browser, and the Chromium browsers
 * and Firefox have their files looked at only when they are installed. Both readers get their
 * bytes through readFile() and answer with a state and a sentence for the user, also when the file
 * is absent or malformed. Those sentences are data as well: automaticSecureDns() recognises a
 * reading by its text. openSettings() takes one of the records and opens the matching settings
 * page.
 */
#include "diagnostics/BrowserInspector.h"
#include "commands/Timeouts.h"

#include "commands/CommandRunner.h"
#include "platform/Seams.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BrowserInspector {

namespace {

const QString notInstalled = QStringLiteral("Not installed.");

// The pane behind the user's name in System Settings (macOS 13 and later), from where
// iCloud and then Private Relay are one click each: the route Safari's steps describe.
const QString systemSettingsAddress =
    QStringLiteral("x-apple.systempreferences:com.apple.systempreferences.AppleIDSettings");

// automaticSecureDns() compares a record's detail with this constant and the next, so both must
// stay different from every other detail sentence.
const QString chromiumUnset =
    QStringLiteral("Not set by you. The default only upgrades to secure DNS when the system DNS "
                   "server supports it, which Pi-hole does not.");
const QString chromiumAutomatic =
    QStringLiteral("Secure DNS is on 'automatic': it is used only if the system DNS server "
                   "supports it, so Pi-hole stays in charge.");

const QStringList chromiumLastSteps{
    QStringLiteral("Find 'Use secure DNS' and switch it off (or pick your system's DNS provider)."),
};

// What differs from one Chromium browser to the next. The settings file's name, its JSON keys and
// the last step are common to them, so another browser of this family needs only a new entry in
// the list below.
struct Chromium {
    QString id;
    QString name;
    QString bundleID;
    QString folder; // below Library/Application Support
    QString settingsURL;
    QString menuPath;
};

// Built on the first call and kept; the order here is the order in which scan() lists them.
const QList<Chromium> &chromiumBrowsers()
{
    static const QList<Chromium> list{
        {QStringLiteral("chrome"), QStringLiteral("Google Chrome"),
         QStringLiteral("com.google.Chrome"), QStringLiteral("Google/Chrome"),
         QStringLiteral("chrome://settings/security"),
         QStringLiteral("Settings, Privacy and security")},
        {QStringLiteral("edge"), QStringLiteral("Microsoft Edge"),
         QStringLiteral("com.microsoft.edgemac"), QStringLiteral("Microsoft Edge"),
         QStringLiteral("edge://settings/privacy"),
         QStringLiteral("Settings, Privacy, search, and services")},
        {QStringLiteral("brave"), QStringLiteral("Brave"), QStringLiteral("com.brave.Browser"),
         QStringLiteral("BraveSoftware/Brave-Browser"), QStringLiteral("brave://settings/security"),
         QStringLiteral("Settings, Privacy and security")},
    };
    return list;
}

// Ends in a slash, so callers append a folder name directly.
QString applicationSupport(const QString &home)
{
    return home + QStringLiteral("/Library/Application Support/");
}

// The whole file, or nothing when it cannot be read, is not a regular file or is larger than
// settingsFileLimit. Read-only, always; opened without waiting, so that a named pipe in its place
// cannot hold the scan.
std::optional<QByteArray> readFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // Asked of the open descriptor rather than the path, so the file that is checked is the very
    // one that is read, even if the path is replaced in between.
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // The descriptor belongs to QFile only once open() has succeeded; from then on it is closed
    // with `file`. On failure it is still ours and must be closed by hand.
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte more than allowed tells a file that is too large.
    QByteArray bytes = file.read(settingsFileLimit + 1);
    // A file of exactly settingsFileLimit bytes passes; one more byte and it is refused whole
    // rather than parsed cut short.
    if (file.error() != QFileDevice::NoError || bytes.size() > settingsFileLimit)
        return std::nullopt;
    return bytes;
}

// The text with its comments left out the way Firefox reads them ("//" and "#" to the end of the
// line, "/*" to "*/"), quoted strings whole, every line feed kept so that lines stay lines.
QString withoutComments(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // One pass with one state per character. In `f("x//y"); // z` the first "//" lies inside
    // quotes and is kept, while the second starts a comment and is dropped along with the rest of
    // the line.
    enum { code, quoted, lineComment, blockComment } state = code;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A null character at the end of the text, which matches neither "/" nor "*", so looking
        // ahead needs no further bounds check.
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        switch (state) {
        case code:
            if (c == QLatin1Char('#') || (c == QLatin1Char('/') && next == QLatin1Char('/'))) {
                state = lineComment;
                continue;
            }
            if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                state = blockComment;
                ++i;
                continue;
            }
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                state = quoted;
                quote = c;
            }
            out += c;
            break;
        case quoted:
            out += c;
            // The character after a backslash is copied without being looked at, so an escaped
            // quote does not end the string. A backslash at the very end of the text has nothing
            // to take along.
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                out += text.at(++i);
            else if (c == quote)
                state = code;
            break;
        case lineComment:
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                state = code;
                // The line end is not part of the comment; dropping it would glue the next
                // preference onto this line.
                out += c;
            }
            break;
        case blockComment:
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                state = code;
                ++i;
            } else if (c == QLatin1Char('\n')) {
                // Only line feeds survive from a block comment, so one that spans three lines
                // still leaves two line breaks behind.
                out += c;
            }
            break;
        }
    }
    // A string or comment left open simply runs to the end of the text; that is not reported.
    return out;
}

// No file is read here: the state is notApplicable whether or not Safari is installed. settingsURL
// is not set, which is why openSettings() has a branch of its own for this id.
BrowserInfo safari()
{
    BrowserInfo info;
    info.id = QStringLiteral("safari");
    info.name = QStringLiteral("Safari");
    info.bundleID = QStringLiteral("com.apple.Safari");
    info.installed = installed(info.bundleID);
    info.state = SecureDNSState::notApplicable;
    info.detail =
        QStringLiteral("Safari has no secure-DNS switch of its own. If iCloud Private Relay is on, "
                       "Safari traffic bypasses Pi-hole.");
    info.steps = {
        QStringLiteral("Open System Settings, click your name, then iCloud."),
        QStringLiteral("Open Private Relay and make sure it is Off (or leave it on and accept that "
                       "Safari skips Pi-hole)."),
    };
    return info;
}

BrowserInfo chromium(const Chromium &browser, const QString &home)
{
    BrowserInfo info;
    info.id = browser.id;
    info.name = browser.name;
    info.bundleID = browser.bundleID;
    info.settingsURL = browser.settingsURL;
    info.installed = installed(info.bundleID);
    // A settings folder can outlast its browser, so the file is not consulted for one that is no
    // longer installed. The steps further down are filled in either way.
    if (info.installed) {
        const Reading reading = chromiumState(applicationSupport(home) + browser.folder +
                                              QStringLiteral("/Local State"));
        info.state = reading.state;
        info.detail = reading.detail;
    } else {
        info.state = SecureDNSState::notApplicable;
        info.detail = notInstalled;
    }
    info.steps = QStringList{QStringLiteral("Open ") + browser.menuPath +
                             QStringLiteral(", then Security.")} +
        chromiumLastSteps;
    return info;
}

BrowserInfo firefox(const QString &home)
{
    BrowserInfo info;
    info.id = QStringLiteral("firefox");
    info.name = QStringLiteral("Firefox");
    info.bundleID = QStringLiteral("org.mozilla.firefox");
    info.settingsURL = QStringLiteral("about:preferences#privacy");
    info.installed = installed(info.bundleID);
    // The same rule as in chromium(): without the application, a profile left on disk says nothing
    // of use.
    if (info.installed) {
        const Reading reading = firefoxState(home);
        info.state = reading.state;
        info.detail = reading.detail;
    } else {
        info.state = SecureDNSState::notApplicable;
        info.detail = notInstalled;
    }
    info.steps = {
        QStringLiteral("Open Settings, Privacy & Security, scroll to 'DNS over HTTPS'."),
        QStringLiteral("Choose 'Off' (or 'Default Protection' only if you accept that Firefox may "
                       "skip Pi-hole)."),
    };
    return info;
}

// The value of a prefs.js line: what follows its last comma, without the closing ");" and blanks.
QString prefValue(const QString &line)
{
    // `user_pref("network.trr.mode", 2);` leaves " 2);" after the comma and "2" after stripping.
    // Without a comma lastIndexOf() gives -1, so the cut starts at 0 and the whole line is taken.
    QString value = line.mid(line.lastIndexOf(QLatin1Char(',')) + 1);
    const auto strip = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char(')') || c == QLatin1Char(';') ||
            c == QLatin1Char('\t') || c == QLatin1Char('\r');
    };
    qsizetype begin = 0;
    qsizetype end = value.size();
    // Both loops stop where the ends meet, so a value made up only of stripped characters comes
    // out empty.
    while (begin < end && strip(value.at(begin)))
        ++begin;
    while (end > begin && strip(value.at(end - 1)))
        --end;
    return value.mid(begin, end - begin);
}

// An optional sign followed by ASCII digits only; absent for anything else (or out of range).
std::optional<qint64> decimalInteger(const QString &text)
{
    // Checked before converting because toLongLong() also puts up with blanks around the number.
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // The pattern sets no limit on length, so a number too large for 64 bits gets this far and is
    // turned away by `ok`.
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

} // namespace

bool installed(const QString &bundleId)
{
    return Seams::current().workspace->isInstalled(bundleId);
}

// The overload with a folder does the work; this one supplies the current user's home.
QList<BrowserInfo> scan() { return scan(QDir::homePath()); }

QList<BrowserInfo> scan(const QString &home)
{
    QList<BrowserInfo> list{safari()};
    for (const Chromium &browser : chromiumBrowsers())
        list << chromium(browser, home);
    list << firefox(home);
    return list;
}

Reading chromiumState(const QString &localState)
{
    const std::optional<QByteArray> bytes = readFile(localState);
    if (!bytes)
        return {
            SecureDNSState::notReadable,
            QStringLiteral(
                "Could not read the browser's settings file (it may not have been started yet).")};

    // An empty file is a parse error too, and so ends as notReadable, not as a browser left on its
    // default.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {SecureDNSState::notReadable,
                QStringLiteral("The settings file has an unexpected format.")};

    // A missing key yields an undefined value, whose toObject() is an empty object, so `mode` can
    // be looked up before either has been checked. Absent or of the wrong type, both mean that no
    // choice was recorded.
    const QJsonValue doh = document.object().value(QStringLiteral("dns_over_https"));
    const QJsonValue mode = doh.toObject().value(QStringLiteral("mode"));
    if (!doh.isObject() || !mode.isString())
        return {SecureDNSState::unknownDefault, chromiumUnset};

    // {"dns_over_https": {"mode": "secure", "templates": "x"}} gives "Secure DNS is ON (x). This
    // bypasses Pi-hole." With no templates, or empty ones, the parentheses are left out.
    if (mode.toString() == QLatin1String("secure")) {
        QString detail = QStringLiteral("Secure DNS is ON");
        const QJsonValue templates = doh.toObject().value(QStringLiteral("templates"));
        if (templates.isString() && !templates.toString().isEmpty())
            detail += QStringLiteral(" (") + templates.toString() + QLatin1Char(')');
        return {SecureDNSState::on, detail + QStringLiteral(". This bypasses Pi-hole.")};
    }
    if (mode.toString() == QLatin1String("off"))
        return {SecureDNSState::off, QStringLiteral("Secure DNS is off. Good.")};
    // "automatic", or a mode some later browser version writes.
    return {SecureDNSState::off, chromiumAutomatic};
}

// The state alone cannot answer this: "automatic" shares `off` with a browser that is switched
// off, and an unset one shares unknownDefault with some Firefox readings.
bool automaticSecureDns(const BrowserInfo &browser)
{
    // Known by its sentence: only a Chromium reading has one of these two.
    return browser.detail == chromiumAutomatic || browser.detail == chromiumUnset;
}

Reading firefoxState() { return firefoxState(QDir::homePath()); }

// Chooses one profile, the one whose prefs.js changed last, and judges by that file alone. The
// text then goes through withoutComments(), prefValue() and decimalInteger() before the mode is
// compared.
Reading firefoxState(const QString &home)
{
    const QString profiles = applicationSupport(home) + QStringLiteral("Firefox/Profiles");
    const QFileInfo profilesInfo(profiles);
    if (!profilesInfo.isDir() || !profilesInfo.isReadable())
        return {SecureDNSState::notReadable, QStringLiteral("Could not find a Firefox profile.")};

    // Sorted by name so that a tie between equal dates always goes the same way.
    const QStringList entries = QDir(profiles).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    std::optional<QString> picked;
    QDateTime pickedDate;
    for (const QString &entry : entries) {
        const QFileInfo prefs(profiles + QLatin1Char('/') + entry + QStringLiteral("/prefs.js"));
        if (!prefs.exists())
            continue;
        // The first prefs.js found is taken whatever its date. Later ones must be strictly newer,
        // so among equal dates the first name wins, and any valid date replaces an invalid one.
        const QDateTime date = prefs.lastModified();
        // An unreadable date counts as the distant past: it never replaces a pick.
        if (!picked || (date.isValid() && (!pickedDate.isValid() || date > pickedDate))) {
            picked = prefs.filePath();
            pickedDate = date;
        }
    }

    // One answer for three cases: no profile holds a prefs.js, the chosen one cannot be read, or
    // its bytes are not valid UTF-8.
    const Reading unreadable{SecureDNSState::notReadable,
                             QStringLiteral("Could not read Firefox's prefs.js.")};
    if (!picked)
        return unreadable;
    const std::optional<QByteArray> bytes = readFile(*picked);
    if (!bytes)
        return unreadable;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*bytes);
    // Invalid bytes would otherwise turn into replacement characters and be searched as if they
    // were the file's own text.
    if (decoder.hasError())
        return unreadable;

    // Comments go first, so that a line that only mentions the preference in a comment is not
    // taken for the setting.
    const QStringList lines = withoutComments(text).split(QLatin1Char('\n'));
    // The quotes are part of the search, so a longer preference name that merely begins the same
    // way does not match.
    const auto line = std::find_if(lines.cbegin(), lines.cend(), [](const QString &l) {
        return l.contains(QLatin1String("\"network.trr.mode\""));
    });
    if (line == lines.cend())
        return {
            SecureDNSState::unknownDefault,
            QStringLiteral(
                "Not set by you. Firefox enables secure DNS by default in some countries, so check "
                "the setting.")};

    const QString value = prefValue(*line);
    const std::optional<qint64> mode = decimalInteger(value);
    // An absent number equals none of the modes compared here, so text that is not an integer
    // falls through to the last return.
    if (mode == 2 || mode == 3)
        return {SecureDNSState::on,
                QStringLiteral("Secure DNS is ON (network.trr.mode = ") + value +
                    QStringLiteral("). This bypasses Pi-hole.")};
    if (mode == 0)
        return {SecureDNSState::unknownDefault,
                QStringLiteral("network.trr.mode = 0 (Firefox default). Firefox may still turn "
                               "secure DNS on for some "
                               "countries.")};
    if (mode == 5)
        return {SecureDNSState::off,
                QStringLiteral("Secure DNS is switched off (network.trr.mode = 5). Good.")};
    // Every other value ends here and is shown as it was written: 1 gives "network.trr.mode = 1.",
    // and an empty value leaves nothing before the full stop.
    return {SecureDNSState::unknownDefault,
            QStringLiteral("network.trr.mode = ") + value + QLatin1Char('.')};
}

// The record is taken by value, so the coroutine holds its own copy and does not depend on the
// caller's. One that has no settings address and is not Safari starts nothing.
QCoro::Task<> openSettings(BrowserInfo browser)
{
    QStringList arguments;
    // "-b" names the application by bundle ID; without it the address would go to whichever
    // application handles it by default.
    if (browser.settingsURL)
        arguments = {QStringLiteral("-b"), browser.bundleID, *browser.settingsURL};
    else if (browser.id == QLatin1String("safari"))
        arguments = {systemSettingsAddress};
    else
        co_return;
    // The outcome is dropped, so a caller cannot tell from the finished task whether a page was
    // opened.
    co_await CommandRunner::run(macPath(QStringLiteral("/usr/bin/open")), arguments,
                                Timeouts::shortProbe);
}

} // namespace BrowserInspector
