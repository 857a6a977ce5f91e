#pragma once

#include "job/commissioning_job.h"

#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace kalvo {

// A commissioning job's modules beside the pages: name, connection, state, verdict and the
// time of its report, the day's counts, and the Commission button. Choosing a row chooses the
// module.
class JobPanel : public QWidget {
    Q_OBJECT

public:
    explicit JobPanel(QWidget* parent = nullptr);

    // `current`: the module being commissioned, with the seconds it has left.
    void Show(const CommissioningJob& job, const QString& path, std::optional<std::size_t> current,
              int secondsLeft);
    std::optional<std::size_t> Selected() const;
    // Selects the module's row, or none.
    void Select(std::optional<std::size_t> module);

signals:
    void moduleChosen(std::size_t module);
    void commissionRequested();
    void detailsRequested(std::size_t module);

private:
    QLabel* fTitle;
    QLabel* fCounts;
    QTableWidget* fModules;
    QPushButton* fCommission;
    QPushButton* fDetails;
};

} // namespace kalvo
