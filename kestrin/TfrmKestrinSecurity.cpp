/*
 * Builds the security page and keeps the typed password only in scrambled form. The checkbox
 * enables the password field and the security level group together. Each change to the field
 * stores the scrambled text in encodedPassword_, which SecurityChangeExecute unscrambles to judge
 * its length and SaveJob unscrambles to save. PasswordPlaceholderKey decides how a key press
 * treats the placeholder a loaded job shows. It returns true only when the key itself should go no
 * further.
 */
#include <QKeyEvent>
#include <QKeySequence>

#include "core/Scrambler.h"
#include "kestrin/InputFilters.h"
#include "kestrin/TfrmKestrin.h"
#include "kestrin/WizardText.h"

// The security page: the archives' password and whether restoring needs it.

namespace kestrin {

using namespace wizardtext;

QWidget* TfrmKestrin::BuildSecurityPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsSecurity"));
  cbxPassword_ = new QCheckBox(QStringLiteral("&Password protect the archive files"), page);
  cbxPassword_->setObjectName(QStringLiteral("cbxPassword"));
  cbxPassword_->setGeometry(20, 20, 400, 24);
  edtPassword_ = new QLineEdit(page);
  edtPassword_->setObjectName(QStringLiteral("edtPassword"));
  edtPassword_->setMaxLength(kPasswordLength);
  edtPassword_->setEchoMode(QLineEdit::Password);
  edtPassword_->setGeometry(140, 60, 200, 24);
  edtPassword_->setValidator(new TPasswordValidator(edtPassword_));
  edtPassword_->setEnabled(false);
  // The form itself receives this field's events.
  edtPassword_->installEventFilter(this);
  AddLabel(page, QStringLiteral("Pass&word:"), 46, 61, 90, edtPassword_);
  AddLabel(page, QStringLiteral("(5 to 15 characters)"), 350, 61, 200);
  gbSecurity_ = new QGroupBox(QStringLiteral("Security Level"), page);
  gbSecurity_->setObjectName(QStringLiteral("gbSecurity"));
  gbSecurity_->setGeometry(44, 104, 540, 112);
  rbNormalSecurity_ =
      AddRadio(gbSecurity_, "rbNormalSecurity", QStringLiteral("&Normal"), 16, 32, 120);
  rbNormalSecurity_->setChecked(true);
  AddLabel(gbSecurity_, QStringLiteral("Files can be restored without the password"), 150, 32, 370);
  rbEnhancedSecurity_ =
      AddRadio(gbSecurity_, "rbEnhancedSecurity", QStringLiteral("&Enhanced"), 16, 70, 120);
  AddLabel(gbSecurity_, QStringLiteral("The password is required to restore files"), 150, 70, 370);
  // The level group starts disabled to match the unchecked box, since no handler runs while the
  // page is built.
  gbSecurity_->setEnabled(false);
  AddChoiceGroup({rbNormalSecurity_, rbEnhancedSecurity_});
  connect(cbxPassword_, &QAbstractButton::toggled, this, [this] { SecurityChangeExecute(); });
  connect(edtPassword_, &QLineEdit::textChanged, this, [this] { edtPasswordChange(); });
  return page;
}

void TfrmKestrin::SecurityChangeExecute() {
  const bool protect = cbxPassword_->isChecked();
  edtPassword_->setEnabled(protect);
  gbSecurity_->setEnabled(protect);
  if (!protect) {
    SetNext(true);
    return;
  }
  const std::string password = core::UnscramblePassword(encodedPassword_);
  // Only the lower bound is checked here; the field's maximum length limits the other end. A field
  // trimmed to "abc" gives 3 and keeps Next off.
  SetNext(password.size() >= 5);
}

void TfrmKestrin::edtPasswordChange() {
  const std::string password = S(TrimText(edtPassword_->text()));
  // The plain text stays in no member; only its scrambled form is kept.
  encodedPassword_ = core::ScramblePassword(password);
  SecurityChangeExecute();
}

// A loaded job's password field shows a placeholder. Its first change, of
// whatever kind, replaces the whole placeholder, so that the stored password
// is never turned into some of its asterisks.
bool TfrmKestrin::PasswordPlaceholderKey(QKeyEvent* key) {
  // Once the placeholder is gone, every key passes through unchanged.
  if (!passwordPlaceholder_) return false;
  const bool erase = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
  const bool typed = !key->text().isEmpty() && key->text()[0].isPrint();
  const bool paste = key->matches(QKeySequence::Paste);
  if (!erase && !typed && !paste) return false;
  passwordPlaceholder_ = false;
  edtPassword_->clear();
  // An erase key is swallowed because clearing already did its work. A typed or pasted key returns
  // false, so it lands in the now empty field.
  return erase;
}

}  // namespace kestrin
