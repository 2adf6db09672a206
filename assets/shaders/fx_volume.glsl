// Volumes: flames and the sand wall ray-marched inside instanced boxes into the
// quarter-size volume target. Entry points: vertex, fragment.

vec3 pace_hue(float pace) {
  float position = clamp(pace, 0.0, 1.0) * 3.0;
  float segment = min(floor(position), 2.0);
  float local = position - segment;
  float blend = local * local * (3.0 - 2.0 * local);
  int s = int(segment);
  return mix(PACE_COLORS[s], PACE_COLORS[s + 1], blend);
}

vec3 flame_ramp(float temperature, float pace) {
  float t = clamp(temperature, 0.0, 1.2);
  vec3 body = pace_hue(pace);
  vec3 ember = 0.28 * pace_hue(pace - 0.12);
  vec3 bright = pace_hue(pace + 0.12);
  vec3 white = mix(pace_hue(pace + 0.25), vec3(1.0), 0.32);
  vec3 hot = mix(pace_hue(pace + 0.3), vec3(1.0), 0.8);
  vec3 color = mix(ember, body, smoothstep(0.05, 0.35, t));
  color = mix(color, bright, smoothstep(0.4, 0.75, t));
  color = mix(color, white, smoothstep(0.85, 1.0, t));
  return mix(color, hot, smoothstep(1.0, 1.15, t));
}

const vec2 FLAME_NEAR_FADE = vec2(15.0, 25.0);
const vec2 INSIDE_PLUME_NEAR_FADE = vec2(18.0, 30.0);
const float FLAME_EYE_CLIP = 8.0;
const float SUBJECT_FADE_SHARE = 1.7;
const float NEAR_FLAME_FLOOR = 0.0;
const float NEAR_TINT_STRENGTH = 0.0;
const float NEAR_TINT_FLOOR = 0.35;
const float RIM_DARKENING = 0.55;
const float RIM_SOOT = 0.7;
const float NEAR_TINT_REACH = 2.0;
const float FLAME_LIGHT_CAP = 1.0;
const float STEPS_PER_PIXEL = 0.5;
const float MIN_STEPS = 8.0;
const float MAX_FLAME_STEPS = 28.0;
const float MAX_WALL_STEPS = 28.0;
const float WALL_KIND = 0.5;

struct Volume {
  vec4 origin;
  vec4 axis;
  vec4 shape;
  vec4 motion;
  vec4 bounds;
};

void frame_of(vec3 axis, out vec3 side, out vec3 up_axis) {
  vec3 reference = abs(axis.z) > 0.95 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 0.0, 1.0);
  side = normalize(cross(reference, axis));
  up_axis = cross(axis, side);
}

#ifdef DOVR_VERTEX

layout(location = 0) in vec4 origin;
layout(location = 1) in vec4 axis;
layout(location = 2) in vec4 shape;
layout(location = 3) in vec4 motion;
layout(location = 4) in vec4 bounds;

layout(location = 0) out vec3 v_world;
layout(location = 1) flat out vec4 v_origin;
layout(location = 2) flat out vec4 v_axis;
layout(location = 3) flat out vec4 v_shape;
layout(location = 4) flat out vec4 v_motion;
layout(location = 5) flat out vec4 v_bounds;

const int CUBE_INDICES[36] = int[36](0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                     2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3);

void vertex() {
  int corner = CUBE_INDICES[gl_VertexID % 36];
  vec3 side;
  vec3 up_axis;
  frame_of(axis.xyz, side, up_axis);
  float a = mix(bounds.x, bounds.y, float(corner & 1));
  float s = mix(-bounds.z, bounds.z, float((corner >> 1) & 1));
  float u = mix(-bounds.w, bounds.w, float((corner >> 2) & 1));
  vec3 world = origin.xyz + axis.xyz * a + side * s + up_axis * u;
  v_world = world;
  v_origin = origin;
  v_axis = axis;
  v_shape = shape;
  v_motion = motion;
  v_bounds = bounds;
  gl_Position = globals.view_projection * vec4(world, 1.0);
}

#endif

#ifdef DOVR_FRAGMENT

layout(location = 0) in vec3 v_world;
layout(location = 1) flat in vec4 v_origin;
layout(location = 2) flat in vec4 v_axis;
layout(location = 3) flat in vec4 v_shape;
layout(location = 4) flat in vec4 v_motion;
layout(location = 5) flat in vec4 v_bounds;

layout(location = 0) out vec4 out_color;

struct Sample {
  vec3 emission;
  float absorption;
  bool noisy;
};

Sample flame_sample(Volume v, vec3 p) {
  Sample empty = Sample(vec3(0.0), 0.0, false);
  uint before = noise_calls;
  float s = p.x;
  float L = v.axis.w;
  float nozzle = v.shape.x;
  float spread = v.shape.y;
  float intensity = v.shape.z;
  float pace = v.shape.w;
  float flow = v.motion.x;
  float seed = v.motion.y;
  float squash = v.motion.z;
  float diamonds = v.motion.w;
  float time = globals.screen.z;
  if (s < -nozzle) return empty;
  float along_ratio = max(s, 0.0) / max(L, 0.01);
  float flattening = mix(1.0, squash, smoothstep(0.0, 0.25, along_ratio));
  vec2 lateral = vec2(p.y / (2.0 - flattening), p.z / flattening);
  float lateral_distance = length(lateral);
  float flare = nozzle * 6.0 * (1.0 - squash) * (1.0 - exp(-max(s, 0.0) / (4.0 * nozzle)));
  float base_radius = nozzle + max(s, 0.0) * spread + flare;
  float reach = max(1.3 * base_radius * (1.0 + 0.3 * along_ratio), 0.05) *
                (1.0 + 0.5 * (0.9 + 0.6 * along_ratio));
  if (lateral_distance > reach || s > L * (1.0 + 0.45 * 0.65 + 0.15)) return empty;

  float scroll = s - time * flow;
  float stretch = 0.22 / (1.0 + 2.0 * along_ratio);
  vec3 warp_point = vec3(scroll * stretch, 0.75 * lateral) + vec3(seed, 1.7 * seed, 1.3 * time);
  vec3 warp = vec3(fbm_cheap(warp_point), fbm_cheap(warp_point + 5.2),
                   fbm_cheap(warp_point + 9.7)) - 0.5;
  float turbulence = fbm(1.6 * warp_point + 1.8 * warp);

  float lick = fbm_cheap(vec3(0.05 * scroll, 1.6 * atan(lateral.y, lateral.x), seed + 0.7 * time));
  float radius = base_radius * (0.8 + 0.5 * lick) * (1.0 + 0.3 * along_ratio);
  float visible_length = L * (1.0 + 0.45 * (lick - 0.35));

  float radial = lateral_distance / max(radius, 0.05);
  float ragged = radial + (0.5 - turbulence) * (0.9 + 0.6 * along_ratio);
  float tongues = smoothstep(0.44, 0.58, turbulence + 0.25 * (1.0 - radial));
  float silhouette = smoothstep(1.0, 0.94, ragged);

  float body = silhouette * mix(0.06, 1.0, tongues) *
               smoothstep(visible_length, 0.5 * visible_length, s + 0.3 * L * (0.5 - turbulence)) *
               smoothstep(-nozzle, 0.4 * nozzle, s);
  bool noisy = noise_calls != before;
  if (body <= 0.001) return Sample(vec3(0.0), 0.0, noisy);

  float rim = smoothstep(0.62, 0.94, ragged) * body;
  float inner = 1.0 - smoothstep(0.35, 0.85, ragged);
  float cooling = clamp(1.0 - s / max(visible_length, 0.01), 0.0, 1.0);
  float temperature = clamp(1.0 - ragged, 0.0, 1.0) * pow(cooling, 0.9) * 0.8 *
                          mix(0.45, 1.1, tongues) +
                      0.05 + 0.2 * tongues * pow(cooling, 0.5);

  float core_radius = nozzle * (0.55 + 1.6 * along_ratio);
  float core = smoothstep(core_radius, 0.25 * core_radius, lateral_distance) *
               smoothstep(0.55 * L, 0.0, s) * step(0.0, s);
  float spacing = 2.6 * nozzle + 0.12 * s;
  float diamond = pow(0.5 + 0.5 * cos(s / spacing * 6.2831), 6.0) * core * diamonds;
  temperature += 0.9 * core + 0.5 * diamond;

  vec3 color = flame_ramp(temperature, pace);
  float scale = intensity / sqrt(max(base_radius, 0.5));
  float radiance = body * (0.35 + 1.6 * inner) * (0.5 + 1.1 * temperature) * 1.3 *
                   (1.0 - RIM_DARKENING * rim);
  vec3 emission = color * (radiance + 0.9 * (3.5 * core + 6.0 * diamond)) * scale;
  float absorption = (1.7 * body + RIM_SOOT * rim + 0.8 * core) * scale * 0.5;
  return Sample(emission, absorption, true);
}

Sample dust_wall_sample(Volume v, vec3 p) {
  float time = globals.screen.z;
  float seed = v.motion.y;
  float height = p.z + v.bounds.w;
  if (height < 0.0) return Sample(vec3(0.0), 0.0, false);
  float shape_noise = fbm_cheap(vec3(0.0035 * p.y, 0.004 * height, seed + 0.04 * time));
  float top = 380.0 + 240.0 * shape_noise;
  float front = 70.0 * shape_noise - 0.12 * height - 40.0;
  float billow = fbm(vec3(p.x, p.y, height) * vec3(0.011, 0.009, 0.013) +
                     vec3(0.35 * time, 0.05 * time, -0.22 * time) + seed);
  float edge = smoothstep(front - 30.0, front + 50.0 + 60.0 * billow, p.x);
  float crown = smoothstep(top, 0.55 * top, height + 90.0 * billow);
  float density = edge * crown * (0.35 + 1.1 * billow * billow);
  if (density <= 0.001) return Sample(vec3(0.0), 0.0, true);
  float light = 0.25 + 0.6 * smoothstep(0.0, top, height) + 0.3 * (billow - 0.5);
  vec3 albedo = mix(vec3(0.22, 0.13, 0.07), vec3(0.7, 0.52, 0.34), clamp(light, 0.0, 1.0));
  float absorption = 0.06 * density;
  return Sample(albedo * absorption, absorption, true);
}

void fragment() {
  tally(VOLUME_FRAGMENTS, 1u);
  Volume v = Volume(v_origin, v_axis, v_shape, v_motion, v_bounds);
  vec3 eye = globals.eye.xyz;
  vec3 to_face = v_world - eye;
  float face_distance = max(length(to_face), 1e-4);
  vec3 direction = to_face / face_distance;

  vec3 along = v.axis.xyz;
  vec3 side;
  vec3 up_axis;
  frame_of(along, side, up_axis);
  vec3 relative_eye = eye - v.origin.xyz;
  vec3 local_eye = vec3(dot(relative_eye, along), dot(relative_eye, side), dot(relative_eye, up_axis));
  vec3 local_dir = vec3(dot(direction, along), dot(direction, side), dot(direction, up_axis));

  vec3 lo = vec3(v.bounds.x, -v.bounds.z, -v.bounds.w);
  vec3 hi = vec3(v.bounds.y, v.bounds.z, v.bounds.w);
  vec3 safe = vec3(abs(local_dir.x) < 1e-6 ? 1e-6 : local_dir.x,
                   abs(local_dir.y) < 1e-6 ? 1e-6 : local_dir.y,
                   abs(local_dir.z) < 1e-6 ? 1e-6 : local_dir.z);
  vec3 inverse = 1.0 / safe;
  vec3 t0 = (lo - local_eye) * inverse;
  vec3 t1 = (hi - local_eye) * inverse;
  vec3 near_hits = min(t0, t1);
  vec3 far_hits = max(t0, t1);
  float enter = max(max(max(near_hits.x, near_hits.y), near_hits.z), globals.forward.w);
  float exit_ = min(min(far_hits.x, far_hits.y), far_hits.z);
  if (abs(exit_ - face_distance) > max(0.02 * face_distance, 0.05) || exit_ <= enter) discard;

  float along_view = max(dot(direction, globals.forward.xyz), 1e-3);
  float scene = scene_view_distance(full_resolution_pixel(gl_FragCoord.xy)) / along_view;
  float stop = min(exit_, scene);
  if (stop <= enter) discard;

  bool is_wall = v.origin.w > WALL_KIND;
  bool eye_inside = all(greaterThanEqual(local_eye, lo)) && all(lessThanEqual(local_eye, hi));
  vec2 fade = eye_inside ? INSIDE_PLUME_NEAR_FADE : FLAME_NEAR_FADE;
  if (globals.subject.w > 0.0) {
    float to_subject = length(globals.subject.xyz - eye);
    fade = vec2(FLAME_EYE_CLIP,
                max(max(to_subject * SUBJECT_FADE_SHARE, fade.x), FLAME_EYE_CLIP + 1.0));
  }
  float start = is_wall ? enter : max(enter, fade.x);
  if (stop <= start) discard;
  tally(VOLUME_MARCHES, 1u);

  float on_screen_length = (stop - start) / max(start, 1.0) * globals.screen.y /
                           max(globals.screen.w, 1.0);
  float steps = clamp(ceil(on_screen_length * STEPS_PER_PIXEL), MIN_STEPS,
                      is_wall ? MAX_WALL_STEPS : MAX_FLAME_STEPS);
  float step_length = (stop - start) / steps;
  vec2 pixel = gl_FragCoord.xy;
  float jitter = fract(52.9829189 * fract(dot(pixel, vec2(0.06711056, 0.00583715))) +
                       globals.screen.z * 0.618034);

  float transmittance = 1.0;
  vec3 light = vec3(0.0);
  uint taken = 0u;
  uint shaded = 0u;
  int count = int(steps);
  for (int i = 0; i < count; ++i) {
    taken += 1u;
    float t = start + (float(i) + jitter) * step_length;
    vec3 local = local_eye + local_dir * t;
    float near;
    float absorb;
    if (is_wall) {
      near = smoothstep(0.0, 20.0, t);
      absorb = near;
    } else {
      near = mix(NEAR_FLAME_FLOOR, 1.0, smoothstep(fade.x, fade.y, t)) * step(fade.x, t);
      absorb = near;
      if (near > 0.0) {
        float c = subject_clearance(eye + direction * t);
        near *= c;
        absorb *= c * c * c;
      }
    }
    if (near <= 0.0) continue;
    Sample smp = is_wall ? dust_wall_sample(v, local) : flame_sample(v, local);
    if (smp.noisy) shaded += 1u;
    float step_alpha = 1.0 - exp(-smp.absorption * absorb * step_length);
    vec3 tint = vec3(1.0);
    if (!is_wall) {
      tint = mix(pace_hue(v.shape.w) * NEAR_TINT_STRENGTH + NEAR_TINT_FLOOR, vec3(1.0),
                 smoothstep(fade.y, fade.y * NEAR_TINT_REACH, t));
    }
    light += transmittance * smp.emission * tint * near * step_length;
    transmittance *= 1.0 - step_alpha;
    if (transmittance < 0.01) break;
  }
  tally(MARCH_STEPS, taken);
  tally(SHADED_STEPS, shaded);
  tally(VOLUME_NOISE, noise_calls);

  float haze = exp(-globals.fog.w * enter * 0.6);
  light = min(light, vec3(FLAME_LIGHT_CAP));
  float peak = max(max(light.r, light.g), light.b);
  vec3 color = is_wall ? light : light * (1.0 - exp(-1.1 * peak)) / max(peak, 1e-4);
  float alpha = (1.0 - transmittance) * haze;
  out_color = vec4(mix(globals.fog.rgb * alpha, color, haze), alpha);
}

#endif
