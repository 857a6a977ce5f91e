/*
 * Builds a dialog with a wiring choice, a generation choice and one spin box per check setting
 * field. Each time it is shown it loads them from the shared CheckSettings, and it writes them
 * back only on Ok.
 */
#include "dialogs/check_settings_form.h"

#include "checks/check_setting_field.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QVBoxLayout>
#include <cmath>

namespace kalvo {

namespace {

// Upper bound of every spin box. QDoubleSpinBox clamps any value set on it into 0 to this, so a
// larger setting is shown clamped and written back clamped on Ok.
constexpr double kLargest = 1e6;

template <typename Kind> QComboBox* Choices(std::initializer_list<Kind> kinds, const char* name) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    for (const Kind kind : kinds) {
        // Each item shows the label and carries the key as its data, but accept stores only the
        // item's index.
        box->addItem(QString::fromUtf8(Installation::Label(kind).data()),
                     QString::fromUtf8(Installation::Key(kind).data()));
    }
    return box;
}

} // namespace

CheckSettingsForm::CheckSettingsForm(CheckSettings& settings, QWidget* parent)
    : QDialog(parent), fSettings(settings),
      fWiring(
          Choices({Wiring::Undeclared, Wiring::FourWire, Wiring::ThreeWire, Wiring::SinglePhase},
                  "Check-wiring")),
      fGeneration(Choices({Generation::Undeclared, Generation::None, Generation::Expected},
                          "Check-generation")) {
    setObjectName("CheckSettingsForm");
    setWindowTitle("Check settings");
    auto* form = new QFormLayout;
    fWiring->setAccessibleName("Wiring");
    form->addRow("Wiring", fWiring);
    fGeneration->setAccessibleName("Generation");
    form->addRow("Generation", fGeneration);
    // Spin boxes are pushed in the order of CheckSettingField::All(), and showEvent and accept
    // index them by that order, so both rely on All() giving the same order on each call.
    for (const CheckSettingField& field : CheckSettingField::All()) {
        auto* box = new QDoubleSpinBox;
        box->setObjectName(QString("Check-") + field.Key);
        box->setDecimals(field.Decimals);
        box->setRange(0, kLargest);
        // One step is one unit of the last decimal shown: 2 decimals step by 0.01.
        box->setSingleStep(std::pow(10.0, -field.Decimals));
        box->setSuffix(*field.Unit != '\0' ? QString(" ") + QString::fromUtf8(field.Unit) : "");
        box->setAccessibleName(QString::fromUtf8(field.Label));
        form->addRow(QString::fromUtf8(field.Label), box);
        fFields.push_back(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(buttons);
}

// Reloading on every show discards whatever a Cancel left in the widgets.
void CheckSettingsForm::showEvent(QShowEvent* event) {
    const auto fields = CheckSettingField::All();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fFields[i]->setValue(fSettings.*fields[i].Field);
    }
    fWiring->setCurrentIndex(static_cast<int>(fSettings.SiteWiring));
    fGeneration->setCurrentIndex(static_cast<int>(fSettings.SiteGeneration));
    QDialog::showEvent(event);
}

void CheckSettingsForm::accept() {
    const auto fields = CheckSettingField::All();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fSettings.*fields[i].Field = fFields[i]->value();
    }
    // The index is cast straight to the enum, so the list given to Choices must follow the enum's
    // values in order.
    fSettings.SiteWiring = static_cast<Wiring>(fWiring->currentIndex());
    fSettings.SiteGeneration = static_cast<Generation>(fGeneration->currentIndex());
    QDialog::accept();
}

} // namespace kalvo
