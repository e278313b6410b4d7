/*
 * Prepares names once, then reports which ids have their name in a given text. ids_ and names_ are
 * parallel: the position the matcher reports for a name is the index of its id.
 */
#include "host/inbox/occurrences.h"

#include "host/text/unicode_text.h"

namespace tw {
namespace {

std::vector<std::string> matchableNames(const std::vector<std::pair<std::string, std::string>>& idsAndNames) {
  std::vector<std::string> names;
  names.reserve(idsAndNames.size());
  for (const auto& entry : idsAndNames) {
    // Trimming and lower-casing come before the length test, so "  Ab " counts as 2 characters and
    // is emptied. The emptied name keeps its slot, or later names would point at the wrong ids.
    std::string name = lowerCaseText(trimUnicodeSpace(entry.second));
    // An empty pattern never matches, which is what a short name needs.
    if (codePointCount(name) < kMinMatchedNameCharacters) name.clear();
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> idsOf(std::vector<std::pair<std::string, std::string>>& idsAndNames) {
  std::vector<std::string> ids;
  ids.reserve(idsAndNames.size());
  for (auto& entry : idsAndNames) ids.push_back(std::move(entry.first));
  return ids;
}

}  // namespace

NameOccurrences::NameOccurrences(std::vector<std::pair<std::string, std::string>> idsAndNames)
    : names_(matchableNames(idsAndNames)) {
  ids_ = idsOf(idsAndNames);
}

std::vector<std::string_view> NameOccurrences::in(std::string_view lowerText, std::size_t limit) const {
  std::vector<std::string_view> found;
  // The callback adds an id before it compares with the limit, so a limit of 0 has to return here.
  if (limit == 0) return found;
  names_.forEachMatch(lowerText, [&](std::size_t entry) {
    // The result views text owned by ids_ and must not outlive this object.
    found.emplace_back(ids_[entry]);
    return found.size() < limit;
  });
  return found;
}

}  // namespace tw
