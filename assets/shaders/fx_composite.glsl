#version 450 core
// The volume target blurred onto the frame. Entry points: vertex, fragment.

#ifdef DOVR_VERTEX

layout(location = 0) out vec2 v_uv;

void vertex() {
  int i = gl_VertexID;
  vec2 corner = vec2(float((i << 1) & 2), float(i & 2));
  v_uv = vec2(corner.x, 1.0 - corner.y);
  gl_Position = vec4(2.0 * corner - 1.0, 0.0, 1.0);
}

#endif

#ifdef DOVR_FRAGMENT

layout(binding = 0) uniform sampler2D volume_color;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

const float BLUR_REACH = 0.75;

void fragment() {
  vec2 texel = BLUR_REACH / vec2(textureSize(volume_color, 0));
  vec4 sum = textureLod(volume_color, v_uv + vec2(texel.x, texel.y), 0.0) +
             textureLod(volume_color, v_uv + vec2(-texel.x, texel.y), 0.0) +
             textureLod(volume_color, v_uv + vec2(texel.x, -texel.y), 0.0) +
             textureLod(volume_color, v_uv + vec2(-texel.x, -texel.y), 0.0);
  vec4 color = 0.25 * sum;
  if (color.a <= 0.0 && max(max(color.r, color.g), color.b) <= 0.0) discard;
  out_color = color;
}

#endif
