#version 450 core
// Compute path: "project" skins and projects one splat per invocation into its record and
// its (depth key, index) order entry; "sort" runs one step of the bitonic network over
// the order entries. Every dispatch sees the writes of the one before.

#ifdef DOVR_COMPUTE
layout(local_size_x = 256) in;

const uint CULLED_KEY = 0xFFFFFFFFu;

struct Splat {
  vec4 center_opacity;
  vec4 rotation;  // quaternion x, y, z, w
  vec4 scale;
  vec4 color;     // sRGB
};

struct Influence {
  uvec4 bones;
  vec4 weights;
};

struct Projected {
  vec4 clip_center;
  vec4 axes;
  vec4 color;
};

layout(std140, binding = 0) uniform Frame {
  mat4 model;
  mat4 view_projection;
  vec4 tint;
  vec2 viewport;
  uint count;
  uint skinned;
} frame;

layout(std430, binding = 1) readonly buffer Splats { Splat splats[]; };
layout(std430, binding = 2) readonly buffer SplatInfluences { Influence influences[]; };
layout(std430, binding = 3) readonly buffer Palette { mat4 palette[]; };
layout(std430, binding = 4) buffer ProjectedSplats { Projected projected[]; };
layout(std430, binding = 5) buffer Order { uvec2 order[]; };

layout(std140, binding = 8) uniform SortStep {
  uint stage;
  uint distance;
} sort_step;

mat3 rotation_matrix(vec4 q) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  return mat3(vec3(1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + w * z), 2.0 * (x * z - w * y)),
              vec3(2.0 * (x * y - w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z + w * x)),
              vec3(2.0 * (x * z + w * y), 2.0 * (y * z - w * x), 1.0 - 2.0 * (x * x + y * y)));
}

mat3 scaled_columns(mat3 m, vec3 s) {
  return mat3(m[0] * s.x, m[1] * s.y, m[2] * s.z);
}

// The quaternion (x, y, z, w) of a rotation matrix; n[i][j] is row j of column i.
vec4 quaternion_of(mat3 n) {
  float t = n[0][0] + n[1][1] + n[2][2];
  if (t > 0.0) {
    float s = 2.0 * sqrt(t + 1.0);
    return vec4((n[1][2] - n[2][1]) / s, (n[2][0] - n[0][2]) / s, (n[0][1] - n[1][0]) / s, 0.25 * s);
  }
  if (n[0][0] > n[1][1] && n[0][0] > n[2][2]) {
    float s = 2.0 * sqrt(1.0 + n[0][0] - n[1][1] - n[2][2]);
    return vec4(0.25 * s, (n[1][0] + n[0][1]) / s, (n[2][0] + n[0][2]) / s, (n[1][2] - n[2][1]) / s);
  }
  if (n[1][1] > n[2][2]) {
    float s = 2.0 * sqrt(1.0 + n[1][1] - n[0][0] - n[2][2]);
    return vec4((n[1][0] + n[0][1]) / s, 0.25 * s, (n[2][1] + n[1][2]) / s, (n[2][0] - n[0][2]) / s);
  }
  float s = 2.0 * sqrt(1.0 + n[2][2] - n[0][0] - n[1][1]);
  return vec4((n[2][0] + n[0][2]) / s, (n[2][1] + n[1][2]) / s, 0.25 * s, (n[0][1] - n[1][0]) / s);
}

// Hamilton product with a on the left.
vec4 quaternion_product(vec4 a, vec4 b) {
  return vec4(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
              a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
              a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
              a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

float linear_from_srgb(float v) {
  return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4);
}

void cull(uint i) {
  projected[i] = Projected(vec4(0.0, 0.0, 2.0, 1.0), vec4(0.0), vec4(0.0));
  order[i] = uvec2(CULLED_KEY, i);
}

void project() {
  uint i = gl_GlobalInvocationID.x;
  if (i >= uint(order.length())) return;
  if (i >= frame.count) {
    order[i] = uvec2(CULLED_KEY, CULLED_KEY);
    return;
  }
  Splat splat = splats[i];
  bool skinned = frame.skinned != 0u;
  mat4 skin = mat4(1.0);
  if (skinned) {
    // Slots naming a bone beyond the palette are skipped, as on the CPU path.
    skin = mat4(0.0);
    if (i < uint(influences.length())) {
      Influence influence = influences[i];
      for (int k = 0; k < 4; ++k) {
        uint bone = influence.bones[k];
        float w = influence.weights[k];
        if (w > 0.0 && bone < uint(palette.length())) skin += palette[bone] * w;
      }
    }
  }
  mat4 x = frame.model * skin;
  vec4 c = frame.view_projection * (x * vec4(splat.center_opacity.xyz, 1.0));
  mat3 linear = mat3(x);
  vec4 q = splat.rotation;
  vec3 s = splat.scale.xyz;
  mat3 g = linear * scaled_columns(rotation_matrix(q), s);
  if (skinned) {
    vec3 lengths = vec3(length(linear[0]), length(linear[1]), length(linear[2]));
    if (lengths.x > 1e-5 && lengths.y > 1e-5 && lengths.z > 1e-5) {
      mat3 n = mat3(linear[0] / lengths.x, linear[1] / lengths.y, linear[2] / lengths.z);
      vec4 qc = normalize(quaternion_product(quaternion_of(n), q));
      vec3 model_scale = vec3(length(frame.model[0].xyz), length(frame.model[1].xyz),
                              length(frame.model[2].xyz));
      g = scaled_columns(rotation_matrix(qc), s * model_scale);
    }
  }
  vec3 nd = c.xyz / c.w;
  mat4 v = frame.view_projection;
  vec3 r0 = vec3(v[0][0], v[1][0], v[2][0]);
  vec3 r1 = vec3(v[0][1], v[1][1], v[2][1]);
  vec3 r3 = vec3(v[0][3], v[1][3], v[2][3]);
  float width = frame.viewport.x, height = frame.viewport.y;
  vec3 jx = (r0 - nd.x * r3) / c.w * width;
  vec3 jy = (r1 - nd.y * r3) / c.w * height;
  vec3 a = vec3(dot(jx, g[0]), dot(jx, g[1]), dot(jx, g[2]));
  vec3 b = vec3(dot(jy, g[0]), dot(jy, g[1]), dot(jy, g[2]));
  float cov00 = dot(a, a) + 0.3;
  float cov01 = dot(a, b);
  float cov11 = dot(b, b) + 0.3;
  float mid = (cov00 + cov11) / 2.0;
  float radius = length(vec2(0.5 * (cov00 - cov11), cov01));
  float l1 = mid + radius;
  float l2 = max(mid - radius, 0.1);
  float limit = min(1024.0, min(width, height));
  float major = 2.0 * min(sqrt(2.0 * l1), limit);
  float minor = 2.0 * min(sqrt(2.0 * l2), limit);
  vec2 d = vec2(cov01, l1 - cov00);
  if (dot(d, d) < 1e-12) d = vec2(1.0, 0.0);
  d = d / length(d);
  vec2 to_clip = vec2(c.w / width, c.w / height);
  vec2 major_axis = d * major * to_clip;
  vec2 minor_axis = vec2(d.y, -d.x) * minor * to_clip;
  float t = clamp(frame.tint.w, 0.0, 1.0);
  vec3 rgb = clamp(splat.color.rgb, 0.0, 1.0);
  rgb = vec3(linear_from_srgb(rgb.r), linear_from_srgb(rgb.g), linear_from_srgb(rgb.b));
  rgb = rgb * (1.0 - t) + frame.tint.rgb * t;
  float opacity = splat.center_opacity.w;
  float extent = max(major, minor);
  if (c.w <= 0.0 || nd.z < 0.0 || nd.z > 1.0 ||
      abs(c.x) - extent * to_clip.x > c.w || abs(c.y) - extent * to_clip.y > c.w ||
      opacity * 255.0 <= 1.0) {
    cull(i);
    return;
  }
  projected[i] = Projected(c, vec4(major_axis, minor_axis), vec4(rgb, opacity));
  order[i] = uvec2(~floatBitsToUint(nd.z), i);
}

void sort() {
  uint i = gl_GlobalInvocationID.x;
  uint p = i ^ sort_step.distance;
  if (p <= i || p >= uint(order.length())) return;
  bool ascending = (i & sort_step.stage) == 0u;
  uvec2 mine = order[i];
  uvec2 partner = order[p];
  if ((mine.x > partner.x) == ascending && mine.x != partner.x) {
    order[i] = partner;
    order[p] = mine;
  }
}
#endif
