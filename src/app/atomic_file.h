#pragma once
// Whole-file writes for the save file: the shared helper under the game's names.

#include "common/atomic_file.h"

namespace app {
using common::RenameFile;
using common::rename_file;
using common::write_file_atomically;
}  // namespace app
