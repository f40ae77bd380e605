/*
 * Builds the destination page, whose Next button needs both a file name prefix and a destination
 * folder. The destination field is read-only: it is filled only by cbBrowseClick, from the Browse
 * button or from Enter through the window's event filter, and by FillNewJobDefaults. Any text
 * change, and every Browse attempt, ends in DestinationValidateExecute, which does nothing unless
 * this page is showing.
 */
#include <filesystem>

#include "kestrin/InputFilters.h"
#include "kestrin/TfrmKestrin.h"
#include "kestrin/WizardText.h"
#include "platform/Drives.h"
#include "platform/UiHook.h"
#include "ui/NameText.h"

// The destination page: the archive name prefix and the folder the
// archives are written to.

namespace kestrin {

using namespace wizardtext;

namespace {

// The longest folder that Browse accepts.
constexpr int kMaxDestinationLength = 244;

}  // namespace

QWidget* TfrmKestrin::BuildDestinationPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsDestination"));
  edtBackupFilename_ = new QLineEdit(QStringLiteral("OSTRELBACKUP"), page);
  edtBackupFilename_->setObjectName(QStringLiteral("edtBackupFilename"));
  edtBackupFilename_->setGeometry(160, 24, 220, 24);
  // Typing into the prefix field is limited to kPrefixLength and filtered by TPrefixValidator.
  LimitTyped(edtBackupFilename_, kPrefixLength, new TPrefixValidator(nullptr));
  AddLabel(page, QStringLiteral("&Filename Prefix:"), 20, 25, 136, edtBackupFilename_);
  AddLabel(page, QStringLiteral("ex:"), 392, 25, 26);
  lblFilenameEx_ = AddLabel(page, QStringLiteral("OSTRELBACKUP0001.VMQ"), 420, 25, 190);
  lblFilenameEx_->setObjectName(QStringLiteral("lblFilenameEx"));
  edtDestination_ = new QLineEdit(page);
  edtDestination_->setObjectName(QStringLiteral("edtDestination"));
  edtDestination_->setReadOnly(true);
  edtDestination_->setGeometry(20, 100, 470, 24);
  edtDestination_->installEventFilter(this);
  AddLabel(page, QStringLiteral("&Destination Directory:"), 20, 74, 220, edtDestination_);
  cbBrowse_ = AddButton(page, "cbBrowse", QStringLiteral("B&rowse"), 500, 98, 92);
  ConnectClick(cbBrowse_, [this] { cbBrowseClick(); });
  connect(edtBackupFilename_, &QLineEdit::textChanged, this, [this] { edtBackupFilenameChange(); });
  connect(edtDestination_, &QLineEdit::textChanged, this, [this] { DestinationValidateExecute(); });
  return page;
}

void TfrmKestrin::DestinationValidateExecute() {
  // Text changes made while another page is showing, such as FillNewJobDefaults setting the
  // destination, leave Next alone.
  if (pcOuter_->currentWidget() != tsMain_ || ActivePage() != pgDestination) return;
  SetNext(!TrimText(edtBackupFilename_->text()).isEmpty() &&
          !TrimText(edtDestination_->text()).isEmpty());
}

void TfrmKestrin::edtBackupFilenameChange() {
  const QString prefix = TrimText(edtBackupFilename_->text());
  // For example, the prefix "  ABC " trims to "ABC" and shows "ABC0001.vmq"; an empty prefix
  // clears the example.
  lblFilenameEx_->setText(prefix.isEmpty() ? QString() : prefix + QStringLiteral("0001.vmq"));
  DestinationValidateExecute();
}

void TfrmKestrin::cbBrowseClick() {
  const std::optional<std::string> chosen =
      platform::SelectDirectory({.title = std::string(),
                                 .startFolder = Wizard().WizardSettings.BackupPath,
                                 .allowNew = true});
  if (chosen && !chosen->empty()) {
    const std::string& folder = *chosen;
    // The limit applies to the length of the folder's text form.
    if (Q(folder).size() > kMaxDestinationLength) {
      platform::ShowError(
          "Invalid directory entered.  The length of the directory cannot exceed 244 characters.");
    } else {
      int type = platform::DRIVE_UNKNOWN;
      // If there is no query, or the query throws, the drive counts as DRIVE_UNKNOWN and the
      // folder is accepted.
      try {
        if (driveType_) type = driveType_(*chosen);
      } catch (const std::exception&) {
        // A drive that cannot be told is taken as it is.
      }
      if (type == platform::DRIVE_REMOVABLE) {
        platform::ShowError("Backups cannot be saved to removeable disks");
        // This return skips the final validation; the field and Next stay as they were.
        return;
      }
      if (type == platform::DRIVE_CDROM)
        platform::ShowWarning(
            "The selected drive is a CD-ROM. Unable to determine if it is a writeable drive. The "
            "backup will fail if the CD is not writeable");
      std::error_code unknown;
      // The error_code overload of is_directory does not throw; a folder that does not exist or
      // cannot be read gives false and is not taken. An accepted folder gets a trailing '/', so
      // "/data/bk" is shown as "/data/bk/".
      if (std::filesystem::is_directory(folder, unknown))
        ui::ShowName(*edtDestination_, folder.ends_with('/') ? folder : folder + '/');
      else
        platform::ShowError(
            "Invalid directory entered. Attempting to create the directory failed.");
    }
  }
  // This also runs when the selection was cancelled or the folder rejected, so Next always matches
  // the current fields.
  DestinationValidateExecute();
}

}  // namespace kestrin
