/*
 * Puts standard output before standard error; when both are blank the result is empty.
 */
#include "commands/CommandResult.h"

QString CommandResult::combined() const
{
    const QString out = stdout.trimmed();
    const QString err = stderr.trimmed();
    if (out.isEmpty())
        return err;
    if (err.isEmpty())
        return out;
    return out + QLatin1Char('\n') + err;
}
