/*
 * Converts tool requests between JSON and the ToolRequest variant. Each alternative has a Schema
 * that lists its fields once, and the union schema at the end ties the alternatives to the words
 * of the "tool" key. Reading and writing go through the same union kind, so both directions follow
 * the same field lists and ids. The ids come from the tool registry by position, which makes the
 * order of the registry rows and of the variant's alternatives one shared order. Failures come
 * back as errors with a message, running out of memory included.
 */
#include "core/tools/tool_request_json.hpp"

#include <new>

#include "core/tools/internal/option_schemas.hpp"
#include "core/tools/tool_registry.hpp"

namespace tovik {

namespace schema {

// The kinds of the option records and choices.
using namespace tools_internal;

// Named, not anonymous: the schemas below derive from these, and a type with external linkage
// may not build on one that only this file can name.
namespace tool_request_bases {

// Shared by every variant with a "files" key, so file lists are read and written alike, each
// element through kPath.
inline constexpr ListKind<PathKind> kPaths{kPath};

// The variants' fields in declared order, the order of the array form.

// Variants whose only field is their file list.
template <class T>
struct FileListSchema : VariantSchema<T> {
  // The base is a template on the variant itself so that &T::files points into the concrete
  // request type. A schema derived from it has only its name to add.
  static auto fields() { return std::tuple{required_field("files", &T::files, kPaths)}; }
};

// Variants of a file list and one record of settings.
template <class T>
struct SettingsSchema : VariantSchema<T> {
  static auto fields() {
    return std::tuple{required_field("files", &T::files, kPaths),
                      required_field("settings", &T::settings, record<decltype(T::settings)>())};
  }
};

// The two trims, movie and sound, read alike.
template <class T>
struct TrimSchema : VariantSchema<T> {
  static auto fields() {
    // The quoted names are the JSON keys in camel case and the members are in snake case: fadeIn
    // fills fade_in. A trim needs its file, start and end, while either fade may be left out.
    return std::tuple{
        required_field("file", &T::file, kPath), required_field("start", &T::start, kF64),
        required_field("end", &T::end, kF64), defaulted_field("fadeIn", &T::fade_in, kF64),
        defaulted_field("fadeOut", &T::fade_out, kF64)};
  }
};

}  // namespace tool_request_bases

using tool_request_bases::FileListSchema;
using tool_request_bases::kPaths;
using tool_request_bases::SettingsSchema;
using tool_request_bases::TrimSchema;

template <>
struct Schema<requests::Compress> : VariantSchema<requests::Compress> {
  // This is not the word used in the JSON. The "tool" key holds an id from ids() below, "compress"
  // for this variant.
  static constexpr std::string_view name = "ToolRequest::Compress";
  static auto fields() {
    // A request without maxHeight still reads, but one without files is refused.
    return std::tuple{required_field("files", &V::files, kPaths),
                      optional_field("maxHeight", &V::max_height, kU32)};
  }
};

template <>
struct Schema<requests::Metadata> : VariantSchema<requests::Metadata> {
  static constexpr std::string_view name = "ToolRequest::Metadata";
  static auto fields() {
    // Files alone are enough, as both tags and strip have defaults.
    return std::tuple{required_field("files", &V::files, kPaths),
                      defaulted_field("tags", &V::tags, kTags),
                      defaulted_field("strip", &V::strip, kFlag)};
  }
};

template <>
struct Schema<requests::Tune> : SettingsSchema<requests::Tune> {
  static constexpr std::string_view name = "ToolRequest::Tune";
};

template <>
struct Schema<requests::Backdrop> : SettingsSchema<requests::Backdrop> {
  static constexpr std::string_view name = "ToolRequest::Backdrop";
};

template <>
struct Schema<requests::CropPicture> : VariantSchema<requests::CropPicture> {
  static constexpr std::string_view name = "ToolRequest::CropPicture";
  static auto fields() {
    // Region has no defaults, so all four of its numbers are needed: {"x":0,"y":0,"w":1} is
    // refused with a missing field `h`.
    return std::tuple{required_field("file", &V::file, kPath),
                      required_field("region", &V::region, record<Region>())};
  }
};

template <>
struct Schema<requests::RedactPicture> : VariantSchema<requests::RedactPicture> {
  static constexpr std::string_view name = "ToolRequest::RedactPicture";
  static auto fields() {
    return std::tuple{required_field("file", &V::file, kPath),
                      required_field("regions", &V::regions, list_of(record<Region>())),
                      defaulted_field("style", &V::style, kRedactStyle)};
  }
};

template <>
struct Schema<requests::Resize> : SettingsSchema<requests::Resize> {
  static constexpr std::string_view name = "ToolRequest::Resize";
};

template <>
struct Schema<requests::Rotate> : VariantSchema<requests::Rotate> {
  static constexpr std::string_view name = "ToolRequest::Rotate";
  static auto fields() {
    // The turn key is required, yet {} is a valid value for it and reads as the default Turn.
    return std::tuple{required_field("files", &V::files, kPaths),
                      required_field("turn", &V::turn, record<Turn>())};
  }
};

template <>
struct Schema<requests::ImagesToPdf> : VariantSchema<requests::ImagesToPdf> {
  static constexpr std::string_view name = "ToolRequest::ImagesToPdf";
  static auto fields() {
    // The page size is one of the words fit, a4 and letter. Without the key the default of the
    // request type stays.
    return std::tuple{required_field("files", &V::files, kPaths),
                      defaulted_field("pageSize", &V::page_size, kPageSize),
                      defaulted_field("margin", &V::margin, kF64)};
  }
};

template <>
struct Schema<requests::Collage> : VariantSchema<requests::Collage> {
  static constexpr std::string_view name = "ToolRequest::Collage";
  static auto fields() {
    // tovik::Collage is the settings record and requests::Collage the request around it, so the
    // name is qualified to keep them apart. The extra format field is why this variant does not
    // use SettingsSchema.
    return std::tuple{required_field("files", &V::files, kPaths),
                      required_field("settings", &V::settings, record<tovik::Collage>()),
                      defaulted_field("format", &V::format, kFormat)};
  }
};

template <>
struct Schema<requests::TrimVideo> : TrimSchema<requests::TrimVideo> {
  static constexpr std::string_view name = "ToolRequest::TrimVideo";
};

template <>
struct Schema<requests::CropVideo> : VariantSchema<requests::CropVideo> {
  static constexpr std::string_view name = "ToolRequest::CropVideo";
  static auto fields() {
    // Same fields as CropPicture. The tool id alone tells the two requests apart.
    return std::tuple{required_field("file", &V::file, kPath),
                      required_field("region", &V::region, record<Region>())};
  }
};

template <>
struct Schema<requests::Speed> : VariantSchema<requests::Speed> {
  static constexpr std::string_view name = "ToolRequest::Speed";
  static auto fields() {
    // The factor has to be given, while keepAudio falls back on its default.
    return std::tuple{required_field("file", &V::file, kPath),
                      required_field("factor", &V::factor, kF64),
                      defaulted_field("keepAudio", &V::keep_audio, kFlag)};
  }
};

template <>
struct Schema<requests::Join> : FileListSchema<requests::Join> {
  static constexpr std::string_view name = "ToolRequest::Join";
};

template <>
struct Schema<requests::Frames> : VariantSchema<requests::Frames> {
  static constexpr std::string_view name = "ToolRequest::Frames";
  static auto fields() {
    return std::tuple{required_field("file", &V::file, kPath),
                      required_field("every", &V::every, kF64),
                      defaulted_field("format", &V::format, kFormat)};
  }
};

template <>
struct Schema<requests::SplitVideo> : VariantSchema<requests::SplitVideo> {
  static constexpr std::string_view name = "ToolRequest::SplitVideo";
  static auto fields() {
    // Neither cuts nor parts is required and neither excludes the other at this stage: a request
    // with only a file reads, and so does one with both.
    return std::tuple{required_field("file", &V::file, kPath),
                      defaulted_field("cuts", &V::cuts, list_of(kF64)),
                      optional_field("parts", &V::parts, kUsize)};
  }
};

template <>
struct Schema<requests::RedactVideo> : VariantSchema<requests::RedactVideo> {
  static constexpr std::string_view name = "ToolRequest::RedactVideo";
  static auto fields() {
    // The window is a pair written as an array, such as [1,2]. An array of one or three numbers is
    // refused.
    return std::tuple{required_field("file", &V::file, kPath),
                      required_field("regions", &V::regions, list_of(record<Region>())),
                      defaulted_field("style", &V::style, kRedactStyle),
                      optional_field("window", &V::window, kTimeSpan)};
  }
};

template <>
struct Schema<requests::Normalize> : VariantSchema<requests::Normalize> {
  static constexpr std::string_view name = "ToolRequest::Normalize";
  static auto fields() {
    return std::tuple{required_field("files", &V::files, kPaths),
                      defaulted_field("loudness", &V::loudness, kF64)};
  }
};

template <>
struct Schema<requests::Visualize> : VariantSchema<requests::Visualize> {
  static constexpr std::string_view name = "ToolRequest::Visualize";
  static auto fields() {
    // Every field is required here, so a caller has to send the style, colour and size each time.
    return std::tuple{required_field("file", &V::file, kPath),
                      required_field("style", &V::style, kVisualizeStyle),
                      required_field("color", &V::color, kText),
                      required_field("width", &V::width, kU32),
                      required_field("height", &V::height, kU32)};
  }
};

template <>
struct Schema<requests::TrimAudio> : TrimSchema<requests::TrimAudio> {
  static constexpr std::string_view name = "ToolRequest::TrimAudio";
};

template <>
struct Schema<requests::Channels> : VariantSchema<requests::Channels> {
  static constexpr std::string_view name = "ToolRequest::Channels";
  static auto fields() {
    return std::tuple{required_field("files", &V::files, kPaths),
                      required_field("mode", &V::mode, kChannelsMode)};
  }
};

template <>
struct Schema<requests::Bleep> : VariantSchema<requests::Bleep> {
  static constexpr std::string_view name = "ToolRequest::Bleep";
  static auto fields() {
    // A list of pairs, for example [[1,2],[5,6]] for two stretches of time.
    return std::tuple{required_field("file", &V::file, kPath),
                      required_field("ranges", &V::ranges, list_of(kTimeSpan)),
                      defaulted_field("tone", &V::tone, kFlag)};
  }
};

template <>
struct Schema<requests::MarkupPdf> : VariantSchema<requests::MarkupPdf> {
  static constexpr std::string_view name = "ToolRequest::MarkupPdf";
  static auto fields() {
    // Each mark is itself a union with its own schema, so a faulty mark refuses the whole request.
    return std::tuple{required_field("file", &V::file, kPath),
                      required_field("marks", &V::marks, list_of(kMark))};
  }
};

template <>
struct Schema<requests::MergePdf> : FileListSchema<requests::MergePdf> {
  static constexpr std::string_view name = "ToolRequest::MergePdf";
};

template <>
struct Schema<requests::PagesPdf> : VariantSchema<requests::PagesPdf> {
  static constexpr std::string_view name = "ToolRequest::PagesPdf";
  static auto fields() {
    // A pick names its source and page, and rotate may be left out: [1,2] is source 1, page 2,
    // rotation 0.
    return std::tuple{required_field("files", &V::files, kPaths),
                      required_field("picks", &V::picks, list_of(record<Pick>()))};
  }
};

template <>
struct Schema<requests::SplitPdf> : VariantSchema<requests::SplitPdf> {
  static constexpr std::string_view name = "ToolRequest::SplitPdf";
  static auto fields() {
    // Here the ranges are one string, not a list as in Bleep, and the schema reads them as plain
    // text.
    return std::tuple{required_field("file", &V::file, kPath),
                      defaulted_field("ranges", &V::ranges, kText)};
  }
};

// This and the next two are file actions with no row in the tool registry, so find_tool returns
// null for their ids. They must remain the last three alternatives, in this order.
template <>
struct Schema<requests::Duplicate> : FileListSchema<requests::Duplicate> {
  static constexpr std::string_view name = "ToolRequest::Duplicate";
};

template <>
struct Schema<requests::Checksum> : FileListSchema<requests::Checksum> {
  static constexpr std::string_view name = "ToolRequest::Checksum";
};

template <>
struct Schema<requests::Zip> : FileListSchema<requests::Zip> {
  static constexpr std::string_view name = "ToolRequest::Zip";
};

template <>
struct Schema<ToolRequest> {
  static constexpr std::string_view name = "ToolRequest";
  static constexpr std::string_view tag = "tool";
  static constexpr bool index_tags = false;
  // The registry's ids in registry order, then the file actions.
  static WordList ids() {
    // Built once, on the first call, and kept for the rest of the run, so the result may refer to
    // it. C++ makes the initialisation of a local static safe when threads race to it.
    static const std::array<std::string_view, kVariantCount> words = [] {
      std::array<std::string_view, kVariantCount> list{};
      for (size_t i = 0; i < kToolCount; ++i)
        list[i] = tool_registry()[i].id;
      // With 26 tools these land at indexes 26, 27 and 28, right after the registry's ids.
      list[kToolCount] = "duplicate";
      list[kToolCount + 1] = "checksum";
      list[kToolCount + 2] = "zip";
      return list;
    }();
    return words;
  }

  // Counted from the variant itself. The functions above may use it before its declaration because
  // member function bodies are compiled as if after the whole class.
  static constexpr size_t kVariantCount = std::variant_size_v<decltype(ToolRequest::value)>;
  // 26 tools and three actions make 29 alternatives, and adding one without its id stops the
  // build. Only the count is checked: two alternatives in swapped order would still compile and
  // exchange their ids.
  static_assert(kVariantCount == kToolCount + 3);
};

namespace {

inline constexpr UnionKind<ToolRequest> kToolRequest{};

}  // namespace

}  // namespace schema

Result<ToolRequest> deserialize_tool_request(const nlohmann::json& request) {
  try {
    // The request is filled in a local and returned only after a successful read, so a caller
    // cannot see one that is half read.
    ToolRequest read;
    if (schema::Status s = schema::kToolRequest.read(request, read); !s) {
      // The status is not needed again, so its error can be moved out.
      return fail(std::move(s).error());
    }
    return read;
  } catch (const std::bad_alloc&) {
    // Memory exhaustion becomes an ordinary error, so callers have one kind of failure to handle.
    // Other exceptions are not caught here.
    return fail(error_from_message("Not enough memory to read the request."));
  }
}

Result<nlohmann::ordered_json> tool_request_json(const ToolRequest& request) {
  try {
    // The ordered type keeps keys in the order they are inserted, where plain nlohmann::json sorts
    // them.
    nlohmann::ordered_json written;
    if (!schema::kToolRequest.write(request, written)) {
      // The writer gives no reason of its own here, so each failed write is reported as a path
      // that is not valid UTF-8. Paths read from JSON text cannot cause it, but paths from the
      // file system can.
      return fail(error_from_message("path contains invalid UTF-8 characters"));
    }
    return written;
  } catch (const std::bad_alloc&) {
    return fail(error_from_message("Not enough memory to write the request."));
  }
}

std::string_view tool_id(const ToolRequest& request) {
  // Depends on the alternatives and the ids sharing one order: index 0 gives "compress" and index
  // 26 gives "duplicate".
  return schema::Schema<ToolRequest>::ids()[request.value.index()];
}

}  // namespace tovik
