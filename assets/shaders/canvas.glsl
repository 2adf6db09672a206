#version 450 core
// The canvas shader: every 2D draw of the canvas. Entry points: vs_main (the screen, y
// down), vs_main_texture (image and texture targets, y not flipped) and fs_main. The
// per-draw parameter block picks what fs_main does through shader_type.

// Group 0, binding 0: the current target's size in pixels.
layout(std140, binding = 0) uniform ViewSize {
  vec4 viewSize;  // x width, y height
};

#ifdef DOVR_VERTEX

layout(location = 0) in vec3 vertex;
layout(location = 1) in vec2 tcoord;

layout(location = 0) out vec2 ftcoord;
layout(location = 1) out vec2 fpos;

void vs_main() {
  ftcoord = tcoord;
  fpos = vertex.xy;
  gl_Position = vec4(2.0 * vertex.x / viewSize.x - 1.0, 1.0 - 2.0 * vertex.y / viewSize.y,
                     vertex.z, 1.0);
}

void vs_main_texture() {
  ftcoord = tcoord;
  fpos = vertex.xy;
  gl_Position = vec4(2.0 * vertex.x / viewSize.x - 1.0, 2.0 * vertex.y / viewSize.y - 1.0,
                     vertex.z, 1.0);
}

#endif

#ifdef DOVR_FRAGMENT

// Group 1, binding 0 (GL binding 8): one draw's parameters, 208 bytes of a 224-byte slot.
layout(std140, binding = 8) uniform Params {
  mat3x4 scissor_mat;  // inverse scissor transform, three columns
  mat3x4 paint_mat;    // target pixels to paint space, three columns
  vec4 inner_col;      // premultiplied
  vec4 outer_col;      // premultiplied
  vec2 scissor_ext;
  vec2 scissor_scale;
  vec2 extent;
  float radius;
  float feather;
  float stroke_mult;
  float stroke_thr;
  float tex_type;
  float shader_type;
  float glyph_texture_type;
  float image_blur_filter_sigma;
  vec2 image_blur_filter_direction;
  vec3 image_blur_filter_coeff;
} params;

// Group 1, bindings 1 and 3 (GL units 9 and 11); their samplers are bindings 2 and 4.
layout(binding = 9) uniform sampler2D image_texture;
layout(binding = 11) uniform sampler2D glyph_texture;

layout(location = 0) in vec2 ftcoord;
layout(location = 1) in vec2 fpos;

layout(location = 0) out vec4 out_color;

const int SHADER_TYPE_FillGradient = 0;
const int SHADER_TYPE_FillImage = 1;
const int SHADER_TYPE_Stencil = 2;
const int SHADER_TYPE_FillImageGradient = 3;
const int SHADER_TYPE_FilterImage = 4;
const int SHADER_TYPE_FillColor = 5;
const int SHADER_TYPE_TextureCopyUnclipped = 6;
const int SHADER_TYPE_FillColorUnclipped = 7;
const int SHADER_TYPE_FillGradientConic = 8;
const int SHADER_TYPE_FillImageGradientConic = 9;

const float kTau = 6.28318530717958647692;

// Images have one level: sampling at level 0 needs no derivatives.
vec4 sample_image(vec2 uv) { return textureLod(image_texture, uv, 0.0); }

// The paint texture as tex_type says: 1 premultiplies, 2 reads one channel as all four.
vec4 convert_texel(vec4 texel) {
  int kind = int(params.tex_type);
  if (kind == 1) return vec4(texel.rgb * texel.a, texel.a);
  if (kind == 2) return vec4(texel.r);
  return texel;
}

// Signed distance to a rounded rectangle of half extents ext (negative inside).
float sdroundrect(vec2 pt, vec2 ext, float rad) {
  vec2 e2 = ext - vec2(rad, rad);
  vec2 q = abs(pt) - e2;
  return min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0))) - rad;
}

float scissor_mask(vec2 p) {
  vec2 s = abs((params.scissor_mat * vec3(p, 1.0)).xy) - params.scissor_ext;
  s = vec2(0.5, 0.5) - s * params.scissor_scale;
  return clamp(s.x, 0.0, 1.0) * clamp(s.y, 0.0, 1.0);
}

// Anti-aliasing coverage from the tessellation's texture coordinates.
float stroke_mask() {
  return min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * params.stroke_mult) *
         min(1.0, ftcoord.y);
}

vec2 paint_point() { return (params.paint_mat * vec3(fpos, 1.0)).xy; }

float box_gradient_t(vec2 pt) {
  return clamp((sdroundrect(pt, params.extent, params.radius) + params.feather * 0.5) /
                   params.feather,
               0.0, 1.0);
}

// Clockwise from the top, 0 to 1.
float conic_t(vec2 pt) { return -atan(pt.x, pt.y) / kTau + 0.5; }

// One direction of a Gaussian blur; the weights follow exp(-i^2 / (2 sigma^2)).
vec4 blur() {
  float n = ceil(1.5 * params.image_blur_filter_sigma);
  vec2 dir = params.image_blur_filter_direction;
  float c0 = params.image_blur_filter_coeff.x;
  float c1 = params.image_blur_filter_coeff.y;
  float c2 = params.image_blur_filter_coeff.z;
  vec4 sum = convert_texel(sample_image(fpos / params.extent)) * c0;
  float weight = c0;
  c0 = c0 * c1;
  c1 = c1 * c2;
  for (int i = 1; i <= 12; ++i) {
    if (float(i) >= n) break;
    vec2 offset = float(i) * dir;
    sum += (convert_texel(sample_image((fpos - offset) / params.extent)) +
            convert_texel(sample_image((fpos + offset) / params.extent))) *
           c0;
    weight += 2.0 * c0;
    c0 = c0 * c1;
    c1 = c1 * c2;
  }
  return sum / weight;
}

// The fragment of a draw of `type`; `glyphs` false leaves the glyph texture out (the draw's
// glyph texture type is 0). The entries below pass constants, so the other types' code is
// compiled away: the software rasteriser runs every branch of a shader.
void shade(int type, bool glyphs) {
  if (type == SHADER_TYPE_FilterImage) {
    out_color = blur();
    return;
  }
  if (type == SHADER_TYPE_FillColorUnclipped) {
    out_color = params.inner_col;
    return;
  }
  if (type == SHADER_TYPE_TextureCopyUnclipped) {
    out_color = convert_texel(sample_image(ftcoord)) * params.inner_col;
    return;
  }

  float stroke_alpha = stroke_mask();
  if (stroke_alpha < params.stroke_thr) discard;

  vec2 pt = paint_point();
  if (type == SHADER_TYPE_FillGradientConic) {
    out_color = mix(params.inner_col, params.outer_col, conic_t(pt));
    return;
  }
  if (type == SHADER_TYPE_FillImageGradientConic) {
    out_color = sample_image(vec2(conic_t(pt), 0.0));
    return;
  }

  vec4 color;
  if (type == SHADER_TYPE_FillGradient) {
    color = mix(params.inner_col, params.outer_col, box_gradient_t(pt));
  } else if (type == SHADER_TYPE_FillImageGradient) {
    color = sample_image(vec2(box_gradient_t(pt), 0.0));
  } else if (type == SHADER_TYPE_FillImage) {
    color = convert_texel(sample_image(pt / params.extent)) * params.inner_col;
  } else if (type == SHADER_TYPE_FillColor) {
    color = params.inner_col;
  } else if (type == SHADER_TYPE_Stencil) {
    color = vec4(1.0);
  } else {
    color = vec4(0.0, 0.0, 1.0, 1.0);
  }

  float mask = scissor_mask(fpos);
  int glyph = glyphs ? int(params.glyph_texture_type) : 0;
  if (glyph != 0) {
    vec4 m = textureLod(glyph_texture, ftcoord, 0.0);
    if (glyph == 1) {
      m = vec4(m.r);
    } else {
      color = vec4(1.0);
      m = vec4(m.rgb * m.a, m.a);
    }
    m *= mask;
    color *= m;
  } else if (type != SHADER_TYPE_Stencil) {
    color *= stroke_alpha * mask;
  }
  out_color = color;
}

// Any type, from the parameters.
void fs_main() { shade(int(params.shader_type), true); }

void fs_fill_gradient() { shade(SHADER_TYPE_FillGradient, false); }
void fs_fill_image() { shade(SHADER_TYPE_FillImage, false); }
void fs_stencil() { shade(SHADER_TYPE_Stencil, false); }
void fs_fill_image_gradient() { shade(SHADER_TYPE_FillImageGradient, false); }
void fs_filter_image() { shade(SHADER_TYPE_FilterImage, false); }
void fs_fill_color() { shade(SHADER_TYPE_FillColor, false); }
void fs_texture_copy_unclipped() { shade(SHADER_TYPE_TextureCopyUnclipped, false); }
void fs_fill_color_unclipped() { shade(SHADER_TYPE_FillColorUnclipped, false); }
void fs_fill_gradient_conic() { shade(SHADER_TYPE_FillGradientConic, false); }
void fs_fill_image_gradient_conic() { shade(SHADER_TYPE_FillImageGradientConic, false); }

void fs_fill_gradient_glyphs() { shade(SHADER_TYPE_FillGradient, true); }
void fs_fill_image_glyphs() { shade(SHADER_TYPE_FillImage, true); }
void fs_stencil_glyphs() { shade(SHADER_TYPE_Stencil, true); }
void fs_fill_image_gradient_glyphs() { shade(SHADER_TYPE_FillImageGradient, true); }
void fs_fill_color_glyphs() { shade(SHADER_TYPE_FillColor, true); }

#endif
