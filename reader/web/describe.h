// What the web page is told at every key the reader waits for: the reader's wait and the
// page it shows (reader/engine/page_data.h) as JSON, the texts in Unicode. The page's reading
// view and its screen reader support are built from it, never from the screen's rows.
#pragma once

#include <cstdint>
#include <string>

#include "reader/context.h"

namespace yarnspin::web {

// {"wait": {"kind": "choice", "screen": "page", "serial": 12, "letters": "AB",
//           "variable": "N", "properName": true, "prompt": "...", "hotKeys": true},
//  "story": "TOUR",                       // the story open, "" in the chooser
//  "page": {"serial": 5, "margin": 8,     // only when it is not the page told last
//           "lines": [{"kind": "text", "text": "...", "row": 9}, ...],
//           "choices": [{"letter": "A", "line": 7}, ...]}}   // lines counted from 1
// `told_page` is the serial number of the page told last, updated here.
std::string Describe(const Reader& r, uint32_t& told_page);

}  // namespace yarnspin::web
