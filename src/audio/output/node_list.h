#pragma once
// Singly linked node lists as the lock-free hand-overs push them (newest first).

namespace audio::output {

// The list in the opposite order: oldest first.
template <class Node>
Node* reversed(Node* list) {
  Node* out = nullptr;
  while (list) {
    Node* next = list->next;
    list->next = out;
    out = list;
    list = next;
  }
  return out;
}

}  // namespace audio::output
