// Names for places in a story, for reports: by label and source line when the story was
// compiled from a source, by record and offset for a story file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storykit/source.h"

namespace yrnc {

class Places {
 public:
  Places() = default;  // a story file: places by record and offset
  Places(std::vector<storykit::SourceOrigin> origins, std::vector<storykit::SourceLabel> labels)
      : origins_(std::move(origins)), labels_(std::move(labels)) {}

  bool HasSource() const { return !origins_.empty(); }
  const std::vector<storykit::SourceOrigin>& Origins() const { return origins_; }
  // The source line that wrote text index `at` (0 for a story file or outside the text).
  int Line(int64_t at, int64_t text_size) const;
  // The label that names exactly `at`, or nullptr; the last label at or before `at`.
  const storykit::SourceLabel* LabelAt(int64_t at) const;
  const storykit::SourceLabel* LabelBefore(int64_t at) const;
  // "'home' (line 34)", "line 40, in 'home'", "line 3", "record 2, offset 17", and for a
  // position outside the text "record 0, offset 10 (outside the story text)".
  std::string Name(int64_t at, int64_t text_size) const;
  const std::vector<storykit::SourceLabel>& Labels() const { return labels_; }
  // For a source with state: what compiling the state away made of it.
  const storykit::StateSummary& State() const { return state_; }
  void SetState(storykit::StateSummary state) { state_ = std::move(state); }

 private:
  std::vector<storykit::SourceOrigin> origins_;
  std::vector<storykit::SourceLabel> labels_;
  storykit::StateSummary state_;
};

}  // namespace yrnc
