#pragma once
// The generation thread's channel to its job: unbounded (a send never waits), closed when
// the sender goes, and refusing sends once the receiver has gone.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace viggle::job {

struct Message {
  struct Progress {
    std::optional<uint8_t> percent;
  };
  struct Finished {
    std::filesystem::path path;
  };
  struct Failed {
    std::string message;
  };
  std::variant<Progress, Finished, Failed> value;
};

struct ChannelState;

class Sender {
 public:
  explicit Sender(std::shared_ptr<ChannelState> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) noexcept;
  ~Sender();
  // False once the receiver is gone; the message is dropped then.
  bool send(Message message);

 private:
  void close();
  std::shared_ptr<ChannelState> state_;
};

class Receiver {
 public:
  explicit Receiver(std::shared_ptr<ChannelState> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept;
  ~Receiver();

  struct Empty {};
  struct Closed {};  // empty, and the sender has gone
  using Take = std::variant<Message, Empty, Closed>;
  // The oldest waiting message, without waiting.
  Take try_take();

 private:
  void close();
  std::shared_ptr<ChannelState> state_;
};

std::pair<Sender, Receiver> channel();

}  // namespace viggle::job
