/*
 * Turns text positions into words for reports, by binary search in the two tables given to Places.
 * Both must be sorted by text_index, since the searches neither sort nor check them.
 */
#include "yrnc/places.h"

#include <algorithm>

#include "storykit/story_format.h"

namespace yrnc {

int Places::Line(int64_t at, int64_t text_size) const {
  if (origins_.empty() || at < 0 || at >= text_size) return 0;
  auto it =
      std::upper_bound(origins_.begin(), origins_.end(), at,
                       [](int64_t v, const storykit::SourceOrigin& o) { return v < o.text_index; });
  return it == origins_.begin() ? 1 : std::prev(it)->line;
}

const storykit::SourceLabel* Places::LabelBefore(int64_t at) const {
  auto it =
      std::upper_bound(labels_.begin(), labels_.end(), at,
                       [](int64_t v, const storykit::SourceLabel& l) { return v < l.text_index; });
  return it == labels_.begin() ? nullptr : &*std::prev(it);
}

const storykit::SourceLabel* Places::LabelAt(int64_t at) const {
  auto it =
      std::lower_bound(labels_.begin(), labels_.end(), at,
                       [](const storykit::SourceLabel& l, int64_t v) { return l.text_index < v; });
  // Of several labels at one place this finds the first, LabelBefore the last.
  return it != labels_.end() && it->text_index == at ? &*it : nullptr;
}

std::string Places::Name(int64_t at, int64_t text_size) const {
  const bool inside = at >= 0 && at < text_size;
  if (inside && HasSource()) {
    if (const storykit::SourceLabel* label = LabelAt(at)) {
      return "'" + label->name + "' (line " + std::to_string(label->line) + ")";
    }
    std::string name = "line " + std::to_string(Line(at, text_size));
    if (const storykit::SourceLabel* label = LabelBefore(at)) name += ", in '" + label->name + "'";
    return name;
  }
  // Rounded down, so that the header record's positions come out as record 0.
  const int64_t record = (at >= 0 ? at / storyfile::kRecordSize
                                  : (at - storyfile::kRecordSize + 1) / storyfile::kRecordSize) +
                         1;
  // For at = -1 the record is 0 and the offset kRecordSize - 1; plain division would give record 1
  // and a negative offset.
  const int64_t offset = at - (record - 1) * storyfile::kRecordSize;
  return "record " + std::to_string(record) + ", offset " + std::to_string(offset) +
         (inside ? "" : " (outside the story text)");
}

}  // namespace yrnc
