#include "ui/NameText.h"

#include "platform/TextUtils.h"

namespace ui {

QString NameText(std::string_view bytes) {
  return QString::fromStdString(platform::PrintableText(bytes));
}

QVariant NameData(std::string_view bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string NameBytes(const QVariant& data) {
  const QByteArray bytes = data.toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace ui
