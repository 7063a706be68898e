/*
 * Builds pair-line text for the tests: count words that are mostly zero, joined behind two labels
 * with a blank before each.
 */
#include "tool_run.h"

namespace tools_test {

std::vector<std::string> count_words(int n, const std::vector<std::pair<int, std::string>>& set) {
  std::vector<std::string> words(static_cast<size_t>(n), "0");
  // at() throws for a column outside the n words; a repeated column keeps its last word.
  for (const auto& [column, word] : set) words.at(static_cast<size_t>(column)) = word;
  return words;
}

std::string pair_line(const std::string& label1, const std::string& label2,
                      const std::vector<std::string>& words, const std::string& end) {
  std::string line = label1 + " " + label2;
  for (const std::string& word : words) line += " " + word;
  return line + end;
}

}  // namespace tools_test
