/*
 * Holds the newest lines, up to the capacity, in a ring over a vector. Append pushes until the
 * vector is full, then overwrites the slot at fOldest and advances it. Slot maps each row through
 * fOldest, so row 0 is always the oldest line.
 */
#include "app/log_lines.h"

namespace kalvo {

LogLines::LogLines(int capacity, QObject* parent)
    : QAbstractListModel(parent), fCapacity(static_cast<std::size_t>(capacity)) {
    fLines.reserve(fCapacity);
}

int LogLines::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(fLines.size());
}

QVariant LogLines::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) ||
        (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return {};
    }
    return Line(index.row());
}

bool LogLines::Append(const QString& line) {
    if (fLines.size() < fCapacity) {
        const int row = rowCount();
        beginInsertRows({}, row, row);
        fLines.push_back(line);
        endInsertRows();
        return false;
    }
    fLines[fOldest] = line;
    fOldest = (fOldest + 1) % fCapacity;
    emit dataChanged(index(0), index(rowCount() - 1), {Qt::DisplayRole});
    return true;
}

void LogLines::ReplaceLast(const QString& line) {
    const int last = rowCount() - 1;
    fLines[Slot(last)] = line;
    emit dataChanged(index(last), index(last), {Qt::DisplayRole});
}

void LogLines::Clear() {
    beginResetModel();
    fLines.clear();
    fOldest = 0;
    endResetModel();
}

const QString& LogLines::Line(int row) const {
    return fLines[Slot(row)];
}

std::size_t LogLines::Slot(int row) const {
    // With capacity 3 after four lines, fOldest is 1: row 0 reads slot 1, and row 2 reads slot (1
    // + 2) % 3 = 0, the newest.
    return (fOldest + static_cast<std::size_t>(row)) % fLines.size();
}

} // namespace kalvo
