// Text crossing between the program's UTF-8 std::string and Qt's QString.
// Outside Qt every text is UTF-8 (the displayed form); these two are the only
// conversions the widgets and windows use.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace orvex {

inline QString ToQ(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string FromQ(const QString& text) {
  return text.toStdString();
}

}  // namespace orvex
