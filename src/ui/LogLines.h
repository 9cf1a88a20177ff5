#pragma once

// The lines of a log pane as a list model, so that a view lays out and draws only the lines in
// sight. A new text that goes on from the old one (lines gone at the start, lines added at the
// end) changes only those rows; any other text is set into the rows there are, so that the view
// keeps its line items.

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QtQml/qqml.h>

class LogLines : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    QString text() const { return m_text; }
    void setText(const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // How many lines at the start of `before` are gone in `now`, when the rest of `before`
    // begins `now` line for line (its last line may have grown); -1 when `now` does not go on
    // from `before`.
    static qsizetype dropped(const QStringList &before, const QStringList &now);

signals:
    void textChanged();

private:
    QString m_text;
    QStringList m_lines;
};
