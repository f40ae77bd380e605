/*
 * A fixed-size, frameless modal dialog for choosing one backup folder and its include and exclude
 * extension lists, opened by the wizard window. Run places it on the wizard, may open the folder
 * browser at once, and then shows it. A chosen folder lands in FBrowseDir and the read-only folder
 * field. OK hands the three texts, with FFolderId and FEditRow, back through SetFolderRow.
 * FBrowseOnShow, FCloseOnBrowseCancel, FFolderId and FEditRow are read here but never set in this
 * file.
 */
#include "kestrin/TfrmFolder.h"

#include <QKeyEvent>

#include "kestrin/InputFilters.h"
#include "kestrin/TfrmKestrin.h"
#include "kestrin/WizardStyle.h"
#include "platform/UiHook.h"
#include "ui/NameText.h"
#include "ui/Skin.h"

namespace kestrin {

namespace {

constexpr int kWidth = 460;
constexpr int kHeight = 236;

}  // namespace

TfrmFolder::TfrmFolder(TfrmKestrin* wizard)
    : QDialog(wizard, Qt::Dialog | Qt::FramelessWindowHint), FWizard(wizard) {
  setObjectName(QStringLiteral("frmFolder"));
  setWindowTitle(QStringLiteral("  Folder"));
  setModal(true);
  setFixedSize(kWidth, kHeight);
  setStyleSheet(WizardStyleSheet());
  skin_ = ui::SkinWindow(*this);

  QLabel* title = AddLabel(QStringLiteral("Folder"), 20, 12, 200);
  title->setObjectName(QStringLiteral("lblPageTitle"));

  AddLabel(QStringLiteral("Folder:"), 20, 48, 70);
  edtFolder_ = AddEdit("edtFolder", 92, 45, 250);
  // The folder field can only be filled by browsing, either with the Browse button or with Enter
  // through eventFilter. It takes focus only by click.
  edtFolder_->setReadOnly(true);
  edtFolder_->setFocusPolicy(Qt::ClickFocus);
  edtFolder_->installEventFilter(this);

  cbBrowse_ = ui::SkinnedButton(this, QStringLiteral("&Browse"), 354, 43, QSize(86, 26));
  cbBrowse_->setObjectName(QStringLiteral("cbBrowse"));
  // Each button's action runs only while ButtonIsEnabled is true; other clicks are ignored.
  connect(cbBrowse_, &QPushButton::clicked, this, [this] {
    if (cbBrowse_->ButtonIsEnabled()) cbBrowseClick();
  });

  AddLabel(QStringLiteral("Include:"), 20, 88, 70);
  edtInclude_ = AddEdit("edtInclude", 92, 85, 250);
  AddLabel(QStringLiteral("( ex: doc,txt,wpd,rtf )"), 92, 110, 250);
  AddLabel(QStringLiteral("Exclude:"), 20, 138, 70);
  edtExclude_ = AddEdit("edtExclude", 92, 135, 250);
  // Both extension lists are held to kExtensionListLength typed characters, with no character
  // rule.
  LimitTyped(edtInclude_, kExtensionListLength);
  LimitTyped(edtExclude_, kExtensionListLength);
  AddLabel(QStringLiteral("( ex: doc,txt,wpd,rtf )"), 92, 160, 250);

  cbOk_ = ui::SkinnedButton(this, QStringLiteral("OK"), 262, 192, QSize(86, 26));
  cbOk_->setObjectName(QStringLiteral("cbOk"));
  connect(cbOk_, &QPushButton::clicked, this, [this] {
    if (cbOk_->ButtonIsEnabled()) cbOkClick();
  });
  cbCancel_ = ui::SkinnedButton(this, QStringLiteral("Cancel"), 354, 192, QSize(86, 26));
  cbCancel_->setObjectName(QStringLiteral("cbCancel"));
  connect(cbCancel_, &QPushButton::clicked, this, [this] {
    if (cbCancel_->ButtonIsEnabled()) reject();
  });

  // The folder field is left out of the tab chain, which starts at Browse.
  setTabOrder(cbBrowse_, edtInclude_);
  setTabOrder(edtInclude_, edtExclude_);
  setTabOrder(edtExclude_, cbOk_);
  setTabOrder(cbOk_, cbCancel_);
}

QLabel* TfrmFolder::AddLabel(const QString& text, int x, int y, int width) {
  auto* label = new QLabel(text, this);
  label->setGeometry(x, y, width, 20);
  return label;
}

QLineEdit* TfrmFolder::AddEdit(const char* name, int x, int y, int width) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(x, y, width, 24);
  return edit;
}

int TfrmFolder::Run() {
  // Centred on the wizard before it is first shown, as the wizard itself
  // is placed, so that the desktop and the dialog agree where it stands.
  move(FWizard->geometry().center() - rect().center());
  // With FBrowseOnShow set, the browser opens before the dialog appears. A cancel there, with
  // FCloseOnBrowseCancel set, ends Run with Rejected without the dialog ever showing.
  if (FBrowseOnShow) {
    cbBrowseClick();
    if (FCancelPending) return QDialog::Rejected;
  }
  cbBrowse_->setFocus();
  return exec();
}

void TfrmFolder::cbBrowseClick() {
  // Only folders that exist can be chosen here.
  const std::optional<std::string> chosen = platform::Ui().PromptForFolder(
      {.title = std::string(), .startFolder = FBrowseDir, .allowNew = false});
  // An empty choice still replaces FBrowseDir but leaves the field's text as it was.
  if (chosen) {
    FBrowseDir = *chosen;
    if (!chosen->empty()) ui::ShowName(*edtFolder_, FBrowseDir);
    return;
  }
  // A cancel matters only when FCloseOnBrowseCancel is set. FCancelPending lets Run see the cancel
  // while the dialog is not yet visible.
  if (FCloseOnBrowseCancel) {
    FCancelPending = true;
    // The dialog is showing when Browse is pressed: cancelling the
    // selection discards the dialog's changes.
    if (isVisible()) reject();
  }
}

void TfrmFolder::cbOkClick() {
  // The folder and lists as they were given, unless the user typed new ones.
  FWizard->SetFolderRow(ui::ShownName(*edtFolder_), ui::ShownName(*edtInclude_),
                        ui::ShownName(*edtExclude_), FFolderId, FEditRow);
  accept();
}

// Enter in the folder field opens the browser and is consumed; all other events go on to QDialog.
bool TfrmFolder::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtFolder_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      cbBrowseClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kestrin
