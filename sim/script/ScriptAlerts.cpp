/*
 * Pairs the answers a script gives with the Qt dialogs on screen, whichever comes first. With a
 * dialog open, answer() and choose() act on it at once; otherwise they queue the answer in
 * m_answers or m_choices. ask(), openPanel() and savePanel() list the open dialogs, let m_desktop
 * open its own, and have answerNew() find the newcomer and schedule the first queued answer for
 * it. An answer that then fails has no caller to tell, so its reason waits in m_fault for
 * takeFault().
 */
#include "ScriptAlerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

ScriptAlerts::ScriptAlerts()
{
    // A platform's own file panel has no widgets that a script could read or answer.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

// A closed dialog can still exist as a top-level widget, so visibility decides what counts as
// open.
template <typename Dialog> QList<Dialog *> ScriptAlerts::shown()
{
    QList<Dialog *> found;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets)
        if (auto *dialog = qobject_cast<Dialog *>(widget); dialog && dialog->isVisible())
            found << dialog;
    return found;
}

QList<QMessageBox *> ScriptAlerts::openAlerts() { return shown<QMessageBox>(); }

QList<QFileDialog *> ScriptAlerts::openPanels() { return shown<QFileDialog>(); }

// Matches the button's whole text exactly, including case and any "&" that marks a shortcut; a
// miss lists the texts it did find.
QString ScriptAlerts::press(QMessageBox *box, const QString &button)
{
    QStringList titles;
    const auto buttons = box->buttons();
    for (QAbstractButton *candidate : buttons) {
        if (candidate->text() == button) {
            candidate->click();
            return {};
        }
        titles << QStringLiteral("\"%1\"").arg(candidate->text());
    }
    return QStringLiteral("the alert \"%1\" has no button \"%2\" (its buttons: %3)")
        .arg(box->text(), button, titles.join(QStringLiteral(", ")));
}

QString ScriptAlerts::settle(QFileDialog *panel, const std::optional<QString> &path)
{
    if (!path) {
        panel->reject();
        return {};
    }
    const QFileInfo file(*path);
    const bool save = panel->acceptMode() == QFileDialog::AcceptSave;
    // Saving to /tmp/out/a.txt needs only the folder /tmp/out; opening it needs the file itself. A
    // refused path leaves the panel open.
    if (save ? !file.dir().exists() : !file.isFile())
        return save ? QStringLiteral("the panel \"%1\" cannot save in %2: no such folder")
                          .arg(panel->windowTitle(), file.path())
                    : QStringLiteral("the panel \"%1\" cannot open %2: no such file")
                          .arg(panel->windowTitle(), *path);
    // As a user who types the path and presses the panel's button; no question about
    // replacing a file, which would open a dialog of its own.
    panel->setOption(QFileDialog::DontConfirmOverwrite);
    panel->selectFile(file.absoluteFilePath());
    // The panel leaves alone a name field that has the focus, so the path goes in as typed.
    if (auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(file.absoluteFilePath());
    // done() is protected in QFileDialog but public in QDialog, hence the cast; the call is
    // virtual, so QFileDialog's own done() still runs.
    static_cast<QDialog *>(panel)->done(QDialog::Accepted);
    return {};
}

template <typename Dialog> void ScriptAlerts::answerNew(const QList<Dialog *> &before)
{
    Dialog *opened = nullptr;
    for (Dialog *dialog : shown<Dialog>())
        if (!before.contains(dialog))
            opened = dialog;
    // No new dialog came up, so the kept answer stays for a later one.
    if (!opened)
        return;
    constexpr bool alert = std::is_same_v<Dialog, QMessageBox>;
    if (alert ? m_answers.empty() : m_choices.empty())
        return;
    // Answered on the next turn of the event loop, once the asker waits for the dialog.
    QPointer<Dialog> dialog = opened;
    if constexpr (alert) {
        // The dialog is the timer's context: if it is destroyed before the timer fires, the call
        // is dropped and press() gets no null pointer.
        QTimer::singleShot(0, opened, [this, dialog, button = m_answers.front()] {
            if (const QString why = press(dialog, button); !why.isEmpty())
                m_fault = why;
        });
        // Taken off at once, not when the timer fires, so a second alert opened before then gets
        // the next answer.
        m_answers.pop_front();
    } else {
        QTimer::singleShot(0, opened, [this, dialog, path = m_choices.front()] {
            if (const QString why = settle(dialog, path); !why.isEmpty())
                m_fault = why;
        });
        m_choices.pop_front();
    }
}

QCoro::Task<int> ScriptAlerts::ask(AlertRequest request)
{
    const auto before = openAlerts();
    // The desktop's question runs up to its dialog on the call; the answer comes later.
    auto asked = m_desktop.ask(std::move(request));
    // Has to precede the co_await, which does not resume until the dialog is answered.
    answerNew(before);
    co_return co_await std::move(asked);
}

QCoro::Task<std::optional<QString>> ScriptAlerts::openPanel(FilePanelRequest request)
{
    const auto before = openPanels();
    auto asked = m_desktop.openPanel(std::move(request));
    answerNew(before);
    co_return co_await std::move(asked);
}

QCoro::Task<std::optional<QString>> ScriptAlerts::savePanel(FilePanelRequest request)
{
    const auto before = openPanels();
    auto asked = m_desktop.savePanel(std::move(request));
    answerNew(before);
    co_return co_await std::move(asked);
}

QString ScriptAlerts::answer(const QString &button)
{
    const auto open = openAlerts();
    if (open.isEmpty()) {
        m_answers.push_back(button);
        return {};
    }
    return press(open.last(), button);
}

// No path is a choice too (cancel), so it takes a place in the queue just as a path does.
QString ScriptAlerts::choose(const std::optional<QString> &path)
{
    const auto open = openPanels();
    if (open.isEmpty()) {
        m_choices.push_back(path);
        return {};
    }
    return settle(open.last(), path);
}

QStringList ScriptAlerts::unusedAnswers() const
{
    QStringList unused;
    for (const QString &button : m_answers)
        unused << QStringLiteral("answer \"%1\"").arg(button);
    for (const auto &path : m_choices)
        unused << (path ? QStringLiteral("choose \"%1\"").arg(*path)
                        : QStringLiteral("choose-cancel"));
    return unused;
}

QString ScriptAlerts::takeFault() { return std::exchange(m_fault, QString()); }
