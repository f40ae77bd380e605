/*
 * Builds the Qt style sheet text for the wizard's windows. The one disabled grey is substituted
 * into every rule that has a colour for the disabled state.
 */
#include "kestrin/WizardStyle.h"

namespace kestrin {

QString WizardStyleSheet() {
  // name() gives the colour as #rrggbb text, the form the sheet's colour values take.
  const QString grey = ui::ColorToRGB(kDisabledGrey).name();
  // The #lblPageTitle and #lblStartTitle rules match only widgets with those object names, so a
  // title gets the heading style only if it carries that name. Disabled fields take the grey
  // background with dark text, while disabled labels take the grey as their text colour.
  return QStringLiteral(
             "QLabel { color: white; background: transparent; }"
             "QLabel:disabled { color: %1; }"
             "QLabel#lblPageTitle { color: #00ff00; font-weight: bold; font-size: 15px; }"
             "QLabel#lblStartTitle { color: #00ff00; font-weight: bold; font-size: 18px; }"
             "QRadioButton, QCheckBox { color: white; background: transparent; }"
             "QRadioButton:disabled, QCheckBox:disabled { color: %1; }"
             "QRadioButton::indicator, QCheckBox::indicator { width: 10px; height: 10px;"
             "  border: 2px solid #c8d4da; background: #0b1115; }"
             "QRadioButton::indicator { border-radius: 7px; }"
             "QCheckBox::indicator { border-radius: 2px; }"
             "QRadioButton::indicator:checked, QCheckBox::indicator:checked {"
             "  background: #00ff00; }"
             "QRadioButton::indicator:disabled, QCheckBox::indicator:disabled {"
             "  border-color: %1; }"
             "QRadioButton::indicator:checked:disabled, QCheckBox::indicator:checked:disabled {"
             "  background: %1; }"
             "QGroupBox { color: white; border: 1px solid #3a80a0; border-radius: 4px;"
             "  margin-top: 8px; padding-top: 6px; }"
             "QGroupBox:disabled { color: %1; border-color: %1; }"
             "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
             "QLineEdit, QPlainTextEdit, QComboBox, QDateEdit, QTimeEdit {"
             "  background: white; color: black; }"
             "QLineEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled,"
             "  QDateEdit:disabled, QTimeEdit:disabled { background: %1; color: #303030; }"
             "QLineEdit:read-only { background: #e8ecee; }"
             "QTableWidget { background: white; color: black; gridline-color: #c0c8cc; }"
             "QStackedWidget { background: transparent; }")
      .arg(grey);
}

}  // namespace kestrin
