#include "ui/NameText.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidgetItem>

#include "platform/TextUtils.h"

namespace ui {

namespace {

// Where an edit and a cell keep the bytes of the name they show.
constexpr char kNameProperty[] = "harnetNameBytes";
constexpr int kNameRole = Qt::UserRole + 0x4E42;

// The bytes kept for text, as long as text is still what showed them.
std::string KeptOrTyped(const QString& text, const QVariant& kept) {
  if (kept.isValid()) {
    std::string bytes = NameBytes(kept);
    if (NameText(bytes) == text) return bytes;
  }
  return text.toStdString();
}

}  // namespace

QString NameText(std::string_view bytes) {
  return QString::fromStdString(platform::PrintableText(bytes));
}

QString MessageText(std::string_view text) {
  return QString::fromStdString(platform::PrintableMessage(text));
}

QVariant NameData(std::string_view bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string NameBytes(const QVariant& data) {
  const QByteArray bytes = data.toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void ShowName(QLineEdit& edit, std::string_view bytes) {
  // The bytes first: a handler of the text's change may already ask for them.
  edit.setProperty(kNameProperty, NameData(bytes));
  edit.setText(NameText(bytes));
}

std::string ShownName(const QLineEdit& edit) {
  return KeptOrTyped(edit.text(), edit.property(kNameProperty));
}

void ShowName(QTableWidgetItem& item, std::string_view bytes) {
  item.setData(kNameRole, NameData(bytes));
  item.setText(NameText(bytes));
}

std::string ShownName(const QTableWidgetItem& item) {
  return KeptOrTyped(item.text(), item.data(kNameRole));
}

void ShowName(QPlainTextEdit& edit, std::string_view bytes) {
  edit.setProperty(kNameProperty, NameData(bytes));
  edit.setPlainText(NameText(bytes));
}

std::string ShownName(const QPlainTextEdit& edit) {
  return KeptOrTyped(edit.toPlainText(), edit.property(kNameProperty));
}

}  // namespace ui
