#pragma once
// Recording of an image filter for the GPU renderer: a Gaussian blur of one image of the
// canvas into another.

#include "canvas/canvas.h"
#include "canvas/ids.h"

namespace canvas {

// Records a blur of `source` with the sigma (in pixels) into `target`, which is cleared to
// transparent black first; drawing then goes on in the current target. Nothing is
// recorded when the source is not an image of the canvas.
void filter_image(Canvas& canvas, ImageId target, ImageId source, float sigma);

}  // namespace canvas
