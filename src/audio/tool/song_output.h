#pragma once
// An output path that would replace a file the song was read from or a sample it reads.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace audio::tool {

// "{out} is the song file {arg}", or "{out} is {import}, imported by {arg}", when `out` is
// the same file (device and inode, through any link) as one of `files`: the files read for
// the song of `arg` (see track::tool::LoadedDocument::files). None for an `out` that does
// not exist yet. Safe to print.
std::optional<std::string> output_refusal(std::string_view out, std::string_view arg,
                                          std::span<const std::string> files);
// The same for the sample files the render of `arg` reads (see
// track::song_layers::RenderRefusals::sample_files): "{out} is {sample}, a sample of {arg}".
std::optional<std::string> sample_refusal(std::string_view out, std::string_view arg,
                                          std::span<const std::string> samples);

}  // namespace audio::tool
