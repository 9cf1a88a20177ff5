#pragma once

#include "DesktopSeams.h"

#include <QStringList>

#include <deque>
#include <optional>

class QFileDialog;
class QMessageBox;

// The simulated Mac's alerts and file panels: real dialogs on screen, which a script can read
// and answer, now or as soon as the next one opens.
class ScriptAlerts final : public Alerts {
public:
    ScriptAlerts();

    QCoro::Task<int> ask(AlertRequest request) override;
    QCoro::Task<std::optional<QString>> openPanel(FilePanelRequest request) override;
    QCoro::Task<std::optional<QString>> savePanel(FilePanelRequest request) override;
    void bringToFront() override { m_desktop.bringToFront(); }

    // Presses that button of the open alert on top, or keeps it for the next alert to open.
    // Empty, or why it cannot (the open alert has no such button).
    QString answer(const QString &button);
    // Answers the open file panel with an absolute path, or cancels it (no path); or keeps the
    // answer for the next panel. Empty, or why it cannot.
    QString choose(const std::optional<QString> &path);
    // Answers kept for alerts and panels that have not opened yet.
    QStringList unusedAnswers() const;
    // Why a kept answer could not be given to the alert or panel it met; emptied by reading.
    QString takeFault();

    // The dialogs on screen now, oldest first.
    static QList<QMessageBox *> openAlerts();
    static QList<QFileDialog *> openPanels();

private:
    template <typename Dialog> static QList<Dialog *> shown();
    static QString press(QMessageBox *box, const QString &button);
    static QString settle(QFileDialog *panel, const std::optional<QString> &path);
    // Gives the dialog that `opened` brought up its kept answer, once the asker is waiting.
    template <typename Dialog> void answerNew(const QList<Dialog *> &before);

    DesktopAlerts m_desktop;
    std::deque<QString> m_answers;
    std::deque<std::optional<QString>> m_choices;
    QString m_fault;
};
