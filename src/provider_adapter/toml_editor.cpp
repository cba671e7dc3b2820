#include "provider_adapter/toml_editor.h"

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

struct Span {
  size_t begin = 0;
  size_t end = 0;
};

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

TomlEditor::TomlEditor(std::string text) : text_(std::move(text)) {}

void TomlEditor::apply(const Splice& splice) {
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
      // The blank lines that separated the section from the next one go with it.
      size_t end = body_end(statements, i);
      for (;;) {
        size_t at = end;
        while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t')) ++at;
        if (at < text_.size() && text_[at] == '\n') {
          end = at + 1;
        } else if (at + 1 < text_.size() && text_[at] == '\r' && text_[at + 1] == '\n') {
          end = at + 2;
        } else {
          break;
        }
      }
      apply({statement.line_begin, end, ""});
      return true;
    }
    // Keys below an array-of-tables header belong to one element; their header decides for them.
    if (statement.in_array_section) continue;
    if (keep_exact && statement.section == path) continue;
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
    if (statement.kind == TomlStatement::Kind::KeyValue && statement.section.empty() && statement.key == path) {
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

std::string TomlEditor::inline_table_text(const std::vector<std::pair<std::string, std::string>>& entries) const {
  if (entries.empty()) return "{}";
  std::string out = "{ ";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ", ";
    out += toml_key_text(entries[i].first) + " = " + entries[i].second;
  }
  return out + " }";
}

void TomlEditor::replace_table(const TomlKeyPath& path,
                               const std::vector<std::pair<std::string, std::string>>& entries) {
  TomlLayout layout = locate_toml_statements(text_);
  const auto& statements = layout.statements;
  const std::string& nl = layout.newline;
  std::string body;
  for (const auto& [key, value] : entries) body += toml_key_text(key) + " = " + value + nl;

  // A [path] header: keep its line, give it the new body.
  for (size_t i = 0; i < statements.size(); ++i) {
    const auto& statement = statements[i];
    if (statement.kind != TomlStatement::Kind::Table || statement.key != path) continue;
    const size_t header_end = statement.end;
    const size_t region_end = body_end(statements, i);
    const bool no_final_newline = region_end == text_.size() && !text_.empty() && text_.back() != '\n';
    std::string replacement = body;
    if (no_final_newline) {
      if (header_end == region_end) replacement = nl + replacement;
      replacement.resize(replacement.size() - nl.size());
    }
    apply({header_end, region_end, replacement});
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
    apply({exact->begin, exact->end, inline_table_text(entries)});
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
    const std::string entry = toml_dotted_key_text(relative) + " = " + inline_table_text(entries);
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

  std::string section;
  if (!text_.empty() && text_.size() > layout.content_begin) {
    if (text_.back() != '\n') section += nl;
    section += nl;
  }
  section += "[" + toml_dotted_key_text(path) + "]" + nl + body;
  apply({text_.size(), text_.size(), section});
}

}  // namespace orvane
