// The text that a page's content stream shows, read without a renderer.
//
// A small reader of content-stream syntax: it follows the text-showing operators (Tj, TJ, ' and
// ") and the operators that move to a new line, and decodes the shown bytes as WinAnsi, which is
// what simple fonts with the standard encodings (and every PDF this program writes) use. Fonts
// with other encodings give what their bytes spell in WinAnsi. Inline images are skipped. It
// never fails: malformed syntax is passed over. A pure function, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace tovik::pdf_internal {

// The shown text, one line of the page per line, as UTF-8.
std::string content_stream_text(std::string_view content);

}  // namespace tovik::pdf_internal
