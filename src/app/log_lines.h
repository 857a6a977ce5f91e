#pragma once

#include <QAbstractListModel>
#include <QString>
#include <vector>

namespace kalvo {

// The log's newest lines, oldest first, kept in a ring: once full, a new line takes the
// oldest one's place and every row says it changed, so that the list shows the lines moved
// up without removing and inserting a row, which made it lay itself out again at every line.
class LogLines : public QAbstractListModel {
    Q_OBJECT
public:
    LogLines(int capacity, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Whether the oldest line went to make room.
    bool Append(const QString& line);
    void ReplaceLast(const QString& line);
    void Clear();
    const QString& Line(int row) const;

private:
    std::size_t Slot(int row) const;

    std::vector<QString> fLines;
    std::size_t fOldest = 0;
    std::size_t fCapacity;
};

} // namespace kalvo
