// The OpenGL renderer's vertex shader (GLSL ES 1.00; the program text puts "#version 100"
// and its defines before this). Targets are y down; clip depth runs -1 to 1.

uniform vec2 viewSize;

attribute vec3 vertex;
attribute vec2 tcoord;

varying vec2 ftcoord;
varying vec2 fpos;

void main(void) {
  ftcoord = tcoord;
  fpos = vertex.xy;
  gl_Position = vec4(2.0 * vertex.x / viewSize.x - 1.0, 1.0 - 2.0 * vertex.y / viewSize.y,
                     2.0 * vertex.z - 1.0, 1.0);
}
