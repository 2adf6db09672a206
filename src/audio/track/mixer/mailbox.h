#pragma once
// An unbounded lock-free channel into the audio thread: any thread sends boxed values,
// the audio thread takes every waiting one without blocking, oldest first. The receiver
// closes it when it is done, after which sends fail.

#include <atomic>
#include <memory>
#include <utility>

#include "audio/output/node_list.h"

namespace audio::mix {

template <class T>
class Mailbox {
 public:
  struct Node {
    T value;
    Node* next = nullptr;
  };

  Mailbox() = default;
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;
  ~Mailbox() { free_list(pending_.exchange(nullptr)); }

  // False (the value is dropped) once the receiver has closed.
  bool send(T value) {
    if (closed_.load(std::memory_order_acquire)) return false;
    auto* node = new Node{std::move(value), nullptr};
    Node* head = pending_.load(std::memory_order_relaxed);
    do {
      node->next = head;
    } while (!pending_.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));
    return true;
  }

  // Every waiting node, oldest first; ownership moves to the caller.
  Node* take_all() {
    return output::reversed(pending_.exchange(nullptr, std::memory_order_acquire));
  }

  void close() { closed_.store(true, std::memory_order_release); }
  bool closed() const { return closed_.load(std::memory_order_acquire); }

  static void free_list(Node* list) {
    while (list) {
      Node* next = list->next;
      delete list;
      list = next;
    }
  }

 private:
  std::atomic<Node*> pending_{nullptr};
  std::atomic<bool> closed_{false};
};

}  // namespace audio::mix
