// Shared by both splat draw modules: the quad size for an opacity and the fragment stage.

// The radius at which a * e^(-4 r^2) falls to 1/255; faint splats get smaller quads.
float clip_scale(float a) {
  return min(1.0, sqrt(log(max(255.0 * a, 1.0))) * 0.5);
}

#ifdef DOVR_FRAGMENT
// e^-4: the falloff reaches 0 on the unit circle and 1 at the centre.
const float EDGE = 0.018315639;

layout(location = 0) in vec2 v_offset;
layout(location = 1) in vec4 v_color;
layout(location = 0) out vec4 out_color;

void fragment() {
  float d2 = dot(v_offset, v_offset);
  if (d2 > 1.0) discard;
  float falloff = (exp(-4.0 * d2) - EDGE) / (1.0 - EDGE);
  float alpha = falloff * v_color.a;
  if (alpha < 1.0 / 255.0) discard;
  out_color = vec4(v_color.rgb * alpha, alpha);
}
#endif
