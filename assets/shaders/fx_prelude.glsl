// Shared by the volume and sprite shaders: the frame's globals, the scene depth, the
// noise cells and the helpers both use.

layout(std140, binding = 0) uniform Globals {
  mat4 view_projection;
  vec4 eye;
  vec4 forward;  // w: near plane
  vec4 right;    // w: far plane
  vec4 up;
  vec4 screen;   // width, height, clock, volume reduction
  vec4 fog;      // rgb, density per metre
  vec4 subject;  // xyz, clearance radius
} globals;

layout(binding = 1) uniform sampler2D scene_depth;
layout(binding = 3) uniform sampler3D noise_cells;

const float NOISE_CELLS = 64.0;
const uint VOLUME_FRAGMENTS = 0u;
const uint VOLUME_MARCHES = 1u;
const uint MARCH_STEPS = 2u;
const uint VOLUME_NOISE = 3u;
const uint SPRITE_FRAGMENTS = 4u;
const uint SPRITE_NOISE = 5u;
const uint COMPOSITE_FRAGMENTS = 6u;
const uint SHADED_STEPS = 7u;

uint noise_calls = 0u;

float hash3(vec3 p) {
  vec3 q = fract(p * 0.1031);
  q = q + dot(q, q.zyx + 31.32);
  return fract((q.x + q.y) * q.z);
}

float value_noise(vec3 p) {
  noise_calls += 1u;
  vec3 cell = floor(p);
  vec3 local = fract(p);
  vec3 blend = local * local * (3.0 - 2.0 * local);
  return textureLod(noise_cells, (cell + blend + 0.5) / NOISE_CELLS, 0.0).r;
}

float fbm(vec3 p) {
  float sum = 0.0;
  float amplitude = 0.5;
  for (int i = 0; i < 4; ++i) {
    sum += amplitude * value_noise(p);
    amplitude *= 0.5;
    p = p * 2.03 + vec3(1.7, 9.2, 4.1);
  }
  return sum / 0.9375;
}

float fbm_cheap(vec3 p) {
  return 0.65 * value_noise(p) + 0.35 * value_noise(p * 2.1 + 3.3);
}

float view_distance(float depth) {
  float near = globals.forward.w;
  float far = globals.right.w;
  return near * far / max(far - depth * (far - near), 1e-6);
}

vec2 full_resolution_pixel(vec2 pixel) {
  float divisor = max(globals.screen.w, 1.0);
  return floor(pixel) * divisor + floor(divisor * 0.5);
}

float scene_view_distance(vec2 pixel) {
  ivec2 size = textureSize(scene_depth, 0);
  ivec2 texel = clamp(ivec2(pixel), ivec2(0), size - 1);
  return view_distance(texelFetch(scene_depth, texel, 0).r);
}

float subject_clearance_within(vec3 point, float radius, float thin_floor) {
  if (radius <= 0.0) return 1.0;
  vec3 to_subject = globals.subject.xyz - globals.eye.xyz;
  float D = max(length(to_subject), 0.1);
  vec3 sight = to_subject / D;
  vec3 relative = point - globals.eye.xyz;
  float along = dot(relative, sight);
  float in_front = smoothstep(D + radius, D - 0.5 * radius, along);
  if (in_front <= 0.0) return 1.0;
  float lateral = length(relative - sight * along);
  float clear = smoothstep(0.6 * radius, 1.6 * radius, lateral);
  float thin = mix(thin_floor, 1.0, smoothstep(0.15 * D, 0.75 * D, along));
  return mix(1.0, clear * thin, in_front);
}

float subject_clearance(vec3 point) {
  return subject_clearance_within(point, globals.subject.w, 0.35);
}
