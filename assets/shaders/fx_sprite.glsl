// Sprites: particle quads with procedural shapes, faded against the scene depth.
// Entry points: vertex, fragment.

#ifdef DOVR_VERTEX

layout(location = 0) in vec4 center;
layout(location = 1) in vec4 stretch;
layout(location = 2) in vec4 color;
layout(location = 3) in vec4 params;

layout(location = 0) out vec2 v_uv;
layout(location = 1) flat out vec4 v_color;
layout(location = 2) flat out vec4 v_params;
layout(location = 3) out float v_view_depth;
layout(location = 4) flat out float v_size;
layout(location = 5) flat out float v_clearance;

const vec2 QUAD[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                             vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));

void vertex() {
  vec2 corner = QUAD[gl_VertexID % 6];
  float c = cos(stretch.w);
  float s = sin(stretch.w);
  vec2 turned = vec2(corner.x * c - corner.y * s, corner.x * s + corner.y * c);
  float size = center.w;
  vec3 world;
  if (params.y < 0.5) {
    world = center.xyz + globals.right.xyz * turned.x * size + globals.up.xyz * turned.y * size;
  } else if (params.y < 1.5) {
    world = center.xyz + vec3(turned.x, turned.y, 0.0) * size;
  } else {
    float stretch_length = length(stretch.xyz);
    vec3 along = stretch_length > 1e-4 ? stretch.xyz / stretch_length : globals.up.xyz;
    vec3 to_eye = normalize(globals.eye.xyz - center.xyz);
    vec3 crossed = cross(along, to_eye);
    vec3 side = length(crossed) < 1e-4 ? globals.right.xyz : normalize(crossed);
    float half_length = params.x > 4.5 ? 0.5 * stretch_length : 0.5 * stretch_length + size;
    world = center.xyz - 0.5 * stretch.xyz + side * corner.x * size + along * corner.y * half_length;
  }
  v_uv = corner;
  v_color = color;
  v_params = params;
  v_view_depth = dot(world - globals.eye.xyz, globals.forward.xyz);
  v_size = size;
  v_clearance = subject_clearance(center.xyz);
  gl_Position = globals.view_projection * vec4(world, 1.0);
}

#endif

#ifdef DOVR_FRAGMENT

layout(location = 0) in vec2 v_uv;
layout(location = 1) flat in vec4 v_color;
layout(location = 2) flat in vec4 v_params;
layout(location = 3) in float v_view_depth;
layout(location = 4) flat in float v_size;
layout(location = 5) flat in float v_clearance;

layout(location = 0) out vec4 out_color;

void fragment() {
  vec2 uv = v_uv;
  float r = length(uv);
  float seed = v_params.z;
  float softness = v_params.w;
  float shape = v_params.x;
  float time = globals.screen.z;
  float coverage;
  if (shape < 0.5) {
    float n = fbm_cheap(vec3(2.2 * uv + 13.0 * seed, 7.0 * seed + 0.25 * time));
    coverage = smoothstep(1.0, 0.25, r + 0.7 * (n - 0.5)) * (0.6 + 0.6 * n);
  } else if (shape < 1.5) {
    coverage = exp(-3.5 * r * r);
  } else if (shape < 2.5) {
    float a = 1.0 - abs(uv.x);
    coverage = a * a * smoothstep(-1.0, 0.8, uv.y) * smoothstep(1.0, 0.85, uv.y);
  } else if (shape < 3.5) {
    float band = (r - 0.82) / 0.1;
    float n = fbm_cheap(vec3(6.0 * uv, 5.0 * seed));
    coverage = exp(-band * band) * (0.55 + 0.6 * n);
  } else if (shape < 4.5) {
    float n = value_noise(vec3(3.0 * uv, 11.0 * seed));
    coverage = 1.0 - smoothstep(0.55, 0.65, r + 0.5 * (n - 0.5));
  } else {
    float a = 1.0 - abs(uv.x);
    coverage = a * sqrt(a) * (1.0 - abs(uv.y));
  }
  tally(SPRITE_FRAGMENTS, 1u);
  tally(SPRITE_NOISE, noise_calls);
  if (coverage <= 0.002) discard;

  float scene = scene_view_distance(gl_FragCoord.xy);
  float soft = clamp((scene - v_view_depth) / softness, 0.0, 1.0);
  float near_plane = globals.forward.w;
  float near = smoothstep(near_plane + 0.5 * v_size, near_plane + 1.0 + 3.0 * v_size, v_view_depth);
  float haze = exp(-globals.fog.w * max(v_view_depth, 0.0) * 0.6);
  float weight = coverage * soft * near * v_clearance;
  float alpha = v_color.a * weight;
  out_color = vec4(mix(globals.fog.rgb * alpha, v_color.rgb * weight, haze), alpha);
}

#endif
