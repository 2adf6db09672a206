#version 450 core
// The lit shader: lit surfaces, procedural sand, asphalt, dirt and rock, blended glows and
// the sky with its ridges. Entry points: vertex, fragment, glow, sky_vertex, sky_fragment.
// All noise works in world metres; no textures are sampled.

layout(std140, binding = 0) uniform Globals {
  mat4 view_projection;
  vec4 eye;             // w: time in seconds
  vec4 sun_direction;   // unit, the way the light travels
  vec4 sun_color;
  vec4 sky_color;
  vec4 fog_color;
  vec4 fire_light;      // position and reach
  vec4 fire_color;
  vec4 params;          // x: fog density per metre; y: the clip y from which up the sky is
                        // only its radiance
  vec4 camera_forward;
  vec4 camera_right;    // w: horizontal screen-to-ray scale
  vec4 camera_up;       // w: vertical screen-to-ray scale
  vec4 salt_flats;      // centre and radius
  vec4 bone_flats;
} globals;

const float kTau = 6.2831853;

#ifdef DOVR_VERTEX

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 color;
layout(location = 3) in vec4 model_0;
layout(location = 4) in vec4 model_1;
layout(location = 5) in vec4 model_2;
layout(location = 6) in vec4 model_3;
layout(location = 7) in vec4 tint;

layout(location = 0) out vec3 v_world;
layout(location = 1) out vec3 v_normal;
layout(location = 2) out vec4 v_color;
layout(location = 3) out vec4 v_tint;
layout(location = 4) out vec2 v_screen;

void vertex() {
  mat4 model = mat4(model_0, model_1, model_2, model_3);
  vec4 world = model * vec4(position, 1.0);
  // Inverse transpose for a rotation with per-axis scale.
  vec3 axis_squared = vec3(max(dot(model_0.xyz, model_0.xyz), 1e-12),
                           max(dot(model_1.xyz, model_1.xyz), 1e-12),
                           max(dot(model_2.xyz, model_2.xyz), 1e-12));
  v_normal = normalize((model * vec4(normal / axis_squared, 0.0)).xyz);
  v_world = world.xyz;
  v_color = color;
  v_tint = tint;
  v_screen = vec2(0.0);
  gl_Position = globals.view_projection * world;
}

// A corner of a screen-covering shape at depth 1.
void screen_corner(vec2 corner) {
  v_world = vec3(0.0);
  v_normal = vec3(0.0, 0.0, 1.0);
  v_color = vec4(0.0);
  v_tint = vec4(0.0);
  v_screen = corner;
  gl_Position = vec4(corner, 1.0, 1.0);
}

// A triangle over the whole screen at depth 1.
void sky_vertex() {
  int i = gl_VertexID;
  screen_corner(vec2(float(2 * ((i << 1) & 2) - 1), float(2 * (i & 2) - 1)));
}

// Two rectangles at depth 1 over the screen, split at the clip y globals.params.y: vertices
// 0 to 5 the part above, 6 to 11 the part below.
void sky_band_vertex() {
  int i = gl_VertexID % 6;
  int corner_x[6] = int[6](0, 1, 1, 0, 1, 0);
  int corner_y[6] = int[6](0, 0, 1, 0, 1, 1);
  float split = globals.params.y;
  vec2 ys = gl_VertexID < 6 ? vec2(split, 1.0) : vec2(-1.0, split);
  screen_corner(vec2(corner_x[i] == 0 ? -1.0 : 1.0, corner_y[i] == 0 ? ys.x : ys.y));
}

#endif

#ifdef DOVR_FRAGMENT

layout(location = 0) in vec3 v_world;
layout(location = 1) in vec3 v_normal;
layout(location = 2) in vec4 v_color;
layout(location = 3) in vec4 v_tint;
layout(location = 4) in vec2 v_screen;

layout(location = 0) out vec4 out_color;

// ---- Noise ----

float hash_cell(ivec2 cell) {
  uvec2 c = uvec2(cell);
  uint h = (c.x * 0x8da6b343u) ^ (c.y * 0xd8163841u);
  h = (h ^ (h >> 13u)) * 0x5bd1e995u;
  h = h ^ (h >> 15u);
  return float(h & 0xffffffu) / 16777216.0;
}

vec2 hash_point(ivec2 cell) {
  return vec2(hash_cell(cell), hash_cell(cell + ivec2(1337, 7331)));
}

float value_noise(vec2 p) {
  vec2 cell = floor(p);
  vec2 f = p - cell;
  vec2 u = f * f * (3.0 - 2.0 * f);
  ivec2 c = ivec2(cell);
  float a = hash_cell(c);
  float b = hash_cell(c + ivec2(1, 0));
  float d = hash_cell(c + ivec2(0, 1));
  float e = hash_cell(c + ivec2(1, 1));
  return mix(mix(a, b, u.x), mix(d, e, u.x), u.y);
}

float fbm(vec2 p) {
  float sum = 0.0;
  float amplitude = 0.5;
  for (int octave = 0; octave < 4; ++octave) {
    sum += value_noise(p) * amplitude;
    amplitude *= 0.5;
    p = p * 2.03 + vec2(17.1, -9.3);
  }
  return sum;
}

// fbm(p) where it exceeds `low`; elsewhere possibly only a value at most `low`: after two
// octaves the last two add less than 0.1875.
float fbm_above(vec2 p, float low) {
  float sum = value_noise(p) * 0.5;
  p = p * 2.03 + vec2(17.1, -9.3);
  sum += value_noise(p) * 0.25;
  if (sum + 0.19 <= low) return sum;
  p = p * 2.03 + vec2(17.1, -9.3);
  sum += value_noise(p) * 0.125;
  p = p * 2.03 + vec2(17.1, -9.3);
  return sum + value_noise(p) * 0.0625;
}

// ---- Sun, sky and fog ----

// Whole powers by squaring: the rasteriser's pow goes through exp2 and log2.
float pow8(float x) {
  float x2 = x * x;
  float x4 = x2 * x2;
  return x4 * x4;
}

// x^12 and x^220.
vec2 pow12_220(float x) {
  float x4 = (x * x) * (x * x);
  float x8 = x4 * x4;
  float x16 = x8 * x8;
  float x64 = (x16 * x16) * (x16 * x16);
  return vec2(x8 * x4, (((x64 * x64) * x64) * x16) * (x8 * x4));
}

vec3 to_sun() { return -globals.sun_direction.xyz; }

vec3 horizon_color(vec3 d) {
  vec3 level = normalize(vec3(d.xy, 0.0) + vec3(1e-5, 0.0, 0.0));
  vec3 sun_level = vec3(to_sun().xy, 0.0);
  // A sun straight up or down (or none) has no direction on the horizon.
  sun_level /= max(length(sun_level), 1e-6);
  float along = dot(level, sun_level);
  float toward = max(along, 0.0);
  float away = max(-along, 0.0);
  vec3 colour = mix(globals.fog_color.rgb, vec3(1.0, 0.70, 0.42), toward * toward * toward * 0.75);
  return mix(colour, vec3(0.78, 0.66, 0.68), away * 0.45);
}

vec3 sky_radiance(vec3 d) {
  float height = clamp(d.z, 0.0, 1.0);
  vec3 colour = mix(horizon_color(d), vec3(0.62, 0.55, 0.62), smoothstep(0.0, 0.18, height));
  colour = mix(colour, vec3(0.25, 0.30, 0.55), smoothstep(0.12, 0.8, height));
  float cosine = dot(d, to_sun());
  float glare = max(cosine, 0.0);
  vec2 powers = pow12_220(glare);
  colour += vec3(1.0, 0.62, 0.30) * (powers.x * 0.45 + powers.y * 1.2);
  return mix(colour, vec3(3.2, 2.6, 1.8), smoothstep(0.99935, 0.99960, cosine));
}

// Thinner higher up.
float fog_amount(vec3 p) {
  float dist = length(p - globals.eye.xyz);
  float density = globals.params.x;
  return clamp(1.0 - exp(-density * dist * exp(-max(p.z, 0.0) * 0.0025)), 0.0, 1.0);
}

vec3 apply_fog(vec3 c, vec3 p) {
  vec3 direction = normalize(p - globals.eye.xyz);
  float scatter = pow8(max(dot(direction, to_sun()), 0.0)) * 0.35;
  vec3 fog = horizon_color(direction) + vec3(1.0, 0.65, 0.35) * scatter;
  return mix(c, fog, fog_amount(p));
}

// ---- Surfaces ----

vec3 shade(vec3 base, vec3 n, vec3 p) {
  float sun = max(dot(n, to_sun()), 0.0);
  float sky = 0.5 + 0.5 * n.z;
  vec3 bounce = vec3(0.40, 0.28, 0.18) * (0.5 - 0.5 * n.z);
  vec3 light = globals.sun_color.rgb * sun + globals.sky_color.rgb * sky + bounce;
  float reach = globals.fire_light.w;
  if (reach > 0.0) {
    vec3 to_fire = globals.fire_light.xyz - p;
    float d = length(to_fire);
    float falloff = clamp(1.0 - d / reach, 0.0, 1.0);
    float facing = max(dot(n, to_fire) / max(d, 0.001), 0.0) * 0.7 + 0.3;
    light += globals.fire_color.rgb * (falloff * falloff) * facing;
  }
  return base * light;
}

// Ripple crests across (0.8, 0.6), 1.7 m apart, fading out from 6 m to 40 m.
vec3 ripple_normal(vec2 p, vec3 n, float dist) {
  float fade = 1.0 - smoothstep(6.0, 40.0, dist);
  if (fade <= 0.0) return n;
  float warp = value_noise(p * 0.15) * 4.0;
  vec2 direction = normalize(vec2(0.8, 0.6));
  float phase = dot(p, direction) * kTau / 1.7 + warp;
  float slope = cos(phase) * 0.12 * fade;
  return normalize(n + vec3(direction * slope, 0.0));
}

// A ragged disc. The edge lies below radius + 218.75 (fbm stays below 0.9375), so from
// radius + 300 on the amount is exactly 0 and the noise is not needed.
float flats_amount(vec2 p, vec4 flats) {
  float d = length(p - flats.xy);
  if (d > flats.z + 300.0) return 0.0;
  float edge = flats.z + (fbm(p * 0.004) - 0.5) * 500.0;
  return 1.0 - smoothstep(edge - 180.0, edge + 60.0, d);
}

// Thin lines along the borders of 7 m cells.
float crack_pattern(vec2 p) {
  vec2 s = p / 7.0;
  vec2 base = floor(s);
  float nearest = 9.0;
  float second = 9.0;
  for (int y = -1; y <= 1; ++y) {
    for (int x = -1; x <= 1; ++x) {
      vec2 cell = base + vec2(float(x), float(y));
      float d = length(s - (cell + hash_point(ivec2(cell))));
      if (d < nearest) {
        second = nearest;
        nearest = d;
      } else if (d < second) {
        second = d;
      }
    }
  }
  return 1.0 - smoothstep(0.02, 0.08, second - nearest);
}

// near_flats: the fragment may lie within 300 m of the salt or bone flats' edge; without it
// the colour is the same, as their term is exactly 0 further out.
vec3 sand_color(vec2 p, float dist, bool near_flats) {
  float broad = fbm(p * 0.0022);
  float blotch = fbm_above(p * 0.03, 0.58);  // only read through smoothstep from 0.58
  // The grain fades out by 90 m; beyond, its term is exactly 0.
  float near = 1.0 - smoothstep(20.0, 90.0, dist);
  float grain = near > 0.0 ? value_noise(p * 0.9) : 0.0;
  vec3 colour = mix(vec3(0.80, 0.55, 0.36), vec3(0.93, 0.76, 0.54), broad);
  colour = mix(colour, vec3(0.62, 0.47, 0.35), smoothstep(0.58, 0.75, blotch) * 0.55);
  colour *= 0.93 + 0.1 * grain * near;
  float salt = near_flats ? max(flats_amount(p, globals.salt_flats),
                                flats_amount(p, globals.bone_flats) * 0.85)
                          : 0.0;
  if (salt > 0.0) {
    vec3 white = mix(vec3(0.93, 0.92, 0.88), vec3(0.99, 0.98, 0.95), value_noise(p * 0.01));
    float crack_fade = 1.0 - smoothstep(60.0, 220.0, dist);
    if (crack_fade > 0.0) {
      white = mix(white, vec3(0.70, 0.66, 0.62), crack_pattern(p) * crack_fade * 0.6);
    }
    colour = mix(colour, white, salt);
  }
  return colour;
}

// Coverage of low..high, blurred by the screen-space width of v (taken in uniform flow).
float line_coverage(float v, float width, float low, float high) {
  float blur = max(width, 0.02);
  return smoothstep(low - blur, low + blur, v) * (1.0 - smoothstep(high - blur, high + blur, v));
}

// info: lateral offset, distance along, half width; widths: screen widths of the lateral
// offset and of its magnitude; sand: the sand colour at p.
vec3 asphalt_color(vec4 info, vec2 widths, vec2 p, vec3 sand) {
  float lateral = info.x;
  float along = info.y;
  float w = info.z;
  float edge = abs(lateral);
  float wear = fbm(p * 0.08);
  vec3 colour = mix(vec3(0.20, 0.19, 0.19), vec3(0.33, 0.31, 0.29), wear);
  float patches = fbm_above(p * 0.35, 0.62);
  colour = mix(colour, vec3(0.14, 0.13, 0.13), smoothstep(0.62, 0.7, patches) * 0.6);
  // Gravel and sand only where they show: a mix by 0 keeps the first colour exactly.
  float verge = smoothstep(w - 0.2, w + 0.3, edge);
  if (verge > 0.0) {
    float shoulder = smoothstep(w, w + 7.0, edge);
    vec3 gravel = vec3(0.45, 0.37, 0.30);
    if (shoulder > 0.0) gravel = mix(gravel, sand, shoulder);
    colour = mix(colour, gravel * (0.85 + 0.25 * value_noise(p * 2.0)), verge);
  }
  vec3 paint = vec3(0.92, 0.90, 0.84) * (0.85 + 0.15 * wear);
  colour = mix(colour, paint, line_coverage(edge, widths.y, w - 1.0, w - 0.6) * 0.9);
  float dash = fract(along / 24.0) <= 0.45 ? 1.0 : 0.0;
  float centre = line_coverage(lateral, widths.x, -0.18, 0.18) * dash;
  vec3 centre_paint = w > 20.0 ? paint : vec3(0.95, 0.72, 0.20);
  return mix(colour, centre_paint, centre * 0.9);
}

vec3 dirt_color(vec4 info, vec2 widths, vec2 p, vec3 sand) {
  float w = info.z;
  float edge = abs(info.x);
  vec3 colour = mix(vec3(0.62, 0.46, 0.33), vec3(0.70, 0.54, 0.40), fbm(p * 0.1));
  colour *= 1.0 - line_coverage(edge, widths.y, 1.2, 2.2) * 0.18;  // wheel ruts
  float verge = smoothstep(w - 1.0, w + 3.0, edge);
  return verge > 0.0 ? mix(colour, sand, verge) : colour;
}

vec3 strata_color(vec3 base, vec3 p) {
  float band = sin(p.z * 0.55 + value_noise(p.xy * 0.02) * 6.0);
  float broad = sin(p.z * 0.09 + 1.3);
  vec3 colour = base * (0.86 + 0.1 * band + 0.08 * broad);
  return mix(colour, colour * vec3(1.08, 0.92, 0.85), smoothstep(0.3, 0.9, broad) * 0.5);
}

// ---- Entry points ----

// The surfaces, as bits of the set an entry point shades: colour alpha up to 1.5 plain, 2 sand,
// 3 asphalt, 4 dirt, 5 rock strata. Plain is always in.
const uint kSand = 2u;
const uint kAsphalt = 4u;
const uint kDirt = 8u;
const uint kStrata = 16u;
const uint kEverySurface = 31u;

// The lit surface of the fragment. Each entry point passes constants, so the shading of the
// surfaces it leaves out (and the flats when false) is compiled away; for a fragment of its
// set it gives the colour the full set gives.
vec4 lit_surface(uint surfaces, bool near_flats) {
  // Derivatives before any branch on the material.
  vec2 widths = vec2(fwidth(v_color.x), fwidth(abs(v_color.x)));
  vec3 n = normalize(v_normal);
  float m = v_color.a;
  float dist = length(v_world - globals.eye.xyz);
  // Sand, and the verges and shoulders of asphalt and dirt, share one sand colour.
  vec3 sand = vec3(0.0);
  if ((surfaces & (kSand | kAsphalt | kDirt)) != 0u && m > 1.5 && m <= 4.5) {
    sand = sand_color(v_world.xy, dist, near_flats);
  }
  vec3 base;
  float emissive = 0.0;
  if ((surfaces & kStrata) != 0u && m > 4.5) {
    base = strata_color(v_color.rgb * v_tint.rgb, v_world);
  } else if ((surfaces & kDirt) != 0u && m > 3.5) {
    base = dirt_color(v_color, widths, v_world.xy, sand);
  } else if ((surfaces & kAsphalt) != 0u && m > 2.5) {
    base = asphalt_color(v_color, widths, v_world.xy, sand);
  } else if ((surfaces & kSand) != 0u && m > 1.5) {
    base = sand;
    n = ripple_normal(v_world.xy, n, dist);
  } else {
    base = v_color.rgb * v_tint.rgb;
    emissive = max(m, v_tint.a);
  }
  // An emission above 1 extrapolates.
  vec3 lit = mix(shade(base, n, v_world), base * 1.6, emissive);
  return vec4(apply_fog(lit, v_world), 1.0);
}

// Every surface, and the flats.
void fragment() { out_color = lit_surface(kEverySurface, true); }
void plain_fragment() { out_color = lit_surface(0u, false); }
void rock_fragment() { out_color = lit_surface(kStrata, false); }
void sand_fragment() { out_color = lit_surface(kSand, false); }
void sand_flats_fragment() { out_color = lit_surface(kSand, true); }
void road_fragment() { out_color = lit_surface(kAsphalt | kDirt, false); }
void road_flats_fragment() { out_color = lit_surface(kAsphalt | kDirt, true); }

void glow() {
  vec3 colour = v_color.rgb * v_tint.rgb;
  float fade = 1.0 - fog_amount(v_world) * 0.85;
  float alpha = clamp(v_color.a * v_tint.a * fade, 0.0, 1.0);
  out_color = vec4(colour, alpha);
}

// Five octaves of a ridge line along the azimuth.
float ridge(float a, float seed, float scale) {
  float sum = 0.0;
  float frequency = 3.0;
  float amplitude = 1.0;
  for (int octave = 0; octave < 5; ++octave) {
    sum += amplitude * (value_noise(vec2(a * frequency, seed)) - 0.35);
    frequency *= 2.1;
    amplitude *= 0.5;
  }
  return max(sum, 0.0) * scale;
}

// The unit view ray through the fragment.
vec3 sky_ray() {
  vec2 screen = v_screen;
  return normalize(globals.camera_forward.xyz +
                   globals.camera_right.xyz * screen.x * globals.camera_right.w +
                   globals.camera_up.xyz * screen.y * globals.camera_up.w);
}

// Where every ray is at least 0.07 up: sky_fragment's colour there, without the ridges.
void sky_high_fragment() {
  vec3 d = sky_ray();
  out_color = vec4(sky_radiance(normalize(vec3(d.xy, d.z))), 1.0);
}

void sky_fragment() {
  vec3 d = sky_ray();
  // Ridges stay below 1.26 x 0.045 + 0.004 and the shimmer and haze end at 0.05 and 0.035:
  // higher up the sky is its radiance alone.
  if (d.z >= 0.07) {
    out_color = vec4(sky_radiance(normalize(vec3(d.xy, d.z))), 1.0);
    return;
  }
  float azimuth = atan(d.y, d.x) / kTau + 0.5;
  float time = globals.eye.w;
  // Heat shimmer near the horizon.
  float shimmer = sin(azimuth * 900.0 + time * 4.0) * sin(azimuth * 370.0 - time * 2.3) * 0.0012 *
                  (1.0 - smoothstep(0.0, 0.05, abs(d.z)));
  float elevation = d.z + shimmer;
  vec3 horizon = horizon_color(d);
  // Below the horizon only the horizon colour shows.
  if (elevation < 0.0) {
    out_color = vec4(horizon, 1.0);
    return;
  }
  vec3 colour = sky_radiance(normalize(vec3(d.xy, elevation)));
  // Distant ridges, the far range behind the near one.
  float far_ridge = ridge(azimuth * 4.0, 3.0, 0.045) + 0.004;
  float near_ridge = ridge(azimuth * 7.0 + 0.3, 11.0, 0.03) - 0.006;
  if (elevation < far_ridge) colour = mix(horizon, vec3(0.62, 0.50, 0.58), 0.35);
  if (elevation < near_ridge) {
    colour = mix(horizon, vec3(0.48, 0.36, 0.42), 0.48 + 0.06 * (0.5 + 0.5 * sin(azimuth * 260.0)));
  }
  // Haze at the horizon.
  colour = mix(colour, horizon * 1.04, (1.0 - smoothstep(0.0, 0.035, abs(elevation))) * 0.55);
  out_color = vec4(colour, 1.0);
}

#endif
