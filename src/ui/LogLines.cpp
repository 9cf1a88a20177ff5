#include "LogLines.h"

namespace {

// Lines of the old text tried as the new first line before the model is reset: a log of many
// equal lines could otherwise make one change compare every line with every other.
constexpr int candidateLimit = 16;

QStringList linesOf(const QString &text)
{
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

} // namespace

qsizetype LogLines::dropped(const QStringList &before, const QStringList &now)
{
    if (before.isEmpty())
        return 0;
    int tries = 0;
    for (qsizetype from = 0; from < before.size(); ++from) {
        const qsizetype kept = before.size() - from;
        if (kept > now.size())
            continue;
        // The last old line may have been unfinished: the new one may go on from it.
        const auto goesOn = [&](qsizetype i) {
            return i == kept - 1 ? now.at(i).startsWith(before.at(from + i))
                                 : now.at(i) == before.at(from + i);
        };
        if (!goesOn(0))
            continue;
        if (++tries > candidateLimit)
            return -1;
        qsizetype i = 1;
        while (i < kept && goesOn(i))
            ++i;
        if (i == kept)
            return from;
    }
    return -1;
}

void LogLines::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    QStringList now = linesOf(text);
    const qsizetype gone = dropped(m_lines, now);
    if (gone < 0) {
        // A new text in the rows there are: the view keeps its line items and only sets their
        // texts, where a reset would make them all again.
        const qsizetype shared = std::min(m_lines.size(), now.size());
        if (m_lines.size() > now.size()) {
            beginRemoveRows({}, int(shared), int(m_lines.size() - 1));
            m_lines.resize(shared);
            endRemoveRows();
        }
        for (qsizetype i = 0; i < shared; ++i)
            m_lines[i] = now.at(i);
        if (shared > 0)
            emit dataChanged(index(0), index(int(shared - 1)));
        if (now.size() > shared) {
            beginInsertRows({}, int(shared), int(now.size() - 1));
            m_lines.append(now.sliced(shared));
            endInsertRows();
        }
    } else {
        if (gone > 0) {
            beginRemoveRows({}, 0, int(gone - 1));
            m_lines.remove(0, gone);
            endRemoveRows();
        }
        if (!m_lines.isEmpty() && m_lines.last() != now.at(m_lines.size() - 1)) {
            const qsizetype last = m_lines.size() - 1;
            m_lines[last] = now.at(last);
            emit dataChanged(index(int(last)), index(int(last)));
        }
        if (now.size() > m_lines.size()) {
            beginInsertRows({}, int(m_lines.size()), int(now.size() - 1));
            m_lines.append(now.sliced(m_lines.size()));
            endInsertRows();
        }
    }
    emit textChanged();
}

int LogLines::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant LogLines::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    return m_lines.at(index.row());
}

QHash<int, QByteArray> LogLines::roleNames() const { return {{Qt::DisplayRole, "line"}}; }
