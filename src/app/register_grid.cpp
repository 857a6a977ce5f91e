/*
 * Shows one register table in a read-only table view where one cell is selected at a time, backed
 * by a RegisterTableModel of its own. FillRegisterGrid loads the model and then sizes the columns
 * from the texts now in it, so it must be called again after any change of table or font.
 * Listeners learn of a selection only through CellSelected. It is raised after the base class
 * handles a left mouse press on a cell, or a key that moves the current cell. Showing the view
 * first settles any sheet the model was told to render later.
 */
#include "app/register_grid.h"

#include "app/static_text_delegate.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

namespace kalvo {

namespace {

// Extra pixels added to each measured text width: a text 40 pixels wide gets a 48-pixel column.
constexpr int kColumnPadding = 8;
// Columns before this index are sized to their texts; this column stretches over the room left.
constexpr int kColumnDescription = 4;

} // namespace

RegisterGrid::RegisterGrid(QWidget* parent)
    : QTableView(parent), fModel(new RegisterTableModel(this)) {
    setModel(fModel);
    setItemDelegate(new StaticTextDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table, as in any other control; the arrows move within it.
    setTabKeyNavigation(false);
    setWordWrap(false);
    verticalHeader()->hide();
    // Minimum and default row heights are both kRowHeight and the mode is Fixed, so rows stay 16
    // pixels high whatever the font.
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
}

void RegisterGrid::FillRegisterGrid(const RegisterTable& table, const QFont& font) {
    fModel->FillRows(table);
    SizeColumns(font);
}

// Every column shows its whole text: the fixed columns fit their texts, the two hex columns
// the widest register of the table, the value column the longest value its types can give;
// the description takes the room left, and its tooltip shows it whole when it must shrink.
void RegisterGrid::SizeColumns(const QFont& font) {
    const QFontMetrics metrics(font);
    auto fit = [&metrics](const QString& text) {
        return metrics.horizontalAdvance(text) + kColumnPadding;
    };
    int widestBytes = 0;
    QStringList values = {"Unavailable"};
    // Each column before the description gets the widest of its header and its cells' texts; a
    // later width set for the same column replaces this one.
    for (int column = 0; column < kColumnDescription; ++column) {
        int width = fit(fModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
        for (int row = 0; row < fModel->rowCount(); ++row) {
            width = std::max(width, fit(fModel->Cell(row, column)));
        }
        setColumnWidth(column, width);
    }
    for (int row = 0; row < fModel->rowCount(); ++row) {
        // The bytes column is read with toInt, which gives 0 for non-numeric text, and the largest
        // value sets the width of the hex columns.
        widestBytes = std::max(widestBytes, fModel->Cell(row, kColumnBytes).toInt());
        values += LongestValues(fModel->Cell(row, kColumnType));
    }
    const QFontMetrics hexMetrics(RegisterTableModel::HexFont(font));
    const int hexWidth =
        hexMetrics.horizontalAdvance("0x" + QString(2 * widestBytes, 'D')) + kColumnPadding;
    for (int column : {kColumnRaw, kColumnBigEndian}) {
        const QString header =
            fModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        setColumnWidth(column, std::max(hexWidth, fit(header)));
    }
    int valueWidth =
        fit(fModel->headerData(kColumnValue, Qt::Horizontal, Qt::DisplayRole).toString());
    // "Unavailable" is always among the candidates, so the value column is never narrower than
    // that text.
    for (const QString& value : values) {
        valueWidth = std::max(valueWidth, fit(value));
    }
    setColumnWidth(kColumnValue, valueWidth);
    horizontalHeader()->setSectionResizeMode(kColumnDescription, QHeaderView::Stretch);
}

QStringList RegisterGrid::LongestValues(const QString& type) {
    // Any type other than float, double or integer is sized for the 16-bit extremes.
    if (type == "float" || type == "double") {
        return {"-0.0000888888888888888", "-8.88888888888888E-308"};
    }
    if (type == "integer") {
        return {"-2147483648", "4294967295"};
    }
    return {"-32768", "65535"};
}

void RegisterGrid::mousePressEvent(QMouseEvent* event) {
    QTableView::mousePressEvent(event);
    // The cell under the pointer is looked up after the base handling; presses outside any cell,
    // or with another button, emit nothing.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton) {
        emit CellSelected(index);
    }
}

void RegisterGrid::showEvent(QShowEvent* event) {
    // The pending sheet is settled before the base show, so the first paint already shows it.
    fModel->Settle();
    QTableView::showEvent(event);
}

void RegisterGrid::keyPressEvent(QKeyEvent* event) {
    // Comparing with the index from before the key means only keys that move the current cell emit
    // CellSelected.
    const QModelIndex before = currentIndex();
    QTableView::keyPressEvent(event);
    if (currentIndex().isValid() && currentIndex() != before) {
        emit CellSelected(currentIndex());
    }
}

} // namespace kalvo
