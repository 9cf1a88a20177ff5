#include "commands/Files.h"

#include <QSaveFile>

namespace Files {

std::optional<QString> writeAtomically(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Flushed here: Qt 6.4's commit() closes the file without looking at how the flush of its
    // buffer went, and renames a cut file into place (a write cut short by a full disk, say).
    if (file.write(data) != data.size() || !file.flush()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace Files
