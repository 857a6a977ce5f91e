#include "app/checks_tab.h"

#include "app/static_text_delegate.h"
#include "checks/check_wording.h"
#include "checks/module_checks.h"
#include "checks/verdict_counts.h"

#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace kalvo {

namespace {

// Check, verdict and finding first, the numbers after: of the wording's cells (check,
// verdict, measured, expected, deviation, tolerance, finding), in the order shown.
constexpr std::array<std::size_t, CheckWording::kCells> kShown = {0, 1, 6, 2, 3, 4, 5};
constexpr int kColumns = static_cast<int>(CheckWording::kCells);
constexpr int kVerdictColumn = 1;
constexpr int kFindingColumn = 2;
// Wider than this, a number column is cut: its whole text is in the row's tooltip and in the
// detail below the table.
constexpr int kWidestNumbers = 220;

int Rank(Verdict verdict) {
    return verdict == Verdict::Failed ? 0 : verdict == Verdict::Warning ? 1 : 2;
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Never colour alone: each verdict has its own symbol beside its word.
QIcon VerdictIcon(const QStyle& style, Verdict verdict) {
    switch (verdict) {
    case Verdict::Passed:
        return style.standardIcon(QStyle::SP_DialogApplyButton);
    case Verdict::Warning:
        return style.standardIcon(QStyle::SP_MessageBoxWarning);
    case Verdict::Failed:
        return style.standardIcon(QStyle::SP_MessageBoxCritical);
    case Verdict::Waiting:
        return style.standardIcon(QStyle::SP_BrowserReload);
    case Verdict::NotApplicable:
        return style.standardIcon(QStyle::SP_MessageBoxInformation);
    }
    return {};
}

} // namespace

ChecksTab::ChecksTab(QWidget* parent)
    : QWidget(parent), fSummary(new QLabel), fTable(new QTableWidget(0, kColumns)),
      fDetail(new QLabel) {
    setObjectName("ChecksTab");
    fSummary->setObjectName("ChecksSummary");
    fTable->setObjectName("ChecksTable");
    fTable->setAccessibleName("Checks");
    fDetail->setObjectName("ChecksDetail");
    fDetail->setWordWrap(true);
    fDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fDetail->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QStringList headers;
    for (const std::size_t cell : kShown) {
        const std::string_view name = CheckWording::Headers()[cell];
        headers << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    fTable->setHorizontalHeaderLabels(headers);
    fTable->verticalHeader()->hide();
    fTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    fTable->setSelectionMode(QAbstractItemView::SingleSelection);
    fTable->setTabKeyNavigation(false);
    fTable->setWordWrap(false);
    fTable->setItemDelegate(new StaticTextDelegate(fTable));
    fTable->horizontalHeader()->setStretchLastSection(true);
    connect(fTable, &QTableWidget::itemSelectionChanged, this, &ChecksTab::ShowDetail);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->addWidget(fSummary);
    column->addWidget(fTable, 1);
    column->addWidget(fDetail);
    for (const Verdict verdict : {Verdict::Passed, Verdict::Warning, Verdict::Failed,
                                  Verdict::Waiting, Verdict::NotApplicable}) {
        fIcons[static_cast<std::size_t>(verdict)] = VerdictIcon(*style(), verdict);
    }
    Show(ModuleChecks({}).Results());
}

// A tab nobody sees is filled when it is shown: a Run gives new verdicts at every reading.
// Failed checks first, then warnings, each in the order of the checks.
void ChecksTab::Show(const std::vector<CheckResult>& results) {
    fResults = results;
    std::stable_sort(fResults.begin(), fResults.end(),
                     [](const CheckResult& a, const CheckResult& b) {
                         return Rank(a.Outcome) < Rank(b.Outcome);
                     });
    if (!isVisible()) {
        fFillWhenShown = true;
        return;
    }
    Fill();
}

void ChecksTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (fFillWhenShown) {
        fFillWhenShown = false;
        Fill();
    }
}

void ChecksTab::Fill() {
    fSummary->setText(Text(VerdictCounts(fResults).Summary()));
    fTable->setRowCount(static_cast<int>(fResults.size()));
    for (int row = 0; row < static_cast<int>(fResults.size()); ++row) {
        const CheckResult& r = fResults[static_cast<std::size_t>(row)];
        const auto cells = CheckWording::Cells(r);
        for (int c = 0; c < kColumns; ++c) {
            SetCell(row, c, Text(cells[kShown[static_cast<std::size_t>(c)]]));
        }
        SetVerdict(row, r.Outcome);
    }
    WidenChangedColumns();
    ShowDetail();
}

// The whole of the chosen check, or of the first (the worst) when none is chosen, wrapped.
void ChecksTab::ShowDetail() {
    if (fResults.empty()) {
        fDetail->clear();
        return;
    }
    const QList<QTableWidgetSelectionRange> chosen = fTable->selectedRanges();
    const std::size_t row = chosen.isEmpty() ? 0 : static_cast<std::size_t>(chosen[0].topRow());
    const CheckResult& r = fResults[std::min(row, fResults.size() - 1)];
    const auto cells = CheckWording::Cells(r);
    const auto& headers = CheckWording::Headers();
    QString text = "<b>" + Text(cells[0]).toHtmlEscaped() + ": " + Text(cells[1]) + "</b>";
    if (!cells[6].empty()) {
        text += " – " + Text(cells[6]).toHtmlEscaped();
    }
    QStringList numbers;
    for (std::size_t c = 2; c < 6; ++c) {
        if (!cells[c].empty()) {
            numbers << QString::fromUtf8(headers[c].data(),
                                         static_cast<qsizetype>(headers[c].size())) +
                           " " + Text(cells[c]).toHtmlEscaped();
        }
    }
    text += numbers.isEmpty() ? QString() : "<br>" + numbers.join("; ");
    if (r.Outcome == Verdict::Failed || r.Outcome == Verdict::Warning) {
        if (const std::string readings = CheckWording::FailedIn(r); !readings.empty()) {
            text += "<br><i>" + QString(r.Outcome == Verdict::Failed ? "Failed" : "Warned") +
                    " in the readings of</i> " + Text(readings).toHtmlEscaped();
        }
        text +=
            "<br><i>What it usually means:</i> " + Text(std::string(r.Meaning())).toHtmlEscaped();
    }
    fDetail->setText(text);
}

// Columns grow to fit what they show and do not shrink: fitting every column to its contents
// at every reading laid the whole table out again and repainted it, a Run's texts changing
// in a few cells only.
void ChecksTab::WidenChangedColumns() {
    for (const auto& [column, needed] : fNeededWidths) {
        const bool capped = column > kFindingColumn;
        const int width = fTable->columnWidth(column);
        // A numbers column held at its widest stays there, however wide the numbers.
        if (needed <= width || (capped && width >= kWidestNumbers)) {
            continue;
        }
        fTable->resizeColumnToContents(column);
        if (capped) {
            fTable->setColumnWidth(column, std::min(fTable->columnWidth(column), kWidestNumbers));
        }
    }
    fNeededWidths.clear();
}

void ChecksTab::SetVerdict(int row, Verdict verdict) {
    QTableWidgetItem& item = *fTable->item(row, kVerdictColumn);
    const int shown = static_cast<int>(verdict);
    if (item.data(Qt::UserRole) != shown) {
        item.setData(Qt::UserRole, shown);
        item.setIcon(fIcons[static_cast<std::size_t>(verdict)]);
    }
}

// An unchanged text is not set again: a live run would otherwise re-lay the table out
// at every reading.
void ChecksTab::SetCell(int row, int column, const QString& text) {
    QTableWidgetItem* item = fTable->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        fTable->setItem(row, column, item);
    }
    if (item->text() != text) {
        item->setText(text);
        item->setToolTip(text);
        // The text and a generous margin (the verdict's icon included): a column found too
        // narrow is measured exactly.
        constexpr int kMargin = 40;
        int& needed = fNeededWidths[column];
        needed = std::max(needed, fTable->fontMetrics().horizontalAdvance(text) + kMargin);
    }
}

} // namespace kalvo
