#pragma once
// A text report being put together: lines ending in a line feed, a long text broken into lines
// of at most 80 columns.

#include <cstddef>
#include <string>
#include <string_view>

#include "companion/report_text.h"

namespace toposhift::db {

inline constexpr std::size_t kReportWidth = 80;

struct TextReport {
  std::string out;
  void line(std::string_view text = {}) {
    out.append(text);
    out.push_back('\n');
  }
  void wrapped(std::string_view text, std::string_view first, std::string_view next) {
    for (const std::string& piece : companion::wrapText(text, kReportWidth, first, next)) {
      line(piece);
    }
  }
};

}  // namespace toposhift::db
