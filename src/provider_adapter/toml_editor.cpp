#include "provider_adapter/toml_editor.h"

#include <algorithm>
#include <optional>

#include "provider_adapter/toml_text.h"

namespace orvane {
namespace {

bool is_strict_prefix(const TomlKeyPath& prefix, const TomlKeyPath& path) {
  return prefix.size() < path.size() && toml_path_starts_with(path, prefix);
}

TomlKeyPath joined(const TomlKeyPath& base, const TomlKeyPath& tail) {
  TomlKeyPath path = base;
  path.insert(path.end(), tail.begin(), tail.end());
  return path;
}

// End of a header's body: the end of the last key line before the next header. Comments and blank
// lines after that line stay; they usually belong to what follows.
size_t body_end(const std::vector<TomlStatement>& statements, size_t header) {
  size_t end = statements[header].end;
  for (size_t j = header + 1; j < statements.size() && statements[j].kind == TomlStatement::Kind::KeyValue; ++j) {
    end = statements[j].end;
  }
  return end;
}

// Where the removal of a header's section ends: its body and the blank lines that separated it from
// what follows.
size_t section_removal_end(std::string_view text, const std::vector<TomlStatement>& statements, size_t header) {
  size_t end = body_end(statements, header);
  for (;;) {
    size_t at = end;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at < text.size() && text[at] == '\n') {
      end = at + 1;
    } else if (at + 1 < text.size() && text[at] == '\r' && text[at + 1] == '\n') {
      end = at + 2;
    } else {
      return end;
    }
  }
}

struct Span {
  size_t begin = 0;
  size_t end = 0;
};

// A table's key lines, each ended by `nl`.
std::string table_body(const TomlTableEntries& entries, const std::string& nl) {
  std::string body;
  for (const auto& [key, value] : entries) body += toml_key_text(key) + " = " + value + nl;
  return body;
}

// The splice that gives the [header] at `header` the new `body` and keeps its line. A text that does
// not end in a line break still does not.
struct BodySplice {
  Span span;
  std::string replacement;
};
BodySplice header_body_splice(std::string_view text, const std::vector<TomlStatement>& statements, size_t header,
                              std::string body, const std::string& nl) {
  const size_t header_end = statements[header].end;
  const size_t region_end = body_end(statements, header);
  if (region_end == text.size() && !text.empty() && text.back() != '\n') {
    if (body.empty()) {
      // The header's own line break goes with the lines below it, so that the text still ends without one.
      size_t begin = header_end;
      if (begin < region_end && text[begin - 1] == '\n') --begin;
      if (begin < region_end && begin > 0 && text[begin - 1] == '\r') --begin;
      return {{begin, region_end}, std::string()};
    }
    if (header_end == region_end) body = nl + body;
    body.resize(body.size() - nl.size());
  }
  return {{header_end, region_end}, std::move(body)};
}

// A new [path] section with `body`, to be added at the end of `text`, set off by a blank line.
std::string appended_section(std::string_view text, size_t content_begin, const TomlKeyPath& path,
                             const std::string& body, const std::string& nl) {
  std::string section;
  if (!text.empty() && text.size() > content_begin) {
    if (text.back() != '\n') section += nl;
    section += nl;
  }
  return section + "[" + toml_dotted_key_text(path) + "]" + nl + body;
}

// The bytes to cut so that entry `index` leaves its inline table with the commas still right.
Span entry_cut(const TomlInlineTable& table, size_t index) {
  const auto& entry = table.entries[index];
  if (index + 1 < table.entries.size()) return {entry.begin, table.entries[index + 1].begin};
  if (index > 0) return {table.entries[index - 1].value_end, entry.value_end};
  return {entry.begin, entry.value_end};
}

std::optional<Span> find_entry_removal(const TomlInlineTable& table, const TomlKeyPath& base, const TomlKeyPath& path,
                                       bool keep_exact) {
  for (size_t j = 0; j < table.entries.size(); ++j) {
    const auto& entry = table.entries[j];
    const TomlKeyPath full = joined(base, entry.key);
    if (toml_path_starts_with(full, path)) {
      if (keep_exact && full == path) continue;
      return entry_cut(table, j);
    }
    if (entry.table && is_strict_prefix(full, path)) {
      if (auto span = find_entry_removal(*entry.table, full, path, keep_exact)) return span;
    }
  }
  return std::nullopt;
}

// The value span of the inline entry that defines `path` exactly.
std::optional<Span> find_exact_entry(const TomlInlineTable& table, const TomlKeyPath& base, const TomlKeyPath& path) {
  for (const auto& entry : table.entries) {
    const TomlKeyPath full = joined(base, entry.key);
    if (full == path) return Span{entry.value_begin, entry.value_end};
    if (entry.table && is_strict_prefix(full, path)) {
      if (auto span = find_exact_entry(*entry.table, full, path)) return span;
    }
  }
  return std::nullopt;
}

struct Container {
  const TomlInlineTable* table = nullptr;
  TomlKeyPath path;
};

// The innermost inline table whose path encloses `path`.
void find_enclosing_inline(const TomlInlineTable& table, const TomlKeyPath& base, const TomlKeyPath& path,
                           Container& best) {
  if (!best.table || base.size() > best.path.size()) best = {&table, base};
  for (const auto& entry : table.entries) {
    const TomlKeyPath full = joined(base, entry.key);
    if (entry.table && is_strict_prefix(full, path)) find_enclosing_inline(*entry.table, full, path, best);
  }
}

}  // namespace

TomlEdit TomlEdit::set_root_value(std::string key, std::string value_text) {
  TomlEdit edit;
  edit.kind = Kind::SetRootValue;
  edit.path = {std::move(key)};
  edit.value_text = std::move(value_text);
  return edit;
}

TomlEdit TomlEdit::remove(TomlKeyPath path) {
  TomlEdit edit;
  edit.kind = Kind::Remove;
  edit.path = std::move(path);
  return edit;
}

TomlEdit TomlEdit::replace_table(TomlKeyPath path, TomlTableEntries entries) {
  TomlEdit edit;
  edit.kind = Kind::ReplaceTable;
  edit.path = std::move(path);
  edit.entries = std::move(entries);
  return edit;
}

namespace {

std::string inline_table_of(const TomlTableEntries& entries) {
  if (entries.empty()) return "{}";
  std::string out = "{ ";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ", ";
    out += toml_key_text(entries[i].first) + " = " + entries[i].second;
  }
  return out + " }";
}

// A batch of edits planned against the one layout of the original text, every splice in the original
// text's offsets. Applying the splices at once equals applying the edits in turn only while no edit
// depends on what an earlier one changed, so the plan gives up (add or finish answer false) whenever
// one might: an inline table around a path, statements an earlier edit already removed or rewrote, a
// second edit at the end of the text (whether the text ends in a line break decides what the next edit
// writes), the removal of the first line break of a text that has CR LF breaks (the first one sets
// the kind of new lines), or splices that overlap.
class BatchPlan {
 public:
  BatchPlan(const std::string& text, const TomlLayout& layout)
      : text_(text), layout_(layout), state_(layout.statements.size(), State::Untouched),
        first_newline_(text.find('\n')) {}

  bool add(const TomlEdit& edit) {
    switch (edit.kind) {
      case TomlEdit::Kind::SetRootValue:
        return add_set_root(edit.path, edit.value_text);
      case TomlEdit::Kind::Remove:
        return add_removals(edit.path, false);
      case TomlEdit::Kind::ReplaceTable:
        return add_replace_table(edit.path, edit.entries);
    }
    return false;
  }

  // The edited text, or none when the splices overlap.
  std::optional<std::string> finish() {
    // Insertions at a point go before a splice that starts there, in the order they were planned.
    std::stable_sort(splices_.begin(), splices_.end(), [](const Planned& a, const Planned& b) {
      if (a.begin != b.begin) return a.begin < b.begin;
      return (a.end == a.begin) > (b.end == b.begin);
    });
    size_t size = text_.size();
    for (size_t i = 0; i < splices_.size(); ++i) {
      if (i > 0 && splices_[i].begin < splices_[i - 1].end) return std::nullopt;
      size += splices_[i].replacement.size();
      size -= splices_[i].end - splices_[i].begin;
    }
    std::string out;
    out.reserve(size);
    size_t at = 0;
    for (const Planned& splice : splices_) {
      out.append(text_, at, splice.begin - at);
      out += splice.replacement;
      at = splice.end;
    }
    out.append(text_, at, std::string::npos);
    return out;
  }

 private:
  enum class State { Untouched, Removed, Rewritten };
  struct Planned {
    size_t begin = 0;
    size_t end = 0;
    std::string replacement;
  };

  bool push(size_t begin, size_t end, std::string replacement) {
    if (first_newline_ != std::string::npos && begin <= first_newline_ && first_newline_ < end && has_crlf()) {
      return false;
    }
    if (end == text_.size()) {
      if (tail_touched_) return false;
      tail_touched_ = true;
    }
    splices_.push_back({begin, end, std::move(replacement)});
    return true;
  }

  // Whether any line break is CR LF. New lines take the kind of the first line break, and a text
  // without one gets LF: so only where every break is LF can the first one go without that changing.
  bool has_crlf() const { return text_.find("\r\n") != std::string::npos; }

  // Marks statements first..last; false when an earlier edit already changed one of them.
  bool claim(size_t first, size_t last, State state) {
    for (size_t j = first; j <= last; ++j) {
      if (state_[j] != State::Untouched) return false;
      state_[j] = state;
    }
    return true;
  }

  size_t last_body_statement(size_t header) const {
    const auto& statements = layout_.statements;
    size_t last = header;
    while (last + 1 < statements.size() && statements[last + 1].kind == TomlStatement::Kind::KeyValue) ++last;
    return last;
  }

  // What TomlEditor::remove_one would take, one statement after another.
  bool add_removals(const TomlKeyPath& path, bool keep_exact) {
    const auto& statements = layout_.statements;
    for (size_t i = 0; i < statements.size(); ++i) {
      const auto& statement = statements[i];
      if (state_[i] == State::Removed) continue;
      if (statement.kind != TomlStatement::Kind::KeyValue) {
        if (!toml_path_starts_with(statement.key, path)) continue;
        if (keep_exact && statement.kind == TomlStatement::Kind::Table && statement.key == path) continue;
        const size_t last = last_body_statement(i);
        if (!claim(i, last, State::Removed)) return false;
        if (!push(statement.line_begin, section_removal_end(text_, statements, i), "")) return false;
        i = last;
        continue;
      }
      if (statement.in_array_section) continue;
      if (keep_exact && statement.section() == path) continue;
      // Most statements lie elsewhere; their full key is only built when its start can match.
      const size_t shared = std::min(statement.section().size(), path.size());
      if (!std::equal(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(shared), statement.section().begin())) {
        continue;
      }
      const TomlKeyPath full = statement.full_key();
      if (toml_path_starts_with(full, path)) {
        if (keep_exact && full == path) continue;
        if (!claim(i, i, State::Removed) || !push(statement.line_begin, statement.end, "")) return false;
      } else if (statement.table && is_strict_prefix(full, path)) {
        return false;  // entries of one inline table share their commas
      }
    }
    return true;
  }

  bool add_set_root(const TomlKeyPath& path, const std::string& value_text) {
    const auto& statements = layout_.statements;
    for (size_t i = 0; i < statements.size(); ++i) {
      const auto& statement = statements[i];
      if (state_[i] == State::Removed || statement.kind != TomlStatement::Kind::KeyValue ||
          !statement.section().empty() || statement.key != path) {
        continue;
      }
      if (!claim(i, i, State::Rewritten)) return false;
      return push(statement.value_begin, statement.value_end, value_text) && add_removals(path, true);
    }
    if (!add_removals(path, false)) return false;

    // After the last root key line; once a line was added, after that line.
    std::string line;
    if (!root_anchor_) {
      size_t at = layout_.content_begin;
      for (size_t i = 0; i < statements.size(); ++i) {
        if (state_[i] == State::Removed) continue;
        if (statements[i].kind != TomlStatement::Kind::KeyValue) break;
        at = statements[i].end;
      }
      if (at == text_.size() && at > layout_.content_begin && text_.back() != '\n') line = layout_.newline;
      root_anchor_ = at;
    }
    line += toml_key_text(path.front()) + " = " + value_text + layout_.newline;
    return push(*root_anchor_, *root_anchor_, std::move(line));
  }

  bool add_replace_table(const TomlKeyPath& path, const TomlTableEntries& entries) {
    const auto& statements = layout_.statements;
    const std::string& nl = layout_.newline;
    std::string body = table_body(entries, nl);

    for (size_t i = 0; i < statements.size(); ++i) {
      const auto& statement = statements[i];
      if (state_[i] == State::Removed || statement.kind != TomlStatement::Kind::Table || statement.key != path) {
        continue;
      }
      const size_t last = last_body_statement(i);
      if (!claim(i, last, State::Rewritten)) return false;
      BodySplice splice = header_body_splice(text_, statements, i, std::move(body), nl);
      return push(splice.span.begin, splice.span.end, std::move(splice.replacement)) && add_removals(path, true);
    }
    // A key or an inline table that defines or encloses the path: left to the edit-by-edit path.
    for (size_t i = 0; i < statements.size(); ++i) {
      const auto& statement = statements[i];
      if (state_[i] == State::Removed || statement.kind != TomlStatement::Kind::KeyValue ||
          statement.in_array_section) {
        continue;
      }
      const size_t shared = std::min(statement.section().size(), path.size());
      if (!std::equal(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(shared), statement.section().begin())) {
        continue;
      }
      const TomlKeyPath full = statement.full_key();
      if (full == path || (statement.table && is_strict_prefix(full, path))) return false;
    }
    if (!add_removals(path, false)) return false;
    if (tail_touched_) return false;
    return push(text_.size(), text_.size(), appended_section(text_, layout_.content_begin, path, body, nl));
  }

  const std::string& text_;
  const TomlLayout& layout_;
  std::vector<State> state_;
  size_t first_newline_;
  bool tail_touched_ = false;
  std::optional<size_t> root_anchor_;
  std::vector<Planned> splices_;
};

// Paths of one batch must be apart: none may contain another.
bool paths_apart(const std::vector<TomlEdit>& edits) {
  for (size_t i = 0; i < edits.size(); ++i) {
    if (edits[i].path.empty()) return false;
    for (size_t j = i + 1; j < edits.size(); ++j) {
      if (toml_path_starts_with(edits[i].path, edits[j].path) || toml_path_starts_with(edits[j].path, edits[i].path)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

TomlEditor::TomlEditor(std::string text) : text_(std::move(text)) {}

void TomlEditor::locate() {
  if (!layout_) layout_ = locate_toml_statements(text_);
}

bool TomlEditor::apply_all(const std::vector<TomlEdit>& edits) {
  locate();
  std::optional<std::string> edited;
  if (paths_apart(edits)) {
    BatchPlan plan(text_, *layout_);
    bool planned = true;
    for (const TomlEdit& edit : edits) {
      if (!plan.add(edit)) {
        planned = false;
        break;
      }
    }
    if (planned) edited = plan.finish();
  }
  if (edited) {
    text_ = std::move(*edited);
    layout_.reset();
    return true;
  }
  for (const TomlEdit& edit : edits) {
    switch (edit.kind) {
      case TomlEdit::Kind::SetRootValue:
        set_root_value(edit.path.front(), edit.value_text);
        break;
      case TomlEdit::Kind::Remove:
        remove(edit.path);
        break;
      case TomlEdit::Kind::ReplaceTable:
        replace_table(edit.path, edit.entries);
        break;
    }
  }
  return false;
}

void TomlEditor::apply(const Splice& splice) {
  layout_.reset();
  text_.replace(splice.begin, splice.end - splice.begin, splice.replacement);
}

bool TomlEditor::remove_one(const TomlKeyPath& path, bool keep_exact) {
  const TomlLayout layout = locate_toml_statements(text_);
  const auto& statements = layout.statements;
  for (size_t i = 0; i < statements.size(); ++i) {
    const auto& statement = statements[i];
    if (statement.kind != TomlStatement::Kind::KeyValue) {
      if (!toml_path_starts_with(statement.key, path)) continue;
      if (keep_exact && statement.kind == TomlStatement::Kind::Table && statement.key == path) continue;
      apply({statement.line_begin, section_removal_end(text_, statements, i), ""});
      return true;
    }
    // Keys below an array-of-tables header belong to one element; their header decides for them.
    if (statement.in_array_section) continue;
    if (keep_exact && statement.section() == path) continue;
    const TomlKeyPath full = statement.full_key();
    if (toml_path_starts_with(full, path)) {
      if (keep_exact && full == path) continue;
      apply({statement.line_begin, statement.end, ""});
      return true;
    }
    if (statement.table && is_strict_prefix(full, path)) {
      if (auto span = find_entry_removal(*statement.table, full, path, keep_exact)) {
        apply({span->begin, span->end, ""});
        return true;
      }
    }
  }
  return false;
}

void TomlEditor::remove(const TomlKeyPath& path) {
  while (remove_one(path, false)) {
  }
}

void TomlEditor::set_root_value(const std::string& key, const std::string& value_text) {
  const TomlKeyPath path{key};
  TomlLayout layout = locate_toml_statements(text_);
  for (const auto& statement : layout.statements) {
    if (statement.kind == TomlStatement::Kind::KeyValue && statement.section().empty() && statement.key == path) {
      apply({statement.value_begin, statement.value_end, value_text});
      while (remove_one(path, true)) {
      }
      return;
    }
  }
  remove(path);
  layout = locate_toml_statements(text_);
  size_t at = layout.content_begin;
  for (const auto& statement : layout.statements) {
    if (statement.kind != TomlStatement::Kind::KeyValue) break;
    at = statement.end;
  }
  std::string line;
  if (at == text_.size() && at > layout.content_begin && text_.back() != '\n') line = layout.newline;
  line += toml_key_text(key) + " = " + value_text + layout.newline;
  apply({at, at, line});
}

void TomlEditor::replace_table(const TomlKeyPath& path,
                               const std::vector<std::pair<std::string, std::string>>& entries) {
  TomlLayout layout = locate_toml_statements(text_);
  const auto& statements = layout.statements;
  const std::string& nl = layout.newline;
  const std::string body = table_body(entries, nl);

  // A [path] header: keep its line, give it the new body.
  for (size_t i = 0; i < statements.size(); ++i) {
    const auto& statement = statements[i];
    if (statement.kind != TomlStatement::Kind::Table || statement.key != path) continue;
    BodySplice splice = header_body_splice(text_, statements, i, body, nl);
    apply({splice.span.begin, splice.span.end, std::move(splice.replacement)});
    while (remove_one(path, true)) {
    }
    return;
  }

  // A key line or an inline entry that defines the path: an inline table in its place.
  std::optional<Span> exact;
  for (const auto& statement : statements) {
    if (statement.kind != TomlStatement::Kind::KeyValue || statement.in_array_section) continue;
    const TomlKeyPath full = statement.full_key();
    if (full == path) {
      exact = Span{statement.value_begin, statement.value_end};
    } else if (statement.table && is_strict_prefix(full, path)) {
      exact = find_exact_entry(*statement.table, full, path);
    }
    if (exact) break;
  }
  if (exact) {
    apply({exact->begin, exact->end, inline_table_of(entries)});
    while (remove_one(path, true)) {
    }
    return;
  }

  remove(path);
  layout = locate_toml_statements(text_);
  Container container;
  for (const auto& statement : layout.statements) {
    if (statement.kind != TomlStatement::Kind::KeyValue || statement.in_array_section || !statement.table) continue;
    const TomlKeyPath full = statement.full_key();
    if (is_strict_prefix(full, path)) find_enclosing_inline(*statement.table, full, path, container);
  }
  if (container.table) {
    const TomlKeyPath relative(path.begin() + static_cast<std::ptrdiff_t>(container.path.size()), path.end());
    const std::string entry = toml_dotted_key_text(relative) + " = " + inline_table_of(entries);
    const auto& table = *container.table;
    if (table.entries.empty()) {
      const bool tight = text_[table.open + 1] == '}';
      apply({table.open + 1, table.open + 1, " " + entry + (tight ? " " : "")});
    } else {
      const size_t at = table.entries.back().value_end;
      apply({at, at, ", " + entry});
    }
    return;
  }

  apply({text_.size(), text_.size(), appended_section(text_, layout.content_begin, path, body, nl)});
}

}  // namespace orvane
