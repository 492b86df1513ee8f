// Checks a pending message that names a file: shown, exactly `before` NAME `after` when that fits the screen's
// 80 columns; else NAME gives way at its start: the message is `before`, "...", the end of NAME
// and `after`, 80 columns wide. `after` holds the reason and the BEL, which stay whole.
#pragma once

#include <gtest/gtest.h>

#include <string>

inline testing::AssertionResult names_file(const std::string& pending, const std::string& before,
                                           const std::string& name, const std::string& after) {
  // The pending message doubles a "%" so that showing it keeps one.
  std::string message;
  for (size_t i = 0; i < pending.size(); ++i) {
    if (pending[i] == '%' && i + 1 < pending.size() && pending[i + 1] == '%') ++i;
    message += pending[i];
  }
  const std::string whole = before + name + after;
  auto visible = [](const std::string& text) {
    size_t n = text.size();
    if (!text.empty() && text[0] == ':') --n;
    if (!text.empty() && text.back() == '\a') --n;
    return n;
  };
  if (visible(whole) <= 80) {
    if (message == whole) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "expected \"" << whole << "\", saw \"" << message << "\"";
  }
  const std::string start = before + "...";
  const bool shape = message.size() > start.size() + after.size() && message.compare(0, start.size(), start) == 0 &&
                     message.compare(message.size() - after.size(), after.size(), after) == 0;
  const std::string kept = shape ? message.substr(start.size(), message.size() - start.size() - after.size()) : "";
  const bool tail = shape && name.size() >= kept.size() && name.compare(name.size() - kept.size(), kept.size(), kept) == 0;
  if (shape && tail && visible(message) == 80) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "expected \"" << before << "...<end of " << name << ">" << after
                                     << "\" in 80 columns, saw \"" << message << "\"";
}
