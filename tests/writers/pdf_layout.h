// Reads back the layout of a PDF the writer produced, trusting nothing but
// the cross-reference table: every offset must point at its object's
// opening line, startxref at the table, each page's stream length object at
// the exact end of its stream. Mismatches are reported as test failures.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pdf_layout {

// One page as read back: `object` is the page dictionary's object number, and the other two fields
// are filled only as far as `read_page` got before it failed.
struct Page {
  int object = 0;
  std::string media_box;  // the text between the brackets
  std::string content;    // the content stream's bytes
};

// `offsets` has `size - 1` entries once the table reads fully, since entry 0 is the free entry and
// is not stored.
struct Layout {
  int size = 0;               // the trailer's Size
  std::vector<long> offsets;  // object k at index k - 1
  std::vector<Page> pages;    // in the page tree's order
};

namespace detail {

// A negative position or one past the end gives false instead of throwing; at exactly
// `text.size()` the compare sees an empty tail, which matches only an empty `expected`.
inline bool starts_at(const std::string& text, long at, const std::string& expected) {
  return at >= 0 && static_cast<size_t>(at) <= text.size() && text.compare(at, expected.size(), expected) == 0;
}

// The text after "k 0 obj\n", up to the end of the file.
inline const char* object_body(const std::string& pdf, const Layout& layout, int k) {
  // Numbers outside 1..offsets.size() give nullptr. The pointer assumes the object's line is
  // exactly "k 0 obj\n": object 12 at offset 100 has its body at 100 + 2 + 7 = 109.
  if (k < 1 || k > static_cast<int>(layout.offsets.size())) return nullptr;
  return pdf.c_str() + layout.offsets[k - 1] + std::to_string(k).size() + std::string(" 0 obj\n").size();
}

inline bool read_page(const std::string& pdf, const Layout& layout, int object, Page* page) {
  page->object = object;
  const char* body = object_body(pdf, layout, object);
  // The writer's exact key order; the same keys in any other order count as "not a page".
  const std::string head = "<</Type/Page/Parent 3 0 R/Resources<</ProcSet[/PDF]>>/MediaBox[";
  if (!body || std::string(body).compare(0, head.size(), head) != 0) {
    ADD_FAILURE() << "object " << object << " is not a page";
    return false;
  }
  const char* box = body + head.size();
  const char* box_end = std::strchr(box, ']');
  if (!box_end) return false;
  page->media_box.assign(box, box_end);
  int contents = 0, consumed = 0;
  // `%n` is stored only if the whole literal through "endobj\n" matched, so `consumed == 0`
  // rejects a page that gave the number but then broke off.
  if (std::sscanf(box_end, "]/Contents %d 0 R>>\nendobj\n%n", &contents, &consumed) != 1 || consumed == 0) {
    ADD_FAILURE() << "page " << object << " has no contents reference";
    return false;
  }
  const char* stream_object = object_body(pdf, layout, contents);
  int length_object = 0;
  consumed = 0;
  if (!stream_object ||
      std::sscanf(stream_object, "<</Length %d 0 R>>\nstream\n%n", &length_object, &consumed) != 1 || consumed == 0) {
    ADD_FAILURE() << "object " << contents << " is not a content stream";
    return false;
  }
  // Offset of the first content byte, just after "stream\n": in the one-page test, object 5 at 205
  // plus 8 plus 25 gives 238.
  const long stream_start = stream_object + consumed - pdf.c_str();
  const char* length_body = object_body(pdf, layout, length_object);
  long length = -1;
  consumed = 0;
  if (!length_body || std::sscanf(length_body, "%ld\nendobj\n%n", &length, &consumed) != 1 || consumed == 0) {
    ADD_FAILURE() << "object " << length_object << " holds no length";
    return false;
  }
  // The length must land exactly on "endstream": 238 + 251 = 489. That is where
  // "endstream\nendobj\n" starts, and object 6 follows at 506. A stray newline before endstream
  // would fail here.
  if (!starts_at(pdf, stream_start + length, "endstream\nendobj\n")) {
    ADD_FAILURE() << "the length " << length << " of object " << contents << " does not end at endstream";
    return false;
  }
  page->content = pdf.substr(stream_start, length);
  return true;
}

}  // namespace detail

// Structural mismatches report a failure and return what has been read so far, so callers see an
// empty or short layout rather than a crash.
inline Layout read_layout(const std::string& pdf) {
  using detail::starts_at;
  Layout layout;
  // The last "startxref" is used, so an earlier one inside a stream cannot be mistaken for the
  // trailer's.
  const size_t startxref = pdf.rfind("startxref\n");
  if (startxref == std::string::npos) {
    ADD_FAILURE() << "no startxref";
    return layout;
  }
  char* end = nullptr;
  const long xref = std::strtol(pdf.c_str() + startxref + 10, &end, 10);
  // `EXPECT_STREQ` compares up to the terminating NUL, so nothing may follow "%%EOF\n".
  EXPECT_STREQ(end, "\n%%EOF\n") << "the file must end with the table's position and %%EOF";
  if (!starts_at(pdf, xref, "xref\n")) {
    ADD_FAILURE() << "startxref " << xref << " does not point at the xref line";
    return layout;
  }
  int first = -1, count = 0, consumed = 0;
  if (std::sscanf(pdf.c_str() + xref, "xref\n%d %d\n%n", &first, &count, &consumed) != 2 || first != 0 ||
      consumed == 0) {
    ADD_FAILURE() << "no subsection line after xref";
    return layout;
  }
  const long entries = xref + consumed;
  EXPECT_TRUE(starts_at(pdf, entries, "0000000000 65535 f \n")) << "free entry";
  for (int k = 1; k < count; ++k) {
    // Each entry is 20 bytes. With xref at 578, the line "xref\n0 7\n" takes 9 bytes, so entry 0
    // is at 587 and entry 1 at 607.
    const long at = entries + 20L * k;
    const std::string entry = pdf.substr(at, 20);
    const long offset = std::strtol(entry.c_str(), &end, 10);
    if (entry.size() != 20 || end != entry.c_str() + 10 || entry.substr(10) != " 00000 n \n") {
      ADD_FAILURE() << "entry " << k << " is not a 20-byte in-use entry: " << entry;
      return layout;
    }
    // A wrong offset is recorded anyway, so later reads through `object_body` land on whatever
    // bytes are there.
    EXPECT_TRUE(starts_at(pdf, offset, std::to_string(k) + " 0 obj\n"))
        << "entry " << k << " points at " << offset << ": " << pdf.substr(offset, 12);
    layout.offsets.push_back(offset);
  }
  const std::string trailer = "trailer\n<</Size " + std::to_string(count) + "/Root 1 0 R/Info 2 0 R>>\n";
  EXPECT_TRUE(starts_at(pdf, entries + 20L * count, trailer));
  EXPECT_EQ(entries + 20L * count + trailer.size(), startxref) << "the trailer must follow the table directly";
  layout.size = count;

  // The page tree is looked for only at object 3, the object the trailer's fixed text and every
  // page's Parent name.
  const char* tree = detail::object_body(pdf, layout, 3);
  int pages = -1;
  consumed = 0;
  if (!tree || std::sscanf(tree, "<</Type/Pages/Count %d/Kids[\n%n", &pages, &consumed) != 1 || consumed == 0) {
    ADD_FAILURE() << "object 3 is not the page tree";
    return layout;
  }
  tree += consumed;
  // Kid references are read until one fails to parse. A page that `read_page` rejects still
  // occupies its slot, so indexes keep the Kids order.
  for (int kid = 0; std::sscanf(tree, "%d 0 R\n%n", &kid, &consumed) == 1; tree += consumed) {
    detail::read_page(pdf, layout, kid, &layout.pages.emplace_back());
  }
  EXPECT_STREQ(std::string(tree).substr(0, 11).c_str(), "]>>\nendobj\n");
  // Catches a Count that disagrees with the references actually listed, including pages lost by a
  // parse stop.
  EXPECT_EQ(pages, static_cast<int>(layout.pages.size())) << "Count and Kids disagree";
  return layout;
}

}  // namespace pdf_layout
