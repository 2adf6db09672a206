// Compute path: instance k draws the splat named by the k-th sorted order entry, read
// straight from the projected records.

#ifdef DOVR_VERTEX
struct Projected {
  vec4 clip_center;
  vec4 axes;
  vec4 color;
};

layout(std430, binding = 0) readonly buffer Drawn { Projected drawn[]; };
layout(std430, binding = 1) readonly buffer DrawnOrder { uvec2 drawn_order[]; };

layout(location = 0) out vec2 v_offset;
layout(location = 1) out vec4 v_color;

const vec2 CORNERS[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                                vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));

void vertex() {
  uint index = drawn_order[gl_InstanceID].y;
  if (index >= uint(drawn.length())) {
    gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
    v_offset = vec2(0.0);
    v_color = vec4(0.0);
    return;
  }
  Projected p = drawn[index];
  vec2 corner = CORNERS[gl_VertexID] * clip_scale(p.color.a);
  vec2 offset = p.axes.xy * corner.x + p.axes.zw * corner.y;
  gl_Position = p.clip_center + vec4(offset, 0.0, 0.0);
  v_offset = corner;
  v_color = p.color;
}
#endif
