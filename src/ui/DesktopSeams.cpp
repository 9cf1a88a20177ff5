#include "DesktopSeams.h"
#include "mac/MacDesktop.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

#include <QCoro/QCoroSignal>

namespace {

QMessageBox::Icon iconFor(AlertRequest::Style style)
{
    switch (style) {
    case AlertRequest::Style::warning:
        return QMessageBox::Warning;
    case AlertRequest::Style::critical:
        return QMessageBox::Critical;
    case AlertRequest::Style::informational:
        break;
    }
    return QMessageBox::Information;
}

// One awaitable signal for the end of a dialog, whichever way it comes.
class DialogEnd : public QObject {
    Q_OBJECT
signals:
    void ended(bool finished);
};

} // namespace

// The hook captures `this`; with m_owner as its context it is disconnected when the alerts go.
DesktopAlerts::DesktopAlerts()
    : m_owner(std::make_unique<QObject>())
{
    // After the event loop has ended no answer can come.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, m_owner.get(),
                         [this] { closeAll(); });
}

DesktopAlerts::~DesktopAlerts()
{
    // Widgets can only be deleted while the application exists; after it, nothing runs that
    // could be waiting.
    if (QCoreApplication::instance())
        closeAll();
}

// Each entry leaves the list before its dialog is deleted, because the deletion can resume a
// caller that appends a new dialog to m_open; the loop then closes that one too.
void DesktopAlerts::closeAll()
{
    // Deleting a dialog ends its question at once (see show); whoever asked may ask again.
    while (!m_open.isEmpty())
        delete m_open.takeFirst().data();
}

QCoro::Task<bool> DesktopAlerts::show(QDialog *dialog)
{
    // Drops the entries of dialogs deleted after an earlier answer: their QPointers have turned
    // null.
    m_open.removeAll(nullptr);
    m_open.append(dialog);
    // Lives in the coroutine frame as context of both connections: once the wait is over they are
    // cut, and the dialog's later deletion no longer reaches the lambdas.
    DialogEnd end;
    QObject::connect(dialog, &QDialog::finished, &end, [&end] { emit end.ended(true); });
    QObject::connect(dialog, &QObject::destroyed, &end, [&end] { emit end.ended(false); });
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
    // Nothing of `this` after the wait: the alerts may be gone.
    co_return co_await qCoro(&end, &DialogEnd::ended);
}

QCoro::Task<std::optional<QString>> DesktopAlerts::runPanel(FilePanelRequest request, bool save)
{
    auto *dialog = new QFileDialog(nullptr, request.title);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const bool zip = request.kind == FilePanelRequest::Kind::zipArchive;
    dialog->setNameFilter(zip ? QStringLiteral("Zip archives (*.zip)")
                              : QStringLiteral("Plain text (*.txt *.log)"));
    if (save) {
        // A name typed without an ending gets one: "backup" becomes "backup.zip".
        dialog->setDefaultSuffix(zip ? QStringLiteral("zip") : QStringLiteral("txt"));
        if (!request.suggestedName.isEmpty())
            dialog->selectFile(request.suggestedName);
    }
    // On false the dialog is already deleted, so the pointer must not be used again.
    if (!co_await show(dialog))
        co_return std::nullopt;
    std::optional<QString> chosen;
    const QStringList files = dialog->selectedFiles();
    // A cancelled panel can still have a file selected, so the result counts too.
    if (dialog->result() == QDialog::Accepted && !files.isEmpty())
        chosen = files.first();
    // This may still run inside the dialog's own finished signal, so the deletion waits for the
    // event loop.
    dialog->deleteLater();
    co_return chosen;
}

QCoro::Task<int> DesktopAlerts::ask(AlertRequest request)
{
    bringToFront();
    auto *box = new QMessageBox(iconFor(request.style), QStringLiteral("Harborly"), request.title);
    box->setInformativeText(request.informativeText);
    // At least one button must exist, since buttons.first() is used below.
    if (request.buttons.isEmpty())
        request.buttons << QStringLiteral("OK");
    // Keeps the order of the request, whatever order the platform shows; the answer is an index
    // into this list. Three buttons get the accept, action and reject roles, a single one accept.
    QList<QAbstractButton *> buttons;
    for (qsizetype i = 0; i < request.buttons.size(); ++i) {
        // The first button confirms; the roles only decide the platform's button order.
        const auto role = i == 0
            ? QMessageBox::AcceptRole
            : (i == request.buttons.size() - 1 ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        buttons << box->addButton(request.buttons.at(i), role);
    }
    box->setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    if (!co_await show(box))
        co_return -1;
    const int index = int(buttons.indexOf(box->clickedButton()));
    box->deleteLater();
    co_return index;
}

QCoro::Task<std::optional<QString>> DesktopAlerts::openPanel(FilePanelRequest request)
{
    bringToFront();
    co_return co_await runPanel(std::move(request), false);
}

QCoro::Task<std::optional<QString>> DesktopAlerts::savePanel(FilePanelRequest request)
{
    bringToFront();
    co_return co_await runPanel(std::move(request), true);
}

void DesktopAlerts::bringToFront()
{
    // Activating a window leaves the application behind the active one on macOS.
    if constexpr (Platform::mac)
        MacDesktop::activateApplication();
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (window->isVisible() && (window->type() == Qt::Window || window->type() == Qt::Dialog)) {
            window->raise();
            window->requestActivate();
        }
    }
}

bool DesktopWorkspace::open(const QUrl &address) { return QDesktopServices::openUrl(address); }

bool DesktopWorkspace::isInstalled(const QString &bundleId) const
{
    // Bundle identifiers exist only on macOS.
    if constexpr (Platform::mac)
        return MacDesktop::isApplicationInstalled(bundleId.toStdString());
    return false;
}

Seams desktopSeams()
{
    // Call this once the application object exists; without it the alerts' constructor sets up no
    // closing at quit.
    Seams seams = Seams::real();
    seams.alerts = std::make_shared<DesktopAlerts>();
    seams.workspace = std::make_shared<DesktopWorkspace>();
    return seams;
}

#include "DesktopSeams.moc"
