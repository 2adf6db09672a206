#pragma once
// Tiny entry types and a section set used only by the tests of this module.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataformat/document.h"
#include "dataformat/section.h"
#include "dataformat/text.h"

namespace datafile::testing {

// Keeps its body lines. "ref NAME" refers to another entry; a line starting with "bad"
// fails at its line; a line "fail" fails without a line.
struct Item {
  static constexpr std::string_view section_name = "Items";
  std::vector<std::string> lines;

  static Result<Item> parse(const Lines& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string_view t = text::trim(lines[i]);
      if (t.starts_with("bad")) {
        return ParseError::section_at(i + 1, box_error(MessageError("bad item line '" + std::string(t) + "'")));
      }
      if (t == "fail") return ParseError::section(box_error(MessageError("item failed")));
    }
    return Item{{lines.begin(), lines.end()}};
  }
  void serialize(std::string& out) const {
    for (const std::string& l : lines) out += l + "\n";
  }
  void rename_references(const RenameMap& map) {
    for (std::string& l : lines) {
      if (!l.starts_with("ref ")) continue;
      if (auto it = map.find(l.substr(4)); it != map.end()) l = "ref " + it->second;
    }
  }
  bool operator==(const Item&) const = default;
};

// Members "name value"; the first definition of a group lays its members over a later
// one, unless it has none.
struct Group {
  static constexpr std::string_view section_name = "Groups";
  std::vector<std::pair<std::string, std::string>> members;

  static Result<Group> parse(const Lines& lines) {
    Group g;
    for (const std::string& l : lines) {
      const auto words = text::split_white_space(l);
      if (words.empty()) continue;
      g.members.emplace_back(std::string(words[0]), words.size() > 1 ? std::string(words[1]) : std::string());
    }
    return g;
  }
  void serialize(std::string& out) const {
    // Indented, so that a member named "#" is not written as a header.
    for (const auto& [k, v] : members) out += "  " + k + " " + v + "\n";
  }
  static bool merge_onto(const Group& first, Group& later) {
    if (first.members.empty()) return false;
    for (const auto& m : first.members) {
      bool found = false;
      for (auto& l : later.members) {
        if (l.first == m.first) {
          l = m;
          found = true;
        }
      }
      if (!found) later.members.push_back(m);
    }
    return true;
  }
  bool operator==(const Group&) const = default;
};

// Reads its nested entries itself and writes them back; a child line "bad" fails with
// the absolute line.
struct Tree {
  static constexpr std::string_view section_name = "Trees";
  std::vector<std::string> lines;
  std::vector<Instance> children;

  static Result<Tree> parse(const Lines& lines) { return Tree{{lines.begin(), lines.end()}, {}}; }
  static Result<Tree> parse_nested(const Instance& entry) {
    for (const Instance& child : entry.children) {
      for (std::size_t i = 0; i < child.lines.size(); ++i) {
        if (child.lines[i] == "bad") {
          return ParseError::section_at(child.line + i, box_error(MessageError("bad tree line 'bad'")));
        }
      }
    }
    Tree tree{{entry.lines.begin(), entry.lines.end()}, entry.children};
    for (Instance& child : tree.children) forget_lines(child);
    return tree;
  }
  // Line numbers depend on the layout, not on the value.
  static void forget_lines(Instance& e) {
    e.line = 0;
    for (Instance& c : e.children) forget_lines(c);
  }
  void serialize(std::string& out) const {
    for (const std::string& l : lines) out += l + "\n";
    for (const Instance& child : children) serialize_instance(out, child, 1);
  }
  bool operator==(const Tree&) const = default;
};

// Keeps nothing but its entry names.
struct Mark {
  static constexpr std::string_view section_name = "Marks";
  static Result<Mark> parse(const Lines&) { return Mark{}; }
  static Result<Mark> parse_nested(const Instance&) { return Mark{}; }
  void serialize(std::string&) const {}
  bool operator==(const Mark&) const = default;
};

struct TestSections : SectionSet<TestSections> {
  SectionList<Item> items;
  SectionList<Group> groups;
  SectionList<Tree> trees;
  SectionList<Mark> marks;

  static auto lists(auto& self) { return std::tie(self.items, self.groups, self.trees, self.marks); }
};

using TestDocument = Document<TestSections>;

// Documents that parse with TestSections, covering every part of the format.
inline std::vector<std::string> sample_documents() {
  return {
      "",
      "\n",
      "only a preamble\n\n  with blanks  \n",
      "@import a.track\n@import b.track as B refresh\nfree\n",
      "# Items\n",
      "# Items\nfree text\n\nmore\n",
      "#Items\n##a\nx\n##   b  \n\n\ny\n\n   \n",
      "# Items\n## \n## dup\n1\n## dup\n2\n# Items\nsecond block\n## dup\n3\n",
      "# Meta\n@title  A  Title \ntitle Final\n@author Someone\n## Description\n\nfirst\n\n  second\n"
      "## Tags\n\na\n\n b \n# Items\n## x\n",
      "# Meta\n## Description\n# Meta\n## Tags\n  #not-a-header\n###deep\nignored\n",
      "pre\n# Imports\n\na.track as A\n\nb.track refresh\n# Other\n## e\nline\n### c\nchild\n#### d\n",
      "# Z\n\n\n# Groups\n## g\nm 1\nn 2\n# Y\nfree\n# Imports\nc.track\n",
      "# Trees\n## t\ntop\n### a\n\nx\n\n#### b\ny\n### c\n## u\n",
      "# Marks\nnames only\n## m1\nbody is dropped\n## m2\n",
      "crlf\r\n# Items\r\n## a\r\nx\r\n\r\ny\r\n# Other\r\nmid\rcr\r\n",
      "# Items\n## a\nref b\n  # indented hash\n\t\n## b\n\xC2\xA0\n# \xE2\x80\x83\n## \xC3\xA9t\xC3\xA9\n",
  };
}

}  // namespace datafile::testing
