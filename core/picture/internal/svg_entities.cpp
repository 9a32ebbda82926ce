#include "core/picture/internal/svg_entities.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/picture/internal/svg_cost.hpp"

namespace tovik::picture_internal {

namespace {

struct Entity {
  std::string_view value;
  std::vector<size_t> uses;  // the entities its value refers to, each time it does
  uint64_t expanded = 0;
  enum class State : uint8_t { unknown, visiting, known } state = State::unknown;
};

// Calls `f` with the name of each reference to a general entity in `text`.
template <class F>
void each_reference(std::string_view text, F&& f) {
  for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
    size_t end = at + 1;
    while (end < text.size() && svg_name_char(text[end]))
      ++end;
    if (end == at + 1 || end >= text.size() || text[end] != ';') continue;
    f(text.substr(at + 1, end - at - 1));
  }
}

uint64_t add_saturated(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The text `first` stands for, its references expanded: worked out for the entities it uses
// before itself, without recursion, so that a chain of a hundred thousand entities needs no deep
// stack. An entity that uses itself, however far round, never ends.
uint64_t expanded_size(std::vector<Entity>& entities, size_t first) {
  std::vector<std::pair<size_t, size_t>> stack;  // an entity, the next of its uses to look at
  auto enter = [&](size_t e) {
    entities[e].state = Entity::State::visiting;
    entities[e].expanded = entities[e].value.size();
    stack.emplace_back(e, 0);
  };
  if (entities[first].state == Entity::State::unknown) enter(first);
  while (!stack.empty()) {
    auto& [e, next] = stack.back();
    Entity& entity = entities[e];
    if (next == entity.uses.size()) {
      entity.state = Entity::State::known;
      stack.pop_back();
      if (!stack.empty()) {
        Entity& user = entities[stack.back().first];
        user.expanded = add_saturated(user.expanded, entity.expanded);
      }
      continue;
    }
    const size_t used = entity.uses[next++];
    switch (entities[used].state) {
      case Entity::State::unknown:
        enter(used);
        break;
      case Entity::State::visiting:
        entity.expanded = UINT64_MAX;
        break;
      case Entity::State::known:
        entity.expanded = add_saturated(entity.expanded, entities[used].expanded);
        break;
    }
  }
  return entities[first].state == Entity::State::known ? entities[first].expanded : UINT64_MAX;
}

// The general entities a document declares, and where its text past their declarations starts.
struct Declared {
  std::vector<Entity> entities;
  std::unordered_map<std::string_view, size_t> named;
  size_t body = 0;
};

Declared declared_entities(std::string_view doc) {
  Declared declared;
  for (size_t at = doc.find("<!ENTITY"); at != std::string_view::npos;
       at = doc.find("<!ENTITY", at + 1)) {
    size_t i = at + 8;
    auto skip_blank = [&] {
      while (i < doc.size() &&
             (doc[i] == ' ' || doc[i] == '\t' || doc[i] == '\n' || doc[i] == '\r'))
        ++i;
    };
    skip_blank();
    // Parameter entities expand only inside the declarations; what they add is counted in the
    // declarations they build, which are counted as written here.
    if (i < doc.size() && doc[i] == '%') continue;
    const size_t name_start = i;
    while (i < doc.size() && svg_name_char(doc[i]))
      ++i;
    const std::string_view name = doc.substr(name_start, i - name_start);
    skip_blank();
    if (name.empty() || i >= doc.size() || (doc[i] != '"' && doc[i] != '\'')) continue;
    const size_t close = doc.find(doc[i], i + 1);
    if (close == std::string_view::npos) break;
    if (declared.named.emplace(name, declared.entities.size()).second) {
      declared.entities.push_back(Entity{doc.substr(i + 1, close - i - 1), {}});
    }
    declared.body = close + 1;
  }
  for (Entity& entity : declared.entities) {
    each_reference(entity.value, [&](std::string_view name) {
      if (auto it = declared.named.find(name); it != declared.named.end()) {
        entity.uses.push_back(it->second);
      }
    });
  }
  return declared;
}

// The text the document's references to its general entities add, counted from their
// declarations without expanding anything.
uint64_t entity_text(Declared& declared, std::string_view doc) {
  if (declared.entities.empty()) return 0;
  uint64_t total = 0;
  each_reference(doc.substr(declared.body), [&](std::string_view name) {
    if (auto it = declared.named.find(name); it != declared.named.end()) {
      total = add_saturated(total, expanded_size(declared.entities, it->second));
    }
  });
  return total;
}

// The document as its parser reads it, the references to its general entities replaced by what
// they stand for (which entity_text has found to end, and to be small enough); nothing when it
// declares none. The scans of the drawing's text then see the elements and references the
// entities bring. Without recursion.
std::optional<std::string> with_entities_expanded(const Declared& declared, std::string_view doc) {
  if (declared.entities.empty()) return std::nullopt;
  std::string out(doc.substr(0, declared.body));
  // Where the text written so far stands: in character data, just past a '<', in a tag, in one
  // of its attribute values (ended by `quote`), or in a comment, a processing instruction or a
  // CDATA section (ended, as far as this reading needs, by the next '>'). What an entity stands
  // for inside an attribute value is text: its quotes are written as references, so that the
  // scans read the value whole as the parser does.
  enum class At : uint8_t { text, opened, tag, value, other } at = At::text;
  char quote = 0;
  struct Frame {
    std::string_view text;
    bool in_value;
  };
  std::vector<Frame> pending{{doc.substr(declared.body), false}};
  while (!pending.empty()) {
    Frame& frame = pending.back();
    if (frame.text.empty()) {
      pending.pop_back();
      continue;
    }
    const char c = frame.text.front();
    if (c == '&') {
      size_t end = 1;
      while (end < frame.text.size() && svg_name_char(frame.text[end]))
        ++end;
      if (end > 1 && end < frame.text.size() && frame.text[end] == ';') {
        if (auto it = declared.named.find(frame.text.substr(1, end - 1));
            it != declared.named.end()) {
          frame.text.remove_prefix(end + 1);
          const bool in_value = frame.in_value || at == At::value;
          pending.push_back({declared.entities[it->second].value, in_value});
          continue;
        }
      }
    }
    frame.text.remove_prefix(1);
    if (frame.in_value && (c == '"' || c == '\'')) {
      out += c == '"' ? "&quot;" : "&apos;";
      continue;
    }
    out += c;
    switch (at) {
      case At::text:
        if (c == '<') at = At::opened;
        break;
      case At::opened:
        at = c == '!' || c == '?' ? At::other : At::tag;
        break;
      case At::tag:
        if (c == '"' || c == '\'') {
          at = At::value;
          quote = c;
        } else if (c == '>') {
          at = At::text;
        }
        break;
      case At::value:
        if (c == quote) at = At::tag;
        break;
      case At::other:
        if (c == '>') at = At::text;
        break;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> entities_expanded(std::string_view doc, uint64_t& added,
                                             bool& too_much) {
  Declared declared = declared_entities(doc);
  added = add_saturated(added, entity_text(declared, doc));
  too_much = added > kEntityBudget;
  if (too_much) return std::nullopt;
  return with_entities_expanded(declared, doc);
}

}  // namespace tovik::picture_internal
