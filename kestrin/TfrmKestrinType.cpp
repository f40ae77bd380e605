/*
 * Builds the backup-type page: incremental or complete radio buttons, each with a two-line
 * explanation, grouped by AddChoiceGroup.
 */
#include "kestrin/TfrmKestrin.h"

// The type page: every file each time, or only the files that changed.

namespace kestrin {

QWidget* TfrmKestrin::BuildTypePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsType"));
  rbIncremental_ =
      AddRadio(page, "rbIncremental", QStringLiteral("  &Incremental Backup"), 20, 20, 400);
  AddLabel(page,
           QStringLiteral("Only the files which have changed since the last time the backup was "
                          "run will"),
           46, 46, 560);
  AddLabel(page, QStringLiteral("be included in the backup"), 46, 66, 560);
  rbComplete_ = AddRadio(page, "rbComplete", QStringLiteral("  Co&mplete Backup"), 20, 116, 400);
  // Complete is the default until LoadExistingJob checks the stored type.
  rbComplete_->setChecked(true);
  AddLabel(page,
           QStringLiteral("All files will be included each time the backup runs regardless of "
                          "whether they"),
           46, 142, 560);
  AddLabel(page, QStringLiteral("have changed since the last time the backup ran"), 46, 162, 560);
  AddChoiceGroup({rbIncremental_, rbComplete_});
  return page;
}

}  // namespace kestrin
