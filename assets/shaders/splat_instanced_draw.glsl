// CPU path: one projected splat per instance, a four-vertex strip per quad.

#ifdef DOVR_VERTEX
layout(location = 0) in vec4 clip_center;
layout(location = 1) in vec4 axes;  // major axis xy, minor axis xy, in clip units
layout(location = 2) in vec4 color;

layout(location = 0) out vec2 v_offset;
layout(location = 1) out vec4 v_color;

vec2 strip_corner(int i) {
  return vec2(float((i & 1) * 2 - 1), float(((i >> 1) & 1) * 2 - 1));
}

void vertex() {
  vec2 corner = strip_corner(gl_VertexID) * clip_scale(color.a);
  vec2 offset = axes.xy * corner.x + axes.zw * corner.y;
  gl_Position = clip_center + vec4(offset, 0.0, 0.0);
  v_offset = corner;
  v_color = color;
}
#endif
