#pragma once

#include <QString>
#include <QStringList>

// How a step's log label shows the command it runs, so that the label follows the arguments
// rather than being written beside them.
struct LabelForm {
    QStringList hiddenOptions; // each left out together with the value after it
    qsizetype shownArgs = -1; // arguments shown before "...", all when negative
    QString note; // said after the command, in parentheses
};

// `program` and `args` joined by blanks, as `form` shows them.
QString stepLabel(const QString &program, const QStringList &args, const LabelForm &form = {});
