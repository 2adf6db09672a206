#pragma once
// The log of a batch of takes in an output folder, one JSON object per line after a header
// naming its schema, and the publishing of a finished take: its part file verified,
// hard-linked under its final name (an existing clip is never replaced) and logged.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "capture/clip_error.h"
#include "capture/clip_format.h"
#include "capture/encode.h"

namespace reelcap::manifest {

// ASCII letters lower-cased, digits kept, anything else "-"; no "-" at either end;
// "item" when nothing is left.
std::string slug(std::string_view name);

struct Item {
  std::string name;
  std::string slug;
  uint32_t index = 0;

  // "{:03}-{slug}-take{take}.mp4".
  std::string filename(uint32_t take) const;
};

enum class Status : uint8_t { Take, Failed, Complete, Unsupported };
// "take", "failed", "complete", "unsupported".
std::string_view word(Status status);
std::optional<Status> parse_status(std::string_view word);

struct Entry {
  std::string name;
  std::optional<uint32_t> take;
  std::map<std::string, nlohmann::json> fields;  // further members, by name
  uint32_t id = 0;
  Status status = Status::Take;

  static Entry of(const Item& item, Status status);
  // The take and its "file".
  Entry& with_take(const Item& item, uint32_t take);
  Entry& with_field(const std::string& name, nlohmann::json value);

  // The fields, then "id", "name", "status" and the take over them.
  nlohmann::json to_json() const;
  // None unless "id" is a u32, "name" a string and "status" a known word.
  static std::optional<Entry> from_json(const nlohmann::json& value);
};

struct History {
  std::set<uint32_t> settled;            // items logged complete or unsupported
  std::map<uint32_t, uint32_t> takes;    // the highest take logged per item

  void note(const Entry& entry);
  // The header must name `schema`; damaged entry lines are skipped.
  static Result<History> read(const std::filesystem::path& path, std::string_view schema);
};

class Manifest {
 public:
  // Makes the folder; reads an existing log, or starts one with its header line.
  static Result<Manifest> open(const std::filesystem::path& dir, const std::filesystem::path& log,
                               std::string_view schema);
  Manifest(Manifest&&) noexcept;
  Manifest& operator=(Manifest&&) noexcept;
  ~Manifest();

  std::filesystem::path path(const Item& item, uint32_t take) const;
  // ".{clip name}.part", where the encoder writes.
  std::filesystem::path part_path(const Item& item, uint32_t take) const;
  bool is_settled(const Item& item) const;
  // After the highest logged take, past any take whose clip or part file exists.
  uint32_t next_take(const Item& item) const;

  Result<void> append(const Entry& entry);
  Result<void> unsupported(const Item& item, std::string_view detail);
  Result<void> failure(const Item& item, uint32_t take, std::string_view detail);
  Result<void> complete(const Item& item, uint32_t takes);
  // Verifies the part file, links it under the clip name, removes it and logs the take.
  Result<std::filesystem::path> publish(const Item& item, uint32_t take, const Summary& summary,
                                        const Format& format,
                                        const std::map<std::string, nlohmann::json>& fields = {});

  const History& history() const { return history_; }

 private:
  Manifest() = default;

  std::filesystem::path dir_;
  History history_;
  std::FILE* file_ = nullptr;
};

}  // namespace reelcap::manifest
