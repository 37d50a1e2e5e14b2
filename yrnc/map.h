// yrnc map: the shape of a story as a Graphviz graph. Every page is a node (named by its
// label where it has one), every choice an edge with its letter and text, continuation
// jumps, pauses and typed answers edges of their own; endings, pages no path reaches and
// pages from which no path reaches THE END are marked.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "yrnc/places.h"

namespace yrnc {

// The graph in the dot language (UTF-8); `failure` gets why there is none.
std::string StoryGraph(std::string_view file, const Places& places, std::string& failure);

// Renders dot text with Graphviz's dot into `format` (svg, png, ...). Returns false with
// the reason in `error` when dot is missing or fails.
bool RenderGraph(const std::string& dot, const std::string& format, std::string& rendered,
                 std::string& error);

// The command: the graph to `output` ("-" or empty: standard output), the picture to `svg`
// when given. Returns the exit code.
int MapCommand(const std::string& name, const std::string& output, const std::string& svg,
               std::ostream& out, std::ostream& err);

}  // namespace yrnc
