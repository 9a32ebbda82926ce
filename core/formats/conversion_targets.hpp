// Which formats a file, or every file of a selection, can be converted to, and which engine
// carries each route.
//
// The lists are constant and their order is the order in which targets are offered. Pure
// functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/formats/format_table.hpp"

namespace tovik {

// The engine operation that writes a route's target; the conversion of one file runs the one
// its route names.
enum class Engine : uint8_t {
  picture,         // convert_picture: a picture saved in another picture format, or its text
  picture_to_pdf,  // picture_to_pdf: a PDF of one page of the picture's size
  media,           // convert_media: ffmpeg, between movies, sound and GIF
  document,        // convert_document: the document model, or a picture of the first page
  pdf_pages,       // a PDF's pages as pictures: one picture, or a folder of them for two or more
  captions,        // convert_captions: SRT and WebVTT cues
};

// One route from a source format.
struct Route {
  Format target;
  Engine engine;
};

// The routes of one source format, in offering order; never to the source itself.
std::vector<Route> conversion_routes(Format source);

// The targets of one source format, in offering order; never the source itself.
std::vector<Format> conversion_targets(Format source);

// The engine of the route from `source` to `target`; none when there is no such route.
std::optional<Engine> route_engine(Format source, Format target);

// The formats every one of `selection` can become, in the order of the first one's targets.
// An empty selection gives none.
std::vector<Format> common_targets(std::span<const Format> selection);

}  // namespace tovik
