/*
 * Shows a commissioning job as a read-only table of modules, under a title and above a counts line
 * and two buttons, and turns the user's actions into signals. Show rebuilds every row from the job
 * on each call and puts the seconds left into the running module's state. Selecting a row emits
 * moduleChosen. Double-clicking a row or pressing Commission emits commissionRequested, and
 * Details emits detailsRequested for the selected row.
 */
#include "app/job_panel.h"

#include "job/job_summary.h"

#include <QBrush>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kalvo {

namespace {

// kColumns comes after the last column, so its value is the column count the table is built with.
enum Column { kName, kState, kVerdict, kColumns };

// Each verdict gets its own light background; a value outside the switch gives a
// default-constructed, invalid QColor.
QColor VerdictColour(Acceptance::Outcome outcome) {
    switch (outcome) {
    case Acceptance::Outcome::Accepted:
        return {0xd8, 0xf0, 0xd8};
    case Acceptance::Outcome::NotAccepted:
        return {0xf8, 0xd0, 0xd0};
    case Acceptance::Outcome::Incomplete:
        return {0xfb, 0xe8, 0xb0};
    }
    return {};
}

QTableWidgetItem* Item(const std::string& text) {
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    // Items are selectable and enabled but not editable, so the table cannot change a job's text.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

} // namespace

JobPanel::JobPanel(QWidget* parent)
    : QWidget(parent), fTitle(new QLabel(this)), fCounts(new QLabel(this)),
      fModules(new QTableWidget(0, kColumns, this)),
      fCommission(new QPushButton("Commission (F8)", this)),
      fDetails(new QPushButton("Details...", this)) {
    setObjectName("JobPanel");
    fModules->setObjectName("JobModules");
    fModules->setAccessibleName("Modules of the job");
    fModules->setHorizontalHeaderLabels({"Module", "State", "Verdict"});
    fModules->setSelectionBehavior(QAbstractItemView::SelectRows);
    fModules->setSelectionMode(QAbstractItemView::SingleSelection);
    fModules->verticalHeader()->hide();
    fModules->horizontalHeader()->setStretchLastSection(true);
    fModules->setWordWrap(false);
    fCommission->setObjectName("Commission");
    fCommission->setToolTip("Read the chosen module for the job's duration, judge it and write "
                            "its report (F8)");
    fDetails->setObjectName("ModuleDetails");
    fDetails->setToolTip("Correct the chosen module's tag, CT and VT ratio and notes in the job "
                         "file");
    fCounts->setWordWrap(true);
    setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(fTitle);
    layout->addWidget(fModules, 1);
    layout->addWidget(fCounts);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(fCommission, 1);
    buttons->addWidget(fDetails);
    layout->addLayout(buttons);
    // This fires for selections made by the user and by Select; Show blocks it while rebuilding
    // the rows.
    connect(fModules, &QTableWidget::itemSelectionChanged, this, [this] {
        if (const auto module = Selected()) {
            emit moduleChosen(*module);
        }
    });
    connect(fModules, &QTableWidget::itemDoubleClicked, this,
            [this] { emit commissionRequested(); });
    connect(fCommission, &QPushButton::clicked, this, &JobPanel::commissionRequested);
    // Details does nothing when no row is selected.
    connect(fDetails, &QPushButton::clicked, this, [this] {
        if (const auto module = Selected()) {
            emit detailsRequested(*module);
        }
    });
}

void JobPanel::Show(const CommissioningJob& job, const QString& path,
                    std::optional<std::size_t> current, int secondsLeft) {
    // The file name, customer and site are HTML-escaped because the title label shows rich text.
    fTitle->setText("<b>Job " + QFileInfo(path).fileName().toHtmlEscaped() + "</b><br>" +
                    QString::fromStdString(job.Customer()).toHtmlEscaped() + " – " +
                    QString::fromStdString(job.Site()).toHtmlEscaped());
    // Blocking the table's signals while rows are replaced keeps the rebuild from emitting
    // moduleChosen.
    const QSignalBlocker quiet(fModules);
    fModules->setRowCount(static_cast<int>(job.Modules().size()));
    for (std::size_t m = 0; m < job.Modules().size(); ++m) {
        const CommissioningJob::Module& module = job.Modules()[m];
        const int row = static_cast<int>(m);
        const auto& last = module.Last;
        // The running module comes first, then the last report, and otherwise "Not yet". A report
        // text longer than 11 characters shows only what follows its first 11.
        const std::string state =
            current == m ? "Reading, " + std::to_string(secondsLeft) + " s left"
            : last       ? "Reported " +
                         (last->Reported.size() > 11 ? last->Reported.substr(11) : last->Reported)
                   : "Not yet";
        fModules->setItem(row, kName, Item(module.Name));
        fModules->item(row, kName)
            ->setToolTip(QString::fromStdString(module.Connection.Text() +
                                                (module.Tag.empty() ? "" : ", tag " + module.Tag)));
        fModules->setItem(row, kState, Item(state));
        fModules->setItem(row, kVerdict,
                          Item(last ? std::string(Acceptance::Text(last->Verdict)) : ""));
        if (last) {
            fModules->item(row, kVerdict)->setBackground(VerdictColour(last->Verdict));
            fModules->item(row, kState)->setToolTip(QString::fromStdString(last->Report));
        }
    }
    fModules->resizeColumnsToContents();
    fCounts->setText(QString::fromStdString(JobSummary::Counts(job)));
    // Commission stays disabled throughout a run, as JobController refuses to start a second
    // module then.
    fCommission->setEnabled(!current.has_value());
}

std::optional<std::size_t> JobPanel::Selected() const {
    const QList<QTableWidgetSelectionRange> ranges = fModules->selectedRanges();
    if (ranges.isEmpty()) {
        return std::nullopt;
    }
    // Whole-row single selection means the first range's top row is the chosen module.
    return static_cast<std::size_t>(ranges.front().topRow());
}

void JobPanel::Select(std::optional<std::size_t> module) {
    if (module) {
        fModules->selectRow(static_cast<int>(*module));
    } else {
        fModules->clearSelection();
    }
}

} // namespace kalvo
