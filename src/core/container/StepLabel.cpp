/*
 * Joins a program and its arguments into one line, leaving out hidden options and cutting at a
 * limit.
 */
#include "container/StepLabel.h"

QString stepLabel(const QString &program, const QStringList &args, const LabelForm &form)
{
    QStringList words{program};
    qsizetype shown = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (form.hiddenOptions.contains(args[i])) {
            ++i;
            continue;
        }
        // Tested before appending, so "..." appears only when a visible argument is left over:
        // limit 2 turns "a b c" into "a b ...".
        if (form.shownArgs >= 0 && shown == form.shownArgs) {
            words << QStringLiteral("...");
            break;
        }
        words << args[i];
        ++shown;
    }
    if (!form.note.isEmpty())
        words << QLatin1Char('(') + form.note + QLatin1Char(')');
    return words.join(QLatin1Char(' '));
}
