/*
 * Shows the start-up tips dialog: a fixed list of tip texts, one at a time, in a read-only
 * lime-on-black memo. A button steps to the next tip and wraps around, and a check box chooses
 * whether tips show at start-up. An injectable random source picks the first tip, so tests can fix
 * it. However the dialog closes, the check box's state is written to the registry before the
 * dialog finishes.
 */
#include "console/TfrmHints.h"

#include <QFrame>
#include <random>

#include "console/ConsolePictures.h"
#include "core/Settings.h"
#include "platform/Registry.h"
#include "ui/WindowPlacement.h"

namespace console {

namespace {

// Answers an index from 0 to bound - 1 inclusive, so bound must be at least 1; the generator is
// seeded once, on the first call, and every later call shares it.
int DefaultRandom(int bound) {
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, bound - 1)(generator);
}

const QString kLimeStyle = QStringLiteral("color: #00ff00; background: black;");

}  // namespace

// Built once on first use and shared by reference; the order matters, since the dialog walks the
// list by index and wraps from the last entry to the first.
const QStringList& HintTexts() {
  static const QStringList tips = {
      QStringLiteral("Backup archives can be password protected to protect your data"),
      QStringLiteral("You can create backup jobs and restore files from Windows Explorer"),
      QStringLiteral("The archive files can be opened using most popular ZIP tools"),
      QStringLiteral("Instead of adding individual files to a backup file you can add a folder. "
                     "When the backup runs it will automatically include all files in the "
                     "folder, including new files added since the job was created"),
      QStringLiteral("When adding folders to a backup job you can specify either which file "
                     "extension to include or exclude in the archive"),
      QStringLiteral("A backup job can be configured to automatically delete previous archive "
                     "files after a selected number of days to help you save disk space"),
      QStringLiteral("You can restore a file from Windows Explorer. The restore wizard will show "
                     "you a list of all versions available"),
      QStringLiteral("When using security protection you can indicate if the Sorvane requires you "
                     "to enter the password to extract files. In either case the password will "
                     "be needed to use other Zip utilities to extract files"),
      QStringLiteral("You can use the locate file tool to find all versions of a file in all "
                     "existing archives"),
      QStringLiteral("Each backup execution creates a detailed log file that you can view from "
                     "the main console. It shows all activity and color codes all warnings and "
                     "errors"),
      QStringLiteral("You can both run a backup job manually from the main console and schedule "
                     "it to run according to a schedule"),
      QStringLiteral("If your computer is turned off when a backup job is scheduled to run it "
                     "will run when the computer is turned on again"),
      QStringLiteral("The main console displays the history status in the first column of the "
                     "list, either as a green check mark for success, a yellow X for warnings, "
                     "or a red X for errors"),
      QStringLiteral("Backups can be configured to either include all files in the backup job or "
                     "only those that have changed since the last execution of the backup"),
      QStringLiteral("The restore wizard will allow you to either restore all the files to their "
                     "original locations or another directory"),
      QStringLiteral("The restore wizard will show you all errors that occur while restoring the "
                     "files"),
      QStringLiteral("If an archive file becomes corrupted a repair tool is provided that can "
                     "often fix the file"),
  };
  return tips;
}

TfrmHints::TfrmHints(QWidget* owner, RandomSource random)
    : QDialog(owner, Qt::FramelessWindowHint | Qt::Dialog) {
  setObjectName(QStringLiteral("frmHints"));
  setWindowTitle(QStringLiteral("Hints"));
  setFixedSize(kClientWidth, kClientHeight);

  SkinPanel(*this);

  auto* image1 = new QLabel(this);
  image1->setPixmap(QPixmap::fromImage(HintsPicture(97, 153)));
  image1->setGeometry(19, 19, 97, 153);
  image1->setAttribute(Qt::WA_TransparentForMouseEvents);

  auto* title = new QLabel(QStringLiteral("Did You Know...."), this);
  title->setGeometry(120, 28, 260, 32);
  title->setStyleSheet(QStringLiteral(
      "color: #00ff00; background: transparent; font-weight: bold; font-size: 20px;"));
  title->setAttribute(Qt::WA_TransparentForMouseEvents);

  // Read-only and kept out of the focus chain, so the memo only displays and the keyboard stays on
  // the buttons and the check box.
  memoHint = new QPlainTextEdit(this);
  memoHint->setObjectName(QStringLiteral("memoHint"));
  memoHint->setGeometry(120, 64, 249, 145);
  memoHint->setReadOnly(true);
  memoHint->setFrameShape(QFrame::NoFrame);
  memoHint->setFocusPolicy(Qt::NoFocus);
  memoHint->setStyleSheet(kLimeStyle + QStringLiteral(" font-size: 13px;"));
  memoHint->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  auto* bevel = new QFrame(this);
  bevel->setGeometry(16, 214, kClientWidth - 32, 2);
  bevel->setStyleSheet(QStringLiteral("background: #183442;"));

  cbxShow = new QCheckBox(QStringLiteral("Show tips on startup"), this);
  cbxShow->setObjectName(QStringLiteral("cbxShow"));
  cbxShow->setGeometry(16, 224, 156, 44);
  cbxShow->setStyleSheet(kLimeStyle);
  // Starts checked, so closing without touching it writes 1 and keeps the tips on.
  cbxShow->setChecked(true);

  cbNextTip = NewTextButton(this, QStringLiteral("Next Tip"), 176, 224, 99, 44);
  cbNextTip->setObjectName(QStringLiteral("cbNextTip"));
  // Both buttons act only while they report themselves enabled; Close rejects, which still saves
  // the check box through done.
  connect(cbNextTip, &QPushButton::clicked, this, [this] {
    if (cbNextTip->ButtonIsEnabled()) cbNextTipClick();
  });
  cbClose = NewTextButton(this, QStringLiteral("Close"), 272, 224, 99, 44);
  cbClose->setObjectName(QStringLiteral("cbClose"));
  connect(cbClose, &QPushButton::clicked, this, [this] {
    if (cbClose->ButtonIsEnabled()) reject();
  });

  // With the 17 tips the source is asked for a bound of 16 and answers 0 to 15; a custom source
  // must keep to that range, because ShowTip indexes the list with the answer directly.
  FTips = HintTexts();
  // The last tip is never the first one shown.
  FTipIndex = (random ? random : RandomSource(DefaultRandom))(static_cast<int>(FTips.size()) - 1);
  ShowTip();

  ui::PlaceCentred(*this, owner);
}

void TfrmHints::ShowTip() {
  memoHint->setPlainText(FTips.at(FTipIndex));
}

// Steps forward and wraps to the first tip after the last: from index 16 of 17 it goes to 0.
void TfrmHints::cbNextTipClick() {
  if (FTipIndex < FTips.size() - 1) {
    ++FTipIndex;
  } else {
    FTipIndex = 0;
  }
  ShowTip();
}

// Every way out, Close or Escape included, passes through done, so the check box is saved whatever
// the result: 1 or 0 is written, and nothing is written when the key does not open.
void TfrmHints::done(int result) {
  try {
    platform::Registry registry;
    if (registry.OpenKey(core::kRegRootKey, true)) {
      registry.WriteInteger(core::kRegShowHints, cbxShow->isChecked() ? 1 : 0);
    }
  } catch (const std::exception&) {
    // The setting stays as it was; the dialog closes all the same.
  }
  QDialog::done(result);
}

}  // namespace console
