/*
 * Presents a RegisterSheet's texts to Qt views, skipping the sheet's header row so that view row 0
 * is its first data row. FillRows binds the model to a RegisterTable, kept by pointer, so the
 * table must outlive the model or the next FillRows; it also resets the views. Later sheets arrive
 * through SetSheet, or lazily through SetSheetLater, whose stored callback runs once at the next
 * Settle, Sheet or Cell. Stale times kept per block grey out the value columns and lengthen their
 * tooltips. Changes to the value columns are announced through dataChanged for the display,
 * tooltip and foreground roles.
 */
#include "app/register_table_model.h"

#include <QFontDatabase>
#include <QPalette>
#include <utility>

namespace kalvo {

namespace {

QString TextOf(std::string_view text) {
    // The text is converted with its explicit size, so the view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

RegisterTableModel::RegisterTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void RegisterTableModel::FillRows(const RegisterTable& table) {
    beginResetModel();
    // Any pending render is dropped, so it cannot later replace the new table's empty sheet.
    fRender = nullptr;
    fTable = &table;
    fSheet = RegisterSheet(table);
    endResetModel();
}

// A view repaints all it shows for a change to a range of cells, so each changed cell is
// announced on its own: during a Run most of the table stays as it was.
void RegisterTableModel::SetSheet(RegisterSheet sheet) {
    fRender = nullptr;
    const RegisterSheet before = std::exchange(fSheet, std::move(sheet));
    const auto& rows = fSheet.Rows();
    // If the row count differs from before, the whole value range is announced at once instead of
    // cell by cell.
    if (before.Rows().size() != rows.size()) {
        DynamicColumnsChanged();
        return;
    }
    // Starting at 1 skips the header row, and sheet row r is view row r - 1: sheet row 5 is view
    // row 4.
    for (std::size_t row = 1; row < rows.size(); ++row) {
        // Only the columns from raw to value are compared, since these are the columns a new sheet
        // of the same table changes.
        for (int column = kColumnRaw; column <= kColumnValue; ++column) {
            const auto cell = static_cast<std::size_t>(column);
            if (before.Rows()[row][cell] != rows[row][cell]) {
                const QModelIndex changed = index(static_cast<int>(row) - 1, column);
                emit dataChanged(changed, changed,
                                 {Qt::DisplayRole, Qt::ToolTipRole, Qt::ForegroundRole});
            }
        }
    }
}

void RegisterTableModel::SetSheetLater(std::function<RegisterSheet()> render) {
    // A newer render replaces any pending one, so only the last one ever runs.
    fRender = std::move(render);
}

// Looking at the table is what renders it, so even a const look settles the sheet.
void RegisterTableModel::Settle() const {
    if (fRender) {
        // std::exchange clears fRender before the render runs, so a Settle reached during it does
        // not start it again.
        const_cast<RegisterTableModel*>(this)->SetSheet(std::exchange(fRender, nullptr)());
    }
}

const RegisterSheet& RegisterTableModel::Sheet() const {
    Settle();
    return fSheet;
}

void RegisterTableModel::ClearDynamicColumns() {
    fRender = nullptr;
    // Stale marks are cleared along with the values; with no table bound, nothing is announced.
    fStaleSince.fill(QString());
    if (fTable != nullptr) {
        SetSheet(RegisterSheet(*fTable));
    }
}

void RegisterTableModel::SetStale(RegisterBlock block, const QString& readAt) {
    QString& since = fStaleSince[static_cast<std::size_t>(block)];
    // Setting the same time again emits nothing, so repeated failures do not repaint the table.
    if (since != readAt) {
        since = readAt;
        DynamicColumnsChanged();
    }
}

bool RegisterTableModel::Stale(int row) const {
    // Without a table no row is stale; otherwise the row's block decides, so all rows of a block
    // grey out together.
    return fTable != nullptr &&
           !fStaleSince[static_cast<std::size_t>(fTable->Rows[static_cast<std::size_t>(row)].Block)]
                .isEmpty();
}

// Row 0 is the first data row; the sheet's own first row is the header.
QString RegisterTableModel::Cell(int row, int column) const {
    Settle();
    // at() throws std::out_of_range for a row or column outside the sheet.
    return TextOf(
        fSheet.Rows().at(static_cast<std::size_t>(row) + 1).at(static_cast<std::size_t>(column)));
}

void RegisterTableModel::DynamicColumnsChanged() {
    // An empty table emits no signal.
    if (rowCount() > 0) {
        emit dataChanged(index(0, kColumnRaw), index(rowCount() - 1, kColumnValue),
                         {Qt::DisplayRole, Qt::ToolTipRole, Qt::ForegroundRole});
    }
}

int RegisterTableModel::rowCount(const QModelIndex& parent) const {
    // The header row is subtracted; child indexes have no rows.
    return parent.isValid() ? 0 : static_cast<int>(fSheet.Rows().size()) - 1;
}

int RegisterTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kRegisterColumnCount;
}

QFont RegisterTableModel::HexFont(const QFont& base) {
    // The system's fixed-pitch font, at the point size of the base font.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF());
    return font;
}

QVariant RegisterTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    if (role == Qt::FontRole) {
        const bool hex = index.column() == kColumnRaw || index.column() == kColumnBigEndian;
        // Hex cells get HexFont sized from a default QFont; other columns keep the view's font.
        return hex ? QVariant(HexFont(QFont())) : QVariant();
    }
    const bool dynamic = index.column() >= kColumnRaw && index.column() <= kColumnValue;
    const bool stale = dynamic && Stale(index.row());
    if (role == Qt::ForegroundRole) {
        // Stale cells use the palette's disabled text brush, the same brush used for disabled
        // text.
        return stale ? QVariant(QPalette().brush(QPalette::Disabled, QPalette::Text)) : QVariant();
    }
    if (role == Qt::ToolTipRole && stale) {
        const RegisterBlock block = fTable->Rows[static_cast<std::size_t>(index.row())].Block;
        // The stale tooltip adds the block's last good read time to the cell's text.
        return Cell(index.row(), index.column()) + "\nStale: read at " +
               fStaleSince[static_cast<std::size_t>(block)] + ", later reads failed";
    }
    // Any other role gets an empty variant, leaving the view's defaults in place.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) {
        return {};
    }
    return Cell(index.row(), index.column());
}

QVariant RegisterTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display headers within the column count have text; anything else gets an
    // empty variant.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kRegisterColumnCount) {
        return {};
    }
    return TextOf(kRegisterGridHeaders.at(static_cast<std::size_t>(section)));
}

} // namespace kalvo
