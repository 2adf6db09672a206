/*
 * Times parsing and writing of a mesh document and reading of PLY data in binary and ASCII form.
 * Inputs are generated from a fixed formula, so runs work on the same data, and they are built
 * once in function-local statics before the timed loops start. Each benchmark reports the bytes it
 * handled, which gives throughput beside the time.
 */
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "common/float_text.h"
#include "meshdoc/model.h"
#include "meshdoc/ply.h"

namespace meshdoc_bench {

namespace {

// A deterministic value in -50..50 with a few decimals.
float value(uint32_t i) {
  // The product wraps modulo 2^32, which unsigned arithmetic allows. The remainder is 0 to 99999,
  // so the result runs from -50 to 49.999; i = 0 gives -50.
  const uint32_t h = i * 2654435761u;
  return static_cast<float>(h % 100000u) / 1000.0f - 50.0f;
}

// About 10 MB of mesh text: meshes with vertices, faces, texture coordinates, weights
// and groups, and a scene of objects with transforms, tags and modifiers.
const std::string& document_text() {
  static const std::string text = [] {
    std::string out = "# Meshes\n\n";
    // Runs on across meshes, so that parts do not repeat the same coordinates.
    uint32_t n = 0;
    int mesh = 0;
    // Meshes fill about 9 MB, and the scene below brings the text to 10 MB.
    while (out.size() < 9'000'000) {
      out += fmt::format("## part{}\n@uv main\n@group rim\n", mesh++);
      for (int i = 0; i < 1000; ++i, ++n) {
        out += "v ";
        common::append_plain_number(out, value(3 * n));
        out += ' ';
        common::append_plain_number(out, value(3 * n + 1));
        out += ' ';
        common::append_plain_number(out, value(3 * n + 2));
        out += '\n';
      }
      // Quads along a strip of vertex pairs: i = 0 gives 0 1 3 2, and the last, i = 996, ends at
      // vertex 999.
      for (int i = 0; i + 3 < 1000; i += 2) out += fmt::format("f {} {} {} {}\n", i, i + 1, i + 3, i + 2);
      // `i / 10` is an integer division, so the coordinates form a grid of 10 by 100.
      for (int i = 0; i < 1000; ++i) out += fmt::format("t {} {}\n", (i % 10) / 10.0, (i / 10) / 100.0);
      for (int i = 0; i < 1000; i += 3) out += fmt::format("g {} 0.5\n", i);
      out += '\n';
    }
    out += "# Scenes\n\n## main\n";
    for (int i = 0; out.size() < 10'000'000; ++i) {
      // `i % mesh` picks a part that was written above; `mesh` is at least 1 by then.
      out += fmt::format(
          "@object obj{}\n@at {} 0 -2.5\n@rotate 0.125 0 0.25\n@scale 2\n@mesh part{}\n@tag lod {}\n"
          "subdivide 1\nmirror x\n\n",
          i, i, i % mesh, i % 4);
    }
    return out;
  }();
  return text;
}

void BM_MeshParse(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto doc = mesh::Document::parse(text);
    if (!doc) state.SkipWithError("parse failed");
    // Keeps the compiler from discarding the parse. The document is also destroyed inside the
    // loop, so that cost is part of the time.
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MeshParse)->Unit(benchmark::kMillisecond);

// Parses once outside the loop. Throughput is based on the size of the written text, not of the
// input.
void BM_MeshWrite(benchmark::State& state) {
  auto doc = mesh::Document::parse(document_text());
  if (!doc) {
    state.SkipWithError("parse failed");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = doc->to_string();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MeshWrite)->Unit(benchmark::kMillisecond);

// A grid of 600 x 600 vertices in quads.
const mesh::CageMesh& grid() {
  static const mesh::CageMesh m = [] {
    mesh::CageMesh g;
    constexpr uint32_t n = 600;
    for (uint32_t y = 0; y < n; ++y) {
      for (uint32_t x = 0; x < n; ++x) g.positions.push_back({value(x) * 0.01f + x, value(y) * 0.01f + y, value(x + y)});
    }
    for (uint32_t y = 0; y + 1 < n; ++y) {
      // Vertices are stored row by row, and the corners go round the cell: the first quad is 0, 1,
      // 601, 600.
      for (uint32_t x = 0; x + 1 < n; ++x) g.faces.push_back({y * n + x, y * n + x + 1, (y + 1) * n + x + 1, (y + 1) * n + x});
    }
    return g;
  }();
  return m;
}

// Shared loop of the PLY benchmarks, so their figures differ only through the bytes passed in.
void read_ply(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  for (auto _ : state) {
    auto m = mesh::CageMesh::from_ply(bytes);
    if (!m) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_PlyReadBinary(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = grid().to_ply().value();
  read_ply(state, bytes);
}
BENCHMARK(BM_PlyReadBinary)->Unit(benchmark::kMillisecond);

// 400k vertices in triangles, two per grid cell: 800k faces of three corners.
void BM_PlyReadBinaryTriangles(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = [] {
    mesh::CageMesh m;
    constexpr uint32_t w = 800, h = 500;
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) m.positions.push_back({value(x) * 0.01f + x, value(y) * 0.01f + y, value(x + y)});
    }
    // The grid has 799 x 499 = 398701 cells, which gives 797402 triangles. The row number wraps,
    // so the first 1299 cells are used again to reach 800000.
    for (uint32_t k = 0; m.faces.size() < 800'000; ++k) {
      const uint32_t x = k % (w - 1), y = k / (w - 1) % (h - 1);
      // Corners in order round the cell; both triangles share the diagonal from a to c.
      const uint32_t a = y * w + x, b = a + 1, c = a + w + 1, d = a + w;
      m.faces.push_back({a, b, c});
      m.faces.push_back({a, c, d});
    }
    return m.to_ply().value();
  }();
  read_ply(state, bytes);
}
BENCHMARK(BM_PlyReadBinaryTriangles)->Unit(benchmark::kMillisecond);

void BM_PlyReadAscii(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = [] {
    const mesh::CageMesh& g = grid();
    // The counts in the header must match the rows written below it.
    std::string out = fmt::format(
        "ply\nformat ascii 1.0\nelement vertex {}\nproperty float x\nproperty float y\nproperty float z\n"
        "element face {}\nproperty list uchar uint vertex_indices\nend_header\n",
        g.positions.size(), g.faces.size());
    for (const auto& p : g.positions) {
      common::append_plain_number(out, p[0]);
      out += ' ';
      common::append_plain_number(out, p[1]);
      out += ' ';
      common::append_plain_number(out, p[2]);
      out += '\n';
    }
    // The leading 4 is the length of the index list, as the face property in the header requires.
    for (const auto& f : g.faces) out += fmt::format("4 {} {} {} {}\n", f[0], f[1], f[2], f[3]);
    return std::vector<uint8_t>(out.begin(), out.end());
  }();
  read_ply(state, bytes);
}
BENCHMARK(BM_PlyReadAscii)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace meshdoc_bench
